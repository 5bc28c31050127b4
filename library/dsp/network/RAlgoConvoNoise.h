#pragma once

// The convolution-noise leaf of an algorithm network ("convonoise"): each channel is convolved
// with its own seeded noise tail that falls 60 dB over a length, optionally with a closing
// low-pass and an opening high-pass (by default those of the settings' high and low shelves).
// Arguments: shape (envelope exponent 4^shape), length in s (0 .. 60; the settings' decay time
// when 0 or absent), low-pass curve, Q and frequency, high-pass curve, Q and frequency.
// A changed response is built by a worker and crossfaded in; a new rate builds at once; a reset
// silences the engines and keeps their responses.

#include "dsp/convolution/RNoiseConvolution.h"
#include "dsp/network/RAlgoNode.h"

#include <memory>
#include <vector>

class RAlgoConvoNoise : public RAlgoNode {
public:
    // What one channel keeps per sample of its response (measured, with room).
    static constexpr double kBytesPerResponseSample = 80.0;

    void SetArguments(RString text) override;
    // Silences every engine, keeping its response and any rebuild under way (RNoiseConvolution::
    // Reset): the next block needs no build. Allocates nothing and waits for no rebuild.
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    // A channel whose engine is built at the rate takes new responses through the engine's own
    // background rebuild; an engine not built yet builds where it is prepared, and so cannot be
    // planned.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    RNoiseConvolution* GetEngine(int32_t channel) const
    {
        return channel < static_cast<int32_t>(engines.size()) ? engines[channel].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<RNoiseConvolution>> engines;
    bool lengthGiven = false;
    double length = 1.0;  // seconds
    double shape = 0;
    double lowPassFrequency = 20000.0;
    double lowPassQ = 0.4;
    double lowPassCurve = 0;
    double highPassFrequency = 20.0;
    double highPassQ = 0.4;
    double highPassCurve = 0;
    bool lowPassFrequencyGiven = false, lowPassQGiven = false, lowPassCurveGiven = false;
    bool highPassFrequencyGiven = false, highPassQGiven = false, highPassCurveGiven = false;
};
