#pragma once

// EqShapeGraphCurve: the graph layer that draws an equalizer's magnitude response: a filled area
// between the response and a base level (or two areas split at 0 dB) and an outline along it,
// one point per visible pixel column. It derives from the equalizer's response layer (Graph:
// EqShapeGraph over the core's band type), which takes the snapshot of the core's filters and
// answers the response; one implementation serves every equalizer core. The core owns one per
// channel; a band's own curve uses the same layer with that band as its solo band.
//
// Threads: the user-interface thread. The core's lock is held only inside the snapshot; the point
// lists keep their storage between paints (no heap up to 32 columns), so a steady-size paint
// allocates nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGraphConstants.h"
#include "gui/editors/RGraphEditor.h"

// Makes the list n points long, keeping the storage it has when it is large enough.
inline void SizePointList(RPointFArray& points, int32_t n)
{
    if (points.GetCapacity() < n)
        points.Resize(InlineArrayCapacityFor(n, 32));
    points.SetCount(n);
}

template <class Graph>
class EqShapeGraphCurve : public Graph {
public:
    static constexpr uint8_t kSplitAtZero = 0x01;
    static constexpr uint8_t kAdjustColour = 0x02;

    EqShapeGraphCurve()
    {
        this->Flags = RGraphLayer::kVisible | RGraphLayer::kMapXThroughView | RGraphLayer::kMapYThroughView;
    }

    // log10 20 .. log10 20000 Hz across, the core's gain range up.
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override
    {
        xMin = kLogFrequencyLow;
        xMax = kLogFrequencyHigh;
        GetLevelRange(yMin, yMax);
    }

    void Paint(RGraphEditor& editor, RDrawer& drawer) override
    {
        RClipGuard clip(drawer, editor.GraphRect, true);
        if (clip.IsNothingVisible())
            return;
        Graph::Paint();
        double lo, hi;
        GetLevelRange(lo, hi);
        RColor colour;
        this->GetColor(colour, editor, drawer);
        if (CurveFlags & kAdjustColour) {
            const RColor given = colour;
            drawer.AdjustStyleColor(colour, given);
        }
        const int32_t a = colour.alpha;
        RRect area;
        drawer.GetClipRect(area);
        const int32_t n = std::max(0, area.right - area.left + 1);
        const bool split = (CurveFlags & kSplitAtZero) != 0;
        SizePointList(UpperPoints, n);
        if (split)
            SizePointList(LowerPoints, n);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t x = area.left + k;
            const double v = this->GetResponse(this->FromPixelX(x));
            if (!split) {
                UpperPoints[k] = RPointF{double(x), this->ToPixelY(std::clamp(v, lo, hi))};
            } else {
                const double u = std::clamp(std::max(v, 0.0), lo, hi);
                const double d = std::max(std::min(v, std::min(hi, 0.0)), lo);
                UpperPoints[k] = RPointF{double(x), this->ToPixelY(u)};
                LowerPoints[k] = RPointF{double(x), this->ToPixelY(d)};
            }
        }
        if (FillOpacity > 1e-10) {
            RSolidColorSource source(colour, colour);
            source.ScaleAlpha(FillOpacity);
            if (!split) {
                const int32_t base = int32_t(std::lrint(this->ToPixelY(BaseLevel)));
                drawer.PaintHorizontalGraph(UpperPoints, base, source, DrawingMode::AlphaBlend, RPoint{0, 0});
            } else {
                RColor flat;
                source.GetFlatColor(flat, 0.0);
                drawer.PaintHorizontalIntervalGraph(UpperPoints, LowerPoints, flat, DrawingMode::AlphaBlend,
                                                    RPoint{0, 0});
            }
        }
        if (LineOpacity > 1e-10) {
            RPen pen;
            pen.color = colour;
            pen.color.alpha = uint8_t(std::min(255.0f, LineOpacity * float(a)));
            pen.width = LineWidth > 1 ? drawer.ScaleX(LineWidth, 0, 0) : LineWidth;
            pen.mode = DrawingMode::AlphaBlend;
            drawer.PaintHorizontalPolyLine(UpperPoints, pen, RPoint{0, 0});
        }
    }

    // The level range of the core: its gain limits, or -24 .. 24 dB without a core.
    void GetLevelRange(double& lo, double& hi) const
    {
        lo = this->core ? this->core->MinimumGain : -24.0;
        hi = this->core ? this->core->MaximumGain : 24.0;
    }

    RPointFArray UpperPoints;
    RPointFArray LowerPoints;
    float LineOpacity = 1.0f;
    int32_t LineWidth = 2;  // style units
    float FillOpacity = 0.3f;
    uint8_t CurveFlags = 0;
    double BaseLevel = 0.0;  // dB of the fill's base line
};
