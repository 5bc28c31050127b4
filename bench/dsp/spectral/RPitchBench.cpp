// Pitch detection and the spectral pitch shifter per 512-sample block at 48 kHz, beside raw
// FFTW transforms of the sizes they use, so the FFT share of each frame can be read off:
// the detector runs per hop a forward transform of N and a forward and inverse of 2N (the
// period estimate); the shifter a forward and an inverse of N.

#include "dsp/spectral/RPitchDetector.h"
#include "dsp/spectral/RSpectralPitchShifter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr int32_t kBlock = 512;

std::vector<float> Tone(double frequency, int32_t count)
{
    std::vector<float> v(count);
    for (int32_t i = 0; i < count; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / kRate));
    return v;
}

// Items are samples; the tone loops over a whole number of blocks.
void PitchDetector(benchmark::State& state)
{
    RPitchDetector detector;
    detector.analysis.detectionMode = static_cast<int32_t>(state.range(0));
    detector.Configure(4096, 0.875, kRate);
    const std::vector<float> tone = Tone(440, 64 * kBlock);
    int32_t position = 0;
    for (auto _ : state) {
        detector.Process(tone.data() + position, kBlock);
        position = (position + kBlock) % static_cast<int32_t>(tone.size());
    }
    benchmark::DoNotOptimize(detector.analysis.pitchFrequency);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void PitchShifter(benchmark::State& state)
{
    RSpectralPitchShifter shifter;
    shifter.frameSize = static_cast<int32_t>(state.range(0));
    shifter.SetSampleRate(kRate);
    shifter.pitchRatio = 1.5;
    shifter.detectPitch = state.range(1) != 0;
    const std::vector<float> tone = Tone(220, 64 * kBlock);
    std::vector<float> out(kBlock);
    int32_t position = 0;
    for (auto _ : state) {
        shifter.Process(tone.data() + position, out.data(), kBlock);
        position = (position + kBlock) % static_cast<int32_t>(tone.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// One real forward and one inverse transform of n floats with FFTW's own planner.
void RawFFTWRoundTrip(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* data = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, data, spectrum, FFTW_ESTIMATE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, data, FFTW_ESTIMATE);
    const std::vector<float> tone = Tone(440, n);
    std::copy(tone.begin(), tone.end(), data);
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(data);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(data);
}

// Mode 0 (period tracking) and 1 (harmonic product), 4096 / 0.875 on a 440 Hz tone.
BENCHMARK(PitchDetector)->Arg(0)->Arg(1);
// Frames 1024 and 4096, without and with pitch detection.
BENCHMARK(PitchShifter)->Args({1024, 0})->Args({4096, 0})->Args({1024, 1})->Args({4096, 1});
BENCHMARK(RawFFTWRoundTrip)->Arg(1024)->Arg(2048)->Arg(4096)->Arg(8192);

}  // namespace
