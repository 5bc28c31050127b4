#include "core/RWarningMessage.h"

#include <string>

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

}  // namespace

void ShowWarningMessage(const RString& text)
{
    WarningBoxFlag open;
    const std::string utf8 = text.ToUTF8String();
    RPlatform::PostMessage("Warning", utf8);
}

void ShowWarningMessage(const char* text) { ShowWarningMessage(RString(text)); }
