// The XY pad without a screen: its weights and points against a numpy model, the drags, keys,
// wheel and clicks on both values, the help texts, and what it paints into a bitmap.

#include "gui/controls/RXYPad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RFakeWindowService.h"
#include "io/RXmlElement.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RValue.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

RString T(const char* text)
{
    return RString(text);
}

TEST(XYPadTest, ScaleValueRoundsToNearestAndStaysInRange)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RXYPad pad(&root, RString("Pad"));
    struct Case {
        double factor, value;
        int32_t expected;
    } cases[] = {
        {1.0, 2.4, 2},
        {1.0, 2.6, 3},
        {1.5, 3.0, 4},
        {1.5, 1.0, 2},
        {2.0, -1.25, -2},
        {100, 0.333, 33},
        {1e10, 1.0, 2147483647},
        {1e10, -1.0, -2147483647 - 1},
        {1.0, std::numeric_limits<double>::quiet_NaN(), 0},
        {1.0, std::numeric_limits<double>::infinity(), 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " x " << c.value);
        pad.ScaleFactor = c.factor;
        EXPECT_EQ(pad.ScaleValue(c.value), c.expected);
    }
}

// Rows of (n, x, y, exponent): the weights, then the n points as (x, y).
const char* const kWeightModel = R"(
out = []
rows = data.reshape(-1, 4)
for n, px, py, a in rows:
    n = int(n)
    if n == 4:
        pts = np.array([[0, 0], [1, 0], [0, 1], [1, 1]], dtype=float)
        w = np.array([(1 - px) * (1 - py), px * (1 - py), (1 - px) * py, px * py])
    else:
        if n == 3:
            th = -np.pi / 2 - 2 * np.pi / 3 * np.arange(n)
        else:
            th = 2 * np.pi / n * np.arange(n)
        pts = np.stack([(np.cos(th) + 1) / 2, (np.sin(th) + 1) / 2], axis=1)
        d = np.hypot(pts[:, 0] - px, pts[:, 1] - py)
        e = np.maximum(d ** a, 1e-10)
        w = 1 / e
        w = w / max(w.sum(), 1e-10)
    out.extend(w); out.extend(pts.ravel())
emit(out)
)";

TEST(XYPadTest, WeightsAndPointsMatchTheNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    struct Row {
        int32_t n;
        double x, y, a;
    };
    std::vector<Row> rows{{4, 0.25, 0.75, 3.0}, {4, 0.0, 1.0, 1.0}, {3, 0.5, 0.0, 3.0}};
    for (int32_t n : {3, 5, 8, 128})
        for (double a : {0.5, 1.0, 2.0, 3.0, 4.0, 1.7})
            rows.push_back({n, 0.31, 0.77, a});
    rows.push_back({6, 1.0, 0.5, 2.0});  // exactly on point 0
    std::vector<double> input;
    for (const Row& r : rows)
        input.insert(input.end(), {double(r.n), r.x, r.y, r.a});
    const std::vector<double> expected = RTest::RunNumpy(kWeightModel, input);
    size_t at = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " at " << r.x << ", " << r.y << " power " << r.a);
        std::vector<double> weights(r.n), points(2 * r.n), only(2 * r.n);
        RXYPadBase::ComputeWeights(r.n, r.x, r.y, weights.data(), points.data(), r.a);
        RXYPadBase::ComputePointPositions(r.n, only.data());
        ASSERT_LE(at + 3 * r.n, expected.size());
        for (int32_t i = 0; i < r.n; ++i)
            EXPECT_NEAR(weights[i], expected[at + i], 1e-12) << "weight " << i;
        at += r.n;
        for (int32_t i = 0; i < 2 * r.n; ++i) {
            EXPECT_NEAR(points[i], expected[at + i], 1e-12) << "point coordinate " << i;
            EXPECT_EQ(points[i], only[i]);
        }
        at += 2 * r.n;
    }
    // The published cases: bilinear quarters, the triangle, and a handle on a point.
    double w[RXYPadBase::kMaxPoints], p[2 * RXYPadBase::kMaxPoints];
    RXYPadBase::ComputeWeights(4, 0.25, 0.75, w, nullptr, 3.0);
    EXPECT_DOUBLE_EQ(w[0], 0.1875);
    EXPECT_DOUBLE_EQ(w[1], 0.0625);
    EXPECT_DOUBLE_EQ(w[2], 0.5625);
    EXPECT_DOUBLE_EQ(w[3], 0.1875);
    RXYPadBase::ComputePointPositions(3, p);
    EXPECT_NEAR(p[0], 0.5, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
    EXPECT_NEAR(p[2], 0.067, 1e-3);
    EXPECT_NEAR(p[3], 0.75, 1e-12);
    EXPECT_NEAR(p[4], 0.933, 1e-3);
    EXPECT_NEAR(p[5], 0.75, 1e-12);
    RXYPadBase::ComputeWeights(3, p[2], p[3], w, nullptr, 3.0);
    EXPECT_NEAR(w[1], 1.0, 1e-9);
}

TEST(XYPadTest, TheMultiParameterWeightsAreThePadsAndAllocateNothing)
{
    double pad[RXYPadBase::kMaxPoints], multi[RMultiParameter::kMaxBanks];
    for (int32_t n : {4, 7, 128}) {
        RXYPadBase::ComputeWeights(n, 0.2, 0.6, pad, nullptr, 2.5);
        RMultiParameter::ComputeXYWeights(n, 0.2, 0.6, 2.5, multi);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(pad[i], multi[i]) << n << " point " << i;
    }
    RMultiParameter::ComputeXYWeights(128, 0.1, 0.1, 1.7, multi);  // warm-up
    RTest::RAllocationCounter counter;                             // this thread
    for (int32_t n : {3, 8, 128})
        for (double a : {0.5, 1.0, 2.0, 3.0, 4.0, 1.7})
            RMultiParameter::ComputeXYWeights(n, 0.4, 0.9, a, multi);
    EXPECT_EQ(counter.Allocations(), 0);
}

using PadStyle = RStyleTest::ReadyStyle;

// A 200 x 200 pad over two values 0 .. 1 in a window driven by a fake window service.
struct PadTree {
    PadTree(int32_t points = 4, uint8_t flags = 0)
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, T("Main"));
        window->Size = {300, 300};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        service.Open(window);
        pad = new RXYPad(window, T("Pad"), T("Gain"), &x, T("Mix"), &y, flags, false, points);
        pad->Position = {20, 30};
        pad->Size = {200, 200};
        window->LayoutTree();
        pad->ChangeEvent.Connect(&changes, &Changes::On);
    }
    ~PadTree() { delete window; }
    int32_t Send(int32_t type, RPoint at, uint8_t keys = 0, int32_t key = 0, int32_t wheel = 0)
    {
        RControlEvent event;
        event.type = type;
        event.x = pad->WindowPosition.x + at.x;
        event.y = pad->WindowPosition.y + at.y;
        event.keys = keys;
        event.key = key;
        event.wheel = wheel;
        return pad->HandleEvent(event);
    }
    struct Changes : REventReceiver {
        void On(const RControlPayload&) { ++count; }
        int count = 0;
    } changes;
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RDoubleValue x{nullptr, 0.0, 1.0, 0.5}, y{nullptr, 0.0, 1.0, 0.5};
    RXYPad* pad = nullptr;
};

TEST(XYPadTest, ScaleSizeFollowsTheStyleZoomUnlessItIsWithinOnePercentOfOne)
{
    struct ZoomStyle : RStyle {
        void SetZoom(double value) { zoom = value; }
    };
    const struct {
        double zoom;
        int32_t size, expected;
    } cases[] = {{1.0, 20, 20}, {1.005, 20, 20}, {0.995, 21, 21}, {1.5, 20, 30}, {1.25, 3, 4}, {2.0, -5, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        PadTree tree;
        ZoomStyle style;
        style.SetZoom(c.zoom);
        tree.window->Style = &style;
        EXPECT_EQ(tree.pad->ScaleSize(c.size), c.expected);
        tree.window->Style = nullptr;
    }
}

TEST(XYPadTest, DragsMoveBothValuesFineWithCtrlAndOneWithAlt)
{
    struct Case {
        const char* name;
        uint8_t keys;
        RPoint press;
        RPoint move;
        double dx, dy;
    } cases[] = {
        // Up and right by 20 and 10 pixels: x + 10/200, y + 20/200 (y grows upwards).
        {"plain", 0, {100, 100}, {110, 80}, 0.05, 0.1},
        {"ctrl", kKeyCtrl, {100, 100}, {110, 80}, 0.01, 0.02},
        {"middle button", kKeyMiddleButton, {100, 100}, {110, 80}, 0.01, 0.02},
        // Alt in the upper/left half (above the anti-diagonal): only the second value.
        {"alt upper left", kKeyAlt, {50, 50}, {60, 30}, 0.0, 0.1},
        // Just below the anti-diagonal through the top-right corner: only the first value.
        {"alt lower right", kKeyAlt, {120, 81}, {130, 61}, 0.05, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadTree tree;
        EXPECT_EQ(tree.Send(kLeftPress, c.press, c.keys), 1);
        tree.Send(kMouseMove, c.move, c.keys);
        EXPECT_NEAR(tree.x.GetNormalized(), 0.5 + c.dx, 1e-12);
        EXPECT_NEAR(tree.y.GetNormalized(), 0.5 + c.dy, 1e-12);
        // The pointer is put back where the drag began, and stays hidden.
        EXPECT_EQ(tree.service.cursorPoint,
                  (RPoint{tree.pad->WindowPosition.x + c.press.x, tree.pad->WindowPosition.y + c.press.y}));
        EXPECT_EQ(tree.pad->GetCursor(c.move, nullptr), 13);
        tree.Send(kLeftRelease, c.press, c.keys);
        EXPECT_EQ(tree.pad->GetCursor(c.move, nullptr), 9);
    }
    // A pad smaller than 200 pixels still moves by the distance / 200.
    PadTree small;
    small.pad->Size = {80, 60};
    small.window->LayoutTree();
    small.Send(kLeftPress, {40, 30});
    small.Send(kMouseMove, {50, 30});
    EXPECT_NEAR(small.x.GetNormalized(), 0.55, 1e-12);
}

TEST(XYPadTest, DiscModePullsTheHandleOntoTheCircle)
{
    PadTree tree(5);
    EXPECT_TRUE(tree.pad->shapeFlags & RXYPadBase::kDisc);
    tree.Send(kLeftPress, {100, 100});
    for (int32_t i = 0; i < 20; ++i)
        tree.Send(kMouseMove, {140, 60});  // warped back each time: up and right again
    const double dx = 2 * tree.x.GetNormalized() - 1, dy = 2 * tree.y.GetNormalized() - 1;
    EXPECT_NEAR(dx * dx + dy * dy, 1.0, 1e-9);
    EXPECT_NEAR(dx, dy, 1e-9);
    double px = 0, py = 0;
    tree.x.SetNormalized(1.0);
    tree.y.SetNormalized(1.0);
    ASSERT_TRUE(tree.pad->GetNormalizedPosition(px, py));
    EXPECT_NEAR(px, 0.5 + 0.5 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(py, 0.5 - 0.5 / std::sqrt(2.0), 1e-12);
}

TEST(XYPadTest, EscapeRestoresDuringADragRightClicksResetAndKeysStep)
{
    PadTree tree;
    tree.Send(kLeftPress, {100, 100});
    tree.Send(kMouseMove, {150, 40});
    EXPECT_NE(tree.x.GetNormalized(), 0.5);
    tree.changes.count = 0;
    EXPECT_EQ(tree.Send(kKeyDown, {100, 100}, 0, 27), 1);
    EXPECT_EQ(tree.x.GetNormalized(), 0.5);
    EXPECT_EQ(tree.y.GetNormalized(), 0.5);
    EXPECT_EQ(tree.changes.count, 1);
    EXPECT_TRUE(tree.pad->stateFlags & RXYPadBase::kDragging);  // the drag goes on
    tree.Send(kLeftRelease, {100, 100});

    // A right click without Ctrl changes nothing but reports a change.
    tree.x.SetNormalized(0.9);
    tree.y.SetNormalized(0.2);
    tree.changes.count = 0;
    EXPECT_EQ(tree.Send(kRightPress, {10, 10}), 1);
    EXPECT_EQ(tree.Send(kRightRelease, {10, 10}), 1);
    EXPECT_EQ(tree.changes.count, 1);
    EXPECT_EQ(tree.x.GetNormalized(), 0.9);
    // Ctrl and Alt in the upper/left half: the second value only; Ctrl alone: both.
    tree.Send(kRightRelease, {10, 10}, kKeyCtrl | kKeyAlt);
    EXPECT_EQ(tree.x.GetNormalized(), 0.9);
    EXPECT_EQ(tree.y.GetNormalized(), 0.5);
    tree.Send(kRightRelease, {190, 190}, kKeyCtrl);
    EXPECT_EQ(tree.x.GetNormalized(), 0.5);

    // Arrows: tens of steps, single ones with Ctrl; the wheel: four per notch by the half.
    const double step = [&] {
        RDoubleValue probe(nullptr, 0.0, 1.0, 0.5);
        probe.Step(1);
        return probe.GetNormalized() - 0.5;
    }();
    tree.Send(kKeyDown, {0, 0}, 0, 39);
    EXPECT_NEAR(tree.x.GetNormalized(), 0.5 + 10 * step, 1e-12);
    tree.Send(kKeyDown, {0, 0}, kKeyCtrl, 37);
    EXPECT_NEAR(tree.x.GetNormalized(), 0.5 + 9 * step, 1e-12);
    tree.Send(kKeyDown, {0, 0}, 0, 38);
    EXPECT_NEAR(tree.y.GetNormalized(), 0.5 + 10 * step, 1e-12);
    EXPECT_EQ(tree.Send(kKeyUp, {0, 0}, 0, 38), 1);
    tree.Send(kWheel, {190, 190}, 0, 0, 240);
    EXPECT_NEAR(tree.x.GetNormalized(), 0.5 + 17 * step, 1e-12);
    tree.Send(kWheel, {10, 10}, 0, 0, -30);
    EXPECT_NEAR(tree.y.GetNormalized(), 0.5 + 6 * step, 1e-12);
    // End and Home act on the half under the pointer.
    tree.service.cursorPoint = {tree.pad->WindowPosition.x + 190, tree.pad->WindowPosition.y + 190};
    tree.Send(kKeyDown, {0, 0}, 0, 35);
    EXPECT_EQ(tree.x.GetNormalized(), 1.0);
    tree.service.cursorPoint = {tree.pad->WindowPosition.x + 5, tree.pad->WindowPosition.y + 5};
    tree.Send(kKeyDown, {0, 0}, 0, 36);
    EXPECT_EQ(tree.y.GetNormalized(), 0.0);
}

std::vector<std::string> HelpItems(RControl& control, std::string& description)
{
    RXmlElement help(T("help"));
    control.CollectHelp(help);
    description = help.GetAttributeText("control").ToUTF8String();
    std::vector<std::string> items;
    for (RXmlElement* item = help.GetFirstChild(); item; item = item->GetNextSibling())
        items.push_back(item->GetValue().GetString().ToUTF8String());
    return items;
}

TEST(XYPadTest, HelpTextsAreExact)
{
    const std::string halves =
        "If the mouse cursor is in the lower/right half of the XY pad, only X value will be edited. If it is "
        "in "
        "the upper/left half, only Y value will be edited.";
    const std::vector<std::string> expected{
        "<control>Click and drag using the left mouse button</control> to change the values.",
        "<control>Hold Alt and click and drag using the left mouse button</control> to change only one of "
        "the "
        "values. " +
            halves,
        "<control>Hold Ctrl and click and drag using the left mouse button</control>, or use <control>arrow "
        "keys</control> or <control>mouse wheel</control> to modify the values more precisely.",
        "<control>Click using the right mouse button</control> the select the default values.",
        "<control>Hold Alt and click using the right mouse button</control> the select the default value for "
        "one "
        "of the coordinates. " +
            halves,
        "<control>Home key</control> sets the minimal possible value, conversely <control>end key</control> "
        "sets "
        "the maximal one. " +
            halves,
        "<control>Esc or Backspace keys</control> restore the original value when either one is pressed "
        "during "
        "dragging.",
        "<control>Shift + left mouse button</control> or <control>double-click using left mouse "
        "button</control> "
        "lets you edit the values as text. You can use the virtual keyboard or type on your computer "
        "keyboard. " +
            halves,
    };
    PadTree plain;
    std::string description;
    std::vector<std::string> items = HelpItems(*plain.pad, description);
    EXPECT_EQ(description, "XY pad lets you edit 2 values at once using the 2 dimensions of the screen.");
    EXPECT_EQ(items, std::vector<std::string>(expected.begin(), expected.begin() + 7));
    PadTree entry(4, RValueControl::kOffersTextEntry);
    EXPECT_EQ(HelpItems(*entry.pad, description), expected);
}

// What the pad paints: axes on the left and bottom edges, the 5 x 5 grid, the handle, weight
// lines from the points, the value text; in a bitmap through the software drawer.
TEST(XYPadTest, PaintsAxesGridLinesHandleAndTextIntoABitmap)
{
    PadStyle style;
    PadTree tree;
    tree.window->Style = &style;
    tree.window->LayoutTree();
    RXYPad& pad = *tree.pad;
    pad.ClientRect = {0, 0, 199, 199};
    tree.x.SetNormalized(0.25);
    tree.y.SetNormalized(0.25);  // handle at (50, 150)
    RBitmap bitmap;
    bitmap.Create(200, 200);
    const RColor ground = RColor::FromRGB(0, 0, 0, 255);
    bitmap.Fill(ground);
    RDrawerToRBitmap drawer(&bitmap);
    drawer.SetClipRect({0, 0, 199, 199});
    const RColor c = RColor::FromRGB(200, 100, 40, 255);
    const RPoint handle = pad.PaintPad(drawer, c, false, true);
    EXPECT_EQ(handle, (RPoint{50, 150}));
    auto is = [&](int32_t x, int32_t y, RColor want) {
        const RColor p = bitmap.PixelAt(x, y);
        // Blending c over itself may lose a step of rounding.
        return std::abs(p.red - want.red) <= 2 && std::abs(p.green - want.green) <= 2 &&
               std::abs(p.blue - want.blue) <= 2;
    };
    // Axes: the left column and the bottom row in c.
    EXPECT_TRUE(is(0, 100, c));
    EXPECT_TRUE(is(100, 199, c));
    // Grid: alpha (255 + 1) x 5 / 32 = 40 over black at x = 50, 100, 150 and y = 149, 99, 49.
    const auto blend = [](int32_t v, int32_t a) { return v * a / 255; };
    for (RPoint at : {RPoint{100, 20}, RPoint{150, 130}, RPoint{180, 99}, RPoint{30, 49}}) {
        SCOPED_TRACE(testing::Message() << at.x << ", " << at.y);
        const RColor p = bitmap.PixelAt(at.x, at.y);
        EXPECT_NEAR(p.red, blend(200, 40), 2);
        EXPECT_NEAR(p.green, blend(100, 40), 2);
    }
    EXPECT_TRUE(is(120, 120, ground));
    // The handle is a filled circle in c.
    EXPECT_TRUE(is(50, 150, c));
    EXPECT_TRUE(is(52, 152, c));
    // Weight lines: from the bottom-left corner (the strongest, weight 1: opaque) to the handle.
    EXPECT_TRUE(is(25, 175, c));
    // Texts in c at full strength (lines and grid stay far below red 150): the X label at the
    // bottom right and the upward Y label at the top left of the pad; the value text (at alpha
    // 150) in the top band, the handle being in the lower half.
    const auto lit = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t red) {
        int32_t count = 0;
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left; x <= right; ++x)
                count += bitmap.PixelAt(x, y).red > red ? 1 : 0;
        return count;
    };
    EXPECT_GT(lit(150, 180, 196, 196, 150), 10);
    EXPECT_GT(lit(3, 3, 20, 45, 150), 10);
    EXPECT_EQ(lit(60, 150, 140, 196, 150), 0);
    EXPECT_GT(lit(60, 5, 140, 95, 60), 20);
}

}  // namespace
