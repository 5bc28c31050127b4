#pragma once

// Steps shared by the dynamics module tests: an edit that runs the reset it requests, a block
// run over a module's own block path, and a catalogue module run inside a module list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"
#include "../RModuleTestTools.h"

namespace RDynamicsModuleTest {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

template <class Module>
void ApplyReset(Module& module)
{
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

template <class Module>
void Edit(Module& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    ApplyReset(module);
}

inline std::vector<float> Noise(size_t length, float amplitude, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> noise(length);
    for (float& v : noise)
        v = uniform(random);
    return noise;
}

// The same signal on every channel through the module's block path in blocks of `block`.
template <class Module>
std::vector<std::vector<float>> RunBlocks(Module& module, const std::vector<float>& signal, int32_t block = kBlock)
{
    const int32_t channels = module.effectiveChannelCount;
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(signal.size()));
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(block)) {
        const int32_t n = static_cast<int32_t>(std::min(signal.size() - start, static_cast<size_t>(block)));
        std::vector<float*> in(static_cast<size_t>(2 * channels), nullptr), o;
        for (int32_t c = 0; c < channels; ++c)
            in[static_cast<size_t>(c)] = const_cast<float*>(signal.data()) + start;
        for (auto& channel : out)
            o.push_back(channel.data() + start);
        module.ProcessBasicPlugin(in.data(), o.data(), n);
    }
    return out;
}

// The largest magnitude over every channel from sample `from` on.
inline double PeakOf(const std::vector<std::vector<float>>& channels, size_t from = 0)
{
    double peak = 0.0;
    for (const auto& channel : channels)
        for (size_t i = from; i < channel.size(); ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(channel[i])));
    return peak;
}

// A stereo module list holding the catalogue module `name`, set up at 48 kHz; Run sends noise
// through the list's block path and checks the output is finite and not silent, and that a
// warmed-up block allocates nothing.
struct RModuleInList
{
    explicit RModuleInList(const char* name)
    {
        list.InitializePlugin();
        list.AddModule(list.FindModule(name));
        list.Order.Reset(1);
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
    }
    RAudioPlugin* Module() { return list.SubPlugins[0]->Plugin.get(); }

    void RunAndCheck(float amplitude)
    {
        const std::vector<float> left = Noise(8 * kBlock, amplitude, 3), right = Noise(8 * kBlock, amplitude, 4);
        std::vector<float> outLeft(left.size()), outRight(right.size());
        auto block = [&](size_t start) {
            float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start, nullptr,
                            nullptr};
            float* out[2] = {outLeft.data() + start, outRight.data() + start};
            list.ProcessBasicPlugin(in, out, kBlock);
        };
        for (size_t start = 0; start + kBlock < left.size(); start += kBlock)
            block(start);
        {
            RTest::RAllocationCounter counter;
            block(left.size() - kBlock);
            EXPECT_EQ(counter.Allocations(), 0);
        }
        double energy = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(outLeft[i]) && std::isfinite(outRight[i])) << "sample " << i;
            energy += outLeft[i] * outLeft[i] + outRight[i] * outRight[i];
        }
        EXPECT_GT(energy, 1e-3);
    }

    RAudioPluginListBase list;
};

}  // namespace RDynamicsModuleTest
