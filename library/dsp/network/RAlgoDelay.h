#pragma once

// Delay-line nodes of an algorithm network: the plain delay ("delay", argument: time in ms, limited
// to 60 s; without a time the length comes from the delay-length stream), and the bases of the
// comb and all-pass nodes, which share its per-channel lines and time argument.

#include "core/RInlineArray.h"
#include "dsp/network/RAlgoDelayLine.h"
#include "dsp/network/RAlgoNode.h"

// The "gain;time" argument of the comb and all-pass nodes.
struct RAlgoGainArgument {
    bool given = false;      // the node had an argument text
    bool gainGiven = false;  // the gain is nonzero
    float gain = 0.0f;       // -1 .. 1
};

class RAlgoDelay : public RAlgoNode {
public:
    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    // Empties every line; the storage stays for the next preparation.
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    // The channel's line length (0 for a channel not prepared).
    int32_t GetLineLength(int32_t channel) const;

protected:
    // Reads a time in milliseconds from the start of the text.
    void ReadTime(const RString& text);
    // Reads a gain (limited to -1 .. 1), optionally followed by ";" and a time in milliseconds.
    void ReadGainAndTime(RString text, RAlgoGainArgument& argument);
    // Grows the line array to the channel and returns the length the channel's line should take:
    // the time argument in samples, else the next delay-length stream value.
    int32_t PrepareLength(int32_t channel, RAlgoContext& context);
    // Prepares the channel's line with the whole-sample line's length rule (at least 1).
    void PrepareLine(int32_t channel, RAlgoContext& context);
    // PrepareLine's room: takes the same stream value and lists the line when it would grow.
    // False for a channel never prepared, whose line array grows where it runs.
    bool PlanLine(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan);
    RAlgoDelayLine* LineOf(int32_t channel);
    // Starts a joint call over the first `channels` channels (see JointChannelCount): the longest
    // piece every line allows, at most kAlgoJointPiece; or 0, with the outputs zeroed, when one of
    // them has no line or is beyond the `prepared` channels.
    int32_t JointPieceLength(float* const* out, int32_t count, int32_t channels, int32_t prepared) const;

    RSmallArray<RAlgoDelayLine> lines;

private:
    // The time argument in samples, else the next delay-length stream value.
    int32_t NextLength(RAlgoContext& context) const;

protected:
    bool timeGiven = false;
    float time = -1.0f;  // seconds
};
