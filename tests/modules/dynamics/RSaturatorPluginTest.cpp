/*
 * Checks the saturator module by comparing its output with independent models: a Chebyshev sum, a
 * restored input, a freshly configured second instance or a hand-written mix formula. The fixture
 * chooses the layout through the creation name and the parent's name, then sets the module up and
 * resets it. Its helpers change a switch or the shape and run a reset at once, so the next block
 * uses the new setting. The compander tests also wait for a curve that is built in the background.
 * The final tests paint the graph layers onto a test canvas and read back points and pixels.
 */
#include "modules/dynamics/RSaturatorPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RDynamicsModuleTestTools.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "io/RXmlElement.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RDynamicsModuleTest;

namespace {

// A saturator created under `creation` (the product or host name) and, for its layout choice,
// hosted by a plug-in named `parentName` (none without a name); stereo at 48 kHz.
struct RHostedSaturator {
    // The saturator receives the address of the context member, so the context has to be declared,
    // and thereby constructed, before it. The creation name must already be final at this point.
    explicit RHostedSaturator(const char* parentName = nullptr, const char* creation = "Cadmira",
                              bool extendedRanges = false)
        : context{nullptr, RString(creation), RString()}, saturator(&context)
    {
        // As with the range setting below, the parent must be in place before InitializePlugin,
        // because the parameters and their limits depend on it.
        if (parentName) {
            parent.SetPluginName(RString(parentName), RString());
            saturator.SetHostingPlugin(&parent);
        }
        saturator.ExtendedRanges = extendedRanges;
        saturator.InitializePlugin();
        saturator.hostSampleRate = kRate;
        saturator.channelCount = 2;
        saturator.maxBlockSize = kBlock;
        saturator.Setup();
        ApplyReset(saturator);
    }
    // Returns the store names in registration order, so a comparison with an expected list also
    // checks the order of the parameters.
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (int32_t i = 0; i < saturator.GetParameterCount(); ++i)
            ids.push_back(saturator.GetParameter(i)->GetStoreName().ToUTF8String());
        return ids;
    }
    // Marks a reset and runs it immediately, so the change does not wait for a later block.
    template <class Parameter>
    void Switch(Parameter& parameter, bool on)
    {
        parameter.SetState(on);
        saturator.SetResetPending();
        ApplyReset(saturator);
    }
    // Selects the shape by its index in the list. Index 9 turns the shaper off, which several
    // tests use to examine the other stages alone.
    void SetMode(int32_t index)
    {
        saturator.Mode.GetValue().SetIndex(index);
        saturator.SetResetPending();
        ApplyReset(saturator);
    }

    RAudioPlugin parent{nullptr};
    RPluginCreationContext context;
    RSaturatorPlugin saturator;
};

// A 440 Hz sine that starts at phase zero, so separate calls with the same arguments give
// identical samples.
std::vector<float> Sine(size_t length, float amplitude)
{
    std::vector<float> sine(length);
    for (size_t i = 0; i < length; ++i)
        sine[i] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
    return sine;
}

}  // namespace

TEST(RSaturatorPluginTest, ShellNamesDrumMachineSwitchAndMultiBandVariant)
{
    // The name is searched for anywhere in the creation text and without regard to case, so
    // "Cadmira rdrummachine 2" counts. A space inside the word breaks the match.
    for (const auto& [name, drum] :
         {std::pair{"RDrumMachine", true}, std::pair{"Cadmira rdrummachine 2", true},
          std::pair{"RDrum Machine", false}, std::pair{"Cadmira", false}}) {
        SCOPED_TRACE(name);
        const RPluginCreationContext context{nullptr, RString(name), RString()};
        std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(24, false)(context));
        auto* saturator = dynamic_cast<RSaturatorPlugin*>(made.get());
        ASSERT_NE(saturator, nullptr);
        EXPECT_EQ(saturator->DrumMachineHost, drum);
        EXPECT_TRUE(saturator->basicModule);
        EXPECT_TRUE(saturator->IsNamed(RString("RSaturator")));
        EXPECT_EQ(saturator->GetLongName().ToUTF8String(), "RLimiter");
        EXPECT_EQ(saturator->GetCategory().ToUTF8String(), "Distortion");
        // -1 is the value reported when the layout has no ceiling; the layouts made for a limiter
        // parent report 1.0.
        EXPECT_DOUBLE_EQ(saturator->GetOutputCeiling(), -1.0);
    }
    const RPluginCreationContext context{nullptr, RString("Cadmira"), RString()};
    std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(25, false)(context));
    // The next catalogue row creates a multi-band wrapper and not the saturator itself; the
    // saturators are found inside it as its bands.
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(made.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->IsNamed(RString("RSaturatorMB")));
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandSaturator");
    EXPECT_FALSE(wrapper->MixOptions & RAudioPluginMB::kTempGainParameter);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    EXPECT_NE(dynamic_cast<RSaturatorPlugin*>(wrapper->GetBand(0)), nullptr);
}

TEST(RSaturatorPluginTest, LayoutsFollowTheHost)
{
    const std::vector<std::string> own = {"Gain",
                                          "OutputGain",
                                          "depth",
                                          "threshold",
                                          "evenharmonics",
                                          "mode",
                                          "Clip",
                                          "ClipAtEnd",
                                          "Antialiasing",
                                          "Harmonics",
                                          "HGain",
                                          "H2",
                                          "H3",
                                          "H4",
                                          "H5",
                                          "EnableCompander",
                                          "CompanderDryWet",
                                          "CompanderOutput",
                                          "CompanderThreshold",
                                          "CompanderRatio",
                                          "CompanderAttack",
                                          "CompanderRelease"};
    // The same text can mean different controls: "Gain" is the first parameter in the own layout
    // but takes the place of "HGain" here, where the first one is called "GainIn". Stored values
    // therefore cannot be exchanged between the layouts by name alone.
    const std::vector<std::string> satBand = {"GainIn",
                                              "OutputGain",
                                              "depth",
                                              "threshold",
                                              "evenharmonics",
                                              "mode",
                                              "Clip",
                                              "ClipAtEnd",
                                              "Antialiasing",
                                              "Harmonics",
                                              "Gain",
                                              "H2",
                                              "H3",
                                              "H4",
                                              "H5",
                                              "EnableCompander",
                                              "CompanderDryWet",
                                              "CompanderOutput",
                                              "CompanderThreshold",
                                              "CompanderRatio",
                                              "CompanderAttack",
                                              "CompanderRelease"};
    // The reduced layout has neither an input gain nor clip switches, harmonics or compander.
    const std::vector<std::string> limiterBand = {"OutputGain", "depth", "threshold", "evenharmonics",
                                                  "mode"};
    struct Case {
        const char* parent;
        const char* creation;
        const std::vector<std::string>* ids;
        bool graph, ceiling;
        int32_t shapes;
    };
    // The graph layers depend on both names: under a multi-band parent they are off, unless the
    // creation name is the multi-band saturator as well. The limiter parents offer nine shapes, so
    // index 9, the one that disables the shaper, does not exist there.
    const Case cases[] = {{nullptr, "Cadmira", &own, true, false, 10},
                          {"RSaturatorMB", "Cadmira", &satBand, false, false, 10},
                          {"RSaturatorMB", "RSaturatorMB", &satBand, true, false, 10},
                          {"RLimiterMB", "Cadmira", &limiterBand, false, true, 9},
                          {"RPeakMaximizer", "Cadmira", &limiterBand, false, true, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parent ? c.parent : "own") + " in " + c.creation);
        RHostedSaturator hosted(c.parent, c.creation);
        RSaturatorPlugin& s = hosted.saturator;
        EXPECT_EQ(hosted.Ids(), *c.ids);
        EXPECT_EQ(s.GraphLayersOn, c.graph);
        // The layer points back at the saturator only when the graph is in use and is null
        // otherwise, so the pointer also tells whether the layer was attached.
        EXPECT_EQ(s.CurveLayer.Plugin, c.graph ? &s : nullptr);
        EXPECT_EQ(s.LevelMarker.MarkerCount, c.graph ? 1 : 0);
        EXPECT_EQ((s.LevelMarker.Flags & 0x04) != 0, c.graph);
        EXPECT_EQ(s.CeilingLayout, c.ceiling);
        EXPECT_EQ(s.Mode.GetValue().count, c.shapes);
        EXPECT_DOUBLE_EQ(s.DryWet.GetValue().defaultValue, c.ceiling ? 0.2 : 1.0);
        // In the ceiling layout the output gain cannot rise above 0 dB, because it then serves as
        // the ceiling and not as a boost.
        EXPECT_DOUBLE_EQ(s.OutputGain.GetValue().maximum, c.ceiling ? 0.0 : 24.0);
        EXPECT_DOUBLE_EQ(s.GetOutputCeiling(), c.ceiling ? 1.0 : -1.0);
    }
    RHostedSaturator band("RSaturatorMB");
    EXPECT_EQ(band.saturator.InputGain.versionStamp, 90000);
    EXPECT_EQ(band.saturator.Clip.versionStamp, 712);
    // Extended ranges are requested through the constructor, since the limits are laid down during
    // initialisation.
    RHostedSaturator extended("RLimiterMB", "Cadmira", true);
    EXPECT_DOUBLE_EQ(extended.saturator.OutputGain.GetValue().minimum, -48.0);
    // The ceiling becomes the core's output ceiling with every block.
    Edit(extended.saturator, extended.saturator.OutputGain, -6.0);
    RunBlocks(extended.saturator, Sine(kBlock, 0.5f));
    // -6 dB becomes a linear ceiling of about 0.501.
    EXPECT_NEAR(extended.saturator.GetOutputCeiling(), std::pow(10.0, -6.0 / 20.0), 1e-12);

    RHostedSaturator hosted;
    RRealParameterRatio& ratio = hosted.saturator.CompanderRatio;
    // The default ratio is displayed as a word; a finite one gets two decimals and ": 1".
    EXPECT_EQ(ratio.GetValueText().ToUTF8String(), "Infinity");
    RModuleTest::SetReal(ratio, 4.0);
    EXPECT_EQ(ratio.GetValueText().ToUTF8String(), "4.00 : 1");
}

TEST(RSaturatorPluginTest, LevelMarkerFollowsTheGainedPeakWhileAnEditorIsOpen)
{
    // Records the refreshed layers in order and does no drawing, so the test can see which layer
    // was asked for and how often.
    struct RFakeGraphEditor : RSaturatorGraphEditor {
        void RefreshLayer(RGraphLayer& layer) override { refreshed.push_back(&layer); }
        std::vector<RGraphLayer*> refreshed;
    };
    RHostedSaturator hosted;
    RSaturatorPlugin& s = hosted.saturator;
    Edit(s, s.InputGain, 6.0);
    const double gain = std::pow(10.0, 6.0 / 20.0);
    // A constant signal has the same peak in each block, so the smoothing can be calculated by
    // hand.
    const std::vector<float> tone(kBlock, 0.25f);
    // This block also leaves the marker at zero, which is the starting value the calculation below
    // assumes.
    RunBlocks(s, tone);
    EXPECT_EQ(s.GetMarkerValue(), 0.0) << "no editor: the marker is not fed";

    s.SetEditorShown(true);
    RunBlocks(s, tone);
    RunBlocks(s, tone);
    const double peak = 0.25f * gain;
    // Each block takes 0.8 of the new peak and 0.2 of the old marker. With 0.25 * 1.9953 = 0.4988
    // the first block gives 0.3991 and the second 0.3991 + 0.0798 = 0.4789.
    EXPECT_NEAR(s.GetMarkerValue(), 0.8 * peak + 0.2 * 0.8 * peak, 1e-6);

    RFakeGraphEditor editor;
    // Without a graph editor the update has to do nothing; dereferencing the pointer here would
    // crash the test.
    s.ProcessUpdate();  // no graph editor yet
    s.CurveLayer.GraphEditor = &editor;
    s.ProcessUpdate();
    ASSERT_EQ(editor.refreshed.size(), 1u);
    // Only the marker is refreshed. The curve does not move with the signal, so it needs no
    // repaint here.
    EXPECT_EQ(editor.refreshed[0], &s.LevelMarker);
}

TEST(RSaturatorPluginTest, DisabledShaperLeavesTheHarmonicsMatchingChebyshevSums)
{
    RHostedSaturator hosted;
    RSaturatorPlugin& s = hosted.saturator;
    hosted.SetMode(9);
    EXPECT_FALSE(s.SaturationEnabled);
    const std::vector<float> signal = Sine(2 * kBlock, 0.7f);
    // Without the harmonics the module passes its input.
    const auto plain = RunBlocks(s, signal);
    // Compared for exact equality: with the shaper disabled and the harmonics off, not even
    // rounding may alter a sample.
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(plain[0][i], signal[i]) << i;

    hosted.Switch(s.Harmonics, true);
    // 0.7 * 1.9953 is about 1.4, so the signal passes 1 and the clamp ahead of the polynomials is
    // tested too.
    Edit(s, s.HarmonicsGain, 6.0);
    Edit(s, s.H2, 0.3);
    Edit(s, s.H3, -0.2);
    Edit(s, s.H4, 0.15);
    Edit(s, s.H5, 0.1);
    const auto shaped = RunBlocks(s, signal);
    // s = g y, x = s clamped; out = s + w2 (T2 + 1) + w3 T3 + w4 (T4 - 1) + w5 T5.
    const std::vector<double> input(signal.begin(), signal.end());
    // The first coefficient, w2 - w4 = 0.15, collects the constants of (T2 + 1) and (T4 - 1). At
    // zero input T2 is -1 and T4 is 1, so these constants make both terms vanish and silence stays
    // silent. The polynomials see the clamped signal, while the direct part is added unclamped.
    const std::vector<double> model = RTest::RunNumpy(R"(
from numpy.polynomial import chebyshev as C
g = 10 ** (6.0 / 20)
w2, w3, w4, w5 = 0.3, -0.2, 0.15, 0.1
s = g * data
xc = np.clip(s, -1, 1)
emit(s + C.chebval(xc, [w2 - w4, 0, w2, w3, w4, w5]))
)",
                                                      input);
    ASSERT_EQ(model.size(), signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR(shaped[1][i], model[i], 2e-5) << i;
}

TEST(RSaturatorPluginTest, ClampAfterTheShaperOrAtTheEnd)
{
    const std::vector<float> signal = Sine(4 * kBlock, 0.9f);
    struct Case {
        double wet;
        bool clip, atEnd, harmonics;
        bool bounded;
    };
    // Full wet without even harmonics: the shaper's own bound, no clamp, so the harmonics that
    // follow can pass 1; at 99 % the dry share would pass 1 unless "Clip" clamps it; at the end
    // the clamp follows the harmonics.
    const Case cases[] = {{1.0, true, false, true, false},  {0.99, false, false, false, false},
                          {0.99, true, false, false, true}, {0.99, true, false, true, false},
                          {0.99, true, true, true, true},   {0.99, false, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.wet << " clip " << c.clip << " end " << c.atEnd << " h " << c.harmonics);
        RHostedSaturator hosted;
        RSaturatorPlugin& s = hosted.saturator;
        Edit(s, s.EvenHarmonics, 0.0);
        // 24 dB is a factor of about 15.8, so the sine peaks near 14.3. With the shaper at its
        // bound of 1, a mix of 99 % gives 0.99 + 0.01 * 14.3, about 1.13, which is clearly over
        // full scale.
        Edit(s, s.InputGain, 24.0);
        Edit(s, s.DryWet, c.wet);
        hosted.Switch(s.Clip, c.clip);
        hosted.Switch(s.ClipAtEnd, c.atEnd);
        if (c.harmonics) {
            hosted.Switch(s.Harmonics, true);
            Edit(s, s.H3, 0.5);
            Edit(s, s.HarmonicsGain, 6.0);
        }
        RunBlocks(s, signal);  // the ramps settle
        const double peak = PeakOf(RunBlocks(s, signal), 0);
        if (c.bounded)
            EXPECT_LE(peak, 1.0);
        else
            EXPECT_GT(peak, 1.01);
    }
}

TEST(RSaturatorPluginTest, CompanderLimitsAndTheExpanderDividesTheGainsBackOut)
{
    // Ratio 20 is infinite: a steady sine at 0.9 and one at 0.3 (both far above the -40 dB
    // threshold) leave the compressor at one level; the expander then restores the input.
    double compressed[2];
    for (const float amplitude : {0.9f, 0.3f}) {
        RHostedSaturator hosted;
        RSaturatorPlugin& s = hosted.saturator;
        // A shaper between the compressor and the expander would change the signal, and dividing
        // by the gains could then no longer restore it.
        hosted.SetMode(9);  // no shaper between the two halves
        hosted.Switch(s.Compander, true);
        ASSERT_TRUE(s.CompanderActive);
        const std::vector<float> signal = Sine(16 * kBlock, amplitude);
        const auto out = RunBlocks(s, signal);
        // This holds from the first sample on, also while the compressor is still attacking,
        // because the expander divides by the very gains that were applied.
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_NEAR(out[0][i], signal[i], 1e-5) << i;
        // After the run the buffer holds the gains of the last block, when the compressor has
        // settled. Their mean times the input amplitude gives the level between the two halves.
        const float* gains = s.OwnState.Gains[0].Data();
        double mean = 0.0;
        for (int32_t i = 0; i < kBlock; ++i)
            mean += gains[i];
        mean /= kBlock;
        compressed[amplitude > 0.5f ? 0 : 1] = amplitude * mean;
    }
    // The inputs differ by a factor of 3, so a ratio near 1 can only come from limiting. The ten
    // percent allow for gain ripple within one block.
    EXPECT_NEAR(compressed[0] / compressed[1], 1.0, 0.1);
}

// Compander threshold and ratio moves (with shape changes beside them) build the curve on the
// worker pool: neither the reset nor the blocks around the hand-over allocate, and once the
// curve is taken over the saturator sounds as one set up with the final values from the start.
TEST(RSaturatorPluginTest, CompanderCurveMovesAllocateNothingAndEndAsAFreshSetUp)
{
    struct Move {
        double threshold, ratio;
        int32_t mode;
    };
    // The third move changes the curve but keeps the shape, and the last changes the shape but
    // keeps the curve, so each kind of change is also tried alone.
    const Move moves[] = {{0.05, 4.0, 1}, {0.02, 20.0, 4}, {0.3, 2.0, 4}, {0.3, 2.0, 2}};
    // Marks the reset but leaves running it to the caller, so that the reset can be placed inside
    // the span in which allocations are counted.
    auto configure = [](RSaturatorPlugin& s, const Move& move) {
        s.Compander.SetState(true);
        s.Mode.GetValue().SetIndex(move.mode);
        RModuleTest::SetReal(s.InputGain, 6.0);
        // Short times let the envelope forget earlier settings well before the blocks that are
        // finally compared.
        RModuleTest::SetReal(s.CompanderRelease, 0.01);
        RModuleTest::SetReal(s.CompanderAttack, 0.001);
        RModuleTest::SetReal(s.CompanderThreshold, move.threshold);
        RModuleTest::SetReal(s.CompanderRatio, move.ratio);
        s.SetResetPending();
    };
    const std::vector<float> signal = Noise(48 * kBlock, 0.5f, 41);
    std::vector<float> right(kBlock);
    // Processes one block of the shared signal at the same offset in input and output. The right
    // channel goes to a scratch buffer that each call overwrites, as only the left one is
    // compared.
    auto run = [&](RSaturatorPlugin& s, std::vector<float>& out, size_t block) {
        float* in[2] = {const_cast<float*>(signal.data()) + block * kBlock,
                        const_cast<float*>(signal.data()) + block * kBlock};
        float* o[2] = {out.data() + block * kBlock, right.data()};
        s.ProcessBasicPlugin(in, o, kBlock);
    };

    RHostedSaturator moving;
    RSaturatorPlugin& s = moving.saturator;
    configure(s, {0.1, 8.0, 0});
    ApplyReset(s);
    // The first curve is finished and taken over by two blocks before anything is counted, so the
    // start-up work stays out of the result.
    s.GetCompanderCurve().WaitForBuild();
    std::vector<float> moved(signal.size());
    size_t block = 0;
    run(s, moved, block++);
    run(s, moved, block++);
    int64_t allocations = 0;
    for (const Move& move : moves) {
        configure(s, move);
        // Created after the configuration, whose own allocations are not of interest. The first
        // counted span is the reset and a block that may run while the new curve is still being
        // built.
        RTest::RAllocationCounter counter;
        ApplyReset(s);
        run(s, moved, block++);
        allocations += counter.Allocations();
        s.GetCompanderCurve().WaitForBuild();
        // Restarting the count leaves out the wait. The second span is the block that takes over
        // the finished curve, after which the curve has to be current.
        counter.Reset();
        run(s, moved, block++);
        allocations += counter.Allocations();
        EXPECT_TRUE(s.GetCompanderCurve().IsCurrent());
    }
    EXPECT_EQ(allocations, 0);
    // Ten of the 48 blocks are used up by now, two at the start and two for each move; the rest
    // run with the final settings so that the two histories can converge.
    while (block < signal.size() / kBlock)
        run(s, moved, block++);

    RHostedSaturator fresh;
    configure(fresh.saturator, moves[std::size(moves) - 1]);
    fresh.saturator.Setup();  // builds the curve at once
    ApplyReset(fresh.saturator);
    std::vector<float> direct(signal.size());
    for (size_t b = 0; b < signal.size() / kBlock; ++b)
        run(fresh.saturator, direct, b);
    // Only the last four blocks are compared, because the earlier ones still contain the effect of
    // the previous moves.
    for (size_t i = signal.size() - 4 * kBlock; i < signal.size(); ++i)
        ASSERT_NEAR(moved[i], direct[i], 1e-5) << i;
}

TEST(RSaturatorPluginTest, StoredClipSwitchesAndDrumMachineGain)
{
    {
        RHostedSaturator saved;
        // The two switches get opposite values, so keys that were confused with each other would
        // show up after loading.
        saved.saturator.ClipAtEnd.SetState(true);
        saved.saturator.Clip.SetState(false);
        RXmlElement tree("State");
        saved.saturator.Store(RStorer{1, &tree});
        RHostedSaturator loaded;
        loaded.saturator.Store(RStorer{0, &tree});
        EXPECT_TRUE(loaded.saturator.ClipAtEnd.GetState());
        EXPECT_FALSE(loaded.saturator.Clip.GetState());
    }
    {
        // An older state kept both switches under "Clip".
        RXmlElement tree("State");
        RVariant on;
        on.SetInt8(1);
        // With only the one key present, the end position must take its value from it as well, and
        // so both switches come out on.
        tree.SetAttribute(RAttributeKey::Literal("Clip"), on);
        RHostedSaturator loaded;
        loaded.saturator.Store(RStorer{0, &tree});
        EXPECT_TRUE(loaded.saturator.ClipAtEnd.GetState());
        EXPECT_TRUE(loaded.saturator.Clip.GetState());
    }
    struct Case {
        double gain;
        bool halfGain, extended;
        double loaded;
    };
    // Without the "halfgain" key a drum machine state has its gain doubled in decibels on loading:
    // 6 becomes 12, and 15 becomes 30, which the normal range cuts to 24 and the extended range
    // keeps. With the key the value is taken as stored.
    for (const Case& c : {Case{6.0, false, false, 12.0}, Case{6.0, true, false, 6.0},
                          Case{15.0, false, false, 24.0}, Case{15.0, false, true, 30.0}}) {
        SCOPED_TRACE(testing::Message()
                     << c.gain << " halfgain " << c.halfGain << " extended " << c.extended);
        RHostedSaturator saved(nullptr, "RDrumMachine", c.extended);
        ASSERT_TRUE(saved.saturator.DrumMachineHost);
        RModuleTest::SetReal(saved.saturator.InputGain, c.gain);
        RXmlElement tree("State");
        saved.saturator.Store(RStorer{1, &tree});
        // Saving writes the key, so a state that lacks it has to be made by removing the
        // attribute.
        if (!c.halfGain)
            tree.RemoveAttribute(RAttributeKey::Literal("halfgain"));
        RHostedSaturator loaded(nullptr, "RDrumMachine", c.extended);
        loaded.saturator.Store(RStorer{0, &tree});
        EXPECT_DOUBLE_EQ(loaded.saturator.InputGain.GetParameterValue(), c.loaded);
    }
}

TEST(RSaturatorPluginTest, RunsInTheModularChainWithAndWithoutBands)
{
    // Both names go through the same run, so the plain module and the one with bands must meet the
    // same checks inside a chain.
    for (const char* name : {"Saturator", "SatMB"}) {
        SCOPED_TRACE(name);
        RModuleInList chain(name);
        chain.RunAndCheck(0.5f);
    }
}

TEST(RSaturatorPluginTest, BandPathAppliesInputGainAndMixOnce)
{
    // Shaper off, harmonics on: the band path gives dry x mixed with the harmonics of 2x at 50 %.
    // Gain or mix applied a second time inside would double the gain or halve the weights.
    RHostedSaturator hosted;
    RSaturatorPlugin& s = hosted.saturator;
    hosted.SetMode(9);
    hosted.Switch(s.Harmonics, true);
    Edit(s, s.H3, 0.5);
    // 20 * log10(2) is about 6.02 dB and gives a factor of 2, which keeps the expected formula
    // simple.
    Edit(s, s.InputGain, 20.0 * std::log10(2.0));
    Edit(s, s.DryWet, 0.5);
    std::vector<uint8_t> memory(static_cast<size_t>(s.CreateProcessState(nullptr)));
    auto* state = reinterpret_cast<RSaturatorProcessState*>(memory.data());
    // The state is constructed inside the byte vector, then fitted to the saturator, and the
    // saturator is prepared before the block runs. The direct call below depends on these steps
    // having been made.
    s.CreateProcessState(state);
    ASSERT_TRUE(s.UpdateProcessState(nullptr, state));
    s.PrepareProcessState();
    // With a peak of 0.4 the doubled signal reaches 0.8 and stays clear of the clamp. A gain
    // applied twice would give 1.6 and be unmistakable.
    const std::vector<float> signal = Sine(kBlock, 0.4f);
    std::vector<float> left(kBlock), right(kBlock);
    float* in[2] = {const_cast<float*>(signal.data()), const_cast<float*>(signal.data())};
    float* out[2] = {left.data(), right.data()};
    s.ProcessBasicPluginState(nullptr, static_cast<RProcessState*>(state), in, out, kBlock, true);
    for (int32_t i = 0; i < kBlock; ++i) {
        const double x = signal[static_cast<size_t>(i)], g = 2.0 * x, c = std::clamp(g, -1.0, 1.0);
        // 4c^3 - 3c is the third Chebyshev polynomial. At x = 0.4 it is 4 * 0.512 - 2.4 = -0.352,
        // so wet is 0.8 - 0.176 = 0.624 and the output 0.2 + 0.312 = 0.512.
        const double wet = g + 0.5 * (4.0 * c * c * c - 3.0 * c);
        ASSERT_NEAR(left[static_cast<size_t>(i)], 0.5 * x + 0.5 * wet, 1e-5) << i;
    }
    // The vector frees only bytes, so the destructor must be called by hand while the memory still
    // exists.
    state->~RSaturatorProcessState();
}

namespace {

// The saturator's graph layers in a 400 x 300 graph editor without a screen.
struct RTransferGraph : RHostedSaturator, RTest::GraphLayerEditor {
    // The saturator is the first base, so its layers exist before the editor base takes them and
    // outlive it on destruction. The geometry is updated last, because the tests read the plot
    // rectangle from it.
    RTransferGraph()
    {
        Take(saturator.CurveLayer, true);
        Take(saturator.LevelMarker);
        editor->UpdateGeometry();
    }
    // The curve's points after a block (the block sets the processing shaper up).
    std::vector<double> Curve()
    {
        RunBlocks(saturator, std::vector<float>(kBlock, 0.1f));
        RTest::LayerCanvas canvas(*editor);
        // Painting is what fills the point array, so the points are read only afterwards. The
        // canvas serves just as a target here.
        saturator.CurveLayer.Paint(*editor, canvas.drawer);
        std::vector<double> y;
        const RPointFArray& points = saturator.CurveLayer.UpperPoints;
        for (int32_t k = 0; k < points.GetCount(); ++k)
            y.push_back(points[k].y);
        return y;
    }
};

}  // namespace

TEST(RSaturatorPluginTest, TheTransferCurveIgnoresDryWetAndEvenHarmonicsAndStaysInThePlot)
{
    RTransferGraph g;
    RSaturatorPlugin& s = g.saturator;
    g.SetMode(2);
    Edit(s, s.Threshold, 0.5);
    const std::vector<double> full = g.Curve();
    const RRect& plot = g.editor->GraphRect;
    // One point for each pixel column with both edges included, hence the added 1.
    ASSERT_EQ(int32_t(full.size()), plot.right - plot.left + 1);
    for (double y : full) {
        // Pixel rows count downwards, so the top of the plot is the smallest permitted value and
        // louder output has a smaller y.
        EXPECT_GE(y, double(plot.top));
        EXPECT_LE(y, double(plot.bottom));
    }
    // Full scale in reaches the top; silence stays at the bottom.
    EXPECT_NEAR(full.front(), double(plot.bottom), 1.0);
    EXPECT_NEAR(full.back(), double(plot.top), 1.0);

    Edit(s, s.DryWet, 0.5);
    Edit(s, s.EvenHarmonics, 2.0);
    // Exact equality is right here, because the curve shows the shaper alone and must not take in
    // the mix or the even harmonics.
    EXPECT_EQ(g.Curve(), full);
    // Another threshold shows after the next block.
    Edit(s, s.Threshold, 0.9);
    EXPECT_NE(g.Curve(), full);
}

TEST(RSaturatorPluginTest, TheLevelMarkerDrawsItsAtomicValue)
{
    RTransferGraph g;
    RValueMarkerLayer& marker = g.saturator.LevelMarker;
    marker.SetValue(0.5);
    RTest::LayerCanvas canvas(*g.editor);
    marker.Paint(*g.editor, canvas.drawer);
    // The column is rounded to the nearest pixel and examined at half the height of the plot. The
    // second point, 20 pixels to the right, shows that the marker is a narrow line and not a
    // filled area.
    const int32_t x = int32_t(std::lrint(marker.ToPixelX(0.5)));
    const int32_t y = (g.editor->GraphRect.top + g.editor->GraphRect.bottom) / 2;
    EXPECT_TRUE(canvas.Lit(x, y));
    EXPECT_FALSE(canvas.Lit(x + 20, y));
}
