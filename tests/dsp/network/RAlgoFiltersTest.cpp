/*
 * Builds small filter trees from text with Host, prepares them and checks either the biquad
 * sections they end up with or the samples they produce. Expected random parameters are found by
 * replaying GlibcDraw from the channel's seed, so a test must make its draws in the same order as
 * the nodes in the tree. Expected sound comes from Python scripts that start with kCookbook, run
 * through RTest::RunNumpy on data handed over as one flat list. Sections are read after Prepare,
 * which is where Host passes each channel its settings and random state.
 */
#include "dsp/network/RAlgoFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "RAlgoTestHost.h"
#include "support/RTestTools.h"

using RAlgoTest::GlibcDraw;
using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// Casts the root itself without a check, so it fits only texts whose root is a single filter.
// Tests with an s[...] group take the filters from GetChildren() instead.
const RBiquad& SectionOf(Host& host, int32_t channel = 0)
{
    return *static_cast<RAlgoFilterBase&>(*host.root).GetSection(channel);
}

// Uses the same mapping from bits to a number as the context, so the tests built on it check the
// order of the draws and the formulas, not this mapping.
double Uniform(uint32_t x)
{
    return RAlgoContext::UniformFromBits(x);
}

// The cookbook section (b, a) of a type name, as numpy source.
const char* kCookbook = R"(
import numpy as np
from scipy.signal import freqz
def cookbook(kind, f, fs, q, gain):
    A = 10 ** (gain / 40)
    w = 2 * np.pi * f / fs
    c, al = np.cos(w), np.sin(w) / (2 * q)
    if kind == 'notch': b, a = [1, -2 * c, 1], [1 + al, -2 * c, 1 - al]
    if kind == 'peak': b, a = [1 + al * A, -2 * c, 1 - al * A], [1 + al / A, -2 * c, 1 - al / A]
    if kind == 'lowpass': b, a = [(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + al, -2 * c, 1 - al]
    if kind == 'highpass': b, a = [(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + al, -2 * c, 1 - al]
    if kind == 'allpass': b, a = [1 - al, -2 * c, 1 + al], [1 + al, -2 * c, 1 - al]
    if kind == 'lowshelf':
        s = 2 * np.sqrt(A) * al
        b = [A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s)]
        a = [(A + 1) + (A - 1) * c + s, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s]
    if kind == 'highshelf':
        s = 2 * np.sqrt(A) * al
        b = [A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s)]
        a = [(A + 1) - (A - 1) * c + s, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s]
    return np.array(b) / a[0], np.array(a) / a[0]
)";
}  // namespace

TEST(RAlgoFiltersTest, FilterArgumentsTypesAndDefaults)
{
    // The rows pin down fallbacks and limits. Without a type the filter is kBiquadLowPass6, while
    // an unknown or empty type name gives a peak. Frequency stays between 1 Hz and 0.499 of the
    // rate, so 30000 at 44100 becomes 22005.9. Q stays within 0.01 to 100 and gain stops at -100
    // dB. Type names ignore case, and a comma works as the decimal sign.
    const struct {
        const char* text;
        double rate;
        int32_t type;
        double frequency;
        double q;
        double gain;  // second-order types only
    } cases[] = {
        {"f", 48000, kBiquadLowPass6, 8000, 0.7071067811865476, 0},
        {"f", 8000, kBiquadLowPass6, 0.499 * 8000, 0.7071067811865476, 0},
        {"f(1000;notch;2;0)", 48000, kBiquadNotch, 1000, 2, 0},
        {"f(1000;foo)", 48000, kBiquadPeak, 1000, 0.7071067811865476, -6},
        {"f(1000;;3)", 48000, kBiquadPeak, 1000, 3, -6},
        {"f(0.5)", 48000, kBiquadLowPass6, 1, 0.7071067811865476, 0},
        {"f(1000;LowPass;1000)", 48000, kBiquadLowPass, 1000, 100, -6},
        {"f(1000;HIGHSHELF;0.001;-500)", 48000, kBiquadHighShelf, 1000, 0.01, -100},
        {"f(30000;bandpass)", 44100, kBiquadBandPass, 22005.9, 0.7071067811865476, -6},
        {"f(2000,5;peakanalog;1,5;3)", 48000, kBiquadPeakAnalog, 2000.5, 1.5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text, c.rate);
        host.Prepare(2);
        // Both channels are compared with the same row, so a section that was set up for channel 0
        // alone would fail here.
        for (int32_t channel = 0; channel < 2; ++channel) {
            const RBiquad& section = SectionOf(host, channel);
            EXPECT_EQ(section.type, c.type);
            EXPECT_NEAR(section.frequency, c.frequency, 1e-9);
            EXPECT_NEAR(section.q, c.q, 1e-12);
            if (c.type != kBiquadLowPass6) {
                EXPECT_EQ(section.gainDb, c.gain);
            }
        }
        // A filter reports no delay and a gain of exactly 1 to the network, even for a peak of -6
        // dB.
        EXPECT_EQ(host.root->GetDelay(0), 0);
        EXPECT_EQ(host.root->GetGain(), 1.0);
    }
}

// The output for a unit impulse is the filter's impulse response. Its spectrum is compared with
// the one computed from the cookbook coefficients, at 512 frequencies for each case.
TEST(RAlgoFiltersTest, ResponsesMatchTheCookbook)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    struct Case {
        const char* text;
        const char* kind;
        double frequency, q, gain;
        bool lowShelf;
    };
    const Case cases[] = {
        {"f(1000;notch;2;0)", "notch", 1000, 2, 0, false},
        {"f(3000;peak;1.5;-9)", "peak", 3000, 1.5, -9, false},
        {"f(500;lowpass;0.9)", "lowpass", 500, 0.9, 0, false},
        {"f(700;highpass;0.6)", "highpass", 700, 0.6, 0, false},
        {"fa(2500;0.05)", "allpass", 2500, 0.05, 0, false},
        {"fl", "lowshelf", 300, 0.8, 7, true},
        {"fh", "highshelf", 5000, 0.6, -5, false},
    };
    // Long enough for each of these responses to die away. A tail cut off too early would show up
    // as an error in the spectrum.
    constexpr int32_t kLength = 4096;
    // The responses arrive joined end to end, and the reshape turns them back into one row per
    // case, so h[i] belongs to cases[i] only while both are filled in the same order.
    std::string script = std::string(kCookbook) + "h = np.asarray(data).reshape(-1, " + std::to_string(kLength) +
                         ")\nerr = []\n";
    std::vector<double> responses;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Host host(c.text, 48000.0);
        // fl and fh are written without arguments and take their values from these settings, which
        // must equal the last two rows of the table. The other cases give their own arguments.
        host.settings.lowShelfOn = true;
        host.settings.highShelfOn = true;
        host.settings.lowShelfFrequency = 300;
        host.settings.lowShelfQ = 0.8;
        host.settings.lowShelfGain = 7;
        host.settings.highShelfFrequency = 5000;
        host.settings.highShelfQ = 0.6;
        host.settings.highShelfGain = -5;
        host.Prepare(1);
        Signal x(kLength, 0.0f);
        x[0] = 1.0f;
        // 4096 is not a multiple of 1000, so the last block has 96 samples and the filter state
        // has to carry over between blocks of different length.
        const Signal y = host.Run({x}, 1000)[0];
        responses.insert(responses.end(), y.begin(), y.end());
        // Each case appends its own lines, and the script runs once after the loop, which avoids
        // starting Python for each filter. The measured response is treated as a pure FIR filter,
        // hence the denominator of 1.
        script += "b, a = cookbook('" + std::string(c.kind) + "', " + std::to_string(c.frequency) + ", 48000, " +
                  std::to_string(c.q) + ", " + std::to_string(c.gain) + ")\n" +
                  "w, want = freqz(b, a, worN=512)\nw, got = freqz(h[" + std::to_string(i) +
                  "], 1, worN=512)\nerr.append(np.max(np.abs(want - got)))\n";
    }
    script += "emit(np.array(err))\n";
    const std::vector<double> errors = RTest::RunNumpy(script, responses);
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(errors[i], 1e-4) << cases[i].text;
}

// Nodes of one group take their draws from a shared generator in the order of the text, so a node
// that draws too often or too seldom shifts the values of those after it.
TEST(RAlgoFiltersTest, ShelvesAndAllpassesDrawInOrder)
{
    // Without spreads filterl draws nothing: the following filtera's draws are the first of the
    // generator (frequency, then Q).
    Host plain("s[fl;fa]", 48000.0);
    plain.settings.lowShelfOn = true;
    plain.settings.lowShelfFrequency = 200;
    plain.Prepare(2);
    const auto& shelf = static_cast<const RAlgoFilterBase&>((*plain.root->GetChildren())[0]);
    const auto& allpass = static_cast<const RAlgoFilterBase&>((*plain.root->GetChildren())[1]);
    for (int32_t channel = 0; channel < 2; ++channel) {
        // GlibcDraw advances state, so the frequency has to be drawn before Q, in separate
        // statements.
        uint64_t state = plain.SeedOf(channel);
        // Spreads the draw evenly over pitch from 20 Hz to 20 kHz; a draw of 0.5 gives about 632
        // Hz.
        const double f = 20.0 * std::pow(1000.0, Uniform(GlibcDraw(state)));
        const double u = Uniform(GlibcDraw(state));
        EXPECT_NEAR(shelf.GetSection(channel)->frequency, 200.0, 1e-12);
        EXPECT_NEAR(allpass.GetSection(channel)->frequency, f, 1e-9 * f);
        // Squaring the draw favours low Q values: 0.5 gives 0.05 + 0.25 * 0.95 = 0.2875.
        EXPECT_NEAR(allpass.GetSection(channel)->q, 0.05 + u * u * 0.95, 1e-12);
    }
    // A spread of 0.3 is one octave: kf = 2^b; Q spread 2 octaves: kq = 2^(2 b'). The draws happen
    // with the shelf off too, and a given all-pass frequency leaves one draw (Q).
    for (bool on : {true, false}) {
        Host spread("s[fh(0.3;2);fa(500)]", 48000.0);
        spread.settings.highShelfOn = on;
        spread.Prepare(1);
        uint64_t state = spread.SeedOf(0);
        // Three draws in the order of use: shelf frequency, shelf Q, then the Q of the all-pass.
        const double kf = std::exp2(RAlgoContext::SignedFromBits(GlibcDraw(state)));
        const double kq = std::exp2(2 * RAlgoContext::SignedFromBits(GlibcDraw(state)));
        const double u = Uniform(GlibcDraw(state));
        const auto& h = static_cast<const RAlgoFilterBase&>((*spread.root->GetChildren())[0]);
        const auto& a = static_cast<const RAlgoFilterBase&>((*spread.root->GetChildren())[1]);
        EXPECT_EQ(h.IsEnabled(), on);
        if (on) {
            // The test sets no shelf frequency or Q, so the factors apply to the settings'
            // defaults of 4000 Hz and 0.707.
            EXPECT_NEAR(h.GetSection(0)->frequency, kf * 4000.0, 1e-9);
            EXPECT_NEAR(h.GetSection(0)->q, kq * 0.707, 1e-12);
        }
        // Checked for both states of the shelf. If a shelf that is off skipped its two draws, the
        // all-pass would get the first draw instead of the third.
        EXPECT_NEAR(a.GetSection(0)->q, 0.05 + u * u * 0.95, 1e-12);
        EXPECT_EQ(a.GetSection(0)->frequency, 500.0);
    }
    // A shelf that is off passes the signal unchanged.
    Host off("fl", 48000.0);
    off.Prepare(1);
    const Signal x = RAlgoTest::Noise(100, 3);
    EXPECT_EQ(off.Run({x}, 100)[0], x);
}

// Compares the sweep with a sample-by-sample model that computes new coefficients at the start of
// each run of 32 samples but keeps the filter's history.
TEST(RAlgoFiltersTest, SweptAllpassRetunesEvery32Samples)
{
    R_REQUIRE_PYTHON("numpy");
    // Two octaves of depth, a given rate of 40 Hz at 8 kHz, 1000 Hz and a random Q.
    Host host("fam(2;0.5;40;1000;0.7)", 8000.0);
    host.Prepare(1);
    // Setup has to leave 3 here although this test fills no random streams.
    EXPECT_EQ(host.counts[0], 3);
    uint64_t state = host.SeedOf(0);
    // Frequency and rate are given in the text, so the first draw of the generator goes to Q.
    const double u = Uniform(GlibcDraw(state));
    // The last argument replaces 1 as the upper end of the Q range: a draw of 0.5 gives 0.05 +
    // 0.25 * 0.65 = 0.2125.
    const double q = 0.05 + u * u * (0.7 - 0.05);
    const Signal x = RAlgoTest::Noise(1000, 9);
    // The whole signal is one block, so the retuning must happen inside it: 31 full runs of 32
    // samples and a last one of 8.
    const Signal y = host.Run({x}, 1000)[0];
    // With a depth of two octaves, a sine of 1 gives 4000 Hz before the limit of 0.49999 fs, and a
    // sine of -1 gives 250 Hz. The phase moves 0.16 of a turn per run, so one sweep has about six
    // steps. Q follows the same sine with half an octave of depth.
    const std::string script = std::string(kCookbook) +
                               "q0 = " + std::to_string(q) +
                               "\nfs = 8000.0\ninc = 40 * 2 * np.pi / fs\np = 0.0\n"
                               "x1 = x2 = y1 = y2 = 0.0\ny = np.zeros(len(x))\n"
                               "for start in range(0, len(x), 32):\n"
                               "    s = np.sin(p) * np.log(2)\n"
                               "    f = max(min(np.exp(2 * s) * 1000, 0.49999 * fs), 20)\n"
                               "    qq = min(max(np.exp(0.5 * s) * q0, 0.01), 10)\n"
                               "    b, a = cookbook('allpass', f, fs, qq, 0)\n"
                               "    for n in range(start, min(start + 32, len(x))):\n"
                               "        v = b[0] * x[n] + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2\n"
                               "        x2, x1, y2, y1 = x1, np.float32(x[n]), y1, v\n"
                               "        y[n] = v\n"
                               "    p += 32 * inc\n"
                               "emit(y)\n";
    const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
    ASSERT_EQ(expected.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 1e-4) << i;
}
