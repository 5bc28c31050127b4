#include "dsp/network/RDelayBuffer.h"

#include "core/RBessel.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

namespace
{
constexpr int kPhases = 128;
constexpr int kTableSize = 2464;
constexpr int kTaps = 18; // on each side of the centre sample

// Windowed sinc sampled 128 times per sample of distance: fc sinc(fc t) w(t), w a Kaiser window
// (beta 10.1) over a half-width of 19.25 samples. Built once, on first use, without allocating.
const std::array<double, kTableSize>& SincKernel()
{
    static const std::array<double, kTableSize> table = [] {
        std::array<double, kTableSize> k{};
        const double fc = 0.8314723729548406;
        const double beta = 10.1;
        const double halfWidth = 19.25;
        const double norm = 1.0 / BesselI0(beta);
        for (int i = 0; i < kTableSize - 1; ++i)
        {
            const double t = static_cast<double>(i) / kPhases;
            const double u = fc * t;
            const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            const double r = t / halfWidth;
            const double w = BesselI0(beta * std::sqrt(r < 1.0 ? 1.0 - r * r : 0.0)) * norm;
            k[i] = fc * sinc * w;
        }
        k[kTableSize - 1] = 0.0;
        return k;
    }();
    return table;
}

inline double Kernel(const double* k, double t)
{
    const int i = static_cast<int>(t);
    const double f = t - i;
    return k[i] + (k[i + 1] - k[i]) * f;
}
} // namespace

RDelayBuffer::~RDelayBuffer()
{
    std::free(storage);
}

bool RDelayBuffer::SetSize(int32_t length)
{
    // Builds the shared kernel table during set-up rather than in the first read on the audio
    // thread.
    SincKernel();
    if (size == length)
        return false;
    requestedLength = length;
    const int32_t n = length >= 2 ? length : 1;
    int32_t wanted = n;
    if (n >= 3)
    {
        wanted = 1;
        while (wanted < n)
            wanted <<= 1;
    }
    const bool grow = count < n;
    if ((grow && wanted > capacity) || (!grow && wanted != capacity))
    {
        const size_t bytes = ((static_cast<size_t>(wanted) * sizeof(float) + 31) / 32) * 32;
        auto* block = static_cast<float*>(std::aligned_alloc(32, bytes));
        if (!block)
            throw std::bad_alloc();
        const int32_t keep = count < wanted ? count : wanted;
        if (storage && keep > 0)
            std::memcpy(block, storage, static_cast<size_t>(keep) * sizeof(float));
        std::free(storage);
        storage = block;
        capacity = wanted;
    }
    count = n;
    size = n;
    writePosition = 0;
    return true;
}

bool RDelayBuffer::SetSizeInRoom(int32_t length)
{
    if (length < 2 || (length & (length - 1)) != 0 || length > capacity)
        return false;
    requestedLength = length;
    count = length;
    size = length;
    writePosition = 0;
    return true;
}

bool RDelayBuffer::GrowKeepingDelays(int32_t newSize) noexcept
{
    if (newSize <= size || (newSize & (newSize - 1)) != 0)
        return false;
    const size_t bytes = static_cast<size_t>(newSize) * sizeof(float);
    auto* block = static_cast<float*>(std::aligned_alloc(32, bytes));
    if (!block)
        return false;
    // The newest sample goes just before the new write position 0, the oldest size samples
    // before it, and the rest of the ring is silence.
    std::memset(block, 0, bytes);
    const int32_t mask = size - 1;
    for (int32_t k = 1; k <= size && storage; ++k)
        block[newSize - k] = storage[(writePosition - k) & mask];
    std::free(storage);
    storage = block;
    capacity = newSize;
    count = newSize;
    size = newSize;
    requestedLength = newSize;
    writePosition = 0;
    sizeAsDouble = newSize;
    return true;
}

void RDelayBuffer::Clear()
{
    if (storage && count > 0)
        std::memset(storage, 0, static_cast<size_t>(count) * sizeof(float));
}

const double* RDelayBuffer::GetSincKernel()
{
    return SincKernel().data();
}

void RDelayBuffer::Empty()
{
    count = 0;
    size = 0;
    requestedLength = 0;
    writePosition = 0;
}

void RDelayBuffer::Release()
{
    std::free(storage);
    storage = nullptr;
    capacity = 0;
    count = 0;
    size = 0;
    requestedLength = 0;
    writePosition = 0;
}

namespace
{
// The windowed-sinc sum around index + fraction: the centre sample and 18 on each side, and with
// kFarLeft one more on the left (the 19th sample behind the centre, at distance 18 + fraction).
template <bool kFarLeft>
float ReadSincTaps(const RDelayBuffer& b, int32_t index, double fraction)
{
    const double* k = SincKernel().data();
    const double x = fraction * kPhases;
    const double e = kPhases - x;
    constexpr int kLeft = kFarLeft ? kTaps : kTaps - 1; // samples read behind the centre
    const int32_t mask = b.size - 1;
    const int32_t c = (index + b.size) & mask;
    const float* s;
    float staged[2 * kTaps + 1];
    if (b.size > 2 * kTaps && c >= kLeft && c + kTaps < b.size)
    {
        s = b.storage + c - kTaps;
    }
    else
    {
        // Near the wrap (or in a tiny ring) gather the samples first.
        for (int j = -kLeft; j <= kTaps; ++j)
            staged[j + kTaps] = b.storage[(index + 2 * b.size + j) & mask];
        s = staged;
    }
    const float* centre = s + kTaps;
    double sum = centre[0] * Kernel(k, x);
    for (int j = 0; j < kTaps - 1; ++j)
        sum += centre[-1 - j] * Kernel(k, x + kPhases * (j + 1)) + centre[1 + j] * Kernel(k, e + kPhases * j);
    if constexpr (kFarLeft)
        sum += centre[-kTaps] * Kernel(k, x + kPhases * kTaps) +
               centre[kTaps] * Kernel(k, e + kPhases * (kTaps - 1));
    else
        sum += centre[kTaps] * Kernel(k, e + kPhases * (kTaps - 1));
    return static_cast<float>(sum);
}
} // namespace

float RDelayBuffer::ReadSinc(const RDelayBuffer& b, int32_t index, double fraction)
{
    return ReadSincTaps<true>(b, index, fraction);
}

float RDelayBuffer::ReadSinc36(const RDelayBuffer& b, int32_t index, double fraction)
{
    return ReadSincTaps<false>(b, index, fraction);
}

float RDelayBuffer::ReadSincDelayed(const RDelayBuffer& b, double delay)
{
    const double x = delay + b.baseReadOffset;
    const int32_t whole = static_cast<int32_t>(x);
    return ReadSinc(b, b.writePosition + whole, x - whole);
}

