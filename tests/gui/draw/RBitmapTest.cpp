/*
 * Exercises bitmaps in their 32-bit, indexed and system-backed forms, together with the device
 * contexts that draw into them. One helper states what an empty bitmap looks like; the other
 * builds a small indexed image from formulas, so expected values can be worked out by hand. The
 * tests share no mutable state and may run in any order. Where a test checks the changed flag
 * after an operation, it usually clears the flag just before, so that the result speaks for that
 * operation alone. Pixel expectations are exact, including the downward rounding of the integer
 * arithmetic.
 */
#include "gui/draw/RBitmap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/RException.h"
#include "gui/draw/RDeviceContext.h"

namespace {

constexpr RColor kWhite = RColor::FromRGB(255, 255, 255, 255);

// Clip edges are inclusive, so a width and height of 0 give a right and bottom edge of -1.
void ExpectEmpty(const RBitmap& bitmap)
{
    EXPECT_EQ(bitmap.GetWidth(), 0);
    EXPECT_EQ(bitmap.GetHeight(), 0);
    EXPECT_EQ(bitmap.GetClip(), (RRect{0, 0, -1, -1}));
    EXPECT_EQ(bitmap.GetPixels(), nullptr);
}

// An indexed 4 x 3 image whose palette entry i is (i, 255 - i, i / 2, alpha i) and whose index
// at (x, y) is 60 y + x.
void MakeIndexed(RBitmap& bitmap, bool system)
{
    // Alpha equals the entry number, so a converted pixel shows which palette entry it came from.
    RColor palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = RColor::FromRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2),
                                     static_cast<uint8_t>(i));
    // The system form receives its palette at creation, while the ordinary form must exist before
    // its palette can be written in place.
    if (system)
        bitmap.CreateIndexedSystemBitmap(4, 3, palette);
    else
    {
        bitmap.CreateIndexed(4, 3);
        std::copy(palette, palette + 256, bitmap.GetPalette());
    }
    // The indices are 0 to 3, 60 to 63 and 120 to 123: they fit in a byte and all differ, so a
    // swapped row or column shows up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            bitmap.GetIndices()[y * 4 + x] = static_cast<uint8_t>(60 * y + x);
}

TEST(RBitmapTest, NewBitmapIsOpaqueWhiteAndBadSizesGiveTheEmptyBitmap)
{
    const RBitmap bitmap(3, 2);
    EXPECT_EQ(bitmap.GetClip(), (RRect{0, 0, 2, 1}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bitmap.GetPixels()[i].ToARGB(), 0xFFFFFFFFu);
    EXPECT_TRUE(bitmap.IsChanged());
    EXPECT_EQ(bitmap.GetDensity(), 1);
    EXPECT_EQ(bitmap.GetFlags() & RBitmapBase::kFlagScalable, RBitmapBase::kFlagScalable);

    // The bitmap starts as a valid 2 x 2, which proves that a bad size discards the old image
    // instead of leaving it in place.
    for (auto size : {std::pair{0, 10}, std::pair{-5, 5}, std::pair{4, 0}})
    {
        RBitmap other(2, 2);
        other.Create(size.first, size.second);
        ExpectEmpty(other);
    }
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so the size has to be checked
    // in a wider type. After the throw the bitmap must be empty, not half built.
    RBitmap huge;
    EXPECT_THROW(huge.Create(65536, 65536), std::bad_alloc);
    ExpectEmpty(huge);
}

TEST(RBitmapTest, CreateAtTheCurrentSizeKeepsPixelsButRemakesAnIndexedOne)
{
    RBitmap bitmap(2, 2);
    bitmap.PixelAt(1, 1) = RColor::FromRGB(1, 2, 3, 4);
    bitmap.ClearChanged();
    // Comparing addresses shows that the pixel block itself was kept, not just that equal pixels
    // were written to a new one.
    RColor* before = bitmap.GetPixels();
    bitmap.Create(2, 2);
    EXPECT_EQ(bitmap.GetPixels(), before);
    EXPECT_EQ(bitmap.PixelAt(1, 1), RColor::FromRGB(1, 2, 3, 4));
    // Create sets the changed flag even when it keeps the existing pixels.
    EXPECT_TRUE(bitmap.IsChanged());

    RBitmap indexed;
    MakeIndexed(indexed, false);
    // The size matches, but the result has to be 32-bit, so the image starts again in white and
    // the palette colours are not carried over.
    indexed.Create(4, 3);
    EXPECT_FALSE(indexed.IsIndexed());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indexed.GetPixels()[i], kWhite);
}

TEST(RBitmapTest, ClipIsCutToTheBitmap)
{
    RBitmap bitmap(100, 50);
    bitmap.SetClipRect(RRect{-10, -10, 1000, 1000});
    EXPECT_EQ(bitmap.GetClip(), (RRect{0, 0, 99, 49}));
    // The left edge 60 lies beyond the right edge 50, so the clip is empty although both values
    // are inside the bitmap.
    bitmap.SetClipRect(RRect{60, 0, 50, 10});
    EXPECT_TRUE(bitmap.GetClip().IsEmpty());
}

TEST(RBitmapTest, ConvertToRGBAGivesWholePaletteEntries)
{
    RBitmap bitmap;
    bitmap.CreateIndexed(2, 1);
    std::fill_n(bitmap.GetPalette(), 256, RColor());
    // The entry with alpha 0 still has colour. Conversion must carry that colour over as it is,
    // neither clearing it nor forcing the alpha to 255.
    bitmap.GetPalette()[0] = RColor::FromRGB(10, 20, 30, 0);
    bitmap.GetPalette()[255] = RColor::FromRGB(200, 100, 50, 77);
    bitmap.GetIndices()[0] = 0;
    bitmap.GetIndices()[1] = 255;
    bitmap.ConvertToRGBA();
    ASSERT_FALSE(bitmap.IsIndexed());
    EXPECT_EQ(bitmap.PixelAt(0, 0), RColor::FromRGB(10, 20, 30, 0));
    EXPECT_EQ(bitmap.PixelAt(1, 0), RColor::FromRGB(200, 100, 50, 77));
    EXPECT_EQ(bitmap.GetClip(), (RRect{0, 0, 1, 0}));
}

TEST(RBitmapTest, CopyOfAnIndexedSystemBitmapIsAnOrdinaryIndexedBitmap)
{
    RBitmap system;
    MakeIndexed(system, true);
    // This is an ASSERT because the next lines dereference the GDI bitmap.
    ASSERT_TRUE(system.IsSystemBitmap());
    // Index rows are packed in the system block: row 1 starts at byte 4.
    EXPECT_EQ(system.GetGdiBitmap()->GetPixels()->bits + 4, system.GetIndices() + 4);
    EXPECT_EQ(system.GetGdiBitmap()->GetPixels()->bits[4], 60);

    const RBitmap copy(system);
    EXPECT_TRUE(copy.IsIndexed());
    EXPECT_FALSE(copy.IsSystemBitmap());
    EXPECT_EQ(copy.GetGdiBitmap(), nullptr);
    EXPECT_EQ(copy.GetClip(), (RRect{0, 0, 3, 2}));
    EXPECT_TRUE(copy.IsChanged());
    // 1024 bytes are 256 palette entries of 4 bytes each; the 12 below are 4 x 3 one-byte indices.
    EXPECT_EQ(std::memcmp(copy.GetPalette(), system.GetPalette(), 1024), 0);
    EXPECT_EQ(std::memcmp(copy.GetIndices(), system.GetIndices(), 12), 0);
}

TEST(RBitmapTest, SystemBitmapsKeepTheirBlockAndFreeItOnce)
{
    RBitmap bitmap;
    bitmap.CreateSystemBitmap(5, 4);
    ASSERT_TRUE(bitmap.IsSystemBitmap());
    EXPECT_EQ(bitmap.PixelAt(4, 3).ToARGB(), 0u);  // system blocks start zero
    RColor* pixels = bitmap.GetPixels();
    // Asking for the same size again must keep the block, so a pointer taken earlier stays valid.
    bitmap.CreateSystemBitmap(5, 4);
    EXPECT_EQ(bitmap.GetPixels(), pixels);
    // A GDI copy of a system bitmap would free the pixels under it: it is left alone.
    bitmap.CreateSystemCopy();
    EXPECT_EQ(bitmap.GetPixels(), pixels);
    bitmap.Free();  // the sanitizer build catches a double release here
    ExpectEmpty(bitmap);
}

TEST(RBitmapTest, PremultipliedCopyAndIndexedBitmapsConvertFirst)
{
    RBitmap bitmap(2, 1);
    bitmap.PixelAt(1, 0) = RColor::FromRGB(200, 100, 0, 128);
    bitmap.CreateSystemBitmapWithAlpha();
    const auto* copy = reinterpret_cast<const RColor*>(bitmap.GetAlphaBitmap()->GetPixels()->bits);
    // Premultiplying computes channel * alpha >> 8, so opaque white gives 255 * 255 >> 8 = 254,
    // while 200 at alpha 128 gives exactly 100. The alpha byte itself is copied unscaled.
    EXPECT_EQ(copy[0], RColor::FromRGB(254, 254, 254, 255));
    EXPECT_EQ(copy[1], RColor::FromRGB(100, 50, 0, 128));

    RBitmap indexed;
    MakeIndexed(indexed, false);
    indexed.CreateSystemBitmapWithAlpha();
    EXPECT_FALSE(indexed.IsIndexed());
    ASSERT_NE(indexed.GetAlphaBitmap(), nullptr);
    const auto* converted = reinterpret_cast<const RColor*>(indexed.GetAlphaBitmap()->GetPixels()->bits);
    // Pixel 5 is (1, 1), whose index is 60 + 1 = 61, and palette entry 61 has alpha 61.
    EXPECT_EQ(converted[5].alpha, 61);

    RBitmap empty;
    EXPECT_THROW(empty.CreateSystemBitmapWithAlpha(), RException);
}

TEST(RBitmapTest, DeviceContextsCountReferencesAndCheckWhatTheySelect)
{
    RDeviceContext memory;
    memory.CreateCompatible(RDeviceContext());
    {
        // The copy shares the record instead of duplicating it. The inner scope ends its life, so
        // the count must fall from 2 back to 1 with the handle still alive.
        const RDeviceContext shared(memory);
        EXPECT_EQ(memory.GetRecord()->referenceCount, 2);
    }
    EXPECT_EQ(memory.GetRecord()->referenceCount, 1);
    EXPECT_NE(memory.GetRecord()->handle, nullptr);

    RGdiBitmap nothing(nullptr);
    // A try block is used instead of EXPECT_THROW because the message is checked as well; FAIL
    // covers the case where nothing is thrown.
    try
    {
        memory.SelectObject(nothing);
        FAIL() << "selecting a bitmap without a handle must raise";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Specified GDI object is not initialized.");
    }
    // The refused selection must leave the context with no bitmap selected.
    EXPECT_EQ(memory.GetSelectedPixels(), nullptr);

    RDeviceContext window;
    try
    {
        window.CreateForWindow(nullptr);
        FAIL() << "no window provider is installed";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Could create device context for a window.");
    }

    int borrowedHandle = 0;
    {
        RDeviceContext borrowed;
        // The handle is the address of a local int, so releasing it as if it were owned would
        // delete memory that did not come from the heap.
        borrowed.WrapBorrowed(&borrowedHandle);
        EXPECT_EQ(borrowed.GetRecord()->owned, 0);
    }  // a borrowed handle is never released (the sanitizer would see a bad delete)
}

TEST(RBitmapTest, BitBltCopiesAndFocusRectanglesInvertTwiceToNothing)
{
    RBitmap source;
    source.CreateSystemBitmap(4, 4);
    source.Fill(RColor::FromRGB(9, 8, 7, 255));
    RBitmap target;
    target.CreateSystemBitmap(6, 6);

    RDeviceContext from, to;
    from.CreateCompatible(RDeviceContext());
    to.CreateCompatible(RDeviceContext());
    from.SelectObject(*source.GetGdiBitmap());
    to.SelectObject(*target.GetGdiBitmap());
    // The 10 x 10 request is cut on both sides: from (1, 1) the source has 3 x 3 pixels left, and
    // from (3, 3) so has the target. Pixels (3, 3) to (5, 5) are written and (2, 2) stays zero.
    to.BitBlt(3, 3, 10, 10, from, 1, 1, RDeviceContext::kSourceCopy);
    EXPECT_EQ(target.PixelAt(5, 5), RColor::FromRGB(9, 8, 7, 255));
    EXPECT_EQ(target.PixelAt(2, 2).ToARGB(), 0u);
    // An unsupported raster operation raises an exception; it is not quietly treated as a copy.
    EXPECT_THROW(to.BitBlt(0, 0, 1, 1, from, 0, 0, 0x00660046), RException);

    // The far edges are inclusive, so x = 4 and y = 4 belong to the frame. Colour channels are
    // inverted and alpha is kept, which is why a zero pixel becomes white with alpha 0. The copied
    // pixel at (4, 4) goes from 9, 8, 7 to 246, 247, 248.
    to.DrawFocusRect(0, 0, 4, 4);
    EXPECT_EQ(target.PixelAt(0, 0), RColor::FromRGB(255, 255, 255, 0));
    EXPECT_EQ(target.PixelAt(1, 0).ToARGB(), 0u);  // dotted
    EXPECT_EQ(target.PixelAt(0, 4), RColor::FromRGB(255, 255, 255, 0));
    EXPECT_EQ(target.PixelAt(4, 4), RColor::FromRGB(9 ^ 255, 8 ^ 255, 7 ^ 255, 255));
    EXPECT_EQ(target.PixelAt(2, 2).ToARGB(), 0u);
    to.DrawFocusRect(0, 0, 4, 4);
    EXPECT_EQ(target.PixelAt(0, 0).ToARGB(), 0u);
}

TEST(RBitmapTest, PixelOperationsOnTheEdges)
{
    RBitmap bitmap(2, 1);
    bitmap.PixelAt(0, 0) = RColor::FromRGB(1, 1, 1);
    bitmap.PixelAt(1, 0) = RColor::FromRGB(2, 2, 2);
    // The turn is clockwise: (x, y) moves to (height - 1 - y, x). The first turn makes the row a
    // column in the same order; the second makes it a row again with its ends exchanged.
    bitmap.Rotate90();
    ASSERT_EQ(bitmap.GetWidth(), 1);
    EXPECT_EQ(bitmap.PixelAt(0, 0).red, 1);
    EXPECT_EQ(bitmap.PixelAt(0, 1).red, 2);
    bitmap.Rotate90();
    EXPECT_EQ(bitmap.PixelAt(0, 0).red, 2);
    EXPECT_EQ(bitmap.PixelAt(1, 0).red, 1);

    // An indexed bitmap rotates as its 32-bit form.
    RBitmap indexed;
    MakeIndexed(indexed, false);
    // The colour is read before the turn because the conversion to 32 bits does away with the
    // indexed form. With a height of 3, (0, 2) lands at (0, 0).
    const RColor corner = indexed.GetPalette()[indexed.GetIndices()[8]];  // (0, 2)
    indexed.Rotate90();
    EXPECT_FALSE(indexed.IsIndexed());
    EXPECT_EQ(indexed.GetWidth(), 3);
    EXPECT_EQ(indexed.PixelAt(0, 0), corner);

    RBitmap line(3, 1);
    line.ClearChanged();
    // Flipping a single row moves no pixel, yet the bitmap still counts as changed.
    line.FlipVertical();
    EXPECT_TRUE(line.IsChanged());

    line.ClearChanged();
    // FillRect trims the caller's rectangle in place, so it can't be const. Here nothing of it
    // remains, and the bitmap must not be marked as changed.
    RRect outside{5, 5, 8, 8};
    const RColor red = RColor::FromRGB(255, 0, 0);
    line.FillRect(outside, &red);
    EXPECT_FALSE(line.IsChanged());
    EXPECT_TRUE(outside.IsEmpty());

    RBitmap palette;
    MakeIndexed(palette, false);
    // Filling an indexed bitmap recolours its palette and leaves the indices alone; index 5 is
    // still (1, 1), that is 61.
    palette.Fill(red);
    EXPECT_EQ(palette.GetPalette()[17], red);
    EXPECT_EQ(palette.GetIndices()[5], 61);

    RBitmap column(1, 4);
    column.Fill(RColor::FromRGB(0, 0, 0, 0));
    column.PixelAt(0, 3) = RColor::FromRGB(100, 100, 100, 255);
    const RColor half = RColor::FromRGB(200, 0, 0, 128);
    // This copy is taken before the first line is drawn, so both lines start from the same pixels
    // and differ just in the order of their end rows.
    RBitmap swapped(column);
    column.BlendVerticalLine(0, 1, 3, &half);
    swapped.BlendVerticalLine(0, 3, 1, &half);
    EXPECT_EQ(column.PixelAt(0, 0).ToARGB(), 0u);
    EXPECT_EQ(column.PixelAt(0, 1), half);
    // Red is (12700 + 25600) >> 8 = 149, and green and blue are 12700 >> 8 = 49. Alpha 255 + 128
    // is capped at 255. The transparent pixels on the line instead take the colour whole, with its
    // alpha 128.
    EXPECT_EQ(column.PixelAt(0, 3), RColor::FromRGB((100 * 127 + 200 * 128) >> 8, 49, 49, 255));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(column.PixelAt(0, y), swapped.PixelAt(0, y));
}

TEST(RBitmapTest, FillTransparentColorsSpreadsFromAPureRedSeed)
{
    RBitmap bitmap(7, 6);
    bitmap.Fill(RColor::FromRGB(0, 0, 0, 0));
    bitmap.PixelAt(3, 2) = RColor::FromRGB(255, 0, 0, 255);
    bitmap.ClearChanged();
    bitmap.FillTransparentColors();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
        {
            if (x != 3 || y != 2)
            {
                // The seed's red arrives as 254 at whatever distance, so the value drops once and
                // not with each step outwards. Alpha stays 0, so the picture looks the same.
                EXPECT_EQ(bitmap.PixelAt(x, y), RColor::FromRGB(254, 0, 0, 0)) << x << "," << y;
            }
        }
    // Recolouring fully transparent pixels does not count as a change.
    EXPECT_FALSE(bitmap.IsChanged());

    // The strongest neighbour wins; a pixel no diagonal chain reaches keeps the marker.
    RBitmap pair(3, 1);
    pair.PixelAt(0, 0) = RColor::FromRGB(0, 0, 255, 10);
    pair.PixelAt(1, 0) = RColor::FromRGB(0, 0, 0, 0);
    pair.PixelAt(2, 0) = RColor::FromRGB(0, 255, 0, 200);
    pair.FillTransparentColors();
    // The neighbour with alpha 200 wins over the one with alpha 10, and its green is taken whole,
    // not mixed with the blue.
    EXPECT_EQ(pair.PixelAt(1, 0), RColor::FromRGB(0, 255, 0, 0));
}

TEST(RBitmapTest, SamplersAtExactPositions)
{
    RBitmap bitmap(2, 2);
    bitmap.PixelAt(0, 0) = RColor::FromRGB(0, 10, 100, 255);
    bitmap.PixelAt(1, 0) = RColor::FromRGB(255, 20, 200, 255);
    // At 0.5 the two weights are 128 and 127, which sum to 255. Red becomes 32640 >> 8 = 127 and
    // blue 38300 >> 8 = 149.
    const RColor middle = bitmap.SampleBilinear(0.5f, 0);
    EXPECT_EQ(middle.red, (255 * 128 + 0 * 127) >> 8);
    EXPECT_EQ(middle.blue, (200 * 128 + 100 * 127) >> 8);
    // A whole coordinate must return the pixel untouched; a weighted sum with weight 255 would
    // turn 255 into 254. Column 1 is also the last one, with no right neighbour to blend with.
    EXPECT_EQ(bitmap.SampleBilinear(1, 0), bitmap.PixelAt(1, 0));

    // Red and green together identify the position, since x * 50 and y * 70 stay below 256. The
    // last row and column are sampled too, where the neighbours wrap to the opposite side.
    RBitmap image(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            image.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 70),
                                                  static_cast<uint8_t>((x * 37 + y * 91) & 255), 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.SampleBilinearWrapped(static_cast<float>(x), static_cast<float>(y)), image.PixelAt(x, y));
}

TEST(RBitmapTest, ResamplingChoosesCopyBoxFilterOrStretch)
{
    RBitmap source(100, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            source.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255);

    RBitmap same;
    same.Create(50, 30);  // this bitmap's size must not decide: the source's does
    same.ResampleFrom(source, 100, 60, RBitmap::kBicubic);
    EXPECT_EQ(same.GetWidth(), 100);
    EXPECT_EQ(same.PixelAt(99, 59), source.PixelAt(99, 59));

    RBitmap half;
    half.ResampleFrom(source, 50, 30, RBitmap::kBicubic);
    // An exact halving averages 2 x 2 blocks: the columns are 20 and 21, so 82 >> 2 = 20.
    EXPECT_EQ(half.PixelAt(10, 5).red, (20 + 21 + 20 + 21) >> 2);

    RBitmap stretched;
    // 51 is not half of 100, so the box filter doesn't apply and the image is stretched instead.
    stretched.ResampleFrom(source, 51, 30, RBitmap::kNearest);
    EXPECT_EQ(stretched.GetWidth(), 51);

    // Enlarging with nearest samples bilinearly.
    RBitmap small(10, 10);
    small.PixelAt(0, 0) = RColor::FromRGB(0, 0, 0, 255);
    RBitmap enlarged;
    enlarged.ResampleFrom(small, 20, 20, RBitmap::kNearest);
    // The end pixels of both images line up, so the step is (10 - 1) / (20 - 1), and target column
    // 1 samples the source at 9/19.
    EXPECT_EQ(enlarged.PixelAt(1, 0), small.SampleBilinear(9.0f / 19.0f, 0));

    RBitmap alphaBlock(2, 2);
    alphaBlock.Fill(RColor::FromRGB(0, 0, 0, 0));
    alphaBlock.PixelAt(0, 0) = RColor::FromRGB(10, 20, 30, 255);
    RBitmap halved;
    halved.CreateHalfSize(alphaBlock);
    // Colours are weighted by alpha, so the three transparent pixels do not darken the result; a
    // plain average would give a red of 2. Alpha is the plain average, 255 / 4 rounded down to 63.
    EXPECT_EQ(halved.PixelAt(0, 0), RColor::FromRGB(10, 20, 30, 63));

    source.ClearChanged();
    // Resizing to the current size leaves the changed flag clear, and a size of 0 is ignored,
    // leaving the image as it was.
    source.Resize(100, 60, RBitmap::kBilinear);
    EXPECT_FALSE(source.IsChanged());
    source.Resize(0, 0, RBitmap::kBilinear);
    EXPECT_EQ(source.GetWidth(), 100);
    source.Resize(25, 15, RBitmap::kBilinear);
    EXPECT_EQ(source.GetWidth(), 25);
    EXPECT_TRUE(source.IsChanged());
}

}  // namespace
