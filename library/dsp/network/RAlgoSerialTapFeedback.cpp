/*
 * Runs a delay line whose output passes through a chain of children and back into the line, and
 * mixes the signals found along the chain into the output. Work goes in pieces: read the line, run
 * the children in place on the loop buffer, let Tap collect weighted copies, then let Finish close
 * the loop and write the output. ProcessChannel does this for a single channel, while the joint
 * branch of Process runs the same steps with the channels side by side, so a change to one belongs
 * in the other. Prepare has to come first, since the gains, lines and weight rows it sets up are
 * read while processing.
 */
#include "dsp/network/RAlgoSerialTapFeedback.h"

#include <algorithm>

#include "dsp/primitives/RPrimitives.h"

void RAlgoSerialTapFeedback::SetArguments(RString text)
{
    weights.ReadOption(text);
    if (text.GetLength() == 0)
        return;
    RAlgoNestedComb::SetArguments(text);
    weights.ReadWeights(text);
}

void RAlgoSerialTapFeedback::Setup(const RAlgoSettings& settings, int32_t requestCounts[3])
{
    RAlgoNestedComb::Setup(settings, requestCounts);
    weights.AddRequests(children.GetCount(), requestCounts);
}

void RAlgoSerialTapFeedback::Prepare(int32_t channel, RAlgoContext& context)
{
    children.Prepare(channel, context);
    PrepareComb(channel, context);
    weights.PrepareWeighted(channel, context, children);
}

bool RAlgoSerialTapFeedback::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // Same order as Prepare; the first refusal ends the check, so the later parts are then not
    // planned.
    return children.PlanRoom(channel, context, plan) && PlanComb(channel, context, plan) &&
           weights.PlanWeighted(channel, context, children);
}

int32_t RAlgoSerialTapFeedback::PreparedChannels() const
{
    // Taking the smaller count keeps a channel below it valid as an index into both the feedback
    // gains and the weight rows.
    return std::min(feedback.GetCount(), weights.GetRowCount());
}

void RAlgoSerialTapFeedback::Tap(int32_t channel, const float* loop, float* taps, int32_t child,
                                 int32_t count) const
{
    VectorMultiplyAccumulate(taps, loop, count, weights.GetRow(channel)[child]);
}

void RAlgoSerialTapFeedback::Finish(int32_t channel, const float* in, float* out, float* loop,
                                    const float* taps, int32_t count)
{
    const float g = feedback[channel];
    // The input is consumed before the output is written, so in and out may be the same buffer.
    for (int32_t i = 0; i < count; ++i)
        loop[i] = loop[i] * g + in[i];
    lines[channel].WritePiece(loop, count);
    RAlgoBuffers::Scale(taps, out, count, weights.GetNormalisation(channel) * outputGain[channel]);
}

void RAlgoSerialTapFeedback::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    const int32_t k = children.GetCount();
    const int32_t length = GetLineLength(channel);
    if (k == 0 || length <= 0 || channel >= PreparedChannels()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    alignas(32) float loop[kAlgoPiece / 2];
    alignas(32) float taps[kAlgoPiece / 2];
    // A piece may not exceed the line: its samples must have been written by earlier pieces,
    // because this one is written back only in Finish. With a length of 100, a block of 250 runs
    // as 100, 100 and 50 if the buffers hold that many.
    const int32_t most = std::min(length, kAlgoPiece / 2);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, most);
        lines[channel].ReadPiece(loop, n);
        RAlgoBuffers::Zero(taps, n);
        // Every child but the last is tapped; a single child is tapped.
        for (int32_t j = 0; j < k; ++j) {
            children[j].ProcessChannel(channel, loop, loop, n);
            // With three children, 0 and 1 are tapped and child 2 shapes just the feedback.
            if (j < k - 1 || k == 1)
                Tap(channel, loop, taps, j, n);
        }
        Finish(channel, in + done, out + done, loop, taps, n);
        done += n;
    }
}

void RAlgoSerialTapFeedback::Process(const float* const* in, float* const* out, int32_t count,
                                     int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    const int32_t k = children.GetCount();
    // Zero stands for nothing to run, and the outputs are then silenced.
    const int32_t most = k == 0 ? 0 : JointPieceLength(out, count, channels, PreparedChannels());
    if (most == 0) {
        RAlgoBuffers::ZeroChannels(out, count, channels);
        return;
    }
    RAlgoJointBuffer loop;
    RAlgoJointBuffer taps;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, most);
        for (int32_t c = 0; c < channels; ++c) {
            lines[c].ReadPiece(loop[c], n);
            RAlgoBuffers::Zero(taps[c], n);
        }
        for (int32_t j = 0; j < k; ++j) {
            // Children get the channels together, so the taps wait until child j has finished the
            // whole piece.
            children[j].Process(loop.rows, loop.rows, n, channels);
            if (j < k - 1 || k == 1)
                for (int32_t c = 0; c < channels; ++c)
                    Tap(c, loop[c], taps[c], j, n);
        }
        for (int32_t c = 0; c < channels; ++c)
            Finish(c, in[c] + done, out[c] + done, loop[c], taps[c], n);
        done += n;
    }
}
