/*
 * Multiplies the signal by one factor shared by all channels, either fixed by the argument or
 * taken from a random stream. For a stream gain, Setup must announce the request before Prepare
 * takes the value, and each prepared channel replaces the gain of the one before.
 */
#include "dsp/network/RAlgoLevel.h"

#include <algorithm>
#include <cmath>

namespace {
bool IsWord(const RString& text, const char* word, int32_t length)
{
    return text.GetLength() == length && text.CompareRangeNoCase(0, word, 0, length) == 0;
}
}  // namespace

void RAlgoLevel::SetArguments(RString text)
{
    // Otherwise the text is in dB, and the constant is ln(10) / 20: -6 dB gives about 0.501.
    if (IsWord(text, "in", 2))
        source = 1;
    else if (IsWord(text, "out", 3))
        source = 2;
    else
        gain = static_cast<float>(std::exp(std::clamp(text.ToDouble(), -100.0, 100.0) * 0.11512925464970228));
}

void RAlgoLevel::Setup(const RAlgoSettings&, int32_t requestCounts[3])
{
    if (source > 0)
        ++requestCounts[source - 1];
}

void RAlgoLevel::Prepare(int32_t, RAlgoContext& context)
{
    if (source > 0)
        gain = context.NextRandomValue(source - 1);
}

bool RAlgoLevel::PlanRoom(int32_t, RAlgoContext& context, RAlgoRoomPlan&)
{
    // The value is taken and dropped to keep the stream in step with Prepare.
    if (source > 0)
        context.NextRandomValue(source - 1);
    return true;
}

void RAlgoLevel::ProcessChannel(int32_t, const float* in, float* out, int32_t count)
{
    if (std::fabs(gain - 1.0) >= 1e-10)
        RAlgoBuffers::Scale(in, out, count, gain);
    else
        RAlgoBuffers::Copy(in, out, count);
}

void RAlgoLevelC::SetArguments(RString text)
{
    gain = static_cast<float>(std::clamp(text.ToDouble(), -1.0, 1.0));
}
