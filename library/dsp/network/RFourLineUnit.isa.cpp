// The per-chunk step of a four-line feedback unit (RAlgoFDN4 and the reverb blocks' units): the
// lines' delayed samples give the output taps and, through the unit's matrix, the lines' next
// inputs, in one pass over the chunk. Compiled once per instruction-set level, each without
// contraction into fused multiply-adds (see CMakeLists.txt), so every level rounds every product
// and sum as written: the output is the same at each level, bit for bit, and the same as the
// unit's earlier plain loops.

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

namespace {

using simd::Add;
using simd::Like;
using simd::Mul;
using simd::Sub;

#if R_ISA_LEVEL >= 8
// Loads and stores of the first n lanes of one vector of the level (the lanes past n read as 0
// and are not stored). SSE2 has no masked access: the generic level steps the last samples one
// by one.
struct Lanes {
    using V = simd::VF;
#if R_ISA_LEVEL >= 9
    using Mask = __mmask16;
    static Mask First(int32_t n)
    {
        return static_cast<Mask>((1u << n) - 1u);
    }
    static V Load(const float* p, Mask m)
    {
        return _mm512_maskz_loadu_ps(m, p);
    }
    static void Store(float* p, V v, Mask m)
    {
        _mm512_mask_storeu_ps(p, m, v);
    }
#elif R_ISA_LEVEL >= 8
    using Mask = __m256i;
    static Mask First(int32_t n)
    {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static V Load(const float* p, Mask m)
    {
        return _mm256_maskload_ps(p, m);
    }
    static void Store(float* p, V v, Mask m)
    {
        _mm256_maskstore_ps(p, m, v);
    }
#endif
};
#endif

// The unit's step over count samples in lane type V, by Load(p) and Store(p, v) of the lanes at
// p; y, in, out and z advance by Width per step. The gains are loop constants in registers.
template <bool Householder, bool Taps, bool Accumulate, class V, class LoadOp, class StoreOp>
inline void Steps(const float* const* y, const float* in, float* out, float* const* z, const float* gains,
                  int32_t from, int32_t to, int32_t width, LoadOp load, StoreOp store)
{
    const float *const p0 = y[0], *const p1 = y[1], *const p2 = y[2], *const p3 = y[3];
    float *const q0 = z[0], *const q1 = z[1], *const q2 = z[2], *const q3 = z[3];
    const V b0 = Like(V{}, gains[0]), b1 = Like(V{}, gains[1]), b2 = Like(V{}, gains[2]),
            b3 = Like(V{}, gains[3]);
    const V o0 = Like(V{}, gains[4]), o1 = Like(V{}, gains[5]), o2 = Like(V{}, gains[6]),
            o3 = Like(V{}, gains[7]);
    const V f0 = Like(V{}, gains[8]), f1 = Like(V{}, gains[9]), f2 = Like(V{}, gains[10]),
            f3 = Like(V{}, gains[11]);
    for (int32_t i = from; i < to; i += width) {
        const V y0 = load(p0 + i), y1 = load(p1 + i), y2 = load(p2 + i), y3 = load(p3 + i);
        const V x = load(in + i);
        if constexpr (Taps) {
            V taps = Add(Add(Add(Mul(o0, y0), Mul(o1, y1)), Mul(o2, y2)), Mul(o3, y3));
            if constexpr (Accumulate)
                taps = Add(load(out + i), taps);
            store(out + i, taps);
        }
        if constexpr (!Householder) {
            // The rotation (1/sqrt 2, folded into f) [[0, 1, 1, 0], [-1, 0, 0, -1], [1, 0, 0, -1], [0, 1, -1,
            // 0]].
            store(q0 + i, Add(Add(Mul(b0, x), Mul(f1, y1)), Mul(f2, y2)));
            store(q1 + i, Sub(Sub(Mul(b1, x), Mul(f0, y0)), Mul(f3, y3)));
            store(q2 + i, Sub(Add(Mul(b2, x), Mul(f0, y0)), Mul(f3, y3)));
            store(q3 + i, Sub(Add(Mul(b3, x), Mul(f1, y1)), Mul(f2, y2)));
        } else {
            // The reflection I - J/2 (the 1/2 folded into f), then the lines shifted by one.
            const V a0 = Mul(f0, y0), a1 = Mul(f1, y1), a2 = Mul(f2, y2), a3 = Mul(f3, y3);
            store(q0 + i, Add(Sub(a1, Add(Add(a0, a2), a3)), Mul(b0, x)));
            store(q1 + i, Add(Sub(a2, Add(Add(a1, a0), a3)), Mul(b1, x)));
            store(q2 + i, Add(Sub(a3, Add(a2, Add(a1, a0))), Mul(b2, x)));
            store(q3 + i, Add(Sub(a0, Add(Add(a1, a2), a3)), Mul(b3, x)));
        }
    }
}

template <bool Householder, bool Taps, bool Accumulate>
void Run(const float* const* y, const float* in, float* out, float* const* z, const float* gains,
         int32_t count)
{
    using V = simd::VF;
    constexpr int32_t kWidth = simd::kLanesF;
    const int32_t whole = count - count % kWidth;
    Steps<Householder, Taps, Accumulate, V>(
        y, in, out, z, gains, 0, whole, kWidth, [](const float* p) { return simd::LoadF(p); },
        [](float* p, V v) { simd::StoreF(p, v); });
    if (whole == count)
        return;
#if R_ISA_LEVEL >= 8
    const Lanes::Mask m = Lanes::First(count - whole);
    Steps<Householder, Taps, Accumulate, V>(
        y, in, out, z, gains, whole, count, kWidth, [m](const float* p) { return Lanes::Load(p, m); },
        [m](float* p, V v) { Lanes::Store(p, v, m); });
#else
    Steps<Householder, Taps, Accumulate, float>(
        y, in, out, z, gains, whole, count, 1, [](const float* p) { return *p; },
        [](float* p, float v) { *p = v; });
#endif
}

}  // namespace

void FourLineUnitStep(const float* const* delayed, const float* in, float* out, float* const* next,
                      const float* gains, int32_t count, bool householder, bool accumulate)
{
    if (count <= 0)
        return;
    if (householder) {
        if (!out)
            Run<true, false, false>(delayed, in, out, next, gains, count);
        else if (accumulate)
            Run<true, true, true>(delayed, in, out, next, gains, count);
        else
            Run<true, true, false>(delayed, in, out, next, gains, count);
    } else {
        if (!out)
            Run<false, false, false>(delayed, in, out, next, gains, count);
        else if (accumulate)
            Run<false, true, true>(delayed, in, out, next, gains, count);
        else
            Run<false, true, false>(delayed, in, out, next, gains, count);
    }
}

}  // namespace RPrimitives::R_ISA_NS
