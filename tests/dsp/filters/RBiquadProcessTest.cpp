// The biquad, fourth-order and cascade bodies of every processor level this machine supports,
// against the plain sample-by-sample recurrence in double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/primitives/RPrimitives.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace
{
using RPrimitives::RPrimitiveBodies;

// Scalar model of one section in double precision, against which the tests compare the bodies. It
// carries its own history, zero at the start like the states the tests create, so each instance
// must be fed every sample of one signal once and in order. A second run needs a new instance.
struct Reference
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // The feedback members take the section's already negated coefficients, which is why Step adds
    // a1 * y1 and a2 * y2 instead of subtracting them.
    explicit Reference(const RBiquad& s) : b0(s.b0), b1(s.b1), b2(s.b2), a1(s.negA1), a2(s.negA2) {}
    double Step(double x, double limit = 100000.0)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        // The limited value, not the raw sum, goes into the history, so a runaway section feeds
        // back at most the limit. std::fmax returns its other operand when one is a NaN, so a NaN
        // sum leaves here as -limit. Tests that feed a NaN therefore check std::isnan themselves
        // and do not compare with this model from that sample on.
        y = std::fmin(std::fmax(y, -limit), limit);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Uniform samples in [-1, 1) from a fixed seed: the same seed repeats the same signal within a
// build, and different seeds give channels and lines different content, so data swapped between
// them shows up.
std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = d(rng);
    return v;
}

// A mixed bag of sections: resonant, shelving, low corners, first-order. Past nine the designs
// repeat a little higher up.
std::vector<RBiquad> MakeSections(int n)
{
    struct D
    {
        int type;
        double gain, f, q;
    };
    const D designs[9] = {{kBiquadPeak, 9, 1200, 4},      {kBiquadLowPass, 0, 9000, 0.9},  {kBiquadHighShelf, -6, 3000, 0.7},
                          {kBiquadHighPass, 0, 80, 0.6},  {kBiquadLowPass6, 0, 5000, 1},   {kBiquadBandPass, 0, 700, 1.5},
                          {kBiquadPeakAnalog, 5, 14000, 1}, {kBiquadAllPass, 0, 2000, 0.5}, {kBiquadNotch, 0, 6000, 3}};
    // The pairing flag is not set here. A test that cares about it sets it on element 0 before
    // processing.
    std::vector<RBiquad> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const D& d = designs[i % 9];
        // The integer division i / 9 raises the corner by 15 percent per round: section 0 is the
        // peak at 1200 Hz, section 9 the same peak at 1380 Hz and section 18 at 1560 Hz. The
        // highest corner reached with 19 sections is 14000 * 1.15 = 16100 Hz, still below the
        // 24000 Hz half rate.
        RBiquad::Setup(s[i], d.type, d.gain, d.f * (1.0 + 0.15 * (i / 9)), 48000.0, d.q);
    }
    return s;
}

// Expected output of a chain: one Reference per section, all starting from zero history, so the
// result stands for a whole signal processed from fresh states. Only the coefficients are read;
// the pairing flag has no effect here.
std::vector<double> ReferenceCascade(const std::vector<RBiquad>& sections, const std::vector<float>& in)
{
    std::vector<Reference> refs;
    for (const RBiquad& s : sections)
        refs.emplace_back(s);
    std::vector<double> out;
    for (float x : in)
    {
        // Each sample runs through the whole chain before the next one enters. The value passed on
        // stays a double, and every section applies the 100000 limit to its own output.
        double v = x;
        for (Reference& r : refs)
            v = r.Step(v);
        out.push_back(v);
    }
    return out;
}

// Block lengths that exercise the single steps, the chunked path, its remainders and chunk ends.
const std::vector<int> kSplits = {1, 2, 3, 7, 8, 9, 257, 5, 600, 4, 11};

// Fixture that hands each test the table of bodies for one processor level, the test parameter.
// Tests call through bodies and so reach that level whatever the dispatcher would pick on this
// machine.
class BiquadLevelTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The check comes before the table is fetched because running instructions the processor
        // lacks would crash the test program. GTEST_SKIP returns from SetUp and the test body is
        // then not run, so the null bodies pointer is never used.
        if (GetCPUFeatureLevel() < GetParam())
            GTEST_SKIP() << "processor level " << GetCPUFeatureLevel() << " is below " << GetParam();
        bodies = &RPrimitives::GetPrimitiveBodiesForLevel(GetParam());
    }
    const RPrimitiveBodies* bodies = nullptr;
};

// Each TEST_P below runs once per level. Level 0 is the generic body, which the late-limit test
// also uses as the model for paired output.
INSTANTIATE_TEST_SUITE_P(Levels, BiquadLevelTest, testing::Values(0, 8, 9));
} // namespace

TEST_P(BiquadLevelTest, SingleSectionFollowsTheRecurrenceForAnySplit)
{
    const std::vector<float> in = Noise(1500, 7);
    for (int variant = 0; variant < 3; ++variant)
    {
        SCOPED_TRACE("variant " + std::to_string(variant) + " (float, double, limited)");
        RBiquad s;
        RBiquad::Setup(s, kBiquadPeak, 12, 900, 44100, 6);
        Reference ref(s);
        // One state lives through all the blocks of a variant. It has to carry the whole history
        // from call to call, or the first samples after a block boundary would leave the
        // recurrence.
        BiquadState st;
        std::vector<float> outF(in.size());
        std::vector<double> inD(in.begin(), in.end()), outD(in.size());
        size_t pos = 0;
        for (size_t k = 0; pos < in.size(); ++k)
        {
            // The split list sums to 907, so 1500 samples take one full round, then the blocks 1
            // to 5 again up to sample 1199, and the 600 is cut to the 301 that remain.
            const int n = std::min<int>(kSplits[k % kSplits.size()], static_cast<int>(in.size() - pos));
            if (variant == 0)
                bodies->BiquadProcess(s, st, in.data() + pos, outF.data() + pos, n);
            else if (variant == 1)
                bodies->BiquadProcessDouble(s, st, inD.data() + pos, inD.data() + pos, n); // in place
            else
                bodies->BiquadProcessLimited(s, st, in.data() + pos, outF.data() + pos, n);
            pos += static_cast<size_t>(n);
        }
        for (size_t i = 0; i < in.size(); ++i)
        {
            // The reference reads the untouched input, since variant 1 has overwritten inD by now.
            // The limited body is compared with a limit of 10, the other two with 100000.
            const double expected = ref.Step(in[i], variant == 2 ? 10.0 : 100000.0);
            const double got = variant == 1 ? inD[i] : outF[i];
            // The double body must agree to an absolute 1e-10. The float outputs get a tolerance
            // that grows with the expected value, because float rounding error grows with it too.
            ASSERT_NEAR(got, expected, variant == 1 ? 1e-10 : 2e-6 * (1 + std::fabs(expected))) << "sample " << i;
        }
        EXPECT_NEAR(st.y1, ref.y1, 1e-6);
        // The input history must be exact: the state holds the last two inputs as they came in,
        // and a float converts to double without loss.
        EXPECT_EQ(st.x1, in.back());
        EXPECT_EQ(st.x2, in[in.size() - 2]);
    }
}

TEST_P(BiquadLevelTest, CascadesMatchTheRecurrenceForAnySplitWithAndWithoutPairing)
{
    const std::vector<float> in = Noise(1300, 11);
    // Up to four pairs run side by side: 12, 17 and 19 sections take a second group of pairs.
    for (int count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 17, 19})
    {
        for (bool pairing : {false, true})
        {
            for (bool split : {false, true})
            {
                SCOPED_TRACE(std::to_string(count) + " sections, pairing " + std::to_string(pairing) + ", split " +
                             std::to_string(split));
                std::vector<RBiquad> sections = MakeSections(count);
                // The flag on the first section selects pairing for the whole cascade; the tests
                // set it nowhere else. Odd counts leave a last section without a partner.
                sections[0].pairing = pairing;
                const std::vector<double> expected = ReferenceCascade(sections, in);
                // New states for every combination, so that no history leaks from one run into the
                // next and each can be compared with a reference that starts from zero.
                std::vector<BiquadState> states(static_cast<size_t>(count));
                std::vector<float> out(in.size());
                size_t pos = 0;
                for (size_t k = 0; pos < in.size(); ++k)
                {
                    // Split runs take the block lengths in turn, the last one cut to fit: 1300
                    // samples end with a block of 101. Unsplit runs pass the whole signal in one
                    // call.
                    const int n = split ? std::min<int>(kSplits[k % kSplits.size()], static_cast<int>(in.size() - pos))
                                        : static_cast<int>(in.size());
                    bodies->FilterCascadeProcess(sections.data(), states.data(), count, in.data() + pos,
                                                 out.data() + pos, n, true);
                    pos += static_cast<size_t>(n);
                }
                for (size_t i = 0; i < in.size(); ++i)
                    ASSERT_NEAR(out[i], expected[i], 2e-5 * (1 + std::fabs(expected[i]))) << "sample " << i;
            }
        }
    }
}

// Two channels through one chain, each with its own states, in place: each follows the chain's
// recurrence for any section count (the paired pipeline takes 2 to 4, two pipelines side by side 5
// to 8) and split, and a not-a-number in one channel leaves the other alone.
TEST_P(BiquadLevelTest, ChannelPairsFollowTheChainSeparately)
{
    const std::vector<float> inA = Noise(900, 21);
    std::vector<float> inB = Noise(900, 22);
    inB[500] = std::nanf("");
    for (int count : {1, 2, 3, 4, 5, 8, 9}) {
        SCOPED_TRACE(std::to_string(count) + " sections");
        std::vector<RBiquad> sections = MakeSections(count);
        const std::vector<double> expectedA = ReferenceCascade(sections, inA);
        // Valid as a model only up to sample 499, since the reference turns the NaN at 500 into a
        // number. Later samples of this channel are tested for being NaN.
        const std::vector<double> expectedB = ReferenceCascade(sections, inB);
        std::vector<BiquadState> statesA(static_cast<size_t>(count)), statesB(static_cast<size_t>(count));
        std::vector<RBiquad*> sectionPointers;
        std::vector<BiquadState*> pointersA, pointersB;
        for (int k = 0; k < count; ++k) {
            // Both channels share the section pointers but have separate state pointers. The
            // vectors behind them already have their final size, so the addresses stay good.
            sectionPointers.push_back(&sections[static_cast<size_t>(k)]);
            pointersA.push_back(&statesA[static_cast<size_t>(k)]);
            pointersB.push_back(&statesB[static_cast<size_t>(k)]);
        }
        std::vector<float> a = inA, b = inB;
        size_t pos = 0;
        for (size_t k = 0; pos < a.size(); ++k) {
            // Scaled by 7, the first six blocks are 7, 14, 21, 49, 56 and 63 samples, 210 in all,
            // and the seventh takes the remaining 690. The NaN thus arrives inside a long block.
            const int n = std::min<int>(kSplits[k % kSplits.size()] * 7, static_cast<int>(a.size() - pos));
            bodies->FilterCascadePairProcessIndirect(sectionPointers.data(), pointersA.data(), pointersB.data(),
                                                     count, a.data() + pos, b.data() + pos, n);
            pos += static_cast<size_t>(n);
        }
        for (size_t i = 0; i < a.size(); ++i) {
            // Channel a is checked over its full length, past sample 500 as well, which shows that
            // the NaN in b did not cross over.
            ASSERT_NEAR(a[i], expectedA[i], 2e-5 * (1 + std::fabs(expectedA[i]))) << "sample " << i;
            // One section runs the one-section body, whose four-sample block matrix may show a
            // not-a-number up to three samples early.
            if (i < 497 || (i < 500 && !std::isnan(b[i])))
                ASSERT_NEAR(b[i], expectedB[i], 2e-5 * (1 + std::fabs(expectedB[i]))) << "sample " << i;
            else
                ASSERT_TRUE(std::isnan(b[i])) << "sample " << i;
        }
    }
}

// Lines through one shared section, each with its own history: every line follows its own
// recurrence whatever the number of lines (lane groups and their remainder) and the split.
TEST_P(BiquadLevelTest, LinesFollowTheirOwnRecurrences)
{
    RBiquad s;
    RBiquad::Setup(s, kBiquadHighShelf, -9, 2500, 48000, 0.7);
    for (int lineCount : {1, 2, 3, 5, 8, 9, 17}) {
        SCOPED_TRACE(std::to_string(lineCount) + " lines");
        const int length = 700;
        std::vector<std::vector<float>> lines;
        std::vector<Reference> refs;
        std::vector<BiquadState> states(static_cast<size_t>(lineCount));
        for (int l = 0; l < lineCount; ++l) {
            lines.push_back(Noise(length, 100 + static_cast<unsigned>(l)));
            refs.emplace_back(s);
        }
        // The last line carries a not-a-number.
        lines.back()[600] = std::nanf("");
        // The lines are filtered in place, so the reference needs this copy. It is taken after the
        // NaN is put in, so that both see the same input.
        std::vector<std::vector<float>> in = lines;
        std::vector<float*> pointers;
        std::vector<BiquadState*> statePointers;
        for (int l = 0; l < lineCount; ++l)
            statePointers.push_back(&states[static_cast<size_t>(l)]);
        int pos = 0;
        for (size_t k = 0; pos < length; ++k) {
            // Scaled by 13, the blocks are 13, 26, 39, 91, 104 and 117 samples, 390 in all, and
            // then the last 310.
            const int n = std::min(kSplits[k % kSplits.size()] * 13, length - pos);
            // The sample pointers are rebuilt for each block because they move along the lines;
            // the state pointers stay the same throughout.
            pointers.clear();
            for (std::vector<float>& line : lines)
                pointers.push_back(line.data() + pos);
            bodies->BiquadProcessLines(s, statePointers.data(), pointers.data(), lineCount, n);
            pos += n;
        }
        // A block of no samples must change nothing. The sample pointers still point at the last
        // block and the states are checked below, so a stray write in either place can be caught.
        bodies->BiquadProcessLines(s, statePointers.data(), pointers.data(), lineCount, 0);
        for (int l = 0; l < lineCount; ++l)
            for (int i = 0; i < length; ++i) {
                const double expected =
                    refs[static_cast<size_t>(l)].Step(in[static_cast<size_t>(l)][static_cast<size_t>(i)]);
                const float got = lines[static_cast<size_t>(l)][static_cast<size_t>(i)];
                // Not-a-number stays in the line's history, as in the one-line body (whose
                // four-sample block matrix may show it up to three samples early).
                if (l == lineCount - 1 && i >= 600) {
                    ASSERT_TRUE(std::isnan(got)) << "line " << l << " sample " << i;
                    continue;
                }
                // Samples 597 to 599 of the last line may be NaN or a number. A NaN is accepted
                // here, a number still has to match the recurrence below.
                if (l == lineCount - 1 && i >= 597 && std::isnan(got))
                    continue;
                ASSERT_NEAR(got, expected, 2e-6 * (1 + std::fabs(expected)))
                    << "line " << l << " sample " << i;
            }
        // The last line is left out: its history holds the NaN, while the reference has replaced
        // it with a number. With a single line there is nothing to compare here.
        for (int l = 0; l + 1 < lineCount; ++l) {
            EXPECT_NEAR(states[static_cast<size_t>(l)].y1, refs[static_cast<size_t>(l)].y1, 1e-9);
            EXPECT_EQ(states[static_cast<size_t>(l)].x1, in[static_cast<size_t>(l)].back());
            EXPECT_EQ(states[static_cast<size_t>(l)].x2, in[static_cast<size_t>(l)][length - 2]);
        }
    }
}

// A pair of sections over lines (a reverb line's two shelves) gives the very samples and
// histories of the two sections run one after the other, whatever the number of lines and the
// split, a burst past the output limit included.
TEST_P(BiquadLevelTest, PairOverLinesIsBothSectionsInTurn)
{
    RBiquad low, high;
    RBiquad::Setup(low, kBiquadLowShelf, -4, 200, 48000, 0.4);
    RBiquad::Setup(high, kBiquadHighShelf, -7, 8000, 48000, 0.4);
    for (int lineCount : {1, 8, 9, 17}) {
        SCOPED_TRACE(std::to_string(lineCount) + " lines");
        const int length = 331;
        std::vector<std::vector<float>> together, apart;
        for (int l = 0; l < lineCount; ++l)
            together.push_back(Noise(length, 500 + static_cast<unsigned>(l)));
        // Scales ten samples of the first line to as much as 1e7, a hundred times the output
        // limit. The blocks end at 7, 21, 42 and so on, so the burst from 40 to 49 also lies
        // across a block boundary.
        for (int i = 40; i < 50; ++i)
            together[0][static_cast<size_t>(i)] *= 1e7f;
        apart = together;
        std::vector<BiquadState> states[4];
        std::vector<BiquadState*> pointers[4];
        // Sets 0 and 1 are the low and high histories of the paired call, sets 2 and 3 those of
        // the separate calls. Each vector is resized before its addresses are taken, because
        // growing it later would leave the pointers dangling.
        for (int k = 0; k < 4; ++k) {
            states[k].resize(static_cast<size_t>(lineCount));
            for (BiquadState& state : states[k])
                pointers[k].push_back(&state);
        }
        for (int pos = 0, k = 0; pos < length; ++k) {
            const int n = std::min(kSplits[static_cast<size_t>(k) % kSplits.size()] * 7, length - pos);
            std::vector<float*> a, b;
            for (int l = 0; l < lineCount; ++l) {
                a.push_back(together[static_cast<size_t>(l)].data() + pos);
                b.push_back(apart[static_cast<size_t>(l)].data() + pos);
            }
            // One paired call on one copy against low and then high on the other, block by block.
            // The separate calls must keep this order, since high reads what low has just written
            // in place.
            bodies->BiquadPairProcessLines(low, high, pointers[0].data(), pointers[1].data(), a.data(), lineCount, n);
            bodies->BiquadProcessLines(low, pointers[2].data(), b.data(), lineCount, n);
            bodies->BiquadProcessLines(high, pointers[3].data(), b.data(), lineCount, n);
            pos += n;
        }
        for (int l = 0; l < lineCount; ++l) {
            // Exact equality, with no tolerance: the paired body must round and limit exactly as
            // the two separate calls do, and the histories below must be equal as well.
            ASSERT_EQ(together[static_cast<size_t>(l)], apart[static_cast<size_t>(l)]) << "line " << l;
            for (int k = 0; k < 2; ++k) {
                const BiquadState& x = states[k][static_cast<size_t>(l)];
                const BiquadState& y = states[k + 2][static_cast<size_t>(l)];
                EXPECT_TRUE(x.x1 == y.x1 && x.x2 == y.x2 && x.y1 == y.y1 && x.y2 == y.y2) << "line " << l;
            }
        }
    }
}

// A burst far past the output limit in one line of whole lane groups: the vector levels limit
// every sample of it as the recurrence does (its squares are stepped again with the limit) and
// leave the other lines alone; every level keeps the output within the limit.
TEST_P(BiquadLevelTest, LinesHoldTheOutputLimit)
{
    RBiquad s;
    RBiquad::Setup(s, kBiquadLowShelf, 9, 300, 48000, 0.7);
    const int lineCount = 16, length = 96;
    std::vector<std::vector<float>> lines;
    std::vector<Reference> refs(static_cast<size_t>(lineCount), Reference(s));
    std::vector<BiquadState> states(static_cast<size_t>(lineCount));
    std::vector<float*> pointers;
    std::vector<BiquadState*> statePointers;
    for (int l = 0; l < lineCount; ++l)
        lines.push_back(Noise(length, 300 + static_cast<unsigned>(l)));
    for (int i = 20; i < 40; ++i)
        lines[5][static_cast<size_t>(i)] *= 1e6f;
    const std::vector<std::vector<float>> in = lines;
    for (int l = 0; l < lineCount; ++l) {
        pointers.push_back(lines[static_cast<size_t>(l)].data());
        statePointers.push_back(&states[static_cast<size_t>(l)]);
    }
    bodies->BiquadProcessLines(s, statePointers.data(), pointers.data(), lineCount, length);
    int limited = 0;
    for (int l = 0; l < lineCount; ++l)
        for (int i = 0; i < length; ++i) {
            const double expected =
                refs[static_cast<size_t>(l)].Step(in[static_cast<size_t>(l)][static_cast<size_t>(i)]);
            const float got = lines[static_cast<size_t>(l)][static_cast<size_t>(i)];
            ASSERT_LE(std::fabs(got), 100000.0f) << "line " << l << " sample " << i;
            // Counts the samples at which the reference sits exactly on the limit. The check after
            // the loop asks for more than 10, so the test cannot pass with a burst that never
            // reached it.
            limited += std::fabs(expected) == 100000.0;
            // Levels 8 and 9 must also follow the sample-by-sample limit. For level 0 this test
            // asks only that the output stays within the bound.
            if (GetParam() >= 8) {
                ASSERT_NEAR(got, expected, 2e-6 * (1 + std::fabs(expected))) << "line " << l << " sample " << i;
            }
        }
    EXPECT_GT(limited, 10);
}

TEST_P(BiquadLevelTest, CascadeFormsAgree)
{
    const int count = 5;
    const std::vector<float> in = Noise(777, 3);
    std::vector<RBiquad> a = MakeSections(count);
    a[0].pairing = true;
    // Copied before anything runs, pairing flag included, so that both forms start from equal
    // sections. Five sections paired make two pairs and an odd one.
    std::vector<RBiquad> b = a;
    std::vector<BiquadState> sa(count), sb(count);
    std::vector<RBiquad*> pb;
    std::vector<BiquadState*> psb;
    for (int i = 0; i < count; ++i)
    {
        pb.push_back(&b[i]);
        psb.push_back(&sb[i]);
    }
    std::vector<float> outA(in.size()), outB(in.size());
    bodies->FilterCascadeProcess(a.data(), sa.data(), count, in.data(), outA.data(), 777, true);
    bodies->FilterCascadeProcessIndirect(pb.data(), psb.data(), count, in.data(), outB.data(), 777, true);
    // The direct and the pointer form must give identical floats, not merely close ones.
    EXPECT_EQ(outA, outB);

    // The double forms keep full precision between sections: compare with the reference.
    std::vector<RBiquad> c = MakeSections(count);
    c[0].pairing = false;
    std::vector<BiquadState> sc(count);
    std::vector<double> io(in.begin(), in.end());
    bodies->FilterCascadeProcessDouble(c.data(), sc.data(), count, io.data(), io.data(), 777, true);
    const std::vector<double> expected = ReferenceCascade(c, in);
    // The tolerance is an absolute 1e-9, far below the step of a float near 1 (about 1.2e-7), so a
    // rounding to float between two sections would show.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(io[i], expected[i], 1e-9) << i;

    // The same five designs again, so the expected output computed from c serves here too. This
    // run goes through pointers and passes false as the last argument.
    std::vector<RBiquad> d = MakeSections(count);
    std::vector<BiquadState> sd(count);
    std::vector<RBiquad*> pd;
    std::vector<BiquadState*> psd;
    for (int i = 0; i < count; ++i)
    {
        pd.push_back(&d[i]);
        psd.push_back(&sd[i]);
    }
    std::vector<double> io2(in.begin(), in.end());
    bodies->FilterCascadeProcessIndirectDouble(pd.data(), psd.data(), count, io2.data(), io2.data(), 777, false);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(io2[i], expected[i], 1e-9) << i;
}

TEST_P(BiquadLevelTest, PairedStatesHoldThePairView)
{
    std::vector<RBiquad> s = MakeSections(3);
    s[0].pairing = true;
    std::vector<BiquadState> st(3);
    const std::vector<float> in = Noise(20, 5);
    std::vector<float> out(in.size());
    bodies->FilterCascadeProcess(s.data(), st.data(), 3, in.data(), out.data(), 20, true);
    // Pair view: first record {y1, x1, y2, x2}, second {y3, x3, y4, x4} of the pair's own
    // input x and output y; the odd third section keeps its own history.
    std::vector<RBiquad> firstTwo(s.begin(), s.begin() + 2);
    const std::vector<double> pairOut = ReferenceCascade(firstTwo, in);
    // The input history of a pair reaches four samples back over its two records: after 20 samples
    // they hold inputs 19, 18, 17 and 16.
    EXPECT_EQ(st[0].x1, in[19]);
    EXPECT_EQ(st[0].x2, in[18]);
    EXPECT_EQ(st[1].x1, in[17]);
    EXPECT_EQ(st[1].x2, in[16]);
    // A tolerance of 1e-9 asks for the pair's output in double precision; the same value rounded
    // to float could be off by some 3e-8 near 1.
    EXPECT_NEAR(st[0].y1, pairOut[19], 1e-9);
    EXPECT_NEAR(st[0].y2, pairOut[18], 1e-9);
    EXPECT_NEAR(st[1].y1, pairOut[17], 1e-9);
    EXPECT_NEAR(st[1].y2, pairOut[16], 1e-9);
    // The third section's last input is the pair's last output, handed over in double and not
    // rounded to float on the way.
    EXPECT_NEAR(st[2].x1, pairOut[19], 1e-9);
}

TEST_P(BiquadLevelTest, EmptyCascadeCopiesAndZeroedSectionsAreSilent)
{
    const std::vector<float> in = Noise(19, 1);
    // Filled with 5 so that a sample the empty cascade failed to write would differ from the
    // input.
    std::vector<float> out(in.size(), 5.0f);
    RBiquad none;
    BiquadState noState;
    bodies->FilterCascadeProcess(&none, &noState, 0, in.data(), out.data(), 19, true);
    EXPECT_EQ(out, in);
    std::vector<float> same = in;
    bodies->FilterCascadeProcess(&none, &noState, 0, same.data(), same.data(), 19, true);
    EXPECT_EQ(same, in);

    // Default sections have all coefficients zero. The output buffer still holds the copied input,
    // so the zeros checked below must really have been written.
    std::vector<RBiquad> zeroed(3);
    std::vector<BiquadState> st(3);
    bodies->FilterCascadeProcess(zeroed.data(), st.data(), 3, in.data(), out.data(), 19, false);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    // Counts of 0 or less touch nothing.
    std::vector<RBiquad> s = MakeSections(2);
    // Nonzero histories make an unwanted update visible. The first value is y1, which is checked
    // against 1 below.
    std::vector<BiquadState> st2(2, BiquadState{1, 2, 3, 4});
    out.assign(in.size(), 5.0f);
    bodies->FilterCascadeProcess(s.data(), st2.data(), 2, in.data(), out.data(), -3, true);
    bodies->BiquadProcess(s[0], st2[0], in.data(), out.data(), 0);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(st2[0].y1, 1.0);
}

TEST_P(BiquadLevelTest, RunawayFiltersAreHeldAtTheLimits)
{
    RBiquad s;
    s.b0 = 1.0;
    // With only b0 and this feedback the impulse gives 1, 2.5, 6.25, 15.6 and so on. The limit of
    // 10 is passed at sample 3, and the limit of 100000 at sample 13, where 2.5^13 is about
    // 149000.
    s.negA1 = 2.5;
    std::vector<float> in(64, 0.0f), out(64);
    in[0] = 1.0f;
    for (double limit : {100000.0, 10.0})
    {
        BiquadState st;
        if (limit == 10.0)
            bodies->BiquadProcessLimited(s, st, in.data(), out.data(), 64);
        else
            bodies->BiquadProcess(s, st, in.data(), out.data(), 64);
        for (float v : out)
            ASSERT_LE(std::fabs(v), limit);
        // Once at the limit the section stays there, because 2.5 times the limit is cut back to it
        // at each step. Output and history must therefore equal the limit exactly.
        EXPECT_EQ(out.back(), static_cast<float>(limit));
        EXPECT_EQ(st.y1, limit);
    }
    // Three runaway sections with pairing on: the first two form a pair and the third runs alone,
    // so both kinds of step have to hold the limit.
    std::vector<RBiquad> cascade(3, s);
    cascade[0].pairing = true;
    std::vector<BiquadState> st(3);
    bodies->FilterCascadeProcess(cascade.data(), st.data(), 3, in.data(), out.data(), 64, true);
    for (float v : out)
        ASSERT_LE(std::fabs(v), 100000.0f);
    EXPECT_EQ(out.back(), 100000.0f);
}

// A runaway section inside a longer cascade is held at the limit sample by sample, and a NaN is
// not clamped to a number: from the sample it enters on, the output and every state it reached
// are NaN, at every level as in the scalar limit.
TEST_P(BiquadLevelTest, RunawaySectionsInsideCascadesAndNaNInputFollowTheScalarLimit)
{
    const std::vector<float> in = Noise(300, 6);
    for (int count : {4, 8}) // four sections or fewer take a pipeline of their own
    {
        SCOPED_TRACE(std::to_string(count) + " sections");
        std::vector<RBiquad> sections = MakeSections(count);
        // Replaces the fourth design. With four sections the runaway one is the last and its
        // limited output is the result; with eight, the later sections go on to filter it.
        sections[3] = RBiquad{};
        sections[3].b0 = 1.0;
        sections[3].negA1 = -2.5; // alternating sign: both limits are hit
        const std::vector<double> expected = ReferenceCascade(sections, in);
        std::vector<BiquadState> states(static_cast<size_t>(count));
        std::vector<float> out(in.size());
        bodies->FilterCascadeProcess(sections.data(), states.data(), count, in.data(), out.data(), 300, true);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 2e-5 * (1 + std::fabs(expected[i]))) << "sample " << i;
        EXPECT_EQ(std::fabs(states[3].y1), 100000.0);
    }

    std::vector<float> withNaN = Noise(128, 8);
    // Sample 64 is a multiple of four and so begins a four-sample block. No earlier sample shares
    // the block, which lets the check below ask for the first NaN at exactly 64.
    withNaN[64] = std::nanf("");
    std::vector<float> out(withNaN.size());
    for (int variant = 0; variant < 4; ++variant)
    {
        SCOPED_TRACE("variant " + std::to_string(variant) + " (one section, unpaired, paired, four unpaired)");
        std::vector<RBiquad> s = MakeSections(variant == 0 ? 1 : (variant == 3 ? 4 : 8));
        s[0].pairing = variant == 2;
        std::vector<BiquadState> st(s.size());
        if (variant == 0)
            bodies->BiquadProcess(s[0], st[0], withNaN.data(), out.data(), 128);
        else
            bodies->FilterCascadeProcess(s.data(), st.data(), static_cast<int>(s.size()), withNaN.data(), out.data(),
                                         128, true);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(std::isnan(out[i]), i >= 64) << "sample " << i;
        for (const BiquadState& state : st)
            EXPECT_TRUE(std::isnan(state.y1));
    }
}

// A section that grows slowly (a pole at 1.02) reaches the output limit some hundred samples in:
// the chunks before it and the ones after follow the limited recurrence, in place, whole and split.
// Paired, the limit holds each pair's output (not the first section's), and the wider bodies' pairs
// hold it per four-sample block: there the output follows the generic body's pairs until the limit
// is first reached, and stays within it.
TEST_P(BiquadLevelTest, CascadesReachingTheLimitLateFollowTheScalarLimitInPlace)
{
    const std::vector<float> in = Noise(1500, 9);
    for (int count : {2, 3, 4, 6, 8})
    {
        for (bool pairing : {false, true})
        {
            for (bool split : {false, true})
            {
                SCOPED_TRACE(std::to_string(count) + " sections, pairing " + std::to_string(pairing) + ", split " +
                             std::to_string(split));
                std::vector<RBiquad> sections = MakeSections(count);
                sections[1] = RBiquad{};
                sections[1].b0 = 1.0;
                // A value of 1 growing by 1.02 per sample needs about 581 samples to reach 100000,
                // as ln(100000) / ln(1.02) is 581. The limit is thus reached well inside the 1500
                // samples.
                sections[1].negA1 = 1.02;
                sections[0].pairing = pairing;
                std::vector<double> expected = ReferenceCascade(sections, in);
                // Paired: the generic body's output, and where its first pair first reaches the limit.
                size_t limitAt = in.size();
                if (pairing)
                {
                    const auto& generic = RPrimitives::GetPrimitiveBodiesForLevel(0);
                    std::vector<BiquadState> genericStates(static_cast<size_t>(count));
                    std::vector<float> g(in.size());
                    generic.FilterCascadeProcess(sections.data(), genericStates.data(), count, in.data(), g.data(),
                                                 static_cast<int>(in.size()), true);
                    // The full generic output is saved first, because g is then reused for a run
                    // over the first two sections alone, with states of its own. That run shows
                    // the first pair's output, which the later sections would otherwise hide.
                    expected.assign(g.begin(), g.end());
                    std::vector<BiquadState> pairStates(2);
                    generic.FilterCascadeProcess(sections.data(), pairStates.data(), 2, in.data(), g.data(),
                                                 static_cast<int>(in.size()), true);
                    for (limitAt = 0; limitAt < g.size() && std::fabs(g[limitAt]) < 100000.0f; ++limitAt)
                    {
                    }
                    // The limit must be reached within the signal, otherwise the paired case would
                    // say nothing about limiting.
                    ASSERT_LT(limitAt, in.size());
                }
                std::vector<BiquadState> states(static_cast<size_t>(count));
                std::vector<float> v = in;
                size_t pos = 0;
                for (size_t k = 0; pos < v.size(); ++k)
                {
                    const int n = split ? std::min<int>(kSplits[k % kSplits.size()] * 3, static_cast<int>(v.size() - pos))
                                        : static_cast<int>(v.size());
                    bodies->FilterCascadeProcess(sections.data(), states.data(), count, v.data() + pos, v.data() + pos,
                                                 n, true);
                    pos += static_cast<size_t>(n);
                }
                for (size_t i = 0; i < v.size(); ++i)
                {
                    ASSERT_LE(std::fabs(v[i]), 100000.0f) << "sample " << i;
                    // Unpaired, limitAt is the signal length, so every sample is compared. Paired,
                    // the comparison includes the first limited sample and stops there; after it
                    // only the bound above applies.
                    if (i <= limitAt) {
                        ASSERT_NEAR(v[i], expected[i], 2e-5 * (1 + std::fabs(expected[i]))) << "sample " << i;
                    }
                }
                // Only unpaired does states[1] hold the second section's own output. Paired, that
                // record holds older outputs of the pair, y1 being the third from last.
                if (!pairing) {
                    EXPECT_EQ(std::fabs(states[1].y1), 100000.0);
                }
            }
        }
    }
}

// The cascades of every form against scipy's sosfilt in double precision: 2, 4 and 8 sections,
// unpaired and paired, one channel and the channel pair.
TEST_P(BiquadLevelTest, CascadesFollowScipySosfilt)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const std::vector<float> inA = Noise(2048, 31), inB = Noise(2048, 32);
    for (int count : {2, 4, 8})
    {
        std::vector<RBiquad> sections = MakeSections(count);
        std::string sos;
        for (const RBiquad& s : sections)
        {
            char row[256];
            // A scipy row is b0, b1, b2, a0, a1, a2 with the feedback terms subtracted, so the
            // stored negated values change sign again and a0 is 1. Seventeen significant digits
            // carry a double through text without loss.
            std::snprintf(row, sizeof(row), "[%.17g, %.17g, %.17g, 1.0, %.17g, %.17g],", s.b0, s.b1, s.b2, -s.negA1,
                          -s.negA2);
            sos += row;
        }
        const std::string script = "from scipy import signal\nemit(signal.sosfilt(np.array([" + sos + "]), data))";
        const std::vector<double> modelA = RTest::RunNumpy(script, std::vector<double>(inA.begin(), inA.end()));
        const std::vector<double> modelB = RTest::RunNumpy(script, std::vector<double>(inB.begin(), inB.end()));
        ASSERT_EQ(modelA.size(), inA.size());
        ASSERT_EQ(modelB.size(), inB.size());
        for (int form = 0; form < 3; ++form)
        {
            SCOPED_TRACE(std::to_string(count) + " sections, form " + std::to_string(form) +
                         " (unpaired, paired, channel pair)");
            // Set anew for each form: on for form 1 and off for forms 0 and 2. States and buffers
            // are new as well, so the forms do not affect each other.
            sections[0].pairing = form == 1;
            std::vector<BiquadState> statesA(static_cast<size_t>(count)), statesB(static_cast<size_t>(count));
            std::vector<float> a = inA, b = inB;
            if (form < 2)
                bodies->FilterCascadeProcess(sections.data(), statesA.data(), count, a.data(), a.data(),
                                             static_cast<int>(a.size()), true);
            else
            {
                std::vector<RBiquad*> pointers;
                std::vector<BiquadState*> pointersA, pointersB;
                for (int k = 0; k < count; ++k)
                {
                    pointers.push_back(&sections[static_cast<size_t>(k)]);
                    pointersA.push_back(&statesA[static_cast<size_t>(k)]);
                    pointersB.push_back(&statesB[static_cast<size_t>(k)]);
                }
                bodies->FilterCascadePairProcessIndirect(pointers.data(), pointersA.data(), pointersB.data(), count,
                                                         a.data(), b.data(), static_cast<int>(a.size()));
            }
            // The output is the double recurrence rounded to float: within an ulp and a half.
            for (size_t i = 0; i < a.size(); ++i)
            {
                // For outputs up to 1 the allowance is 1.5 * 2^-24, about 8.9e-8, and beyond that
                // it grows with the output. A rounding to float costs at most 2^-24 of the value,
                // which leaves little room for other error.
                ASSERT_NEAR(a[i], modelA[i], 1.5 * 0x1p-24 * std::max(1.0, std::fabs(modelA[i]))) << "sample " << i;
                if (form == 2) {
                    ASSERT_NEAR(b[i], modelB[i], 1.5 * 0x1p-24 * std::max(1.0, std::fabs(modelB[i])))
                        << "sample " << i;
                }
            }
        }
    }
}

TEST_P(BiquadLevelTest, SaturationShapesOnlyTheFeedbackPath)
{
    RBiquad s;
    s.b0 = 1.0;
    const float in[3] = {2.0f, -2.0f, 1.0f};
    float out[3];
    struct Case
    {
        double mix;
        double history[3];
    };
    // The mix blends the plain output with the shaped one: for input 2 the shaped value is
    // 0.96398, and half of each gives 1 + 0.48199 = 1.48199. Input 1 gives 0.5 + 0.38095 = 0.88095
    // in the same way.
    const Case cases[] = {{1.0, {0.96398, -0.96398, 0.7619}}, {0.5, {1.48199, -1.48199, 0.88095}}}; // to the digits given;
    for (const Case& c : cases)
    {
        for (int i = 0; i < 3; ++i)
        {
            // A new state for each single sample, so y1 afterwards depends on this input alone.
            // The output must equal the input exactly, while the shaped value shows only in the
            // history.
            BiquadState st;
            bodies->BiquadProcessWithSaturation(s, st, &in[i], &out[i], 1, c.mix);
            EXPECT_EQ(out[i], in[i]);
            EXPECT_NEAR(st.y1, c.history[i], 5e-5) << "mix " << c.mix << " input " << in[i];
            EXPECT_EQ(st.x1, in[i]);
        }
    }
    // With mix 0 it is the plain section.
    RBiquad r;
    RBiquad::Setup(r, kBiquadPeak, 12, 900, 44100, 6);
    const std::vector<float> x = Noise(100, 9);
    std::vector<float> a(100), b(100);
    BiquadState sa, sb;
    bodies->BiquadProcessWithSaturation(r, sa, x.data(), a.data(), 100, 0.0);
    Reference ref(r);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(a[i], ref.Step(x[i]), 1e-6);
}

TEST_P(BiquadLevelTest, OnePoleAndFourthOrder)
{
    // With no samples the buffers are not needed and the starting value, the last argument, comes
    // back unchanged.
    EXPECT_EQ(bodies->OnePoleProcess(nullptr, nullptr, 0, 0.5, 0.9, 0.25), 0.25);
    const std::vector<float> x = Noise(13, 4);
    std::vector<float> y(13);
    const double last = bodies->OnePoleProcess(y.data(), x.data(), 13, 0.3, 0.95, 0.5);
    double r = 0.5;
    for (int i = 0; i < 13; ++i)
    {
        r = 0.3 * x[i] + 0.95 * r;
        EXPECT_NEAR(y[i], r, 1e-6) << i;
    }
    // The return value is the final recurrence value in double, to be passed as the start of a
    // next block. It is held to 1e-12, much tighter than the float samples.
    EXPECT_NEAR(last, r, 1e-12);

    RBiquad s[2];
    RBiquad::Setup(s[0], kBiquadLowPass, 0, 2000, 48000, 2);
    RBiquad::Setup(s[1], kBiquadPeak, 6, 5000, 48000, 1);
    BiquadState st[2];
    FourthOrderCoefficients* c = RBiquad::GetCombinedSection(s[0], s[1], &st[0], &st[1]);
    std::vector<float> in = Noise(403, 8);
    std::vector<double> v(in.begin(), in.end());
    FourthOrderState fs;
    // The second call goes on from the state the first one left, and its 3 samples are too few for
    // a group of four. An error in the handover or in the short tail would show in the last
    // samples.
    bodies->FourthOrderProcessDouble(*c, fs, v.data(), 400);
    bodies->FourthOrderProcessDouble(*c, fs, v.data() + 400, 3);
    // Two second-order sections in series equal one fourth-order section when both start from
    // rest, so the ordinary cascade reference serves as the model.
    const std::vector<double> expected = ReferenceCascade({s[0], s[1]}, in);
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR(v[i], expected[i], 1e-10) << i;
}

TEST_P(BiquadLevelTest, ProcessingAllocatesNothingAfterTheFirstBlock)
{
    std::vector<RBiquad> s = MakeSections(9);
    s[0].pairing = true;
    std::vector<BiquadState> st(9);
    const std::vector<float> in = Noise(1024, 2);
    std::vector<float> out(in.size());
    // The first block runs before the counter exists, so whatever the bodies set up once is not
    // counted. It is also the longest block; the later ones are 1024 samples or shorter.
    bodies->FilterCascadeProcess(s.data(), st.data(), 9, in.data(), out.data(), 1024, true);
    RTest::RAllocationCounter counter;
    for (int n : {1024, 7, 300})
        bodies->FilterCascadeProcess(s.data(), st.data(), 9, in.data(), out.data(), n, true);
    // The state passed here still holds pair history from the cascade. That does not matter, since
    // only the allocation count is checked.
    bodies->BiquadProcess(s[1], st[1], in.data(), out.data(), 1024);
    EXPECT_EQ(counter.Allocations(), 0);
}

// The dispatched entries reach the same bodies.
TEST(BiquadDispatchTest, EntriesProcess)
{
    RBiquad s;
    RBiquad::Setup(s, kBiquadLowPass, 0, 1000, 48000, 0.7071);
    BiquadState st;
    std::vector<float> ones(4096, 1.0f), out(4096);
    BiquadProcess(s, st, ones.data(), out.data(), 4096);
    // A low-pass passes a constant unchanged, so after 4096 ones the output has settled at 1.
    EXPECT_NEAR(out.back(), 1.0f, 1e-5);
    std::vector<RBiquad> c = MakeSections(4);
    std::vector<BiquadState> cs(4);
    FilterCascadeProcess(c.data(), cs.data(), 4, ones.data(), out.data(), 4096, true);
    // The fourth design is a high-pass, which removes the constant, so the output does not settle
    // at 1 and is only required to be finite.
    EXPECT_TRUE(std::isfinite(out.back()));
}
