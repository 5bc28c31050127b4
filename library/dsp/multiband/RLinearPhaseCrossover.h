#pragma once
// RLinearPhaseCrossover: the FIR band split of the "Analog LP", "Linear-phase" and "Hybrid"
// crossovers. One RFFTFilter kernel per band, all N taps long (N a power of two), all centred
// on tap N/2 and all with the FFT size 2N, so the bands add up to (nearly) a pure delay. The
// band processing runs RFFTFilter::Process per band and channel, which adds the FFT block's own
// delay of N: the crossover's latency is 3N/2.
//
// Owned by the multiband plug-in and kept. A design at a kernel size not prepared (Prepare)
// allocates and may wait for the FFT planner (the plans themselves come from the process-wide
// cache); one at a prepared size designs in storage kept for it. The plug-in prepares the size
// of its set-up's design there, and a size a value change asks for on a worker.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/multiband/RFFTFilter.h"
#include "dsp/spectral/RFFT.h"

#include "dsp/multiband/RCrossover.h"

// The history of one channel through one RLinearPhaseBandFilter: the input block being filled,
// the output block being played (L zeros at first) and the overlap tail. Sized by Prepare
// (set-up); processing allocates nothing.
struct RLinearPhaseBandState
{
    std::vector<double> input;
    std::vector<double> output;
    std::vector<double> tail;
    int32_t position = 0; // samples of the current block taken in (and played out)

    void Prepare(int32_t kernelLength);
    // Back to silence (storage kept).
    void Clear();
};

// A zero-phase band kernel of L taps centred on tap L/2, applied on double samples by overlap-add
// with FFTs of 2L: the linear convolution delayed by L, so the band's delay is 3L/2. The
// algorithm network's linear-phase crossover node uses it; the multiband engine's float path
// keeps RFFTFilter. One filter serves many channels processed one after another on one thread.
class RLinearPhaseBandFilter
{
public:
    // Takes the L taps and transforms them for the FFT length 2L (set-up: allocates).
    static void SetKernel(RLinearPhaseBandFilter& filter, const double* taps, int32_t length);
    // Filters count samples (in place allowed). A state whose length differs from the kernel's
    // is prepared first (which allocates).
    static void Process(RLinearPhaseBandFilter& filter, RLinearPhaseBandState& state, const double* in, double* out,
                        int32_t count);

    int32_t GetLength() const { return length; }
    const std::vector<double>& GetKernel() const { return kernel; }

private:
    int32_t length = 0; // L
    std::vector<double> kernel;
    std::vector<double> spectrum; // 2L values, packed
    std::vector<double> frame;    // 2L values: one block while it is filtered
    RFFTDouble fft;
};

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

    // The double-sample crossover of the algorithm network: every band of the design measured
    // through RCrossover::ComputeBand on an impulse of L samples (L a power of two), reduced to
    // its magnitude (zero phase) and centred on tap L/2. Keeps its own band filters, apart from
    // the float kernels of the two set-ups above.
    void Setup(int32_t bandCount, RCrossover& design, int32_t kernelLength);
    RLinearPhaseBandFilter& BandFilter(int32_t band) { return *bandFilters[static_cast<size_t>(band)]; }
    int32_t GetBandFilterCount() const { return static_cast<int32_t>(bandFilters.size()); }
    // The double crossover's delay: 3L/2, 0 without band filters.
    int32_t GetBandFilterDelay() const;

    int32_t GetBandCount() const { return bandCount; }
    // Band b's kernel of the last float design (of either set-up above).
    RFFTFilter& Kernel(int32_t band) { return *active->kernels[static_cast<size_t>(band)]; }
    // The crossover latency: (taps + FFT size) / 2 of the first kernel, 3N/2.
    int32_t GetLatency() const;

    // Whether the float designs of kernel size n (a power of two) find their storage made: then
    // either set-up above, with up to six bands, allocates nothing and waits for nothing.
    // Lock-free: any thread.
    bool IsPrepared(int32_t n) const;
    // Makes that storage (kernels, spectra, windows, transforms and the measurement's filter
    // memory for six bands) by running both designs once at six bands. Allocates and may wait
    // for the FFT planner: set-up, a worker or an offline block, never a real-time block. Any
    // thread, also while another runs a design of a prepared size; later calls do nothing.
    void Prepare(int32_t n);
    static constexpr int32_t kPreparedBands = 6;

private:
    // The float kernels of one kernel size N (FFT size 2N) with the analog measurement's
    // transform of N and filter memory. A bank is kept once made, with every kernel a design
    // made in it (at least the band count), so that a design at a size and band count met
    // before works in storage it already has.
    struct RKernelBank
    {
        int32_t size = 0;
        std::vector<std::unique_ptr<RFFTFilter>> kernels;
        RFFT designFFT;
        RCrossoverState designState;
    };
    static constexpr int32_t kBankSlots = 31;  // one per power of two
    static int32_t BankSlot(int32_t n);
    // The bank of size n with at least count kernels, made or grown when missing (under the
    // preparation lock).
    RKernelBank& MakeBank(int32_t n, int32_t count);
    // The designs of the two set-ups into one bank; they touch nothing outside it.
    static void DesignFromAnalog(RKernelBank& bank, int32_t bands, RCrossover& analog, int32_t n);
    static void DesignLinear(RKernelBank& bank, int32_t bands, const double* frequencies, double sampleRate, int32_t n,
                             bool hybrid);

    int32_t bandCount = 0;
    // Owned banks by slot; a slot's pointer is published (release) once its bank is made, and
    // a published bank is never replaced or freed before the crossover.
    std::unique_ptr<RKernelBank> ownedBanks[kBankSlots];
    std::atomic<RKernelBank*> banks[kBankSlots] = {};
    // Six kernels made in a bank (by Prepare or a six-band design).
    std::atomic<bool> preparedBanks[kBankSlots] = {};
    std::mutex prepareLock;
    RKernelBank* active = nullptr;
    std::vector<std::unique_ptr<RLinearPhaseBandFilter>> bandFilters;
    RFFTDouble designFFTDouble;
};

// The nearest power of two to m (the smaller one on a tie); m itself below 3.
int32_t NearestPowerOfTwo(int32_t m);
// Kernel size N of "Linear-phase" and "Hybrid": 2048 at 44.1 and 48 kHz, 4096 at 96 kHz.
int32_t LinearPhaseKernelSize(double sampleRate);
// Kernel size N of "Analog LP" for an analog slope index (2 .. 7): at 48 kHz 2048 up to 48 dB/oct,
// 4096 for 72 and 96 dB/oct, 8192 for 120 dB/oct.
int32_t AnalogLinearPhaseKernelSize(int32_t order, double sampleRate);
