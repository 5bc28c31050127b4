#pragma once

// Shared steps of the flanger and phaser tests: seeded noise per channel, blocks of it through a
// module's block path, and a double as an exact script argument.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace RModulationTest {

using Channels = std::vector<std::vector<float>>;

// `channels` channels of uniform noise in -amplitude .. amplitude from a fixed seed.
inline Channels Noise(int32_t channels, int32_t count, uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    Channels noise(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(count)));
    for (auto& channel : noise)
        for (float& v : channel)
            v = uniform(random);
    return noise;
}

// The input through the module's block path in blocks of `block` samples (the last may be shorter).
template <class Module>
Channels RunBlocks(Module& module, const Channels& input, int32_t block = 512)
{
    Channels out(input.size(), std::vector<float>(input[0].size()));
    for (size_t start = 0; start < input[0].size(); start += static_cast<size_t>(block))
    {
        const int32_t n = std::min<int32_t>(block, static_cast<int32_t>(input[0].size() - start));
        std::vector<float*> in, o;
        for (size_t c = 0; c < input.size(); ++c)
        {
            in.push_back(const_cast<float*>(input[c].data()) + start);
            o.push_back(out[c].data() + start);
        }
        module.ProcessBasicPlugin(in.data(), o.data(), n);
    }
    return out;
}

// A double as a script argument, exactly (17 significant digits).
inline std::string Exact(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace RModulationTest
