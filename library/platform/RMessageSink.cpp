#include "platform/RMessageSink.h"

#include <cstdio>
#include <mutex>

namespace RPlatform {
namespace {

void WriteToStandardError(void*, std::string_view title, std::string_view text)
{
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
}

struct SinkSlot {
    std::mutex lock;
    RMessageSink sink = &WriteToStandardError;
    void* context = nullptr;
};

SinkSlot& Slot()
{
    static SinkSlot slot;
    return slot;
}

}  // namespace

void SetMessageSink(RMessageSink sink, void* context)
{
    SinkSlot& slot = Slot();
    std::lock_guard guard(slot.lock);
    slot.sink = sink ? sink : &WriteToStandardError;
    slot.context = sink ? context : nullptr;
}

void PostMessage(std::string_view title, std::string_view text)
{
    // Held across the call so that a sink being replaced is never called after its owner let go.
    SinkSlot& slot = Slot();
    std::lock_guard guard(slot.lock);
    slot.sink(slot.context, title, text);
}

}  // namespace RPlatform
