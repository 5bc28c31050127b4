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

// The lane type of a width: one float, or one vector of the level (SSE2 at the generic one).
template <int32_t Width>
struct LaneOf {
    using V = float;
    static V Load(const float* p) { return *p; }
    static void Store(float* p, V v) { *p = v; }
};
template <>
struct LaneOf<simd::kLanesF> {
    using V = simd::VF;
    static V Load(const float* p) { return simd::LoadF(p); }
    static void Store(float* p, V v) { simd::StoreF(p, v); }
};

// The unit's gains broadcast to one lane type: inputs b, output taps o, feedback f.
template <int32_t Width>
struct Gains {
    using V = typename LaneOf<Width>::V;
    V b[4], o[4], f[4];
    explicit Gains(const float* g)
    {
        for (int32_t k = 0; k < 4; ++k) {
            b[k] = Like(V{}, g[k]);
            o[k] = Like(V{}, g[4 + k]);
            f[k] = Like(V{}, g[8 + k]);
        }
    }
};

template <bool Householder, bool Taps, bool Accumulate, int32_t Width>
inline void StepAt(const Gains<Width>& g, const float* const* y, const float* in, float* out, float* const* z,
                   int32_t i)
{
    using L = LaneOf<Width>;
    using V = typename L::V;
    const V y0 = L::Load(y[0] + i), y1 = L::Load(y[1] + i), y2 = L::Load(y[2] + i), y3 = L::Load(y[3] + i);
    const V x = L::Load(in + i);
    if constexpr (Taps) {
        V taps = Add(Add(Add(Mul(g.o[0], y0), Mul(g.o[1], y1)), Mul(g.o[2], y2)), Mul(g.o[3], y3));
        if constexpr (Accumulate)
            taps = Add(L::Load(out + i), taps);
        L::Store(out + i, taps);
    }
    if constexpr (!Householder) {
        // The rotation (1/sqrt 2, folded into f) [[0, 1, 1, 0], [-1, 0, 0, -1], [1, 0, 0, -1], [0, 1, -1,
        // 0]].
        L::Store(z[0] + i, Add(Add(Mul(g.b[0], x), Mul(g.f[1], y1)), Mul(g.f[2], y2)));
        L::Store(z[1] + i, Sub(Sub(Mul(g.b[1], x), Mul(g.f[0], y0)), Mul(g.f[3], y3)));
        L::Store(z[2] + i, Sub(Add(Mul(g.b[2], x), Mul(g.f[0], y0)), Mul(g.f[3], y3)));
        L::Store(z[3] + i, Sub(Add(Mul(g.b[3], x), Mul(g.f[1], y1)), Mul(g.f[2], y2)));
    } else {
        // The reflection I - J/2 (the 1/2 folded into f), then the lines shifted by one.
        const V a0 = Mul(g.f[0], y0), a1 = Mul(g.f[1], y1), a2 = Mul(g.f[2], y2), a3 = Mul(g.f[3], y3);
        L::Store(z[0] + i, Add(Sub(a1, Add(Add(a0, a2), a3)), Mul(g.b[0], x)));
        L::Store(z[1] + i, Add(Sub(a2, Add(Add(a1, a0), a3)), Mul(g.b[1], x)));
        L::Store(z[2] + i, Add(Sub(a3, Add(a2, Add(a1, a0))), Mul(g.b[2], x)));
        L::Store(z[3] + i, Add(Sub(a0, Add(Add(a1, a2), a3)), Mul(g.b[3], x)));
    }
}

template <bool Householder, bool Taps, bool Accumulate>
void Run(const float* const* y, const float* in, float* out, float* const* z, const float* gains,
         int32_t count)
{
    int32_t i = 0;
    const Gains<simd::kLanesF> wide(gains);
    for (; i + simd::kLanesF <= count; i += simd::kLanesF)
        StepAt<Householder, Taps, Accumulate>(wide, y, in, out, z, i);
    const Gains<1> one(gains);
    for (; i < count; ++i)
        StepAt<Householder, Taps, Accumulate>(one, y, in, out, z, i);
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
