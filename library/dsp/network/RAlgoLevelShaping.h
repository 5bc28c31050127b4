#pragma once

// Level-shaping nodes of an algorithm network:
//  - "saturation" ("sat"): the framework's waveshaper on every channel, then -1.5 dB. Arguments
//    amount (a negative amount draws a drive 0 .. 1 at channel 0's Prepare) and shape 0 .. 8.
//  - "tremolo": gain ((sin + 1) / 2) D + 1 - D per channel, each channel with its own phase.
//  - "autopan": moves the signal of one of the first two channels into the other with a sine; the
//    sum of the two is kept. Joint above one channel.
// Tremolo and autopan take depth 0 .. 1 and rate 0.00001 .. 20000 Hz; without them every Prepare
// draws a rate u^2 * 10 + 0.1 Hz and a depth u.

#include "dsp/network/RAlgoNode.h"
#include "dsp/shapers/RWaveshaper.h"

class RAlgoSaturation : public RAlgoNode {
public:
    RAlgoSaturation();
    void SetArguments(RString text) override;
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;

    int32_t GetShape() const { return shape; }
    float GetDrive() const { return shaper.mix; }

private:
    int32_t shape = 0;
    double amount = -1.0;
    RWaveshaper shaper;
    RSmallAlignedArray<WaveshaperState> states;
};

// Depth and rate arguments, and the draws that stand in for absent ones.
struct RAlgoSineLevel {
    bool rateGiven = false;
    bool depthGiven = false;
    double rate = 0.2;
    double depthArgument = 0.5;
    float depth = 0.0f;

    void Read(const RString& text);
    double Rate(RAlgoContext& context) const;
    void DrawDepth(RAlgoContext& context);
    // Takes the draws of Rate and DrawDepth, changing nothing.
    void SkipDraws(RAlgoContext& context) const;
};

class RAlgoTremolo : public RAlgoNode {
public:
    void SetArguments(RString text) override { level.Read(text); }
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;

    float GetDepth() const { return level.depth; }

private:
    RAlgoSineLevel level;
    RSmallAlignedArray<double> phases;
    RSmallAlignedArray<double> increments;
};

class RAlgoAutopan : public RAlgoNode {
public:
    void SetArguments(RString text) override { level.Read(text); }
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override { phase = 0.0; }
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;

private:
    RAlgoSineLevel level;
    double phase = 0.0;
    double increment = 0.0;
};
