// The generator's per-sample read against a plain array lerp, the renders an owner may run on
// the audio thread after a change (every mode-0 stage at once, and 256 harmonics), the
// editor-thread sample analysis, and the store of a custom sample (its 24-bit FLAC block) saved
// and loaded.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/generator/RSignalGenerator.h"
#include "io/RXmlElement.h"

namespace {

constexpr int32_t kBlock = 512;

void ValueAtBlock(benchmark::State& state)
{
    RSignalGenerator generator;
    std::vector<float> out(kBlock);
    double phase = 0.0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; ++i) {
            out[i] = static_cast<float>(generator.ValueAt(phase));
            phase += 0.000731;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(ValueAtBlock);

// The floor: one multiply, truncation and lerp into a plain array of one cycle plus a guard.
void PlainArrayLerpBlock(benchmark::State& state)
{
    std::vector<float> table(8193, 0.5f);
    std::vector<float> out(kBlock);
    double phase = 0.0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; ++i) {
            const double p = phase * 8192.0;
            const int32_t j = static_cast<int32_t>(p);
            const float f = static_cast<float>(p - j);
            const float* t = table.data() + (j & 8191);
            out[i] = t[0] + (t[1] - t[0]) * f;
            phase += 0.000731;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(PlainArrayLerpBlock);

void RenderShapeEveryStage(benchmark::State& state)
{
    RSignalGenerator generator;
    RGeneratorSynthesisSettings& s = generator.ActiveSettings;
    RGeneratorShapeSettings& shape = generator.ShapeSettings;
    s.ShapeValue = 6.4;
    s.EnvelopeDepth = 0.3;
    s.StepDepth = 0.3;
    shape.StepTypes[1] = 11;
    shape.CustomSample = true;
    s.CustomSampleDepth = 0.2;
    s.Phase = 0.1;
    s.Skew = 0.4;
    s.FullSkew = 0.2;
    s.Halve = 0.3;
    for (double& level : s.HarmonicLevels)
        level = 0.1;
    shape.TransformEnable = true;
    shape.AmplitudeTransformEnable = true;
    s.Smoothness = static_cast<double>(state.range(0)) / 256.0;
    s.PostEnable = true;
    generator.Invert = true;
    std::vector<float> out(RSignalGenerator::kTableLength);
    for (auto _ : state) {
        generator.RenderShape(out.data(), s, true);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(RenderShapeEveryStage)->Arg(16)->Arg(128);  // smoothing radius: direct, FFT

void RenderHarmonics256(benchmark::State& state)
{
    RSignalGenerator generator;
    generator.HarmonicCount = 256;
    generator.Seed = 7;
    RGeneratorSpectrum spectrum;
    generator.GenerateSpectrum(spectrum);
    std::vector<float> out(RSignalGenerator::kTableLength);
    for (auto _ : state) {
        generator.RenderHarmonics(out.data(), spectrum, true);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(RenderHarmonics256);

// The editor's sample analysis of one second of a 440 Hz tone at 48 kHz, averaging 4 periods:
// pitch detection, the cubic cuts and the harmonic analysis with its render.
void AnalyzeSampleOneSecond(benchmark::State& state)
{
    RSignalGenerator generator;
    generator.Sample.SetSize(1, 48000);
    for (int32_t i = 0; i < 48000; ++i)
        generator.Sample.GetChannel(0)[i] = static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    generator.SampleAveraging = 4.0;
    for (auto _ : state) {
        generator.AnalyzeSample();
        benchmark::DoNotOptimize(generator.SampleMagnitudes);
    }
}
BENCHMARK(AnalyzeSampleOneSecond)->Unit(benchmark::kMillisecond);

// A generator with a custom sample saved into a settings element and loaded back: the FLAC
// encode, the decode and the reader's conversion to the writer's scale (items = tables).
void CustomSampleSaveAndLoad(benchmark::State& state)
{
    RSignalGenerator generator;
    generator.ShapeSettings.CustomSample = true;
    for (int32_t i = 0; i < RSignalGenerator::kTableLength; ++i)
        generator.ShapeSettings.EditCustomSampleTable()[i] = static_cast<float>(std::sin(0.0123 * i) * 0.9);
    RSignalGenerator loaded;
    for (auto _ : state) {
        RXmlElement element("Signal");
        generator.Store(RStorer{1, &element});
        loaded.Store(RStorer{0, &element});
        benchmark::DoNotOptimize(loaded.ShapeSettings.GetCustomSampleTable());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CustomSampleSaveAndLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
