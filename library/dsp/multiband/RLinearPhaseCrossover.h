#pragma once
// RLinearPhaseCrossover: the FIR band split of the "Analog LP", "Linear-phase" and "Hybrid"
// crossovers. One RFFTFilter kernel per band, all N taps long (N a power of two), all centred
// on tap N/2 and all with the FFT size 2N, so the bands add up to (nearly) a pure delay. The
// band processing runs RFFTFilter::Process per band and channel, which adds the FFT block's own
// delay of N: the crossover's latency is 3N/2.
//
// Owned by the multiband plug-in, created on the first linear-phase build and kept; the designs
// run at set-up under the processing lock (they allocate and may wait for the FFT planner; the
// plans themselves come from the process-wide cache).

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/multiband/RFFTFilter.h"
#include "dsp/spectral/RFFT.h"

class RCrossover;

class RLinearPhaseCrossover
{
public:
    RLinearPhaseCrossover();

    // Measures every band of the analog crossover (its high-pass and low-pass cascades, set up
    // for 12 dB/oct or steeper) on an impulse of N samples and makes zero-phase kernels of the
    // magnitudes, moved to tap N/2. Below two bands only the band count is stored.
    void SetupFromAnalog(int32_t bandCount, RCrossover& analog, int32_t kernelSize);

    // Kaiser-windowed sinc low-passes of N/2 + 1 taps per split; the top band is the complement
    // of the last low-pass and a middle band the product LP_i (1 - LP_(i-1)) of its neighbours.
    // hybrid shortens each split's kernel as its frequency rises (Kaiser's length estimate for a
    // transition as wide as the split frequency).
    void Setup(int32_t bandCount, const double* frequencies, double sampleRate, int32_t kernelSize, bool hybrid);

    int32_t GetBandCount() const { return bandCount; }
    RFFTFilter& Kernel(int32_t band) { return *kernels[static_cast<size_t>(band)]; }
    // The crossover latency: (taps + FFT size) / 2 of the first kernel, 3N/2.
    int32_t GetLatency() const;

private:
    void MakeKernels(int32_t count);

    int32_t bandCount = 0;
    std::vector<std::unique_ptr<RFFTFilter>> kernels;
    RFFT designFFT;
};

// The nearest power of two to m (the smaller one on a tie); m itself below 3.
int32_t NearestPowerOfTwo(int32_t m);
// Kernel size N of "Linear-phase" and "Hybrid": 2048 at 44.1 and 48 kHz, 4096 at 96 kHz.
int32_t LinearPhaseKernelSize(double sampleRate);
// Kernel size N of "Analog LP" for an analog slope index (2 .. 7): at 48 kHz 2048 up to 48 dB/oct,
// 4096 for 72 and 96 dB/oct, 8192 for 120 dB/oct.
int32_t AnalogLinearPhaseKernelSize(int32_t order, double sampleRate);
