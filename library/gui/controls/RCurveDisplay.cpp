#include "gui/controls/RCurveDisplay.h"

#include <algorithm>
#include <cmath>

#include "gui/window/RWindowPainter.h"
#include "plugin/links/RMeterHistory.h"
#include "plugin/parameters/RValue.h"

RCurveDisplay::RCurveDisplay(RControl* parent, const RString& name, RNumericValue* value,
                             RMeterHistory* history)
    : RControl(parent, name), Value(value), History(history)
{
    ControlType = 1;
    Set(MouseTransparent, true);
    Start(kTickMilliseconds);
}

RCurveDisplay::~RCurveDisplay()
{
    Stop();
}

void RCurveDisplay::OnTimer()
{
    // The history moves while the display is on screen only.
    if (Shows())
        Sample();
    RTimer::OnTimer();
}

void RCurveDisplay::Sample()
{
    if (!History || !Value)
        return;
    History->Push(Value->GetNormalized());
    Invalidate();
}

bool RCurveDisplay::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || !History)
        return false;
    const RPoint size = GetPaintSize();
    const int32_t columns = std::min(size.x, History->GetCount());
    if (columns <= 0 || size.y <= 0)
        return true;
    const int32_t span = size.y - 1;
    auto level = [&](int32_t age) {
        const int32_t h = static_cast<int32_t>(std::lround(History->Get(age) * span));
        return Downwards ? h : span - h;
    };
    const RColor line = History->colors[0];
    const RColor fill = History->colors[1];
    pointStore.resize(static_cast<size_t>(columns));
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t x = size.x - 1 - i;
        const int32_t y = level(i);
        pointStore[static_cast<size_t>(columns - 1 - i)] = {x, y};
        if (fill.alpha == 0)
            continue;
        RRect column = Downwards ? RRect{x, 0, x, y} : RRect{x, y, x, span};
        drawer->FillRectangle(column, fill, DrawingMode::AlphaBlend);
    }
    if (LineSize > 0 && line.alpha != 0 && columns >= 2) {
        points.data = pointStore.data();
        points.capacity = points.count = columns;
        drawer->PolyLine(points, RPen{line, LineSize, DrawingMode::AlphaBlend}, RPoint{0, 0});
    }
    return true;
}
