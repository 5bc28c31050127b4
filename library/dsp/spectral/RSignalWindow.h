#pragma once

// RSignalWindow: a table of window-function values with its sum and sum of squares. Each
// owner keeps one and rebuilds it (Ensure) when its frame length or the chosen type changes;
// building allocates, so it belongs to set-up, not to the audio path. Not locked: one thread
// uses an instance at a time.

#include "dsp/spectral/RSignalBuffer.h"

#include <cstdint>

// Window types; the stored and offered order (an analyzer lists them under these names).
enum RSignalWindowType : int32_t
{
    kWindowRectangular = 0,
    kWindowHamming = 1,
    kWindowHann = 2,
    kWindowBlackman = 3,
    kWindowCosine = 4,
    kWindowLanczos = 5,
    kWindowBartlett = 6,
    kWindowGauss = 7,
    kWindowKaiser = 8
};

class RSignalWindow
{
public:
    // Rebuilds the table for a length and type. With complement set, w[i] = 1 - w[i + N/2] for
    // the first half, so that two frames half a frame apart sum to exactly one. A length below
    // 1 gives an empty table. A type outside 0 .. 8 raises RException "Unknown signal window
    // type." after recording the type and length (so Ensure with them does not retry).
    void Build(int32_t length, int32_t type, bool complement);

    // Build, only when the type or the length differ from the recorded ones (the complement
    // flag is not compared).
    void Ensure(int32_t length, int32_t type, bool complement);

    const float* Data() const { return values.Data(); }
    float operator[](int32_t i) const { return values[i]; }
    int32_t Size() const { return values.Size(); }

    int32_t type = -1;    // type the table was built for (-1: never built)
    int32_t length = 0;   // length the table was built for
    float sum = 0;
    float sumOfSquares = 0;
    // Stop-band attenuation in dB that shapes the Kaiser window; set by the owner before Build.
    double kaiserAttenuation = 170.0;

private:
    RSignalBuffer values;
};

