// The OpenGL drawer's lines, rectangles, polygons, graphs and round shapes. Thin lines are GL's
// smoothed lines; thick lines and graph curves are triangle strips with a one-pixel feathered
// edge (vertex colours fading to alpha 0), so they look anti-aliased without multisampling.
// Filled round shapes up to radius 64 come from anti-aliased masks made once per radius.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "platform/RPlatformGL.h"

namespace {

// Swaps the edges in the caller's own rectangle. Bounds are inclusive, so afterwards it holds at
// least one pixel. An inverted rectangle is therefore drawn and not skipped; a caller that means
// it as empty has to test for that first.
void NormaliseRect(RRect& rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
}

// The masks are indexed by radius - 1, so cornerMasks and circleMasks need an entry for each
// radius from 1 to this limit.
constexpr int32_t kMaskedRadius = 64;

}  // namespace

// The count is in vertices: the caller has put two floats for each into vertices and, with
// colours, one packed value for each into vertexColors. GL reads client arrays during
// glDrawArrays, so the same buffers may be refilled as soon as this returns.
void RDrawerOpenGL::DrawVertexArray(uint32_t primitive, int32_t count, bool withColors)
{
    glVertexPointer(2, GL_FLOAT, 0, vertices.data);
    UseColorArray(withColors);
    if (withColors) {
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, vertexColors.data);
        // The colour array leaves the current colour undefined.
        states.colorKnown = false;
    }
    glDrawArrays(primitive, 0, count);
}

// ---- Lines

void RDrawerOpenGL::ContinueLine(const RPen& pen)
{
    // The first point prepares the state and opens the strip, which then stays open across calls
    // until EndLineTo. GL forbids changing the scissor, blend mode or line width inside glBegin,
    // so later points set their colour alone.
    if (connectedLineCount++ == 0) {
        Prepare(pen.color, pen.mode);
        UseLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINE_STRIP);
    } else {
        // Each point of a strip may have its own colour; width and mode stay the first's.
        UseColor(FormColor(pen.color, pen.color.alpha));
    }
}

void RDrawerOpenGL::LineTo(const RPoint& point, const RPen& pen)
{
    RunGuarded("RDrawerOpenGL::LineTo", [&] {
        ContinueLine(pen);
        glVertex2i(point.x, point.y);
    });
}

void RDrawerOpenGL::LineToF(const RPointF& point, const RPen& pen)
{
    RunGuarded("RDrawerOpenGL::LineToF", [&] {
        ContinueLine(pen);
        glVertex2d(point.x, point.y);
    });
}

void RDrawerOpenGL::EndLineTo()
{
    RunGuarded("RDrawerOpenGL::LineToF", [&] {
        // Without an open strip glEnd would be a GL error, so calling this twice, or before a
        // first point, does nothing. Resetting the count lets the next LineTo open a new strip.
        if (connectedLineCount == 0)
            return;
        connectedLineCount = 0;
        glEnd();
    });
}

void RDrawerOpenGL::Line(const RPoint& from, const RPoint& to, const RPen& pen)
{
    RunGuarded("RDrawerOpenGL::Line", [&] {
        // This opens a glBegin of its own, so a strip begun by LineTo has to be ended before the
        // call; GL does not nest them.
        Prepare(pen.color, pen.mode);
        UseLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINES);
        glVertex2i(from.x, from.y);
        glVertex2i(to.x, to.y);
        glEnd();
    });
}

void RDrawerOpenGL::LineF(const RPointF& from, const RPointF& to, const RPen& pen)
{
    RunGuarded("RDrawerOpenGL::LineToF", [&] {
        Prepare(pen.color, pen.mode);
        UseLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINES);
        glVertex2d(from.x, from.y);
        glVertex2d(to.x, to.y);
        glEnd();
    });
}

// ---- Rectangles and triangles

void RDrawerOpenGL::Rectangle(RRect& rect, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::Rectangle", [&] {
        NormaliseRect(rect);
        Prepare(color, mode);
        // The outline's pixels as the software drawer lays them: the top and bottom rows with
        // the corners, the columns only between them, each pixel whole. (A smoothed line loop
        // would dim the corners, where GL's coverage of two half-lines meets.)
        const double l = rect.left - 0.5, t = rect.top - 0.5, r = rect.right + 0.5, b = rect.bottom + 0.5;
        glBegin(GL_QUADS);
        const auto quad = [](double x0, double y0, double x1, double y1) {
            glVertex2d(x0, y0);
            glVertex2d(x1, y0);
            glVertex2d(x1, y1);
            glVertex2d(x0, y1);
        };
        quad(l, t, r, t + 1);
        quad(l, b - 1, r, b);
        // The columns are needed when at least one row lies between top and bottom. Widening to 64
        // bits keeps the subtraction from overflowing for extreme edges.
        if (static_cast<int64_t>(rect.bottom) - rect.top >= 2) {
            quad(l, t + 1, l + 1, b - 1);
            quad(r - 1, t + 1, r, b - 1);
        }
        glEnd();
    });
}

void RDrawerOpenGL::FillRectangle(RRect& rect, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::FillRectangle", [&] {
        NormaliseRect(rect);
        Prepare(color, mode);
        // glRectd takes outer edges, so half a pixel on each side covers the inclusive bounds in
        // full: a rectangle from 3 to 3 fills 2.5 to 3.5.
        glRectd(rect.left - 0.5, rect.top - 0.5, rect.right + 0.5, rect.bottom + 0.5);
    });
}

void RDrawerOpenGL::FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                                          DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::FillRectangleGradient", [&] {
        // Unlike FillRectangle, this does not swap inverted edges: such a rectangle is taken as
        // empty.
        if (rect.right < rect.left || rect.bottom < rect.top)
            return;
        Prepare(first, mode);
        const bool horizontal = direction == 1;
        // The colours sit on the centres of the first and last pixel row or column, as the
        // software drawer's lines give them (the first line the first colour, the last the
        // second); the half pixels outside those centres keep the end colours.
        const double l = rect.left - 0.5, t = rect.top - 0.5, r = rect.right + 0.5, b = rect.bottom + 0.5;
        const double from = horizontal ? rect.left : rect.top, to = horizontal ? rect.right : rect.bottom;
        // The gradient's axis is along and the other one is across, so the same four vertices
        // serve both directions. GL blends the vertex colours between a0 and a1; setting a colour
        // inside glBegin is allowed.
        const auto band = [&](double a0, double a1, const RColor& c0, const RColor& c1) {
            const auto vertex = [&](const RColor& c, double along, double across) {
                UseColor(FormColor(c, c.alpha));
                if (horizontal)
                    glVertex2d(along, across);
                else
                    glVertex2d(across, along);
            };
            const double near = horizontal ? t : l, far = horizontal ? b : r;
            vertex(c0, a0, near);
            vertex(c1, a1, near);
            vertex(c1, a1, far);
            vertex(c0, a0, far);
        };
        glBegin(GL_QUADS);
        // With a single row or column the middle band would have no length, so the whole pixel
        // takes the first colour.
        if (to == from) {
            band(from - 0.5, to + 0.5, first, first);
        } else {
            // Over columns 0 to 100 the three bands are -0.5 to 0, 0 to 100 and 100 to 100.5, so
            // column 50 has an even mix of the two colours.
            band(from - 0.5, from, first, first);
            band(from, to, first, second);
            band(to, to + 0.5, second, second);
        }
        glEnd();
    });
}

void RDrawerOpenGL::FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::FillTriangle", [&] {
        Prepare(color, mode);
        // The unit vector from p towards q; a zero-length edge is left undivided.
        const auto unit = [](RPoint p, RPoint q) {
            const double dx = q.x - p.x, dy = q.y - p.y, length = std::sqrt(dx * dx + dy * dy);
            return length > 0.0 ? RPointF{dx / length, dy / length} : RPointF{dx, dy};
        };
        // Each corner moves outwards by half the sum of the unit vectors pointing to it.
        const auto pushed = [&](RPoint p, RPoint q, RPoint r) {
            // At a right-angled corner (0, 0) with neighbours (10, 0) and (0, 10) the unit vectors
            // are (-1, 0) and (0, -1), so it moves to (-0.5, -0.5), the outer corner of its pixel.
            const RPointF u1 = unit(q, p), u2 = unit(r, p);
            glVertex2d(p.x + 0.5 * (u1.x + u2.x), p.y + 0.5 * (u1.y + u2.y));
        };
        glBegin(GL_TRIANGLES);
        pushed(a, c, b);
        pushed(b, a, c);
        pushed(c, b, a);
        glEnd();
    });
}

// ---- Polylines and polygons

void RDrawerOpenGL::PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::PolyLine", [&] {
        if (points.count < 3)
            return;
        Prepare(pen.color, pen.mode);
        UseLineWidth(static_cast<float>(pen.width));
        glBegin(GL_LINE_STRIP);
        for (int32_t i = 0; i < points.count; ++i)
            glVertex2i(points.data[i].x + offset.x, points.data[i].y + offset.y);
        glEnd();
    });
}

void RDrawerOpenGL::PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::PolyLineF", [&] {
        const int32_t n = points.GetCount();
        if (n < 3)
            return;
        // Widths above 1 go to the feathered strips. ThickPolyLine divides by width / 2 - 0.5,
        // which is 0 at width 1, so this test also keeps its division valid.
        if (pen.width > 1) {
            ThickPolyLine(points, pen, offset);
            return;
        }
        Prepare(pen.color, pen.mode);
        UseLineWidth(static_cast<float>(pen.width));
        float* v = vertices.Size(2 * n);
        for (int32_t i = 0; i < n; ++i) {
            v[2 * i] = static_cast<float>(points[i].x + offset.x);
            v[2 * i + 1] = static_cast<float>(points[i].y + offset.y);
        }
        DrawVertexArray(GL_LINE_STRIP, n, false);
    });
}

void RDrawerOpenGL::ComputePolylineNormals(const RPointFArray& points, double scale)
{
    const int32_t n = points.GetCount();
    RPointF* d = normals.Size(n);
    if (n < 2)
        return;
    for (int32_t i = 1; i < n; ++i)
        d[i] = RPointF{points[i].x - points[i - 1].x, points[i].y - points[i - 1].y};
    // Reads the points as consecutive x, y doubles, so RPointF must consist of exactly two
    // doubles. Starting at pairs + 2 skips the first point, which has no segment ending at it.
    double* pairs = reinterpret_cast<double*>(d);
    ::NormalizePairsDouble(pairs + 2, pairs + 2, n - 1);
    d[0] = d[1];
    ::RotatePairs90Double(pairs, pairs, n);
    // d[i] is the normal of the segment ending at point i; an inner point takes the sum of its
    // two segments' normals, except at a reversal, which keeps the incoming one.
    RPointF incoming = d[1];
    for (int32_t i = 2; i < n; ++i) {
        const RPointF c = incoming, e = d[i];
        incoming = e;
        // Normals (0, 1) and (1, 0) sum to (1, 1), well above the limit. At a reversal they nearly
        // cancel, and normalising that small remainder would give an arbitrary direction.
        if (std::fabs(c.x + e.x) + std::fabs(c.y + e.y) > 0.5)
            d[i - 1] = RPointF{c.x + e.x, c.y + e.y};
        else
            d[i - 1] = c;
    }
    // Brings the summed normals back to length one, so a sharp turn grows no long mitre tip. The
    // two end points are left out: they keep the normal of their one segment.
    if (n > 2)
        ::NormalizePairsDouble(pairs + 2, pairs + 2, n - 2);
    if (std::fabs(scale - 1.0) >= 1e-10)
        for (int32_t i = 0; i < n; ++i)
            d[i] = RPointF{d[i].x * scale, d[i].y * scale};
}

void RDrawerOpenGL::ThickPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    const int32_t n = points.GetCount();
    // The opaque core reaches d from the centre line, and k stretches that to the outer edge of
    // the feather. For width 3, d is 1 and k is 2: opaque to 1, fading out at 2, so the line is
    // half covered at 1.5, half its width.
    const double w = pen.width, d = w * 0.5 - 0.5;
    ComputePolylineNormals(points, d);
    const double k = (w * 0.5 + 0.5) / d;
    ApplyScissor();
    SetGLBlendMode(pen.mode);
    UseTexture(0);
    float* v = vertices.Size(4 * n);
    uint32_t* colors = vertexColors.Size(2 * n);
    // The clear end uses the mode's own form at alpha 0, which is black for the premultiplied
    // modes and white for Min, so there the fade ends at a colour that leaves the destination
    // alone.
    const uint32_t opaque = FormColor(pen.color, pen.color.alpha), clear = FormColor(pen.color, 0);
    const auto strip = [&](double side, double outer) {
        for (int32_t i = 0; i < n; ++i) {
            const double x = points[i].x + offset.x, y = points[i].y + offset.y;
            const RPointF normal = normals.data[i];
            v[4 * i] = static_cast<float>(x + side * normal.x * outer);
            v[4 * i + 1] = static_cast<float>(y + side * normal.y * outer);
            v[4 * i + 2] = static_cast<float>(x + side * normal.x);
            v[4 * i + 3] = static_cast<float>(y + side * normal.y);
            colors[2 * i] = clear;
            colors[2 * i + 1] = opaque;
        }
    };
    // The two feathers and the core that follows share their edges without overlapping along a
    // straight run, so a translucent pen is not blended twice there.
    strip(1.0, k);
    DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, true);
    strip(-1.0, k);
    DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, true);
    UseColor(opaque);
    for (int32_t i = 0; i < n; ++i) {
        const double x = points[i].x + offset.x, y = points[i].y + offset.y;
        const RPointF normal = normals.data[i];
        v[4 * i] = static_cast<float>(x + normal.x);
        v[4 * i + 1] = static_cast<float>(y + normal.y);
        v[4 * i + 2] = static_cast<float>(x - normal.x);
        v[4 * i + 3] = static_cast<float>(y - normal.y);
    }
    DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, false);
}

void RDrawerOpenGL::FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode,
                                const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::FillPolygon", [&] {
        // Outlines of three points or fewer are ignored. The colour and mode have to be set before
        // FillOutline, which sends vertices alone.
        if (points.count < 4)
            return;
        Prepare(color, mode);
        FillOutline(points.data, points.count, offset);
    });
}

void RDrawerOpenGL::FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                                 const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::FillPolygon", [&] {
        if (points.GetCount() < 4)
            return;
        Prepare(color, mode);
        FillOutline(points.Data(), points.GetCount(), offset);
    });
}

// The outline fills the pixels the software drawer's span fill gives it (non-zero winding, each
// point on its pixel, every pixel centre inside the outline or on it), so a concave or
// self-intersecting outline is not filled as its convex hull and its edges match pixel for
// pixel. The spans, walked within the clip rectangle, go to GL as one quad each.
template <typename Point>
void RDrawerOpenGL::FillOutline(const Point* points, int32_t count, const RPoint& offset)
{
    polygonEdges.clear();
    if (!AddOutlineEdges(polygonEdges, points, count, offset))
        return;
    spanVertices.clear();
    const RRect within = clip.Intersected(RRect{0, 0, logicalWidth - 1, logicalHeight - 1});
    WalkPolygonSpans(
        polygonEdges, within,
        [](void* context, int32_t y, int32_t first, int32_t last) {
            std::vector<float>& v = *static_cast<std::vector<float>*>(context);
            // A span's ends are inclusive: first 3 and last 7 on row 2 become the quad 2.5 to 7.5
            // by 1.5 to 2.5, eight floats for four corners.
            const float l = static_cast<float>(first) - 0.5f, r = static_cast<float>(last) + 0.5f;
            const float t = static_cast<float>(y) - 0.5f, b = static_cast<float>(y) + 0.5f;
            v.insert(v.end(), {l, t, r, t, r, b, l, b});
        },
        &spanVertices);
    if (spanVertices.empty())
        return;
    // These vertices lie in spanVertices and not in the array that DrawVertexArray uses, so the
    // colour array is turned off here directly.
    UseColorArray(false);
    glVertexPointer(2, GL_FLOAT, 0, spanVertices.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(spanVertices.size() / 2));
}
template void RDrawerOpenGL::FillOutline<RPoint>(const RPoint*, int32_t, const RPoint&);
template void RDrawerOpenGL::FillOutline<RPointF>(const RPointF*, int32_t, const RPoint&);

// ---- Graphs

void RDrawerOpenGL::PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::PaintHorizontalPolyLine", [&] {
        if (points.GetCount() < 3)
            return;
        if (pen.width <= 1)
            PolyLineF(points, pen, offset);
        else
            ThickGraphLine(points, pen, offset);
    });
}

void RDrawerOpenGL::ThickGraphLine(const RPointFArray& points, const RPen& pen, const RPoint& offset)
{
    const int32_t n = points.GetCount();
    Prepare(pen.color, pen.mode);
    // The band reaches half the pen less half a pixel on each side: width 4 gives 1.5, and the
    // one-pixel feather beyond it is half faded at 2.
    const double h = pen.width * 0.5 - 0.5;
    // The top and bottom of the band at every point, kept in the second vertex array.
    float* band = secondVertices.Size(2 * n);
    for (int32_t i = 0; i < n; ++i) {
        band[2 * i] = static_cast<float>(points[i].y + offset.y - h);
        band[2 * i + 1] = static_cast<float>(points[i].y + offset.y + h);
    }
    // A curve sampled once per pixel: widen steep steps so that they are as thick as the pen
    // along the curve, alternating forward and backward passes.
    if (n >= 2 && points[1].x == points[0].x + 1) {
        // Each pass carries a point's range one place further: even passes to the right, odd ones
        // to the left. The loops run against the direction of spread, so they read neighbours not
        // yet widened in this pass; run the other way, one peak would smear along the rest of the
        // curve.
        for (int32_t pass = 2; pass <= pen.width; ++pass) {
            if (pass % 2 == 1) {
                for (int32_t i = 0; i <= n - 2; ++i) {
                    band[2 * i] = std::min({band[2 * i], band[2 * i + 2], band[2 * i + 3]});
                    band[2 * i + 1] = std::max({band[2 * i + 1], band[2 * i + 2], band[2 * i + 3]});
                }
            } else {
                for (int32_t i = n - 2; i >= 0; --i) {
                    // With width 2 and a step from y 10 to y 50, the bands 9.5 to 10.5 and 49.5 to
                    // 50.5 make the second point's band 9.5 to 50.5, which closes the gap.
                    band[2 * i + 2] = std::min({band[2 * i + 2], band[2 * i], band[2 * i + 1]});
                    band[2 * i + 3] = std::max({band[2 * i + 3], band[2 * i], band[2 * i + 1]});
                }
            }
        }
    }
    // Length 1 makes the feather one pixel wide at right angles to the curve, though the band
    // itself is measured vertically.
    ComputePolylineNormals(points, 1.0);
    float* v = vertices.Size(4 * n);
    uint32_t* colors = vertexColors.Size(2 * n);
    const uint32_t opaque = FormColor(pen.color, pen.color.alpha), clear = FormColor(pen.color, 0);
    const auto feather = [&](int32_t edge, double side) {
        for (int32_t i = 0; i < n; ++i) {
            const double x = points[i].x + offset.x, y = band[2 * i + edge];
            v[4 * i] = static_cast<float>(x);
            v[4 * i + 1] = static_cast<float>(y);
            v[4 * i + 2] = static_cast<float>(x + side * normals.data[i].x);
            v[4 * i + 3] = static_cast<float>(y + side * normals.data[i].y);
            colors[2 * i] = opaque;
            colors[2 * i + 1] = clear;
        }
        DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, true);
    };
    feather(0, -1.0);
    feather(1, 1.0);
    UseColor(opaque);
    for (int32_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(points[i].x + offset.x);
        v[4 * i] = x;
        v[4 * i + 1] = band[2 * i];
        v[4 * i + 2] = x;
        v[4 * i + 3] = band[2 * i + 1];
    }
    DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, false);
}

void RDrawerOpenGL::PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors,
                                         DrawingMode mode, const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::PaintHorizontalGraph", [&] {
        const int32_t n = points.GetCount();
        if (n < 3)
            return;
        RColor flat;
        colors.GetFlatColor(flat, 0.0);
        // This has to run before the loop, because FormColor packs the vertex colours in the form
        // it sets.
        Prepare(flat, mode);
        float* v = vertices.Size(4 * n);
        uint32_t* vertexColor = vertexColors.Size(2 * n);
        const bool uniform = colors.IsUniform();
        // Below a curve whose colour varies, the base line takes the flat colour, as the
        // software drawer fills the whole area with it.
        const uint32_t base = FormColor(flat, flat.alpha);
        // Colours are looked up at i / n, so four points ask for 0, 0.25, 0.5 and 0.75, and the
        // position stays below 1.
        const float step = 1.0f / static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            const float x = static_cast<float>(points[i].x + offset.x);
            v[4 * i] = x;
            v[4 * i + 1] = static_cast<float>(points[i].y + offset.y);
            v[4 * i + 2] = x;
            v[4 * i + 3] = static_cast<float>(baseLine + offset.y);
            RColor at;
            colors.GetColorAt(at, static_cast<float>(i) * step);
            vertexColor[2 * i] = FormColor(at, at.alpha);
            // With a uniform colour the base takes the curve's value, so nothing shades from top
            // to bottom; otherwise GL fades from the curve's colour to the flat one.
            vertexColor[2 * i + 1] = uniform ? vertexColor[2 * i] : base;
        }
        DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, true);
    });
}

void RDrawerOpenGL::PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower, const RColor& color,
                                                 DrawingMode mode, const RPoint& offset)
{
    RunGuarded("RDrawerOpenGL::PaintHorizontalIntervalGraph", [&] {
        const int32_t n = upper.GetCount(), lowerCount = lower.GetCount();
        // An empty lower curve must stop here, since the clamp below would turn its count into
        // index -1.
        if (n < 3 || lowerCount < 1)
            return;
        Prepare(color, mode);
        float* v = vertices.Size(4 * n);
        for (int32_t i = 0; i < n; ++i) {
            // A shorter lower curve holds its last point.
            const RPointF& below = lower[std::min(i, lowerCount - 1)];
            v[4 * i] = static_cast<float>(upper[i].x + offset.x);
            v[4 * i + 1] = static_cast<float>(upper[i].y + offset.y);
            v[4 * i + 2] = static_cast<float>(below.x + offset.x);
            v[4 * i + 3] = static_cast<float>(below.y + offset.y);
        }
        DrawVertexArray(GL_TRIANGLE_STRIP, 2 * n, false);
    });
}

void RDrawerOpenGL::SetPixel(const RPoint& point, const RColor& color)
{
    RunGuarded("RDrawerOpenGL::SetPixel", [&] {
        ApplyScissor();
        // Always alpha blended, whatever the mode of the shape that asked.
        SetGLBlendMode(DrawingMode::AlphaBlend);
        UseColor(FormColor(color, color.alpha));
        UseTexture(0);
        glBegin(GL_POINTS);
        glVertex2i(point.x, point.y);
        glEnd();
    });
}

// ---- Round shapes

void RDrawerOpenGL::ComputeQuarterArc(double radius, int32_t n, bool inverted)
{
    double* x = arcX.Size(n);
    double* y = arcY.Size(n);
    // The n points divide the quarter into n + 1 equal steps and leave out both ends, which the
    // callers add themselves. With n = 1 the single point lies at 45 degrees.
    const double step = (std::numbers::pi / 2) / (n + 1);
    for (int32_t i = 0; i < n; ++i) {
        const double angle = (i + 1) * step, s = std::sin(angle), c = std::cos(angle);
        // Normally the offsets are from the arc's centre, going from its top round to the side.
        // Inverted, they are from the corner of the enclosing square, x growing from near 0 while
        // y falls from near the radius.
        x[i] = inverted ? radius - radius * c : radius * s;
        y[i] = inverted ? radius - radius * s : radius * c;
    }
}

void RDrawerOpenGL::RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::RoundRectangle", [&] {
        if (radius < 1) {
            RRect copy = rect;
            Rectangle(copy, color, mode);
            return;
        }
        Prepare(color, mode);
        UseLineWidth(1.0f);
        const int32_t r = radius;
        ComputeQuarterArc(r, r, true);
        const double* X = arcX.data;
        const double* Y = arcY.data;
        float* v = vertices.Size(2 * (4 * r + 8));
        int32_t k = 0;
        const auto add = [&](double x, double y) {
            v[k++] = static_cast<float>(x);
            v[k++] = static_cast<float>(y);
        };
        const double l = rect.left, t = rect.top, rr = rect.right, b = rect.bottom;
        add(l + r, t);
        add(rr - r, t);
        // The four corners reuse one quarter: exchanging X and Y or subtracting from the far edge
        // mirrors it so that the outline goes clockwise throughout. A quarter traced backwards
        // would make the loop cross itself.
        for (int32_t i = 0; i < r; ++i)
            add(rr - Y[i], t + X[i]);
        add(rr, t + r);
        add(rr, b - r);
        for (int32_t i = 0; i < r; ++i)
            add(rr - X[i], b - Y[i]);
        add(rr - r, b);
        add(l + r, b);
        for (int32_t i = 0; i < r; ++i)
            add(l + Y[i], b - X[i]);
        add(l, b - r);
        add(l, t + r);
        for (int32_t i = 0; i < r; ++i)
            add(l + X[i], t + Y[i]);
        DrawVertexArray(GL_LINE_LOOP, k / 2, false);
    });
}

void RDrawerOpenGL::FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::FillRoundRectangle", [&] {
        NormaliseRect(rect);
        // Limits the radius so that 2r + 1 pixels fit the shorter side: a height of 11 allows at
        // most 5, for which the corners fill all 11 rows.
        const int32_t r =
            std::min(radius, (std::min(rect.right - rect.left + 1, rect.bottom - rect.top + 1) - 1) / 2);
        if (r < 1) {
            RRect copy = rect;
            FillRectangle(copy, color, mode);
            return;
        }
        const int32_t l = rect.left, t = rect.top, rr = rect.right, b = rect.bottom;
        if (r <= kMaskedRadius) {
            // The mask holds the software drawer's own rounded rectangle of radius r on a
            // (2r + 1)-pixel square (its coverage is the alpha a Copy of opaque white leaves), so
            // the corners come out as that drawer's: the left and top quarters r pixels wide,
            // the right and bottom ones r + 1 with the corner centre's column and row.
            RAlphaMask& mask = cornerMasks[r - 1];
            // The mask is made on first use of its radius and kept; later calls with the same
            // radius go straight to drawing.
            if (mask.GetBytes() == nullptr) {
                const int32_t side = 2 * r + 1;
                RBitmap shape;
                shape.Create(side, side);
                for (int32_t y = 0; y < side; ++y)
                    for (int32_t x = 0; x < side; ++x)
                        shape.PixelAt(x, y) = RColor::FromRGB(0, 0, 0, 0);
                shape.FillRoundRectangle<DrawingMode::Copy>(RRect{0, 0, side - 1, side - 1}, r,
                                                            RColor::FromRGB(255, 255, 255, 255));
                mask.SetBytes(side, side);
                for (int32_t y = 0; y < side; ++y)
                    for (int32_t x = 0; x < side; ++x)
                        mask.GetBytes()[y * side + x] = shape.PixelAt(x, y).alpha;
                mask.SetChanged();
            }
            // With r = 5 on columns 0 to 19, the left pieces take 0 to 4 and the right ones 14 to
            // 19, read from mask column 5 on. The corners and the three rectangles meet without
            // overlapping, so a translucent colour is blended once per pixel.
            AlphaMask(RRect{l, t, l + r - 1, t + r - 1}, mask, RPoint{0, 0}, color, mode);
            AlphaMask(RRect{rr - r, t, rr, t + r - 1}, mask, RPoint{r, 0}, color, mode);
            AlphaMask(RRect{l, b - r, l + r - 1, b}, mask, RPoint{0, r}, color, mode);
            AlphaMask(RRect{rr - r, b - r, rr, b}, mask, RPoint{r, r}, color, mode);
            RRect top{l + r, t, rr - r - 1, t + r - 1}, bottom{l + r, b - r, rr - r - 1, b},
                middle{l, t + r, rr, b - r - 1};
            // When the width is exactly 2r + 1, top and bottom have right below left. They must be
            // skipped, because FillRectangle would swap those edges and paint pixels the corners
            // already cover. The middle is tested for the same reason.
            if (top.left <= top.right) {
                FillRectangle(top, color, mode);
                FillRectangle(bottom, color, mode);
            }
            if (middle.top <= middle.bottom)
                FillRectangle(middle, color, mode);
            return;
        }
        Prepare(color, mode);
        ComputeQuarterArc(r, r, true);
        const double* X = arcX.data;
        const double* Y = arcY.data;
        // The arcs are laid against the outer pixel edges, since this is a filled area and not a
        // line through pixel centres.
        const double L = l - 0.5, T = t - 0.5, R = rr + 0.5, B = b + 0.5;
        float* v = vertices.Size(2 * (4 * r + 4));
        int32_t k = 0;
        const auto add = [&](double x, double y) {
            v[k++] = static_cast<float>(x);
            v[k++] = static_cast<float>(y);
        };
        // Vertical spans swept from the left edge to the right edge.
        add(L, T + r);
        add(L, B - r);
        // Each step adds a top and a bottom point at the same x. X grows towards r for the left
        // corners, and R - Y then goes on to the right edge, so x never turns back and the strip
        // does not fold.
        for (int32_t i = 0; i < r; ++i) {
            add(L + X[i], T + Y[i]);
            add(L + X[i], B - Y[i]);
        }
        for (int32_t i = 0; i < r; ++i) {
            add(R - Y[i], T + X[i]);
            add(R - Y[i], B - X[i]);
        }
        add(R, T + r);
        add(R, B - r);
        DrawVertexArray(GL_TRIANGLE_STRIP, k / 2, false);
    });
}

void RDrawerOpenGL::Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::Circle", [&] {
        if (radius < 1) {
            SetPixel(centre, color);
            return;
        }
        Prepare(color, mode);
        UseLineWidth(1.0f);
        const int32_t r = radius;
        ComputeQuarterArc(r, r, false);
        float* v = vertices.Size(2 * (4 * r + 4));
        int32_t k = 0;
        const double cx = centre.x, cy = centre.y;
        const auto add = [&](double x, double y) {
            v[k++] = static_cast<float>(x);
            v[k++] = static_cast<float>(y);
        };
        const double* X = arcX.data;
        const double* Y = arcY.data;
        // The walk goes clockwise from the top. X and Y trade places in every second quarter,
        // because the arc is then measured from the horizontal axis; the four axis points fill the
        // gaps that ComputeQuarterArc leaves.
        add(cx, cy - r);
        for (int32_t i = 0; i < r; ++i)
            add(cx + X[i], cy - Y[i]);
        add(cx + r, cy);
        for (int32_t i = 0; i < r; ++i)
            add(cx + Y[i], cy + X[i]);
        add(cx, cy + r);
        for (int32_t i = 0; i < r; ++i)
            add(cx - X[i], cy + Y[i]);
        add(cx - r, cy);
        for (int32_t i = 0; i < r; ++i)
            add(cx - Y[i], cy - X[i]);
        DrawVertexArray(GL_LINE_LOOP, k / 2, false);
    });
}

void RDrawerOpenGL::FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode)
{
    RunGuarded("RDrawerOpenGL::FillCircle", [&] {
        if (radius < 1) {
            SetPixel(centre, color);
            return;
        }
        const int32_t r = radius;
        if (r <= kMaskedRadius) {
            RAlphaMask& mask = circleMasks[r - 1];
            if (mask.GetBytes() == nullptr) {
                // The disc is centred on pixel r of a square of 2r + 1 pixels, so radius 3 gives 7
                // by 7 with a true middle pixel. The mask depends on the radius alone and can
                // serve later circles of other colours.
                mask.SetBytes(2 * r + 1, 2 * r + 1);
                mask.Fill(0);
                mask.FillDisc(r, r, r, 255);
            }
            AlphaMask(RRect{centre.x - r, centre.y - r, centre.x + r, centre.y + r}, mask, RPoint{0, 0}, color,
                      mode);
            return;
        }
        Prepare(color, mode);
        // At radius 100 the inner edge is 99.5 and the outer 100.5; multiplying an inner offset by
        // grow, about 1.01005, gives the outer point in the same direction.
        const double inner = r - 0.5, outer = r + 0.5, grow = outer / inner;
        ComputeQuarterArc(inner, r, false);
        const int32_t ring = 4 * r + 4;
        float* v = vertices.Size(2 * (2 * ring + 2));
        const double cx = centre.x, cy = centre.y;
        const double* X = arcX.data;
        const double* Y = arcY.data;
        int32_t k = 0;
        // Inner and outer points interleaved around the circle clockwise from the top.
        const auto add = [&](double dx, double dy) {
            v[k++] = static_cast<float>(cx + dx);
            v[k++] = static_cast<float>(cy + dy);
            v[k++] = static_cast<float>(cx + dx * grow);
            v[k++] = static_cast<float>(cy + dy * grow);
        };
        add(0, -inner);
        for (int32_t i = 0; i < r; ++i)
            add(X[i], -Y[i]);
        add(inner, 0);
        for (int32_t i = 0; i < r; ++i)
            add(Y[i], X[i]);
        add(0, inner);
        for (int32_t i = 0; i < r; ++i)
            add(-X[i], Y[i]);
        add(-inner, 0);
        for (int32_t i = 0; i < r; ++i)
            add(-Y[i], -X[i]);
        // A strip does not close by itself, so the first inner and outer points are repeated at
        // the end; the buffer has two extra vertices for them.
        v[k++] = v[0];
        v[k++] = v[1];
        v[k++] = v[2];
        v[k++] = v[3];
        // The inner points as one polygon (every second vertex).
        UseColorArray(false);
        // A stride of four floats steps over the outer points. This draw has to come before the
        // feather: it uses the colour set by Prepare, which drawing with the colour array leaves
        // undefined.
        glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), v);
        glDrawArrays(GL_POLYGON, 0, ring);
        uint32_t* colors = vertexColors.Size(2 * ring + 2);
        const uint32_t opaque = FormColor(color, color.alpha), clear = FormColor(color, 0);
        for (int32_t i = 0; i < 2 * ring + 2; ++i)
            colors[i] = i % 2 == 0 ? opaque : clear;
        DrawVertexArray(GL_TRIANGLE_STRIP, 2 * ring + 2, true);
    });
}
