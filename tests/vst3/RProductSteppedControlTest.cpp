// A stepped control of the product (a switch, a trigger, controls of 2 to 120 steps) set through
// the VST 3 binding plays the step a state reads its value as, at every step and either side of
// every midpoint, in the first block's changes, during play on sound or silence, and loaded with
// a state; and a press of RANDOM draws once, falls back with an edit the host hears, and the
// host's values sent again after the state is loaded draw nothing; a lane held at 1 draws once, a
// host that sends back the fall back presses again, and a press while the host has the plug-in
// deactivated is held.

#include <gtest/gtest.h>

#include <atomic>
#include <iomanip>
#include <iterator>
#include <latch>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RVST3Product.h"
#include "core/RRandom48.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/ROwnerThreadRunner.h"
#include "product/RProductPressWork.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductSteppedControls.h"
#include "product/RProductTriggerPresses.h"

using namespace RVST3Test;
using namespace RProductTest;

namespace {

// The product's public multi-parameters, IDs 0 to 118.
constexpr int32_t kPublicMultiParameterCount = 119;

class RProductSteppedControlTest : public testing::TestWithParam<RSteppedControl> {};

TEST_P(RProductSteppedControlTest, EveryValueIsTheStepAStateReadsItAs)
{
    ExpectEveryStepReadAsAStateReadsIt<RVST3Product, double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Controls, RProductSteppedControlTest, testing::ValuesIn(kSteppedControls),
                         SteppedControlCaseName);

TEST(RProductTriggerTest, APressDrawsOnceAndTheHostsValuesRestoredAfterALoadDrawNothing)
{
    ExpectAPressDrawsOnceAndTheRestoredValuesNothing<RVST3Product>(false);
    ExpectAPressDrawsOnceAndTheRestoredValuesNothing<RVST3Product>(true);
}

TEST(RProductTriggerTest, ALaneHeldAtOneDrawsOnceAndAfterAReloadNothing)
{
    ExpectALaneHeldAtOneDrawsOnce<RVST3Product>();
}

TEST(RProductTriggerTest, EachPressOfAHostThatSendsBackTheFallBackDrawsOnce)
{
    ExpectEachPressOfAHostTakingTheEditsDrawsOnce<RVST3Product>(true);
}

TEST(RProductTriggerTest, TheFallBackSentBackWhileTheHostIsStillInItsEditArmsTheTrigger)
{
    // The host takes the fall back and its audio thread sends the 0 back before its performEdit
    // has returned: the block's 0 is the host's (the report runs on another thread), the trigger
    // is at 0 already, and the host holds 0 from then on, so its next 1 is a press.
    std::latch inEdit(1), sentBack(1);  // outlive the instance, whose last edits may come late
    RVST3Product host;
    host.Start();
    const int32_t random = RandomIndex(host);
    ASSERT_GE(random, 0);
    host.OnPerformEdit([&](ParamID id, ParamValue value) {
        if (id == ParamID(random) && value == 0.0) {
            inEdit.count_down();
            sentBack.wait();
        }
    });
    host.Play();
    host.Play();
    const std::vector<double> before = PublicValues(host.Plugin());
    host.Set(random, 1.0);
    host.Play();
    ASSERT_GT(MovedValues(before, PublicValues(host.Plugin()), random), 10) << "the press drew";
    // The block put the trigger back; the framework's thread tells the host (this round, or the
    // runner's own).
    std::thread owner([] { ROwnerThreadRunner::RunRound(); });
    inEdit.wait();
    host.Set(random, 0.0);
    host.Play();
    sentBack.count_down();
    owner.join();
    const std::vector<double> drawn = PublicValues(host.Plugin());
    host.Set(random, 1.0);
    host.Play();
    EXPECT_GT(MovedValues(drawn, PublicValues(host.Plugin()), random), 10)
        << "the press after the 0 sent back";
}

TEST(RProductTriggerTest, AValueTheHostSendsWhileStillInAnEditOfAnotherIsTheHosts)
{
    // A press of RANDOM, whose draws the framework's thread reports to the host; the host's
    // audio thread sends a macro (AETHER's "aenw", which drives Granular 1's Dry/Wet) before
    // the first performEdit has returned. That value is no echo of the report: it ends as the
    // same change sent once the reports are done.
    const char* const kWet = "Order - AETHER - Granular 1 - Dry/Wet";
    double reference = -1.0;
    for (const bool inEdit : {false, true}) {
        SCOPED_TRACE(inEdit ? "sent while the host is in an edit" : "sent after the edits");
        // Outlive the instance, whose last edits may come late.
        std::latch editing(1), sent(1);
        std::atomic<bool> held{false};
        RVST3Product host(kRealtime);
        host.Start();
        const int32_t random = RandomIndex(host);
        ASSERT_GE(random, 0);
        const int32_t wet = host.Plugin().FindParameterByName(RString(kWet));
        ASSERT_GE(wet, 0);
        const int32_t macro = HostIndexOf(host.Plugin(), "aenw");
        ASSERT_GE(macro, 0);
        const double before = host.Plugin().GetHostParameter(wet)->parameter->GetNormalizedValue();
        if (inEdit)
            host.OnPerformEdit([&](ParamID, ParamValue) {
                if (!held.exchange(true)) {
                    editing.count_down();
                    sent.wait();
                }
            });
        host.Play();
        host.Play();
        RRandom48::SetSeed(0x5eed178u);
        host.Set(random, 1.0);
        host.Play();
        host.Set(random, 0.0);
        host.Play();
        std::thread owner([] { ROwnerThreadRunner::RunRound(); });
        if (inEdit)
            editing.wait();
        else
            owner.join();
        host.Set(macro, 0.83);
        host.Play();
        sent.count_down();
        if (inEdit)
            owner.join();
        // What the press switched is set up by the workers, and the macro's values reach those
        // modules, in the blocks after they are done, however late that is; then the glides.
        EXPECT_TRUE(PlayUntilNoWorkInHand(host, 16)) << "the press's work was never taken in";
        EXPECT_NEAR(host.Plugin().GetHostParameter(macro)->parameter->GetNormalizedValue(), 0.83, 1e-6);
        const double moved = host.Plugin().GetHostParameter(wet)->parameter->GetNormalizedValue();
        if (!inEdit) {
            reference = moved;
            EXPECT_NE(moved, before) << "the macro moved nothing";
        } else {
            EXPECT_DOUBLE_EQ(moved, reference);
        }
    }
}

TEST(RProductTriggerTest, APressWhileTheHostHasThePlugInDeactivatedIsHeld)
{
    {
        SCOPED_TRACE("processing stopped, deactivated");
        ExpectAPressWhileStoppedIsHeld<RVST3Product>([](RVST3Product& p) { p.Suspend(); },
                                                     [](RVST3Product& p) { p.Resume(); });
    }
    SCOPED_TRACE("deactivated only");
    ExpectAPressWhileStoppedIsHeld<RVST3Product>([](RVST3Product& p) { p.Suspend(false); },
                                                 [](RVST3Product& p) { p.Resume(false); });
}

}  // namespace

namespace {

// The controller's text of a value, or none for a refusal.
std::optional<std::string> TextOfValue(RVST3Product& instance, ParamID id, double value)
{
    String128 text{};
    if (instance.Controller()->getParamStringByValue(id, value, text) != kResultOk)
        return std::nullopt;
    return Narrow(text);
}

}  // namespace

// Only a value of a parameter the controller lists has a text: the IDs no parameter has and a
// value that is not a number are refused, Bypass, Program and the MIDI controller inputs keep
// theirs, and Bypass's is that of the value asked, as the processor takes it.
TEST(RProductValueTextTest, OnlyAValueOfAListedParameterHasAText)
{
    RVST3Product instance;
    instance.Start();
    for (const ParamID id : {ParamID(kPublicMultiParameterCount), ParamID(10130), ParamID(32765), ParamID(99999),
                             ParamID(0xFFFFFFFFu)}) {
        SCOPED_TRACE(testing::Message() << "ID " << id);
        EXPECT_EQ(TextOfValue(instance, id, 0.5), std::nullopt);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const ParamID id : {ParamID(0), ParamID(3), ParamID(113), ParamID(16), ParamID(32767), ParamID(32766),
                             ParamID(10000)}) {
        SCOPED_TRACE(testing::Message() << "ID " << id);
        EXPECT_EQ(TextOfValue(instance, id, nan), std::nullopt);
        EXPECT_NE(TextOfValue(instance, id, 0.25), std::nullopt);
    }
    struct RTextCase {
        ParamID id;
        double value;
        const char* text;
    };
    const RTextCase kTexts[] = {{32767, 0.0, "Off"},    {32767, 0.5, "Off"},    {32767, 0.51, "On"},
                                {32767, 1.0, "On"},     {32766, 7.0 / 127.0, "7"}, {10000, 0.5, "0.5000"},
                                {10129, 1.0, "1.0000"}};
    for (const RTextCase& c : kTexts) {
        SCOPED_TRACE(testing::Message() << "ID " << c.id << " at " << c.value);
        EXPECT_EQ(TextOfValue(instance, c.id, c.value), std::optional<std::string>(c.text));
    }
}

// A stepped control's value has the text of the step it plays (numpy's rint, a midpoint going to
// the even step; a switch and a trigger from 0.5 up), as does a selector's, whose links take
// their nearest bank: "fsel" at 0.5 plays bank 5, and shows it.
TEST(RProductValueTextTest, AValueBetweenStepsHasTheTextOfTheStepItPlays)
{
    RVST3Product instance;
    instance.Start();
    RAudioPlugin& product = instance.Plugin();
    std::vector<RSteppedControl> controls(std::begin(kSteppedControls), std::end(kSteppedControls));
    const std::vector<RProductSelector> selectors = ProductSelectors(product);
    for (const RProductSelector& selector : selectors)
        controls.push_back({selector.name.c_str(), selector.banks});
    ASSERT_EQ(controls.size(), std::size(kSteppedControls) + std::size(kProductSelectorNames));
    for (const RSteppedControl& control : controls) {
        SCOPED_TRACE(control.name);
        const int32_t index = HostIndexOf(product, control.name);
        ASSERT_GE(index, 0);
        const RMultiParameter* multi =
            dynamic_cast<RMultiParameterValue*>(product.GetHostParameter(index)->parameter)->multi;
        const bool onHalf = multi->mode == RMultiParameter::kSwitch || multi->mode == RMultiParameter::kTrigger;
        std::set<std::string> texts;
        for (const RStepCase& c : StepCases<double>(control.steps, onHalf, true)) {
            SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.value << ", step " << c.step);
            const std::optional<std::string> text = TextOfValue(instance, ParamID(index), c.value);
            ASSERT_NE(text, std::nullopt);
            EXPECT_EQ(text, TextOfValue(instance, ParamID(index), double(c.step) / (control.steps - 1)));
            texts.insert(*text);
        }
        EXPECT_GT(texts.size(), 1u) << "every step has a text of its own";
    }
}
