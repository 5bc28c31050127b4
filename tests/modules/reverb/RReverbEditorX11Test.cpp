// The reverb's editor parts in a real window on a private Xvfb, with both drawers, while a
// processing thread runs blocks through a module list holding the reverb: the early tap graph
// (stems checked at chosen pixels, a tap dragged by xdotool reaches the next block), the late
// status lines (a green "Ok", a red parser message, written by a designer run made before the
// editor opened), the dynamics level marker, and the "Mid" and "Side" buttons clicked as X
// events. Screenshots kept under test-artefacts/modules/reverb.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../RModuleTestTools.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowPainter.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "modules/reverb/RReverbEditorParts.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using RModuleTest::SetReal;

namespace {

constexpr int32_t kBlock = 256;
constexpr RColor kGround = RColor::FromRGB(16, 20, 28, 255);

using Style = RStyleTest::ReadyStyle;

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

int32_t Distance(uint32_t pixel, RColor colour)
{
    return std::max({std::abs(int32_t((pixel >> 16) & 255) - colour.red),
                     std::abs(int32_t((pixel >> 8) & 255) - colour.green),
                     std::abs(int32_t(pixel & 255) - colour.blue)});
}

struct ReverbEditorX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        list.InitializePlugin();
        list.AddModule(list.FindModule("BReverb"));
        list.Order.Reset(1);
        list.hostSampleRate = 48000.0;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
        reverb = dynamic_cast<RBriskReverbPlugin*>(list.SubPlugins[0]->Plugin.get());
        ASSERT_NE(reverb, nullptr);

        // Three taps per set, at known places.
        RReverbEarlyGenerator& e = reverb->EarlyGenerators[0];
        SetReal(e.ComplexityE, 3.0);
        const double times[3] = {0.2, 0.45, 0.7}, levels[3] = {0.6, -0.4, 0.3};
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t t = 0; t < 3; ++t) {
                SetReal(e.TapTimes[c][t], times[t] + 0.1 * c);
                SetReal(e.TapLevels[c][t], c == 0 ? levels[t] : -levels[t]);
            }
        // A designer run while no editor exists: generator 1 accepts its text, generator 0
        // rejects it.
        RLateReverbGenerator& bad = reverb->LateGenerators[0];
        RLateReverbGenerator& good = reverb->LateGenerators[1];
        good.Late.SetState(true);
        good.Late.NotifyValueChanged();
        bad.AlgorithmL.OnTextEdited(RString("nosuch"));
        good.AlgorithmL.OnTextEdited(RString("reverb"));
        for (int32_t pass = 0; pass < 2; ++pass) {
            reverb->ProcessReset();
            for (RLateReverbGenerator& g : reverb->LateGenerators)
                g.WaitForBuild();
        }
        reverb->ProcessReset();
        ASSERT_TRUE(reverb->StatusChanged.load());

        running = true;
        audio = std::thread([this] { Process(); });

        Attach(GetParam());
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Reverb", {40, 40},
                     {640, 420});
        graph = CreateEarlyTapGraph(*reverb, 0, window.get());
        graph->Position = {10, 10};
        graph->Size = {420, 260};
        status[0] = CreateLateStatusLine(*reverb, 0, window.get());
        status[1] = CreateLateStatusLine(*reverb, 1, window.get());
        for (int32_t i = 0; i < 2; ++i) {
            status[i]->Position = {10, 290 + 30 * i};
            status[i]->Size = {420, 24};
        }
        mid = CreateAuditionButton(*reverb, false, window.get());
        side = CreateAuditionButton(*reverb, true, window.get());
        mid->Position = {450, 10};
        side->Position = {450, 50};
        mid->Size = side->Size = {90, 30};
        marker = new RGraphEditor(window.get(), RString("Dynamics"));
        marker->Position = {450, 100};
        marker->Size = {180, 180};
        reverb->DynamicsStage.LevelMarker.OwnColour = RColor::FromRGB(255, 255, 0, 255);
        marker->AddLayer(&reverb->DynamicsStage.LevelMarker, false);
    }
    void TearDown() override
    {
        running = false;
        if (audio.joinable())
            audio.join();
        Detach();
    }
    // The host's audio thread: noise through the list's block path under its processing lock;
    // after each block the time the block computed tap 1 of set 0 with.
    void Process()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
        std::vector<float> in(kBlock), left(kBlock), right(kBlock);
        while (running) {
            for (float& v : in)
                v = uniform(random);
            float* inputs[4] = {in.data(), in.data(), nullptr, nullptr};
            float* outputs[2] = {left.data(), right.data()};
            RLock& lock = list.GetProcessingLock();
            if (lock.Lock(false, true)) {
                list.ProcessBasicPlugin(inputs, outputs, kBlock);
                builtTime.store(reverb->EarlyGenerators[0].TapTimes[0][1].GetAppliedValue());
                lock.Unlock(true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    RTest::RWindowImage Capture(const std::function<bool(const RTest::RWindowImage&)>& ready)
    {
        RTest::RWindowImage image;
        std::string error;
        EXPECT_TRUE(PumpUntil([&] {
            reverb->ProcessUpdate();
            return RTest::CaptureWindow(Native(), image, error) && ready(image);
        })) << error;
        return image;
    }
    RPoint InWindow(int32_t tap) const
    {
        const RPoint p = reverb->EarlyGenerators[0].TapLayer.PixelOf(tap);
        return {graph->WindowPosition.x + p.x, graph->WindowPosition.y + p.y};
    }
    // Pixels of the status line within 40 of the colour.
    int32_t CountNear(const RTest::RWindowImage& image, int32_t line, RColor colour) const
    {
        int32_t n = 0;
        const RStatic& s = *status[line];
        for (int32_t y = s.WindowPosition.y; y < s.WindowPosition.y + s.Size.y; ++y)
            for (int32_t x = s.WindowPosition.x; x < s.WindowPosition.x + s.Size.x; ++x)
                n += Distance(image.At(x, y), colour) <= 40 ? 1 : 0;
        return n;
    }
    std::string Name() const { return GetParam() ? "OpenGL" : "Software"; }

    Style style;
    RAudioPluginListBase list;
    RBriskReverbPlugin* reverb = nullptr;
    RGraphEditor* graph = nullptr;
    RGraphEditor* marker = nullptr;
    RStatic* status[2] = {nullptr, nullptr};
    RReverbSwitchButton* mid = nullptr;
    RReverbSwitchButton* side = nullptr;
    std::thread audio;
    std::atomic<bool> running{false};
    std::atomic<double> builtTime{-1.0};
};

TEST_P(ReverbEditorX11, TapsStatusLinesAndAuditionButtonsInAWindowOfARunningChain)
{
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    RReverbTapLayer& layer = reverb->EarlyGenerators[0].TapLayer;
    const int32_t zero = graph->WindowPosition.y + int32_t(std::lrint(layer.ToPixelY(0.0)));
    RColor red, green;
    style.GetColor(red, int32_t(RStyleColor::Red), nullptr, 0);
    style.GetColor(green, int32_t(RStyleColor::Green), nullptr, 0);
    // A detector value of 0.25 marks the level 0.5: the middle column of the dynamics graph.
    reverb->DynamicsStage.DetectorLevel.store(0.25);
    // Nothing in this bare window repaints the graph when the published level moves, and an
    // OpenGL window with a kept frame repaints only what was invalidated.
    marker->Invalidate();
    const int32_t markerX = marker->WindowPosition.x + (marker->GraphRect.left + marker->GraphRect.right) / 2;
    const int32_t markerY = marker->WindowPosition.y + (marker->GraphRect.top + marker->GraphRect.bottom) / 2;

    RTest::RWindowImage image = Capture([&](const RTest::RWindowImage& i) {
        return CountNear(i, 0, red) > 10 && CountNear(i, 1, green) > 10 &&
               Distance(i.At(InWindow(0).x, (InWindow(0).y + zero) / 2), RColor::FromRGB(0, 0, 0x80)) <= 8;
    });
    // The stems: tap set 0 in navy, set 1 in green, from the zero line; the plot beside them not.
    for (int32_t tap : {0, 1, 2, 64, 65, 66}) {
        SCOPED_TRACE(tap);
        const RPoint p = InWindow(tap);
        const RColor colour = tap < 64 ? RColor::FromRGB(0, 0, 0x80) : RColor::FromRGB(0, 0x80, 0);
        EXPECT_LE(Distance(image.At(p.x, (p.y + zero) / 2), colour), 8);
        EXPECT_LE(Distance(image.At(p.x, p.y), colour), 8);
        EXPECT_GT(Distance(image.At(p.x + 12, (p.y + zero) / 2), colour), 8);
    }
    // Hidden taps draw nothing.
    EXPECT_FALSE(layer.Points[3].Visible);
    // The status lines: "Status: " then a green "Ok"; the rejected text in red, no green in it.
    EXPECT_EQ(CountNear(image, 1, red), 0);
    EXPECT_EQ(CountNear(image, 0, green), 0);
    EXPECT_EQ(reverb->LateGenerators[0].GetDesignerMessage().ToUTF8String(), "Unknown processor 'nosuch'.");
    EXPECT_FALSE(reverb->StatusChanged.load());
    // The level marker: a yellow line at alpha 100 of 255 (the layer colour's 255 scaled), so the
    // red it adds over the columns it covers sums to 100/255 of what the ground lacks; none a few
    // pixels beside it.
    const int32_t ground = int32_t((image.At(markerX + 8, markerY) >> 16) & 255);
    int32_t added = 0;
    for (int32_t x = markerX - 1; x <= markerX + 1; ++x)
        added += int32_t((image.At(x, markerY) >> 16) & 255) - ground;
    EXPECT_NEAR(added, (255 - ground) * 100 / 255, 12);
    EXPECT_EQ(int32_t((image.At(markerX + 4, markerY) >> 16) & 255), ground);
    EXPECT_TRUE(RTest::KeepWindowImage(image, "modules/reverb", "ReverbEditor" + Name()));

    // Drag tap 1 by 30 pixels right and 20 up through the window service.
    const double time = layer.GetX(1), level = layer.GetY(1);
    const RPoint from = InWindow(1);
    int32_t sx = 0, sy = 0;
    GetNativeWindowOrigin(Native(), sx, sy);
    MoveTo({sx + from.x, sy + from.y});
    XDoTool({"mousedown", "1"});
    for (int step = 1; step <= 2; ++step)
        MoveTo({sx + from.x + 15 * step, sy + from.y - 10 * step});
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return layer.GetPointerState(0).grabbed < 0 && layer.GetX(1) != time; }));
    EXPECT_NEAR(layer.GetX(1), time + 30 * layer.InvScaleX, 1e-9);
    EXPECT_NEAR(layer.GetY(1), level - 20 * layer.InvScaleY, 1e-9);
    // The processing thread's next blocks compute the tap from the new time.
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(builtTime.load() - layer.GetX(1)) < 1e-12; }))
        << builtTime.load();
    const RPoint moved = InWindow(1);
    image = Capture([&](const RTest::RWindowImage& i) {
        return Distance(i.At(moved.x, (moved.y + zero) / 2), RColor::FromRGB(0, 0, 0x80)) <= 8;
    });

    // "Mid" on, then a click on "Side" sent as X events leaves only "Side" on.
    auto click = [&](RControl* button) {
        MoveTo({sx + button->WindowPosition.x + button->Size.x / 2,
                sy + button->WindowPosition.y + button->Size.y / 2});
        XDoTool({"click", "1"});
    };
    click(mid);
    ASSERT_TRUE(PumpUntil([&] { return reverb->Mid.GetState() && mid->IsSwitched(); }));
    click(side);
    ASSERT_TRUE(PumpUntil([&] { return reverb->Side.GetState() && !mid->IsSwitched(); }));
    EXPECT_FALSE(reverb->Mid.GetState());
    EXPECT_TRUE(side->IsSwitched());
    image = Capture([&](const RTest::RWindowImage&) { return true; });
    EXPECT_TRUE(RTest::KeepWindowImage(image, "modules/reverb", "ReverbEditorAudition" + Name()));
}

INSTANTIATE_TEST_SUITE_P(Drawers, ReverbEditorX11, testing::Values(0, 1));

}  // namespace
