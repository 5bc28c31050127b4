#pragma once

// Shared steps of the rhythm-sequencer tests: a module set up as the catalogue makes it, edits
// that run the reset they request, and blocks of audio through the block path.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modules/gatestep/RGatestepPlugin.h"
#include "../RModuleTestTools.h"

namespace RGatestepTest {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

inline std::unique_ptr<RGatestepPlugin> MakeGatestep(int32_t channels, double rate = kRate)
{
    return RModuleTest::MakeBasicModule<RGatestepPlugin>(channels, rate, kBlock);
}

inline void RunPendingReset(RGatestepPlugin& module)
{
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

inline void Edit(RGatestepPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    RunPendingReset(module);
}

// Free-running at 120 BPM unless the test changes it.
inline void FreeRunning(RGatestepPlugin& module, double tempo = 120.0)
{
    Edit(module, module.Tempo, tempo);
}

// Runs `input` (one channel, copied to every channel) through the block path in blocks of
// `block` samples; returns every channel's output.
inline std::vector<std::vector<float>> RunBlocks(RGatestepPlugin& module, const std::vector<float>& input, int32_t channels,
                                           int32_t block = kBlock)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(input.size()));
    for (size_t start = 0; start < input.size(); start += static_cast<size_t>(block))
    {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), input.size() - start));
        std::vector<float*> in(static_cast<size_t>(channels), const_cast<float*>(input.data() + start)), o;
        for (auto& channel : out)
            o.push_back(channel.data() + start);
        RunPendingReset(module);
        module.ProcessBasicPlugin(in.data(), o.data(), n);
    }
    return out;
}

inline std::string ExactText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

inline std::string Text(const RString& s)
{
    return s.ToUTF8String();
}

}  // namespace RGatestepTest
