#pragma once

// What an unload test counts of its own process between rounds: open descriptors and threads,
// from the kernel's lists.

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace RUnloadTest {

// The entries of a folder of /proc (its dot entries left out).
inline int32_t CountEntries(const char* folder)
{
    int32_t count = 0;
    if (DIR* entries = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(entries))
            count += entry->d_name[0] != '.';
        ::closedir(entries);
    }
    return count;
}

// The open descriptors (the one that lists them counts in every count alike).
inline int32_t CountDescriptors()
{
    return CountEntries("/proc/self/fd");
}

inline int32_t CountThreads()
{
    return CountEntries("/proc/self/task");
}

// The count once it is back at `expected`, or after two seconds: a thread leaves the kernel's
// task list a moment after its join has returned (the join wakes as the thread lets go of its
// memory, before the kernel removes it), which a loaded machine makes visible.
inline int32_t CountThreadsSettled(int32_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int32_t count = CountThreads();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = CountThreads();
    }
    return count;
}

}  // namespace RUnloadTest
