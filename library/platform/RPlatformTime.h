#pragma once

// The framework's millisecond clock: std::chrono::steady_clock in 64-bit milliseconds. It stamps
// touch gestures, the last processed block and the seed of the shared random generator. Tests
// replace it with a fake clock so that timeouts are checked without waiting.

#include <cstdint>

namespace RPlatform {

using RMillisecondClock = int64_t (*)();

// Milliseconds since an arbitrary fixed point; never goes backwards (unless a test clock does).
int64_t GetMillisecondClock();

// Installs a replacement clock (null restores the steady clock) and returns the previous one.
// Thread-safe; meant for tests.
RMillisecondClock SetMillisecondClock(RMillisecondClock clock);

}  // namespace RPlatform
