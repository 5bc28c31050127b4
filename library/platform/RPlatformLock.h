#pragma once

// Lock primitives over pthreads, and the thread identity and pause/yield helpers that the
// framework's own locks are built from.

#include <cstdint>

namespace RPlatform
{

// A re-entrant mutex: the owning thread may lock it again; each lock needs its unlock.
class RRecursiveMutex
{
public:
    RRecursiveMutex();
    ~RRecursiveMutex();
    RRecursiveMutex(const RRecursiveMutex&) = delete;
    RRecursiveMutex& operator=(const RRecursiveMutex&) = delete;

    void Lock();
    // Never blocks.
    bool TryLock();
    void Unlock();

private:
    alignas(8) unsigned char storage[64];
};

// A plain (non-re-entrant) mutex for state held a few instructions at a time.
class RSlimMutex
{
public:
    RSlimMutex();
    ~RSlimMutex();
    RSlimMutex(const RSlimMutex&) = delete;
    RSlimMutex& operator=(const RSlimMutex&) = delete;

    void Lock();
    bool TryLock();
    void Unlock();

private:
    alignas(8) unsigned char storage[64];
};

// Contended waits of the calling thread, counted for its lifetime: blocking takes of an
// RRecursiveMutex or RSlimMutex that found it held by another thread, and the waits the
// framework's own spinning locks note (NoteContendedWait) when another thread holds them. Cheap
// enough to stay on: only a take that has to wait counts. Tests read it around audio blocks.
int64_t GetContendedWaitCount();
void NoteContendedWait();

// A non-zero number that identifies the calling thread for its lifetime.
int64_t GetCurrentThreadIdentifier();

// One processor pause (spin-wait hint).
inline void ProcessorPause() { __builtin_ia32_pause(); }

// Gives the rest of the time slice to another thread.
void YieldThread();

}  // namespace RPlatform
