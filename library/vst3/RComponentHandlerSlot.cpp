#include "vst3/RComponentHandlerSlot.h"

using namespace RVST3;

thread_local const RComponentHandlerSlot::RCallScope* RComponentHandlerSlot::RCallScope::innermost = nullptr;

RComponentHandlerSlot::~RComponentHandlerSlot()
{
    if (IComponentHandler* const held = handler.exchange(nullptr))
        held->release();
}

RComponentHandlerSlot::RCallScope::RCallScope(RComponentHandlerSlot& slot) : slot(slot), outer(innermost)
{
    innermost = this;
    // Counted before the handler is read: a Set that begins from here on waits for this call,
    // and one that began before it is seen below.
    slot.calls.fetch_add(1);
    if (slot.setters.load() == 0)
        handler = slot.handler.load();
}

RComponentHandlerSlot::RCallScope::~RCallScope()
{
    innermost = outer;
    slot.calls.fetch_sub(1);
    // A Set that counted this call waits for it; its lock orders the wake-up after its wait
    // began.
    if (slot.setters.load() > 0) {
        const std::lock_guard<std::mutex> hold(slot.lock);
        slot.callEnded.notify_all();
    }
}

int32_t RComponentHandlerSlot::CallsOfThisThread() const
{
    int32_t count = 0;
    for (const RCallScope* scope = RCallScope::innermost; scope; scope = scope->outer)
        count += &scope->slot == this ? 1 : 0;
    return count;
}

void RComponentHandlerSlot::Set(IComponentHandler* newHandler)
{
    if (newHandler)
        newHandler->addRef();
    const int32_t own = CallsOfThisThread();
    IComponentHandler* replaced = nullptr;
    {
        std::unique_lock<std::mutex> hold(lock);
        setters.fetch_add(1);
        waitingSetterCalls += own;
        callEnded.wait(hold, [&] { return calls.load() <= waitingSetterCalls; });
        waitingSetterCalls -= own;
        replaced = handler.exchange(newHandler);
        setters.fetch_sub(1);
    }
    if (replaced)
        replaced->release();
}
