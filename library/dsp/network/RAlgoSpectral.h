#pragma once

// The spectral leaf of an algorithm network ("spectral"): turns each channel into a diffuse
// spectral tail whose bins rise over a rise time and fall 60 dB over the settings' decay time
// (stretched where the settings' shelves boost), with random phases. Arguments: frame size at
// 48000 Hz (64 .. 16384, default 1024); rise time and hold time (0 .. 10, in tens of seconds).
// Output is delayed by the frame.

#include "dsp/network/RAlgoNode.h"
#include "dsp/spectral/RSpectralDecayProcessor.h"

#include <memory>
#include <vector>

class RAlgoSpectral : public RAlgoNode {
public:
    // What one channel keeps per sample of its frame (measured, with room).
    static constexpr double kBytesPerFrameSample = 64.0;

    void SetArguments(RString text) override;
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    const RSpectralDecayProcessor* GetProcessor(int32_t channel) const
    {
        return channel < static_cast<int32_t>(processors.size()) ? processors[channel].get() : nullptr;
    }
    const RAlignedArray<RSpectralDecayCoefficient>& GetCoefficients() const { return coefficients; }

private:
    RAlignedArray<RSpectralDecayCoefficient> coefficients;  // shared by every channel
    std::vector<std::unique_ptr<RSpectralDecayProcessor>> processors;
    double riseTime = 0.1;  // seconds
    double holdTime = 0;
    int32_t frameSize = 1024;
};
