// The one list of the primitive dispatch table. No include guard: each includer defines
// R_PRIMITIVE(index, Name, Result, Parameters, Arguments, Bodies) and includes this file to
// expand one line per entry, in table order.
//
// Columns
//   index       position in the table (0 to 188); lines must stay in this order.
//   Name        the entry's name: callers write Name(...) (a global inline function of
//               RPrimitives.h); the bodies are RPrimitives::generic::Name,
//               RPrimitives::avx2::Name and RPrimitives::avx512::Name.
//   Result      the result type.
//   Parameters  the parenthesised parameter list with names; Arguments repeats the names.
//   Bodies      which body serves each level (see R_PRIMITIVE_BODIES_* in RPrimitiveTable.cpp):
//                 Own               generic, avx2 and avx512 bodies of its own
//                 Avx512UsesAvx2    the AVX-512 processors run the AVX2 body (no avx512 body)
//                 Avx512UsesGeneric the AVX-512 processors run the generic body (no avx512 body)
//                 GenericOnly       one generic body for every processor
//                 MultiplyAccumulateWide  generic body of its own; the wider processors run the
//                                   avx2/avx512 bodies of VectorMultiplyAccumulate
//
// Adding the bodies of an entry
//   1. Write them in your own files, inside namespace RPrimitives::generic, ::avx2 and
//      ::avx512 (only the levels the Bodies column names). The easiest way is one file
//      "X.isa.cpp" wrapped in `namespace RPrimitives::R_ISA_NS { ... }`: the build compiles it
//      once per level with that level's flags. Include "dsp/primitives/RPrimitiveBodies.h" so
//      the compiler checks each body against the declaration made from this list.
//   2. Delete the entry's line from RPrimitivesNotBuilt.h. Until then the entry binds to a
//      stub that raises RException "Primitive \"Name\" is not implemented.".
//   Keep every helper of an ISA file inside its namespace (or an unnamed namespace): a helper
//   compiled for AVX-512 and merged by the linker into generic callers crashes older processors.
//
// Conventions of every entry: counts are signed 32-bit and a count of 0 or less writes nothing;
// an output may be the very same array as an input unless the comment says otherwise; ramps are
// a double start and step, and ramp entries return the value the next sample would have.

// One line per entry keeps the list readable as a table, so the formatter leaves it alone.
// clang-format off

#ifndef R_PRIMITIVE_LIST_TYPES
#define R_PRIMITIVE_LIST_TYPES
// Parameters shared by the 29 shape operations: sample i uses phase[i] and param[i >> paramShift].
#define R_SHAPE_OPERATION_PARAMETERS                                                              \
    (RShapeTableRef table, float* out, const float* phase, const float* param, int32_t paramShift, \
     int32_t count, bool cubic)
#define R_SHAPE_OPERATION_ARGUMENTS (table, out, phase, param, paramShift, count, cubic)
#define R_SEGMENT_RAMP_PARAMETERS(T) (RSegmentRecord record, T* out, double xStart, double xStep, int32_t count)
#define R_SEGMENT_AT_PARAMETERS(T) (RSegmentRecord record, T* out, const T* x, int32_t count)
#define R_SEGMENT_RAMP_ARGUMENTS (record, out, xStart, xStep, count)
#define R_SEGMENT_AT_ARGUMENTS (record, out, x, count)
#endif

// --- Table readers and oscillators over the 8192-point shape table -------------------------------
// out[i] = linear read of the table at phase[i] (8192 points, whole cycles wrap)
R_PRIMITIVE(0, ReadWavetableLinear, void, (RShapeTableRef table, float* out, const float* phase, int32_t count), (table, out, phase, count), Own)
// as ReadWavetableLinear, each result widened to double
R_PRIMITIVE(1, ReadWavetableLinearToDouble, void, (RShapeTableRef table, double* out, const float* phase, int32_t count), (table, out, phase, count), Own)
// out[i] = uniform Catmull-Rom read of the table at phase[i]
R_PRIMITIVE(2, ReadWavetableCubic, void, (RShapeTableRef table, float* out, const float* phase, int32_t count), (table, out, phase, count), Own)
// out[i] = accumulator phase (2^32 per cycle) stepped by increment; returns the next phase
R_PRIMITIVE(3, FillPhaseRamp, double, (float* out, double start, double increment, int32_t count), (out, start, increment, count), Own)
// oscillator: linear table read of a running phase accumulator; returns the next phase
R_PRIMITIVE(4, RenderOscillatorLinear, double, (RShapeTableRef table, float* out, double start, double increment, int32_t count), (table, out, start, increment, count), Own)
// one-shot read at min(previous + step, end); returns the next position
R_PRIMITIVE(5, RenderTableRampClamped, double, (RShapeTableRef table, float* out, double start, double step, int32_t count, double end), (table, out, start, step, count, end), Own)
// as RenderTableRampClamped into doubles
R_PRIMITIVE(6, RenderTableRampClampedDouble, double, (RShapeTableRef table, double* out, double start, double step, int32_t count, double end), (table, out, start, step, count, end), Own)
// oscillator with the cubic table read; returns the next phase
R_PRIMITIVE(7, RenderOscillatorCubic, double, (RShapeTableRef table, float* out, double start, double increment, int32_t count), (table, out, start, increment, count), Own)
// oscillator into doubles in chunks of 256 phases; returns the next phase
R_PRIMITIVE(8, RenderOscillatorLinearDouble, double, (RShapeTableRef table, double* out, double start, double increment, int32_t count), (table, out, start, increment, count), Own)

// --- Shape operations: type t is entry 8 + t ----------------------------------------------------
R_PRIMITIVE(9, WarpPhaseSkew, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)                // 1: skew at c = 0.01 + 0.98p
R_PRIMITIVE(10, WarpPhasePower, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)              // 2: phi^e, e = 2^(3|2p - 1|)
R_PRIMITIVE(11, WarpPhaseSqueeze, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)            // 3: phi / c, 0 beyond c
R_PRIMITIVE(12, WarpPhaseMultiply, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)           // 4: phi (1 + 15p)
R_PRIMITIVE(13, WarpPhaseMultiplyWindow4Pi, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)  // 5: type 4, quarter-fade window
R_PRIMITIVE(14, WarpPhaseMultiplyWindow2Pi, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)  // 6: type 4, full-cycle window
R_PRIMITIVE(15, WarpPhaseSineMultiply, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)       // 7: y sin(2 pi phi (1 + 15p))
R_PRIMITIVE(16, WarpPhaseQuadratic, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)          // 8: phi + 15p phi^2
R_PRIMITIVE(17, WarpPhaseQuadraticWindow4Pi, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own) // 9: type 8, quarter-fade window
R_PRIMITIVE(18, WarpPhaseQuadraticWindow2Pi, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own) // 10: type 8, full-cycle window
R_PRIMITIVE(19, WarpPhaseTrianglePower, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)      // 11: S-curve, e = exp(8p - 4)
R_PRIMITIVE(20, WarpPhaseOffset, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)             // 12: phi + p
R_PRIMITIVE(21, WarpPhaseSplitTwoCycles, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)     // 13: two cycles split at c
R_PRIMITIVE(22, WarpPhaseMirroredSkew, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)       // 14: skew of |2 phi - 1|
R_PRIMITIVE(23, WarpPhaseMirroredPower, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)      // 15: power bend of |2 phi - 1|
R_PRIMITIVE(24, WarpPhaseReverseTail, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)        // 16: phi < p ? phi : 1 - phi
R_PRIMITIVE(25, ShapeBlendReversed, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)          // 17: y + p (T(1 - phi) - y)
R_PRIMITIVE(26, ShapeNegateTail, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)             // 18: -y beyond p
R_PRIMITIVE(27, ShapeFlipAbove, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)              // 19: 2p - y at and above 2p - 1
R_PRIMITIVE(28, ShapeClampBelow, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)             // 20: max(y, 2p - 1)
R_PRIMITIVE(29, ShapeGateBelow, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)              // 21: |y| >= p ? y : 0
R_PRIMITIVE(30, ShapeAmplitudePower, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)         // 22: sign(y) |y|^(20^(2p - 1))
R_PRIMITIVE(31, QuantizePhase, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)               // 23: floor(phi n) / n, n = 2 + 100p^2
R_PRIMITIVE(32, ShapeMultiplyShifted, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)        // 24: y T(phi + p)
R_PRIMITIVE(33, ShapeMultiplyReversed, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)       // 25: y + p (y T(1 - phi) - y)
R_PRIMITIVE(34, ShapeSelfModulate, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)           // 26: y + p (T(0.5y + 0.5) - y)
R_PRIMITIVE(35, ShapeSelfModulateTwice, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)      // 27: type 26 applied twice
R_PRIMITIVE(36, ShapeValueToPhase, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)           // 28: T((clamp(y) + 1)(8p^2 + 0.5))
R_PRIMITIVE(37, ShapeValueToPhaseTwice, void, R_SHAPE_OPERATION_PARAMETERS, R_SHAPE_OPERATION_ARGUMENTS, Own)      // 29: type 28 applied twice, g = 2p^2 + 0.5

// --- Float vector arithmetic --------------------------------------------------------------------
// dst[j] += sum over k < kernelLength of kernel[k] src[j - k]; src readable from -(kernelLength - 1); dst apart from src
R_PRIMITIVE(38, ConvolveDirectAccumulate, void, (const float* src, float* dst, int32_t count, const float* kernel, int32_t kernelLength), (src, dst, count, kernel, kernelLength), Own)
// true when some v[i] >= threshold or is NaN
R_PRIMITIVE(39, AnyAtOrAbove, bool, (const float* v, int32_t count, float threshold), (v, count, threshold), Avx512UsesAvx2)
// true when some |v[i]| >= threshold (NaN does not count)
R_PRIMITIVE(40, AnyAbsAtOrAbove, bool, (const float* v, int32_t count, float threshold), (v, count, threshold), Own)
// v = -v (sign bit flipped)
R_PRIMITIVE(41, VectorNegateInPlace, void, (float* v, int32_t count), (v, count), Own)
// v[i] = start + i step; returns start + count step
R_PRIMITIVE(42, FillLinearRamp, double, (float* v, int32_t count, double start, double step), (v, count, start, step), Own)
// v[0] = start, then min(previous + step, ceiling) in double; returns the value after the last
R_PRIMITIVE(43, FillLinearRampClamped, double, (float* v, int32_t count, double start, double step, double ceiling), (v, count, start, step, ceiling), Own)
// dst = src - floor(src)
R_PRIMITIVE(44, VectorFractionalPart, void, (float* dst, const float* src, int32_t count), (dst, src, count), Own)
// dst = s - src
R_PRIMITIVE(45, VectorSubtractFromScalar, void, (float* dst, const float* src, int32_t count, float s), (dst, src, count, s), Own)
// dst = max(min(src, hi), lo): lo wins when lo > hi; NaN gives hi
R_PRIMITIVE(46, VectorClamp, void, (float* dst, const float* src, int32_t count, float lo, float hi), (dst, src, count, lo, hi), Own)
// left[i] = interleaved[2i], right[i] = interleaved[2i + 1] for valueCount / 2 frames; outputs apart from the input
R_PRIMITIVE(47, DeinterleaveStereo, void, (float* left, float* right, const float* interleaved, int32_t valueCount), (left, right, interleaved, valueCount), Own)
// dst[i] = src[i factor]; dst apart from src unless factor is 1
R_PRIMITIVE(48, DecimateByPowerOfTwo, void, (float* dst, const float* src, int32_t count, int32_t factor), (dst, src, count, factor), Own)
// dst[i] += src[i factor]
R_PRIMITIVE(49, DecimateByPowerOfTwoAccumulate, void, (float* dst, const float* src, int32_t count, int32_t factor), (dst, src, count, factor), Own)
// dst[i] = float(start + i step) src[i]; returns start + count step
R_PRIMITIVE(50, VectorMultiplyByRamp, double, (float* dst, const float* src, int32_t count, double start, double step), (dst, src, count, start, step), Own)
// dst += src gain
R_PRIMITIVE(51, VectorMultiplyAccumulate, void, (float* dst, const float* src, int32_t count, float gain), (dst, src, count, gain), Own)
// dst[i] += float(start + i step) src[i]
R_PRIMITIVE(52, VectorMultiplyAccumulateRamp, void, (float* dst, const float* src, int32_t count, double start, double step), (dst, src, count, start, step), Own)
// dst = (src + offset) gain
R_PRIMITIVE(53, VectorAddThenMultiply, void, (float* dst, const float* src, int32_t count, float offset, float gain), (dst, src, count, offset, gain), Own)
// dst = max(min((src + offset) gain, hi), lo)
R_PRIMITIVE(54, VectorAddMultiplyClamp, void, (float* dst, const float* src, int32_t count, float offset, float gain, float lo, float hi), (dst, src, count, offset, gain, lo, hi), Own)
// dst = src gain + offset
R_PRIMITIVE(55, VectorMultiplyAdd, void, (float* dst, const float* src, int32_t count, float gain, float offset), (dst, src, count, gain, offset), Own)
// dstA = dstB = src gain
R_PRIMITIVE(56, VectorScaleToTwo, void, (float* dstA, float* dstB, const float* src, int32_t count, float gain), (dstA, dstB, src, count, gain), Own)
// t = src gain; dstA += t; dstB += t
R_PRIMITIVE(57, VectorScaleAccumulateToTwo, void, (float* dstA, float* dstB, const float* src, int32_t count, float gain), (dstA, dstB, src, count, gain), Own)
// dstA = dstB = a b
R_PRIMITIVE(58, VectorMultiplyToTwo, void, (float* dstA, float* dstB, const float* a, const float* b, int32_t count), (dstA, dstB, a, b, count), Own)
// t = a b; dstA += t; dstB += t
R_PRIMITIVE(59, VectorMultiplyAccumulateToTwo, void, (float* dstA, float* dstB, const float* a, const float* b, int32_t count), (dstA, dstB, a, b, count), Own)
// dst = (a gain) b
R_PRIMITIVE(60, VectorMultiplyScaled, void, (float* dst, const float* a, const float* b, int32_t count, float gain), (dst, a, b, count, gain), Own)
// dst += (a gain) b
R_PRIMITIVE(61, VectorMultiplyScaledAccumulate, void, (float* dst, const float* a, const float* b, int32_t count, float gain), (dst, a, b, count, gain), Own)
// dst = a gainA + b gainB
R_PRIMITIVE(62, VectorWeightedSum, void, (float* dst, const float* a, const float* b, int32_t count, float gainA, float gainB), (dst, a, b, count, gainA, gainB), Own)
// dst = dst dstGain + src srcGain
R_PRIMITIVE(63, VectorMixInPlace, void, (float* dst, const float* src, int32_t count, float dstGain, float srcGain), (dst, src, count, dstGain, srcGain), Own)
// dst = a weightA + b weightB, weights per element
R_PRIMITIVE(64, VectorWeightedSumBuffers, void, (float* dst, const float* a, const float* b, int32_t count, const float* weightA, const float* weightB), (dst, a, b, count, weightA, weightB), Own)
// dst = dst dstWeight + src srcWeight, weights per element
R_PRIMITIVE(65, VectorMixInPlaceBuffers, void, (float* dst, const float* src, int32_t count, const float* dstWeight, const float* srcWeight), (dst, src, count, dstWeight, srcWeight), Own)
// dst[i] = a[i] float(startA + i stepA) + b[i] float(startB + i stepB)
R_PRIMITIVE(66, VectorWeightedSumRamps, void, (float* dst, const float* a, const float* b, int32_t count, double startA, double stepA, double startB, double stepB), (dst, a, b, count, startA, stepA, startB, stepB), Own)
// dst = a + (b - a) t
R_PRIMITIVE(67, VectorLerpBuffers, void, (float* dst, const float* a, const float* b, int32_t count, const float* t), (dst, a, b, count, t), Own)
// interleaved complex: dst = a conj(b); dst may be a or b
R_PRIMITIVE(68, ComplexMultiplyConjugate, void, (float* dst, const float* a, const float* b, int32_t complexCount), (dst, a, b, complexCount), Own)
// dst = (src src) (src src)
R_PRIMITIVE(69, VectorFourthPower, void, (float* dst, const float* src, int32_t count), (dst, src, count), Own)
// dst = sum over channels of x^2 (0 for no channels); dst may be channel 0
R_PRIMITIVE(70, SumOfChannelSquares, void, (float* dst, const float* const* channels, int32_t channelCount, int32_t count), (dst, channels, channelCount, count), Own)
// dst = gain times the sum over channels of x^2
R_PRIMITIVE(71, SumOfChannelSquaresScaled, void, (float* dst, const float* const* channels, int32_t channelCount, int32_t count, float gain), (dst, channels, channelCount, count, gain), Own)
// dst += src
R_PRIMITIVE(72, VectorAdd, void, (float* dst, const float* src, int32_t count), (dst, src, count), Own)
// dst += double(src)
R_PRIMITIVE(73, AccumulateFloatToDouble, void, (double* dst, const float* src, int32_t count), (dst, src, count), Own)
// mid = (left + right) 0.5; side = (left - right) 0.5
R_PRIMITIVE(74, StereoToMidSide, void, (float* mid, float* side, const float* left, const float* right, int32_t count), (mid, side, left, right, count), Own)
// left = mid + side; right = mid - side
R_PRIMITIVE(75, MidSideToStereo, void, (float* left, float* right, const float* mid, const float* side, int32_t count), (left, right, mid, side, count), Own)
// pan and gain matrix; optional per-sample gain envelope (null for none) and accumulation
R_PRIMITIVE(76, StereoPanGain, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain, float pan, bool accumulate, const float* gainEnvelope), (outL, outR, inL, inR, count, gain, pan, accumulate, gainEnvelope), Own)
// pan and gain matrix with gain and pan ramped per sample (single precision)
R_PRIMITIVE(77, StereoPanGainRamped, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gainStart, float gainStep, float panStart, float panStep, bool accumulate, const float* gainEnvelope), (outL, outR, inL, inR, count, gainStart, gainStep, panStart, panStep, accumulate, gainEnvelope), Own)
// pan and gain matrix, every coefficient times 1 + (law - 1)|pan|
R_PRIMITIVE(78, StereoPanGainLaw, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain, float pan, float law, bool accumulate, const float* gainEnvelope), (outL, outR, inL, inR, count, gain, pan, law, accumulate, gainEnvelope), Own)
// StereoPanGainLaw with gain, pan and law ramped per sample
R_PRIMITIVE(79, StereoPanGainLawRamped, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gainStart, float gainStep, float panStart, float panStep, float lawStart, float lawStep, bool accumulate, const float* gainEnvelope), (outL, outR, inL, inR, count, gainStart, gainStep, panStart, panStep, lawStart, lawStep, accumulate, gainEnvelope), Own)
// normalised width matrix, then the pan and gain matrix, as one matrix
R_PRIMITIVE(80, StereoPanGainWidth, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float gain, float pan, float width, bool accumulate, const float* gainEnvelope), (outL, outR, inL, inR, count, gain, pan, width, accumulate, gainEnvelope), Own)
// outL = inL b + inR a; outR = inR b + inL a with a = k(1 - w), b = k(1 + w)
R_PRIMITIVE(81, StereoWidth, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, float width, bool normalize), (outL, outR, inL, inR, count, width, normalize), Own)
// StereoWidth with the width ramped per sample in double precision
R_PRIMITIVE(82, StereoWidthRamped, void, (float* outL, float* outR, const float* inL, const float* inR, int32_t count, double widthStart, double widthStep, bool normalize), (outL, outR, inL, inR, count, widthStart, widthStep, normalize), Own)
// exchanges a and b
R_PRIMITIVE(83, VectorSwap, void, (float* a, float* b, int32_t count), (a, b, count), Own)
// dst = a x b for row-major n x n matrices; dst apart from a and b
R_PRIMITIVE(84, MatrixMultiplySquare, void, (float* dst, const float* a, const float* b, int32_t n), (dst, a, b, n), Own)
// centred moving average over width samples (at least 1), divided by width; dst apart from src
R_PRIMITIVE(85, MovingAverageCentered, void, (float* dst, const float* src, int32_t count, int32_t width, bool floorAtZero), (dst, src, count, width, floorAtZero), Own)
// dst[i] = src[i] ratio^i, factor advanced in double
R_PRIMITIVE(86, VectorMultiplyByGeometric, void, (float* dst, const float* src, int32_t count, double ratio), (dst, src, count, ratio), Own)
// v += value amount
R_PRIMITIVE(87, CombineAddScalar, void, (float* v, int32_t count, float value, float amount), (v, count, value, amount), Own)
// v -= value amount
R_PRIMITIVE(88, CombineSubtractScalar, void, (float* v, int32_t count, float value, float amount), (v, count, value, amount), Own)
// v += (max(value, v) - v) amount
R_PRIMITIVE(89, CombineMaxScalar, void, (float* v, int32_t count, float value, float amount), (v, count, value, amount), Own)
// v += (min(value, v) - v) amount
R_PRIMITIVE(90, CombineMinScalar, void, (float* v, int32_t count, float value, float amount), (v, count, value, amount), Own)
// v += (v other - v) amount
R_PRIMITIVE(91, CombineMultiplyBuffer, void, (float* v, const float* other, int32_t count, float amount), (v, other, count, amount), Own)
// v += other amount
R_PRIMITIVE(92, CombineAddBuffer, void, (float* v, const float* other, int32_t count, float amount), (v, other, count, amount), MultiplyAccumulateWide)
// v -= other amount
R_PRIMITIVE(93, CombineSubtractBuffer, void, (float* v, const float* other, int32_t count, float amount), (v, other, count, amount), Own)
// v += (max(other, v) - v) amount
R_PRIMITIVE(94, CombineMaxBuffer, void, (float* v, const float* other, int32_t count, float amount), (v, other, count, amount), Own)
// v += (min(other, v) - v) amount
R_PRIMITIVE(95, CombineMinBuffer, void, (float* v, const float* other, int32_t count, float amount), (v, other, count, amount), Own)

// --- Curve-segment renderers, single precision (ramp: x_i = xStart + i xStep; at: x[i]) ---------
R_PRIMITIVE(96, RenderLinearSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)      // slope x + intercept
R_PRIMITIVE(97, RenderLinearSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Avx512UsesAvx2)
R_PRIMITIVE(98, RenderMode1SegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)       // (a x + b) x + c
R_PRIMITIVE(99, RenderMode1SegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(100, RenderFree1SegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)      // quadratic of u0 + s sqrt(max(0, v + w x))
R_PRIMITIVE(101, RenderFree1SegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(102, RenderSmoothSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)     // cubic polynomial
R_PRIMITIVE(103, RenderSmoothSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(104, RenderMode2SegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)      // quartic in x + shift
R_PRIMITIVE(105, RenderMode2SegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(106, RenderDouble1SegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)          // two Mode 2 halves split at breakX
R_PRIMITIVE(107, RenderMode3SegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)      // power bend from y0 to y0 + dy
R_PRIMITIVE(108, RenderMode3SegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(109, RenderDouble2SegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)          // two Mode 3 halves split at breakX
R_PRIMITIVE(110, RenderStairsSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)     // y0 + k stepHeight
R_PRIMITIVE(111, RenderStairsSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(112, RenderPulsesSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)     // levelEven / levelOdd by parity
R_PRIMITIVE(113, RenderPulsesSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(114, RenderSawSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)        // base + frac(t) amplitude
R_PRIMITIVE(115, RenderSawSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(116, RenderTrianglesSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)  // base + (1 - |2 frac(t) - 1|) amplitude
R_PRIMITIVE(117, RenderTrianglesSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(118, RenderSinesSegmentRamp, void, R_SEGMENT_RAMP_PARAMETERS(float), R_SEGMENT_RAMP_ARGUMENTS, Own)      // centre + sin(.. - pi/2) amplitude
R_PRIMITIVE(119, RenderSinesSegmentAt, void, R_SEGMENT_AT_PARAMETERS(float), R_SEGMENT_AT_ARGUMENTS, Own)

// --- Double vector arithmetic -------------------------------------------------------------------
// v = -v (sign bit flipped)
R_PRIMITIVE(120, VectorNegateInPlaceDouble, void, (double* v, int32_t count), (v, count), Own)
// v[i] = start + i step by repeated addition; returns start + count step
R_PRIMITIVE(121, FillLinearRampDouble, double, (double* v, int32_t count, double start, double step), (v, count, start, step), Own)
// dst = src - floor(src)
R_PRIMITIVE(122, VectorFractionalPartDouble, void, (double* dst, const double* src, int32_t count), (dst, src, count), Own)
// dst = max(min(src, hi), lo): lo wins when lo > hi; NaN gives hi
R_PRIMITIVE(123, VectorClampDouble, void, (double* dst, const double* src, int32_t count, double lo, double hi), (dst, src, count, lo, hi), Own)
// dst = (src + offset) gain
R_PRIMITIVE(124, VectorAddThenMultiplyDouble, void, (double* dst, const double* src, int32_t count, double offset, double gain), (dst, src, count, offset, gain), Own)
// dst = src gain + offset
R_PRIMITIVE(125, VectorMultiplyAddDouble, void, (double* dst, const double* src, int32_t count, double gain, double offset), (dst, src, count, gain, offset), Own)
// interleaved (x, y) pairs scaled by 1 / sqrt(max(x^2 + y^2, 1e-10))
R_PRIMITIVE(126, NormalizePairsDouble, void, (double* dst, const double* src, int32_t pairCount), (dst, src, pairCount), Own)
// interleaved (x, y) pairs become (-y, x)
R_PRIMITIVE(127, RotatePairs90Double, void, (double* dst, const double* src, int32_t pairCount), (dst, src, pairCount), Own)
// dst = (src src) src
R_PRIMITIVE(128, VectorCubeDouble, void, (double* dst, const double* src, int32_t count), (dst, src, count), Own)
// dst = (src src) (src src)
R_PRIMITIVE(129, VectorFourthPowerDouble, void, (double* dst, const double* src, int32_t count), (dst, src, count), Own)
// exchanges a and b
R_PRIMITIVE(130, VectorSwapDouble, void, (double* a, double* b, int32_t count), (a, b, count), Own)

// --- Curve-segment renderers, double precision --------------------------------------------------
R_PRIMITIVE(131, RenderLinearSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(132, RenderLinearSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Avx512UsesAvx2)
R_PRIMITIVE(133, RenderMode1SegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(134, RenderMode1SegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(135, RenderFree1SegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(136, RenderFree1SegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(137, RenderSmoothSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(138, RenderSmoothSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(139, RenderMode2SegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(140, RenderMode2SegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(141, RenderDouble1SegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(142, RenderMode3SegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(143, RenderMode3SegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(144, RenderDouble2SegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(145, RenderStairsSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(146, RenderStairsSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(147, RenderPulsesSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(148, RenderPulsesSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(149, RenderSawSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(150, RenderSawSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(151, RenderTrianglesSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(152, RenderTrianglesSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)
R_PRIMITIVE(153, RenderSinesSegmentRampDouble, void, R_SEGMENT_RAMP_PARAMETERS(double), R_SEGMENT_RAMP_ARGUMENTS, Own)
R_PRIMITIVE(154, RenderSinesSegmentAtDouble, void, R_SEGMENT_AT_PARAMETERS(double), R_SEGMENT_AT_ARGUMENTS, Own)

// --- Fixed-point positions, resampling, spectral slope, scrambling ------------------------------
// v[i] = start + i step until a successor passes limit (signed); *writtenCount = usable positions; returns the value after the last written
R_PRIMITIVE(155, FillIntegerRamp64, int64_t, (int64_t* v, int32_t count, int64_t start, int64_t step, int64_t limit, int32_t* writtenCount), (v, count, start, step, limit, writtenCount), GenericOnly)
// out[i] = Catmull-Rom read of src at startPosition + i step (32.32 fixed point); zeros past srcLength and for positions outside [0, srcLength); src readable from -1 to srcLength + 1
R_PRIMITIVE(156, ResampleCubic, void, (float* out, int32_t count, const float* src, int32_t srcLength, double startPosition, double step), (out, count, src, srcLength, startPosition, step), Own)
// dst[i] = src[i] max(i scale / (40 count), 1)^(slope / 6.0206)
R_PRIMITIVE(157, ApplySpectralSlope, void, (float* dst, const float* src, int32_t count, double slopeDbPerOctave, double scale), (dst, src, count, slopeDbPerOctave, scale), Own)
// byte ^= k, then k = ((k + A) mod 256) ^ M; *key carries k across calls
R_PRIMITIVE(158, XorScrambleRolling, void, (uint8_t* buffer, int32_t length, uint8_t* key), (buffer, length, key), Avx512UsesGeneric)

// --- Waveshaper kernels, biquad and filter-cascade processing ---------------------------------
// the block kernel of a shape (0 to 8) and form; null outside 0 to 8
R_PRIMITIVE(159, SelectWaveshaperKernel, WaveshaperKernel, (bool antiderivative, bool threshold, bool fold, int32_t shapeType), (antiderivative, threshold, fold, shapeType), Own)
// one section over doubles; output limited to +-100000
R_PRIMITIVE(160, BiquadProcessDouble, void, (const RBiquad& section, BiquadState& state, const double* in, double* out, int32_t count), (section, state, in, out, count), Own)
// as BiquadProcessDouble for the cascades: count a positive multiple of 4, in apart from out, two writable doubles before in
R_PRIMITIVE(161, BiquadProcessDoubleSecond, void, (const RBiquad& section, BiquadState& state, const double* in, double* out, int32_t count), (section, state, in, out, count), Own)
// one section over floats (double arithmetic); output limited to +-100000
R_PRIMITIVE(162, BiquadProcess, void, (const RBiquad& section, BiquadState& state, const float* in, float* out, int32_t count), (section, state, in, out, count), Own)
// one section with a saturating curve mixed into the fed-back output
R_PRIMITIVE(163, BiquadProcessWithSaturation, void, (const RBiquad& section, BiquadState& state, const float* in, float* out, int32_t count, double mix), (section, state, in, out, count, mix), Own)
// one section with the output limited to +-10
R_PRIMITIVE(164, BiquadProcessLimited, void, (const RBiquad& section, BiquadState& state, const float* in, float* out, int32_t count), (section, state, in, out, count), Own)
// y = gain x + feedback y[n-1]; returns the new state
R_PRIMITIVE(165, OnePoleProcess, double, (float* out, const float* in, int32_t count, double gain, double feedback, double state), (out, in, count, gain, feedback, state), Own)
// fourth-order section in place; count a positive multiple of 4
R_PRIMITIVE(166, FourthOrderProcessDouble, void, (FourthOrderCoefficients& section, FourthOrderState& state, double* samples, int32_t count), (section, state, samples, count), Own)
// out = the cascade first-then-second as one fourth-order section
R_PRIMITIVE(167, CombineBiquadsToFourthOrder, void, (FourthOrderCoefficients& out, const RBiquad& first, const RBiquad& second), (out, first, second), Own)
// builds the section's four-sample block matrix and clears changed
R_PRIMITIVE(168, PrepareBiquadBlockMatrix, void, (RBiquad& section), (section), Avx512UsesAvx2)
// builds the fourth-order block matrix
R_PRIMITIVE(169, PrepareFourthOrderBlockMatrix, void, (FourthOrderCoefficients& section), (section), Own)
// a chain of sections over floats
R_PRIMITIVE(170, FilterCascadeProcess, void, (const RBiquad* sections, BiquadState* states, int32_t sectionCount, const float* in, float* out, int32_t count, bool blockMode), (sections, states, sectionCount, in, out, count, blockMode), Own)
// a chain of sections given by pointers, over floats
R_PRIMITIVE(171, FilterCascadeProcessIndirect, void, (RBiquad* const* sections, BiquadState* const* states, int32_t sectionCount, const float* in, float* out, int32_t count, bool blockMode), (sections, states, sectionCount, in, out, count, blockMode), Own)
// a chain of sections over doubles
R_PRIMITIVE(172, FilterCascadeProcessDouble, void, (const RBiquad* sections, BiquadState* states, int32_t sectionCount, const double* in, double* out, int32_t count, bool blockMode), (sections, states, sectionCount, in, out, count, blockMode), Own)
// a chain of sections given by pointers, over doubles
R_PRIMITIVE(173, FilterCascadeProcessIndirectDouble, void, (RBiquad* const* sections, BiquadState* const* states, int32_t sectionCount, const double* in, double* out, int32_t count, bool blockMode), (sections, states, sectionCount, in, out, count, blockMode), Own)

// --- Spectra -------------------------------------------------------------------------------------
// dst = sum over i < pairCount of a[i] x b[i], each a packed real-FFT spectrum of length floats
// (0 the DC value and 1 the Nyquist value, multiplied as reals; then complex pairs); length even;
// pairCount 0 or less zeroes dst; dst must not be one of the inputs
R_PRIMITIVE(174, MultiplyAccumulatePackedSpectra, void, (float* dst, const float* const* a, const float* const* b, int32_t pairCount, int32_t length), (dst, a, b, pairCount, length), Own)

// --- Logarithm and exponential -------------------------------------------------------------------
// dst[i] = ln(src[i] + offset), for sums that are positive normal floats (relative error near 1e-7)
R_PRIMITIVE(175, VectorLogOffset, void, (float* dst, const float* src, int32_t count, float offset), (dst, src, count, offset), Own)
// dst[i] = exp(src[i]) (relative error near 1e-16); 0 below -708, exp(709) above 709
R_PRIMITIVE(176, VectorExpDouble, void, (double* dst, const double* src, int32_t count), (dst, src, count), Own)

// --- Sample guards -------------------------------------------------------------------------------
// v = min(max(v, -limit), limit), not-a-number becoming 0 (limit >= 0)
R_PRIMITIVE(177, VectorClampFinite, void, (float* v, int32_t count, float limit), (v, count, limit), Own)
// the largest |v[i]|, 0 for an empty block; not-a-number values are passed over
R_PRIMITIVE(178, VectorMaximumAbsolute, float, (const float* v, int32_t count), (v, count), Own)

// --- Filters over several lines ------------------------------------------------------------------
// each lines[l] in place through the section with its own states[l] (direct form, double
// arithmetic, output limited to +-100000); the lines and states must be distinct
R_PRIMITIVE(179, BiquadProcessLines, void, (const RBiquad& section, BiquadState* const* states, float* const* lines, int32_t lineCount, int32_t count), (section, states, lines, lineCount, count), Own)
// two channels a and b in place through the same chain of sections given by pointers, each with
// its own states (statesA, statesB), as two FilterCascadeProcessIndirect calls without block mode
R_PRIMITIVE(180, FilterCascadePairProcessIndirect, void, (RBiquad* const* sections, BiquadState* const* statesA, BiquadState* const* statesB, int32_t sectionCount, float* a, float* b, int32_t count), (sections, statesA, statesB, sectionCount, a, b, count), Own)

// --- Envelope followers --------------------------------------------------------------------------
// a peak follower with an instant attack and a release in the logarithm, from L = *level: with
// a = ln(v[i] + 1e-15) in float as VectorLogOffset gives it, L = max(ln(v[i] + 1e-15), c L + (1 - c) a)
// in double and v[i] = e^L; *level receives the last L; returns the largest v[i] (0 for none). c is
// the release coefficient, 0 <= c < 1; an infinite v[i] counts as e^709.78 (its logarithm stays a number)
R_PRIMITIVE(181, FollowPeakLogRelease, float, (float* v, int32_t count, double c, double* level), (v, count, c, level), Own)

// --- Dynamics gain steps -------------------------------------------------------------------------
// dst[i] = sqrt(max(src[i] + offset, 0)), not-a-number giving 0
R_PRIMITIVE(182, VectorRootOfSum, void, (float* dst, const float* src, int32_t count, float offset), (dst, src, count, offset), Own)
// dst[i] = a[i]^2 / (b[i] + offset), the square, the sum and the quotient each rounded to float
R_PRIMITIVE(183, VectorSquareOverSum, void, (float* dst, const float* a, const float* b, int32_t count, float offset), (dst, a, b, count, offset), Own)

// --- Feedback networks and their lines -----------------------------------------------------------
// one chunk of a four-line unit from its lines' delayed samples y_k = delayed[k][i]: out[i] =
// o0 y0 + o1 y1 + o2 y2 + o3 y3 (added to out with accumulate; no taps when out is null) and
// next[k][i] = row k of the unit's matrix applied to f_j y_j, plus b_k in[i]: the rotation
// [[0, f1, f2, 0], [-f0, 0, 0, -f3], [f0, 0, 0, -f3], [0, f1, -f2, 0]], or with householder
// a_(k+1 mod 4) less the other three a_j (a = f y); gains holds b[4], o[4], f[4]; every
// product and sum rounds as written (the same at every level); sample i is read before it is
// written, so in may equal out and next[k] may equal delayed[k]
R_PRIMITIVE(184, FourLineUnitStep, void, (const float* const* delayed, const float* in, float* out, float* const* next, const float* gains, int32_t count, bool householder, bool accumulate), (delayed, in, out, next, gains, count, householder, accumulate), Own)
// each lines[l] in place through first and then second, with their own firstStates[l] and
// secondStates[l], as BiquadProcessLines with first and then with second would
// (a reverb line's low and high shelves)
R_PRIMITIVE(185, BiquadPairProcessLines, void, (const RBiquad& first, const RBiquad& second, BiquadState* const* firstStates, BiquadState* const* secondStates, float* const* lines, int32_t lineCount, int32_t count), (first, second, firstStates, secondStates, lines, lineCount, count), Own)
// dst[i] += gains[k] sources[k][i] for k = 0, 1, 2, 3 in turn, each rounded as
// VectorMultiplyAccumulate rounds it (four taps of a delay line in one pass)
R_PRIMITIVE(186, VectorMultiplyAccumulateFour, void, (float* dst, const float* const* sources, const float* gains, int32_t count), (dst, sources, gains, count), Own)
// a line fed back through its own four-point tap, for i < count: with p = position + i, x = reads[i]
// (0 <= x < mask + 1, how far ahead of p around the ring the read starts), k = p + floor(x),
// t = x - floor(x) and u = 1 - t in float, the points q_j = line[(k - 1 + j) & mask] and the
// weights w0 = -t u^2 / 2, w1 = 1 + t^2 (3t/2 - 5/2), w2 = t (1/2 + t (2 - 3t/2)), w3 = -t^2 u / 2:
// a = w0 q0 + w1 q1 + w2 q2, taps[i] = a + w3 q3, and line[p & mask] receives g a + fed[i] + g w3 q3
// (g = float(gain + i gainStep)) clamped to +-10 (not-a-number kept) and 0 below 1e-30 in
// magnitude; each read sees the stores before it; mask + 1 a power of two; returns
// (position + count) & mask; the contraction of products and sums may differ between levels
R_PRIMITIVE(187, FeedbackLineCubic, int32_t, (float* line, int32_t mask, int32_t position, const double* reads, const float* fed, float* taps, int32_t count, double gain, double gainStep), (line, mask, position, reads, fed, taps, count, gain, gainStep), Avx512UsesAvx2)
// dst += sum over i < pairCount of a[i] x b[i], packed spectra as MultiplyAccumulatePackedSpectra
// takes them (a partial sum carried on in passes); pairCount 0 or less leaves dst as it is; dst
// must not be one of the inputs
R_PRIMITIVE(188, MultiplyAddPackedSpectra, void, (float* dst, const float* const* a, const float* const* b, int32_t pairCount, int32_t length), (dst, a, b, pairCount, length), Own)
// clang-format on
