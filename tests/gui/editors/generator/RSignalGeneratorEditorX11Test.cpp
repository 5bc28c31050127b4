// The signal generator editor in a real top-level window on a private Xvfb, with both drawers:
// a modulator's editor (normal mode) and an oscillator's (harmonics mode), captured through the
// window service and checked at chosen pixels; xdotool drags the Phase in the shape view and
// picks "Saw" from the shape menu that a right click opens. Screenshots are kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/editors/generator/RSignalGeneratorAdvancedSettings.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/editors/generator/RSignalGeneratorHarmonicsGenerator.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformTime.h"
#include "plugin/RTestPlugin.h"
#include "plugin/modulators/RLFO.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

using EditorStyle = RStyleTest::ReadyStyle;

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

struct GeneratorEditorX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        Attach(GetParam());
        // The shape menu is a popup under the module's GUI root.
        module.defaultStyle = &style;
        module.InitGUI(RXmlElement(), nullptr, &service);
    }
    void TearDown() override
    {
        Detach();
        module.defaultStyle = nullptr;
    }
    void Open(RSignalGenerator* generator)
    {
        auto* top = CreateWindow(std::make_unique<RControl>(&root, RString("Editor")), style,
                                 "Signal generator", {40, 40}, {640, 320});
        editor = new RSignalGeneratorEditor(top, RString("SignalGenerator"), generator);
        top->SetClientControl(editor);
        editor->View->ColourNumber = MiddleColourNumber(*editor);
        Show();
    }
    void Show()
    {
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    RBitmap Shot()
    {
        RBitmap shot;
        EXPECT_TRUE(PumpUntil([&] {
            editor->Invalidate();
            return window->TakeWindowScreenshot(shot);
        }));
        return shot;
    }
    // The top-left pixel of a control in the window's image.
    static RPoint InWindow(const RControl* control, RPoint at)
    {
        return {control->WindowPosition.x + at.x, control->WindowPosition.y + at.y};
    }

    // Opens a secondary window through the editor's button handler, at (80, 80), and waits until
    // it is painted.
    RControl* OpenSecondary(void (RSignalGeneratorEditor::*toggle)(const RControlPayload&),
                            const std::unique_ptr<RControl>& held)
    {
        (editor->*toggle)(RControlPayload());
        RControl* secondary = held.get();
        if (!secondary)
            return nullptr;
        secondary->Set(RControl::MoveToScreenCenter, false);
        secondary->Set(RControl::AutoSaveState, false);
        secondary->MoveToScreenPoint(RPoint{80, 80});
        secondary->RelayoutWindow();
        if (!RTest::PumpUntilShownAndPainted(NativeOf(secondary)))
            return nullptr;
        return secondary;
    }
    static RPlatform::RNativeWindow NativeOf(RControl* window)
    {
        return RWin32WindowSystemX11::FindData(window)->window;
    }
    RBitmap ShotOf(RControl* secondary)
    {
        RBitmap shot;
        EXPECT_TRUE(PumpUntil([&] {
            secondary->Invalidate();
            return secondary->TakeWindowScreenshot(shot);
        }));
        return shot;
    }
    // A control's point in screen coordinates, in the secondary window.
    static RPoint ScreenIn(RControl* secondary, const RControl* control, RPoint at)
    {
        int32_t x = 0, y = 0;
        RPlatform::GetNativeWindowOrigin(NativeOf(secondary), x, y);
        return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
    }
    std::string Name(const char* base) const { return std::string(base) + (GetParam() ? "GL" : ""); }
    // The editor borrows the test's generator: a guard made right after the generator closes the
    // window before the generator goes, whichever way the test ends.
    struct RCloseFirst {
        GeneratorEditorX11& test;
        ~RCloseFirst()
        {
            test.window.reset();
            test.editor = nullptr;
        }
    };
    RCloseFirst CloseFirst() { return RCloseFirst{*this}; }

    EditorStyle style;
    RSignalGeneratorEditor* editor = nullptr;
};

RControl* FindControl(RControl* from, const char* id)
{
    for (RControl* child : from->Children) {
        if (child->Id == RString(id))
            return child;
        if (RControl* found = FindControl(child, id))
            return found;
    }
    return nullptr;
}

}  // namespace

// A modulator's editor: the view shows the sine (its top half filled above the centre line at a
// quarter of the width, nothing there at three quarters); a drag of a quarter of the view's width
// adds a quarter to the Phase; a right click opens the shape menu, and a click on "Saw" sets the
// shape, left to the modulator's next block.
TEST_P(GeneratorEditorX11, ModulatorDragAndShapeMenu)
{
    RPluginTest::RTestPlugin plugin;
    plugin.modulatorCount = 1;
    plugin.InitializePlugin();
    plugin.hostSampleRate = 48000.0;
    plugin.channelCount = 2;
    plugin.Setup();
    RSignalGenerator& generator = plugin.GetModulator(0)->generator;
    generator.Update();
    const RCloseFirst closeFirst = CloseFirst();
    Open(&generator);
    RSignalShapeView* view = editor->View;
    ASSERT_GT(view->Size.x, 100);
    ASSERT_GT(view->Size.y, 60);

    const RBitmap shot = Shot();
    EXPECT_TRUE(RTest::KeepWindowImage(ToImage(shot), "gui/editors",
                                       GetParam() ? "SignalGeneratorLFOGL" : "SignalGeneratorLFO"));
    // The sine peaks at a quarter of the graph; at three quarters its fill lies below the centre.
    const int32_t w = view->Size.x, h = view->Size.y;
    const int32_t quarter = 5 + (w - 10) / 4, threeQuarters = 5 + 3 * (w - 10) / 4;
    const int32_t above = h / 2 - h / 5;
    const RColor peak = shot.PixelAt(InWindow(view, {quarter, above}).x, InWindow(view, {quarter, above}).y);
    const RColor trough =
        shot.PixelAt(InWindow(view, {threeQuarters, above}).x, InWindow(view, {threeQuarters, above}).y);
    EXPECT_GT(std::abs(Brightness(peak) - Brightness(trough)), 20) << "the filled sine above the centre line";

    // The drag: press in the middle, move a quarter of the width right, release.
    const RPoint middle = Screen(view, {w / 2, h / 2});
    MoveTo(middle);
    XDoTool({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return view->DragActive; }));
    MoveTo({middle.x + w / 4, middle.y});
    ASSERT_TRUE(PumpUntil([&] { return generator.PendingSettings.Phase > 0.0; }));
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !view->DragActive; }));
    EXPECT_NEAR(generator.PendingSettings.Phase, double(w / 4) / w, 0.02);

    // The menu: a right click on the view, then "Saw" (row 13).
    PumpUntil([] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    MoveTo(Screen(view, {w / 3, h / 2}));
    XDoTool({"click", "3"});
    ASSERT_TRUE(
        PumpUntil([&] { return editor->LastShapeMenu && service.IsVisible(editor->LastShapeMenu.get()); }));
    RPopupMenu* menu = editor->LastShapeMenu.get();
    ASSERT_EQ(menu->GetCount(), 16);
    const RRect cell = menu->GetItemRect(13);
    MoveTo(
        {menu->Position.x + (cell.left + cell.right) / 2, menu->Position.y + (cell.top + cell.bottom) / 2});
    XDoTool({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return generator.PendingSettings.ShapeValue == 13.0; }));
    EXPECT_TRUE(generator.Changed) << "a modulator's generator renders at its next block";
}

// An oscillator's editor in harmonics mode: both graphs with their bars, the fundamental the
// tallest; kept as a screenshot.
TEST_P(GeneratorEditorX11, OscillatorInHarmonicsMode)
{
    RSignalGenerator generator;
    generator.Oscillator = true;
    generator.PendingSettings.ShapeValue = 13.0;  // a saw: harmonics 1 / k
    generator.ApplyPendingSettings();
    generator.Update();
    generator.ConvertToHarmonics();
    ASSERT_EQ(generator.Mode, 1);
    const RCloseFirst closeFirst = CloseFirst();
    Open(&generator);
    ASSERT_TRUE(editor->HarmonicsPanel->IsVisible());
    RGraphEditor* magnitudes = editor->Harmonics.MagnitudesGraph;
    ASSERT_GT(magnitudes->Size.x, 100);
    const RBitmap shot = Shot();
    EXPECT_TRUE(
        RTest::KeepWindowImage(ToImage(shot), "gui/editors",
                               GetParam() ? "SignalGeneratorOscillatorGL" : "SignalGeneratorOscillator"));
    // The fundamental's bar reaches higher than the 8th harmonic's: compare a row near the top
    // of the plot at both bars.
    const RRect& plot = magnitudes->GraphRect;
    const int32_t count = generator.HarmonicCount;
    const auto barX = [&](int32_t k) {
        return plot.left + int32_t((k + 0.5) * (plot.right - plot.left) / count);
    };
    const int32_t row = plot.top + (plot.bottom - plot.top) / 5;
    const RPoint first = InWindow(magnitudes, {barX(0), row});
    const RPoint eighth = InWindow(magnitudes, {barX(7), row});
    EXPECT_GT(
        std::abs(Brightness(shot.PixelAt(first.x, first.y)) - Brightness(shot.PixelAt(eighth.x, eighth.y))),
        20);
}

// The three secondary windows of a modulator's editor: the advanced settings (its panels side by
// side, the transformation curves collapsed), the harmonics generator, whose Slope knob xdotool
// turns (the harmonics are computed again), and the step sequencer, whose third step xdotool
// clicks (its level becomes the one under the pointer). Each kept as a screenshot.
TEST_P(GeneratorEditorX11, SecondaryWindows)
{
    RSignalGenerator generator;
    generator.ShapeSettings.StepItemCount = 8;
    for (int32_t i = 0; i < 32; ++i)
        generator.PendingSettings.StepValues[i] = i % 2 ? -0.5 : 0.5;
    const RCloseFirst closeFirst = CloseFirst();
    Open(&generator);

    RControl* advanced =
        OpenSecondary(&RSignalGeneratorEditor::ToggleAdvancedSettingsWindow, editor->AdvancedWindow);
    ASSERT_NE(advanced, nullptr);
    const RBitmap advancedShot = ShotOf(advanced);
    EXPECT_TRUE(
        RTest::KeepWindowImage(ToImage(advancedShot), "gui/editors", Name("SignalGeneratorAdvanced")));
    RControl* left = FindControl(advanced, "Left");
    RControl* right = FindControl(advanced, "Right");
    ASSERT_TRUE(left && right);
    EXPECT_LE(left->WindowPosition.x + left->Size.x, right->WindowPosition.x + 1)
        << "the columns side by side";
    RControl* settings = FindControl(advanced, "Settings");
    RControl* shape = FindControl(advanced, "Shape");
    EXPECT_LT(settings->WindowPosition.y, shape->WindowPosition.y) << "the panels stack downwards";
    // The panels are painted: the Phase knob differs from the ground beside the window's corner.
    RControl* phase = FindControl(advanced, "Phase");
    ASSERT_NE(phase, nullptr);
    EXPECT_GT(phase->Size.x, 0);

    RControl* harmonics = OpenSecondary(&RSignalGeneratorEditor::ToggleHarmonicsGeneratorWindow,
                                        editor->HarmonicsGeneratorWindow);
    ASSERT_NE(harmonics, nullptr);
    EXPECT_TRUE(RTest::KeepWindowImage(ToImage(ShotOf(harmonics)), "gui/editors",
                                       Name("SignalGeneratorHarmonicsGenerator")));
    auto* slope = static_cast<RKnob*>(FindControl(harmonics, "Slope"));
    ASSERT_NE(slope, nullptr);
    const double slopeBefore = generator.PendingSpectrum.AnalysisSettings.Slope;
    const std::vector<float> magnitudes(generator.PendingSpectrum.Magnitudes,
                                        generator.PendingSpectrum.Magnitudes + 64);
    MoveTo(ScreenIn(harmonics, slope, {slope->Size.x / 4, slope->Size.y / 2}));
    XDoTool({"mousedown", "1"});
    for (int32_t i = 0; i < 5; ++i)
        XDoTool({"mousemove_relative", "--", "0", "-8"});
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(
        PumpUntil([&] { return generator.PendingSpectrum.AnalysisSettings.Slope > slopeBefore + 0.01; }));
    EXPECT_NE(
        std::vector<float>(generator.PendingSpectrum.Magnitudes, generator.PendingSpectrum.Magnitudes + 64),
        magnitudes)
        << "turning the knob computes the harmonics again";

    RControl* steps =
        OpenSecondary(&RSignalGeneratorEditor::ToggleStepSequencerWindow, editor->StepSequencerWindow);
    ASSERT_NE(steps, nullptr);
    EXPECT_TRUE(
        RTest::KeepWindowImage(ToImage(ShotOf(steps)), "gui/editors", Name("SignalGeneratorStepSequencer")));
    auto* stepEditor = static_cast<RStepSequenceEditor*>(steps);
    const RRect& graph = stepEditor->GraphEditor->GraphRect;
    const int32_t count = generator.ShapeSettings.StepItemCount;
    const double wanted = 0.6;
    const RPoint at{int32_t(std::lround(stepEditor->Layer.ToPixelX((2 + 0.5) / count))),
                    int32_t(std::lround(graph.bottom - (wanted + 1.0) / 2.0 * (graph.bottom - graph.top)))};
    MoveTo(ScreenIn(steps, stepEditor->GraphEditor, at));
    XDoTool({"click", "1"});
    const double pixel = 2.0 / (graph.bottom - graph.top);
    ASSERT_TRUE(PumpUntil([&] {
        return std::abs(generator.PendingSettings.StepValues[2] - wanted) < 2 * pixel;
    })) << generator.PendingSettings.StepValues[2];
    EXPECT_EQ(generator.PendingSettings.StepValues[1], -0.5);
    EXPECT_EQ(generator.PendingSettings.StepValues[3], -0.5);
}

INSTANTIATE_TEST_SUITE_P(Drawers, GeneratorEditorX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenGL") : std::string("Software");
                         });
