// Spectral block primitives, compiled once per instruction-set level.

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

namespace {

// Sums the products of `pairs` spectra over `Vectors` consecutive vectors from offset j, onto
// what dst holds there when Add is set. Each product keeps two sums, (ar br, ar bi) and (ai bi,
// ai br), that combine into the complex product at the end, so the loop over the pairs is two
// multiply-adds per vector and the sums stay in registers while every input is read once.
template <int32_t Vectors, bool Add>
inline void SumProducts(float* dst, const float* const* a, const float* const* b, int32_t pairs, int32_t j)
{
    VF real[Vectors], imaginary[Vectors];
    for (int32_t v = 0; v < Vectors; ++v) {
        real[v] = Add ? LoadF(dst + j + v * kLanesF) : Like(VF(), 0.0f);
        imaginary[v] = Like(VF(), 0.0f);
    }
    for (int32_t i = 0; i < pairs; ++i) {
        const float* x = a[i] + j;
        const float* y = b[i] + j;
        for (int32_t v = 0; v < Vectors; ++v) {
            const VF va = LoadF(x + v * kLanesF);
            const VF vb = LoadF(y + v * kLanesF);
            real[v] = MulAdd(DuplicateReal(va), vb, real[v]);
            imaginary[v] = MulAdd(DuplicateImaginary(va), SwapPairs(vb), imaginary[v]);
        }
    }
    const VF minusPlus = FlipSign(PlusMinus());
    for (int32_t v = 0; v < Vectors; ++v)
        StoreF(dst + j + v * kLanesF, MulAdd(imaginary[v], minusPlus, real[v]));
}

template <bool Add>
void SumPackedProducts(float* dst, const float* const* a, const float* const* b, int32_t pairCount, int32_t length)
{
    if (length <= 0)
        return;
    const int32_t pairs = pairCount > 0 ? pairCount : 0;
    if (Add && pairs == 0)
        return;
    // The DC and Nyquist values as they were: the passes below take them for a complex pair.
    const float dcBefore = Add && length >= 2 ? dst[0] : 0.0f;
    const float nyquistBefore = Add && length >= 2 ? dst[1] : 0.0f;
    constexpr int32_t kBlock = 4 * kLanesF;
    int32_t j = 0;
    for (; j + kBlock <= length; j += kBlock)
        SumProducts<4, Add>(dst, a, b, pairs, j);
    for (; j + kLanesF <= length; j += kLanesF)
        SumProducts<1, Add>(dst, a, b, pairs, j);
    for (; j + 1 < length; j += 2) {
        float re = 0.0f, im = 0.0f;
        for (int32_t i = 0; i < pairs; ++i) {
            const float ar = a[i][j], ai = a[i][j + 1];
            const float br = b[i][j], bi = b[i][j + 1];
            re = re + (ar * br - ai * bi);
            im = im + (ar * bi + ai * br);
        }
        dst[j] = Add ? dst[j] + re : re;
        dst[j + 1] = Add ? dst[j + 1] + im : im;
    }
    // The DC and Nyquist values are real: the vector pass took them for a complex pair.
    if (length >= 2) {
        float dc = dcBefore, nyquist = nyquistBefore;
        for (int32_t i = 0; i < pairs; ++i) {
            dc = MulAdd(a[i][0], b[i][0], dc);
            nyquist = MulAdd(a[i][1], b[i][1], nyquist);
        }
        dst[0] = dc;
        dst[1] = nyquist;
    }
}

}  // namespace

void MultiplyAccumulatePackedSpectra(float* dst, const float* const* a, const float* const* b, int32_t pairCount,
                                     int32_t length)
{
    SumPackedProducts<false>(dst, a, b, pairCount, length);
}

void MultiplyAddPackedSpectra(float* dst, const float* const* a, const float* const* b, int32_t pairCount,
                              int32_t length)
{
    SumPackedProducts<true>(dst, a, b, pairCount, length);
}

}  // namespace RPrimitives::R_ISA_NS
