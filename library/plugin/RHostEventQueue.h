#pragma once

// What the host bindings share for MIDI travelling between a host and the audio block:
//  - RHostEventQueue: a fixed-capacity list of host event records, sized at set-up; appending to
//    a full list drops the event and says so. Swapping two lists exchanges their storage, so a
//    whole list changes hands under a lock held only for the swap.
//  - RHostBlockScope: marks, for the running thread, the adapter whose audio block runs there, so
//    the plug-in's MIDI output from inside the block is appended without a lock.

#include <cstdint>
#include <utility>
#include <vector>

template <typename Event>
struct RHostEventQueue
{
    explicit RHostEventQueue(int32_t capacity) : events(static_cast<size_t>(capacity)) {}

    bool Append(const Event& event)
    {
        if (count >= static_cast<int32_t>(events.size()))
            return false;
        events[static_cast<size_t>(count++)] = event;
        return true;
    }
    void Swap(RHostEventQueue& other)
    {
        std::swap(events, other.events);
        std::swap(count, other.count);
    }

    std::vector<Event> events;
    int32_t count = 0;
};

class RHostBlockScope
{
public:
    explicit RHostBlockScope(const void* adapter) : previous(current) { current = adapter; }
    ~RHostBlockScope() { current = previous; }
    RHostBlockScope(const RHostBlockScope&) = delete;
    RHostBlockScope& operator=(const RHostBlockScope&) = delete;

    // True on the thread that runs adapter's block, while it runs.
    static bool IsInBlock(const void* adapter) { return adapter && current == adapter; }

private:
    static inline thread_local const void* current = nullptr;
    const void* previous;
};
