/*
 * Applies an edit to one step and draws the step row, either as bars or as the generator's
 * waveform. StoreItem writes the owner's data and raises the events, then asks for a repaint. That
 * repaint reads the same data again: bars come straight from the levels, while the waveform is
 * rendered afresh from the generator's pending settings and reduced to one point per pixel column.
 */
#include "gui/editors/RStepValueLayer.h"

#include <algorithm>
#include <cmath>

#include "dsp/generator/RSignalGenerator.h"
#include "gui/editors/RGraphEditor.h"
#include "platform/RPlatformVector.h"

// The shape is stored and announced before the level, so handlers of the shape event still find
// the old level, while handlers of OnStepChange find both new values.
void RStepValueLayer::StoreItem(RGraphEditor& editor, int32_t index, double level)
{
    REnvelopeChange change;
    change.Sender = this;
    change.PointIndex = index;
    if (Generator && SelectedType >= 0) {
        Generator->ShapeSettings.StepTypes[index] = SelectedType;
        RGeneratorEvent shape;
        shape.Generator = Generator;
        shape.Index = index;
        Generator->ChangeEvents[RGeneratorEvents::kStepShapeRefresh].ExecuteImmediately(shape);
    }
    Values[index] = double(float(level));
    OnStepChange.ExecuteImmediately(change);
    editor.Invalidate();
}

void RStepValueLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RBarGeometry g;
    if (!GetBarGeometry(editor, g))
        return;
    const RClipScope clip(drawer, g.inner);
    if (clip.IsEmpty())
        return;
    RColor style, bar;
    GetBarColours(drawer, style, bar);
    for (int32_t i = 0; i < g.count; ++i) {
        RRect r = GetBarRect(g, i, Values[i]);
        RColor colour = bar;
        // Neighbouring steps differ in opacity so that they can be told apart: with a bar alpha of
        // 255, even steps get 100 and odd steps 80.
        if (!(LayerOptions & kSingleColour))
            colour.alpha = uint8_t((((i % 2) == 0 ? 100 : 80) * (bar.alpha + 1)) >> 8);
        NarrowBar(r);
        drawer.FillRectangle(r, colour, DrawingMode::AlphaBlend);
    }
}

void RStepSequenceLayer::BuildCurve(const RRect& graph, int32_t left, int32_t right, double viewMinY,
                                    double viewMaxY)
{
    Generator->RenderSteps(Generator->PendingSettings, RenderBuffer, 1.0);
    const int32_t width = graph.right - graph.left + 1;
    const double height = graph.bottom - graph.top;
    const double span = viewMaxY - viewMinY;
    const int32_t n = std::max(right - left + 1, 0);
    if (CurvePoints.GetCapacity() < n)
        CurvePoints.Resize(InlineArrayCapacityFor(n, 32));
    CurvePoints.SetCount(n);
    int32_t previous = -1;
    for (int32_t x = left; x <= right; ++x) {
        // In a graph 1024 pixels wide each column advances 8 samples, and the maximum runs from
        // the sample after the previous column's up to this one's, so narrow peaks survive. The
        // first column has no predecessor and takes its single sample.
        const int32_t k =
            std::clamp(int32_t((int64_t(x - graph.left) * kRenderLength) / width), 0, kRenderLength - 1);
        float sample = RenderBuffer[k];
        if (previous >= 0 && k > previous)
            sample = RPlatform::VectorMaximum(RenderBuffer + previous + 1, k - previous);
        previous = k;
        const double v = (1.0 + std::clamp(double(sample), -1.0, 1.0)) / 2.0;
        CurvePoints[x - left] = RPointF{double(x), graph.bottom + height * (viewMinY - v) / span};
    }
}

void RStepSequenceLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (!Generator) {
        RStepValueLayer::Paint(editor, drawer);
        return;
    }
    const RRect& graph = editor.GraphRect;
    const RClipScope clip(drawer, graph);
    if (clip.IsEmpty())
        return;
    RColor style, bar;
    GetBarColours(drawer, style, bar);
    RColor w;
    GetColor(w, editor, drawer);
    w.alpha = std::max<uint8_t>(bar.alpha, 1);
    const double viewMinY = editor.ViewMinY.Get(), viewMaxY = editor.ViewMaxY.Get();
    BuildCurve(graph, clip.Clip.left, clip.Clip.right, viewMinY, viewMaxY);
    // BuildCurve maps samples from -1..1 to 0..1, so 0.5 is the row of a zero sample and the fill
    // spreads up or down from there.
    const int32_t baseLine = int32_t(
        std::lround(graph.bottom + (graph.bottom - graph.top) * (viewMinY - 0.5) / (viewMaxY - viewMinY)));
    RColor fill = w;
    fill.alpha = uint8_t(((w.alpha + 1) * 100) >> 8);
    RSolidColorSource colours(fill, fill);
    drawer.PaintHorizontalGraph(CurvePoints, baseLine, colours, DrawingMode::AlphaBlend, RPoint{0, 0});
    RPen pen;
    pen.color = w;
    pen.width = drawer.ScaleX(2, 0, 0);
    pen.mode = DrawingMode::AlphaBlend;
    drawer.PaintHorizontalPolyLine(CurvePoints, pen, RPoint{0, 0});
}
