// Sampling at fractional positions, stretching, halving, resampling and the rotated copy blit of
// RBitmap, and the same for RAlphaMask.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RBlitGeometry.h"

namespace {

// Truncation toward zero; a value that does not fit an int32 (or NaN) counts as negative.
int32_t TruncateToInt(float value)
{
    // The test is negated so that NaN fails it too. It must precede the cast, which is undefined
    // for values outside the int32 range.
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return -1;
    return static_cast<int32_t>(value);
}

// The lower sample column of a bilinear pair, kept so that column + 1 is inside.
int32_t BilinearBase(float position, int32_t size)
{
    int32_t base = TruncateToInt(position);
    if (base < 0)
        return 0;
    // On the last column the pair moves one back: with size 10, position 9 gives base 8, and
    // BilinearWeight then returns 255, which selects column 9 alone.
    if (size >= 2 && base >= size - 1)
        base = size - 2;
    return base;
}

// (position - base) x 255 rounded to nearest (ties to even), as an 8-bit weight. Adding 2^23
// rounds a float in 0 .. 255 to a whole number in the current (nearest-even) mode without a
// library call: this runs twice for every bilinear sample.
int32_t BilinearWeight(float position, int32_t base)
{
    // Positions outside the pair are held at its ends, which also keeps the value in the range the
    // addition below needs. Position 2.5 with base 2 gives 127.5 and rounds to 128.
    const float weight = (position - static_cast<float>(base)) * 255.0f;
    if (!(weight > 0.0f))
        return 0;
    if (weight >= 255.0f)
        return 255;
    return static_cast<int32_t>(weight + 8388608.0f) - 8388608;
}

[[gnu::always_inline]] inline RColor Mix(RColor p0, RColor p1, int32_t w)
{
    // The end weights return their pixel unchanged; the shift below would turn 255 at weight 255
    // into 254.
    if (w == 0)
        return p0;
    if (w == 255)
        return p1;
    auto channel = [w](uint8_t a, uint8_t b) { return static_cast<uint8_t>((b * w + a * (255 - w)) >> 8); };
    RColor out;
    out.blue = channel(p0.blue, p1.blue);
    out.green = channel(p0.green, p1.green);
    out.red = channel(p0.red, p1.red);
    out.alpha = channel(p0.alpha, p1.alpha);
    return out;
}

// The cubic passes through b at t 0 and c at t 1, with a and d shaping the slopes. It can
// overshoot its inputs: 0, 255, 255, 0 at t 0.5 gives 286.875, so callers clamp the result.
float CatmullRom(float a, float b, float c, float d, float t)
{
    return b + t * (0.5f * (c - a) + t * ((a - 2.5f * b + 2.0f * c - 0.5f * d) + t * 0.5f * (d - a + 3.0f * (b - c))));
}

// Drops the fraction instead of rounding, and turns NaN into 0.
uint8_t ClampToByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value > 255.0f)
        return 255;
    return static_cast<uint8_t>(value);
}

// The stretch mapping of a destination rectangle onto a source rectangle, clipped without
// moving the mapping. False when nothing is left to draw.
struct StretchMapping
{
    // Source step per destination pixel. The position for column x is sx0 + (x - rect.left) * kx,
    // where rect is the rectangle after clipping; rows work alike.
    float kx = 0, ky = 0;
    float sx0 = 0, sy0 = 0;
};

bool ClipStretch(RRect& rect, const RRect& clip, const RRectF& source, int32_t sourceWidth, int32_t sourceHeight,
                 StretchMapping& mapping)
{
    // The negated comparisons also reject a source rectangle with NaN in it. On this return rect
    // is untouched, while the later one leaves it already replaced; mapping is written only on
    // success.
    if (rect.IsEmpty() || !(source.left <= source.right) || !(source.top <= source.bottom))
        return false;
    using namespace RBlitGeometry;
    const StretchAxis ax = MapStretchAxis(rect.left, rect.right, source.left, source.right, clip.left, clip.right, sourceWidth);
    const StretchAxis ay = MapStretchAxis(rect.top, rect.bottom, source.top, source.bottom, clip.top, clip.bottom, sourceHeight);
    rect = RRect{Saturate(ax.first), Saturate(ay.first), Saturate(ax.last), Saturate(ay.last)};
    if (ax.last < ax.first || ay.last < ay.first)
        return false;
    mapping = StretchMapping{ax.step, ay.step, ax.start, ay.start};
    return true;
}

// The nearest sample index of a position: rounded to nearest (ties to even), kept inside.
int32_t NearestIndex(float position, int32_t size)
{
    // Ties go to the even index, so 2.5 gives 2, while 3.5 gives 4, or 3 when size is 4. size must
    // be at least 1 for the clamp bounds to be in order.
    const long index = std::lrint(position);
    return static_cast<int32_t>(std::clamp<long>(index, 0, size - 1));
}

}  // namespace

namespace {

// Where and how strongly one axis of a bilinear sample reads: base and base + 1, 8-bit weight.
struct BilinearTap
{
    int32_t base;
    int32_t weight;
};

BilinearTap MakeBilinearTap(float position, int32_t size)
{
    const int32_t base = BilinearBase(position, size);
    return BilinearTap{base, BilinearWeight(position, base)};
}

RColor SampleBilinearTaps(const RBitmap& bitmap, BilinearTap tx, BilinearTap ty)
{
    // A bitmap one pixel wide has no column base + 1, and one of height 1 has no second row, so
    // those reads are skipped.
    const bool wide = bitmap.GetWidth() >= 2;
    const RColor* row0 = bitmap.GetRow(ty.base);
    const RColor p0 = row0[tx.base];
    const RColor top = wide ? Mix(p0, row0[tx.base + 1], tx.weight) : p0;
    RColor bottom = p0;
    if (bitmap.GetHeight() >= 2)
    {
        const RColor* row1 = bitmap.GetRow(ty.base + 1);
        bottom = wide ? Mix(row1[tx.base], row1[tx.base + 1], tx.weight) : row1[tx.base];
    }
    // Both rows are mixed across first, then the two results down. Each mix drops its fraction, so
    // changing this order could change the bytes.
    return Mix(top, bottom, ty.weight);
}

// The four clamped sample places of one axis of a bicubic sample and the fraction between the
// middle two.
struct CubicTap
{
    int32_t index[4];
    float t;
};

// Places outside the image repeat the border pixel. With size 5, position 0.25 gives the places 0,
// 0, 1, 2 and t 0.25.
CubicTap MakeCubicTap(float position, int32_t size)
{
    const int32_t base = TruncateToInt(position);
    CubicTap tap;
    tap.t = std::clamp(position - static_cast<float>(base), 0.0f, 1.0f);
    for (int32_t i = 0; i < 4; ++i)
        tap.index[i] = std::clamp(base - 1 + i, 0, size - 1);
    return tap;
}

// Runs the curve across four rows, then down the four results of each channel. Values are cut to
// whole bytes between the two passes, so overshoot from the first never reaches the second.
RColor SampleCubicTaps(const RBitmap& bitmap, const CubicTap& tx, const CubicTap& ty)
{
    float rowValues[4][4];  // [channel][row]
    for (int32_t r = 0; r < 4; ++r)
    {
        const RColor* row = bitmap.GetRow(ty.index[r]);
        const RColor a = row[tx.index[0]], b = row[tx.index[1]], c = row[tx.index[2]], d = row[tx.index[3]];
        rowValues[0][r] = ClampToByte(CatmullRom(a.blue, b.blue, c.blue, d.blue, tx.t));
        rowValues[1][r] = ClampToByte(CatmullRom(a.green, b.green, c.green, d.green, tx.t));
        rowValues[2][r] = ClampToByte(CatmullRom(a.red, b.red, c.red, d.red, tx.t));
        rowValues[3][r] = ClampToByte(CatmullRom(a.alpha, b.alpha, c.alpha, d.alpha, tx.t));
    }
    RColor out;
    // The order must match the channel index used for rowValues above.
    uint8_t* channels[4] = {&out.blue, &out.green, &out.red, &out.alpha};
    for (int32_t k = 0; k < 4; ++k)
        *channels[k] = ClampToByte(CatmullRom(rowValues[k][0], rowValues[k][1], rowValues[k][2], rowValues[k][3], ty.t));
    return out;
}

}  // namespace

RColor RBitmap::SampleBilinear(float x, float y) const
{
    return SampleBilinearTaps(*this, MakeBilinearTap(x, width), MakeBilinearTap(y, height));
}

// Samples bicubically from sixteen places; positions beyond an edge are clamped to the border, not
// wrapped round.
RColor RBitmap::SampleBilinearWrapped(float x, float y) const
{
    return SampleCubicTaps(*this, MakeCubicTap(x, width), MakeCubicTap(y, height));
}

// Averages blocks of 2 x 2 pixels, so r0 and r1 must each hold at least 2 * w pixels.
void RBitmap::HalveRowPair(const RColor* r0, const RColor* r1, RColor* out, int32_t w)
{
    for (int32_t i = 0; i < w; ++i) {
        const RColor q[4] = {r0[2 * i], r0[2 * i + 1], r1[2 * i], r1[2 * i + 1]};
        const int32_t alphaSum = q[0].alpha + q[1].alpha + q[2].alpha + q[3].alpha;
        RColor result;
        if (alphaSum == 4 * 255) {
            result.blue = static_cast<uint8_t>((q[0].blue + q[1].blue + q[2].blue + q[3].blue) >> 2);
            result.green = static_cast<uint8_t>((q[0].green + q[1].green + q[2].green + q[3].green) >> 2);
            result.red = static_cast<uint8_t>((q[0].red + q[1].red + q[2].red + q[3].red) >> 2);
        } else if (alphaSum > 0) {
            // Colours are weighted by alpha so that transparent pixels do not tint the result: one
            // red pixel at alpha 255 among three at alpha 0 stays red 255, with alpha 255 >> 2 =
            // 63. If all four are transparent, the upper left colour is kept, which also avoids a
            // division by zero.
            int32_t b = 0, g = 0, r = 0;
            for (const RColor& c : q) {
                b += c.blue * c.alpha;
                g += c.green * c.alpha;
                r += c.red * c.alpha;
            }
            result.blue = static_cast<uint8_t>(b / alphaSum);
            result.green = static_cast<uint8_t>(g / alphaSum);
            result.red = static_cast<uint8_t>(r / alphaSum);
        } else
            result = q[0];
        result.alpha = static_cast<uint8_t>(alphaSum >> 2);
        out[i] = result;
    }
}

void RBitmap::CreateHalfSize(const RBitmap& source)
{
    // The source is still read after the new image is created, so halving in place works from a
    // copy.
    if (&source == this)
    {
        const RBitmap copy(source);
        CreateHalfSize(copy);
        return;
    }
    // An odd last column or row is dropped: 5 x 3 becomes 2 x 1.
    const int32_t w = source.width / 2;
    const int32_t h = source.height / 2;
    if (source.indexed)
    {
        CreateIndexed(w, h);
        if (!IsEmpty())
        {
            std::memcpy(GetPalette(), source.GetPalette(), 256 * sizeof(RColor));
            // Indices are palette positions and cannot be averaged, so the upper left one of each
            // block is taken and the palette carried over.
            for (int32_t j = 0; j < h; ++j)
                for (int32_t i = 0; i < w; ++i)
                    GetIndices()[j * w + i] = source.GetIndices()[(2 * j) * source.width + 2 * i];
        }
    }
    else
    {
        Create(w, h);
        for (int32_t j = 0; j < h && source.pixels; ++j)
            HalveRowPair(source.GetRow(2 * j), source.GetRow(2 * j + 1), GetRow(j), w);
    }
    SetChanged();
}

// Equal size is a plain copy and exact halving a box average, both regardless of mode; other sizes
// are stretched. The stretch works on a 32-bit version of an indexed source, while halving keeps
// the image indexed.
void RBitmap::ResampleFrom(const RBitmap& source, int32_t newWidth, int32_t newHeight, int32_t mode)
{
    if (&source == this)
    {
        const RBitmap copy(source);
        ResampleFrom(copy, newWidth, newHeight, mode);
        return;
    }
    if (source.width == newWidth && source.height == newHeight)
    {
        Free();
        CopyFrom(source);
    }
    else if (newWidth == source.width / 2 && newHeight == source.height / 2)
        CreateHalfSize(source);
    else
    {
        Create(newWidth, newHeight);
        if (!IsEmpty() && !source.IsEmpty() && source.pixels)
        {
            RBitmap converted;
            const RBitmap* from = &source;
            if (source.indexed)
            {
                converted.CopyFrom(source);
                converted.ConvertToRGBA();
                from = &converted;
            }
            RRect whole{0, 0, newWidth - 1, newHeight - 1};
            // Spans run from first to last pixel, hence the - 1, so that the corners of source and
            // result line up.
            const RRectF sourceRect{0, 0, static_cast<float>(source.width - 1), static_cast<float>(source.height - 1)};
            const RColor opaque = RColor::FromRGB(0, 0, 0, 255);
            // Only the width decides this: a widened image gets at least bilinear sampling, even
            // if its height shrinks.
            const int32_t used = source.width < newWidth && mode < kBicubic ? kBilinear : mode;
            StretchCopy(whole, *from, sourceRect, &opaque, used);
        }
    }
    SetChanged();
}

void RBitmap::Resize(int32_t newWidth, int32_t newHeight, int32_t mode)
{
    // A size of 0 x 0 (or any non-positive one) keeps the image, as does the current size.
    if ((newWidth == width && newHeight == height) || newWidth <= 0 || newHeight <= 0)
        return;
    // Built in a second bitmap because the old pixels are read until the resampling is done.
    RBitmap resized;
    resized.ResampleFrom(*this, newWidth, newHeight, mode);
    TakeOver(resized);
}

// ---- Masks

void RAlphaMask::StretchCopy(RRect& rect, const RAlphaMask& source, const RRectF& sourceRect, uint8_t factor,
                             int32_t mode)
{
    // Mode 0 takes the nearest sample; 1 and 2 both follow the bilinear path below. rect returns
    // clipped, as ClipStretch leaves it.
    if (mode < 0 || mode > 2 || !bytes || !source.bytes)
        return;
    StretchMapping m;
    if (!ClipStretch(rect, clip, sourceRect, source.width, source.height, m))
        return;
    // A source with a single row or column has no pair to interpolate along that axis, so nearest
    // is used for both.
    const bool nearest = mode == 0 || source.width == 1 || source.height == 1;
    for (int32_t y = rect.top; y <= rect.bottom; ++y)
    {
        // Computed from the offset rather than added up row by row, so rounding errors do not
        // accumulate.
        const float sy = static_cast<float>(y - rect.top) * m.ky + m.sy0;
        uint8_t* out = bytes + static_cast<int64_t>(y) * width;
        const int32_t y0 = BilinearBase(sy, source.height);
        const float fy = std::clamp(sy - static_cast<float>(y0), 0.0f, 1.0f);
        const uint8_t* row0 = source.bytes + static_cast<int64_t>(nearest ? NearestIndex(sy, source.height) : y0) * source.width;
        // In the bilinear case y0 is at most height - 2, so the second row lies inside the source.
        const uint8_t* row1 = source.height >= 2 ? row0 + source.width : row0;
        for (int32_t x = rect.left; x <= rect.right; ++x)
        {
            const float sx = static_cast<float>(x - rect.left) * m.kx + m.sx0;
            int32_t value;
            if (nearest)
                value = row0[NearestIndex(sx, source.width)];
            else
            {
                const int32_t x0 = BilinearBase(sx, source.width);
                const int32_t x1 = source.width >= 2 ? x0 + 1 : x0;
                const float fx = std::clamp(sx - static_cast<float>(x0), 0.0f, 1.0f);
                const float topValue = row0[x0] + (row0[x1] - row0[x0]) * fx;
                const float bottomValue = row1[x0] + (row1[x1] - row1[x0]) * fx;
                value = static_cast<int32_t>(topValue + (bottomValue - topValue) * fy);
            }
            // The + 1 makes factor 255 keep values exactly: 255 * 101 >> 8 is 100, and 255 * 256
            // >> 8 is 255. Factor 128 turns 255 into 128.
            out[x] = static_cast<uint8_t>((factor * (value + 1)) >> 8);
        }
    }
}

void RAlphaMask::ResampleFrom(const RAlphaMask& source, int32_t newWidth, int32_t newHeight, int32_t mode)
{
    // Resampling a mask from itself does nothing, whatever size is asked for; Resize goes through
    // a second mask instead.
    if (&source == this)
        return;
    if (source.width == newWidth && source.height == newHeight)
    {
        Clear();
        if (source.bytes && !source.IsEmpty())
        {
            SetBytes(source.width, source.height);
            std::memcpy(bytes, source.bytes, static_cast<size_t>(width) * height);
        }
    }
    else
    {
        Clear();
        if (newWidth > 0 && newHeight > 0)
        {
            SetBytes(newWidth, newHeight);
            // StretchCopy can return without writing, for a mode outside 0 to 2 or a source
            // without bytes; the mask is then all zero.
            std::memset(bytes, 0, static_cast<size_t>(width) * height);
            RRect whole{0, 0, newWidth - 1, newHeight - 1};
            const RRectF sourceRect{0, 0, static_cast<float>(source.width - 1), static_cast<float>(source.height - 1)};
            StretchCopy(whole, source, sourceRect, 255, source.width < newWidth && mode < 2 ? 1 : mode);
        }
    }
    SetChanged();
}

void RAlphaMask::Resize(int32_t newWidth, int32_t newHeight, int32_t mode)
{
    if ((newWidth == width && newHeight == height) || newWidth <= 0 || newHeight <= 0)
        return;
    RAlphaMask resized;
    resized.ResampleFrom(*this, newWidth, newHeight, mode);
    // Cleared only now because the resampling above reads the old bytes. If it produced none, the
    // mask stays cleared.
    Clear();
    if (resized.bytes)
    {
        SetBytes(resized.width, resized.height);
        std::memcpy(bytes, resized.bytes, static_cast<size_t>(width) * height);
    }
    SetChanged();
}
