#include "modules/engines/RChebyshevHarmonics.h"

#include <cmath>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"

namespace
{
// Samples per pass: the five work rows live on the stack whatever the host's block length.
constexpr int32_t kChunk = 256;

void MultiplyByConstant(float* dst, const float* src, int32_t n, float gain)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = src[i] * gain;
}

void MultiplyVectors(float* dst, const float* a, const float* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}

void SubtractInPlace(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] -= src[i];
}

void AddConstantInPlace(float* dst, int32_t n, float value)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] += value;
}
} // namespace

int32_t RChebyshevHarmonics::Order() const
{
    const double w[5] = {w1, w2, w3, w4, w5};
    for (int32_t k = 5; k >= 1; --k)
        if (std::fabs(w[k - 1]) > 1e-8)
            return k;
    return 0;
}

void RChebyshevHarmonics::Process(const RChebyshevHarmonics& r, float* buffer, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t order = r.Order();
    if (order == 0)
    {
        std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (order == 1)
    {
        MultiplyByConstant(buffer, buffer, count, static_cast<float>(r.w1 * r.inputGain));
        return;
    }
    const auto g = static_cast<float>(r.inputGain);
    const float w[6] = {0.0f,
                        static_cast<float>(r.w1),
                        static_cast<float>(r.w2),
                        static_cast<float>(r.w3),
                        static_cast<float>(r.w4),
                        static_cast<float>(r.w5)};
    alignas(32) float twoX[kChunk];
    alignas(32) float sum[kChunk];
    alignas(32) float rows[3][kChunk];
    for (int32_t start = 0; start < count; start += kChunk)
    {
        const int32_t n = count - start < kChunk ? count - start : kChunk;
        float* b = buffer + start;
        float* x = rows[0];
        MultiplyByConstant(x, b, n, g);
        MultiplyByConstant(sum, x, n, w[1]);
        VectorClamp(x, x, n, -1.0f, 1.0f);
        MultiplyByConstant(twoX, x, n, 2.0f);
        float* t2 = rows[1];
        MultiplyVectors(t2, twoX, x, n);
        VectorMultiplyAccumulate(sum, t2, n, w[2]);
        AddConstantInPlace(t2, n, -1.0f);
        // T_k = 2x T_(k-1) - T_(k-2) over three rotating rows.
        float* older = x;
        float* previous = t2;
        float* next = rows[2];
        for (int32_t k = 3; k <= order; ++k)
        {
            MultiplyVectors(next, twoX, previous, n);
            SubtractInPlace(next, older, n);
            if (k == 4)
            {
                AddConstantInPlace(next, n, -1.0f);
                VectorMultiplyAccumulate(sum, next, n, w[4]);
                AddConstantInPlace(next, n, 1.0f);
            }
            else
            {
                VectorMultiplyAccumulate(sum, next, n, w[k]);
            }
            float* freed = older;
            older = previous;
            previous = next;
            next = freed;
        }
        std::memcpy(b, sum, sizeof(float) * static_cast<size_t>(n));
    }
}
