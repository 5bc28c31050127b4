/*
 * Checks the ring networks cc, xc and ca against a Python model, against their own output under
 * other block sizes, and at their limits. Fill puts line lengths, two gain streams and a decay
 * into a Host before Prepare, which is where the ring picks them up. RingModel writes the same
 * numbers into a numpy script, and the two outputs are then compared sample by sample. Other tests
 * cast the prepared root to RAlgoRing to read its gains, chunk limits and line contents.
 * ResizeOwned is tested on its own array.
 */
#include "dsp/network/RAlgoCircularComb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RAlgoTest::Host;
using RAlgoTest::NumpyList;
using RAlgoTest::Signal;

namespace {
// Exponent per sample of delay: a line of 5 samples gets the gain exp(5 * -0.004), about 0.980.
constexpr double kDecay = -0.004;

// The ring, sample by sample: gains from the raw streams by each law, loop processors as factors
// p, transfer processors as factors q (identity groups are 1).
std::string RingModel(const std::vector<double>& lengths, const std::vector<double>& a,
                      const std::vector<double>& b, const std::vector<double>& p, const std::vector<double>& q,
                      const char* law)
{
    return "import numpy as np\n"
           "x = np.asarray(data, dtype=np.float32).astype(np.float64)\n"
           "L = " + NumpyList(lengths) + "\na = np.array(" + NumpyList(a) + ", dtype=np.float32)\n"
           "b = np.array(" + NumpyList(b) + ", dtype=np.float32)\np = " + NumpyList(p) + "\nq = " + NumpyList(q) + "\n"
           "law = '" + law + "'\nt = len(L)\n"
           "g = np.minimum(np.exp(np.array(L) * " + std::to_string(kDecay) + "), 1.0)\n"
           "a = a / np.sqrt(max(np.sum(a.astype(np.float64) ** 2), 1e-10))\n"
           "if law == 'comb': b = b * np.sqrt(1 - g * g)\n"
           "elif law == 'x': b = b * (1 - g)\n"
           "b = b * np.sqrt(t / max(np.sum(np.array(" + NumpyList(b) + ") ** 2), 1e-10))\n"
           "lines = [np.zeros(int(l)) for l in L]\npos = [0] * t\ny = np.zeros(len(x))\n"
           "for n in range(len(x)):\n"
           "    z = [0.0] * t\n"
           "    acc = 0.0\n"
           "    for k in range(t):\n"
           "        d = lines[k][pos[k]]\n"
           "        if law == 'ap':\n"
           "            w = d * p[k]\n"
           "            v = x[n] * a[k] - w * g[k]\n"
           "            acc += (v * g[k] + w) * b[k]\n"
           "            z[k] = v * q[k]\n"
           "        else:\n"
           "            s = (g[k] * d + a[k] * x[n]) * p[k]\n"
           "            acc += b[k] * s\n"
           "            z[k] = s * q[k]\n"
           "    for k in range(t):\n"
           "        j = (k + 1) % t\n"
           "        lines[j][pos[j]] = z[k]\n"
           "    pos = [(pos[k] + 1) % int(L[k]) for k in range(t)]\n"
           "    y[n] = acc\n"
           "emit(y)\n";
}

void Fill(Host& host)
{
    // Four lengths are on offer, but a ring of three stages takes only the first three, which the
    // count of 3 for counts[2] confirms.
    host.lengths = {5, 7, 11, 13};
    host.streams[0] = {0.3f, -0.8f, 0.5f};
    host.streams[1] = {-0.6f, 0.9f, 0.2f};
    host.decay = kDecay;
}
}  // namespace

TEST(RAlgoCircularCombTest, RingsMatchASampleByStageModel)
{
    R_REQUIRE_PYTHON("numpy");
    // Three stages: loop processors 0.5, -0.7, 0.9, transfers identity, 0.8, identity. A seventh
    // child is set up and prepared but never hears audio.
    const char* children = "[lc(0.5);lc(-0.7);lc(0.9);s;lc(0.8);s;lc(0)]";
    // The first three children are the loop processors and the next three the transfer processors,
    // so seven children give 7 / 2 = 3 stages. The last child has the factor 0 and would silence
    // its path if it were used.
    const struct {
        const char* keyword;
        const char* law;
    } cases[] = {{"cc", "comb"}, {"xc", "x"}, {"ca", "ap"}};
    const Signal x = RAlgoTest::Noise(300, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        Host host((std::string(c.keyword) + children).c_str());
        Fill(host);
        host.Prepare(2);
        EXPECT_EQ(host.counts[0], 3);
        EXPECT_EQ(host.counts[1], 3);
        EXPECT_EQ(host.counts[2], 3);
        // The ring reports the mean line length in whole samples: 23 / 3 gives 7.
        EXPECT_EQ(host.root->GetDelay(0), (5 + 7 + 11) / 3);
        const std::vector<double> expected =
            RTest::RunNumpy(RingModel({5, 7, 11}, {0.3, -0.8, 0.5}, {-0.6, 0.9, 0.2}, {0.5, -0.7, 0.9},
                                      {1, 0.8, 1}, c.law),
                            std::vector<double>(x.begin(), x.end()));
        ASSERT_EQ(expected.size(), x.size());
        // Blocks of 64 are longer than the lines of 5, 7 and 11 samples, so the feedback has to
        // come round several times within one block.
        const std::vector<Signal> y = host.Run({x, x}, 64);
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(y[0][i], expected[i], 1e-5) << "sample " << i;
            // Both channels get the same input and these children draw nothing at random, so the
            // channels must agree exactly and not just within a tolerance.
            ASSERT_EQ(y[1][i], y[0][i]);
        }
    }
}

TEST(RAlgoCircularCombTest, BlockSplitsAndInPlaceGiveTheSameOutput)
{
    // The default state's ring with all-pass children and a random bypass in some lines; lines
    // longer than the stack piece, and one joint network (a cross-channel child).
    for (const char* text : {"cc[fa;fa;a(0.5;3);fh;s;s]", "cc[fa;swap;s;s]", "ca[lc(0.9);s;s;s]"}) {
        SCOPED_TRACE(text);
        const Signal x = RAlgoTest::Noise(9000, 5);
        const Signal x2 = RAlgoTest::Noise(9000, 6);
        std::vector<Signal> reference;
        bool first = true;
        // The first pass, blocks of 4096 with separate buffers, becomes the reference for the
        // others. With 9000 samples it ends in a short block of 808.
        for (int32_t block : {4096, 1, 7, 700}) {
            for (bool inPlace : {false, true}) {
                // A new host for each pass starts with empty lines and repeats the same random
                // choices; reusing one would carry the previous tail into the comparison.
                Host host(text, 48000.0);
                Fill(host);
                // Replaces the short lengths from Fill, and must come before Prepare. The rings of
                // two stages use 700 and 1500, the one of three stages also 3000.
                host.lengths = {700, 1500, 3000};
                host.Prepare(2);
                const std::vector<Signal> y = host.Run({x, x2}, block, inPlace);
                if (first) {
                    reference = y;
                    first = false;
                    continue;
                }
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < x.size(); ++i)
                        ASSERT_NEAR(y[c][i], reference[c][i], 1e-6) << block << " " << c << " " << i;
            }
        }
    }
}

TEST(RAlgoCircularCombTest, GainsChunkLimitsAndDegenerateRings)
{
    {
        // No children or one: a plain copy with no delay.
        for (const char* text : {"cc", "cc[lc(0.5)]"}) {
            // One child cannot form a stage, which needs a loop and a transfer processor. Its
            // factor 0.5 is therefore not applied and the output equals the input bit for bit.
            Host host(text);
            host.Prepare(2);
            const Signal x = RAlgoTest::Noise(50, 1);
            EXPECT_EQ(host.Run({x, x}, 50)[0], x);
            EXPECT_EQ(host.root->GetDelay(0), 0);
        }
    }
    {
        // Streams of zeros keep the gains finite (input and output gains 0).
        Host host("cc[s;s;s;s]");
        // Both lengths exceed 1024, so the limits checked below come from the fixed chunk size and
        // not from a line.
        host.lengths = {3000, 5000};
        host.streams[0] = {0.0f, 0.0f};
        host.streams[1] = {0.0f, 0.0f};
        host.Prepare(1);
        auto& ring = static_cast<RAlgoRing&>(*host.root);
        for (int32_t k = 0; k < 2; ++k) {
            // Normalising divides by the root of the sum of squares, here 0. The model keeps that
            // sum at 1e-10 or more, so the result is 0 and not NaN.
            EXPECT_EQ(ring.GetInputGain(0, k), 0.0f);
            EXPECT_EQ(ring.GetOutputGain(0, k), 0.0f);
        }
        // Lines longer than 1024 samples: chunks of 1024.
        EXPECT_EQ(ring.GetChunkLimit(0), 1024);
        EXPECT_EQ(ring.GetJointChunkLimit(), 1024);
    }
    {
        // Without decay the comb's taps are 0 (no headroom) and the all-pass taps as drawn, scaled
        // to a sum of squares of t.
        Host comb("cc[s;s]");
        Host allpass("ca[s;s]");
        for (Host* h : {&comb, &allpass}) {
            // A single stage makes the gains easy to follow. Input: -0.5 / 0.5 = -1. All-pass
            // output: 0.25 * sqrt(1 / 0.0625) = 1. Comb output: the same 1 times sqrt(1 - 1) = 0.
            h->lengths = {9};
            h->streams[0] = {-0.5f};
            h->streams[1] = {0.25f};
            h->Prepare(1);
        }
        EXPECT_EQ(static_cast<RAlgoRing&>(*comb.root).GetOutputGain(0, 0), 0.0f);
        EXPECT_EQ(static_cast<RAlgoRing&>(*comb.root).GetInputGain(0, 0), -1.0f);
        EXPECT_EQ(static_cast<RAlgoRing&>(*allpass.root).GetOutputGain(0, 0), 1.0f);
        // With a line shorter than 1024 the line sets the limit: a longer chunk would need samples
        // that the same chunk has yet to write.
        EXPECT_EQ(static_cast<RAlgoRing&>(*allpass.root).GetChunkLimit(0), 9);
    }
}

TEST(RAlgoCircularCombTest, LossFreeRingKeepsItsEnergyAndProcessingAllocatesNothing)
{
    // Decay gains of 1 and identity children: after a burst the ring only moves its content from
    // line to line, so the energy held in the lines stays what it was.
    Host host("cc[s;s;s;s;s;s]", 48000.0);
    host.lengths = {101, 203, 307};
    host.streams[0] = {0.3f, -0.8f, 0.5f};
    host.streams[1] = {-0.6f, 0.9f, 0.2f};
    host.Prepare(1);
    const auto& ring = static_cast<const RAlgoRing&>(*host.root);
    // Sum of squares over the three lines. Products are taken in double so that rounding stays far
    // below the tolerance used at the end.
    auto stored = [&] {
        double sum = 0.0;
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < ring.GetLine(0, k).GetLength(); ++i)
                sum += double(ring.GetLine(0, k).GetSampleFromOldest(i)) * ring.GetLine(0, k).GetSampleFromOldest(i);
        return sum;
    };
    Signal burst = RAlgoTest::Noise(300, 2);
    host.root->ProcessChannel(0, burst.data(), burst.data(), 300);
    const double held = stored();
    // Makes sure the ring really holds something, as the last comparison would also pass with 0
    // against 0.
    EXPECT_GT(held, 1.0);
    // The buffer is input and output at once. It stays silent from block to block because at a
    // decay gain of 1 the comb's output gains are 0.
    Signal silence(512, 0.0f);
    RTest::RAllocationCounter counter;
    // 40 blocks of 512 are 20480 samples, about 33 trips round the 611 samples of the ring, enough
    // for a small loss per trip to add up.
    for (int32_t block = 0; block < 40; ++block)
        host.root->ProcessChannel(0, silence.data(), silence.data(), 512);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_NEAR(stored(), held, 1e-4 * held);
}

TEST(RAlgoCircularCombTest, ResizeOwnedLines)
{
    RPointerArray<RAlgoDelayLine> lines;
    ResizeOwned(lines, 3, true);
    ASSERT_EQ(lines.GetCount(), 3);
    // New entries are real objects but have no length yet.
    EXPECT_EQ(lines[2]->GetLength(), 0);
    ResizeOwned(lines, 5, true);
    // Kept to show that shrinking drops lines from the end and leaves the earlier objects in
    // place.
    RAlgoDelayLine* first = lines[0];
    // With false the array may not shrink and keeps its 5 lines; the same call with true cuts it
    // to 3.
    ResizeOwned(lines, 3, false);
    EXPECT_EQ(lines.GetCount(), 5);
    ResizeOwned(lines, 3, true);
    EXPECT_EQ(lines.GetCount(), 3);
    EXPECT_EQ(lines[0], first);
    lines.Clear();
}
