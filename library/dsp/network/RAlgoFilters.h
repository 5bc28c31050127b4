#pragma once

// Filter nodes of an algorithm network: one biquad section per channel.
//  - "filter" ("f"): arguments frequency (at least 1 Hz, default 8000), type name ("Peak",
//    "PeakAnalog", "LowShelf", "HighShelf", "LowPass", "HighPass", "LowPass6", "HighPass6",
//    "BandPass", "Notch"; any other name is "Peak"; default "LowPass6"), Q (0.01 .. 100, default
//    0.7071) and gain (-100 .. 100 dB, default -6).
//  - "filterl" / "filterh" ("fl", "fh"): the settings' low / high shelf, with random spreads of
//    frequency and Q in octaves (at least one octave when given; none by default). Off when the
//    settings' shelf is off; the draws happen either way.
//  - "filtera" ("fa"): an all-pass at a frequency (0: random, 20 Hz .. 20 kHz log-uniform) with
//    Q 0.05 + u^2 (Q - 0.05).
//  - "filteramod" ("fam"): that all-pass with frequency and Q swept by a sine (arguments frequency
//    depth and Q depth in octaves, rate, then frequency and Q), retuned every 32 samples.
// Leaves with gain 1 and no delay.

#include <vector>

#include "dsp/filters/RBiquad.h"
#include "dsp/network/RAlgoNode.h"

class RAlgoFilterBase : public RAlgoNode {
public:
    void Reset() override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;

    bool IsEnabled() const { return enabled; }
    // The channel's section (test access); null for a channel that was not prepared.
    const RBiquad* GetSection(int32_t channel) const;

protected:
    void GrowChannels(int32_t channel);
    // Whether the channel's section and state exist (a channel never prepared grows them).
    bool IsGrown(int32_t channel) const { return channel >= 0 && channel < static_cast<int32_t>(sections.size()); }
    // Value 1 (at least 1) and value 2 (0.01 .. 100): the fields of "filtera", "filterl", "filterh".
    void ReadValues(const RString& text);

    bool enabled = true;
    // std::vector: a section points into itself, so it must not move as bytes.
    std::vector<RBiquad> sections;
    std::vector<BiquadState> states;
    double value1 = 0.0;
    double value2 = 1.0;
};

class RAlgoFilter : public RAlgoFilterBase {
public:
    RAlgoFilter()
    {
        value1 = 8000.0;
        value2 = 0.7071067811865476;
    }
    void SetArguments(RString text) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;

    int32_t GetType() const { return type; }

private:
    double gainDb = -6.0;
    int32_t type = kBiquadLowPass6;
};

class RAlgoFilterA : public RAlgoFilterBase {
public:
    void SetArguments(RString text) override { ReadValues(text); }
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
};

// The low shelf ("filterl") or high shelf ("filterh") of the settings with random spreads.
class RAlgoFilterShelf : public RAlgoFilterBase {
public:
    explicit RAlgoFilterShelf(bool high) : high(high) { value2 = 0.0; }
    void SetArguments(RString text) override { ReadValues(text); }
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;

private:
    const bool high;
};

class RAlgoFilterL : public RAlgoFilterShelf {
public:
    RAlgoFilterL() : RAlgoFilterShelf(false) {}
};

class RAlgoFilterH : public RAlgoFilterShelf {
public:
    RAlgoFilterH() : RAlgoFilterShelf(true) {}
};

class RAlgoFilterAMod : public RAlgoFilterA {
public:
    void SetArguments(RString text) override;
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override
    {
        RAlgoNode::Process(in, out, count, channelCount);
    }

    static constexpr int32_t kRetunePiece = 32;

private:
    bool rateGiven = false;
    double rate = 0.2;
    double frequencyDepth = 1.0;
    double qDepth = 0.0;
    double sampleRate = 48000.0;
    RSmallAlignedArray<double> frequency;
    RSmallAlignedArray<double> q;
    RSmallAlignedArray<double> phase;
    RSmallAlignedArray<double> increment;
};
