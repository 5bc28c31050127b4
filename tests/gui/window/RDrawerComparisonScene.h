#pragma once

// The test card both drawers paint in the drawer comparison (tests/gui/window) and its benchmark
// (bench/gui/window): 600 x 440 pixels of filled and outlined rectangles, anti-aliased lines,
// rounded rectangles, circles, non-convex and self-intersecting polygons, text, stretched,
// rotated and plain blits, gradients, a pattern, and a masked disc in every drawing mode over a
// gradient. Everything is drawn at an origin (the painting control's window position), so the
// scene paints through a window's drawer as any control does.
//
// The regions list names where the drawers are known to differ and why; the comparison test
// holds every other part of the picture to a per-channel mean difference of at most 2 levels.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "io/RFileStream.h"

namespace RTest {

class RDrawerComparisonScene {
public:
    static constexpr int32_t kWidth = 600;
    static constexpr int32_t kHeight = 440;
    static constexpr int32_t kModeTile = 60;
    static constexpr int32_t kModeTop = 210;

    // A part of the card (scene coordinates, inclusive) where the drawers differ by design, with
    // the reason and the per-channel mean difference allowed there.
    struct Region {
        RRect rect;
        std::string reason;
        double allowedMean;
    };

    RDrawerComparisonScene()
    {
        // A 16 x 12 picture: colour ramps with an opaque body and a half-transparent right part.
        picture.Create(16, 12);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                picture.PixelAt(x, y) = RColor::FromRGB(uint8_t(40 + x * 13), uint8_t(220 - y * 15),
                                                        uint8_t((x ^ y) & 1 ? 200 : 60), x < 12 ? 255 : 128);
        picture.SetChanged();
        pattern.Create(8, 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                pattern.PixelAt(x, y) =
                    (x + y) % 4 < 2 ? RColor::FromRGB(250, 250, 250) : RColor::FromRGB(60, 90, 180);
        pattern.SetChanged();
        disc.SetBytes(49, 49);
        disc.Fill(0);
        disc.FillDisc(24, 24, 24, 255);
        RFont::InitLibrary();
        try {
            RFileStream file(RString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                             RFileStream::kOpenRead);
            font.LoadFromStream(file, false, false, 15, 0);
        } catch (...) {
            // Without the font the text is left out of both pictures alike.
        }
    }
    ~RDrawerComparisonScene()
    {
        font.Clear();
        RFont::DoneLibrary();
    }
    RDrawerComparisonScene(const RDrawerComparisonScene&) = delete;
    RDrawerComparisonScene& operator=(const RDrawerComparisonScene&) = delete;

    bool HasText() { return font.GetFace() != nullptr; }

    // The modes of the mode tiles that the OpenGL drawer alpha blends: they mix by hue,
    // saturation, value, contrast or the target's own value, which GL's blend functions cannot.
    // None is alpha blended there too, where the software drawer draws nothing.
    static bool IsAlphaBlendedOnTheGpu(int32_t mode)
    {
        switch (static_cast<DrawingMode>(mode)) {
            case DrawingMode::None:
            case DrawingMode::Combine:
            case DrawingMode::ModulateScreen:
            case DrawingMode::ScreenModulate:
            case DrawingMode::Color:
            case DrawingMode::ColorWithSaturation:
            case DrawingMode::ColorMulSaturation:
            case DrawingMode::CopyS:
            case DrawingMode::CopyV:
            case DrawingMode::Lighten:
            case DrawingMode::Darken:
            case DrawingMode::Difference:
            case DrawingMode::IncContrast:
            case DrawingMode::DecContrast:
            case DrawingMode::LightenByContrast:
            case DrawingMode::DarkenByContrast:
                return true;
            default:
                return false;
        }
    }
    static RRect ModeTile(int32_t mode)
    {
        const int32_t x = (mode % 10) * kModeTile, y = kModeTop + (mode / 10) * kModeTile;
        return RRect{x, y, x + kModeTile - 1, y + kModeTile - 1};
    }

    // The cells of the card, each holding one subject: the two rows of six 100 x 100 cells, the
    // 60 x 60 mode tiles (27 modes and 3 empty), and the strips between and below.
    static std::vector<RRect> Cells()
    {
        std::vector<RRect> cells;
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t column = 0; column < 6; ++column)
                cells.push_back(RRect{column * 100, row * 100, column * 100 + 99, row * 100 + 99});
        cells.push_back(RRect{0, 200, kWidth - 1, kModeTop - 1});
        for (int32_t tile = 0; tile < 30; ++tile)
            cells.push_back(ModeTile(tile));
        cells.push_back(RRect{0, kModeTop + 3 * kModeTile, kWidth - 1, kHeight - 1});
        return cells;
    }

    static std::vector<Region> DocumentedDifferences()
    {
        std::vector<Region> regions = {
            {RRect{100, 0, 199, 99},
             "lines: GL's smoothed lines take their coverage from GL's rasteriser (and honour the pen "
             "width), the software drawer draws its own one-pixel anti-aliased lines",
             5.0},
            {RRect{0, 100, 99, 199},
             "stretched blit: the sub-pixel convention of the stretch (GL samples texel centres over "
             "the destination widened by half a pixel, the software drawer maps pixel centres its own way)",
             15.0},
            {RRect{100, 100, 199, 199},
             "rotated blit: the same sub-pixel convention for the turned picture (its sampling phase "
             "and edge pixels); both are clipped to the destination rectangle",
             20.0},
            {ModeTile(static_cast<int32_t>(DrawingMode::Min)),
             "Min: GL's min equation takes no blend factors, so a source alpha below 255 (the disc's "
             "90%, its edge) mixes as min(d, 1 - (1 - c) a) where the software drawer takes d + (min(c, d) - "
             "d) a",
             10.0},
            {ModeTile(static_cast<int32_t>(DrawingMode::Max)),
             "Max: likewise max(d, c a) where the software drawer takes d + (max(c, d) - d) a", 10.0},
        };
        for (int32_t mode = 0; mode <= 26; ++mode)
            if (IsAlphaBlendedOnTheGpu(mode))
                regions.push_back({ModeTile(mode),
                                   "mode " + std::to_string(mode) +
                                       " has no blend function on the GPU and is drawn as alpha blending",
                                   100.0});
        return regions;
    }

    void Paint(RDrawer& d, RPoint o)
    {
        const auto at = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
            return RRect{o.x + l, o.y + t, o.x + r, o.y + b};
        };
        const auto point = [&](int32_t x, int32_t y) { return RPoint{o.x + x, o.y + y}; };
        // The operations may rewrite their rectangle: each gets a fresh copy in box.
        RRect box;
        RRect all = at(0, 0, kWidth - 1, kHeight - 1);
        d.FillRectangle(all, RColor::FromRGB(24, 28, 36), DrawingMode::Copy);

        // Filled and outlined rectangles.
        d.FillRectangle(box = at(10, 10, 45, 45), RColor::FromRGB(200, 60, 40), DrawingMode::Copy);
        d.FillRectangle(box = at(30, 30, 70, 60), RColor::FromRGB(60, 200, 90, 150), DrawingMode::AlphaBlend);
        d.Rectangle(box = at(55, 10, 90, 45), RColor::FromRGB(255, 255, 255), DrawingMode::AlphaBlend);
        d.Rectangle(box = at(10, 70, 90, 92), RColor::FromRGB(250, 220, 40, 200), DrawingMode::AlphaBlend);

        // Anti-aliased lines.
        const RPen thin{RColor::FromRGB(240, 240, 240), 1, DrawingMode::AlphaBlend};
        d.LineF(RPointF{o.x + 105.5, o.y + 15.3}, RPointF{o.x + 190.2, o.y + 85.7}, thin);
        d.Line(point(105, 90), point(195, 20),
               RPen{RColor::FromRGB(90, 200, 250), 1, DrawingMode::AlphaBlend});
        RPointFArray zigzag;
        for (int32_t i = 0; i < 6; ++i)
            zigzag.Add(RPointF{o.x + 110.0 + i * 16.0, o.y + (i % 2 ? 40.0 : 60.0)});
        d.PolyLineF(zigzag, RPen{RColor::FromRGB(250, 140, 60), 1, DrawingMode::AlphaBlend}, RPoint{});

        // Rounded rectangles.
        d.FillRoundRectangle(box = at(205, 10, 290, 50), 10, RColor::FromRGB(70, 130, 220),
                             DrawingMode::AlphaBlend);
        d.FillRoundRectangle(box = at(215, 58, 285, 94), 6, RColor::FromRGB(230, 230, 230, 160),
                             DrawingMode::AlphaBlend);

        // Circles.
        d.FillCircle(point(335, 45), 30, RColor::FromRGB(220, 80, 160), DrawingMode::AlphaBlend);
        d.FillCircle(point(375, 75), 16, RColor::FromRGB(250, 250, 120, 180), DrawingMode::AlphaBlend);

        // A non-convex star.
        RPoint starPoints[10];
        for (int32_t i = 0; i < 10; ++i) {
            const double angle = i * std::numbers::pi / 5 - std::numbers::pi / 2,
                         radius = i % 2 ? 17.0 : 42.0;
            starPoints[i] = RPoint{static_cast<int32_t>(std::lround(450 + radius * std::cos(angle))),
                                   static_cast<int32_t>(std::lround(52 + radius * std::sin(angle)))};
        }
        RPointArray star;
        star.data = starPoints;
        star.capacity = star.count = 10;
        d.FillPolygon(star, RColor::FromRGB(250, 200, 50), DrawingMode::AlphaBlend, o);

        // Text.
        if (HasText()) {
            d.AlignedTextOut(font, at(505, 10, 595, 45), RString("Cadmira"), 1,
                             RColor::FromRGB(255, 255, 255), DrawingMode::AlphaBlend);
            d.AlignedTextOut(font, at(505, 50, 595, 95), RString("-12.5 dB"), 1,
                             RColor::FromRGB(120, 220, 255), DrawingMode::AlphaBlend);
        }

        // Stretched, rotated and plain blits.
        RRect whole{0, 0, 15, 11};
        RRect part = whole;
        d.StretchBlt(box = at(5, 110, 94, 189), picture, part, 255, DrawingMode::AlphaBlend);
        part = whole;
        d.RotatedBlt(box = at(115, 115, 185, 185), picture, part, 0.6f, 255, DrawingMode::AlphaBlend);
        d.BitBlt(box = at(210, 120, 225, 131), picture, RPoint{0, 0}, 255, DrawingMode::AlphaBlend);
        d.BitBlt(box = at(240, 120, 255, 131), picture, RPoint{0, 0}, 128, DrawingMode::AlphaBlend);
        d.BitBlt(box = at(210, 150, 225, 161), picture, RPoint{0, 0}, 255, DrawingMode::Copy);

        // Gradients and a pattern.
        d.FillRectangleGradient(box = at(305, 110, 394, 145), RColor::FromRGB(20, 40, 200),
                                RColor::FromRGB(240, 200, 30), 1, DrawingMode::Copy);
        d.FillRectangleGradient(box = at(305, 150, 394, 195), RColor::FromRGB(200, 30, 60),
                                RColor::FromRGB(30, 220, 200), 0, DrawingMode::Copy);
        RRect tile{0, 0, 7, 7};
        d.PatBlt(box = at(505, 110, 590, 190), pattern, tile, 255, DrawingMode::AlphaBlend);

        // A self-intersecting pentagram: its inner pentagon is wound twice and fills.
        RPointFArray pentagram;
        for (int32_t i = 0; i < 5; ++i) {
            const double angle = i * 4 * std::numbers::pi / 5 - std::numbers::pi / 2;
            pentagram.Add(RPointF{450 + 40 * std::cos(angle), 152 + 40 * std::sin(angle)});
        }
        d.FillPolygonF(pentagram, RColor::FromRGB(120, 230, 120), DrawingMode::AlphaBlend, o);

        // A masked disc in every mode over a gradient.
        for (int32_t mode = 0; mode <= 26; ++mode) {
            const RRect tileRect = ModeTile(mode);
            RRect background = at(tileRect.left, tileRect.top, tileRect.right, tileRect.bottom);
            d.FillRectangleGradient(background, RColor::FromRGB(30, 90, 200), RColor::FromRGB(230, 200, 40),
                                    0, DrawingMode::Copy);
            RRect shape = at(tileRect.left + 5, tileRect.top + 5, tileRect.left + 53, tileRect.top + 53);
            d.AlphaMask(shape, disc, RPoint{0, 0}, RColor::FromRGB(220, 60, 150, 230),
                        static_cast<DrawingMode>(mode));
        }
    }

private:
    RBitmap picture;
    RBitmap pattern;
    RAlphaMask disc;
    RFont font;
};

}  // namespace RTest
