#pragma once

// The feedback tap chain of an algorithm network ("serialtapfb", "stfb"): a comb loop whose delayed
// signal runs through the children in series before it is scaled by the feedback gain, added to
// the input and written back. The output is the weighted sum of the taps after every child but the
// last, normalised like the weighted containers and scaled by the comb's output gain.
//
// Argument: an optional "c" (weights from random stream 0), then the comb's "gain;time", and the
// weight list read from the same text: the first two weights are the comb's numbers.

#include "dsp/network/RAlgoComb.h"
#include "dsp/network/RAlgoContainers.h"

class RAlgoSerialTapFeedback : public RAlgoCombContainer {
public:
    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;

    const RAlgoWeights& GetWeights() const { return weights; }

private:
    // Channels whose line gains and weights are prepared.
    int32_t PreparedChannels() const;
    // One piece of one channel: the loop signal through the children (piece in `loop`), tapped
    // into `taps`.
    void Tap(int32_t channel, const float* loop, float* taps, int32_t child, int32_t count) const;
    void Finish(int32_t channel, const float* in, float* out, float* loop, const float* taps, int32_t count);

    RAlgoWeights weights;
};
