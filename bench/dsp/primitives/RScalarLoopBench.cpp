// The one-pole filter, a single biquad section and the cubic resampler per processor level
// against a plain scalar loop of the same arithmetic (the loop as the compiler makes it for the
// baseline processor), alternately in one run over 512 samples. Each round times 16 calls of
// each side in thread CPU time; "ratio" is ours / loop (below 1 ours is cheaper).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../RAlternateRounds.h"
#include "core/RCPUFeatureLevel.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"

namespace {

constexpr int kBlock = 512;


std::vector<float> Noise(int count)
{
    std::vector<float> v(static_cast<size_t>(count));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1, 1);
    for (float& x : v)
        x = d(rng);
    return v;
}

template <typename Ours, typename Other>
void Alternate(benchmark::State& state, Ours ours, Other other)
{
    RAlternateRounds::Alternate(state, ours, other, "loop_ns");
}

bool Supported(benchmark::State& state, int level)
{
    if (GetCPUFeatureLevel() >= level)
        return true;
    state.SkipWithError("processor level not supported");
    return false;
}

__attribute__((noinline)) double OnePoleLoop(float* out, const float* in, int count, double gain, double feedback,
                                             double y)
{
    for (int i = 0; i < count; ++i) {
        y = gain * in[i] + feedback * y;
        out[i] = static_cast<float>(y);
    }
    return y;
}

__attribute__((noinline)) void BiquadLoop(const RBiquad& s, BiquadState& st, const float* in, float* out, int count)
{
    double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;
    for (int i = 0; i < count; ++i) {
        const double x = in[i];
        const double y = std::clamp(s.b0 * x + s.b1 * x1 + s.b2 * x2 + s.negA1 * y1 + s.negA2 * y2, -1e5, 1e5);
        out[i] = static_cast<float>(y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    st.x1 = x1;
    st.x2 = x2;
    st.y1 = y1;
    st.y2 = y2;
}

// Catmull-Rom between src[j] and src[j + 1] at src position start + i step (inside the source).
__attribute__((noinline)) void CubicLoop(float* out, int count, const float* src, double start, double step)
{
    for (int i = 0; i < count; ++i) {
        const double position = start + step * i;
        const int j = static_cast<int>(position);
        const float t = static_cast<float>(position - j);
        const float a = src[j - 1], b = src[j], c = src[j + 1], d = src[j + 2];
        const float c1 = 0.5f * (c - a);
        const float c2 = 2.0f * c + a - 2.5f * b - 0.5f * d;
        const float c3 = 0.5f * (3.0f * (b - c) + d - a);
        out[i] = ((c3 * t + c2) * t + c1) * t + b;
    }
}

// range(0): our level.
void BM_OnePoleVersusLoop(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!Supported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    const std::vector<float> in = Noise(kBlock);
    std::vector<float> ours(kBlock), loop(kBlock);
    double a = 0, b = 0;
    Alternate(
        state, [&] { a = bodies.OnePoleProcess(ours.data(), in.data(), kBlock, 0.05, 0.95, a); },
        [&] { b = OnePoleLoop(loop.data(), in.data(), kBlock, 0.05, 0.95, b); });
}
BENCHMARK(BM_OnePoleVersusLoop)->ArgName("level")->Arg(8)->Arg(9);

void BM_BiquadVersusLoop(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!Supported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    RBiquad section;
    RBiquad::Setup(section, kBiquadPeak, 3.0, 1000.0, 48000.0, 1.0);
    BiquadState ourState, loopState;
    const std::vector<float> in = Noise(kBlock);
    std::vector<float> ours(kBlock), loop(kBlock);
    Alternate(
        state, [&] { bodies.BiquadProcess(section, ourState, in.data(), ours.data(), kBlock); },
        [&] { BiquadLoop(section, loopState, in.data(), loop.data(), kBlock); });
}
BENCHMARK(BM_BiquadVersusLoop)->ArgName("level")->Arg(8)->Arg(9);

// range(1): 0 a step of 0.5 from 0 (the integer positions run on), 1 a step of 1.37 from 0.3.
void BM_CubicResamplerVersusLoop(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!Supported(state, level))
        return;
    const bool fractional = state.range(1) != 0;
    const double start = fractional ? 1.3 : 1.0;
    const double step = fractional ? 1.37 : 0.5;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    const std::vector<float> src = Noise(2 * kBlock + 8);
    std::vector<float> ours(kBlock), loop(kBlock);
    Alternate(
        state,
        [&] { bodies.ResampleCubic(ours.data(), kBlock, src.data(), static_cast<int32_t>(src.size()), start, step); },
        [&] { CubicLoop(loop.data(), kBlock, src.data(), start, step); });
}
BENCHMARK(BM_CubicResamplerVersusLoop)->ArgNames({"level", "fractional"})->ArgsProduct({{8, 9}, {0, 1}});

}  // namespace
