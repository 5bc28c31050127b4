#pragma once

// Shared steps of the granular tests: a module set up alone, edits as the block loop sees them,
// stereo blocks through either path (main input and side-chain), test signals and grains.

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "modules/granular/RGranularPlugin.h"
#include "../RModuleTestTools.h"

namespace RGranularTest {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

template <class BeforeInitialize>
std::unique_ptr<RGranularPlugin> MakeGranular(int32_t channels, double rate, int32_t maxBlock,
                                              const BeforeInitialize& before)
{
    return RModuleTest::MakeBasicModule<RGranularPlugin>(channels, rate, maxBlock, before);
}

inline std::unique_ptr<RGranularPlugin> MakeGranular(int32_t channels = 2, double rate = kRate,
                                                     int32_t maxBlock = kBlock)
{
    return MakeGranular(channels, rate, maxBlock, [](RGranularPlugin&) {});
}

// A real parameter set as an edit does, and the reset it may request run as the block loop would.
inline void Edit(RGranularPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    parameter.MoveRampStart(value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

inline void EditInt(RIntParameter& parameter, int32_t value)
{
    parameter.GetValue().SetValue(value);
    parameter.NotifyValueChanged();
}

inline void EditChoice(REnumParameter& parameter, int32_t index)
{
    parameter.GetValue().SetIndexRaw(index);
    parameter.NotifyValueChanged();
}

// The set-up after edits: what the core runs whenever the module is set up.
inline void Update(RGranularPlugin& module)
{
    module.Setup();
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

inline std::vector<float> Sine(size_t count, double frequency, double rate = kRate, double amplitude = 0.5)
{
    std::vector<float> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    return x;
}

struct RStereo
{
    std::vector<float> left, right;
};

// Blocks of `length` through the block path (or the state path with `state`); the main input
// feeds both channels, `side` (when not empty) both side-chain channels.
inline RStereo Run(RGranularPlugin& module, const std::vector<float>& main, int32_t length,
                   const std::vector<float>& side = {}, RGranularEngine* state = nullptr)
{
    const size_t count = main.size();
    RStereo out{std::vector<float>(count), std::vector<float>(count)};
    for (size_t start = 0; start < count; start += static_cast<size_t>(length))
    {
        const int32_t n = static_cast<int32_t>(std::min(static_cast<size_t>(length), count - start));
        float* m = const_cast<float*>(main.data()) + start;
        float* s = side.empty() ? nullptr : const_cast<float*>(side.data()) + start;
        float* in[4] = {m, m, s, s};
        float* o[2] = {out.left.data() + start, out.right.data() + start};
        if (state)
        {
            module.PrepareProcessState();
            module.ProcessBasicPluginState(nullptr, state, in, o, n, false);
        }
        else
            module.ProcessBasicPlugin(in, o, n);
    }
    return out;
}

using RStateMemory = RModuleTest::RStateMemory<RGranularPlugin, RGranularEngine>;

}  // namespace RGranularTest
