#include "dsp/multiband/RCrossoverFFT.h"

#include <cstdlib>

RCrossoverFFT::~RCrossoverFFT()
{
    std::free(workBuffer);
}

void RCrossoverFFT::SetSize(RCrossoverFFT& fft, int32_t size)
{
    if (size == fft.size)
        return;
    fft.workBufferSize = 0;
    fft.transform.reset();
    std::free(fft.workBuffer);
    fft.workBuffer = nullptr;
    int32_t order = 0;
    while (order < 30 && (int64_t{2} << order) <= size)
        ++order;
    fft.order = order;
    auto transform = std::make_unique<RFFTDouble>();
    transform->divideInverse = fft.divideInverse;
    transform->SetSize(int32_t{1} << order);
    // One frame of the transform's values: what an owner keeps between a forward and an inverse.
    fft.workBufferSize = static_cast<int32_t>(sizeof(double)) << order;
    fft.transform = std::move(transform);
    fft.size = size;
}
