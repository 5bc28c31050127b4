#pragma once

#include <chrono>
#include <thread>

// Waiting for what a worker (the worker pool, the owner-thread runner, another test thread)
// brings when the test has no job or latch of its own to wait on. A worker may start late on a
// loaded machine, and much later under ThreadSanitizer, so a count of tries or a few
// milliseconds are no bound: the limit is far above any load, and a test that passes returns as
// soon as its condition holds. A condition that never comes still fails, after the limit.
namespace RTest {

constexpr std::chrono::seconds kWorkerWait{120};

// Polls done() (yielding in between) until it holds; false when the limit ran out first.
template <class Done>
bool WaitUntil(Done&& done, std::chrono::seconds limit = kWorkerWait)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}

// The same with between() before each new look: the reset or the block that brings the work in.
template <class Done, class Between>
bool WaitUntil(Done&& done, Between&& between, std::chrono::seconds limit = kWorkerWait)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::yield();
        between();
    }
    return true;
}

}  // namespace RTest
