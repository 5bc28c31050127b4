/*
 * Nodes that combine channels (swap, mono, mid/side, width), multiply a signal by what their
 * children make of it, or produce noise. The cross-channel ones work on whole blocks in Process,
 * while the multiplier and the noise have per-channel code, the multiplier with a joint variant
 * for children that need all channels together. Random choices are made in Prepare and repeated in
 * PlanRoom, so both use up the same draws.
 */
#include "dsp/network/RAlgoChannelNodes.h"

#include <algorithm>
#include <chrono>

#include "core/RRandom48.h"
#include "dsp/primitives/RPrimitives.h"

void RAlgoCrossChannel::Setup(const RAlgoSettings& settings, int32_t[3])
{
    // A single channel has nothing to be combined with, so it needs no joint run.
    joint = settings.channelCount > 1;
}

void RAlgoCrossChannel::ProcessChannel(int32_t, const float* in, float* out, int32_t count)
{
    RAlgoBuffers::Copy(in, out, count);
}

void RAlgoSwap::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    int32_t c = 0;
    for (; c + 1 < channelCount; c += 2) {
        if (in[c] == out[c] && in[c + 1] == out[c + 1]) {
            VectorSwap(out[c], out[c + 1], count);
        } else {
            // Through a piece buffer so that any aliasing of the four buffers is safe.
            alignas(32) float left[kAlgoPiece];
            for (int32_t done = 0; done < count; done += kAlgoPiece) {
                const int32_t n = std::min(kAlgoPiece, count - done);
                RAlgoBuffers::Copy(in[c] + done, left, n);
                RAlgoBuffers::Copy(in[c + 1] + done, out[c] + done, n);
                RAlgoBuffers::Copy(left, out[c + 1] + done, n);
            }
        }
    }
    // With an odd count the last channel has no partner and passes unchanged: of three channels, 0
    // and 1 trade places and 2 is copied.
    if (c < channelCount)
        RAlgoBuffers::Copy(in[c], out[c], count);
}

void RAlgoMono::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (channelCount < 1)
        return;
    RAlgoBuffers::Copy(in[0], out[0], count);
    if (channelCount < 2)
        return;
    // The sum gathers in out[0] while the other outputs stay untouched until the end, so in-place
    // buffers still hold their input when it is added. Samples of 1 and 0.5 give 1.5, scaled to
    // 0.75 in both channels.
    for (int32_t c = 1; c < channelCount; ++c)
        VectorMultiplyAccumulate(out[0], in[c], count, 1.0f);
    RAlgoBuffers::Scale(out[0], out[0], count, 1.0f / static_cast<float>(channelCount));
    for (int32_t c = 1; c < channelCount; ++c)
        RAlgoBuffers::Copy(out[0], out[c], count);
}

void RAlgoLRToMS::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (channelCount >= 2)
        StereoToMidSide(out[0], out[1], in[0], in[1], count);
    else if (channelCount == 1)
        RAlgoBuffers::Copy(in[0], out[0], count);
}

void RAlgoMSToLR::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (channelCount >= 2)
        MidSideToStereo(out[0], out[1], in[0], in[1], count);
    else if (channelCount == 1)
        RAlgoBuffers::Copy(in[0], out[0], count);
}

void RAlgoWidening::SetArguments(RString text)
{
    // The argument is an offset from the neutral width 1: after the limits the width lies in 0 to
    // 5, and 0.5 gives 1.5.
    width = static_cast<float>(std::clamp(static_cast<double>(static_cast<float>(text.ToDouble())), -1.0, 4.0)) + 1.0f;
    widthGiven = true;
}

void RAlgoWidening::Prepare(int32_t, RAlgoContext& context)
{
    if (widthGiven)
        return;
    const double b = context.DrawSigned();
    // Cubing keeps the sign but pulls small draws towards the neutral width: 0.5 gives 1.125 and
    // -0.5 gives 0.875. The node has one width, so a later call replaces it.
    width = static_cast<float>(b * b * b + 1.0);
}

void RAlgoWidening::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    // Only channel 0 is compared, so the channels must be either all in place or all separate.
    if (in[0] != out[0])
        RAlgoBuffers::CopyChannels(in, out, count, channelCount);
    if (channelCount >= 2)
        StereoWidth(out[0], out[1], out[0], out[1], count, width, true);
}

void RAlgoMul::SetArguments(RString text)
{
    depth = static_cast<float>(std::clamp(text.ToDouble(), 0.0, 1.0));
}

// The children write to their own buffer, so the input is still intact for the product even when
// in and out are the same. Depth blends between the plain input (0) and the full product (1): with
// depth 0.25 and a modulator of -1, the factor is -0.25 + 0.75 = 0.5.
void RAlgoMul::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    const float d = depth;
    const float rest = 1.0f - d;
    alignas(32) float modulator[kAlgoPiece];
    for (int32_t done = 0; done < count; done += kAlgoPiece) {
        const int32_t n = std::min(kAlgoPiece, count - done);
        children.RunChannel(channel, in + done, modulator, n);
        for (int32_t i = 0; i < n; ++i)
            out[done + i] = in[done + i] * (modulator[i] * d + rest);
    }
}

void RAlgoMul::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (!joint) {
        RAlgoNode::Process(in, out, count, channelCount);
        return;
    }
    const int32_t channels = RAlgoBuffers::JointChannelCount(in, out, count, channelCount);
    const float d = depth;
    const float rest = 1.0f - d;
    RAlgoJointBuffer modulator;
    for (int32_t done = 0; done < count; done += kAlgoJointPiece) {
        const int32_t n = std::min(kAlgoJointPiece, count - done);
        // The channel count from JointChannelCount must not exceed kAlgoMaxJointChannels, the room
        // in this table.
        const float* pieceIn[kAlgoMaxJointChannels];
        for (int32_t c = 0; c < channels; ++c)
            pieceIn[c] = in[c] + done;
        children.RunJoint(pieceIn, modulator.rows, n, channels);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < n; ++i)
                out[c][done + i] = pieceIn[c][i] * (modulator[c][i] * d + rest);
    }
}

// Seeds from the clock in milliseconds, masked to the bits the generator's state may use.
RAlgoNoise::RAlgoNoise()
    : state(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()) &
            RRandom48::kMask)
{
}

// The input is ignored. All channels advance the one state, so a channel processed later continues
// the sequence instead of repeating it.
void RAlgoNoise::ProcessChannel(int32_t, const float*, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        state = RRandom48::Step(state);
        out[i] = static_cast<float>(RAlgoContext::UniformFromBits(static_cast<uint32_t>(state >> 16)));
    }
}

bool RAlgoCrossChannel::PlanRoom(int32_t, RAlgoContext&, RAlgoRoomPlan&)
{
    return true;
}

bool RAlgoWidening::PlanRoom(int32_t, RAlgoContext& context, RAlgoRoomPlan&)
{
    // Drops the draw Prepare makes when no width was given, so nodes planned after this one meet
    // the same random values; width itself stays unchanged.
    if (!widthGiven)
        context.DrawSigned();
    return true;
}

bool RAlgoMul::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    // The modulator buffers live on the stack, so only the children can ask for room.
    return children.PlanRoom(channel, context, plan);
}
