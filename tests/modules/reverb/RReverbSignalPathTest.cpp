#include "modules/reverb/RBriskReverbPlugin.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RRandom48.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RXmlElement.h"
#include "platform/RModuleFile.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

using Buffers = std::vector<std::vector<float>>;

Buffers Noise(int32_t channels, int32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Buffers b(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(count)));
    for (auto& channel : b)
        for (float& x : channel)
            x = uniform(random);
    return b;
}

// Runs `in` through the module in blocks of `block` samples (side chain silent).
Buffers RunBlocks(RBriskReverbPlugin& module, const Buffers& in, int32_t block)
{
    const int32_t channels = static_cast<int32_t>(in.size());
    const int32_t count = static_cast<int32_t>(in[0].size());
    Buffers out(in.size(), std::vector<float>(static_cast<size_t>(count)));
    std::vector<float> silence(static_cast<size_t>(count), 0.0f);
    for (int32_t start = 0; start < count; start += block)
    {
        const int32_t n = std::min(block, count - start);
        std::vector<float*> inputs, outputs;
        for (int32_t c = 0; c < channels; ++c)
            inputs.push_back(const_cast<float*>(in[static_cast<size_t>(c)].data()) + start);
        for (int32_t c = 0; c < channels; ++c)
            inputs.push_back(silence.data() + start);
        for (int32_t c = 0; c < channels; ++c)
            outputs.push_back(out[static_cast<size_t>(c)].data() + start);
        module.ProcessBasicPlugin(inputs.data(), outputs.data(), n);
    }
    return out;
}

// The host entry points' flush-to-zero mode for the scope, restored after.
struct RFlushToZeroScope
{
    RFlushToZeroScope() { RPlatform::SetDenormalsAreZeroAndFlushToZero(); }
    ~RFlushToZeroScope() { _mm_setcsr(saved); }
    const unsigned int saved = _mm_getcsr();
};

void Reset(RBriskReverbPlugin& module)
{
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// The configurations the standard checks run with.
struct Configuration
{
    const char* name;
    int32_t eq0Location;  // -1: off
    int32_t eq1Location;
    bool dynamics;
    bool pre;
};

constexpr uint64_t kTapSeed = 0x1234567;

const Configuration kConfigurations[] = {
    {"plain", -1, -1, false, false},
    {"eq input", 0, 1, false, false},
    {"eq reverb", 2, 3, true, false},
    {"eq output, dynamics pre", 4, 4, true, true},
    {"eq input after dynamics", 1, 0, true, true},
};

std::unique_ptr<RBriskReverbPlugin> MakeConfigured(const Configuration& c, int32_t channels, double rate,
                                                   int32_t maxBlock = 512)
{
    RRandom48::SetSeed(kTapSeed);  // the same tap defaults in every module made here
    auto module = MakeBasicModule<RBriskReverbPlugin>(channels, rate, maxBlock);
    for (int32_t i = 0; i < 2; ++i)
    {
        const int32_t location = i == 0 ? c.eq0Location : c.eq1Location;
        RReverbEqualizerStage& stage = module->EqualizerStages[i];
        stage.Enable.SetState(location >= 0);
        if (location >= 0)
            stage.LocationChoice.GetValue().SetIndex(location);
        SetReal(*stage.HighPassFrequencyParameter, std::log10(300.0));
        stage.HighPassTypeParameter->GetValue().SetIndex(3);
    }
    module->DynamicsStage.Dynamics.SetState(c.dynamics);
    module->DynamicsStage.Pre.SetState(c.pre);
    module->DynamicsStage.Compressor.SetState(true);
    SetReal(module->DynamicsStage.CompThreshold, 0.3);
    module->ProcessReset();
    Reset(*module);
    // The new curve shape is built by a worker: every module made here starts with it, whatever
    // the worker's speed.
    module->DynamicsStage.WaitForCurve();
    return module;
}

using RMaker = std::function<std::unique_ptr<RBriskReverbPlugin>(double rate, int32_t maxBlock)>;

// The standard module checks on modules from `make`: one block equals the same block split; at
// each rate a silent 10 s tail stays finite and free of denormals (in the flush-to-zero mode the
// host entry points set); save, load and save again gives identical bytes.
void RunStandardChecks(const RMaker& make, std::initializer_list<double> rates)
{
    const Buffers in = Noise(2, 2048, 7);
    auto whole = make(48000.0, 2048);
    auto split = make(48000.0, 2048);
    const Buffers a = RunBlocks(*whole, in, 2048);
    const Buffers b = RunBlocks(*split, in, 100);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            ASSERT_NEAR(a[ch][i], b[ch][i], 1e-5) << ch << " " << i;

    const RFlushToZeroScope flushToZero;
    for (double rate : rates)
    {
        auto module = make(rate, 512);
        RunBlocks(*module, Noise(2, 4096, 3), 512);
        const Buffers tail = RunBlocks(*module, Buffers(2, std::vector<float>(static_cast<size_t>(rate * 10.0))), 512);
        for (const auto& channel : tail)
            for (float x : channel)
                ASSERT_TRUE(std::isfinite(x) && (x == 0.0f || std::fabs(x) >= 1.17549435e-38f)) << rate;
    }

    auto loaded = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    RXmlElement root("State");
    whole->StoreLock(RStorer{1, &root});
    loaded->StoreLock(RStorer{0, &root});
    EXPECT_EQ(SavedBytes(*loaded), SavedBytes(*whole));
}

TEST(RReverbSignalPathTest, StandardModuleChecksInEveryStageConfiguration)
{
    for (const Configuration& c : kConfigurations)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MakeConfigured(c, 2, 48000.0)->LateGenerators[0].Active);  // LR 1 runs in each
        const RMaker make = [&c](double rate, int32_t maxBlock) { return MakeConfigured(c, 2, rate, maxBlock); };
        if (std::string(c.name) == "eq reverb")
            RunStandardChecks(make, {44100.0, 96000.0, 192000.0});
        else
            RunStandardChecks(make, {44100.0});
    }
}

TEST(RReverbSignalPathTest, StandardModuleChecksWithTheEarlyGenerators)
{
    // ER 1 alone in each mode, with its modulation, predelay and both filters on.
    for (int32_t mode = 0; mode < RReverbEarlyGenerator::kModeCount; ++mode)
    {
        SCOPED_TRACE(mode);
        RunStandardChecks(
            [mode](double rate, int32_t maxBlock) {
                RRandom48::SetSeed(kTapSeed);
                auto module = MakeBasicModule<RBriskReverbPlugin>(2, rate, maxBlock);
                // Offline: the lines of the mode chosen after the set-up grow in the block, so
                // that split blocks grow them where one block does.
                module->processingFlags |= RAudioPlugin::kOffline;
                RReverbEarlyGenerator& e = module->EarlyGenerators[0];
                e.ModeE.GetValue().SetIndex(mode);
                e.ModulationE.SetState(true);
                e.HPE.SetState(true);
                e.LPE.SetState(true);
                // Steady from the start: a value that moved glides over its first block.
                SetReal(e.HPEF, 2.0);
                e.HPEF.MoveRampStart(2.0);
                SetReal(e.LPEF, 3.7);
                e.LPEF.MoveRampStart(3.7);
                SetReal(e.PredelayE, 0.003);
                module->LateGenerators[0].Late.SetState(false);
                module->ProcessReset();
                return module;
            },
            {192000.0});
    }
    // All four on, serial, in different modes.
    RunStandardChecks(
        [](double rate, int32_t maxBlock) {
            auto module = MakeBasicModule<RBriskReverbPlugin>(2, rate, maxBlock);
            module->processingFlags |= RAudioPlugin::kOffline;
            for (int32_t g = 0; g < 4; ++g)
            {
                RReverbEarlyGenerator& e = module->EarlyGenerators[g];
                e.Switch.SetState(true);
                e.ModeE.GetValue().SetIndex(2 * g);
                SetReal(e.InputE, 1.0);
            }
            module->ProcessReset();
            return module;
        },
        {44100.0, 96000.0, 192000.0});
}

TEST(RReverbSignalPathTest, TheModuleMixWithoutGenerators)
{
    const Buffers in = Noise(2, 1024, 11);
    // DryWet 0 returns the input bit for bit; DryWet 1 gives silence (no generator runs).
    auto module = MakeConfigured(kConfigurations[1], 2, 48000.0);
    module->EarlyGenerators[0].Switch.SetState(false);
    module->LateGenerators[0].Late.SetState(false);
    module->ProcessReset();
    SetReal(module->DryWet, 0.0);
    module->DryWet.MoveRampStart(0.0);
    const Buffers dry = RunBlocks(*module, in, 512);
    EXPECT_EQ(dry, in);
    SetReal(module->DryWet, 1.0);
    module->DryWet.MoveRampStart(1.0);
    for (const auto& channel : RunBlocks(*module, in, 512))
        for (float x : channel)
            ASSERT_EQ(x, 0.0f);

    // In place (inputs sharing the outputs' storage): the dry signal survives the clearing.
    auto inPlace = MakeConfigured(kConfigurations[0], 2, 48000.0);
    SetReal(inPlace->DryWet, 0.0);
    inPlace->DryWet.MoveRampStart(0.0);
    Buffers buffers = in;
    std::vector<float> silence(512, 0.0f);
    float* io[4] = {buffers[0].data(), buffers[1].data(), silence.data(), silence.data()};
    inPlace->ProcessBasicPlugin(io, io, 512);
    EXPECT_EQ(std::vector<float>(buffers[0].begin(), buffers[0].begin() + 512),
              std::vector<float>(in[0].begin(), in[0].begin() + 512));

    // An equalizer at "Output" acts on the mixed signal even at DryWet 0.
    auto output = MakeConfigured(kConfigurations[3], 2, 48000.0);
    SetReal(output->DryWet, 0.0);
    output->DryWet.MoveRampStart(0.0);
    EXPECT_NE(RunBlocks(*output, in, 512), in);
}

TEST(RReverbSignalPathTest, AfterWarmUpTheBlockAllocatesNothing)
{
    for (const Configuration& c : kConfigurations)
    {
        SCOPED_TRACE(c.name);
        auto module = MakeConfigured(c, 2, 48000.0);
        Buffers in = Noise(2, 512, 5), out = in;
        std::vector<float> silence(512, 0.0f);
        float* inputs[4] = {in[0].data(), in[1].data(), silence.data(), silence.data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        module->ProcessBasicPlugin(inputs, outputs, 512);
        RTest::RAllocationCounter counter;
        module->ProcessBasicPlugin(inputs, outputs, 512);
        module->ProcessBasicPlugin(inputs, outputs, 256);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

TEST(RReverbSignalPathTest, InputAndCrossMix)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(3, 48000.0);
    RMixParameter input(RMixValue::Texts::PreviousDry);
    input.GetValue().SetRange(0.0, 2.0);
    RRealParameterPlain cross;
    cross.GetValue().SetRange(0.0, 2.0);
    std::vector<float> a0{1, 2}, a1{3, 5}, a2{7, 9}, b0{10, 20}, b1{30, 40}, b2{50, 60};
    std::vector<float> o0(2), o1(2), o2(2);
    float* a[3] = {a0.data(), a1.data(), a2.data()};
    float* b[3] = {b0.data(), b1.data(), b2.data()};
    float* o[3] = {o0.data(), o1.data(), o2.data()};
    EXPECT_FALSE(module->MixGeneratorInput(&input, cross, a, b, o, 2));

    SetReal(cross, 2.0);  // swaps a pair; the odd channel passes
    ASSERT_TRUE(module->MixGeneratorInput(&input, cross, a, b, o, 2));
    EXPECT_EQ(o0, a1);
    EXPECT_EQ(o1, a0);
    EXPECT_EQ(o2, a2);
    SetReal(cross, 1.0);  // the mean
    ASSERT_TRUE(module->MixGeneratorInput(&input, cross, a, b, o, 2));
    EXPECT_EQ(o0, (std::vector<float>{2, 3.5f}));
    EXPECT_EQ(o1, (std::vector<float>{2, 3.5f}));
    SetReal(cross, 0.0);
    SetReal(input, 1.0);  // both at 0.70710677
    ASSERT_TRUE(module->MixGeneratorInput(&input, cross, a, b, o, 2));
    EXPECT_FLOAT_EQ(o2[0], (7 + 50) * 0.70710677f);
    SetReal(input, 2.0);  // only the previous signal
    ASSERT_TRUE(module->MixGeneratorInput(&input, cross, a, b, o, 2));
    EXPECT_EQ(o0, b0);
}

TEST(RReverbSignalPathTest, TheMidSideEqualizerWorksOnChannelsZeroAndOneOnly)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(4, 48000.0);
    RReverbEqualizerStage& stage = module->EqualizerStages[1];
    stage.Enable.SetState(true);
    SetReal(*stage.HighPassFrequencyParameter, std::log10(2000.0));
    // Left = right: the side is silent and stays so; the mid is filtered.
    Buffers in = Noise(4, 512, 9);
    in[1] = in[0];
    Buffers work = in;
    float* b[4] = {work[0].data(), work[1].data(), work[2].data(), work[3].data()};
    module->ProcessEqualizerStage(1, b, nullptr, 512);
    EXPECT_EQ(work[2], in[2]);
    EXPECT_EQ(work[3], in[3]);
    EXPECT_NE(work[0], in[0]);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(work[0][i], work[1][i], 1e-6) << i;
}

TEST(RReverbSignalPathTest, TheEqualizerStagesRunOnTheEngineParameters)
{
    // The engine's creators made the stage's bands and common parameters: the soft saturation
    // shapes a loud signal, the band blocks edit the engine's bands.
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    RReverbEqualizerStage& stage = module->EqualizerStages[0];
    EXPECT_EQ(stage.GetBandCount(), RReverbEqualizerStage::kBandCount);
    EXPECT_EQ(stage.GetBandEditor().GetBlockCount(), RReverbEqualizerStage::kBandCount);
    stage.Enable.SetState(true);
    const auto run = [&](double saturation) {
        SetReal(stage.SoftSaturationParameter, saturation);
        stage.SoftSaturationParameter.MoveRampStart(saturation);
        Buffers work(2, std::vector<float>(512));
        for (size_t i = 0; i < 512; ++i)
            work[0][i] = work[1][i] = 0.9f * std::sin(0.05f * static_cast<float>(i));
        float* b[2] = {work[0].data(), work[1].data()};
        module->ProcessEqualizerStage(0, b, nullptr, 512);
        module->ProcessEqualizerStage(0, b, nullptr, 512);
        return work[0];
    };
    const std::vector<float> clean = run(0.0);
    const std::vector<float> saturated = run(1.0);
    double difference = 0.0;
    for (size_t i = 0; i < clean.size(); ++i)
        difference = std::max(difference, static_cast<double>(std::fabs(clean[i] - saturated[i])));
    EXPECT_GT(difference, 1e-3);

    // A stored high-pass and a band edit come back through the engine's own element.
    SetReal(*stage.HighPassFrequencyParameter, std::log10(500.0));
    SetReal(stage.GetBandEditor().GetBlock(2).Gain, -6.0);
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    auto loaded = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    loaded->StoreLock(RStorer{0, &root});
    EXPECT_NEAR(loaded->EqualizerStages[0].HighPassFrequencyParameter->GetParameterValue(), std::log10(500.0), 1e-12);
    EXPECT_DOUBLE_EQ(loaded->EqualizerStages[0].GetBand(2).Y, -6.0);
}

TEST(RReverbSignalPathTest, AGlidingFilterFrequencyResetsTheCoefficientsEvery32Samples)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(1, 48000.0);
    RRealParameterPlain frequency, q;
    frequency.GetValue().SetRange(1.0, 5.0);
    q.GetValue().SetRange(0.1, 10.0);
    SetReal(frequency, 3.0);
    frequency.MoveRampStart(3.0);
    SetReal(q, 0.7);
    q.MoveRampStart(0.7);
    // Steady: one section for the whole block, the same as a biquad run directly.
    std::vector<float> x = Noise(1, 100, 2)[0], y = x, expected(100);
    float* buffers[1] = {y.data()};
    BiquadState state{};
    module->ProcessGeneratorFilter(frequency, q, 5, buffers, 100, &state);
    RBiquad section;
    RBiquad::Setup(section, 5, 0.0, 1000.0, 48000.0, 0.7);
    BiquadState direct{};
    BiquadProcess(section, direct, x.data(), expected.data(), 100);
    EXPECT_EQ(y, expected);

    // Gliding from 3 to 4 (1 kHz to 10 kHz) over 100 samples: chunks of 32, 32, 32 and 4 with
    // 10^(3 + k 0.32) Hz.
    SetReal(frequency, 4.0);
    y = x;
    BiquadState gliding{};
    module->ProcessGeneratorFilter(frequency, q, 5, buffers, 100, &gliding);
    BiquadState reference{};
    for (int32_t k = 0; k < 4; ++k)
    {
        RBiquad::Setup(section, 5, 0.0, std::pow(10.0, 3.0 + k * 0.32), 48000.0, 0.7);
        const int32_t n = k < 3 ? 32 : 4;
        BiquadProcess(section, reference, x.data() + 32 * k, expected.data() + 32 * k, n);
    }
    EXPECT_EQ(y, expected);
    EXPECT_EQ(frequency.GetRampStart(), 4.0);
}

std::string ExactText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The input modulation as a numpy model: a sine-swept delay of 3 - m_k samples read with
// Catmull-Rom interpolation from a ring of length L (float32 ring and interpolation).
const char* const kModulationModel = R"(
L = int(args[0]); f = float(args[1]); inc = float(args[2]); phi = float(args[3])
n = len(x); ring = np.zeros(L, dtype=np.float32); w = 0; out = np.zeros(n, dtype=np.float32)
m = (np.sin(phi + np.arange(n) * inc) - 1.0) * f
for k in range(n):
    pos = (L - 3) + m[k]; j = int(pos); t = np.float32(pos - j); p = L + w + j
    y0, y1, y2, y3 = ring[(p - 1) % L], ring[p % L], ring[(p + 1) % L], ring[(p + 2) % L]
    c1 = (y2 - y0) * np.float32(0.5); c2 = y0 - np.float32(2.5) * y1 + np.float32(2) * y2 - y3 * np.float32(0.5)
    c3 = (y3 - y0) * np.float32(0.5) + np.float32(1.5) * (y1 - y2)
    out[k] = y1 + t * (c1 + t * (c2 + t * c3)); ring[w] = np.float32(x[k]); w = (w + 1) % L
emit(out.astype(np.float64)))";

TEST(RReverbSignalPathTest, TheInputModulationFollowsANumpyModel)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(1, 96000.0);
    ASSERT_EQ(module->MaxModulationDepth, 480);
    RReverbModulationLines lines;
    lines.Setup(1, module->MaxModulationDepth);
    RRealParameterPlain depth, rate;
    rate.GetValue().SetRange(0.0, 100.0);
    SetReal(rate, 7.0);
    // Depth 0: nothing written, the phase frozen.
    std::vector<float> x = Noise(1, 4096, 4)[0], y(4096, 0.0f);
    std::vector<double> phases(4096);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    lines.phase = 0.25;
    EXPECT_FALSE(module->ModulateGeneratorInput(lines, depth, rate, in, out, phases.data(), 4096));
    EXPECT_EQ(lines.phase, 0.25);

    // Depth 1 at 96 kHz: delays from 3 to 963 samples.
    SetReal(depth, 1.0);
    double samples = 0.0;
    ASSERT_TRUE(module->ModulateGeneratorInput(lines, depth, rate, in, out, phases.data(), 4096, &samples));
    EXPECT_EQ(samples, 480.0);
    const double increment = 2.0 * 3.141592653589793 * 7.0 / 96000.0;
    EXPECT_NEAR(lines.phase, std::fmod(0.25 + 4096 * increment, 2.0 * 3.141592653589793), 1e-9);
    const std::vector<double> model = RTest::RunNumpy(
        kModulationModel, std::vector<double>(x.begin(), x.end()),
        {std::to_string(lines.GetLength()), "480", ExactText(increment), "0.25"});
    ASSERT_EQ(model.size(), y.size());
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], model[i], 2e-5) << i;

    // A frozen phase at the ends of the sweep: an impulse comes out 963 and 3 samples later.
    SetReal(rate, 0.0);
    for (const auto& [phase, delay] : {std::pair{-1.5707963267948966, 963}, std::pair{1.5707963267948966, 3}})
    {
        lines.Setup(1, module->MaxModulationDepth);
        lines.phase = phase;
        std::vector<float> impulse(1024, 0.0f), response(1024, 0.0f);
        impulse[0] = 1.0f;
        float* i1[1] = {impulse.data()};
        float* o1[1] = {response.data()};
        ASSERT_TRUE(module->ModulateGeneratorInput(lines, depth, rate, i1, o1, phases.data(), 1024));
        for (int32_t k = 0; k < 1024; ++k)
            ASSERT_NEAR(response[static_cast<size_t>(k)], k == delay ? 1.0f : 0.0f, 1e-6) << delay << " " << k;
    }
}

TEST(RReverbSignalPathTest, TheGlobalPredelayDelaysTheWholeReverberation)
{
    // Predelay 0.01 s at 44.1 kHz: the reverberation of an impulse arrives exactly 441 samples
    // later; the dry path is not delayed.
    const auto run = [](double predelay) {
        auto module = MakeConfigured(kConfigurations[0], 2, 44100.0, 2048);
        SetReal(module->Predelay, predelay);
        SetReal(module->DryWet, 1.0);
        module->DryWet.MoveRampStart(1.0);
        Buffers in(2, std::vector<float>(2048, 0.0f));
        in[0][0] = in[1][0] = 1.0f;
        return RunBlocks(*module, in, 2048);
    };
    const Buffers plain = run(0.0);
    const Buffers delayed = run(0.01);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (size_t i = 0; i < 441; ++i)
            ASSERT_EQ(delayed[ch][i], 0.0f) << i;
        for (size_t i = 441; i < 2048; ++i)
            ASSERT_EQ(delayed[ch][i], plain[ch][i - 441]) << i;
    }

    // The right delay has its whole range from the set-up: moving it allocates nothing.
    auto module = MakeConfigured(kConfigurations[0], 2, 192000.0);
    Buffers noise = Noise(2, 512, 8), out = noise;
    std::vector<float> silence(512, 0.0f);
    float* inputs[4] = {noise[0].data(), noise[1].data(), silence.data(), silence.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    module->ProcessBasicPlugin(inputs, outputs, 512);
    RTest::RAllocationCounter counter;
    for (double d : {0.1, -0.1, 0.05})
    {
        SetReal(module->RightDelay, d);
        module->ProcessBasicPlugin(inputs, outputs, 512);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RReverbSignalPathTest, TheStereoToolsActOnTheReverberation)
{
    // Each tool against the same module without it (fully wet, so only the reverberation shows).
    const Buffers in = Noise(4, 1024, 12);
    const auto run = [&in](int32_t channels, const std::function<void(RBriskReverbPlugin&)>& tool) {
        auto module = MakeConfigured(kConfigurations[0], channels, 48000.0);
        SetReal(module->DryWet, 1.0);
        module->DryWet.MoveRampStart(1.0);
        tool(*module);
        return RunBlocks(*module, Buffers(in.begin(), in.begin() + channels), 512);
    };
    const Buffers plain = run(2, [](RBriskReverbPlugin&) {});
    ASSERT_NE(plain[0], plain[1]);

    // RightDelay 1 ms: the right channel only, by rint(48000 x 0.001) = 48 samples; -1 ms the
    // left channel.
    for (double d : {0.001, -0.001})
    {
        const Buffers delayed = run(2, [d](RBriskReverbPlugin& m) { SetReal(m.RightDelay, d); });
        const size_t moved = d > 0.0 ? 1 : 0;
        EXPECT_EQ(delayed[1 - moved], plain[1 - moved]);
        for (size_t i = 0; i < 48; ++i)
            ASSERT_EQ(delayed[moved][i], 0.0f) << i;
        for (size_t i = 48; i < 1024; ++i)
            ASSERT_EQ(delayed[moved][i], plain[moved][i - 48]) << i;
    }

    const Buffers swapped = run(2, [](RBriskReverbPlugin& m) { m.SwapLR.SetState(true); });
    EXPECT_EQ(swapped[0], plain[1]);
    EXPECT_EQ(swapped[1], plain[0]);
    const Buffers mid = run(2, [](RBriskReverbPlugin& m) { m.Mid.SetState(true); });
    const Buffers side = run(2, [](RBriskReverbPlugin& m) { m.Side.SetState(true); });
    for (size_t i = 0; i < 1024; ++i)
    {
        ASSERT_NEAR(mid[0][i], 0.5f * (plain[0][i] + plain[1][i]), 1e-6) << i;
        ASSERT_EQ(mid[1][i], mid[0][i]) << i;
        ASSERT_NEAR(side[0][i], 0.5f * (plain[0][i] - plain[1][i]), 1e-6) << i;
        ASSERT_EQ(side[1][i], side[0][i]) << i;
    }

    // Four channels with Mid on: channels 2 and 3 fall silent.
    const Buffers four = run(4, [](RBriskReverbPlugin& m) { m.Mid.SetState(true); });
    for (size_t ch = 2; ch < 4; ++ch)
        for (float x : four[ch])
            ASSERT_EQ(x, 0.0f);
}

TEST(RReverbSignalPathTest, EverySetUpGivesTheGeneratorsTheSameSeedSequence)
{
    // The modulation phases of ER 1..4, then LR 1..6: the first ten values of the 48-bit
    // sequence from 660968245 (h / 2^32 of each step's upper 32 bits, computed with Python).
    const double expected[10] = {0.41715546627528965, 0.3166988173034042, 0.9845555364154279, 0.7046463042497635,
                                 0.5610427160281688,  0.1653654184192419, 0.9312872264999896, 0.9891911020968109,
                                 0.5803856335114688,  0.9496149870101362};
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        for (int32_t g = 0; g < 4; ++g)
            EXPECT_DOUBLE_EQ(module->EarlyGenerators[g].ModulationLines.phase, expected[g]) << g;
        for (int32_t g = 0; g < 6; ++g)
            EXPECT_DOUBLE_EQ(module->LateGenerators[g].ModulationLines.phase, expected[4 + g]) << g;
        // The block moves the phases; the next set-up starts the sequence again.
        module->EarlyGenerators[0].ModulationE.SetState(true);
        Buffers in = Noise(2, 512, 5);
        RunBlocks(*module, in, 512);
        module->Setup();
    }
}

TEST(RReverbSignalPathTest, SetUpSizesAndTheSilenceTail)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(3, 96000.0);
    EXPECT_EQ(module->MaxModulationDepth, 480);
    auto low = MakeBasicModule<RBriskReverbPlugin>(2, 44100.0);
    EXPECT_EQ(low->MaxModulationDepth, 220);
    SetReal(low->Predelay, 0.5);
    EXPECT_EQ(low->GetSilenceTailLength(), 22050);

    // With three channels equalizer stage 0 filters all three (stage 1 keeps to two, tested
    // above).
    RReverbEqualizerStage& stage = module->EqualizerStages[0];
    stage.Enable.SetState(true);
    SetReal(*stage.HighPassFrequencyParameter, std::log10(3000.0));
    const Buffers in = Noise(3, 512, 4);
    Buffers work = in;
    float* b[3] = {work[0].data(), work[1].data(), work[2].data()};
    module->ProcessEqualizerStage(0, b, nullptr, 512);
    EXPECT_NE(work[2], in[2]);

    // Predelay plus the PredelayL of the active late generators only; early predelays do not
    // count: (0.25 + 0.125 + 0.0625) s at 48 kHz.
    auto tail = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0);
    SetReal(tail->Predelay, 0.25);
    tail->LateGenerators[0].Late.SetState(true);
    tail->LateGenerators[2].Late.SetState(true);
    SetReal(tail->LateGenerators[0].PredelayL, 0.125);
    SetReal(tail->LateGenerators[2].PredelayL, 0.0625);
    SetReal(tail->LateGenerators[1].PredelayL, 0.5);  // switched off
    SetReal(tail->EarlyGenerators[0].PredelayE, 0.5);
    // The third generator's network is built by a worker and swapped in by the next reset.
    tail->ProcessReset();
    tail->LateGenerators[2].WaitForBuild();
    tail->ProcessReset();
    EXPECT_EQ(tail->GetSilenceTailLength(), 21000);
}

}  // namespace
