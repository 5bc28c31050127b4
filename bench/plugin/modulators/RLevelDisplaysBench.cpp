// The modulator level displays on the audio thread: one 512-sample block of 8 channels fed into
// a dB level curve (peak per channel) and into a range history through its time-graph item
// (items = samples).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plugin/modulators/RLevelDisplays.h"

namespace {

constexpr int32_t kChannels = 8;
constexpr int32_t kBlock = 512;

std::vector<float> MakeBlock()
{
    std::vector<float> block(kChannels * kBlock);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.8f * std::sin(0.013f * static_cast<float>(i));
    return block;
}

void BM_LevelCurveFeedSamples(benchmark::State& state)
{
    const std::vector<float> block = MakeBlock();
    RDecibelLevelCurve curve;
    curve.Setup(kChannels, 100.0);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < kChannels; ++c)
            curve.FeedSamples(c, block.data() + c * kBlock, kBlock);
        benchmark::DoNotOptimize(curve.GetLevel());
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}
BENCHMARK(BM_LevelCurveFeedSamples);

void BM_RangeItemFeedSamples(benchmark::State& state)
{
    const std::vector<float> block = MakeBlock();
    RRangeMeterItem item;
    item.Create(RString(u"Source"), RString(u"Meter"));
    item.Attach();
    item.SetFed(true);
    for (auto _ : state)
    {
        for (int32_t c = 0; c < kChannels; ++c)
            item.FeedSamples(c, block.data() + c * kBlock, kBlock);
        benchmark::DoNotOptimize(item.GetHistory()->GetSecondLevel());
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlock);
}
BENCHMARK(BM_RangeItemFeedSamples);

}  // namespace
