#pragma once

// The edge list of a filled outline: what FillTriangle, FillPolygon and FillPolygonF build from
// their points and RBitmap::FillSpans<Mode> consumes. Positions are 64-bit, so outlines of any
// 32-bit integer coordinates fill exactly.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gui/draw/RRect.h"

// One non-horizontal edge; bottomY > topY always. direction is +1 where the outline, followed
// in the order of its points, runs down the edge and -1 where it runs up.
struct RPolygonEdge {
    int64_t topX = 0;
    int64_t topY = 0;
    int64_t bottomX = 0;
    int64_t bottomY = 0;
    int32_t direction = 0;
};

using RPolygonEdgeArray = std::vector<RPolygonEdge>;

// Appends the edge from one point of an outline to the next, leaving out a horizontal one.
inline void AddPolygonEdge(RPolygonEdgeArray& edges, int64_t fromX, int64_t fromY, int64_t toX, int64_t toY)
{
    if (fromY == toY)
        return;
    if (fromY < toY)
        edges.push_back({fromX, fromY, toX, toY, +1});
    else
        edges.push_back({toX, toY, fromX, fromY, -1});
}

namespace RPolygonDetail {

struct RPixelPoint {
    bool valid;
    int64_t x, y;
};

// Far outside any bitmap, yet small enough that 16.16 positions and their products stay exact.
constexpr double kPixelLimit = 4194304.0;  // 2^22

// A double point as a pixel: truncated toward zero, so 2.9 is 2 and -0.5 is 0; beyond +-2^22 it
// saturates (converting a NaN or a huge double to an integer directly is undefined). Integer
// points move by the offset with 32-bit wrap-around.
template <typename Point>
RPixelPoint PixelOf(const Point& p, const RPoint& offset)
{
    if constexpr (std::is_integral_v<decltype(p.x)>) {
        return {true, static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(offset.x)),
                static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(offset.y))};
    } else {
        const double x = static_cast<double>(offset.x) + p.x, y = static_cast<double>(offset.y) + p.y;
        if (std::isnan(x) || std::isnan(y))
            return {false, 0, 0};
        return {true, static_cast<int64_t>(std::clamp(x, -kPixelLimit, kPixelLimit)),
                static_cast<int64_t>(std::clamp(y, -kPixelLimit, kPixelLimit))};
    }
}

}  // namespace RPolygonDetail

// The edges of the closed outline through points[0 .. count - 1] plus the offset, each point on
// its pixel: the edge from the last point to the first comes first, then each point to the
// next. False (edges incomplete) for an outline with a point that is not a number, which fills
// nothing.
template <typename Point>
bool AddOutlineEdges(RPolygonEdgeArray& edges, const Point* points, int32_t count, const RPoint& offset)
{
    using RPolygonDetail::PixelOf;
    if (count <= 0)
        return true;
    edges.reserve(edges.size() + static_cast<size_t>(count));
    auto previous = PixelOf(points[count - 1], offset);
    for (int32_t i = 0; i < count; ++i) {
        const auto current = PixelOf(points[i], offset);
        if (!previous.valid || !current.valid)
            return false;
        AddPolygonEdge(edges, previous.x, previous.y, current.x, current.y);
        previous = current;
    }
    return true;
}

// The spans of the non-zero winding fill of the edges within clip, row by row from the top:
// span(context, y, first x, last x) for each run of pixels, every pixel once. A pixel counts
// when its centre lies inside the outline or on it. Sorts the edges.
void WalkPolygonSpans(RPolygonEdgeArray& edges, const RRect& clip,
                      void (*span)(void* context, int32_t y, int32_t first, int32_t last), void* context);
