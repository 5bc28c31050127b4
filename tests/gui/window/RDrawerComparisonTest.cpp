// One test card painted by both drawers into real windows of the X11 window service (the software
// drawer with "Enable" 0, the OpenGL drawer on Mesa with "Enable" 1) and read back from the X
// server with xwd: outside the documented differences of the scene, every cell of the card and
// the card as a whole stay within a per-channel mean difference of 2 levels. The two pictures and their
// difference are kept as PNGs in the build folder (artefacts/drawer-comparison).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/window/RControl.h"
#include "gui/window/RDrawerComparisonScene.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformThread.h"
#include "support/RGuiWait.h"
#include "support/RMessageCapture.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using RTest::RDrawerComparisonScene;

namespace {

// The control that paints the card over its whole window.
struct SceneControl : RControl {
    SceneControl(RControl* parent, RDrawerComparisonScene& scene)
        : RControl(parent, RString("Scene")), scene(scene)
    {
        Size = {RDrawerComparisonScene::kWidth, RDrawerComparisonScene::kHeight};
    }
    void PaintContent() override
    {
        ++paints;
        scene.Paint(*RWindowPainter::GetCurrentDrawer(), WindowPosition);
    }
    RDrawerComparisonScene& scene;
    int32_t paints = 0;
};

struct DrawerComparison : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        if (!RTest::HasTool("xwd"))
            GTEST_SKIP() << "xwd missing";
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        ClearNativeMessages();
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        windows.clear();
        ClearNativeMessages();
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
    }
    // A shown window at x of the card's size, painted once with the drawer "Enable" chooses.
    RControl* NewSceneWindow(int32_t x, int32_t enable)
    {
        RGlobalGUISettings::enable = enable;
        const RPoint size{RDrawerComparisonScene::kWidth, RDrawerComparisonScene::kHeight};
        auto window = std::make_unique<RControl>(&root, RString("Window"));
        window->Context = &module;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->CreateWindowWithOwner(RString("Card"), true, {x, 10}, size, nullptr, false);
        window->Position = {x, 10};
        window->Size = size;
        auto* card = new SceneControl(window.get(), scene);
        window->Set(RControl::Visible, true);
        window->RelayoutWindow();
        service.Show(window.get());
        window->Set(RControl::Active, true);
        EXPECT_TRUE(PumpUntil([&] { return card->paints > 0; }));
        // Everything queued (the show's exposures) painted too.
        PumpUntil([&] { return !HasNativeUpdateRect(Native(window.get())); });
        SyncNativeDisplay();
        windows.push_back(std::move(window));
        return windows.back().get();
    }
    static RNativeWindow Native(RControl* window) { return RWin32WindowSystemX11::FindData(window)->window; }
    bool PumpUntil(const std::function<bool()>& done) { return RTest::PumpNativeUntil(done); }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RControl root;
    RDrawerComparisonScene scene;
    std::vector<std::unique_ptr<RControl>> windows;
};

// Per-channel mean absolute differences over a rectangle.
std::array<double, 3> MeanDifference(const RTest::RWindowImage& a, const RTest::RWindowImage& b,
                                     const RRect& r)
{
    std::array<double, 3> sums{};
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            for (int c = 0; c < 3; ++c)
                sums[size_t(c)] += std::abs(int32_t((p >> (8 * c)) & 0xFF) - int32_t((q >> (8 * c)) & 0xFF));
        }
    const double count = double(r.right - r.left + 1) * double(r.bottom - r.top + 1);
    for (double& sum : sums)
        sum /= count;
    return sums;
}

double Largest(const std::array<double, 3>& values)
{
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

TEST_F(DrawerComparison, BothDrawersPaintTheTestCardAlikeOutsideTheDocumentedDifferences)
{
    RTest::RMessageCapture capture;
    RControl* software = NewSceneWindow(10, 0);
    RControl* opengl = NewSceneWindow(640, 1);
    ASSERT_FALSE(RWin32WindowSystemX11::FindData(software)->openGLDrawer);
    RWin32WindowData* glData = RWin32WindowSystemX11::FindData(opengl);
    ASSERT_TRUE(glData->openGLDrawer && glData->openGLDrawer->HasContext())
        << "no OpenGL window: " << testing::PrintToString(capture.Texts());
    ASSERT_TRUE(scene.HasText()) << "fonts-dejavu-core is needed for the card's text";

    RTest::RWindowImage softwareImage, openglImage;
    std::string error;
    ASSERT_TRUE(RTest::CaptureWindow(Native(software), softwareImage, error)) << error;
    ASSERT_TRUE(RTest::CaptureWindow(Native(opengl), openglImage, error)) << error;
    ASSERT_EQ(softwareImage.width, RDrawerComparisonScene::kWidth);
    ASSERT_EQ(openglImage.width, RDrawerComparisonScene::kWidth);
    ASSERT_EQ(softwareImage.height, RDrawerComparisonScene::kHeight);
    ASSERT_EQ(openglImage.height, RDrawerComparisonScene::kHeight);

    // The artefacts: both pictures and their difference, amplified four times.
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "artefacts" / "drawer-comparison";
    std::filesystem::create_directories(folder);
    RTest::RWindowImage difference = softwareImage;
    for (size_t i = 0; i < difference.pixels.size(); ++i) {
        uint32_t pixel = 0;
        for (int c = 0; c < 3; ++c) {
            const int32_t d = std::abs(int32_t((softwareImage.pixels[i] >> (8 * c)) & 0xFF) -
                                       int32_t((openglImage.pixels[i] >> (8 * c)) & 0xFF));
            pixel |= uint32_t(std::min(255, 4 * d)) << (8 * c);
        }
        difference.pixels[i] = pixel;
    }
    EXPECT_TRUE(RTest::SaveWindowImagePng(softwareImage, (folder / "software.png").string()));
    EXPECT_TRUE(RTest::SaveWindowImagePng(openglImage, (folder / "opengl.png").string()));
    EXPECT_TRUE(RTest::SaveWindowImagePng(difference, (folder / "difference.png").string()));

    const std::vector<RDrawerComparisonScene::Region> documented =
        RDrawerComparisonScene::DocumentedDifferences();
    const auto explained = [&](const RRect& area) {
        return std::any_of(documented.begin(), documented.end(),
                           [&](const RDrawerComparisonScene::Region& region) {
                               return !region.rect.Intersected(area).IsEmpty();
                           });
    };
    // Every documented difference stays within what its reason allows.
    for (const RDrawerComparisonScene::Region& region : documented)
        EXPECT_LE(Largest(MeanDifference(softwareImage, openglImage, region.rect)), region.allowedMean)
            << region.reason;
    // Every other cell of the card (one subject each) is within 2 levels on average in every
    // channel, and so is all of the card outside the documented cells.
    std::array<double, 3> sum{};
    double area = 0;
    for (const RRect& cell : RDrawerComparisonScene::Cells()) {
        if (explained(cell))
            continue;
        const std::array<double, 3> mean = MeanDifference(softwareImage, openglImage, cell);
        EXPECT_LE(Largest(mean), 2.0) << "unexplained difference in the cell " << cell.left << ", "
                                      << cell.top << " - " << cell.right << ", " << cell.bottom;
        const double size = double(cell.right - cell.left + 1) * double(cell.bottom - cell.top + 1);
        for (size_t c = 0; c < 3; ++c)
            sum[c] += mean[c] * size;
        area += size;
    }
    for (double channel : sum)
        EXPECT_LE(channel / area, 2.0);
    // No part of a cell hides a local fault: every 10 x 10 block outside the documented cells is
    // within 6 levels on average (the software drawer's mixes divide by 256 and truncate, so the
    // inside of a translucent Modulate disc comes out about 2 levels darker; an edge convention
    // moves single pixels).
    for (int32_t top = 0; top < RDrawerComparisonScene::kHeight; top += 10)
        for (int32_t left = 0; left < RDrawerComparisonScene::kWidth; left += 10) {
            const RRect block{left, top, left + 9, top + 9};
            if (!explained(block)) {
                EXPECT_LE(Largest(MeanDifference(softwareImage, openglImage, block)), 6.0)
                    << "local difference in the block at " << left << ", " << top;
            }
        }
    EXPECT_TRUE(capture.Texts().empty()) << testing::PrintToString(capture.Texts());
}
