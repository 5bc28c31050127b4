#pragma once

// The state chunks a binding hands its host, one for each thread that asked for one: hosts ask
// from more than one thread, at once too (an autosave beside the user's save), and each reads its
// chunk until that thread's next request. A thread's entry stays until the binding goes (hosts
// ask from a handful of threads).
// Threads: any; the list is under its own lock, and a chunk replaced is freed after the lock.

#include <memory>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "io/RMemoryStream.h"

class RThreadChunks
{
public:
    // Keeps chunk (null for none) as the calling thread's, in place of its previous one.
    void Keep(std::unique_ptr<RMemoryStream> chunk);
    // The calling thread's chunk, handed over (null when it has none).
    std::unique_ptr<RMemoryStream> Take();

private:
    struct RThreadChunk
    {
        std::thread::id thread;
        std::unique_ptr<RMemoryStream> chunk;
    };
    // The calling thread's entry, or null; under lock.
    RThreadChunk* Find();

    RCriticalSection lock;
    std::vector<RThreadChunk> chunks;  // under lock
};
