/*
 * Runs an all-pass section over a block by cutting it into pieces no longer than the delay line.
 * Setup counts the random value needed when no gain is given, and Prepare then fixes the line and
 * the coefficient. For each piece, processing reads the line, lets the children change what was
 * read, mixes in the input and writes the result back. PlanRoom follows the order of Prepare,
 * random draw included.
 */
#include "dsp/network/RAlgoAllpass.h"

#include <algorithm>
#include <cmath>

bool RAlgoNestedAllpass::AddChild(std::unique_ptr<RAlgoNode>& child)
{
    if (!withChildren)
        return false;
    children.Add(child);
    return true;
}

void RAlgoNestedAllpass::SetArguments(RString text)
{
    ReadGainAndTime(text, argument);
}

void RAlgoNestedAllpass::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    RAlgoDelay::Setup(settings, requestCounts);
    if (!argument.gainGiven)
        ++requestCounts[0];
    // A true result makes Process hand the children the pieces of all channels at once; nothing
    // here clears joint again.
    if (children.Setup(settings, requestCounts))
        joint = true;
}

void RAlgoNestedAllpass::Reset()
{
    RAlgoDelay::Reset();
    children.Reset();
}

int32_t RAlgoNestedAllpass::GetDelay(int32_t)
{
    return 0;
}

void RAlgoNestedAllpass::Prepare(int32_t channel, RAlgoContext& context)
{
    children.Prepare(channel, context);
    PrepareLine(channel, context);
    // The cap keeps a positive decayPerSample from raising the coefficient. With a line of 1000
    // samples and -0.001 per sample, d is about 0.37, so a given gain of 0.5 becomes about 0.18.
    const float d =
        static_cast<float>(std::min(std::exp(GetLineLength(channel) * context.decayPerSample), 1.0));
    GrowChannelValues(coefficient, channel);
    coefficient[channel] =
        argument.gainGiven ? argument.gain * d : context.NextRandomValue(0) * (2.0f / 3.0f) * d;
}

bool RAlgoNestedAllpass::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    if (!children.PlanRoom(channel, context, plan) || !PlanLine(channel, context, plan) ||
        channel >= coefficient.GetCount())
        return false;
    // Prepare draws a value in this case, so one is drawn and dropped here to move stream 0 on
    // equally.
    if (!argument.gainGiven)
        context.NextRandomValue(0);
    return true;
}

// On entry delayed holds the line's output, on return what must be written to the line. With c =
// 0.5, an input of 1 over an empty line gives h = 1 and out = 0.5; when that 1 returns under a
// zero input, h = -0.5 and out = 0.75.
void RAlgoNestedAllpass::Mix(float c, const float* in, float* out, float* delayed, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const float d = delayed[i];
        const float h = in[i] - c * d;
        delayed[i] = h;
        out[i] = c * h + d;
    }
}

void RAlgoNestedAllpass::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    const int32_t length = GetLineLength(channel);
    if (length <= 0 || channel >= coefficient.GetCount()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    RAlgoDelayLine& line = lines[channel];
    alignas(32) float delayed[kAlgoPiece];
    // A piece longer than the line would need samples that this same piece has yet to write.
    const int32_t most = std::min(length, kAlgoPiece);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, most);
        line.ReadPiece(delayed, n);
        children.RunChannel(channel, delayed, delayed, n);
        Mix(coefficient[channel], in + done, out + done, delayed, n);
        line.WritePiece(delayed, n);
        done += n;
    }
}

void RAlgoNestedAllpass::Process(const float* const* in, float* const* out, int32_t count,
                                 int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    const int32_t most = JointPieceLength(out, count, channels, coefficient.GetCount());
    // With a piece length of 0, done would never advance and the loop would not end.
    if (most == 0)
        return;
    RAlgoJointBuffer delayed;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, most);
        for (int32_t c = 0; c < channels; ++c)
            lines[c].ReadPiece(delayed[c], n);
        children.RunJoint(delayed.rows, delayed.rows, n, channels);
        for (int32_t c = 0; c < channels; ++c) {
            Mix(coefficient[c], in[c] + done, out[c] + done, delayed[c], n);
            lines[c].WritePiece(delayed[c], n);
        }
        done += n;
    }
}
