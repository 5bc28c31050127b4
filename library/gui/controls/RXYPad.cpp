#include "gui/controls/RXYPad.h"

#include <cmath>

int32_t RXYPad::ScaleValue(double value) const
{
    const double scaled = std::nearbyint(value * ScaleFactor);
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(scaled);
}
