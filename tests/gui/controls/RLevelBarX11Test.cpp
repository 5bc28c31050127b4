// A stereo level bar fed at 0.5, painted by the textured style in a real window on a private
// Xvfb: the lower half of each channel shows the segments of its value, the upper half only the
// faint background bar (screenshot kept under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/controls/RLevelBar.h"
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
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using namespace RStyleTest;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
// The captured pixels are compared with these two for exact equality, so both are opaque and
// differ from the ground; a blended pixel would match neither.
constexpr RColor kLow = RColor::FromRGB(40, 200, 40, 255), kHigh = RColor::FromRGB(220, 60, 40, 255);

// The textured style with a plain ground; zone colours 2 and 3 and opaque value bars.
struct BarStyle : FontLibraryHold, RTexturedStyle {
    // Bases are built left to right, so FontLibraryHold exists before RTexturedStyle is
    // constructed and outlives it. The element states are overwritten after LoadDescription, so
    // what is set here is what stays.
    BarStyle()
    {
        SetResources(MakeDescription());
        LoadDescription(nullptr);
        for (RStyleElementState* v : {&WindowElement.image.Normal(), &ControlElement.image.Normal()}) {
            v->present = 1;
            v->op = int32_t(DrawingMode::Copy);
            v->color = kGround;
            v->rectangleColor = RColor::FromRGB(0, 0, 0, 0);
            v->gradient = 0;
            v->cornerType = 0;
            v->lineWidth = 0;
        }
    }
    // Indices 2 and 3 are the ones the fixture puts into ColorIndex1 and ColorIndex2 of its
    // layers; other indices keep the colour of the textured style.
    void GetColor(RColor& out, int32_t n, const RControl* control, uint8_t paintState) const override
    {
        if (n == 2 || n == 3)
            out = n == 2 ? kLow : kHigh;
        else
            RTexturedStyle::GetColor(out, n, control, paintState);
    }
    // Full alpha makes the segments reach the window unmixed with the ground, which the equality
    // check on the pixels depends on.
    int32_t GetMetric(int32_t n) const override
    {
        return n == int32_t(RStyleMetric::BarMeterAlpha) ? 255 : RTexturedStyle::GetMetric(n);
    }
};

struct Ground : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
    }
};

// Packs a colour as 0xRRGGBB and drops alpha, the form image pixels are compared in: kLow (40,
// 200, 40) becomes 0x28C828.
uint32_t Rgb(RColor c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

struct LevelBarX11 : testing::Test {
    // A failed assertion returns from here with ready still false, and TearDown then leaves the
    // global settings and the window service alone. That is why ready is set on the last line.
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        // The service is registered and attached before the window is created, and TearDown
        // removes it only after the window is gone.
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        window = std::make_unique<Ground>(&root, RString("Editor"));
        window->ControlType = int32_t(RStyleElementType::Window);
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Meter"), true, {40, 40}, {80, 240}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {80, 240};
        for (int32_t i = 0; i < 2; ++i) {
            bars[i] = new RLevelBar(window.get(), RString(i ? "Right" : "Left"));
            bars[i]->Position = {20 + 20 * i, 20};
            bars[i]->Size = {16, 201};
            bars[i]->SegmentSize = 4;
            bars[i]->Set(RControl::NoResizabilityClamp, true);
            layers[i].EndValue = 0.5;
            layers[i].Threshold = 0.25;
            layers[i].ColorIndex1 = 2;
            layers[i].ColorIndex2 = 3;
            // The bar gets a pointer to a fixture member, so the layers have to outlive the bars;
            // TearDown resets the window while they still exist.
            bars[i]->Layers.push_back(&layers[i]);
        }
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    BarStyle style;
    RControl root;
    std::unique_ptr<Ground> window;
    RLevelBar* bars[2] = {};
    RTwoZoneBarLayer layers[2];
};

TEST_F(LevelBarX11, AStereoBarFedAtHalfShowsBothZonesInItsLowerHalf)
{
    window->Set(RControl::Visible, true);
    window->Set(RControl::LayoutEnabled, true);
    window->RelayoutWindow();
    service.Show(window.get());
    window->Set(RControl::Active, true);
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));

    // The colour rows of the segments lie one in four, up from the row above the bottom edge:
    // zone 1 up to a quarter of the segments, zone 2 up to half, nothing coloured above.
    auto shows = [&](const RTest::RWindowImage& image) {
        // With a client height difference of 200 there are 50 segments; 12.5 rounds to the even 12
        // for the quarter, and the half is 25. The row at bottom - 1 must be kLow and the one at
        // bottom - 57 kHigh; the two extra segments keep the sample clear of the zone border.
        for (RLevelBar* bar : bars) {
            const int32_t x = bar->WindowPosition.x + bar->ClientRect.left + 5;
            const int32_t bottom = bar->WindowPosition.y + bar->ClientRect.bottom;
            const int32_t segments = (bar->ClientRect.bottom - bar->ClientRect.top) / 4;
            const int32_t quarter = int32_t(std::nearbyint(segments * 0.25));
            const int32_t half = int32_t(std::nearbyint(segments * 0.5));
            if (image.At(x, bottom - 1) != Rgb(kLow) ||
                image.At(x, bottom - 1 - 4 * (quarter + 2)) != Rgb(kHigh))
                return false;
            // Starts at bottom - 105 in that example, one segment clear of the value's end, and
            // steps by 4 to meet the same row of each segment.
            for (int32_t y = bottom - 1 - 4 * (half + 1); y > bottom - 4 * segments; y -= 4)
                if (image.At(x, y) == Rgb(kLow) || image.At(x, y) == Rgb(kHigh))
                    return false;
        }
        return true;
    };
    RTest::RWindowImage image;
    std::string error;
    // Each round gives the controls a timer tick before a fresh capture. A failed capture ends the
    // condition early, so shows is not run on an image that was not filled.
    EXPECT_TRUE(RTest::PumpNativeUntil([&] {
        RWindows::Get().OnTimer();
        return RTest::CaptureWindow(Native(), image, error) && shows(image);
    })) << error;
    // EXPECT_TRUE does not stop the test, so the last captured image is saved even when the
    // colours never matched.
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "gui" / "controls";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(RTest::SaveWindowImagePng(image, (folder / "LevelBarStereo.png").string()));
}

}  // namespace
