#pragma once

// RComponentHandlerSlot: the host's component handler of one VST 3 instance, and the one way to
// call it. The adapter owns it; the host sets it (setComponentHandler, terminate) on its main
// thread, and the plug-in calls it from whichever thread reports: the host's main thread, a
// thread that loads a state, the framework's runner, a set-up on the audio thread.
//
// The rule: a call starts only while a handler is set and none is being set, and runs with no
// lock held (the host may call back into the plug-in from inside it, on the same thread, and
// even set the handler from there). Setting a handler waits until the calls that other threads
// began on the one it replaces have returned, then releases that one: once Set returns, the
// handler replaced is never called again. A call that begins while Set waits is skipped, so a
// busy reporter never keeps Set waiting. The handler gets a reference from Set and loses it at
// the next Set or with the slot; a call adds none.
//
// Starting and ending a call take no lock unless a Set is waiting (then an ending call takes
// the slot's lock only to wake it), so a call is made the same way on every thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vst3/RVST3Interfaces.h"

class RComponentHandlerSlot {
public:
    RComponentHandlerSlot() = default;
    // Releases the handler; no call may be under way.
    ~RComponentHandlerSlot();
    RComponentHandlerSlot(const RComponentHandlerSlot&) = delete;
    RComponentHandlerSlot& operator=(const RComponentHandlerSlot&) = delete;

    // The handler calls go to from now on (null: none), referenced; the one replaced is released
    // once no other thread is inside it. The calls this thread has under way (a host setting its
    // handler from inside one) are not waited for. Not from the audio thread (it may wait).
    void Set(RVST3::IComponentHandler* handler);
    // Whether a handler is set now (it may be gone by the next call).
    bool IsSet() const { return handler.load(std::memory_order_acquire) != nullptr; }

    // Runs call(IComponentHandler&) on the handler unless none is set or one is being set;
    // true when it ran. Exceptions pass through (the caller's guard takes them).
    template <typename Function>
    bool Call(Function&& call)
    {
        const RCallScope scope(*this);
        if (!scope.handler)
            return false;
        call(*scope.handler);
        return true;
    }

private:
    // One call under way on this thread, from the handler's read to its return. The scopes of a
    // thread chain from its innermost one, so a Set can tell its own thread's calls apart.
    class RCallScope {
    public:
        explicit RCallScope(RComponentHandlerSlot& slot);
        ~RCallScope();
        RCallScope(const RCallScope&) = delete;
        RCallScope& operator=(const RCallScope&) = delete;

        RVST3::IComponentHandler* handler = nullptr;  // null: the call is skipped

    private:
        friend class RComponentHandlerSlot;
        // The innermost scope of this thread, of any slot.
        static thread_local const RCallScope* innermost;
        RComponentHandlerSlot& slot;
        const RCallScope* outer;
    };

    // The calls of this slot under way on the calling thread.
    int32_t CallsOfThisThread() const;

    std::atomic<RVST3::IComponentHandler*> handler{nullptr};
    std::atomic<int32_t> calls{0};    // calls under way (and ones that found a Set and back out)
    std::atomic<int32_t> setters{0};  // Set calls under way: no call starts meanwhile
    std::mutex lock;                  // guards waitingSetterCalls and Set's wait
    std::condition_variable callEnded;
    // The calls under way on the threads of the Set calls that wait: those return only after
    // their Set, so no Set waits for them.
    int32_t waitingSetterCalls = 0;
};
