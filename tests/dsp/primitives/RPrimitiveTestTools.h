#pragma once

// Helpers of the primitive tests: which levels this processor runs, guarded buffers that catch a
// body writing outside its range, seeded random data and a python oracle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/primitives/RPrimitives.h"
#include "support/RTestTools.h"

namespace RTest {

inline constexpr int32_t kPrimitiveLevels[] = {0, 8, 9};

// Whether this processor can run the bodies of a level (asked directly, not through the cached
// level that the dispatch tests force).
inline bool PrimitiveLevelSupported(int32_t level)
{
    if (level >= 9)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (level == 8)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
}

#define R_REQUIRE_PRIMITIVE_LEVEL(level)                                                    \
    do {                                                                                    \
        if (!::RTest::PrimitiveLevelSupported(level))                                       \
            GTEST_SKIP() << "this processor cannot run the level " << (level) << " bodies"; \
    } while (0)

// A buffer of count elements placed `misalign` elements past a 64-byte boundary, with `before`
// readable elements in front of it and guard elements round both; Intact() tells whether the
// guards still hold their pattern.
template <typename T>
class RGuardedBuffer {
public:
    static constexpr int32_t kGuard = 32;

    RGuardedBuffer(int32_t count, int32_t misalign = 0, int32_t before = 0)
        : count_(count > 0 ? count : 0),
          offset_(kGuard + before + misalign),
          storage_(static_cast<size_t>(offset_ + count_ + kGuard) + 64 / sizeof(T))
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(storage_.data());
        base_ = static_cast<size_t>((64 - address % 64) % 64 / sizeof(T));
        for (size_t i = 0; i < storage_.size(); ++i)
            std::memset(&storage_[i], 0xA7, sizeof(T));
    }

    T* data() { return storage_.data() + base_ + offset_; }
    const T* data() const { return storage_.data() + base_ + offset_; }
    T& operator[](int32_t i) { return data()[i]; }
    int32_t size() const { return count_; }

    bool Intact() const
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(storage_.data() + base_);
        const size_t front = static_cast<size_t>(kGuard) * sizeof(T);
        const size_t back = static_cast<size_t>(offset_ + count_) * sizeof(T);
        for (size_t i = 0; i < front; ++i)
            if (bytes[i] != 0xA7)
                return false;
        for (size_t i = back; i < back + static_cast<size_t>(kGuard) * sizeof(T); ++i)
            if (bytes[i] != 0xA7)
                return false;
        return true;
    }

private:
    int32_t count_;
    int32_t offset_;
    std::vector<T> storage_;
    size_t base_ = 0;
};

// Seeded uniform values in [lo, hi).
template <typename T>
std::vector<T> RandomValues(uint32_t seed, size_t count, double lo = -2.0, double hi = 2.0)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> distribution(lo, hi);
    std::vector<T> values(count);
    for (T& value : values)
        value = static_cast<T>(distribution(engine));
    return values;
}


// Bit-exact or NaN-equal comparison for the cases where the levels must agree exactly.
template <typename T>
bool SameValue(T a, T b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace RTest
