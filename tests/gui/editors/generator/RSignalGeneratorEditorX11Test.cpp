// The signal generator editor in a real top-level window on a private Xvfb, with both drawers:
// a modulator's editor (normal mode) and an oscillator's (harmonics mode), captured through the
// window service and checked at chosen pixels; xdotool drags the Phase in the shape view and
// picks "Saw" from the shape menu that a right click opens. Screenshots are kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindows.h"
#include "plugin/RTestPlugin.h"
#include "plugin/modulators/RLFO.h"
#include "platform/RPlatformTime.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

namespace {

struct EditorStyle : RStyleTest::FontLibraryHold, RTexturedStyle {
    EditorStyle()
    {
        SetResources(RStyleTest::MakeDescription());
        LoadDescription(nullptr);
    }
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
        auto* top = CreateWindow(std::make_unique<RControl>(&root, RString("Editor")), style, "Signal generator",
                                 {40, 40}, {640, 320});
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

    EditorStyle style;
    RSignalGeneratorEditor* editor = nullptr;
};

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
    Open(&generator);
    RSignalShapeView* view = editor->View;
    ASSERT_GT(view->Size.x, 100);
    ASSERT_GT(view->Size.y, 60);

    const RBitmap shot = Shot();
    EXPECT_TRUE(
        RTest::KeepWindowImage(ToImage(shot), "gui/editors", GetParam() ? "SignalGeneratorLFOGL" : "SignalGeneratorLFO"));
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
    ASSERT_TRUE(PumpUntil([&] {
        return editor->LastShapeMenu && service.IsVisible(editor->LastShapeMenu.get());
    }));
    RPopupMenu* menu = editor->LastShapeMenu.get();
    ASSERT_EQ(menu->GetCount(), 16);
    const RRect cell = menu->GetItemRect(13);
    MoveTo({menu->Position.x + (cell.left + cell.right) / 2, menu->Position.y + (cell.top + cell.bottom) / 2});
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
    Open(&generator);
    ASSERT_TRUE(editor->HarmonicsPanel->IsVisible());
    RGraphEditor* magnitudes = editor->Harmonics.MagnitudesGraph;
    ASSERT_GT(magnitudes->Size.x, 100);
    const RBitmap shot = Shot();
    EXPECT_TRUE(RTest::KeepWindowImage(ToImage(shot), "gui/editors",
                                       GetParam() ? "SignalGeneratorOscillatorGL" : "SignalGeneratorOscillator"));
    // The fundamental's bar reaches higher than the 8th harmonic's: compare a row near the top
    // of the plot at both bars.
    const RRect& plot = magnitudes->GraphRect;
    const int32_t count = generator.HarmonicCount;
    const auto barX = [&](int32_t k) { return plot.left + int32_t((k + 0.5) * (plot.right - plot.left) / count); };
    const int32_t row = plot.top + (plot.bottom - plot.top) / 5;
    const RPoint first = InWindow(magnitudes, {barX(0), row});
    const RPoint eighth = InWindow(magnitudes, {barX(7), row});
    EXPECT_GT(std::abs(Brightness(shot.PixelAt(first.x, first.y)) - Brightness(shot.PixelAt(eighth.x, eighth.y))), 20);
}

INSTANTIATE_TEST_SUITE_P(Drawers, GeneratorEditorX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenGL") : std::string("Software");
                         });
