#pragma once

// "transient": raises or lowers transients. A detector (RTransientDetector) follows how fast the
// short-term level grows; the gain (d + 1)^k reaches 10^(amount / 20) at the detector's cap and is
// 1 without growth. Arguments: amount (times 20 dB; default -6 dB), release (s, default 0), window
// (s, at least 0.001, default 0.05) and linked (a field beginning with "0" unlinks; default on).
// Linked channels above 0 apply the gains channel 0 computed for the block, so channel 0 must be
// processed first (the default Process does).

#include <vector>

#include "dsp/network/RAlgoNode.h"
#include "dsp/transient/RTransientDetector.h"

class RAlgoTransient : public RAlgoNode {
public:
    void SetArguments(RString text) override;
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    double GetAmount() const { return amount; }
    double GetWindow() const { return window; }
    double GetRelease() const { return release; }
    bool IsLinked() const { return linked; }
    const RTransientDetector* GetDetector(int32_t channel) const
    {
        return channel < static_cast<int32_t>(detectors.size()) ? detectors[static_cast<size_t>(channel)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<RTransientDetector>> detectors;
    double amount = -6.0;
    double window = 0.05;
    double release = 0.0;
    bool linked = true;
    std::vector<float> gains;  // the current block's gains; grown entries start at 1
};
