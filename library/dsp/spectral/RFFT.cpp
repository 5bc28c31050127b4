/*
 * Runs real transforms of power-of-two length through plans borrowed from a shared cache, in
 * buffers that each object owns. Prepare brings plan, order, size and buffers into step;
 * afterwards a null plan means no size or a one-point transform, and the transforms test for it
 * first. Apart from InverseOfSpectrumBuffer they copy the caller's data into an object buffer, run
 * out of place when the platform can and in place otherwise, and convert between the platform's N
 * + 2 values and the packed N.
 */
#include "dsp/spectral/RFFT.h"

#include "platform/RPlatformFFT.h"

#include <cstring>
#include <type_traits>
#include <utility>

template <typename T>
RFFTOf<T>::~RFFTOf()
{
    Release();
}

template <typename T>
void RFFTOf<T>::Release()
{
    workBufferSize = 0;
    plan = nullptr;  // plans belong to the process-wide cache
    RPlatform::FFTFree(workBuffer);
    workBuffer = nullptr;
    RPlatform::FFTFree(spectrumBuffer);
    spectrumBuffer = nullptr;
}

// The plan is fetched before anything is released, so a busy planner leaves the old set-up usable.
// A failed buffer allocation leaves size 0 instead, so a later call with the same n tries again.
// size keeps n as asked: 1000 gives order 9 and 512-point transforms, and asking for 1000 again
// returns at once.
template <typename T>
bool RFFTOf<T>::Prepare(int32_t n, bool wait)
{
    if (n == size)
        return true;
    if (n < 1)
    {
        Release();
        size = 0;
        order = 0;
        return true;
    }
    int32_t newOrder = 0;
    // The bound of 30 keeps the shift within int32_t.
    while (newOrder < 30 && (int32_t{1} << (newOrder + 1)) <= n)
        ++newOrder;
    const int32_t length = int32_t{1} << newOrder;

    const RPlatform::RealFFTPlan* newPlan = nullptr;
    if (length > 1)
    {
        newPlan = RPlatform::GetRealFFTPlan(length, std::is_same_v<T, double>, wait);
        if (!newPlan)
            return false;
    }
    Release();
    if (newPlan)
    {
        // N real values give N/2 + 1 complex bins, so 512 points need 257 pairs, or 514 values.
        workBuffer = static_cast<T*>(RPlatform::FFTAllocate(sizeof(T) * (static_cast<size_t>(length) + 2)));
        spectrumBuffer = static_cast<T*>(RPlatform::FFTAllocate(sizeof(T) * (static_cast<size_t>(length) + 2)));
        if (!workBuffer || !spectrumBuffer)
        {
            Release();
            size = 0;
            order = 0;
            return false;
        }
        workBufferSize = length + 2;
    }
    plan = newPlan;
    order = newOrder;
    size = n;
    // Captured only here: changing divideInverse while the size stays the same does not affect
    // Inverse.
    divideActive = divideInverse;
    return true;
}

template <typename T>
void RFFTOf<T>::SetSize(int32_t n)
{
    Prepare(n, true);
}

template <typename T>
bool RFFTOf<T>::TrySetSize(int32_t n)
{
    return Prepare(n, false);
}

template <typename T>
void RFFTOf<T>::Swap(RFFTOf& other) noexcept
{
    std::swap(size, other.size);
    std::swap(order, other.order);
    std::swap(divideInverse, other.divideInverse);
    std::swap(scale, other.scale);
    std::swap(workBuffer, other.workBuffer);
    std::swap(spectrumBuffer, other.spectrumBuffer);
    std::swap(workBufferSize, other.workBufferSize);
    std::swap(plan, other.plan);
    std::swap(divideActive, other.divideActive);
}

template <typename T>
void RFFTOf<T>::Forward(T* data)
{
    if (!plan)
        return;  // no size, or a one-point transform, which is the identity
    const int32_t n = int32_t{1} << order;
    std::memcpy(workBuffer, data, sizeof(T) * n);
    const T* spectrum = workBuffer;
    // If this returns false, spectrum still points at workBuffer and the in-place transform runs
    // there.
    if (RPlatform::ExecuteRealForwardApart(plan, workBuffer, spectrumBuffer))
        spectrum = spectrumBuffer;
    if (spectrum == workBuffer)
        RPlatform::ExecuteRealForward(plan, workBuffer);
    data[0] = spectrum[0];
    // The Nyquist value takes the slot of the DC bin's imaginary part, which is zero for real
    // input. With 8 points, spectrum[8] goes to data[1] and values 2 to 7 keep their places.
    data[1] = spectrum[n];
    std::memcpy(data + 2, spectrum + 2, sizeof(T) * (n - 2));
}

template <typename T>
void RFFTOf<T>::Forward(const T* in, int32_t count, T* out)
{
    const int32_t n = int32_t{1} << order;
    if (!plan)
    {
        // Only the one-point size writes here; with size 0, out is left untouched.
        if (size == 1)
            out[0] = count > 0 ? in[0] : T(0);
        return;
    }
    // With n 8 and count 5, five samples are copied and values 5 to 7 are zeroed.
    count = count < 0 ? 0 : count > n ? n : count;
    std::memcpy(workBuffer, in, sizeof(T) * static_cast<size_t>(count));
    std::memset(workBuffer + count, 0, sizeof(T) * static_cast<size_t>(n - count));
    const T* spectrum = workBuffer;
    if (RPlatform::ExecuteRealForwardApart(plan, workBuffer, spectrumBuffer))
        spectrum = spectrumBuffer;
    if (spectrum == workBuffer)
        RPlatform::ExecuteRealForward(plan, workBuffer);
    out[0] = spectrum[0];
    out[1] = spectrum[n];
    std::memcpy(out + 2, spectrum + 2, sizeof(T) * (n - 2));
}

template <typename T>
const T* RFFTOf<T>::InverseOfSpectrumBuffer()
{
    if (!plan)
        return nullptr;
    const int32_t n = int32_t{1} << order;
    // Unpacks in place: Nyquist must move to slot n before slot 1 is cleared, or it would be lost.
    spectrumBuffer[n] = spectrumBuffer[1];
    spectrumBuffer[n + 1] = 0;
    spectrumBuffer[1] = 0;
    if (RPlatform::ExecuteRealInverseApart(plan, spectrumBuffer, workBuffer))
        return workBuffer;
    RPlatform::ExecuteRealInverse(plan, spectrumBuffer);
    return spectrumBuffer;
}

template <typename T>
void RFFTOf<T>::Inverse(T* data)
{
    if (!plan)
        return;
    const int32_t n = int32_t{1} << order;
    T* spectrum = spectrumBuffer;
    spectrum[0] = data[0];
    spectrum[1] = 0;
    std::memcpy(spectrum + 2, data + 2, sizeof(T) * (n - 2));
    spectrum[n] = data[1];
    spectrum[n + 1] = 0;
    const T* time = spectrum;
    if (RPlatform::ExecuteRealInverseApart(plan, spectrum, workBuffer))
        time = workBuffer;
    if (time == spectrum)
        RPlatform::ExecuteRealInverse(plan, spectrum);
    if (divideActive)
    {
        const T factor = T(1) / static_cast<T>(n);
        for (int32_t i = 0; i < n; ++i)
            data[i] = time[i] * factor;
    }
    else
    {
        std::memcpy(data, time, sizeof(T) * n);
    }
}

template class RFFTOf<float>;
template class RFFTOf<double>;
