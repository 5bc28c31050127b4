// A cascade of eight sections over 512 samples per processor level, paired and unpaired, and one
// section on its own.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"

namespace
{
struct CascadeFixture
{
    std::vector<RBiquad> sections = std::vector<RBiquad>(8);
    std::vector<BiquadState> states = std::vector<BiquadState>(8);
    std::vector<float> in = std::vector<float>(512);
    std::vector<float> out = std::vector<float>(512);

    explicit CascadeFixture(bool pairing)
    {
        for (int i = 0; i < 8; ++i)
            RBiquad::Setup(sections[i], kBiquadPeak, 3.0 * (i % 3) - 3.0, 200.0 * (i + 1), 48000.0, 0.8 + 0.2 * i);
        sections[0].pairing = pairing;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1, 1);
        for (float& v : in)
            v = d(rng);
    }
};

bool LevelSupported(benchmark::State& state, int level)
{
    if (GetCPUFeatureLevel() >= level)
        return true;
    state.SkipWithError("processor level not supported");
    return false;
}

void BM_FilterCascade8(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!LevelSupported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    CascadeFixture f(state.range(1) != 0);
    for (auto _ : state)
    {
        bodies.FilterCascadeProcess(f.sections.data(), f.states.data(), 8, f.in.data(), f.out.data(), 512, true);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_FilterCascade8)->ArgNames({"level", "pairing"})->ArgsProduct({{0, 8, 9}, {0, 1}});

void BM_BiquadProcess(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!LevelSupported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    CascadeFixture f(false);
    for (auto _ : state)
    {
        bodies.BiquadProcess(f.sections[0], f.states[0], f.in.data(), f.out.data(), 512);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_BiquadProcess)->ArgName("level")->Arg(0)->Arg(8)->Arg(9);
} // namespace
