// The pitch, frequency-shift, convolution-noise and spectral leaves inside parsed networks:
// arguments, frame sizes per rate, per-channel seeds and shifts, and processing in place.

#include "RAlgoTestHost.h"
#include "dsp/network/RAlgoConvoNoise.h"
#include "dsp/network/RAlgoPitch.h"
#include "dsp/network/RAlgoSpectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace RAlgoTest;

namespace {

// Looks only at the root or its first child, so it is meant for texts of one node. The reference
// points into the host's tree and is valid no longer than the host.
template <class Node>
Node& Leaf(Host& host)
{
    // A text of one node may come back as that node or wrapped in a group.
    const RAlgoChildren* children = host.root->GetChildren();
    auto* node = dynamic_cast<Node*>(children ? &(*children)[0] : host.root.get());
    EXPECT_NE(node, nullptr);
    return *node;
}

TEST(RAlgoPitchTest, FrameSizesRatiosAndFormants)
{
    // Without an argument the frame size grows with the rate, from 1024 at 48 kHz to 4096 at 192
    // kHz. A given size goes to the nearest power of two, so 100 becomes 128. Semitones become a
    // ratio of 2^(n/12): 12 gives 2, and 40 is cut to 24 and gives 4. The formant argument works
    // the other way round, as 12 gives a scale of 0.5.
    const struct {
        const char* text;
        double rate;
        int32_t frameSize;
        double ratio;
        double formantScale;  // 0: random
        double follow;
    } cases[] = {
        {"pitch", 48000, 1024, 4.0, 0, 1},  // the settings' 12 semitones
        {"pitch", 96000, 2048, 4.0, 0, 1},
        {"pitch", 44100, 1024, 4.0, 0, 1},  // 941 is nearer 1024 than 512
        {"pitch", 192000, 4096, 4.0, 0, 1},
        {"pitch(4096;c;0;0)", 48000, 4096, 4.0, 1.0, 0},
        {"pitch(100;12)", 48000, 128, 2.0, 0, 1},
        {"pitch(1024;-7;12;0,5)", 48000, 1024, std::exp2(-7 / 12.0), 0.5, 0.5},
        {"pitch(99999;40)", 48000, 16384, 4.0, 0, 1},  // limited to 16384 and 24 semitones
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.rate);
        Host host(c.text, c.rate);
        // Used by the rows without a number for the shift: 24 semitones give 2^(24/12) = 4, the
        // ratio they expect.
        host.settings.pitchShift = 24;
        host.Prepare(2);
        const RAlgoPitch& node = Leaf<RAlgoPitch>(host);
        for (int32_t channel = 0; channel < 2; ++channel) {
            const RSpectralPitchShifter* shifter = node.GetShifter(channel);
            ASSERT_NE(shifter, nullptr);
            EXPECT_EQ(shifter->frameSize, c.frameSize);
            // The shifter keeps one phase for each of frameSize / 2 bins, so this catches state
            // sized for another frame.
            EXPECT_EQ(shifter->shiftState.outputPhases.GetCount(), c.frameSize / 2);
            EXPECT_NEAR(shifter->pitchRatio, c.ratio, 1e-12);
            EXPECT_EQ(shifter->formantFollow, c.follow);
            // Without a formant argument the scale is drawn at random, so only its range can be
            // checked: one octave either way, 0.5 to 2.
            if (c.formantScale > 0)
                EXPECT_NEAR(shifter->formantScale, c.formantScale, 1e-12);
            else
                EXPECT_TRUE(shifter->formantScale >= 0.5 && shifter->formantScale <= 2.0);
        }
    }
}

TEST(RAlgoPitchTest, ShiftsInPlaceAndResetSilencesUntilPrepared)
{
    Host host("pitch(2048;12;0;0)", 48000);
    host.Prepare(1);
    Signal tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 500 * i / 48000.0));
    // Input and output share one buffer, and blocks of 500 do not line up with the frame of 2048.
    // Run works on its own copy, so tone is unchanged for the second run.
    const std::vector<Signal> out = host.Run({tone}, 500, true);
    double energy = 0;
    // Leaves out the first half second, where the output is still building up. The input has a
    // mean square of 0.5 * 0.5 / 2 = 0.125, so the threshold asks for a clear signal, not an exact
    // level.
    for (size_t i = 24000; i < out[0].size(); ++i)
        energy += out[0][i] * out[0][i];
    EXPECT_GT(energy / 24000, 0.01);
    host.root->Reset();
    // No Prepare comes in between, so the node has to give exact zeros and must not pass the tone
    // through.
    const std::vector<Signal> after = host.Run({tone}, 512);
    for (const float v : after[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(RAlgoFreqShiftTest, ShiftFromArgumentsOrRandomWithinTheRange)
{
    const double rate = 48000;
    const double turn = 2 * std::numbers::pi;
    // The second argument is a shift in Hz. A third one replaces it with a fraction of the first:
    // 0,2 of 1000 is 200, and 1 of -30 is -30. A shift of 20000 is cut to 10000. The 15 Hz row
    // expects the anti-fold filter to stay off, while 30 Hz down already needs it.
    const struct {
        const char* text;
        double shift;  // NaN: random
        bool antiFold;
    } cases[] = {
        {"freqshift(1000;50)", 50, true},     {"freqshift(1000;50;0,2)", 200, true},
        {"freqshift(-30;0;1)", -30, true},    {"freqshift(1000;15)", 15, false},
        {"freqshift(1000;-100)", -100, true}, {"freqshift(20000;20000)", 10000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text, rate);
        host.Prepare(2);
        const RFrequencyShifter& shifter = Leaf<RAlgoFreqShift>(host).GetShifter();
        // The increment is a phase step kept from 0 up to one turn. fmod keeps the sign, so
        // negative shifts get a turn added: -100 Hz becomes -0.01309 + 6.28319 = 6.27010.
        double expected = std::fmod(turn * c.shift / rate, turn);
        if (expected < 0)
            expected += turn;
        EXPECT_NEAR(shifter.GetChannel(1).increment, expected, 1e-12);
        EXPECT_EQ(shifter.GetChannel(1).antiFoldOn, c.antiFold);
    }
    Host host("freqshift(-30;0;1)", rate);
    host.Prepare(1);
    // Shifting down by 30 Hz would push content below 30 Hz past zero and fold it back, so a
    // high-pass at the size of the shift removes it first.
    EXPECT_EQ(Leaf<RAlgoFreqShift>(host).GetShifter().GetChannel(0).antiFold.type, kBiquadHighPass);
    EXPECT_NEAR(Leaf<RAlgoFreqShift>(host).GetShifter().GetChannel(0).antiFold.frequency, 30, 1e-9);

    // Without a shift each channel draws its own within the range.
    Host random("freqshift", rate);
    random.Prepare(2);
    const RFrequencyShifter& shifter = Leaf<RAlgoFreqShift>(random).GetShifter();
    EXPECT_NE(shifter.GetChannel(0).increment, shifter.GetChannel(1).increment);
    for (int32_t channel = 0; channel < 2; ++channel) {
        // Negative shifts are stored with a turn added and so appear just below the rate: -400 Hz
        // reads as 47600, which is why both ends are accepted.
        const double hz = shifter.GetChannel(channel).increment * rate / turn;
        EXPECT_TRUE(hz <= 1000 || hz >= rate - 1000) << hz;
    }
}

// Covers how the noise response gets its length, seed and filter frequencies from arguments and
// settings.
TEST(RAlgoConvoNoiseTest, LengthsSeedsAndFilters)
{
    Host host("convonoise", 48000);
    host.settings.decayTime = 0.5;
    host.settings.highShelfOn = true;
    host.settings.highShelfFrequency = 6000;
    host.Prepare(2);
    RAlgoConvoNoise& node = Leaf<RAlgoConvoNoise>(host);
    const RNoiseResponse& a = node.GetEngine(0)->GetResponse();
    const RNoiseResponse& b = node.GetEngine(1)->GetResponse();
    // The decay time sets the length: 0.5 s at 48 kHz is 24000 samples.
    EXPECT_EQ(a.length, 24000);
    // Equal seeds would give both channels the same noise.
    EXPECT_NE(a.seed, b.seed);
    // The high shelf's frequency serves as the low-pass of the noise. The low shelf is not
    // switched on here, and the high-pass stays at 0.
    EXPECT_EQ(a.lowPassFrequency, 6000);
    EXPECT_EQ(a.highPassFrequency, 0);

    // The second argument is a length in seconds that overrides the decay time and is limited to
    // 60. Without it the setting applies, as in the last row.
    const struct {
        const char* text;
        int32_t length;
    } lengths[] = {{"convonoise(0;2)", 96000}, {"convonoise(0;100)", 60 * 48000}, {"convonoise(1)", 24000}};
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.text);
        Host h(c.text, 48000);
        h.settings.decayTime = 0.5;
        h.Prepare(1);
        EXPECT_EQ(Leaf<RAlgoConvoNoise>(h).GetEngine(0)->GetBuiltLength(), c.length);
    }

    // A decay time of no samples still gives a (silent) one-sample response.
    Host none("convonoise", 48000);
    none.settings.decayTime = 0;
    none.Prepare(1);
    EXPECT_EQ(Leaf<RAlgoConvoNoise>(none).GetEngine(0)->GetBuiltLength(), 1);
    const std::vector<Signal> out = none.Run({Noise(2000, 3)}, 256, true);
    for (const float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(RAlgoSpectralTest, FrameSizesAndCoefficients)
{
    const struct {
        const char* text;
        double rate;
        int32_t frameSize;
    } cases[] = {{"spectral", 48000, 1024},
                 {"spectral", 44100, 1024},
                 {"spectral", 192000, 4096},
                 {"spectral(8192;0;1)", 48000, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.rate);
        Host host(c.text, c.rate);
        host.settings.decayTime = 2.0;
        host.Prepare(2);
        const RAlgoSpectral& node = Leaf<RAlgoSpectral>(host);
        const RSpectralDecayProcessor* p = node.GetProcessor(1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->frameSize, c.frameSize);
        EXPECT_EQ(p->bins.GetCount(), c.frameSize / 2);
        ASSERT_EQ(node.GetCoefficients().GetCount(), c.frameSize / 2);
        // Frames advance by a quarter of their size, so 1024 at 48 kHz gives 187.5 frames per
        // second. Release is the factor per frame that falls to 0.001, or -60 dB, within the decay
        // time: over 2 s that is 375 frames and about 0.98175.
        const double framesPerSecond = c.rate / (c.frameSize / 4);
        EXPECT_NEAR(node.GetCoefficients()[3].release, std::pow(0.001, 1 / (2.0 * framesPerSecond)), 1e-12);
    }
    Host host("spectral(8192;0;1)", 48000);
    host.Prepare(1);
    // A rise time of zero gives a coefficient of exactly 0.
    EXPECT_EQ(Leaf<RAlgoSpectral>(host).GetCoefficients()[5].rise, 0.0);
    // The argument of 1 stands for a hold of 10 s. With a step of 2048 samples that is about 234
    // frames, so the factor is near 0.971.
    EXPECT_NEAR(Leaf<RAlgoSpectral>(host).GetCoefficients()[5].hold,
                std::pow(0.001, 1 / (10 * 48000.0 / 2048)), 1e-12);
    // Blocks of 300 in place do not line up with the frames; the test asks only for finite output
    // here.
    const std::vector<Signal> out = host.Run({Noise(20000, 4)}, 300, true);
    for (const float v : out[0])
        ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
