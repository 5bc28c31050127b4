// The point editor layer over a plain point type, without a screen: hit tests, handles, texts and
// the mouse editing driven by synthetic control events through the graph editor, with the pointer
// warps seen by a fake window service; painting checked on a bitmap.

#include "gui/editors/RPointEditorLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gui/editors/RGraphLayerFixture.h"

namespace {

// The smallest point type that these tests give the layer template. Its fields are plain data, so
// a test can set up a band directly and read back what the layer wrote to it.
struct TestPoint {
    double X = 0.5, Y = 0.5, Width = 0.5;
    bool Enabled = true, Selected = false;
    int32_t Type = 0;
    bool DynamicsEnabled = false;
    double DynamicGain = 0.0;
    int resets = 0;
    // Leaves position, Enabled and Selected alone, so a band that is reset while it is being
    // placed keeps the place it was given. The counter shows that Reset itself ran, and how often,
    // which the default width alone would not.
    void Reset()
    {
        Width = RPointEditorLayerBase::kDefaultWidth;
        Type = 0;
        ++resets;
    }
    void Store(const RStorer&) {}
};

using Layer = RPointEditorLayer<TestPoint>;

// Counts the layer's events.
struct Recorder : REventReceiver {
    void Selected(const RPointEditorPayload& p) { selected.push_back(p.index); }
    void Changed(const RPointEditorPayload& p) { changed.push_back(p.index); }
    void Enabled(const RPointEditorPayload& p) { enabled.push_back(p.index); }
    void Menu(const RPointEditorPayload& p) { menu.push_back(p.index); }
    // Indices in order of arrival, repeats kept: comparing with a whole list also proves that no
    // further event of that kind came.
    std::vector<int32_t> selected, changed, enabled, menu;
};

// An editor whose layer maps 0..1 on both axes.
struct Editor : RTest::GraphLayerEditor {
    Editor()
    {
        Take(layer, true);
        layer.OnPointSelected.Connect(&recorder, &Recorder::Selected);
        layer.OnPointChanged.Connect(&recorder, &Recorder::Changed);
        layer.OnPointEnabledChanged.Connect(&recorder, &Recorder::Enabled);
        layer.OnPointMenu.Connect(&recorder, &Recorder::Menu);
    }
    // The layer is a member here and is destroyed before the base class, so it has to leave the
    // editor while both still exist.
    ~Editor() { editor->RemoveLayer(&layer); }
    // The point is allocated on its own and only its pointer goes into the list, so a returned
    // reference stays valid when later calls make the list grow.
    TestPoint& Add(double x, double y, bool enabled = true)
    {
        auto p = std::make_unique<TestPoint>();
        p->X = x;
        p->Y = y;
        p->Enabled = enabled;
        layer.Points->push_back(std::move(p));
        return *layer.Points->back();
    }
    // Cuts the fraction off, where the paint tests round with lrint. The result can be up to a
    // pixel off the exact centre, which the hit square easily covers.
    RPoint At(const TestPoint& p) const
    {
        return {int32_t(layer.ToPixelX(p.X)), int32_t(layer.ToPixelY(p.Y))};
    }
    int32_t Send(int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0, int32_t touch = 0)
    {
        return GraphLayerEditor::Send(layer, type, at, keys, wheel, touch);
    }
    Layer layer;
    Recorder recorder;
};

using Canvas = RTest::LayerCanvas;

}  // namespace

TEST(PointEditorLayerTest, TextsAndTypeTables)
{
    // Width runs against Q: 0.0 is the narrowest band at Q 20, 1.0 the widest at Q 0.05.
    EXPECT_EQ(RPointEditorLayerBase::FormatWidthText(1.0), RString("Q 0.05"));
    EXPECT_EQ(RPointEditorLayerBase::FormatWidthText(0.0), RString("Q 20.00"));
    EXPECT_EQ(RPointEditorLayerBase::FormatWidthText(RPointEditorLayerBase::kDefaultWidth),
              RString("Q 0.71"));
    EXPECT_EQ(RPointEditorLayerBase::FormatDynamicText(3.5), RString("Dynamic gain +3.50 dB"));
    EXPECT_EQ(RPointEditorLayerBase::FormatDynamicText(-2.0), RString("Dynamic gain -2.00 dB"));
    // The two tables are independent: type 3 has width handles and dynamics, type 5 only the
    // handles, type 6 neither.
    for (int32_t type = 0; type < 12; ++type) {
        EXPECT_EQ(RPointEditorLayerBase::TypeHasWidthHandles(type), type != 6 && type != 7 && type != 11)
            << type;
        EXPECT_EQ(RPointEditorLayerBase::TypeSupportsDynamics(type), type <= 3) << type;
    }
}

TEST(PointEditorLayerTest, NoPointsPaintNothingAndLeaveTheValueLabel)
{
    Editor e;
    Canvas canvas(*e.editor);
    e.editor->SetHint(RString("kept"), nullptr);
    e.layer.Paint(*e.editor, canvas.drawer);
    EXPECT_EQ(canvas.CountLit(), 0);
    EXPECT_EQ(e.editor->HintText, RString("kept"));
    // The edges are inclusive, so this is an area of 400 by 300 pixels; painting must leave the
    // clip as wide as this.
    EXPECT_EQ(canvas.Clip(), (RRect{0, 0, 399, 299}));
}

TEST(PointEditorLayerTest, HitTestsPreferEnabledPointsWithinTheSquare)
{
    Editor e;
    // The disabled point comes first at the same place, so a search that simply took the first
    // match would return 0 instead of 1.
    e.Add(0.5, 0.5, false);
    e.Add(0.5, 0.5, true);
    e.Add(0.2, 0.2, false);
    // Integer division: a radius of 8 gives 12, a radius of 7 gives 10.
    const int32_t half = (3 * e.layer.PointRadiusPx) / 2;
    const RPoint p = e.At(*(*e.layer.Points)[1]);
    // The enabled point wins whatever the order.
    EXPECT_EQ(e.Send(kLeftPress, p), 1);
    EXPECT_EQ(e.layer.GetPointerRecord(0).point, 1);
    e.Send(kLeftRelease, p);
    // Within the square and one pixel beyond it.
    const RPoint q = e.At(*(*e.layer.Points)[2]);
    // The corner is about 1.4 times as far from the centre as the edge, so a round hit area of
    // this radius would miss it.
    e.Send(kLeftPress, {q.x + half, q.y - half});
    EXPECT_EQ(e.layer.GetPointerRecord(0).point, 2);
    e.Send(kLeftRelease, {q.x, q.y});
    e.Send(kLeftPress, {q.x + half + 1, q.y});
    EXPECT_EQ(e.layer.GetPointerRecord(0).point, -1);
}

TEST(PointEditorLayerTest, SingleWidthHandleAtHalfWidthShowsBothHandlesAtK)
{
    Editor e;
    TestPoint& p = e.Add(0.5, 0.5);
    p.Width = 0.5;
    e.layer.HandleFlags = 0x3F | RPointEditorLayerBase::kSingleWidthHandle;
    e.layer.BehaviourFlags = 0;  // no guides, ring or disc: only the handles
    Canvas canvas(*e.editor);
    e.layer.Paint(*e.editor, canvas.drawer);
    const RPoint c{int32_t(std::lrint(e.layer.ToPixelX(0.5))), int32_t(std::lrint(e.layer.ToPixelY(0.5)))};
    // The handle's distance from the centre: the point radius of 8 plus a gap of 10, so 18 pixels.
    const int32_t k = 8 + 10;  // style scale 1
    auto lit = [&](int32_t x, int32_t y) { return canvas.Lit(x, y); };
    // The ticks stand at px - K and px + K, three pixels above the centre line.
    EXPECT_TRUE(lit(c.x - k, c.y - 3));
    EXPECT_TRUE(lit(c.x + k, c.y - 3));
    EXPECT_FALSE(lit(c.x - k, c.y - 5));
    EXPECT_FALSE(lit(c.x - k - 3, c.y));
    // Between the point's disc (not drawn) and the tick runs the bar.
    EXPECT_TRUE(lit(c.x + 12, c.y));
    EXPECT_FALSE(lit(c.x + 12, c.y - 2));
}

TEST(PointEditorLayerTest, ShiftClickTogglesAndOnlyAddingRunsOnPointSelected)
{
    Editor e;
    TestPoint& a = e.Add(0.3, 0.5);
    TestPoint& b = e.Add(0.7, 0.5);
    e.Send(kLeftPress, e.At(a));
    e.Send(kLeftRelease, e.At(a));
    EXPECT_TRUE(a.Selected);
    EXPECT_EQ(e.recorder.selected, (std::vector<int32_t>{0}));
    e.Send(kLeftPress, e.At(b), kKeyShift);
    e.Send(kLeftRelease, e.At(b), kKeyShift);
    EXPECT_TRUE(a.Selected && b.Selected);
    EXPECT_EQ(e.recorder.selected, (std::vector<int32_t>{0, 1}));
    // This click takes b out of the group again. A listener to OnPointSelected alone is not told
    // of that, so the record stays as it was.
    e.Send(kLeftPress, e.At(b), kKeyShift);
    e.Send(kLeftRelease, e.At(b), kKeyShift);
    EXPECT_FALSE(b.Selected);
    EXPECT_EQ(e.recorder.selected, (std::vector<int32_t>{0, 1}));
}

TEST(PointEditorLayerTest, DraggingOneOfAGroupMovesAllEachStoppingAtTheLimit)
{
    Editor e;
    TestPoint& a = e.Add(0.5, 0.5);
    // Only 0.05 from the upper limit, so the move by 40 pixels runs into it while the other point
    // still has room.
    TestPoint& b = e.Add(0.95, 0.3);
    a.Selected = b.Selected = true;
    const RPoint start = e.At(a);
    e.Send(kLeftPress, start);
    EXPECT_TRUE(a.Selected && b.Selected);  // a click on a selected point keeps the group
    const double dx = 40 * e.layer.InvScaleX;
    e.Send(kMouseMove, {start.x + 40, start.y});
    EXPECT_NEAR(a.X, 0.5 + dx, 1e-12);
    EXPECT_DOUBLE_EQ(b.X, 1.0);  // stopped at the range
    e.Send(kMouseMove, {start.x + 20, start.y});
    EXPECT_NEAR(a.X, 0.5 + 20 * e.layer.InvScaleX, 1e-12);
    // The way back counts from the limit, not from where b would have been without it. With 0.0025
    // per pixel, b goes from 0.95 to 1.0 and then back by 0.05 to 0.95, while a stands at 0.55;
    // the distance between the two has changed.
    EXPECT_NEAR(b.X, 1.0 - dx / 2, 1e-12);
    e.Send(kLeftRelease, {start.x + 20, start.y});
}

TEST(PointEditorLayerTest, DoubleClickInEmptySpaceEnablesTheNearestDisabledBandAndKeepsDragging)
{
    Editor e;
    e.Add(0.1, 0.1, false);
    // From the click at (0.55, 0.5) this point is about 0.11 away, the other disabled one about
    // 0.6, so index 1 is the one enabled.
    TestPoint& near = e.Add(0.6, 0.6, false);
    e.Add(0.9, 0.9, true);
    near.Width = 0.1;
    const RPoint at{int32_t(e.layer.ToPixelX(0.55)), int32_t(e.layer.ToPixelY(0.5))};
    EXPECT_EQ(e.Send(kLeftDoubleClick, at), 1);
    EXPECT_TRUE(near.Enabled);
    EXPECT_EQ(near.resets, 1);
    EXPECT_DOUBLE_EQ(near.Width, RPointEditorLayerBase::kDefaultWidth);
    // Compared with the value of the clicked pixel, not with 0.55, because the pixel position was
    // cut to a whole number.
    EXPECT_NEAR(near.X, e.layer.FromPixelX(at.x), 1e-12);
    EXPECT_EQ(e.recorder.enabled, (std::vector<int32_t>{1}));
    // No new press is sent: the double click itself has to leave the point held.
    e.Send(kMouseMove, {at.x + 10, at.y});
    EXPECT_NEAR(near.X, e.layer.FromPixelX(at.x + 10), 1e-9);
    e.Send(kLeftRelease, {at.x + 10, at.y});
    // With every point enabled nothing happens and the button press follows.
    for (auto& p : *e.layer.Points)
        p->Enabled = true;
    EXPECT_EQ(e.Send(kLeftDoubleClick, {5, 5}), 0);
}

TEST(PointEditorLayerTest, DoubleClickOnAWidthHandleResetsOnlyThatBand)
{
    Editor e;
    TestPoint& a = e.Add(0.3, 0.5);
    TestPoint& b = e.Add(0.7, 0.5);
    a.Width = b.Width = 0.2;
    // Both are selected, so a reset that spread over the group would show in b's width.
    a.Selected = b.Selected = true;
    const RPoint p = e.At(a);
    EXPECT_EQ(e.Send(kLeftDoubleClick, {p.x - 30, p.y}), 1);
    EXPECT_DOUBLE_EQ(a.Width, RPointEditorLayerBase::kDefaultWidth);
    EXPECT_DOUBLE_EQ(b.Width, 0.2);
    EXPECT_EQ(e.recorder.changed, (std::vector<int32_t>{0}));
}

TEST(PointEditorLayerTest, WheelStepsAndFineSteps)
{
    Editor e;
    TestPoint& a = e.Add(0.5, 0.5);
    // One step is 1 / (58 - 18) = 0.025, so a plain notch takes the width from 0.5 to 0.525.
    const double step = 1.0 / ((8 + 50) - (8 + 10));
    const struct {
        int32_t delta;
        uint8_t keys;
        double change;
    } cases[] = {
        {1, 0, step},       {119, 0, step},          {-60, 0, -step},
        {240, 0, 2 * step}, {120, kKeyCtrl, 0.0005}, {-240, kKeyCtrl, -0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        // Starts each case afresh; otherwise the changes would add up from one case to the next.
        a.Width = 0.5;
        EXPECT_EQ(e.Send(kWheel, e.At(a), c.keys, c.delta), 1);
        EXPECT_NEAR(a.Width, 0.5 + c.change, 1e-12);
    }
    a.Width = 0.999;
    // Ten steps would give 0.999 + 0.25, so the width has to stop at 1.0.
    e.Send(kWheel, e.At(a), 0, 1200);
    EXPECT_DOUBLE_EQ(a.Width, 1.0);
    EXPECT_EQ(e.Send(kWheel, e.At(a), kKeyAlt, 120), 0);
}

TEST(PointEditorLayerTest, CtrlDragIsFineAndPutsTheMouseBackButNeverATouchPointer)
{
    Editor e;
    TestPoint& a = e.Add(0.5, 0.5);
    // Neither a valid index here nor the -1 for nothing held, so both the write on the press and
    // the one on the release can be seen.
    int32_t grabbed = 7;
    bool listen = true;
    e.layer.GrabbedIndexTarget = &grabbed;
    e.layer.ListenTarget = &listen;
    const RPoint start = e.At(a);
    e.Send(kLeftPress, start);
    EXPECT_EQ(grabbed, 0);
    // A marker no warp in this test would set, so any change shows that the layer moved the
    // cursor.
    e.service.cursorPoint = {-1, -1};
    e.Send(kMouseMove, {start.x + 10, start.y - 4}, kKeyCtrl);
    EXPECT_NEAR(a.X, 0.5 + 10 * 0.0005, 1e-12);
    // Pixels count downwards and values upwards: four pixels up add 4 * 0.0005 = 0.002.
    EXPECT_NEAR(a.Y, 0.5 + 4 * 0.0005, 1e-12);
    // The service takes screen coordinates, so the window's position is added to the point of the
    // press.
    EXPECT_EQ(e.service.cursorPoint,
              (RPoint{start.x + e.editor->WindowPosition.x, start.y + e.editor->WindowPosition.y}));
    EXPECT_FALSE(listen);
    // The pointer is back where it was: the next step counts from there.
    e.Send(kMouseMove, {start.x + 10, start.y - 4}, kKeyCtrl);
    EXPECT_NEAR(a.X, 0.5 + 20 * 0.0005, 1e-12);
    // Set again so that the release has something to clear.
    listen = true;
    e.Send(kLeftRelease, start);
    EXPECT_EQ(grabbed, -1);
    EXPECT_FALSE(listen);
    EXPECT_EQ(e.layer.GetPointerRecord(0).point, -1);
    // A touch pointer drags finely without being put back.
    const RPoint t = e.At(a);
    e.Send(kLeftPress, t, 0, 0, 2);
    e.service.cursorPoint = {-1, -1};
    const double x0 = a.X;
    e.Send(kMouseMove, {t.x + 10, t.y}, kKeyCtrl, 0, 2);
    e.Send(kMouseMove, {t.x + 20, t.y}, kKeyCtrl, 0, 2);
    // Without a warp each move counts from the one before, 10 + 10 pixels. Counting both from the
    // press would give 30.
    EXPECT_NEAR(a.X, x0 + 20 * 0.0005, 1e-12);
    EXPECT_EQ(e.service.cursorPoint, (RPoint{-1, -1}));
    e.Send(kLeftRelease, t, 0, 0, 2);
    // Pointer indices beyond 15 have no record.
    EXPECT_EQ(e.Send(kLeftPress, t, 0, 0, 16), 0);
}

TEST(PointEditorLayerTest, AltShiftDragMovesXAndWidensUpwards)
{
    Editor e;
    TestPoint& a = e.Add(0.5, 0.5);
    bool listen = false;
    e.layer.ListenTarget = &listen;
    const RPoint start = e.At(a);
    e.Send(kLeftPress, start);
    e.Send(kMouseMove, {start.x + 30, start.y - 10}, kKeyAlt | kKeyShift);
    EXPECT_NEAR(a.X, e.layer.FromPixelX(start.x + 30), 1e-12);
    EXPECT_DOUBLE_EQ(a.Y, 0.5);
    // Ten pixels up at 0.005 each widen the band from 0.5 to 0.55, while Y stays fixed.
    EXPECT_NEAR(a.Width, 0.5 + 10 * 0.005, 1e-12);
    EXPECT_TRUE(listen);
    e.Send(kLeftRelease, start);
}

TEST(PointEditorLayerTest, RightPressAndReleaseOnTheSamePointPostsTheMenuOnce)
{
    Editor e;
    TestPoint& a = e.Add(0.3, 0.5);
    TestPoint& b = e.Add(0.7, 0.5);
    EXPECT_EQ(e.Send(kRightPress, e.At(a)), 1);
    EXPECT_EQ(e.Send(kRightRelease, e.At(b)), 1);
    // The menu event is posted, not sent at once. Without running the queue, the check for an
    // empty list would pass even if a menu were waiting.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_TRUE(e.recorder.menu.empty());
    e.Send(kRightPress, e.At(b));
    e.Send(kRightRelease, e.At(b));
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(e.recorder.menu, (std::vector<int32_t>{1}));
}

TEST(PointEditorLayerTest, PressInEmptySpaceOfAnEmptyLayerStartsNoRubberBand)
{
    Editor e;
    EXPECT_EQ(e.Send(kLeftPress, {100, 100}), 0);
    // The press is not taken, yet its position is still recorded.
    EXPECT_EQ(e.layer.GetPointerRecord(0).last, (RPoint{100, 100}));
    EXPECT_EQ(e.layer.GetPointerRecord(0).rubberBand, 0);
    // With points the rubber band selects the enabled ones it spans.
    TestPoint& a = e.Add(0.3, 0.5);
    // Lies slightly right of and above the first point, inside the band drawn below, so only being
    // disabled keeps it unselected.
    TestPoint& b = e.Add(0.35, 0.55, false);
    const RPoint p = e.At(a);
    e.Send(kLeftPress, {p.x - 30, p.y + 30});
    EXPECT_EQ(e.layer.GetPointerRecord(0).rubberBand, 1);
    EXPECT_EQ(e.Send(kMouseMove, {p.x + 40, p.y - 40}), 1);
    EXPECT_TRUE(a.Selected);
    EXPECT_FALSE(b.Selected);
    e.Send(kLeftRelease, {p.x + 40, p.y - 40});
}

TEST(PointEditorLayerTest, PointsBeyondTheTenthTakeThePaletteAgainFromTheFirst)
{
    Editor e;
    // Alternating heights keep neighbouring discs apart, so each centre pixel shows its own
    // point's colour.
    for (int i = 0; i < 12; ++i)
        e.Add(0.05 + 0.075 * i, i % 2 ? 0.3 : 0.7).Enabled = true;
    e.layer.BehaviourFlags = RPointEditorLayerBase::kSelectionRing;  // the discs, no guides
    e.layer.HandleFlags = 0;
    Canvas canvas(*e.editor);
    e.layer.Paint(*e.editor, canvas.drawer);
    auto centre = [&](int i) {
        const TestPoint& p = *(*e.layer.Points)[size_t(i)];
        return canvas.bitmap.PixelAt(int32_t(std::lrint(e.layer.ToPixelX(p.X))),
                                     int32_t(std::lrint(e.layer.ToPixelY(p.Y))));
    };
    EXPECT_EQ(centre(10), centre(0));
    EXPECT_EQ(centre(11), centre(1));
    // Guards the two checks above, which would also hold if all the discs had one colour.
    EXPECT_NE(centre(0), centre(1));
}
