/*
 * Runs a linear-phase FIR filter by FFT overlap-add, from tap design to block processing.
 * DesignLowPass and Invert work on the taps, Prepare turns them into the spectrum that Process
 * multiplies with, and MultiplyByComplement changes that spectrum directly; so the taps must be
 * final before Prepare, and complements come after it. Process gathers a channel's samples in the
 * input queue, filters them in hops of M/2 and hands out results from the output queue. A
 * channel's history lives in its RFFTFilterState, while the work block is scratch shared by
 * Process and MultiplyByComplement.
 */
#include "dsp/multiband/RFFTFilter.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>


void RFFTFilterQueue::Compact()
{
    const int32_t count = Count();
    if (count > 0 && readPosition > 0)
        std::memmove(storage.Data(), storage.Data() + readPosition, static_cast<size_t>(count) * sizeof(float));
    readPosition = 0;
    writePosition = count;
}

void RFFTFilterQueue::Reserve(int32_t n)
{
    if (storage.Size() >= n)
        return;
    Compact();
    storage.Resize(RSignalBuffer::CapacityFor(n));
}

// The n values count as queued at once, so the caller must fill them all, and before the next
// Append, Reserve or Compact, which may move the content.
float* RFFTFilterQueue::Append(int32_t n)
{
    if (writePosition + n > storage.Size())
    {
        Compact();
        if (writePosition + n > storage.Size())
            storage.Resize(RSignalBuffer::CapacityFor(writePosition + n));
    }
    float* at = storage.Data() + writePosition;
    writePosition += n;
    return at;
}

void RFFTFilterQueue::Take(float* out, int32_t n)
{
    std::memmove(out, storage.Data() + readPosition, static_cast<size_t>(n) * sizeof(float));
    readPosition += n;
    // A drained queue returns to the front, so the next Append has the whole block free without
    // moving anything.
    if (readPosition == writePosition)
        readPosition = writePosition = 0;
}

void RFFTFilterState::Reset()
{
    priming = true;
    input.Empty();
    output.Empty();
    overlap.Zero();
}

RFFTFilter::RFFTFilter()
{
    window.type = kWindowHann;
    window.kaiserAttenuation = 170.0;
    fft.divideInverse = true;
    fft.scale = 1.0f;
}

void RFFTFilter::DesignLowPass(RFFTFilter& f, double cutoffHz, double sampleRate, int32_t length, double transitionHz,
                               bool useWindow)
{
    // An odd length has a single middle tap for the others to mirror around: 4096 becomes 4097
    // with its centre at tap 2048.
    const int32_t n = length | 1;
    f.kernel.Resize(n);
    f.length = n;
    int32_t e = n;
    if (transitionHz > 0.0)
    {
        // At 48000 Hz with a 1000 Hz transition this is int(601.79) | 1 = 601 taps; a narrower
        // transition takes more, up to N.
        const int32_t limited = static_cast<int32_t>(180.0 * sampleRate / (transitionHz * 14.357078426905355)) | 1;
        e = limited < n ? limited : n;
    }
    f.effectiveLength = e;
    float* h = f.kernel.Data();
    std::memset(h, 0, static_cast<size_t>(n) * sizeof(float));
    const int32_t centre = n / 2;
    const double ratio = cutoffHz / sampleRate;
    // The limit of the loop's formula as i goes to 0, set apart because i = 0 would divide by
    // zero.
    h[centre] = static_cast<float>(2.0 * ratio);
    for (int32_t i = 1; i <= e / 2; ++i)
    {
        const float v = static_cast<float>(std::sin(2.0 * std::numbers::pi * ratio * i) / (std::numbers::pi * i));
        h[centre - i] = v;
        h[centre + i] = v;
    }
    if (useWindow)
    {
        f.window.Ensure(e, kWindowKaiser, false);
        const float* w = f.window.Data();
        // N and E are both odd, so the window's middle falls on the centre tap: with N 4097 and E
        // 601 it covers taps 1748 to 2348.
        float* first = h + centre - e / 2;
        for (int32_t j = 0; j < e; ++j)
            first[j] *= w[j];
    }
}

void RFFTFilter::Prepare(RFFTFilter& f)
{
    // A hop of M/2 samples through N taps gives M/2 + N - 1 values; M >= 2N - 2 makes them fit in
    // M, so nothing wraps round in the circular product. N = 4097 needs exactly 8192. N = 1 gives
    // M = 0, for which Process just copies.
    const int32_t wanted = 2 * f.length - 2;
    int32_t m = wanted;
    if (wanted >= 3)
    {
        m = 1;
        while (m < wanted)
            m <<= 1;
    }
    f.fftSize = m;
    f.spectrum.Resize(m);
    f.work.Resize(m);
    f.spectrum.Zero();
    std::memcpy(f.spectrum.Data(), f.kernel.Data(), static_cast<size_t>(f.length < m ? f.length : m) * sizeof(float));
    f.fft.SetSize(m);
    f.fft.Forward(f.spectrum.Data());
}

// The spectrum is left as it was, so the new tap count takes effect in Process after the next
// Prepare.
void RFFTFilter::Resize(RFFTFilter& f, int32_t length)
{
    length = length < 0 ? 0 : length;
    const int32_t old = f.length < f.kernel.Size() ? f.length : f.kernel.Size();
    f.kernel.Resize(length);
    if (length > old)
        std::memset(f.kernel.Data() + old, 0, static_cast<size_t>(length - old) * sizeof(float));
    f.length = length;
}

void RFFTFilter::Invert(RFFTFilter& f)
{
    const int32_t centre = f.length / 2;
    const int32_t half = f.effectiveLength / 2;
    float* h = f.kernel.Data();
    for (int32_t i = centre - half; i <= centre + half; ++i)
        if (i >= 0 && i < f.length)
            h[i] = -h[i];
    // Together with the negation this is the unit impulse minus the low-pass: a centre tap of 0.2
    // ends as 0.8.
    if (centre < f.length)
        h[centre] += 1.0f;
}

void RFFTFilter::MultiplyByComplement(RFFTFilter& f, const RFFTFilter& lower)
{
    const int32_t m = f.fftSize;
    if (m < 2)
        return;
    // Process fills its whole frame before transforming it, so this block can be borrowed between
    // calls.
    float* room = f.work.Data();
    const int32_t taps = lower.length < m ? lower.length : m;
    for (int32_t i = 0; i < taps; ++i)
        room[i] = -lower.kernel[i];
    std::memset(room + taps, 0, static_cast<size_t>(m - taps) * sizeof(float));
    if (lower.length / 2 < m)
        room[lower.length / 2] += 1.0f;
    f.fft.Forward(room);
    // The taps stay unchanged, so running Prepare again would drop this factor.
    MultiplyPackedSpectra(f.spectrum.Data(), room, m);
}

void RFFTFilter::CopyFrom(RFFTFilter& f, const RFFTFilter& source)
{
    if (&f == &source)
        return;
    f.kernel.Resize(source.kernel.Size());
    if (source.kernel.Size() > 0)
        std::memcpy(f.kernel.Data(), source.kernel.Data(), static_cast<size_t>(source.kernel.Size()) * sizeof(float));
    f.length = source.length;
    f.effectiveLength = source.effectiveLength;
    f.window.kaiserAttenuation = source.window.kaiserAttenuation;
    if (source.window.length > 0 && source.window.type >= 0)
        f.window.Ensure(source.window.length, source.window.type, false);
    f.fftSize = source.fftSize;
    f.spectrum.Resize(source.spectrum.Size());
    if (source.spectrum.Size() > 0)
        std::memcpy(f.spectrum.Data(), source.spectrum.Data(),
                    static_cast<size_t>(source.spectrum.Size()) * sizeof(float));
    // Sized but not copied: its values are not needed from one use to the next.
    f.work.Resize(source.work.Size());
    f.fft.SetSize(source.fftSize);
}

void RFFTFilter::Process(RFFTFilter& f, RFFTFilterState& st, const float* in, float* out, int32_t count)
{
    const int32_t m = f.fftSize;
    const int32_t half = m / 2;
    if (count <= 0)
        return;
    if (half < 1)
    {
        // Never prepared: nothing to filter with.
        if (in != out)
            std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    // A state that last ran through a filter of another FFT size holds a history of another
    // length (its overlap is the old M/2): it starts again from silence, as a new state does.
    if (!st.priming && st.overlap.Size() != half)
        st.Reset();
    if (st.priming)
    {
        // These zeros are the M/2 delay. From here on the two queues together hold M/2 values
        // between calls, which is what guarantees enough output for any block length.
        std::memset(st.output.Append(half), 0, static_cast<size_t>(half) * sizeof(float));
        st.overlap.Resize(half);
        st.overlap.Zero();
        st.priming = false;
    }
    // Room for the worst case of this block length at once, so that no later block of at most
    // this length allocates.
    st.input.Reserve(count + half);
    // At most M/2 - 1 samples are left over from earlier blocks, so the input peaks below count +
    // M/2 and the output stays within this reservation.
    st.output.Reserve(count + 2 * half);
    std::memcpy(st.input.Append(count), in, static_cast<size_t>(count) * sizeof(float));
    float* frame = f.work.Data();
    const float* bins = f.spectrum.Data();
    while (st.input.Count() >= half)
    {
        st.input.Take(frame, half);
        // The zero half leaves room for the filter's tail, which would otherwise wrap onto the
        // start of the frame.
        std::memset(frame + half, 0, static_cast<size_t>(m - half) * sizeof(float));
        f.fft.Forward(frame);
        MultiplyPackedSpectra(frame, bins, m);
        f.fft.Inverse(frame);
        if (std::fabs(f.fft.scale - 1.0) >= 1e-10)
            for (int32_t k = 0; k < m; ++k)
                frame[k] *= f.fft.scale;
        float* overlap = st.overlap.Data();
        float* hop = st.output.Append(half);
        for (int32_t k = 0; k < half; ++k)
            hop[k] = frame[k] + overlap[k];
        // The tail is added to the next hop. It is at most N - 1 <= M/2 values long, so it reaches
        // no further than that.
        std::memcpy(overlap, frame + half, static_cast<size_t>(half) * sizeof(float));
    }
    // Less than M/2 input remains, so more than count values are ready: with M/2 = 4096 and blocks
    // of 512, the first call returns 512 zeros and the eighth runs the first hop. Input was queued
    // before this write, which is why out may be in.
    st.output.Take(out, count);
}

void RFFTFilter::Release(RFFTFilter& f)
{
    f.fft.SetSize(0);
    f.spectrum.Free();
    f.work.Free();
    f.kernel.Free();
    // Rebuilding the window in place drops its data but would also lose this setting, which a
    // later design still needs.
    const double attenuation = f.window.kaiserAttenuation;
    std::destroy_at(&f.window);
    std::construct_at(&f.window);
    f.window.kaiserAttenuation = attenuation;
    f.length = 0;
    f.effectiveLength = 0;
    f.fftSize = 0;
}
