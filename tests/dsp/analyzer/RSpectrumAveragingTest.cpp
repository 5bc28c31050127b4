// The analyzer's long-term averaging for spectrum captures: the average against scipy's Welch
// estimate, the channel modes of the capture feed, the try-lock of the averaging lock, skipped
// samples, and the binary form of a captured spectrum.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RScratchPoolDrain.h"
#include "support/RTestTools.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kPoints = RSpectrumAveraging::kPoints;

std::vector<float> Noise(int32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x)
        v = uniform(random);
    return x;
}

std::vector<float> Sine(int32_t n, double frequency, double amplitude)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(6.283185307179586 * frequency * i / kRate));
    return x;
}

}  // namespace

TEST(RSpectrumAveraging, TheAverageFollowsScipysWelchEstimateOnTheGrid)
{
    RSpectrumAnalyzer analyzer;
    analyzer.SetupAveraging(kRate);
    const int32_t n = 20 * 2048 + 1000;  // 19 complete frames and a partial one
    std::vector<float> x = Noise(n, 7);
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] += 0.3f * std::sin(6.283185307179586 * 3000.0 * i / kRate);
    for (int32_t at = 0; at < n; at += 700) {  // blocks that do not divide the frames
        const float* channels[1] = {x.data() + at};
        analyzer.FeedAnalysis(channels, std::min(700, n - at), 1, true);
    }
    // The mean of a frame's magnitudes would not tell the hop or the frame count apart.
    std::vector<float> average(kPoints);
    analyzer.GetAverageSpectrum(average.data());

    const std::vector<double> model = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import welch
N = 4096; fs = 48000.0
f, P = welch(data, fs=fs, window='hann', nperseg=N, noverlap=N // 2, detrend=False,
             scaling='spectrum', return_onesided=True)
P = P * 2.0  # a full-scale sine reads 1: both halves of the spectrum
P[0] /= 2; P[-1] /= 2
grid = lambda i: 10 ** (np.log10(20) + i * 3 / 1023)
out = []
for i in range(1024):
    lo = int(np.ceil(grid(i - 0.5) * N / fs)); hi = min(int(np.floor(grid(i + 0.5) * N / fs)), N // 2)
    c = min(grid(i) * N / fs, N // 2)
    out.append(P[lo:hi + 1].mean() if hi - lo >= 1 else np.interp(c, np.arange(N // 2 + 1), P))
emit(np.sqrt(np.array(out)))
)",
                                                      std::vector<double>(x.begin(), x.end()));
    ASSERT_EQ(model.size(), static_cast<size_t>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i)
        ASSERT_NEAR(average[static_cast<size_t>(i)], model[static_cast<size_t>(i)], 1e-3 * model[static_cast<size_t>(i)] + 1e-7) << i;

    // A reset empties the average.
    analyzer.ResetAverages();
    analyzer.GetAverageSpectrum(average.data());
    EXPECT_EQ(*std::max_element(average.begin(), average.end()), 0.0f);
}

TEST(RSpectrumAveraging, TheCaptureFeedFormsOneSignalByTheChannelMode)
{
    // Channel 0 silent, channel 1 a sine of 0.5 on a grid point: mode 0 hears nothing, mode 1 the
    // sine, mode 2 the mean (0.25); a third channel in mode 2 divides by three.
    const int32_t n = 16 * 4096;
    const double frequency = RSpectrumAveraging::GridFrequency(300);  // about 150 Hz
    const std::vector<float> silence(n, 0.0f), sine = Sine(n, frequency, 0.5);
    const struct { int32_t mode, channels; double level; } cases[] = {
        {0, 2, 0.0}, {1, 2, 0.5}, {2, 2, 0.25}, {2, 3, 1.0 / 3.0}, {1, 1, 0.0},
    };
    for (const auto& c : cases) {
        RSpectrumAnalyzer analyzer;
        analyzer.AnalyzerChannelMode = c.mode;
        analyzer.SetupAveraging(kRate);
        const float* channels[3] = {silence.data(), sine.data(), sine.data()};
        analyzer.FeedAnalysis(channels, n, c.channels, true);
        std::vector<float> average(kPoints);
        analyzer.GetAverageSpectrum(average.data());
        EXPECT_NEAR(average[300], c.level, 0.05 * c.level + 1e-6) << c.mode << " " << c.channels;
    }
}

TEST(RSpectrumAveraging, AFeedSkipsTheBlockWhileTheAveragingLockIsHeldAndAllocatesNothing)
{
    RSpectrumAnalyzer analyzer;
    analyzer.SetupAveraging(kRate);
    const std::vector<float> a = Noise(4096, 1), b = Noise(4096, 2);
    const float* channels[2] = {a.data(), b.data()};
    analyzer.FeedAnalysis(channels, 4096, 2, true);
    EXPECT_EQ(analyzer.Averaging.GetFrameCount(), 1);

    // The channels' mean is the analyzer's own scratch block, whatever other threads hold.
    RTest::RScratchPoolDrain drain;
    RTest::RAllocationCounter counter;
    for (int32_t i = 0; i < 4; ++i)
        analyzer.FeedAnalysis(channels, 1024, 2, true);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(analyzer.Averaging.GetFrameCount(), 3);

    // Another thread holds the averaging lock (a capture starts or stops): the block is dropped.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        analyzer.Averaging.Lock.Lock();
        held = true;
        while (!release)
            std::this_thread::yield();
        analyzer.Averaging.Lock.Unlock();
    });
    while (!held)
        std::this_thread::yield();
    analyzer.FeedAnalysis(channels, 4096, 2, true);
    analyzer.SkipSamples(4096);
    release = true;
    holder.join();
    EXPECT_EQ(analyzer.Averaging.GetFrameCount(), 3);

    // Frozen, or no channel on without force: nothing. Skipped samples complete frames.
    analyzer.Freeze = true;
    analyzer.FeedAnalysis(channels, 4096, 2, true);
    analyzer.Freeze = false;
    analyzer.ChannelEnabled[0] = false;
    analyzer.FeedAnalysis(channels, 4096, 2, false);
    EXPECT_EQ(analyzer.Averaging.GetFrameCount(), 3);
    analyzer.EnableWhenHidden = true;
    analyzer.SkipSamples(4096);
    EXPECT_EQ(analyzer.Averaging.GetFrameCount(), 5);
}

TEST(RSpectrumAveraging, CapturedSpectraKeepTheirLittleEndianBytesAndOtherSizesAreResampled)
{
    float spectrum[kPoints];
    for (int32_t i = 0; i < kPoints; ++i)
        spectrum[i] = 0.001f * static_cast<float>(i) + 0.5f;
    RXmlElement element("SourceAnalysis");
    RSpectrumAnalyzer::StoreSpectrum(spectrum, RStorer{1, &element});
    uint8_t bytes[4 * kPoints + 1] = {};
    ASSERT_EQ(element.ReadValueData(bytes, sizeof bytes, false, RXmlElement::kReadKeepRest), 4 * kPoints);
    EXPECT_EQ(bytes[0], 0x00);  // 0.5f = 0x3F000000, least significant byte first
    EXPECT_EQ(bytes[3], 0x3F);
    float loaded[kPoints] = {};
    RSpectrumAnalyzer::StoreSpectrum(loaded, RStorer{0, &element});
    EXPECT_EQ(std::memcmp(loaded, spectrum, sizeof loaded), 0);

    // 2048 bytes: 512 values stretched over the 1024 bins, as numpy's interp does.
    float half[512];
    for (int32_t i = 0; i < 512; ++i)
        half[i] = static_cast<float>(std::sqrt(i + 1.0));
    element.SetValueData(half, sizeof half, false);
    RSpectrumAnalyzer::StoreSpectrum(loaded, RStorer{0, &element});
    const std::vector<double> model = RTest::RunNumpy(
        "import numpy as np\nemit(np.interp(np.arange(1024) * 511 / 1023, np.arange(512), data))",
        std::vector<double>(half, half + 512));
    ASSERT_EQ(model.size(), static_cast<size_t>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i)
        ASSERT_NEAR(loaded[i], model[static_cast<size_t>(i)], 1e-5) << i;

    // Fewer than four bytes leave the spectrum as it was.
    element.SetValueData(half, 3, false);
    RSpectrumAnalyzer::StoreSpectrum(loaded, RStorer{0, &element});
    EXPECT_NEAR(loaded[1023], std::sqrt(512.0), 1e-5);
}
