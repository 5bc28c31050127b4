/*
 * Exercises the reverb plugin from creation through parameter layout, reconfiguration, audio
 * processing and saved state. Tests reach the module in three ways: through the catalogue's
 * factory, through a helper that prepares a bare module for a channel count and sample rate, or
 * inside a hosted chain that processes blocks. Parameter order is checked by pointer identity and
 * consecutive indices, so inserting or moving a parameter shows up as a failed offset. Changes to
 * the dynamics settings take effect in ProcessReset, which the tests call themselves before
 * reading derived values. Allocation counters start or are reset after set-up, so they cover just
 * the steps meant to run without touching the heap.
 */
#include "modules/reverb/RBriskReverbPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/plugin/RPresetManagerPluginGroupBase.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RModuleCatalogue.h"
#include "support/RAllocationCounter.h"
#include "../RConstructionFailures.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// Scans in registration order and returns the first parameter whose stored identifier matches, so
// a duplicate identifier would hide the later one. Returns null when nothing matches.
RParameter* Find(RAudioPlugin& plugin, const char* storeName)
{
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
    {
        RParameter* p = plugin.GetParameter(i);
        if (p->GetStoreName().ToUTF8String() == storeName)
            return p;
    }
    return nullptr;
}

// Compares addresses rather than identifiers, so it stays exact even where parameters share a
// name. A parameter that is not registered gives -1, which callers must rule out before adding
// offsets to the result.
int32_t IndexOf(RAudioPlugin& plugin, const RParameter* parameter)
{
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
        if (plugin.GetParameter(i) == parameter)
            return i;
    return -1;
}

// The cast lets the tests' tables of const parameter pointers ask for the displayed text.
std::string Text(const RParameter& parameter)
{
    return const_cast<RParameter&>(parameter).GetValueText().ToUTF8String();
}

// Tells whether the parameter carries the flag that asks its owner for a deferred reset. The flag
// is read alone; no reset is triggered here.
bool Resets(const RParameter& parameter)
{
    return (parameter.ParameterFlagsA & RParameterFlags::kResetsOwner) != 0;
}

TEST(RBriskReverbPluginTest, TheCatalogueRowCreatesTheReverbByName)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* entry = list.FindModule("BReverb");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LongName.ToUTF8String(), "BriskReverb");
    EXPECT_EQ(entry->Category.ToUTF8String(), "Reverb & delay");
    EXPECT_EQ(entry->InputCount, 2);
    // The factory hands over a raw pointer, so the unique_ptr takes ownership at once and the
    // typed pointer below merely borrows it.
    std::unique_ptr<RAudioPlugin> plugin(entry->Factory(RPluginCreationContext()));
    auto* reverb = dynamic_cast<RBriskReverbPlugin*>(plugin.get());
    ASSERT_NE(reverb, nullptr);
    // The plugin's own name and category differ from the catalogue's: "RBriskReverb" and "Reverb"
    // here, against "BriskReverb" and "Reverb & delay" in the row.
    EXPECT_EQ(reverb->GetName().ToUTF8String(), "RBriskReverb");
    EXPECT_EQ(reverb->GetCategory().ToUTF8String(), "Reverb");
    EXPECT_EQ(reverb->multiParameterCount, 64);
    EXPECT_TRUE(reverb->clearsPublicFlags);
}

TEST(RBriskReverbPluginTest, OnlyItsMultiParametersArePublicAfterAHostListRefresh)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    std::unique_ptr<RAudioPlugin> reverb(list.FindModule("BReverb")->Factory(RPluginCreationContext()));
    reverb->InitializePlugin();
    reverb->ClearParameters();
    // The public flags are read after this refresh, because the test is about the state the
    // refresh leaves behind.
    reverb->RefreshHostParameterList(true);
    // The value parameters behind the multi-parameters are collected by address, to be looked up
    // among the host entries below.
    std::vector<const RParameter*> multiValues;
    for (int32_t i = 0; i < reverb->multiParameters.GetCount(); ++i)
        multiValues.push_back(reverb->multiParameters[i]->GetValueParameter());
    ASSERT_EQ(multiValues.size(), 64u);
    int32_t publicEntries = 0;
    for (int32_t i = 0; i < reverb->GetHostParameterCount(); ++i)
    {
        const RParameter* parameter = reverb->GetHostParameter(i)->parameter;
        const bool isMulti = std::find(multiValues.begin(), multiValues.end(), parameter) != multiValues.end();
        const bool isPublic = (parameter->ParameterFlagsA & RParameterFlags::kPublic) != 0;
        // Checks both directions for an entry: a multi-parameter's value must be public and
        // anything else must not be. The name in the message identifies the offending entry.
        EXPECT_EQ(isPublic, isMulti) << reverb->GetHostParameterName(i, true).ToUTF8String();
        publicEntries += isPublic ? 1 : 0;
    }
    // The loop sees just what is in the host list, so a multi-parameter missing from it would pass
    // unnoticed there; the total of 64 catches that.
    EXPECT_EQ(publicEntries, 64);
    EXPECT_EQ(reverb->GetAutomatableParameterCount(), 64);
}

// Set-up, reset and teardown for the channel counts where the per-channel arrays move from the
// inline room to heap blocks (run under AddressSanitizer in CI).
TEST(RBriskReverbPluginTest, LifecycleWithOneToEightChannels)
{
    // 1 and 2 channels use the inline room, while 3 and 8 need heap blocks, so both storage paths
    // are set up, reset and destroyed within the loop.
    for (int32_t channels : {1, 2, 3, 8})
    {
        SCOPED_TRACE(channels);
        auto module = MakeBasicModule<RBriskReverbPlugin>(channels, kRate);
        RReverbDynamicsStage& stage = module->DynamicsStage;
        EXPECT_EQ(stage.ChannelStates.GetCount(), channels);
        EXPECT_EQ(stage.ChannelStates.IsInline(), channels <= 2);
        EXPECT_EQ(module->MaxModulationDepth, 240);
        SetReal(stage.GateThreshold, 0.3);  // any dynamics row requests a reset
        stage.Dynamics.SetState(true);
        // Confirms that the request raised by the parameter change is pending and takes it, since
        // the test then performs the reset itself on the next line.
        ASSERT_TRUE(module->ConsumeResetPending());
        module->ProcessReset();
        // The stage becomes active in the reset, which picks up the switch state set above.
        EXPECT_TRUE(stage.Active);
    }
}

TEST(RBriskReverbPluginTest, NewValuesOutsideTheEqualizersInEveryBlockAllocateNothing)
{
    // As a VST 3 host gives them: every listed value but the two equalizer stages' (whose engine
    // rebuilds elsewhere) anew before every block, inside the block's path, blocks of noise and
    // of silence, the late generators, early generators and the dynamics stage switching on and
    // off with them.
    constexpr int32_t kBlock = 256;
    // The local block size of 256 replaces the file-wide 512 within this test, for the host and
    // the buffers alike.
    RModuleTest::RHostedModule hosted(RString("BReverb"), kBlock);
    RAudioPlugin& module = hosted.Module();
    std::vector<int32_t> indices;
    for (int32_t p = 0; p < module.GetHostParameterCount(); ++p)
        if (RString(module.GetHostParameter(p)->name).ToUTF8String().find("Equalizer") == std::string::npos)
            indices.push_back(p);
    // Guards against a filter that removes too much: with few or no indices left, the
    // zero-allocation result would prove little.
    ASSERT_GT(indices.size(), 1000u);
    // A fixed seed makes the noise and the parameter values repeat from run to run, so a failure
    // can be reproduced with the same standard library.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* in[4] = {inL.data(), inR.data(), nullptr, nullptr};
    float* out[2] = {outL.data(), outR.data()};
    // One block runs before the counter exists, so that allocations on first use are not charged
    // to the measured blocks.
    hosted.list.ProcessBlock(in, out, kBlock, nullptr);
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 96; ++b)
    {
        // Of 16 blocks, 0 to 9 carry noise and 10 to 15 are silent. The 96 blocks therefore go
        // through six such rounds, with 36 silent blocks in total.
        const bool silent = b % 16 >= 10;
        for (int32_t i = 0; i < kBlock; ++i)
        {
            inL[static_cast<size_t>(i)] = silent ? 0.0f : noise(random);
            inR[static_cast<size_t>(i)] = silent ? 0.0f : noise(random);
        }
        // Lives until the end of the loop body, so both the parameter changes and the processing
        // happen inside the block scope. Moving it after the changes would test a different path.
        const RAudioPlugin::RAudioBlockScope inBlock;
        // The values are normalized, from 0 up to but not including 1, and a new one is drawn for
        // each listed index before the block is processed.
        for (const int32_t p : indices)
            module.SetParameterFromHost(0, p, unit(random));
        hosted.list.ProcessBlock(in, out, kBlock, nullptr);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    // Frees count as well as allocations, because releasing memory during a block is also ruled
    // out here.
    EXPECT_EQ(counter.Frees(), 0);
}

// The count must be above zero, so the test cannot pass merely because no failure was provoked.
TEST(RBriskReverbPluginTest, AFailedAllocationAtAnyPointOfConstructionLeavesNoHalfBuiltModule)
{
    // Every allocation of the factory in turn fails: the members built so far are unwound and
    // the exception leaves the factory.
    EXPECT_GT(RModuleTest::CountConstructionFailures("BReverb"), 0);
}

TEST(RBriskReverbPluginTest, TheGlobalPanelRegistersFirstWithItsRangesTextsAndOptions)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RBriskReverbPlugin& r = *module;
    const RParameter* order[] = {&r.Globals, &r.DryWet,   &r.Predelay, &r.Reverbation, &r.Gain,
                                 &r.Volume,  &r.Widening, &r.Panorama, &r.RightDelay,  &r.Mid,
                                 &r.Side,    &r.SwapLR,   &r.Invert,   &r.Topology,    &r.GainCompensation};
    // The panel's offsets are relative to its first parameter, so entries the base class registers
    // earlier do not matter. The assertion below rejects -1 before it is used as a base.
    const int32_t first = IndexOf(r, &r.Globals);
    ASSERT_GE(first, 0);
    for (int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(IndexOf(r, order[i]), first + i) << i;
    // The early panels follow, then the late panels, then the dynamics panel.
    EXPECT_EQ(IndexOf(r, &r.EarlyGenerators[0].Section), first + 15);
    // The last early parameter is the final tap level of the second set in generator 3, and the
    // last late one is UnrelatedSeedL of generator 5. Registering something after either of them
    // shifts the next panel and breaks these two checks.
    EXPECT_EQ(IndexOf(r, &r.LateGenerators[0].Section), IndexOf(r, &r.EarlyGenerators[3].TapLevels[1][63]) + 1);
    EXPECT_EQ(IndexOf(r, &r.DynamicsStage.Section), IndexOf(r, &r.LateGenerators[5].UnrelatedSeedL) + 1);

    // One expected row of a real parameter: identifier, range, default, step sizes and the text
    // shown for the default.
    struct RealRow
    {
        RRealParameter* parameter;
        const char* id;
        // The increment is the range divided by 4000: for Gain, 48 / 4000 = 0.012. The reference
        // is the fraction of the range at which zero lies: for Widening, (0 - -1) / 3 = 1/3, and 0
        // for ranges that start at zero.
        double minimum, maximum, defaultValue, increment, reference;
        const char* text;
    };
    const RealRow rows[] = {
        {&r.DryWet, "DryWet", 0, 1, 0.5, 0.00025, 0, "50.0%"},
        {&r.Predelay, "Predelay", 0, 1, 0, 0.00025, 0, "0 ms"},
        {&r.Reverbation, "Reverbation", 0, 1, 0.5, 0.00025, 0, "50.0%"},
        {&r.Gain, "Gain", -24, 24, 0, 0.012, 0.5, "0.00 dB"},
        {&r.Volume, "Volume", 0, 2, 1, 0.0005, 0, "0.00 dB"},
        {&r.Widening, "Widening", -1, 2, 0, 0.00075, 1.0 / 3.0, "0.00%"},
        {&r.Panorama, "Panorama", -1, 1, 0, 0.0005, 0.5, "center"},
        {&r.RightDelay, "RightDelay", -0.1, 0.1, 0, 0.00005, 0.5, "0 ms"},
    };
    for (const RealRow& row : rows)
    {
        SCOPED_TRACE(row.id);
        const RDoubleValue& v = row.parameter->GetValue();
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.id);
        EXPECT_DOUBLE_EQ(v.minimum, row.minimum);
        EXPECT_DOUBLE_EQ(v.maximum, row.maximum);
        EXPECT_DOUBLE_EQ(v.GetValue(), row.defaultValue);
        EXPECT_NEAR(v.increment, row.increment, 1e-15);
        // The largest step is ten times the normal one. These derived values are compared with a
        // tolerance because decimal steps such as 0.00005 have no exact binary form.
        EXPECT_NEAR(v.maximumIncrement, 10 * row.increment, 1e-14);
        EXPECT_NEAR(v.referenceFraction, row.reference, 1e-15);
        EXPECT_EQ(Text(*row.parameter), row.text);
        EXPECT_FALSE(Resets(*row.parameter));
    }
    EXPECT_EQ(r.Widening.colorHint, 0xff007f7du);
    EXPECT_EQ(r.Panorama.colorHint, 0xff007f7du);
    EXPECT_NE(r.Reverbation.ParameterFlagsA & RParameterFlags::kFineSteps, 0);
    EXPECT_EQ(r.Gain.GetShortName().ToUTF8String(), "Output");

    // Only "Topology" and "GainCompensation" ask for the deferred reset.
    for (const RSwitchParameter* s : {&r.Mid, &r.Side, &r.SwapLR, &r.Invert})
        EXPECT_FALSE(Resets(*s));
    EXPECT_TRUE(Resets(r.Topology));
    EXPECT_TRUE(Resets(r.GainCompensation));
    EXPECT_TRUE(r.GainCompensation.GetState());
    EXPECT_EQ(r.Topology.GetName().ToUTF8String(), "Parallel");

    // Values through the kinds: volume 2 is a gain of 4, panorama text, typed milliseconds.
    SetReal(r.Volume, 2.0);
    // The parameter value is squared to get the gain: 2 gives 4, and 20 * log10(4) is about 12.04
    // dB.
    EXPECT_EQ(Text(r.Volume), "12.0 dB");
    double start = 0.0, step = 0.0;
    // The ramp is given as a start and a step per sample, so after 8 steps it must have arrived at
    // the gain of 4, not at the parameter value of 2.
    r.Volume.GetRamp(8, start, step, 1.0);
    EXPECT_DOUBLE_EQ(start + 8 * step, 4.0);
    SetReal(r.Panorama, 0.25);
    EXPECT_EQ(Text(r.Panorama), "25% right");
    // A bare typed number is taken as milliseconds, while the value is held in seconds: 20 becomes
    // 0.02.
    ASSERT_TRUE(r.RightDelay.GetValue().ParseValue(RString("20")));
    EXPECT_DOUBLE_EQ(r.RightDelay.GetParameterValue(), 0.02);
    SetReal(r.Widening, -1.0);
    EXPECT_EQ(Text(r.Widening), "Mono");
}

TEST(RBriskReverbPluginTest, MidAndSideSwitchEachOtherOff)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    module->Side.SetState(true);
    // The exclusion is exercised through the change notification, so each SetState is followed by
    // one. Side goes on first to give Mid something to switch off, and the last step tests the
    // opposite direction.
    module->Side.NotifyValueChanged();
    module->Mid.SetState(true);
    module->Mid.NotifyValueChanged();
    EXPECT_TRUE(module->Mid.GetState());
    EXPECT_FALSE(module->Side.GetState());
    module->Side.SetState(true);
    module->Side.NotifyValueChanged();
    EXPECT_FALSE(module->Mid.GetState());
    EXPECT_TRUE(module->Side.GetState());
}

TEST(RBriskReverbPluginTest, TheDynamicsPanelRegistersItsRowsWithTheirDefaults)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RReverbDynamicsStage& d = module->DynamicsStage;
    // The expected registration order of the panel's 27 rows. A new row must be added here at its
    // place and the loop bound raised with it.
    const RParameter* rows[] = {&d.Section,       &d.Dynamics,     &d.Globals,      &d.Pre,       &d.SideChain,
                                &d.DrySideChain,  &d.Depth,        &d.RMSLength,    &d.GainIn,    &d.GainOut,
                                &d.Attack,        &d.Release,      &d.ReleaseMode,  &d.PeakHold,  &d.LookAhead,
                                &d.BandPassMin,   &d.BandPassMax,  &d.Gate,         &d.GateThreshold,
                                &d.GateRatio,     &d.GateKnee,     &d.GateRange,    &d.Compressor,
                                &d.CompThreshold, &d.ComprRatio,   &d.CompKnee,     &d.CompRange};
    const int32_t first = IndexOf(*module, &d.Section);
    for (int32_t i = 0; i < 27; ++i)
    {
        EXPECT_EQ(IndexOf(*module, rows[i]), first + i) << i;
        // The section header at index 0 is left out of the reset check; the other 26 rows must
        // request a reset.
        if (i > 0) {
            EXPECT_TRUE(Resets(*rows[i])) << i;
        }
    }

    EXPECT_FALSE(d.Dynamics.GetState());
    EXPECT_TRUE(d.Pre.GetState());
    EXPECT_TRUE(d.Gate.GetState());
    EXPECT_FALSE(d.Compressor.GetState());
    struct TextRow
    {
        const RParameter* parameter;
        const char* text;
    };
    // The thresholds are shown as squares of their values: the gate's 0.4 gives 0.16, about -15.9
    // dB, and the compressor's 0.5 gives 0.25, about -12.0 dB.
    const TextRow texts[] = {
        {&d.GateThreshold, "-15.9 dB"}, {&d.GateRatio, "8.00 : 1"},  {&d.GateKnee, "50.0%"},
        {&d.GateRange, "+96.00 dB"},    {&d.CompThreshold, "-12.0 dB"}, {&d.ComprRatio, "2.00 : 1"},
        {&d.CompRange, "Off"},          {&d.LookAhead, "Off"},       {&d.RMSLength, "1.0 ms"},
        {&d.BandPassMin, "20.00 Hz"},      {&d.ReleaseMode, "Manual"},
    };
    for (const TextRow& row : texts)
        EXPECT_EQ(Text(*row.parameter), row.text) << row.parameter->GetStoreName().ToUTF8String();
    EXPECT_DOUBLE_EQ(d.BandPassMax.GetParameterValue(), 20000.0);
    EXPECT_DOUBLE_EQ(d.Depth.GetParameterValue(), 1.0);

    // A ratio typed as "1 : 4" reads 2 - 4 and is clamped to the minimum; 20 is infinite.
    d.GateRatio.GetValue().ParseValue(RString("1 : 4"));
    // The typed text evaluates to -2, below the range, so the ratio ends at 1.
    EXPECT_DOUBLE_EQ(d.GateRatio.GetParameterValue(), 1.0);
    SetReal(d.ComprRatio, 20.0);
    EXPECT_EQ(Text(d.ComprRatio), "Infinity");

    // The manager must exist before it is cast and dereferenced below.
    ASSERT_NE(d.Dynamics.GetPresetManager(), nullptr);
    EXPECT_EQ(static_cast<RPresetManagerPluginGroupBase*>(d.Dynamics.GetPresetManager())
                  ->GetGroupName()
                  .ToUTF8String(),
              "RBriskReverbDynamics");

    // The arguments are in the graph's square-root units, so they are squared before conversion:
    // 0.5 becomes 0.25 or -12.0 dB, and 0.25 becomes 0.0625 or -24.1 dB.
    EXPECT_EQ(RReverbDynamicsStage::FormatDynamicsPoint(0.5, 0.25).ToUTF8String(), "In : -12.0 dB\nOut : -24.1 dB");

    // A look-ahead change schedules the latency re-check a quarter second later.
    module->latencyRecheck = -1;
    // The counter was set to -1 just before, so the 12000 samples, 48000 / 4, can come from this
    // change alone.
    SetReal(d.LookAhead, 0.002);
    EXPECT_EQ(module->latencyRecheck, 12000);
}

TEST(RBriskReverbPluginTest, DynamicsSetUpsKeepTheCapacityRule)
{
    // Built directly rather than by the helper, so no set-up has run yet and the capacity is still
    // zero.
    RBriskReverbPlugin module;
    RReverbDynamicsStage& d = module.DynamicsStage;
    EXPECT_EQ(d.ChannelStates.GetCapacity(), 0);
    struct Step
    {
        int32_t channels, capacity;
    };
    // The steps grow and then shrink: 5 channels take room for 8, 2 channels go back to exactly 2,
    // and 0 gives up the room altogether. Both arrays must follow the same rule.
    for (const Step& s : {Step{1, 1}, Step{5, 8}, Step{2, 2}, Step{0, 0}})
    {
        SCOPED_TRACE(s.channels);
        d.Setup(s.channels, kRate);
        EXPECT_EQ(d.ChannelStates.GetCapacity(), s.capacity);
        EXPECT_EQ(d.ChannelPointers.GetCapacity(), s.capacity);
        EXPECT_EQ(d.ChannelStates.GetCount(), s.channels);
        EXPECT_EQ(d.ChannelPointers.GetCount(), s.channels);
        // A new set-up may move the states, so the pointers have to be refilled each time; stale
        // ones would refer to the old block.
        for (int32_t i = 0; i < s.channels; ++i)
            EXPECT_EQ(d.ChannelPointers[i], &d.ChannelStates[i]);
    }
}

TEST(RBriskReverbPluginTest, TheDynamicsConfigurationFollowsTheParameters)
{
    // A rate of 96000 makes the look-ahead easy to check: 0.01 s is 960 samples.
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 96000.0);
    RReverbDynamicsStage& d = module->DynamicsStage;

    // Off: only the layer bits follow; the processor keeps its configuration.
    d.Gate.SetState(false);
    d.Compressor.SetState(true);
    SetReal(d.LookAhead, 0.01);
    module->ProcessReset();
    EXPECT_FALSE(d.Active);
    EXPECT_FALSE(d.ValueLayers[0].IsEnabled());
    EXPECT_TRUE(d.ValueLayers[1].IsEnabled());
    // The 0.01 s set above does not reach the processor while the dynamics are off.
    EXPECT_EQ(d.Processor.LookAheadDelay, 0);

    d.Dynamics.SetState(true);
    // Taken before the reset, so that the check below can tell whether the graph was updated
    // exactly once.
    const int32_t changes = d.GraphCurve.GetChangeCount();
    module->ProcessReset();
    EXPECT_TRUE(d.Active);
    EXPECT_EQ(d.Processor.LookAheadDelay, 960);
    EXPECT_EQ(d.ShapePointCount, 1);
    // Only the compressor: its threshold (0.5 squared, -12 dB) is the lowest shape level.
    EXPECT_DOUBLE_EQ(d.Settings.DetectorThreshold, 0.25);
    // The new shape's curve is built by a worker; the graph shows it in square-root units.
    d.WaitForCurve();
    EXPECT_TRUE(d.CurveHandover.IsCurrent());
    // A count below -1 is expected to restart at 0; otherwise it goes up by one.
    EXPECT_EQ(d.GraphCurve.GetChangeCount(), changes < -1 ? 0 : changes + 1);
    // A reference shape with the compressor's current settings, from which the curve is built a
    // second time on this thread to compare with the one shown.
    RDynamicsShapePoint compressor;
    compressor.Level = 0.25;
    compressor.Ratio = d.ComprRatio.GetParameterValue();
    compressor.Knee = d.CompKnee.GetParameterValue();
    compressor.Range = d.CompRange.GetParameterValue();
    compressor.Compressor = true;
    REnvelope built;
    BuildDynamicsCurve(&compressor, 1, nullptr, built, 0.0, true);
    ASSERT_EQ(d.GraphCurve.GetPointCount(), built.GetPointCount());
    // More than one point is required, so the comparison below cannot succeed on an empty or
    // trivial curve.
    ASSERT_GT(d.GraphCurve.GetPointCount(), 1);
    for (int32_t i = 0; i < d.GraphCurve.GetPointCount(); ++i)
    {
        const REnvelopePoint& shown = d.GraphCurve.GetPoint(i);
        const REnvelopePoint& computed = built.GetPoint(i);
        // Both axes are converted: a computed level of 0.25 must appear at 0.5 in the graph.
        EXPECT_DOUBLE_EQ(shown.X, std::sqrt(computed.X)) << i;
        EXPECT_DOUBLE_EQ(shown.Y, std::sqrt(computed.Y)) << i;
    }
    EXPECT_TRUE(d.Processor.SideChain.Enabled);
    EXPECT_DOUBLE_EQ(d.Processor.SideChain.Resonance, 0.7071067811865476);
    EXPECT_FALSE(d.Processor.SecondaryInput);

    // Gate and compressor: two points, the gate's threshold 0.4 squared is the lowest level.
    d.Gate.SetState(true);
    d.DrySideChain.SetState(true);
    SetReal(d.GainIn, 6.0);
    module->ProcessReset();
    EXPECT_EQ(d.ShapePointCount, 2);
    // The lower of the two squared thresholds wins: 0.16 from the gate against 0.25 from the
    // compressor.
    EXPECT_NEAR(d.Settings.DetectorThreshold, 0.16, 1e-15);
    EXPECT_TRUE(d.Processor.SecondaryInput);
    // GainIn is in decibels and the setting is a linear factor, so 6 dB gives about 1.995.
    EXPECT_NEAR(d.Settings.InputGain, std::pow(10.0, 6.0 / 20.0), 1e-12);
    // The second channel's state refers to the stage's one processor, not to a copy.
    EXPECT_EQ(d.ChannelStates[1].Processor, &d.Processor);

    // A reconfiguration with the same shape (only a time changed) allocates nothing, nor does
    // one with a new shape and the longest windows and look-ahead the ranges allow: the windows
    // have their room from the set-up and the curve is built by a worker.
    SetReal(d.Attack, 0.02);
    {
        // The counter lives in its own scope, so the parameter changes before and after it are not
        // measured, just the reset.
        RTest::RAllocationCounter counter;
        module->ProcessReset();
        EXPECT_EQ(counter.Allocations(), 0);
    }
    // 0.3 squared is 0.09, which changes the shape and so makes the following reset need a new
    // curve.
    SetReal(d.CompThreshold, 0.3);
    SetReal(d.RMSLength, d.RMSLength.GetValue().maximum);
    SetReal(d.PeakHold, d.PeakHold.GetValue().maximum);
    SetReal(d.LookAhead, d.LookAhead.GetValue().maximum);
    {
        RTest::RAllocationCounter counter;
        module->ProcessReset();
        // Waiting inside the counted scope brings the curve's completion into the measurement, and
        // lets the check below rely on the handover being current.
        d.WaitForCurve();
        EXPECT_EQ(counter.Allocations() + counter.Frees(), 0);
    }
    EXPECT_TRUE(d.CurveHandover.IsCurrent());
    EXPECT_DOUBLE_EQ(d.Settings.AttackTime, 0.02);

    // Switched off again: the processor keeps the look-ahead of its last configuration.
    d.Dynamics.SetState(false);
    // Remembered before the value is set to 0, to show that a reset with the dynamics off leaves
    // the delay as it was. The expected number is the longest look-ahead times the rate, rounded
    // to whole samples.
    const int32_t lookAhead = d.Processor.LookAheadDelay;
    EXPECT_EQ(lookAhead, static_cast<int32_t>(std::rint(96000.0 * d.LookAhead.GetValue().maximum)));
    SetReal(d.LookAhead, 0.0);
    module->ProcessReset();
    EXPECT_EQ(d.Processor.LookAheadDelay, lookAhead);
}

TEST(RBriskReverbPluginTest, TheEqualizerPanelsUseDistinctIdentifiers)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(3, kRate);
    struct Stage
    {
        int32_t index;
        const char *prefix, *section, *group, *location;
    };
    // Some identifiers differ by letter case alone: the prefix is "EQ" but the switch is stored as
    // "Eq", and likewise "EQMS" and "EqMS". The location puts its suffix last, while the
    // saturation puts the prefix first, as in "EQMSSoftSaturation".
    for (const Stage& s : {Stage{0, "EQ", "EQ", "Eq", "EqLocation"}, Stage{1, "EQMS", "EQ M/S", "EqMS", "EqLocationMS"}})
    {
        SCOPED_TRACE(s.index);
        RReverbEqualizerStage& e = module->EqualizerStages[s.index];
        EXPECT_EQ(e.IdSuffix.ToUTF8String(), s.prefix);
        EXPECT_EQ(e.Section.GetName().ToUTF8String(), s.section);
        EXPECT_EQ(e.Section.ParameterFlagsB & RParameterFlags::kStored, 0);  // "~": never stored
        EXPECT_EQ(e.Enable.GetStoreName().ToUTF8String(), s.group);
        EXPECT_EQ(e.LocationChoice.GetStoreName().ToUTF8String(), s.location);
        EXPECT_EQ(e.SoftSaturationParameter.GetStoreName().ToUTF8String(), std::string(s.prefix) + "SoftSaturation");
        EXPECT_EQ(e.SoftSaturationParameter.GetShortName().ToUTF8String(), "Saturation");
        EXPECT_FALSE(e.Enable.GetState());
        EXPECT_EQ(e.LocationChoice.GetIndex(), RReverbEqualizerStage::kReverb);
        EXPECT_EQ(Text(e.LocationChoice), "Reverb");
        EXPECT_EQ(Text(e.SoftSaturationParameter), "0.00%");
        EXPECT_EQ(e.Analyzer.GetSourceCode(), 3);  // input against output
        EXPECT_EQ(e.Analyzer.Alpha, 0.4f);
        EXPECT_EQ(e.Analyzer.DefaultAlpha, 0.4f);
        EXPECT_TRUE(Resets(e.Enable));
        EXPECT_TRUE(Resets(e.LocationChoice));
        EXPECT_TRUE(Resets(e.SoftSaturationParameter));
    }
    // Every stored identifier of the module is unique; sections are not stored.
    std::vector<std::string> ids;
    // Gathers the identifiers of the stored parameters in the whole module, not just the
    // equalizers', because a clash between panels would matter just as much.
    for (int32_t i = 0; i < module->GetParameterCount(); ++i)
    {
        RParameter* p = module->GetParameter(i);
        // The early generators' "Taps" headers share their identifier and carry no value.
        if ((p->ParameterFlagsB & RParameterFlags::kStored) && p != &module->DynamicsStage.Globals &&
            p->GetStoreName().ToUTF8String() != "Taps")
            ids.push_back(p->GetStoreName().ToUTF8String());
    }
    // Compares each pair once, so a duplicate is reported with the shared identifier in the
    // failure.
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
    // Looking up by identifier must reach the second stage's switch and not its namesake in the
    // first.
    EXPECT_EQ(Find(*module, "EqMS"), &module->EqualizerStages[1].Enable);
}

TEST(RBriskReverbPluginTest, AChainRunsTheReverbWithoutAllocatingAfterWarmUp)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule("BReverb"));
    list.Order.Reset(1);
    // Rate, channel count and block size have to be in place before Setup, which prepares the
    // chain and its module from them.
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();
    auto* reverb = dynamic_cast<RBriskReverbPlugin*>(list.GetSubPlugin(0)->Plugin.get());
    ASSERT_NE(reverb, nullptr);
    // Switched off so that the output can be predicted from the dry signal; the reset afterwards
    // applies the change before any audio runs.
    reverb->EarlyGenerators[0].Switch.SetState(false);
    reverb->LateGenerators[0].Late.SetState(false);
    reverb->ProcessReset();
    const int32_t count = 4 * kBlock;
    std::vector<float> tone(count), out[2];
    for (int32_t i = 0; i < count; ++i)
        tone[static_cast<size_t>(i)] = 0.5f * std::sin(0.03f * i);
    for (auto& channel : out)
        channel.assign(count, 0.0f);
    RTest::RAllocationCounter counter;
    for (int32_t start = 0; start < count; start += kBlock)
    {
        // The first block is the warm-up. Resetting the counter at the start of the second
        // discards what it recorded, so the result covers the remaining three blocks.
        if (start == kBlock)
            counter.Reset();
        float* in[4] = {tone.data() + start, tone.data() + start, nullptr, nullptr};
        float* o[2] = {out[0].data() + start, out[1].data() + start};
        list.ProcessBasicPlugin(in, o, kBlock);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    // No generator runs: the dry input at equal power, cos(pi/4) at DryWet 0.5.
    for (int32_t i = kBlock; i < count; ++i)
    {
        // The comparison starts after the warm-up block and uses the same index on both sides, so
        // the dry path must add no delay. With the tone's peak of 0.5, the output peaks at about
        // 0.354.
        ASSERT_TRUE(std::isfinite(out[0][static_cast<size_t>(i)]));
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], tone[static_cast<size_t>(i)] * 0.70710678f, 1e-5) << i;
    }
    // Saving twice in a row must give the same bytes, so saving itself may not alter what is
    // stored.
    EXPECT_EQ(SavedBytes(list), SavedBytes(list));
}

TEST(RBriskReverbPluginTest, StateSavedLoadedAndSavedAgainGivesTheSameBytes)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    // These values differ from the defaults, 0.5 here and 0.4 for the gate threshold, so finding
    // them in the second module proves that they were loaded.
    SetReal(module->DryWet, 0.3);
    SetReal(module->DynamicsStage.GateThreshold, 0.2);
    // The normalized value 1.0 selects the last choice, which is read back as kOutput below.
    module->EqualizerStages[1].LocationChoice.SetNormalizedValue(1.0);
    RXmlElement root("State");
    // The first field of the storer gives the direction: 1 writes the module's state into the
    // element, and 0 below reads it back into the other module.
    module->StoreLock(RStorer{1, &root});
    auto other = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    other->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(other->DryWet.GetParameterValue(), 0.3);
    EXPECT_DOUBLE_EQ(other->DynamicsStage.GateThreshold.GetParameterValue(), 0.2);
    EXPECT_EQ(other->EqualizerStages[1].LocationChoice.GetIndex(), RReverbEqualizerStage::kOutput);
    // Comparing the complete saved bytes also covers the parameters that are not checked one by
    // one above.
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*module));
}

}  // namespace
