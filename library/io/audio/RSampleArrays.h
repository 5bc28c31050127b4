#pragma once

// Routines over float sample arrays: a linear gain ramp placed anywhere relative to a block, the
// cubic resampler that fills sample buffers, scaled stores and mixes, and the evaluation of a
// segmented curve at an array of positions. RSampleBuffer::Resample, which also uses the
// windowed-sinc kernel, is implemented beside them.
//
// All are reentrant and keep no state between calls. ApplyGainRamp, ScaleInto and
// MapThroughBreakpoints allocate nothing and may run on the audio thread; ResampleChannels uses a
// 4 KB stack block.

#include <cstdint>

class RSampleBuffer;
class RCurveSegments;

// Multiplies samples[0 .. count) by a linear ramp from startGain at startIndex to endGain at
// endIndex (indices relative to the array, either may lie outside it): startGain before the ramp,
// endGain after it. With depth below 1 both gains are drawn toward 1 (gain depth + 1 - depth).
// Nothing happens for an empty array, endIndex <= startIndex or |depth| < 1e-10; gains within
// 1e-10 of 1 are skipped.
void ApplyGainRamp(float* samples, int32_t count, int32_t startIndex, float startGain, int32_t endIndex,
                   float endGain, float depth);

// Writes count samples into every destination channel from destinationOffset, read from the
// source by cubic interpolation at position, position + step, ... and scaled by gain; destination
// channel k reads source channel k mod the source's channel count. Samples past the end of the
// source are 0. Returns the position after the last sample read.
double ResampleChannels(RSampleBuffer& destination, int32_t destinationOffset, int32_t count,
                        const RSampleBuffer& source, double position, double step, float gain);

// destination = source gain, or destination += source gain with accumulate. The arrays may be
// the same.
void ScaleInto(float* destination, const float* source, int32_t count, float gain, bool accumulate);

// output[i] = the curve at input[i]; runs of positions inside one segment are rendered by that
// segment in one call. The arrays may be the same. An empty curve leaves output alone.
void MapThroughBreakpoints(const RCurveSegments& segments, float* output, const float* input, int32_t count);

// The windowed-sinc kernel of the high-quality resampler: h(i / 128) for i = 0 .. 2432.
inline constexpr int32_t kResampleKernelSize = 2433;
const double* GetResampleKernel();
