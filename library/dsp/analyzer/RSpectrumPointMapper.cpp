/*
 * Turns FFT bins into a display curve spaced logarithmically in frequency. Prepare computes each
 * point's frequency and fractional bin position and hands them to SetTables, which stores them and
 * sizes the scratch buffer; MapBins then works from those tables alone. One split index divides
 * the curve: below it values are interpolated between bins, from it on each point condenses a run
 * of bins. Until tables are set, MapBins writes nothing.
 */
#include "dsp/analyzer/RSpectrumPointMapper.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/RPlatformVector.h"

void RSpectrumPointMapper::SetTables(const float* newFrequencies, const float* newPositions,
                                     int32_t newPointCount, int32_t newInterpolatedCount, int32_t newBinCount)
{
    // Tables loaded directly void Prepare's record, so its next call with a nonzero FFT size
    // rebuilds them.
    preparedSize = 0;
    pointCount = std::max(newPointCount, 0);
    binCount = std::max(newBinCount, 0);
    interpolatedCount = std::clamp(newInterpolatedCount, 0, pointCount);
    frequencies.assign(newFrequencies, newFrequencies + pointCount);
    positions.assign(newPositions, newPositions + pointCount);
    if (work.size() < static_cast<size_t>(binCount))
        work.resize(std::bit_ceil(static_cast<size_t>(binCount)));
}

void RSpectrumPointMapper::Prepare(int32_t fftSize, int32_t count, double rate, double low, double high)
{
    if (preparedSize == fftSize && pointCount == count && std::fabs(preparedRate - rate) < 1e-10 &&
        std::fabs(preparedLow - low) < 1e-10 && std::fabs(preparedHigh - high) < 1e-10)
        return;
    std::vector<float> newFrequencies(static_cast<size_t>(std::max(count, 0)));
    std::vector<float> newPositions(newFrequencies.size());
    const double logLow = std::log10(low);
    const double logHigh = std::log10(high);
    const int32_t half = fftSize / 2;
    int32_t dense = count;
    for (int32_t i = 0; i < count; ++i) {
        const double f = std::pow(10.0, logLow + i * (logHigh - logLow) / std::max(count - 1, 1));
        newFrequencies[static_cast<size_t>(i)] = static_cast<float>(f);
        // 1000 Hz in a 4096-point FFT at 48000 Hz lands at bin 85.33. Frequencies above rate / 2 -
        // 1 are pinned there and share one position.
        newPositions[static_cast<size_t>(i)] = static_cast<float>(
            std::min(static_cast<double>(static_cast<float>(f)), rate / 2 - 1) * (2.0 * half) / rate);
        // The first gap wider than one bin fixes the split; without one, every point interpolates.
        // For 1024 points from 20 Hz to 20 kHz, FFT size 4096 and 48000 Hz, it falls near 1.7 kHz.
        if (dense == count && i > 0 &&
            newPositions[static_cast<size_t>(i)] - newPositions[static_cast<size_t>(i - 1)] > 1.0f)
            dense = i;
    }
    // The grouped points read every bin up to the last point's.
    const int32_t bins = count > 0 ? std::min(static_cast<int32_t>(newPositions.back()) + 2, half) : 0;
    SetTables(newFrequencies.data(), newPositions.data(), count, dense, bins);
    // Stored only now because SetTables has just cleared preparedSize.
    preparedSize = fftSize;
    preparedRate = rate;
    preparedLow = low;
    preparedHigh = high;
}

// The grouped points read in after the interpolated ones are written, so out must not overlap in.
// With inputIsLog nothing is exponentiated and out holds logarithms too.
void RSpectrumPointMapper::MapBins(const float* in, float* out, bool useMaximum, bool inputIsLog)
{
    const int32_t B = binCount;
    const int32_t P = pointCount;
    if (B <= 0) {
        std::fill(out, out + P, 0.0f);
        return;
    }
    float* w = work.data();
    if (in != w)
        std::copy(in, in + B, w);
    if (!inputIsLog)
        for (int32_t i = 0; i < B; ++i)
            w[i] = std::log(w[i] + 1e-15f);

    // Positions come from the set-up; a table that runs past the last bins reads the last bin
    // rather than beyond the buffer.
    const auto at = [&](int32_t k) { return w[std::clamp(k, 0, B - 1)]; };
    const int32_t M = interpolatedCount;
    for (int32_t i = 0; i < M; ++i) {
        const float x = positions[i];
        const int32_t k = static_cast<int32_t>(x);
        const float f = x - static_cast<float>(k);
        const float a = at(k);
        const float b = at(k + 1);
        float d = b - a;
        if (k >= 1 && k < B - 2) {
            const float c = w[k - 1];
            const float e = w[k + 2];
            // Only next to a local peak does a cubic through four bins replace the straight line.
            // For c = 0, a = 4, b = 3, e = 0 and f = 0.5 it gives 3.9375, where the line gives
            // 3.5.
            if ((a > c && a > b) || (a < b && b > e))
                d = 0.5f * (b - c) +
                    f * (2.0f * b + c - 2.5f * a - 0.5f * e + 0.5f * f * (3.0f * (a - b) + e - c));
        }
        out[i] = a + f * d;
    }
    if (!inputIsLog)
        RPlatform::VectorExpInPlace(out, M);

    for (int32_t i = M; i < P; ++i) {
        // The upper bin is exclusive, so neighbouring groups join without overlap: positions 40.6
        // and 43.2 give bins 40, 41 and 42.
        const int32_t lo = i > 0 ? std::clamp(static_cast<int32_t>(positions[i - 1]), 0, B) : 0;
        const int32_t hi = std::clamp(static_cast<int32_t>(positions[i]), 0, B);
        if (hi <= lo) {
            std::fill(out + i, out + P, 0.0f);
            return;
        }
        if (useMaximum) {
            out[i] = *std::max_element(in + lo, in + hi);
        } else {
            double sum = 0.0;
            for (int32_t j = lo; j < hi; ++j)
                sum += in[j];
            out[i] = static_cast<float>(sum / (hi - lo));
        }
    }
}
