// The analyzer's set-up for a sample rate (decimation, FFT size, window, point maps, prefilter),
// its feed into the sources' frames and the four spectrum statistics.

#include "dsp/analyzer/RSpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "support/RAllocationCounter.h"

namespace {

std::vector<float> Sine(double frequency, double rate, int32_t length, float amplitude = 0.5f)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * i / rate));
    return x;
}

void FeedMono(RSpectrumAnalyzer& analyzer, const std::vector<float>& x, int32_t block)
{
    for (size_t done = 0; done < x.size(); done += static_cast<size_t>(block))
    {
        const float* channel = x.data() + done;
        analyzer.FeedInput(&channel, &channel, std::min<int32_t>(block, static_cast<int32_t>(x.size() - done)), 1);
    }
}

// An analyzer fed from its input alone, analysing while hidden.
void SetUpHidden(RSpectrumAnalyzer& analyzer, double rate)
{
    analyzer.Flags = 0x04;
    analyzer.Source = 0;
    analyzer.EnableWhenHidden = true;
    analyzer.Setup(rate, true);
}

}  // namespace

TEST(RSpectrumAnalyzerFeedTest, SetupDerivesDecimationFFTWindowAndMaps)
{
    struct Case
    {
        double rate;
        int32_t decimation;
    };
    const Case cases[] = {{44100, 1}, {96000, 1}, {100000, 1}, {120000, 2},
                          {176400, 2}, {192000, 2}, {352800, 4}, {384000, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        RSpectrumAnalyzer analyzer;
        analyzer.Setup(c.rate, true);
        EXPECT_EQ(analyzer.Decimation, c.decimation);
        EXPECT_DOUBLE_EQ(analyzer.AnalysisSampleRate, c.rate / c.decimation);
    }

    RSpectrumAnalyzer analyzer;
    analyzer.TimeResolution = 1.0;
    analyzer.Setup(48000, true);
    EXPECT_EQ(analyzer.Fft.size, 4096);
    EXPECT_EQ(analyzer.AnalysisWindow.Size(), 960);  // 20 ms
    EXPECT_NEAR(analyzer.MagnitudeScale * analyzer.AnalysisWindow.sum, 1.0, 1e-6);
    analyzer.TimeResolution = 0.0;
    analyzer.Setup(48000, true);
    EXPECT_EQ(analyzer.AnalysisWindow.Size(), 4096);
    analyzer.SuperResolution = true;
    analyzer.Setup(48000, true);
    EXPECT_EQ(analyzer.Fft.size, 2048);

    // The 1024-point axis and the bands' axes on it.
    ASSERT_EQ(analyzer.FullMapper.GetPointCount(), 1024);
    for (const int32_t i : {0, 1, 511, 1023})
        EXPECT_FLOAT_EQ(analyzer.FullMapper.GetFrequencies()[i],
                        static_cast<float>(std::pow(10.0, std::log10(20.0) + i * 3.0 / 1023)));
    const int32_t counts[5] = {411, 411, 411, 409, 204};
    for (int32_t s = 0; s < 5; ++s)
    {
        EXPECT_EQ(analyzer.BandMappers[s].GetPointCount(), counts[s]);
        EXPECT_FLOAT_EQ(analyzer.BandMappers[s].GetFrequencies()[0],
                        analyzer.FullMapper.GetFrequencies()[analyzer.BandFirst[s]]);
    }
    // Bin positions at the analysis rate: 1 kHz in a 2048-point FFT at 48 kHz lies at 42.67.
    const RSpectrumPointMapper& full = analyzer.FullMapper;
    for (int32_t i = 0; i < 1024; ++i)
        EXPECT_NEAR(full.GetPositions()[i], full.GetFrequencies()[i] * 2048.0 / 48000.0, 1e-3);

    // Depth 0: the prefilter is on with unity gains.
    analyzer.Depth = 0.0;
    analyzer.Setup(48000, true);
    EXPECT_TRUE(analyzer.PrefilterActive);
    EXPECT_FLOAT_EQ(analyzer.PrefilterWeighting[500], 1.0f);
}

TEST(RSpectrumAnalyzerFeedTest, StatisticsFollowTheirKinds)
{
    std::vector<float> a(4, 1.0f), b(4, 3.0f), silent(4, -20.0f);
    RSpectrumBandAnalyzer mean(4, 0), loud(4, 1), fall(4, 2), peak(4, 3);
    mean.Setup(2, 8, 10.0);
    EXPECT_FLOAT_EQ(mean.Magnitudes[0], 1.0f) << "before any frame";
    EXPECT_FLOAT_EQ(fall.Magnitudes[0], -400.0f);
    for (RSpectrumBandAnalyzer* s : {&mean, &loud, &fall, &peak})
    {
        s->Setup(2, 8, 10.0);
        s->Push(b.data());
        s->Push(a.data());
        s->Push(a.data());
        s->Push(silent.data());
    }
    EXPECT_FLOAT_EQ(mean.Magnitudes[2], -9.5f);      // the last two frames
    EXPECT_FLOAT_EQ(loud.Magnitudes[2], 5.0f / 3);   // the silent frame left out
    EXPECT_FLOAT_EQ(fall.Magnitudes[2], 3.0f - 0.3f);  // falls by 1/r per frame after the 3
    EXPECT_FLOAT_EQ(peak.Magnitudes[2], 3.0f);
    peak.Reset();
    EXPECT_FLOAT_EQ(peak.Magnitudes[0], -400.0f);
}

TEST(RSpectrumAnalyzerFeedTest, FeedFindsASineAndCostsNothingWhileNobodyLooks)
{
    RSpectrumAnalyzer analyzer;
    SetUpHidden(analyzer, 48000);
    FeedMono(analyzer, Sine(1000, 48000, 20000), 333);
    const RSpectrumBandAnalyzer* mean = analyzer.SourceA.GetBandAnalyzer(0, 0);
    ASSERT_NE(mean, nullptr);
    const auto& m = mean->Magnitudes;
    const auto top = std::max_element(m.begin(), m.end()) - m.begin();
    EXPECT_EQ(top, 85);  // 1000 Hz / (48000 / 4096)
    // Logarithmic magnitudes of a 0.5 sine: ln(0.25) at the peak, within the window's spread.
    EXPECT_NEAR(m[static_cast<size_t>(top)], std::log(0.25), 0.5);

    // Frozen and not hidden-enabled: nothing reaches the sources, and nothing is allocated.
    RSpectrumAnalyzer frozen;
    SetUpHidden(frozen, 48000);
    frozen.EnableWhenHidden = false;
    frozen.AttachedDisplays = 1;
    frozen.Freeze = true;
    const std::vector<float> x = Sine(1000, 48000, 8192);
    RTest::RAllocationCounter counter;
    FeedMono(frozen, x, 512);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_FLOAT_EQ(frozen.SourceA.GetBandAnalyzer(0, 0)->Magnitudes[85], 1.0f);
    EXPECT_EQ(frozen.SourceA.Frames[0].fill, 0);

    // A steady feed allocates nothing either.
    counter.Reset();
    FeedMono(analyzer, x, 512);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RSpectrumAnalyzerFeedTest, DecimationKeepsItsPhaseAcrossBlocks)
{
    // At 192 kHz every second sample goes on: blocks of 3 must give what one long block gives.
    const std::vector<float> x = Sine(3000, 192000, 40000);
    RSpectrumAnalyzer whole, pieces;
    for (RSpectrumAnalyzer* a : {&whole, &pieces})
    {
        a->ChannelEnabled[3] = true;  // the maximum
        SetUpHidden(*a, 192000);
        ASSERT_EQ(a->Decimation, 2);
    }
    FeedMono(whole, x, 40000);
    FeedMono(pieces, x, 3);
    const auto& expected = whole.SourceA.GetBandAnalyzer(3, 0)->Magnitudes;
    const auto& got = pieces.SourceA.GetBandAnalyzer(3, 0)->Magnitudes;
    ASSERT_EQ(expected.size(), got.size());
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR(got[k], expected[k], 1e-3) << "bin " << k;
    EXPECT_EQ(whole.SourceA.Frames[0].fill, pieces.SourceA.Frames[0].fill);
}

TEST(RSpectrumAnalyzerFeedTest, ChannelModesAndSourcesRouteTheAudio)
{
    const std::vector<float> left = Sine(1000, 48000, 8192), right = Sine(4000, 48000, 8192);
    const float* stereo[2] = {left.data(), right.data()};
    auto peakBin = [](const RSpectrumSource& source) {
        const auto& m = source.GetBandAnalyzer(0, 0)->Magnitudes;
        return std::max_element(m.begin(), m.end()) - m.begin();
    };
    // "Left and right" with a single source: left into A, right into B.
    RSpectrumAnalyzer split;
    split.AnalyzerChannelMode = 3;
    SetUpHidden(split, 48000);
    split.FeedInput(stereo, stereo, 8192, 2);
    EXPECT_EQ(peakBin(split.SourceA), 85);  // 1000 Hz in bins of 48000 / 4096 Hz
    EXPECT_EQ(peakBin(split.SourceB), 341);
}

TEST(RSpectrumAnalyzerFeedTest, PeakEmphasisLowersEverythingButClearPeaks)
{
    RSpectrumAnalyzer analyzer;
    analyzer.ChannelEnabled[3] = true;  // the maximum shows what one spectrum left
    analyzer.FFTSizePow = 6;
    analyzer.LogAveraging = false;
    SetUpHidden(analyzer, 48000);
    analyzer.MagnitudeScale = 1.0f;
    analyzer.PeakDetection = 0.5;
    analyzer.PeakDetectionThreshold = -40.0;
    // Packed spectrum of 64 points: a clear peak at bin 10, a rising edge at bin 20 whose value
    // equals the threshold (a peak only above it), a floor elsewhere.
    std::vector<float> spectrum(64, 0.0f);
    for (int32_t k = 0; k < 32; ++k)
        spectrum[2 * k] = 0.001f;
    const float shape[5] = {0.2f, 0.5f, 1.0f, 0.5f, 0.2f};
    for (int32_t i = 0; i < 5; ++i)
        spectrum[2 * (8 + i)] = shape[i];
    const float edge[5] = {0.002f, 0.005f, 0.01f, 0.005f, 0.002f};
    for (int32_t i = 0; i < 5; ++i)
        spectrum[2 * (18 + i)] = edge[i];
    analyzer.PostProcessSpectrum(analyzer.SourceA, spectrum.data(), 0);
    const auto& m = analyzer.SourceA.GetBandAnalyzer(3, 0)->Magnitudes;
    // The factor is 10^(-6 p): 2^(-19.93 p), 60 dB of magnitude at p = 0.5.
    const float lowered = static_cast<float>(std::exp2(-19.931568569324174 * 0.5));
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_NEAR(m[9], 0.5f * lowered, 1e-9);
    EXPECT_NEAR(m[20], 0.01f * lowered, 1e-10) << "at the threshold: not a kept peak";
    EXPECT_NEAR(m[30], 0.001f * lowered, 1e-11);
}

// The set-up decides which curves the displays show and how: source B's curves only for two
// signals, the shown filled layers numbered in drawing order, extra sources with their own
// layers, the level scale rebuilt only when its span changes.
TEST(RSpectrumAnalyzerFeedTest, TheSetUpDecidesWhatTheDisplaysShow)
{
    RSpectrumAnalyzer analyzer;
    analyzer.Flags = 0x04;  // the input is offered
    analyzer.Source = 0;    // the input alone: one signal
    analyzer.ChannelEnabled[2] = true;
    analyzer.Alpha = 0.5f;
    analyzer.SonogramAlpha = 0.5f;
    RSpectrumSource& third = analyzer.AddExtraSource(2);
    RSpectrumSource& every = analyzer.AddExtraSource(-1);
    analyzer.Setup(48000, true);

    using Look = RSpectrumAnalyzer::RLayerLook;
    const auto shown = [&analyzer](int32_t source) {
        std::vector<bool> flags;
        for (const Look& look : analyzer.ChannelLooks[source])
            flags.push_back(look.Shown);
        return flags;
    };
    EXPECT_EQ(shown(0), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(shown(1), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(analyzer.ChannelLooks[0][0].FillOrder, 0);
    EXPECT_EQ(analyzer.ChannelLooks[0][2].FillOrder, 1);
    EXPECT_EQ(analyzer.ChannelLooks[0][1].FillOrder, -1);
    EXPECT_FLOAT_EQ(analyzer.ChannelLooks[0][2].Alpha, 0.5f);
    EXPECT_EQ(analyzer.ChannelLooks[0][2].Color1, analyzer.ChannelDisplays[2].Color1);
    EXPECT_FLOAT_EQ(analyzer.SonogramLook.Alpha, 0.25f);
    EXPECT_FALSE(analyzer.SonogramLook.Shown);
    EXPECT_FALSE(analyzer.ComparisonLook.Shown);
    // Extra sources analyse their own layer, or all four.
    for (int32_t k = 0; k < RSpectrumAnalyzer::kChannels; ++k)
    {
        EXPECT_EQ(third.GetBandAnalyzer(k, 0) != nullptr, k == 2) << k;
        EXPECT_NE(every.GetBandAnalyzer(k, 0), nullptr) << k;
    }
    EXPECT_TRUE(analyzer.ExtraSources[0].Look.Shown);
    EXPECT_EQ(analyzer.ExtraSources[0].Look.FillOrder, 2);

    // Two signals ("Left and right", or a source against another) show source B's curves too,
    // drawn after the same layer of source A; an unfilled layer takes no number.
    for (const auto& [mode, source] : {std::pair{3, 0}, std::pair{2, 3}})
    {
        SCOPED_TRACE(testing::Message() << "channel mode " << mode << ", source " << source);
        analyzer.AnalyzerChannelMode = mode;
        analyzer.Source = source;
        analyzer.ChannelDisplays[2].Fill = 0.0f;
        analyzer.Setup(48000, true);
        EXPECT_EQ(shown(1), (std::vector<bool>{true, false, true, false}));
        EXPECT_EQ(analyzer.ChannelLooks[0][0].FillOrder, 0);
        EXPECT_EQ(analyzer.ChannelLooks[1][0].FillOrder, 1);
        EXPECT_EQ(analyzer.ChannelLooks[0][2].FillOrder, -1);
        EXPECT_EQ(analyzer.ChannelLooks[1][2].FillOrder, -1);
    }

    // The level scale follows "ResolutiondB" and is rebuilt only when it changes; every set-up
    // asks the displays to refresh.
    const int32_t builds = analyzer.LevelAxisBuilds;
    const int32_t refreshes = analyzer.DisplayRefreshes.load();
    EXPECT_EQ(analyzer.LevelAxisResolution, analyzer.ResolutiondB);
    analyzer.Setup(48000, true);
    EXPECT_EQ(analyzer.LevelAxisBuilds, builds);
    analyzer.ResolutiondB = -90;
    analyzer.Setup(48000, true);
    EXPECT_EQ(analyzer.LevelAxisBuilds, builds + 1);
    EXPECT_EQ(analyzer.LevelAxisResolution, -90);
    EXPECT_EQ(analyzer.DisplayRefreshes.load(), refreshes + 2);

    // Switched off: nothing shown; the comparison and sonogram follow their own switches.
    analyzer.Enabled = false;
    analyzer.ComparisonEnable = true;
    analyzer.SonogramEnabled = true;
    analyzer.Setup(48000, true);
    EXPECT_EQ(shown(0), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(analyzer.ExtraSources[1].Look.Shown);
    EXPECT_TRUE(analyzer.ComparisonLook.Shown);
    EXPECT_EQ(analyzer.ComparisonLook.FillOrder, 0);
    EXPECT_TRUE(analyzer.SonogramLook.Shown);
    const int32_t clears = analyzer.SonogramClears;
    analyzer.SonogramEnabled = false;
    analyzer.Setup(48000, true);
    EXPECT_EQ(analyzer.SonogramClears, clears + 1);
}

TEST(RSpectrumAnalyzerFeedTest, OneBlockOfAllSignalsTakesTheRouteOfTheSourceChoice)
{
    // Input 1000 Hz, side chain 4000 Hz, output 8000 Hz: bins 85, 341 and 683 of 48000 / 4096 Hz.
    const std::vector<float> input = Sine(1000, 48000, 8192), side = Sine(4000, 48000, 8192),
                             output = Sine(8000, 48000, 8192);
    const float* in[1] = {input.data()};
    const float* sc[1] = {side.data()};
    const float* out[1] = {output.data()};
    auto peakBin = [](const RSpectrumSource& source) -> long {
        if (source.Frames[0].fill == 0 && source.GetBandAnalyzer(0, 0)->Magnitudes[85] == 1.0f)
            return -1;  // nothing arrived
        const auto& m = source.GetBandAnalyzer(0, 0)->Magnitudes;
        return std::max_element(m.begin(), m.end()) - m.begin();
    };
    struct Case {
        uint8_t flags;
        int32_t source;
        long a, b;  // peak bins of curve 0 (or the single curve) and curve 1; -1 nothing
    };
    const Case cases[] = {
        {0x06, 0, 85, -1},   {0x06, 1, 683, -1},  {0x06, 2, 341, -1},  {0x06, 3, 85, 683},
        {0x06, 4, 85, 341},  {0x06, 5, 683, 341}, {0x04, 2, 85, 683},  {0x04, 1, 683, -1},
        {0x02, 2, 683, 341}, {0x02, 1, 341, -1},  {0x00, 4, 683, -1},
        // A choice outside the route table adds nothing.
        {0x06, 17, -1, -1},  {0x06, -1, -1, -1},  {0x04, 6, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " source " << c.source);
        RSpectrumAnalyzer analyzer;
        analyzer.AnalyzerChannelMode = 0;
        SetUpHidden(analyzer, 48000);
        analyzer.Flags = c.flags;
        analyzer.Source = c.source;
        analyzer.FeedAudio(in, sc, out, 8192, 1);
        EXPECT_EQ(peakBin(analyzer.SourceA), c.a);
        EXPECT_EQ(peakBin(analyzer.SourceB), c.b);
    }
}

TEST(RSpectrumAnalyzerFeedTest, TheBlockFeedWaitsForNobodyAndFeedsOnlyWhatIsLookedAt)
{
    const std::vector<float> x = Sine(1000, 48000, 8192);
    const float* channel[1] = {x.data()};
    RSpectrumAnalyzer analyzer;
    SetUpHidden(analyzer, 48000);
    analyzer.Flags = 0x04;
    analyzer.Source = 0;

    // Without displays and without "EnableWhenHidden" the block is not taken.
    analyzer.EnableWhenHidden = false;
    analyzer.FeedAudio(channel, channel, channel, 8192, 1);
    EXPECT_EQ(analyzer.SourceA.Frames[0].fill, 0);

    // Held by the editor: the audio thread drops the block instead of waiting.
    analyzer.AttachedDisplays = 1;
    {
        RLockGuard editor(analyzer.FeedLock);
        std::thread audio([&] { analyzer.FeedAudio(channel, channel, channel, 512, 1); });
        audio.join();
    }
    EXPECT_EQ(analyzer.SourceA.Frames[0].fill, 0);

    // Shown, it is fed, and allocates nothing.
    RTest::RAllocationCounter counter;
    analyzer.FeedAudio(channel, channel, channel, 512, 1);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_GT(analyzer.SourceA.Frames[0].fill, 0);
}
