#pragma once

// The graph layers that draw an analyzer's 1024-point spectra (20 Hz .. 20 kHz, log spaced):
// - RSpectrumLayerBase: the curve buffers, decay hold, normalisation, the display mapping and the
//   three samplers shared with the sonogram; its curve-settings base is the display chain the
//   analyzer binds (RSpectrumAnalyzer::BindCurveSettings).
// - RSpectrumCurveLayer: paints a curve as a line with a fill, as bars, as colour-value strips,
//   with labels at up to four peaks.
// - RAnalyzerChannelLayer pulls one channel of an analyzer source; RComparisonLayer shows the
//   analyzer's stored comparison curve.
//
// A layer's values are linear magnitudes until Paint, which turns them into decibels and into the
// display range 0..1 (the analyzer's display floor at 0, 0 dB at 1).
//
// Threads: the user-interface thread. A channel layer's fetch takes the source's lock inside
// GetChannelCurve.

#include <cstdint>

#include "dsp/analyzer/RSpectrumCurveSettings.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphLayer.h"

class RSpectrumAnalyzer;
class RSpectrumSource;

class RSpectrumLayerBase : public RGraphLayer, public RSpectrumCurveSettings {
public:
    static constexpr int32_t kPoints = kCurvePoints;
    // The display floor of a layer without an analyzer.
    static constexpr double kDefaultFloor = -80.0;

    RSpectrumLayerBase();

    // Copies the newest curve (FetchCurve), the prefilter, the decay hold and the display chain
    // into Curve; returns its maximum, which the owner keeps as the peak reference.
    virtual float UpdateCurve();
    // The display chain on Curve.
    virtual void ProcessCurve();
    // Scales Curve by the peak reference or its own maximum when normalisation asks for it.
    virtual void NormalizeCurve();
    // The newest linear curve of 1024 points.
    virtual void FetchCurve(float* out) = 0;

    // The dB floor that maps to 0: the analyzer's display floor, never above -1 dB.
    double GetDisplayFloor() const;
    // Curve into DisplayCurve: decibels, then the display range.
    void MakeDisplayCurve();
    // Picks the sampler for the editor's visible X range over `pixels` columns.
    void ChooseSampler(double minX, double maxX, int32_t pixels);
    // The display curve at x in 0..1 through the chosen sampler.
    double Sample(double x) const;
    double SampleCurveLinear(double x) const;
    double SampleCurvePairMax(double x) const;
    double SampleCurveWindowMax(double x) const;

    // One level 0..1 through the five-colour palette, as a sonogram pixel: each stop colour is
    // met exactly at its level.
    static RColor PaletteColor(const RColor* palette, double value);

    RSpectrumAnalyzer* Analyzer = nullptr;  // not owned; null allowed
    float Curve[kPoints] = {};
    float DisplayCurve[kPoints] = {};
    float Held[kPoints] = {};
    int32_t HalfWindow = -1;  // the window sampler's half width; 0 pair maximum, -1 linear
    bool OwnPeakLabels = false;
    const bool* PeakLabels = &OwnPeakLabels;
    bool ShowColorValues = true;
    bool ShowColorValuesFill = false;
    int32_t ColorValuesIndex = 0;
    const double* Decay = nullptr;

protected:
    // Channel `channel` of the analyzer's source through GetChannelCurve with the Deharmonize
    // setting; zeros without an analyzer or a source.
    void FetchChannel(RSpectrumSource* source, int32_t channel, float* out);
    float scratch[kPoints] = {};
};

class RSpectrumCurveLayer : public RSpectrumLayerBase {
public:
    static constexpr uint8_t kTwoSidedFill = 0x01;
    static constexpr uint8_t kAdjustColor = 0x02;
    static constexpr int32_t kMaxPeakLabels = 4;

    RSpectrumCurveLayer();

    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    // The curve or bars in the layer's colour (or the rainbow) with its fill and line.
    void DrawCurve(RGraphEditor& editor, RDrawer& drawer);
    // The bar count of the settings block (BarCount, else ViewType's), 0 for a curve.
    int32_t GetBars() const;
    // Up to four peak candidates of DisplayCurve, highest first: points 2..1021 above a tenth of
    // the maximum and above both neighbours on either side. Returns their count.
    int32_t FindPeaks(int32_t* indexes) const;
    // The frequency of the parabolic vertex at point i, interpolated in log10 between point
    // frequencies.
    double GetPeakFrequency(int32_t i) const;

    float LineAlpha = 1.0f;
    int32_t LineWidth = 2;
    float FillAlpha = 0.3f;
    uint8_t CurveFlags = 0;
    double FillBase = 0.0;
    bool Rainbow = false;
    float RainbowAlpha = 1.0f;
    int32_t LastBarCount = 0;  // the bars the last paint drew (0 a curve)
    int32_t LastLabelCount = 0;  // the peak labels the last paint drew

private:
    void PaintPeakLabels(RGraphEditor& editor, RDrawer& drawer, const RColor& colour);
    void PaintColorValues(RGraphEditor& editor, RDrawer& drawer, const RColor& colour);
    RPointFArray points;
    RPointFArray lowerPoints;
};

class RAnalyzerChannelLayer : public RSpectrumCurveLayer {
public:
    void FetchCurve(float* out) override;

    RSpectrumSource* Source = nullptr;  // not owned
    int32_t Channel = 0;
};

class RComparisonLayer : public RSpectrumCurveLayer {
public:
    void FetchCurve(float* out) override;

    const float* Stored = nullptr;  // 1024 values (the analyzer's comparison curve); not owned
};
