// A cascade of eight sections over 512 samples per processor level, paired and unpaired, and one
// section on its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"

namespace
{
// Shared data for the runs: eight peak sections, one state per section, and noise in a buffer
// apart from the output. The input is only written in the constructor, so a run that renders into
// out filters the same samples every iteration.
struct CascadeFixture
{
    std::vector<RBiquad> sections = std::vector<RBiquad>(8);
    std::vector<BiquadState> states = std::vector<BiquadState>(8);
    // The size stands in parentheses because braces around 512 would make a vector holding the
    // single value 512.
    std::vector<float> in = std::vector<float>(512);
    std::vector<float> out = std::vector<float>(512);

    explicit CascadeFixture(bool pairing)
    {
        // The third argument cycles through -3, 0 and 3, the fourth climbs from 200 to 1600 and
        // the last from 0.8 to 2.2, so the sections differ from one another.
        for (int i = 0; i < 8; ++i)
            RBiquad::Setup(sections[i], kBiquadPeak, 3.0 * (i % 3) - 3.0, 200.0 * (i + 1), 48000.0, 0.8 + 0.2 * i);
        // Set after Setup, so nothing Setup writes can replace it. Only the first section's flag
        // is changed here.
        sections[0].pairing = pairing;
        // The fixed seed gives every fixture the same noise, which keeps runs comparable.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1, 1);
        for (float& v : in)
            v = d(rng);
    }
};

// SkipWithError only marks the run and does not leave the benchmark, so a caller has to return
// itself on false, before it runs a body of that level.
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
    // The bodies are picked by the requested level instead of the processor's own, so one machine
    // can time the lower levels as well.
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    CascadeFixture f(state.range(1) != 0);
    for (auto _ : state)
    {
        bodies.FilterCascadeProcess(f.sections.data(), f.states.data(), 8, f.in.data(), f.out.data(), 512, true);
        benchmark::DoNotOptimize(f.out.data());
    }
    // An item is one sample through all eight sections, not one section step.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_FilterCascade8)->ArgNames({"level", "pairing"})->ArgsProduct({{0, 8, 9}, {0, 1}});

// Four unpaired sections (an equalizer's four static bands) over two channels of 512 samples:
// together 1 as one call for the pair, 0 as one call per channel.
void BM_FilterCascadePair(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!LevelSupported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    CascadeFixture f(false);
    // The second channel needs its own histories; only the coefficients are shared between the
    // channels.
    std::vector<BiquadState> statesB(8);
    RBiquad* sections[4];
    BiquadState* statesA[4];
    BiquadState* pointersB[4];
    for (int k = 0; k < 4; ++k)
    {
        // These pointers reach into the vectors' storage, so none of the three vectors may be
        // resized while they are in use.
        sections[k] = &f.sections[k];
        statesA[k] = &f.states[k];
        pointersB[k] = &statesB[k];
    }
    // Both branches filter these copies in place, so an iteration starts from the previous one's
    // output and f.in stays as it was.
    std::vector<float> a = f.in, b = f.in;
    const bool together = state.range(1) != 0;
    for (auto _ : state)
    {
        if (together)
            bodies.FilterCascadePairProcessIndirect(sections, statesA, pointersB, 4, a.data(), b.data(), 512);
        else
        {
            bodies.FilterCascadeProcessIndirect(sections, statesA, 4, a.data(), a.data(), 512, false);
            bodies.FilterCascadeProcessIndirect(sections, pointersB, 4, b.data(), b.data(), 512, false);
        }
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    // Both branches process 2 x 512 = 1024 samples, so their item rates compare directly.
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_FilterCascadePair)->ArgNames({"level", "together"})->ArgsProduct({{0, 8, 9}, {0, 1}});

void BM_BiquadProcess(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!LevelSupported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    CascadeFixture f(false);
    for (auto _ : state)
    {
        // Uses only the fixture's first section, with a separate output buffer, and its state
        // carries on from call to call.
        bodies.BiquadProcess(f.sections[0], f.states[0], f.in.data(), f.out.data(), 512);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_BiquadProcess)->ArgName("level")->Arg(0)->Arg(8)->Arg(9);

// One shelf over the 16 lines of a feedback network (a reverb's), 512 samples each.
void BM_BiquadProcessLines(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!LevelSupported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    constexpr int kLines = 16;
    RBiquad shelf;
    RBiquad::Setup(shelf, kBiquadHighShelf, -6.0, 4000.0, 48000.0, 0.7);
    // One set of coefficients serves all the lines, but each line keeps its own history.
    std::vector<BiquadState> states(kLines);
    std::vector<std::vector<float>> lines(kLines, std::vector<float>(512));
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-1, 1);
    float* buffers[kLines];
    BiquadState* statePointers[kLines];
    for (int l = 0; l < kLines; ++l) {
        // One generator runs on through all the lines, so each gets different noise.
        for (float& v : lines[l])
            v = d(rng);
        buffers[l] = lines[l].data();
        statePointers[l] = &states[l];
    }
    const bool together = state.range(1) != 0;
    for (auto _ : state) {
        if (together)
            bodies.BiquadProcessLines(shelf, statePointers, buffers, kLines, 512);
        else
            for (int l = 0; l < kLines; ++l)
                bodies.BiquadProcess(shelf, states[l], buffers[l], buffers[l], 512);
        benchmark::DoNotOptimize(buffers[0]);
    }
    // 512 x 16 = 8192 samples per iteration, whichever branch ran.
    state.SetItemsProcessed(state.iterations() * 512 * kLines);
}
// together 0: one section call per line, as the network did before the lines primitive.
BENCHMARK(BM_BiquadProcessLines)->ArgNames({"level", "together"})->ArgsProduct({{0, 8, 9}, {0, 1}});
} // namespace

// The bound: a plain scalar double loop over the same sections, sample by sample, with the
// output limit. Two channels of 512 samples, each through its own states.
void ScalarCascade(const std::vector<RBiquad>& sections, std::vector<BiquadState>& states, const float* in,
                   float* out, int count)
{
    // Samples form the outer loop because each section needs the previous section's output for the
    // same sample. The states persist between calls, and there must be at least one per section.
    for (int n = 0; n < count; ++n)
    {
        double x = in[n];
        for (size_t k = 0; k < sections.size(); ++k)
        {
            const RBiquad& s = sections[k];
            BiquadState& st = states[k];
            // The feedback coefficients are stored negated, so their terms are added. The limit
            // applies before y is stored: a result of 250000 becomes 100000 both in the history
            // and in the next section's input.
            const double y = std::clamp(s.b0 * x + s.b1 * st.x1 + s.b2 * st.x2 + s.negA1 * st.y1 + s.negA2 * st.y2,
                                        -100000.0, 100000.0);
            // The older value has to move first; assigning x1 before x2 would put the current
            // input into both. The same holds for y2 and y1.
            st.x2 = st.x1;
            st.x1 = x;
            st.y2 = st.y1;
            st.y1 = y;
            x = y;
        }
        // The chain stays in double throughout and is narrowed to float once, after the last
        // section.
        out[n] = static_cast<float>(x);
    }
}

// Runs the level's body and the bound alternately over two channels in one run and reports
// "ratio" = body time / bound time. range(1): 0 unpaired cascade, 1 paired, 2 one section.
void BM_CascadeVersusScalarLoop(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    if (!LevelSupported(state, level))
        return;
    const auto& bodies = RPrimitives::GetPrimitiveBodiesForLevel(level);
    const int mode = static_cast<int>(state.range(1));
    const int sectionCount = mode == 2 ? 1 : 8;
    // Both fixtures hold equal sections and noise, but separate buffers and states, as two
    // channels would.
    CascadeFixture left(mode == 1), right(mode == 1);
    // The bound runs copies of the first sectionCount sections, one in mode 2 and eight otherwise,
    // so both sides do the same filtering. Its own states below keep the two sides from disturbing
    // each other's history.
    std::vector<RBiquad> bound(left.sections.begin(), left.sections.begin() + sectionCount);
    std::vector<BiquadState> boundLeft(sectionCount), boundRight(sectionCount);
    using Clock = std::chrono::steady_clock;
    // The braces start both sums at zero; without them the durations would be uninitialized.
    Clock::duration bodyTime{}, boundTime{};
    for (auto _ : state)
    {
        const auto at = Clock::now();
        for (CascadeFixture* f : {&left, &right})
        {
            if (mode == 2)
                bodies.BiquadProcess(f->sections[0], f->states[0], f->in.data(), f->out.data(), 512);
            else
                bodies.FilterCascadeProcess(f->sections.data(), f->states.data(), 8, f->in.data(), f->out.data(), 512,
                                            true);
        }
        // Makes the compiler treat the outputs as read, so the writes can't be dropped or moved
        // past the clock reading that follows.
        benchmark::ClobberMemory();
        const auto mid = Clock::now();
        ScalarCascade(bound, boundLeft, left.in.data(), left.out.data(), 512);
        ScalarCascade(bound, boundRight, right.in.data(), right.out.data(), 512);
        benchmark::ClobberMemory();
        bodyTime += mid - at;
        // The reading at mid ends the body's span and begins the bound's, so each iteration adds
        // one back-to-back pair.
        boundTime += Clock::now() - mid;
    }
    // Converted before dividing, since whole tick counts would truncate. Sums of 30 and 60 ticks
    // give 0.5, meaning the body took half the bound's time.
    state.counters["ratio"] = static_cast<double>(bodyTime.count()) / static_cast<double>(boundTime.count());
}
BENCHMARK(BM_CascadeVersusScalarLoop)->ArgNames({"level", "mode"})->ArgsProduct({{0, 8, 9}, {0, 1, 2}});
