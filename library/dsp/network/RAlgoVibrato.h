#pragma once

// The vibrato node of an algorithm network ("vibrato", "v"): a delay that a sine oscillator sweeps
// between 3 and 3 + 2D samples (D = depth in samples), read with 4-point Catmull-Rom
// interpolation from one RDelayBuffer per channel. Argument: depth in ms (1e-5 s .. 10 ms, default
// 1 ms), optionally ";" and a rate in Hz (up to 20000); without a rate every channel draws its own
// rate u^2 + 0.1 Hz from the network random generator.

#include "core/RInlineArray.h"
#include "dsp/network/RAlgoNode.h"
#include "dsp/network/RDelayBuffer.h"

class RAlgoVibrato : public RAlgoNode {
public:
    void SetArguments(RString text) override;
    // Empties the buffers (keeping their storage) and restarts the phases.
    void Reset() override;
    // D, not the mean delay 3 + D.
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    const RDelayBuffer* GetBuffer(int32_t channel) const
    {
        return channel < buffers.GetCount() ? &buffers[channel] : nullptr;
    }
    double GetPhaseIncrement(int32_t channel) const
    {
        return channel < increments.GetCount() ? increments[channel] : 0.0;
    }

private:
    // The ring size of a channel's buffer (a power of two above 2 D + 4) and D, from the rate.
    int32_t RingSize(double sampleRate, int32_t& d) const;

    RSmallArray<RDelayBuffer> buffers;
    RSmallAlignedArray<int32_t> depths;
    RSmallAlignedArray<double> phases;
    RSmallAlignedArray<double> increments;
    bool rateGiven = false;
    double rate = 0.2;     // Hz
    double depth = 0.001;  // seconds
};
