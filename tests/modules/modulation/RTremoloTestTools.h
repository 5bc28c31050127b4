#pragma once

// Shared steps of the modulation tests: a tremolo set up alone, blocks of audio through its block
// path, and a raw MIDI message through its MIDI part.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modules/modulation/RTremoloPlugin.h"
#include "../RModuleTestTools.h"

namespace RTremoloTest {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// A tremolo as the catalogue makes it (a basic module), for `channels` channels at `rate`, set
// up, its first reset run.
inline std::unique_ptr<RTremoloPlugin> MakeTremolo(int32_t channels, double rate = kRate,
                                                   const RPluginCreationContext* context = nullptr)
{
    auto module = std::make_unique<RTremoloPlugin>(context);
    module->basicModule = true;
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = channels;
    module->channelMode = channels > 2 ? 11 : 0;  // beyond stereo: every channel processed
    module->maxBlockSize = kBlock;
    module->Setup();
    if (module->ConsumeResetPending())
        module->ProcessReset();
    return module;
}

// Sets a parameter as an edit does and runs the reset it may request, as the block loop would.
inline void Edit(RTremoloPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// `blocks` blocks of `length` samples of constant 1 per channel (so the output is the gain).
inline std::vector<std::vector<float>> RunGains(RTremoloPlugin& module, int32_t channels, int32_t blocks,
                                                int32_t length = kBlock)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(channels),
                                        std::vector<float>(static_cast<size_t>(blocks * length)));
    std::vector<float> ones(static_cast<size_t>(length), 1.0f);
    for (int32_t b = 0; b < blocks; ++b)
    {
        std::vector<float*> in(static_cast<size_t>(channels), ones.data()), o;
        for (auto& channel : out)
            o.push_back(channel.data() + b * length);
        module.ProcessBasicPlugin(in.data(), o.data(), length);
    }
    return out;
}

// A double as a script argument, exactly (17 significant digits).
inline std::string ExactText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

inline void SendNoteOn(RAudioPlugin& plugin, int32_t note, int32_t velocity)
{
    const uint8_t message[3] = {0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
    plugin.GetMIDIProcessor().ProcessMIDIEvent(0, message);
}

}  // namespace RTremoloTest
