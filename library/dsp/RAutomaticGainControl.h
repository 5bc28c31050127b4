#pragma once
// RAutomaticGainControl: makes a processor's output as loud as its input. It measures the
// weighted mean power of the input (before processing) and of the output (after it) over the
// last 400 ms and scales the output by the square root of their ratio, ramped over each block.
//
// Owned by the plug-in core (global automatic gain option) or a module. Setup allocates and runs
// under the owner's processing lock; MeasureInput and ApplyGain run on the audio thread and
// allocate nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/RDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/spectral/RMovingAverage.h"

class RAutomaticGainControl
{
public:
    RAutomaticGainControl();

    // Before the first block, and after every change of rate, channel count or measurementDelay.
    // Restarts the control: the gain fades in from 0 over the first block, and for two seconds
    // it can only attenuate.
    void Setup(int32_t channelCount, double sampleRate);
    // Feeds the block's input into the input average; call before the processor runs.
    void MeasureInput(const float* const* in, int32_t count, int32_t channelCount);
    // Feeds the processor's output into the output average, then scales the output in place.
    void ApplyGain(float* const* out, int32_t count, int32_t channelCount);
    // What MeasureInput and ApplyGain leave over `count` samples of silence they are not given
    // (a block that sleep on silence skipped): both averages take the silence, the warm-up
    // counts the samples and the gain arrives at its target. The filters hold silence already.
    void Skip(int32_t count);

    RMovingAverage inputPower;
    RMovingAverage outputPower;
    RBiquad weighting[2]; // high shelf, then high-pass
    int32_t sectionCount = 2;
    std::vector<BiquadState> inputFilterStates;  // two per channel
    std::vector<BiquadState> outputFilterStates; // two per channel
    std::vector<std::unique_ptr<RDelayLine>> delayLines;
    int32_t warmupRemaining = 0;
    double sampleRate = 0.0;
    int32_t channelCount = 0;
    double gain = 0.0;
    int32_t measurementDelay = 0; // samples by which the measured input is delayed
    double windowSeconds = 0.4;

private:
    // The gain the averages ask for at the end of a block of `count` samples: their square-root
    // ratio within -40 .. +40 dB, at most 1 while the warm-up lasts, which it counts down.
    double TargetGain(int32_t count);
    // Weighted power of one block, summed over channels and divided by their number, fed to
    // `average`; works through the block in pieces on the stack.
    void Measure(const float* const* channels, int32_t count, int32_t channelsUsed, BiquadState* states, bool delay,
                 RMovingAverage& average);
};
