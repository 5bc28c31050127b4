#include "gui/controls/RScrollBar.h"

#include <algorithm>

RScrollBar::RScrollBar(RControl* parent, const RString& name, bool vertical) : RControl(parent, name)
{
    ControlType = vertical ? 16 : 15;
    Set(TabStop, false);
}

void RScrollBar::SetRange(int32_t newMinimum, int32_t newMaximum, int32_t newPage)
{
    minimum = newMinimum;
    maximum = newMaximum;
    page = std::max(newPage, 1);
    SetPosition(position, false);
}

bool RScrollBar::SetPosition(int32_t wanted, bool notify)
{
    int64_t next = std::max<int64_t>(wanted, minimum);
    if (next + page - 1 > maximum)
        next = int64_t(maximum) - page + 1;
    next = std::max<int64_t>(next, minimum);  // a page larger than the range keeps the minimum
    if (next == position)
        return false;
    position = int32_t(next);
    Invalidate();
    if (notify)
        ExecuteOnChange();
    return true;
}
