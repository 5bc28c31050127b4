/*
 * Drives the amp through its block path and compares what comes out with factors worked out by
 * hand, with a second instance or with the input itself. A test sets parameters, lets the pending
 * reset run and then feeds blocks of noise; an edit without that reset leaves the stages on their
 * former design. Edit, Choose and Switch do both steps and wait for the compander curve, while the
 * allocation tests write parameters first and run the reset inside the counted stretch. Gain ramps
 * follow edits, so comparisons skip the first blocks or send silence ahead. The remaining tests
 * read parameter order, texts, tail length and display refreshes without judging sound.
 */
#include "modules/amp/RBriskAmpPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin/RModuleCatalogue.h"
#include "support/RAllocationCounter.h"
#include "RAmpTestTools.h"

using namespace RAmpTest;

namespace {

TEST(RBriskAmpPluginTest, RunsInTheModularChainInBothVariants)
{
    // The trace names the variant in a failure, since both pass through the same lines.
    for (const char* name : {"BriskAmp", "BriskAmpEx"})
    {
        SCOPED_TRACE(name);
        RDynamicsModuleTest::RModuleInList chain(name);
        chain.RunAndCheck(0.5f);
    }
}

}  // namespace

namespace {

// Decibels for a linear factor, so that a stage gain can be stated as a multiplier: Gain(2.0) is
// about 6.02 dB. The factor has to be above zero.
double Gain(double factor)
{
    return 20.0 * std::log10(factor);
}

// Output / input of a module whose stages are linear, after a block that lets the ramps settle.
double LinearFactor(RBriskAmpPlugin& amp)
{
    // Two blocks: the first takes up the gain ramps, the second is measured.
    const std::vector<float> signal = Noise(2 * kBlock, 0.25f, 9);
    const auto out = RunBlocks(amp, signal);
    double factor = 0.0;
    for (size_t i = kBlock; i < signal.size(); ++i)
    {
        // Sample by sample on the left channel, which works only while the path has no memory and
        // no delay.
        const double ratio = out[0][i] / signal[i];
        // The first measured sample has no predecessor. From then on each ratio must match the one
        // before it, so a path that bends the signal or is still ramping fails here and not merely
        // in the caller's comparison.
        if (i > kBlock) {
            EXPECT_NEAR(ratio, factor, 1e-4 * std::fabs(factor) + 1e-6) << i;
        }
        factor = ratio;
    }
    return factor;
}

// One row of the network table: which of the first three stages run, which ask to be parallel, and
// the output/input factor this must give.
struct NetworkCase
{
    const char* name;
    bool on[3];
    bool parallel[3];  // the first entry is ignored: stage 1 has no Parallel switch
    double expected;
};

// Stage gains 2, 3 and 5 make each stage a distinct factor: series multiply, parallel groups add.
TEST(RBriskAmpPluginTest, StageNetworkChainsSerialStagesAndSumsParallelGroups)
{
    // A parallel stage shares the input of the stage before it. In the third row stage 1 doubles
    // the signal and both followers receive that: 2 * 3 + 2 * 5 = 16. In the fourth row stage 2 is
    // the first to run, so its Parallel switch has no partner and the chain stays serial, 3 * 5 =
    // 15. The six expected factors all differ, so one topology cannot pass for another.
    const NetworkCase cases[] = {
        {"1 and 2 in parallel", {true, true, false}, {false, true, false}, 2.0 + 3.0},
        {"1 then 2", {true, true, false}, {false, false, false}, 2.0 * 3.0},
        {"1, then 2 and 3 in parallel", {true, true, true}, {false, false, true}, 2.0 * 3.0 + 2.0 * 5.0},
        {"Parallel on the first running stage", {false, true, true}, {false, true, false}, 3.0 * 5.0},
        {"all three in parallel", {true, true, true}, {false, true, true}, 2.0 + 3.0 + 5.0},
        {"no stage", {false, false, false}, {false, false, false}, 1.0},
    };
    const double gains[3] = {2.0, 3.0, 5.0};
    for (const NetworkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new amp per row keeps the switches and gains of the previous row out of this one.
        auto amp = MakeAmp();
        MakeStagesLinear(*amp);
        for (int32_t s = 0; s < 3; ++s)
        {
            RAmpStage& stage = amp->GetStage(s);
            // Set in both directions, because stages 1 and 2 start switched on and stage 3 starts
            // off.
            Switch(*amp, stage.StageSwitch, c.on[s]);
            if (s > 0)
                Switch(*amp, stage.Parallel, c.parallel[s]);
            Edit(*amp, stage.GainIn, Gain(gains[s]));
        }
        // The tolerance is relative: a factor of 16 may be off by 0.016.
        EXPECT_NEAR(LinearFactor(*amp), c.expected, 1e-3 * c.expected);
    }
}

TEST(RBriskAmpPluginTest, WithoutStagesOnlyTheGlobalGainsMixAndVolumeAct)
{
    auto amp = MakeAmp();
    // Stages 1 and 2 are the ones running by default, so these two switches leave the network
    // empty.
    Switch(*amp, amp->GetStage(0).StageSwitch, false);
    Switch(*amp, amp->GetStage(1).StageSwitch, false);
    Edit(*amp, amp->GainIn, 6.0);
    Edit(*amp, amp->GainOut, -3.0);
    Edit(*amp, amp->Volume, 0.5);
    // +6 dB and -3 dB leave 3 dB, a factor of about 1.4125; half of that by the volume is about
    // 0.706.
    EXPECT_NEAR(LinearFactor(*amp), std::pow(10.0, 3.0 / 20.0) * 0.5, 1e-4);

    // Dry/Wet 0: the untreated input (before the input gain) times the volume, also when the
    // host processes in place.
    MakeStagesLinear(*amp);
    // A running stage at +12 dB makes the wet path clearly louder than the input, so any of it
    // leaking through at Dry/Wet 0 would show.
    Switch(*amp, amp->GetStage(0).StageSwitch, true);
    Edit(*amp, amp->GetStage(0).GainIn, 12.0);
    Edit(*amp, amp->DryWet, 0.0);
    const std::vector<float> signal = Noise(3 * kBlock, 0.5f, 2);
    std::vector<float> left(signal), right(signal);
    for (size_t start = 0; start < signal.size(); start += kBlock)
    {
        // The same pointers serve as input and output. The amp has to keep the dry signal before
        // it writes, or the mix would pick up processed samples.
        float* buffers[2] = {left.data() + start, right.data() + start};
        amp->ProcessBasicPlugin(buffers, buffers, kBlock);
    }
    // The first two blocks are left out while the gains and the mix ramp to their new values.
    for (size_t i = 2 * kBlock; i < signal.size(); ++i)
        ASSERT_FLOAT_EQ(left[i], signal[i] * 0.5f) << i;
}

TEST(RBriskAmpPluginTest, LightAndFullVariantsProcessIdentically)
{
    RPluginCreationContext context;
    // Both factories hand out a raw pointer that the caller owns, hence the immediate wrapping.
    std::unique_ptr<RAudioPlugin> light(RBriskAmpPlugin::Create(context));
    std::unique_ptr<RAudioPlugin> full(RBriskAmpPlugin::CreateEx(context));
    EXPECT_EQ(light->GetInputBusCount(), 1);
    EXPECT_EQ(full->GetInputBusCount(), 2);
    EXPECT_TRUE(light->basicModule);
    EXPECT_FALSE(full->basicModule);
    std::vector<std::vector<float>> outputs;
    const std::vector<float> signal = Noise(4 * kBlock, 0.8f, 4);
    for (RAudioPlugin* module : {light.get(), full.get()})
    {
        // The sequence MakeAmp normally covers, spelled out because the modules are held by their
        // base class. Rate, channel count and block size must be in place before Setup, and the
        // pending reset must run before the first block.
        module->InitializePlugin();
        module->hostSampleRate = kRate;
        module->channelCount = 2;
        module->maxBlockSize = kBlock;
        module->Setup();
        if (module->ConsumeResetPending())
            module->ProcessReset();
        std::vector<float> left(signal.size()), right(signal.size());
        for (size_t start = 0; start < signal.size(); start += kBlock)
        {
            // Four input pointers: left and right of the main input, then null for the two
            // channels of the second bus, which only the full variant has. That variant thus runs
            // with nothing connected there.
            float* in[4] = {const_cast<float*>(signal.data()) + start, const_cast<float*>(signal.data()) + start,
                            nullptr, nullptr};
            float* out[2] = {left.data() + start, right.data() + start};
            module->ProcessBasicPlugin(in, out, kBlock);
        }
        outputs.push_back(left);
    }
    // Exact equality, as the two variants are expected to do the same arithmetic in the same
    // order.
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(outputs[0][i], outputs[1][i]) << i;
}

TEST(RBriskAmpPluginTest, OneBlockEqualsSplitBlocksAtEveryRateAndSilenceStaysSilent)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        // Two equally configured amps, because each run leaves its own filter and compander
        // history behind.
        auto whole = MakeAmp(2, rate, 1024);
        auto split = MakeAmp(2, rate, 1024);
        for (RBriskAmpPlugin* amp : {whole.get(), split.get()})
        {
            // These edits bring in parts that carry state from sample to sample, such as the
            // high-pass, a peak filter and the compander. State lost or advanced wrongly at a
            // block border would separate the two outputs.
            RAmpStage& stage = amp->GetStage(0);
            Edit(*amp, stage.GainIn, 18.0);
            Edit(*amp, stage.HighPass, 120.0);
            Edit(*amp, stage.Peaks[1].Gain, 5.0);
            Edit(*amp, stage.CompDryWet, 0.7);
            Edit(*amp, stage.H3, 0.2);
            // Silence lets the gain ramps of the edits end, whatever the block length.
            RunBlocks(*amp, std::vector<float>(1024, 0.0f), 1024);
        }
        // 4096 samples are four blocks of 1024 but no multiple of 100: forty blocks of 100 leave
        // 96, so a shorter last block is covered too.
        const std::vector<float> signal = Noise(4096, 0.7f, 8);
        const auto a = RunBlocks(*whole, signal, 1024);
        const auto b = RunBlocks(*split, signal, 100);
        for (size_t i = 0; i < signal.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(a[0][i])) << i;
            ASSERT_NEAR(a[0][i], b[0][i], 1e-5) << i;
        }
        // An amp with default settings must return exact zeros, which rules out an offset from the
        // shaper or leftover noise from a filter.
        const std::vector<float> silence(8192, 0.0f);
        auto quiet = MakeAmp(2, rate, 1024);
        for (const auto& channel : RunBlocks(*quiet, silence, 1024))
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
    }
}

TEST(RBriskAmpPluginTest, ParameterListFollowsTheCreationOrder)
{
    auto amp = MakeAmp();
    std::vector<std::string> keys;
    RParameter* const* list = amp->GetParameters();
    // Positions are counted from GainIn, since other parameters may stand before it in the list.
    int32_t first = -1;
    for (int32_t i = 0; i < amp->GetParameterCount(); ++i)
    {
        keys.push_back(Text(list[i]->GetStoreName()));
        if (first < 0 && list[i] == &amp->GainIn)
            first = i;
    }
    ASSERT_GE(first, 0);
    // Looks a parameter up by address, not by name, and gives -1 when it is not in the list.
    const auto at = [&](const RParameter& p) {
        for (size_t i = 0; i < keys.size(); ++i)
            if (list[i] == &p)
                return static_cast<int32_t>(i);
        return -1;
    };
    EXPECT_EQ(at(amp->GainOut), first + 1);
    EXPECT_EQ(at(amp->DryWet), first + 2);
    EXPECT_EQ(at(amp->Volume), first + 3);
    EXPECT_EQ(at(amp->InputSection), first + 4);
    EXPECT_EQ(at(amp->InputHeader), first + 5);
    EXPECT_LT(at(amp->InputHeader), at(amp->DistortionSection));
    EXPECT_EQ(at(amp->GetStage(0).GainIn), at(amp->GetStage(0).StageSwitch) + 1);
    EXPECT_EQ(at(amp->GetStage(1).Parallel), at(amp->GetStage(1).StageSwitch) + 1);
    EXPECT_LT(at(amp->GetStage(8).H5), at(amp->OutputSection));
    EXPECT_EQ(at(amp->OutputHeader), at(amp->OutputSection) + 1);
    // Stage numbers in the keys run from 1 to 9, one above the index given to GetStage. In the
    // peak keys the stage digit comes first: PeakQ94 is the fourth peak of stage 9.
    for (const char* key : {"H27", "H37", "H47", "H57", "CompDryWet9", "PeakG32", "PeakF32", "PeakQ32", "PeakG23",
                            "PeakG91", "PeakQ94", "Stage9", "Parallel2", "HPSlope1", "CompRatio3"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    // Just outside the ranges: no stage 0 or 10, no fifth peak, and no Parallel switch on the
    // first stage.
    for (const char* key : {"Stage10", "Stage0", "Parallel1", "PeakG95"})
        EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    EXPECT_EQ(Text(amp->GetStage(2).Peaks[1].Gain.GetName()), "Peak gain 2");

    // Stages 1 and 2 on, 3 to 9 off; 4 to 9 collapsed.
    for (int32_t s = 0; s < 9; ++s)
    {
        EXPECT_EQ(amp->GetStage(s).StageSwitch.GetState(), s < 2) << s;
        EXPECT_EQ(amp->GetStage(s).StageSwitch.collapseState != 0, s >= 3) << s;
    }
}

TEST(RBriskAmpPluginTest, DefaultsAndEntriesReadAsTheirUnits)
{
    auto amp = MakeAmp();
    RAmpStage& stage = amp->GetStage(2);
    // Base-class pointers let parameters of different kinds share one table.
    const struct
    {
        RParameter* parameter;
        const char* text;
    } shown[] = {{&stage.HighPass, "Off"},      {&stage.LowPass, "Off"},         {&stage.AllPass, "Off"},
                 {&stage.CompDryWet, "Off"},     {&stage.CompRatio, "Infinity"}, {&stage.CompThreshold, "-40.0 dB"},
                 {&stage.CompAttack, "10 ms"},   {&stage.CompRelease, "100 ms"}, {&stage.HighPassSlope, "HP 12"},
                 {&stage.Mode, "Clip 2"},        {&stage.Analog, "0.00%"},       {&stage.CompRestore, "100.0%"}};
    for (const auto& s : shown)
        EXPECT_EQ(Text(s.parameter->GetValueText()), s.text) << Text(s.parameter->GetStoreName());

    // Times are stored in seconds and shown in milliseconds, so 0.001 reads "1.0 ms".
    RModuleTest::SetReal(stage.CompRelease, 0.001);
    EXPECT_EQ(Text(stage.CompRelease.GetValueText()), "1.0 ms");
    RModuleTest::SetReal(stage.CompAttack, 0.0);
    EXPECT_EQ(Text(stage.CompAttack.GetValueText()), "0 ms");
    RModuleTest::SetReal(stage.HighPass, 20.5);
    EXPECT_NE(Text(stage.HighPass.GetValueText()), "Off");
    RModuleTest::SetReal(stage.H2, -1.0);
    EXPECT_EQ(Text(stage.H2.GetValueText()), "-100.0%");

    // The ratio: "1 : x" reads 2 - x (held at 1), a plain number as it is; a fourth-power knob.
    RDoubleValue& ratio = stage.CompRatio.GetValue();
    // 2 - 4 is -2, below the lowest ratio, so the value is held at 1.
    ratio.ParseValue(RString("1 : 4"));
    EXPECT_EQ(Text(stage.CompRatio.GetValueText()), "1.00 : 1");
    ratio.ParseValue(RString("4"));
    EXPECT_EQ(Text(stage.CompRatio.GetValueText()), "4.00 : 1");
    // Half travel gives 0.5^4 = 0.0625 of the span from 1 to 20, a ratio of 2.1875.
    EXPECT_NEAR(ratio.Denormalize(0.5), 1.0 + 19.0 * 0.0625, 1e-12);

    // Volume: a linear gain typed in dB, at most the single-precision +10 dB, on a square knob.
    RDoubleValue& volume = amp->Volume.GetValue();
    EXPECT_EQ(volume.maximum, 3.1622776985168457);
    volume.ParseValue(RString("6"));
    EXPECT_NEAR(volume.GetValue(), 1.9952623149688795, 1e-12);
    // 20 dB would be a factor of 10 and is cut to the maximum of about 3.16.
    volume.ParseValue(RString("20"));
    EXPECT_EQ(volume.GetValue(), volume.maximum);
    EXPECT_NEAR(volume.Denormalize(0.5), 0.25 * volume.maximum, 1e-12);
}

TEST(RBriskAmpPluginTest, AttackChangesAndNotReleaseChangesAskForALatencyCheck)
{
    // The check is due a quarter of a second of processed audio later.
    auto amp = MakeAmp();
    // A value no scheduled check would have, so that a write by either edit below is visible.
    amp->latencyRecheck = -1;
    RModuleTest::SetReal(amp->GetStage(4).CompRelease, 0.5);
    EXPECT_EQ(amp->latencyRecheck, -1);
    RModuleTest::SetReal(amp->GetStage(4).CompAttack, 0.05);
    // 12000 samples at 48 kHz. Stage 5 is off by default, so the request does not depend on the
    // stage running.
    EXPECT_EQ(amp->latencyRecheck, static_cast<int32_t>(std::lround(0.25 * amp->hostSampleRate)));
    EXPECT_GT(amp->latencyRecheck, 0);
}

}  // namespace

namespace {

// 2048 samples, and 2048 more for every band the input equalizer builds; the output equalizer
// never counts.
TEST(RBriskAmpPluginTest, TailGrowsWithTheInputEqualizersBandsOnly)
{
    auto amp = MakeAmp();
    // Called directly because no block is processed here; the band count is read after this
    // rebuild.
    amp->InputEqualizer.UpdateFilters();
    ASSERT_EQ(amp->InputEqualizer.GetProcessingBandCount(), 0);
    EXPECT_EQ(amp->GetTailSize(), 2048);
    amp->OutputEqualizer.GetBand(1).Enabled = true;
    amp->OutputEqualizer.GetBand(1).AppliedY = 6.0;
    amp->OutputEqualizer.UpdateFilters();
    ASSERT_EQ(amp->OutputEqualizer.GetProcessingBandCount(), 1);
    EXPECT_EQ(amp->GetTailSize(), 2048);
    // One boost and one cut, both counted: 2048 * (1 + 2) = 6144.
    for (int32_t b : {1, 3})
    {
        amp->InputEqualizer.GetBand(b).Enabled = true;
        amp->InputEqualizer.GetBand(b).AppliedY = b == 1 ? 6.0 : -4.0;
    }
    amp->InputEqualizer.UpdateFilters();
    EXPECT_EQ(amp->GetTailSize(), 2048 * 3);
}

}  // namespace

namespace {

// The reset a parameter change asks for runs on the audio thread: it redesigns every stage
// (filters, compander, shaper) without allocating once the stages have been set up and the
// compander's curve (threshold and ratio) is unchanged.
TEST(RBriskAmpPluginTest, ResetsAfterEditsAllocateNothing)
{
    auto amp = MakeAmp();
    RAmpStage& stage = amp->GetStage(0);
    // These edits and the run below bring the stage's buffers to their working size before
    // counting starts.
    Edit(*amp, stage.CompDryWet, 0.6);
    Choose(*amp, stage.HighPassSlope, 11);
    Edit(*amp, stage.HighPass, 90.0);
    const std::vector<float> signal = Noise(2 * kBlock, 0.5f, 12);
    RunBlocks(*amp, signal);
    // Written without Edit, so the reset stays pending until the counter exists. Threshold and
    // ratio are left alone, which keeps the curve as it is.
    RModuleTest::SetReal(stage.HighPass, 150.0);
    RModuleTest::SetReal(stage.CompDryWet, 0.8);
    RModuleTest::SetReal(stage.CompAttack, 0.02);
    RModuleTest::SetReal(stage.Peaks[2].Gain, 3.0);
    // The output buffers are allocated ahead of the counter, or they would be counted themselves.
    std::vector<float> left(kBlock), right(kBlock);
    float* in[2] = {const_cast<float*>(signal.data()), const_cast<float*>(signal.data())};
    float* out[2] = {left.data(), right.data()};
    RTest::RAllocationCounter counter;
    Reset(*amp);
    amp->ProcessBasicPlugin(in, out, kBlock);
    EXPECT_EQ(counter.Allocations(), 0);
    // Shows that the third peak filter took up its new gain, so the zero above does not come from
    // an idle stage.
    EXPECT_TRUE(stage.Peaks[2].On);
}

// A threshold or ratio move builds the compander's curve on the worker pool: neither the reset
// nor the blocks around the hand-over allocate, and once the curve is taken over the amp sounds
// as one set up with the final values from the start (gain and amount edits between curve
// changes included).
TEST(RBriskAmpPluginTest, CompanderCurveMovesAllocateNothingAndEndAsAFreshSetUp)
{
    struct Move
    {
        double threshold, ratio, output, amount;
    };
    // The first, second and fourth rows change threshold or ratio and need a new curve; the third
    // changes just output gain and amount.
    const Move moves[] = {{0.1, 4.0, 0.0, 1.0}, {0.05, 20.0, 0.0, 1.0}, {0.05, 20.0, 3.0, 0.8}, {0.2, 8.0, 3.0, 0.8}};
    // Writes parameters without running the reset, so each caller decides when that happens.
    auto configure = [](RBriskAmpPlugin& amp, const Move& move) {
        RAmpStage& stage = amp.GetStage(0);
        stage.Mode.GetValue().SetIndex(RAmpStage::kDisabledMode);
        RModuleTest::SetReal(stage.CompAttack, 0.001);
        RModuleTest::SetReal(stage.CompRelease, 0.01);
        RModuleTest::SetReal(stage.CompThreshold, move.threshold);
        RModuleTest::SetReal(stage.CompRatio, move.ratio);
        RModuleTest::SetReal(stage.CompOutput, move.output);
        RModuleTest::SetReal(stage.CompDryWet, move.amount);
    };
    // Two blocks before the moves and two per move make ten; the other 38 let the differing
    // histories fade before the comparison.
    const std::vector<float> signal = Noise(48 * kBlock, 0.5f, 31);
    std::vector<float> right(kBlock);
    auto run = [&](RBriskAmpPlugin& amp, std::vector<float>& out, size_t block) {
        float* in[2] = {const_cast<float*>(signal.data()) + block * kBlock,
                        const_cast<float*>(signal.data()) + block * kBlock};
        float* o[2] = {out.data() + block * kBlock, right.data()};
        amp.ProcessBasicPlugin(in, o, kBlock);
    };

    auto amp = MakeAmp();
    configure(*amp, {0.3, 2.0, 0.0, 1.0});
    Reset(*amp);
    std::vector<float> moved(signal.size());
    size_t block = 0;
    run(*amp, moved, block++);
    run(*amp, moved, block++);
    RDynamicsCurveHandover& curve = amp->GetStage(0).GetCompanderCurve();
    int64_t allocations = 0;
    for (const Move& move : moves)
    {
        configure(*amp, move);
        // Created after the parameter writes, which may allocate outside the audio thread.
        RTest::RAllocationCounter counter;
        // The Reset helper is avoided because it waits for the worker. Here the next block has to
        // run whether or not the new curve is ready.
        if (amp->ConsumeResetPending())
            amp->ProcessReset();
        run(*amp, moved, block++);
        allocations += counter.Allocations();
        curve.WaitForBuild();
        // Restarts the count after the wait, leaving out what happened while the curve was built;
        // the next block is the one that takes it over.
        counter.Reset();
        run(*amp, moved, block++);
        allocations += counter.Allocations();
        EXPECT_TRUE(curve.IsCurrent());
    }
    EXPECT_EQ(allocations, 0);
    while (block < signal.size() / kBlock)
        run(*amp, moved, block++);

    auto fresh = MakeAmp();
    configure(*fresh, moves[std::size(moves) - 1]);
    // Set up with the final values, this amp never plays an earlier curve.
    fresh->Setup();  // builds the curve at once
    Reset(*fresh);
    std::vector<float> direct(signal.size());
    for (size_t b = 0; b < signal.size() / kBlock; ++b)
        run(*fresh, direct, b);
    for (size_t i = signal.size() - 4 * kBlock; i < signal.size(); ++i)
        ASSERT_NEAR(moved[i], direct[i], 1e-5) << i;
    double compression = 0.0;  // the compander does act
    for (size_t i = signal.size() - kBlock; i < signal.size(); ++i)
        compression = std::max(compression, static_cast<double>(std::fabs(direct[i] - signal[i])));
    EXPECT_GT(compression, 0.05);
}

}  // namespace

namespace {

// Takes the place of an editor's graph and counts the repaints asked of it.
struct RCountingDisplay : REqualizerDisplay {
    int32_t Count = 0;
    void Invalidate() override { ++Count; }
};

}  // namespace

// The refresh repaints each equalizer's graph once per rebuild and runs clean without an editor;
// set-up copies the tree's equalizer option into both equalizers.
TEST(RBriskAmpPluginTest, ProcessUpdateRefreshesBothEqualizersDisplaysAndSetUpCopiesTheirOption)
{
    auto amp = MakeAmp();
    EXPECT_EQ(amp->InputEqualizer.SharedOption, 1);
    // Changing the shared option alone does not reach the equalizers; the Setup that follows
    // carries it over.
    amp->sharedState->dynamicsAutomateEq = 0;
    amp->Setup();
    EXPECT_EQ(amp->InputEqualizer.SharedOption, 0);
    EXPECT_EQ(amp->OutputEqualizer.SharedOption, 0);

    RunBlocks(*amp, Noise(kBlock, 0.3f, 1));
    // This refresh also uses up the rebuild from set-up, which is why the displays attached next
    // see no repaint.
    amp->ProcessUpdate();  // no display attached
    RCountingDisplay input, output;
    amp->InputEqualizer.ShapeGraph = &input;
    amp->OutputEqualizer.ShapeGraph = &output;
    amp->ProcessUpdate();
    EXPECT_EQ(input.Count, 0);  // nothing rebuilt since the last refresh
    // Marking requests a rebuild, the block carries it out and the first refresh reports it. The
    // second refresh finds nothing new, so the count stays at 1.
    amp->InputEqualizer.MarkUpdatePending();
    RunBlocks(*amp, Noise(kBlock, 0.3f, 2));
    amp->ProcessUpdate();
    amp->ProcessUpdate();
    EXPECT_EQ(input.Count, 1);
    EXPECT_EQ(output.Count, 0);
    // Set-up rebuilds both equalizers without a block in between: the input count goes from 1 to
    // 2, the output count from 0 to 1.
    amp->Setup();
    amp->ProcessUpdate();
    EXPECT_EQ(input.Count, 2);
    EXPECT_EQ(output.Count, 1);
}
