// The first frame a window paints after its layout changed its size, on a private Xvfb, with
// both drawers (software and OpenGL): it must be drawn for the new size at once, its top and
// bottom rows where the window's own content puts them, not for the size the drawer last knew
// (a frame shifted by the difference, with a black band at one edge).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/RColor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
constexpr RColor kTop = RColor::FromRGB(200, 40, 40, 255);
constexpr RColor kBottom = RColor::FromRGB(40, 200, 40, 255);
constexpr int32_t kBand = 4;

// The whole window: a band of kTop rows at its top, one of kBottom at its bottom, the ground
// between; counts its paints and the size each was for.
struct Banded : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        if (drawer == nullptr)
            return;
        RRect all{0, 0, Size.x - 1, Size.y - 1}, top{0, 0, Size.x - 1, kBand - 1},
            bottom{0, Size.y - kBand, Size.x - 1, Size.y - 1};
        drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        drawer->FillRectangle(top, kTop, DrawingMode::Copy);
        drawer->FillRectangle(bottom, kBottom, DrawingMode::Copy);
        ++paints;
        paintedHeight = Size.y;
    }
    int32_t paints = 0;
    int32_t paintedHeight = 0;
};

// The parameter is the drawer: 0 software, 1 OpenGL.
struct WindowResizePaintX11 : testing::TestWithParam<int32_t>, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        Attach(GetParam());
        CreateWindow(std::make_unique<Banded>(&root, RString("Banded")), style, "Resize", {30, 30},
                     {200, 100});
        banded = static_cast<Banded*>(window.get());
    }
    void TearDown() override { Detach(); }

    // Waits for the window's next paint and reads the window back at once, before the GUI can
    // paint again: the image is that one frame.
    void CaptureNextFrame(RTest::RWindowImage& image, int32_t height)
    {
        const int32_t before = banded->paints;
        ASSERT_TRUE(PumpUntil([&] { return banded->paints > before && banded->paintedHeight == height; }));
        RPlatform::SyncNativeDisplay();
        std::string error;
        ASSERT_TRUE(RTest::CaptureWindow(Native(), image, error)) << error;
    }
    // The frame's rows 0 and the last are the bands, the rows just inside them the ground.
    void ExpectBands(const RTest::RWindowImage& image, int32_t height, const std::string& name)
    {
        SCOPED_TRACE(name);
        RTest::KeepWindowImage(image, "gui/window", name + (GetParam() ? "GL" : ""));
        ASSERT_EQ(image.height, height);
        ASSERT_EQ(image.width, 200);
        const struct Row {
            int32_t y;
            RColor colour;
        } rows[] = {{0, kTop},
                    {kBand - 1, kTop},
                    {kBand, kGround},
                    {height - kBand - 1, kGround},
                    {height - kBand, kBottom},
                    {height - 1, kBottom}};
        for (const Row& row : rows)
            for (int32_t x : {0, 100, 199})
                EXPECT_EQ(image.At(x, row.y), ToRgb(row.colour)) << "row " << row.y << " column " << x;
    }

    RStyleTest::ReadyStyle style;
    Banded* banded = nullptr;
};

// The layout grows the window before it is first shown (as a style's frame or an editor's
// minimum size does), and again while it is on screen; then shrinks it.
TEST_P(WindowResizePaintX11, FirstFrameAfterTheLayoutResizedTheWindowHasTheNewSize)
{
    RWindows::Get().suppressionDeadline = 0;
    window->Size = {200, 114};
    ShowWindow(false);
    RTest::RWindowImage image;
    CaptureNextFrame(image, 114);
    ExpectBands(image, 114, "ResizeFirstShown");

    for (int32_t height : {150, 120}) {
        window->Size = {200, height};
        window->RelayoutWindow();
        CaptureNextFrame(image, height);
        ExpectBands(image, height, "Resize" + std::to_string(height));
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, WindowResizePaintX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenGL") : std::string("Software");
                         });

}  // namespace
