/*
 * Keeps one memory stream per calling thread: Keep stores or replaces the caller's stream, and
 * Take moves it out but leaves the entry for that thread's next Keep.
 */
#include "plugin/RThreadChunks.h"

#include <algorithm>

// The pointer leads into the vector, where a later push_back may move the entries, so it is used
// under the same lock.
RThreadChunks::RThreadChunk* RThreadChunks::Find()
{
    const std::thread::id caller = std::this_thread::get_id();
    auto entry = std::find_if(chunks.begin(), chunks.end(), [&](const RThreadChunk& c) { return c.thread == caller; });
    return entry == chunks.end() ? nullptr : &*entry;
}

void RThreadChunks::Keep(std::unique_ptr<RMemoryStream> chunk)
{
    // Only this thread's previous chunk goes, and after the lock: another thread may be reading
    // its own.
    std::unique_ptr<RMemoryStream> previous;
    const RLockGuard guard(lock);
    if (RThreadChunk* own = Find())
    {
        previous = std::move(own->chunk);
        own->chunk = std::move(chunk);
    }
    else
        chunks.push_back({std::this_thread::get_id(), std::move(chunk)});
}

std::unique_ptr<RMemoryStream> RThreadChunks::Take()
{
    const RLockGuard guard(lock);
    RThreadChunk* own = Find();
    return own ? std::move(own->chunk) : nullptr;
}
