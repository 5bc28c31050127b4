#pragma once

// The edge list of a filled outline: what FillTriangle, FillPolygon and FillPolygonF build from
// their points and RBitmap::FillSpans<Mode> consumes. Positions are 64-bit, so outlines of any
// 32-bit integer coordinates fill exactly.

#include <cstdint>
#include <vector>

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
