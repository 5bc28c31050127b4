#pragma once

// How one analyzer curve is drawn (each of the four analyzer channels and the comparison curve):
// opacities, line width, peak labels, colour values and two colours with the owner's defaults.
// Also the sonogram's five gradient colours. Plain records of the spectrum analyzer; stored in
// its settings tree.

#include <cstdint>

#include "core/RColor.h"

struct RStorer;

struct RAnalyzerCurveDisplay {
    float Fill = 1.0f;
    float Line = 1.0f;
    int32_t LineWidth = 1;
    bool Peaks = false;
    bool ShowColorValues = false;
    bool ShowColorValuesFill = false;
    RColor Color0;
    RColor Color1;
    RColor DefaultColor0;  // the owner's initial colours, also the colours' store defaults
    RColor DefaultColor1;

    // Sets both colours and their defaults.
    void SetColors(RColor color0, RColor color1);
    // Stores or loads the record's keys in the storer's element. A load sets absent keys to the
    // store defaults (fill and line 1, width 1, switches off, the default colours), whatever
    // the record held before.
    void Store(const RStorer& storer);
};

inline constexpr int32_t kSonogramColorCount = 5;

// The sonogram gradient's colours at construction, lowest level first.
extern const RColor kDefaultSonogramPalette[kSonogramColorCount];

// Stores all five colours as "Color0" .. "Color4", or loads the keys present (an absent key
// keeps its colour).
void StoreSonogramPalette(RColor* colors, const RStorer& storer);
