/*
 * Each paint unrolls the meter's rings into a snapshot, turns the values into pixel points spread
 * over the graph's width, and then draws fill, lines and dots in that order, so the dots lie on
 * top. The three parts share one colour and each scales its alpha by an opacity of its own.
 */
#include "gui/editors/RMeterHistoryGraphLayer.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RClipGuard.h"
#include "gui/editors/EqShapeGraphCurve.h"
#include "gui/editors/RGraphEditor.h"

namespace {

// A missing vector gives an empty ring, which Paint takes as nothing to draw.
RHistoryRing RingOf(const std::vector<float>* values, int32_t position)
{
    RHistoryRing ring;
    if (values) {
        ring.values = values->data();
        ring.count = int32_t(values->size());
        ring.writePosition = position;
    }
    return ring;
}

// Capped before the conversion, because a factor above 1 could exceed a byte: 1.5 times 200 gives
// 255.
uint8_t Scaled(float factor, int32_t alpha)
{
    return uint8_t(std::min(factor * float(alpha), 255.0f));
}

}  // namespace

void RMeterHistoryGraphLayer::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    if (!History)
        return RGraphLayer::GetRange(xMin, xMax, yMin, yMax);
    xMin = History->range[0];
    xMax = History->range[1];
    yMin = History->range[2];
    yMax = History->range[3];
}

void RMeterHistoryGraphLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    const RRect& g = editor.GraphRect;
    RClipGuard clip(drawer, g, true);
    if (clip.IsNothingVisible() || !History || !History->visible)
        return;
    const RMeterHistoryLayer& h = *History;
    const bool two = h.twoTraces && h.peaks != nullptr;
    const RHistoryRing a = RingOf(h.levels, h.levelPosition), b = RingOf(h.peaks, h.peakPosition);
    // This must come before the snapshot, which turns an empty ring into one zero value that would
    // be drawn as a trace.
    if (a.count == 0)
        return;
    snapshot.Update(a, two ? &b : nullptr);
    const int32_t columns = g.right + 1 - g.left;
    const int32_t n = std::min(snapshot.First.GetCount(), columns);
    // Fewer values than columns are spread out: 100 values over 300 columns lie 3 pixels apart.
    const double step = n < 1 ? 1.0 : double(columns) / n;
    // The range may be given upside down, and std::clamp needs its lower bound first.
    const double yMin = std::min(h.range[2], h.range[3]), yMax = std::max(h.range[2], h.range[3]);
    const double baseY = std::rint(ToPixelY(h.baseLine));
    SizePointList(levelPoints, n);
    dots.SetCount(0);
    for (int32_t i = 0; i < n; ++i) {
        const double y = ToPixelY(std::clamp(double(snapshot.First[i]), yMin, yMax));
        levelPoints[i] = RPointF{g.left + i * step, y};
        if (h.dotOpacity > 0.0f && std::fabs(y - baseY) >= 1e-10)
            dots.Add(RPoint{g.left + i, int32_t(std::lrint(y))});
    }
    if (two) {
        const int32_t m = std::min(n, snapshot.Second.GetCount());
        SizePointList(peakPoints, m);
        // The maxima are drawn two pixels higher, so that their line stays apart from the levels'
        // line where both values are equal.
        for (int32_t i = 0; i < m; ++i)
            peakPoints[i] = RPointF{g.left + i * step,
                                    ToPixelY(std::clamp(double(snapshot.Second[i]), yMin, yMax)) - 2.0};
    }
    OwnColour = h.colour;
    AlphaFactor = h.opacity;
    RColor colour;
    GetColor(colour, editor, drawer);
    // The alpha after GetColor is the common base that fill, line and dots scale further.
    const int32_t s = colour.alpha;
    if (h.fillOpacity > 1e-10f) {
        RColor fill = colour;
        fill.alpha = Scaled(h.fillOpacity, s);
        if (two) {
            drawer.PaintHorizontalIntervalGraph(levelPoints, peakPoints, fill, DrawingMode::AlphaBlend,
                                                RPoint{0, 0});
        } else {
            RSolidColorSource source(fill, fill);
            drawer.PaintHorizontalGraph(levelPoints, int32_t(baseY), source, DrawingMode::AlphaBlend,
                                        RPoint{0, 0});
        }
    }
    if (h.lineOpacity > 1e-10f) {
        RPen pen;
        pen.color = colour;
        pen.color.alpha = Scaled(h.lineOpacity, s);
        // Only widths above 1 follow the display scale; a width of 1 stays one pixel.
        pen.width = h.lineWidth > 1 ? drawer.ScaleX(h.lineWidth, 0, 0) : h.lineWidth;
        drawer.PaintHorizontalPolyLine(levelPoints, pen, RPoint{0, 0});
        if (two)
            drawer.PaintHorizontalPolyLine(peakPoints, pen, RPoint{0, 0});
    }
    if (h.dotOpacity > 1e-10f) {
        const int32_t radius = drawer.ScaleX(h.dotSize, 0, 0);
        RColor dot = colour;
        dot.alpha = Scaled(h.dotOpacity, s);
        for (const RPoint& p : dots)
            drawer.FillCircle(p, radius, dot, DrawingMode::AlphaBlend);
    }
}
