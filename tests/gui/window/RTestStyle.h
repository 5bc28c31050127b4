#pragma once

// A style for the layout, static and painter tests: the neutral style with the metrics, colours
// and fonts those read (layout spacing 4, grid column spacing 5, label width 7; colours 0-4;
// fonts 0-7) and a zoom the test sets.

#include <algorithm>

#include "gui/window/RStyle.h"

namespace RTest {

class RTestStyle : public RStyle {
public:
    void SetZoom(double value) { zoom = value; }
    int32_t GetMetric(int32_t n) const override { return n >= 0 && n < 50 ? metrics[n] : 0; }
    void GetColor(RColor& out, int32_t n, const RControl*, uint8_t) const override
    {
        out = colors[std::clamp(n, 0, 4)];
    }
    RFont& GetFont(int32_t n, const RControl* control) override
    {
        return n >= 0 && n < 8 && fonts[n] ? *fonts[n] : RStyle::GetFont(n, control);
    }

    int32_t metrics[50] = {};
    RColor colors[5] = {RColor::FromRGB(0, 0, 0), RColor::FromRGB(128, 128, 128), RColor::FromRGB(255, 0, 0),
                        RColor::FromRGB(0, 255, 0), RColor::FromRGB(0, 0, 255)};
    RFont* fonts[8] = {};
};

}  // namespace RTest
