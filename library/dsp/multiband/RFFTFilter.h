#pragma once
// RFFTFilter: a linear-phase FIR filter applied by FFT overlap-add (hop M/2), the low-pass of the
// linear-phase crossover and of the oversampler's HQ mode.
//
// Design and Prepare allocate (set-up). Process runs on the audio thread; it allocates only when
// a channel's queues must grow for a longer block than any before. One filter serves many
// channels, one RFFTFilterState each, processed one after another on one thread (the filter's
// FFT and work block are shared by them).

#include <cstdint>

#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalBuffer.h"
#include "dsp/spectral/RSignalWindow.h"

// a *= b for two spectra of m values in the packed real layout of RFFT: DC and Nyquist as real
// values, then complex pairs.
template <typename T>
void MultiplyPackedSpectra(T* a, const T* b, int32_t m)
{
    a[0] *= b[0];
    a[1] *= b[1];
    for (int32_t k = 2; k < m; k += 2)
    {
        const T re = a[k] * b[k] - a[k + 1] * b[k + 1];
        const T im = a[k] * b[k + 1] + a[k + 1] * b[k];
        a[k] = re;
        a[k + 1] = im;
    }
}

// A first-in first-out queue of floats in one growable block.
struct RFFTFilterQueue
{
    RSignalBuffer storage;
    int32_t readPosition = 0;
    int32_t writePosition = 0;

    int32_t Count() const { return writePosition - readPosition; }
    // Room for n more values at the write position (moves the content to the front first).
    float* Append(int32_t n);
    // Makes the block hold at least n values in all (content kept).
    void Reserve(int32_t n);
    // Moves the queued values to the front of the block.
    void Compact();
    void Take(float* out, int32_t n);
    void Empty() { readPosition = writePosition = 0; }
};

// The history of one channel through an RFFTFilter.
struct RFFTFilterState
{
    RFFTFilterQueue input;
    RFFTFilterQueue output;
    RSignalBuffer overlap; // M/2 floats
    bool priming = true;   // the next Process first queues M/2 zeros of output

    // Back to silence. The queues keep their storage, so the next block allocates nothing.
    void Reset();
};

class RFFTFilter
{
public:
    RFFTFilter();
    RFFTFilter(const RFFTFilter&) = delete;
    RFFTFilter& operator=(const RFFTFilter&) = delete;
    ~RFFTFilter() { Release(*this); }

    // A windowed-sinc low-pass of length N = length | 1 centred on tap N/2. With transitionHz
    // above 0 only the E = min(N, int(180 sampleRate / (transitionHz 14.357...)) | 1) centre
    // taps are used; with window set they are shaped by a Kaiser window (window.kaiserAttenuation).
    static void DesignLowPass(RFFTFilter& filter, double cutoffHz, double sampleRate, int32_t length,
                              double transitionHz, bool window);
    // Transforms the kernel: FFT size M = the power of two at or above 2N - 2.
    static void Prepare(RFFTFilter& filter);
    // Sets the tap count N: growing appends zeros, shrinking drops taps from the end.
    static void Resize(RFFTFilter& filter, int32_t length);
    // Spectral inversion of the E centre taps: each is negated and 1 is added to the centre tap,
    // turning a low-pass into its complementary high-pass.
    static void Invert(RFFTFilter& filter);
    // Multiplies the (prepared) spectrum by the spectrum of (unit impulse at the lower kernel's
    // centre tap - lower kernel), using the lower kernel's taps; the work block serves as room.
    static void MultiplyByComplement(RFFTFilter& filter, const RFFTFilter& lower);
    // Makes filter a full copy of source: taps, lengths, window, spectrum and FFT size.
    static void CopyFrom(RFFTFilter& filter, const RFFTFilter& source);
    // Filters count samples (in place allowed): the linear convolution with the kernel, delayed
    // by M/2 samples.
    static void Process(RFFTFilter& filter, RFFTFilterState& state, const float* in, float* out, int32_t count);
    static void Release(RFFTFilter& filter);

    RSignalBuffer kernel;        // N taps
    int32_t length = 0;          // N
    int32_t effectiveLength = 0; // E
    RSignalWindow window;
    RSignalBuffer spectrum; // M floats, packed
    int32_t fftSize = 0;    // M
    RFFT fft;
    RSignalBuffer work; // M floats: one hop's frame while it is filtered
};
