/*
 * Compares two running averages of filtered signal power and turns their ratio into a gain for the
 * output. MeasureInput and ApplyGain both go through Measure, each with its own filter states and
 * average but with the same filter coefficients; ApplyGain then asks TargetGain for the new gain
 * and ramps to it. Setup must come first, since it sizes the per-channel states. Within a block
 * MeasureInput comes before ApplyGain, so that both averages have taken in the same number of
 * samples when they are compared.
 */
#include "dsp/RAutomaticGainControl.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/RPrimitives.h"

namespace
{
// Pieces in which a block is weighted and squared; the filters and the averages carry their
// state across pieces, so the result does not depend on it.
constexpr int32_t kPiece = 1024;

double MeanPower(const RMovingAverage& average)
{
    const int32_t n = average.GetLength();
    if (n <= 0)
        return 0.0;
    // A negative total, which rounding can leave in a running sum, is read as 0 so that TargetGain
    // never takes the root of a negative number.
    const double p = average.GetRunningSum() * (1.0 / n);
    return p > 0.0 ? p : 0.0;
}
} // namespace

RAutomaticGainControl::RAutomaticGainControl()
{
    inputPower.SetLength(1);
    outputPower.SetLength(1);
}

void RAutomaticGainControl::Setup(int32_t channels, double rate)
{
    channelCount = channels > 0 ? channels : 0;
    sampleRate = rate;
    inputPower.SetLength(windowSeconds * rate);
    outputPower.SetLength(windowSeconds * rate);
    inputPower.Reset();
    outputPower.Reset();
    RBiquad::Setup(weighting[0], kBiquadHighShelf, 4.0, 1501.5, rate, 0.7072);
    RBiquad::Setup(weighting[1], kBiquadHighPass, 0.0, 38.05, rate, 0.5);
    // Scaling the three numerator coefficients alike changes only the level, not the shape of the
    // response.
    weighting[1].b0 *= 1.0049859725991726;
    weighting[1].b1 *= 1.0049859725991726;
    weighting[1].b2 *= 1.0049859725991726;
    inputFilterStates.assign(static_cast<size_t>(channelCount) * 2, BiquadState());
    outputFilterStates.assign(static_cast<size_t>(channelCount) * 2, BiquadState());
    delayLines.clear();
    if (measurementDelay > 0)
    {
        for (int32_t c = 0; c < channelCount; ++c)
        {
            delayLines.push_back(std::make_unique<RDelayLine>());
            delayLines.back()->SetDelay(measurementDelay);
            delayLines.back()->Clear();
        }
    }
    gain = 0.0;
    // Counted in samples, 96000 at 48 kHz.
    warmupRemaining = static_cast<int32_t>(2.0 * rate);
}

void RAutomaticGainControl::Measure(const float* const* channels, int32_t count, int32_t n, BiquadState* states,
                                    bool delay, RMovingAverage& average)
{
    alignas(64) float sum[kPiece];
    alignas(64) float weighted[kPiece];
    const float scale = static_cast<float>(1.0 / n);
    for (int32_t done = 0; done < count; done += kPiece)
    {
        const int32_t piece = std::min(kPiece, count - done);
        for (int32_t c = 0; c < n; ++c)
        {
            const float* source = channels[c] + done;
            // The delayed copy lands in `weighted` and the filters then run on it in place, so the
            // caller's block stays untouched.
            if (delay)
            {
                delayLines[static_cast<size_t>(c)]->Process(source, weighted, piece);
                source = weighted;
            }
            FilterCascadeProcess(weighting, states + 2 * c, sectionCount, source, weighted, piece, true);
            // The first channel overwrites `sum`, which starts as uninitialised stack memory;
            // later channels add to it.
            if (c == 0)
                for (int32_t i = 0; i < piece; ++i)
                    sum[i] = weighted[i] * weighted[i];
            else
                for (int32_t i = 0; i < piece; ++i)
                    sum[i] += weighted[i] * weighted[i];
        }
        for (int32_t i = 0; i < piece; ++i)
            sum[i] *= scale;
        average.ProcessBlock(sum, piece);
    }
}

void RAutomaticGainControl::MeasureInput(const float* const* in, int32_t count, int32_t channels)
{
    // Only the channels set up for can be measured.
    const int32_t n = std::min(channels, channelCount);
    if (count <= 0 || n <= 0)
        return;
    // Without a line for each measured channel the input is measured undelayed, which keeps
    // Measure from indexing past `delayLines`.
    const bool delay = measurementDelay > 0 && static_cast<int32_t>(delayLines.size()) >= n;
    Measure(in, count, n, inputFilterStates.data(), delay, inputPower);
}

void RAutomaticGainControl::ApplyGain(float* const* out, int32_t count, int32_t channels)
{
    const int32_t n = std::min(channels, channelCount);
    if (count <= 0 || n <= 0)
        return;
    // Measured before the scaling, so the applied gain does not feed back into its own estimate.
    Measure(out, count, n, outputFilterStates.data(), false, outputPower);

    const double target = TargetGain(count);
    // All channels run the same ramp, so `gain` moves only after the loop. From 0.5 to 1.0 over
    // 100 samples the step is 0.005.
    const float step = static_cast<float>((target - gain) / count);
    const float start = static_cast<float>(gain);
    for (int32_t c = 0; c < n; ++c)
    {
        float* samples = out[c];
        // A smaller step counts as a steady gain, and a steady gain of 1 leaves the samples as
        // they are.
        if (std::fabs(step) >= 1e-10)
        {
            VectorMultiplyByRamp(samples, samples, count, start, step);
        }
        else if (std::fabs(gain - 1.0) >= 1e-10)
        {
            const float g = static_cast<float>(gain);
            for (int32_t i = 0; i < count; ++i)
                samples[i] *= g;
        }
    }
    gain = target;
}

void RAutomaticGainControl::Skip(int32_t count)
{
    if (count <= 0 || channelCount <= 0)
        return;
    inputPower.ProcessZeros(count);
    outputPower.ProcessZeros(count);
    gain = TargetGain(count);
}

double RAutomaticGainControl::TargetGain(int32_t count)
{
    const double pIn = MeanPower(inputPower);
    const double pOut = MeanPower(outputPower);
    // Near-silent output gets unity gain instead of a division by almost nothing. Mean powers of
    // 0.04 in and 0.01 out give 2, cut to 1 during the warm-up.
    double target = pOut < 1e-10 ? 1.0 : std::sqrt(pIn / pOut);
    target = std::clamp(target, 0.01, 100.0);  // -40 .. +40 dB
    if (warmupRemaining > 0) {
        // The averages are still filling: only attenuate.
        target = std::min(target, 1.0);
        // The block that crosses the end is still limited as a whole; a negative remainder simply
        // reads as finished.
        warmupRemaining -= count;
    }
    return target;
}
