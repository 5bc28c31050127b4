// The "Soft 1" (sine) waveshaper kernels against lsp-dsp-lib's sinf2 over 512 samples, level for
// level (our AVX2 body against its AVX2 + FMA3 body, our AVX-512 body against its AVX-512 body),
// alternately in one run: ours the whole shaping of a block (curve, full-scale ceiling, sign, mix),
// the peer the sine alone. Each round times 16 calls of each side in thread CPU time;
// "ratio" is ours / peer. Built only with CADMIRA_LSP_DSP_DIR.

#include <benchmark/benchmark.h>

#if CADMIRA_HAVE_LSP_DSP
#include <random>
#include <string>
#include <vector>

#include "../RAlternateRounds.h"
#include "core/RCPUFeatureLevel.h"
#include "dsp/primitives/RPrimitives.h"
#include "dsp/shapers/RWaveshaper.h"
#include "lsp_peer.h"

namespace {

constexpr int kBlock = 512;


// range(0): our level; range(1): 0 plain, 1 with a threshold (knee); range(2): even-harmonic term.
void BM_SineShaperVersusLsp(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (GetCPUFeatureLevel() < level || !__builtin_cpu_supports("avx512f") ||
        !__builtin_cpu_supports("avx512vl")) {
        state.SkipWithError("processor level not supported");
        return;
    }
    const bool knee = state.range(1) != 0;
    const bool even = state.range(2) != 0;
    RWaveshaper shaper;
    shaper.Setup(0, knee ? 0.4 : 0.0, true, false);
    shaper.evenWeight = even ? 0.3f : 0.0f;
    shaper.mix = 0.8f;
    const WaveshaperKernel kernel =
        RPrimitives::GetPrimitiveBodiesForLevel(level).SelectWaveshaperKernel(false, knee, false, 0);
    std::vector<float> in(kBlock), ours(kBlock), theirs(kBlock);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (float& v : in)
        v = d(rng);
    WaveshaperState channel{};
    auto peer = level >= 9 ? lsp_peer_sinf2 : lsp_peer_sinf2_avx2;
    RAlternateRounds::Alternate(
        state, [&] { kernel(shaper, channel, in.data(), ours.data(), kBlock); },
        [&] { peer(theirs.data(), in.data(), kBlock); }, "peer_ns");
    state.SetLabel(std::string(knee ? "Knee" : "Plain") + (even ? "+even" : ""));
}
BENCHMARK(BM_SineShaperVersusLsp)->ArgNames({"level", "knee", "even"})->ArgsProduct({{8, 9}, {0, 1}, {0, 1}});

}  // namespace
#endif
