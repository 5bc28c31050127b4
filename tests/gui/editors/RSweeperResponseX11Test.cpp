// The Sweeper's response graph in a real window on a private Xvfb, with both drawers, while a
// processing thread runs blocks through the module under its processing lock: with "LP 12" at
// 1 kHz the curve is checked at chosen pixels of the 1 kHz and 10 kHz columns, then the host moves
// the cutoff and the next repaint moves the curve. Screenshots kept under test-artefacts/gui/editors.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RWindowPainter.h"
#include "modules/RModuleTestTools.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "modules/filtermodulation/RSweeperPlugin.h"
#include "modules/filtermodulation/VisualizerResponseGraph.h"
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

struct SweeperGraphX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        module = RModuleTest::MakeBasicModule<RSweeperPlugin>(2, 48000.0, kBlock);
        RSweeperFilterParameters& f = module->Filters[0];
        f.FilterEnabled.SetState(true);
        f.Type.GetValue().SetIndex(1);   // "LP 12"
        RModuleTest::SetReal(f.F, 3.0);  // 1 kHz
        RModuleTest::SetReal(f.FRange, 0.0);
        module->SetResetPending();
        if (module->ConsumeResetPending())
            module->ProcessReset();
        running = true;
        audio = std::thread([this] { Process(); });
        Attach(GetParam());
        CreateWindow(std::make_unique<Ground>(&root, RString("Editor")), style, "Sweeper", {40, 40},
                     {560, 340});
        editor = new RGraphEditor(window.get(), RString("Graph"));
        editor->Position = {10, 10};
        editor->Size = {540, 320};
        layer.owner = module.get();
        editor->AddLayer(&layer, true);
    }
    void TearDown() override
    {
        running = false;
        if (audio.joinable())
            audio.join();
        Detach();
    }
    void Process()
    {
        std::vector<float> in(kBlock, 0.1f), left(kBlock), right(kBlock);
        float* inputs[4] = {in.data(), in.data(), nullptr, nullptr};
        float* outputs[2] = {left.data(), right.data()};
        while (running) {
            {
                RLockGuard guard(&module->GetProcessingLock());
                if (module->ConsumeResetPending())
                    module->ProcessReset();
                module->ProcessBasicPlugin(inputs, outputs, kBlock);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    RPoint InWindow(double hz, double db) const
    {
        return {editor->WindowPosition.x + int32_t(std::lrint(layer.ToPixelX(std::log(hz)))),
                editor->WindowPosition.y + int32_t(std::lrint(layer.ToPixelY(db)))};
    }
    int32_t Brightness(const RTest::RWindowImage& image, RPoint p) const
    {
        const uint32_t c = image.At(p.x, p.y);
        return int32_t((c >> 16) & 255) + int32_t((c >> 8) & 255) + int32_t(c & 255);
    }
    std::string Name() const { return GetParam() ? "OpenGL" : "Software"; }
    // The response in dB at hz of the "LP 12" section the last block's settings design.
    double Expected(double hz)
    {
        RSweeperFilterSettings settings;
        {
            RLockGuard guard(&module->GetProcessingLock());
            settings = module->Visualizers[0].filterSettings[0];
        }
        RSweeperFilterSlot slot;
        slot.SetType(1);
        slot.block->Setup(settings);
        const RBiquad& b = static_cast<RSweeperBiquadBlock*>(slot.block)->section;
        const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / 48000.0);
        const std::complex<double> h =
            (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 - b.negA1 * z - b.negA2 * z * z);
        return 20.0 * std::log10(std::abs(h));
    }

    Style style;
    std::unique_ptr<RSweeperPlugin> module;
    VisualizerResponseGraph layer;
    RGraphEditor* editor = nullptr;
    std::thread audio;
    std::atomic<bool> running{false};
};

TEST_P(SweeperGraphX11, TheCurveShowsLP12AtOneKilohertzAndFollowsTheHostsCutoff)
{
    // The first blocks leave the record before the window paints.
    ASSERT_TRUE(PumpUntil([&] { return module->Visualizers[0].changed.load(); }));
    ShowWindow(true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    RTest::RWindowImage image;
    std::string error;
    double at1k = 0.0, at10k = 0.0;
    ASSERT_TRUE(PumpUntil([&] {
        editor->Invalidate();
        at1k = layer.GetFilterResponseDb(std::log(1000.0));
        at10k = layer.GetFilterResponseDb(std::log(10000.0));
        return layer.fftSize != 0 && RTest::CaptureWindow(Native(), image, error) &&
               Brightness(image, InWindow(1000.0, at1k)) > 300;
    })) << error;
    // The drawn response is the section's at the settings the processing used.
    EXPECT_NEAR(at1k, Expected(1000.0), 0.5);
    EXPECT_NEAR(at10k, Expected(10000.0), 0.5);
    EXPECT_LT(at10k, at1k - 20.0);
    EXPECT_GT(Brightness(image, InWindow(10000.0, at10k)), 300);
    EXPECT_LT(Brightness(image, InWindow(1000.0, at1k + 12.0)), 150);    // above the curve
    EXPECT_GT(Brightness(image, InWindow(10000.0, at10k + 10.0)), 100);  // the fill up to 0 dB
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "SweeperResponse" + Name()));

    // The host moves the cutoff to 4 kHz: the next repaint moves the curve at 1 kHz.
    const double before = at1k;
    {
        // A host write between two blocks: the value applied as the processing reads it.
        RLockGuard guard(&module->GetProcessingLock());
        RModuleTest::SetReal(module->Filters[0].F, std::log10(4000.0));
    }
    ASSERT_TRUE(PumpUntil([&] {
        editor->Invalidate();
        at1k = layer.GetFilterResponseDb(std::log(1000.0));
        return std::fabs(at1k - before) > 2.0 && RTest::CaptureWindow(Native(), image, error) &&
               Brightness(image, InWindow(1000.0, at1k)) > 300;
    })) << error
        << " " << at1k;
    EXPECT_NEAR(at1k, Expected(1000.0), 0.5);
    EXPECT_NEAR(std::pow(10.0, module->Filters[0].F.GetValue().GetValue()), 4000.0, 1.0);
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/editors", "SweeperResponseMoved" + Name()));
}

INSTANTIATE_TEST_SUITE_P(Drawers, SweeperGraphX11, testing::Values(0, 1));

}  // namespace
