#pragma once

// The mode policy of the software drawer's shape families: lays the colour onto one pixel with a
// coverage. Each family is a template over the mode, so the mode's step (BlendStep, the same
// arithmetic the BlendPixel kernels use) is fixed at compile time and no pixel tests the mode.

#include <cstdint>

#include "gui/draw/RBlendKernels.h"

template <DrawingMode Mode>
struct ModeStep {
    RColor colour;

    void operator()(RColor& pixel, uint32_t coverage) const
    {
        BlendStep<Mode>(pixel, colour, EffectiveAlpha(colour.alpha, coverage));
    }
    // Coverage 255: ((A + 1) * 255) >> 8 is A for every A.
    void Full(RColor& pixel) const { BlendStep<Mode>(pixel, colour, colour.alpha); }
};
