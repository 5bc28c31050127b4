/*
 * Sizes a spectral pitch detector and feeds it with frames. OnFrame gives the raw samples to the
 * tracker, then OnSpectrum reduces the spectrum to a pitch held in analysis. The setters store a
 * value and re-derive what depends on it; a new frame length, overlap or rate goes through
 * analysis.Setup.
 */
#include "dsp/spectral/RPitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

RPitchDetector::RPitchDetector()
{
    overlap = 0.5;
}

void RPitchDetector::Configure(int32_t newFrameSize, double newOverlap, double newSampleRate)
{
    frameSize = newFrameSize;
    overlap = newOverlap;
    Initialize();
    analysis.Setup(overlap, newSampleRate, frameSize);
}

void RPitchDetector::OnFrame(int32_t length, const float* frame)
{
    analysis.trackingEnabled = analysis.maxFrequency < 5001.0;
    if (!analysis.trackingEnabled)
        return;
    analysis.UpdateTracking(length, frame);
}

void RPitchDetector::OnSpectrum(int32_t length, float* spectrum)
{
    // With two or more harmonics, partials above lastBin count too, so the search runs to the top
    // of the spectrum.
    const int32_t end = analysis.harmonicCount >= 2 ? length / 2 : analysis.lastBin;
    analysis.AnalyzeSpectrum(spectrum, analysis.firstBin, end);
    analysis.DetectPitch();
}

int32_t RPitchDetector::SizeForRate(int32_t nominal, double rate)
{
    const double scaled = std::rint(nominal * rate / 48000.0);
    // Beyond 2^24 no FFT is planned; NaN and negative rates give no frame either.
    if (!(scaled >= 1.0))
        return 0;
    const auto f = static_cast<int32_t>(std::min(scaled, 16777216.0));
    if (f < 3)
        return f;
    int32_t g = 1;
    // Finds the power of two at or above f, then weighs it against the one below: 2048 at 44100 Hz
    // scales to 1882, which is 166 from 2048 and 858 from 1024, so 2048 wins. 3 lies midway
    // between 2 and 4 and gives 2.
    while (g < f)
        g <<= 1;
    return std::abs(f - g) < std::abs(g / 2 - f) ? g : g / 2;
}

bool RPitchDetector::IsSizedFor(int32_t nominal, double rate) const
{
    // SizeForRate gives 0 for an unusable rate; the first test keeps a frame size of 0 from
    // matching it.
    return frameSize > 0 && frameSize == SizeForRate(nominal, rate) && std::fabs(analysis.sampleRate - rate) < 1e-10;
}

void RPitchDetector::SetSize(int32_t nominal, double rate)
{
    if (!(rate >= 1.0))
        return;
    const int32_t n = SizeForRate(nominal, rate);
    if (n <= 0)
        return;
    // Setup and Reset below run even when n is unchanged, because the rate may differ.
    if (n != frameSize)
    {
        frameSize = n;
        Initialize();
    }
    analysis.Setup(overlap, rate, frameSize);
    Reset();
}

void RPitchDetector::SetOverlap(double newOverlap)
{
    if (std::fabs(newOverlap - overlap) < 1e-10)
        return;
    overlap = newOverlap;
    if (frameSize <= 0)
        return;
    // Same length: nothing grows, only the hop and the analysis's phase step change.
    Initialize();
    if (analysis.sampleRate >= 1.0)
    {
        analysis.Setup(overlap, analysis.sampleRate, frameSize);
        Reset();
    }
}

void RPitchDetector::SetStabilisation(double seconds)
{
    if (std::fabs(seconds - analysis.holdTime) < 1e-10)
        return;
    analysis.holdTime = seconds;
    analysis.UpdateHoldFrames();
    // The rate limit spans the hold, so it follows.
    analysis.UpdateSmoothing();
}

void RPitchDetector::SetSpeed(double speed)
{
    if (std::fabs(speed - analysis.smoothing) < 1e-10)
        return;
    analysis.smoothing = speed;
    analysis.UpdateSmoothing();
}

void RPitchDetector::SetRange(double minimum, double maximum)
{
    analysis.minFrequency = minimum;
    analysis.maxFrequency = maximum;
    analysis.SetFrequencyRange();
}
