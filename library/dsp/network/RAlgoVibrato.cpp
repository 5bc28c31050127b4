/*
 * Delays each channel by a time that a sine wave moves up and down, which bends the pitch.
 * SetArguments stores depth and rate, Prepare turns them into a ring size, a depth in samples and
 * a phase step, and ProcessChannel reads the ring at the moving position before storing the new
 * sample. The phase is carried from block to block, so the sweep continues without a jump.
 */
#include "dsp/network/RAlgoVibrato.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void RAlgoVibrato::SetArguments(RString text)
{
    depth = std::min(text.ToDouble() * 0.001, 0.01);
    // Written as a negated comparison so that a NaN also ends at the lower bound.
    if (!(depth > 1e-5))
        depth = 1e-5;
    const int32_t separator = text.FindChar(u';');
    if (separator < 0)
        return;
    text.Delete(0, separator + 1);
    if (text.GetLength() == 0)
        return;
    rate = std::min(text.ToDouble(), 20000.0);
    if (!(rate > 1e-5))
        rate = 1e-5;
    rateGiven = true;
}

void RAlgoVibrato::Reset()
{
    // A reset may run where the block runs: the storage stays.
    for (RDelayBuffer& buffer : buffers)
        buffer.Empty();
    for (double& phase : phases)
        phase = 0.0;
}

int32_t RAlgoVibrato::GetDelay(int32_t channel)
{
    return channel < depths.GetCount() ? depths[channel] : 0;
}

int32_t RAlgoVibrato::RingSize(double sampleRate, int32_t& d) const
{
    const double samples = std::nearbyint(sampleRate * depth);
    d = samples >= 1.0 ? static_cast<int32_t>(std::min(samples, double(1 << 26))) : 1;
    int32_t size = 1;
    // A power of two lets ProcessChannel wrap with a mask. A depth of 1 ms at 48000 Hz gives d =
    // 48, so the size must exceed 100 and becomes 128. The cap on d keeps the doubling within 32
    // bits.
    while (size <= 2 * d + 4)
        size *= 2;
    return size;
}

void RAlgoVibrato::Prepare(int32_t channel, RAlgoContext& context)
{
    const double sampleRate = context.settings.sampleRate;
    int32_t d = 0;
    const int32_t size = RingSize(sampleRate, d);
    GrowChannelValues(depths, channel);
    depths[channel] = d;

    buffers.GrowToIndex(channel);
    RDelayBuffer& buffer = buffers[channel];
    buffer.interpolationMargin = 5;
    if (buffer.SetSize(size))
        buffer.Clear();
    // The size is above 2 * d + 4, so the deepest sweep of 2 * d still fits this limit.
    buffer.maximumDelay = size - 5;
    buffer.flag = false;
    // This comes to 2 + size - 1 - 4 = size - 3, three samples behind the write position around
    // the ring, which is the shortest delay.
    buffer.baseReadOffset = buffer.interpolationMargin / 2 + (size - 1) - 4;
    buffer.sizeAsDouble = size;

    double f = rate;
    if (!rateGiven) {
        const double u = context.DrawUniform();
        // A draw of 0.5 gives 0.35 Hz.
        f = u * u + 0.1;
    }
    GrowChannelValues(phases, channel);
    GrowChannelValues(increments, channel);
    increments[channel] = f * 2.0 * std::numbers::pi / sampleRate;
}

bool RAlgoVibrato::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan&)
{
    // Prepare draws a number here too; drawing the same one keeps the random sequence in step for
    // whatever is planned next.
    if (!rateGiven)
        context.DrawUniform();
    // The ring's size follows the rate and the depth argument alone: only a channel never
    // prepared (or another rate) grows it.
    int32_t d = 0;
    const int32_t size = RingSize(context.settings.sampleRate, d);
    return channel >= 0 && channel < buffers.GetCount() && buffers[channel].capacity >= size &&
           channel < depths.GetCount() && channel < phases.GetCount() && channel < increments.GetCount();
}

void RAlgoVibrato::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel >= buffers.GetCount() || buffers[channel].size <= 0 || !buffers[channel].storage) {
        RAlgoBuffers::Zero(out, count);
        return;
    }
    RDelayBuffer& buffer = buffers[channel];
    const int32_t mask = buffer.size - 1;
    const double d = depths[channel];
    const double phase = phases[channel];
    const double step = increments[channel];
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];  // before out[i] is written: in may be out
        const float s = std::sin(static_cast<float>(phase + i * step));
        // The offset runs from 0 at s = 1 down to -2 * d at s = -1.
        out[i] = RDelayBuffer::ReadCubic(buffer, (s - 1.0) * d);
        buffer.storage[buffer.writePosition] = x;
        buffer.writePosition = (buffer.writePosition + 1) & mask;
    }
    // Wrapping keeps the phase small, so its conversion to float for the sine stays precise.
    phases[channel] = std::fmod(phase + count * step, 2.0 * std::numbers::pi);
}

void RAlgoVibrato::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    cost.AddLine(8.0 + 2.0 * depth * settings.sampleRate);
    cost.operations += 12.0;
}
