#pragma once

// The all-pass nodes of an algorithm network: Schroeder all-pass sections, one line per channel.
// With D the line's output and c the channel's coefficient, h = in - c D goes into the line and
// out = c h + D: the transfer function (c + z^-L) / (1 + c z^-L). "allpassn" runs its children in
// place on D first, so all-passes nest. c = gain * d, or (random stream 0) * 2/3 * d without a
// gain, d = min(exp(L k), 1) over the line length alone; there is no random sign. Both report no
// delay of their own.

#include "dsp/network/RAlgoDelay.h"

class RAlgoNestedAllpass : public RAlgoDelay {
public:
    explicit RAlgoNestedAllpass(bool withChildren) : withChildren(withChildren) {}

    bool AddChild(std::unique_ptr<RAlgoNode>& child) override;
    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    const RAlgoChildren* GetChildren() const override { return withChildren ? &children : nullptr; }

    float GetCoefficient(int32_t channel) const
    {
        return channel < coefficient.GetCount() ? coefficient[channel] : 0.0f;
    }

private:
    static void Mix(float c, const float* in, float* out, float* delayed, int32_t count);

    const bool withChildren;
    RAlgoGainArgument argument;
    RSmallAlignedArray<float> coefficient;
    RAlgoChildren children;
};

class RAlgoAllpass : public RAlgoNestedAllpass {
public:
    RAlgoAllpass() : RAlgoNestedAllpass(false) {}
};

class RAlgoAllpassN : public RAlgoNestedAllpass {
public:
    RAlgoAllpassN() : RAlgoNestedAllpass(true) {}
};
