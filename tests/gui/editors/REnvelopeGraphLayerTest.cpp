// The envelope layer without a screen: its defaults and view transform, what the software drawer
// paints into a bitmap (the curve against a straight-line model of the column sampling, point
// colours, smoothing bars, handles, the fill), editing through synthetic control events on a
// headless editor, help, and the layer as the preset target of its envelope (previews, presets
// saved in one range and loaded into another).

#include "gui/editors/REnvelopeGraphLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/RLock.h"
#include "core/RVariant.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/REnvelopePreview.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RFakeWindowService.h"
#include "io/RFileStream.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"

namespace {

struct RChangeCounter : REventReceiver {
    void OnChange(const REnvelopeChange& change)
    {
        ++changes;
        last = change.PointIndex;
    }
    int32_t changes = 0;
    int32_t last = -2;
};

using GraphStyle = RStyleTest::ReadyStyle;

constexpr RColor kCurve = RColor::FromRGB(255, 40, 40, 255);

// A 400 x 300 editor without axis captions or zoom gestures, showing an envelope of X 0..1 and
// Y 0..1 through a layer in an opaque colour.
struct EnvelopeTree {
    EnvelopeTree()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Size = {500, 400};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Style = &style;
        service.Open(window);
        editor = new RGraphEditor(window, RString("Graph"));
        editor->Position = {10, 20};
        editor->Size = {400, 300};
        editor->Options[0] = 0;
        editor->Options[1] = 0;
        window->LayoutTree();
        envelope.Lock = &lock;
        layer.SetEnvelope(&envelope);
        layer.OwnColour = kCurve;
        layer.Options &= uint8_t(~REnvelopeGraphLayer::kFillArea);
        editor->AddLayer(&layer, true);
        {
            RGlobalLockGuard global;
            envelope.OnChange.Connect(&counter, &RChangeCounter::OnChange);
        }
    }
    ~EnvelopeTree() { delete window; }
    void Add(double x, double y, uint8_t flags = REnvelopePoint::kDefaultFlags)
    {
        auto* p = new REnvelopePoint(x, y, 0.0);
        p->Flags = flags;
        envelope.AddPoint(p);
        envelope.Update();
    }
    RPoint At(int32_t i) const
    {
        const REnvelopePoint& p = envelope.GetPoint(i);
        return {int32_t(layer.PixelOfX(p.X)), int32_t(layer.PixelOfY(p.Y))};
    }
    int32_t Send(int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0, int32_t key = 0,
                 int32_t touch = 0)
    {
        RControlEvent event;
        event.type = type;
        event.x = editor->WindowPosition.x + at.x;
        event.y = editor->WindowPosition.y + at.y;
        event.keys = keys;
        event.wheel = wheel;
        event.key = key;
        event.touch = touch;
        return editor->HandleEvent(event);
    }
    void Drag(RPoint from, RPoint to, uint8_t keys = 0)
    {
        Send(kLeftPress, from, keys | kKeyLeftButton);
        Send(kMouseMove, to, keys | kKeyLeftButton);
        Send(kLeftRelease, to, keys);
    }
    // Paints into a black bitmap through a drawer that answers from the editor's style.
    void Paint()
    {
        bitmap.Create(420, 330);
        bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
        RControlDrawer drawer(*editor);
        drawer.SetTarget(&bitmap);
        drawer.SetClipRect({0, 0, 419, 329});
        editor->Paint(drawer);
    }
    RColor Pixel(RPoint p) const { return bitmap.PixelAt(p.x, p.y); }

    GraphStyle style;
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RGraphEditor* editor;
    RCriticalSection lock;
    REnvelope envelope;
    REnvelopeGraphLayer layer;
    RChangeCounter counter;
    RBitmap bitmap;
};

bool Lit(RColor c)
{
    return c.red > 60 || c.green > 60 || c.blue > 60;
}

}  // namespace

TEST(REnvelopeGraphLayerTest, StartsWithAnEnvelopeOfItsOwnAndTheDefaults)
{
    REnvelopeGraphLayer layer;
    ASSERT_NE(layer.GetEnvelope(), nullptr);
    EXPECT_EQ(layer.Flags, 0x73);
    EXPECT_EQ(layer.Options, 0x3F);
    EXPECT_EQ(layer.MinPoints, 0);
    EXPECT_EQ(layer.MaxPoints, 2147483647);
    EXPECT_EQ(layer.StepCount, -1);
    for (const REnvelopePointerState& s : layer.Pointers) {
        EXPECT_EQ(s.PointIndex, -1);
        EXPECT_EQ(s.Mode, 1);
    }
    EXPECT_EQ(layer.AxisX.GetMarkCount(), 11);
    REnvelope outside;
    layer.SetEnvelope(&outside);
    EXPECT_EQ(layer.GetEnvelope(), &outside);
    EXPECT_EQ(layer.Options & REnvelopeGraphLayer::kOwnsEnvelope, 0);
    EXPECT_EQ(layer.GetLock(), nullptr);
}

TEST(REnvelopeGraphLayerTest, TheTransformFollowsTheZoomedViewAndOverriddenUnitsNumberTheAxes)
{
    EnvelopeTree t;
    t.envelope.MinX = 2.0;
    t.envelope.MaxX = 6.0;
    t.editor->ViewMinX.Write(0.25);
    t.editor->ViewMaxX.Write(0.5);
    t.layer.UpdateMapping(*t.editor);
    const RRect g = t.editor->GraphRect;
    EXPECT_NEAR(t.layer.PixelOfX(2.0 + 0.25 * 4.0), g.left, 1e-9);
    EXPECT_NEAR(t.layer.PixelOfX(2.0 + 0.5 * 4.0), g.right, 1e-9);
    EXPECT_NEAR(t.layer.ValueOfX(g.left), 3.0, 1e-9);
    EXPECT_NEAR(t.layer.PixelOfY(0.0), g.bottom, 1e-9);
    EXPECT_NEAR(t.layer.PixelOfY(1.0), g.top, 1e-9);
    // Without the view flag the whole range fills the graph.
    t.layer.Flags &= uint8_t(~RGraphLayer::kMapXThroughView);
    t.layer.UpdateMapping(*t.editor);
    EXPECT_NEAR(t.layer.PixelOfX(2.0), g.left, 1e-9);

    struct Case {
        int32_t units;
        bool numbered;
    } cases[] = {{16, true}, {3, true}, {100, true}, {2, false}, {101, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        t.envelope.OverrideUnitsX = c.units;
        t.envelope.OverrideUnitsY = c.units;
        t.editor->UpdateGeometry();
        EXPECT_EQ(t.editor->XAxisOverride, c.numbered ? &t.layer.AxisX : nullptr);
        EXPECT_EQ(t.editor->YLeftAxisOverride, c.numbered ? &t.layer.AxisY : nullptr);
        if (c.numbered) {
            // One mark per unit and the closing one.
            ASSERT_EQ(t.layer.AxisX.GetMarkCount(), c.units + 1);
            EXPECT_DOUBLE_EQ(t.layer.AxisX.GetMark(1).Position, 1.0 / c.units);
        }
    }
    EXPECT_EQ(t.editor->DataLock, &t.layer.AxisLock);
}

// The curve is drawn through one sample per column; a straight-line envelope is checked column
// by column against linear interpolation of the points at the columns' positions (the sampling
// model: x(k) = x(0) + k x step over width + 1 samples).
TEST(REnvelopeGraphLayerTest, TheCurveFollowsTheColumnSamplesAndEndsAtThePoints)
{
    EnvelopeTree t;
    const double xs[] = {0.0, 0.3, 0.55, 1.0}, ys[] = {0.2, 0.9, 0.1, 0.6};
    for (int i = 0; i < 4; ++i)
        t.Add(xs[i], ys[i], REnvelopePoint::kDefaultFlags);
    t.envelope.DrawingMode = true;  // only the curve
    t.Paint();
    const RRect g = t.editor->GraphRect;
    const int32_t n = g.right - g.left + 1;
    const double x0 = t.layer.ValueOfX(g.left);
    const double step = (t.layer.ValueOfX(g.right) - x0) / n;
    auto model = [&](double x) {
        for (int i = 0; i < 3; ++i)
            if (x <= xs[i + 1])
                return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
        return ys[3];
    };
    int32_t checked = 0;
    for (int32_t k = 2; k < n - 2; ++k) {
        const double x = x0 + k * step;
        bool nearPoint = false;
        for (double p : xs)
            nearPoint |= std::fabs(t.layer.PixelOfX(p) - (g.left + k)) < 3;
        if (nearPoint)
            continue;
        const int32_t y = int32_t(std::lround(t.layer.PixelOfY(model(x))));
        SCOPED_TRACE(k);
        bool found = false;
        for (int32_t dy = -1; dy <= 1; ++dy)
            found |= t.bitmap.PixelAt(g.left + k, y + dy).red > 100;
        EXPECT_TRUE(found);
        // Nothing far from the line in that column.
        EXPECT_FALSE(Lit(t.bitmap.PixelAt(g.left + k, std::clamp(y + 12, g.top, g.bottom))) &&
                     std::abs(t.layer.PixelOfY(model(x)) - t.layer.PixelOfY(model(x + 12 * step))) < 4);
        ++checked;
    }
    EXPECT_GT(checked, 300);
    // Drawing mode: no point circles, bars or handles.
    const RPoint p1 = t.At(1);
    EXPECT_FALSE(Lit(t.Pixel({p1.x + 6, p1.y})));
}

TEST(REnvelopeGraphLayerTest, PointsBarsAndHandlesShowTheirStates)
{
    EnvelopeTree t;
    t.layer.OwnColour = RColor::FromRGB(255, 255, 255, 255);
    t.Add(0.0, 0.5, REnvelopePoint::kDefaultFlags | REnvelopePoint::kSelected | REnvelopePoint::kLocked);
    t.Add(0.25, 0.5, REnvelopePoint::kDefaultFlags | REnvelopePoint::kLocked);
    t.Add(0.5, 0.5, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX);
    t.Add(0.75, 0.2, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX | REnvelopePoint::kFixedY);
    t.Add(1.0, 0.9);
    t.envelope.GetPoint(4).Type = kCurveFree1;  // no handle: the last point starts no segment
    t.envelope.GetPoint(3).Type = kCurveFree1;
    t.Paint();
    const RColor green = t.Pixel(t.At(0)), red = t.Pixel(t.At(1)), plain = t.Pixel(t.At(2)),
                 both = t.Pixel(t.At(3));
    EXPECT_EQ(green.green, 255);
    EXPECT_LT(green.red, 10);
    EXPECT_EQ(red.red, 255);
    EXPECT_LT(red.green, 10);
    EXPECT_GT(plain.green, 150);  // the curve colour (white, alpha 200)
    EXPECT_GT(plain.red, 150);
    EXPECT_EQ(both.red, 255);
    EXPECT_LT(both.green, 10);
    // Smoothing 0 still shows a bar of 8 pixels each side with its caps.
    const RPoint p = t.At(2);
    EXPECT_TRUE(Lit(t.Pixel({p.x + 8, p.y})));
    EXPECT_TRUE(Lit(t.Pixel({p.x - 8, p.y})));
    EXPECT_TRUE(Lit(t.Pixel({p.x + 8, p.y - 4})));
    EXPECT_FALSE(Lit(t.Pixel({p.x + 5, p.y - 4})));
    // A white layer's curvature handles are black inside: the handle of segment 3 (Free 1) sits
    // at the middle of its box.
    double hx, hy;
    REnvelopeGraphLayer::GetCurvatureHandlePosition(t.envelope, t.layer.Segments, 3, hx, hy);
    const RColor inside = t.Pixel({int32_t(t.layer.PixelOfX(hx)), int32_t(t.layer.PixelOfY(hy))});
    EXPECT_LT(inside.red, 20);
    EXPECT_TRUE(Lit(t.Pixel({int32_t(t.layer.PixelOfX(hx)) + 4, int32_t(t.layer.PixelOfY(hy))})));
}

TEST(REnvelopeGraphLayerTest, OnePointHasNoBarAndTheFillRunsToTheDefaultLevel)
{
    EnvelopeTree t;
    t.Add(0.5, 0.8);
    t.envelope.DefaultY = 0.25;
    t.layer.Options |= REnvelopeGraphLayer::kFillArea;
    t.Paint();
    const RPoint p = t.At(0);
    EXPECT_FALSE(Lit(t.Pixel({p.x + 8, p.y})) && Lit(t.Pixel({p.x + 8, p.y - 4})));
    // Between the curve (0.8) and the default level (0.25): filled; below it: not.
    const int32_t x = p.x + 40;
    const RColor filled = t.Pixel({x, int32_t(t.layer.PixelOfY(0.5))});
    EXPECT_GT(filled.red, 30);
    EXPECT_LT(filled.red, 160);
    EXPECT_EQ(t.Pixel({x, int32_t(t.layer.PixelOfY(0.1))}).red, 0);
}

// Steady repaints reuse the copy and the samples. (The software drawer's polygon fill, which the
// area fill uses, allocates its own edge lists; the fill is off here.)
TEST(REnvelopeGraphLayerTest, RepaintsOfASteadyEnvelopeAllocateNothing)
{
    EnvelopeTree t;
    for (int i = 0; i <= 20; ++i)
        t.Add(i / 20.0, (i % 3) / 2.0);
    t.bitmap.Create(420, 330);
    RControlDrawer drawer(*t.editor);
    drawer.SetTarget(&t.bitmap);
    drawer.SetClipRect({0, 0, 419, 329});
    for (int i = 0; i < 3; ++i)
        t.layer.Paint(*t.editor, drawer);
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
        t.layer.Paint(*t.editor, drawer);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(REnvelopeGraphLayerTest, HitTestsGoPointHandleBarSegmentThenRubberBand)
{
    EnvelopeTree t;
    t.Add(0.0, 0.2);
    t.Add(0.5, 0.5);
    t.Add(1.0, 0.8);
    t.Paint();
    const RPoint p = t.At(1);
    REnvelopePointerState& mouse = t.layer.Pointers[0];
    struct Case {
        RPoint at;
        int32_t touch;
        int32_t mode;
        int32_t index;
    } cases[] = {
        {{p.x + 6, p.y}, 0, REnvelopeGraphLayer::kModePoint, 1},
        {{p.x + 7, p.y}, 0, REnvelopeGraphLayer::kModeSmoothRight, 1},
        {{p.x - 7, p.y}, 0, REnvelopeGraphLayer::kModeSmoothLeft, 1},
        {{p.x + 10, p.y + 10}, 1, REnvelopeGraphLayer::kModePoint, 1},  // touch doubles the tolerance
        {{(t.At(0).x + p.x) / 2, int32_t(t.layer.PixelOfY(0.35))}, 0, REnvelopeGraphLayer::kModeCurvature, 0},
        {{(t.At(0).x + p.x) / 2 + 20, int32_t(t.layer.PixelOfY(0.35 + 0.3 * 20 / (p.x - t.At(0).x)))},
         0,
         REnvelopeGraphLayer::kModeSegment,
         0},
        {{p.x, p.y - 60}, 0, REnvelopeGraphLayer::kModeRubberBand, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(t.Send(kLeftPress, c.at, kKeyLeftButton, 0, 0, c.touch), 1);
        REnvelopePointerState& s = t.layer.Pointers[c.touch];
        EXPECT_EQ(s.Mode, c.mode);
        EXPECT_EQ(s.PointIndex, c.index);
        t.Send(kLeftRelease, c.at, 0, 0, 0, c.touch);
        EXPECT_EQ(s.PointIndex, -1);
    }
    // A locked point falls through to the other tests.
    t.envelope.GetPoint(1).Flags |= REnvelopePoint::kLocked;
    t.Send(kLeftPress, {p.x + 2, p.y}, kKeyLeftButton);
    EXPECT_NE(mouse.Mode, REnvelopeGraphLayer::kModePoint);
    t.Send(kFocusLost, {0, 0});
    EXPECT_EQ(mouse.PointIndex, -1);
    EXPECT_EQ(mouse.Mode, 1);
}

TEST(REnvelopeGraphLayerTest, DraggingMovesPointsAndReportsByTheOption)
{
    EnvelopeTree t;
    t.Add(0.0, 0.2, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX);
    t.Add(0.5, 0.5);
    t.Add(1.0, 0.8, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX);
    const RPoint p = t.At(1);
    // A plain drag: the point follows the pointer; every move reports at once.
    t.counter.changes = 0;
    t.Drag(p, {p.x + 40, p.y - 30});
    EXPECT_NEAR(t.envelope.GetPoint(1).X, t.layer.ValueOfX(p.x + 40), 1e-9);
    EXPECT_NEAR(t.envelope.GetPoint(1).Y, t.layer.ValueOfY(p.y - 30), 1e-9);
    EXPECT_EQ(t.counter.changes, 1);
    EXPECT_EQ(t.counter.last, 1);

    // Reports at the end of the gesture: two moves, one report at the release.
    t.layer.Options &= uint8_t(~REnvelopeGraphLayer::kReportAtOnce);
    t.counter.changes = 0;
    const RPoint q = t.At(1);
    t.Send(kLeftPress, q, kKeyLeftButton);
    t.Send(kMouseMove, {q.x + 5, q.y}, kKeyLeftButton);
    t.Send(kMouseMove, {q.x + 9, q.y}, kKeyLeftButton);
    EXPECT_EQ(t.counter.changes, 0);
    t.Send(kLeftRelease, {q.x + 9, q.y});
    EXPECT_EQ(t.counter.changes, 1);

    // A Shift drag moves 1/10,000 of the visible range per pixel and holds the cursor.
    const RPoint r = t.At(1);
    const double x = t.envelope.GetPoint(1).X, y = t.envelope.GetPoint(1).Y;
    t.Send(kLeftPress, r, kKeyLeftButton);
    t.Send(kMouseMove, {r.x + 50, r.y - 20}, kKeyLeftButton | kKeyShift);
    EXPECT_NEAR(t.envelope.GetPoint(1).X, x + 50 * 1e-4, 1e-12);
    EXPECT_NEAR(t.envelope.GetPoint(1).Y, y + 20 * 1e-4, 1e-12);
    EXPECT_TRUE(t.layer.Pointers[0].CursorHeld);
    EXPECT_EQ(t.layer.GetCursor(*t.editor, r), 13);
    EXPECT_EQ(t.service.cursorPoint,
              (RPoint{t.editor->WindowPosition.x + r.x, t.editor->WindowPosition.y + r.y}));
    t.Send(kLeftRelease, r);
    // Focus loss resets every pointer.
    t.Send(kLeftPress, t.At(1), kKeyLeftButton, 0, 0, 3);
    EXPECT_GE(t.layer.Pointers[3].PointIndex, 0);
    t.Send(kFocusLost, {0, 0});
    for (const REnvelopePointerState& s : t.layer.Pointers)
        EXPECT_EQ(s.PointIndex, -1);
}

TEST(REnvelopeGraphLayerTest, AltSnapsBothAxesToTheEditorsGrid)
{
    EnvelopeTree t;
    t.editor->Options[1] = RGraphEditor::kGridVertical | RGraphEditor::kGridHorizontal;
    t.editor->XSubdivisions = t.editor->YSubdivisions = 1;
    RGraphAxis quarters;
    quarters.SetupIntegers(0, 4, 1);
    t.editor->XAxis = &quarters;
    t.editor->YLeftAxis = &quarters;
    t.Add(0.0, 0.0);
    t.Add(0.4, 0.4);
    t.Add(1.0, 1.0);
    t.Paint();  // the grid to snap to
    const RPoint p = t.At(1);
    t.Drag(p, {int32_t(t.layer.PixelOfX(0.71)), int32_t(t.layer.PixelOfY(0.27))}, kKeyAlt);
    EXPECT_NEAR(t.envelope.GetPoint(1).X, 0.75, 1e-9);
    EXPECT_NEAR(t.envelope.GetPoint(1).Y, 0.25, 1e-9);
}

TEST(REnvelopeGraphLayerTest, DoubleClicksDeleteClearOrInsertWithinTheLimits)
{
    EnvelopeTree t;
    t.Add(0.0, 0.2);
    t.Add(0.5, 0.6);
    t.Add(1.0, 0.2);
    t.envelope.GetPoint(1).SmoothX1 = t.envelope.GetPoint(1).SmoothX2 = 0.5;
    t.envelope.GetPoint(0).Curvature = 0.5;
    t.Paint();
    // On the curve (Y snapping off; away from the handle in the middle): the new point lies
    // exactly on it.
    const int32_t x = (t.At(1).x + 3 * t.At(2).x) / 4;
    const double onCurve = 0.6 + (0.2 - 0.6) * (t.layer.ValueOfX(x) - 0.5) / 0.5;
    t.Send(kLeftDoubleClick, {x, int32_t(t.layer.PixelOfY(onCurve)) + 1});
    ASSERT_EQ(t.envelope.GetPointCount(), 4);
    EXPECT_NEAR(t.envelope.GetPoint(2).Y, onCurve, 1e-6);
    // On a point: deleted.
    t.Send(kLeftDoubleClick, t.At(2));
    EXPECT_EQ(t.envelope.GetPointCount(), 3);
    // On a smoothing bar: no smoothing; on a handle: no curvature.
    const RPoint p = t.At(1);
    t.Send(kLeftDoubleClick, {p.x + 12, p.y});
    EXPECT_EQ(t.envelope.GetPoint(1).SmoothX1, 0.0);
    double hx, hy;
    REnvelopeGraphLayer::GetCurvatureHandlePosition(t.envelope, t.layer.Segments, 0, hx, hy);
    t.Send(kLeftDoubleClick, {int32_t(t.layer.PixelOfX(hx)), int32_t(t.layer.PixelOfY(hy))});
    EXPECT_EQ(t.envelope.GetPoint(0).Curvature, 0.0);
    // MaxPoints and MinPoints hold.
    t.layer.MaxPoints = 3;
    t.Send(kLeftDoubleClick, {p.x + 60, p.y - 80});
    EXPECT_EQ(t.envelope.GetPointCount(), 3);
    t.layer.MinPoints = 3;
    t.Send(kLeftDoubleClick, t.At(1));
    EXPECT_EQ(t.envelope.GetPointCount(), 3);
}

TEST(REnvelopeGraphLayerTest, CtrlDrawsAndErasesAndKeysActOnRelease)
{
    EnvelopeTree t;
    t.Add(0.0, 0.2, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX);
    t.Add(0.3, 0.5);
    t.Add(0.6, 0.5, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX);
    t.Add(1.0, 0.2, REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX);
    // Ctrl + click on a free point replaces it by one at the pointer.
    const RPoint p = t.At(1);
    t.Send(kLeftPress, {p.x, p.y - 40}, kKeyLeftButton | kKeyCtrl);
    ASSERT_EQ(t.envelope.GetPointCount(), 4);
    EXPECT_NEAR(t.envelope.GetPoint(1).Y, t.layer.ValueOfY(p.y - 40), 1e-9);
    // On a point fixed in X: only its Y moves.
    const RPoint f = t.At(2);
    t.Send(kLeftPress, {f.x, f.y + 30}, kKeyLeftButton | kKeyCtrl);
    EXPECT_EQ(t.envelope.GetPointCount(), 4);
    EXPECT_NEAR(t.envelope.GetPoint(2).Y, t.layer.ValueOfY(f.y + 30), 1e-9);
    EXPECT_DOUBLE_EQ(t.envelope.GetPoint(2).X, 0.6);
    // Ctrl + right click erases the free points from the pointer up to 3 pixels right of it.
    const RPoint e = t.At(1);
    t.Send(kRightPress, {e.x - 4, e.y}, kKeyRightButton | kKeyCtrl);
    EXPECT_EQ(t.envelope.GetPointCount(), 4);
    t.Send(kRightPress, {e.x - 3, e.y}, kKeyRightButton | kKeyCtrl);
    EXPECT_EQ(t.envelope.GetPointCount(), 3);

    // Ctrl+A selects on release; Delete removes the selection but keeps the fixed points.
    EXPECT_EQ(t.Send(kKeyDown, {0, 0}, kKeyCtrl, 0, 65), 0);
    EXPECT_EQ(t.envelope.CountSelectedPoints(), 0);
    t.Send(kKeyUp, {0, 0}, kKeyCtrl, 0, 65);
    EXPECT_EQ(t.envelope.CountSelectedPoints(), 3);
    t.Add(0.8, 0.9, REnvelopePoint::kDefaultFlags | REnvelopePoint::kSelected);
    t.counter.changes = 0;
    t.Send(kKeyUp, {0, 0}, 0, 0, 46);
    EXPECT_EQ(t.envelope.GetPointCount(), 3);
    EXPECT_EQ(t.counter.changes, 1);
}

TEST(REnvelopeGraphLayerTest, TheWheelStepsSmoothingAndTheRubberBandSelects)
{
    EnvelopeTree t;
    t.Add(0.0, 0.2);
    t.Add(0.5, 0.5);
    t.Add(1.0, 0.8);
    const RPoint p = t.At(1);
    EXPECT_EQ(t.Send(kWheel, p, 0, 120), 1);
    EXPECT_NEAR(t.envelope.GetPoint(1).SmoothX1, 0.05, 1e-12);
    t.Send(kWheel, p, 0, 30);
    EXPECT_NEAR(t.envelope.GetPoint(1).SmoothX1, 0.10, 1e-12);
    EXPECT_NEAR(t.envelope.GetPoint(1).SmoothX2, 0.10, 1e-12);  // LockSides
    t.Send(kWheel, p, 0, -360);
    EXPECT_EQ(t.envelope.GetPoint(1).SmoothX1, 0.0);
    // With a modifier the wheel is the editor's.
    RControlEvent shifted;
    shifted.type = kWheel;
    shifted.x = t.editor->WindowPosition.x + p.x;
    shifted.y = t.editor->WindowPosition.y + p.y;
    shifted.keys = kKeyShift;
    shifted.wheel = 120;
    EXPECT_EQ(t.layer.HandleEvent(*t.editor, shifted), 0);

    // A band around the last two points selects them.
    const RPoint last = t.At(2);
    t.Drag({p.x - 20, last.y - 20}, {last.x + 5, p.y + 20});
    EXPECT_EQ(t.envelope.CountSelectedPoints(), 2);
    EXPECT_FALSE(t.envelope.GetPoint(0).Flags & REnvelopePoint::kSelected);
}

TEST(REnvelopeGraphLayerTest, ARightClickOpensTheMenuOnTheSelectionOrThePoint)
{
    static std::vector<int32_t> targets;
    static bool general = false;
    EnvelopeTree t;
    t.layer.MenuOpener = [](RGraphEditor&, REnvelopeGraphLayer&, RPoint, const std::vector<int32_t>& on,
                            bool g) {
        targets = on;
        general = g;
    };
    for (int i = 0; i < 4; ++i)
        t.Add(i / 3.0, 0.5, REnvelopePoint::kDefaultFlags | (i > 0 ? REnvelopePoint::kSelected : 0));
    t.Send(kRightRelease, t.At(2));
    EXPECT_EQ(targets, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(general);
    t.Send(kRightRelease, t.At(0));
    EXPECT_EQ(targets, (std::vector<int32_t>{0}));
    t.Send(kRightRelease, {t.At(0).x + 30, t.At(0).y - 100});
    EXPECT_EQ(targets, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(general);
}

TEST(REnvelopeGraphLayerTest, HelpIsGivenOnlyWhileTheLayerIsActive)
{
    REnvelopeGraphLayer layer;
    RXmlElement help;
    layer.AddHelpItems(help);
    EXPECT_EQ(help.FindAttribute("controlname")->GetValue().GetString(), RString("Envelope graph"));
    int items = 0;
    for (RXmlElement* c = help.GetFirstChild(); c; c = c->GetNextSibling())
        items += c->GetName() == RString::Literal("controlitem");
    EXPECT_EQ(items, 6);
    layer.Flags &= uint8_t(~RGraphLayer::kActive);
    RXmlElement none;
    layer.AddHelpItems(none);
    EXPECT_EQ(none.FindAttribute("controlname"), nullptr);
}

TEST(REnvelopeGraphLayerTest, APresetKeepsItsRangeAndLoadsRescaledIntoTheShownEnvelope)
{
    REnvelopeGraphLayer layer;
    RCriticalSection lock;
    REnvelope saved;
    saved.Lock = &lock;
    saved.MaxX = 4.0;
    saved.MinY = -8.0;
    saved.MaxY = 0.0;
    saved.ResetToLine(-2.0, -6.0);
    layer.SetEnvelope(&saved);
    EXPECT_EQ(layer.GetLock(), &lock);
    RXmlElement preset("Preset");
    ASSERT_TRUE(REnvelopeHolder::SaveEnvelopeAndRange(layer, preset));
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RAttributeKey("maxx")).GetDouble(), 4.0);
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RAttributeKey("miny")).GetDouble(), -8.0);

    // Applied as a preset to an envelope of X 0..8 and Y 0..1: the points keep their places.
    auto* target = new REnvelope();
    target->MaxX = 8.0;
    RChangeCounter counter;
    {
        RGlobalLockGuard global;
        target->OnChange.Connect(&counter, &RChangeCounter::OnChange);
    }
    layer.SetEnvelope(target, true);
    const int32_t before = target->GetChangeCount();
    preset.SetFlags(RXmlElement::kFlagPartialStore);
    ASSERT_TRUE(REnvelopeHolder::LoadEnvelope(layer, preset));
    ASSERT_EQ(target->GetPointCount(), 2);
    EXPECT_NEAR(target->GetPoint(1).X, 8.0, 1e-12);
    EXPECT_NEAR(target->GetPoint(0).Y, 0.75, 1e-12);
    EXPECT_NEAR(target->GetPoint(1).Y, 0.25, 1e-12);
    EXPECT_NE(target->GetChangeCount(), before);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(counter.last, -1);
    layer.SetEnvelope(nullptr);  // deletes the owned envelope

    // Through a preset file: saved from X and Y 0..1, loaded into 0..10.
    REnvelopeGraphLayer unit;
    unit.GetEnvelope()->ResetToLine(0.2, 0.7);
    RTest::RTestSandbox sandbox;
    const RString file(sandbox.Path("envelope.xml").string().c_str());
    {
        RXmlElement stored("Preset");
        RString name;
        ASSERT_TRUE(unit.AskNewPresetName(stored, name, true));
        RFileStream out(file, RFileStream::kOpenWriteNew);
        stored.SaveXML(out, false, false);
    }
    RXmlElement read("Preset");
    {
        RFileStream in(file, RFileStream::kOpenRead);
        read.LoadXML(in);
    }
    read.SetFlags(RXmlElement::kFlagPartialStore);
    REnvelopeGraphLayer tens;
    REnvelope& wide = *tens.GetEnvelope();
    wide.MaxX = wide.MaxY = 10.0;
    ASSERT_TRUE(tens.LoadPreset(read));
    ASSERT_EQ(wide.GetPointCount(), 2);
    EXPECT_NEAR(wide.GetPoint(1).X, 10.0, 1e-12);
    EXPECT_NEAR(wide.GetPoint(0).Y, 2.0, 1e-12);
    EXPECT_NEAR(wide.GetPoint(1).Y, 7.0, 1e-12);
}

// The preview: 48 x 48 at zoom 1, a frame of alpha 32, the curve over columns 1 to 46 rescaled
// from the stored range; the held envelope stays as it was.
TEST(REnvelopeGraphLayerTest, APreviewDrawsTheStoredCurveRescaledAndLeavesTheHeldEnvelope)
{
    EnvelopeTree t;
    t.Add(0.0, 0.25);
    t.Add(1.0, 0.25);
    // Saved at a quarter of Y 0..1 and previewed by a holder of Y -1..1: the rescaled curve lies
    // at a quarter of the new range too (row 46 - 0.25 x 46, truncated by the drawer's rows).
    RXmlElement preset("Preset");
    ASSERT_TRUE(REnvelopeHolder::SaveEnvelopeAndRange(t.layer, preset));
    t.envelope.MinY = -1.0;
    const int32_t count = t.envelope.GetChangeCount();
    RContentRef content;
    ASSERT_TRUE(t.layer.MakePreview(preset, content, t.editor));
    EXPECT_EQ(t.envelope.GetChangeCount(), count);
    EXPECT_DOUBLE_EQ(t.envelope.GetPoint(0).Y, 0.25);
    const RBitmap* picture = content->GetPicture();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetWidth(), 48);
    ASSERT_EQ(picture->GetHeight(), 48);
    EXPECT_EQ(picture->PixelAt(0, 0).alpha, 32);
    EXPECT_EQ(picture->PixelAt(47, 20).alpha, 32);
    EXPECT_EQ(picture->PixelAt(10, 10).alpha, 0);
    const double row = 46 - 0.25 * 46;
    for (int32_t x : {1, 20, 46}) {
        SCOPED_TRACE(x);
        EXPECT_GT(
            std::max(picture->PixelAt(x, int32_t(row)).alpha, picture->PixelAt(x, int32_t(row) + 1).alpha),
            100);
    }
    EXPECT_EQ(picture->PixelAt(20, int32_t(row) - 5).alpha, 0);
    EXPECT_EQ(picture->PixelAt(47, int32_t(row)).alpha, 32);  // the frame, not the curve
}

TEST(REnvelopeGraphLayerTest, TheBitmapRectangleOverwritesItsOutlineWithinTheClip)
{
    RBitmap bitmap;
    bitmap.Create(10, 8);
    bitmap.Fill(RColor::FromRGB(0, 0, 0, 0));
    bitmap.SetClipRect({0, 0, 8, 7});
    const RColor c = RColor::FromRGB(1, 2, 3, 40);
    bitmap.DrawRectangle({2, 1, 9, 5}, c);
    int32_t set = 0;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x)
            set += bitmap.PixelAt(x, y) == c;
    // Top and bottom rows 2..8 (7 each), the left column 2..4; the right column is clipped.
    EXPECT_EQ(set, 7 + 7 + 3);
    EXPECT_EQ(bitmap.PixelAt(9, 1).alpha, 0);
}
