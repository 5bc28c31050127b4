#pragma once

// Shared steps of the chorus tests: a chorus set up alone and a parameter edit that runs the
// reset it asks for, as the block loop would.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "modules/chorus/RChorusPlugin.h"
#include "../RModuleTestTools.h"

namespace RChorusTest {

// A chorus as the catalogue makes it (a basic module), for `channels` channels at `rate`, set up
// and reset. `configure` runs before the parameters are created.
template <typename Configure>
std::unique_ptr<RChorusPlugin> MakeChorus(int32_t channels, double rate, int32_t maxBlock, Configure configure)
{
    return RModuleTest::MakeBasicModule<RChorusPlugin>(channels, rate, maxBlock, configure);
}

inline std::unique_ptr<RChorusPlugin> MakeChorus(int32_t channels, double rate = 48000.0, int32_t maxBlock = 512)
{
    return RModuleTest::MakeBasicModule<RChorusPlugin>(channels, rate, maxBlock);
}

inline void Edit(RChorusPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// A double as a script argument, exactly (17 significant digits).
inline std::string ExactText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace RChorusTest
