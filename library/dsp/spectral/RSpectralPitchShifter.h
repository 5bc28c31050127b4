#pragma once

// RSpectralPitchShifter: shifts the pitch of one channel in the frequency domain. Each frame's
// spectral peaks move, with the bins around them, to their scaled positions, and their phases
// continue coherently from frame to frame; the spectral envelope (formants) can stay in place
// or move by its own factor. Output is delayed by the frame size N.
//
// Owner protocol (the network's pitch node, one shifter per channel): set frameSize, call
// SetSampleRate (allocates; also restarts the phase state when N changed), set pitchRatio and
// the formant settings between blocks, and feed audio through Process on the audio thread,
// which allocates nothing.

#include "dsp/spectral/RSpectralPeakAnalysis.h"
#include "dsp/spectral/RSpectralProcessor.h"

class RSpectralPitchShifter : public RSpectralProcessor2 {
public:
    RSpectralPitchShifter();

    // Re-applies the frame size and overlap and sets the analysis up for the rate. Set-up only.
    virtual void SetSampleRate(double sampleRate);
    void Initialize() override;

    void OnFrame(int32_t length, const float* frame) override;
    void OnSpectrum(int32_t length, float* spectrum) override;

    // The frame's shifted spectrum is built into the cleared spectrum.
    virtual void ClearSpectrum(int32_t length, float* spectrum);
    virtual void Resynthesize(float* spectrum);

    RSpectralPeakAnalysis analysis;
    bool detectPitch = false;     // detect the pitch per frame; needed by the two switches below
    bool keepBelowPitch = true;   // peaks below the pitch stay where they are
    bool dropBelowPitch = false;  // peaks below the pitch are left out
    RPeakShiftState shiftState;
    double pitchRatio = 1.0;     // 2 = one octave up
    double formantFollow = 1.0;  // 1 keeps the envelope at its unshifted frequencies, 0 moves it
    double formantScale = 1.0;   // envelope read position factor; below 1 moves formants up
};
