#pragma once

// Work space shared by the generators' renders: the pool of 8192-point real FFT set-ups that the
// harmonic synthesis transforms with. A render takes a set-up of its own for its duration, so
// two renders never share a work buffer; a set-up is made only when every existing one is in
// use, and kept for later renders.

#include "dsp/spectral/RFFT.h"

// Makes sure the pool holds at least one set-up. Whatever turns a generator to harmonic
// synthesis off the audio thread calls it (loading a state; the analysis that converts a shape
// takes a set-up itself), so the first render on the audio thread finds one ready; generators
// that only render shapes never plan the transform.
void PrepareGeneratorWork();
// Whether the pool holds a set-up (read without a lock: once true it stays true).
bool IsGeneratorWorkPrepared();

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
