#pragma once

// RRainbowGradient: the colour source of graph fills that runs through nine colours from a dark
// red over red, orange, yellow, green, cyan, blue and violet to magenta along the curve, with a
// flat colour of its own for the base line. Graph displays hand it to the drawer's graph fills.
// One painting pass at a time (the user-interface thread).

#include "gui/draw/RDrawer.h"

class RRainbowGradient : public RGraphColors {
public:
    static constexpr int32_t kColourCount = 9;

    RRainbowGradient();

    bool IsUniform() override { return true; }
    // a = 9 position (0 .. 8), the blend of colours trunc(a) and the next by the fraction, in
    // steps of 1/255; from 8/9 on the last colour.
    RColor& GetColorAt(RColor& out, float position) override;
    RColor& GetFlatColor(RColor& out, double) override { return out = BaseColour; }
    // The nine colours' alphas times the factor, each held in 0 .. 255; the base colour stays.
    void ScaleAlpha(float factor) override;

    RColor Colours[kColourCount];
    RColor BaseColour;
};
