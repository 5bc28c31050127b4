// The step sequence editor and the harmonics graphs in real top-level windows on a private Xvfb,
// with both drawers: the editor in bar mode and, with a generator, as the waveform beside its
// shape panel; the harmonics bars with their octave bands; captured through the window service
// and checked at chosen pixels. A drag across three steps sent by xdotool sets their levels, and
// "Ok", clicked through the X server, hands them to the generator once. Screenshots kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RHarmonicsGraphs.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RLayout.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

using EditorStyle = RStyleTest::ReadyStyle;

struct REventLog : REventReceiver {
    void OnShape(const RGeneratorEvent&) { ++shapes; }
    void OnEditor(const RControlPayload&) { ++edits; }
    int32_t shapes = 0, edits = 0;
};

RTest::RWindowImage ToImage(const RBitmap& shot)
{
    RTest::RWindowImage image;
    image.width = shot.GetWidth();
    image.height = shot.GetHeight();
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels.push_back(RTest::ToRgb(shot.PixelAt(x, y)));
    return image;
}

int32_t Brightness(RColor c)
{
    return c.red + c.green + c.blue;
}

// A style colour that stands out against both grounds (the software drawer's window is white,
// OpenGL's black): the first one of middle brightness.
int32_t MiddleColourNumber(RControl& control)
{
    RControlDrawer drawer(control);
    for (int32_t n = 0; n < 64; ++n) {
        RColor c;
        drawer.GetStyleColor(c, n);
        if (c.alpha > 200 && Brightness(c) > 150 && Brightness(c) < 600)
            return n;
    }
    ADD_FAILURE() << "the style has no colour of middle brightness";
    return 1;
}

RControl* FindControl(RControl* from, const RString& id)
{
    for (RControl* child : from->Children) {
        if (child->Id == id)
            return child;
        if (RControl* found = FindControl(child, id))
            return found;
    }
    return nullptr;
}

struct StepEditorX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        Attach(GetParam());
        owner = CreateWindow(std::make_unique<RControl>(&root, RString("Owner")), style, "Owner", {0, 0},
                             {120, 80});
        for (int32_t i = 0; i < 32; ++i)
            levels[i] = i % 2 ? -0.5 : 0.5;
    }
    void TearDown() override
    {
        editor.reset();
        Detach();
    }
    // Opens the editor on the steps as a top-level window at (60, 60) and waits for its paint.
    void Open(RSignalGenerator* generator, int32_t* stepCount, double* stepLevels, RPoint size)
    {
        editor = std::make_unique<RStepSequenceEditor>(
            owner, RString("StepSequencer"), RString("Step sequencer"), stepCount, stepLevels, generator);
        editor->Set(RControl::MoveToScreenCenter, false);
        editor->Set(RControl::AutoSaveState, false);
        editor->Position = {60, 60};
        editor->Size = size;
        editor->Layer.BarColourNumber = editor->Layer.ColourNumber = MiddleColourNumber(*editor);
        editor->Set(RControl::Visible, true);
        editor->Set(RControl::LayoutEnabled, true);
        editor->RelayoutWindow();
        service.Show(editor.get());
        editor->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(editor.get())));
    }
    static RPlatform::RNativeWindow NativeOf(RControl* window)
    {
        return RWin32WindowSystemX11::FindData(window)->window;
    }
    RBitmap Shot(const std::function<bool(const RBitmap&)>& ready = nullptr)
    {
        RBitmap shot;
        EXPECT_TRUE(PumpUntil([&] {
            editor->Invalidate();
            return editor->GraphEditor->TakeWindowScreenshot(shot) && (!ready || ready(shot));
        }));
        return shot;
    }
    RColor At(const RBitmap& shot, RPoint p) const
    {
        const RGraphEditor& g = *editor->GraphEditor;
        return shot.PixelAt(g.WindowPosition.x + p.x, g.WindowPosition.y + p.y);
    }
    RPoint ScreenOf(RPoint at) const
    {
        int32_t x = 0, y = 0;
        RPlatform::GetNativeWindowOrigin(NativeOf(editor.get()), x, y);
        const RGraphEditor& g = *editor->GraphEditor;
        return {x + g.WindowPosition.x + at.x, y + g.WindowPosition.y + at.y};
    }
    // The editor point of step i's centre at level v (-1 to 1 over the full graph).
    RPoint StepPoint(int32_t i, double v) const
    {
        const RRect& r = editor->GraphEditor->GraphRect;
        const RStepSequenceLayer& layer = editor->Layer;
        const double x = layer.ToPixelX((i + 0.5) / count);
        return {int32_t(std::lround(x)),
                int32_t(std::lround(r.bottom - (v + 1.0) / 2.0 * (r.bottom - r.top)))};
    }

    EditorStyle style;
    RControl* owner = nullptr;
    int32_t count = 8;
    double levels[32] = {};
    std::unique_ptr<RStepSequenceEditor> editor;
};

}  // namespace

// Bar mode: each step's bar from the middle (level 0) to its level, dark above it; a drag over
// three steps by xdotool sets them to the levels under the pointer.
TEST_P(StepEditorX11, BarsAndADragAcrossThreeSteps)
{
    Open(nullptr, &count, levels, {640, 460});
    ASSERT_EQ(editor->GraphEditor->YLeftRange[0], -1.0);
    const RBitmap shot = Shot();
    EXPECT_TRUE(
        RTest::KeepWindowImage(ToImage(shot), "gui/editors", GetParam() ? "StepSequenceGL" : "StepSequence"));
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const double v = levels[i];
        // The same row in the neighbouring step, whose bar lies on the other side of 0.
        const RColor inside = At(shot, StepPoint(i, v / 2));
        const RColor beyond = At(shot, StepPoint(i ^ 1, v / 2));
        EXPECT_GT(std::abs(Brightness(inside) - Brightness(beyond)), 20)
            << "the bar against the ground beyond it";
    }

    // Press on step 1, move over steps 2 and 3, release: three levels under the pointer.
    const double wanted[] = {0.2, -0.7, 0.9};
    MoveTo(ScreenOf(StepPoint(1, wanted[0])));
    XDoTool({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return editor->Layer.PointerStates[0].LeftDown != 0; }));
    MoveTo(ScreenOf(StepPoint(2, wanted[1])));
    MoveTo(ScreenOf(StepPoint(3, wanted[2])));
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return editor->Layer.PointerStates[0].LeftDown == 0; }));
    const double pixel = 2.0 / (editor->GraphEditor->GraphRect.bottom - editor->GraphEditor->GraphRect.top);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(levels[1 + k], wanted[k], 1.5 * pixel) << "step " << 1 + k;
    EXPECT_EQ(levels[0], 0.5);
    EXPECT_EQ(levels[4], 0.5);
}

// With a generator: the waveform over the graph and the shape panel; the drag's levels reach the
// generator once, through "Ok".
TEST_P(StepEditorX11, WaveformWithTheShapePanelAndOk)
{
    RSignalGenerator generator;
    generator.ShapeSettings.StepItemCount = 8;
    generator.ShapeSettings.StepBaseLowest = false;
    for (int32_t i = 0; i < 32; ++i)
        generator.PendingSettings.StepValues[i] = i % 2 ? -0.5 : 0.5;
    generator.ShapeSettings.StepTypes[2] = 5;
    REventLog log;
    generator.ChangeEvents[RGeneratorEvents::kStepShapeRefresh].Connect(&log, &REventLog::OnShape);
    Open(&generator, &generator.ShapeSettings.StepItemCount, generator.PendingSettings.StepValues,
         {760, 520});
    editor->ChangeEvent.Connect(&log, &REventLog::OnEditor);
    count = generator.ShapeSettings.StepItemCount;

    RBitmap shot;
    ASSERT_TRUE(PumpUntil([&] {
        editor->Invalidate();
        return editor->TakeWindowScreenshot(shot);
    }));
    EXPECT_TRUE(RTest::KeepWindowImage(ToImage(shot), "gui/editors",
                                       GetParam() ? "StepSequenceGeneratorGL" : "StepSequenceGenerator"));
    // The shape panel lies left of the graph and shows its buttons.
    RControl* first = FindControl(editor.get(), RString("Type0"));
    RControl* last = FindControl(editor.get(), RString("Type36"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(first->IsVisible());
    EXPECT_LT(last->WindowPosition.x + last->Size.x, editor->GraphEditor->WindowPosition.x + 1);
    // Flat step 0 at 0.5: filled down to 0 under its line; step 1 (at -0.5) is empty on that row.
    const auto pixel = [&](RPoint p) {
        return shot.PixelAt(editor->GraphEditor->WindowPosition.x + p.x,
                            editor->GraphEditor->WindowPosition.y + p.y);
    };
    EXPECT_GT(std::abs(Brightness(pixel(StepPoint(0, 0.5))) - Brightness(pixel(StepPoint(1, 0.5)))), 20)
        << "the waveform's line at step 0";
    EXPECT_GT(std::abs(Brightness(pixel(StepPoint(0, 0.27))) - Brightness(pixel(StepPoint(1, 0.27)))), 10)
        << "its fill";

    log.shapes = log.edits = 0;
    MoveTo(ScreenOf(StepPoint(4, 0.3)));
    XDoTool({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return editor->Layer.PointerStates[0].LeftDown != 0; }));
    MoveTo(ScreenOf(StepPoint(5, -0.3)));
    MoveTo(ScreenOf(StepPoint(6, 0.6)));
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return editor->Layer.PointerStates[0].LeftDown == 0; }));
    EXPECT_EQ(log.edits, 3) << "one change per stored step";
    EXPECT_EQ(log.shapes, 0) << "no shape selected";
    EXPECT_NEAR(generator.PendingSettings.StepValues[5], -0.3, 0.02);

    // "Ok": ApplyChanges once (a shape event per step), the levels in the active settings.
    RButton* ok = nullptr;
    for (RControl* child : editor->Children)
        if (auto* button = dynamic_cast<RButton*>(child); button && button->modalResult == 1)
            ok = button;
    ASSERT_NE(ok, nullptr);
    // Pressed by a click sent to the X server, as a user would.
    int32_t wx = 0, wy = 0;
    RPlatform::GetNativeWindowOrigin(NativeOf(editor.get()), wx, wy);
    MoveTo({wx + ok->WindowPosition.x + ok->Size.x / 2, wy + ok->WindowPosition.y + ok->Size.y / 2});
    XDoTool({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return log.shapes >= count; }));
    PumpOnce();
    EXPECT_EQ(log.shapes, count);
    EXPECT_EQ(log.edits, 4);
    EXPECT_NEAR(generator.ActiveSettings.StepValues[6], 0.6, 0.02);
    generator.ChangeEvents[RGeneratorEvents::kStepShapeRefresh].Disconnect(&log);
}

// The harmonics bars in a window: bands behind the octave harmonics, none behind the others.
TEST_P(StepEditorX11, HarmonicsGraphsShowOctaveBands)
{
    RControl* window = CreateWindow(std::make_unique<RControl>(&root, RString("Harmonics")), style,
                                    "Harmonics", {80, 80}, {560, 400});
    RHarmonicsGraphs graphs;
    float magnitudes[16], phases[16];
    int32_t harmonics = 16;
    for (int32_t i = 0; i < 16; ++i) {
        magnitudes[i] = 0.5f;
        phases[i] = 0.25f;
    }
    RSideLayout* rows = new RSideLayout(window, 2);
    graphs.MagnitudesGraph = new RGraphEditor(window, RString("Magnitudes"));
    graphs.PhasesGraph = new RGraphEditor(window, RString("Phases"));
    for (RGraphEditor* graph : {graphs.MagnitudesGraph, graphs.PhasesGraph}) {
        graph->MinimalClientSize = {540, 180};
        graph->Options[0] = 0;
        rows->AddItem(graph);
    }
    graphs.MagnitudesLayer.Values = magnitudes;
    graphs.PhasesLayer.Values = phases;
    graphs.MagnitudesLayer.Count = graphs.PhasesLayer.Count = &harmonics;
    graphs.MagnitudesGraph->AddLayer(&graphs.MagnitudesLayer, true);
    graphs.PhasesGraph->AddLayer(&graphs.PhasesLayer, true);
    graphs.HarmonicAxis.SetupSteps(1, harmonics + 1, 1);
    graphs.MagnitudesGraph->XAxis = graphs.PhasesGraph->XAxis = &graphs.HarmonicAxis;
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    RBitmap shot;
    ASSERT_TRUE(PumpUntil([&] {
        window->Invalidate();
        return graphs.MagnitudesGraph->TakeWindowScreenshot(shot) &&
               graphs.MagnitudesLayer.LabelCache.GetCount() == 5;
    }));
    EXPECT_TRUE(
        RTest::KeepWindowImage(ToImage(shot), "gui/editors", GetParam() ? "HarmonicsGL" : "Harmonics"));
    const RGraphEditor& g = *graphs.MagnitudesGraph;
    const RRect& r = g.GraphRect;
    const auto column = [&](int32_t i) {
        return g.WindowPosition.x + r.left + 1 + int32_t((i + 0.5) * (r.right - r.left - 1) / 16);
    };
    const int32_t high = g.WindowPosition.y + r.top + (r.bottom - r.top) / 8;  // above the bars at 0.5
    const RColor octaveBand = shot.PixelAt(column(7), high), plain = shot.PixelAt(column(6), high);
    EXPECT_NE(RTest::ToRgb(octaveBand), RTest::ToRgb(plain)) << "harmonic 8 has a band, harmonic 7 none";
    EXPECT_EQ(RTest::ToRgb(shot.PixelAt(column(5), high)), RTest::ToRgb(plain)) << "no band on harmonic 6";
    graphs.MagnitudesGraph->XAxis = graphs.PhasesGraph->XAxis = nullptr;
    Detach();
}

INSTANTIATE_TEST_SUITE_P(Drawers, StepEditorX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
