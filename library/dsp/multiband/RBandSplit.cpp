/*
 * Turns split values, gains and pan positions into what one band needs for a block, and applies
 * them to its samples. Gain and pan each take two steps: a Compute function folds the block's
 * start and end values into a start and a per-sample step, and an Apply function runs that line
 * over the samples. Nothing is kept between calls, so gain blocks join smoothly only when one
 * block's end values are the next one's start values.
 */
#include "dsp/multiband/RBandSplit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"

double SplitFrequencyFromLog(double logFrequency)
{
    return std::clamp(std::pow(10.0, logFrequency), 20.0, 20000.0);
}

double SplitAxisPosition(double logFrequency)
{
    // The constant is log10(20) / 3, where 3 is the number of decades on the axis: 1000 Hz gives 1
    // - 0.4337 = 0.5663. Values beyond the axis are not limited.
    return logFrequency / 3.0 - 0.4336766652213271;
}

RGainRamp ComputeBandGainRamp(const RBandGainInputs& in, int32_t count)
{
    const double as = std::pow(10.0, in.bandGainStartDb / 20.0);
    const double ae = std::pow(10.0, in.bandGainEndDb / 20.0);
    double gs = as * in.inputGainStart;
    double ge = ae * in.inputGainEnd;
    if (in.dryWetAffectsInputGain)
    {
        const double ws = in.wetStart;
        const double we = in.wetEnd;
        if (in.multibandDryWetAffectsInputGain)
        {
            // With w = 0.5, a = 2 and i = 0.5 this gives 0.5 + 0.5 = 1; the other branch gives 0.5
            // (0.5 + 1) = 0.75, because there the input gain scales the dry share too.
            gs = 1.0 - ws + ws * as * in.inputGainStart;
            ge = 1.0 - we + we * ae * in.inputGainEnd;
        }
        else
        {
            gs = in.inputGainStart * (1.0 - ws + ws * as);
            ge = in.inputGainEnd * (1.0 - we + we * ae);
        }
    }
    RGainRamp ramp;
    ramp.start = static_cast<float>(gs);
    ramp.step = count > 0 ? static_cast<float>((ge - gs) / count) : 0.0f;
    return ramp;
}

void ApplyGainStage(float* dst, const float* src, int32_t count, float start, float step)
{
    if (count <= 0)
        return;
    if (std::fabs(step) >= 1e-10f)
    {
        VectorMultiplyByRamp(dst, src, count, start, step);
    }
    else if (std::fabs(start - 1.0f) >= 1e-10f)
    {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = src[i] * start;
    }
    else if (dst != src)
    {
        std::memmove(dst, src, sizeof(float) * static_cast<size_t>(count));
    }
}

RPanRamp ComputeBandPanRamp(double panStart, double panEnd, bool dryWetAffectsPan, double wetStart, int32_t count)
{
    RPanRamp ramp;
    if (count <= 0)
        return ramp;
    if (dryWetAffectsPan)
    {
        ramp.start = panStart * wetStart;
        // The wet share keeps its start value for the whole block, so the line heads for p_e w_s.
        ramp.step = (panEnd - panStart) * static_cast<double>(static_cast<float>(wetStart / count));
    }
    else
    {
        ramp.start = panStart;
        ramp.step = (panEnd - panStart) / count;
    }
    return ramp;
}

void ApplyBandPanorama(float* left, float* right, int32_t count, double start, double step)
{
    if (count <= 0 || (std::fabs(start) < 1e-10 && std::fabs(step) < 1e-10))
        return;
    if (std::fabs(step) < 1e-10)
    {
        StereoPanGain(left, right, left, right, count, 1.0f, static_cast<float>(start), false, nullptr);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        // Computed from i rather than accumulated, so rounding errors do not add up over a long
        // block.
        const double p = start + i * step;
        const double l = left[i];
        const double r = right[i];
        if (p >= 0)
        {
            left[i] = static_cast<float>((1.0 - p) * l);
            right[i] = static_cast<float>(r + p * l);
        }
        else
        {
            left[i] = static_cast<float>(l - p * r);
            right[i] = static_cast<float>((1.0 + p) * r);
        }
    }
}
