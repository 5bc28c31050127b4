/*
 * Marks parameters with flag bits and ties two kinds to their actions: headings and buttons
 * register under "~" as discrete headers, a press runs the PushEvent handlers on the calling
 * thread, and the volume leaves its ramp to GainRamp.
 */
#include "modules/amp/RAmpParameterKinds.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kHeaderFlag = RParameterFlags::kGroup;

// Handed to GainRamp as its conversion: the value is already a linear gain, so it passes through
// unchanged.
double Identity(double gain)
{
    return gain;
}

}  // namespace

bool SetParameterEnabled(RParameter& parameter, bool on)
{
    // Kept so that the result reports a real change: enabling an enabled parameter gives false.
    const uint8_t before = parameter.ParameterFlagsB;
    if (on)
        parameter.ParameterFlagsB |= RParameterFlags::kEnabled;
    else
        parameter.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kEnabled);
    return before != parameter.ParameterFlagsB;
}

void RSubSectionParameter::Setup(RAudioPlugin* plugin, const RString& name, bool optionA, bool optionB)
{
    Register(plugin, name, RString(u"~"), RString());
    ParameterFlagsA |= kHeaderFlag | RParameterFlags::kDiscrete;
    subSectionOptions = static_cast<uint8_t>((optionA ? kOptionA : 0) | (optionB ? kOptionB : 0));
}

void RButtonParameter::Setup(RAudioPlugin* plugin, const RString& name, const RString& help)
{
    Register(plugin, name, RString(u"~"), help);
    ParameterFlagsA |= kHeaderFlag | RParameterFlags::kDiscrete;
    buttonStyle = 2;
}

void RButtonParameter::Push()
{
    RParameterEvent payload = MakePayload();
    PushEvent.ExecuteImmediately(payload);
}

bool RButtonParameter::SetEnabled(bool on)
{
    return SetParameterEnabled(*this, on);
}

bool RRealParameterVolume::GetRamp(int32_t count, double& start, double& step, double scale)
{
    return GainRamp(count, start, step, scale, &Identity);
}
