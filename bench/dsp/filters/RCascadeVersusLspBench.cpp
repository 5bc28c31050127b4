// The biquad bodies against lsp-dsp-lib's biquad_process_x1/x2/x4/x8 (its FMA3 bodies, which it
// picks on these processors) op for op, alternately in one run: one section, cascades of 2, 4 and
// 8 sections over one channel (ours unpaired and paired), and 8 sections over a stereo pair (two
// channel calls on both sides, and ours as one pair call). 512 samples per channel, the same
// sections on both sides (the peer's in float, ours in double). Each round times 16 calls of each
// side in thread CPU time; "ratio" is ours / peer. Built only with CADMIRA_LSP_DSP_DIR.

#include <benchmark/benchmark.h>

#if CADMIRA_HAVE_LSP_DSP
#include <random>
#include <vector>

#include "../RAlternateRounds.h"
#include "core/RCPUFeatureLevel.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"
#include "lsp_peer.h"

namespace {

constexpr int kBlock = 512;


// The peer's coefficient rows for n sections in `lanes` columns (b0, b1, b2, a1, a2; a1 and a2
// the negated denominator, as ours), 64-byte aligned; lanes past n pass their input.
struct PeerBank {
    alignas(64) float f[5 * 8] = {};
    alignas(64) float d[16] = {};

    PeerBank(const std::vector<RBiquad>& sections, int n, int lanes)
    {
        for (int k = 0; k < lanes; ++k) {
            const bool used = k < n;
            f[0 * lanes + k] = used ? static_cast<float>(sections[k].b0) : 1.0f;
            f[1 * lanes + k] = used ? static_cast<float>(sections[k].b1) : 0.0f;
            f[2 * lanes + k] = used ? static_cast<float>(sections[k].b2) : 0.0f;
            f[3 * lanes + k] = used ? static_cast<float>(sections[k].negA1) : 0.0f;
            f[4 * lanes + k] = used ? static_cast<float>(sections[k].negA2) : 0.0f;
        }
        if (lanes == 1) {  // x1 record: b0, b1, b2, a1, a2
            const RBiquad& s = sections[0];
            const float one[5] = {static_cast<float>(s.b0), static_cast<float>(s.b1),
                                  static_cast<float>(s.b2), static_cast<float>(s.negA1),
                                  static_cast<float>(s.negA2)};
            for (int i = 0; i < 5; ++i)
                f[i] = one[i];
        }
    }
};

std::vector<RBiquad> Sections()
{
    std::vector<RBiquad> sections(8);
    for (int i = 0; i < 8; ++i)
        RBiquad::Setup(sections[i], kBiquadPeak, 3.0 * (i % 3) - 3.0, 200.0 * (i + 1), 48000.0,
                       0.8 + 0.2 * i);
    return sections;
}

std::vector<float> Noise(unsigned seed)
{
    std::vector<float> v(kBlock);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    for (float& x : v)
        x = d(rng);
    return v;
}

template <typename Ours, typename Other>
void Alternate(benchmark::State& state, Ours ours, Other other)
{
    RAlternateRounds::Alternate(state, ours, other, "peer_ns");
}

bool Supported(benchmark::State& state, int level)
{
    if (GetCPUFeatureLevel() >= level && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return true;
    state.SkipWithError("processor level not supported");
    return false;
}

// range(0): our level; range(1): sections (1, 2, 4, 8); range(2): 1 paired (ours), 0 unpaired.
void BM_CascadeVersusLsp(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!Supported(state, level))
        return;
    const int n = static_cast<int>(state.range(1));
    const bool paired = state.range(2) != 0;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    std::vector<RBiquad> sections = Sections();
    sections[0].pairing = paired;
    std::vector<BiquadState> states(8);
    const std::vector<float> in = Noise(1);
    std::vector<float> ours(kBlock), theirs(kBlock);
    PeerBank bank(sections, n, n);
    auto peer = n == 1 ? lsp_peer_biquad_process_x1
                       : (n == 2 ? lsp_peer_biquad_process_x2
                                 : (n == 4 ? lsp_peer_biquad_process_x4 : lsp_peer_biquad_process_x8));
    Alternate(
        state,
        [&] {
            if (n == 1)
                bodies.BiquadProcess(sections[0], states[0], in.data(), ours.data(), kBlock);
            else
                bodies.FilterCascadeProcess(sections.data(), states.data(), n, in.data(), ours.data(), kBlock,
                                            true);
        },
        [&] { peer(theirs.data(), in.data(), bank.d, kBlock, bank.f); });
}
BENCHMARK(BM_CascadeVersusLsp)
    ->ArgNames({"level", "sections", "paired"})
    ->ArgsProduct({{8, 9}, {1, 2, 4, 8}, {0}})
    ->ArgsProduct({{8, 9}, {2, 4, 8}, {1}});

// Eight sections over both channels of a stereo block: the peer's x8 once per channel; ours once
// per channel (range(2) 0), or as one pair call where the level has one (range(2) 1).
void BM_StereoCascadeVersusLsp(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!Supported(state, level))
        return;
    const bool paired = state.range(1) != 0;
    const bool together = state.range(2) != 0;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    std::vector<RBiquad> sections = Sections();
    sections[0].pairing = paired;
    std::vector<BiquadState> statesA(8), statesB(8);
    RBiquad* sectionPointers[8];
    BiquadState* pointersA[8];
    BiquadState* pointersB[8];
    for (int k = 0; k < 8; ++k) {
        sectionPointers[k] = &sections[k];
        pointersA[k] = &statesA[k];
        pointersB[k] = &statesB[k];
    }
    const std::vector<float> inA = Noise(1), inB = Noise(2);
    std::vector<float> a(kBlock), b(kBlock), peerA(kBlock), peerB(kBlock);
    PeerBank bankA(sections, 8, 8), bankB(sections, 8, 8);
    Alternate(
        state,
        [&] {
            if (together) {
                a = inA;
                b = inB;
                bodies.FilterCascadePairProcessIndirect(sectionPointers, pointersA, pointersB, 8, a.data(),
                                                        b.data(), kBlock);
            } else {
                bodies.FilterCascadeProcess(sections.data(), statesA.data(), 8, inA.data(), a.data(), kBlock,
                                            true);
                bodies.FilterCascadeProcess(sections.data(), statesB.data(), 8, inB.data(), b.data(), kBlock,
                                            true);
            }
        },
        [&] {
            lsp_peer_biquad_process_x8(peerA.data(), inA.data(), bankA.d, kBlock, bankA.f);
            lsp_peer_biquad_process_x8(peerB.data(), inB.data(), bankB.d, kBlock, bankB.f);
        });
}
BENCHMARK(BM_StereoCascadeVersusLsp)
    ->ArgNames({"level", "paired", "together"})
    ->ArgsProduct({{8, 9}, {0, 1}, {0}})
    ->ArgsProduct({{8, 9}, {0}, {1}});

}  // namespace
#endif
