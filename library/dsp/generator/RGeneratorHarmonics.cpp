// Mode 1 of the signal generator: a harmonic spectrum from a sample's spectrum and a seeded
// synthetic one, and its additive synthesis into one cycle by an inverse FFT.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RScratchBuffer.h"
#include "dsp/generator/RGeneratorWork.h"
#include "dsp/generator/RSignalGenerator.h"
#include "dsp/primitives/RPrimitives.h"

namespace {

constexpr int32_t N = RSignalGenerator::kTableLength;
constexpr int32_t H = kGeneratorHarmonicCount;

// How consonant each pitch class (semitones above the fundamental) sounds.
constexpr double kConsonance[12] = {1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2};

// The spectrum's own random source: a 64-bit linear congruential sequence started from the seed.
class RSpectrumRandom {
public:
    // Unsigned arithmetic wraps modulo 2^64, so a seed of any size gives a repeatable sequence.
    // Seed 0 starts at state 0, and its first draw is 2531011 / 2^64, practically 0.
    explicit RSpectrumRandom(uint64_t seed) : state(seed * (seed * 2882400018ull + 2882400018ull)) {}

    // Uniform in [0, 1).
    double Next()
    {
        state = state * 214013ull + 2531011ull;
        const uint64_t u = state == ~0ull ? 0 : state;
        // A state just below 2^64 would round to 1 in double precision.
        return std::min(static_cast<double>(u) * 0x1p-64, 0x1.fffffffffffffp-1);
    }

private:
    uint64_t state;
};

// Rates a harmonic, 1 or above, by its nearest semitone, less a penalty that grows with the square
// of the mistuning. Harmonic 3 lies at 19.02 semitones, takes entry 19 % 12 = 7 and scores about
// 0.8; harmonic 11 lies at 41.51, almost midway between two semitones, and is cut to 0.
double Consonance(int32_t harmonic)
{
    const double v = 12.0 * std::log2(static_cast<double>(harmonic));
    const double w = std::nearbyint(v);
    const double off = 2.0 * (v - w);
    return std::max(kConsonance[static_cast<int32_t>(w) % 12] - off * off, 0.0);
}

// Turns a consonance d in 0..1 into a gain. The branches meet at their borders: h = 0.5 gives d, h
// = 0 gives 1 whatever d is, and h = -0.5 gives 1 - d, which favours dissonant harmonics.
double HarmonicityWeight(double d, double h)
{
    if (h >= 0.5)
        return std::pow(d, 8.0 * h - 3.0);
    if (h >= 0.0)
        return d * 2.0 * h + (1.0 - 2.0 * h);
    if (h > -0.5)
        return d * 2.0 * h + 1.0;
    return std::pow(1.0 - d, -3.0 - 8.0 * h);
}

void PostProcess(float* m, const RGeneratorAnalysisSettings& a, RSpectrumRandom& random)
{
    bool applied = false;
    if (std::fabs(a.Sharpen) >= 1e-10) {
        const double power = std::pow(4.0, a.Sharpen);
        for (int32_t k = 0; k < H; ++k)
            m[k] = static_cast<float>(std::pow(static_cast<double>(m[k]), power));
        applied = true;
    }
    if (a.Noise > 0.00001) {
        // The fundamental gets no noise. The draws continue the sequence that GenerateSpectrum
        // began, so the seed fixes them too.
        for (int32_t k = 1; k < H; ++k)
            m[k] = static_cast<float>(std::clamp(m[k] + (2.0 * random.Next() - 1.0) * a.Noise, 0.0, 1.0));
        applied = true;
    }
    if (a.Clean > 0.00001) {
        // The band from 0.9 Clean up to Clean is stretched down to zero, which avoids a jump: with
        // Clean at 0.5, 0.45 becomes 0, 0.475 about 0.25, and 0.5 stays.
        const double q = 0.9 * a.Clean;
        for (int32_t k = 0; k < H; ++k) {
            if (m[k] < q)
                m[k] = 0.0f;
            else if (m[k] < a.Clean)
                m[k] = static_cast<float>((m[k] - q) * 9.999998);
        }
        applied = true;
    }
    if (a.Compress > 0.00001) {
        // Two straight lines meet at p, which is lifted to 1 - p, while 0 and 1 stay put. Compress
        // 0.5 gives p = 0.2505, raised to 0.7495.
        const float p = static_cast<float>(0.5 - 0.499 * a.Compress);
        for (int32_t k = 0; k < H; ++k)
            m[k] = m[k] < p ? m[k] * (1.0f - p) / p : (m[k] - p) * p / (1.0f - p) + (1.0f - p);
        applied = true;
    }
    if (a.Harmonize > 0.00001) {
        // Each harmonic feeds its octaves with geometrically falling amounts.
        for (int32_t k = 127; k >= 0; --k) {
            // Going downwards, a harmonic is read before any lower one has added to it, so
            // received amounts are not passed on again.
            if (m[k] < 0.00001f)
                continue;
            double amount = m[k];
            int32_t j = 2 * (k + 1);
            for (;;) {
                amount *= a.Harmonize;
                m[j - 1] = static_cast<float>(m[j - 1] + amount);
                // Tested after the write, so j ends at 256 at most, the last entry of the table.
                if (j > 128)
                    break;
                j *= 2;
                if (amount < 0.00001)
                    break;
            }
        }
        applied = true;
    }
    if (applied)
        VectorClamp(m, m, H, 0.0f, 1.0f);
}

}  // namespace

void RSignalGenerator::GenerateSpectrum(RGeneratorSpectrum& spectrum)
{
    RLockGuard guard(Lock, true);
    const RGeneratorAnalysisSettings& settings = spectrum.AnalysisSettings;
    RSpectrumRandom random(Seed.load(std::memory_order_relaxed));
    float* magnitudes = spectrum.Magnitudes;
    float* phases = spectrum.Phases;
    double a = 1.0;  // the weight of the synthetic spectrum
    if (SampleAvailable) {
        std::memcpy(magnitudes, SampleMagnitudes, sizeof(SampleMagnitudes));
        std::memcpy(phases, SamplePhases, sizeof(SamplePhases));
        a = 1.0 - settings.SampleRatio;
    }

    if (std::fabs(a) >= 1e-10) {
        float g[H];
        // The order of the draws is part of the result: one here, then phase and gate for each
        // further harmonic. Changing it changes the spectrum that a stored seed reproduces.
        g[0] = static_cast<float>(settings.FundamentalMinimum + (1.0 - settings.FundamentalMinimum) * random.Next());
        phases[0] = static_cast<float>(phases[0] * (1.0 - a));
        const double t = std::pow(1.0 - settings.Fullness, 10.0);
        for (int32_t k = 1; k < H; ++k) {
            phases[k] = static_cast<float>(phases[k] * (1.0 - a) + random.Next() * a);
            const double c = HarmonicityWeight(Consonance(k + 1), settings.Harmonicity);
            // Fullness 1 leaves the plain draw. Fullness 0 makes t = 1, so draws below about 0.833
            // are silenced and those just above already reach full level.
            const double gate = std::clamp(random.Next() * (1.0 + 1200.0 * t) - 1000.0 * t, 0.0, 1.0);
            const double slopeBase = settings.Slope >= 0.0 ? k / 256.0 : 1.0 - k / 256.0;
            const double slope = std::pow(slopeBase, 10.0 * settings.Slope * settings.Slope);
            g[k] = static_cast<float>(slope * gate * c);
        }
        if (std::fabs(a - 1.0) >= 1e-10)
            VectorWeightedSum(magnitudes, magnitudes, g, H, static_cast<float>(1.0 - a), static_cast<float>(a));
        else
            std::memcpy(magnitudes, g, sizeof(g));
    }

    // PostProcess compares against fixed levels, so the peak is brought to 1 first; a silent
    // spectrum is left alone to avoid dividing by zero.
    const float peak = *std::max_element(magnitudes, magnitudes + H);
    if (peak > 1e-10f)
        VectorMultiplyAdd(magnitudes, magnitudes, H, 1.0f / peak, 0.0f);
    PostProcess(magnitudes, settings, random);
}

void RSignalGenerator::RenderHarmonics(float* out, const RGeneratorSpectrum& spectrum, bool)
{
    std::fill(out, out + N, 0.0f);
    const int32_t n = std::clamp(HarmonicCount, 1, H);
    for (int32_t k = 0; k < n; ++k) {
        // Phases are stored in turns: 0.25 is a quarter cycle.
        const float theta = 6.2831855f * spectrum.Phases[k];
        const float m = spectrum.Magnitudes[k];
        // Bin k + 1 of the packed layout: m^2 sin(2 pi (k + 1) t + theta) in the time domain.
        out[2 + 2 * k] = m * m * std::sin(theta);
        out[3 + 2 * k] = -m * m * std::cos(theta);
    }
    {
        RGeneratorFFTScope fft;
        fft.Get().Inverse(out);
        if (std::fabs(fft.Get().scale - 1.0f) >= 1e-10f)
            VectorMultiplyAdd(out, out, N, fft.Get().scale, 0.0f);
    }
    float peak = 0.0f;
    for (int32_t i = 0; i < N; ++i)
        peak = std::max(peak, std::fabs(out[i]));
    if (Normalize) {
        if (peak > 1e-10f)
            VectorMultiplyAdd(out, out, N, 1.0f / peak, 0.0f);
    } else {
        // The gain is capped at 4096, so a peak of 0.0001 comes out at about 0.41 and silence
        // stays silent.
        VectorMultiplyAdd(out, out, N, peak * 4096.0f > 1.0f ? 1.0f / peak : 4096.0f, 0.0f);
    }
    if (Invert)
        VectorNegateInPlace(out, N);
}
