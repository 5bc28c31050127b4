// Double-precision block primitives and the 64-bit integer ramp, compiled once per
// instruction-set level. The generic build is the reference: no fused multiply-adds.

#include <cstring>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

void VectorNegateInPlaceDouble(double* v, int32_t count)
{
    Map1D(v, v, count, [](auto x) { return FlipSign(x); });
}

double FillLinearRampDouble(double* v, int32_t count, double start, double step)
{
    // Repeated addition in every build, so the values and the result agree bit for bit.
    double value = start;
    for (int32_t i = 0; i < count; ++i) {
        v[i] = value;
        value += step;
    }
    return value;
}

void VectorFractionalPartDouble(double* dst, const double* src, int32_t count)
{
#if R_ISA_LEVEL == 0
    for (int32_t i = 0; i < count; ++i)
        dst[i] = src[i] - Floor(src[i]);
#else
    Map1D(dst, src, count, [](auto x) { return Sub(x, Floor(x)); });
#endif
}

void VectorClampDouble(double* dst, const double* src, int32_t count, double lo, double hi)
{
    Map1D(dst, src, count, [lo, hi](auto x) { return Max(Min(x, Like(x, hi)), Like(x, lo)); });
}

void VectorAddThenMultiplyDouble(double* dst, const double* src, int32_t count, double offset, double gain)
{
    Map1D(dst, src, count, [offset, gain](auto x) { return Mul(Add(x, Like(x, offset)), Like(x, gain)); });
}

void VectorMultiplyAddDouble(double* dst, const double* src, int32_t count, double gain, double offset)
{
    Map1D(dst, src, count, [gain, offset](auto x) { return MulAdd(x, Like(x, gain), Like(x, offset)); });
}

void NormalizePairsDouble(double* dst, const double* src, int32_t pairCount)
{
    for (int32_t i = 0; i < pairCount; ++i) {
        const double x = src[2 * i];
        const double y = src[2 * i + 1];
        const double squared = MulAdd(y, y, x * x);
        const double f = 1.0 / Sqrt(squared > 1e-10 ? squared : 1e-10);
        dst[2 * i] = x * f;
        dst[2 * i + 1] = y * f;
    }
}

void RotatePairs90Double(double* dst, const double* src, int32_t pairCount)
{
    for (int32_t i = 0; i < pairCount; ++i) {
        const double x = src[2 * i];
        const double y = src[2 * i + 1];
        dst[2 * i] = FlipSign(y);
        dst[2 * i + 1] = x;
    }
}

void VectorCubeDouble(double* dst, const double* src, int32_t count)
{
    Map1D(dst, src, count, [](auto x) { return Mul(Mul(x, x), x); });
}

void VectorFourthPowerDouble(double* dst, const double* src, int32_t count)
{
    Map1D(dst, src, count, [](auto x) {
        const auto square = Mul(x, x);
        return Mul(square, square);
    });
}

void VectorSwapDouble(double* a, double* b, int32_t count)
{
    int32_t i = 0;
    for (; i + kLanesD <= count; i += kLanesD) {
        const VD x = LoadD(a + i);
        StoreD(a + i, LoadD(b + i));
        StoreD(b + i, x);
    }
    for (; i < count; ++i) {
        const double x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

int64_t FillIntegerRamp64(int64_t* v, int32_t count, int64_t start, int64_t step, int64_t limit,
                          int32_t* writtenCount)
{
    // The position whose successor passes the limit is written but not counted: the cubic reader
    // needs the next position inside the source as well.
    int64_t value = start;
    int32_t written = count;
    for (int32_t i = 0; i < count; ++i) {
        v[i] = value;
        // Wrapping addition: a step that overflows is a caller error, not undefined behaviour.
        const int64_t next = static_cast<int64_t>(static_cast<uint64_t>(value) + static_cast<uint64_t>(step));
        value = next;
        if (next > limit) {
            written = i;
            break;
        }
    }
    *writtenCount = written;
    return value;
}

}  // namespace RPrimitives::R_ISA_NS
