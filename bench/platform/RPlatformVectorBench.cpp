// The platform float vector routines over 512 values, generic body against the AVX2 and AVX-512
// bodies.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "platform/RPlatformVector.h"

namespace {

void BM_Vector(benchmark::State& state, int32_t level, int32_t routine)
{
    // A body for a higher level may use instructions this processor lacks, so the case ends before
    // the bodies are fetched or run.
    if (GetCPUFeatureLevel() < level)
    {
        state.SkipWithError("processor level not supported");
        return;
    }
    const auto& bodies = RPlatform::GetPlatformVectorBodiesForLevel(level);
    // 1e-9 is too small to change a float of 0.75, so repeated adding leaves v as it is.
    std::vector<float> v(512, 0.75f), w(512, 1e-9f);
    for (auto _ : state)
    {
        switch (routine)
        {
        case 0: bodies.squareInPlace(v.data(), 512); break;
        // The factor is barely above 1, so the values drift only slowly over many passes.
        case 1: bodies.multiplyConstantInPlace(v.data(), 512, 1.0000001f); break;
        case 2:
            // Values the Sweeper feeds in (ln of 20 Hz .. 20 kHz); refreshed so they stay in range.
            for (int32_t i = 0; i < 512; ++i)
                v[i] = 3.0f + 6.9f * i / 512.0f;
            // The refill is timed too. Without it a second pass would take exp of up to about
            // 19,700 and overflow to infinity.
            bodies.expInPlace(v.data(), 512);
            break;
        default: bodies.addInPlace(v.data(), w.data(), 512); break;
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

// Initialising this constant registers the 4 x 3 cases before main runs, under names such as
// VectorExpInPlace/512/avx2.
const bool kRegistered = [] {
    const char* routines[4] = {"VectorSquareInPlace", "VectorMultiplyConstantInPlace", "VectorExpInPlace",
                               "VectorAddInPlace"};
    const char* levels[3] = {"generic", "avx2", "avx512"};
    // Matched by index with the labels above: 8 selects avx2.
    const int32_t numbers[3] = {0, 8, 9};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t l = 0; l < 3; ++l)
            benchmark::RegisterBenchmark((std::string(routines[r]) + "/512/" + levels[l]).c_str(), BM_Vector,
                                         numbers[l], r);
    return true;
}();

} // namespace
