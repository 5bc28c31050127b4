// Single-sideband frequency shifting: the tone moves by the shift, the mirror image stays far
// below it (checked against scipy's analytic-signal model), and the anti-fold filter's set-up.

#include "dsp/filters/RFrequencyShifter.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

TEST(RFrequencyShifterTest, IncrementAndAntiFoldFilterFollowTheShift)
{
    const struct {
        double shift;
        double rate;
        bool antiFold;
        int type;
        double cutoff;
    } cases[] = {
        {15, 48000, false, 0, 0},
        {50, 48000, true, kBiquadLowPass, 23950},
        {-30, 48000, true, kBiquadHighPass, 30},
        {-100, 48000, true, kBiquadHighPass, 100},
        {1000, 44100, true, kBiquadLowPass, 21050},
        {-30000, 48000, true, kBiquadHighPass, 0.499 * 48000},
        // Beyond half the rate the low-pass cutoff would be negative: it stays at 20 Hz.
        {30000, 48000, true, kBiquadLowPass, 20},
        {24000, 48000, true, kBiquadLowPass, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " Hz at " << c.rate);
        RFrequencyShifter shifter;
        shifter.PrepareChannel(0, c.shift, c.rate);
        const RFrequencyShifter::Channel& channel = shifter.GetChannel(0);
        double expected = std::fmod(2 * kPi * c.shift / c.rate, 2 * kPi);
        if (expected < 0)
            expected += 2 * kPi;
        EXPECT_NEAR(channel.increment, expected, 1e-12);
        EXPECT_GE(channel.increment, 0);
        EXPECT_EQ(channel.antiFoldOn, c.antiFold);
        if (c.antiFold) {
            EXPECT_EQ(channel.antiFold.type, c.type);
            EXPECT_NEAR(channel.antiFold.frequency, c.cutoff, 1e-9);
        }
    }
    RFrequencyShifter shifter;
    shifter.PrepareChannel(0, -100, 48000);
    EXPECT_NEAR(shifter.GetChannel(0).increment, 2 * kPi - 2 * kPi * 100 / 48000, 1e-12);
}

// For tones between 200 Hz and 10 kHz the shifted tone sits where scipy's analytic-signal model
// puts it, and the mirror image (tone minus shift) is at least 35 dB below it. Downward shifts
// take tones above the shift only: the anti-fold high-pass removes the others by design.
TEST(RFrequencyShifterTest, ImageStaysThirtyFiveDecibelsBelowTheShiftedTone)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const double rate = 48000;
    const int32_t count = 32768;
    const int32_t settled = count / 2;
    std::vector<double> outputs;
    std::vector<std::string> arguments = {std::to_string(rate), std::to_string(settled)};
    std::vector<std::pair<double, double>> cases;
    for (const double shift : {100.0, -150.0, 1000.0, -1000.0})
        for (const double tone : {200.0, 450.0, 1000.0, 3000.0, 6000.0, 10000.0})
            if (tone + shift > 100)
                cases.emplace_back(tone, shift);
    for (const auto& [tone, shift] : cases) {
        RFrequencyShifter shifter;
        shifter.PrepareChannel(0, shift, rate);
        std::vector<float> signal(count);
        for (int32_t i = 0; i < count; ++i)
            signal[i] = static_cast<float>(0.5 * std::sin(2 * kPi * tone * i / rate));
        for (int32_t i = 0; i < count; i += 300)
            shifter.ProcessChannel(0, signal.data() + i, signal.data() + i, std::min(300, count - i));
        outputs.insert(outputs.end(), signal.begin() + settled, signal.end());
        arguments.push_back(std::to_string(tone) + ":" + std::to_string(shift));
    }
    // Per case: our strongest frequency, the model's, and the tone-to-image ratio in dB (levels
    // are the largest bins within 3 of each frequency).
    const std::vector<double> m = RTest::RunNumpy(
        "from scipy.signal import hilbert\n"
        "rate, n = float(args[0]), int(args[1])\n"
        "t = np.arange(n) / rate\n"
        "def spectrum(v): return np.abs(np.fft.rfft(v * np.hanning(len(v))))\n"
        "def level(s, f):\n"
        "    k = int(round(abs(f) * n / rate)); return s[max(k - 3, 0):k + 4].max()\n"
        "out = []\n"
        "for i, a in enumerate(args[2:]):\n"
        "    tone, shift = map(float, a.split(':'))\n"
        "    model = np.real(hilbert(0.5 * np.sin(2 * np.pi * tone * t)) * np.exp(2j * np.pi * shift * t))\n"
        "    s = spectrum(x[i * n:(i + 1) * n])\n"
        "    out += [np.argmax(s) * rate / n, np.argmax(spectrum(model)) * rate / n,\n"
        "            20 * np.log10(level(s, tone + shift) / level(s, tone - shift))]\n"
        "emit(out)\n",
        outputs, arguments);
    ASSERT_EQ(m.size(), 3 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto [tone, shift] = cases[i];
        SCOPED_TRACE(testing::Message() << tone << " Hz shifted by " << shift);
        EXPECT_NEAR(m[3 * i], m[3 * i + 1], 2 * rate / settled);
        EXPECT_NEAR(m[3 * i], tone + shift, 2 * rate / settled);
        EXPECT_GE(m[3 * i + 2], 35.0);
    }
}

TEST(RFrequencyShifterTest, UnpreparedChannelsPassAndProcessingAllocatesNothing)
{
    RFrequencyShifter shifter;
    shifter.PrepareChannel(1, 300, 44100);
    std::vector<float> in(2000), out(2000);
    for (int32_t i = 0; i < 2000; ++i)
        in[i] = static_cast<float>(std::sin(0.05 * i));
    shifter.ProcessChannel(3, in.data(), out.data(), 2000);
    EXPECT_EQ(out, in);
    shifter.ProcessChannel(1, in.data(), out.data(), 2000);
    RTest::RAllocationCounter counter;
    shifter.ProcessChannel(0, in.data(), out.data(), 2000);
    shifter.ProcessChannel(1, in.data(), out.data(), 2000);
    EXPECT_EQ(counter.Allocations(), 0);
    shifter.Reset();
    EXPECT_EQ(shifter.GetChannel(1).increment, 0.0);
    EXPECT_EQ(shifter.GetChannel(1).phase, 0.0);
}

}  // namespace
