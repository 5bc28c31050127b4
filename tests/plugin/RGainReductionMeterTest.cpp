// The gain-reduction meter bundle: what Create builds, nothing before Register, pushes only while
// the graph shows the view or the display, constant pushes in pieces of 64, the view's bars and
// its "Maximum value" context menu with its stored option.

#include <gtest/gtest.h>

#include <functional>

#include <vector>

#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "plugin/RFakeTimeGraph.h"
#include "plugin/RGainReductionMeter.h"
#include "support/RAllocationCounter.h"

namespace {

// One popup request as the hook received it, kept so that a test can check what the view asked for
// once the menu has closed.
struct MenuCall {
    RString caption, hint;
    int32_t icon = 0, command = 0;
};
std::vector<MenuCall> menuCalls;
// The command passed to the menu's callback; 0 stands for closing without a choice. HookedMenu
// leaves it as it is, so a test sets it before it opens a menu.
int32_t menuAnswer = 0;

// Takes the place of the popup and answers before it returns, so the effect of a choice can be
// checked right after the event. The request is recorded before the callback runs, so its icon
// shows the state before the choice.
void AnswerMenu(RControl*, const RString& caption, const RString& hint, int32_t icon, int32_t command,
                std::function<void(int32_t)> chosen)
{
    menuCalls.push_back({caption, hint, icon, command});
    chosen(menuAnswer);
}

// Puts AnswerMenu in place for one scope and empties the record, so menuCalls[0] is the first menu
// of the current test. The destructor also runs when a failed ASSERT leaves the test early, so
// later tests get the former hook back.
struct HookedMenu {
    HookedMenu()
    {
        // Must be read before the hook is replaced, or the destructor would put AnswerMenu back
        // instead of the former hook.
        saved = GetDialogHooks().popupMenu;
        GetDialogHooks().popupMenu = AnswerMenu;
        menuCalls.clear();
    }
    ~HookedMenu() { GetDialogHooks().popupMenu = saved; }
    decltype(RDialogHooks::popupMenu) saved;
};

TEST(RGainReductionMeterTest, CreateBuildsCurveViewAndDisplay)
{
    RGainReductionMeter meter;
    meter.Create(RString("Reduction"), RString("GR"));
    RGainReductionCurve* curve = meter.GetCurve();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->restValue, 1.0f);
    EXPECT_EQ(curve->displayWidths[0], 2);
    EXPECT_EQ(curve->displayWidths[1], 1);
    EXPECT_EQ(meter.GetView()->caption, RString("Reduction"));
    EXPECT_EQ(meter.GetView()->marks[0], 0.25);
    EXPECT_EQ(meter.GetView()->marks[1], 0.5);
    EXPECT_EQ(meter.GetView()->curve, curve);
    EXPECT_EQ(meter.GetDisplay()->name, RString("GR"));
    EXPECT_EQ(meter.GetDisplay()->curve, curve);
    EXPECT_EQ(meter.GetDisplay()->displayFractions[0], 0.5);
    EXPECT_EQ(meter.GetDisplay()->displayFractions[1], 1.0);
    EXPECT_TRUE(meter.GetDisplay()->flag);
}

// Sound and settings are both held back: after each setter the view and the display still have the
// values Create gave them. The menu is hooked so that one opened by mistake would not wait for a
// user.
TEST(RGainReductionMeterTest, BeforeRegisterNothingHappens)
{
    HookedMenu hook;
    RGainReductionMeter meter;
    meter.Create(RString("Reduction"), RString("GR"));
    // Configured directly on the curve, so a level that stays at 1.0 is down to the meter and not
    // to a curve without channels.
    meter.GetCurve()->Configure(1, 48000.0);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float* channels[1] = {half};
    meter.Feed(channels, 4, 1);
    meter.PushChannel(0, half, 4);
    meter.PushConstant(0, 0.5f, 100);
    EXPECT_EQ(meter.GetCurve()->GetLevel(), 1.0);  // no reduction reached the curve
    meter.SetCaption(RString("Other"));
    meter.SetEnabled(false);
    meter.SetVisible(false);
    const int32_t range = 40;
    meter.SetRange(&range);
    EXPECT_EQ(meter.GetView()->caption, RString("Reduction"));
    EXPECT_TRUE(meter.GetView()->enabled[0]);
    EXPECT_TRUE(meter.GetDisplay()->visible);
    EXPECT_EQ(meter.GetDisplay()->range[0], 0);
    std::vector<RGraphMenuItem> menu;
    meter.OpenViewMenu(menu);
    EXPECT_TRUE(menu.empty());
    EXPECT_FALSE(meter.ViewMenuCommand(menu, RGraphItem::kMaximumCommand, nullptr));
}

TEST(RGainReductionMeterTest, RegisteredFeedsReachTheCurveWhileShown)
{
    // Owns the curve, view and display once they are registered. Declared before the meter, so it
    // is destroyed after it and the meter's pointers hold for the meter's whole life.
    RTest::RFakeTimeGraph graph;
    // One channel fewer than the curve is configured for below, so that the limit in Feed has
    // something to cut.
    graph.maxChannels = 1;
    RGainReductionMeter meter;
    meter.Create(RString("Reduction"), RString("GR"));
    meter.Register(graph);
    ASSERT_EQ(graph.feeds.size(), 1u);
    ASSERT_EQ(graph.barMeters.size(), 1u);
    ASSERT_EQ(graph.curveMeters.size(), 1u);
    EXPECT_EQ(graph.feeds[0].get(), meter.GetCurve());
    RGainReductionCurve& curve = *meter.GetCurve();
    curve.Configure(2, 48000.0);

    meter.SetCaption(RString("Limiter"));
    meter.SetEnabled(false);
    const int32_t range = 24;
    meter.SetRange(&range);
    meter.SetMeterOption(3);
    EXPECT_EQ(meter.GetDisplay()->caption, RString("Limiter"));
    EXPECT_FALSE(meter.GetView()->enabled[1]);
    EXPECT_EQ(meter.GetDisplay()->range[1], 24);
    EXPECT_EQ(meter.GetDisplay()->option, 3);

    // Pieces of 64, 64 and 22: the first takes the hold, the others count on from it.
    meter.PushConstant(0, 0.5f, 150);
    meter.PushConstant(1, 0.5f, 150);
    // 150 samples split into 64 + 64 + 22. The first piece sets the new low and starts the count
    // at 0, the other two add 64 and 22, which gives 86.
    EXPECT_EQ(curve.GetChannelState(0).holdCounter, 64 + 22);
    EXPECT_NEAR(curve.GetLevel(), 0.5, 1e-7);

    // The channel count is limited to the graph's; nothing while neither item is shown.
    const float quarter[8] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    // Lower than the first channel's gain: if the second channel got through, the level would drop
    // to 0.1 instead of stopping at 0.25.
    const float tenth[8] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    const float* channels[2] = {quarter, tenth};
    meter.Feed(channels, 8, 2);
    EXPECT_NEAR(curve.GetLevel(), 0.25, 1e-7);
    graph.barActive = false;
    // A deeper reduction than the level held so far, so a feed that slipped through would show as
    // a change.
    channels[0] = tenth;
    meter.Feed(channels, 8, 2);
    EXPECT_NEAR(curve.GetLevel(), 0.25, 1e-7);
    // The bar stays off: one shown item of the two is enough for pushes to go through.
    graph.curveActive = true;
    // Created after the set-up, so it covers just the two pushes; 300 samples make four pieces of
    // 64 and one of 44.
    RTest::RAllocationCounter counter;
    meter.Feed(channels, 8, 2);
    meter.PushConstant(0, 0.1f, 300);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_NEAR(curve.GetLevel(), 0.1, 1e-7);

    // The meter lets go of its pointers, while the items stay in the graph's vectors, which delete
    // them.
    meter.Forget();
    EXPECT_FALSE(meter.IsRegistered());
    EXPECT_EQ(meter.GetCurve(), nullptr);
}

TEST(RGainReductionMeterTest, NoReductionShowsAnEmptyBarDrawnFromTheTop)
{
    RGainReductionCurveView view;
    // The second set is off by default and would have no bars; it has to be on before SetBarValues
    // for bars[1][0] to exist.
    view.setEnabled[1] = true;
    view.SetBarValues(0, 1.0, 1.0);
    // Held across the second SetBarValues, which has to update this bar in place for the checks
    // below to see the new values.
    const RCurveBarSet& first = view.bars[0][0];
    EXPECT_EQ(first.current.start, 1.01);
    EXPECT_EQ(first.current.end, 1.01);
    EXPECT_EQ(first.maximum.start, 1.01);
    EXPECT_EQ(first.maximum.end, 1.01 + 1e-5);
    view.SetBarValues(0, 0.5, 0.25);
    EXPECT_EQ(first.current.start, 0.5);
    EXPECT_EQ(first.current.end, 1.01);
    EXPECT_EQ(first.maximum.start, 0.25);
    EXPECT_TRUE(first.current.startChanged && first.maximum.endChanged);
    EXPECT_EQ(first.current.modeCount, 2);
    EXPECT_EQ(first.current.modes[0], 2);
    EXPECT_EQ(first.current.modes[1], 1);
    const RCurveBarSet& second = view.bars[1][0];
    EXPECT_EQ(second.maximum.modeCount, 3);
    EXPECT_EQ(second.maximum.modes[1], 4);
    // The first set's mark comes from the view's second entry, while the second set carries two
    // marks.
    EXPECT_EQ(first.current.marks[0], view.marks[1]);
    EXPECT_EQ(second.current.markCount, 2);

    // A plain curve view fills from the bottom.
    RTimeGraphCurveView plain;
    // Channel 1 is set with no channel 0 before it, so the set has to grow to two bars.
    plain.SetBarValues(1, 0.7, 0.9);
    EXPECT_EQ(plain.bars[0][1].current.end, 0.7);
    EXPECT_EQ(plain.bars[0][1].current.start, 0.0);
    EXPECT_TRUE(plain.bars[1].empty());  // the second set is off
}

TEST(RGainReductionMeterTest, TheViewMenuTogglesMaximumValueAndStoresIt)
{
    HookedMenu hook;
    RTest::RFakeTimeGraph graph;
    RGainReductionMeter meter;
    meter.Create(RString("Reduction"), RString("GR"));
    meter.Register(graph);
    RGainReductionCurveView& view = *meter.GetView();
    RGraphItemMenuPayload request;

    menuAnswer = 0;  // closed without a choice
    view.ContextMenuEvent.ExecuteImmediately(request);
    ASSERT_EQ(menuCalls.size(), 1u);
    EXPECT_EQ(menuCalls[0].caption, RString("Maximum value"));
    EXPECT_EQ(menuCalls[0].hint, RString("Displays maximum value instead of current temporary maximum"));
    EXPECT_EQ(menuCalls[0].icon, RGraphItem::kIconUnchecked);
    EXPECT_EQ(menuCalls[0].command, 1000);
    EXPECT_FALSE(view.displayMaximum);

    menuAnswer = 1000;
    view.ContextMenuEvent.ExecuteImmediately(request);
    EXPECT_TRUE(view.displayMaximum);
    EXPECT_EQ(meter.GetOpenMenu(), nullptr);  // deleted after the choice
    // The answer is still 1000: this menu opens checked, as the option is on, and the choice then
    // turns it off.
    view.ContextMenuEvent.ExecuteImmediately(request);
    EXPECT_EQ(menuCalls[2].icon, RGraphItem::kIconChecked);
    EXPECT_FALSE(view.displayMaximum);

    std::vector<RGraphMenuItem> menu;
    EXPECT_FALSE(view.MenuCommand(menu, 1001, nullptr));

    // Stored only when it differs from its default; a load without it restores the default.
    RXmlElement element(RTextRef("View"));
    // A first member of 1 writes to the element, 0 reads from it.
    view.Store(RStorer{1, &element});
    EXPECT_EQ(element.GetAttributeCount(), 0);
    view.MenuCommand(menu, 1000, nullptr);
    view.Store(RStorer{1, &element});
    ASSERT_NE(element.FindAttribute(RAttributeKey("DisplayMaximum")), nullptr);
    EXPECT_TRUE(element.FindAttribute(RAttributeKey("DisplayMaximum"))->GetValue().GetBool());
    // Cleared by hand, so the true checked after the load can only come from the element.
    view.displayMaximum = false;
    view.Store(RStorer{0, &element});
    EXPECT_TRUE(view.displayMaximum);
    RXmlElement empty(RTextRef("View"));
    // The option is still on from the load before, so this shows that a missing attribute resets
    // it rather than leaving it alone.
    view.Store(RStorer{0, &empty});
    EXPECT_FALSE(view.displayMaximum);
    EXPECT_FALSE(empty.HasSubItem(RTextRef("Source")));  // the curve takes no source

    // With the maximum shown, the bars' thin mark sits at the curve's maximum, not its held peak.
    RGainReductionCurve& curve = *meter.GetCurve();
    curve.Configure(1, 48000.0);
    view.shownChannels = 1;
    const float deep[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    const float* channels[1] = {deep};
    curve.Feed(channels, 4, 1);
    curve.Reset();
    curve.Feed(channels, 4, 1);
    // Fills from the curve the same bar fields that SetBarValues fills from its arguments: drawn
    // from the top, a gain of 0.1 becomes a start of 0.1.
    view.UpdateBars();
    EXPECT_NEAR(view.bars[0][0].maximum.start, 0.1, 1e-7);
    EXPECT_NEAR(view.bars[0][0].current.start, 0.1, 1e-7);
}

}  // namespace
