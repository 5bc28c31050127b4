#pragma once

// The shape-renderer kernels of each instruction-set level: the phase warps and value steps that
// the shape operations of the primitive table run before or after reading the 8192-point shape
// table, and the cubic table read itself. Declared here for the shape operations of every level
// and for tests; callers outside the primitives use the table's entries.
//
// Parameterised kernels take (out, phase, param, index, shift, count): sample i uses phase[i] and
// param[(index + i) >> shift] (shift 0 to 31). SineMultiplyKernel and AmplitudePowerKernel
// change the table values already in out. No kernel allocates, locks or fails.

#include <cstdint>

#define R_SHAPE_KERNELS_DECLARE                                                                              \
    /* Catmull-Rom read of the table (data pointer, with its guard entries) at each phase; out may be phase. \
       Returns count. */                                                                                     \
    int32_t WavetableCubicKernel(const float* table, float* out, const float* phase, int32_t count);         \
    void SkewPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,   \
                         int32_t count);                                                                     \
    void PowerPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,  \
                          int32_t count);                                                                    \
    void SineMultiplyKernel(float* out, const float* phase, const float* param, int32_t index,               \
                            int32_t shift, int32_t count);                                                   \
    void TrianglePowerPhaseKernel(float* out, const float* phase, const float* param, int32_t index,         \
                                  int32_t shift, int32_t count);                                             \
    void OffsetPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift, \
                           int32_t count);                                                                   \
    void MirroredSkewPhaseKernel(float* out, const float* phase, const float* param, int32_t index,          \
                                 int32_t shift, int32_t count);                                              \
    void MirroredPowerPhaseKernel(float* out, const float* phase, const float* param, int32_t index,         \
                                  int32_t shift, int32_t count);                                             \
    void AmplitudePowerKernel(float* out, const float* phase, const float* param, int32_t index,             \
                              int32_t shift, int32_t count);                                                 \
    void QuantizePhaseKernel(float* out, const float* phase, const float* param, int32_t index,              \
                             int32_t shift, int32_t count);

namespace RPrimitives::generic {
R_SHAPE_KERNELS_DECLARE
}
namespace RPrimitives::avx2 {
R_SHAPE_KERNELS_DECLARE
}
namespace RPrimitives::avx512 {
R_SHAPE_KERNELS_DECLARE
}

#undef R_SHAPE_KERNELS_DECLARE
