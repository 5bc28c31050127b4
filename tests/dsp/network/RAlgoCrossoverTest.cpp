/*
 * Checks crossover nodes built from algorithm text such as "cross(24;200;2000)[s;s;s]". Each test
 * puts the text into a Host, prepares it, then reads back what the node derived from its arguments
 * or runs signals through it. The output is held against a scipy model, a delayed impulse or a
 * second host fed in other block sizes. Each compared run starts from a fresh host, since filter
 * state carries over between calls.
 */
#include "dsp/network/RAlgoCrossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "dsp/network/RAlgoLevel.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// The cast is unchecked, so the outermost node of the host's text must be a "cross" or "crosslp".
RAlgoCrossover& NodeOf(Host& host)
{
    return static_cast<RAlgoCrossover&>(*host.root);
}

// A semicolon goes before each child but the first, so Children(3) gives "[s;s;s]" and Children(0)
// gives "[]".
std::string Children(int32_t count, const char* child = "s")
{
    std::string text = "[";
    for (int32_t i = 0; i < count; ++i)
        text += std::string(i ? ";" : "") + child;
    return text + "]";
}
}  // namespace

TEST(RAlgoCrossoverTest, ArgumentsSlopesAndSplits)
{
    // Splits left out are spaced evenly in ratio up to 20000: two of them starting from 20 give
    // 200 and 2000, one after 1000 gives sqrt(1000 * 20000) = 4472.14. An empty field counts as 20
    // and given splits are held to 20 .. 20000. Slopes stop at 120 and at 6, or at 12 for crosslp,
    // whose second argument is the kernel size, so its splits start at the third.
    const struct {
        const char* text;
        int32_t slope, order;
        double first, second;  // the splits; second < 0 for two bands
    } cases[] = {
        {"cross(24;200;2000)[s;s;s]", 24, 3, 200, 2000},
        {"cross(24)[s;s;s]", 24, 3, 200, 2000},
        {"cross(24;1000)[s;s;s]", 24, 3, 1000, 4472.1359549995796},
        {"cross(5;10)[s;s]", 6, 0, 20, -1},
        {"cross(200;30000)[s;s]", 120, 7, 20000, -1},
        {"cross(12;;500)[s;s;s]", 12, 2, 20, 500},
        {"cross(23)[s;s]", 23, 2, 632.45553203367592, -1},
        {"cross(48x;300)[s;s]", 48, 4, 300, -1},
        {"crosslp(6;10;100)[s;s]", 12, 2, 100, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text, 48000.0);
        host.Prepare(1);
        RAlgoCrossover& node = NodeOf(host);
        EXPECT_EQ(node.GetSlope(), c.slope);
        EXPECT_EQ(node.GetDesign().GetOrder(), c.order);
        EXPECT_NEAR(node.GetSplit(0), c.first, 1e-6 * c.first);
        if (c.second > 0) {
            EXPECT_NEAR(node.GetSplit(1), c.second, 1e-6 * c.second);
        }
    }
    // Kernel sizes and lengths: an empty field gives 64; sizes scale from 48 kHz to the nearest
    // power of two (the smaller on a tie).
    const struct {
        const char* text;
        double rate;
        int32_t size, length, delay;
    } kernels[] = {
        {"crosslp(6;10)[s;s]", 48000, 64, 64, 96},          {"crosslp(24;20000)[s;s]", 48000, 8192, 8192, 12288},
        {"crosslp(24;;100)[s;s]", 48000, 64, 64, 96},       {"crosslp[s;s]", 48000, 512, 512, 768},
        {"crosslp[s;s]", 44100, 512, 512, 768},             {"crosslp(24;768)[s;s]", 48000, 768, 512, 768},
        {"crosslp[s]", 48000, 512, 0, 0},
    };
    // The delay is one and a half kernel lengths: 64 gives 96, 512 gives 768. Size 768 lies 256
    // from both 512 and 1024 and takes the smaller; at 44100 the size 512 scales to 470.4 and
    // comes back to 512. A single child needs no split, so length and delay are 0 there.
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.text);
        Host host(k.text, k.rate);
        host.Prepare(1);
        EXPECT_EQ(NodeOf(host).GetKernelSize(), k.size);
        EXPECT_EQ(NodeOf(host).GetKernelLength(), k.length);
        EXPECT_EQ(host.root->GetDelay(0), k.delay);
    }
}

TEST(RAlgoCrossoverTest, BandsMatchALinkwitzRileyModel)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // 24 dB/oct at 200 Hz and 2 kHz: bands LP0^2 LP1^2, HP0^2 LP1^2, AP0 HP1^2 of squared
    // second-order Butterworth sections (AP = LP^2 + HP^2), weighted 0.5, 1 and -1 by the children.
    // The split runs on doubles, so only the float input and output round.
    const Signal x = RAlgoTest::Noise(4000, 3);
    // The script emits the plain sum and then the weighted sum, hence the offset of x.size()
    // below. The top band filters lp + hp and not x, because the lower bands already carry the
    // phase of the first split; together the three make AP0 * AP1, which is flat in level.
    const std::vector<double> expected = RTest::RunNumpy(
        "import numpy as np\nfrom scipy.signal import butter, lfilter\n"
        "x = np.asarray(data)\nfs = 48000.0\n"
        "def sq(b, a, s): return lfilter(b, a, lfilter(b, a, s))\n"
        "def split(f):\n"
        "    bl, al = butter(2, f / (fs / 2)); bh, ah = butter(2, f / (fs / 2), 'high')\n"
        "    return (bl, al), (bh, ah)\n"
        "(l0, h0), (l1, h1) = split(200.0), split(2000.0)\n"
        "lp = sq(*l0, x); hp = sq(*h0, x)\n"
        "b0 = sq(*l1, lp); b1 = sq(*l1, hp); b2 = sq(*h1, lp + hp)\n"
        "emit(np.concatenate([b0 + b1 + b2, 0.5 * b0 + b1 - b2]))\n",
        std::vector<double>(x.begin(), x.end()));
    ASSERT_EQ(expected.size(), 2 * x.size());
    Host identity("cross(24;200;2000)[s;s;s]", 48000.0);
    Host weighted("cross(24;200;2000)[lc(0.5);s;lc(-1)]", 48000.0);
    identity.Prepare(2);
    weighted.Prepare(2);
    const Signal sum = identity.Run({x, x}, 512)[1];
    const Signal mixed = weighted.Run({x, x}, 333, true)[0];
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(sum[i], expected[i], 1e-6) << i;
        ASSERT_NEAR(mixed[i], expected[x.size() + i], 1e-6) << i;
    }
}

TEST(RAlgoCrossoverTest, LinearPhaseBandsSumToADelayedImpulse)
{
    Host host("crosslp(24;256;300;3000)[s;s;s]", 48000.0);
    host.Prepare(1);
    const int32_t delay = host.root->GetDelay(0);
    ASSERT_EQ(delay, 384);
    Signal x(2048, 0.0f);
    x[0] = 1.0f;
    const Signal y = host.Run({x}, 100)[0];
    // The impulse went in at sample 0, so the bands must cancel everywhere but at the delay.
    for (int32_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(y[i], i == delay ? 1.0f : 0.0f, 2e-3) << i;
}

TEST(RAlgoCrossoverTest, FewChildrenManyChildrenAndBlockSplits)
{
    const Signal x = RAlgoTest::Noise(5000, 9);
    // One child: no split; none: a copy.
    Host one("cross(24;500)[lc(0.5)]");
    one.Prepare(1);
    const Signal half = one.Run({x}, 700)[0];
    // Halving these floats is exact, so equality holds only if no filter touches the signal.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(half[i], x[i] * 0.5f);
    Host none("crosslp(24;512;500)");
    none.Prepare(1);
    EXPECT_EQ(none.Run({x}, 700)[0], x);

    // A 33rd child is prepared (it takes its stream value) but hears nothing.
    Host many(("cross(24)" + Children(32).substr(0, Children(32).size() - 1) + ";l(in)]").c_str(), 48000.0);
    // The closing bracket of the 32 children is cut off above to append one more, which lands at
    // index 32. Its stream has to be filled before Prepare.
    many.streams[0] = {0.25f};
    many.Prepare(1);
    Host thirtyTwo(("cross(24)" + Children(32)).c_str(), 48000.0);
    thirtyTwo.Prepare(1);
    EXPECT_EQ(static_cast<const RAlgoLevel&>((*many.root->GetChildren())[32]).GetFactor(), 0.25f);
    EXPECT_EQ(many.Run({x}, 512)[0], thirtyTwo.Run({x}, 512)[0]);

    // Block splits and in-place processing give the same output, joint or not; steady processing
    // allocates nothing.
    for (const char* text : {"cross(48;150;1500;6000)[fa(900;0.5);s;lc(0.5);s]", "crosslp(36;256;800)[swap;s]"}) {
        SCOPED_TRACE(text);
        std::vector<Signal> reference;
        for (int32_t block : {4096, 1, 7, 700}) {
            for (bool inPlace : {false, true}) {
                Host host(text, 48000.0);
                host.Prepare(2);
                const std::vector<Signal> y = host.Run({x, RAlgoTest::Noise(5000, 10)}, block, inPlace);
                // The first pass, 4096 out of place, becomes the reference; even it takes the 5000
                // samples as 4096 and 904.
                if (reference.empty()) {
                    reference = y;
                    continue;
                }
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < x.size(); ++i)
                        ASSERT_NEAR(y[c][i], reference[c][i], 1e-5) << block << " " << c << " " << i;
            }
        }
        Host host(text, 48000.0);
        host.Prepare(2);
        Signal a = x, b = x;
        float* rows[2] = {a.data(), b.data()};
        auto run = [&] { host.Block(rows, rows, 1024, 2); };
        // The first call may still allocate, so the counter starts after it.
        run();
        RTest::RAllocationCounter counter;
        run();
        run();
        EXPECT_EQ(counter.Allocations(), 0);
    }
}
