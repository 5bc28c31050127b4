/*
 * Implements the plain delay node and the helpers that the comb and all-pass nodes build on. The
 * argument readers set time and timeGiven, Setup asks for a stream value when no time was given,
 * and Prepare turns either source into a line length for the channel. PlanRoom takes the same
 * length beforehand to list the room it needs. Processing only looks the line up, and a channel
 * without one gives silence.
 */
#include "dsp/network/RAlgoDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/network/RAlgoRoom.h"

namespace {
constexpr int32_t kMaxLineLength = 1 << 30;
}  // namespace

void RAlgoDelay::ReadTime(const RString& text)
{
    if (text.GetLength() == 0)
        return;
    // Milliseconds become seconds: 250 gives 0.25 and 90000 stops at 60. Zero or a negative time
    // leaves timeGiven false, so the length then comes from the stream.
    time = static_cast<float>(std::min(text.ToDouble() * 0.001, 60.0));
    timeGiven = time - 1e-10 > 0;
}

void RAlgoDelay::ReadGainAndTime(RString text, RAlgoGainArgument& argument)
{
    argument.given = true;
    argument.gain = static_cast<float>(std::clamp(text.ToDouble(), -1.0, 1.0));
    argument.gainGiven = std::fabs(argument.gain) >= 1e-10;
    // For "0.5;30" the separator is at index 3, and the remaining "30" gives 0.03 s. Without a
    // separator the time members keep their values.
    const int32_t separator = text.FindChar(u';');
    if (separator < 0)
        return;
    text.Delete(0, separator + 1);
    ReadTime(text);
}

void RAlgoDelay::SetArguments(RString text)
{
    ReadTime(text);
}

void RAlgoDelay::Setup(const RAlgoSettings&, int32_t requestCounts[3])
{
    if (!timeGiven)
        ++requestCounts[2];
}

void RAlgoDelay::Reset()
{
    // A reset may run where the block runs: the storage stays.
    for (RAlgoDelayLine& line : lines)
        line.Empty();
}

int32_t RAlgoDelay::GetDelay(int32_t channel)
{
    return GetLineLength(channel);
}

int32_t RAlgoDelay::GetLineLength(int32_t channel) const
{
    return channel < lines.GetCount() ? lines[channel].GetLength() : 0;
}

RAlgoDelayLine* RAlgoDelay::LineOf(int32_t channel)
{
    return channel < lines.GetCount() ? &lines[channel] : nullptr;
}

int32_t RAlgoDelay::PrepareLength(int32_t channel, RAlgoContext& context)
{
    lines.GrowToIndex(channel);
    return NextLength(context);
}

int32_t RAlgoDelay::NextLength(RAlgoContext& context) const
{
    if (timeGiven) {
        // Ties to even; an absurd rate cannot overflow the length (nor the rewinding's L + w).
        const double samples = std::nearbyint(static_cast<double>(time) * context.settings.TimeRate());
        // The comparison is made in double, before the cast, so the conversion stays within
        // int32_t. 0.25 s at a TimeRate of 48000 gives 12000.
        return samples < kMaxLineLength ? static_cast<int32_t>(samples) : kMaxLineLength;
    }
    return context.NextDelayLength();
}

void RAlgoDelay::PrepareLine(int32_t channel, RAlgoContext& context)
{
    const int32_t length = PrepareLength(channel, context);
    lines[channel].SetLength(length);
}

void RAlgoDelay::Prepare(int32_t channel, RAlgoContext& context)
{
    const int32_t length = PrepareLength(channel, context);
    // A time below half a sample asks for no delay: the plain line then passes its input.
    lines[channel].SetDelay(length);
}

// Calls NextLength rather than PrepareLength, which would grow the line array.
bool RAlgoDelay::PlanLine(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    if (channel < 0 || channel >= lines.GetCount())
        return false;
    // SetLength's length of at least 1 is the length SetDelay applies to a shorter request.
    return plan.NeedLineFor(lines[channel], NextLength(context));
}

bool RAlgoDelay::PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan)
{
    return PlanLine(channel, context, plan);
}

void RAlgoDelay::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    RAlgoDelayLine* line = LineOf(channel);
    // The base class's Process is named because RAlgoDelayLine's own writes silence at length 0,
    // where this node passes its input.
    if (!line)
        RAlgoBuffers::Zero(out, count);
    else
        line->RDelayLine::Process(in, out, count);
}

int32_t RAlgoDelay::JointPieceLength(float* const* out, int32_t count, int32_t channels,
                                     int32_t prepared) const
{
    // A piece that is read before it is written cannot be longer than the shortest line: lengths
    // 500 and 300 give at most 300.
    int32_t most = kAlgoJointPiece;
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t length = c < prepared ? GetLineLength(c) : 0;
        if (length <= 0) {
            RAlgoBuffers::ZeroChannels(out, count, channels);
            return 0;
        }
        most = std::min(most, length);
    }
    return most;
}

void RAlgoDelay::AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const
{
    if (timeGiven)
        cost.AddLine(std::nearbyint(static_cast<double>(time) * settings.TimeRate()));
    else
        cost.AddStreamLine(settings);
    cost.operations += 2.0;
}
