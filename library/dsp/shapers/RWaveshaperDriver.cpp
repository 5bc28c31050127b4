/*
 * Runs one shaper over several channels, either sample by sample with moving parameters or through
 * the block kernel with fixed ones. The channels share the shaper's mix and evenWeight, so they
 * are processed one after another, while each has its own state entry.
 */
#include "dsp/shapers/RWaveshaperDriver.h"

#include <cmath>
#include <cstring>

void ProcessChannelsRamped(RWaveshaper& shaper, WaveshaperState* states, const float* const* inputs,
                           float* const* outputs, int32_t count, int32_t channels, bool perSample, double driveStart,
                           double driveStep, double gainStart, double gainStep, double secondStart,
                           double secondStep)
{
    if (perSample)
    {
        if (count <= 0 || channels <= 0)
            return;
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* in = inputs[c];
            float* out = outputs[c];
            WaveshaperState& state = states[c];
            // Restarting here gives all channels the same ramp.
            double drive = driveStart;
            double second = secondStart;
            double gain = gainStart;
            for (int32_t i = 0; i < count; ++i)
            {
                shaper.mix = static_cast<float>(drive);
                drive += driveStep;
                shaper.evenWeight = static_cast<float>(second);
                second += secondStep;
                out[i] = shaper.perSample(shaper, state, static_cast<float>(gain) * in[i]);
                gain += gainStep;
            }
        }
        return;
    }

    // Set once before the loop, and even when there is nothing to process, unlike in the branch
    // above.
    shaper.mix = static_cast<float>(driveStart);
    shaper.evenWeight = static_cast<float>(secondStart);
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (count > 0)
        {
            // A moving gain takes precedence; a steady gain of 1 needs just a copy, or nothing
            // when the buffers are the same.
            if (std::fabs(gainStep) >= 1e-10)
            {
                VectorMultiplyByRamp(out, in, count, gainStart, gainStep);
            }
            else if (std::fabs(gainStart - 1.0) >= 1e-10)
            {
                const float gain = static_cast<float>(gainStart);
                for (int32_t i = 0; i < count; ++i)
                    out[i] = in[i] * gain;
            }
            else if (out != in)
            {
                std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
            }
            // The gain is already in out, so the kernel reads and writes there, leaving a separate
            // input buffer unmodified.
            shaper.kernel(shaper, states[c], out, out, count);
        }
    }
}
