// Sample analysis and table conversions of the signal generator: the custom cycle from a sample,
// the pitch analysis of a longer sample into a harmonic spectrum, the randomizer of the analysis
// settings, and the integration and normalisation of the rendered cycle. Editor-thread work; the
// buffers are its own (the scratch pool's blocks are the audio threads') and the FFT set-ups come
// from the generators' pool.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RRandom48.h"
#include "core/RScratchBuffer.h"
#include "core/RValueFormatting.h"
#include "dsp/generator/RGeneratorWork.h"
#include "dsp/generator/RSignalGenerator.h"
#include "dsp/spectral/RPitchDetector.h"

namespace {

constexpr int32_t N = RSignalGenerator::kTableLength;

// A uniform draw in [0, 1) from the shared generator, and its raw bits.
uint32_t DrawBits() { return RRandom48::Next(); }
double ToUniform(uint32_t k) { return k == 0xFFFFFFFFu ? 0.0 : k / 4294967295.0; }
double DrawUniform() { return ToUniform(DrawBits()); }

// The detector frame for a sample rate: the power of two nearest to fs * 256 / 3000 samples.
int32_t DetectorFrameSize(double fs)
{
    const int64_t f = std::llround(fs * 0.08533333333333333);
    int64_t g = 1;
    while (g < f)
        g <<= 1;
    if (f < 3)
        g = f;
    const int64_t size = std::llabs(g - f) < std::llabs(g / 2 - f) ? g : g / 2;
    // Rates of a few hertz would give no usable frame at all.
    return static_cast<int32_t>(std::max<int64_t>(size, 16));
}

// Scales a cycle to a peak of 1 when its peak is above the threshold.
void ScaleToPeakAbove(float* cycle, float threshold)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < N; ++i)
        peak = std::max(peak, std::fabs(cycle[i]));
    if (peak > threshold)
        for (int32_t i = 0; i < N; ++i)
            cycle[i] *= 1.0f / peak;
}

// The linear stretch of StretchPeriod read straight from a period longer than the buffer.
void StretchFromSource(const float* source, int32_t length, float* out)
{
    const double a = (length - 1) / 8191.0;
    out[0] = source[0];
    for (int32_t i = 1; i < N - 1; ++i) {
        const double t = i * a;
        const int32_t k = static_cast<int32_t>(t);
        out[i] = static_cast<float>(source[k] + (double(source[k + 1]) - source[k]) * (t - k));
    }
    out[N - 1] = source[length - 1];
}

}  // namespace

void RSignalGenerator::SetCustomSample(RSampleBuffer& sample)
{
    if (sample.GetLength() < 1 || sample.GetChannelCount() < 1)
        throw RException(RString(), RString("The specified sample is empty."), 0);
    sample.Resample(N, true, false);
    float* table = ShapeSettings.EditCustomSampleTable();
    std::memcpy(table, sample.GetChannel(0), sizeof(float) * N);
    ScaleToPeakAbove(table, 1.0f);
    ShapeSettings.CustomSample = true;
    NotifySettingsChanged();
}

void RSignalGenerator::ClearCustomSample()
{
    ShapeSettings.CustomSample = false;
    NotifySettingsChanged();
}

void RSignalGenerator::StretchPeriod(float* buffer, int32_t length)
{
    if (length == N || length <= 0)
        return;
    if (length == 1) {
        std::fill(buffer, buffer + N, buffer[0]);
        return;
    }
    const double a = (length - 1) / 8191.0;
    auto at = [&](int32_t i) {
        const double t = i * a;
        const int32_t k = static_cast<int32_t>(t);
        buffer[i] = static_cast<float>(buffer[k] + (double(buffer[k + 1]) - buffer[k]) * (t - k));
    };
    // Shrinking reads ahead of the write, growing behind it: the order keeps every read original.
    if (length < N) {
        buffer[N - 1] = buffer[length - 1];
        for (int32_t i = N - 2; i >= 1; --i)
            at(i);
    } else {
        for (int32_t i = 1; i <= N - 2; ++i)
            at(i);
        buffer[N - 1] = buffer[length - 1];
    }
}

void RSignalGenerator::ResamplePeriodCubic(const float* y, int32_t n, float* out, double step)
{
    for (int32_t i = 0; i < N; ++i) {
        const double t = i * step;
        const int64_t k = static_cast<int64_t>(t);
        const double f = t - static_cast<double>(k);
        const double a = y[(k + n - 1) % n];
        const double b = y[k % n];
        const double c = y[(k + 1) % n];
        const double d = y[(k + 2) % n];
        out[i] = static_cast<float>(b + f * 0.5 * (c - a) + f * f * (a - 2.5 * b + 2.0 * c - 0.5 * d) +
                                    f * f * f * (1.5 * (b - c) + 0.5 * (d - a)));
    }
}

void RSignalGenerator::AnalyzeSample()
{
    RLockGuard guard(Lock, true);
    const int32_t n = Sample.GetChannelCount() > 0 ? Sample.GetLength() : 0;
    if (n < N) {
        AnalysisMessage = RString("Sample was not loaded or is too short.");
        SampleAvailable = false;
        return;
    }
    const double fs = Sample.sampleRate;
    auto noPitch = [&] {
        AnalysisMessage = RString("Unable to detect the sample pitch.");
        SampleAvailable = false;
    };
    if (!(fs >= 1.0) || !std::isfinite(fs)) {
        noPitch();
        return;
    }
    // The stretch starts inside the sample even when it holds fewer than 16384 frames.
    const double position = std::clamp(std::isfinite(SamplePosition) ? SamplePosition : 0.0, 0.0, 1.0);
    const int32_t start = std::max(0, std::min(n - 16384, static_cast<int32_t>(n * position)));
    const float* x = Sample.GetChannel(0) + start;
    const int32_t r = n - start;

    double p = -1.0;
    {
        RPitchDetector detector;
        detector.analysis.minFrequency = 20.0;
        detector.analysis.SetFrequencyRange();
        detector.Configure(DetectorFrameSize(fs), detector.overlap, fs);
        detector.Reset();
        const int64_t second = std::min<int64_t>(std::llround(fs), r);
        detector.Process(x, static_cast<int32_t>(second > N ? second : N));
        p = detector.analysis.pitchFrequency;
    }
    if (!(p > 10.0)) {
        noPitch();
        return;
    }
    const double period = fs / p;
    const int32_t w = static_cast<int32_t>(std::min(period, double(N)));

    int32_t c = r;
    for (int32_t i = 1; i < r; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            c = i;
            break;
        }
    const float level = c < r ? x[c] : 0.0f;

    // Not the scratch pool's: a block this held would be missing for an audio thread meanwhile.
    std::vector<float> work(65536 / sizeof(float));
    float* sum = work.data();
    float* cut = sum + N;
    std::fill(sum, sum + N, 0.0f);
    std::fill(cut, cut + N, 0.0f);  // an unknown mode adds this silence, not old pool memory
    double weight = SampleAveraging;
    int32_t periods = 0;
    int32_t length = 0;
    while (weight > 0.1) {
        if (c + w - 1 >= r) {
            length = w - 2;
            break;
        }
        // A period ends at the next crossing of the level the first one started at.
        int32_t q = std::max(c + w - 2, c + 1);
        while (q < r - 1 && !(x[q - 1] < level && level <= x[q]))
            ++q;
        if (q >= r - 1) {
            length = q - c;
            break;
        }
        const int32_t cutLength = q - c;
        switch (DetectionMode) {
        case 0:
            // A period longer than the buffer is read straight from the sample.
            if (cutLength <= N) {
                std::memcpy(cut, x + c, sizeof(float) * cutLength);
                StretchPeriod(cut, cutLength);
            } else {
                StretchFromSource(x + c, cutLength, cut);
            }
            break;
        case 1:
            ResamplePeriodCubic(x + c, cutLength, cut, static_cast<float>(cutLength + level - 1.0f) / 8191.0);
            break;
        case 2:
            ResamplePeriodCubic(x + c, cutLength, cut, period / 8191.0);
            break;
        default:
            break;
        }
        const float scale = weight >= 1.0 ? 1.0f : static_cast<float>(weight);
        for (int32_t i = 0; i < N; ++i)
            sum[i] += scale * cut[i];
        length = cutLength;
        c = q;
        ++periods;
        weight -= 1.0;
    }
    ScaleToPeakAbove(sum, 0.0001f);
    AnalysisSample.Configure(1, fs, N, false);
    std::memcpy(AnalysisSample.GetChannel(0), sum, sizeof(float) * N);
    AnalyzeTable(sum, SampleMagnitudes, SamplePhases);

    RFormatter message(RTextRef("Sample was analyzed successfully.\nDetected pitch {0} Hz ({4}), length of a "
                                "period {1} samples ({2}), analyzed {3}"));
    message.AddDouble(p)
        .AddInteger(length)
        .AddString(FormatMilliseconds(length / fs))
        .AddString(FormatMilliseconds(double(length) * periods / fs))
        .AddString(FormatNoteAndCents(p));
    AnalysisMessage = message.GetText();
    SampleAvailable = true;
}

void RSignalGenerator::AnalyzeTable(const float* input, float* magnitudes, float* phases)
{
    // Off the audio thread (an editor's conversion), so off the scratch pool as well.
    std::vector<float> work(34816 / sizeof(float));
    float* spectrum = work.data();
    float* m = spectrum + N;
    float* phi = m + kGeneratorHarmonicCount;
    {
        RLockGuard guard(Lock, true);
        std::memcpy(spectrum, input, sizeof(float) * N);
        RGeneratorFFTScope fft;
        fft.Get().Forward(spectrum);
    }
    for (int32_t k = 0; k < kGeneratorHarmonicCount; ++k) {
        const float re = spectrum[2 + 2 * k];
        const float im = spectrum[3 + 2 * k];
        m[k] = std::sqrt(re * re + im * im);
        phi[k] = std::atan2(im, re);
    }
    if (Normalize) {
        const auto [lo, hi] = std::minmax_element(m, m + kGeneratorHarmonicCount);
        const float low = *lo, high = *hi;
        if (std::fabs(high - low) >= 1e-10f)
            for (int32_t k = 0; k < kGeneratorHarmonicCount; ++k)
                m[k] = (m[k] - low) * (1.0f / (high - low));
    } else {
        for (int32_t k = 0; k < kGeneratorHarmonicCount; ++k)
            m[k] = std::clamp(m[k] / 4096.0f, 0.0f, 1.0f);
    }
    for (int32_t k = 0; k < kGeneratorHarmonicCount; ++k) {
        const float magnitude = std::sqrt(m[k]);
        magnitudes[k] = magnitude;
        double phase = 0.0;
        if (magnitude > 0.001f) {
            phase = std::fmod(phi[k] + 7.853981633974483, 6.283185307179586) * 0.15915494309189535;
            if (phase >= 0.99999)
                phase = 0.0;
        }
        phases[k] = static_cast<float>(phase);
    }
    Mode = 1;
    HarmonicCount = kGeneratorHarmonicCount;
    ApplyPendingSettings();
    Update();
}

void RSignalGenerator::ConvertToHarmonics()
{
    if (Mode != 0)
        return;
    {
        const RTableRead read(*this);
        AnalyzeTable(read.GetTable(), PendingSpectrum.Magnitudes, PendingSpectrum.Phases);
    }
    ApplyPendingSettings();
    Mode = 1;
    ApplyPendingSettings();
    Update();
}

void RSignalGenerator::RandomizeAnalysis(double amount)
{
    RGeneratorAnalysisSettings& a = PendingSpectrum.AnalysisSettings;
    if (amount >= 0.9999999999) {
        a.Harmonicity = 2.0 * std::sqrt(DrawUniform()) - 1.0;
        const double slope = DrawUniform();
        a.Slope = 2.0 * slope * slope - 1.0;
        a.Fullness = DrawUniform();
        a.FundamentalMinimum = std::sqrt(DrawUniform());
        const uint32_t seed = DrawBits();
        Seed.store(seed == 0xFFFFFFFFu ? 0 : seed, std::memory_order_relaxed);
        a.Sharpen = DrawUniform() > 0.5 ? -1.0 : 2.0 * DrawUniform() - 1.0;
        for (double* setting : {&a.Noise, &a.Clean, &a.Compress, &a.Harmonize, &a.SampleRatio})
            *setting = DrawUniform() > 0.5 ? 0.0 : DrawUniform();
        return;
    }
    struct Step {
        double* setting;
        double low;
    };
    for (const Step& s : {Step{&a.Harmonicity, -1.0}, Step{&a.Slope, -1.0}, Step{&a.Fullness, 0.0},
                          Step{&a.FundamentalMinimum, 0.0}, Step{&a.Sharpen, -1.0}, Step{&a.Noise, 0.0},
                          Step{&a.Clean, 0.0}, Step{&a.Compress, 0.0}, Step{&a.Harmonize, 0.0},
                          Step{&a.SampleRatio, 0.0}}) {
        const uint32_t k = DrawBits();
        const double signedDraw = k == 0xFFFFFFFFu ? -1.0 : 2.0 * ToUniform(k) - 1.0;
        *s.setting = std::clamp(*s.setting + amount * signedDraw, s.low, 1.0);
    }
}

void RSignalGenerator::IntegrateTable(bool closeLoop)
{
    RLockGuard guard(Lock, true);
    // A second integration before the next render starts from the plain cycle again.
    if (ScaleChanged.load()) {
        ApplyPendingSettings();
        Update();
    }
    ScaleChanged.store(true);
    float* table = Table.load(std::memory_order_acquire);
    double sum = 0.0;
    for (int32_t i = 0; i < N; ++i) {
        sum += table[i];
        table[i] = static_cast<float>(sum);
    }
    NormalizeTable();
    if (closeLoop && std::fabs(table[N - 1] - table[N]) > 0.001f)
        for (int32_t i = 0; i < N / 2; ++i)
            table[N - 1 - i] = table[i] + (table[N - 1 - i] - table[i]) * (static_cast<float>(i) / 4096.0f);
}

void RSignalGenerator::NormalizeTable()
{
    RLockGuard guard(Lock, true);
    float* table = Table.load(std::memory_order_acquire);
    const auto [lo, hi] = std::minmax_element(table, table + N);
    const float low = *lo, high = *hi;
    for (int32_t i = 0; i < N; ++i)
        table[i] -= low;
    if (std::fabs(high - low) > 0.000001f)
        for (int32_t i = 0; i < N; ++i)
            table[i] = table[i] * (2.0f / (high - low)) - 1.0f;
    SetGuardEntries(table);
}
