#pragma once
// RDoubleTrackerEngine: the double-tracked signal of the double-tracker module. Each of the two
// channels is read back from its own delay line at a slowly sweeping delay (channel 0 with the
// delay shrinking, a slight pitch rise; channel 1 with it growing, a slight fall), so the
// channels drift apart like two takes of one part. When a sweep has run past 0.9 of its course
// the reading position jumps back to the start of the sweep at an upward zero crossing, hidden by
// a 10 ms crossfade. An optional two-band crossover keeps the low band out of the effect.
//
// The module owns one engine (its settings) and one RDoubleTrackerState per processing
// context. Setup, UpdateParameters, SetHighQualityMode and PrepareState run from the module's
// set-up and reset paths (they allocate); Process runs on the audio thread under the module's
// processing lock and allocates nothing, also when the quality flag changed since the state was
// prepared (the lines keep room for either quality, and preparing them again only clears).

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/multiband/RCrossover.h"
#include "dsp/network/RDelayBuffer.h"

// One channel of a double-tracker state: its delay line (size S, a power of two at or above
// M + margin; interpolationMargin, sizeAsDouble, baseReadOffset and maximumDelay hold the
// margin, S, the read offset and M), its crossover histories and its sweep.
struct RDoubleTrackerLine
{
    RDelayBuffer line;
    int32_t usableLength = 0; // S - margin
    bool quality = false;
    RCrossoverState filter;
    double phase = 0.0;      // position within the current sweep, 0 .. 1
    double oldPhase = 0.0;   // the phase left at the last jump, read while the crossfade runs
    double baseDelay = 0.0;  // samples, following the engine's target by 0.1 sample per sample
    double span = 0.0;       // samples, likewise
    float previous = 1.0f;   // the last value read
    float crossfade = 1.0f;  // 0 .. 1; 1 = no crossfade running
    // Cleared by the preparation, set by the first sample: a line that has not played takes the
    // engine's delays at once, so values set between the preparation and the first block sound
    // from the first sample as values set before it.
    bool played = false;
};

struct RDoubleTrackerState
{
    bool quality = false; // the engine's quality when the lines were prepared
    std::vector<std::unique_ptr<RDoubleTrackerLine>> lines;
};

class RDoubleTrackerEngine
{
public:
    // Sizes the engine for a rate and channel count (M = ceil(0.2 rate), crossfade step
    // 100 / rate) and lays out the crossover's storage (allocates), then UpdateParameters, which
    // allocates nothing after it.
    void Setup(double sampleRate, int32_t channelCount);
    // Per channel base delay, span and sweep speed from the nine inputs, and the crossover when
    // Focus lies above 20.00001 Hz (else the split is off and the crossover stays as it was).
    void UpdateParameters();
    // The plug-in-wide high-quality flag: windowed-sinc reads and a 39-sample margin when set,
    // cubic reads and 5 when clear. A change sets the engine up again at its own rate.
    void SetHighQualityMode(bool highQuality);

    // Sizes and clears a state: lines of the next power of two at or above max(M, 1) + margin,
    // silent, in storage with room for the larger margin; filter histories, phases and
    // crossfades cleared; every line at its target delay. Allocates only for lines and storage
    // the state does not have yet.
    void PrepareState(RDoubleTrackerState& state) const;
    void PrepareChannels(RDoubleTrackerState& state) const { PrepareState(state); }

    // Writes outputs 0 and 1 completely: the low band of each input plus its delayed high band,
    // or the delayed signal alone with the split off. Inputs stay unchanged; any input may be
    // the same buffer as any output. With fewer than two channels in the engine the inputs are
    // copied through; further channels are left alone. A state not prepared for the engine's
    // channel count or quality is prepared first.
    void Process(RDoubleTrackerState& state, const float* const* inputs, float* const* outputs, int32_t count);
    // What Process does to a state over `count` samples of silence, without reading or writing a
    // sample (a block that sleep on silence skipped): the sweeps, the crossfades and the glides
    // move on as over silence, in a few steps per channel. The lines and the crossover hold
    // silence already, and reading silence gives 0.
    void Skip(RDoubleTrackerState& state, int32_t count);

    double sampleRate = 0.0;
    int32_t channelCount = 0;
    std::vector<double> speed;     // phase advance per sample
    std::vector<double> baseDelay; // samples
    std::vector<double> span;      // samples
    float crossfadeStep = 0.0f;
    int32_t maximumDelay = 0; // M
    bool splitActive = false;
    RCrossover crossover;
    bool quality = false;

    // The inputs the module copies from its parameters.
    double focus = 20.0;      // Hz: the split frequency
    double space = 0.5;       // 0 .. 1
    double depth = 0.5;       // 0 .. 1
    double depthWidth = 0.0;  // -1 .. 1
    double delay = 0.25;      // 0 .. 1
    double delayWidth = 0.0;  // -1 .. 1
    double detune = 0.25;     // 0 .. 1
    double detuneWidth = 0.0; // -1 .. 1
    int32_t slope = 0;        // crossover slope index 0 .. 7

private:
    void ProcessChannel(RDoubleTrackerLine& line, int32_t channel, const float* in, float* out, float* high,
                        int32_t count);
};
