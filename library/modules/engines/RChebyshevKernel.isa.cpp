// The per-sample body of RChebyshevHarmonics::Process, compiled once per instruction set
// (namespace REngines::R_ISA_NS). Each element goes through the same single-precision steps, in
// the same order, as whole-buffer passes of the vector operations would take it: the result does
// not depend on how the samples are grouped. The generic body rounds every step (the model the
// tests hold it to); the wider bodies fuse the weighted sums into multiply-adds.

#include "dsp/primitives/RSimd.h"
#include "modules/engines/RChebyshevKernel.h"

namespace REngines::R_ISA_NS
{
namespace
{
using namespace RPrimitives::R_ISA_NS::simd;

template <int32_t Order>
void Harmonics(float* b, int32_t count, float g, const float* w)
{
    Map1(b, b, count, [g, w](auto y) {
        const auto one = Like(y, 1.0f);
        auto x = Mul(y, Like(y, g));
        auto sum = Mul(x, Like(y, w[1]));
        x = Max(Min(x, one), Like(y, -1.0f));
        const auto twoX = Mul(x, Like(y, 2.0f));
        auto t2 = Mul(twoX, x);
        sum = MulAdd(t2, Like(y, w[2]), sum);
        t2 = Sub(t2, one);
        if constexpr (Order >= 3)
        {
            const auto t3 = Sub(Mul(twoX, t2), x);
            sum = MulAdd(t3, Like(y, w[3]), sum);
            if constexpr (Order >= 4)
            {
                auto t4 = Sub(Sub(Mul(twoX, t3), t2), one);
                sum = MulAdd(t4, Like(y, w[4]), sum);
                t4 = Add(t4, one);
                if constexpr (Order >= 5)
                {
                    const auto t5 = Sub(Mul(twoX, t4), t3);
                    sum = MulAdd(t5, Like(y, w[5]), sum);
                }
            }
        }
        return sum;
    });
}
} // namespace

void ChebyshevHarmonicsKernel(float* buffer, int32_t count, int32_t order, float gain, const float* weights)
{
    switch (order)
    {
    case 1: {
        const float factor = weights[0];
        Map1(buffer, buffer, count, [factor](auto y) { return Mul(y, Like(y, factor)); });
        return;
    }
    case 2:
        Harmonics<2>(buffer, count, gain, weights);
        return;
    case 3:
        Harmonics<3>(buffer, count, gain, weights);
        return;
    case 4:
        Harmonics<4>(buffer, count, gain, weights);
        return;
    default:
        Harmonics<5>(buffer, count, gain, weights);
        return;
    }
}
} // namespace REngines::R_ISA_NS
