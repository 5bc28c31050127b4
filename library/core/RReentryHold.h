#pragma once

// RReentryHold: the guard of calls that can come back into themselves. It takes an atomic int32
// flag from 0 to 1 by compare-and-exchange for its scope; a caller that finds the flag taken gets
// IsHeld() false and answers with its fallback instead of waiting or recursing. The flag is reset
// on every exit of the scope, early returns and exceptions included.

#include <atomic>
#include <cstdint>

class RReentryHold
{
public:
    explicit RReentryHold(std::atomic<int32_t>& guard) : guard(guard)
    {
        int32_t expected = 0;
        held = guard.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
    }
    ~RReentryHold()
    {
        if (held)
            guard.store(0, std::memory_order_release);
    }
    RReentryHold(const RReentryHold&) = delete;
    RReentryHold& operator=(const RReentryHold&) = delete;
    bool IsHeld() const { return held; }

private:
    std::atomic<int32_t>& guard;
    bool held = false;
};
