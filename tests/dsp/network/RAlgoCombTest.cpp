/*
 * Checks combs, all-passes, level, delay, feedback tap chain and vibrato nodes, mostly by
 * comparing them with a formula computed in Python. A node is built from its text in a Host,
 * prepared, and asked for its actual gains, whose signs may be random. Those gains go into filter
 * polynomials that ExpectFilters hands to lfilter before it runs the node on the same noise.
 * Further tests run a shared list of node texts through Prepared to show that output does not
 * depend on block size or buffer sharing, that processing allocates nothing, and that joint
 * processing agrees with processing by channel.
 */
#include "dsp/network/RAlgoComb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "RAlgoTestHost.h"
#include "dsp/network/RAlgoAllpass.h"
#include "dsp/network/RAlgoLevel.h"
#include "dsp/network/RAlgoSerialTapFeedback.h"
#include "dsp/network/RAlgoVibrato.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RAlgoTest::GlibcDraw;
using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// Exponent per sample of loop delay: a loop of 5 samples decays by exp(-0.05), about 0.951, on
// each pass.
constexpr double kDecay = -0.01;

// 17 significant digits bring a double back unchanged after the trip through text, so Python
// filters with the very gains the node reported.
std::string Number(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// "np.array([...])" of a filter polynomial with the given nonzero taps.
std::string Polynomial(std::initializer_list<std::pair<int, double>> taps)
{
    // The array reaches up to the highest delay, with zeros between the taps: {0, 1} and {7, 0.4}
    // give eight entries. An empty list still gives one zero.
    int size = 1;
    for (const auto& [k, v] : taps)
        size = std::max(size, k + 1);
    std::vector<double> p(size, 0.0);
    // Adding instead of assigning lets two taps at the same delay sum up.
    for (const auto& [k, v] : taps)
        p[k] += v;
    std::string text = "np.array([";
    for (double v : p)
        text += Number(v) + ",";
    return text + "])";
}

// Compares the first channel's output of each case with lfilter(b, a, x).
void ExpectFilters(const std::vector<std::pair<Host*, std::pair<std::string, std::string>>>& cases,
                   const Signal& x)
{
    // One Python run serves all cases. It appends the outputs in case order, so case k starts at k
    // * x.size() in the result.
    std::string script =
        "import numpy as np\nfrom scipy.signal import lfilter\nx = np.asarray(data)\nout = []\n";
    for (const auto& c : cases)
        script += "out.append(lfilter(" + c.second.first + ", " + c.second.second + ", x))\n";
    script += "emit(np.concatenate(out))\n";
    const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
    // Must hold before the loop below, which indexes into the result without further checks.
    ASSERT_EQ(expected.size(), cases.size() * x.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        // Blocks of 97 do not divide the loop lengths, so block edges fall at changing positions
        // in the lines.
        const Signal y = cases[k].first->Run({x, x}, 97)[0];
        for (size_t i = 0; i < x.size(); ++i) {
            const double e = expected[k * x.size() + i];
            // The tolerance grows with the expected value, which lets large outputs keep the same
            // relative precision.
            ASSERT_NEAR(y[i], e, 1e-5 * (1 + std::fabs(e))) << "case " << k << " sample " << i;
        }
    }
}
}  // namespace

TEST(RAlgoCombTest, TenCombsMatchTheirDifferenceEquations)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    struct Case {
        const char* text;
        bool linear;
        int loop;         // line plus children: 5 + 2
        bool atInput;     // output w, else D (times the first child's 0.5 for "ni")
        double outScale;  // the first child's factor on the output path
    };
    // Children lc(0.5);d(2) put a factor 0.5 and 2 samples into the loop.
    const Case cases[] = {
        {"c(0.8;5)", false, 5, false, 1},
        {"cb(0.8;5)", false, 5, true, 1},
        {"x(0.8;5)", true, 5, false, 1},
        {"xb(0.8;5)", true, 5, true, 1},
        {"cn(0.8;5)[lc(0.5);d(2)]", false, 7, false, 1},
        {"xn(0.8;5)[lc(0.5);d(2)]", true, 7, false, 1},
        {"cnb(0.8;5)[lc(0.5);d(2)]", false, 7, true, 1},
        {"xnb(0.8;5)[lc(0.5);d(2)]", true, 7, true, 1},
        {"cni(0.8;5)[lc(0.5);d(2)]", false, 7, false, 0.5},
        {"xni(0.8;5)[lc(0.5);d(2)]", true, 7, false, 0.5},
    };
    // Owns the hosts until ExpectFilters has run, since filters only holds plain pointers. The
    // unique_ptr keeps each host at its address while the vector grows.
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<std::pair<Host*, std::pair<std::string, std::string>>> filters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto host = std::make_unique<Host>(c.text);
        host->decay = kDecay;
        host->Prepare(2);
        auto* comb = static_cast<RAlgoNestedComb*>(host->root.get());
        EXPECT_EQ(comb->GetDelay(0), c.loop);
        for (int32_t channel = 0; channel < 2; ++channel) {
            // Repeats the node's own draws from the channel's seed. The order matters: the first
            // draw decides the sign of the feedback, the second that of the output gain, each by
            // its lowest bit.
            uint64_t state = host->SeedOf(channel);
            const bool negativeFeedback = GlibcDraw(state) & 1;
            const bool negativeOutput = GlibcDraw(state) & 1;
            // Rounded to float before the sign and the factor 0.8 are applied, because GetFeedback
            // is compared for equality. With a loop of 5 this gives 0.9512 * 0.8 = 0.761.
            float g = static_cast<float>(std::exp(c.loop * kDecay));
            g = (negativeFeedback ? -g : g) * 0.8f;
            // For |g| = 0.761 the linear rule gives 1 - 0.761 = 0.239 and the other sqrt(1 -
            // 0.579) = 0.649.
            const double go = c.linear ? 1 - std::fabs(g) : std::sqrt(1.0 - double(g) * g);
            EXPECT_EQ(comb->GetFeedback(channel), g);
            EXPECT_NEAR(comb->GetOutputGain(channel), negativeOutput ? -go : go, 1e-6);
        }
        const double g = comb->GetFeedback(0);
        const double go = comb->GetOutputGain(0) * c.outScale;
        // The 0.5 of the first child acts on each trip round the loop, but GetFeedback does not
        // include it, so the model has to add it.
        const double loopFactor = c.loop == 5 ? 1.0 : 0.5;
        // The output taken from the line appears after 5 samples even when the loop has 7, because
        // the child delay of 2 lies only in the feedback path. For cn this reads y[n] = go * x[n -
        // 5] + 0.5 * g * y[n - 7].
        filters.push_back({host.get(),
                           {c.atInput ? Polynomial({{0, go}}) : Polynomial({{5, go}}),
                            Polynomial({{0, 1.0}, {c.loop, -g * loopFactor}})}});
        hosts.push_back(std::move(host));
    }
    ExpectFilters(filters, RAlgoTest::Noise(400, 3));
}

TEST(RAlgoCombTest, AllpassesMatchTheirDifferenceEquations)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // The plain form is y[n] = c * x[n] + x[n - 5] - c * y[n - 5]. In the nested one the children
    // lie behind the line, so the delay becomes 7 and the delayed terms gain a factor 0.5.
    Host plain("a(0.7;5)");
    Host nested("an(-0.6;5)[lc(0.5);d(2)]");
    Host streamed("a");
    streamed.streams[0] = {0.9f};
    // Without arguments the node takes one gain from stream 0 and one length, as the two counts
    // below confirm.
    streamed.lengths = {6};
    for (Host* h : {&plain, &nested, &streamed}) {
        h->decay = kDecay;
        h->Prepare(2);
    }
    EXPECT_EQ(streamed.counts[0], 1);
    EXPECT_EQ(streamed.counts[2], 1);
    // An all-pass reports no delay, although its line and children hold 7 samples.
    EXPECT_EQ(nested.root->GetDelay(0), 0);
    const float d5 = static_cast<float>(std::exp(5 * kDecay));
    const float c1 = static_cast<RAlgoNestedAllpass*>(plain.root.get())->GetCoefficient(0);
    const float c2 = static_cast<RAlgoNestedAllpass*>(nested.root.get())->GetCoefficient(0);
    const float c3 = static_cast<RAlgoNestedAllpass*>(streamed.root.get())->GetCoefficient(0);
    EXPECT_EQ(c1, 0.7f * d5);
    EXPECT_EQ(c2, -0.6f * d5);  // the children's delay does not count
    // A gain from the stream is first scaled by two thirds: 0.9 becomes 0.6, and exp(-0.06) brings
    // it to about 0.565.
    EXPECT_EQ(c3, 0.9f * 0.6666667f * static_cast<float>(std::exp(6 * kDecay)));
    ExpectFilters({{&plain, {Polynomial({{0, c1}, {5, 1}}), Polynomial({{0, 1}, {5, c1}})}},
                   {&nested, {Polynomial({{0, c2}, {7, 0.5}}), Polynomial({{0, 1}, {7, c2 * 0.5}})}},
                   {&streamed, {Polynomial({{0, c3}, {6, 1}}), Polynomial({{0, 1}, {6, c3}})}}},
                  RAlgoTest::Noise(300, 4));

    // 0.7 at once and 1 - 0.49 one line length later (48 kHz, no decay).
    Host impulse("a(0.7;5)", 48000.0);
    impulse.Prepare(1);
    // The line of 5 ms is 240 samples at 48 kHz, so 500 samples take in the first echo, at index
    // 240.
    Signal x(500, 0.0f);
    x[0] = 1.0f;
    const Signal y = impulse.Run({x}, 500)[0];
    EXPECT_FLOAT_EQ(y[0], 0.7f);
    EXPECT_FLOAT_EQ(y[240], 0.51f);
}

TEST(RAlgoCombTest, GainRulesAndStreamUse)
{
    // No decay: |g| = 1 and the output gain 0 under either law.
    for (const char* text : {"c(1;3)", "x(1;3)", "c"}) {
        // The host keeps its default decay here, which leaves a loop gain of 1. Then 1 - 1 and
        // sqrt(1 - 1) both give 0.
        Host host(text);
        host.Prepare(1);
        auto* comb = static_cast<RAlgoNestedComb*>(host.root.get());
        EXPECT_EQ(std::fabs(comb->GetFeedback(0)), 1.0f) << text;
        EXPECT_EQ(comb->GetOutputGain(0), 0.0f) << text;
    }
    // A zero gain takes stream 0; a stream value above 1 gives the output gain 100000.
    Host streamed("c(0;3)");
    // With g = 1.5 the term 1 - g * g is -1.25 and has no real root, hence the fixed large output
    // gain in its place.
    streamed.streams[0] = {1.5f};
    streamed.Prepare(1);
    EXPECT_EQ(streamed.counts[0], 1);
    EXPECT_EQ(std::fabs(static_cast<RAlgoNestedComb*>(streamed.root.get())->GetFeedback(0)), 1.5f);
    EXPECT_NEAR(std::fabs(static_cast<RAlgoNestedComb*>(streamed.root.get())->GetOutputGain(0)), 100000.0f,
                0.01);
    // With no arguments only the length comes from the host. No stream value is taken, and the
    // gain stays at 1.
    Host bare("c");
    bare.lengths = {17};
    bare.Prepare(1);
    EXPECT_EQ(bare.counts[0], 0);
    EXPECT_EQ(bare.counts[2], 1);
    EXPECT_EQ(bare.root->GetDelay(0), 17);
    // 20 ms at 48 kHz.
    Host timed("c(0.5;20)", 48000.0);
    // Over 960 samples this decay gives exp(-0.096), about 0.908, and with the argument 0.5 a
    // feedback of 0.454.
    timed.decay = -1e-4;
    timed.Prepare(1);
    EXPECT_EQ(timed.root->GetDelay(0), 960);
    EXPECT_EQ(std::fabs(static_cast<RAlgoNestedComb*>(timed.root.get())->GetFeedback(0)),
              static_cast<float>(std::exp(960 * -1e-4)) * 0.5f);
    // The children take their stream values before the comb.
    Host nested("cn[l(in);d]");
    nested.streams[0] = {0.25f};
    nested.lengths = {11, 23};
    nested.Prepare(1);
    // The comb and its delay child take one length each, and the reported loop is the sum, 34.
    EXPECT_EQ(nested.root->GetDelay(0), 11 + 23);
    EXPECT_EQ(static_cast<const RAlgoLevel&>((*nested.root->GetChildren())[0]).GetFactor(), 0.25f);
}

TEST(RAlgoCombTest, LevelAndDelayNodes)
{
    struct Case {
        const char* text;
        float factor;
        int32_t requests0;
    };
    // l takes decibels: 6 gives 10^(6 / 20) = 1.995, while 200 would give 10^10 and stops at
    // 100000. The words in and out pick stream 0 or stream 1 whatever their case. lc takes a plain
    // factor, with -2 limited to -1.
    const Case cases[] = {{"l(6)", 1.9952623f, 0}, {"l(200)", 100000.0f, 0}, {"l(0)", 1.0f, 0},
                          {"l(IN)", 0.5f, 1},      {"l(Out)", -0.75f, 0},    {"lc(-2)", -1.0f, 0}};
    for (const Case& c : cases) {
        Host host(c.text);
        host.streams[0] = {0.5f};
        host.streams[1] = {-0.75f};
        host.Prepare(1);
        EXPECT_EQ(host.counts[0], c.requests0) << c.text;
        EXPECT_NEAR(static_cast<RAlgoLevel*>(host.root.get())->GetFactor(), c.factor,
                    1e-6 * std::fabs(c.factor));
        // One sample of 2 is enough, because a level has no memory.
        EXPECT_FLOAT_EQ(host.Run({{2.0f}}, 1)[0][0], 2.0f * c.factor) << c.text;
    }
    Host ten("d(10)", 44100.0);
    ten.Prepare(1);
    EXPECT_EQ(ten.root->GetDelay(0), 441);
    // 100000 ms would be 100000 samples at 1000 Hz; the delay stops at one minute.
    Host longest("d(100000)", 1000.0);
    longest.Prepare(1);
    EXPECT_EQ(longest.root->GetDelay(0), 60000);
    // A time of 0 means that none was given, so the node takes its length from the host.
    Host untimed("d(0)");
    untimed.lengths = {5};
    untimed.Prepare(1);
    EXPECT_EQ(untimed.counts[2], 1);
    EXPECT_EQ(untimed.root->GetDelay(0), 5);
}

TEST(RAlgoCombTest, FeedbackTapChainTapsAllButTheLastChild)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // The argument list is read twice. Its first two values give the feedback 0.5 and the line of
    // 30 samples, and the same list from its start gives the tap weights 0.5, 30, 1 and 2.
    Host three("stfb(0.5;30;1;2)[lc(0.5);d(2);lc(-0.8)]");
    Host one("stfb(-0.5;20)[d(3)]");
    for (Host* h : {&three, &one}) {
        h->decay = kDecay;
        h->Prepare(2);
    }
    auto* node = static_cast<RAlgoSerialTapFeedback*>(three.root.get());
    const auto& given = node->GetWeights().GetGivenWeights();
    ASSERT_EQ(given.GetCount(), 4);
    EXPECT_EQ(given[0], 0.5f);
    EXPECT_EQ(given[1], 30.0f);
    // Three children use three weights, so the fourth stays out of the sum. The weight of the last
    // child counts here even though that child is not tapped.
    EXPECT_FLOAT_EQ(node->GetWeights().GetNormalisation(0),
                    static_cast<float>(1 / std::sqrt(0.25 + 900 + 1)));
    EXPECT_EQ(node->GetLineLength(0), 30);
    const double g = node->GetFeedback(0);
    const double no = double(node->GetWeights().GetNormalisation(0) * node->GetOutputGain(0));
    // The loop is 32 samples, the line of 30 plus the child delay of 2, so the magnitude is 0.5 *
    // exp(-0.32), about 0.363.
    EXPECT_EQ(std::fabs(node->GetFeedback(0)), 0.5f * static_cast<float>(std::exp(32 * kDecay)));

    auto* single = static_cast<RAlgoSerialTapFeedback*>(one.root.get());
    const double g1 = single->GetFeedback(0);
    // The weight's magnitude cancels: what is left is its sign and the output gain.
    const double o1 = double(single->GetWeights().GetNormalisation(0) * single->GetOutputGain(0)) * -0.5;
    EXPECT_NEAR(std::fabs(o1), std::fabs(single->GetOutputGain(0)), 1e-6);
    // First tap: child factor 0.5 times weight 0.5 gives 0.25 at 30 samples. Second tap: 0.5 times
    // weight 30 gives 15 at 32. The feedback passes all three children, 0.5 * -0.8 = -0.4, which
    // turns 1 - g * -0.4 into the + 0.4 * g of the denominator. A single child is tapped as well,
    // at 20 + 3 = 23.
    ExpectFilters(
        {{&three, {Polynomial({{30, no * 0.25}, {32, no * 15}}), Polynomial({{0, 1}, {32, 0.4 * g}})}},
         {&one, {Polynomial({{23, o1}}), Polynomial({{0, 1}, {23, -g1}})}}},
        RAlgoTest::Noise(500, 5));

    // With c the weights come from stream 0, one per child. The last entry of the row shows that
    // they keep the order of the stream.
    Host streamed("stfb(c)[d(1);d(1);d(1)]");
    streamed.streams[0] = {0.1f, 0.2f, 0.3f};
    streamed.lengths = {9};
    streamed.Prepare(1);
    EXPECT_EQ(streamed.counts[0], 3);
    EXPECT_EQ(streamed.counts[2], 1);
    const float* row = static_cast<RAlgoSerialTapFeedback*>(streamed.root.get())->GetWeights().GetRow(0);
    EXPECT_EQ(row[2], 0.3f);
    EXPECT_EQ(streamed.root->GetDelay(0), 9 + 3);

    // Without children there is nothing to tap, so the output is silent and the input is not
    // passed through.
    Host empty("stfb(0.5;5)");
    empty.Prepare(1);
    EXPECT_EQ(empty.Run({{1.0f, 2.0f, 3.0f}}, 3)[0], (Signal{0.0f, 0.0f, 0.0f}));
}

TEST(RAlgoCombTest, VibratoMatchesAModelOfItsReads)
{
    R_REQUIRE_PYTHON("numpy");
    Host host("v(5;2)", 48000.0);
    host.Prepare(2);
    auto* vibrato = static_cast<RAlgoVibrato*>(host.root.get());
    const RDelayBuffer* buffer = vibrato->GetBuffer(0);
    // 5 ms at 48 kHz are 240 samples, the middle of the sweep. The read point swings by as much to
    // either side, so the buffer needs twice that plus a few samples, and 512 is the next power of
    // two.
    EXPECT_EQ(vibrato->GetDelay(0), 240);
    EXPECT_EQ(buffer->size, 512);
    EXPECT_EQ(buffer->maximumDelay, 507);
    EXPECT_EQ(buffer->baseReadOffset, 509);

    const int32_t n = 3000;
    const Signal x = RAlgoTest::Noise(n, 6);
    // The offset 509 in a ring of 512 lies 3 samples behind the write position. With the sine at 1
    // the four interpolation points are therefore 4 to 1 samples old and already written. With the
    // sine at -1 the read point is 480 samples further back, 483 behind. Each sample is read
    // before x[i] is stored.
    const std::string script = R"(
import math
import numpy as np
x = np.asarray(data, dtype=np.float32)
D, N, B, dphi = 240, 512, 509.0, 2 * 2 * np.pi / 48000
buf = np.zeros(N, dtype=np.float32)
w = 0
out = np.zeros(len(x))
f = np.float32
phase = 0.0
for i in range(len(x)):
    # Blocks of 256 samples; the phase wraps at every block end.
    if i % 256 == 0 and i > 0:
        phase = np.fmod(phase + 256 * dphi, 2 * np.pi)
    s = f(math.sin(float(f(phase + (i % 256) * dphi))))
    l = (float(s) - 1) * D + B
    whole = int(l)
    m = N + w + whole
    t = f(l - whole)
    y0, y1, y2, y3 = (buf[(m + k) & (N - 1)] for k in (-1, 0, 1, 2))
    out[i] = y1 + t * (f(0.5) * (y2 - y0) + t * (y0 - f(2.5) * y1 + f(2) * y2 - f(0.5) * y3 + t * (f(0.5) * (y3 - y0) + f(1.5) * (y1 - y2))))
    buf[w] = x[i]
    w = (w + 1) & (N - 1)
emit(out)
)";
    const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
    ASSERT_EQ(expected.size(), static_cast<size_t>(n));
    // The block size has to match the 256 of the model, since the phase is wrapped at block ends
    // and rounding depends on where that happens.
    const Signal y = host.Run({x, x}, 256)[0];
    for (int32_t i = 0; i < n; ++i)
        ASSERT_NEAR(y[i], expected[i], 5e-5) << i;  // the float sine may differ in its last bit (times D)

    // Without an argument: 1 ms, and a rate u^2 + 0.1 Hz of its own per channel.
    Host drawn("v", 48000.0);
    drawn.Prepare(2);
    auto* free = static_cast<RAlgoVibrato*>(drawn.root.get());
    EXPECT_EQ(free->GetDelay(1), 48);
    EXPECT_EQ(free->GetBuffer(1)->size, 128);
    for (int32_t channel = 0; channel < 2; ++channel) {
        uint64_t state = drawn.SeedOf(channel);
        // The draw lies from 0 up to but not including 1, so the rate lies between 0.1 and 1.1 Hz.
        // Each channel starts from its own seed.
        const double u = RAlgoContext::UniformFromBits(GlibcDraw(state));
        EXPECT_DOUBLE_EQ(free->GetPhaseIncrement(channel), (u * u + 0.1) * 2 * std::numbers::pi / 48000.0);
    }
    // The time is limited on both sides: 0 ms still gives one sample, and 50 ms is cut to 10 ms,
    // 480 samples at 48 kHz.
    for (const auto& [text, delay, size] : {std::tuple{"v(0)", 1, 8}, {"v(50)", 480, 1024}}) {
        Host limited(text, 48000.0);
        limited.Prepare(1);
        EXPECT_EQ(limited.root->GetDelay(0), delay) << text;
        EXPECT_EQ(static_cast<RAlgoVibrato*>(limited.root.get())->GetBuffer(0)->size, size) << text;
    }
    // The rate is limited too: 99999 becomes 20000 Hz.
    Host fast("v(1;99999)", 48000.0);
    fast.Prepare(1);
    EXPECT_DOUBLE_EQ(static_cast<RAlgoVibrato*>(fast.root.get())->GetPhaseIncrement(0),
                     20000 * 2 * std::numbers::pi / 48000.0);
}

namespace {
// Texts for the tests on block splits and allocation. Some leave out gains or times on purpose, so
// that values from the streams and lengths of Prepared are exercised too.
const char* const kEveryNode[] = {
    "s[l(-3);lc(0.5)]",
    "b(0.2)[d(3)]",
    "st[d(2);a(0.5;1)]",
    "p(c)[c(0.5;3);cb(0.4;5)]",
    "pw(1;2)[x(0.5;2);xb]",
    "stw[xb(0.3;3);d]",
    "cn(0.7;4)[a(0.5;2);d(1)]",
    "cnb[an[a;a]]",
    "xn[d(2)]",
    "xnb(0.5;1)[lc(0.5)]",
    "cni(0.6;3)[a;d(2)]",
    "xni[lc(-1)]",
    "stfb(0.5;4;1;-1)[a;d(1);lc(0.5)]",
    "v(2;3)",
    "d",
    "an(0.5;20)[a;a]",
    "c(0.9;1)",
    "a(0.5;1)",
};

// Gives the host fixed values and prepares it for two channels. It returns the same host, not a
// copy, so that Run can be chained; the caller must keep the host alive.
Host& Prepared(Host& host)
{
    host.streams[0] = {0.5f, -0.4f, 0.3f, 0.7f, -0.2f, 0.9f, 0.1f, -0.6f, 0.35f, 0.45f};
    host.streams[1] = host.streams[0];
    host.lengths = {7, 13, 2, 31, 5, 3, 11, 17, 19, 23};
    host.decay = -0.001;
    host.Prepare(2);
    return host;
}
}  // namespace

TEST(RAlgoCombTest, EveryNodeGivesTheSameOutputForAnyBlockSplit)
{
    const Signal a = RAlgoTest::Noise(2100, 8);
    const Signal b = RAlgoTest::Noise(2100, 9);
    for (const char* text : kEveryNode) {
        SCOPED_TRACE(text);
        // The vibrato wraps its phase at every block end, which moves the read points by a few
        // millionths of a sample.
        const double tolerance = text[0] == 'v' ? 2e-4 : 2e-6;
        // Running the whole signal as one block gives the reference for the splits below.
        Host whole(text);
        const std::vector<Signal> reference = Prepared(whole).Run({a, b}, 2100);
        for (int32_t block : {1, 7, 700})
            for (bool inPlace : {false, true}) {
                // Lines and random state must start afresh, so each combination builds and
                // prepares its own host.
                Host split(text);
                const std::vector<Signal> y = Prepared(split).Run({a, b}, block, inPlace);
                for (int c = 0; c < 2; ++c)
                    for (size_t i = 0; i < a.size(); ++i)
                        ASSERT_NEAR(y[c][i], reference[c][i], tolerance * (1 + std::fabs(reference[c][i])))
                            << "block " << block << (inPlace ? " in place" : "") << " channel " << c
                            << " sample " << i;
            }
    }
}

TEST(RAlgoCombTest, ProcessingAllocatesNothingAndUnpreparedNodesAreSilent)
{
    // Joins the texts with semicolons, so that one host runs the whole list and one count covers
    // it.
    std::string all;
    for (const char* text : kEveryNode)
        all += std::string(text) + ";";
    Host host(all.c_str());
    Prepared(host);
    std::vector<Signal> x = {RAlgoTest::Noise(1024, 1), RAlgoTest::Noise(1024, 2)};
    // A complete run before counting, so that work done only on first use is not counted.
    host.Run(x, 1024);
    {
        std::vector<Signal> y = x;
        // Created after the copy of x, whose own allocation would otherwise be counted.
        RTest::RAllocationCounter counter;
        for (int32_t c = 0; c < 2; ++c)
            host.root->ProcessChannel(c, y[c].data(), y[c].data(), 1024);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    // After Reset the lines are gone: silence until the next preparation, and no hang.
    host.root->Reset();
    for (const char* text : {"c(0.5;3)", "cn[d(1)]", "a(0.5;2)", "an[a]", "stfb[d(1)]", "v"}) {
        Host reset(text);
        Prepared(reset);
        reset.root->Reset();
        // The input is noise, so a node that passed its input through would fail the check for
        // zeros.
        const std::vector<Signal> y = reset.Run(x, 1024);
        for (float v : y[0])
            ASSERT_EQ(v, 0.0f) << text;
    }
}

namespace {
// Halves every channel, processing them all at once: a joint leaf that mixes nothing.
class JointHalf : public RAlgoNode {
public:
    // Joint even for a single channel, which forces the containers above to use Process.
    void Setup(const RAlgoSettings&, int32_t[3]) override { joint = true; }
    void ProcessChannel(int32_t, const float* in, float* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = in[i] * 0.5f;
    }
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override
    {
        // Goes through ProcessChannel, so the result is that of lc(0.5), and only the path taken
        // differs. Each sample is read before its place is written, so shared buffers work.
        for (int32_t c = 0; c < channelCount; ++c)
            ProcessChannel(c, in[c], out[c], count);
    }
};
}  // namespace

TEST(RAlgoCombTest, JointPathsMatchTheChannelPaths)
{
    // Each text ends its inner list with lc(0.5), the child to be replaced. The last one puts a
    // comb with a line of 300 samples inside a series, so a block of 600 spans its line twice.
    const char* const texts[] = {
        "cn(0.7;4)[a(0.5;2);lc(0.5)]",
        "xnb(0.5;3)[a;lc(0.5)]",
        "cni(0.6;3)[a;lc(0.5)]",
        "an(0.5;20)[a;lc(0.5)]",
        "stfb(0.5;4;1;-1)[a;d(1);lc(0.5)]",
        "st[d(2);lc(0.5)]",
        "pw(1;2)[x(0.5;2);lc(0.5)]",
        "s[d(3);lc(0.5)]",
        "b(0.2)[d(3);lc(0.5)]",
        "s[cn(0.7;300)[a;lc(0.5)]]",
    };
    const Signal a = RAlgoTest::Noise(1500, 10);
    const Signal b = RAlgoTest::Noise(1500, 11);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Host plain(text);
        const std::vector<Signal> expected = Prepared(plain).Run({a, b}, 600);
        std::string shortened = text;
        // Cuts the 8 characters of the last \";lc(0.5)\", so \"st[d(2);lc(0.5)]\" becomes
        // \"st[d(2)]\". The search runs from the end because only the final child is to go.
        shortened.replace(shortened.rfind(";lc(0.5)"), 8, "");
        Host joint(shortened.c_str());
        RAlgoNode* parent = joint.root.get();
        // In the nested text the half belongs in the comb, which is the first child of the series,
        // and not in the series itself.
        if (std::string(text).rfind("s[cn", 0) == 0)
            parent = const_cast<RAlgoNode*>(&(*parent->GetChildren())[0]);
        std::unique_ptr<RAlgoNode> half = std::make_unique<JointHalf>();
        ASSERT_TRUE(parent->AddChild(half));
        // Comes after AddChild, because preparation is what sets up the new child and passes its
        // joint flag up to the root.
        Prepared(joint);
        ASSERT_TRUE(joint.root->IsJoint());
        const std::vector<Signal> y = joint.Run({a, b}, 600);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_NEAR(y[c][i], expected[c][i], 2e-6 * (1 + std::fabs(expected[c][i]))) << c << " " << i;
    }
}
