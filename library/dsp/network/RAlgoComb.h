#pragma once

// The comb nodes of an algorithm network: recirculating delays, one loop per channel. The signal
// read from the line (D) is scaled by the feedback gain g and added to the input before it is
// written again. The ten keyword classes differ in three choices:
//  - the output: after the delay (go * D) or, for the "b" forms, at the line input (go * w);
//  - the output gain go: sqrt(1 - g^2), or 1 - |g| for the "x" forms;
//  - children in the loop: "n" runs D through them before the feedback, "nb" runs them in place on
//    D (output at the line input), "ni" runs the first child on D for the output and the others
//    before the feedback.
// g = min(exp(L k), 1) with L the channel's loop length (line plus children) and k the context's
// decay exponent, with a random sign, times the argument's gain (or a value of random stream 0
// when the argument's gain is 0); go gets a random sign of its own.

#include "dsp/network/RAlgoDelay.h"

class RAlgoNestedComb : public RAlgoDelay {
public:
    enum class Children {
        None,
        InLoop,        // "n": F = children(D); w = in + g F
        OnDelayed,     // "nb": D' = children(D) in place
        FirstOnOutput  // "ni": D' = first child(D); F = the others(D')
    };

    RAlgoNestedComb(Children children, bool outputAtInput, bool linearLaw)
        : childMode(children), outputAtInput(outputAtInput), linearLaw(linearLaw)
    {
    }

    bool AddChild(std::unique_ptr<RAlgoNode>& child) override;
    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    const RAlgoChildren* GetChildren() const override;

    float GetFeedback(int32_t channel) const
    {
        return channel < feedback.GetCount() ? feedback[channel] : 0.0f;
    }
    float GetOutputGain(int32_t channel) const
    {
        return channel < outputGain.GetCount() ? outputGain[channel] : 0.0f;
    }

protected:
    // The line, feedback gain and output gain of the channel (children prepared before).
    void PrepareComb(int32_t channel, RAlgoContext& context);
    // PrepareComb's room, taking its stream values and draws (children planned before).
    bool PlanComb(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan);

    RAlgoGainArgument argument;
    RSmallAlignedArray<float> feedback;
    RSmallAlignedArray<float> outputGain;
    RAlgoChildren children;

private:
    // Runs the children on the piece D as the form asks; returns the loop signal (D or F).
    float* RunChildren(int32_t channel, float* delayed, float* work, int32_t count) const;
    // w = in + g loop, written back into loop; out = go (w or D).
    void Mix(int32_t channel, const float* in, float* out, float* delayed, float* loop, int32_t count) const;

    const Children childMode;
    const bool outputAtInput;
    const bool linearLaw;
};

class RAlgoComb : public RAlgoNestedComb {
public:
    RAlgoComb() : RAlgoNestedComb(Children::None, false, false) {}
};

class RAlgoCombB : public RAlgoNestedComb {
public:
    RAlgoCombB() : RAlgoNestedComb(Children::None, true, false) {}
};

class RAlgoXCombA : public RAlgoNestedComb {
public:
    RAlgoXCombA() : RAlgoNestedComb(Children::None, false, true) {}
};

class RAlgoXCombB : public RAlgoNestedComb {
public:
    RAlgoXCombB() : RAlgoNestedComb(Children::None, true, true) {}
};

// The comb with children in its feedback path; also the loop of the feedback tap chain.
class RAlgoCombContainer : public RAlgoNestedComb {
public:
    RAlgoCombContainer() : RAlgoNestedComb(Children::InLoop, false, false) {}
};

class RAlgoCombN : public RAlgoCombContainer {};

class RAlgoCombNB : public RAlgoNestedComb {
public:
    RAlgoCombNB() : RAlgoNestedComb(Children::OnDelayed, true, false) {}
};

class RAlgoXCombN : public RAlgoNestedComb {
public:
    RAlgoXCombN() : RAlgoNestedComb(Children::InLoop, false, true) {}
};

class RAlgoXCombNB : public RAlgoNestedComb {
public:
    RAlgoXCombNB() : RAlgoNestedComb(Children::OnDelayed, true, true) {}
};

class RAlgoCombNI : public RAlgoNestedComb {
public:
    RAlgoCombNI() : RAlgoNestedComb(Children::FirstOnOutput, false, false) {}
};

class RAlgoXCombNI : public RAlgoNestedComb {
public:
    RAlgoXCombNI() : RAlgoNestedComb(Children::FirstOnOutput, false, true) {}
};
