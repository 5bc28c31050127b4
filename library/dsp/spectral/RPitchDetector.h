#pragma once

// RPitchDetector: the pitch detector of the modulators' pitch mode, the generator's sample
// pitch analysis and the tuner. Frames the owner's signal (RSpectralProcessor) and runs the
// spectral analysis on each frame; the owner reads analysis.pitchFrequency (negative until a
// pitch was found). Runs on the owner's processing thread; Configure allocates, Process does
// not after the first frame.

#include "dsp/network/RSpectralAnalysis.h"
#include "dsp/spectral/RSpectralProcessor.h"

class RPitchDetector : public RSpectralProcessor {
public:
    RPitchDetector();

    // Sets the frame length and overlap and sets the analysis up for them. The analysis
    // settings written before (range, detector, hold, smoothing) are kept and re-derived.
    // Set-up only.
    void Configure(int32_t newFrameSize, double newOverlap, double newSampleRate);

    // The frame before windowing: the period estimate that steers the peak tracker. Trackers
    // are off for a range reaching to 5001 Hz or more.
    void OnFrame(int32_t length, const float* frame) override;
    void OnSpectrum(int32_t length, float* spectrum) override;

    RSpectralAnalysis analysis;
};
