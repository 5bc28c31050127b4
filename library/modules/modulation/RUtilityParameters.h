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
    uint8_t flags = parameter.ParameterFlagsA;
    flags = resets ? (flags | RParameterFlags::kResetsOwner)
                   : static_cast<uint8_t>(flags & ~RParameterFlags::kResetsOwner);
    if (!keepDefaultFlag)
        flags = static_cast<uint8_t>(flags & ~kDefaultFlag);
    parameter.ParameterFlagsA = flags;
}

}  // namespace RUtilityParameters
