/*
 * Draws vertical bars over the graph at a list of X positions, each taken from a borrowed variable
 * or, where that pointer is null, from the entry's own number. Painting reads the positions
 * afresh, while SetPosition writes to the same source, repaints and then tells the listeners. A
 * borrowed variable must stay alive as long as its entry is in the list.
 */
#include "gui/editors/RVerticalMarkerLayer.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RStyle.h"

RVerticalMarkerLayer::RVerticalMarkerLayer()
{
    Flags = 0x73;
}

RVerticalMarkerLayer::~RVerticalMarkerLayer() = default;

int32_t RVerticalMarkerLayer::AddPosition(double* variable, int32_t width)
{
    positions.push_back(Position{variable, 0.0, std::max(width, 1)});
    return GetPositionCount() - 1;
}

double RVerticalMarkerLayer::GetPosition(int32_t index) const
{
    if (index < 0 || index >= GetPositionCount())
        return 0.0;
    const Position& p = positions[size_t(index)];
    return p.Variable ? *p.Variable : p.Own;
}

void RVerticalMarkerLayer::SetPosition(int32_t index, double value)
{
    if (index < 0 || index >= GetPositionCount())
        return;
    Position& p = positions[size_t(index)];
    (p.Variable ? *p.Variable : p.Own) = value;
    if (Editor)
        Editor->Invalidate();
    RVerticalMarkerPayload payload;
    payload.Layer = this;
    payload.Index = index;
    OnPositionChange.ExecuteImmediately(payload);
}

void RVerticalMarkerLayer::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = RangeMinX;
    xMax = RangeMaxX;
    yMin = 0.0;
    yMax = 1.0;
}

void RVerticalMarkerLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (!(Flags & kVisible) || positions.empty())
        return;
    RColor colour;
    GetColor(colour, editor, drawer);
    const RRect& g = editor.GraphRect;
    for (int32_t i = 0; i < GetPositionCount(); ++i) {
        const double x = ToPixelX(GetPosition(i));
        // A NaN or infinite position has no pixel, and converting it to an integer would be
        // undefined.
        if (!std::isfinite(x))
            continue;
        const int32_t width = std::max(editor.GetStyles().ScaleX(positions[size_t(i)].Width), 1);
        // The bar is centred and an even width leans right: x 100.6 covers 99 to 101 at width 3,
        // and 100 to 101 at width 2.
        const int32_t left = int32_t(std::floor(x)) - (width - 1) / 2;
        RRect line{std::max(left, g.left), g.top, std::min(left + width - 1, g.right), g.bottom};
        if (line.right >= line.left)
            drawer.FillRectangle(line, colour, DrawingMode::AlphaBlend);
    }
}
