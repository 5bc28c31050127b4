#pragma once

// Parameter set-up shared by the utility modules (volume/panorama and the ratio mixer): range,
// default, display origin, registration and the two flags both modules decide per parameter.
// Built on the host's main thread while the module creates its parameters.

#include <cstdint>

#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RRealParameter.h"

namespace RUtilityParameters {

// The first flag byte's top bit, set by default; the utility parameters that drop it say so.
inline constexpr uint8_t kDefaultFlag = 0x80;

// Sets or clears the parameter's reset-on-change flag (a change then asks for ProcessReset).
inline void SetResets(RParameter& parameter, bool resets)
{
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// Registers `parameter` over its value object with range, default (also its current value) and
// the bipolar display origin (a normalized position; 0 for none). Reset-on-change is set only
// when `resets`; the default flag is kept only when `keepDefaultFlag`.
inline void Configure(RAudioPlugin* plugin, RRealParameter& parameter, RDoubleValue& value, const char* name,
                      const char* id, const char* help, double minimum, double maximum, double initial,
                      double origin, bool resets, bool keepDefaultFlag)
{
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    value.referenceFraction = origin;
    parameter.Setup(plugin, RString(name), RString(id), RString(help));
    SetResets(parameter, resets);
    if (!keepDefaultFlag)
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~kDefaultFlag);
}

}  // namespace RUtilityParameters
