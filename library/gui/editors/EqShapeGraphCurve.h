#pragma once

// EqShapeGraphCurve: the graph layer that draws an equalizer's magnitude response: a filled area
// between the response and a base level (or two areas split at 0 dB) and an outline along it,
// one point per visible pixel column, or a row of BarCount bars. It derives from the equalizer's
// response layer (Graph: EqShapeGraph over the core's band type), which takes the snapshot of the
// core's filters and answers the response; one implementation serves every equalizer core. The
// core owns one per channel; a band's own curve uses the same layer with that band as its solo
// band. Any Graph with Paint() (the snapshot), GetResponse(x), GetRange and GetLevelRange draws
// the same way (the saturator's transfer curve).
//
// Bars split the layer's horizontal range into BarCount equal parts (fractions of the range, so
// the first bar starts at the range's left end); each shows the response at its middle.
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
#include "gui/editors/RRainbowGradient.h"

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

    void Paint(RGraphEditor& editor, RDrawer& drawer) override
    {
        RClipGuard clip(drawer, editor.GraphRect, true);
        if (clip.IsNothingVisible())
            return;
        Graph::Paint();
        double lo, hi;
        this->GetLevelRange(lo, hi);
        RColor colour;
        this->GetColor(colour, editor, drawer);
        if (CurveFlags & kAdjustColour) {
            const RColor given = colour;
            drawer.AdjustStyleColor(colour, given);
        }
        const int32_t a = colour.alpha;
        if (GradientColours) {
            const uint8_t stop = uint8_t(std::clamp(this->AlphaFactor * 255.0f * BarAlpha, 0.0f, 255.0f));
            for (RColor& c : gradient.Colours)
                c.alpha = stop;
        }
        if (BarCount >= 1) {
            PaintBars(drawer, colour, lo, hi);
            return;
        }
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
            RSolidColorSource solid(colour, colour);
            RGraphColors& source = GradientColours ? static_cast<RGraphColors&>(gradient) : solid;
            if (GradientColours)
                gradient.BaseColour = gradient.Colours[0];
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

    RPointFArray UpperPoints;
    RPointFArray LowerPoints;
    float LineOpacity = 1.0f;
    int32_t LineWidth = 2;  // style units
    float FillOpacity = 0.3f;
    uint8_t CurveFlags = 0;
    double BaseLevel = 0.0;        // dB of the fill's base line
    int32_t BarCount = 0;          // 0 draws the curve
    bool GradientColours = false;  // the area and the bars take the spectrum gradient's colours
    float BarAlpha = 1.0f;         // opacity of the gradient's colours and of the bars

private:
    void PaintBars(RDrawer& drawer, const RColor& colour, double lo, double hi)
    {
        double xMin, xMax, yMin, yMax;
        this->GetRange(xMin, xMax, yMin, yMax);
        const double span = xMax - xMin;
        const int32_t n = BarCount;
        const int32_t base = int32_t(std::lrint(this->ToPixelY(BaseLevel)));
        int32_t left = int32_t(this->ToPixelX(xMin));
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t right = int32_t(this->ToPixelX(xMin + span * i / n));
            const double v = std::clamp(this->GetResponse(xMin + span * (i - 0.5) / n), lo, hi);
            const int32_t top = int32_t(this->ToPixelY(v));
            RRect bar{left, std::min(top, base), right, std::max(top, base)};
            RColor first, second;
            if (GradientColours) {
                gradient.GetColorAt(first, float(i - 1) / float(n));
                first.alpha = uint8_t(std::clamp(first.alpha * BarAlpha, 0.0f, 255.0f));
            } else {
                first = colour;
            }
            second = first;
            second.alpha = uint8_t(((first.alpha + 1) * 100) >> 8);
            if (right >= left)
                drawer.FillRectangleGradient(bar, first, second, 0, DrawingMode::AlphaBlend);
            left = right + 2;
        }
    }

    RRainbowGradient gradient;
};
