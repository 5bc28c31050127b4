/*
 * Shapes a 1024-point magnitude curve in place for display. Process tilts and scales the linear
 * values, then smooths, then flattens groups of points into bars, so a bar shows the peak of the
 * already smoothed curve. ToDecibels is a separate pass for afterwards, since Process works on
 * linear magnitudes.
 */
#include "dsp/analyzer/RSpectrumCurveSettings.h"

#include <algorithm>
#include <cmath>

#include "dsp/analyzer/RSmoothingBank.h"
#include "dsp/primitives/RPrimitives.h"

int32_t GetViewTypeBarCount(int32_t viewType)
{
    return viewType == 1 ? 30 : viewType == 2 ? 10 : 0;
}

void RSpectrumCurveSettings::Process(float* curve) const
{
    const int32_t n = kCurvePoints;
    if (Slope) {
        const double slope = *Slope;
        const double ratio = std::fabs(slope) >= 1e-4 ? std::exp(slope * kSlopePerPoint) : 1.0;
        if (std::fabs(ratio - 1.0) >= 1e-10)
            VectorMultiplyByGeometric(curve, curve, n, ratio);
    }
    if (Gain) {
        // An exact 1 leaves the curve bit-identical.
        const float gain = static_cast<float>(std::exp(*Gain * 0.11512925464970228));
        if (gain != 1.0f)
            VectorMultiplyAdd(curve, curve, n, gain, 0.0f);
    }
    if (Smoothing) {
        if (MaximizedSmoothing && *MaximizedSmoothing)
            Smoothing->ProcessMaximum(curve, curve, n);
        else
            Smoothing->ProcessAverage(curve, curve, n, true);
    }
    int32_t bars = 0;
    if (BarCount && *BarCount > 0)
        bars = *BarCount;
    else if (ViewType)
        bars = GetViewTypeBarCount(*ViewType);
    // Integer bounds spread the remainder without gaps: 30 bars cover points 0 to 34, 34 to 68 and
    // finally 989 to 1024. More bars than points give empty ranges, which have no maximum and are
    // skipped.
    for (int32_t k = 1; k <= bars; ++k) {
        const int32_t from = n * (k - 1) / bars;
        const int32_t to = n * k / bars;
        if (to > from)
            std::fill(curve + from, curve + to, *std::max_element(curve + from, curve + to));
    }
}

void ToDecibels(float* curve)
{
    for (int32_t i = 0; i < RSpectrumCurveSettings::kCurvePoints; ++i)
        curve[i] = std::log(std::max(curve[i], 1e-10f)) * 8.685889f;
}
