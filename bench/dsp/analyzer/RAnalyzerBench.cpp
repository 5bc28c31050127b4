// The analyzer's per-frame costs: Gaussian smoothing on both paths and by the smoother's choice
// around the half-widths where the FFT path becomes the cheaper one, the read-out of one channel, the default
// display chain and the caption layout of a 1-dB scale.

#include "dsp/analyzer/RGaussianSmoother.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "dsp/analyzer/RSpectrumCurveSettings.h"
#include "gui/editors/RGraphAxis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> RandomCurve(int n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(1e-4f, 1.0f);
    std::vector<float> values(static_cast<size_t>(n));
    for (float& v : values)
        v = uniform(random);
    return values;
}

// Arguments: point count, half-width, path (0 the smoother's choice, 1 through FFTs, 2 direct).
// The choice should cost the smaller of the other two: the switch lies at L = 66 for 1024
// points, 54 for 256 and 84 for 8192.
void SmoothAverage(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    RGaussianSmoother smoother(0);
    smoother.Configure(static_cast<double>(state.range(1)), 0.0);
    const std::vector<float> input = RandomCurve(count);
    std::vector<float> out(static_cast<size_t>(count));
    RGaussianSmoother::ForcePathForTesting(static_cast<int32_t>(state.range(2)));
    for (auto _ : state) {
        smoother.SmoothAverage(input.data(), out.data(), count, true);
        benchmark::DoNotOptimize(out.data());
    }
    RGaussianSmoother::ForcePathForTesting(0);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SmoothAverage)
    ->ArgNames({"n", "L", "path"})
    ->ArgsProduct({{1024}, {20, 31, 52, 65, 66, 200}, {0, 1, 2}})
    ->ArgsProduct({{256, 8192}, {31, 54, 84, 200}, {0, 1, 2}});

// A log-spaced point map from 20 Hz to 20 kHz at 48 kHz, as the set-up would make it.
void FillMapper(RSpectrumPointMapper& mapper, int fftSize, int first, int points, double decimation)
{
    const double binHz = 48000.0 / decimation / fftSize;
    std::vector<float> positions(points), frequencies(points);
    int interpolated = points;
    for (int i = 0; i < points; ++i) {
        const double f = 20.0 * std::pow(1000.0, (first + i) / 1023.0);
        frequencies[i] = static_cast<float>(f);
        positions[i] = static_cast<float>(std::min(f / binHz, fftSize / 2 - 2.0));
        if (interpolated == points && i > 0 && positions[i] - positions[i - 1] >= 1.0f)
            interpolated = i;
    }
    mapper.SetTables(frequencies.data(), positions.data(), points, interpolated, fftSize / 2);
}

// Arguments: FFT size, five bands.
void GetChannelCurve(benchmark::State& state)
{
    const int fftSize = static_cast<int>(state.range(0));
    const bool fiveBands = state.range(1) != 0;
    RSpectrumAnalyzer analyzer;
    analyzer.PrepareBuffers(fftSize);
    FillMapper(analyzer.FullMapper, fftSize, 0, 1024, 1.0);
    for (int b = 0; b < 5; ++b)
        FillMapper(analyzer.BandMappers[b], fftSize, analyzer.BandFirst[b],
                   analyzer.BandLast[b] - analyzer.BandFirst[b] + 1, std::pow(2.0, b));
    analyzer.SourceA.MultiResolution = fiveBands;
    const std::vector<float> spectrum = RandomCurve(fftSize / 2);
    for (int b = 0; b < (fiveBands ? 5 : 1); ++b)
        analyzer.SourceA.SetBandAnalyzer(0, b, fftSize / 2)->Magnitudes = spectrum;
    std::vector<float> curve(1024);
    for (auto _ : state) {
        analyzer.GetChannelCurve(analyzer.SourceA, curve.data(), 0, 0.0);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(GetChannelCurve)->ArgNames({"fft", "bands"})->Args({4096, 0})->Args({2048, 1});

// The analyzer's default chain: Slope 3, one smoother of 51.2 points.
void DefaultDisplayChain(benchmark::State& state)
{
    RSpectrumAnalyzer analyzer;
    RSpectrumCurveSettings settings;
    analyzer.BindCurveSettings(settings, true);
    const std::vector<float> input = RandomCurve(1024);
    std::vector<float> curve(1024);
    for (auto _ : state) {
        curve = input;
        settings.Process(curve.data());
        ToDecibels(curve.data());
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(DefaultDisplayChain);

class FixedMeasurer : public RCaptionMeasurer {
public:
    void MeasureCaption(const RControlContent& caption, int32_t, int32_t& width, int32_t& height) override
    {
        width = 6 * caption.GetText().GetLength();
        height = 12;
    }
};

// Argument: zoomed (a fifth of the axis) or whole.
void LayoutDecibelMarks(benchmark::State& state)
{
    RDecibelAxis axis(0);
    FixedMeasurer measurer;
    const bool zoomed = state.range(0) != 0;
    for (auto _ : state) {
        RGraphAxisLayout layout;
        axis.LayoutMarks(measurer, RRect{0, 0, 999, 15}, 1, layout, RGraphAxisOptions{},
                         zoomed ? 0.6 : 0.0, zoomed ? 0.8 : 1.0, -1);
        benchmark::DoNotOptimize(layout.PlacedMarks.data());
    }
}
BENCHMARK(LayoutDecibelMarks)->ArgName("zoomed")->Arg(0)->Arg(1);

}  // namespace
