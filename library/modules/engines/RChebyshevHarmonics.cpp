#include "modules/engines/RChebyshevHarmonics.h"

#include <cmath>
#include <cstring>

#include "core/RCPUFeatureLevel.h"
#include "modules/engines/RChebyshevKernel.h"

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
    // Order 1 is a single multiply by w1 g, formed in double; no clamp on this path.
    const float weights[6] = {static_cast<float>(r.w1 * r.inputGain),
                              static_cast<float>(r.w1),
                              static_cast<float>(r.w2),
                              static_cast<float>(r.w3),
                              static_cast<float>(r.w4),
                              static_cast<float>(r.w5)};
    const auto gain = static_cast<float>(r.inputGain);
    // The level is cached after the first call: reading it per block costs a load.
    const int32_t level = GetCPUFeatureLevel();
    if (level >= 9)
        REngines::avx512::ChebyshevHarmonicsKernel(buffer, count, order, gain, weights);
    else if (level >= 8)
        REngines::avx2::ChebyshevHarmonicsKernel(buffer, count, order, gain, weights);
    else
        REngines::generic::ChebyshevHarmonicsKernel(buffer, count, order, gain, weights);
}
