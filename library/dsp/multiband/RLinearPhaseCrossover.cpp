#include "dsp/multiband/RLinearPhaseCrossover.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/multiband/RCrossover.h"
#include "dsp/primitives/RPrimitives.h"

int32_t NearestPowerOfTwo(int32_t m)
{
    if (m < 3)
        return m;
    const auto p = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(m)));
    const int32_t h = p / 2;
    return std::abs(p - m) < std::abs(h - m) ? p : h;
}

int32_t LinearPhaseKernelSize(double sampleRate)
{
    return NearestPowerOfTwo(static_cast<int32_t>(std::nearbyint(0.042666666666666665 * sampleRate)));
}

int32_t AnalogLinearPhaseKernelSize(int32_t order, double sampleRate)
{
    const double samples = (std::max(order, 4) * 2048.0 - 6144.0) / 48000.0 * sampleRate;
    return NearestPowerOfTwo(static_cast<int32_t>(std::nearbyint(samples)));
}

RLinearPhaseCrossover::RLinearPhaseCrossover()
{
    designFFT.divideInverse = true;
}

void RLinearPhaseCrossover::MakeKernels(int32_t count)
{
    count = std::max(count, 0);
    while (static_cast<int32_t>(kernels.size()) > count)
        kernels.pop_back();
    while (static_cast<int32_t>(kernels.size()) < count)
        kernels.push_back(std::make_unique<RFFTFilter>());
}

int32_t RLinearPhaseCrossover::GetLatency() const
{
    if (kernels.empty())
        return 0;
    return (kernels[0]->length + kernels[0]->fftSize) / 2;
}

void RLinearPhaseCrossover::SetupFromAnalog(int32_t bands, RCrossover& analog, int32_t n)
{
    bandCount = bands;
    if (bands < 2 || n < 1)
        return;
    MakeKernels(bands);
    RCrossoverState scratchState;
    scratchState.Reserve(n);
    designFFT.SetSize(n);
    for (int32_t v = 0; v < bands; ++v)
    {
        RFFTFilter& k = *kernels[static_cast<size_t>(v)];
        RFFTFilter::Resize(k, n);
        k.effectiveLength = n;
        float* taps = k.kernel.Data();
        std::memset(taps, 0, sizeof(float) * static_cast<size_t>(n));
        taps[0] = 1.0f;
        RCrossover::RenderBand(analog, scratchState, v, taps, taps, n);
        designFFT.Forward(taps);
        if (n >= 4)
            for (int32_t i = 2; i < n; i += 2)
            {
                taps[i] = std::sqrt(taps[i] * taps[i] + taps[i + 1] * taps[i + 1]);
                taps[i + 1] = 0.0f;
            }
        designFFT.Inverse(taps);
        if (std::fabs(designFFT.scale - 1.0) >= 1e-10)
            for (int32_t i = 0; i < n; ++i)
                taps[i] *= designFFT.scale;
        // The zero-phase response sits around tap 0 (and wraps to the end); centre it on N/2.
        VectorSwap(taps, taps + n / 2, n / 2);
        RFFTFilter::Prepare(k);
    }
}

void RLinearPhaseCrossover::Setup(int32_t bands, const double* f, double sampleRate, int32_t n, bool hybrid)
{
    bandCount = bands;
    if (bands < 2 || n < 4)
        return;
    MakeKernels(bands);
    const auto rate = static_cast<double>(static_cast<float>(sampleRate));
    for (int32_t i = 0; i + 1 < bands; ++i)
        RFFTFilter::DesignLowPass(*kernels[static_cast<size_t>(i)], static_cast<float>(f[i]), rate, n / 2,
                                  hybrid ? f[i] : -1.0, true);
    RFFTFilter& top = *kernels[static_cast<size_t>(bands - 1)];
    RFFTFilter::CopyFrom(top, *kernels[static_cast<size_t>(bands - 2)]);
    RFFTFilter::Invert(top);
    // Highest first, so that kernel i - 1 is still the plain low-pass when band i uses it.
    for (int32_t i = bands - 2; i >= 1; --i)
    {
        RFFTFilter& k = *kernels[static_cast<size_t>(i)];
        RFFTFilter::Resize(k, n);
        RFFTFilter::Prepare(k);
        RFFTFilter::MultiplyByComplement(k, *kernels[static_cast<size_t>(i - 1)]);
    }
    // The outer bands are single kernels centred on N/4: move them to N/2 like the products.
    for (RFFTFilter* k : {kernels.front().get(), kernels.back().get()})
    {
        RFFTFilter::Resize(*k, n);
        float* taps = k->kernel.Data();
        std::memmove(taps + n / 4, taps, sizeof(float) * static_cast<size_t>(n / 2));
        std::memset(taps, 0, sizeof(float) * static_cast<size_t>(n / 4));
        RFFTFilter::Prepare(*k);
    }
}
