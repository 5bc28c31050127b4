/*
 * Sums the power spectra of half-overlapping Hann frames and reads them out as magnitudes on a
 * logarithmic frequency grid. Setup chooses the frame size and works out in advance which bins
 * each grid point reads, so it has to run before samples are accepted. Push and Skip advance one
 * shared fill position, and each time it reaches the frame size CompleteFrame adds a spectrum and
 * keeps the newer half of the frame. GetAverage divides by the number of frames only at read-out,
 * so the sums can go on growing until Reset. None of these functions takes the lock itself; that
 * is left to the caller.
 */
#include "dsp/analyzer/RSpectrumAveraging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kLog20 = 1.3010299956639813;
constexpr double kDecades = 3.0;  // 20 Hz .. 20 kHz
constexpr double kPi = 3.141592653589793;

}  // namespace

// Fractional positions are allowed: Setup uses i - 0.5 and i + 0.5 as the edges of a point.
double RSpectrumAveraging::GridFrequency(double i)
{
    return std::pow(10.0, kLog20 + i * kDecades / (kPoints - 1));
}

void RSpectrumAveraging::Setup(double rate)
{
    if (rate < 1.0)
        return;
    int32_t size = 4096;
    // Doubles the frame until a bin is no wider than at 48 kHz with 4096 samples, about 11.7 Hz:
    // 96 kHz gives 8192. The small tolerance keeps rounding from doubling it once more.
    while (size < 65536 && rate / size > 48000.0 / 4096.0 + 1e-9)
        size *= 2;
    // An unchanged rate keeps the running average.
    if (size == frameSize && std::fabs(rate - sampleRate) < 1e-10)
        return;
    sampleRate = rate;
    frameSize = size;
    hop = size / 2;
    fft.SetSize(size);
    window.resize(static_cast<size_t>(size));
    double sum = 0.0;
    for (int32_t i = 0; i < size; ++i) {
        window[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / size));
        sum += window[static_cast<size_t>(i)];
    }
    // A sine of amplitude 1 gives |X| = sum(w) / 2 on its bin.
    scale = 4.0 / (sum * sum);
    frame.assign(static_cast<size_t>(size), 0.0f);
    work.assign(static_cast<size_t>(size), 0.0f);
    const int32_t half = size / 2;
    power.assign(static_cast<size_t>(half + 1), 0.0);
    firstBin.resize(kPoints);
    lastBin.resize(kPoints);
    binPosition.resize(kPoints);
    const double binsPerHz = size / rate;
    for (int32_t i = 0; i < kPoints; ++i) {
        const double centre = GridFrequency(i) * binsPerHz;
        const double low = GridFrequency(i - 0.5) * binsPerHz;
        const double high = GridFrequency(i + 0.5) * binsPerHz;
        const auto first = static_cast<int32_t>(std::ceil(low));
        // At 48 kHz, point 920 (about 9976 Hz) reaches from bin 848.5 to 854.2 and averages bins
        // 849 to 854. Near 1 kHz a point is narrower than one bin, so last becomes first - 1, the
        // mark for interpolation.
        const auto last = std::min(static_cast<int32_t>(std::floor(high)), half);
        // At rates below 40 kHz the top of the grid lies above half the sample rate; those points
        // read the last bin.
        binPosition[static_cast<size_t>(i)] = std::min(centre, static_cast<double>(half));
        // Points that stand for fewer than two bins interpolate instead.
        firstBin[static_cast<size_t>(i)] = first;
        lastBin[static_cast<size_t>(i)] = last - first >= 1 ? last : first - 1;
    }
    fill = 0;
    frames = 0;
}

void RSpectrumAveraging::Reset()
{
    std::fill(power.begin(), power.end(), 0.0);
    std::fill(frame.begin(), frame.end(), 0.0f);
    fill = 0;
    frames = 0;
}

void RSpectrumAveraging::CompleteFrame()
{
    const int32_t n = frameSize;
    float* w = work.data();
    // Windowed into a separate buffer, because the second half of frame is needed unchanged by the
    // next one.
    for (int32_t i = 0; i < n; ++i)
        w[i] = frame[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
    fft.Forward(w);
    const int32_t half = n / 2;
    // The transform is packed: w[0] and w[1] hold the real values of bin 0 and of the top bin, and
    // pairs of real and imaginary parts follow from bin 1.
    power[0] += static_cast<double>(w[0]) * w[0];
    power[static_cast<size_t>(half)] += static_cast<double>(w[1]) * w[1];
    for (int32_t k = 1; k < half; ++k) {
        const double re = w[2 * k];
        const double im = w[2 * k + 1];
        power[static_cast<size_t>(k)] += re * re + im * im;
    }
    ++frames;
    std::memmove(frame.data(), frame.data() + hop, sizeof(float) * static_cast<size_t>(n - hop));
    fill = n - hop;
}

void RSpectrumAveraging::Push(const float* samples, int32_t n)
{
    if (frameSize <= 0 || samples == nullptr)
        return;
    // One call may complete several frames. With an empty frame of 4096, 5000 samples complete
    // one, fill returns to 2048 and the remaining 904 bring it to 2952.
    while (n > 0) {
        const int32_t take = std::min(n, frameSize - fill);
        std::memcpy(frame.data() + fill, samples, sizeof(float) * static_cast<size_t>(take));
        fill += take;
        samples += take;
        n -= take;
        if (fill >= frameSize)
            CompleteFrame();
    }
}

void RSpectrumAveraging::Skip(int32_t n)
{
    if (frameSize <= 0)
        return;
    while (n > 0) {
        const int32_t take = std::min(n, frameSize - fill);
        // Nothing is written, and CompleteFrame leaves the upper half in place after copying it
        // down, so a skipped stretch repeats the older samples there.
        fill += take;
        n -= take;
        if (fill >= frameSize)
            CompleteFrame();
    }
}

void RSpectrumAveraging::GetAverage(float* out) const
{
    if (frames <= 0 || frameSize <= 0) {
        std::fill(out, out + kPoints, 0.0f);
        return;
    }
    const double factor = scale / frames;
    const int32_t half = frameSize / 2;
    for (int32_t i = 0; i < kPoints; ++i) {
        const int32_t first = firstBin[static_cast<size_t>(i)];
        const int32_t last = lastBin[static_cast<size_t>(i)];
        double p = 0.0;
        if (last >= first) {
            for (int32_t k = first; k <= last; ++k)
                p += power[static_cast<size_t>(k)];
            p /= last - first + 1;
        } else {
            const double x = binPosition[static_cast<size_t>(i)];
            // Held to half - 1 so that k + 1 stays inside the array; at the top bin t becomes 1
            // and that bin alone counts.
            const auto k = std::min(static_cast<int32_t>(x), half - 1);
            const double t = x - k;
            p = power[static_cast<size_t>(k)] * (1.0 - t) + power[static_cast<size_t>(k + 1)] * t;
        }
        // The root is taken after averaging the powers, which makes the result a root mean square
        // over frames and bins.
        out[i] = static_cast<float>(std::sqrt(p * factor));
    }
}
