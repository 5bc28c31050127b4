/*
 * Shapes levels with a waveshaper, a sine tremolo and a sine panner between the first two
 * channels. The two sine effects share one helper that reads depth and rate and draws whichever is
 * not given, while their phases run on from block to block. Saturation and panner do their whole
 * preparation at channel 0, the tremolo at each channel. The PlanRoom methods repeat the draws of
 * Prepare and tell whether it could run without changing storage.
 */
#include "dsp/network/RAlgoLevelShaping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/network/RAlgoArgumentFields.h"
#include "dsp/primitives/RPrimitives.h"

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kMinus1_5dB = 0.84139514f;


// The sines of the ramp phase + i * step, in float as the level laws use them.
void SineRamp(float* out, int32_t count, double phase, double step)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = std::sin(static_cast<float>(phase + i * step));
}
}  // namespace

RAlgoSaturation::RAlgoSaturation()
{
    shaper.Setup(0, 0.0, true, false);
}

void RAlgoSaturation::SetArguments(RString text)
{
    RAlgoArgumentFields fields(text);
    fields.Next();
    amount = fields.Number();
    if (fields.Next())
        shape = static_cast<int32_t>(std::clamp<int64_t>(fields.Integer(), 0, 8));
}

void RAlgoSaturation::Reset()
{
    for (WaveshaperState& state : states)
        state = {};
}

void RAlgoSaturation::Prepare(int32_t channel, RAlgoContext& context)
{
    // One shaper serves all channels and the states for all of them are made here, so later
    // channels have nothing to do and must not draw again.
    if (channel != 0)
        return;
    shaper.Setup(shape, 0.0, false, false);
    // A negative amount asks for a random mix.
    shaper.mix = static_cast<float>(amount >= 0.0 ? amount : context.DrawUniform());
    const int32_t channels = std::max(context.settings.channelCount, 1);
    const int32_t capacity = channels <= 2 ? channels : ChannelArrayCapacityFor(channels - 1);
    // Storage is replaced only when its capacity differs from the wanted one, the same test by
    // which PlanRoom reports that nothing would change.
    if (states.GetCapacity() != capacity)
        states.Resize(capacity);
    states.SetCount(0);
    states.SetCount(channels);
    for (WaveshaperState& state : states)
        state = {};
}

void RAlgoSaturation::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= states.GetCount()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    shaper.kernel(shaper, states[channel], in, out, count);
    RAlgoBuffers::Scale(out, out, count, kMinus1_5dB);
}

void RAlgoSineLevel::Read(const RString& text)
{
    RAlgoArgumentFields fields(text);
    fields.Next();
    depthArgument = std::clamp(fields.Number(), 0.0, 1.0);
    // Set even if the field holds no usable number, so the depth is random only when no argument
    // text was read at all.
    depthGiven = true;
    if (fields.Next()) {
        rate = std::clamp(fields.Number(), 0.00001, 20000.0);
        rateGiven = true;
    }
}

double RAlgoSineLevel::Rate(RAlgoContext& context) const
{
    if (rateGiven)
        return rate;
    const double u = context.DrawUniform();
    // Squaring favours slow rates within 0.1 to 10.1 Hz: a draw of 0.5 gives 0.25 * 10 + 0.1 = 2.6
    // Hz.
    return u * u * 10.0 + 0.1;
}

void RAlgoSineLevel::DrawDepth(RAlgoContext& context)
{
    depth = static_cast<float>(depthGiven ? depthArgument : context.DrawUniform());
}

void RAlgoTremolo::Reset()
{
    for (double& phase : phases)
        phase = 0.0;
}

void RAlgoTremolo::Prepare(int32_t channel, RAlgoContext& context)
{
    // The rate is drawn before the depth, the order SkipDraws repeats. Each channel keeps its own
    // rate, but the depth is a single value, so the last prepared channel sets it for all.
    const double rate = level.Rate(context);
    GrowChannelValues(phases, channel);
    GrowChannelValues(increments, channel);
    increments[channel] = rate * kTwoPi / context.settings.sampleRate;
    level.DrawDepth(context);
}

void RAlgoTremolo::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= phases.GetCount()) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    const float depth = level.depth;
    const double step = increments[channel];
    double phase = phases[channel];
    alignas(32) float sine[kAlgoPiece];
    for (int32_t done = 0; done < count; done += kAlgoPiece) {
        const int32_t n = std::min(kAlgoPiece, count - done);
        SineRamp(sine, n, phase, step);
        // The gain swings between 1 - depth and 1 and so never boosts: with depth 0.3 the sine's
        // trough gives 0.7 and its peak 1.
        for (int32_t i = 0; i < n; ++i)
            out[done + i] = ((sine[i] + 1.0f) * 0.5f * depth + (1.0f - depth)) * in[done + i];
        // Wrapping keeps the phase small; SineRamp converts it to float, where a phase growing
        // without end would lose its fine steps.
        phase = std::fmod(phase + n * step, kTwoPi);
    }
    phases[channel] = phase;
}

void RAlgoAutopan::Setup(const RAlgoSettings& settings, int32_t[3])
{
    // Panning needs both channels at once, which only Process sees; a single channel is just
    // copied.
    joint = settings.channelCount > 1;
}

void RAlgoAutopan::Prepare(int32_t channel, RAlgoContext& context)
{
    if (channel != 0)
        return;
    increment = level.Rate(context) * kTwoPi / context.settings.sampleRate;
    level.DrawDepth(context);
}

void RAlgoAutopan::ProcessChannel(int32_t, const float* in, float* out, int32_t count)
{
    RAlgoBuffers::Copy(in, out, count);
}

void RAlgoAutopan::Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount)
{
    if (channelCount < 2) {
        if (channelCount == 1)
            RAlgoBuffers::Copy(in[0], out[0], count);
        return;
    }
    for (int32_t c = 2; c < channelCount; ++c)
        RAlgoBuffers::Copy(in[c], out[c], count);
    const float depth = level.depth;
    alignas(32) float sine[kAlgoPiece];
    for (int32_t done = 0; done < count; done += kAlgoPiece) {
        const int32_t n = std::min(kAlgoPiece, count - done);
        SineRamp(sine, n, phase, increment);
        for (int32_t i = 0; i < n; ++i) {
            // A positive h moves that share of left into right, a negative one the reverse. With h
            // = 0.25 the outputs are 0.75 left and right + 0.25 left, so their sum stays left +
            // right. Both inputs are read before either output is written, so each output may
            // share its own input's buffer.
            const float h = sine[i] * depth;
            const float left = in[0][done + i];
            const float right = in[1][done + i];
            if (h >= 0.0f) {
                out[0][done + i] = (1.0f - h) * left;
                out[1][done + i] = right + h * left;
            } else {
                out[0][done + i] = left - h * right;
                out[1][done + i] = (1.0f + h) * right;
            }
        }
        phase = std::fmod(phase + n * increment, kTwoPi);
    }
}

void RAlgoSineLevel::SkipDraws(RAlgoContext& context) const
{
    // Called only for its possible draw; a given rate draws nothing.
    Rate(context);
    if (!depthGiven)
        context.DrawUniform();
}

bool RAlgoSaturation::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    if (channel != 0)
        return true;
    if (amount < 0.0)
        context.DrawUniform();
    const int32_t channels = std::max(context.settings.channelCount, 1);
    const int32_t capacity = channels <= 2 ? channels : ChannelArrayCapacityFor(channels - 1);
    return states.GetCapacity() == capacity;
}

bool RAlgoTremolo::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    level.SkipDraws(context);
    return channel < phases.GetCount() && channel < increments.GetCount();
}

bool RAlgoAutopan::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    // Only channel 0 draws in Prepare, so drawing for others here would put the stream out of
    // step.
    if (channel == 0)
        level.SkipDraws(context);
    return true;
}
