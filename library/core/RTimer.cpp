#include "core/RTimer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/RLibraryGlobals.h"
#include "platform/RPlatformTime.h"

namespace {

// The shared resource: the running timers, walked by RunDue.
struct RTimerList {
    std::vector<RTimer*> timers;
};

// Recursive: OnTimer runs under it and may start, stop or destroy timers. Made once and kept
// until the library's statics have gone, so timers with static storage may outlive everything
// else.
std::recursive_mutex& Lock()
{
    return KeepUntilLibraryEnd([] { return new std::recursive_mutex; });
}

// All under Lock().
RTimerList* sharedList = nullptr;
int32_t walking = 0;  // RunDue calls in progress: the list is deleted only after the outermost
std::atomic<int32_t> userCount{0};
std::atomic<int32_t> creations{0};

void DeleteListIfUnused()
{
    if (walking == 0 && userCount.load() <= 0 && sharedList) {
        delete sharedList;
        sharedList = nullptr;
    }
}

}  // namespace

RTimer::RTimer()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!sharedList) {
        sharedList = new RTimerList;
        creations.fetch_add(1);
    }
    userCount.fetch_add(1);
}

RTimer::~RTimer()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Stop();
    userCount.fetch_sub(1);
    DeleteListIfUnused();
}

void RTimer::Start(int32_t periodMilliseconds)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    period = std::max(periodMilliseconds, 1);
    due = RPlatform::GetMillisecondClock() + period;
    if (!running && sharedList)
        sharedList->timers.push_back(this);
    running = true;
}

void RTimer::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!running)
        return;
    running = false;
    // Blanked, not erased: RunDue may be walking the list on this thread.
    if (sharedList)
        std::replace(sharedList->timers.begin(), sharedList->timers.end(), this,
                     static_cast<RTimer*>(nullptr));
}

bool RTimer::IsRunning() const
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return running;
}

void RTimer::OnTimer()
{
    TimerEvent.ExecuteImmediately(REventPayload());
}

void RTimer::RunDue(int64_t now)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!sharedList)
        return;
    ++walking;
    struct Leave {
        ~Leave()
        {
            --walking;
            if (sharedList)
                sharedList->timers.erase(std::remove(sharedList->timers.begin(), sharedList->timers.end(),
                                                     static_cast<RTimer*>(nullptr)),
                                         sharedList->timers.end());
            DeleteListIfUnused();
        }
    } leave;
    const size_t count = sharedList->timers.size();
    for (size_t i = 0; i < count; ++i) {
        RTimer* timer = sharedList->timers[i];
        if (!timer || now < timer->due)
            continue;
        timer->due = now + timer->period;
        timer->OnTimer();
    }
}

int32_t RTimer::GetRunningCount()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!sharedList)
        return 0;
    return int32_t(std::count_if(sharedList->timers.begin(), sharedList->timers.end(),
                                 [](RTimer* t) { return t != nullptr; }));
}

int32_t RTimer::GetUserCount()
{
    return userCount.load();
}

bool RTimer::HasSharedList()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return sharedList != nullptr;
}

int32_t RTimer::GetSharedListCreations()
{
    return creations.load();
}
