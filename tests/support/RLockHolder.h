#pragma once

#include <latch>
#include <thread>

#include "core/RLock.h"

namespace RTest {

// Takes a lock on a thread of its own in one mode and holds it until the object is destroyed.
// The constructor returns once the lock is held, so the caller's next step sees it taken.
class RLockHolder
{
public:
    explicit RLockHolder(RLock& lock, bool exclusive = true)
        : thread([this, &lock, exclusive] {
              lock.Lock(true, exclusive, false);
              held.count_down();
              release.wait();
              lock.Unlock(exclusive);
          })
    {
        held.wait();
    }
    ~RLockHolder()
    {
        release.count_down();
        thread.join();
    }
    RLockHolder(const RLockHolder&) = delete;
    RLockHolder& operator=(const RLockHolder&) = delete;

private:
    std::latch held{1};
    std::latch release{1};
    std::thread thread;
};

}  // namespace RTest
