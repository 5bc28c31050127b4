#pragma once

// RDelayState: everything the delay module's audio path keeps from one block to the next. Per tap:
// a main line per channel, a second (shuffle) line per channel used while the tap's "Shuffle" is
// not zero, two predelay lines (stereo offsets) and the loop-filter and saturator histories; for
// the module: the band-pass sections with the input-filter histories, the freeze fade, the
// silence memory and the one saturation shaper. RDelayPlugin embeds one for its block path and
// builds further ones for hosts that run it over external states.
//
// Threads: Allocate runs in the module's set-up under both processing locks; ResetTapLines and
// PrepareTapLines run on the audio thread and allocate nothing (offline aside, see below). Mono
// and stereo per-channel arrays live inside the state. A tap line whose delay outgrows its ring
// keeps its length while a job of the worker pool allocates the larger ring; the next
// PrepareTapLines after that hands it over (the content is kept). The audio thread only tries
// the pool's lock to queue that job, and tries again in the next block while it is busy.
// Offline, PrepareTapLines does the job's work itself (waiting for the pool's lock and for a run
// of the job under way), so a render does not depend on the workers' speed. GetLength of a line
// may be read from the user-interface thread ("Set delay by sync", the silence tail).

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RInlineArray.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/shapers/RWaveshaper.h"
#include "plugin/RProcessState.h"

class RDelayPlugin;

// What PrepareTapLines and ResetTapLines read of the module, per tap.
struct RDelayTapSettings
{
    bool enabled = false;
    double leftOffset = 0.0;   // seconds
    double rightOffset = 0.0;  // seconds
    double shuffle = 0.0;
};

// The hand-over of a larger ring to one tap line: the audio thread asks for a capacity, the
// growth job allocates it into `ready`, the audio thread adopts it and leaves the old storage in
// `retired` for the job to free.
struct RDelaySpareRing
{
    std::atomic<int32_t> wanted{0};        // capacity asked for; 0: none
    std::atomic<float*> ready{nullptr};    // set by the job only while null
    std::atomic<int32_t> readyCapacity{0};  // written before `ready` is published
    std::atomic<float*> retired{nullptr};  // set by the audio thread only while null
};

class RDelayRingJob;

struct RDelayState : RProcessState
{
    static constexpr int32_t kTaps = 2;
    // The crossfade length of "Modern" taps: 50 ms.
    static constexpr double kFadeSeconds = 0.05;

    RDelayState();
    ~RDelayState() override;

    // Sizes every per-channel array to `channels` and starts from silence: lines empty, histories
    // zero, taps off until the next ResetTapLines. fadeLength = 0.05 x fs. Each line keeps room
    // for `reserveLength` samples (0: none) so that the block path allocates nothing up to there.
    void Allocate(int32_t channels, double sampleRate, int32_t reserveLength = 0);
    // Takes each tap's enable switch (a disabled tap's lines are emptied) and, in stereo, sets
    // the predelay lines from the offsets: a negative offset on one side delays the other side.
    // Once a block has played, a predelay line glides to its new length; before that (`played`
    // clear) it starts at it from silence, as after Allocate, so an offset written between the
    // set-up and the first block (a VST 3 host's first block's changes) sounds as one the set-up
    // started from (a VST 2 host's, written before the effect is switched on).
    void ResetTapLines(const RDelayTapSettings (&taps)[kTaps], double sampleRate);
    // The tap's line lengths for the coming block: n samples, split between main and shuffle
    // lines by "Shuffle"; algorithm 0 glides ("Tape"), any other crossfades ("Modern"). A line
    // whose ring is too small keeps its length and a larger ring is ordered. False when the tap
    // cannot run this block (an empty line without storage, waiting for its ring). Offline (the
    // host renders), the larger ring is allocated on the calling thread instead, so the line takes
    // its length in this block whatever the workers are doing.
    bool PrepareTapLines(int32_t algorithm, int32_t tap, int32_t n, double shuffle, bool offline = false);
    // Waits until no ring growth runs (tests, and before the state changes shape).
    void WaitForRingGrowth();
    // The growth job's work: frees retired rings and allocates the ones asked for. Worker thread.
    void ServeRingRequests();
    // Makes room in the tap's main and shuffle lines for a delay of up to n samples (split by
    // any shuffle). Allocates: set-up only.
    void ReserveTap(int32_t tap, int32_t n);

    int32_t GetChannelCount() const { return mainLines[0].GetCount(); }
    // Channel 0's main length plus, with the shuffle pair in use, its shuffle length; 0 without
    // channels. Any thread.
    int32_t GetLoopLength(int32_t tap) const;
    // The silence tail: two passes of both taps' loops, plus 8; 8 without channels. Any thread.
    int32_t GetTailLength() const;

    // A block has run through the taps since Allocate (the predelay lines may hold sound). Set by
    // the module's block paths.
    bool played = false;
    uint8_t tapEnabled[kTaps] = {0, 0};
    uint8_t shuffleActive[kTaps] = {0, 0};
    RSmallArray<RVariableDelayLine> mainLines[kTaps];
    RSmallArray<RVariableDelayLine> shuffleLines[kTaps];
    RVariableDelayLine offsetLines[kTaps * 2];  // tap 0 left, tap 0 right, tap 1 left, tap 1 right
    RBiquad highPass;
    RBiquad lowPass;
    uint8_t highPassActive = 0;
    uint8_t lowPassActive = 0;
    uint8_t feedbackFilterMode = 0;
    RSmallAlignedArray<BiquadState> inputHighPassStates;
    RSmallAlignedArray<BiquadState> inputLowPassStates;
    RSmallAlignedArray<BiquadState> mainHighPassStates[kTaps];
    RSmallAlignedArray<BiquadState> mainLowPassStates[kTaps];
    RSmallAlignedArray<BiquadState> shuffleHighPassStates[kTaps];
    RSmallAlignedArray<BiquadState> shuffleLowPassStates[kTaps];
    uint8_t FreezeFadeActive[kTaps] = {0, 0};
    uint8_t silenceWasOn[kTaps] = {0, 0};
    float FreezeFadeLevel[kTaps] = {0.0f, 0.0f};
    float FreezeFadeStep[kTaps] = {0.0f, 0.0f};
    RWaveshaper saturator;
    RSmallAlignedArray<WaveshaperState> pairSaturatorStates[kTaps];
    RSmallAlignedArray<WaveshaperState> saturatorStates[kTaps];
    RSmallArray<RDelaySpareRing> mainSpares[kTaps];
    RSmallArray<RDelaySpareRing> shuffleSpares[kTaps];

private:
    // Sets one line to `length`, or orders its ring; `queue` is set when the job must run.
    bool SetTapLine(RVariableDelayLine& line, RDelaySpareRing& spare, int32_t algorithm, int32_t length,
                    bool offline, bool& queue);
    // Hands a finished ring to the line; false when none is ready or the old one is still held.
    bool TakeReadyRing(RVariableDelayLine& line, RDelaySpareRing& spare);
    // The growth job's work on the calling thread, once no run of it is queued or running.
    void GrowRingsHere();
    // Stops the growth job and frees what it left; no job runs afterwards until ordered again.
    void StopRingGrowth();

    std::unique_ptr<RDelayRingJob> ringJob;
    bool ringQueueRetry = false;  // the growth job could not be queued: the next block tries again
};

// The main line's share of the shuffle pair's loop of 2n samples at "Shuffle" s (0.498 at 0,
// 0.668 at 1); the main length is max(rint(2n P(s)), 1) and the shuffle length max(2n - that, 1).
double DelayShuffleShare(double shuffle);
