/*
 * Exercises the dynamics module and its multi-band wrapper from creation through parameters, audio
 * blocks and stored state to host automation. A changed curve is built on a worker and takes
 * effect only when the audio side adopts it, so the helpers change a value, run the reset and then
 * wait until the newest curve is installed. Tests then read the installed gain, the drawn curve or
 * the sound of whole blocks. The detector's curve works on squared amplitudes, which is why
 * thresholds and expected gains appear as squares and roots.
 */
#include "modules/dynamics/RDynamicsPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/RXmlElement.h"
#include "core/REvent.h"
#include "modules/dynamics/RSideChainEqualizer.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/links/RMultiParameter.h"
#include "RDynamicsModuleTestTools.h"

using namespace RDynamicsModuleTest;

namespace {

// A basic dynamics module for `channels` channels at 48 kHz, made under a creation name, with
// one input bus when asked.
std::unique_ptr<RDynamicsPlugin> MakeDynamics(int32_t channels = 2, const char* creationName = "Cadmira",
                                              bool oneBus = false)
{
    const RPluginCreationContext context{nullptr, RString(creationName), RString()};
    auto module = std::make_unique<RDynamicsPlugin>(&context);
    // The flag and the bus count are set before InitializePlugin, since the side-chain parameters
    // a module ends up with depend on its creation name and its buses. Rate, channel count and
    // block size must be in place before Setup.
    module->basicModule = true;
    if (oneBus)
        module->SetBusCounts(1, 1);
    module->InitializePlugin();
    module->hostSampleRate = kRate;
    module->channelCount = channels;
    module->maxBlockSize = kBlock;
    module->Setup();
    ApplyReset(*module);
    return module;
}

// Until the curve last asked for is built and installed, as a few blocks would.
void Settle(RDynamicsPlugin& module)
{
    // One wait is not enough: a request that arrives while a curve is being built is served
    // afterwards, so adopting the first build can put a second one in flight. The loop ends only
    // when the installed curve is the one last asked for.
    while (!module.GetCurveHandover().IsCurrent()) {
        module.GetCurveHandover().WaitForBuild();
        module.AdoptBuiltCurve();
    }
}

void Edit(RDynamicsPlugin& module, RRealParameter& parameter, double value)
{
    // The namespace must be spelled out. An unqualified call would pick this non-template overload
    // over the shared template and recurse without end.
    RDynamicsModuleTest::Edit(module, parameter, value);
    Settle(module);
}

void Switch(RDynamicsPlugin& module, RGroupParameter& group, bool on)
{
    group.SetNormalizedValue(on ? 1.0 : 0.0);
    // The reset is run directly rather than through ApplyReset, so it happens whether or not the
    // group change has marked one as pending.
    module.ProcessReset();
    Settle(module);
}

bool HasId(const RAudioPlugin& module, const char* id)
{
    // Goes by the stored name, so it tells whether a parameter is registered at all, not whether
    // it is switched on or what value it has.
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        if (module.GetParameter(i)->GetStoreName() == RString(id))
            return true;
    return false;
}

}  // namespace

TEST(RDynamicsPluginTest, CatalogueEntriesNamesAndOptions)
{
    const RPluginCreationContext context{nullptr, RString("Cadmira"), RString()};
    // The first two catalogue rows make the same class and differ here only in the basic flag; the
    // names, buses and options that follow must agree for both.
    for (const auto& [row, basic] : {std::pair{0, true}, std::pair{1, false}}) {
        SCOPED_TRACE(row);
        std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(row, false)(context));
        auto* module = dynamic_cast<RDynamicsPlugin*>(made.get());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->basicModule, basic);
        EXPECT_TRUE(module->IsNamed(RString("RDynamics")));
        EXPECT_EQ(module->GetCategory().ToUTF8String(), "Dynamics");
        EXPECT_EQ(module->GetInputBusCount(), 2);
        EXPECT_EQ(module->modulatorCount, 4);
        EXPECT_EQ(module->multiParameterCount, 64);
        EXPECT_TRUE(module->settingsOptions & RAudioPlugin::kStoresAudition);
        EXPECT_DOUBLE_EQ(module->GetOutputCeiling(), -1.0);
    }
}

TEST(RDynamicsPluginTest, IdleWithoutStagesLatencyFollowsLookAheadOtherwise)
{
    auto module = MakeDynamics();
    // Processor 1 on at ratio 1: the processor runs; the look-ahead is the latency.
    EXPECT_FALSE(module->Processor.Disabled);
    EXPECT_EQ(module->GetLatency(), 0);
    Edit(*module, module->LookAhead, 0.01);
    // 0.01 s at 48000 samples per second is 480 samples.
    EXPECT_EQ(module->GetLatency(), 480);

    // A value that a cleared state cannot have, so the check below proves that going idle resets
    // the channels.
    module->GetChannelStates()[1].Envelope = 0.5;
    Switch(*module, module->Processor1, false);
    EXPECT_TRUE(module->Processor.Disabled);
    EXPECT_EQ(module->GetLatency(), 0);
    EXPECT_EQ(module->GetChannelStates()[1].Envelope, 0.0) << "the channel states are cleared";
    ASSERT_EQ(module->Curve.GetPointCount(), 2);
    EXPECT_EQ(module->Curve.GetPoint(0).Y, 0.0);
    EXPECT_EQ(module->Curve.GetPoint(1).Y, 1.0);
    EXPECT_TRUE(module->IsStateSilent());
    // Idle, a block passes at unity.
    const auto out = RunBlocks(*module, Noise(kBlock, 0.5f, 2));
    // The same seed gives the same samples, so the input can be made again instead of being kept.
    const auto in = Noise(kBlock, 0.5f, 2);
    for (int32_t i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ(out[0][static_cast<size_t>(i)], in[static_cast<size_t>(i)]);
}

TEST(RDynamicsPluginTest, RatioAndThresholdReachTheBuiltCurve)
{
    auto module = MakeDynamics();
    Edit(*module, module->Knee1, 0.0);
    // The threshold is an amplitude and the curve works on its square: sqrt(0.1) puts the corner
    // at level 0.1, which is -20 dB on the curve's own scale.
    Edit(*module, module->Threshold1, std::sqrt(0.1));  // -20 dB
    Edit(*module, module->Ratio1, 20.0);                // infinite
    // Far above the threshold the output level stays at the threshold.
    EXPECT_NEAR(module->Processor.StaticGain(1.0), 0.1, 2e-3);
    Edit(*module, module->Ratio1, 4.0);
    // At level 1 the input is 20 dB above the corner; 4 : 1 leaves 5 dB of that, so the output is
    // at -15 dB. The gain at level 1 is also the output level, which is why it can be compared
    // directly.
    EXPECT_NEAR(20.0 * std::log10(module->Processor.StaticGain(1.0)), -15.0, 0.1);

    // A threshold of 1.0 forces that stage's knee to 0 (no smoothed point in the curve).
    Edit(*module, module->Knee1, 0.5);
    Edit(*module, module->Threshold1, 1.0);
    // Knee1 is still set to 0.5 here, so smoothing of 0 on every point can only come from the
    // threshold.
    for (int32_t i = 0; i < module->Curve.GetPointCount(); ++i)
        EXPECT_EQ(module->Curve.GetPoint(i).SmoothX1, 0.0) << i;
}

TEST(RDynamicsPluginTest, TempGainIsGivenBackByTheFirstRatio)
{
    auto module = MakeDynamics();
    Edit(*module, module->Ratio1, 4.0);
    Edit(*module, module->TempGain, 6.0);
    EXPECT_NEAR(20.0 * std::log10(module->GetSettings().InputGain), 6.0, 1e-9);
    // The 6 dB added at the input have become 6 / 4 = 1.5 dB after the 4 : 1 stage, so 1.5 dB is
    // taken off the output.
    EXPECT_NEAR(20.0 * std::log10(module->GetSettings().OutputGain), -1.5, 1e-9);
    Switch(*module, module->Processor1, false);
    // The gate keeps the module working once processor 1 is off. With no first ratio in effect,
    // the output has to give back the whole 6 dB.
    Switch(*module, module->Gate, true);
    EXPECT_NEAR(20.0 * std::log10(module->GetSettings().OutputGain), -6.0, 1e-9);
}

TEST(RDynamicsPluginTest, CustomShapeUsesTheDrawnCurveSquaredIgnoringMaximizeAndInvert)
{
    auto module = MakeDynamics();
    // Maximize and Invert are both switched on so that the checks below can show that neither
    // affects a custom shape.
    Edit(*module, module->Maximize, 1.0);
    module->Invert.SetNormalizedValue(1.0);
    module->CustomShapeEnabled = true;
    module->Curve.DeletePoints();
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{0.5, 0.25}, std::pair{1.0, 0.5}})
        module->Curve.AddPoint(new REnvelopePoint(x, y, 0.0));
    // The points were replaced directly on the curve, so its change count is raised by hand before
    // the reset builds from it.
    module->Curve.BumpChangeCount();
    module->ProcessReset();
    Settle(*module);
    // Level 0.25 (0.5 on the drawn scale) comes out at 0.25^2 = 0.0625: gain 0.25.
    EXPECT_NEAR(module->Processor.StaticGain(0.25), 0.25, 1e-6);
    // A factor of 1 shows that Maximize added no output gain although it is fully on.
    EXPECT_DOUBLE_EQ(module->Processor.OutputFactor, 1.0);
    EXPECT_EQ(module->Curve.GetPoint(1).Y, 0.25) << "the drawn curve itself is unchanged";
}

TEST(RDynamicsPluginTest, FullLinkingOnOrOffResynchronisesTheChannels)
{
    auto module = MakeDynamics();
    // Starts from partial linking, so the next edit crosses into full linking. The 0.7 written to
    // the second channel is a marker: if it is gone, the channels were synchronised again.
    Edit(*module, module->LinkChannels, 0.5);
    module->GetChannelStates()[1].Envelope = 0.7;
    Edit(*module, module->LinkChannels, 1.0);
    EXPECT_NE(module->GetChannelStates()[1].Envelope, 0.7);

    // Leaving full linking resynchronises too, so the marker is written again only after this
    // edit. The step from 0.3 to 0.5 stays within partial linking and must leave it alone.
    Edit(*module, module->LinkChannels, 0.3);
    module->GetChannelStates()[1].Envelope = 0.7;
    Edit(*module, module->LinkChannels, 0.5);
    EXPECT_EQ(module->GetChannelStates()[1].Envelope, 0.7);
}

TEST(RDynamicsPluginTest, SideChainParametersFollowTheCreationNameAndBusCount)
{
    struct BusCase
    {
        const char* creationName;
        bool oneBus;
        bool filter;
        bool gain;
    };
    // One input bus removes only the gain and the choice of the secondary channel, while the name
    // RDynamicsMB removes the filters as well. The last row differs from that name only in case
    // and keeps everything, so the match has to be case-sensitive.
    const BusCase cases[] = {{"Cadmira", false, true, true},
                             {"Cadmira", true, true, false},
                             {"RDynamicsMB", false, false, false},
                             {"RDynamicsmb", false, true, true}};
    for (const BusCase& c : cases) {
        SCOPED_TRACE(std::string(c.creationName) + (c.oneBus ? " one bus" : " two buses"));
        auto module = MakeDynamics(2, c.creationName, c.oneBus);
        for (const char* id : {"SideChain", "sidechainhighpass", "sidechainlowpass", "resonance"})
            EXPECT_EQ(HasId(*module, id), c.filter) << id;
        for (const char* id : {"sidechaingain", "usesecondarychannel"})
            EXPECT_EQ(HasId(*module, id), c.gain) << id;
    }
}

TEST(RDynamicsPluginTest, StoredSettingsRoundTripWithTheirMissingKeyValues)
{
    auto module = MakeDynamics();
    RXmlElement plain("State");
    // A storer made with 1 writes into the element and one made with 0 reads from it; the same
    // Store methods serve both directions.
    module->Store(RStorer{1, &plain});
    // The key is left out for release mode 1, not for the mode a new module starts with. A new
    // module therefore writes "Fast", and the module set to mode 1 below writes no release key at
    // all.
    EXPECT_EQ(plain.GetAttributeText(RAttributeKey("ReleaseMode")).ToUTF8String(), "Fast");
    EXPECT_FALSE(plain.HasAttribute(RAttributeKey("AttackMode")));
    ASSERT_NE(plain.FindSubItem("CustomShapes"), nullptr) << "always present";
    EXPECT_NE(plain.FindSubItem("graph"), nullptr);

    module->ReleaseMode = 1;
    module->AttackMode = 7;
    module->Expander2 = true;
    Edit(*module, module->Attack, 0.05);
    RXmlElement saved("State");
    module->Store(RStorer{1, &saved});
    EXPECT_FALSE(saved.HasAttribute(RAttributeKey("ReleaseMode")));
    EXPECT_NE(saved.FindSubItem("CustomShapes")->FindSubItem("CustomAttackShape"), nullptr);

    const std::vector<uint8_t> first = RModuleTest::SavedBytes(*module);
    auto other = MakeDynamics();
    RXmlElement tree("State");
    module->StoreLock(RStorer{1, &tree});
    other->StoreLock(RStorer{0, &tree});
    // The missing key has to load as mode 1. The other module started in a different mode, so this
    // value can only come from the load.
    EXPECT_EQ(other->ReleaseMode, 1);
    EXPECT_EQ(other->AttackMode, 7);
    EXPECT_TRUE(other->Expander2);
    EXPECT_DOUBLE_EQ(other->Attack.GetParameterValue(), 0.05);
    // Comparing the complete saved bytes also catches stored settings that are not checked one by
    // one above.
    EXPECT_EQ(RModuleTest::SavedBytes(*other), first);

    RXmlElement unknown("State");
    RVariant text;
    text.SetString(RString("Sluggish"));
    unknown.SetAttribute(RAttributeKey("ReleaseMode"), text);
    other->StoreDynamicsSettings(RStorer{0, &unknown});
    // The module held mode 1 before this load, so 3 shows that an unknown text is replaced by a
    // fixed mode and does not leave the old one in place.
    EXPECT_EQ(other->ReleaseMode, 3);
    EXPECT_EQ(other->Curve.GetPointCount(), 2) << "a missing curve loads the straight line";
}

TEST(RDynamicsPluginTest, MultiBandNamesBandsAndOptions)
{
    // Only the exact spelling RDynamicsMBLarge is kept as the display name. The same name in lower
    // case and an unrelated name both fall back to RDynamicsMB.
    for (const auto& [name, display] : {std::pair{"RDynamicsMBLarge", "RDynamicsMBLarge"},
                                        std::pair{"rdynamicsmblarge", "RDynamicsMB"},
                                        std::pair{"Cadmira", "RDynamicsMB"}}) {
        SCOPED_TRACE(name);
        const RPluginCreationContext context{nullptr, RString(name), RString()};
        std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(2, false)(context));
        auto* wrapper = dynamic_cast<RDynamicsMBPlugin*>(made.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_TRUE(wrapper->IsNamed(RString("RDynamicsMB")));
        EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandDynamics");
        EXPECT_EQ(wrapper->GetDisplayName().ToUTF8String(), display);
        EXPECT_EQ(wrapper->modulatorCount, 4);
        EXPECT_EQ(wrapper->multiParameterCount, 64);
        EXPECT_TRUE(wrapper->MixOptions & RAudioPluginMB::kTempGainParameter);
        EXPECT_TRUE(wrapper->MixOptions & RAudioPluginMB::kDryWetParameter);
        // All six band instances exist from creation, however many are active later. Each is a
        // basic module that is marked as hosted and points back to the wrapper.
        ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
        for (int32_t b = 0; b < 6; ++b) {
            auto* band = dynamic_cast<RDynamicsPlugin*>(wrapper->GetBand(b));
            ASSERT_NE(band, nullptr);
            EXPECT_TRUE(band->basicModule);
            EXPECT_TRUE(band->hosted);
            EXPECT_EQ(band->GetHostingPlugin(), wrapper);
        }
    }
}

TEST(RDynamicsPluginTest, MultiBandTempGainCompensationUsesTheActiveBandsMeanRatio)
{
    RModuleInList chain("DynMB");
    auto* wrapper = dynamic_cast<RDynamicsMBPlugin*>(chain.Module());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_GE(wrapper->GetInputBusCount(), 2) << "the bands' side-chain input";
    // Two active bands, so that the third band's ratio set below can prove that inactive bands
    // stay out of the mean.
    wrapper->SetBandDefaults(2);
    auto band = [&](int32_t b) -> RDynamicsPlugin& { return *static_cast<RDynamicsPlugin*>(wrapper->GetBand(b)); };
    RModuleTest::SetReal(band(0).Ratio1, 2.0);
    RModuleTest::SetReal(band(1).Ratio1, 4.0);
    RModuleTest::SetReal(band(2).Ratio1, 20.0);  // beyond the active count: ignored
    struct TempCase
    {
        double gain;
        double factor;
    };
    // The mean ratio of the two active bands is (2 + 4) / 2 = 3, so a positive gain has the factor
    // 1/3. Averaging the reciprocals would give 0.375, and counting the third band would give
    // 3/26. A negative gain keeps the factor 1.
    for (const TempCase& c : {TempCase{6.0, 1.0 / 3.0}, TempCase{-6.0, 1.0}}) {
        SCOPED_TRACE(c.gain);
        RModuleTest::SetReal(wrapper->TempGainParameter, c.gain);
        // The factor is worked out while a block's modulation is prepared, so each change of gain
        // or ratio needs this call before the factor is read.
        wrapper->PrepareModulation(kBlock);
        EXPECT_NEAR(wrapper->TempGainReversal, c.factor, 1e-12);
    }
    // With processor 1 off in both active bands no ratio is left to average, and the factor has to
    // be 1 even for a positive gain.
    band(0).Processor1.SetNormalizedValue(0.0);
    band(1).Processor1.SetNormalizedValue(0.0);
    RModuleTest::SetReal(wrapper->TempGainParameter, 6.0);
    wrapper->PrepareModulation(kBlock);
    EXPECT_DOUBLE_EQ(wrapper->TempGainReversal, 1.0);
}

TEST(RDynamicsPluginTest, DynamicsDynExAndDynMBRunInAModuleList)
{
    for (const char* name : {"Dynamics", "DynEx", "DynMB"}) {
        SCOPED_TRACE(name);
        RModuleInList chain(name);
        // The cast gives null for DynMB, whose module is the multi-band wrapper; it runs with its
        // default settings.
        if (auto* module = dynamic_cast<RDynamicsPlugin*>(chain.Module())) {
            // A working compressor: stage 1 at 4 : 1 above -20 dB, with a gate.
            RModuleTest::SetReal(module->Ratio1, 4.0);
            RModuleTest::SetReal(module->Threshold1, std::sqrt(0.1));
            module->Gate.SetNormalizedValue(1.0);
            // Only marks the reset; the blocks that RunAndCheck sends through the list come after
            // it.
            module->SetResetPending();
        }
        chain.RunAndCheck(0.8f);
    }
}

TEST(RDynamicsPluginTest, CurveChangesAllocateNothingOnTheAudioThreadAndEndAsAFreshSetUp)
{
    struct Move
    {
        double threshold, ratio;
        bool gate, custom;
    };
    // The third move switches to a drawn curve and the last one leaves it again, so the final
    // comparison also shows that nothing of the drawn curve stays behind.
    const Move moves[] = {{0.5, 4.0, false, false}, {0.3, 8.0, true, false}, {0.3, 8.0, true, true},
                          {0.7, 2.0, false, false}};
    const auto configure = [](RDynamicsPlugin& m, const Move& move) {
        RModuleTest::SetReal(m.Threshold1, move.threshold);
        RModuleTest::SetReal(m.Ratio1, move.ratio);
        m.Gate.SetNormalizedValue(move.gate ? 1.0 : 0.0);
        m.CustomShapeEnabled = move.custom;
        if (move.custom) {  // the editor draws a curve (editor thread: its points are its own)
            // The points are deleted and added again one at a time, so the parameter lock is held
            // throughout to keep a half-drawn curve from other holders of that lock.
            RLockGuard guard(m.GetParameterLock());
            m.Curve.DeletePoints();
            for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{0.6, 0.5}, std::pair{1.0, 0.6}})
                m.Curve.AddPoint(new REnvelopePoint(x, y, 0.0));
            m.Curve.BumpChangeCount();
        }
        m.SetResetPending();
    };
    const std::vector<float> signal = Noise(64 * kBlock, 0.8f, 11);
    std::vector<float> left(kBlock), right(kBlock);
    const auto run = [&](RDynamicsPlugin& m, std::vector<float>& kept, size_t block) {
        float* source = const_cast<float*>(signal.data()) + block * kBlock;
        float* in[4] = {source, source, nullptr, nullptr};
        float* out[2] = {left.data(), right.data()};
        m.ProcessBasicPlugin(in, out, kBlock);
        // The output buffers are shared by all runs, so the left channel is copied to the block's
        // own place in the kept signal. Both channels get the same input, and only the left one is
        // compared.
        std::copy(left.begin(), left.end(), kept.begin() + static_cast<std::ptrdiff_t>(block * kBlock));
    };

    auto moved = MakeDynamics();
    std::vector<float> movedOut(signal.size()), directOut(signal.size());
    size_t block = 0;
    // Two blocks run before counting begins, so that work done only on the first blocks is not
    // charged to the curve changes.
    run(*moved, movedOut, block++);
    run(*moved, movedOut, block++);
    int64_t allocations = 0;
    for (const Move& move : moves) {
        configure(*moved, move);
        // Counting starts after configure, because drawing a curve allocates its points and
        // belongs to the editor's side.
        RTest::RAllocationCounter counter;
        ApplyReset(*moved);
        run(*moved, movedOut, block++);
        allocations += counter.Allocations();
        // Waiting for the build is not audio work: the count is added up before it and reset after
        // it. The next block then adopts the finished curve, which has to be current afterwards.
        moved->GetCurveHandover().WaitForBuild();
        counter.Reset();
        run(*moved, movedOut, block++);
        allocations += counter.Allocations();
        EXPECT_TRUE(moved->GetCurveHandover().IsCurrent());
    }
    EXPECT_EQ(allocations, 0);
    // Ten blocks are used by now, two at the start and two for each of the four moves. The other
    // 54 run with the final settings, which gives the envelopes time to forget the earlier curves.
    while (block < signal.size() / kBlock)
        run(*moved, movedOut, block++);

    auto fresh = MakeDynamics();
    configure(*fresh, moves[std::size(moves) - 1]);
    fresh->Setup();  // builds the curve at once
    ApplyReset(*fresh);
    for (size_t b = 0; b < signal.size() / kBlock; ++b)
        run(*fresh, directOut, b);
    // Only the last 4 blocks, 2048 samples, are compared. The two modules have different
    // histories, so their states approach each other without becoming bit-identical, hence the
    // tolerance.
    for (size_t i = signal.size() - 4 * kBlock; i < signal.size(); ++i)
        ASSERT_NEAR(movedOut[i], directOut[i], 1e-5) << i;
}

TEST(RDynamicsPluginTest, TheSideChainBusCountsAsInUseOnlyWhileTheDetectorListensToIt)
{
    auto module = MakeDynamics();
    EXPECT_EQ(module->GetInputBusCount(), 2);
    EXPECT_EQ(module->GetProcessedInputBusCount(), 1);
    // The bus counts as used only when both switches are on: the side-chain group and the choice
    // of the secondary input.
    module->SideChain.SetNormalizedValue(1.0);
    module->UseSecondaryInput.SetNormalizedValue(1.0);
    module->ProcessReset();
    EXPECT_EQ(module->GetProcessedInputBusCount(), 2);
    module->SideChain.SetNormalizedValue(0.0);  // the side-chain group off: the input is the key
    module->ProcessReset();
    EXPECT_EQ(module->GetProcessedInputBusCount(), 1);
    // With one input bus the count stays 1.
    auto single = MakeDynamics(2, "Cadmira", true);
    single->SideChain.SetNormalizedValue(1.0);
    single->ProcessReset();
    EXPECT_EQ(single->GetProcessedInputBusCount(), 1);
}

TEST(RDynamicsPluginTest, MainBusOnlyArraysReadSilenceForTheSideChain)
{
    // Keyed from the side chain: handed only its main bus, the module must hear a silent key
    // rather than read past the arrays (heap arrays of exactly two entries, so a sanitizer sees
    // any read beyond them), in one block and in blocks longer than set-up sized for.
    const auto keyed = [] {
        auto module = MakeDynamics();
        module->SideChain.SetNormalizedValue(1.0);
        module->UseSecondaryInput.SetNormalizedValue(1.0);
        // A ratio of 8 above level 0.01, an amplitude of 0.1, compresses strongly, so the module's
        // output depends clearly on which key it hears.
        Edit(*module, module->Ratio1, 8.0);
        Edit(*module, module->Threshold1, std::sqrt(0.01));
        return module;
    };
    const std::vector<float> signal = Noise(3 * kBlock, 0.8f, 5);
    const std::vector<float> silence(signal.size(), 0.0f);
    // Half a block fits the size given to Setup. Three blocks, 1536 samples, exceed it, so the
    // missing bus has to be replaced by silence over the longer length too.
    for (const int32_t length : {kBlock / 2, 3 * kBlock}) {
        SCOPED_TRACE(length);
        auto whole = keyed();
        auto shortened = keyed();
        std::vector<float> expected[2], got[1];
        for (int32_t c = 0; c < 2; ++c)
            expected[c].assign(static_cast<size_t>(length), 0.0f);
        got[0].assign(static_cast<size_t>(length), 0.0f);
        float* source = const_cast<float*>(signal.data());
        float* quiet = const_cast<float*>(silence.data());
        // The reference gets all four input pointers, with real silence on the side-chain bus.
        // This is what the shortened call has to match exactly.
        float* wholeIn[4] = {source, source, quiet, quiet};
        float* wholeOut[2] = {expected[0].data(), expected[1].data()};
        whole->ProcessBlock(wholeIn, wholeOut, length, nullptr);

        auto in = std::make_unique<float*[]>(2);
        auto out = std::make_unique<float*[]>(1);
        in[0] = in[1] = source;
        out[0] = got[0].data();
        // This form is told how many pointers each array holds, two inputs and one output, so the
        // module can know that the side-chain bus is absent.
        shortened->ProcessBlock(in.get(), 2, out.get(), 1, length, nullptr);
        EXPECT_EQ(got[0], expected[0]);
        // Two silent outputs would also compare equal, so the peak proves that sound came through.
        EXPECT_GT(PeakOf({got[0]}), 0.1);
    }
}

namespace {

// Needs a host parameter list that is up to date, as the tests arrange by clearing and refreshing
// it. The full name has to match exactly; -1 means the host does not see such a parameter.
int32_t HostIndexOf(RAudioPlugin& plugin, const std::string& name)
{
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        if (plugin.GetHostParameterName(i, true).ToUTF8String() == name)
            return i;
    return -1;
}

// Replaces the whole curve under the parameter lock and raises the change count once, after the
// last point, so that the change is announced only for the complete curve. Callers that need the
// detector to follow must still ask for a reset.
void DrawCurve(RDynamicsPlugin& module, std::initializer_list<std::pair<double, double>> points)
{
    RLockGuard guard(module.GetParameterLock());
    module.Curve.DeletePoints();
    for (const auto& [x, y] : points)
        module.Curve.AddPoint(new REnvelopePoint(x, y, 0.0));
    module.Curve.BumpChangeCount();
}

}  // namespace

TEST(RDynamicsPluginTest, TheCustomCurveAndTheSideChainEqualizerAreHostParameters)
{
    auto module = MakeDynamics();
    module->ClearParameters();
    module->RefreshHostParameterList(true);
    // Names count points from 1, so "Point 2" is the curve's point at index 1.
    const int32_t pointY = HostIndexOf(*module, "Custom shape - Point 2 Y");
    ASSERT_GE(pointY, 0);
    EXPECT_GE(HostIndexOf(*module, "Custom shape - Point 32 smoothness"), 0);
    EXPECT_EQ(module->CurveBlock.ParameterCode, RDynamicsPlugin::kCurveBlockCode);
    // Each band's parameters under the band's name.
    RSideChainEqualizer* equalizer = GetSideChainEqualizer(module->Processor.SideChain);
    ASSERT_NE(equalizer, nullptr);
    EXPECT_EQ(equalizer->Parameters.GroupIndex, RDynamicsPlugin::kEqualizerBlockGroup);
    const int32_t eqFrequency = module->FindHostParameterIndex(&equalizer->Parameters.GetGroup(0).Frequency);
    ASSERT_GE(eqFrequency, 0);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the name begins with the band's prefix.
    EXPECT_EQ(module->GetHostParameterName(eqFrequency, true).ToUTF8String().rfind("EQ 1 - ", 0), 0u);
    const int32_t lastBand =
        module->FindHostParameterIndex(&equalizer->Parameters.GetGroup(5).HarmonicsSemitones);
    ASSERT_GE(lastBand, 0);
    EXPECT_EQ(module->GetHostParameterName(lastBand, true).ToUTF8String().rfind("EQ 6 - ", 0), 0u);
    // A prefix goes in front of the band names, joined by " - ".
    equalizer->Parameters.Prefix = RString("Side chain");
    module->ClearParameters();
    module->RefreshHostParameterList(true);
    const int32_t thirdGain = module->FindHostParameterIndex(&equalizer->Parameters.GetGroup(2).Gain);
    ASSERT_GE(thirdGain, 0);
    EXPECT_EQ(module->GetHostParameterName(thirdGain, true).ToUTF8String(), "Side chain - EQ 3 - Gain");
    // The prefix is removed and the list rebuilt, because the indices found in the first list are
    // used again further down.
    equalizer->Parameters.Prefix = RString();
    module->ClearParameters();
    module->RefreshHostParameterList(true);

    // Moving the drawn curve's middle point from the host moves the curve, and the next reset
    // builds the detector's curve from it: a lower middle point gives less level.
    DrawCurve(*module, {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    module->CustomShapeEnabled = true;
    module->SetResetPending();
    ApplyReset(*module);
    Settle(*module);
    // Level 0.25 is 0.5 on the drawn scale; the straight curve gives it back unchanged.
    EXPECT_NEAR(module->Processor.StaticGain(0.25), 1.0, 1e-6);
    const std::vector<float> signal = Noise(8 * kBlock, 0.5f, 9);
    // The first 4 of 8 blocks are skipped, so the peak is taken once the envelope has had time to
    // settle. The later run uses the same noise and the same skip, so only the curve differs.
    const double before = PeakOf(RunBlocks(*module, signal), 4 * kBlock);

    module->SetParameterFromHost(0, pointY, 0.2);
    GetGlobalEventSender().ExecutePendingEvents();  // the curve's change event asks for a reset
    EXPECT_NEAR(module->Curve.GetPoint(1).Y, 0.2, 1e-12);
    // ApplyReset does nothing unless a reset is pending, so the curve's change event has to be
    // executed before it.
    ApplyReset(*module);
    Settle(*module);
    // The detector's curve is the drawn one squared: level 0.25 comes out at 0.2^2, gain 0.16.
    EXPECT_NEAR(module->Processor.StaticGain(0.25), 0.16, 1e-6);
    const double after = PeakOf(RunBlocks(*module, signal), 4 * kBlock);
    EXPECT_LT(after, 0.8 * before);  // the lowered curve gives less level

    // The moved point and a band of the (switched on) equalizer round-trip through a state.
    module->Processor.SideChain.EqualizerEnabled = true;
    module->SetParameterFromHost(0, eqFrequency, 0.3);
    RXmlElement state("State");
    module->StoreLock(RStorer{1, &state});
    auto fresh = MakeDynamics();
    fresh->StoreLock(RStorer{0, &state});
    // The host list is rebuilt after the load, so that the restored point can be checked both on
    // the curve itself and through its host parameter.
    fresh->ClearParameters();
    fresh->RefreshHostParameterList(true);
    EXPECT_NEAR(fresh->Curve.GetPoint(1).Y, 0.2, 1e-9);
    EXPECT_NEAR(fresh->GetHostParameter(HostIndexOf(*fresh, "Custom shape - Point 2 Y"))->parameter->GetNormalizedValue(),
                0.2, 1e-9);
    RSideChainEqualizer* freshEqualizer = GetSideChainEqualizer(fresh->Processor.SideChain);
    // Compared with the value the first module holds rather than with 0.3, so this tests the
    // stored state and not how a host value is mapped.
    EXPECT_NEAR(freshEqualizer->Parameters.GetGroup(0).Frequency.GetNormalizedValue(),
                module->GetHostParameter(eqFrequency)->parameter->GetNormalizedValue(), 1e-9);
}

TEST(RDynamicsPluginTest, AMultiParameterLinkReachesACurvePoint)
{
    RModuleInList chain("DynEx");
    auto& module = *static_cast<RDynamicsPlugin*>(chain.Module());
    ASSERT_GT(module.multiParameters.GetCount(), 0);
    module.ClearParameters();
    module.RefreshHostParameterList(true);
    DrawCurve(module, {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    // The curve was drawn after the host list was built, so the values of the point parameters are
    // brought up to date before a link is made to one of them.
    module.CurveBlock.RefreshValues();
    RMultiParameter& multi = *AsMultiParameter(module.multiParameters[0]);
    RMultiParameterLink& link = *multi.AddBankLink();
    link.parameterName = RString("Custom shape - Point 2 Y");
    // The link holds only a name until this call, which looks it up and fills in the index. That
    // index must be the one the host list gives for the same point.
    link.ResolveTarget();
    const int32_t target = HostIndexOf(module, "Custom shape - Point 2 Y");
    ASSERT_GE(target, 0);
    EXPECT_EQ(link.targetIndex, target);
    EXPECT_TRUE(module.IsParameterLinked(module.GetHostParameter(target)->parameter));
}

TEST(RDynamicsPluginTest, TheTreesOptionsCanKeepTheCurvesFromTheHost)
{
    const RPluginCreationContext context{nullptr, RString("Cadmira"), RString()};
    // Made by hand instead of through MakeDynamics, which would run InitializePlugin before the
    // two options could be switched off.
    RDynamicsPlugin module(&context);
    module.basicModule = true;
    module.sharedState->dynamicsAutomateCustomShape = 0;
    module.sharedState->dynamicsAutomateEq = 0;
    module.InitializePlugin();
    module.ClearParameters();
    module.RefreshHostParameterList(true);
    EXPECT_EQ(HostIndexOf(module, "Custom shape - Point 1 X"), -1);
    RSideChainEqualizer* equalizer = GetSideChainEqualizer(module.Processor.SideChain);
    // The equalizer itself must still exist; the option keeps only its parameters out of the
    // host's list.
    ASSERT_NE(equalizer, nullptr);
    EXPECT_EQ(module.FindHostParameterIndex(&equalizer->Parameters.GetGroup(0).Frequency), -1);
}
