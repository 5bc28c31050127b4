/*
 * Sets up the analyzer's starting state and derives values from its settings. Curve code receives
 * pointers to the live settings and the shared smoothing bank, so changes reach it without another
 * binding. The bank's widths are computed rather than read live, and need UpdateSmoothing after a
 * change to either smoothness value.
 */
#include "dsp/analyzer/RSpectrumAnalyzer.h"

#include <algorithm>

#include "dsp/primitives/RPrimitives.h"

RSpectrumAnalyzer::RSpectrumAnalyzer()
{
    Prefilter.MinX = 1.30103;
    Prefilter.MaxX = 4.30103;
    Prefilter.MinY = -80.0;
    Prefilter.MaxY = 20.0;
    Prefilter.ResetToLine(0.0, 0.0);

    ChannelDisplays[0].SetColors(RColor::FromRGB(0x00, 0x0F, 0x25), RColor::FromRGB(0x00, 0x34, 0x7F));
    ChannelDisplays[1].SetColors(RColor::FromRGB(0x05, 0x1D, 0x00), RColor::FromRGB(0x1B, 0x7F, 0x00));
    ChannelDisplays[2].SetColors(RColor::FromRGB(0x28, 0x00, 0x00), RColor::FromRGB(0xBF, 0x00, 0x00));
    ChannelDisplays[3].SetColors(RColor::FromRGB(0x28, 0x14, 0x00), RColor::FromRGB(0xBF, 0x50, 0x00));
    // These starting values differ from the record's store defaults, so a load without the keys
    // turns both switches off. Likewise, the comparison fill of 0.3 below becomes 1.
    ChannelDisplays[0].Peaks = true;
    ChannelDisplays[0].ShowColorValues = true;
    ComparisonDisplay.SetColors(RColor::FromRGB(0xBF, 0x00, 0x00), RColor::FromRGB(0xBF, 0x00, 0x00));
    ComparisonDisplay.Fill = 0.3f;
    ComparisonDisplay.LineWidth = 2;

    Smoothing.Envelope.ResetToLine(1.0, 0.0);
    UpdateSmoothing();
}

// The settings point into this object and must not be used after it is destroyed.
void RSpectrumAnalyzer::BindCurveSettings(RSpectrumCurveSettings& settings, bool withSmoothing)
{
    settings.Slope = &Slope;
    settings.Gain = &Gain;
    settings.Deharmonize = &Deharmonize;
    settings.Smoothing = withSmoothing ? &Smoothing : nullptr;
    settings.BarCount = nullptr;
    settings.ViewType = &ViewType;
    settings.MaximizedSmoothing = &MaximizedSmoothing;
    settings.Normalize = &Normalize;
    settings.NormalizeAbove0 = &NormalizeAbove0;
    settings.PeakReference = &PeakReference;
    settings.UsePeakMax = &UsePeakMax;
}

void RSpectrumAnalyzer::ApplyPrefilter(float* curve)
{
    if ((CurveActive || SonogramActive) && PrefilterActive)
        for (int32_t i = 0; i < kCurvePoints; ++i)
            curve[i] *= PrefilterWeighting[i];
}

void RSpectrumAnalyzer::UpdateSmoothing()
{
    RLockGuard guard(Lock);
    // Smoothness 0.05 with MinSmoothness 0.25 gives widths from 12.8 to 51.2 points. The bank
    // takes its own lock inside this one, so code needing both must keep that order.
    const double x = std::min(Smoothness * 1024.0, 1024.0);
    Smoothing.SetWidths(MinSmoothness * x, x);
}

int32_t RSpectrumAnalyzer::GetDisplayFloordB() const
{
    return std::min(ResolutiondB, kHighestDisplayFloor);
}

int32_t RSpectrumAnalyzer::GetFFTSizePowForSetup() const
{
    // Limits the returned value and leaves the setting itself unchanged.
    return std::clamp(FFTSizePow, kMinFFTSizePow, kMaxFFTSizePow);
}
