#include "core/RTimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/RPlatformTime.h"

namespace {

// The running timers. Recursive: a callback runs under it and may start or stop timers.
struct RTimerList
{
    std::recursive_mutex lock;
    std::vector<RTimer*> timers;
};

RTimerList& List()
{
    static RTimerList* list = new RTimerList;  // outlives every static timer
    return *list;
}

}  // namespace

RTimer::RTimer(int32_t periodMilliseconds, std::function<void()> callback)
    : period(std::max(periodMilliseconds, 1)), callback(std::move(callback))
{
}

RTimer::~RTimer()
{
    Stop();
}

void RTimer::Start()
{
    RTimerList& list = List();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    due = RPlatform::GetMillisecondClock() + period;
    if (!running)
        list.timers.push_back(this);
    running = true;
}

void RTimer::Stop()
{
    RTimerList& list = List();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    if (!running)
        return;
    running = false;
    // Blanked, not erased: RunDue may be walking the list on this thread.
    std::replace(list.timers.begin(), list.timers.end(), this, static_cast<RTimer*>(nullptr));
}

bool RTimer::IsRunning() const
{
    std::lock_guard<std::recursive_mutex> guard(List().lock);
    return running;
}

void RTimer::RunDue(int64_t now)
{
    RTimerList& list = List();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    // Timers started by a callback wait for the next tick.
    const size_t count = list.timers.size();
    for (size_t i = 0; i < count; ++i) {
        RTimer* timer = list.timers[i];
        if (!timer || now < timer->due)
            continue;
        timer->due = now + timer->period;
        timer->callback();
    }
    list.timers.erase(std::remove(list.timers.begin(), list.timers.end(), static_cast<RTimer*>(nullptr)),
                      list.timers.end());
}

int32_t RTimer::GetRunningCount()
{
    RTimerList& list = List();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    return int32_t(std::count_if(list.timers.begin(), list.timers.end(), [](RTimer* t) { return t != nullptr; }));
}
