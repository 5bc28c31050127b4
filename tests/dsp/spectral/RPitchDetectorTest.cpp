// The pitch detector's sizing per sample rate and its settings: sizing allocates, the settings
// and the frames after it do not.

#include "dsp/spectral/RPitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RScratchPoolDrain.h"

TEST(RPitchDetectorTest, SizeIsTheNearestPowerOfTwoForTheRate)
{
    struct RCase
    {
        int32_t nominal;
        double rate;
        int32_t size;
    };
    const RCase cases[] = {
        {4096, 44100, 4096},   // 3763 lies nearer 4096 than 2048
        {4096, 96000, 8192},
        {4096, 22050, 2048},   // 1882
        {256, 48000, 256},
        {256, 32000, 128},     // 171: 43 from 128, 85 from 256
        {16384, 192000, 65536},
        {3, 48000, 2},         // 3 is as far from 2 as from 4: the smaller one
        {4, 24000, 2},         // below 3 the scaled length stays as it is
        {6, 48000, 4},         // 6 sits as far from 4 as from 8: the smaller one
        {4096, 0.0, 0},
        {4096, -48000, 0},
        {4096, std::numeric_limits<double>::quiet_NaN(), 0},
        {4096, std::numeric_limits<double>::infinity(), 16777216},
    };
    for (const RCase& c : cases)
        EXPECT_EQ(RPitchDetector::SizeForRate(c.nominal, c.rate), c.size) << c.nominal << " at " << c.rate;
}

TEST(RPitchDetectorTest, SizingFollowsTheRateAndARateBelowOneLeavesItUnsized)
{
    RPitchDetector detector;
    EXPECT_DOUBLE_EQ(detector.overlap, 0.5);
    detector.SetSize(4096, 0.5);
    EXPECT_EQ(detector.frameSize, 0);
    EXPECT_FALSE(detector.IsSizedFor(4096, 0.5));

    detector.SetSize(4096, 44100);
    EXPECT_EQ(detector.frameSize, 4096);
    EXPECT_EQ(detector.analysis.fftSize, 4096);
    EXPECT_DOUBLE_EQ(detector.analysis.sampleRate, 44100);
    EXPECT_TRUE(detector.IsSizedFor(4096, 44100));
    EXPECT_FALSE(detector.IsSizedFor(4096, 48000));  // same length, other rate
    EXPECT_FALSE(detector.IsSizedFor(8192, 44100));

    detector.SetSize(4096, 96000);
    EXPECT_EQ(detector.frameSize, 8192);
    EXPECT_TRUE(detector.IsSizedFor(4096, 96000));
}

// Once sized, the per-block settings and the frames never touch the heap, and the settings keep
// the frequency of a steady tone.
TEST(RPitchDetectorTest, SettingsAndFramesAllocateNothingOnceSized)
{
    const double rate = 48000;
    RPitchDetector detector;
    detector.SetSize(4096, rate);
    detector.analysis.threshold = 0.01;
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    // Sizing reserved the period estimate's work space: with other detectors on other threads
    // holding every shared scratch block, the first frame allocates nothing either.
    RTest::RScratchPoolDrain drain;
    RTest::RAllocationCounter counter;
    detector.Process(tone.data(), 8192);
    EXPECT_EQ(counter.Allocations(), 0);

    detector.SetRange(50.0, 1000.0);
    detector.SetOverlap(0.9832);
    detector.SetStabilisation(0.05);
    detector.SetSpeed(0.75);
    for (int32_t at = 8192; at + 512 <= 48000; at += 512)
        detector.Process(tone.data() + at, 512);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(detector.analysis.firstBin, static_cast<int32_t>(std::floor(50.0 * 4096 / rate)));
    EXPECT_EQ(detector.analysis.lastBin, static_cast<int32_t>(std::ceil(1000.0 * 4096 / rate)));
    EXPECT_NEAR(detector.analysis.pitchFrequency, 440.0, 1.0);

    // Unchanged settings (within 1e-10) do not restart the analysis.
    const double before = detector.analysis.pitchFrequency;
    detector.SetOverlap(0.9832 + 1e-12);
    EXPECT_DOUBLE_EQ(detector.analysis.pitchFrequency, before);
    // A new overlap does (the hop changed), keeping the length.
    detector.SetOverlap(0.7);
    EXPECT_EQ(detector.frameSize, 4096);
    EXPECT_EQ(detector.overlapPosition, static_cast<int32_t>(0.7 * 4096));
    EXPECT_DOUBLE_EQ(detector.analysis.pitchFrequency, -1.0);
}
