#pragma once

// RSpectralDecayProcessor: turns a channel into a diffuse spectral tail. Each frame keeps, per
// bin, a held power and a smoothed magnitude that rises with a rise time and falls with a
// release time, and writes that magnitude back with a random phase. One processor per channel
// of the network's spectral node; the per-bin coefficients are built once for all channels
// (BuildSpectralDecayCoefficients) and borrowed by every processor.
//
// Set-up (frame size, coefficients, ResetBins) allocates; Process runs on the audio thread and
// allocates nothing. The phases come from the library's shared random generator.

#include "core/RInlineArray.h"
#include "dsp/spectral/RSpectralProcessor.h"

#include <cstdint>

// Factors per frame that take a level 60 dB down over the rise, release and hold times (0 for
// a time of no frames).
struct RSpectralDecayCoefficient {
    double rise = 0;
    double release = 0;
    double hold = 0;
};

struct RSpectralDecayBinState {
    double held = 0;      // power
    double smoothed = 0;  // magnitude
};

// What the coefficients are built from: times in seconds, shelf gains in dB. A shelf stretches
// the release of the bins it boosts by its magnitude at three times its gain.
struct RSpectralDecayDesign {
    double sampleRate = 48000;
    double decayTime = 1.0;
    double riseTime = 0.1;
    double holdTime = 0;
    bool lowShelfOn = false;
    double lowShelfFrequency = 250;
    double lowShelfQ = 0.707;
    double lowShelfGain = 0;
    bool highShelfOn = false;
    double highShelfFrequency = 4000;
    double highShelfQ = 0.707;
    double highShelfGain = 0;
};

// One coefficient record per bin (frameSize / 2 records) for frames hop samples apart.
// Allocates.
void BuildSpectralDecayCoefficients(RAlignedArray<RSpectralDecayCoefficient>& coefficients,
                                    const RSpectralDecayDesign& design, int32_t frameSize, int32_t hop);

class RSpectralDecayProcessor : public RSpectralProcessor2 {
public:
    RSpectralDecayProcessor();

    // frameSize / 2 cleared bin states. Allocates.
    void ResetBins();
    void OnSpectrum(int32_t length, float* spectrum) override;

    // Borrowed; frames pass unchanged until it holds a record for every bin.
    const RAlignedArray<RSpectralDecayCoefficient>* coefficients = nullptr;
    RAlignedArray<RSpectralDecayBinState> bins;
};
