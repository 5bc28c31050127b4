#pragma once

// Real FFTs on top of FFTW3, in single and double precision.
//
// Plans live in one process-wide cache keyed by size and precision and are destroyed only by
// ReleaseFFTPlans, when the library's statics go. Creating a plan takes the one planner lock (FFTW's planner is not
// thread-safe); executing a cached plan takes no lock and may run on any thread at once.
//
// New plans are quick estimates. With measured plans enabled (the product enables them when it
// loads), a planner thread of the cache measures a faster plan for every cached size, one at a
// time and only after no new size was asked for during three seconds (instances being set up
// never wait for it), and swaps it in; callers keep their plan pointer and transform with the
// estimate until then. Every measured plan also goes into the wisdom files in the user's cache
// folder ("Cadmira/fftw3f.wisdom", "Cadmira/fftw3.wisdom"), from which later processes plan
// the sizes measured before at once. Results of estimate and measured plans differ only in the
// last bits of rounding, so tests that compare runs bit for bit leave measured plans off.
// Every buffer handed to the execute functions must come from RPlatform::FFTAllocate, so that
// its alignment matches the alignment the plans were made with.

#include <cstddef>
#include <cstdint>

namespace RPlatform
{

// Opaque forward and inverse real plans of one size and precision: out of place (in place only
// where FFTW has no out-of-place pair). Executing a plan allocates and frees nothing, so it may
// run on the audio thread (tested for every size to 2^20, estimate and measured plans; FFTW's
// plans of 2^24 values and more take scratch from the heap again in every execute).
struct RealFFTPlan;

// Returns the cached plan for a power-of-two size (1 .. 2^30), creating it when missing.
// With wait set the caller blocks on the planner lock; without it the call only tries the
// lock and returns null when another thread is planning (audio-thread use). A size that is
// not a power of two, or out of range, gives null.
const RealFFTPlan* GetRealFFTPlan(int32_t size, bool doublePrecision, bool wait);

// SIMD-aligned memory for the execute functions (at least 32-byte aligned); may return null.
void* FFTAllocate(size_t bytes);
void FFTFree(void* block);

// In-place transforms over a buffer of size + 2 values (FFTW's half-complex-array form:
// size/2 + 1 complex values after the forward transform). No scaling in either direction.
// The plan must be of the matching precision; only a plan without an out-of-place pair
// transforms in place (ExecuteRealForwardApart returned false).
void ExecuteRealForward(const RealFFTPlan* plan, float* buffer);
void ExecuteRealInverse(const RealFFTPlan* plan, float* buffer);
void ExecuteRealForward(const RealFFTPlan* plan, double* buffer);
void ExecuteRealInverse(const RealFFTPlan* plan, double* buffer);

// Out-of-place transforms: forward from `time` (size values) to `spectrum` (size + 2 values,
// the same half-complex-array form), inverse from `spectrum` to `time`; the inverse overwrites
// `spectrum`. The buffers must not overlap. Without an out-of-place pair for the size they do
// nothing and return false (the caller then transforms in place).
bool ExecuteRealForwardApart(const RealFFTPlan* plan, float* time, float* spectrum);
bool ExecuteRealInverseApart(const RealFFTPlan* plan, float* spectrum, float* time);
bool ExecuteRealForwardApart(const RealFFTPlan* plan, double* time, double* spectrum);
bool ExecuteRealInverseApart(const RealFFTPlan* plan, double* spectrum, double* time);

// Whether the cache already holds the plan of this size and precision.
bool IsRealFFTPlanCached(int32_t size, bool doublePrecision);

// Whether the measured plan of this size and precision is in place.
bool IsRealFFTPlanMeasured(int32_t size, bool doublePrecision);

// Starts (true) or stops (false) upgrading estimate plans to measured ones; starting queues every
// plan already cached. Off until called.
void EnableMeasuredFFTPlans(bool enable);

// Blocks until every queued upgrade has been planned (benchmarks and tests).
void WaitForFFTPlanUpgrades();

// Destroys every cached plan (the estimates they replaced too) and, when nothing else in the
// process links FFTW, FFTW's own planner state. Only for the library's last release: no plan may
// be in use or asked for afterwards, and the measuring thread must have stopped.
void ReleaseFFTPlans();

// Test hook: takes (hold true) or releases (hold false) the planner lock on the calling thread,
// so a test can see how callers behave while another thread plans. Nothing else calls it.
void HoldFFTPlannerForTesting(bool hold);

} // namespace RPlatform
