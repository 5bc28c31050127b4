// The dynamic equalizer module's shape graph in a real window on a private Xvfb, with both
// drawers, while a processing thread runs blocks through the module under its processing lock:
// the curve and the band points are checked at chosen pixels, then xdotool drags a band point up
// and the band's gain follows the mapping, and the next block the thread processes is built with
// the new gain. Screenshots kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RWindowPainter.h"
#include "modules/RModuleTestTools.h"
#include "modules/equalizer/RDynamicEqPlugin.h"
#include "modules/equalizer/REqualizerGraph.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

constexpr int32_t kBlock = 256;

using Style = RStyleTest::ReadyStyle;

struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, RColor::FromRGB(16, 20, 28, 255), DrawingMode::Copy);
        }
    }
};

struct EngineGraphX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        module = RModuleTest::MakeBasicModule<RDynamicEqPlugin>(2, 48000.0, kBlock);
        REqualizerEngine& engine = module->GetEngine();
        ASSERT_GE(engine.GetBandCount(), 3);
        for (int32_t i = 0; i < engine.GetBandCount(); ++i)
            engine.GetBand(i).Enabled = false;
        Band(0, kEqBandLowShelf, 100.0, 6.0);
        Band(1, kEqBandPeak, 1000.0, -8.0);
        Band(2, kEqBandHighShelf, 8000.0, 4.0);
        engine.MarkUpdatePending();
        running = true;
        audio = std::thread([this] { Process(); });

        Attach(GetParam());
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Dynamic equalizer", {40, 40},
                     {560, 340});
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {10, 10};
        editor->Size = {540, 320};
        graph = std::make_unique<REqualizerGraph>(engine);
        graph->AttachTo(*editor);
    }
    void TearDown() override
    {
        running = false;
        if (audio.joinable())
            audio.join();
        Detach();
        graph.reset();
    }
    void Band(int32_t i, int32_t type, double hz, double gain)
    {
        REqualizerBand& b = module->GetEngine().GetBand(i);
        b.Enabled = true;
        b.Type = type;
        b.X = std::log10(hz);
        b.Y = gain;
        b.Dynamics.Enabled = false;
        b.RefreshAppliedValues();
    }
    // The host's audio thread: noise through the module's block path under its processing lock.
    void Process()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
        std::vector<float> in(kBlock), left(kBlock), right(kBlock);
        while (running) {
            for (float& v : in)
                v = uniform(random);
            float* inputs[4] = {in.data(), in.data(), nullptr, nullptr};
            float* outputs[2] = {left.data(), right.data()};
            RLock& lock = module->GetProcessingLock();
            if (lock.Lock(false, true)) {
                module->ProcessBasicPlugin(inputs, outputs, kBlock);
                // The gain the block's processing band of band 1 was built with.
                const REqualizerEngine& engine = module->GetEngine();
                for (int32_t b = 0; b < engine.GetProcessingBandCount(); ++b)
                    if (engine.GetProcessingBand(b).Band == &module->GetEngine().GetBand(1))
                        builtGain.store(engine.GetProcessingBand(b).GainDb);
                lock.Unlock(true);
                blocks.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    RPoint InWindow(double x, double y) const
    {
        return {editor->WindowPosition.x + int32_t(std::lrint(graph->Bands.ToPixelX(x))),
                editor->WindowPosition.y + int32_t(std::lrint(graph->Bands.ToPixelY(y)))};
    }
    std::string Name() const { return GetParam() ? "OpenGL" : "Software"; }

    Style style;
    std::unique_ptr<RDynamicEqPlugin> module;
    std::unique_ptr<REqualizerGraph> graph;
    RGraphEditor* editor = nullptr;
    std::thread audio;
    std::atomic<bool> running{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<double> builtGain{0.0};
};

TEST_P(EngineGraphX11, CurveAndPointsOnScreenAndADraggedBandReachesTheNextBlock)
{
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    REqualizerEngine& engine = module->GetEngine();
    REqualizerBand& band = engine.GetBand(1);
    RTest::RWindowImage image;
    std::string error;
    const RPoint ground = InWindow(std::log10(1000.0), 20.0);
    const RPoint point = InWindow(band.X, band.Y);
    // The curve at 1 kHz lies at the band's -8 dB (the shelves add little there); the plot
    // above it is ground.
    const double atBand = graph->Curves[0].GetResponse(std::log10(1000.0));
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               image.At(point.x, point.y) != image.At(ground.x, ground.y);
    })) << error;
    EXPECT_NEAR(atBand, -8.0, 0.5);
    // The low shelf's curve at 60 Hz is drawn (white), the area under it filled (light), the plot
    // above it dark; the band point is in its colour.
    auto brightness = [&](RPoint p) {
        const uint32_t c = image.At(p.x, p.y);
        return int32_t((c >> 16) & 255) + int32_t((c >> 8) & 255) + int32_t(c & 255);
    };
    const RPoint shelf = InWindow(std::log10(60.0), graph->Curves[0].GetResponse(std::log10(60.0)));
    EXPECT_GT(brightness(shelf), 500);
    EXPECT_GT(brightness({shelf.x, shelf.y + 15}), 250);
    EXPECT_LT(brightness({shelf.x, shelf.y - 40}), 150);
    EXPECT_GT(brightness(point), 150);
    EXPECT_NE(image.At(point.x, point.y), image.At(shelf.x, shelf.y));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "EqualizerEngineGraph" + Name()));

    // Drag band 1 up by 40 pixels through the window service.
    const double gain = band.Y, frequency = band.X;
    int32_t sx = 0, sy = 0;
    GetNativeWindowOrigin(Native(), sx, sy);
    MoveTo({sx + point.x, sy + point.y});
    XDoTool({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        MoveTo({sx + point.x, sy + point.y - 10 * step});
    XDoTool({"mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return engine.ListenedBand == -1 && band.Y != gain; }));
    EXPECT_NEAR(band.Y, gain - 40 * graph->Bands.InvScaleY, 1e-9);
    EXPECT_EQ(band.X, frequency);
    EXPECT_DOUBLE_EQ(engine.GetBandEditor().GetBlock(1).Gain.GetValue().GetValue(), band.Y);
    // The processing thread's next blocks run with the new gain.
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(builtGain.load() - band.Y) < 1e-9; })) << builtGain.load();
    const RPoint moved = InWindow(band.X, band.Y);
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               image.At(moved.x, moved.y) != image.At(ground.x, ground.y);
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "EqualizerEngineGraphDragged" + Name()));
}

INSTANTIATE_TEST_SUITE_P(Drawers, EngineGraphX11, testing::Values(0, 1));

}  // namespace
