#pragma once

// Shared pieces of the module benchmarks: a stereo block of a test tone and where it goes, a
// module set up as a catalogue factory makes it, and a parameter set at once.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/parameters/RRealParameter.h"

namespace RModuleBench {

// Two channels of `samples` samples of a quiet tone, and output buffers of the same size.
struct RStereoBlock
{
    explicit RStereoBlock(int32_t samples)
    {
        for (int32_t c = 0; c < 2; ++c)
        {
            in[c].resize(static_cast<size_t>(samples));
            out[c].resize(static_cast<size_t>(samples));
            for (int32_t i = 0; i < samples; ++i)
                in[c][static_cast<size_t>(i)] = 0.4f * static_cast<float>(std::sin(0.05 * i + c));
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
};

// A module as a catalogue factory makes it (a basic module), set up for `channels` channels at
// `rate` and blocks of up to `maxBlock` samples, its first reset run.
template <class Module>
std::unique_ptr<Module> MakeBasicModule(int32_t channels, int32_t maxBlock, double rate = 48000.0)
{
    auto module = std::make_unique<Module>();
    module->basicModule = true;
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = channels;
    module->maxBlockSize = maxBlock;
    module->Setup();
    if (module->ConsumeResetPending())
        module->ProcessReset();
    return module;
}

// The same for two channels at 48 kHz.
template <class Module>
std::unique_ptr<Module> MakeBasicModule(int32_t maxBlock = 512)
{
    return MakeBasicModule<Module>(2, maxBlock);
}

// The value and its applied value at once (no smoothing).
inline void Set(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
}

}  // namespace RModuleBench
