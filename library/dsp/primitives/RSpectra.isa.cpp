// Spectral block primitives, compiled once per instruction-set level.

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimd.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;

namespace {

// Sums the products of `pairs` spectra over `Vectors` consecutive vectors from offset j. Each
// product keeps two sums, (ar br, ar bi) and (ai bi, ai br), that combine into the complex
// product at the end, so the loop over the pairs is two multiply-adds per vector and the sums
// stay in registers while every input is read once.
template <int32_t Vectors>
inline void SumProducts(float* dst, const float* const* a, const float* const* b, int32_t pairs, int32_t j)
{
    VF real[Vectors], imaginary[Vectors];
    for (int32_t v = 0; v < Vectors; ++v)
        real[v] = imaginary[v] = Like(VF(), 0.0f);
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

}  // namespace

void MultiplyAccumulatePackedSpectra(float* dst, const float* const* a, const float* const* b, int32_t pairCount,
                                     int32_t length)
{
    if (length <= 0)
        return;
    const int32_t pairs = pairCount > 0 ? pairCount : 0;
    constexpr int32_t kBlock = 4 * kLanesF;
    int32_t j = 0;
    for (; j + kBlock <= length; j += kBlock)
        SumProducts<4>(dst, a, b, pairs, j);
    for (; j + kLanesF <= length; j += kLanesF)
        SumProducts<1>(dst, a, b, pairs, j);
    for (; j + 1 < length; j += 2) {
        float re = 0.0f, im = 0.0f;
        for (int32_t i = 0; i < pairs; ++i) {
            const float ar = a[i][j], ai = a[i][j + 1];
            const float br = b[i][j], bi = b[i][j + 1];
            re = re + (ar * br - ai * bi);
            im = im + (ar * bi + ai * br);
        }
        dst[j] = re;
        dst[j + 1] = im;
    }
    // The DC and Nyquist values are real: the vector pass took them for a complex pair.
    if (length >= 2) {
        float dc = 0.0f, nyquist = 0.0f;
        for (int32_t i = 0; i < pairs; ++i) {
            dc = MulAdd(a[i][0], b[i][0], dc);
            nyquist = MulAdd(a[i][1], b[i][1], nyquist);
        }
        dst[0] = dc;
        dst[1] = nyquist;
    }
}

}  // namespace RPrimitives::R_ISA_NS
