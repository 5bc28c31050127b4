/*
 * Paints bitmaps over rectangles of other sizes by working out pairs of destination and source
 * rectangles and passing them to the drawer's blit calls. PaintBitmapLayout cuts both rectangles
 * into corners, edges and a centre; the corners go straight to the drawer, the rest through
 * PaintBitmapPart, which picks the call from a layout code. DrawBitmapFitted first has PlaceFitted
 * and FitPart compute where the picture lands, then copies or stretches it. Rectangles include
 * their right and bottom pixels, hence the many + 1 and - 1 terms. Nothing is remembered between
 * calls.
 */
#include "gui/draw/RBitmapLayout.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "gui/draw/RAlphaMask.h"

void PaintBitmapPart(RDrawer& drawer, const RRect& dest, RBitmap& bitmap, const RRect& source, uint8_t code,
                     uint8_t alpha, DrawingMode mode)
{
    // This test comes before the switch, so codes 4 to 7 draw nothing, while 8 reaches the default
    // case and raises. An empty bitmap returns before its code is looked at.
    if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0 || (code & 4) != 0)
        return;
    RRect d = dest;
    RRect s = source;
    switch (code) {
    case 0:
        drawer.StretchBlt(d, bitmap, s, alpha, mode);
        break;
    case 1:
        drawer.StretchBltV(d, bitmap, s, alpha, mode);
        break;
    case 2:
        drawer.StretchBltH(d, bitmap, s, alpha, mode);
        break;
    case 3:
        drawer.PatBlt(d, bitmap, s, alpha, mode);
        break;
    default:
        throw RException("Invalid bitmap layout flags specified for processing.");
    }
}

double PaintBitmapLayout(RDrawer& drawer, const RRect& D, RBitmap& bitmap, const RRect& S, int32_t cw, int32_t ch,
                         uint8_t centerCode, uint8_t topBottomCode, uint8_t leftRightCode, uint8_t alpha,
                         DrawingMode mode, double scale)
{
    if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
        return 1.0;
    const bool unit = std::fabs(scale - 1.0) < 1e-10;
    // At equal size a single copy replaces the nine parts, and the layout codes are not consulted.
    // Corners with a scale other than 1 still need the full path, because they change size inside
    // the same rectangle.
    if (D.GetWidth() == S.GetWidth() && D.GetHeight() == S.GetHeight() && ((cw == 0 && ch == 0) || unit)) {
        drawer.BitBlt(D, bitmap, RPoint{S.left, S.top}, alpha, mode);
        return 1.0;
    }
    // Subtracting one before halving leaves at least one middle column: a width of 10 allows
    // corners of 4 and leaves 2, a width of 9 also allows 4 and leaves 1. A bitmap one pixel wide
    // gets no corner width.
    cw = std::min(cw, static_cast<int32_t>(static_cast<uint32_t>(bitmap.GetWidth() - 1) >> 1));
    ch = std::min(ch, static_cast<int32_t>(static_cast<uint32_t>(bitmap.GetHeight() - 1) >> 1));
    if (cw <= 0 && ch <= 0) {
        PaintBitmapPart(drawer, D, bitmap, S, centerCode, alpha, mode);
        return 1.0;
    }

    int32_t M, N;
    bool scaled;
    double result;
    if (D.GetWidth() >= 2 * cw && D.GetHeight() >= 2 * ch && unit) {
        M = cw;
        N = ch;
        scaled = false;
        result = scale;
    } else {
        // right - left is one less than the width, which reserves a pixel for the middle. For D 20
        // pixels wide, cw = 12 and scale 1, f is 19 / 24 and M truncates from 9.5 to 9, so two
        // corners take 18 columns and 2 remain. The tests for a positive size also avoid dividing
        // by zero.
        double f = scale;
        if (cw > 0)
            f = std::min(f, static_cast<double>(D.right - D.left) / (2.0 * cw));
        if (ch > 0)
            f = std::min(f, static_cast<double>(D.bottom - D.top) / (2.0 * ch));
        M = static_cast<int32_t>(cw * f);
        N = static_cast<int32_t>(ch * f);
        scaled = true;
        result = f;
    }

    // Destination rectangles are measured with M and N, source rectangles with cw and ch, because
    // scaling changes the painted corners but not those in the bitmap. A corner scaled down to
    // nothing in one direction drops the edges that would have that thickness, and all four
    // corners.
    if (N >= 1) {
        PaintBitmapPart(drawer, RRect{D.left + M, D.top, D.right - M, D.top + N - 1}, bitmap,
                        RRect{S.left + cw, S.top, S.right - cw, S.top + ch - 1}, topBottomCode, alpha, mode);
        PaintBitmapPart(drawer, RRect{D.left + M, D.bottom - N + 1, D.right - M, D.bottom}, bitmap,
                        RRect{S.left + cw, S.bottom - ch + 1, S.right - cw, S.bottom}, topBottomCode, alpha, mode);
        if (M >= 1) {
            const RRect corners[4] = {
                {D.left, D.top, D.left + M - 1, D.top + N - 1},
                {D.left, D.bottom - N + 1, D.left + M - 1, D.bottom},
                {D.right - M + 1, D.top, D.right, D.top + N - 1},
                {D.right - M + 1, D.bottom - N + 1, D.right, D.bottom},
            };
            if (scaled) {
                const RRect sourceCorners[4] = {
                    {S.left, S.top, S.left + cw - 1, S.top + ch - 1},
                    {S.left, S.bottom - ch + 1, S.left + cw - 1, S.bottom},
                    {S.right - cw + 1, S.top, S.right, S.top + ch - 1},
                    {S.right - cw + 1, S.bottom - ch + 1, S.right, S.bottom},
                };
                for (int i = 0; i < 4; ++i) {
                    RRect d = corners[i];
                    RRect s = sourceCorners[i];
                    drawer.StretchBlt(d, bitmap, s, alpha, mode);
                }
            } else {
                // Without scaling M equals cw and N equals ch, so a start point is enough and the
                // pixels are copied one to one.
                const RPoint from[4] = {
                    {S.left, S.top},
                    {S.left, S.bottom - N + 1},
                    {S.right - M + 1, S.top},
                    {S.right - M + 1, S.bottom - N + 1},
                };
                for (int i = 0; i < 4; ++i)
                    drawer.BitBlt(corners[i], bitmap, from[i], alpha, mode);
            }
        }
    }
    if (M >= 1) {
        PaintBitmapPart(drawer, RRect{D.left, D.top + N, D.left + M - 1, D.bottom - N}, bitmap,
                        RRect{S.left, S.top + ch, S.left + cw - 1, S.bottom - ch}, leftRightCode, alpha, mode);
        PaintBitmapPart(drawer, RRect{D.right - M + 1, D.top + N, D.right, D.bottom - N}, bitmap,
                        RRect{S.right - cw + 1, S.top + ch, S.right, S.bottom - ch}, leftRightCode, alpha, mode);
    }
    // The centre is painted even when M or N is 0; it then reaches the border of D on that axis.
    PaintBitmapPart(drawer, RRect{D.left + M, D.top + N, D.right - M, D.bottom - N}, bitmap,
                    RRect{S.left + cw, S.top + ch, S.right - cw, S.bottom - ch}, centerCode, alpha, mode);
    return result;
}

void StretchBltCentered(RDrawer& drawer, RPoint centre, RBitmap& bitmap, int32_t width, int32_t height,
                        uint8_t alpha, DrawingMode mode)
{
    RRect dest;
    // The halves truncate, so an even size puts its extra pixel before the centre: width 4 round x
    // = 10 covers 8 to 11, width 5 covers 8 to 12.
    dest.left = centre.x - width / 2;
    dest.top = centre.y - height / 2;
    dest.right = dest.left + width - 1;
    dest.bottom = dest.top + height - 1;
    RRect source{0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1};
    drawer.StretchBlt(dest, bitmap, source, alpha, mode);
}

void PaintBitmapFitWidth(RDrawer& drawer, const RRect& R, RBitmap& bitmap, int32_t cropRows, RColor fillColor,
                         uint8_t alpha, DrawingMode mode)
{
    const int32_t bw = bitmap.GetWidth();
    const int32_t bh = bitmap.GetHeight();
    if (bw <= 0 || bh <= 0)
        return;
    // m is the height of the whole bitmap at R's width, cropped rows included. A 100 x 50 bitmap
    // in a width of 200 gives m = 100; with cropRows = 10, y moves up by 20 and the first stretch
    // shows source rows 0 to 39 in 80 rows.
    const int32_t m = static_cast<int32_t>(static_cast<int64_t>(R.GetWidth()) * bh / bw);
    int32_t y = R.top + m - 1;
    int32_t sourceBottom = bh - 1;
    if (cropRows > 0) {
        y -= static_cast<int32_t>(static_cast<int64_t>(cropRows) * m / bh);
        sourceBottom -= cropRows;
    }
    RRect dest{R.left, R.top, R.right, y};
    RRect source{0, 0, bw - 1, sourceBottom};
    drawer.StretchBlt(dest, bitmap, source, alpha, mode);
    // The first stretch is not cut at R.bottom, so a tall picture may already cover everything
    // down to there.
    if (R.right < R.left || y >= R.bottom)
        return;
    RRect below{R.left, y + 1, R.right, R.bottom};
    if (cropRows > 0) {
        RRect cropped{0, sourceBottom + 1, bw - 1, bh - 1};
        drawer.StretchBlt(below, bitmap, cropped, alpha, mode);
    } else if (fillColor.alpha != 0) {
        // Adding one lets full opacity survive the shift: 255 with 255 stays 255, and 255 with 128
        // gives 128.
        fillColor.alpha = static_cast<uint8_t>(((fillColor.alpha + 1) * alpha) >> 8);
        drawer.FillRectangle(below, fillColor, mode);
    }
}

namespace {

// Where a source part of w x h goes in dest: at its own size when it fits, else shrunk keeping its
// aspect (sizes truncated, at least one pixel). Flags: 0x04 full width, else 0x01 left, 0x02 right,
// neither centred; 0x20 full height, else 0x08 top, 0x10 bottom, neither centred. False when there
// is nothing to draw.
bool FitPart(const RRect& dest, int32_t w, int32_t h, uint8_t flags, RRect& out)
{
    const int32_t dw = dest.right - dest.left + 1, dh = dest.bottom - dest.top + 1;
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0)
        return false;
    int32_t fw = w, fh = h;
    // In integers: a floating-point scale of dw / w times w can fall just below dw and truncate
    // to one pixel short of the box.
    if (w > dw || h > dh) {
        // Cross-multiplying compares dh / h with dw / w without division; the smaller ratio
        // decides. A 200 x 100 part in a 50 x 50 box takes the else branch and becomes 50 x 25.
        if (int64_t(dh) * w < int64_t(dw) * h) {
            fw = std::max(1, int32_t(int64_t(dh) * w / h));
            fh = dh;
        } else {
            fw = dw;
            fh = std::max(1, int32_t(int64_t(dw) * h / w));
        }
    }
    // Applied after the shrinking, so these flags give up the aspect ratio. The position below
    // then comes out at dest's left or top edge whichever alignment flag is set.
    if (flags & 0x04)
        fw = dw;
    if (flags & 0x20)
        fh = dh;
    // Left wins over right and top over bottom when both flags are set.
    const int32_t x = (flags & 0x01) ? dest.left : (flags & 0x02) ? dest.right - fw + 1 : dest.left + (dw - fw) / 2;
    const int32_t y = (flags & 0x08) ? dest.top : (flags & 0x10) ? dest.bottom - fh + 1 : dest.top + (dh - fh) / 2;
    out = RRect{x, y, x + fw - 1, y + fh - 1};
    return true;
}

// Where the source part goes in dest (false: nothing to draw); `own` when it keeps its size.
bool PlaceFitted(const RRect& dest, const RRect& source, uint8_t flags, RPoint* size, RRect& at, bool& own)
{
    const int32_t w = source.right - source.left + 1, h = source.bottom - source.top + 1;
    if (!FitPart(dest, w, h, flags, at))
        return false;
    const RPoint drawn{at.right - at.left + 1, at.bottom - at.top + 1};
    if (size)
        *size = drawn;
    // Compared after the flags took effect, so a part that fits but is widened to dest counts as
    // resized and gets stretched.
    own = drawn.x == w && drawn.y == h;
    return true;
}

}  // namespace

void DrawBitmapFitted(RDrawer& drawer, const RRect& dest, RBitmap& bitmap, const RRect& source, uint8_t flags,
                      uint8_t alpha, DrawingMode mode, RPoint* size)
{
    RRect at;
    bool own = false;
    if (!PlaceFitted(dest, source, flags, size, at, own))
        return;
    RRect part = source;
    if (own)
        drawer.BitBlt(at, bitmap, RPoint{source.left, source.top}, alpha, mode);
    else
        drawer.StretchBlt(at, bitmap, part, alpha, mode);
}
