#pragma once

// RSpectrumCurveSettings: the display chain every spectrum layer and sonogram row runs between
// the analysis read-out and drawing: tilt (Slope, dB per octave), gain (dB), frequency smoothing
// through the analyzer's smoothing bank and the reduction to bars of ViewType. Each pointer
// refers to a setting of the owning analyzer; a null pointer switches its step off.
//
// Threads: the user-interface thread while painting, and the sonogram's frame work.

#include <cstdint>

class RSmoothingBank;

class RSpectrumCurveSettings {
public:
    static constexpr int32_t kCurvePoints = 1024;
    // ln(2^10) / (20 / ln 10 x 1023): the per-point exponent that tilts a 1024-point curve
    // across the ten octaves of 20 Hz to 20 kHz by one dB per octave.
    static constexpr double kSlopePerPoint = 0.0011204639902226592;

    virtual ~RSpectrumCurveSettings() = default;

    virtual double GetSlope() const { return Slope ? *Slope : 0.0; }
    virtual double GetGain() const { return Gain ? *Gain : 0.0; }
    virtual double GetDeharmonize() const { return Deharmonize ? *Deharmonize : 0.0; }
    virtual bool IsNormalizeOn() const { return Normalize && *Normalize != 0; }

    // Runs tilt, gain, smoothing and bars over a curve of 1024 linear magnitudes, in place.
    void Process(float* curve) const;

    const double* Slope = nullptr;
    const double* Gain = nullptr;
    const double* Deharmonize = nullptr;
    RSmoothingBank* Smoothing = nullptr;
    const int32_t* BarCount = nullptr;
    const int32_t* ViewType = nullptr;
    const bool* MaximizedSmoothing = nullptr;
    const bool* Normalize = nullptr;
    const bool* NormalizeAbove0 = nullptr;
    const float* PeakReference = nullptr;
    const bool* UsePeakMax = nullptr;
};

// 20 log10 of each of 1024 magnitudes, never below -200 dB, in place.
void ToDecibels(float* curve);

// The bar count a ViewType draws: 30 for 1, 10 for 2, 0 (a curve) for any other.
int32_t GetViewTypeBarCount(int32_t viewType);
