/*
 * Draws lines, shapes, blits, masks and text by forwarding them to the bitmap in target.
 * Drawable() decides whether there is anything to draw on, and with no usable bitmap the drawing
 * calls do nothing to pixels. WithMode then turns the run-time mode into a type whose value serves
 * as a template argument, so the bitmap's members are chosen per mode. Apart from SetPixel, the
 * drawing work runs inside RunGuarded. State between calls is the strip count here and the last
 * strip points, which live in the bitmap; EndLineTo must come between two separate strips.
 */
#include "gui/draw/RDrawerToRBitmap.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "core/RExceptionGuard.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RModeDispatch.h"

namespace {

// One step of a LineTo or LineToF strip: the first call stores the point; later ones draw from
// the stored point unless the mode is invalid or the point is the stored one, and store it. The
// count rises only when the step completes (an exception leaves count and point as they were).
template <typename Point, typename Same, typename Draw>
void ContinueStrip(int32_t& count, Point& current, const Point& point, DrawingMode mode, Same same, Draw draw)
{
    // For points A, B, C the count goes 0, 1, 2, 3: A is only stored, B draws A to B, C draws B to
    // C. The first point is stored even when the mode is invalid.
    if (count <= 0)
        current = point;
    else if (IsDrawingMode(mode) && !same()) {
        // Drawing must come before the store: draw reads its start through the same reference that
        // current names, so storing first would give a line from the point to itself.
        WithMode(mode, draw);
        current = point;
    }
    // A skipped step counts too, but its point is not stored, so the next valid step still draws
    // from the older point.
    ++count;
}

// Swaps the edges in the caller's rectangle itself, so the caller sees the ordered result. Left 10
// and right 3 become 3 and 10; equal edges stay as they are.
void PutInOrder(RRect& rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
}

// The frame of the stretched, strip, rotated and arc blits: the opacity travels as the colour
// (opacity << 24) | 0xFFFFFF, the member of the mode narrows a private copy of the destination,
// and Copy sets the target's changed bit while the blending modes leave it.
template <typename Call>
void RunBlit(RBitmap* bitmap, const char* name, const RRect& dest, const RBitmap& source, uint8_t alpha,
             DrawingMode mode, Call call)
{
    // Rejected calls end here, before the guard is entered and before the changed bit can be
    // touched.
    if (!bitmap || source.IsEmpty() || !IsDrawingMode(mode))
        return;
    RunGuarded(name, [&] {
        RRect area = dest;
        const RColor modulation = RColor::FromRGB(255, 255, 255, alpha);
        // The member gets area, not dest, so whatever it clips away stays unknown to the caller.
        WithMode(mode, [&](auto m) { call(*bitmap, area, modulation, m); });
        // Reached only when the blit has returned normally; an exception leaves the lambda before
        // the bit is set.
        if (mode == DrawingMode::Copy)
            bitmap->SetChanged();
    });
}

}  // namespace

// Gives the target only if it exists, is not empty and has pixel memory, otherwise null. Callers
// test the result instead of repeating the three checks.
RBitmap* RDrawerToRBitmap::Drawable() const
{
    return target != nullptr && !target->IsEmpty() && target->GetPixels() != nullptr ? target : nullptr;
}

// Needs only a target, not a drawable one: the size comes from the bitmap even when Drawable()
// would give null.
int32_t RDrawerToRBitmap::GetWidth()
{
    return target ? target->GetWidth() : 0;
}

int32_t RDrawerToRBitmap::GetHeight()
{
    return target ? target->GetHeight() : 0;
}

// Fills the caller's rectangle and returns that same object, so the result lives as long as out
// does. Without a target it is a default RRect.
RRect& RDrawerToRBitmap::GetClipRect(RRect& out)
{
    out = target ? target->GetClip() : RRect{};
    return out;
}

void RDrawerToRBitmap::SetClipRect(const RRect& clip)
{
    if (target)
        target->SetClipRect(clip);
}

// Adds one integer point to the strip. Without a drawable bitmap it returns before the count
// moves, so a strip cannot start there.
void RDrawerToRBitmap::LineTo(const RPoint& point, const RPen& pen)
{
    RBitmap* bitmap = Drawable();
    if (!bitmap)
        return;
    RunGuarded("RDrawerToRBitmap::LineTo", [&] {
        // A reference into the bitmap, so the store in ContinueStrip updates the bitmap's own
        // record of the last point.
        RPoint& current = bitmap->LinePoint();
        ContinueStrip(
            lineCount, current, point, pen.mode, [&] { return point == current; },
            [&](auto mode) { bitmap->Line<decltype(mode)::value>(current, point, pen.color); });
    });
}

void RDrawerToRBitmap::Line(const RPoint& from, const RPoint& to, const RPen& pen)
{
    RBitmap* bitmap = Drawable();
    if (!bitmap)
        return;
    RunGuarded("RDrawerToRBitmap::Line", [&] {
        const RColor colour = pen.color;
        WithMode(pen.mode, [&](auto mode) { bitmap->Line<decltype(mode)::value>(from, to, colour); });
    });
}

// Shares lineCount with LineTo but keeps its last point separately in LinePointF. Call EndLineTo
// before changing from one to the other, or the first step draws from a point this strip never
// stored.
void RDrawerToRBitmap::LineToF(const RPointF& point, const RPen& pen)
{
    RBitmap* bitmap = Drawable();
    if (!bitmap)
        return;
    RunGuarded("RDrawerToRBitmap::LineToF", [&] {
        RPointF& current = bitmap->LinePointF();
        // Points count as equal when both axes differ by less than 1e-10. Such a point is not
        // stored, so tiny moves add up against the old point until one axis reaches the limit.
        ContinueStrip(
            lineCount, current, point, pen.mode,
            [&] { return std::fabs(point.x - current.x) < 1e-10 && std::fabs(point.y - current.y) < 1e-10; },
            [&](auto mode) {
                // LineF works on copies, so the stored start and the point stored afterwards keep
                // their exact values whatever it does to its arguments.
                RPointF from = current, to = point;
                bitmap->LineF<decltype(mode)::value>(from, to, pen.color);
            });
    });
}

void RDrawerToRBitmap::LineF(const RPointF& from, const RPointF& to, const RPen& pen)
{
    RBitmap* bitmap = Drawable();
    if (!bitmap)
        return;
    // The same text as the integer Line.
    RunGuarded("RDrawerToRBitmap::Line", [&] {
        const RColor colour = pen.color;
        // Copies let LineF change its end points without touching the caller's constant ones.
        RPointF a = from, b = to;
        WithMode(pen.mode, [&](auto mode) { bitmap->LineF<decltype(mode)::value>(a, b, colour); });
    });
}

// Resetting the count is enough: the next point overwrites the old stored one before anything is
// drawn from it.
void RDrawerToRBitmap::EndLineTo()
{
    lineCount = 0;
}

void RDrawerToRBitmap::Rectangle(RRect& rect, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::Rectangle", [&] {
        // Done before the target check, so the caller's rectangle comes back ordered even if
        // nothing is drawn.
        PutInOrder(rect);
        RBitmap* bitmap = Drawable();
        if (!bitmap)
            return;
        const RColor colour = color;
        WithMode(mode, [&](auto m) { bitmap->Rectangle<decltype(m)::value>(rect, colour); });
    });
}

void RDrawerToRBitmap::FillRectangle(RRect& rect, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::FillRectangle", [&] {
        PutInOrder(rect);
        RBitmap* bitmap = Drawable();
        if (!bitmap || !IsDrawingMode(mode))
            return;
        // Taken after ordering: the caller gets the swapped edges back, but no later change the
        // bitmap makes to the area.
        RRect area = rect;
        const RColor colour = color;
        // An opaque AlphaBlend is a plain store: the region fill writes alpha 255 too.
        if (mode == DrawingMode::Copy || (mode == DrawingMode::AlphaBlend && colour.alpha == 255)) {
            // Alpha 255 in AlphaBlend comes here, while alpha 254 takes the blending path below.
            // The return leaves only the lambda.
            bitmap->FillRect(area, &colour);
            return;
        }
        WithMode(mode, [&](auto m) { bitmap->FillRectangle<decltype(m)::value>(area, colour); });
    });
}

void RDrawerToRBitmap::FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second,
                                             int32_t direction, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::FillRectangleGradient", [&] {
        // The lines are built from an ordered rectangle. There is no target check here, because
        // FillRectangle makes it for each line.
        PutInOrder(rect);
        // Every mode reaches FillRectangle, which turns the invalid ones away per line.
        FillRectangleGradientLines(rect, first, second, direction, mode);
    });
}

// Outlines with the radius as passed; the limit to half the shorter side belongs to
// FillRoundRectangle.
void RDrawerToRBitmap::RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::RoundRectangle", [&] {
        PutInOrder(rect);
        RBitmap* bitmap = Drawable();
        if (!bitmap)
            return;
        const RRect area = rect;
        const RColor colour = color;
        WithMode(mode, [&](auto m) { bitmap->RoundRectangle<decltype(m)::value>(area, radius, colour); });
    });
}

void RDrawerToRBitmap::FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode)
{
    PutInOrder(rect);
    // Edges are inclusive, hence the + 1, and ordering must come first or side could be negative.
    // The 64-bit subtraction keeps extreme coordinates from overflowing.
    const int64_t side = std::min(int64_t(rect.right) - rect.left, int64_t(rect.bottom) - rect.top) + 1;
    // Keeps opposite corners from overlapping: a rectangle 0..9 by 0..4 has side 5, so radius 10
    // becomes 2. Even the widest span gives at most 2147483647, which fits the cast. A negative
    // radius passes unchanged.
    const int32_t limited = static_cast<int32_t>(std::min<int64_t>(radius, (side - 1) / 2));
    RunGuarded("RDrawerToRBitmap::FillRoundRectangle", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap || !IsDrawingMode(mode))
            return;
        const RRect area = rect;
        const RColor colour = color;
        WithMode(mode, [&](auto m) { bitmap->FillRoundRectangle<decltype(m)::value>(area, limited, colour); });
    });
}

void RDrawerToRBitmap::Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::Circle", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap || !IsDrawingMode(mode))
            return;
        // A copy, so a colour that refers to a pixel of this bitmap cannot change while the circle
        // is drawn over it.
        const RColor colour = color;
        WithMode(mode, [&](auto m) { bitmap->Circle<decltype(m)::value>(centre, radius, colour); });
    });
}

void RDrawerToRBitmap::FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::FillCircle", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap || !IsDrawingMode(mode))
            return;
        const RColor colour = color;
        WithMode(mode, [&](auto m) { bitmap->FillCircle<decltype(m)::value>(centre, radius, colour); });
    });
}

// Stores the colour as it is, alpha included, with no blending and no mode.
void RDrawerToRBitmap::SetPixel(const RPoint& point, const RColor& color)
{
    RBitmap* bitmap = Drawable();
    if (!bitmap)
        return;
    const RRect& clip = bitmap->GetClip();
    // Both clip edges are inclusive: with a clip of 0..9, x 9 is written and x 10 is dropped. The
    // test must precede PixelAt.
    if (point.x >= clip.left && point.x <= clip.right && point.y >= clip.top && point.y <= clip.bottom)
        bitmap->PixelAt(point.x, point.y) = color;
}

void RDrawerToRBitmap::StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunBlit(Drawable(), "RDrawerToRBitmap::StretchBlt", dest, source, alpha, mode, [&](RBitmap& b, RRect& r, const RColor& c, auto m) {
        // All four source edges become floats, as both axes are scaled, with bilinear sampling
        // asked for.
        b.StretchBltLoop<decltype(m)::value>(r, source, float(part.left), float(part.top), float(part.right),
                                             float(part.bottom), c, RBitmap::kBilinear);
    });
}

void RDrawerToRBitmap::StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunBlit(Drawable(), "RDrawerToRBitmap::StretchBltH", dest, source, alpha, mode, [&](RBitmap& b, RRect& r, const RColor& c, auto m) {
        // Only left and right become floats; top and bottom stay whole numbers because rows are
        // not scaled.
        b.StretchBltHLoop<decltype(m)::value>(r, source, float(part.left), part.top, float(part.right), part.bottom, c);
    });
}

void RDrawerToRBitmap::StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunBlit(Drawable(), "RDrawerToRBitmap::StretchBltV", dest, source, alpha, mode, [&](RBitmap& b, RRect& r, const RColor& c, auto m) {
        // The mirror of StretchBltH: top and bottom are floats and the columns stay whole numbers.
        b.StretchBltVLoop<decltype(m)::value>(r, source, part.left, float(part.top), part.right, float(part.bottom), c);
    });
}

void RDrawerToRBitmap::RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha,
                                  DrawingMode mode)
{
    RunBlit(Drawable(), "RDrawerToRBitmap::RotatedBlt", dest, source, alpha, mode, [&](RBitmap& b, RRect& r, const RColor& c, auto m) {
        b.RotatedBltLoop<decltype(m)::value>(r, source, float(part.left), float(part.top), float(part.right),
                                             float(part.bottom), angle, c);
    });
}

void RDrawerToRBitmap::StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2,
                                     uint8_t alpha, DrawingMode mode)
{
    RunBlit(Drawable(), "RDrawerToRBitmap::StretchBltArc", dest, source, alpha, mode, [&](RBitmap& b, RRect& r, const RColor& c, auto m) {
        b.StretchBltArcLoop<decltype(m)::value>(r, source, float(part.left), float(part.top), float(part.right),
                                                float(part.bottom), angle1, angle2, c);
    });
}

// The blits work on private copies of the caller's rectangles and colour; the members clip
// the copies. The opacity travels as the alpha byte of a white modulation colour.
void RDrawerToRBitmap::PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::PatBlt", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap || pattern.IsEmpty())
            return;
        const RColor modulation = RColor::FromRGB(255, 255, 255, alpha);
        // The pattern is anchored on the destination as passed, before any clipping.
        const int32_t originX = dest.left, originY = dest.top;
        WithMode(mode, [&](auto m) {
            RRect area = dest;
            bitmap->PatBlt<decltype(m)::value>(area, pattern, part, modulation, originX, originY);
        });
    });
}

void RDrawerToRBitmap::BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha,
                              DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::BitBlt", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap)
            return;
        const RColor modulation = RColor::FromRGB(255, 255, 255, alpha);
        WithMode(mode, [&](auto m) {
            // sourcePosition arrived by value, so neither it nor this copy of dest carries changes
            // back to the caller.
            RRect area = dest;
            bitmap->BitBlt<decltype(m)::value>(area, source, sourcePosition, modulation);
        });
    });
}

void RDrawerToRBitmap::AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition,
                                 const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::AlphaMask", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap)
            return;
        const RColor colour = color;
        WithMode(mode, [&](auto m) {
            RRect area = dest;
            bitmap->AlphaMask<decltype(m)::value>(area, mask, sourcePosition, colour);
        });
    });
}

void RDrawerToRBitmap::AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                                      const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::AlignedTextOut", [&] {
        RBitmap* bitmap = Drawable();
        // A font without a face draws nothing.
        if (!bitmap || !font.GetFace())
            return;
        // Text is placed in an unchangeable copy of the box, with the alignment value handed on
        // untouched.
        const RRect box = rect;
        const RColor colour = color;
        WithMode(mode, [&](auto m) {
            bitmap->AlignedTextOut<decltype(m)::value>(box, text, font, alignment, colour);
        });
    });
}

