#pragma once

// A plug-in with `Count` plain real parameters "Target0", "Target1", ... for link benchmarks.

#include <cstdint>
#include <string>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameter.h"

template <int32_t Count>
class RLinkBenchPlugin : public RAudioPlugin
{
public:
    // The benchmarks add the multi-parameters they measure themselves.
    RLinkBenchPlugin() { multiParameterCount = 0; }
    void CreateParameters() override
    {
        RAudioPlugin::CreateParameters();
        for (int32_t i = 0; i < Count; ++i)
        {
            const RString name(("Target" + std::to_string(i)).c_str());
            targets[i].Setup(this, name, name, RString());
        }
    }
    RRealParameterPlain targets[Count];
};
