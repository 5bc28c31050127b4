#pragma once

// Real FFTs on top of FFTW3, in single and double precision.
//
// Plans live in one process-wide cache keyed by size and precision and are destroyed only by
// ReleaseFFTPlans, when the library's statics go. Creating a plan takes the one planner lock
// (FFTW's planner is not thread-safe); executing a cached plan takes no lock and may run on any
// thread at once.
//
// A plan never changes once made, and what it is made from does not depend on what was planned
// or measured before it: a transform of a size and precision gives the same bits whenever and on
// whatever thread it runs, so an offline render is the same however the threads ran. New plans
// are quick estimates. With measured plans enabled (the product enables them when it loads), the
// wisdom file of a precision in the user's cache folder ("Cadmira/fftw3f.wisdom",
// "Cadmira/fftw3.wisdom") is read once, by the first plan of that precision, and every size it
// knows is planned measured at once; every other size stays an estimate for the life of the
// process. A measuring thread of the cache measures each estimated size, one at a time and only
// after no new size was asked for during three seconds (instances being set up do not wait for
// it), into those files alone, for later processes: the plans in use and the wisdom later plans
// are made from stay as they were. A set-up that asks for a new size while a measurement runs
// waits for that one (two seconds at most). Estimate and measured plans give different bits, and
// FFTW's measuring chooses by timing, so the same size may differ in the last bits in another
// process; tests that compare runs bit for bit leave measured plans off.
//
// FFTW's wisdom store is one per process and precision, shared with a host that uses the same
// FFTW: every planning of the cache runs with the store holding only the wisdom it is made from,
// and gives the store back as it found it.
//
// Every buffer handed to the execute functions must come from RPlatform::FFTAllocate, so that
// its alignment matches the alignment the plans were made with.

#include <cstddef>
#include <cstdint>

namespace RPlatform
{

// Opaque forward and inverse real plans of one size and precision: out of place (in place only
// where FFTW has no out-of-place pair). Executing a plan allocates and frees nothing, so it may
// run on the audio thread (tested for every size to 2^20 with estimate plans and to 2^16 with
// measured ones; FFTW's plans of 2^24 values and more take scratch from the heap again in every
// execute).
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

// Whether the cached plan of this size and precision was made from measured wisdom (the wisdom
// files read at start knew the size); it stays what it is.
bool IsRealFFTPlanMeasured(int32_t size, bool doublePrecision);

// Starts (true) or stops (false) measuring estimated sizes into the wisdom files; starting queues
// every estimated plan already cached. A wisdom file is read by the first plan of its precision
// made while measured plans are on; plans made before are estimates. Off until called.
void EnableMeasuredFFTPlans(bool enable);

// Blocks until every queued size has been measured and written, the quiet spell before them
// included (benchmarks and tests).
void WaitForFFTMeasurements();

// Test and benchmark hook: waits for the measuring thread, destroys every cached plan and forgets
// the wisdom files' text read before, so that the plans made next are the ones a new process
// would make (with measured plans on, from the files as they are then). No plan may be in use,
// or asked for meanwhile.
void RestartFFTPlansForTesting();

// Test hook: from now on the measuring thread spends at most secondsPerPlan on one direction of
// one size (negative: no limit), so that a test sees every size measured, or none, and starts
// after a quiet spell of quietMilliseconds (a waiting measuring thread looks at it again at
// once). The product's values are 1 s and 3000 ms. Nothing else calls it.
void SetFFTMeasuringForTesting(double secondsPerPlan, int32_t quietMilliseconds);

// Destroys every cached plan and, when nothing else in the
// process links FFTW, FFTW's own planner state. Only for the library's last release: no plan may
// be in use or asked for afterwards, and the measuring thread must have stopped.
void ReleaseFFTPlans();

// Test hook: takes (hold true) or releases (hold false) the planner lock on the calling thread,
// so a test can see how callers behave while another thread plans. Nothing else calls it.
void HoldFFTPlannerForTesting(bool hold);

} // namespace RPlatform
