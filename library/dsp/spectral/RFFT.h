#pragma once

// RFFT: the set-up of one real FFT size, owned by each user (spectral processors, convolution
// stages, analyzers). One object belongs to one thread at a time: the transforms share the
// object's work buffer.
//
// Spectrum layout ("packed"): for a frame of N values the forward transform writes N values in
// place: element 0 the DC value, element 1 the Nyquist value (both real), then the real and
// imaginary parts of bins 1 .. N/2 - 1. The forward transform does not scale; the inverse
// divides by N only when divideInverse was set when the size was set up.
//
// The plans come from one process-wide cache (RPlatformFFT). SetSize may wait for the planner;
// TrySetSize never waits for it. Either allocates when the size changes, so audio-thread code
// sets its sizes up beforehand and calls TrySetSize only with the size it set up, where it
// returns at once; a size the set-up did not make (after a failed set-up) is tried there,
// allocating, and the old size is kept while the planner is busy.

#include <cstdint>

namespace RPlatform
{
struct RealFFTPlan;
}

template <typename T>
class RFFTOf
{
public:
    RFFTOf() = default;
    RFFTOf(const RFFTOf&) = delete;
    RFFTOf& operator=(const RFFTOf&) = delete;
    ~RFFTOf();

    // Prepares the transforms for n values (a power of two; other values use the largest power
    // of two below n). Nothing happens when n equals the current size. Sizes below 1 release
    // the set-up. May allocate and wait for the planner lock: not for the audio thread.
    void SetSize(int32_t n);

    // As SetSize, but only tries the planner lock. Returns false, leaving the old size in place,
    // when another thread is planning; true otherwise. Nothing happens, and nothing is allocated,
    // when n equals the current size; any other size releases the work buffers and allocates
    // new ones (and the plan, when the cache has none for it): not for the audio thread then.
    bool TrySetSize(int32_t n);

    // Exchanges the whole set-up (plan, buffers, size and fields) with another object: no
    // allocation, no planner, fit for the audio thread.
    void Swap(RFFTOf& other) noexcept;

    // In-place transforms of the first 2^order values. With no size set they do nothing.
    void Forward(T* data);
    void Inverse(T* data);

    // Forward transform of the first count values of in, zero-padded to 2^order, into out
    // (packed, 2^order values); in is left as it is and may be out. Both precisions run the
    // out-of-place plans where the cache has them: the values then differ from the in-place
    // transform's only by rounding.
    void Forward(const T* in, int32_t count, T* out);

    // The inverse without copies: the caller writes a packed spectrum to the first 2^order
    // values of SpectrumBuffer (2^order + 2 values), InverseOfSpectrumBuffer transforms it and
    // returns where the result lies (2^order values, in one of the object's buffers, valid until
    // the next transform), never divided: the caller applies InverseFactor as it reads. Null with
    // no size set, or for a one-point transform.
    T* SpectrumBuffer() { return plan ? spectrumBuffer : nullptr; }
    const T* InverseOfSpectrumBuffer();
    // What Inverse multiplies by: 1 / 2^order when divideInverse was set up, else 1.
    T InverseFactor() const { return divideActive ? T(1) / static_cast<T>(int32_t{1} << order) : T(1); }

    // Whether transforms are ready (a size of at least 1 is set up).
    bool IsReady() const { return plan != nullptr || size == 1; }

    int32_t size = 0;            // frame length the set-up serves (0 when none)
    int32_t order = 0;           // floor(log2 size)
    bool divideInverse = false;  // read when the set-up is created
    float scale = 1.0f;          // applied by the owner to the inverse output, not here

private:
    bool Prepare(int32_t n, bool wait);
    void Release();

    T* workBuffer = nullptr;      // 2^order + 2 values, FFT-aligned
    T* spectrumBuffer = nullptr;  // the same: the spectrum side of out-of-place transforms
    int32_t workBufferSize = 0;
    const RPlatform::RealFFTPlan* plan = nullptr;
    bool divideActive = false;  // divideInverse as captured by the set-up
};

using RFFT = RFFTOf<float>;
using RFFTDouble = RFFTOf<double>;

extern template class RFFTOf<float>;
extern template class RFFTOf<double>;

// dst = a * b on packed spectra of `length` values (see the layout above): elements 0 and 1
// multiply as reals, the pairs after them as complex numbers. dst may be a or b.
inline void MultiplyPackedSpectra(float* dst, const float* a, const float* b, int32_t length)
{
    dst[0] = a[0] * b[0];
    dst[1] = a[1] * b[1];
    for (int32_t i = 2; i < length; i += 2) {
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        dst[i] = re;
        dst[i + 1] = im;
    }
}
