#pragma once

// Channel nodes of an algorithm network. Five work across channel pairs (0 with 1, 2 with 3, ...):
// "swap", "mono" (the average on every channel), "lrtoms" / "mstolr" (mid = (L + R) / 2,
// side = (L - R) / 2 and back) and "widening" (StereoWidth with normalisation; the argument -1 .. 4
// gives the width 0 .. 5, without one every Prepare draws b^3 + 1 and the last draw serves all
// channels). They are joint only with more than one channel; in a one-channel network they copy.
// "mul" multiplies its input by what its children make of it (in * (y d + 1 - d), depth d 0 .. 1;
// without children y is the input, so depth 1 squares it). "noise" ignores its input and writes
// uniform values 0 .. 1 from a generator of its own, seeded from the clock at creation.

#include "dsp/network/RAlgoContainers.h"

// The shared Setup of the cross-channel nodes: joint above one channel.
class RAlgoCrossChannel : public RAlgoNode {
public:
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    // Nothing to prepare but the widening's draw.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
};

class RAlgoSwap : public RAlgoCrossChannel {
public:
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
};

class RAlgoMono : public RAlgoCrossChannel {
public:
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
};

class RAlgoLRToMS : public RAlgoCrossChannel {
public:
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
};

class RAlgoMSToLR : public RAlgoCrossChannel {
public:
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
};

class RAlgoWidening : public RAlgoCrossChannel {
public:
    void SetArguments(RString text) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;

    float GetWidth() const { return width; }

private:
    bool widthGiven = false;
    float width = 0.0f;
};

class RAlgoMul : public RAlgoSerial {
public:
    void SetArguments(RString text) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;

    float GetDepth() const { return depth; }

private:
    float depth = 1.0f;
};

class RAlgoNoise : public RAlgoNode {
public:
    RAlgoNoise();
    bool PlanRoom(int32_t, RAlgoContext&, RAlgoRoomPlan&) override { return true; }
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;

    void SetState(uint64_t value) { state = value; }

private:
    uint64_t state;
};
