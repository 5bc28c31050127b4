#include "dsp/spectral/RPitchDetector.h"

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
    const int32_t end = analysis.harmonicCount >= 2 ? length / 2 : analysis.lastBin;
    analysis.AnalyzeSpectrum(spectrum, analysis.firstBin, end);
    analysis.DetectPitch();
}
