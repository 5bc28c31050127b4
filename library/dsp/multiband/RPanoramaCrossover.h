#pragma once
// RPanoramaCrossover: the "Panorama" and "Mid/Side" band splits. Each band takes a share of the
// left and right channels (or of the mid sum L + R and the side difference L - R, rebuilt as
// left = mid + side, right = mid - side); the shares of all bands add up to the input. A set-up
// at an unchanged band count ramps each band from its previous weights over its next block.
//
// Owned by the multiband plug-in: Setup runs under its processing lock, Process on the audio
// thread. Neither allocates for up to eight bands.

#include <cstdint>

#include "core/RInlineArray.h"

class RPanoramaCrossover
{
public:
    // Forgets the band count and the pending ramps (a set-up from silence).
    void Reset();

    // From the split positions x_0 .. x_(B-2) on the 0 .. 1 axis: first weights 1, 1 - x_0, ...,
    // 1 - x_(B-2) and second weights x_0, ..., x_(B-2), 1, each list scaled to sum to 1
    // ("Panorama") or 0.5 ("Mid/Side").
    void Setup(int32_t bandCount, const double* positions, bool midSide);

    // Band b of one stereo pair (buffers may be the same): the first weight on the left (or mid)
    // and the second on the right (or side), ramping from the previous weights when the band's
    // change is pending (the ramp is consumed by this call).
    void Process(int32_t band, const float* inL, const float* inR, float* outL, float* outR, int32_t count);

    int32_t bandCount = 0;
    bool midSide = false;
    RAlignedArray<uint8_t> changed;
    RAlignedArray<double> firstWeights;
    RAlignedArray<double> secondWeights;
    RAlignedArray<double> previousFirstWeights;
    RAlignedArray<double> previousSecondWeights;
};
