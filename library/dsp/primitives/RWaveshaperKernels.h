#pragma once

// The 35 waveshaper block kernels of each instruction-set level, by name: seven curve groups
// times five forms (anti-aliased, plain, fold, knee, knee with fold). Callers reach them through
// the dispatched entry SelectWaveshaperKernel; the names are here for the shaper's per-sample
// functions (which run the generic kernel on one sample) and for tests.

#include "dsp/primitives/RPrimitives.h"

#define R_WAVESHAPER_GROUPS(X) X(Soft1) X(Soft2) X(Soft3) X(Soft4) X(Clip1) X(Clip2) X(Clip3)

#define R_WAVESHAPER_DECLARE_GROUP(Group)                                                              \
    void Waveshape##Group##Antialiased(RWaveshaper&, WaveshaperState&, const float*, float*, int32_t); \
    void Waveshape##Group##Plain(RWaveshaper&, WaveshaperState&, const float*, float*, int32_t);       \
    void Waveshape##Group##Fold(RWaveshaper&, WaveshaperState&, const float*, float*, int32_t);        \
    void Waveshape##Group##Knee(RWaveshaper&, WaveshaperState&, const float*, float*, int32_t);        \
    void Waveshape##Group##KneeFold(RWaveshaper&, WaveshaperState&, const float*, float*, int32_t);

namespace RPrimitives::generic {
R_WAVESHAPER_GROUPS(R_WAVESHAPER_DECLARE_GROUP)
}
namespace RPrimitives::avx2 {
R_WAVESHAPER_GROUPS(R_WAVESHAPER_DECLARE_GROUP)
}
namespace RPrimitives::avx512 {
R_WAVESHAPER_GROUPS(R_WAVESHAPER_DECLARE_GROUP)
}

#undef R_WAVESHAPER_DECLARE_GROUP
