/*
 * Paints a frame as a fill first and a border after it, in inclusive pixel coordinates: a strip of
 * width u at the left covers q.left to q.left + u - 1. PaintFrame picks the route from the shape.
 * A rounded frame, or a chamfered one whose border is narrower than its radius, paints both parts
 * by its own route; the others share a rectangular fill and add border pieces to it. Straight
 * pieces come from the two side functions, whose inset leaves room for whatever covers the
 * corners. Nothing is kept between calls.
 */
#include "gui/draw/RFrameStyle.h"

#include <algorithm>
#include <vector>

#include "gui/draw/RClipGuard.h"

namespace {

void Fill(RDrawer& drawer, RRect rect, const RColor& color, DrawingMode mode)
{
    drawer.FillRectangle(rect, color, mode);
}

void Gradient(RDrawer& drawer, RRect rect, const RColor& a, const RColor& b, int32_t direction, DrawingMode mode)
{
    drawer.FillRectangleGradient(rect, a, b, direction, mode);
}

// The corners are copied into a fixed array without a check, so a call may pass at most eight; the
// callers here pass eight for the inner octagon and four for a corner piece.
void FillPolygon(RDrawer& drawer, std::initializer_list<RPoint> corners, const RColor& color, DrawingMode mode)
{
    RPoint points[8];
    std::copy(corners.begin(), corners.end(), points);
    RPointArray array{points, 8, static_cast<int32_t>(corners.size())};
    drawer.FillPolygon(array, color, mode, RPoint{});
}

// PaintFrame calls this with a radius above 0 and a border narrower than the radius. The inner
// octagon depends on that: its corners at left + u must lie before those at left + r, or the
// outline would cross itself.
void PaintChamfered(RDrawer& drawer, const RFrameStyle& f)
{
    const RRect& q = f.rect;
    const int32_t u = f.borderWidth;
    const int32_t r = f.cornerRadius;
    if (u <= 1) {
        // The ninth point repeats the first. The fill passes a count of 8, while the polyline
        // passes 9 so that its last segment closes the outline.
        RPoint points[9] = {{q.left, q.top + r},     {q.left, q.bottom - r},  {q.left + r, q.bottom},
                            {q.right - r, q.bottom}, {q.right, q.bottom - r}, {q.right, q.top + r},
                            {q.right - r, q.top},    {q.left + r, q.top},     {q.left, q.top + r}};
        if (f.fillColor.alpha != 0) {
            RPointArray octagon{points, 9, 8};
            drawer.FillPolygon(octagon, f.fillColor, f.fillMode, RPoint{});
        }
        if (f.borderColor.alpha != 0) {
            RPointArray closed{points, 9, 9};
            drawer.PolyLine(closed, RPen{f.borderColor, 1, f.borderMode}, RPoint{});
        }
        return;
    }
    // A thick border is built from filled pieces around this inner octagon, which is drawn in by
    // about the border width, so the fill stays inside the border.
    if (f.fillColor.alpha != 0)
        FillPolygon(drawer,
                    {{q.left + u, q.top + r},
                     {q.left + u, q.bottom - r},
                     {q.left + r, q.bottom - u},
                     {q.right - r, q.bottom - u},
                     {q.right - u + 1, q.bottom - r},
                     {q.right - u + 1, q.top + r},
                     {q.right - r, q.top + u - 1},
                     {q.left + r, q.top + u - 1}},
                    f.fillColor, f.fillMode);
    if (f.borderColor.alpha == 0)
        return;
    const RColor& c = f.borderColor;
    const DrawingMode m = f.borderMode;
    // Each corner is a slanted quadrilateral as thick as the border. With left and top 0, u = 3
    // and r = 8, this one has the corners (0,8), (3,8), (9,3) and (9,0).
    FillPolygon(drawer, {{q.left, q.top + r}, {q.left + u, q.top + r}, {q.left + r + 1, q.top + u}, {q.left + r + 1, q.top}},
                c, m);
    FillPolygon(drawer,
                {{q.left, q.bottom - r - 1},
                 {q.left + u, q.bottom - r - 1},
                 {q.left + r + 1, q.bottom - u},
                 {q.left + r + 1, q.bottom}},
                c, m);
    FillPolygon(drawer,
                {{q.right, q.bottom - r - 1}, {q.right - u, q.bottom - r - 1}, {q.right - r, q.bottom - u}, {q.right - r, q.bottom}},
                c, m);
    FillPolygon(drawer, {{q.right, q.top + r}, {q.right - u, q.top + r}, {q.right - r, q.top + u}, {q.right - r, q.top}},
                c, m);
    // The corner pieces reach r pixels in, so the straight strips start one pixel further: for top
    // 0 and r = 8, the left strip begins at row 9.
    PaintFrameSidesLeftRight(drawer, f, r + 1, true, true);
    PaintFrameSidesTopBottom(drawer, f, r + 1, true, true);
}

// Each outer corner is a quarter of a disc whose radius is the border width, and straight strips
// join the four quarters. PaintFrame gets here only with a width of at least 2.
void PaintRoundCorners(RDrawer& drawer, const RFrameStyle& f)
{
    const RRect& q = f.rect;
    const int32_t u = f.borderWidth;
    const RRect squares[4] = {
        {q.left, q.top, q.left + u - 1, q.top + u - 1},
        {q.left, q.bottom - u + 1, q.left + u - 1, q.bottom},
        {q.right - u + 1, q.bottom - u + 1, q.right, q.bottom},
        {q.right - u + 1, q.top, q.right, q.top + u - 1},
    };
    // The centres lie one pixel inside the corner squares. With left and top 0 and u = 4, the
    // square covers 0 to 3 in both directions and the centre is (4,4), so the disc curves through
    // the square.
    const RPoint centres[4] = {
        {q.left + u, q.top + u}, {q.left + u, q.bottom - u}, {q.right - u, q.bottom - u}, {q.right - u, q.top + u}};
    {
        // Clipping to one square at a time keeps the other three quarters of each disc off the
        // fill. The guard's block ends before the side strips are drawn, because those lie outside
        // the squares.
        RClipGuard guard(drawer, squares[0], true);
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                guard.SetClip(squares[i], true);
            if (!guard.IsNothingVisible())
                drawer.FillCircle(centres[i], u, f.borderColor, f.borderMode);
        }
    }
    PaintFrameSidesLeftRight(drawer, f, u, true, true);
    PaintFrameSidesTopBottom(drawer, f, u, true, true);
}

void PaintBevelled(RDrawer& drawer, const RFrameStyle& f)
{
    const RRect& q = f.rect;
    const int32_t u = f.borderWidth;
    // Row k runs from the k-th pixel in on the left to the k-th pixel in on the right, so the
    // last row meets both side strips.
    for (int32_t k = 0; k < u; ++k) {
        const int32_t a = q.left + u - 1 - k;
        const int32_t b = q.right - u + 1 + k;
        // With left 0 and u = 4, row 0 starts at pixel 3 and row 3 at pixel 0. On a narrow frame
        // the two ends can pass each other (right 4 gives a = 3 and b = 1 in row 0), so they are
        // sorted to keep the rectangle ordered.
        Fill(drawer, RRect{std::min(a, b), q.top + k, std::max(a, b), q.top + k}, f.borderColor, f.borderMode);
        Fill(drawer, RRect{std::min(a, b), q.bottom - k, std::max(a, b), q.bottom - k}, f.borderColor, f.borderMode);
    }
    // The rows above already form the whole top and bottom border, so only the left and right
    // strips between them remain.
    PaintFrameSidesLeftRight(drawer, f, u, true, true);
}

}  // namespace

void PaintFrameSidesLeftRight(RDrawer& drawer, const RFrameStyle& f, int32_t inset, bool left, bool right)
{
    const RRect& q = f.rect;
    const int32_t u = f.borderWidth;
    if (left)
        Fill(drawer, RRect{q.left, q.top + inset, q.left + u - 1, q.bottom - inset}, f.borderColor, f.borderMode);
    if (right)
        Fill(drawer, RRect{q.right - u + 1, q.top + inset, q.right, q.bottom - inset}, f.borderColor, f.borderMode);
}

// The inset shortens the strips at both ends. Passing the border width here and 0 to the left and
// right strips gives each corner to one strip, so a translucent border isn't blended twice there.
void PaintFrameSidesTopBottom(RDrawer& drawer, const RFrameStyle& f, int32_t inset, bool top, bool bottom)
{
    const RRect& q = f.rect;
    const int32_t u = f.borderWidth;
    if (top)
        Fill(drawer, RRect{q.left + inset, q.top, q.right - inset, q.top + u - 1}, f.borderColor, f.borderMode);
    if (bottom)
        Fill(drawer, RRect{q.left + inset, q.bottom - u + 1, q.right - inset, q.bottom}, f.borderColor, f.borderMode);
}

void FillRectangleGradientMirrored(RDrawer& drawer, const RRect& rect, RColor a, RColor b, int32_t direction,
                                   DrawingMode mode)
{
    // The second half starts one row after the first, so the middle row is painted once. Rows 0 to
    // 9 split into 0 to 4 and 5 to 9; with rows 0 to 10 the upper half gets the extra row.
    if (direction == 2) {
        const int32_t middle = (rect.top + rect.bottom) / 2;
        Gradient(drawer, RRect{rect.left, rect.top, rect.right, middle}, a, b, 2, mode);
        Gradient(drawer, RRect{rect.left, middle + 1, rect.right, rect.bottom}, b, a, 2, mode);
    } else {
        const int32_t middle = (rect.left + rect.right) / 2;
        Gradient(drawer, RRect{rect.left, rect.top, middle, rect.bottom}, a, b, direction, mode);
        Gradient(drawer, RRect{middle + 1, rect.top, rect.right, rect.bottom}, b, a, direction, mode);
    }
}

void FillRectangleGradientTyped(RDrawer& drawer, const RRect& rect, RColor a, RColor b, int32_t type,
                                DrawingMode mode)
{
    // An odd type is the even one before it with the colours swapped, and types 4 to 7 repeat 0 to
    // 3 with direction 1 in place of 2.
    switch (type) {
    case 0: Gradient(drawer, rect, a, b, 2, mode); break;
    case 1: Gradient(drawer, rect, b, a, 2, mode); break;
    case 2: FillRectangleGradientMirrored(drawer, rect, a, b, 2, mode); break;
    case 3: FillRectangleGradientMirrored(drawer, rect, b, a, 2, mode); break;
    case 4: Gradient(drawer, rect, a, b, 1, mode); break;
    case 5: Gradient(drawer, rect, b, a, 1, mode); break;
    case 6: FillRectangleGradientMirrored(drawer, rect, a, b, 1, mode); break;
    case 7: FillRectangleGradientMirrored(drawer, rect, b, a, 1, mode); break;
    default: break;
    }
}

void FillGradientStrips(RDrawer& drawer, const RRect& rect, RColor a, RColor b, int32_t direction,
                        DrawingMode mode)
{
    // The software drawer's gradient is this one: both keep opaque colours opaque.
    drawer.FillRectangleGradientLines(rect, a, b, direction, mode);
}

void PaintFrame(RDrawer& drawer, const RFrameStyle& f)
{
    const bool border = f.borderColor.alpha != 0;
    const bool fill = f.fillColor.alpha != 0;
    if (!border && !fill)
        return;
    const int32_t u = f.borderWidth;
    // For shapes 1 and 9 the corner size is the radius, for the rest the border width less one. A
    // size of 0 makes the frame count as square: shape 2 or 10 with a border of 1 ends in the
    // plain outline at the bottom.
    const int32_t size = (f.shape == 1 || f.shape == 9) ? f.cornerRadius : u - 1;
    const bool shaped = f.shape != 0 && size > 0;

    if (shaped && f.shape == 9 && u < f.cornerRadius) {
        PaintChamfered(drawer, f);
        return;
    }
    if (shaped && f.shape == 1) {
        // This shape uses neither the gradient nor the border width. The rectangle is copied again
        // before the outline, which therefore starts from the frame's own values even if the fill
        // call changed its copy.
        RRect rect = f.rect;
        if (fill)
            drawer.FillRoundRectangle(rect, f.cornerRadius, f.fillColor, f.fillMode);
        rect = f.rect;
        if (border)
            drawer.RoundRectangle(rect, f.cornerRadius, f.borderColor, f.borderMode);
        return;
    }
    if (fill) {
        RRect inside = f.rect;
        // The fill leaves out the border's width so that a translucent border blends with the
        // background rather than with the fill. With a rectangle from 0 to 99 and u = 3, the fill
        // covers 3 to 96.
        if (border)
            inside = RRect{inside.left + u, inside.top + u, inside.right - u, inside.bottom - u};
        if (f.fillColor2 == f.fillColor)
            Fill(drawer, inside, f.fillColor, f.fillMode);
        else
            FillRectangleGradientTyped(drawer, inside, f.fillColor, f.fillColor2, f.gradientType, f.fillMode);
    }
    if (!border)
        return;
    switch (f.shape) {
    case 3:
    case 4:
    case 5:
        // Shape 3 passes true and false, 4 false and true, 5 true twice; shapes 6 to 8 use the
        // same scheme for top and bottom.
        PaintFrameSidesLeftRight(drawer, f, u, f.shape != 4, f.shape != 3);
        return;
    case 6:
    case 7:
    case 8:
        PaintFrameSidesTopBottom(drawer, f, u, f.shape != 7, f.shape != 6);
        return;
    default:
        break;
    }
    if (shaped) {
        if (f.shape == 2)
            PaintRoundCorners(drawer, f);
        else if (f.shape == 10)
            PaintBevelled(drawer, f);
        // A chamfer no wider than its border, or an unknown shape, has no border.
        return;
    }
    // Shape 0 arrives here, as do the shapes whose corner size came out as 0. For a wide border
    // the side strips take the full height and the top and bottom ones fit between them.
    if (u > 1) {
        PaintFrameSidesLeftRight(drawer, f, 0, true, true);
        PaintFrameSidesTopBottom(drawer, f, u, true, true);
    } else {
        RRect rect = f.rect;
        drawer.Rectangle(rect, f.borderColor, f.borderMode);
    }
}
