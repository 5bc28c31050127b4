#pragma once

#include <cstdint>
#include <vector>

namespace RTest {

// Counts, on the thread that built it, the calls that may make a thread wait for another one:
// blocking takes of a mutex this thread does not hold yet (the framework's critical sections,
// std::mutex, the reader/writer locks' inner guard), reader/writer lock takes, condition and
// semaphore waits, joins, sleeps and yields. Try-locks never count, nor re-entering a
// re-entrant mutex the thread already holds (that cannot wait).
//
// Which mutexes were taken is kept too, so that a test can tell the takes of a change from
// those every block makes (the plug-ins' parameter locks): compare against a counter over
// blocks without the change.
//
// Linking this file into a test executable replaces those pthread and libc entry points of the
// whole executable; they forward to the C library. Sanitizer builds intercept them themselves,
// so there nothing is replaced and nothing counted (Counts() is false).
class RLockWaitCounter {
public:
    RLockWaitCounter();

    // Blocking takes of a mutex (plain or re-entrant) that this thread did not hold.
    int64_t MutexTakes() const;
    // The mutexes of those takes, one entry per take, in order (at most the last 16384 takes of
    // the thread are kept).
    std::vector<const void*> TakenMutexes() const;
    // Condition, semaphore and reader/writer lock waits, joins, sleeps and yields.
    int64_t Waits() const;
    // Blocking takes of a mutex that another thread held at that moment (a try failed first),
    // whether the C library's own mutexes (std::mutex too) or the framework's, plus the waits the
    // framework's spinning locks note (RPlatform::GetContendedWaitCount). Unlike the two above it
    // counts in sanitizer builds too, there for the framework's locks only.
    int64_t ContendedWaits() const;
    static bool Counts();

private:
    int64_t mutexStart;
    int64_t waitStart;
    int64_t contendedStart;
    int64_t platformStart;
};

}  // namespace RTest
