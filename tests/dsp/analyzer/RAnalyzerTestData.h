#pragma once

#include <random>
#include <vector>

namespace RTest {

// n values drawn uniformly from [lo, hi) with a fixed seed (tests print it on failure).
inline std::vector<float> RandomFloats(int n, unsigned seed, float lo, float hi)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(lo, hi);
    std::vector<float> values(static_cast<size_t>(n));
    for (float& v : values)
        v = uniform(random);
    return values;
}

}  // namespace RTest
