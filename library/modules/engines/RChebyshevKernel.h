#pragma once
// The per-instruction-set bodies behind RChebyshevHarmonics::Process (one per level, chosen per
// call from GetCPUFeatureLevel). order 1 multiplies by weights[0]; orders 2 to 5 take the input
// gain and weights[1 .. 5] as w1 .. w5. In place; allocates nothing.

#include <cstdint>

namespace REngines
{
namespace generic
{
void ChebyshevHarmonicsKernel(float* buffer, int32_t count, int32_t order, float gain, const float* weights);
}
namespace avx2
{
void ChebyshevHarmonicsKernel(float* buffer, int32_t count, int32_t order, float gain, const float* weights);
}
namespace avx512
{
void ChebyshevHarmonicsKernel(float* buffer, int32_t count, int32_t order, float gain, const float* weights);
}
} // namespace REngines
