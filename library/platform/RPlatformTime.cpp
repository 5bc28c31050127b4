/*
 * Reads milliseconds through one atomic function pointer, which starts at the steady clock and can
 * be swapped while other threads read it.
 */
#include "platform/RPlatformTime.h"

#include <atomic>
#include <chrono>

namespace RPlatform {

namespace {

int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<RMillisecondClock> currentClock{&SteadyMilliseconds};

}  // namespace

int64_t GetMillisecondClock()
{
    return currentClock.load(std::memory_order_acquire)();
}

RMillisecondClock SetMillisecondClock(RMillisecondClock clock)
{
    RMillisecondClock previous = currentClock.exchange(clock ? clock : &SteadyMilliseconds);
    // The built-in clock is reported as null, so passing the result back to SetMillisecondClock
    // restores it.
    return previous == &SteadyMilliseconds ? nullptr : previous;
}

}  // namespace RPlatform
