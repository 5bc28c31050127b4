#pragma once

// The container nodes of an algorithm network: serial chains ("serial", "bypass"), tap chains
// whose intermediate outputs are summed ("serialtap", "serialtapw") and parallel sums
// ("parallel", "parallelw"), plainly or with weights, normalised to a power gain of about 1.
// RAlgoWeights holds the weights and normalisation gains, which the feedback tap chain shares.

#include "core/RInlineArray.h"
#include "dsp/network/RAlgoNode.h"

// Children in series.
class RAlgoSerial : public RAlgoNode {
public:
    bool AddChild(std::unique_ptr<RAlgoNode>& child) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    // The children's plans, for a plain group only: the groups built on this one prepare in
    // their own ways and cannot tell unless they say so.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    const RAlgoChildren* GetChildren() const override { return &children; }

protected:
    RAlgoChildren children;
};

// A serial group that each preparation of channel 0 bypasses with the given probability (argument
// 0 .. 1, default 0.5); a bypassed group copies its input and has its children reset.
class RAlgoBypass : public RAlgoSerial {
public:
    void SetArguments(RString text) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;

    bool IsBypassed() const { return bypassed; }
    float GetProbability() const { return probability; }

private:
    bool bypassed = false;
    float probability = 0.5f;
};

// Tap weights and the normalisation gain 1 / max(sqrt(sum of gain_i w_i^2), 0.0001) per channel.
// Unweighted sums use w_i = 1 (so the gain is 1 / sqrt(child count)).
class RAlgoWeights {
public:
    // Sets the stream option when the text begins with "c" followed by nothing or ";", and drops
    // the text up to and including the first ";" (all of it without one). Returns the option.
    bool ReadOption(RString& text);
    // Appends every ";"-separated number of the text, limited to -100 .. 100.
    void ReadWeights(RString text);

    // Child count values of random stream 0 when the option is set.
    void AddRequests(int32_t childCount, int32_t requestCounts[3]) const;
    // The channel's normalisation gain for unit weights.
    void PrepareUnweighted(int32_t channel, const RAlgoChildren& children);
    // The channel's weight row (stream, given or drawn weights) and normalisation gain.
    void PrepareWeighted(int32_t channel, RAlgoContext& context, const RAlgoChildren& children);
    // The preparations' stream values and draws, taking no room; false for a channel never
    // prepared (its rows grow where it runs).
    bool PlanUnweighted(int32_t channel) const;
    bool PlanWeighted(int32_t channel, RAlgoContext& context, const RAlgoChildren& children) const;

    // Null for a channel that was not prepared.
    const float* GetRow(int32_t channel) const;
    float GetNormalisation(int32_t channel) const;
    bool HasRow(int32_t channel) const { return channel < rows.GetCount(); }
    int32_t GetRowCount() const { return rows.GetCount(); }
    const RSmallAlignedArray<float>& GetGivenWeights() const { return given; }
    bool TakesStreamWeights() const { return streamWeights; }

private:
    bool streamWeights = false;
    RSmallAlignedArray<float> given;
    RSmallAlignedArray<float> normalisation;
    RSmallArray<RSmallAlignedArray<float>> rows;
};

// Serial taps or a parallel sum, plain or weighted; the four keyword classes below choose.
class RAlgoTapSum : public RAlgoNode {
public:
    RAlgoTapSum(bool serial, bool weighted) : serial(serial), weighted(weighted) {}

    bool AddChild(std::unique_ptr<RAlgoNode>& child) override;
    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    const RAlgoChildren* GetChildren() const override { return &children; }
    const RAlgoWeights& GetWeights() const { return weights; }

private:
    float WeightOf(int32_t channel, int32_t child) const;

    const bool serial;
    const bool weighted;
    RAlgoChildren children;
    RAlgoWeights weights;
};

class RAlgoSerialTap : public RAlgoTapSum {
public:
    RAlgoSerialTap() : RAlgoTapSum(true, false) {}
};

class RAlgoParallel : public RAlgoTapSum {
public:
    RAlgoParallel() : RAlgoTapSum(false, false) {}
};

class RAlgoSerialTapW : public RAlgoTapSum {
public:
    RAlgoSerialTapW() : RAlgoTapSum(true, true) {}
};

class RAlgoParallelW : public RAlgoTapSum {
public:
    RAlgoParallelW() : RAlgoTapSum(false, true) {}
};
