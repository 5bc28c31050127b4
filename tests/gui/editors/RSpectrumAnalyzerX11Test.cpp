// The spectrum analyzer's display in a real window on a private Xvfb, with both drawers, fed
// through a running chain: a host thread plays sox-made signals through a modular plug-in whose
// processor's display tap feeds a product analyzer slot holding the default analyzer, as the
// product's block path does, while the window paints. Pink noise shows flat (the default 3 dB per
// octave tilt), its fill and bars in the rainbow where the drawer varies colours, colour-value
// strips, a comparison curve and a sonogram of a sine sweep; a wheel turn over the plot zooms the
// frequency axis and the analyzer's stored "Zoom" follows. Screenshots kept under
// test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RSpectrumAnalyzerDisplay.h"
#include "gui/plugin/product/RProductControlTypes.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RModuleHostTestTools.h"
#include "plugin/RProductDisplays.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

constexpr RColor kGround = RColor::FromRGB(0, 0, 0, 255);
constexpr int32_t kBlock = 512;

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

// Which of red, green and blue clearly leads (0, 1, 2), or -1.
int32_t Leading(RColor c)
{
    const int32_t v[3] = {c.red, c.green, c.blue};
    for (int32_t i = 0; i < 3; ++i)
        if (v[i] > 20 && v[i] > v[(i + 1) % 3] + 12 && v[i] > v[(i + 2) % 3] + 12)
            return i;
    return -1;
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

        // The product's analyzer slot with the default analyzer, shown in this zoomable graph.
        auto slot = std::make_unique<RProductAnalyzer>();
        slot->Analyzer.AttachedDisplays = 1;
        slot->Analyzer.Setup(48000.0, true);
        slot->Curves = std::make_unique<RSpectrumAnalyzerDisplay>(slot->Analyzer);
        slot->Curves->Attach(*editor);
        slot->Display = editor;
        analyzer = &slot->Analyzer;
        display = slot->Curves.get();
        displays.analyzers[0] = std::move(slot);
        editor->OnBeforePaint.Connect(&counter, &PaintCounter::OnPaint);

        // The chain: one processor whose output goes to display tap 0, the analyzer's slot.
        chain.SetBusCounts(1, 1);
        chain.InputNames.assign(1, RString("Input"));
        chain.InitializePlugin();
        chain.hostSampleRate = 48000.0;
        chain.maxBlockSize = kBlock;
        chain.CreateProcessor(0, 0, &RModuleHostTest::kDouble)->FeedbackChannel = 0;
        chain.Setup();
        chain.productDisplays = &displays;
        displays.enabled.store(true);
        running = true;
        host = std::thread([this] { Play(); });
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        running = false;
        host.join();
        chain.productDisplays = nullptr;
        displays.Clear();
        window.reset();
        chain.ClearProcessors();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    // The host's audio thread: the signal asked for in blocks through the chain's block entry,
    // at about twice real time; a signal played once leaves the chain idle at its end.
    void Play()
    {
        std::vector<float> left(kBlock), right(kBlock);
        const std::vector<float>* current = nullptr;
        size_t at = 0;
        const size_t slots = size_t(chain.GetInputBusCount()) * size_t(std::max(chain.channelStride, 2));
        std::vector<float*> inputs(slots, nullptr), outputs(slots, nullptr);
        while (running) {
            const std::vector<float>* signal = playing.load(std::memory_order_acquire);
            if (signal != current) {
                current = signal;
                at = 0;
            }
            if (current && at + kBlock > current->size() && looping.load())
                at = 0;
            if (current && at + kBlock <= current->size()) {
                float* block = const_cast<float*>(current->data() + at);
                inputs[0] = inputs[1] = block;
                outputs[0] = left.data();
                outputs[1] = right.data();
                chain.ProcessBlock(inputs.data(), outputs.data(), kBlock, nullptr);
                at += kBlock;
                played.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Blocks played of the signal since it was asked for.
    void Start(const std::vector<float>& signal, bool loop)
    {
        looping = loop;
        played = 0;
        playing.store(&signal, std::memory_order_release);
    }
    // A settings change of the analyzer, made as the editor makes it: under the slots' lock, so
    // that no block feeds meanwhile.
    void Change(const std::function<void(RSpectrumAnalyzer&)>& change)
    {
        RLockGuard held(displays.analysisLock);
        change(*analyzer);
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
    // Repaints and captures once the layers have painted after the change.
    void Capture(RBitmap& shot, const std::string& name)
    {
        editor->Invalidate();
        const int before = counter.paints;
        EXPECT_TRUE(PumpUntil([&] { return counter.paints > before && editor->TakeWindowScreenshot(shot); }));
        if (name.empty())
            return;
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
    // The plot column of a frequency over the full 20 Hz .. 20 kHz view.
    int32_t Column(double hertz) const
    {
        return int32_t(
            std::lrint(display->ChannelLayers[0].ToPixelX((std::log10(hertz) - std::log10(20.0)) / 3.0)));
    }
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
        RTest::PumpNativePending();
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
    RProductDisplays displays;
    RSpectrumAnalyzer* analyzer = nullptr;        // the slot's
    RSpectrumAnalyzerDisplay* display = nullptr;  // the slot's
    PaintCounter counter;
    RAudioPluginModular chain;
    std::thread host;
    std::atomic<bool> running{false};
    std::atomic<const std::vector<float>*> playing{nullptr};
    std::atomic<bool> looping{false};
    std::atomic<int32_t> played{0};
};

}  // namespace

TEST_P(SpectrumX11, CurvesBarsStripsComparisonAndSonogramShowWhereTheirModelsPutThem)
{
    Show();
    const std::vector<float> pink = Sox({"2", "pinknoise", "vol", "0.25"});
    ASSERT_GT(pink.size(), 48000u);
    Start(pink, true);
    // A second of noise through the chain, painting meanwhile.
    ASSERT_TRUE(PumpUntil([&] {
        editor->Invalidate();
        return played.load() >= 100;
    }));
    const RRect g = editor->GraphRect;
    RSpectrumCurveLayer& curve = display->ChannelLayers[0];

    // The default look: peak labels and a colour-value strip along the bottom, whose colour (the
    // sonogram palette at the curve's level, over the fill) differs from the fill above it.
    RBitmap shot;
    Capture(shot, "SpectrumDefault");
    ASSERT_TRUE(curve.Flags & RGraphLayer::kVisible);
    const int32_t middle = (g.left + g.right) / 2;
    EXPECT_FALSE(At(shot, middle, g.bottom - 2) == At(shot, middle, g.bottom - 20));

    // Without labels and strip, the curve: lit just below the layer's row (line and fill), the
    // ground a few rows above; the fill reaches the bottom unchanged.
    Change([](RSpectrumAnalyzer& a) {
        a.ChannelDisplays[0].Peaks = false;
        a.ChannelDisplays[0].ShowColorValues = false;
    });
    Capture(shot, "SpectrumCurve");
    EXPECT_TRUE(At(shot, middle, g.bottom - 2) == At(shot, middle, g.bottom - 20));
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
    // Pink noise falls by 3 dB per octave, which the default tilt takes back, and normalising puts
    // the loudest point at 0 dB (the plot's top; 60 dB over its height). The lit columns' tops,
    // averaged over each two octaves from 100 Hz to 16 kHz against the noise's own spread, lie
    // within 7 dB below the top and within 4 dB of each other; untilted they would fall by 6 dB
    // from one band to the next.
    const double rowsPerDecibel = (g.bottom - g.top) / 60.0;
    std::vector<double> bands;
    for (double from : {100.0, 400.0, 1600.0, 6400.0}) {
        double sum = 0;
        int32_t count = 0;
        for (int32_t x = Column(from); x <= Column(std::min(4 * from, 16000.0)); ++x, ++count) {
            int32_t top = g.top;
            while (top < g.bottom && IsGround(At(shot, x, top)))
                ++top;
            sum += (top - g.top) / rowsPerDecibel;
        }
        bands.push_back(sum / count);
        EXPECT_LE(bands.back(), 7.0) << from << " Hz";
    }
    EXPECT_LE(*std::max_element(bands.begin(), bands.end()) - *std::min_element(bands.begin(), bands.end()),
              4.0);
    // The rainbow fill, a third of the way down: red, green, then blue from left to right where
    // the drawer varies a fill's colour (OpenGL), the layer's one colour where it does not.
    const int32_t y = g.top + (g.bottom - g.top) / 3;
    const auto fillAt = [&](double part) { return At(shot, g.left + int32_t(part * (g.right - g.left)), y); };
    const RColor red = fillAt(1.5 / 9), green = fillAt(4.1 / 9), blue = fillAt(6.0 / 9);
    if (GetParam()) {
        EXPECT_EQ(Leading(red), 0) << int(red.red) << " " << int(red.green) << " " << int(red.blue);
        EXPECT_EQ(Leading(green), 1) << int(green.red) << " " << int(green.green) << " " << int(green.blue);
        EXPECT_EQ(Leading(blue), 2) << int(blue.red) << " " << int(blue.green) << " " << int(blue.blue);
    } else {
        EXPECT_FALSE(IsGround(red));
        EXPECT_EQ(red, green);
        EXPECT_EQ(red, blue);
    }

    // Bars: thirty, with a ground column between bar 10 and bar 11, each in its rainbow colour
    // (the gradient at (bar - 1) / 30) near its top with either drawer.
    Change([](RSpectrumAnalyzer& a) { a.ViewType = 1; });
    Capture(shot, "SpectrumBars");
    // The frequency labels below the plot are drawn whole, their last glyph included: the ink of
    // each one spans its measured width (less a pixel of side bearing), where a label measured
    // without its painting borders lost two pixels at each end ("20" read "2C").
    {
        const RFont& font = editor->GetStyles().GetFont(3, editor);  // the axes' small font
        for (const auto& [hertz, label] : {std::pair{100.0, "100"}, std::pair{1000.0, "1k"}, std::pair{10000.0, "10k"}}) {
            SCOPED_TRACE(label);
            const int32_t width = font.GetTextWidth(RString(label)), x = Column(hertz);
            int32_t first = INT32_MAX, last = INT32_MIN;
            for (int32_t y = g.bottom + 2; y < std::min(editor->Size.y, g.bottom + 24); ++y)
                for (int32_t px = x - width; px <= x + width; ++px)
                    if (!IsGround(At(shot, px, y)))
                        first = std::min(first, px), last = std::max(last, px);
            ASSERT_LE(first, last);
            EXPECT_GE(last - first + 1, width - 1);
        }
    }
    const int32_t edge = int32_t(std::lrint(curve.ToPixelX(10.0 / 30)));
    EXPECT_TRUE(IsGround(At(shot, edge + 1, g.bottom - 3)));
    EXPECT_FALSE(IsGround(At(shot, edge - 3, g.bottom - 3)));
    for (const auto& [bar, leading] : {std::pair{6, 0}, std::pair{14, 1}, std::pair{21, 2}}) {
        const double middle = (bar - 0.5) / 30;
        const int32_t x = int32_t(std::lrint(curve.ToPixelX(middle)));
        const int32_t top = int32_t(std::lrint(curve.ToPixelY(std::clamp(curve.Sample(middle), 0.0, 1.0))));
        const RColor c = At(shot, x, top + 4);
        EXPECT_EQ(Leading(c), leading)
            << "bar " << bar << ": " << int(c.red) << " " << int(c.green) << " " << int(c.blue);
    }
    Change([](RSpectrumAnalyzer& a) { a.ViewType = 0; });

    // A comparison curve alone: a falling line in the comparison's red.
    Change([](RSpectrumAnalyzer& a) {
        a.ChannelEnabled[0] = false;
        a.ComparisonEnable = true;
        for (int32_t i = 0; i < RSpectrumAnalyzer::kCurvePoints; ++i)
            a.ComparisonCurve[i] = float(std::pow(10.0, -2.0 * i / 1023.0));  // 0 .. -40 dB
        a.Setup(48000.0, true);
    });
    Capture(shot, "SpectrumComparison");
    const int32_t yc = CurveY(display->ComparisonLayer, middle);
    const RColor line = At(shot, middle, yc);
    EXPECT_GT(line.red, 60);
    EXPECT_LT(line.green, line.red / 2);
    EXPECT_TRUE(IsGround(At(shot, middle, yc - 6)));

    // The sonogram of a sweep from 200 Hz to 2 kHz played once through the chain, painted as it
    // plays: its newest rows are brightest near 2 kHz.
    Change([](RSpectrumAnalyzer& a) {
        a.ComparisonEnable = false;
        a.SonogramEnabled = true;
        a.Setup(48000.0, true);
    });
    Capture(shot, "SpectrumSonogramEmpty");
    const std::vector<float> sweep = Sox({"1", "sine", "200-2000", "vol", "0.5"});
    Start(sweep, false);
    ASSERT_TRUE(PumpUntil([&] {
        editor->Invalidate();
        return played.load() >= int32_t(sweep.size()) / kBlock;
    }));
    Capture(shot, "");
    Capture(shot, "SpectrumSonogram");
    const auto brightness = [&](int32_t x) {
        const RColor c = At(shot, x, g.bottom - 2);
        return c.red + c.green + c.blue;
    };
    // Clear of the axis line along the plot's left edge.
    int32_t brightest = g.left + 5;
    for (int32_t x = brightest; x < g.right; ++x)
        if (brightness(x) > brightness(brightest))
            brightest = x;
    EXPECT_GT(brightest, Column(1000.0));
    EXPECT_LT(brightest, Column(2500.0));
    EXPECT_GT(brightness(brightest), brightness(Column(100.0)) + 100);
    EXPECT_GT(display->SonogramLayer.GetRowCount(), 0);

    // A wheel turn over the plot zooms the frequency axis; the stored view follows.
    int32_t sx = 0, sy = 0;
    GetNativeWindowOrigin(Native(), sx, sy);
    XDoTool({"mousemove", std::to_string(sx + editor->WindowPosition.x + (g.left + g.right) / 2),
             std::to_string(sy + editor->WindowPosition.y + (g.top + g.bottom) / 2)});
    XDoTool({"click", "4"});
    ASSERT_TRUE(PumpUntil([&] { return analyzer->Zoom.MaxX - analyzer->Zoom.MinX < 0.9; }));
    EXPECT_NEAR(analyzer->Zoom.MaxX - analyzer->Zoom.MinX, 0.8, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Drawers, SpectrumX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });
