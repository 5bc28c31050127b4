// The data views' costs: one audio block (2 x 512 samples) fed into a level curve and a
// gain-reduction curve with a history; a 10 s stereo waveform drawn into 1000 x 200 (the envelope
// path); and a sonogram of 10 s at 48 kHz into 1000 x 256, on eight jobs against one.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "gui/draw/RSampleBufferDrawing.h"
#include "io/audio/RSampleBuffer.h"
#include "plugin/RTimeGraphCurve.h"

namespace {

// A graph of 480 samples per history point (10 ms at 48 kHz), 48 dB deep.
class RBenchGraph : public RTimeGraphInterface {
public:
    int32_t GetSamplesPerPoint() const override { return 480; }
    double GetDecibelRange() const override { return 48.0; }
    bool IsStatic() const override { return false; }
    void ReportWritePosition(int32_t) override {}
    void AddFeed(RTimeGraphCurve*) override {}
    void AddBarMeter(RGraphItem*) override {}
    void AddCurveMeter(RGraphItem*) override {}
    bool IsBarMeterActive(const RGraphItem*) const override { return true; }
    bool IsCurveMeterActive(const RGraphItem*) const override { return true; }
    int32_t GetMaxChannelCount() const override { return 8; }
};

void FillStereo(RSampleBuffer& buffer, int32_t length)
{
    buffer.SetSize(2, length);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (int32_t i = 0; i < length; ++i) {
        const double t = double(i) / 48000.0;
        buffer.GetChannel(0)[i] = float(0.8 * std::sin(2 * M_PI * (200.0 + 400.0 * t) * t)) + noise(rng);
        buffer.GetChannel(1)[i] = float(0.5 * std::sin(2 * M_PI * 3.0 * t));
    }
    buffer.sampleRate = 48000.0;
}

void BM_FeedLevelAndGainReductionCurves(benchmark::State& state)
{
    RBenchGraph graph;
    RLevelCurve level;
    RGainReductionCurve reduction;
    reduction.restValue = 1.0f;
    for (RTimeGraphCurve* curve :
         {static_cast<RTimeGraphCurve*>(&level), static_cast<RTimeGraphCurve*>(&reduction)}) {
        curve->SetGraph(&graph);
        curve->Configure(2, 48000.0);
        curve->ResizeHistory(1000);
    }
    std::vector<float> left(512), right(512), gainLeft(512), gainRight(512);
    for (int32_t i = 0; i < 512; ++i) {
        left[i] = float(std::sin(0.05 * i));
        right[i] = float(std::cos(0.03 * i));
        gainLeft[i] = 0.5f + 0.4f * float(std::sin(0.01 * i));
        gainRight[i] = 0.7f;
    }
    const float* audio[2] = {left.data(), right.data()};
    const float* gains[2] = {gainLeft.data(), gainRight.data()};
    for (auto _ : state) {
        level.Feed(audio, 512, 2);
        reduction.Feed(gains, 512, 2);
        benchmark::DoNotOptimize(level.GetLevel() + reduction.GetLevel());
    }
    state.SetItemsProcessed(state.iterations() * 2 * 512);
}
BENCHMARK(BM_FeedLevelAndGainReductionCurves)
    ->Name("feed 2 x 512 samples into a level curve and a gain-reduction curve");

void BM_Waveform(benchmark::State& state)
{
    RSampleBuffer buffer;
    FillStereo(buffer, 480000);
    RBitmap bitmap(1000, 200);
    const RColor even = RColor::FromRGB(90, 200, 255, 255), odd = RColor::FromRGB(255, 170, 60, 200);
    for (auto _ : state) {
        bitmap.Fill(RColor());
        DrawWaveform(buffer, bitmap, false, 0, buffer.GetLength() - 1, -1.0, 1.0, &even, &odd, 0);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(BM_Waveform)->Name("render a 10 s stereo waveform into 1000 x 200")->Unit(benchmark::kMillisecond);

void BM_Sonogram(benchmark::State& state)
{
    RSampleBuffer buffer;
    FillStereo(buffer, 480000);
    RBitmap bitmap(1000, 256);
    RSonogramSettings settings;
    settings.last = buffer.GetLength() - 1;
    // Eight jobs: the count for nine hardware threads; one job for one.
    settings.CreateJobs(state.range(0) == 8 ? 9 : 1);
    DrawSonogram(settings, buffer, bitmap);  // plans and buffers made once, as in the editor
    for (auto _ : state) {
        DrawSonogram(settings, buffer, bitmap);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
}
BENCHMARK(BM_Sonogram)
    ->Name("sonogram of 10 s at 48 kHz with 8 threads")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Sonogram)
    ->Name("sonogram of 10 s at 48 kHz with 1 thread")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
