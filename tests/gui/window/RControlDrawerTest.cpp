// The per-control drawer, the control base's default slots and the shared graph tables.

#include "gui/window/RControlDrawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "RTestStyle.h"
#include "core/RException.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RGraphConstants.h"
#include "gui/window/RControl.h"

namespace {

// Records the control and paint state each query reaches the style with.
class RRecordingStyle : public RTest::RTestStyle {
public:
    // The query is noted before the base class answers, so the order in seen is the order of the
    // calls.
    void GetColor(RColor& out, int32_t n, const RControl* control, uint8_t paintState) const override
    {
        seen.push_back({n, control, paintState});
        RTestStyle::GetColor(out, n, control, paintState);
    }
    void AdjustColor(RColor& out, RColor color, const RControl* control, uint8_t paintState) const override
    {
        // The -2 marks an adjustment among the recorded colour numbers. Swapping red and blue
        // makes the result recognisable: 1, 2, 3 comes back with red 3.
        seen.push_back({-2, control, paintState});
        out = RColor::FromRGB(color.blue, color.green, color.red);
    }
    RFont& GetFont(int32_t n, const RControl* control) override
    {
        fontsAsked.push_back(n);
        return RTestStyle::GetFont(n, control);
    }
    struct Query {
        int32_t n;
        const RControl* control;
        uint8_t paintState;
    };
    // Mutable because the colour queries are const; the font query is not, so its list needs no
    // such mark.
    mutable std::vector<Query> seen;
    std::vector<int32_t> fontsAsked;
};

TEST(RControlDrawerTest, AnswersStyleQueriesWithTheControlAndItsPaintState)
{
    RRecordingStyle style;
    style.metrics[8] = 13;
    RControl control;
    control.FontNumber = 7;
    RControlDrawer drawer(&control, style);

    PaintState state{};
    // Before SetPaintState is called, the drawer reports the control's own paint state.
    EXPECT_EQ(drawer.GetPaintState(state), PaintState(control.GetPaintState()));
    RColor color;
    EXPECT_EQ(drawer.GetStyleColor(color, 2).red, 255);
    drawer.SetPaintState(PaintState(PaintStateClicked | PaintStateEnabled));
    RColor adjusted;
    EXPECT_EQ(drawer.AdjustStyleColor(adjusted, RColor::FromRGB(1, 2, 3)).red, 3);
    // One entry per colour call: the first carries the control's state, the second the state set
    // in between. Asserted because both are read by index.
    ASSERT_EQ(style.seen.size(), 2u);
    EXPECT_EQ(style.seen[0].control, &control);
    EXPECT_EQ(style.seen[0].paintState, control.GetPaintState());
    EXPECT_EQ(style.seen[1].n, -2);
    EXPECT_EQ(style.seen[1].paintState, PaintStateClicked | PaintStateEnabled);

    EXPECT_EQ(drawer.GetStyleMetric(8, 0, 0), 13);
    // The zoom changes after the drawer was built and still counts, so scaling asks the style at
    // the time of the call: 5 becomes 10 and 6 becomes 12.
    style.SetZoom(2.0);
    EXPECT_EQ(drawer.ScaleX(5, 0, 0), 10);
    EXPECT_EQ(drawer.ScaleY(6, 0, 0), 12);

    // Font -1 is the control's own; a given number passes unchanged.
    drawer.GetStyleFont(-1);
    drawer.GetStyleFont(3);
    EXPECT_EQ(style.fontsAsked, (std::vector<int32_t>{7, 3}));

    // Measuring only: no target, nothing drawn.
    EXPECT_EQ(drawer.GetTarget(), nullptr);
    EXPECT_EQ(drawer.GetWidth(), 0);
    EXPECT_EQ(drawer.GetHeight(), 0);
    RRect rect{0, 0, 9, 9};
    // There is no log to compare here; the point is that drawing without a target returns
    // normally.
    drawer.FillRectangle(rect, RColor::FromRGB(1, 1, 1), DrawingMode::Copy);
}

TEST(RControlDrawerTest, WithoutAControlFontMinusOneIsFontZero)
{
    RRecordingStyle style;
    // A null control is allowed: queries still reach the style, with a null control and paint
    // state 0.
    RControlDrawer drawer(nullptr, style);
    drawer.GetStyleFont(-1);
    RColor color;
    drawer.GetStyleColor(color, 1);
    EXPECT_EQ(style.fontsAsked, (std::vector<int32_t>{0}));
    ASSERT_EQ(style.seen.size(), 1u);
    EXPECT_EQ(style.seen[0].control, nullptr);
    EXPECT_EQ(style.seen[0].paintState, 0);
}

TEST(RControlBaseSlotsTest, UnoverriddenPlasticSizeIsNotImplemented)
{
    RControl control;
    try {
        control.ComputePlasticSize(0, 100);
        // Reached when nothing is thrown. An exception of another type passes the handler by and
        // fails the test through the framework.
        FAIL() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessageUTF8(), "Service \"compute plastic control size\" is not implemented.");
        EXPECT_EQ(e.GetCode(), kExceptionNotImplemented);
    }
}

// Counts its repaints.
class RCountingControl : public RControl {
public:
    void Actualise() override { ++actualised; }
    int32_t actualised = 0;
};

TEST(RControlBaseSlotsTest, ActualiseInvokerRepaintsTheSubscribedControlOnEveryOccurrence)
{
    // Declared outside the inner block, so the event outlives the control and can be raised once
    // more after the control has gone.
    REvent<RControlPayload> event;
    {
        RCountingControl control;
        event.Connect(&control, &RControl::ActualiseInvoker<RControlPayload>);
        EXPECT_TRUE(event.ExecuteImmediately(RControlPayload{}));
        EXPECT_TRUE(event.ExecuteImmediately(RControlPayload{}));
        EXPECT_EQ(control.actualised, 2);
    }
    // The destroyed control left the event.
    EXPECT_FALSE(event.ExecuteImmediately(RControlPayload{}));
}

// Takes every drop and remembers the last point it got.
class RDropTarget : public RControl {
public:
    using RControl::RControl;
    int32_t CanAcceptDrop(RControl*, const RString&, RPoint point) override
    {
        asked = point;
        // Answering 1 accepts the drop and ends the climb through the parents.
        return 1;
    }
    int32_t AcceptDrop(RControl*, const RString&, RPoint point) override
    {
        dropped = point;
        return 1;
    }
    // The start value -1 differs from the points used in the test, so a call that never arrived
    // would show.
    RPoint asked{-1, -1}, dropped{-1, -1};
};

TEST(RControlBaseSlotsTest, DropsBubbleToTheNearestAncestorThatTakesThemAndAreRefusedAtTheTop)
{
    RControl top;
    RDropTarget* target = new RDropTarget(&top, RString("target"));
    RControl* middle = new RControl(target, RString("middle"));
    RControl* leaf = new RControl(middle, RString("leaf"));
    const RString data("item");

    // Leaf and middle are plain controls that don't take drops, so the request climbs two levels
    // to the target, and the point's values arrive unchanged.
    EXPECT_EQ(leaf->CanAcceptDrop(nullptr, data, RPoint{3, 4}), 1);
    EXPECT_EQ(leaf->AcceptDrop(nullptr, data, RPoint{5, 6}), 1);
    EXPECT_EQ(target->asked.x, 3);
    EXPECT_EQ(target->dropped.y, 6);

    RControl* other = new RControl(&top, RString("other"));
    // This control is a sibling of the target. Its own chain leads to top, which has no parent and
    // takes nothing, so the answer is 0.
    EXPECT_EQ(other->CanAcceptDrop(nullptr, data, RPoint{}), 0);
    EXPECT_EQ(other->AcceptDrop(nullptr, data, RPoint{}), 0);
    EXPECT_EQ(top.AcceptDrop(nullptr, data, RPoint{}), 0);
}

TEST(RGraphConstantsTest, CurvePaletteAndFrequencyBoundsMatchTheirDefinitions)
{
    // On the logarithmic axis the bounds are about 1.301 and 4.301, three decades apart.
    EXPECT_DOUBLE_EQ(kLogFrequencyLow, std::log10(20.0));
    EXPECT_DOUBLE_EQ(kLogFrequencyHigh, std::log10(20000.0));

    // Python's colorsys.hsv_to_rgb(h / 256, s / 255, v / 255) x 255 of the hue, saturation and
    // value table; the 8-bit conversion may differ by its truncation.
    static const int kExpected[kCurveColorCount][3] = {{60, 0, 120}, {0, 15, 60}, {0, 120, 120}, {0, 60, 15},
                                                       {60, 120, 0}, {60, 45, 0}, {120, 0, 3},   {60, 0, 45},
                                                       {60, 0, 120}, {0, 15, 60}};
    for (int32_t i = 0; i < kCurveColorCount; ++i) {
        const RColor& c = GetCurveColor(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(c.alpha, 255);
        EXPECT_LE(std::abs(c.red - kExpected[i][0]), 2);
        EXPECT_LE(std::abs(c.green - kExpected[i][1]), 2);
        EXPECT_LE(std::abs(c.blue - kExpected[i][2]), 2);
    }
    // Indices wrap in both directions: 12 - 10 = 2 and -1 + 10 = 9. A bare % would leave -1
    // negative in C++. Comparing addresses shows that the colours come from one shared table.
    EXPECT_EQ(&GetCurveColor(12), &GetCurveColor(2));
    EXPECT_EQ(&GetCurveColor(-1), &GetCurveColor(9));
}

}  // namespace
