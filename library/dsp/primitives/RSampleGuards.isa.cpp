// The guards a plug-in block puts round its samples: the clamp that keeps them finite and within
// range, and the peak the meters take. Compiled once per instruction-set level; min and max pick
// their operands so that not-a-number goes where the entries say, in the vector part and the
// tail alike.

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

void VectorClampFinite(float* v, int32_t count, float limit)
{
    // Min(limit, x) and Max(-limit, .) pass not-a-number on as their second operand; the sum of
    // Max(c, 0) and Min(c, 0) is c for a number and 0 for not-a-number.
    Map1(v, v, count, [limit](auto x) {
        const auto c = Max(Like(x, -limit), Min(Like(x, limit), x));
        return Add(Max(c, Like(x, 0.0f)), Min(c, Like(x, 0.0f)));
    });
}

float VectorMaximumAbsolute(const float* v, int32_t count)
{
    // Max(|x|, peak) keeps the peak where |x| is not a number. Four running peaks keep four
    // independent max chains in flight; the maximum does not depend on the order.
    int32_t i = 0;
    float peak = 0.0f;
    if (count >= kLanesF) {
        const VF zero = Like(LoadF(v), 0.0f);
        VF p0 = zero, p1 = zero, p2 = zero, p3 = zero;
        for (; i + 4 * kLanesF <= count; i += 4 * kLanesF) {
            p0 = Max(Abs(LoadF(v + i)), p0);
            p1 = Max(Abs(LoadF(v + i + kLanesF)), p1);
            p2 = Max(Abs(LoadF(v + i + 2 * kLanesF)), p2);
            p3 = Max(Abs(LoadF(v + i + 3 * kLanesF)), p3);
        }
        for (; i + kLanesF <= count; i += kLanesF)
            p0 = Max(Abs(LoadF(v + i)), p0);
        const VF lanes = Max(Max(p0, p1), Max(p2, p3));
        // The lanes are numbers (never not-a-number), halved in registers down to one.
#if R_ISA_LEVEL >= 9
        peak = _mm512_reduce_max_ps(lanes);
#else
#if R_ISA_LEVEL == 8
        __m128 m = _mm_max_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
#else
        __m128 m = lanes;
#endif
        m = _mm_max_ps(m, _mm_movehl_ps(m, m));
        m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
        peak = _mm_cvtss_f32(m);
#endif
    }
    for (; i < count; ++i)
        peak = Max(Abs(v[i]), peak);
    return peak;
}

}  // namespace RPrimitives::R_ISA_NS
