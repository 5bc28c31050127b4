// A picture drawn by a software drawer keeps its pixels when it is blitted instead of stretched:
// at its own size a blit with alpha equals the 1:1 bilinear stretch, and at another size a copy
// stretched once and blitted equals the stretch at each paint (random translucent pictures over
// a random ground, several alphas and sizes).

#include <gtest/gtest.h>

#include <random>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"

namespace {

void Randomise(RBitmap& bitmap, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(uint8_t(byte(random)), uint8_t(byte(random)),
                                                   uint8_t(byte(random)), uint8_t(byte(random)));
}

int CountDifferences(const RBitmap& a, const RBitmap& b)
{
    int off = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            off += !(a.PixelAt(x, y) == b.PixelAt(x, y));
    return off;
}

}  // namespace

TEST(StretchCopyEquivalenceTest, BlittingTheKeptCopyPaintsWhatTheStretchPaints)
{
    std::mt19937 random(11);
    RBitmap picture;
    picture.Create(37, 23);
    Randomise(picture, random);
    RBitmap ground;
    ground.Create(90, 70);
    Randomise(ground, random);
    struct Case {
        int32_t width, height;
        uint8_t alpha;
    };
    for (const Case& c : {Case{37, 23, 255}, Case{37, 23, 130}, Case{50, 31, 255}, Case{19, 12, 200},
                          Case{74, 46, 90}}) {
        RBitmap stretched(ground), blitted(ground);
        RDrawerToRBitmap a(&stretched), b(&blitted);
        a.SetClipRect({0, 0, 89, 69});
        b.SetClipRect({0, 0, 89, 69});
        RRect dest{5, 7, 5 + c.width - 1, 7 + c.height - 1};
        RRect part{0, 0, picture.GetWidth() - 1, picture.GetHeight() - 1};
        a.StretchBlt(dest, picture, part, c.alpha, DrawingMode::AlphaBlend);
        RRect to{5, 7, 5 + c.width - 1, 7 + c.height - 1};
        if (c.width == picture.GetWidth() && c.height == picture.GetHeight()) {
            b.BitBlt(to, picture, RPoint{0, 0}, c.alpha, DrawingMode::AlphaBlend);
        } else {
            RBitmap copy;
            copy.Create(c.width, c.height);
            RRect all{0, 0, c.width - 1, c.height - 1};
            const RRectF from{0.0f, 0.0f, float(picture.GetWidth() - 1), float(picture.GetHeight() - 1)};
            const RColor opaque = RColor::FromRGB(255, 255, 255, 255);
            copy.StretchCopy(all, picture, from, &opaque, RBitmap::kBilinear);
            b.BitBlt(to, copy, RPoint{0, 0}, c.alpha, DrawingMode::AlphaBlend);
        }
        EXPECT_EQ(CountDifferences(stretched, blitted), 0) << c.width << " x " << c.height << " at " << int(c.alpha);
    }
}
