#pragma once

// Holds a plug-in's host-list lock only when it was free: host queries of parameter names and
// values never wait for it (RHostQueryCache answers them from what it kept while it is busy).

#include "core/RLock.h"
#include "plugin/RAudioPluginBase.h"

class RHostListTryLock
{
public:
    explicit RHostListTryLock(RAudioPluginBase* plugin)
        : lock(plugin ? &plugin->GetHostListLock() : nullptr), held(lock && lock->Lock(false))
    {
    }
    ~RHostListTryLock()
    {
        if (held)
            lock->Unlock();
    }
    RHostListTryLock(const RHostListTryLock&) = delete;
    RHostListTryLock& operator=(const RHostListTryLock&) = delete;
    bool IsHeld() const { return held; }

private:
    RCriticalSection* lock;
    bool held;
};
