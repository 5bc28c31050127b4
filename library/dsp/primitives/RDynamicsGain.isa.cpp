// The square-root steps of the dynamics gain computer, compiled once per instruction-set level.
// Square roots, products, sums and quotients are each rounded to float as written, so every level
// gives the same bits.

#include <cmath>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

namespace {

#if R_ISA_LEVEL >= 9
inline VF SqrtF(VF a)
{
    return _mm512_sqrt_ps(a);
}
inline VF DivF(VF a, VF b)
{
    return _mm512_div_ps(a, b);
}
#elif R_ISA_LEVEL == 8
inline VF SqrtF(VF a)
{
    return _mm256_sqrt_ps(a);
}
inline VF DivF(VF a, VF b)
{
    return _mm256_div_ps(a, b);
}
#else
inline VF SqrtF(VF a)
{
    return _mm_sqrt_ps(a);
}
inline VF DivF(VF a, VF b)
{
    return _mm_div_ps(a, b);
}
#endif

}  // namespace

void VectorRootOfSum(float* dst, const float* src, int32_t count, float offset)
{
    const VF add = Like(VF{}, offset);
    const VF zero = Like(VF{}, 0.0f);
    int32_t i = 0;
    // Max puts its second operand where the first is no number.
    for (; i + kLanesF <= count; i += kLanesF)
        StoreF(dst + i, SqrtF(Max(Add(LoadF(src + i), add), zero)));
    for (; i < count; ++i) {
        const float x = src[i] + offset;
        dst[i] = std::sqrt(x > 0.0f ? x : 0.0f);
    }
}

void VectorSquareOverSum(float* dst, const float* a, const float* b, int32_t count, float offset)
{
    const VF add = Like(VF{}, offset);
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF x = LoadF(a + i);
        StoreF(dst + i, DivF(Mul(x, x), Add(LoadF(b + i), add)));
    }
    for (; i < count; ++i) {
        const float square = a[i] * a[i];
        dst[i] = square / (b[i] + offset);
    }
}

}  // namespace RPrimitives::R_ISA_NS
