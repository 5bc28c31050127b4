// The span fill behind the software drawer's triangles and polygons. Positions are 16.16 fixed
// point in 64 bits; every row's position is computed from the edge's end points, never stepped
// from the previous row, so no error builds up along long edges and a walk that starts at the
// clip's top row paints exactly what a walk from the outline's top would.

#include <algorithm>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RModeStep.h"

namespace {

// An edge crossing the current row and its x there (16.16).
struct RActiveEdge {
    int64_t x;
    const RPolygonEdge* edge;
};

// x of the edge on row y (topY <= y <= bottomY) in 16.16, truncated toward zero.
int64_t EdgeXAt(const RPolygonEdge& e, int64_t y)
{
    const int64_t dx = e.bottomX - e.topX, dy = y - e.topY, h = e.bottomY - e.topY;
    // |dx| < 2^23 and dy < 2^24 keep the product below 2^63; wider edges take 128 bits.
    if (dx > -(int64_t(1) << 23) && dx < (int64_t(1) << 23) && h < (int64_t(1) << 24))
        return e.topX * 65536 + dx * dy * 65536 / h;
    return e.topX * 65536 + static_cast<int64_t>(static_cast<__int128>(dx) * dy * 65536 / h);
}

int64_t Ceil16(int64_t v)
{
    return (v + 65535) >> 16;
}

int64_t Floor16(int64_t v)
{
    return v >> 16;
}

// Orders the edges by top row, then x, then bottom x, then top x. The direction is the last key,
// so only records equal in every field can trade places: std::sort gives what a stable sort
// would, with no scratch buffer.
void SortByTop(RPolygonEdgeArray& edges)
{
    std::sort(edges.begin(), edges.end(), [](const RPolygonEdge& a, const RPolygonEdge& b) {
        if (a.topY != b.topY)
            return a.topY < b.topY;
        if (a.topX != b.topX)
            return a.topX < b.topX;
        if (a.bottomX != b.bottomX)
            return a.bottomX < b.bottomX;
        return a.direction < b.direction;
    });
}

// Stable insertion sort by x: the list is sorted from the row before but for the edges that
// crossed and the ones that just entered at its end, so this is near linear.
void SortByX(std::vector<RActiveEdge>& active)
{
    for (size_t i = 1; i < active.size(); ++i) {
        const RActiveEdge moving = active[i];
        size_t j = i;
        while (j > 0 && active[j - 1].x > moving.x) {
            active[j] = active[j - 1];
            --j;
        }
        active[j] = moving;
    }
}

// A vertex on the row counts once from each edge meeting there, an interior crossing twice.
int32_t Weight(const RPolygonEdge& e, int64_t y)
{
    return y == e.topY || y == e.bottomY ? e.direction : 2 * e.direction;
}

}  // namespace

void WalkPolygonSpans(RPolygonEdgeArray& edges, const RRect& c,
                      void (*span)(void* context, int32_t y, int32_t first, int32_t last), void* context)
{
    if (edges.empty() || c.IsEmpty())
        return;
    SortByTop(edges);
    int64_t lowest = edges.front().bottomY;
    for (const RPolygonEdge& e : edges)
        lowest = std::max(lowest, e.bottomY);
    const int64_t first = std::max<int64_t>(edges.front().topY, c.top);
    const int64_t last = std::min<int64_t>(lowest, c.bottom);
    if (first > last)
        return;

    std::vector<RActiveEdge> active;
    active.reserve(edges.size());
    size_t next = 0;
    // Edges that began above the first row and still cross it enter together, in sorted order.
    for (; next < edges.size() && edges[next].topY <= first; ++next)
        if (edges[next].bottomY >= first)
            active.push_back({0, &edges[next]});

    for (int64_t y = first; y <= last; ++y) {
        for (; next < edges.size() && edges[next].topY == y; ++next)
            active.push_back({0, &edges[next]});
        for (RActiveEdge& a : active)
            a.x = EdgeXAt(*a.edge, y);
        SortByX(active);

        int64_t bound = c.left;
        for (size_t k = 0; k < active.size();) {
            const int64_t xs = std::max(Ceil16(active[k].x), bound);
            if (xs > c.right)
                break;
            int32_t sum = Weight(*active[k].edge, y);
            size_t m = k + 1;
            for (; m < active.size(); ++m) {
                sum += Weight(*active[m].edge, y);
                if (sum == 0)
                    break;
            }
            // A closed outline always closes its span; an edge list that does not ends here.
            if (m == active.size())
                break;
            const int64_t xe = Floor16(active[m].x);
            if (xe >= c.left) {
                const int64_t end = std::max(std::min<int64_t>(xe, c.right), xs);
                span(context, static_cast<int32_t>(y), static_cast<int32_t>(xs), static_cast<int32_t>(end));
                bound = end + 1;
            }
            k = m + 1;
        }

        active.erase(std::remove_if(active.begin(), active.end(),
                                    [y](const RActiveEdge& a) { return a.edge->bottomY <= y; }),
                     active.end());
        if (active.empty() && next >= edges.size())
            break;
    }
}

template <DrawingMode Mode>
void RBitmap::FillSpans(RPolygonEdgeArray& edges, const RColor& colour)
{
    if (edges.empty() || GetPixels() == nullptr)
        return;
    struct Fill {
        RBitmap* bitmap;
        ModeStep<Mode> step;
    } fill{this, ModeStep<Mode>{colour}};
    WalkPolygonSpans(
        edges, clip,
        [](void* context, int32_t y, int32_t first, int32_t last) {
            auto* f = static_cast<Fill*>(context);
            RColor* row = f->bitmap->GetRow(y);
            for (int32_t x = first; x <= last; ++x)
                f->step.Full(row[x]);
        },
        &fill);
}

#define R_POLYGON_MODE(Mode) \
    template void RBitmap::FillSpans<DrawingMode::Mode>(RPolygonEdgeArray&, const RColor&);
R_POLYGON_MODE(AlphaBlend)
R_POLYGON_MODE(Combine)
R_POLYGON_MODE(Modulate)
R_POLYGON_MODE(Screen)
R_POLYGON_MODE(ModulateScreen)
R_POLYGON_MODE(ScreenModulate)
R_POLYGON_MODE(Color)
R_POLYGON_MODE(ColorWithSaturation)
R_POLYGON_MODE(ColorMulSaturation)
R_POLYGON_MODE(CopyS)
R_POLYGON_MODE(CopyV)
R_POLYGON_MODE(Copy)
R_POLYGON_MODE(Overlay)
R_POLYGON_MODE(Invert)
R_POLYGON_MODE(Add)
R_POLYGON_MODE(Subtract)
R_POLYGON_MODE(Average)
R_POLYGON_MODE(Min)
R_POLYGON_MODE(Max)
R_POLYGON_MODE(Lighten)
R_POLYGON_MODE(Darken)
R_POLYGON_MODE(Difference)
R_POLYGON_MODE(IncContrast)
R_POLYGON_MODE(DecContrast)
R_POLYGON_MODE(LightenByContrast)
R_POLYGON_MODE(DarkenByContrast)
#undef R_POLYGON_MODE
