#include "modules/filtermodulation/RSweeperPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "../RModuleTestTools.h"

using RModuleTest::SetReal;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 64;

std::unique_ptr<RSweeperPlugin> MakeSweeper(int32_t channels)
{
    return RModuleTest::MakeBasicModule<RSweeperPlugin>(channels, kRate, kBlock);
}

void Edit(RSweeperPlugin& module, RRealParameter& parameter, double value)
{
    SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

std::string Exact(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The control signals of `blocks` blocks of kBlock samples: signals[k][i] over the whole run.
// A block with one shared signal repeats it for every channel. `input` holds the channels one
// after the other (kBlock x blocks samples each); the side chain, when given, follows them.
struct ControlRun
{
    std::vector<std::vector<float>> signals;
    std::vector<int32_t> shared;  // per block: 1 when one signal served every channel
};

ControlRun RunBlocks(RSweeperPlugin& module, int32_t channels, int32_t blocks, const std::vector<float>& input,
              const std::vector<float>* sideChain = nullptr, const std::function<void(int32_t)>& beforeBlock = {})
{
    const int32_t count = kBlock * blocks;
    ControlRun run;
    run.signals.assign(channels, std::vector<float>(count));
    std::vector<float> out(static_cast<size_t>(channels) * kBlock);
    for (int32_t b = 0; b < blocks; ++b)
    {
        if (beforeBlock)
            beforeBlock(b);
        std::vector<float*> in, o;
        for (int32_t c = 0; c < channels; ++c)
            in.push_back(const_cast<float*>(input.data()) + c * count + b * kBlock);
        for (int32_t c = 0; c < channels; ++c)
            in.push_back(sideChain ? const_cast<float*>(sideChain->data()) + c * count + b * kBlock : nullptr);
        for (int32_t c = 0; c < channels; ++c)
            o.push_back(out.data() + c * kBlock);
        module.ProcessBasicPlugin(in.data(), o.data(), kBlock);
        const bool shared = module.GetLastBlockWork().lfoRenders <= 1;
        run.shared.push_back(shared ? 1 : 0);
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* m = module.GetControlSignal(shared ? 0 : c);
            std::copy(m, m + kBlock, run.signals[c].begin() + b * kBlock);
        }
    }
    return run;
}

std::vector<float> Noise(int32_t count, uint32_t seed, float amplitude)
{
    std::vector<float> noise(count);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    for (float& v : noise)
        v = uniform(random);
    return noise;
}

// The control signal of the Parts, sample by sample, for `channels` channels: a sine LFO read
// at phase b*n*step + offset_k + i*step, (R + 1) / 2, inverted on request; the follower is the
// mean square of the channels (the detector, with no RMS window and instant attack and release,
// leaves its square root), / m^2, clamped; the follower depth ramps from d0 to d1 over the
// first block and then holds d1 (d < 0: no follower).
const char* const kModel = R"(
channels, blocks, n = int(args[0]), int(args[1]), int(args[2])
step, width, invert, m, d0, d1 = (float(a) for a in args[3:9])
count = blocks * n
x = data.reshape(channels, count).astype(np.float32).astype(np.float64)
offsets = [0.0]
for c in range(1, channels):
    o = offsets[-1] + width
    offsets.append(o + 1.0 if o < 0 else o)
i = np.arange(count)
out = []
level = np.sqrt(np.mean(x * x, axis=0))
follower = np.clip(level / (m * m), 0.0, 1.0)
depth = np.full(count, d1)
depth[:n] = d0 + np.arange(n) * (d1 - d0) / n
for c in range(channels):
    phase = i * step + offsets[c]
    lfo = (np.sin(2 * np.pi * phase) + 1.0) * 0.5
    if invert > 0.5:
        lfo = 1.0 - lfo
    if d0 >= 0:
        lfo = lfo + (follower - lfo) * depth
    out.append(lfo)
emit(np.concatenate(out))
)";

void ExpectModel(const ControlRun& run, int32_t channels, int32_t blocks, const std::vector<float>& input, double width,
                 bool invert, double m, double d0, double d1, double tolerance)
{
    const std::vector<double> model =
        RTest::RunNumpy(kModel, std::vector<double>(input.begin(), input.end()),
                        {std::to_string(channels), std::to_string(blocks), std::to_string(kBlock),
                         Exact(4.0 / kRate), Exact(width), invert ? "1" : "0", Exact(m), Exact(d0), Exact(d1)});
    const size_t count = static_cast<size_t>(kBlock) * blocks;
    ASSERT_EQ(model.size(), count * channels);
    for (int32_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < count; ++i)
            ASSERT_NEAR(run.signals[c][i], model[c * count + i], tolerance) << "channel " << c << " sample " << i;
}

}  // namespace

// The LFO alone: the default sine at 4 Hz through (R + 1) / 2, the channels "LFOPhaseDiff" apart
// (0.75: 0, 0.75, 1.5; -0.25: 0, 0.75, 0.5), inverted or not. The first sample of the first
// block reads phase 0, each block goes on where the last ended.
TEST(RSweeperControlSignalTest, TheLFOMatchesANumpySineModelSampleBySample)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kChannels = 3, kBlocks = 40;
    const std::vector<float> silence(kChannels * kBlocks * kBlock, 0.0f);
    const struct
    {
        double width;
        bool invert;
    } cases[] = {{0.0, false}, {0.75, false}, {-0.25, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width << (c.invert ? " inverted" : ""));
        auto module = MakeSweeper(kChannels);
        SetReal(module->LFOPhaseDiff, c.width);
        module->LFOInvert.SetState(c.invert);
        module->ProcessReset();
        const ControlRun run = RunBlocks(*module, kChannels, kBlocks, silence);
        EXPECT_EQ(run.shared[0], c.width == 0.0 ? 1 : 0);
        // The probe's value: the last sample of the first block, phase 63 x 4 / 48000.
        const double expected = 0.5 * (std::sin(2.0 * M_PI * 63.0 * 4.0 / kRate) + 1.0);
        EXPECT_NEAR(run.signals[0][kBlock - 1], c.invert ? 1.0 - expected : expected, 2e-6);
        ExpectModel(run, kChannels, kBlocks, silence, c.width, c.invert, 1.0, -1.0, -1.0, 2e-6);
    }
}

// The follower: the mean square of the channels through the detector, / "FollowerMax"^2,
// clamped to 0..1 (FollowerMax 0.5 makes loud stretches clamp); depth 1 replaces the LFO with
// one signal even with a phase difference; a constant 0.4 blends; a ramp 0.2 -> 0.6 blends along
// the ramp in the first block; depth 0 keeps the LFO alone. Through the side chain the follower
// measures the side chain (the main input is silent there).
TEST(RSweeperControlSignalTest, TheFollowerAndItsDepthMatchANumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kChannels = 2, kBlocks = 12;
    const int32_t count = kBlocks * kBlock;
    std::vector<float> loud = Noise(kChannels * count, 5, 0.5f);
    for (int32_t i = 0; i < count / 2; ++i)  // a quieter first half for levels below the clamp
        for (int32_t c = 0; c < kChannels; ++c)
            loud[c * count + i] *= 0.2f;
    const std::vector<float> silence(loud.size(), 0.0f);
    const struct
    {
        double d0, d1;
        bool sideChain;
    } cases[] = {{1.0, 1.0, false}, {0.4, 0.4, false}, {0.2, 0.6, false}, {0.0, 0.0, false}, {0.4, 0.4, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth " << c.d0 << " -> " << c.d1 << (c.sideChain ? " side chain" : ""));
        auto module = MakeSweeper(kChannels);
        module->FollowerEnabled.SetState(true);
        module->FollowerSideChain.SetState(c.sideChain);
        for (RRealParameter* p : {&module->FollowerAttack, &module->FollowerRelease, &module->FollowerRMS})
            Edit(*module, *p, 0.0);
        Edit(*module, module->FollowerMax, 0.5);
        Edit(*module, module->LFOPhaseDiff, 0.25);
        SetReal(module->FollowerDepth, c.d0);
        module->FollowerDepth.MoveRampStart(c.d0);
        SetReal(module->FollowerDepth, c.d1);
        module->ProcessReset();
        const ControlRun run = c.sideChain ? RunBlocks(*module, kChannels, kBlocks, silence, &loud)
                                    : RunBlocks(*module, kChannels, kBlocks, loud);
        EXPECT_EQ(run.shared[1], c.d1 == 1.0 ? 1 : 0);
        ExpectModel(run, kChannels, kBlocks, loud, 0.25, false, 0.5, c.d0, c.d1, 2e-5);
    }
}

// "LFOOverride" moved from "Off" acts from the block after: the first block still ramps from
// -1.1 (off, so the LFO plays), the next holds (v + 1) / 2 whatever the shape: 0 at -1, 0.5 at 0,
// 1 at 1.
TEST(RSweeperControlSignalTest, TheOverrideHoldsTheControlFromTheBlockAfterItLeavesOff)
{
    for (const double v : {-1.0, 0.0, 1.0})
    {
        SCOPED_TRACE(v);
        auto module = MakeSweeper(2);
        Edit(*module, module->LFOPhaseDiff, 0.5);
        Edit(*module, module->LFOOverride, v);
        const std::vector<float> silence(2 * 3 * kBlock, 0.0f);
        const ControlRun run = RunBlocks(*module, 2, 3, silence);
        // Block 0: the LFO, channel 1 half a cycle from channel 0.
        for (int32_t i = 0; i < kBlock; ++i)
        {
            const double expected = 0.5 * (std::sin(2.0 * M_PI * i * 4.0 / kRate) + 1.0);
            ASSERT_NEAR(run.signals[0][i], expected, 2e-6) << i;
            ASSERT_NEAR(run.signals[1][i], 1.0 - expected, 2e-6) << i;
        }
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = kBlock; i < 3 * kBlock; ++i)
                ASSERT_EQ(run.signals[c][i], static_cast<float>((v + 1.0) * 0.5)) << c << " " << i;
    }
}

// "Trim" lifts the resting point: (m - T) / (1 - T) clamped; at 1 only a control of exactly 1
// reaches the top, and nothing becomes NaN.
TEST(RSweeperControlSignalTest, TrimMapsTheControlAndAtOneKeepsOnlyExactOnes)
{
    const float m[] = {0.0f, 0.25f, 0.5f, 0.75f, 0.99999994f, 1.0f};
    float t[6];
    const struct
    {
        float trim;
        float expected[6];
    } cases[] = {
        {0.0f, {0.0f, 0.25f, 0.5f, 0.75f, 0.99999994f, 1.0f}},
        {0.5f, {0.0f, 0.0f, 0.0f, 0.5f, 0.9999999f, 1.0f}},
        {1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases)
    {
        RSweeperPlugin::TrimControl(m, t, 6, c.trim);
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_NEAR(t[i], c.expected[i], 1e-7) << "trim " << c.trim << " at " << m[i];
    }

    // Through the module: the override at 1 (control exactly 1) and at 0.9 with Trim 1; the
    // audio stays finite.
    for (const double v : {1.0, 0.9})
    {
        auto module = MakeSweeper(2);
        Edit(*module, module->Filters[0].Trim, 1.0);
        Edit(*module, module->Filters[0].FRange, 1.0);
        Edit(*module, module->LFOOverride, v);
        const std::vector<float> noise = Noise(2 * 4 * kBlock, 3, 0.5f);
        RunBlocks(*module, 2, 4, noise);
        std::vector<float> a(kBlock), b(kBlock);
        float* in[2] = {const_cast<float*>(noise.data()), const_cast<float*>(noise.data()) + 4 * kBlock};
        float* o[2] = {a.data(), b.data()};
        module->ProcessBasicPlugin(in, o, kBlock);
        for (int32_t i = 0; i < kBlock; ++i)
            ASSERT_TRUE(std::isfinite(a[i]) && std::isfinite(b[i])) << "override " << v << " sample " << i;
    }
}

// With every channel modulated alike and "Panorama" 0 the LFO is rendered once and each filter
// runs once for all channels; a phase difference or a panorama offset runs one per channel.
TEST(RSweeperControlSignalTest, IdenticalModulationSharesTheRenderAndTheFilterCall)
{
    const struct
    {
        double width, panorama;
        int32_t renders, calls;
    } cases[] = {{0.0, 0.0, 1, 1}, {0.25, 0.0, 2, 2}, {0.0, 12.0, 1, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " panorama " << c.panorama);
        auto module = MakeSweeper(2);
        module->Filters[1].FilterEnabled.SetState(true);
        Edit(*module, module->LFOPhaseDiff, c.width);
        for (RSweeperFilterParameters& f : module->Filters)
            Edit(*module, f.Panorama, c.panorama);
        const std::vector<float> noise = Noise(2 * 2 * kBlock, 9, 0.5f);
        RunBlocks(*module, 2, 2, noise);  // the second block: the panorama no longer moving
        const RSweeperPlugin::BlockWork& work = module->GetLastBlockWork();
        EXPECT_EQ(work.lfoRenders, c.renders);
        EXPECT_EQ(work.filterCalls[0], c.calls);
        EXPECT_EQ(work.filterCalls[1], c.calls);
    }
}

// The host's "Shape - Shape" entry drives the LFO's generator: moved to "Triangle" between
// blocks, the next block re-renders the table (allocating nothing) and the control signal
// follows a triangle from there.
TEST(RSweeperControlSignalTest, TheShapeParameterReshapesTheLFO)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kBlocks = 20;
    auto module = MakeSweeper(1);
    const std::vector<float> silence(kBlocks * kBlock, 0.0f);
    RunBlocks(*module, 1, 1, silence);  // warm-up
    module->RefreshHostParameterList(true);
    RParameter* shape = nullptr;
    for (int32_t i = 0; i < module->GetHostParameterCount(); ++i)
        if (std::string(module->GetHostParameter(i)->name) == "Shape - Shape")
            shape = module->GetHostParameter(i)->parameter;
    ASSERT_NE(shape, nullptr);
    module->Generator.InterpolateShapeChanges = false;
    shape->SetNormalizedValue(1.0 / 15.0);
    shape->ApplyNormalizedValue(1.0 / 15.0);
    // The block that re-renders the table, counted alone; then the rest.
    std::vector<float> first(kBlock), out(kBlock);
    float* in[2] = {const_cast<float*>(silence.data()), nullptr};
    float* o[1] = {out.data()};
    {
        RTest::RAllocationCounter counter;
        module->ProcessBasicPlugin(in, o, kBlock);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    std::copy(module->GetControlSignal(0), module->GetControlSignal(0) + kBlock, first.begin());
    ControlRun run = RunBlocks(*module, 1, kBlocks - 1, silence);
    run.signals[0].insert(run.signals[0].begin(), first.begin(), first.end());
    const std::vector<double> model = RTest::RunNumpy(R"(
n, count, step = int(args[0]), int(args[1]), float(args[2])
p = np.mod((np.arange(count) + n) * step, 1.0)
tri = np.where(p < 0.25, 4 * p, np.where(p < 0.75, 2 - 4 * p, 4 * p - 4))
emit((tri + 1) * 0.5)
)",
                                                      {}, {std::to_string(kBlock), std::to_string(kBlocks * kBlock),
                                                           Exact(4.0 / kRate)});
    ASSERT_EQ(model.size(), run.signals[0].size());
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_NEAR(run.signals[0][i], model[i], 2e-6) << i;
}
