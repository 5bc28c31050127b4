/*
 * Smooths blocks by first copying them into a padded buffer and then combining shifted copies of
 * that buffer, weighted by the kernel taps. Configure builds the taps, Prepare sizes the buffers
 * and, for the FFT path, transforms the kernel, and the padding must follow before the result is
 * formed. Because the input is copied first, the output may overwrite it. The scratch buffers and
 * the cached spectrum belong to the object, so calls on one object must not overlap.
 */
#include "dsp/analyzer/RGaussianSmoother.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"

namespace {

// Rounds growth up to a power of two, so 1100 values allocate 2048. The vector's size can
// therefore exceed the block in use, and callers must carry the length separately.
void GrowTo(std::vector<float>& buffer, size_t length)
{
    if (buffer.size() < length)
        buffer.resize(std::bit_ceil(length));
}

}  // namespace

RGaussianSmoother::RGaussianSmoother(int32_t initialWidth)
{
    Configure(initialWidth, 0.0);
}

void RGaussianSmoother::Configure(double newWidth, double newFlatness)
{
    // Both fields start at -1, so the constructor's call gets past this test even for width 0.
    if (std::fabs(newWidth - width) < 1e-10 && std::fabs(newFlatness - flatness) < 1e-10)
        return;
    width = newWidth;
    flatness = newFlatness;
    halfWidth = static_cast<int32_t>(std::ceil(std::max(newWidth, 0.0)));
    if (halfWidth < 1) {
        halfWidth = 0;
        kernel.clear();
        peakKernel.clear();
        kernelTotal = 1.0;
        return;
    }
    const int32_t L = halfWidth;
    kernel.assign(static_cast<size_t>(2 * L + 1), 0.0f);
    // A new kernel can have the same padded length as the old one; zero forces Prepare to rebuild
    // the spectrum anyway.
    preparedLength = 0;

    // Width 4 gives L = 4 and h = 0.5, so the taps from the centre outwards are 1, 0.779, 0.368,
    // 0.105 and 0.018, with a total of about 3.54.
    const double h = 2.0 / newWidth;
    kernel[L] = 1.0f;
    for (int32_t m = 1; m <= L; ++m) {
        const double a = m * h;
        kernel[L - m] = std::exp(static_cast<float>(-(a * a)));
    }
    // Each left tap t becomes t * (1 - flatness) + flatness, so 0.368 at flatness 0.5 becomes
    // 0.684. The centre would stay 1 and is left out. This must precede the sum and the mirroring,
    // which both read the left half.
    if (std::fabs(newFlatness) >= 1e-10)
        VectorMultiplyAdd(kernel.data(), kernel.data(), L, static_cast<float>(1.0 - newFlatness),
                          static_cast<float>(newFlatness));

    double leftSum = 0.0;
    for (int32_t i = 0; i < L; ++i)
        leftSum += kernel[i];
    for (int32_t m = 1; m <= L; ++m)
        kernel[L + m] = kernel[L - m];
    kernelTotal = 2.0 * leftSum + 1.0;
    // Copied before the scaling below, since the maximum mode needs a centre of 1.
    peakKernel = kernel;
    const float scale = static_cast<float>(1.0 / kernelTotal);
    for (float& tap : kernel)
        tap *= scale;
}

namespace {

std::atomic<int32_t> forcedPath{0};

}  // namespace

void RGaussianSmoother::ForcePathForTesting(int32_t path)
{
    forcedPath.store(path, std::memory_order_relaxed);
}

bool RGaussianSmoother::FFTIsCheaper(int32_t count, int32_t halfWidth)
{
    constexpr double kTransformStepCost = 6.0;  // in multiply-adds of the direct form
    if (count <= 0 || halfWidth <= 1)
        return false;
    // The power-of-two length makes the choice jump. At L = 32, 960 values cost 62400 directly
    // against 61440 through a length of 1024, so the FFT wins; 1024 values need a length of 2048
    // and stay direct at 66560 against 135168.
    const double direct = (2.0 * halfWidth + 1.0) * count;
    const auto n = static_cast<double>(
        std::bit_ceil(static_cast<uint32_t>(count) + 2u * static_cast<uint32_t>(halfWidth)));
    return direct > kTransformStepCost * n * std::log2(n);
}

int32_t RGaussianSmoother::Prepare(int32_t count, bool useFFT)
{
    const int32_t L = halfWidth;
    int32_t length = std::max(count, 0) + 2 * L;
    if (!useFFT) {
        GrowTo(padded, static_cast<size_t>(length));
        return length;
    }
    if (length >= 3)
        length = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(length)));
    GrowTo(padded, static_cast<size_t>(length));
    // The direct path leaves the cached spectrum alone, so alternating between paths at one length
    // does not rebuild it.
    if (length != preparedLength) {
        kernelSpectrum.assign(static_cast<size_t>(length), 0.0f);
        std::copy(kernel.begin(), kernel.end(), kernelSpectrum.begin());
        fft.divideInverse = true;
        fft.SetSize(length);
        fft.Forward(kernelSpectrum.data());
        preparedLength = length;
    }
    return length;
}

// Needs count of at least 1, which CopiesInput ensures for the smoothing calls. With L = 2 the
// block a b c d becomes a a a b c d d d, and any further FFT length repeats d.
void RGaussianSmoother::Pad(const float* in, int32_t count, int32_t length)
{
    const int32_t L = halfWidth;
    float* p = padded.data();
    std::fill(p, p + L, in[0]);
    std::memmove(p + L, in, sizeof(float) * static_cast<size_t>(count));
    std::fill(p + L + count, p + length, in[count - 1]);
}

bool RGaussianSmoother::CopiesInput(const float* in, float* out, int32_t count) const
{
    if (count <= 0)
        return true;
    if (halfWidth > 1)
        return false;
    if (in != out)
        std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
    return true;
}

void RGaussianSmoother::PadCircular(const float* in, int32_t count, int32_t length)
{
    const int32_t L = halfWidth;
    float* p = padded.data();
    for (int32_t i = 0; i < length; ++i) {
        // The remainder keeps the sign of i - L, hence the correction below. This also holds when
        // the kernel is longer than the cycle: with count 4 and L = 6, i = 0 gives -2 and reads
        // in[2].
        int32_t j = (i - L) % count;
        p[i] = in[j < 0 ? j + count : j];
    }
}

void RGaussianSmoother::SmoothAverage(const float* in, float* out, int32_t count, bool allowFFT)
{
    SmoothPadded(in, out, count, allowFFT, false);
}

void RGaussianSmoother::SmoothCircular(const float* in, float* out, int32_t count, bool allowFFT)
{
    SmoothPadded(in, out, count, allowFFT, true);
}

void RGaussianSmoother::SmoothPadded(const float* in, float* out, int32_t count, bool allowFFT, bool circular)
{
    if (CopiesInput(in, out, count))
        return;
    const int32_t forced = forcedPath.load(std::memory_order_relaxed);
    // A forced path cannot override a caller that disallows the FFT.
    const bool useFFT = allowFFT && (forced == 0 ? FFTIsCheaper(count, halfWidth) : forced == 1);
    const int32_t n = Prepare(count, useFFT);
    if (circular)
        PadCircular(in, count, n);
    else
        Pad(in, count, n);
    Convolve(out, count, n, useFFT);
}

void RGaussianSmoother::Convolve(float* out, int32_t count, int32_t n, bool useFFT)
{
    const int32_t L = halfWidth;
    const float* k = kernel.data();
    if (!useFFT) {
        const float* p = padded.data();
        // The first pass overwrites out and the later ones add to it, so old contents of out do
        // not matter.
        VectorMultiplyAdd(out, p, count, k[0], 0.0f);
        for (int32_t j = 1; j <= 2 * L; ++j)
            VectorMultiplyAccumulate(out, p + j, count, k[j]);
        return;
    }

    // Circular convolution of the padded block with the kernel placed at 0..2L: output index
    // i + 2L holds the centred sum for input i, and the wrap-around only reaches indices below 2L.
    float* p = padded.data();
    fft.Forward(p);
    const float* s = kernelSpectrum.data();
    // Multiplying spectra applies the taps in reverse order; the kernel's symmetry makes that
    // equal to the direct sum.
    MultiplyPackedSpectra(p, p, s, n);
    fft.Inverse(p);
    if (std::fabs(fft.scale - 1.0f) >= 1e-10f)
        VectorMultiplyAdd(p, p, n, fft.scale, 0.0f);
    std::memmove(out, p + 2 * L, sizeof(float) * static_cast<size_t>(count));
}

void RGaussianSmoother::SmoothMaximum(const float* in, float* out, int32_t count)
{
    if (CopiesInput(in, out, count))
        return;
    const int32_t L = halfWidth;
    // A maximum is not a sum, so this mode has no FFT form. At width 4 and flatness 0, a lone peak
    // of 1 leaves 0.779 beside it and 0.368 two points away.
    const int32_t n = Prepare(count, false);
    Pad(in, count, n);
    GrowTo(maximumScratch, static_cast<size_t>(count));
    const float* p = padded.data();
    // The unnormalised taps, whose centre is exactly 1, so no value can come out below its input.
    const float* g = peakKernel.data();
    float* t = maximumScratch.data();
    VectorMultiplyAdd(out, p, count, g[0], 0.0f);
    for (int32_t j = 1; j <= 2 * L; ++j) {
        VectorMultiplyAdd(t, p + j, count, g[j], 0.0f);
        for (int32_t i = 0; i < count; ++i)
            out[i] = std::max(out[i], t[i]);
    }
}
