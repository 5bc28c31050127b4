/*
 * Posts a warning to the platform sink at once or, while a deferral lives on the calling thread,
 * queues it as UTF-8 in a thread-local list that nested deferrals share through a depth count.
 */
#include "core/RWarningMessage.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/RString.h"
#include "platform/RMessageSink.h"

std::atomic<bool> warningBoxOpen{false};

namespace
{

struct WarningBoxFlag
{
    WarningBoxFlag() { warningBoxOpen.store(true, std::memory_order_release); }
    ~WarningBoxFlag() { warningBoxOpen.store(false, std::memory_order_release); }
};

thread_local int32_t deferralDepth = 0;
thread_local std::vector<std::string>* deferredWarnings = nullptr;

}  // namespace

RWarningDeferral::RWarningDeferral()
{
    if (deferralDepth++ == 0)
        deferredWarnings = new std::vector<std::string>();
}

RWarningDeferral::~RWarningDeferral()
{
    if (--deferralDepth > 0)
        return;
    std::vector<std::string>* pending = deferredWarnings;
    // Detached before the loop, so a warning raised on this thread while the sink runs is posted
    // directly instead of growing the vector being iterated.
    deferredWarnings = nullptr;
    for (const std::string& text : *pending)
    {
        WarningBoxFlag open;
        RPlatform::PostMessage("Warning", text);
    }
    delete pending;
}

void ShowWarningMessage(const RString& text)
{
    if (deferredWarnings)
    {
        deferredWarnings->push_back(text.ToUTF8String());
        return;
    }
    WarningBoxFlag open;
    const std::string utf8 = text.ToUTF8String();
    RPlatform::PostMessage("Warning", utf8);
}

void ShowWarningMessage(const char* text) { ShowWarningMessage(RString(text)); }
