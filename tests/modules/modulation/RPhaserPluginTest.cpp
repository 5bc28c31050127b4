/*
 * Tests the phaser by feeding it seeded noise or silence and comparing the result with a Python
 * model, a closed formula, or a second processing path or instance. Small helpers build a module,
 * edit its parameters and carry out the resets this causes, and hold the sweep at one value so
 * that the filter coefficients are constant and can be handed to the model. Tests that need steady
 * values call Hold after their edits, because it also flattens the ramps those edits started. The
 * last test runs the phaser inside a module chain, alone and as a multiband version.
 */
#include "modules/modulation/RPhaserPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "../RModuleTestTools.h"
#include "RModulationTestTools.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
using RModulationTest::Channels;
using RModulationTest::Exact;
using RModulationTest::Noise;
using RModulationTest::RunBlocks;
using Law = RPhaserPlugin::RSweepLaw;

std::unique_ptr<RPhaserPlugin> MakePhaser(int32_t channels, double rate = kRate)
{
    // The 4096 exceeds the largest block these tests pass in one call, which is 3000 samples.
    return RModuleTest::MakeBasicModule<RPhaserPlugin>(channels, rate, 4096);
}

void Edit(RPhaserPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    // Some parameters, such as the rate, ask for a reset when changed. Doing it here means the
    // next processed block starts from the reset state instead of finding a request still open.
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

void SetStages(RPhaserPlugin& module, int32_t stages)
{
    // Writes the value directly, without going through Edit, so the reset is done unconditionally.
    module.Stages.GetValue().SetValue(stages);
    module.ProcessReset();
}

// The LFO held at `value` from the first block on, and no ramp from the values set before it.
void Hold(RPhaserPlugin& module, double value)
{
    Edit(module, module.LFOOverride, value);
    // Moves each ramp's start onto its applied value. Without this the next block would glide from
    // the old value, and a model with constant coefficients would not match. An edit made after
    // Hold ramps again, which the feedback test relies on.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&module.Depth), static_cast<RRealParameter*>(&module.Feedback),
                              static_cast<RRealParameter*>(&module.Saturation),
                              static_cast<RRealParameter*>(&module.LFOOverride)})
        p->MoveRampStart(p->GetAppliedValue());
}

// The all-pass control the module maps one oscillator value to.
float Control(const RPhaserPlugin& module, float value, Law law)
{
    // MapSweep overwrites the array it gets, here a single value. The result is the frequency as a
    // fraction of half the sample rate: 150 Hz at 48000 Hz gives 2 * 150 / 48000 = 0.00625.
    module.MapSweep(&value, 1, law);
    return value;
}

}  // namespace

TEST(RPhaserPluginTest, ANewPhaserHasItsDefaultsFourStagesAndATail)
{
    auto module = MakePhaser(2);
    RPhaserPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RPhaser");
    EXPECT_EQ(m.GetStageCount(), 4);
    EXPECT_EQ(m.GetTailSize(), 1024);
    EXPECT_EQ(m.GetLatency(), 0);
    // Each row pins the displayed name, the stored id, the default's text and whether a change
    // resets the module. The ids differ from the names in places, for example "delays" for "Mode",
    // and saved states depend on them. The feedback text follows from squaring: 0.7 * 0.7 = 0.49,
    // and 20 * log10(0.49) is about -6.20 dB.
    const struct
    {
        RParameter* parameter;
        const char* name;
        const char* id;
        const char* text;
        bool resets;
    } rows[] = {{&m.Depth, "Dry/Wet", "Depth", "40.0%", false},
                {&m.MinFreq, "Min frequency", "MinFreq", "400.0 Hz", false},
                {&m.MaxFreq, "Max frequency", "MaxFreq", "2000 Hz", false},
                {&m.Feedback, "Feedback", "feedback", "-6.20 dB", false},
                {&m.Stages, "Mode", "delays", "4", true},
                {&m.Width, "Phase difference", "phasediff", "180\u00b0 (50.0%)", true},
                {&m.Saturation, "Saturation", "Saturation", "0.00%", false},
                {&m.ShapeMode, "Shape mode", "ShapeMode", "Linear", false},
                {&m.InvertFeedback, "Invert feedback polarity", "InvertFeedback", "Off", false},
                {&m.Rate, "Rate", "rate", "2.000 Hz", true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.parameter->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.id);
        EXPECT_EQ(row.parameter->GetValueText().ToUTF8String(), row.text);
        EXPECT_EQ((row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
    }
    EXPECT_DOUBLE_EQ(m.Width.GetKindValue().minimum, -1.0);  // alone: no second layout option
    EXPECT_DOUBLE_EQ(m.Rate.GetKindValue().maximum, 20.0);
    // An offset of 1.5 cycles equals 0.5, since whole cycles drop out of a phase.
    EXPECT_DOUBLE_EQ(m.GetPhaseOffset(1), 1.5);  // half a cycle apart
    Edit(m, m.Width, -1.0);
    EXPECT_DOUBLE_EQ(m.GetPhaseOffset(1), 0.0);
    SetStages(m, 100);
    EXPECT_EQ(m.GetStageCount(), 100);
}

TEST(RPhaserPluginTest, EverySweepLawRunsFromMinFreqToMaxFreq)
{
    auto module = MakePhaser(2);
    Edit(*module, module->MinFreq, 150.0);
    Edit(*module, module->MaxFreq, 6000.0);
    const double f1 = 150.0, f2 = 6000.0;
    const struct
    {
        Law law;
        // With t = (value + 1) / 2, the middle has t = 0.5. Linear gives 150 + 0.5 * 5850 = 3075
        // Hz, squared gives 150 + 0.25 * 5850 = 1612.5 Hz, and logarithmic gives the geometric
        // mean, sqrt(150 * 6000), about 948.7 Hz.
        double middle;  // the frequency at the oscillator value 0
    } laws[] = {{Law::Linear, 0.5 * (f1 + f2)}, {Law::Squared, f1 + 0.25 * (f2 - f1)}, {Law::Logarithmic, std::sqrt(f1 * f2)}};
    for (const auto& row : laws)
    {
        SCOPED_TRACE(static_cast<int>(row.law));
        // The tolerance is tighter at this end because the expected control is only 0.00625,
        // against 0.25 at the upper end.
        EXPECT_NEAR(Control(*module, -1.0f, row.law), 2.0 * f1 / kRate, 2e-7);
        EXPECT_NEAR(Control(*module, 1.0f, row.law), 2.0 * f2 / kRate, 2e-6);
        EXPECT_NEAR(Control(*module, 0.0f, row.law), 2.0 * row.middle / kRate, 2e-6);
    }
}

// Depth 1 leaves only the filter chain in the output and feedback 0 opens the loop, so the module
// reduces to identical first-order all-passes in series. Each has the coefficient a = (1 - u) / (1
// + u), where u is the control value for the held oscillator.
TEST(RPhaserPluginTest, WithTheLFOHeldTheChainIsACascadeOfScipyAllPasses)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // Every (stages, u) pair of the arguments over both input channels, in one run.
    const char* const cascade = R"(
from scipy.signal import lfilter
n = len(data) // 2; out = []
for pair in args:
    stages, u = int(pair.split(':')[0]), float(pair.split(':')[1]); a = (1 - u) / (1 + u)
    for c in range(2):
        y = data[c * n:(c + 1) * n]
        for _ in range(stages):
            y = lfilter([-a, 1.0], [1.0, -a], y)
        out.append(y)
emit(np.concatenate(out)))";
    const int32_t n = 3000;  // longer than one scratch piece
    const Channels input = Noise(2, n, 21);
    std::vector<std::string> pairs;
    std::vector<Channels> outputs;
    for (const int32_t stages : {1, 4, 12, 100})
        for (const Law law : {Law::Linear, Law::Logarithmic})
        {
            auto module = MakePhaser(2);
            Edit(*module, module->Depth, 1.0);
            Edit(*module, module->Feedback, 0.0);
            // The law doubles as the index of the shape mode, so the enum's order has to match the
            // order of that parameter's choices.
            module->ShapeMode.GetValue().SetIndex(static_cast<int32_t>(law));
            SetStages(*module, stages);
            // Comes after the edits and the stage reset so that no ramp is left when the single
            // 3000-sample block starts.
            Hold(*module, 0.3);
            outputs.push_back(RunBlocks(*module, input, n));
            // Exact prints 17 significant digits, so the script computes with the same control
            // value that the module mapped.
            pairs.push_back(std::to_string(stages) + ":" + Exact(Control(*module, 0.3f, law)));
        }
    std::vector<double> data(input[0].begin(), input[0].end());
    // The script slices its data by channel, so channel 1 has to follow channel 0 as one
    // contiguous run.
    data.insert(data.end(), input[1].begin(), input[1].end());
    const auto model = RTest::RunNumpy(cascade, data, pairs);
    ASSERT_EQ(model.size(), pairs.size() * 2 * n);
    // The script emits both channels of a pair before the next pair. Channel 1 of pair 3 therefore
    // starts at (2 * 3 + 1) * 3000 = 21000.
    for (size_t k = 0; k < pairs.size(); ++k)
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < static_cast<size_t>(n); ++i)
                ASSERT_NEAR(outputs[k][c][i], model[(2 * k + c) * n + i], 2e-5) << pairs[k] << " channel " << c << " " << i;
}

// The model feeds the chain's previous output back into its input, one sample late, and limits
// signal and stage memories to -10 .. 10 as it goes. Its feedback coefficient is given per sample,
// so the test can tell a ramp of the square from a squared ramp: halfway from 0.7 to 0.9 the first
// gives 0.65, the second 0.8 * 0.8 = 0.64.
TEST(RPhaserPluginTest, FeedbackIsTheSquaredValueRampedAsASquare)
{
    R_REQUIRE_PYTHON("numpy");
    // The chain sample by sample with a feedback coefficient per sample and the output mix d.
    const char* const model = R"(
n, stages = int(args[0]), int(args[1]); u, d = float(args[2]), float(args[3])
x = data[:n]; k = data[n:2 * n]
a = (1 - u) / (1 + u); z = [0.0] * stages; last = 0.0; out = np.zeros(n)
for j in range(n):
    v = x[j] + k[j] * last
    for i in range(stages):
        w = z[i] - a * v
        z[i] = min(max(v + a * w, -10.0), 10.0)
        v = min(max(w, -10.0), 10.0)
    last = v
    out[j] = x[j] + d * (float(np.float32(v)) - x[j])
emit(out))";
    const Channels input = Noise(1, 2 * kBlock, 22);
    for (const bool inverted : {false, true})
    {
        SCOPED_TRACE(inverted);
        auto module = MakePhaser(1);
        Edit(*module, module->Depth, 0.8);
        module->InvertFeedback.SetState(inverted);
        // Feedback keeps its default here, so the first block runs with a constant coefficient.
        Hold(*module, -0.4);
        Channels out(1, std::vector<float>(2 * kBlock));
        float* in[1] = {const_cast<float*>(input[0].data())};
        float* o[1] = {out[0].data()};
        module->ProcessBasicPlugin(in, o, kBlock);  // 0.7: k = 0.49 throughout
        // Deliberately not followed by Hold: the ramp this edit starts is what the second block
        // measures.
        Edit(*module, module->Feedback, 0.9);
        in[0] += kBlock;
        o[0] += kBlock;
        module->ProcessBasicPlugin(in, o, kBlock);  // the square ramps from 0.49 to 0.81
        const double sign = inverted ? -1.0 : 1.0;
        std::vector<double> data(input[0].begin(), input[0].end());
        // The ramp starts at the old square and reaches the new one just after the block: sample 0
        // has 0.49, sample 256 has 0.65 and sample 511 has 0.809375. Inverted feedback only flips
        // the sign.
        for (int32_t j = 0; j < 2 * kBlock; ++j)
            data.push_back(sign * (j < kBlock ? 0.49 : 0.49 + (j - kBlock) * (0.81 - 0.49) / kBlock));
        const auto expected = RTest::RunNumpy(
            model, data, {std::to_string(2 * kBlock), "4", Exact(Control(*module, -0.4f, Law::Linear)), "0.8"});
        ASSERT_EQ(expected.size(), static_cast<size_t>(2 * kBlock));
        for (int32_t i = 0; i < 2 * kBlock; ++i)
            ASSERT_NEAR(out[0][static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 2e-5) << i;
    }
}

TEST(RPhaserPluginTest, DepthZeroPassesTheInputAndASkippedBlockMovesTheSweepOnAsSilenceDoes)
{
    auto module = MakePhaser(2);
    Edit(*module, module->Depth, 0.0);
    Hold(*module, -1.1);
    const Channels input = Noise(2, 4 * kBlock, 23);
    // Compared exactly, because a dry signal must come through unchanged bit for bit.
    EXPECT_EQ(RunBlocks(*module, input), input);

    // One phaser processes 40 blocks of silence, the other skips 39 of them as sleep on silence
    // does: the sweep stands where the first one's does, and the noise after it sounds alike.
    std::unique_ptr<RPhaserPlugin> phasers[2] = {MakePhaser(2), MakePhaser(2)};
    for (auto& phaser : phasers) {
        Edit(*phaser, phaser->Depth, 0.9);
        Edit(*phaser, phaser->Saturation, 0.5);
        Edit(*phaser, phaser->Rate, 3.0);
        // -1.1 lies below the oscillator's range of -1 .. 1. The call still flattens the ramps,
        // and the phase check below shows that the sweep keeps moving.
        Hold(*phaser, -1.1);
    }
    const Channels silence(2, std::vector<float>(kBlock, 0.0f));
    for (int32_t b = 0; b < 40; ++b) {
        RunBlocks(*phasers[0], silence);
        // Both phasers process the first block, so they enter the skipped stretch in the same
        // state.
        if (b == 0)
            RunBlocks(*phasers[1], silence);
        else
            phasers[1]->ProcessSkippedBlock(kBlock);
    }
    // Exact equality, so skipping has to advance the phase with the same rounding as processing.
    // The 40 blocks are 20480 samples, about 0.427 s or 1.28 cycles at 3 Hz.
    EXPECT_EQ(phasers[1]->State.Phase, phasers[0]->State.Phase);
    // Guards against both phases agreeing merely because neither moved.
    EXPECT_GT(phasers[1]->State.Phase, 0.0);
    EXPECT_EQ(RunBlocks(*phasers[1], input), RunBlocks(*phasers[0], input));
}

TEST(RPhaserPluginTest, StageMemoriesStayWithinTenAndSilenceStaysSilent)
{
    auto module = MakePhaser(2);
    Edit(*module, module->Feedback, 1.0);
    Edit(*module, module->Saturation, 1.0);
    Edit(*module, module->Rate, 15.0);
    SetStages(*module, 100);
    // Noise of amplitude 100 is ten times the limit, and full feedback through 100 stages keeps
    // pushing against it, so the bounds checked next are really exercised.
    const Channels out = RunBlocks(*module, Noise(2, 16 * kBlock, 24, 100.0f));
    for (const RPhaserChannel& channel : module->State.Channels)
    {
        ASSERT_LE(std::fabs(channel.FeedbackMemory), 10.0);
        for (double z : channel.AllPassMemory)
            ASSERT_LE(std::fabs(z), 10.0);
    }
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_TRUE(std::isfinite(v));

    // Covers every sweep law at each rate, since the mapped control depends on both.
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const Law law : {Law::Linear, Law::Squared, Law::Logarithmic})
        {
            auto quiet = MakePhaser(2, rate);
            Edit(*quiet, quiet->Feedback, 1.0);
            Edit(*quiet, quiet->Depth, 1.0);
            quiet->ShapeMode.GetValue().SetIndex(static_cast<int32_t>(law));
            const Channels silence(2, std::vector<float>(8 * kBlock, 0.0f));
            // Exactly silent: no not-a-number and no denormal anywhere in the output.
            EXPECT_EQ(RunBlocks(*quiet, silence), silence) << rate;
        }
}

TEST(RPhaserPluginTest, ThePerBandPathMatchesTheBlockPathWithConstantValues)
{
    auto module = MakePhaser(2);
    Edit(*module, module->Feedback, 0.6);
    Edit(*module, module->Saturation, 0.3);
    Edit(*module, module->Depth, 0.7);
    Edit(*module, module->Rate, 3.0);
    module->ShapeMode.GetValue().SetIndex(2);
    module->Setup();
    // The first call, with null, only asks for the size in bytes. Dividing by 8 and adding 1
    // always leaves enough whole words: 100 bytes give 13 words, or 104 bytes. Using uint64_t
    // keeps the storage aligned for the doubles in the state.
    std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
    // The second call builds the state in that storage, so the cast below refers to a live object.
    module->CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RPhaserState*>(memory.data());
    ASSERT_TRUE(module->UpdateProcessState(nullptr, state));
    const Channels input = Noise(2, 6 * kBlock, 25);
    // Runs the whole input through the module's own State first; the loop below then starts over
    // with the separate state.
    const Channels block = RunBlocks(*module, input);
    Channels band(2, std::vector<float>(input[0].size()));
    for (size_t start = 0; start < input[0].size(); start += kBlock)
    {
        float* in[2] = {const_cast<float*>(input[0].data()) + start, const_cast<float*>(input[1].data()) + start};
        float* out[2] = {band[0].data() + start, band[1].data() + start};
        // Repeated before every block, ahead of the per-state call that uses what it prepares.
        module->PrepareProcessState();
        module->ProcessBasicPluginState(nullptr, state, in, out, kBlock, false);
    }
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[0].size(); ++i)
            ASSERT_NEAR(band[c][i], block[c][i], 1e-5) << c << " " << i;
    // Equal output could hide a slow drift, so the sweep positions after all six blocks are
    // compared as well.
    EXPECT_NEAR(state->Phase, module->State.Phase, 1e-12);
    // The vector frees only raw words, so the object built in it has to be destroyed by hand while
    // the storage still exists.
    state->~RPhaserState();
}

TEST(RPhaserPluginTest, TheCatalogueBuildsBothVariantsAndAChainRunsThemWithoutAllocating)
{
    for (const char* name : {"Phaser", "PhaserMB"})
    {
        SCOPED_TRACE(name);
        RAudioPluginListBase list;
        list.InitializePlugin();
        list.AddModule(list.FindModule(name));
        list.Order.Reset(1);
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        // Rate, channel count and block size have to be in place before Setup, which prepares the
        // chain for them.
        list.Setup();
        RAudioPlugin* plugin = list.SubPlugins[0]->Plugin.get();
        // The cast gives null for the multiband version, where the phaser sits inside the wrapper;
        // the branch below then takes the one in band 0. Both pointers are borrowed from the list,
        // which owns the modules.
        RPhaserPlugin* phaser = dynamic_cast<RPhaserPlugin*>(plugin);
        if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(plugin))
        {
            EXPECT_EQ(wrapper->GetName().ToUTF8String(), "ZOrizirOZ");
            EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandPhaser");
            EXPECT_EQ(wrapper->multiParameterCount, 64);
            EXPECT_EQ(wrapper->settingsOptions & RAudioPlugin::kSincOption, 0);
            EXPECT_NE(wrapper->moduleOptions & RAudioPlugin::kResetsPhaseSlotsPerBlock, 0);
            EXPECT_EQ(wrapper->OutputGainTag, 1);
            ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
            phaser = dynamic_cast<RPhaserPlugin*>(wrapper->GetBand(0));
        }
        ASSERT_NE(phaser, nullptr);
        EXPECT_DOUBLE_EQ(phaser->Rate.GetKindValue().maximum, 100.0);  // the host's extended layout
        Edit(*phaser, phaser->Depth, 1.0);
        SetStages(*phaser, 12);
        const Channels input = Noise(2, kBlock, 26);
        std::vector<float> left(kBlock), right(kBlock);
        auto run = [&] {
            // The chain gets four input pointers; the last two are null, since only two channels
            // carry signal.
            float* in[4] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data()), nullptr,
                            nullptr};
            float* out[2] = {left.data(), right.data()};
            list.ProcessBasicPlugin(in, out, kBlock);
        };
        // One block runs before the counter exists, so anything allocated on first use is not
        // counted against the steady state.
        run();
        RTest::RAllocationCounter counter;
        double energy = 0.0;
        for (int32_t b = 0; b < 8; ++b)
        {
            run();
            for (float v : left)
            {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LT(std::fabs(v), 8.0f);
                energy += v * v;
            }
        }
        EXPECT_EQ(counter.Allocations(), 0);
        // Shows that the chain produced sound, which the upper limit alone would not. For scale,
        // noise within -0.5 .. 0.5 has a mean square of 1/12, so 4096 such samples sum to about
        // 341.
        EXPECT_GT(energy, 1.0);

        // The second list is given no module of its own, so the loaded state has to recreate the
        // module along with its settings for the saved bytes to match.
        RAudioPluginListBase other;
        other.InitializePlugin();
        RXmlElement root("State");
        list.StoreLock(RStorer{1, &root});
        other.StoreLock(RStorer{0, &root});
        EXPECT_EQ(RModuleTest::SavedBytes(other), RModuleTest::SavedBytes(list));
    }
}
