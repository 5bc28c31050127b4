/*
 * Supplies what drawers share regardless of back end, and a drawer that passes its work to another
 * one with coordinates shifted. In the base, style lookups go down the chain of inner drawers, and
 * the convenience forms of the bitmap operations make local copies before calling the virtual
 * ones. Text enters through a front end that adds the origin and may draw a shadow; the forwarding
 * drawer therefore leaves the text rectangle alone. For other rectangles it shifts a copy, lets
 * the inner drawer change it, and shifts the result back, so cuts reach the caller in the caller's
 * own coordinates. Gradients are broken down into one-pixel fills.
 */
#include "gui/draw/RDrawer.h"

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RFont.h"

namespace {

// The rectangle moved by (dx, dy), each edge held to the int32 range: a content measured without
// a limit already stands at INT32_MAX, and the position of its control in the window moves it on.
RRect MovedBy(const RRect& rect, int64_t dx, int64_t dy)
{
    // dx and dy are 64-bit, so each sum is formed in 64 bits before it is narrowed: a right edge
    // of INT32_MAX moved by 10 stays INT32_MAX instead of wrapping to a negative value.
    return RRect{SaturateToInt32(rect.left + dx), SaturateToInt32(rect.top + dy),
                 SaturateToInt32(rect.right + dx), SaturateToInt32(rect.bottom + dy)};
}

}  // namespace

void RSolidColorSource::ScaleAlpha(float factor)
{
    auto scale = [factor](RColor& color) {
        // The clamp comes before the cast because converting a float outside 0 .. 255 to uint8_t
        // is undefined. The fraction is dropped: alpha 255 times 0.3 gives 76, alpha 200 times 2
        // stops at 255. The result replaces the stored alpha, so successive calls multiply up.
        float alpha = std::clamp(static_cast<float>(color.alpha) * factor, 0.0f, 255.0f);
        color.alpha = static_cast<uint8_t>(alpha);
    };
    scale(curve);
    scale(flat);
}

// The search goes from drawer to drawer until one overrides the query or the chain ends. Callers
// must be ready for null in the latter case.
RAlphaMask* RDrawer::GetStyleBitmap(int32_t index)
{
    return inner ? inner->GetStyleBitmap(index) : nullptr;
}

RBitmap* RDrawer::GetStyleElement(int32_t index)
{
    return inner ? inner->GetStyleElement(index) : nullptr;
}

RFont* RDrawer::GetStyleFont(int32_t fontNumber)
{
    return inner ? inner->GetStyleFont(fontNumber) : nullptr;
}

// With no inner drawer, out comes back exactly as the caller left it, so it must hold a usable
// colour before the call.
RColor& RDrawer::GetStyleColor(RColor& out, int32_t index)
{
    return inner ? inner->GetStyleColor(out, index) : out;
}

RColor& RDrawer::AdjustStyleColor(RColor& out, const RColor& color)
{
    if (inner)
        return inner->AdjustStyleColor(out, color);
    // Unlike GetStyleColor, the end of the chain does write out: the colour passes through
    // unadjusted.
    return out = color;
}

int32_t RDrawer::GetStyleMetric(int32_t metric, int32_t value, int32_t flags)
{
    return inner ? inner->GetStyleMetric(metric, value, flags) : 0;
}

int32_t RDrawer::ScaleX(int32_t value, int32_t metric, int32_t flags)
{
    return inner ? inner->ScaleX(value, metric, flags) : value;
}

int32_t RDrawer::ScaleY(int32_t value, int32_t metric, int32_t flags)
{
    return inner ? inner->ScaleY(value, metric, flags) : value;
}

// As with GetStyleColor, out keeps the caller's value when there is no inner drawer.
PaintState& RDrawer::GetPaintState(PaintState& out)
{
    return inner ? inner->GetPaintState(out) : out;
}

// The base stores nothing itself; without an inner drawer the state is dropped.
void RDrawer::SetPaintState(PaintState state)
{
    if (inner)
        inner->SetPaintState(state);
}

void RDrawer::StretchBlt(RRectF& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    // Halves go to the even neighbour whatever the floating-point rounding mode is.
    auto round = [](double v) {
        // std::round sends halves away from zero, so 2.5 first becomes 3. The next step corrects
        // exact halves: 2.5 / 2 = 1.25 rounds to 1 and doubles to 2, while 3.5 / 2 = 1.75 gives 4.
        double r = std::round(v);
        if (std::fabs(v - std::trunc(v)) == 0.5)
            r = 2.0 * std::round(v / 2.0);
        // Saturates: a coordinate beyond the int32 range (or not a number) must not be undefined.
        if (!(r > -2147483648.0))
            return r != r ? 0 : INT32_MIN;
        return r < 2147483647.0 ? static_cast<int32_t>(r) : INT32_MAX;
    };
    // The integer form works on this local rectangle, so whatever it does to its dest is not
    // carried back to the caller's float rectangle.
    RRect rect{round(dest.left), round(dest.top), round(dest.right), round(dest.bottom)};
    StretchBlt(rect, source, part, alpha, mode);
}

void RDrawer::AlphaMask(const RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, RColor color,
                        DrawingMode mode)
{
    // The copy must be a non-const variable: that is what selects the cutting form. Passing dest
    // itself would select this overload again and recurse without end.
    RRect copy = dest;
    const RColor& colorCopy = color;
    AlphaMask(copy, mask, sourcePosition, colorCopy, mode);
}

RRect RDrawer::DrawAlphaMaskFitted(const RRect& dest, RAlphaMask& mask, const RRect& source, uint8_t flags,
                                  RColor color, DrawingMode mode, RPoint size)
{
    // Sizes in the measure right - left, 64-bit so that the products below cannot overflow.
    int64_t w = size.x >= 0 ? int64_t(size.x) - 1 : int64_t(source.right) - source.left;
    // The height also looks at size.x: that one member decides whether size or source is used for
    // both axes. A size of 16 measures 15, the same as a source running from 0 to 15.
    int64_t h = size.x >= 0 ? int64_t(size.y) - 1 : int64_t(source.bottom) - source.top;
    const int64_t W = int64_t(dest.right) - dest.left, H = int64_t(dest.bottom) - dest.top;
    // Besides reporting that nothing was drawn, this guards the divisions below, where w and h are
    // divisors. A one-pixel extent measures 0 and counts as empty here.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return RRect{0, 0, -1, -1};
    const int64_t ownW = w, ownH = h;
    if (w > W || h > H) {
        // Finds the axis that limits the scale without dividing. A 100 x 50 mask in 40 x 30 gives
        // 3000 >= 2000, so the width limits it and the result is 40 x 20; a 50 x 100 mask gives
        // 1500 < 4000 and ends as 15 x 30. In each branch the other side is computed first, as it
        // needs the old value. Nothing is enlarged here.
        if (H * w >= W * h) {
            h = W * h / w;
            w = W;
        } else {
            w = H * w / h;
            h = H;
        }
    }
    int64_t x = 0, y = 0;
    // Stretching outranks left, and left outranks right, when several flags are set. It acts after
    // the shrinking, so it gives up the proportions on this axis.
    if (flags & 0x04) {
        w = W;
        x = dest.left;
    } else if (flags & 0x01) {
        x = dest.left;
    } else if (flags & 0x02) {
        x = dest.right - w;
    } else {
        // An odd remainder puts the extra pixel on the left: W 40 and w 15 leave 25, giving 13
        // before and 12 after.
        x = dest.left + (W - w + 1) / 2;
    }
    // Same precedence vertically: stretch, then top, then bottom, then centred.
    if (flags & 0x20) {
        h = H;
        y = dest.top;
    } else if (flags & 0x08) {
        y = dest.top;
    } else if (flags & 0x10) {
        y = dest.bottom - h;
    } else {
        y = dest.top + (H - h + 1) / 2;
    }
    // The placement lies within dest, so narrowing back to 32 bits loses nothing.
    const RRect placed{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    if (w == ownW && h == ownH) {
        AlphaMask(placed, mask, RPoint{source.left, source.top}, color, mode);
        return placed;
    }
    // The colour, alpha included, has already gone into the request for the bitmap, so the stretch
    // uses full alpha 255. StretchBlt takes changeable rectangles, hence the copies. Without a
    // bitmap the drawing is skipped, but the placement is still returned.
    if (RBitmap* colored = mask.GetColoredBitmap(color)) {
        RRect target = placed;
        RRect part = source;
        StretchBlt(target, *colored, part, 255, mode);
    }
    return placed;
}

void RDrawer::BitBlt(const RRect& dest, RBitmap& source, const RPoint& sourcePosition, uint8_t alpha,
                     DrawingMode mode)
{
    // Same device as in AlphaMask: the non-const copy leads to the cutting form, and the cut stays
    // in the copy.
    RRect copy = dest;
    BitBlt(copy, source, RPoint(sourcePosition), alpha, mode);
}

bool RDrawer::AlignedTextOut(RFont& font, RRect& rect, const RString& text, uint8_t flags, const RColor& color,
                             DrawingMode mode)
{
    // Leaves before the rectangle is moved, so on this path the caller's rect is unchanged.
    if (color.alpha == 0 || !font.GetFace())
        return false;
    rect = MovedBy(rect, origin.x, origin.y);
    // The const view matters: it makes the calls below select the virtual text operation. Passing
    // rect directly would re-enter this front end and add the origin again.
    const RRect& placed = rect;
    return RunGuarded("RDrawer::AlignedTextOut", [&] {
        // Alpha 255 with strength 128 gives 32768, a shadow alpha of 128. Alpha 127 with strength
        // 1 gives 128, below 256, which would be alpha 0, so no shadow is drawn. The largest
        // product, 256 x 255, still yields 255 and fits a byte.
        const int32_t shadow = (color.alpha + 1) * textShadow;
        if (font.GetFace()->GetLineHeight() >= 11 && shadow >= 256) {
            const RRect below = MovedBy(placed, 1, 1);
            RColor inverted = RColor::FromRGB(static_cast<uint8_t>(255 - color.red), static_cast<uint8_t>(255 - color.green),
                                              static_cast<uint8_t>(255 - color.blue), static_cast<uint8_t>(shadow / 256));
            // The shadow goes first so that the text itself lands on top of it.
            AlignedTextOut(font, below, text, flags, static_cast<const RColor&>(inverted), mode);
        }
        AlignedTextOut(font, placed, text, flags, color, mode);
    });
}

void RDrawer::CutToSource(RRect& dest, int32_t sourceWidth, int32_t sourceHeight, RPoint sourcePosition)
{
    // Edges are inclusive, hence the - 1: left 10, width 16 and source x 4 leave 12 pixels, so
    // right is at most 21. The minimum only ever shortens dest, and a source position at the
    // source's end gives right = left - 1, an empty rectangle.
    dest.right =
        std::min(dest.right, SaturateToInt32(int64_t(dest.left) + sourceWidth - sourcePosition.x - 1));
    dest.bottom =
        std::min(dest.bottom, SaturateToInt32(int64_t(dest.top) + sourceHeight - sourcePosition.y - 1));
}

// The target is only pointed to, so it must outlive this drawer. The forwarding methods use inner
// without a null check and rely on it staying set.
ROffsetDrawer::ROffsetDrawer(RDrawer& target, RPoint offset)
{
    inner = &target;
    origin = offset;
}

int32_t ROffsetDrawer::GetWidth()
{
    // Zero is a size of its own; only a negative value defers to the inner drawer. Width and
    // height are decided separately.
    return width >= 0 ? width : SaturatedSubtract(inner->GetWidth(), origin.x);
}

int32_t ROffsetDrawer::GetHeight()
{
    return height >= 0 ? height : SaturatedSubtract(inner->GetHeight(), origin.y);
}

RRect ROffsetDrawer::Moved(const RRect& rect) const
{
    return MovedBy(rect, origin.x, origin.y);
}

RPoint ROffsetDrawer::Moved(RPoint point) const
{
    return RPoint{SaturatedAdd(point.x, origin.x), SaturatedAdd(point.y, origin.y)};
}

// Used by the operations whose rectangle is passed by non-const reference. With origin x 100,
// edges 10 .. 40 go down as 110 .. 140; if the inner drawer cuts the right edge to 125, the caller
// sees 25.
template <typename Call>
void ROffsetDrawer::ForwardRect(RRect& rect, Call call)
{
    RRect moved = Moved(rect);
    call(moved);
    // The origin is widened before it is negated, since negating INT32_MIN would overflow in 32
    // bits.
    rect = MovedBy(moved, -int64_t(origin.x), -int64_t(origin.y));
}

RRect& ROffsetDrawer::GetClipRect(RRect& out)
{
    inner->GetClipRect(out);
    // The inverse of the shift in SetClipRect, so a clip read here can be saved and set again
    // later through the same drawer.
    out = MovedBy(out, -int64_t(origin.x), -int64_t(origin.y));
    return out;
}

void ROffsetDrawer::SetClipRect(const RRect& clip)
{
    inner->SetClipRect(Moved(clip));
}

void ROffsetDrawer::PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode)
{
    // Only dest is shifted. part addresses pixels of the pattern, which do not depend on where the
    // drawer sits; the same holds for the source parts and positions in the operations below.
    ForwardRect(dest, [&](RRect& r) { inner->PatBlt(r, pattern, part, alpha, mode); });
}

void ROffsetDrawer::BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha, DrawingMode mode)
{
    // r is a non-const rectangle, so the inner drawer's cutting form is chosen and its cut travels
    // back through ForwardRect.
    ForwardRect(dest, [&](RRect& r) { inner->BitBlt(r, source, sourcePosition, alpha, mode); });
}

void ROffsetDrawer::AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                              DrawingMode mode)
{
    ForwardRect(dest, [&](RRect& r) { inner->AlphaMask(r, mask, sourcePosition, color, mode); });
}

void ROffsetDrawer::StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    ForwardRect(dest, [&](RRect& r) { inner->StretchBlt(r, source, part, alpha, mode); });
}

void ROffsetDrawer::StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    ForwardRect(dest, [&](RRect& r) { inner->StretchBltH(r, source, part, alpha, mode); });
}

void ROffsetDrawer::StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    ForwardRect(dest, [&](RRect& r) { inner->StretchBltV(r, source, part, alpha, mode); });
}

void ROffsetDrawer::RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha,
                               DrawingMode mode)
{
    // The centre of rotation moves along with dest, so the angle needs no change.
    ForwardRect(dest, [&](RRect& r) { inner->RotatedBlt(r, source, part, angle, alpha, mode); });
}

void ROffsetDrawer::StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2,
                                  uint8_t alpha, DrawingMode mode)
{
    ForwardRect(dest, [&](RRect& r) { inner->StretchBltArc(r, source, part, angle1, angle2, alpha, mode); });
}

void ROffsetDrawer::AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                                   const RColor& color, DrawingMode mode)
{
    // The front end has already moved the rectangle by this drawer's origin.
    inner->AlignedTextOut(font, rect, text, alignment, color, mode);
}

// This drawer keeps no state for a connected line; the line lives in the inner drawer. Changing
// the origin between calls therefore shifts only the points that follow.
void ROffsetDrawer::LineTo(const RPoint& point, const RPen& pen)
{
    inner->LineTo(Moved(point), pen);
}

void ROffsetDrawer::Line(const RPoint& from, const RPoint& to, const RPen& pen)
{
    inner->Line(Moved(from), Moved(to), pen);
}

void ROffsetDrawer::LineToF(const RPointF& point, const RPen& pen)
{
    inner->LineToF(Moved(point), pen);
}

void ROffsetDrawer::LineF(const RPointF& from, const RPointF& to, const RPen& pen)
{
    inner->LineF(Moved(from), Moved(to), pen);
}

// Ends the line held by the inner drawer, including one that was begun on that drawer directly.
void ROffsetDrawer::EndLineTo()
{
    inner->EndLineTo();
}

void ROffsetDrawer::Rectangle(RRect& rect, const RColor& color, DrawingMode mode)
{
    ForwardRect(rect, [&](RRect& r) { inner->Rectangle(r, color, mode); });
}

void ROffsetDrawer::FillRectangle(RRect& rect, const RColor& color, DrawingMode mode)
{
    ForwardRect(rect, [&](RRect& r) { inner->FillRectangle(r, color, mode); });
}

void ROffsetDrawer::FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second,
                                          int32_t direction, DrawingMode mode)
{
    ForwardRect(rect, [&](RRect& r) { inner->FillRectangleGradient(r, first, second, direction, mode); });
}

void ROffsetDrawer::RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode)
{
    ForwardRect(rect, [&](RRect& r) { inner->RoundRectangle(r, radius, color, mode); });
}

void ROffsetDrawer::FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode)
{
    ForwardRect(rect, [&](RRect& r) { inner->FillRoundRectangle(r, radius, color, mode); });
}

void ROffsetDrawer::Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode)
{
    // Only the centre is a position; the radius is a length and passes unchanged.
    inner->Circle(Moved(centre), radius, color, mode);
}

void ROffsetDrawer::FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode)
{
    inner->FillCircle(Moved(centre), radius, color, mode);
}

void ROffsetDrawer::FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode)
{
    inner->FillTriangle(Moved(a), Moved(b), Moved(c), color, mode);
}

// The points are const and stay untouched. The origin is added to the offset instead, which avoids
// copying the array: offset (5, 0) with origin (100, 50) is passed on as (105, 50).
void ROffsetDrawer::PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset)
{
    inner->PolyLine(points, pen, Moved(offset));
}

void ROffsetDrawer::PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    inner->PolyLineF(points, pen, Moved(offset));
}

void ROffsetDrawer::FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode,
                                const RPoint& offset)
{
    inner->FillPolygon(points, color, mode, Moved(offset));
}

void ROffsetDrawer::FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                                 const RPoint& offset)
{
    inner->FillPolygonF(points, color, mode, Moved(offset));
}

void ROffsetDrawer::PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    inner->PaintHorizontalPolyLine(points, pen, Moved(offset));
}

void ROffsetDrawer::PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors,
                                         DrawingMode mode, const RPoint& offset)
{
    // The base line is moved by the offset the inner drawer adds, like the points.
    inner->PaintHorizontalGraph(points, baseLine, colors, mode, Moved(offset));
}

// One shifted offset serves both curves. They are passed by reference, so when lower is the same
// array as upper the inner drawer still sees a single array.
void ROffsetDrawer::PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower,
                                                 const RColor& color, DrawingMode mode, const RPoint& offset)
{
    inner->PaintHorizontalIntervalGraph(upper, lower, color, mode, Moved(offset));
}

void ROffsetDrawer::SetPixel(const RPoint& point, const RColor& color)
{
    inner->SetPixel(Moved(point), color);
}

void RDrawer::FillRectangleGradientLines(const RRect& rect, const RColor& first, const RColor& second,
                                         int32_t direction, DrawingMode mode)
{
    if (rect.IsEmpty())
        return;
    RRect clip;
    // The clip bounds the loop below, so a strip 10000 rows high with 100 visible rows costs 100
    // fills. An empty overlap makes from exceed to, and nothing is drawn.
    GetClipRect(clip);
    const bool across = direction == 1;
    const int64_t start = across ? rect.left : rect.top;
    const int64_t end = across ? rect.right : rect.bottom;
    // At least 1, so a rectangle a single line thick does not divide by zero; that line gets w =
    // 0, the first colour.
    const int64_t span = std::max<int64_t>(end - start, 1);
    const int64_t from = std::max<int64_t>(start, across ? clip.left : clip.top);
    const int64_t to = std::min<int64_t>(end, across ? clip.right : clip.bottom);
    // A 64-bit counter lets the loop end even when the last line is INT32_MAX.
    for (int64_t i = from; i <= to; ++i) {
        // Counted from the rectangle's own edge, so clipping does not shift the colours. The
        // colour mix divides by 256 (inner lines between equal values v come out as v - 1); the
        // alpha is rounded over 255, so a gradient between opaque colours stays opaque across the
        // whole strip (and between equal alphas keeps them).
        const int32_t w = static_cast<int32_t>((i - start) * 255 / span);
        RColor colour = w == 0 ? first : second;
        // The end weights take their colour unmixed, since the shift by 8 would turn a channel of
        // 255 into 254. In between, with span 10 and the fifth line after the start, w is 127, and
        // mixing 0 towards 200 gives 25400 >> 8 = 99.
        if (w != 0 && w != 255) {
            const auto mix = [w](uint8_t a, uint8_t b) { return static_cast<uint8_t>((b * w + a * (255 - w)) >> 8); };
            colour.blue = mix(first.blue, second.blue);
            colour.green = mix(first.green, second.green);
            colour.red = mix(first.red, second.red);
            colour.alpha = static_cast<uint8_t>((second.alpha * w + first.alpha * (255 - w) + 127) / 255);
        }
        const int32_t line = static_cast<int32_t>(i);
        // Inclusive edges make equal coordinates one pixel thick. FillRectangle may change its
        // rectangle, so each line gets a fresh one; clipping along the line is left to that call.
        RRect part = across ? RRect{line, rect.top, line, rect.bottom} : RRect{rect.left, line, rect.right, line};
        FillRectangle(part, colour, mode);
    }
}

void RPointFArray::Truncate(int32_t n) noexcept
{
    // An array shorter than n is left entirely alone, capacity included. With exactly n points it
    // goes on, so the capacity is still fitted.
    if (GetCount() < n)
        return;
    const int32_t kept = n < 0 ? 0 : n;
    // The count is set before the reallocation, so it is already right if that fails.
    SetCount(kept);
    // Cutting 200 points to 40 brings the capacity from 256 to 64.
    const int32_t wanted = InlineArrayCapacityFor(kept, kInlineRoom);
    if (wanted == GetCapacity())
        return;
    // The method is noexcept, so an exception leaving it would end the program; it has to be
    // caught here.
    try {
        Resize(wanted);
    } catch (...) {
        // The smaller heap block could not be had: keep the larger one, the count is right.
    }
}
