/*
 * Shifts pitch frame by frame inside RSpectralProcessor2::Process: OnFrame feeds the tracker with
 * raw samples, then OnSpectrum measures peaks and envelope and rebuilds the spectrum, which
 * Process transforms back and overlap-adds. The phase state in shiftState carries over between
 * frames. frameSize has to be set before SetSampleRate, as Process writes no output while it is 0.
 */
#include "dsp/spectral/RSpectralPitchShifter.h"

#include <climits>
#include <cmath>
#include <cstring>

RSpectralPitchShifter::RSpectralPitchShifter()
{
    frameSize = 0;
    overlap = 0.75;
    synthesisWindow = true;
    windowType = kWindowBlackman;
    RSpectralProcessor2::Initialize();
    analysis.Setup(overlap, 0.0, 0);
}

void RSpectralPitchShifter::SetSampleRate(double sampleRate)
{
    // Update may call the Initialize override, which sets the analysis up with the old rate; the
    // Setup below then puts in the new one.
    Update();
    analysis.Setup(overlap, sampleRate, frameSize);
    if (shiftState.outputPhases.GetCount() != frameSize / 2)
        shiftState.Reset(frameSize);
}

void RSpectralPitchShifter::Initialize()
{
    RSpectralProcessor2::Initialize();
    analysis.Setup(overlap, analysis.sampleRate, frameSize);
}

void RSpectralPitchShifter::OnFrame(int32_t length, const float* frame)
{
    // Only the pitch detector reads the tracker: without it the period estimate is skipped.
    if (!detectPitch)
        return;
    analysis.trackingEnabled = true;
    analysis.UpdateTracking(length, frame);
}

void RSpectralPitchShifter::OnSpectrum(int32_t length, float* spectrum)
{
    RSpectralPeakAnalysis& a = analysis;
    a.AnalyzeSpectrum(spectrum, 1, INT32_MAX);
    if (detectPitch)
        a.DetectPitch();
    const int32_t half = a.fftSize / 2;
    a.peakCount =
        FindSpectralPeaks(a.magnitudes.Data(), half, a.peakBins.Data(), a.peakBounds.Data(), INT32_MAX);
    SmoothSpectralEnvelope(a.magnitudes.Data(), a.envelope.Data(), half, a.sampleRate);
    // The steps above read the incoming bins, so clearing has to wait for them and still precede
    // the writing of the shifted peaks.
    ClearSpectrum(length, spectrum);
    Resynthesize(spectrum);
}

void RSpectralPitchShifter::ClearSpectrum(int32_t length, float* spectrum)
{
    std::memset(spectrum, 0, sizeof(float) * length);
}

void RSpectralPitchShifter::Resynthesize(float* spectrum)
{
    RPeakPlacement placement = RPeakPlacement::ShiftAll;
    if (detectPitch && dropBelowPitch)
        placement = RPeakPlacement::DropBelowPitch;
    else if (detectPitch && keepBelowPitch)
        placement = RPeakPlacement::KeepBelowPitch;
    // The defaults, follow 1 and scale 1, take the formant path; follow 0 with scale 1 takes the
    // plain shift.
    if (std::fabs(formantFollow) >= 1e-10 || std::fabs(formantScale - 1.0) >= 1e-10)
        analysis.ShiftPeaksFormant(pitchRatio, 1.0, formantFollow, formantScale, shiftState, spectrum, true,
                                   placement);
    else
        analysis.ShiftPeaks(pitchRatio, 1.0, shiftState, spectrum, true, placement);
}
