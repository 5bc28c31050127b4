// The modulator's pitch mode on tones made by sox: the detector sized per rate and "FFT size",
// the mapping of the pitch to the modulator's value, the shift and range rules, auto-tune, and
// no allocation on the block path (the detector is sized at set-up and on an "FFT size" edit).

#include "plugin/modulators/RLFO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../RTestPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

using RLFO = RAudioPlugin::RLFO;

class RPitchPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RPitchPlugin(double rate, int32_t inputs = 1)
    {
        modulatorCount = 1;
        SetBusCounts(inputs, 1);
        InitializePlugin();
        hostSampleRate = rate;
        channelCount = 2;
        Setup();
    }
    RLFO& Mod() { return *GetModulator(0); }
};

// One second of a mono sine from sox, 32-bit float.
// As the editor or a host edits it; the resize runs with the user-interface thread's events.
void SetFFTSize(RLFO& lfo, int32_t exponent)
{
    lfo.fftSize.SetNormalizedValue(lfo.fftSize.GetValue().GetNormalizedOf(exponent));
    GetGlobalEventSender().ExecutePendingEvents();
}

std::vector<float> SoxSine(double frequency, int32_t rate)
{
    const RTest::RToolResult made =
        RTest::RunTool({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", "1", "-e", "floating-point", "-b", "32",
                        "-t", "raw", "-", "synth", "1", "sine", std::to_string(frequency), "vol", "0.5"});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    std::vector<float> tone(made.output.size() / sizeof(float));
    std::memcpy(tone.data(), made.output.data(), tone.size() * sizeof(float));
    return tone;
}

// The pitch-mode value for a frequency on the default range 20 Hz .. 20 kHz.
double Mapped(double hertz)
{
    return 2.0 * (std::log10(hertz) - std::log10(20.0)) / 3.0 - 1.0;
}

// Feeds the tone in blocks; returns the modulator's value after each block and counts the
// allocations the blocks made.
std::vector<double> Feed(RLFO& lfo, const std::vector<float>& tone, int32_t block, int64_t* allocations = nullptr)
{
    std::vector<double> values;
    values.reserve(tone.size() / block);
    RTest::RAllocationCounter counter;
    for (size_t at = 0; at + block <= tone.size(); at += block)
    {
        float* inputs[2] = {const_cast<float*>(tone.data() + at), const_cast<float*>(tone.data() + at)};
        lfo.Process(inputs, block, 2);
        values.push_back(lfo.GetOutput());
    }
    if (allocations)
        *allocations = counter.Allocations();
    return values;
}

}  // namespace

TEST(RLFOPitchTest, TheDetectorIsSizedPerRateWhenPitchIsDetectedAndOnAnFFTSizeEdit)
{
    struct RCase
    {
        double rate;
        int32_t exponent;
        int32_t size;
    };
    for (const RCase c : {RCase{44100, 12, 4096}, RCase{96000, 12, 8192}, RCase{22050, 12, 2048},
                          RCase{48000, 8, 256}, RCase{32000, 8, 128}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, FFT size " << c.exponent);
        RPitchPlugin plugin(c.rate);
        RLFO& lfo = plugin.Mod();
        // Only an LFO that detects pitch holds a detector.
        EXPECT_EQ(lfo.pitchDetector, nullptr);
        lfo.SetMode(RLFO::kPitch);
        SetFFTSize(lfo, c.exponent);
        ASSERT_EQ(lfo.fftSize.GetValue().GetValue(), c.exponent);
        ASSERT_NE(lfo.pitchDetector, nullptr);
        EXPECT_EQ(lfo.pitchDetector->frameSize, c.size);
        EXPECT_DOUBLE_EQ(lfo.pitchDetector->analysis.sampleRate, c.rate);
    }

    // Without an audio input there is no pitch group to size, and pitch mode falls back to shape.
    RPitchPlugin silent(48000, 0);
    EXPECT_EQ(silent.Mod().pitchDetector, nullptr);
}

TEST(RLFOPitchTest, A440HzToneMapsToItsLogarithmicPosition)
{
    R_REQUIRE_TOOL("sox");
    RPitchPlugin plugin(48000);
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kPitch);
    const std::vector<float> tone = SoxSine(440, 48000);
    ASSERT_EQ(tone.size(), 48000u);

    int64_t allocations = -1;
    const std::vector<double> values = Feed(lfo, tone, 512, &allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_NEAR(Mapped(440), -0.1051, 1e-4);
    EXPECT_NEAR(values.back(), Mapped(440), 0.003);  // within 4 cents
    // Until a frame found the pitch the value stays at the last result (0 after set-up).
    EXPECT_DOUBLE_EQ(values.front(), 0.0);

    // The linear form of the same pitch: (f - 20) / (20000 - 20) scaled into 0.0001 .. 1.
    const double linear = lfo.DetectPitch(nullptr, 0, true);
    const double f = lfo.pitchDetector->analysis.pitchFrequency;
    EXPECT_NEAR(linear, (f - 20.0) * 0.9998999834060669 / 19980.0 + 0.00009999999747378752, 1e-12);
}

TEST(RLFOPitchTest, ShiftAndRangeRules)
{
    R_REQUIRE_TOOL("sox");
    const std::vector<float> tone = SoxSine(440, 48000);
    struct RCase
    {
        const char* name;
        int32_t octaves;
        int32_t semitones;
        double cents;
        double minimumHz;
        double maximumHz;
        double expectedHz;  // on the range 20 Hz .. 20 kHz unless given
        double lowHz, highHz;
    };
    const RCase cases[] = {
        {"octave up", 1, 0, 0.0, 20, 20000, 880, 20, 20000},
        {"a semitone", 0, 1, 0.0, 20, 20000, 440 * std::exp2(1.0 / 12), 20, 20000},
        {"100 cents", 0, 0, 100.0, 20, 20000, 440 * std::exp2(1.0 / 12), 20, 20000},
        {"narrow range", 0, 0, 0.0, 100, 1000, 440, 100, 1000},
        {"inverted range", 0, 0, 0.0, 5000, 200, 440, 20, 20000},
        {"empty range", 0, 0, 0.0, 300, 300, 440, 20, 20000},
        {"below the range", -2, 0, 0.0, 200, 1000, 200, 200, 1000},
    };
    for (const RCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RPitchPlugin plugin(48000);
        RLFO& lfo = plugin.Mod();
        lfo.SetMode(RLFO::kPitch);
        lfo.pitchShift.Octaves.SetNormalizedValue(lfo.pitchShift.Octaves.GetValue().GetNormalizedOf(c.octaves));
        lfo.pitchShift.Semitones.SetNormalizedValue(
            lfo.pitchShift.Semitones.GetValue().GetNormalizedOf(c.semitones));
        lfo.pitchShift.Cents.SetNormalizedValue(lfo.pitchShift.Cents.GetValue().GetNormalizedOf(c.cents));
        lfo.minFrequency.GetValue().SetValue(std::log10(c.minimumHz));
        lfo.maxFrequency.GetValue().SetValue(std::log10(c.maximumHz));
        const double value = Feed(lfo, tone, 1024).back();
        const double expected =
            2.0 * (std::log10(c.expectedHz) - std::log10(c.lowHz)) / (std::log10(c.highHz) - std::log10(c.lowHz)) - 1.0;
        EXPECT_NEAR(value, std::max(expected, -1.0), 0.006);
    }
}

TEST(RLFOPitchTest, LFOModulationBlendsTowardsTheShape)
{
    R_REQUIRE_TOOL("sox");
    RPitchPlugin plugin(48000);
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kPitch);
    lfo.pitchLFOModulation.GetValue().SetValue(0.25);
    const std::vector<float> tone = SoxSine(440, 48000);
    Feed(lfo, tone, 512);
    const double r = lfo.pitchResult;
    // The phase does not move at 0 samples: the shape read is the one the next call reads.
    lfo.frequency.GetValue().SetValue(0.0);
    float* none[2] = {nullptr, nullptr};
    lfo.Process(none, 0, 2);
    const double shape = lfo.generator.GetTable()[static_cast<int32_t>(
        (lfo.phase - std::floor(lfo.phase)) * RSignalGenerator::kTableLength)];
    EXPECT_NEAR(lfo.GetOutput(), r + (shape - r) * 0.25, 1e-3);
}

// A steady 450 Hz with auto-tune at full speed and depth: reported as 450 Hz in the first block
// the corrector sees that note, as 440 Hz from the next block on.
TEST(RLFOPitchTest, AutoTunePullsA450HzToneTo440HzFromTheSecondBlock)
{
    R_REQUIRE_TOOL("sox");
    RPitchPlugin plugin(48000);
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kPitch);
    lfo.autoTuneEnable = true;
    lfo.autoTuneSpeed.GetValue().SetValue(1.0);
    lfo.autoTuneDepth.GetValue().SetValue(1.0);
    const std::vector<float> tone = SoxSine(450, 48000);

    std::vector<double> values, detected;
    values.reserve(tone.size() / 512);
    detected.reserve(tone.size() / 512);
    RTest::RAllocationCounter counter;
    for (size_t at = 0; at + 512 <= tone.size(); at += 512)
    {
        float* inputs[1] = {const_cast<float*>(tone.data() + at)};
        lfo.Process(inputs, 512, 1);
        values.push_back(lfo.GetOutput());
        detected.push_back(lfo.pitchDetector->analysis.pitchFrequency);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    size_t first = 0;
    while (first < values.size() && std::fabs(values[first] - Mapped(440)) > 1e-9)
        ++first;
    ASSERT_GT(first, 0u);
    ASSERT_LT(first + 1, values.size());
    // The block before: the detected pitch itself, near 450 Hz and so still note 69.
    EXPECT_NEAR(detected[first - 1], 450.0, 3.0);
    EXPECT_NEAR(values[first - 1], Mapped(detected[first - 1]), 1e-9);
    for (size_t k = first; k < values.size(); ++k)
        ASSERT_NEAR(values[k], Mapped(440), 1e-9) << k;
}

// An "FFT size" edit resizes off the block path; the blocks after it allocate nothing and detect
// at the new size.
TEST(RLFOPitchTest, BlocksAfterAnFFTSizeEditAllocateNothing)
{
    R_REQUIRE_TOOL("sox");
    RPitchPlugin plugin(48000);
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kPitch);
    const std::vector<float> tone = SoxSine(440, 48000);
    SetFFTSize(lfo, 13);
    ASSERT_EQ(lfo.pitchDetector->frameSize, 8192);

    int64_t allocations = -1;
    const std::vector<double> values = Feed(lfo, tone, 256, &allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_NEAR(values.back(), Mapped(440), 0.003);

    // An "FFT size" written without its edit event (a host's write on the audio thread whose post
    // was dropped) leaves the detector at its size: it goes on detecting, still without
    // allocating.
    lfo.fftSize.GetValue().SetValue(9);
    Feed(lfo, SoxSine(220, 48000), 512, &allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(lfo.pitchDetector->frameSize, 8192);
    EXPECT_NEAR(lfo.GetOutput(), Mapped(220), 0.003);
    // The blocks asked the user-interface thread for the resize; it runs with its events.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(lfo.pitchDetector->frameSize, 512);

    // The next edit resizes; the value found so far stands until the new size detects.
    const double kept = lfo.pitchResult;
    SetFFTSize(lfo, 11);
    EXPECT_EQ(lfo.pitchDetector->frameSize, 2048);
    EXPECT_DOUBLE_EQ(lfo.pitchResult, kept);
}

// A block that comes to need the detector (the follower's pitch blend raised by automation)
// allocates nothing: it keeps the last result and asks the user-interface thread, which makes it.
TEST(RLFOPitchTest, ABlockThatNeedsTheDetectorAsksForItAndAllocatesNothing)
{
    RPitchPlugin plugin(48000);
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);
    EXPECT_EQ(lfo.pitchDetector, nullptr);
    lfo.pitchModulation.GetValue().SetValue(1.0);
    lfo.pitchModulation.ApplyImmediately();
    std::vector<float> tone(512, 0.25f);
    float* inputs[2] = {tone.data(), tone.data()};
    {
        const RAudioPlugin::RAudioBlockScope block;
        RTest::RAllocationCounter counter;
        EXPECT_DOUBLE_EQ(lfo.DetectPitch(inputs, 512, true), 0.0);
        EXPECT_DOUBLE_EQ(lfo.DetectPitch(inputs, 512, true), 0.0);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(lfo.pitchDetector, nullptr);
    GetGlobalEventSender().ExecutePendingEvents();
    ASSERT_NE(lfo.pitchDetector, nullptr);
    EXPECT_TRUE(lfo.pitchDetector->IsSizedFor(1 << lfo.fftSize.GetValue().GetValue(), 48000));
}
