#pragma once

// Holds a lock on another thread for its scope, as the editor does while it draws: the tests of
// audio-thread code that only tries a lock take it with this.

#include <atomic>
#include <thread>

#include "core/RLock.h"

namespace RTest {

class RLockHolder
{
public:
    explicit RLockHolder(RLock& lock)
        : thread([this, &lock] {
              lock.Lock();
              held = true;
              while (!done)
                  std::this_thread::yield();
              lock.Unlock();
          })
    {
        while (!held)
            std::this_thread::yield();
    }
    ~RLockHolder()
    {
        done = true;
        thread.join();
    }
    RLockHolder(const RLockHolder&) = delete;
    RLockHolder& operator=(const RLockHolder&) = delete;

private:
    std::atomic<bool> held{false}, done{false};
    std::thread thread;
};

}  // namespace RTest
