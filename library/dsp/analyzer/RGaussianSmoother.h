#pragma once

// RGaussianSmoother: smooths a block of floats with a symmetric Gaussian kernel whose width is
// given in points. Two modes: the weighted average (a convolution, direct or through FFTs,
// whichever costs less for the block's length and the kernel's width) and the weighted maximum,
// which never lowers a value and widens a peak into a Gaussian hill.
// The block is padded with copies of its edge values, so a constant block stays constant, or
// continued circularly for periodic blocks.
//
// Owners: the analyzer's smoothing bank (one per width) and the signal generator's table
// smoothing. One object belongs to one thread at a time; Prepare and the first smoothing of a
// longer block allocate (buffers only grow), so the audio thread only smooths blocks no longer
// than one it prepared for.

#include <cstdint>
#include <vector>

#include "dsp/spectral/RFFT.h"

class RGaussianSmoother {
public:
    // Whether the average of count values at half-width L costs less through FFTs: the direct
    // form makes 2L + 1 multiply-add passes over the count values, the FFT form two transforms of
    // n (the power of two at or above count + 2L), and one transform step n log2 n costs about as
    // much as six multiply-adds (measured by the analyzer benchmark over counts of 64 to 8192 and
    // half-widths of 4 to 512). For a 1024-point curve the FFT takes over from L = 66 on.
    static bool FFTIsCheaper(int32_t count, int32_t halfWidth);
    // Benchmarks and tests only: 1 makes every allowed average take the FFT path, 2 the direct
    // one, 0 (the default) the cheaper one again.
    static void ForcePathForTesting(int32_t path);

    explicit RGaussianSmoother(int32_t width = 0);
    RGaussianSmoother(const RGaussianSmoother&) = delete;
    RGaussianSmoother& operator=(const RGaussianSmoother&) = delete;

    // Builds the kernel: taps exp(-(2m/width)^2) for m = -L..L, L = ceil(width), blended towards
    // a box by flatness (1 gives a box) and normalised to sum 1. Nothing happens when both values
    // equal the last ones (within 1e-10). A width of at most 1 makes the smoother copy.
    void Configure(double width, double flatness);

    // Makes the buffers ready for count values and returns the padded length (count + 2L, or with
    // useFFT the power of two at or above it). Rebuilds the kernel spectrum only when that length
    // or the kernel changed.
    int32_t Prepare(int32_t count, bool useFFT);

    // out[i] = sum over j of k[j] x[i + j - L] over the edge-padded input. in and out may be the
    // same array. allowFFT lets the FFT path serve where it is the cheaper one (the two agree
    // within float rounding).
    void SmoothAverage(const float* in, float* out, int32_t count, bool allowFFT);
    // The same over a periodic block (one cycle of a wave): the padding continues the block
    // circularly, so out[i] = sum over j of k[j] x[(i + j - L) mod count].
    void SmoothCircular(const float* in, float* out, int32_t count, bool allowFFT);
    // out[i] = max over j of g(j - L) x[i + j - L], g the kernel scaled so that g(0) = 1. in and
    // out may be the same array.
    void SmoothMaximum(const float* in, float* out, int32_t count);

    int32_t GetHalfWidth() const { return halfWidth; }
    double GetWidth() const { return width; }
    double GetFlatness() const { return flatness; }
    // The 2L + 1 normalised taps (empty while the smoother copies).
    const float* GetKernel() const { return kernel.data(); }
    // The kernel's sum before normalisation.
    double GetKernelTotal() const { return kernelTotal; }
    // The FFT length the kernel spectrum was built for; 0 until an FFT smoothing prepared it.
    int32_t GetPreparedLength() const { return preparedLength; }
    // The smoothers' scratch: the edge-padded input after Prepare (generator tables use it).
    float* GetPaddedBuffer() { return padded.data(); }

private:
    void Pad(const float* in, int32_t count, int32_t length);
    void PadCircular(const float* in, int32_t count, int32_t length);
    void SmoothPadded(const float* in, float* out, int32_t count, bool allowFFT, bool circular);
    // The weighted average of the padded block into out.
    void Convolve(float* out, int32_t count, int32_t length, bool useFFT);
    // Handles what needs no kernel: nothing to smooth, or a half-width of at most 1 (a copy).
    bool CopiesInput(const float* in, float* out, int32_t count) const;

    int32_t halfWidth = 0;
    double width = -1.0;
    double flatness = -1.0;
    std::vector<float> kernel;
    std::vector<float> peakKernel;  // the taps before normalisation (centre 1): the maximum mode's
    std::vector<float> padded;
    std::vector<float> maximumScratch;
    int32_t preparedLength = 0;
    RFFT fft;
    std::vector<float> kernelSpectrum;
    double kernelTotal = 1.0;
};
