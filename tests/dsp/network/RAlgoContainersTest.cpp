/*
 * Checks the random generator and the container nodes: series, parallel, tapped and weighted sums,
 * and the random bypass. Sums are compared with short numpy formulas, one per node text, while
 * weights, probabilities and delays are read from the nodes directly. GlibcDraw serves as a second
 * generator that predicts the draws of a node from the seed of its host. SwapLeaf is added to a
 * tree by hand to show that one joint leaf changes how the containers above it process their
 * channels.
 */
#include "dsp/network/RAlgoContainers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "support/RTestTools.h"

using RAlgoTest::GlibcDraw;
using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// Exchanges channels 0 and 1: a leaf that mixes channels and so makes its containers joint.
class SwapLeaf : public RAlgoNode {
public:
    // With a single channel there is nothing to exchange, so the leaf stays out of joint mode and
    // ProcessChannel simply copies.
    void Setup(const RAlgoSettings& settings, int32_t[3]) override { joint = settings.channelCount > 1; }
    void ProcessChannel(int32_t, const float* in, float* out, int32_t count) override
    {
        RAlgoBuffers::Copy(in, out, count);
    }
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override
    {
        for (int32_t i = 0; i < count; ++i) {
            // Both inputs are read before either output is written. With shared buffers, writing
            // out[0][i] first would destroy the value that channel 1 needs.
            const float a = in[0][i];
            const float b = in[1][i];
            out[0][i] = b;
            out[1][i] = a;
        }
        for (int32_t c = 2; c < channelCount; ++c)
            RAlgoBuffers::Copy(in[c], out[c], count);
    }
};
}  // namespace

TEST(RAlgoNodeTest, RandomGeneratorIsJrand48)
{
    // Includes both ends of the 48-bit state, 0 and 2^48 - 1, where a missing mask or carry would
    // show.
    for (uint64_t seed : {uint64_t(0), uint64_t(1), uint64_t(0x123456789ABC), (uint64_t(1) << 48) - 1}) {
        RAlgoContext context;
        context.randomState = seed;
        uint64_t oracle = seed;
        for (int i = 0; i < 6; ++i) {
            const uint32_t x = context.DrawBits();
            ASSERT_EQ(x, GlibcDraw(oracle)) << "seed " << seed << " draw " << i;
            // The reference divides by 2^32 - 1 in long double, so the largest draw would map to
            // 1.
            const long double u = x / 4294967295.0L;
            EXPECT_NEAR(RAlgoContext::UniformFromBits(x), static_cast<double>(u), 1e-16);
            EXPECT_NEAR(RAlgoContext::SignedFromBits(x), static_cast<double>(2 * u - 1), 4e-16);
        }
    }
    // The largest draw is folded back to 0, which keeps the range below 1. The signed form follows
    // as 2 * 0 - 1 = -1.
    EXPECT_EQ(RAlgoContext::UniformFromBits(0xFFFFFFFFu), 0.0);
    EXPECT_EQ(RAlgoContext::SignedFromBits(0xFFFFFFFFu), -1.0);
    EXPECT_LT(RAlgoContext::UniformFromBits(0xFFFFFFFEu), 1.0);
    EXPECT_EQ(RAlgoContext::SignedFromBits(0), -1.0);
}

TEST(RAlgoNodeTest, ContainersMatchAModelOfTheirSums)
{
    R_REQUIRE_PYTHON("numpy");
    const int32_t n = 64;
    const Signal x = RAlgoTest::Noise(n, 7);
    struct Case {
        const char* text;
        const char* model;  // numpy, with x and D(signal, samples)
        int32_t streamRequests;
    };
    // Sums are divided by the root of the sum of squared weights: 3 and 4 give 1 / 5 = 0.2, and
    // four children of weight 1 give 0.5. A weight of 250 is first limited to 100. With c, two
    // stream values are taken; pw and stw use them as weights, while p and st still add with
    // weight 1.
    const Case cases[] = {
        {"s[lc(0.5);d(2);lc(-0.25)]", "-0.125 * D(x, 2)", 0},
        {"s", "x", 0},
        {"p[lc(0.5);d(1);lc(-0.25)]", "(0.5 * x + D(x, 1) - 0.25 * x) / np.sqrt(3)", 0},
        {"p[lc(1);lc(1);lc(1);lc(1)]", "4 * x * 0.5", 0},
        {"st[lc(0.5);d(1);lc(-0.25)]", "(0.5 * x + 0.5 * D(x, 1) - 0.125 * D(x, 1)) / np.sqrt(3)", 0},
        {"st[lc(0.3)]", "0.3 * x", 0},
        {"st(c)[d(1);lc(0.5)]", "(D(x, 1) + 0.5 * D(x, 1)) / np.sqrt(2)", 2},
        {"p(c;9)[d(1);lc(0.5)]", "(D(x, 1) + 0.5 * x) / np.sqrt(2)", 2},
        {"pw(3;4)[lc(0.5);d(2)]", "(3 * 0.5 * x + 4 * D(x, 2)) * 0.2", 0},
        {"stw(250;-2)[lc(0.5);d(2)]", "(100 * 0.5 * x - 2 * D(0.5 * x, 2)) / np.sqrt(100**2 + 4)", 0},
        {"pw(c;7)[d(1);lc(-1)]", "(0.6 * D(x, 1) + 0.3 * x) / np.sqrt(0.36 + 0.09)", 2},
        {"stw(c)[d(1);lc(-1)]", "(0.6 * D(x, 1) - 0.3 * -D(x, 1)) / np.sqrt(0.36 + 0.09)", 2},
        // Missing weights are drawn: sign(b) |b|^0.3 from the generator (b from the args).
        {"pw(2)[d(1);lc(0.5);d(3)]",
         "(lambda w: (2 * D(x, 1) + w[0] * 0.5 * x + w[1] * D(x, 3)) / np.sqrt(4 + w[0]**2 + w[1]**2))"
         "(np.sign(B) * np.abs(B)**0.3)",
         0},
    };
    // D puts k zeros in front and drops the last k samples; k must be at least 1, as s[:-0] would
    // be empty. B maps the raw draws to -1..1, so a draw giving -0.5 becomes the weight
    // -(0.5^0.3), about -0.81.
    std::string script =
        "import numpy as np\n"
        "def D(s, k): return np.concatenate([np.zeros(k), s[:-k]])\n"
        "x = np.asarray(data, dtype=np.float64)\n"
        "bits = np.array([float(a) for a in args])\n"
        "B = bits * (2.0**-31 + 2.0**-63) - 1\n"
        "out = []\n";
    // Broadcasting gives each formula the full length, so case k starts at k * n in the result.
    for (const Case& c : cases)
        script += std::string("out.append(np.broadcast_to(") + c.model + ", x.shape))\n";
    script += "emit(np.concatenate(out))\n";

    // The two draws the weighted case makes (channel 0, nothing else draws before them).
    Host probe("s");
    // The probe has the same default seed as the hosts below, so its first two draws are the ones
    // that pw(2) uses for its second and third weight.
    uint64_t state = probe.SeedOf(0);
    const uint32_t b0 = GlibcDraw(state);
    const uint32_t b1 = GlibcDraw(state);
    const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()),
                                                         {std::to_string(b0), std::to_string(b1)});
    ASSERT_EQ(expected.size(), std::size(cases) * n);

    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].text);
        Host host(cases[k].text);
        host.streams[0] = {0.6f, -0.3f};
        host.Prepare(1);
        EXPECT_EQ(host.counts[0], cases[k].streamRequests);
        const Signal y = host.Run({x}, n)[0];
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], expected[k * n + i], 2e-6 * (1 + std::fabs(expected[k * n + i])))
                << "sample " << i;
    }
}

TEST(RAlgoNodeTest, WeightsAndProbabilityAreLimited)
{
    // The comma in 0,5 is read as a decimal point, and the semicolon separates the weights, so
    // three values result.
    Host weights("pw(250;-1000;0,5)[d;d;d]");
    const RAlgoSettings settings;
    const auto& given = static_cast<RAlgoTapSum*>(weights.root.get())->GetWeights().GetGivenWeights();
    ASSERT_EQ(given.GetCount(), 3);
    EXPECT_EQ(given[0], 100.0f);
    EXPECT_EQ(given[1], -100.0f);
    EXPECT_EQ(given[2], 0.5f);
    for (const auto& [text, probability] :
         {std::pair{"b(2)", 1.0f}, {"b(-1)", 0.0f}, {"b", 0.5f}, {"b(0,25)", 0.25f}}) {
        Host host(text);
        EXPECT_EQ(static_cast<RAlgoBypass*>(host.root.get())->GetProbability(), probability) << text;
    }
    // A probability of 2 is limited to 1, so the bypass is certain and the child's factor 0.5 must
    // not show in the output.
    Host always("b(2)[lc(0.5)]");
    always.Prepare(1);
    EXPECT_TRUE(static_cast<RAlgoBypass*>(always.root.get())->IsBypassed());
    EXPECT_EQ(always.Run({{1.0f, -2.0f}}, 2)[0], (Signal{1.0f, -2.0f}));
}

TEST(RAlgoNodeTest, BypassFollowsItsProbability)
{
    Host host("b(0.3)[a(0.5;1)]");
    auto* bypass = static_cast<RAlgoBypass*>(host.root.get());
    int bypassed = 0;
    for (int i = 0; i < 10000; ++i) {
        // A different but repeatable seed for each round. The choice is made anew by each Prepare
        // and applies to the node as a whole.
        host.seed = 1000003ull * i + 17;
        host.Prepare(2);
        bypassed += bypass->IsBypassed();
    }
    // The standard error over 10000 rounds is sqrt(0.3 * 0.7 / 10000), about 0.0046, so 0.02
    // allows for more than four of them.
    EXPECT_NEAR(bypassed / 10000.0, 0.3, 0.02);
}

TEST(RAlgoNodeTest, GetDelaySumsOrAverages)
{
    // Parallel children are averaged in whole samples, 301 / 2 = 150, while serial chains add up.
    // An empty container reports 0.
    for (const auto& [text, delay] : {std::pair{"p[d(100);d(201)]", 150},
                                      {"s[d(100);d(201)]", 301},
                                      {"st[d(5);d(6)]", 11},
                                      {"p", 0},
                                      {"pw[d(3)]", 3}}) {
        Host host(text);
        host.Prepare(1);
        EXPECT_EQ(host.root->GetDelay(0), delay) << text;
    }
}

TEST(RAlgoNodeTest, OneJointLeafMakesEveryContainerAboveItJoint)
{
    Host host("s[st[lc(0.5)];d(1)]");
    // GetChildren only gives read access, so the cast is needed to add a leaf to the inner chain.
    auto* serial = const_cast<RAlgoNode*>(&(*host.root->GetChildren())[0]);
    std::unique_ptr<RAlgoNode> swap = std::make_unique<SwapLeaf>();
    ASSERT_TRUE(serial->AddChild(swap));
    host.Prepare(1);
    EXPECT_FALSE(host.root->IsJoint());
    // The same tree is prepared again with two channels: joint mode is decided at each
    // preparation, not once when the tree is built.
    host.Prepare(2);
    ASSERT_TRUE(host.root->IsJoint());
    const Signal a = RAlgoTest::Noise(300, 1);
    const Signal b = RAlgoTest::Noise(300, 2);
    const std::vector<Signal> y = host.Run({a, b}, 300);
    // st[lc(0.5); swap] taps 0.5 x_c and 0.5 x_other; then one sample of delay.
    for (int i = 1; i < 300; ++i) {
        // The second tap comes after the exchange, so channel 0 gets half of a plus half of b,
        // scaled by 1 / sqrt(2) for two taps. The loop starts at 1 because d(1) delays the sum by
        // a sample.
        EXPECT_FLOAT_EQ(y[0][i], static_cast<float>((0.5f * a[i - 1] + 0.5f * b[i - 1]) *
                                                    static_cast<float>(1 / std::sqrt(2.0))));
        EXPECT_FLOAT_EQ(y[1][i], static_cast<float>((0.5f * b[i - 1] + 0.5f * a[i - 1]) *
                                                    static_cast<float>(1 / std::sqrt(2.0))));
    }
}
