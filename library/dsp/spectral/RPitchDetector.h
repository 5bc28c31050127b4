#pragma once

// RPitchDetector: the pitch detector of the modulators' pitch mode, the generator's sample
// pitch analysis and the tuner. Frames the owner's signal (RSpectralProcessor) and runs the
// spectral analysis on each frame; the owner reads analysis.pitchFrequency (negative until a
// pitch was found). Runs on the owner's processing thread; Configure and SetSize allocate,
// Process and the Set* settings below do not once the size is set.

#include "dsp/network/RSpectralAnalysis.h"
#include "dsp/spectral/RSpectralProcessor.h"

class RPitchDetector : public RSpectralProcessor {
public:
    RPitchDetector();

    // Sets the frame length and overlap and sets the analysis up for them. The analysis
    // settings written before (range, detector, hold, smoothing) are kept and re-derived.
    // Set-up only.
    void Configure(int32_t newFrameSize, double newOverlap, double newSampleRate);

    // The frame length for a nominal length at 48 kHz played at `rate`: the power of two
    // nearest to nominal x rate / 48000 (the smaller one on a tie); below 3 the scaled length
    // itself. 0 for a rate or nominal length that gives no frame.
    static int32_t SizeForRate(int32_t nominal, double rate);
    // Whether the detector already runs at SizeForRate(nominal, rate) and at that rate.
    bool IsSizedFor(int32_t nominal, double rate) const;
    // Sizes the detector for a nominal length at 48 kHz (SizeForRate), sets the analysis up for
    // the rate and empties the frame. A rate below 1 leaves it unsized. Allocates and may wait
    // for the FFT planner: set-up only.
    void SetSize(int32_t nominal, double rate);

    // Settings that compare with a 1e-10 tolerance and only then re-derive. Allocate nothing
    // once sized (a new overlap re-frames at the same length).
    void SetOverlap(double newOverlap);
    void SetStabilisation(double seconds);
    void SetSpeed(double speed);
    // Minimum and maximum frequency (Hz) in bins; threshold is a power (amplitude squared),
    // negative for none.
    void SetRange(double minimum, double maximum);

    // The frame before windowing: the period estimate that steers the peak tracker. Trackers
    // are off for a range reaching to 5001 Hz or more.
    void OnFrame(int32_t length, const float* frame) override;
    void OnSpectrum(int32_t length, float* spectrum) override;

    RSpectralAnalysis analysis;
};
