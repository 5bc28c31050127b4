#pragma once

// Gain stages of an algorithm network: "level" (argument in dB, limited to -100 .. 100, or "in" /
// "out" for a gain taken from random stream 0 / 1) and "levelc" (a linear factor limited to
// -1 .. 1). One gain serves every channel: a stream gain is the value drawn for the last prepared
// channel.

#include "dsp/network/RAlgoNode.h"

class RAlgoLevel : public RAlgoNode {
public:
    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;

    float GetFactor() const { return gain; }

protected:
    float gain = 1.0f;
    int32_t source = 0;  // 0 fixed, 1 random stream 0, 2 random stream 1
};

class RAlgoLevelC : public RAlgoLevel {
public:
    void SetArguments(RString text) override;
};
