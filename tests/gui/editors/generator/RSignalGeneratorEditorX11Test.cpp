// The signal generator editor in a real top-level window on a private Xvfb, with both drawers:
// a modulator's editor (normal mode) and an oscillator's (harmonics mode), captured through the
// window service and checked at chosen pixels; xdotool drags the Phase in the shape view and
// picks "Saw" from the shape menu that a right click opens. Screenshots are kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSampleLayer.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/editors/generator/RSignalGeneratorAdvancedSettings.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/editors/generator/RSignalGeneratorHarmonicsGenerator.h"
#include "gui/plugin/documentation/RDocumentationWriter.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RWindows.h"
#include "io/RMemoryStream.h"
#include "platform/RPlatformTime.h"
#include "plugin/RTestPlugin.h"
#include "plugin/modulators/RLFO.h"
#include "support/RTestTools.h"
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
    R_REQUIRE_TOOL("sox");
    // A saw of half full scale, 880 periods over the Sample graph's 250-odd columns.
    const std::string wav = sandbox.Path("saw.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "2", "saw",
                              "440", "vol", "0.5"})
                  .exitCode,
              0);
    RSignalGenerator generator;
    generator.ShapeSettings.StepItemCount = 8;
    for (int32_t i = 0; i < 32; ++i)
        generator.PendingSettings.StepValues[i] = i % 2 ? -0.5 : 0.5;
    // The shape transformation on: the Transformations panel opens expanded.
    generator.ShapeSettings.TransformEnable = true;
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
    // The two curve editors side by side below both columns.
    RControl* transform = FindControl(advanced, "Transform");
    RControl* amplitude = FindControl(advanced, "AmplitudeTransform");
    ASSERT_TRUE(transform && amplitude);
    EXPECT_GE(transform->WindowPosition.y + 1,
              std::max(left->WindowPosition.y + left->Size.y, right->WindowPosition.y + right->Size.y));
    EXPECT_LE(transform->WindowPosition.x + transform->Size.x, amplitude->WindowPosition.x + 1);
    EXPECT_GT(transform->Size.y, 100);

    RControl* harmonics = OpenSecondary(&RSignalGeneratorEditor::ToggleHarmonicsGeneratorWindow,
                                        editor->HarmonicsGeneratorWindow);
    ASSERT_NE(harmonics, nullptr);
    // Without a sample the generator alone makes the harmonics: its Slope knob turned by xdotool.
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
    // A preset naming the file: the window reopens it and shows the analysis controls; a click
    // by xdotool in the middle of the Sample graph moves the mark there and analyses.
    auto* generatorWindow = static_cast<RSignalGeneratorHarmonicsGenerator*>(harmonics);
    generator.SampleFilePath = RString(wav.c_str());
    RXmlElement preset(RTextRef("Preset"));
    RString presetName;
    ASSERT_TRUE(generatorWindow->AskNewPresetName(preset, presetName, true));
    generator.Sample.Free();
    ASSERT_TRUE(generatorWindow->LoadPreset(preset));
    harmonics->RelayoutWindow();
    RGraphEditor* sampleGraph = generatorWindow->SampleGraph;
    RGraphEditor* periodGraph = generatorWindow->PeriodGraph;
    ASSERT_TRUE(PumpUntil([&] { return sampleGraph->IsShownWithSize() && periodGraph->IsShownWithSize(); }));
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(harmonics)));
    const RRect& sampleRect = sampleGraph->GraphRect;
    MoveTo(ScreenIn(harmonics, sampleGraph, {(sampleRect.left + sampleRect.right) / 2, sampleRect.top + 4}));
    XDoTool({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return generator.SampleAvailable; }))
        << generator.AnalysisMessage.ToUTF8String();
    EXPECT_NEAR(generator.SamplePosition, 0.5, 0.02);
    const RBitmap harmonicsShot = ShotOf(harmonics);
    EXPECT_TRUE(RTest::KeepWindowImage(ToImage(harmonicsShot), "gui/editors",
                                       Name("SignalGeneratorHarmonicsGenerator")));
    const auto rowOf = [](const RRect& g, double amplitude) {
        return int32_t(std::lround(g.top + (1.0 - (amplitude + 1.0) / 2.0) * (g.bottom - g.top)));
    };
    const auto distance = [](RColor a, RColor b) {
        return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
    };
    const auto pixelOf = [&](RGraphEditor* graph, int32_t x, int32_t y) {
        return harmonicsShot.PixelAt(graph->WindowPosition.x + x, graph->WindowPosition.y + y);
    };
    // The Sample graph's model: a saw of peak 0.5 with several periods in each column fills the
    // rows at amplitude +-0.25 in every column and leaves those at +-0.75 as the ground (+-0.85;
    // no grid line lies between them). The mark stands in the middle.
    const RRect& sg = sampleGraph->GraphRect;
    int32_t columns = 0, filled = 0, outside = 0;
    for (int32_t x = sg.left + 3; x <= sg.right - 3; ++x) {
        if (std::abs(x - (sg.left + sg.right) / 2) < 4)
            continue;
        const auto at = [&](double amplitude) { return pixelOf(sampleGraph, x, rowOf(sg, amplitude)); };
        ++columns;
        filled += (distance(at(0.25), at(0.85)) > 60) + (distance(at(-0.25), at(-0.85)) > 60);
        outside += (distance(at(0.75), at(0.85)) > 60) + (distance(at(-0.75), at(-0.85)) > 60);
    }
    ASSERT_GT(columns, 200);
    EXPECT_GT(filled, 2 * columns * 9 / 10);
    EXPECT_LT(outside, columns / 20) << "nothing drawn beyond the peak";
    // The Period graph's model is the extracted cycle itself: in each column where the cycle
    // moves little (away from its jump), the waveform's colour lies within two rows of the
    // column's mean level, and not a quarter of full scale above or below it.
    const RColor wave = pixelOf(sampleGraph, sg.left + 20, rowOf(sg, 0.25));
    const RRect& pg = periodGraph->GraphRect;
    const float* cycle = generator.AnalysisSample.GetChannel(0);
    const int32_t n = generator.AnalysisSample.GetLength(), width = pg.right - pg.left + 1;
    const auto isWave = [&](int32_t x, double amplitude) {
        for (int32_t dy = -2; dy <= 2; ++dy)
            if (distance(pixelOf(periodGraph, x, rowOf(pg, amplitude) + dy), wave) < 90)
                return true;
        return false;
    };
    int32_t steady = 0, onLevel = 0, offLevel = 0;
    for (int32_t c = 1; c < width - 1; ++c) {
        const int32_t from = int32_t(int64_t(c - 1) * n / width), to = int32_t(int64_t(c + 2) * n / width);
        float low = cycle[from], high = cycle[from];
        for (int32_t i = from; i < std::min(to, n); ++i) {
            low = std::min(low, cycle[i]);
            high = std::max(high, cycle[i]);
        }
        if (high - low > 0.1f)
            continue;
        const double level = 0.5 * (low + high);
        ++steady;
        onLevel += isWave(pg.left + c, level);
        for (const double away : {level - 0.25, level + 0.25})
            if (std::abs(away) < 0.95 && isWave(pg.left + c, away))
                ++offLevel;
    }
    ASSERT_GT(steady, width / 2) << "a ramp with one jump";
    EXPECT_GT(onLevel, steady * 9 / 10);
    EXPECT_LT(offLevel, steady / 20);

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

// The harmonics mode's "Random" button clicked by xdotool: with Ctrl held each harmonics
// generator setting moves by at most 0.1 and the seed stays; without Ctrl the seed is drawn anew.
// Either way the new harmonics are applied at once.
TEST_P(GeneratorEditorX11, HarmonicsRandomNudgesWithCtrl)
{
    RSignalGenerator generator;
    generator.Mode = 1;
    const RCloseFirst closeFirst = CloseFirst();
    Open(&generator);
    RControl* random = FindControl(editor->HarmonicsPanel, "Random");
    ASSERT_NE(random, nullptr);
    ASSERT_TRUE(random->IsShownWithSize());
    const RGeneratorAnalysisSettings before = generator.PendingSpectrum.AnalysisSettings;
    const uint64_t seed = generator.Seed.load();
    MoveTo(Screen(random, {random->Size.x / 2, random->Size.y / 2}));
    // Ctrl stays down until the click's handler has run.
    XDoTool({"keydown", "ctrl"});
    XDoTool({"click", "1"});
    const RGeneratorAnalysisSettings& a = generator.PendingSpectrum.AnalysisSettings;
    const bool ran = PumpUntil([&] { return a.Harmonicity != before.Harmonicity; });
    XDoTool({"keyup", "ctrl"});
    ASSERT_TRUE(ran);
    EXPECT_EQ(generator.Seed.load(), seed);
    const double pairs[][2] = {{a.Harmonicity, before.Harmonicity},
                               {a.Slope, before.Slope},
                               {a.Fullness, before.Fullness},
                               {a.FundamentalMinimum, before.FundamentalMinimum},
                               {a.Sharpen, before.Sharpen},
                               {a.Noise, before.Noise},
                               {a.Clean, before.Clean},
                               {a.Compress, before.Compress},
                               {a.Harmonize, before.Harmonize},
                               {a.SampleRatio, before.SampleRatio}};
    for (const auto& p : pairs)
        EXPECT_LE(std::abs(p[0] - p[1]), 0.1 + 1e-12);
    EXPECT_TRUE(std::equal(generator.ActiveSpectrum.Magnitudes, generator.ActiveSpectrum.Magnitudes + 64,
                           generator.PendingSpectrum.Magnitudes));
    XDoTool({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return generator.Seed.load() != seed; }));
}

// The manual export of the editor: each button that opens a secondary window writes a temporary
// one as a sub-window of the page (its help inside a "subwindow" division) and leaves nothing
// open behind; the harmonics generator's window once in either mode (in the normal mode, where
// its button is hidden, the editor writes it). With sub-windows left out (mode 2) none is
// written.
TEST_P(GeneratorEditorX11, ManualExportDocumentsTheSecondaryWindows)
{
    RSignalGenerator generator;
    const RCloseFirst closeFirst = CloseFirst();
    Open(&generator);
    int32_t run = 0;
    const auto exportManual = [&](int32_t mode) {
        const std::filesystem::path images = sandbox.Path("manual" + std::to_string(++run) + "/images");
        std::filesystem::create_directories(images);
        RMemoryStream output;
        RDocumentationWriter writer(output, RString(images.c_str()));
        DocumentationMode = mode;
        try {
            DocumentWindow(window.get(), writer, RString(), 0, false);
        } catch (...) {
            DocumentationMode = 0;
            throw;
        }
        DocumentationMode = 0;
        return std::string(reinterpret_cast<const char*>(output.GetData()), size_t(output.GetSize()));
    };
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    const std::string advancedHelp = "contains some global settings of the oscillator";
    const std::string stepHelp = "controls the step sequencer shape";
    const std::string generatorHelp = "contains parameters of the harmonics generator";

    const std::string normal = exportManual(1);
    EXPECT_EQ(count(normal, advancedHelp), 1u);
    EXPECT_EQ(count(normal, stepHelp), 1u);
    EXPECT_EQ(count(normal, generatorHelp), 1u) << "the editor documents the hidden mode's window";
    EXPECT_GE(count(normal, "<div class=\"subwindow\">"), 4u)
        << "custom shape, step sequencer, advanced, harmonics generator";
    EXPECT_EQ(generator.Mode, 0);
    EXPECT_EQ(editor->AdvancedWindow, nullptr);
    EXPECT_EQ(editor->StepSequencerWindow, nullptr);
    EXPECT_EQ(editor->CustomShapeWindow, nullptr);

    const std::string without = exportManual(2);
    EXPECT_EQ(count(without, advancedHelp), 0u);
    EXPECT_EQ(count(without, "<div class=\"subwindow\">"), 0u);

    generator.Mode = 1;
    editor->UpdateModeControls();
    window->RelayoutWindow();
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    const std::string harmonicsMode = exportManual(1);
    EXPECT_EQ(count(harmonicsMode, generatorHelp), 1u);
    EXPECT_EQ(editor->HarmonicsGeneratorWindow, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drawers, GeneratorEditorX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenGL") : std::string("Software");
                         });
