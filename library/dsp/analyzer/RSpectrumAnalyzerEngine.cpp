/*
 * Reads one channel of a source as a 1024-point linear curve. GetChannelCurve copies a band's
 * magnitudes, undoes their logarithm if the source keeps them so, deharmonizes them and lets a
 * point mapper spread the bins over the curve. With several resolution bands the pieces are
 * weighted and summed as logarithms and turned back at the end. PrepareBuffers has to size the
 * shared scratch first, and both the magnitudes and the band curve are overwritten from one band
 * to the next.
 */
#include "dsp/analyzer/RSpectrumAnalyzerEngine.h"

#include <algorithm>
#include <cmath>

#include "dsp/analyzer/RSpectrumSource.h"
#include "dsp/primitives/RPrimitives.h"
#include "platform/RPlatformVector.h"

RSpectrumAnalyzerEngine::RSpectrumAnalyzerEngine() : bandCurve(kCurvePoints, 0.0f)
{
    std::copy(kDefaultSonogramPalette, kDefaultSonogramPalette + kSonogramColorCount,
              SonogramPalette);
}

void RSpectrumAnalyzerEngine::PrepareBuffers(int32_t newFFTSize)
{
    // A negative size becomes 0, which GetChannelCurve treats as not set up and answers with
    // zeros.
    fftSize = std::max(newFFTSize, 0);
    const size_t n = static_cast<size_t>(fftSize);
    fftInput.assign(n, 0.0f);
    magnitudes.assign(n / 2, 0.0f);
    deharmonizeCopy.assign(n / 2, 0.0f);
}

void RSpectrumAnalyzerEngine::Deharmonize(float* m, int32_t n, double amount)
{
    if (amount <= 1e-10 || n <= 0)
        return;
    if (deharmonizeCopy.size() < static_cast<size_t>(n))
        deharmonizeCopy.resize(static_cast<size_t>(n));
    Deharmonize(m, n, amount, deharmonizeCopy.data());
}

void RSpectrumAnalyzerEngine::Deharmonize(float* m, int32_t n, double amount, float* c)
{
    if (amount <= 1e-10 || n <= 0)
        return;
    const float peak0 = *std::max_element(m, m + n);
    // A spectrum this quiet is left as it is, before the copy or any scaling.
    if (peak0 <= 1e-5f)
        return;
    // The passes overwrite m, while both must read the harmonics as they were on entry, so lookups
    // go to this copy.
    std::copy(m, m + n, c);
    // The share of the plain magnitude falls steeply with the amount: 0.1 gives 0.9^16, about
    // 0.185, and 1 gives 0, leaving the pure product.
    const float t = static_cast<float>(std::pow(1.0 - amount, 16.0));
    // Harmonics of the top bins lie beyond the spectrum: they count as silence.
    const auto at = [&](int64_t index) { return index < n ? c[index] : 0.0f; };
    for (int32_t h = 2; h <= 3; ++h) {
        // The last bin with a harmonic still in range. For n = 512 and h = 2 it is 256, whose bin
        // 511 exists while 512 counts as silence; the tail loop below then starts at 257.
        const int32_t last = n - 2 >= h ? (n - 2) / h + 1 : 1;
        for (int32_t j = 1; j <= std::min(last, n - 1); ++j) {
            const int64_t top = static_cast<int64_t>(h) * j;
            // The harmonic is summed with the bins just below it: for j = 10 these are bins 19 and
            // 20 at h = 2, and 28 to 30 at h = 3.
            float s = at(top - 1) + at(top);
            if (h == 3)
                s += at(top - 2);
            m[j] = m[j] * s + t * (m[j] - m[j] * s);
        }
        // Bin 0 has no harmonics to compare with, so it only gets the plain share, once per pass.
        m[0] *= t;
        for (int32_t j = (n - 2) / h + 2; j < n; ++j)
            m[j] *= t;
    }
    const float peak1 = *std::max_element(m, m + n);
    // Products change the overall level, so the old peak is restored; the check avoids dividing by
    // a vanished peak.
    if (peak1 > 1e-20f) {
        const float scale = peak0 / peak1;
        for (int32_t j = 0; j < n; ++j)
            m[j] *= scale;
    }
}

void RSpectrumAnalyzerEngine::GetChannelCurve(RSpectrumSource& source, float* curve,
                                              int32_t channel, double deharmonize)
{
    std::fill(curve, curve + kCurvePoints, 0.0f);
    RLockGuard guard(source.Lock);
    const int32_t n = fftSize / 2;
    if (n <= 0)
        return;

    // Reads one band's magnitudes into the engine's buffer, linear and deharmonized; false when
    // the band has no analyser or its spectrum does not fit the set-up.
    const auto readBand = [&](int32_t band) {
        const RSpectrumBandAnalyzer* analyzer = source.GetBandAnalyzer(channel, band);
        if (!analyzer || analyzer->GetMagnitudeCount() != n)
            return false;
        float* m = magnitudes.data();
        analyzer->WriteMagnitudes(m);
        // Deharmonizing multiplies linear magnitudes, so logarithmic ones are converted first.
        if (source.LogDomain)
            RPlatform::VectorExpInPlace(m, n);
        Deharmonize(m, n, deharmonize);
        return true;
    };
    // Guards both ends of a mapping: bins read must exist in the magnitudes, and points written
    // must end within the curve.
    const auto mapperFits = [&](const RSpectrumPointMapper& mapper, int32_t first) {
        return mapper.GetBinCount() <= n && first >= 0 &&
               mapper.GetPointCount() <= kCurvePoints - first;
    };

    if (!source.MultiResolution) {
        if (readBand(0) && mapperFits(FullMapper, 0))
            FullMapper.MapBins(magnitudes.data(), curve, true, false);
        return;
    }

    float* s = bandCurve.data();
    const int32_t* X = Crossfade;
    for (int32_t b = 0; b < kBands; ++b) {
        const int32_t first = std::clamp(BandFirst[b], 0, kCurvePoints - 1);
        const int32_t last = std::clamp(BandLast[b], first, kCurvePoints - 1);
        const int32_t span = last - first + 1;
        std::fill(s, s + kCurvePoints, 0.0f);
        if (readBand(b) && mapperFits(BandMappers[b], first))
            BandMappers[b].MapBins(magnitudes.data(), s + first, true, false);
        // The floor keeps empty points finite, about -23.03, because the weights below multiply
        // these logarithms.
        for (int32_t i = 0; i < kCurvePoints; ++i)
            s[i] = std::log(std::max(s[i], 1e-10f));
        if (b > 0)
            for (int32_t i = first; i <= last; ++i)
                s[i] += static_cast<float>(b) * kBandLogOffset;
        const auto ramp = [&](int32_t from, int32_t to, double start, double sign) {
            const int32_t count = to - from + 1;
            if (from < 0 || to >= kCurvePoints || count <= 0)
                return;
            const double step = sign / (to - from + 1);
            if (std::fabs(step) < 1e-10) {
                if (sign > 0)
                    std::fill(s + from, s + to + 1, 0.0f);
                return;
            }
            VectorMultiplyByRamp(s + from, s + from, count, start, step);
        };
        // Neighbouring bands overlap in complementary ramps. With the default edges, band 0 rises
        // over points 613 to 818 while band 1 falls over the same points, in steps of 1/206, so
        // their weights add up to 1.
        if (b < kBands - 1)
            ramp(X[b + 2], X[b + 1], 0.0, 1.0);
        if (b > 0)
            ramp(X[b + 1], X[b], 1.0, -1.0);
        // Summing weighted logarithms makes a crossfade the geometric blend of two bands, which
        // the closing exponential returns to linear magnitudes.
        VectorAdd(curve + first, s + first, span);
    }
    RPlatform::VectorExpInPlace(curve, kCurvePoints);
}
