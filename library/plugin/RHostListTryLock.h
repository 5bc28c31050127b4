#pragma once

// Holds a plug-in's host-list lock only when it was free: host queries of parameter names and
// values never wait for it (RHostQueryCache answers them from what it kept while it is busy).
// The hold is a query's, as brief as the audio thread's: it is announced for its scope
// (RHostQueryCache::RBriefHold), so another query that meets it waits for its end rather than
// answer without a text.

#include <optional>

#include "core/RLock.h"
#include "plugin/RAudioPluginBase.h"

class RHostListTryLock
{
public:
    explicit RHostListTryLock(RAudioPluginBase* plugin)
    {
        if (!plugin)
            return;
        brief.emplace(plugin->GetHostQueries());
        lock = &plugin->GetHostListLock();
        held = lock->Lock(false);
    }
    // The announcement ends after the lock is let go (members go after the body).
    ~RHostListTryLock()
    {
        if (held)
            lock->Unlock();
    }
    RHostListTryLock(const RHostListTryLock&) = delete;
    RHostListTryLock& operator=(const RHostListTryLock&) = delete;
    bool IsHeld() const { return held; }

private:
    std::optional<RHostQueryCache::RBriefHold> brief;
    RCriticalSection* lock = nullptr;
    bool held = false;
};
