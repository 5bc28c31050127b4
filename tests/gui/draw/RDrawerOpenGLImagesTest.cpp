// The OpenGL drawer's blend modes, image blits and text, in both GPU modes, against pixels the
// software drawer or a direct model computes.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/draw/ROpenGLTestWindow.h"
#include "gui/draw/ROpenGLTexture.h"
#include "gui/draw/RTextLayout.h"

using RTest::ChannelDistance;
using RTest::Mutable;
using RTest::FillAll;
using RTest::MakeSolid;
using RTest::ROpenGLTestWindow;

namespace {

const RColor kBlack = RColor::FromRGB(0, 0, 0);
const RColor kWhite = RColor::FromRGB(255, 255, 255);



class RDrawerOpenGLImagesTest : public testing::TestWithParam<int32_t>
{
};

}  // namespace

TEST_P(RDrawerOpenGLImagesTest, CopyWithAlphaZeroReplacesWhileAlphaBlendLeaves)
{
    ROpenGLTestWindow w(20, 10, GetParam());
    R_REQUIRE_GL(w);
    const RColor transparent = RColor::FromRGB(10, 20, 30, 0);
    w.Paint([&](RDrawer& d) {
        FillAll(d, 20, 10, kWhite);
        RRect left{0, 0, 9, 9}, right{10, 0, 19, 9};
        d.FillRectangle(left, transparent, DrawingMode::Copy);
        d.FillRectangle(right, transparent, DrawingMode::AlphaBlend);
    });
    const RBitmap shot = w.Shot();
    EXPECT_EQ(ChannelDistance(shot.PixelAt(5, 5), RColor::FromRGB(10, 20, 30)), 0);
    EXPECT_EQ(ChannelDistance(shot.PixelAt(15, 5), kWhite), 0);
}

TEST_P(RDrawerOpenGLImagesTest, SharpEnlargementIsNearestOnlyWhenEnlargedBothWays)
{
    ROpenGLTestWindow w(20, 10, GetParam());
    R_REQUIRE_GL(w);
    RBitmap checker;
    checker.Create(2, 2);
    checker.PixelAt(0, 0) = checker.PixelAt(1, 1) = kWhite;
    checker.PixelAt(1, 0) = checker.PixelAt(0, 1) = kBlack;
    checker.SetFlags(checker.GetFlags() | RBitmapBase::kFlagSharpEnlargement);
    checker.SetChanged();
    w.Paint([&](RDrawer& d) {
        FillAll(d, 20, 10, kBlack);
        d.StretchBlt(Mutable(RRect{0, 0, 3, 3}), checker, Mutable(RRect{0, 0, 1, 1}), 255, DrawingMode::Copy);
        d.StretchBlt(Mutable(RRect{10, 0, 13, 1}), checker, Mutable(RRect{0, 0, 1, 1}), 255, DrawingMode::Copy);
    });
    const RBitmap shot = w.Shot();
    // Hard pixels: each source pixel is a 2 x 2 block.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(shot.PixelAt(x, y).red, ((x / 2 + y / 2) % 2 == 0) ? 255 : 0) << x << "," << y;
    // Linear: the columns between the two source pixels mix them.
    const int mixed = shot.PixelAt(11, 0).red;
    EXPECT_GT(mixed, 20);
    EXPECT_LT(mixed, 235);
}

TEST_P(RDrawerOpenGLImagesTest, StretchBltArcFillsTheSectorBetweenTheAngles)
{
    ROpenGLTestWindow w(40, 20, GetParam());
    R_REQUIRE_GL(w);
    RBitmap white;
    MakeSolid(white, 4, 4, kWhite);
    const auto arc = [&](double a0, double a1) {
        w.Paint([&](RDrawer& d) {
            FillAll(d, 40, 20, kBlack);
            d.StretchBltArc(Mutable(RRect{0, 0, 19, 19}), white, Mutable(RRect{0, 0, 3, 3}), a0, a1, 255,
                            DrawingMode::Copy);
        });
        return w.Shot();
    };
    const RBitmap half = arc(0, std::numbers::pi);
    for (int32_t y = 1; y < 19; ++y) {
        EXPECT_EQ(half.PixelAt(2, y).red, 255) << y;
        EXPECT_EQ(half.PixelAt(17, y).red, 0) << y;
    }
    const RBitmap whole = arc(0, 2 * std::numbers::pi);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            if (x != 9 && x != 10) {  // the fan's seam at the bottom centre may smooth
                ASSERT_EQ(whole.PixelAt(x, y).red, 255) << x << "," << y;
            }
    EXPECT_EQ(whole.PixelAt(25, 10).red, 0);
    const RBitmap none = arc(1.0, 1.0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(none.PixelAt(x, y).red, 0);
}

TEST_P(RDrawerOpenGLImagesTest, RotatedBltAtAngleZeroCoversStretchBltsPixels)
{
    ROpenGLTestWindow w(40, 20, GetParam());
    R_REQUIRE_GL(w);
    RBitmap picture;
    picture.Create(6, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            picture.PixelAt(x, y) = RColor::FromRGB(uint8_t(40 * x), uint8_t(60 * y), 90);
    picture.SetChanged();
    w.Paint([&](RDrawer& d) {
        FillAll(d, 40, 20, kBlack);
        d.StretchBlt(Mutable(RRect{2, 3, 13, 10}), picture, Mutable(RRect{0, 0, 5, 3}), 255, DrawingMode::Copy);
        d.RotatedBlt(Mutable(RRect{22, 3, 33, 10}), picture, Mutable(RRect{0, 0, 5, 3}), 0.0f, 255,
                     DrawingMode::Copy);
    });
    const RBitmap shot = w.Shot();
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(ChannelDistance(shot.PixelAt(x, y), shot.PixelAt(x + 20, y)), 0) << x << "," << y;
}

TEST_P(RDrawerOpenGLImagesTest, PatternTilesFromTheTopLeftCorner)
{
    ROpenGLTestWindow w(30, 30, GetParam());
    R_REQUIRE_GL(w);
    RBitmap pattern;
    MakeSolid(pattern, 8, 8, kBlack);
    for (int32_t y = 0; y < 8; ++y)
        pattern.PixelAt(0, y) = kWhite;
    w.Paint([&](RDrawer& d) {
        FillAll(d, 30, 30, RColor::FromRGB(0, 0, 255));
        d.PatBlt(Mutable(RRect{5, 5, 24, 24}), pattern, Mutable(RRect{0, 0, 7, 7}), 255, DrawingMode::Copy);
    });
    const RBitmap shot = w.Shot();
    for (int32_t x = 5; x <= 24; ++x)
        EXPECT_EQ(shot.PixelAt(x, 12).red, (x - 5) % 8 == 0 ? 255 : 0) << x;
    EXPECT_EQ(shot.PixelAt(25, 12).blue, 255);
}

TEST_P(RDrawerOpenGLImagesTest, AlphaMaskOutsideTheClipLeavesTheRectangleAlone)
{
    ROpenGLTestWindow w(30, 30, GetParam());
    R_REQUIRE_GL(w);
    RAlphaMask mask;
    mask.SetBytes(4, 4);
    mask.Fill(255);
    RRect outside{20, 20, 29, 29}, inside{0, 0, 9, 9};
    w.Paint([&](RDrawer& d) {
        d.SetClipRect(RRect{0, 0, 15, 15});
        d.AlphaMask(outside, mask, RPoint{0, 0}, kWhite, DrawingMode::AlphaBlend);
        d.AlphaMask(inside, mask, RPoint{0, 0}, kWhite, DrawingMode::AlphaBlend);
    });
    EXPECT_EQ(outside.right, 29) << "not cut";
    EXPECT_EQ(inside.right, 3) << "cut to the mask";
}

// Every mode with a blend function of its own gives the software drawer's pixels (within the
// rounding of its mixes), for a solid
// fill with the colour's own alpha and for a mask whose coverage ramps from 0 to 255 over a
// varied target. Min and Max are exact where the source alpha is 0 or 255; in between they mix
// differently (max(d, c a) and min(d, 1 - (1 - c) a) for the software's d + (m - d) a), which
// an opaque shape meets only at its anti-aliased edge.
TEST_P(RDrawerOpenGLImagesTest, BlendModesGiveTheSoftwareDrawersPixels)
{
    struct Case {
        DrawingMode mode;
        bool exactAtPartialCoverage;
    };
    const Case cases[] = {
        {DrawingMode::AlphaBlend, true}, {DrawingMode::Copy, true},     {DrawingMode::Add, true},
        {DrawingMode::Subtract, true},   {DrawingMode::Modulate, true}, {DrawingMode::Invert, true},
        {DrawingMode::Screen, true},     {DrawingMode::Average, true},  {DrawingMode::Overlay, true},
        {DrawingMode::Max, false},       {DrawingMode::Min, false}};
    constexpr int32_t kWidth = 64, kRows = 11 * 8;
    ROpenGLTestWindow w(kWidth, kRows, GetParam());
    R_REQUIRE_GL(w);
    RAlphaMask ramp;
    ramp.SetBytes(kWidth, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            ramp.GetBytes()[y * kWidth + x] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
    const RColor color = RColor::FromRGB(100, 50, 220, 200);
    const auto scene = [&](RDrawer& d) {
        for (int32_t i = 0; i < 11; ++i) {
            // A target that varies along the row, then the solid fill and the mask over it.
            RRect band{0, 8 * i, kWidth - 1, 8 * i + 7};
            d.FillRectangleGradient(band, RColor::FromRGB(20, 200, 90), RColor::FromRGB(240, 30, 160), 1,
                                    DrawingMode::Copy);
            RRect solid{0, 8 * i, kWidth - 1, 8 * i + 3};
            d.FillRectangle(solid, RColor::FromRGB(100, 50, 220, cases[i].exactAtPartialCoverage ? 128 : 255),
                            cases[i].mode);
            RRect masked{0, 8 * i + 4, kWidth - 1, 8 * i + 7};
            RColor ink = color;
            if (!cases[i].exactAtPartialCoverage)
                ink.alpha = 255;
            d.AlphaMask(masked, ramp, RPoint{0, 0}, ink, cases[i].mode);
        }
    };
    RBitmap reference;
    reference.Create(kWidth, kRows);
    RDrawerToRBitmap software(&reference);
    scene(software);
    w.Paint(scene);
    const RBitmap shot = w.Shot();
    for (int32_t i = 0; i < 11; ++i) {
        int64_t sums[3] = {}, count = 0;
        for (int32_t y = 8 * i; y < 8 * i + 8; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool partial = y >= 8 * i + 4 && x > 0 && x < kWidth - 1;
                if (partial && !cases[i].exactAtPartialCoverage)
                    continue;
                // The software drawer's arithmetic truncates and divides by 256 where GL
                // divides by 255 and rounds: a pixel may come out up to 4 levels apart (two
                // truncated products in Modulate), up to about 2 on average over this ramp of
                // partial coverage on bright targets.
                const RColor gl = shot.PixelAt(x, y), sw = reference.PixelAt(x, y);
                ASSERT_LE(ChannelDistance(gl, sw), 4)
                    << "mode " << int(cases[i].mode) << " at " << x << ", " << y;
                sums[0] += std::abs(gl.red - sw.red);
                sums[1] += std::abs(gl.green - sw.green);
                sums[2] += std::abs(gl.blue - sw.blue);
                ++count;
            }
        for (int64_t sum : sums)
            EXPECT_LE(static_cast<double>(sum) / static_cast<double>(count), 2.5)
                << "mode " << int(cases[i].mode);
    }
}

INSTANTIATE_TEST_SUITE_P(GpuModes, RDrawerOpenGLImagesTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 1 ? std::string("Framebuffer") : std::string("NoFramebuffer");
                         });

// Text goes through the glyph masks: drawn 1:1 it matches the software drawer's text.
class RDrawerOpenGLTextTest : public RTest::RFontFixture
{
protected:
    // Cleared by the fixture when the font library stops, so it outlives the test body.
    RFont font;
};

TEST_F(RDrawerOpenGLTextTest, TextMatchesTheSoftwareDrawer)
{
    ROpenGLTestWindow w(120, 30, 1);
    R_REQUIRE_GL(w);
    UseFace(font, "DejaVu Sans Book", 14);
    ASSERT_NE(font.GetFace(), nullptr);
    const RRect box{2, 2, 117, 27};
    const RColor ink = RColor::FromRGB(255, 255, 255);
    const auto scene = [&](RDrawer& d) {
        FillAll(d, 120, 30, kBlack);
        d.AlignedTextOut(font, box, RString("Cadmira 42"), kTextCenter, ink, DrawingMode::AlphaBlend);
    };
    RBitmap reference;
    reference.Create(120, 30);
    RDrawerToRBitmap software(&reference);
    scene(software);
    w.Paint(scene);
    const RBitmap shot = w.Shot();
    int inked = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            ASSERT_LE(ChannelDistance(shot.PixelAt(x, y), reference.PixelAt(x, y)), 2) << x << "," << y;
            inked += reference.PixelAt(x, y).red > 128;
        }
    EXPECT_GT(inked, 30);
}
