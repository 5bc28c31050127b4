#pragma once

// Tables the curve and graph editors and the module panels share: the colours of their curves
// and the ends of their frequency axes.

#include <cstdint>

#include "core/RColor.h"

// The audible range on a decade scale: log10 of 20 Hz and of 20 kHz, the ends of every
// frequency axis.
constexpr double kLogFrequencyLow = 1.3010299956639813;
constexpr double kLogFrequencyHigh = 4.301029995663981;

// Ten opaque curve colours in pairs: entry 2k is the bright colour of curve k, 2k + 1 a darker
// one of a neighbouring hue (its fill or second line). An index outside 0 .. 9 wraps around.
constexpr int32_t kCurveColorCount = 10;
const RColor& GetCurveColor(int32_t index);
