#pragma once

// Single-precision vector routines of the platform layer: the in-place square, multiplication
// by a constant, exponential and addition of float vectors that the signal paths take from a
// vendor vector library on other platforms.
//
// Each routine has a generic, an AVX2 and an AVX-512 body built from one source; the first call
// picks the body of the processor's feature level and later calls jump straight there. No state,
// no allocation, no lock: any thread, the audio thread included, may call them. A count of 0 or
// less does nothing.

#include <cstdint>

namespace RPlatform {

// v[i] = v[i] * v[i]
void VectorSquareInPlace(float* v, int32_t count);
// v[i] = v[i] * factor
void VectorMultiplyConstantInPlace(float* v, int32_t count, float factor);
// v[i] = e^v[i], correctly rounded to float for all but a vanishing share of inputs (the value
// is computed in double precision); below -104 gives 0, above 89 gives infinity, NaN stays NaN.
void VectorExpInPlace(float* v, int32_t count);
// dst[i] = dst[i] + src[i]
void VectorAddInPlace(float* dst, const float* src, int32_t count);
// The largest of v[0 .. count - 1], NaN elements skipped; the lowest float when there is none
// (a count of 0 or less, or only NaNs).
float VectorMaximum(const float* v, int32_t count);
// The largest |v[i]|, NaN elements skipped; 0 when there is none.
float VectorMaximumAbsolute(const float* v, int32_t count);

// The function that grades the processor (0 to 9: 8 picks the AVX2 bodies, 9 the AVX-512 ones).
// The platform layer has no grading of its own: the runtime installs GetCPUFeatureLevel here
// when it loads, and until a source is installed the routines run their generic bodies.
using RFeatureLevelSource = int32_t (*)();
void SetVectorFeatureLevelSource(RFeatureLevelSource source);

// The bodies of one processor level (0 generic, 8 AVX2, 9 AVX-512), for tests and benchmarks
// that compare them. Only call the bodies of a level the processor supports.
struct RPlatformVectorBodies
{
    void (*squareInPlace)(float* v, int32_t count);
    void (*multiplyConstantInPlace)(float* v, int32_t count, float factor);
    void (*expInPlace)(float* v, int32_t count);
    void (*addInPlace)(float* dst, const float* src, int32_t count);
    float (*maximum)(const float* v, int32_t count);
    float (*maximumAbsolute)(const float* v, int32_t count);
};
const RPlatformVectorBodies& GetPlatformVectorBodiesForLevel(int32_t level);

} // namespace RPlatform
