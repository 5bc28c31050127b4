// The per-parameter modulation state on the audio thread: the per-sample rendering with four
// rows of four per-sample sources plus analog drift on 512-sample blocks (items = samples), the
// same applied to 512 positions in the logarithmic frequency domain (items = samples), and the
// scalar evaluation of one parameter per block (items = blocks).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"

namespace {

// Measures one parameter's modulation in three ways: rendered per sample, applied to a buffer of
// positions, and read as a single value per block. A shared fixture wires four synthetic sources
// into a four-by-four table of entries on the parameter's modulation state. Its one flag switches
// between per-sample sources with drift and block-constant sources without it. Each timed
// iteration starts a new block on the voice before asking for modulation.
constexpr int32_t kBlock = 512;

class RSineSource final : public RModulationSource
{
public:
    // The constant flag marks the source as fixed over a block; GetValue then yields 0.3 to 0.6
    // for indices 0 to 3.
    RSineSource(int32_t index, bool constant) : index(index) { blockConstant = constant; }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.3 + 0.1 * index; }
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        // Output stays between 0.1 and 0.9, and a higher index gives a faster sine, so the four
        // sources differ.
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0.5f + 0.4f * std::sin(0.01f * static_cast<float>(i * (index + 1)));
    }
    int32_t index;
};

struct RBenchState
{
    explicit RBenchState(bool perSample)
    {
        for (int32_t i = 0; i < 4; ++i)
        {
            // The fixture owns the sources and the list gets raw pointers. Growing the vector
            // moves the owning pointers, not the objects, so those addresses stay valid.
            objects.push_back(std::make_unique<RSineSource>(i, !perSample));
            sources.Add(objects.back().get());
        }
        sources.driftEnabled = perSample;
        target.Setup(nullptr, RString(u"Cutoff"), RString(u"Cutoff"), RString());
        // The state must be created before GetModulationState is dereferenced on the next line.
        target.CreateModulationState(nullptr);
        RModulationState& state = *target.GetModulationState();
        state.SetSourceList(&sources);
        state.rowCount = 4;
        for (int32_t r = 0; r < 4; ++r)
        {
            state.entryCounts[r] = 4;
            for (int32_t k = 0; k < 4; ++k)
            {
                // Each row uses all four sources, shifted by one: row 1 reads 1, 2, 3, 0. As k
                // stays below 4, the operations are 0 to 3, and over the rows every source meets
                // each of them.
                state.GetEntry(r, k).sourceIndex = (r + k) % 4;
                state.GetEntry(r, k).operation = k % 5;
                state.GetEntry(r, k).amount.SetAppliedValue(0.5);
            }
        }
        state.GetDepthParameter().SetAppliedValue(0.3);
        state.GetDriftParameter().SetAppliedValue(0.2);
        voice.Setup(4, kBlock);
        out.resize(kBlock);
    }
    // Members are destroyed in reverse order, so the target and the list go before the sources
    // they refer to.
    std::vector<std::unique_ptr<RSineSource>> objects;
    RModulationSourceList sources;
    RRealParameterPlain target;
    RModulationVoice voice;
    std::vector<float> out;
};

void BM_RenderModulation(benchmark::State& st)
{
    RBenchState b(true);
    RModulationState& state = *b.target.GetModulationState();
    for (auto _ : st)
    {
        b.voice.StartBlock();
        state.RenderModulation(b.voice, b.out.data(), kBlock);
        benchmark::DoNotOptimize(b.out.data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_RenderModulation);

void BM_ApplyToBufferLogFrequency(benchmark::State& st)
{
    RBenchState b(true);
    RModulationState& state = *b.target.GetModulationState();
    state.domain = RModulationState::kDomainLinearFrequency;
    std::vector<float> positions(kBlock);
    for (auto _ : st)
    {
        // ApplyToBuffer overwrites the positions, so they are refilled with 0 to 511/512 each
        // time; otherwise a pass would modulate the previous result. The refill is part of the
        // measured time.
        for (int32_t i = 0; i < kBlock; ++i)
            positions[i] = static_cast<float>(i) / kBlock;
        b.voice.StartBlock();
        state.ApplyToBuffer(b.voice, positions.data(), kBlock);
        benchmark::DoNotOptimize(positions.data());
    }
    st.SetItemsProcessed(st.iterations() * kBlock);
}
BENCHMARK(BM_ApplyToBufferLogFrequency);

void BM_ScalarModulatedValue(benchmark::State& st)
{
    RBenchState b(false);
    for (auto _ : st)
    {
        b.voice.StartBlock();
        benchmark::DoNotOptimize(GetModulatedValue(b.target, b.voice, kBlock));
    }
    // One value is computed per iteration, so an item here is a block, not a sample.
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ScalarModulatedValue);

}  // namespace
