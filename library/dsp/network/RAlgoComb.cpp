/*
 * Runs a recirculating delay per channel, with one implementation for all comb forms; the three
 * constants set by the constructor choose where children run, where the output is taken and how
 * its gain is computed. Preparation goes from the children to the line and then to the gains,
 * because the feedback gain depends on the delay of the whole loop. Processing repeats read,
 * children, mix and write in pieces no longer than the line. PlanComb mirrors the draws of
 * PrepareComb and has to stay in step with it.
 */
#include "dsp/network/RAlgoComb.h"

#include <algorithm>
#include <cmath>

bool RAlgoNestedComb::AddChild(std::unique_ptr<RAlgoNode>& child)
{
    // A refused child is not moved from, so it stays with the caller.
    if (childMode == Children::None)
        return false;
    children.Add(child);
    return true;
}

const RAlgoChildren* RAlgoNestedComb::GetChildren() const
{
    return childMode == Children::None ? nullptr : &children;
}

void RAlgoNestedComb::SetArguments(RString text)
{
    ReadGainAndTime(text, argument);
}

void RAlgoNestedComb::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    RAlgoDelay::Setup(settings, requestCounts);
    // Requested only when PrepareComb will take it: an argument is present but leaves the gain
    // open.
    if (argument.given && !argument.gainGiven)
        ++requestCounts[0];
    if (children.Setup(settings, requestCounts))
        joint = true;
}

void RAlgoNestedComb::Reset()
{
    RAlgoDelay::Reset();
    children.Reset();
}

int32_t RAlgoNestedComb::GetDelay(int32_t channel)
{
    return GetLineLength(channel) + children.SumOfDelays(channel);
}

void RAlgoNestedComb::Prepare(int32_t channel, RAlgoContext& context)
{
    children.Prepare(channel, context);
    PrepareComb(channel, context);
}

// The line comes first because GetDelay reads its length. A line of 400 with children of 100 at a
// decay of -0.002 per sample gives g = exp(-1), about 0.37.
void RAlgoNestedComb::PrepareComb(int32_t channel, RAlgoContext& context)
{
    PrepareLine(channel, context);
    const int32_t loopLength = std::max(GetDelay(channel), 1);
    GrowChannelValues(feedback, channel);
    GrowChannelValues(outputGain, channel);
    float g = static_cast<float>(std::min(std::exp(loopLength * context.decayPerSample), 1.0));
    // The sign bit is drawn before the optional stream value and the second sign bit after it.
    // Both bits are drawn in every form, so the number of draws does not depend on the law.
    if (context.DrawBits() & 1)
        g = -g;
    if (argument.given)
        g *= argument.gainGiven ? argument.gain : context.NextRandomValue(0);
    double go;
    // For |g| = 0.75 the linear law gives 0.25, the other sqrt(1 - 0.5625), about 0.66.
    if (linearLaw)
        go = 1.0 - std::fabs(g);
    else {
        // 1 - g^2 in float: |g| = 1 gives 0 (infinite ratio, output gain 0), |g| > 1 a negative
        // ratio that the floor turns into the gain 100000.
        const float headroom = 1.0f - g * g;
        go = 1.0 / std::sqrt(std::max(1.0 / headroom, 1e-10));
    }
    if (context.DrawBits() & 1)
        go = -go;
    feedback[channel] = g;
    outputGain[channel] = static_cast<float>(go);
}

bool RAlgoNestedComb::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    return children.PlanRoom(channel, context, plan) && PlanComb(channel, context, plan);
}

bool RAlgoNestedComb::PlanComb(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // The gain arrays must already reach this channel, as PrepareComb would otherwise have to grow
    // them.
    if (!PlanLine(channel, context, plan) || channel >= feedback.GetCount() || channel >= outputGain.GetCount())
        return false;
    context.DrawBits();
    if (argument.given && !argument.gainGiven)
        context.NextRandomValue(0);
    context.DrawBits();
    return true;
}

// The returned pointer tells which buffer holds the loop signal, while delayed is left holding
// what Mix may send to the output. With InLoop that is the untouched line signal, with
// FirstOnOutput the first child's result.
float* RAlgoNestedComb::RunChildren(int32_t channel, float* delayed, float* work, int32_t count) const
{
    switch (childMode) {
        case Children::None:
            return delayed;
        case Children::InLoop:
            children.RunChannel(channel, delayed, work, count);
            return work;
        case Children::OnDelayed:
            children.RunChannel(channel, delayed, delayed, count);
            return delayed;
        case Children::FirstOnOutput:
            if (children.GetCount() > 0)
                children[0].ProcessChannel(channel, delayed, delayed, count);
            // The first child has already run in place, so the chain starts at index 1.
            children.RunChannel(channel, delayed, work, count, 1);
            return work;
    }
    return delayed;
}

// On return loop holds the next line input, so the caller must write it to the line afterwards.
// With in = 1, g = 0.5 and loop = 0.4, w is 1.2; a go of 0.8 then gives 0.96 when the output is
// taken at the line input.
void RAlgoNestedComb::Mix(int32_t channel, const float* in, float* out, float* delayed, float* loop,
                          int32_t count) const
{
    const float g = feedback[channel];
    const float go = outputGain[channel];
    if (outputAtInput) {
        for (int32_t i = 0; i < count; ++i) {
            const float w = in[i] + g * loop[i];
            loop[i] = w;
            out[i] = go * w;
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Read in and D before out is written: in, out and the buffers may alias.
        const float x = in[i];
        const float y = go * delayed[i];
        loop[i] = x + g * loop[i];
        out[i] = y;
    }
}

void RAlgoNestedComb::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    const int32_t length = GetLineLength(channel);
    if (length <= 0 || channel >= feedback.GetCount()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    RAlgoDelayLine& line = lines[channel];
    alignas(32) float delayed[kAlgoPiece / 2];
    alignas(32) float work[kAlgoPiece / 2];
    // A piece longer than the line would have to read samples that this piece has not written yet.
    // The other bound is the size of the two stack buffers.
    const int32_t most = std::min(length, kAlgoPiece / 2);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, most);
        line.ReadPiece(delayed, n);
        float* loop = RunChildren(channel, delayed, work, n);
        Mix(channel, in + done, out + done, delayed, loop, n);
        line.WritePiece(loop, n);
        done += n;
    }
}

void RAlgoNestedComb::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    const int32_t most = JointPieceLength(out, count, channels, feedback.GetCount());
    // With a piece length of 0 the loop below would never advance.
    if (most == 0)
        return;
    RAlgoJointBuffer delayed;
    RAlgoJointBuffer work;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, most);
        // All channels are read before the children run, because a joint child may combine them.
        // The switch follows the same forms as RunChildren.
        for (int32_t c = 0; c < channels; ++c)
            lines[c].ReadPiece(delayed[c], n);
        float* const* loop = delayed.rows;
        switch (childMode) {
            case Children::None:
                break;
            case Children::InLoop:
                children.RunJoint(delayed.rows, work.rows, n, channels);
                loop = work.rows;
                break;
            case Children::OnDelayed:
                children.RunJoint(delayed.rows, delayed.rows, n, channels);
                break;
            case Children::FirstOnOutput:
                if (children.GetCount() > 0)
                    children[0].Process(delayed.rows, delayed.rows, n, channels);
                children.RunJoint(delayed.rows, work.rows, n, channels, 1);
                loop = work.rows;
                break;
        }
        for (int32_t c = 0; c < channels; ++c) {
            Mix(c, in[c] + done, out[c] + done, delayed[c], loop[c], n);
            lines[c].WritePiece(loop[c], n);
        }
        done += n;
    }
}
