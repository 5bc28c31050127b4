// The reverb's tap layer on a headless graph editor: synthetic pointer events through the layer
// (pointer warps seen by the fake window service), the tap parameters it writes and the taps the
// early generator computes from them, and its painting into a bitmap.

#include "modules/reverb/RReverbTapLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../RModuleTestTools.h"
#include "core/REvent.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "modules/reverb/RReverbEditorParts.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SetReal;

namespace {

struct Recorder : REventReceiver {
    void Selection(const RParameterPointPayload& p) { selection.push_back(p.index); }
    void Pressed(const RParameterPointPayload& p) { pressed.push_back(p.index); }
    void Context(const RParameterPointPayload& p) { context.push_back(p.index); }
    void Double(const RParameterPointPayload& p) { doubles.push_back(p.index); }
    std::vector<int32_t> selection, pressed, context, doubles;
};

// Generator 0 of a set-up reverb, its tap layer in a 400 x 300 editor, only the taps a test
// places visible.
struct TapEditor : RTest::GraphLayerEditor {
    TapEditor() : module(MakeBasicModule<RBriskReverbPlugin>(2, 48000.0, 512))
    {
        RReverbEarlyGenerator& e = Generator();
        for (RParameterPoint& p : e.TapLayer.Points)
            p.Visible = false;
        Take(e.TapLayer);
        e.TapLayer.DrawnRadius = editor->GetStyles().ScaleX(e.TapLayer.PointSize);
        e.TapLayer.OnSelectionChanged.Connect(&recorder, &Recorder::Selection);
        e.TapLayer.OnPointPressed.Connect(&recorder, &Recorder::Pressed);
        e.TapLayer.OnContextClick.Connect(&recorder, &Recorder::Context);
        e.TapLayer.OnDoubleClick.Connect(&recorder, &Recorder::Double);
    }
    ~TapEditor() { editor->RemoveLayer(&Layer()); }
    RReverbEarlyGenerator& Generator() { return module->EarlyGenerators[0]; }
    RReverbTapLayer& Layer() { return Generator().TapLayer; }
    // Tap `index` (0..127) at time x and level y, shown.
    void Place(int32_t index, double x, double y)
    {
        RParameterPoint& p = Layer().Points[index];
        SetReal(*p.XParameter, x);
        SetReal(*p.YParameter, y);
        p.Visible = true;
    }
    RPoint At(int32_t index) { return Layer().PixelOf(index); }
    double X(int32_t index) { return Layer().Points[index].XParameter->GetParameterValue(); }
    double Y(int32_t index) { return Layer().Points[index].YParameter->GetParameterValue(); }
    int32_t Press(RPoint p, uint8_t keys = 0, int32_t touch = 0)
    {
        return Send(Layer(), kLeftPress, p, keys, 0, touch);
    }
    int32_t MoveTo(RPoint p, uint8_t keys = 0, int32_t touch = 0)
    {
        return Send(Layer(), kMouseMove, p, keys, 0, touch);
    }
    int32_t Release(RPoint p, int32_t touch = 0) { return Send(Layer(), kLeftRelease, p, 0, 0, touch); }

    std::unique_ptr<RBriskReverbPlugin> module;
    Recorder recorder;
};

TEST(RReverbTapLayerTest, MappingSpansTheEditorsPlotFromZeroToOneAndMinusOneToOne)
{
    TapEditor t;
    const RRect& g = t.editor->GraphRect;
    t.Place(0, 0.0, -1.0);
    t.Place(1, 1.0, 1.0);
    t.Place(2, 0.5, 0.0);
    EXPECT_EQ(t.At(0).x, g.left);
    EXPECT_EQ(t.At(0).y, g.bottom);
    EXPECT_EQ(t.At(1).x, g.right);
    EXPECT_EQ(t.At(1).y, g.top);
    EXPECT_EQ(t.At(2).y, int32_t(std::lrint((g.top + g.bottom) / 2.0)));
    // A zoom onto the right half of the time axis follows the editor's view window.
    t.editor->ViewMinX.Write(0.5);
    t.Layer().UpdateMapping(*t.editor);
    EXPECT_EQ(t.At(2).x, g.left);
    EXPECT_EQ(t.At(1).x, g.right);
}

TEST(RReverbTapLayerTest, APressOnOverlappingTapsSelectsTheLowerIndexAndAModifierToggles)
{
    TapEditor t;
    t.Place(5, 0.3, 0.5);
    t.Place(70, 0.3, 0.5);
    t.Place(9, 0.7, -0.5);
    int32_t selection = 99;
    t.Layer().SelectionIndex = &selection;
    EXPECT_EQ(t.Press(t.At(70)), 1);
    EXPECT_EQ(selection, 5);
    EXPECT_TRUE(t.Layer().Points[5].Selected);
    EXPECT_FALSE(t.Layer().Points[70].Selected);
    EXPECT_EQ(t.recorder.pressed, std::vector<int32_t>{5});
    t.Release(t.At(5));
    EXPECT_EQ(selection, -1);
    // Shift adds a tap to the selection and takes it out again.
    t.Press(t.At(9), kKeyShift);
    t.Release(t.At(9));
    EXPECT_EQ(t.Layer().CountSelected(), 2);
    t.Press(t.At(9), kKeyShift);
    t.Release(t.At(9));
    EXPECT_FALSE(t.Layer().Points[9].Selected);
    EXPECT_TRUE(t.Layer().Points[5].Selected);
    // A press outside the editor is not the layer's.
    EXPECT_EQ(t.Press({-5, 10}), 0);
}

TEST(RReverbTapLayerTest, ADragWritesTheTapParametersAndTheGeneratorComputesTheNewTap)
{
    TapEditor t;
    RReverbEarlyGenerator& e = t.Generator();
    SetReal(e.DeformE, 0.0);
    SetReal(e.DecayE, 0.0);
    SetReal(e.ComplexityE, 4.0);
    for (RParameterPoint& p : e.TapLayer.Points)
        p.Visible = false;
    t.Place(2, 0.25, 0.5);
    const RPoint a = t.At(2);
    bool dragging = true;
    t.Layer().DragFlag = &dragging;
    t.module->ProcessReset();
    t.Press(a);
    EXPECT_EQ(t.Layer().GetCursor(*t.editor, a), RParameterPointLayer::kCursorHolding);
    t.MoveTo({a.x + 20, a.y + 15});
    EXPECT_FALSE(dragging);
    EXPECT_NEAR(t.X(2), 0.25 + 20 * t.Layer().InvScaleX, 1e-12);
    EXPECT_NEAR(t.Y(2), 0.5 + 15 * t.Layer().InvScaleY, 1e-12);
    EXPECT_TRUE(t.module->IsResetPending());
    t.Release({a.x + 20, a.y + 15});
    EXPECT_EQ(t.Layer().GetCursor(*t.editor, t.At(2)), RParameterPointLayer::kCursorOverPoint);
    EXPECT_EQ(t.Layer().GetCursor(*t.editor, {1, 1}), -1);
    // The block after the move computes the tap from the written values.
    int32_t delays[64];
    float gains[64];
    ASSERT_EQ(e.ComputeTaps(0, 1000.0, delays, gains), 4);
    EXPECT_EQ(delays[2], int32_t(std::rint(t.X(2) * 1000.0)));
    EXPECT_FLOAT_EQ(gains[2], float(t.Y(2)));
}

TEST(RReverbTapLayerTest, DraggingAboveThePlotKeepsTheLevelAtItsMaximumWhileTheTimeFollows)
{
    TapEditor t;
    t.Place(0, 0.4, 0.8);
    const RPoint a = t.At(0);
    t.Press(a);
    for (int32_t step = 1; step <= 10; ++step)
        t.MoveTo({a.x + 3 * step, a.y - 40 * step});
    EXPECT_DOUBLE_EQ(t.Y(0), 1.0);
    EXPECT_NEAR(t.X(0), 0.4 + 30 * t.Layer().InvScaleX, 1e-12);
    // Shift keeps the time, Alt the level.
    t.MoveTo({a.x + 40, a.y + 300}, kKeyShift);
    EXPECT_NEAR(t.X(0), 0.4 + 30 * t.Layer().InvScaleX, 1e-12);
    EXPECT_LT(t.Y(0), 1.0);
    const double level = t.Y(0);
    t.MoveTo({a.x + 60, a.y}, kKeyAlt);
    EXPECT_DOUBLE_EQ(t.Y(0), level);
    EXPECT_NEAR(t.X(0), 0.4 + 50 * t.Layer().InvScaleX, 1e-12);
}

TEST(RReverbTapLayerTest, SelectedTapsMoveTogetherByTheSameTimeAndATapAtOneStaysThere)
{
    TapEditor t;
    t.Place(1, 0.2, 0.1);
    t.Place(3, 0.5, -0.3);
    t.Place(64, 1.0, 0.6);
    for (int32_t i : {1, 3, 64})
        t.Layer().Points[i].Selected = true;
    const RPoint a = t.At(1);
    t.Press(a);
    EXPECT_EQ(t.Layer().CountSelected(), 3);
    t.MoveTo({a.x + 10, a.y});
    const double moved = t.X(1) - 0.2;
    EXPECT_NEAR(moved, 10 * t.Layer().InvScaleX, 1e-12);
    EXPECT_NEAR(t.X(3) - 0.5, moved, 1e-12);
    EXPECT_DOUBLE_EQ(t.X(64), 1.0);
    EXPECT_DOUBLE_EQ(t.Y(1), 0.1);
    EXPECT_DOUBLE_EQ(t.Y(3), -0.3);
    // Every moved tap reported its change at once.
    EXPECT_EQ(std::count(t.recorder.selection.begin(), t.recorder.selection.end(), 3), 1);
}

TEST(RReverbTapLayerTest, FineModeMovesByAFractionOfTheViewAndPutsTheMouseBack)
{
    TapEditor t;
    t.Place(0, 0.5, 0.0);
    const RPoint a = t.At(0);
    t.service.cursorPoint = {0, 0};
    t.Press(a);
    t.MoveTo({a.x + 4, a.y - 2}, kKeyCtrl);
    EXPECT_NEAR(t.X(0), 0.5 + 1.0 * 0.0005 * 4, 1e-12);
    EXPECT_NEAR(t.Y(0), 0.0 + 2.0 * 0.0005 * 2, 1e-12);
    EXPECT_EQ(t.service.cursorPoint, t.InWindow(a));
    // The pointer was put back: the next move counts from the press position again.
    t.MoveTo({a.x + 4, a.y}, kKeyCtrl);
    EXPECT_NEAR(t.X(0), 0.5 + 0.0005 * 8, 1e-12);
    t.Release(a);
    // A touch pointer is never warped: its moves count from where it last was.
    t.service.cursorPoint = {0, 0};
    const RPoint b = t.At(0);
    t.Press(b, 0, 3);
    t.MoveTo({b.x + 4, b.y}, kKeyCtrl, 3);
    t.MoveTo({b.x + 6, b.y}, kKeyCtrl, 3);
    EXPECT_EQ(t.service.cursorPoint, (RPoint{0, 0}));
    EXPECT_NEAR(t.X(0), 0.5 + 0.0005 * 14, 1e-12);
}

TEST(RReverbTapLayerTest, PointersBeyondTheTenthAreIgnored)
{
    TapEditor t;
    t.Place(0, 0.5, 0.5);
    for (int32_t touch : {10, 11, 200, -1}) {
        SCOPED_TRACE(touch);
        EXPECT_EQ(t.Press(t.At(0), 0, touch), 0);
        EXPECT_EQ(t.MoveTo({t.At(0).x + 5, t.At(0).y}, 0, touch), 0);
    }
    EXPECT_FALSE(t.Layer().Points[0].Selected);
    EXPECT_DOUBLE_EQ(t.X(0), 0.5);
    EXPECT_EQ(t.Press(t.At(0), 0, 9), 1);
}

TEST(RReverbTapLayerTest, ARubberBandFromEmptySpaceSelectsExactlyTheTapsInsideWhileItMoves)
{
    TapEditor t;
    t.Place(0, 0.2, 0.2);
    t.Place(1, 0.4, 0.4);
    t.Place(2, 0.8, -0.8);
    // Hidden taps inside the band are selected too.
    t.Place(3, 0.3, 0.3);
    t.Layer().Points[3].Visible = false;
    const RPoint from = t.At(0);
    EXPECT_EQ(t.Press({from.x - 10, from.y + 10}), 0);
    t.MoveTo({t.At(1).x + 10, t.At(1).y - 10});
    EXPECT_TRUE(t.Layer().Points[0].Selected);
    EXPECT_TRUE(t.Layer().Points[1].Selected);
    EXPECT_TRUE(t.Layer().Points[3].Selected);
    EXPECT_FALSE(t.Layer().Points[2].Selected);
    // Shrinking the band deselects what it leaves.
    t.MoveTo({t.At(3).x - 3, t.At(3).y + 3});
    EXPECT_TRUE(t.Layer().Points[0].Selected);
    EXPECT_FALSE(t.Layer().Points[1].Selected);
    EXPECT_FALSE(t.Layer().Points[3].Selected);
    EXPECT_EQ(t.Release({0, 0}), 1);
    // With a modifier held no band starts.
    t.Press({5, 5}, kKeyAlt);
    EXPECT_FALSE(t.Layer().GetPointerState(0).rubberBand);
}

TEST(RReverbTapLayerTest, ContextAndDoubleClicksNameTheTap)
{
    TapEditor t;
    t.Place(4, 0.3, 0.3);
    t.Place(6, 0.6, 0.3);
    EXPECT_EQ(t.Send(t.Layer(), kRightPress, t.At(4)), 1);
    EXPECT_EQ(t.Send(t.Layer(), kRightRelease, t.At(4)), 1);
    EXPECT_EQ(t.recorder.context, std::vector<int32_t>{4});
    // Released beside the tap: no context click.
    t.Send(t.Layer(), kRightPress, t.At(4));
    t.Send(t.Layer(), kRightRelease, {t.At(4).x + 40, t.At(4).y});
    EXPECT_EQ(t.recorder.context.size(), 1u);
    EXPECT_EQ(t.Send(t.Layer(), kRightPress, {2, 2}), 0);
    t.Layer().Points[4].Selected = t.Layer().Points[6].Selected = true;
    t.recorder.selection.clear();
    EXPECT_EQ(t.Send(t.Layer(), kLeftDoubleClick, t.At(6)), 1);
    EXPECT_EQ(t.recorder.doubles, std::vector<int32_t>{6});
    EXPECT_EQ(t.recorder.selection, std::vector<int32_t>{4});
}

TEST(RReverbTapLayerTest, PaintDrawsStemsFromTheZeroLineInTheTapSetColoursWithRingsAroundSelectedTaps)
{
    TapEditor t;
    t.Place(0, 0.25, 0.6);    // tap set 0, navy
    t.Place(64, 0.75, -0.5);  // tap set 1, green
    t.Place(7, 0.5, 0.4);     // under tap 70 at the same place: drawn on top
    t.Place(70, 0.5, 0.4);
    t.Layer().Points[64].Selected = true;
    RTest::LayerCanvas canvas(*t.window);
    t.Layer().Paint(*t.editor, canvas.drawer);
    const int32_t zero = int32_t(std::lrint(t.Layer().ToPixelY(0.0)));
    auto colourAt = [&](int32_t x, int32_t y) { return canvas.bitmap.PixelAt(x, y).ToARGB() & 0xFFFFFFu; };
    const RPoint a = t.At(0), b = t.At(64);
    const int32_t r = t.Layer().DrawnRadius;
    // The stems: one pixel wide, from the zero line to the tap, in the tap set's colour.
    for (int32_t y = a.y + r + 1; y <= zero; ++y)
        ASSERT_EQ(colourAt(a.x, y), 0x000080u) << y;
    EXPECT_EQ(colourAt(a.x - 1, (a.y + zero) / 2), 0u);
    EXPECT_EQ(colourAt(a.x + 1, (a.y + zero) / 2), 0u);
    EXPECT_EQ(colourAt(a.x, zero + 1), 0u);
    for (int32_t y = zero; y < b.y - r - 4; ++y)  // below the ring
        ASSERT_EQ(colourAt(b.x, y), 0x008000u) << y;
    // The dots, and the lower index on top where two share a place.
    EXPECT_EQ(colourAt(a.x, a.y), 0x000080u);
    EXPECT_EQ(colourAt(b.x, b.y), 0x008000u);
    EXPECT_EQ(colourAt(t.At(7).x, t.At(7).y), 0x000080u);
    // A ring around the selected tap only, darker than the dot.
    const RColor ring = canvas.bitmap.PixelAt(b.x + r + 2, b.y);
    EXPECT_GT(ring.green, 0);
    EXPECT_LT(ring.green, 0x80);
    EXPECT_EQ(colourAt(a.x + r + 2, a.y), 0u);
    // Nothing outside the plot.
    EXPECT_EQ(colourAt(t.editor->GraphRect.left - 2, zero), 0u);
}

// A tap changed on another thread (a host automating exported taps) repaints the tap graph that
// shows it once the user-interface thread drains the events; the taps are subscribed only while
// a graph shows them, and a graph that goes takes its subscriptions with it.
TEST(RReverbTapLayerTest, ATapChangedOnAnyThreadRepaintsItsGraphWhileOneShowsIt)
{
    RTest::GraphLayerEditor screen;
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0, 512);
    RReverbEarlyGenerator& e = module->EarlyGenerators[1];
    const auto subscribed = [&] {
        int32_t count = 0;
        for (int32_t c = 0; c < RReverbEarlyGenerator::kTapSetCount; ++c)
            for (int32_t t = 0; t < RReverbEarlyGenerator::kTapCount; ++t)
                count += e.TapTimes[c][t].PendingChangeEvent.GetSubscriberCount() +
                         e.TapLevels[c][t].PendingChangeEvent.GetSubscriberCount();
        return count;
    };
    EXPECT_EQ(subscribed(), 0);

    RGraphEditor* graph = CreateEarlyTapGraph(*module, 1, screen.window);
    graph->Position = {10, 20};
    graph->Size = {400, 300};
    screen.window->LayoutTree();
    // Without a painter the window collects every repaint as one of the whole window.
    screen.window->Set(RControl::RepaintAll, true);
    EXPECT_EQ(subscribed(), 2 * RReverbEarlyGenerator::kTapSetCount * RReverbEarlyGenerator::kTapCount);
    GetGlobalEventSender().ExecutePendingEvents();
    for (RRealParameter* tap : {static_cast<RRealParameter*>(&e.TapTimes[1][40]),
                                static_cast<RRealParameter*>(&e.TapLevels[0][3])}) {
        screen.window->InvalidRectPending = false;
        std::thread host([tap] { tap->SetNormalizedValue(0.25); });
        host.join();
        EXPECT_FALSE(screen.window->InvalidRectPending) << "repainted before the events were drained";
        GetGlobalEventSender().ExecutePendingEvents();
        EXPECT_TRUE(screen.window->InvalidRectPending);
    }

    delete graph;
    EXPECT_EQ(subscribed(), 0);
    EXPECT_EQ(e.TapGraph, nullptr);
    e.TapTimes[0][0].SetNormalizedValue(0.75);
    GetGlobalEventSender().ExecutePendingEvents();

    // A module that goes first takes its taps' subscriptions off the graph that showed them.
    RGraphEditor* second = CreateEarlyTapGraph(*module, 1, screen.window);
    const int32_t sources = second->GetSourceCount();
    module.reset();
    EXPECT_EQ(second->GetSourceCount(),
              sources - 2 * RReverbEarlyGenerator::kTapSetCount * RReverbEarlyGenerator::kTapCount);
    delete second;
}

}  // namespace
