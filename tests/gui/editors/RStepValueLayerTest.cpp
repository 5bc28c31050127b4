// The step value layer without a screen: which step a position selects, drags (absolute,
// quantized, fine with the cursor held, touch), resets and the menu, the generator's shapes,
// cursors and focus loss, through synthetic control events on a headless editor; its bars and
// the generator waveform painted into a bitmap, the waveform's column reduction against numpy.

#include "gui/editors/RStepValueLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RControlMenus.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "support/RTestTools.h"

namespace {

struct RStepCounter : REventReceiver {
    void OnStep(const REnvelopeChange& change)
    {
        steps.push_back(change.PointIndex);
        EXPECT_NE(change.Sender, nullptr);
    }
    void OnShape(const RGeneratorEvent& event) { shapes.push_back(event.Index); }
    std::vector<int32_t> steps, shapes;
};

// The menus the layer opened, answered with `answer`.
struct RMenuLog {
    static int32_t Present(const RPopupMenuRequest& request)
    {
        std::string texts;
        for (const RPopupMenuItem& item : *request.items)
            texts += item.content->GetText().ToUTF8String() + "|" + item.hint.ToUTF8String() + "|" +
                     std::to_string(item.icon) + ";";
        opened.push_back(texts);
        return answer;
    }
    static inline std::vector<std::string> opened;
    static inline int32_t answer = -1;
};

// Four steps in a graph rectangle whose right edge lies 400 pixels right of its left edge, levels
// -1 to 1, the full view.
struct StepTree : RTest::GraphLayerEditor {
    StepTree()
    {
        layer.Values = values;
        layer.Count = &count;
        layer.ValueMin = -1.0;
        layer.ValueMax = 1.0;
        editor->AddLayer(&layer, false);
        editor->GraphRect = {kLeft, kTop, kLeft + 400, kTop + 200};
        layer.UpdateMapping(*editor);
        layer.OnStepChange.Connect(&counter, &RStepCounter::OnStep);
        RMenuLog::opened.clear();
        RMenuLog::answer = -1;
        previous = SetPopupMenuPresenter(&RMenuLog::Present);
    }
    ~StepTree() { SetPopupMenuPresenter(previous); }
    // Editor point of step-axis pixel x and level v.
    static RPoint At(int32_t x, double v)
    {
        return {kLeft + x, kTop + int32_t(std::lround((1.0 - v) * 100.0))};
    }

    static constexpr int32_t kLeft = 5, kTop = 5;
    double values[32] = {0.5, 0.5, 0.5, 0.5};
    int32_t count = 4;
    RStepSequenceLayer layer;
    RStepCounter counter;
    RPopupMenuPresenter previous = nullptr;
};

}  // namespace

TEST(RStepValueLayerTest, DefaultsOfTheLayer)
{
    RStepValueLayer layer;
    EXPECT_EQ(layer.Flags, 0x73);
    EXPECT_EQ(layer.ColourNumber, 1);
    EXPECT_EQ(layer.OwnColour.alpha, 0);
    EXPECT_EQ(layer.SelectedType, -1);
    EXPECT_EQ(layer.Quantization, 1);
    EXPECT_EQ(layer.BarAlpha, 220);
    EXPECT_EQ(layer.LayerOptions, 0x03);
}

// Pixels 0 to 99 from the left edge select step 0, 300 to 399 step 3, the right edge none.
TEST(RStepValueLayerTest, StepUnderAPosition)
{
    StepTree t;
    const struct {
        int32_t x;
        int32_t step;
    } cases[] = {{0, 0}, {99, 0}, {100, 1}, {299, 2}, {300, 3}, {399, 3}, {400, -1}, {500, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(t.layer.ItemAt(StepTree::At(c.x, 0.0), 4), c.step);
        t.counter.steps.clear();
        const int32_t used = t.Send(t.layer, kLeftPress, StepTree::At(c.x, -0.25));
        t.Send(t.layer, kLeftRelease, StepTree::At(c.x, -0.25));
        EXPECT_EQ(used, c.step >= 0 ? 1 : 0) << "a press outside the steps falls through unused";
        EXPECT_EQ(t.counter.steps, c.step >= 0 ? std::vector<int32_t>{c.step} : std::vector<int32_t>{});
        if (c.step >= 0) {
            EXPECT_EQ(t.values[c.step], -0.25);
        }
    }
}

// A drag sets every step it passes over to the level under the pointer at that moment; a skipped
// step keeps its level. Quantized drags store only the allowed levels; levels are single floats.
TEST(RStepValueLayerTest, DragsPaintStepsAndQuantize)
{
    StepTree t;
    t.Send(t.layer, kLeftPress, StepTree::At(10, 0.3));
    t.Send(t.layer, kMouseMove, StepTree::At(150, -0.6));
    t.Send(t.layer, kMouseMove, StepTree::At(350, 0.9));  // step 2 skipped
    t.Send(t.layer, kLeftRelease, StepTree::At(350, 0.9));
    EXPECT_EQ(t.values[0], double(float(0.3)));
    EXPECT_EQ(t.values[1], double(float(-0.6)));
    EXPECT_EQ(t.values[2], 0.5);
    EXPECT_EQ(t.values[3], double(float(0.9)));
    EXPECT_EQ(t.counter.steps, (std::vector<int32_t>{0, 1, 3}));

    t.layer.Quantization = 3;
    const double levels[] = {0.9, 0.6, 0.4, 0.1, -0.2, -0.49, -0.51, -0.95};
    for (const double v : levels) {
        t.Send(t.layer, kLeftPress, StepTree::At(120, v));
        t.Send(t.layer, kLeftRelease, StepTree::At(120, v));
        EXPECT_EQ(t.values[1], v > 0.5 ? 1.0 : v < -0.5 ? -1.0 : 0.0) << v;
    }
}

// Ctrl trims the first step the drag met by 0.001 of the range per pixel (up positive) and puts
// the cursor back where the trim began; a touch contact is followed instead. Ctrl + right resets
// a step, also in the middle of a drag.
TEST(RStepValueLayerTest, FineDragHoldsTheCursorAndCtrlRightResets)
{
    StepTree t;
    const RPoint start = StepTree::At(250, 0.5);
    t.Send(t.layer, kLeftPress, start, kKeyCtrl);
    t.Send(t.layer, kMouseMove, {start.x + 150, start.y - 10}, kKeyCtrl);  // over step 3: step 2 stays locked
    EXPECT_NEAR(t.values[2], 0.5 + 10 * 0.002, 1e-7);
    EXPECT_EQ(t.service.cursorPoint, t.InWindow(start)) << "the cursor is put back";
    EXPECT_EQ(t.layer.LastPosition, start);
    t.Send(t.layer, kMouseMove, {start.x + 150, start.y + 5}, kKeyCtrl);
    EXPECT_NEAR(t.values[2], 0.5 + 5 * 0.002, 1e-7) << "measured from the held position; down is negative";
    EXPECT_EQ(t.values[3], 0.5);
    const int32_t before = int32_t(t.counter.steps.size());
    EXPECT_EQ(t.Send(t.layer, kMouseMove, start, kKeyCtrl), 1);
    EXPECT_EQ(int32_t(t.counter.steps.size()), before) << "no movement stores nothing";

    t.Send(t.layer, kRightPress, StepTree::At(30, 0.0), kKeyCtrl);
    EXPECT_EQ(t.values[0], 0.0) << "Ctrl + right resets mid-drag";
    t.Send(t.layer, kMouseMove, StepTree::At(130, 0.0), kKeyCtrl | kKeyRightButton);
    t.Send(t.layer, kRightRelease, StepTree::At(130, 0.0));
    t.Send(t.layer, kLeftRelease, StepTree::At(130, 0.0));
    EXPECT_TRUE(RMenuLog::opened.empty());

    // Touch contact 3: no warp, the trim follows the finger.
    t.service.cursorPoint = {0, 0};
    const RPoint finger = StepTree::At(50, 0.0);
    t.Send(t.layer, kLeftPress, finger, kKeyCtrl, 0, 3);
    t.Send(t.layer, kMouseMove, {finger.x, finger.y - 20}, kKeyCtrl, 0, 3);
    t.Send(t.layer, kMouseMove, {finger.x, finger.y - 30}, kKeyCtrl, 0, 3);
    EXPECT_NEAR(t.values[0], 30 * 0.002, 1e-7);
    EXPECT_EQ(t.service.cursorPoint, (RPoint{0, 0}));
    EXPECT_EQ(t.layer.LastPosition, (RPoint{finger.x, finger.y - 30}));
}

// A right click opens "Default value" ("Help" only with a help text); Ctrl + Shift opens the menu
// too. The press ends when the menu opens, so later moves do not open it again.
TEST(RStepValueLayerTest, MenuOffersDefaultValueAndHelp)
{
    StepTree t;
    const std::string reset = "Default value|Resets the parameter to its default value.|116;";
    const std::string help = "Help|Displays information about the parameter.|30;";
    RMenuLog::answer = 1;
    t.values[2] = 0.75;
    EXPECT_EQ(t.Send(t.layer, kRightPress, StepTree::At(210, 0.0)), 1);
    EXPECT_EQ(t.values[2], 0.0);
    for (int32_t i = 0; i < 3; ++i)
        t.Send(t.layer, kMouseMove, StepTree::At(220 + i, 0.0));
    ASSERT_EQ(RMenuLog::opened, std::vector<std::string>{reset}) << "one menu per right press";

    t.editor->SetHelpText(RString(u"Steps."));
    RMenuLog::answer = -1;
    t.values[1] = 0.75;
    t.Send(t.layer, kRightPress, StepTree::At(110, 0.0), kKeyCtrl | kKeyShift);
    EXPECT_EQ(RMenuLog::opened.back(), reset + help);
    EXPECT_EQ(t.values[1], 0.75) << "Ctrl + Shift opens the menu instead of resetting";
    EXPECT_EQ(t.Send(t.layer, kRightPress, StepTree::At(400, 0.0)), 1) << "outside the steps: used, nothing";
    EXPECT_EQ(RMenuLog::opened.size(), 2u);
}

// With a generator and a selected shape every stored step takes the shape and reports it first.
TEST(RStepValueLayerTest, EditedStepsTakeTheSelectedShape)
{
    StepTree t;
    RSignalGenerator generator;
    t.layer.Generator = &generator;
    generator.ChangeEvents[RGeneratorEvents::kStepShapeRefresh].Connect(&t.counter, &RStepCounter::OnShape);
    t.Send(t.layer, kLeftPress, StepTree::At(10, 0.2));
    EXPECT_EQ(generator.ShapeSettings.StepTypes[0], 0) << "SelectedType -1 leaves the shapes";
    EXPECT_TRUE(t.counter.shapes.empty());
    t.layer.SelectedType = 7;
    t.Send(t.layer, kMouseMove, StepTree::At(110, 0.2));
    t.Send(t.layer, kLeftRelease, StepTree::At(110, 0.2));
    t.Send(t.layer, kRightPress, StepTree::At(210, 0.2), kKeyCtrl);
    EXPECT_EQ(generator.ShapeSettings.StepTypes[1], 7);
    EXPECT_EQ(generator.ShapeSettings.StepTypes[2], 7) << "a reset takes the shape too";
    EXPECT_EQ(t.counter.shapes, (std::vector<int32_t>{1, 2}));
    generator.ChangeEvents[RGeneratorEvents::kStepShapeRefresh].Disconnect(&t.counter);
}

// Cursors 13 (Ctrl held with a button down), 6 (a button down) and 0; a focus loss ends every
// gesture; no steps use nothing.
TEST(RStepValueLayerTest, CursorsFocusLossAndNoSteps)
{
    StepTree t;
    EXPECT_EQ(t.layer.GetCursor(*t.editor, {}), 0);
    t.Send(t.layer, kLeftPress, StepTree::At(10, 0.2));
    EXPECT_EQ(t.layer.GetCursor(*t.editor, {}), 6);
    t.service.keyState = kKeyCtrl;
    EXPECT_EQ(t.layer.GetCursor(*t.editor, {}), 13);
    t.service.keyState = 0;
    t.Send(t.layer, kRightPress, StepTree::At(110, 0.2), 0, 0, 5);
    EXPECT_EQ(t.Send(t.layer, kFocusLost, {}), 0);
    EXPECT_EQ(t.layer.GetCursor(*t.editor, {}), 0);
    t.counter.steps.clear();
    EXPECT_EQ(t.Send(t.layer, kMouseMove, StepTree::At(210, -0.5)), 0) << "the drag ended";
    EXPECT_EQ(t.Send(t.layer, kMouseMove, StepTree::At(210, -0.5), 0, 0, 5), 0) << "the right press ended";
    EXPECT_EQ(t.Send(t.layer, kLeftRelease, StepTree::At(210, -0.5)), 0);
    EXPECT_TRUE(t.counter.steps.empty());
    t.count = 0;
    EXPECT_EQ(t.Send(t.layer, kLeftPress, StepTree::At(10, 0.2)), 0);
}

// Bars from the level to the default level, a 2-pixel gap, alternating alpha 100 / 80 of the bar
// alpha; a step at the default level is one pixel thick; less than a pixel per step paints
// nothing.
TEST(RStepValueLayerTest, PaintsBarsWithGapsAndAlternatingAlpha)
{
    StepTree t;
    t.layer.OwnColour = RColor::FromRGB(255, 255, 255, 0);
    t.layer.LayerOptions = RBarValueLayer::kHorizontal;
    t.values[0] = 1.0;
    t.values[1] = -1.0;
    t.values[2] = 0.0;
    t.values[3] = 0.5;
    RTest::LayerCanvas canvas(*t.editor);
    t.layer.Paint(*t.editor, canvas.drawer);
    RColor style;
    canvas.drawer.GetStyleColor(style, 1);
    const int32_t a = ((style.alpha + 1) * 220) >> 8;
    // 399 pixels along the steps: step 0 covers x L + 1 to L + 99, narrowed to L + 2 to L + 98.
    const int32_t L = StepTree::kLeft, B = StepTree::kTop + 200;
    const auto blended = [&](int32_t alpha) { return (style.green * (((alpha + 1) * (a + 1)) >> 8)) / 256; };
    EXPECT_FALSE(canvas.Lit(L + 1, B - 150)) << "the gap at the left end of step 0";
    EXPECT_TRUE(canvas.Lit(L + 2, B - 150));
    EXPECT_TRUE(canvas.Lit(L + 98, B - 150));
    EXPECT_FALSE(canvas.Lit(L + 99, B - 150));
    EXPECT_FALSE(canvas.Lit(L + 100, B - 150)) << "the gap at the left end of step 1";
    EXPECT_TRUE(canvas.Lit(L + 101, B - 50));
    EXPECT_NEAR(canvas.bitmap.PixelAt(L + 50, B - 150).green, blended(100), 2);
    EXPECT_NEAR(canvas.bitmap.PixelAt(L + 150, B - 50).green, blended(80), 2);
    EXPECT_FALSE(canvas.Lit(L + 150, B - 101)) << "step 1 runs from the default level down";
    EXPECT_TRUE(canvas.Lit(L + 150, B - 2));
    int32_t rows = 0;
    for (int32_t y = StepTree::kTop; y <= B; ++y)
        rows += canvas.Lit(L + 250, y);
    EXPECT_EQ(rows, 1) << "a step at the default level";

    RTest::LayerCanvas narrow(*t.editor);
    t.count = 32;
    t.editor->GraphRect = {L, StepTree::kTop, L + 20, B};
    t.layer.Paint(*t.editor, narrow.drawer);
    EXPECT_EQ(narrow.CountLit(), 0) << "32 steps in 20 pixels";
}

// The waveform: one point per column of the graph rectangle, the largest sample of the samples
// the column covers (numpy's maximum over the same spans), and drawn over the whole rectangle.
TEST(RStepValueLayerTest, WaveformReducesColumnsByTheirMaximum)
{
    R_REQUIRE_PYTHON("numpy");
    StepTree t;
    RSignalGenerator generator;
    generator.ShapeSettings.StepItemCount = 5;
    generator.ShapeSettings.StepBaseLowest = false;
    const int32_t types[] = {0, 3, 17, 36, 9};
    const double levels[] = {0.7, -0.4, 1.0, 0.25, -0.9};
    for (int32_t i = 0; i < 5; ++i) {
        generator.ShapeSettings.StepTypes[i] = types[i];
        generator.PendingSettings.StepValues[i] = levels[i];
    }
    t.count = 5;
    t.layer.Values = generator.PendingSettings.StepValues;
    t.layer.Count = &generator.ShapeSettings.StepItemCount;
    t.layer.Generator = &generator;
    const RRect graph{10, 20, 609, 220};  // 600 columns
    t.layer.BuildCurve(graph, graph.left, graph.right, 0.0, 1.0);
    std::vector<double> input(t.layer.RenderBuffer, t.layer.RenderBuffer + RStepSequenceLayer::kRenderLength);
    const std::vector<double> model = RTest::RunNumpy(
        "b = data.astype(np.float32)\n"
        "L, T, R, B = 10, 20, 609, 220\n"
        "xs = np.arange(L, R + 1)\n"
        "k = ((xs - L) * 8192) // (R - L + 1)\n"
        "s = np.empty(len(xs), np.float32)\n"
        "s[0] = b[k[0]]\n"
        "for j in range(1, len(xs)):\n"
        "    s[j] = b[k[j - 1] + 1:k[j] + 1].max()\n"
        "v = (1 + np.clip(s.astype(np.float64), -1, 1)) / 2\n"
        "emit(B + (B - T) * (0 - v) / 1.0)\n",
        input);
    ASSERT_EQ(int32_t(model.size()), t.layer.CurvePoints.GetCount());
    for (int32_t i = 0; i < t.layer.CurvePoints.GetCount(); ++i) {
        ASSERT_EQ(t.layer.CurvePoints[i].x, graph.left + i);
        ASSERT_NEAR(t.layer.CurvePoints[i].y, model[size_t(i)], 1e-9) << "column " << i;
    }

    // Painted: the curve's column maximum shows even a one-sample spike.
    RTest::LayerCanvas canvas(*t.editor);
    t.editor->GraphRect = {10, 20, 389, 220};
    t.layer.Paint(*t.editor, canvas.drawer);
    EXPECT_GT(canvas.CountLit(), 1000);
    EXPECT_FALSE(canvas.Lit(5, 100)) << "nothing outside the graph rectangle";
}
