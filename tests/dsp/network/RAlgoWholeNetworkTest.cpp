// Whole networks as the reverb runs them: the product's algorithm texts and texts of every
// family of nodes, at the host sample rates, with streams like the reverb pattern's.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "platform/RModuleFile.h"
#include "support/RAllocationCounter.h"

using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// The first and fourth texts leave their outer list unclosed on purpose: the end of the text
// closes whatever is still open.
const char* const kTexts[] = {
    "4a;cc[#fa;fh;#a;v;#b[fh]",
    "f(4000);4b[a];4b[fa];cc[#b[a];#[fh;fl;b[swap]]]",
    "rp[#b[a];#swap;#b[a]]",
    "p[#an[2an[a;fh;fl];f]",
    "2a;r;xc[#fa;#s]",
    "rd;fdn[#fl];widening(0.5);sat(0.3)",
    "cross(24;300;3000)[ca[#a;#s];rpd[#fh];xfdn(6)[mono]];transient(0.2)",
    "crosslp(24;256)[fdn4d;xfdn4;mul(0.3)[tremolo(0.5;2)]];autopan(0.5;1);lrtoms;mstolr",
};

// Lengths of distinct sizes (about 5 to 80 ms), values in -1 .. 1 and a decay of 3 s.
void FillStreams(Host& host, double rate)
{
    host.settings.lowShelfOn = host.settings.highShelfOn = true;
    host.settings.lowShelfGain = -2;
    host.settings.highShelfGain = -4;
    host.settings.lowLineInterval = 2;
    // A natural-log decay per sample: exp(decay * rate * 3) is 0.001, so the level falls 60 dB in
    // 3 s. At 48 kHz it is about -4.8e-5.
    host.decay = std::log(0.001) / (rate * 3.0);
    // 7919 shares no factor with 3600, so the 600 remainders all differ. At 48 kHz, i = 1 gives
    // 240 + 719 + 1 = 960 samples; at 96 kHz the scaled part doubles and gives 1919.
    for (int32_t i = 0; i < 600; ++i)
        host.lengths.push_back(static_cast<int32_t>((240 + (i * 7919) % 3600) * rate / 48000.0) + i % 5);
    // The second stream is the same sine shifted by 0.7 rad, so a node reading the wrong stream
    // gets other values.
    for (int32_t s = 0; s < 2; ++s)
        for (int32_t i = 0; i < 600; ++i)
            host.streams[s].push_back(std::sin(1.3f * i + 0.7f * s));
}
}  // namespace

TEST(RAlgoWholeNetworkTest, TextsProcessStereoAlikeInAnyBlocks)
{
    for (const char* text : kTexts) {
        for (double rate : {44100.0, 96000.0, 192000.0}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(rate));
            const std::vector<Signal> x = {RAlgoTest::Noise(9000, 1), RAlgoTest::Noise(9000, 2)};
            std::vector<Signal> reference;
            // Block 4096 out of place comes first and becomes the reference for each rate. 9000
            // samples are no multiple of 4096, 7 or 700, so these splits also end in a shorter
            // remainder.
            for (int32_t block : {4096, 1, 7, 700}) {
                for (bool inPlace : {false, true}) {
                    if (rate != 44100.0 && block < 700)
                        continue;  // the small splits once, at one rate
                    // A fresh host for every run: delay lines still holding the previous run's
                    // signal would break the comparison.
                    Host host(text, rate, 3);
                    FillStreams(host, rate);
                    host.Prepare(2);
                    const std::vector<Signal> y = host.Run(x, block, inPlace);
                    if (reference.empty()) {
                        reference = y;
                        // Without this check a network that outputs only zeros would agree with
                        // itself in every split and pass.
                        double energy = 0.0;
                        for (float v : y[0])
                            energy += double(v) * v;
                        EXPECT_GT(energy, 1e-6);
                        continue;
                    }
                    // The tolerance is absolute near zero and relative for loud samples: 2e-5 at
                    // 0, 1e-4 at a reference of 4.
                    for (size_t c = 0; c < 2; ++c)
                        for (size_t i = 0; i < y[c].size(); ++i)
                            ASSERT_NEAR(y[c][i], reference[c][i], 2e-5 * (1 + std::fabs(reference[c][i])))
                                << "block " << block << " channel " << c << " sample " << i;
                }
            }
        }
    }
}

TEST(RAlgoWholeNetworkTest, SilenceAfterABurstStaysFiniteWithoutDenormals)
{
    // The mode belongs to the thread, so it is saved here and put back at the end for the tests
    // that follow.
    const unsigned int control = RPlatform::GetFloatingPointControl();
    RPlatform::SetDenormalsAreZeroAndFlushToZero();
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        const double rate = 48000.0;
        Host host(text, rate, 3);
        FillStreams(host, rate);
        host.Prepare(2);
        Signal left = RAlgoTest::Noise(512, 3), right = RAlgoTest::Noise(512, 4);
        float* rows[2] = {left.data(), right.data()};
        auto run = [&] { host.Block(rows, rows, 512, 2); };
        // The burst block runs before the counter exists, so only the silent blocks after it must
        // do without allocations.
        run();
        RTest::RAllocationCounter counter;
        // 10 s at 48 kHz are 937 whole blocks, more than three times the 3 s decay, which takes
        // the tails to very small values.
        for (int32_t block = 0; block < static_cast<int32_t>(10 * rate / 512); ++block) {
            // Processing is in place, so the rows hold the last output and must be cleared, or it
            // would be fed back in.
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            run();
            for (const Signal* s : {&left, &right})
                for (float v : *s)
                    ASSERT_TRUE(std::isfinite(v) && (v == 0.0f || std::fabs(v) >= FLT_MIN)) << block << " " << v;
        }
        EXPECT_EQ(counter.Allocations(), 0);
    }
    RPlatform::SetFloatingPointControl(control);
}
