// The spectrum analyzer's display in a real window on a private Xvfb, with both drawers: the
// default analyzer fed pink noise made by sox shows its curve (line over fill where the layer's
// model puts it), bars, colour-value strips, a comparison curve and a sonogram of a sine sweep
// (also made by sox); a wheel turn over the plot zooms the frequency axis and the analyzer's
// stored "Zoom" follows. Screenshots kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSpectrumAnalyzerDisplay.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

constexpr RColor kGround = RColor::FromRGB(0, 0, 0, 255);

using AnalyzerStyle = RStyleTest::ReadyStyle;

struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
    }
};

// Counts the editor's paints.
struct PaintCounter : REventReceiver {
    void OnPaint(const RControlPayload&) { ++paints; }
    int paints = 0;
};

bool IsGround(RColor c)
{
    return c.red < 8 && c.green < 8 && c.blue < 8;
}

struct SpectrumX11 : testing::TestWithParam<int32_t> {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("sox");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam();
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        window = std::make_unique<Ground>(&root, RString("Editor"));
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Analyzer"), true, {40, 40}, {560, 340}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {560, 340};
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {10, 10};
        editor->Size = {540, 320};
        // No grid: above a curve lies the ground.
        editor->Options[1] =
            uint8_t(editor->Options[1] & ~(RGraphEditor::kGridVertical | RGraphEditor::kGridHorizontal));
        analyzer.AttachedDisplays = 1;
        analyzer.ChannelDisplays[0].Peaks = false;
        analyzer.ChannelDisplays[0].ShowColorValues = false;
        analyzer.Setup(48000.0, true);
        display = std::make_unique<RSpectrumAnalyzerDisplay>(analyzer);
        display->Attach(*editor);
        editor->OnBeforePaint.Connect(&counter, &PaintCounter::OnPaint);
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        display.reset();
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    void Show()
    {
        RWindows::Get().suppressionDeadline = 0;
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        window->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    // sox's signal of the effect, 48 kHz mono floats.
    std::vector<float> Sox(const std::vector<std::string>& synth)
    {
        const std::string path = sandbox.Path("signal.raw").string();
        std::vector<std::string> argv{"sox", "-n",  "-r", "48000", "-c",
                                      "1",   "-b",  "32", "-e",    "floating-point",
                                      "-t",  "raw", path, "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        EXPECT_EQ(RTest::RunTool(argv).exitCode, 0);
        std::ifstream in(path, std::ios::binary);
        std::vector<float> samples;
        float v;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v))
            samples.push_back(v);
        return samples;
    }
    void Feed(const float* samples, int32_t n)
    {
        for (int32_t at = 0; at + 512 <= n; at += 512) {
            const float* channels[1] = {samples + at};
            analyzer.FeedAudio(channels, channels, channels, 512, 1);
        }
    }
    // Repaints and captures once the layer has painted after the change.
    void Capture(RBitmap& shot, const std::string& name)
    {
        editor->Invalidate();
        const int before = counter.paints;
        EXPECT_TRUE(PumpUntil([&] { return counter.paints > before && editor->TakeWindowScreenshot(shot); }));
        RTest::RWindowImage image;
        image.width = shot.GetWidth();
        image.height = shot.GetHeight();
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                image.pixels.push_back(RTest::ToRgb(shot.PixelAt(x, y)));
        EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", name + (GetParam() ? "GL" : "")));
    }
    RColor At(const RBitmap& shot, int32_t x, int32_t y) const
    {
        return shot.PixelAt(editor->WindowPosition.x + x, editor->WindowPosition.y + y);
    }
    // The pixel row of a curve layer's column, from the layer's own display curve.
    static int32_t CurveY(const RSpectrumCurveLayer& layer, int32_t x)
    {
        return int32_t(std::lrint(layer.ToPixelY(std::clamp(layer.Sample(layer.FromPixelX(x)), 0.0, 1.0))));
    }
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
        while (PumpNativeOnce()) {
        }
        RWindows::Get().OnTimer();
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    AnalyzerStyle style;
    RControl root;
    std::unique_ptr<Ground> window;
    RGraphEditor* editor = nullptr;
    RSpectrumAnalyzer analyzer;
    std::unique_ptr<RSpectrumAnalyzerDisplay> display;
    PaintCounter counter;
};

}  // namespace

TEST_P(SpectrumX11, CurvesBarsStripsComparisonAndSonogramShowWhereTheirModelsPutThem)
{
    Show();
    const std::vector<float> pink = Sox({"2", "pinknoise", "vol", "0.5"});
    ASSERT_GT(pink.size(), 48000u);
    Feed(pink.data(), int32_t(pink.size()));
    const RRect g = editor->GraphRect;
    RSpectrumCurveLayer& curve = display->ChannelLayers[0];

    // The curve: lit just below the model's row (line and fill), the ground a few rows above.
    RBitmap shot;
    Capture(shot, "SpectrumCurve");
    ASSERT_TRUE(curve.Flags & RGraphLayer::kVisible);
    int checked = 0;
    for (int32_t x = g.left + 20; x < g.right - 20; x += 25) {
        const int32_t y = CurveY(curve, x);
        if (y - 6 <= g.top || y + 4 >= g.bottom)
            continue;
        ++checked;
        EXPECT_FALSE(IsGround(At(shot, x, y + 3))) << x << ", " << y;
        EXPECT_TRUE(IsGround(At(shot, x, y - 6))) << x << ", " << y;
    }
    EXPECT_GE(checked, 5);
    const RColor plain = At(shot, (g.left + g.right) / 2, g.bottom - 2);

    // Colour values: the bottom strip changes the plot's lowest rows.
    analyzer.ChannelDisplays[0].ShowColorValues = true;
    Capture(shot, "SpectrumStrips");
    EXPECT_FALSE(At(shot, (g.left + g.right) / 2, g.bottom - 2) == plain);

    // Bars: thirty, with a ground column between bar 10 and bar 11.
    analyzer.ChannelDisplays[0].ShowColorValues = false;
    analyzer.ViewType = 1;
    Capture(shot, "SpectrumBars");
    const int32_t edge = int32_t(std::lrint(curve.ToPixelX(10.0 / 30)));
    EXPECT_TRUE(IsGround(At(shot, edge + 1, g.bottom - 3)));
    EXPECT_FALSE(IsGround(At(shot, edge - 3, g.bottom - 3)));
    analyzer.ViewType = 0;

    // A comparison curve alone: a falling line in the comparison's red.
    analyzer.ChannelEnabled[0] = false;
    analyzer.ComparisonEnable = true;
    for (int32_t i = 0; i < RSpectrumAnalyzer::kCurvePoints; ++i)
        analyzer.ComparisonCurve[i] = float(std::pow(10.0, -2.0 * i / 1023.0));  // 0 .. -40 dB
    analyzer.Setup(48000.0, true);
    Capture(shot, "SpectrumComparison");
    const int32_t x = (g.left + g.right) / 2;
    const int32_t y = CurveY(display->ComparisonLayer, x);
    const RColor line = At(shot, x, y);
    EXPECT_GT(line.red, 60);
    EXPECT_LT(line.green, line.red / 2);
    EXPECT_TRUE(IsGround(At(shot, x, y - 6)));
    analyzer.ComparisonEnable = false;

    // The sonogram of a sweep from 200 Hz to 2 kHz: its newest rows are brightest near 2 kHz.
    analyzer.SonogramEnabled = true;
    analyzer.Setup(48000.0, true);
    Capture(shot, "SpectrumSonogramEmpty");
    const std::vector<float> sweep = Sox({"1", "sine", "200-2000"});
    for (size_t at = 0; at + 4800 <= sweep.size(); at += 4800) {
        Feed(sweep.data() + at, 4800);
        Capture(shot, "SpectrumSonogram");
    }
    Capture(shot, "SpectrumSonogram");
    const auto column = [&](double hertz) {
        return int32_t(std::lrint(curve.ToPixelX((std::log10(hertz) - std::log10(20.0)) / 3.0)));
    };
    const auto brightness = [&](int32_t x) {
        const RColor c = At(shot, x, g.bottom - 2);
        return c.red + c.green + c.blue;
    };
    // Clear of the axis line along the plot's left edge.
    int32_t brightest = g.left + 5;
    for (int32_t x = brightest; x < g.right; ++x)
        if (brightness(x) > brightness(brightest))
            brightest = x;
    EXPECT_GT(brightest, column(1000.0));
    EXPECT_LT(brightest, column(2500.0));
    EXPECT_GT(brightness(brightest), brightness(column(100.0)) + 100);
    EXPECT_GT(display->SonogramLayer.GetRowCount(), 0);

    // A wheel turn over the plot zooms the frequency axis; the stored view follows.
    int32_t sx = 0, sy = 0;
    GetNativeWindowOrigin(Native(), sx, sy);
    XDoTool({"mousemove", std::to_string(sx + editor->WindowPosition.x + (g.left + g.right) / 2),
             std::to_string(sy + editor->WindowPosition.y + (g.top + g.bottom) / 2)});
    XDoTool({"click", "4"});
    ASSERT_TRUE(PumpUntil([&] { return analyzer.Zoom.MaxX - analyzer.Zoom.MinX < 0.9; }));
    EXPECT_NEAR(analyzer.Zoom.MaxX - analyzer.Zoom.MinX, 0.8, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Drawers, SpectrumX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
