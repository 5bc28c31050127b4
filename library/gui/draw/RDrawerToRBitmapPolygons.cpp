// The software drawer's filled triangles and polygons, poly-lines and graph areas. The fills
// turn their points into edges and hand them to RBitmap::FillSpans<Mode>; the poly-lines draw
// each segment with the line family of the pen's mode; the graph areas close the caller's curve
// into a polygon and fill it through the drawer's own FillPolygonF.

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RModeDispatch.h"

namespace {

// Integer points move by the offset with 32-bit wrap-around.
RPoint Moved(const RPoint& p, const RPoint& offset)
{
    return {static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(offset.x)),
            static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(offset.y))};
}

// Fills the closed outline through points[0 .. count - 1] (AddOutlineEdges).
template <typename Point>
void FillOutline(RBitmap* bitmap, const Point* points, int32_t count, const RPoint& offset, const RColor& colour,
                 DrawingMode mode)
{
    if (bitmap == nullptr || count <= 0)
        return;
    RPolygonEdgeArray edges;
    if (!AddOutlineEdges(edges, points, count, offset))
        return;
    WithMode(mode, [&](auto m) { bitmap->FillSpans<decltype(m)::value>(edges, colour); });
}

// Both polygon fills, integer and double, report under the one text.
template <typename Point>
void FillPolygonGuarded(RBitmap* bitmap, const Point* points, int32_t count, const RPoint& offset,
                        const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerToRBitmap::FillPolygon", [&] {
        if (!IsDrawingMode(mode))
            return;
        const RColor colour = color;
        FillOutline(bitmap, points, count, offset, colour, mode);
    });
}

// Cuts a borrowed curve back to the caller's count on every way out of a graph operation.
class RRestoreCount {
public:
    RRestoreCount(RPointFArray& points, int32_t count) : points(points), count(count) {}
    RRestoreCount(const RRestoreCount&) = delete;
    RRestoreCount& operator=(const RRestoreCount&) = delete;
    ~RRestoreCount() { points.Truncate(count); }

private:
    RPointFArray& points;
    int32_t count;
};

}  // namespace

void RDrawerToRBitmap::FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode)
{
    if (!IsDrawingMode(mode))
        return;
    const RPoint points[3] = {a, b, c};
    const RColor colour = color;
    RunGuarded("RDrawerToRBitmap::FillTriangle",
               [&] { FillOutline(Drawable(), points, 3, RPoint{}, colour, mode); });
}

void RDrawerToRBitmap::FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode,
                                   const RPoint& offset)
{
    FillPolygonGuarded(Drawable(), points.data, points.count, offset, color, mode);
}

void RDrawerToRBitmap::FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                                    const RPoint& offset)
{
    FillPolygonGuarded(Drawable(), points.Data(), points.GetCount(), offset, color, mode);
}

void RDrawerToRBitmap::PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset)
{
    RunGuarded("RDrawerToRBitmap::PolyLine", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap || !IsDrawingMode(pen.mode) || points.count < 2)
            return;
        const RColor colour = pen.color;
        WithMode(pen.mode, [&](auto m) {
            RPoint last = Moved(points.data[0], offset);
            bitmap->LinePoint() = last;
            for (int32_t i = 1; i < points.count; ++i) {
                const RPoint p = Moved(points.data[i], offset);
                if (p == last)
                    continue;
                bitmap->Line<decltype(m)::value>(last, p, colour);
                bitmap->LinePoint() = last = p;
            }
        });
    });
}

void RDrawerToRBitmap::PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    // The same text as the integer poly-line.
    RunGuarded("RDrawerToRBitmap::PolyLine", [&] {
        RBitmap* bitmap = Drawable();
        if (!bitmap || !IsDrawingMode(pen.mode) || points.GetCount() < 2)
            return;
        const RColor colour = pen.color;
        const double ox = offset.x, oy = offset.y;
        WithMode(pen.mode, [&](auto m) {
            RPointF& current = bitmap->LinePointF();
            current = {points[0].x + ox, points[0].y + oy};
            for (int32_t i = 1; i < points.GetCount(); ++i) {
                const RPointF p{points[i].x + ox, points[i].y + oy};
                // A difference that is not a number counts as below the threshold.
                if (!(std::fabs(p.x - current.x) >= 1e-10) && !(std::fabs(p.y - current.y) >= 1e-10))
                    continue;
                // The line routine clips its ends in place and draws nothing for a non-finite one;
                // the position moves to p all the same.
                RPointF from = current, to = p;
                bitmap->LineF<decltype(m)::value>(from, to, colour);
                current = p;
            }
        });
    });
}

void RDrawerToRBitmap::PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    PolyLineF(points, pen, offset);
}

void RDrawerToRBitmap::PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors,
                                            DrawingMode mode, const RPoint& offset)
{
    const int32_t count = points.GetCount();
    if (count < 2)
        return;
    RunGuarded("RDrawerToRBitmap::PaintHorizontalGraph", [&] {
        const RRestoreCount restore(points, count);
        // Read before the appends, which may move the points.
        const double firstX = points[0].x, lastX = points[count - 1].x;
        points.Add({lastX, static_cast<double>(baseLine)});
        points.Add({firstX, static_cast<double>(baseLine)});
        RColor colour;
        colors.GetFlatColor(colour, 0);
        FillPolygonF(points, colour, mode, offset);
    });
}

void RDrawerToRBitmap::PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower,
                                                    const RColor& color, DrawingMode mode, const RPoint& offset)
{
    const int32_t count = upper.GetCount();
    if (count < 2)
        return;
    RunGuarded("RDrawerToRBitmap::PaintHorizontalIntervalGraph", [&] {
        const RRestoreCount restore(upper, count);
        // By index, from a count taken first: lower may be upper itself, which grows (and may
        // move) with every append.
        const int32_t lowerCount = &lower == &upper ? count : lower.GetCount();
        for (int32_t i = lowerCount - 1; i >= 0; --i)
            upper.Add(lower[i]);
        const RColor colour = color;
        FillPolygonF(upper, colour, mode, offset);
    });
}
