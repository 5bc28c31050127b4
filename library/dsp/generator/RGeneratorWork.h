#pragma once

// Work space shared by the generators' renders: the pool of 8192-point real FFT set-ups that the
// harmonic synthesis transforms with. A render takes a set-up of its own for its duration, so
// two renders never share a work buffer; a set-up is made only when every existing one is in
// use, and kept for later renders.

#include "dsp/spectral/RFFT.h"

// Makes sure the pool holds at least one set-up (generator constructors call it, so the first
// render on the audio thread finds one ready).
void PrepareGeneratorWork();

class RGeneratorFFTScope {
public:
    RGeneratorFFTScope();
    ~RGeneratorFFTScope();
    RGeneratorFFTScope(const RGeneratorFFTScope&) = delete;
    RGeneratorFFTScope& operator=(const RGeneratorFFTScope&) = delete;

    RFFT& Get() { return *fft; }

private:
    RFFT* fft;
};
