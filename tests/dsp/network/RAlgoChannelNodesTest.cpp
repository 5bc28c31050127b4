#include "dsp/network/RAlgoChannelNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "RAlgoTestHost.h"
#include "dsp/network/RAlgoLevelShaping.h"
#include "support/RTestTools.h"

using RAlgoTest::GlibcDraw;
using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// Runs a stereo (or wider) signal through the text and compares every channel with a numpy model
// that sees the channels as rows of `x` and emits the rows of `y`.
void ExpectModel(const char* text, int32_t channels, const std::string& model, double sampleRate = 1000.0,
                 int32_t block = 333, double tolerance = 1e-6)
{
    SCOPED_TRACE(text);
    constexpr int32_t kLength = 1200;
    std::vector<Signal> in;
    std::vector<double> flat;
    for (int32_t c = 0; c < channels; ++c) {
        in.push_back(RAlgoTest::Noise(kLength, 11 + c));
        flat.insert(flat.end(), in.back().begin(), in.back().end());
    }
    const std::string script = "import numpy as np\nx = np.asarray(data, dtype=np.float64).reshape(" +
                               std::to_string(channels) + ", -1)\nfs = " + std::to_string(sampleRate) +
                               "\nn = np.arange(x.shape[1])\n" + model + "\nemit(np.asarray(y).reshape(-1))\n";
    const std::vector<double> expected = RTest::RunNumpy(script, flat);
    ASSERT_EQ(expected.size(), flat.size());
    for (bool inPlace : {false, true}) {
        Host host(text, sampleRate);
        host.Prepare(channels);
        const std::vector<Signal> y = host.Run(in, block, inPlace);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < kLength; ++i)
                ASSERT_NEAR(y[c][i], expected[c * kLength + i], tolerance) << "channel " << c << " sample " << i;
    }
}
}  // namespace

TEST(RAlgoChannelNodesTest, CrossChannelNodesFollowTheirFormulas)
{
    R_REQUIRE_PYTHON("numpy");
    ExpectModel("swap", 4, "y = x[[1, 0, 3, 2]]");
    ExpectModel("swap", 3, "y = x[[1, 0, 2]]");
    ExpectModel("mono", 2, "y = np.tile(x.mean(axis=0), (2, 1))");
    ExpectModel("mono", 3, "y = np.tile(x.sum(axis=0) * np.float32(1 / 3), (3, 1))");
    ExpectModel("lrtoms", 2, "y = [(x[0] + x[1]) / 2, (x[0] - x[1]) / 2]");
    ExpectModel("mstolr", 2, "y = [x[0] + x[1], x[0] - x[1]]");
    ExpectModel("s[lrtoms;mstolr]", 2, "y = x");
    // Width 0 (argument -1) and 5 (argument 5, limited to 4, plus 1), with normalisation.
    for (const auto& [text, w] : {std::pair{"widening(-1)", 0.0}, std::pair{"widening(5)", 5.0},
                                  std::pair{"widening(0,5)", 1.5}}) {
        ExpectModel(text, 2,
                    "w = " + std::to_string(w) +
                        "\nk = 0.5 / np.sqrt((1 + w * w) / 2)\n"
                        "y = [x[0] * k * (1 + w) + x[1] * k * (1 - w), x[1] * k * (1 + w) + x[0] * k * (1 - w)]");
    }
}

TEST(RAlgoChannelNodesTest, OneChannelNetworksCopyAndRandomWidthDrawsPerChannel)
{
    for (const char* text : {"swap", "mono", "lrtoms", "mstolr", "widening", "autopan"}) {
        Host stereo(text);
        stereo.Prepare(2);
        EXPECT_TRUE(stereo.root->IsJoint()) << text;
        Host host(text);
        host.Prepare(1);
        EXPECT_FALSE(host.root->IsJoint()) << text;
        const Signal x = RAlgoTest::Noise(100, 2);
        EXPECT_EQ(host.Run({x}, 100)[0], x) << text;
    }
    // Every channel's Prepare draws b; the last draw (channel 1's generator) serves both.
    Host host("widening");
    host.Prepare(2);
    uint64_t state = host.SeedOf(1);
    const double b = RAlgoContext::SignedFromBits(GlibcDraw(state));
    EXPECT_FLOAT_EQ(static_cast<RAlgoWidening&>(*host.root).GetWidth(), static_cast<float>(b * b * b + 1));
}

TEST(RAlgoChannelNodesTest, MultiplierAndNoise)
{
    R_REQUIRE_PYTHON("numpy");
    ExpectModel("mul", 2, "y = x * x");
    ExpectModel("mul(0)", 2, "y = x");
    ExpectModel("mul(0.25)[lc(0.5)]", 2, "y = x * (x * 0.5 * 0.25 + 0.75)", 1000.0, 333, 1e-6);
    // A joint child: the ring modulator of the swapped channels.
    ExpectModel("mul[swap]", 2, "y = x * x[[1, 0]]");

    // The noise generator follows the network generator's rule (jrand48's steps), uniform 0 .. 1;
    // channels follow one another from the same generator.
    RAlgoNoise noise;
    noise.SetState(987654321);
    uint64_t state = 987654321;
    float a[64], b[64];
    noise.ProcessChannel(0, nullptr, a, 64);
    noise.ProcessChannel(1, nullptr, b, 64);
    for (float* block : {a, b})
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(block[i], static_cast<float>(RAlgoContext::UniformFromBits(GlibcDraw(state))));
    // In a mul with depth 0.5 the gain is 0.5 u + 0.5.
    Host host("mul(0.5)[noise]");
    host.Prepare(1);
    const Signal ones(500, 1.0f);
    const Signal modulated = host.Run({ones}, 100)[0];
    for (float v : modulated) {
        EXPECT_GE(v, 0.5f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(RAlgoChannelNodesTest, TremoloAndAutopanFollowTheirSines)
{
    R_REQUIRE_PYTHON("numpy");
    // Full depth at 1 Hz: the gain (sin + 1) / 2, from 0.5 at phase 0; each channel its own phase.
    ExpectModel("tremolo(1;1)", 2, "y = x * ((np.sin(2 * np.pi * n / fs) + 1) * 0.5)", 48000.0, 700, 2e-6);
    ExpectModel("tremolo(0.7;3)", 2, "y = x * ((np.sin(2 * np.pi * 3 * n / fs) + 1) * 0.5 * 0.7 + 0.3)", 1000.0,
                97, 2e-6);
    ExpectModel("tremolo(0)", 1, "y = x");
    // After a quarter period (1000 samples at 0.25 Hz and 1 kHz) the left is silent and the right
    // carries L + R.
    const std::string pan =
        "h = np.sin(2 * np.pi * rate * n / fs) * D\n"
        "y = [np.where(h >= 0, (1 - h) * x[0], x[0] - h * x[1]), np.where(h >= 0, x[1] + h * x[0], (1 + h) * x[1])]";
    ExpectModel("autopan(1;0.25)", 2, "D = 1.0\nrate = 0.25\n" + pan, 1000.0, 333, 2e-6);
    ExpectModel("autopan(0.6;1)", 2, "D = 0.6\nrate = 1.0\n" + pan, 1000.0, 50, 2e-6);
}

TEST(RAlgoChannelNodesTest, RandomRatesAndDepthsAndSaturationArguments)
{
    // Tremolo without arguments: per channel a rate u^2 10 + 0.1, then a depth; the last channel's
    // depth serves all.
    Host tremolo("tremolo", 1000.0);
    tremolo.Prepare(2);
    uint64_t state = tremolo.SeedOf(1);
    GlibcDraw(state);
    EXPECT_FLOAT_EQ(static_cast<RAlgoTremolo&>(*tremolo.root).GetDepth(),
                    static_cast<float>(RAlgoContext::UniformFromBits(GlibcDraw(state))));

    const struct {
        const char* text;
        int32_t shape;
        double drive;  // negative: random
    } cases[] = {
        {"sat", 0, -1}, {"sat(0.5;12)", 8, 0.5}, {"sat(0.5;-3)", 0, 0.5}, {"sat(-1;3)", 3, -1}, {"sat(2;4x)", 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text);
        host.Prepare(2);
        auto& node = static_cast<RAlgoSaturation&>(*host.root);
        EXPECT_EQ(node.GetShape(), c.shape);
        uint64_t s = host.SeedOf(0);
        const double drive = c.drive >= 0 ? c.drive : RAlgoContext::UniformFromBits(GlibcDraw(s));
        EXPECT_FLOAT_EQ(node.GetDrive(), static_cast<float>(drive));
        // The shaper's output, 1.5 dB down.
        RWaveshaper shaper;
        shaper.Setup(c.shape, 0.0, false, false);
        shaper.mix = static_cast<float>(drive);
        WaveshaperState channelState{};
        const Signal x = RAlgoTest::Noise(200, 4);
        Signal want(200);
        shaper.kernel(shaper, channelState, x.data(), want.data(), 200);
        const Signal y = host.Run({x, x}, 64)[1];
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_FLOAT_EQ(y[i], want[i] * 0.84139514f);
    }
}
