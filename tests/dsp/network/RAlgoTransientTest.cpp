/*
 * Drives the transient node with noise bursts and checks its parsed arguments, its gain for each
 * sample and its behaviour across block sizes and after Reset. The expected gains come from a
 * Python model that repeats the detector step by step and is fed the values parsed from the text.
 * When the node is linked, channel 1 uses the gains found for channel 0, so channel 0 has to be
 * processed first in each block.
 */
#include "dsp/network/RAlgoTransient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// Silence, a burst of noise rising in level, a hold and an exponential decay.
Signal Burst(int32_t length)
{
    Signal x = RAlgoTest::Noise(length, 21);
    for (int32_t i = 0; i < length; ++i) {
        // Zero for 300 samples, then a straight rise that is at 0.5 at sample 600 and reaches 1 at
        // 900, then a decay to 1/e every 400 samples.
        const double envelope = i < 300 ? 0.0 : i < 900 ? (i - 300) / 600.0 : std::exp(-(i - 900) / 400.0);
        x[i] = static_cast<float>(x[i] * envelope * 0.8);
    }
    return x;
}
}  // namespace

TEST(RAlgoTransientTest, ArgumentsAndCap)
{
    // The first argument times 20 is the amount in dB, so 0.3 gives 6 and -0.5 gives -10. A
    // negative release becomes 0, and windows below 0.001 s are raised to it. Channels are linked
    // unless the fourth argument is 0 or off.
    const struct {
        const char* text;
        double amount, release, window;
        bool linked;
    } cases[] = {
        {"transient", -6, 0, 0.05, true},
        {"transient(0.3)", 6, 0, 0.05, true},
        {"transient(0.3;0.1;0.02;0)", 6, 0.1, 0.02, false},
        {"transient(-0.5;-1;0;1)", -10, 0, 0.001, true},
        {"transient(0,2;;0.0005;off)", 4, 0, 0.001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text, 48000.0);
        host.Prepare(2);
        const auto& node = static_cast<RAlgoTransient&>(*host.root);
        EXPECT_DOUBLE_EQ(node.GetAmount(), c.amount);
        EXPECT_EQ(node.GetRelease(), c.release);
        EXPECT_EQ(node.GetWindow(), c.window);
        EXPECT_EQ(node.IsLinked(), c.linked);
    }
    // The Python model below computes its cap with a polynomial in the window that gives this same
    // value at 0.05.
    EXPECT_NEAR(RTransientDetector::CapFor(0.05), 0.0039149, 1e-7);
}

TEST(RAlgoTransientTest, GainsFollowTheDetectorModel)
{
    R_REQUIRE_PYTHON("numpy");
    const Signal x = Burst(3000);
    const Signal quiet = RAlgoTest::Noise(3000, 5);
    // Covers a linked node with defaults, an unlinked one with a release, and a strong cut with
    // the shortest window. At 8 kHz that window is 8 samples for the second average, while the
    // first never goes below 10 ms, or 80 samples.
    for (const char* text : {"transient", "transient(0.4;0.05;0.02;0)", "transient(-1;0;0)"}) {
        SCOPED_TRACE(text);
        Host host(text, 8000.0);
        host.Prepare(2);
        const auto& node = static_cast<RAlgoTransient&>(*host.root);
        // The model takes a moving RMS, averages it again and compares each average with the
        // previous one. Only a rise counts, limited to cap and then held by the release. The
        // exponent k is chosen so that a rise at the cap gives the full amount: -6 dB means a gain
        // of about 0.501. The float32 casts matter, since the running sums add and remove rounded
        // values.
        const std::string script =
            "import numpy as np\nx = np.asarray(data, dtype=np.float32)\nfs = 8000.0\n"
            "w = " + std::to_string(node.GetWindow()) + "\nrel = " + std::to_string(node.GetRelease()) +
            "\namount = " + std::to_string(node.GetAmount()) +
            "\nN1 = int(max(w, 0.01) * fs)\nN2 = max(int(w * fs), 1)\n"
            "r1 = np.zeros(N1, np.float32); r2 = np.zeros(N2, np.float32)\n"
            "s1 = s2 = 0.0; p1 = p2 = 0; out = 0.0\n"
            "T = w * w\ncap = ((6571.60321045 * T + 1110.73858786) * T + 9.19609538838) * T + 0.01040297688 + "
            "((-4340.17949486 * T - 139.423931897) * T - 0.354776623542) * w\n"
            "rc = np.exp(-1 / (fs * rel)) if abs(fs * rel) >= 1e-10 else 0.0\n"
            "k = amount * np.log(10) / 20 / np.log(cap + 1)\ng = np.zeros(len(x))\n"
            "for n in range(len(x)):\n"
            "    q = np.float32(x[n] * x[n])\n"
            "    s1 = s1 - float(r1[p1]) + float(q); r1[p1] = q; p1 = (p1 + 1) % N1\n"
            "    level = np.float32(np.sqrt(max(s1 / N1, 0)))\n"
            "    s0 = s2\n"
            "    s2 = s2 - float(r2[p2]) + float(level); r2[p2] = level; p2 = (p2 + 1) % N2\n"
            "    ratio = max(s2 / N2, 1e-8) / max(s0 / N2, 1e-8)\n"
            "    v = float(np.float32(min((ratio - 1) * fs * 0.000022675736961451248, cap))) if ratio > 1 else 0.0\n"
            "    out = max(rc * out, v)\n"
            "    g[n] = (float(np.float32(out)) + 1) ** k\n"
            "emit(g)\n";
        const std::vector<double> gains = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
        ASSERT_EQ(gains.size(), x.size());
        const std::vector<Signal> y = host.Run({x, quiet}, 256);
        double lowest = 1.0, highest = 1.0;
        for (size_t i = 0; i < x.size(); ++i) {
            // The tolerance scales with the sample and keeps a small floor, so silent samples are
            // held to 2e-8.
            ASSERT_NEAR(y[0][i], x[i] * gains[i], 2e-5 * (std::fabs(x[i]) + 1e-3)) << i;
            lowest = std::min(lowest, gains[i]);
            highest = std::max(highest, gains[i]);
            if (node.IsLinked()) {  // channel 1 follows channel 0's detector
                // The second signal is unrelated noise, so a match shows that its own level has no
                // influence on the gain.
                ASSERT_FLOAT_EQ(y[1][i], quiet[i] * static_cast<float>(gains[i])) << i;
            }
        }
        // The rise moves the gain toward the amount.
        EXPECT_TRUE(node.GetAmount() < 0 ? lowest < 0.99 : highest > 1.01);
        // The detector value cannot pass the cap, so the gain never falls below the amount. For a
        // positive amount the bound is 1.
        EXPECT_GE(lowest, std::min(1.0, std::pow(10.0, node.GetAmount() / 20)) - 1e-6);
    }
}

// Calls ProcessChannel directly so that the two channels can get blocks of different length, which
// Host::Run cannot do.
TEST(RAlgoTransientTest, LinkedGainsBeyondChannelZerosBlockStartAtOne)
{
    Host host("transient", 48000.0);
    host.Prepare(2);
    Signal first = Burst(100);
    host.root->ProcessChannel(0, first.data(), first.data(), 100);
    // A longer block on channel 1 than on channel 0, beyond what Prepare sized: gains that channel
    // 0 never wrote are 1.
    Signal second(10000, 0.5f);
    host.root->ProcessChannel(1, second.data(), second.data(), 10000);
    // Starts at 100 because the samples before that use the gains channel 0 wrote.
    for (int32_t i = 100; i < 10000; ++i)
        ASSERT_EQ(second[i], 0.5f) << i;
    // Steady processing allocates nothing.
    Signal block = Burst(4096);
    // Created after block, so that the vector's own memory is not counted.
    RTest::RAllocationCounter counter;
    for (int32_t c = 0; c < 2; ++c)
        host.root->ProcessChannel(c, block.data(), block.data(), 4096);
    EXPECT_EQ(counter.Allocations(), 0);
    // After Reset the detectors are gone: silence until the next Prepare.
    host.root->Reset();
    Signal ones(64, 1.0f);
    // The input is all ones, so zeros show that the node mutes the channel rather than passing it
    // through.
    host.root->ProcessChannel(0, ones.data(), ones.data(), 64);
    EXPECT_EQ(ones, Signal(64, 0.0f));
}
