/*
 * Tests the double-precision vector kernels at each level in two steps: a level is compared with
 * the generic body, and the generic body with a formula. A table entry supplies the call and the
 * formula, and buffers filled from one seed give the compared runs identical starting data.
 * Entries marked for it are run again with the output laid over the input. Separate edge tests use
 * small fixed inputs for return values, NaN, signed zero and limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

// Inputs a and b, outputs o and p (each count + 1 long, pairs use 2 count).
struct RIo {
    int32_t count = 0;
    double* a = nullptr;
    double* o = nullptr;
    double* p = nullptr;
    double result = 0.0;
};

struct RExpected {
    double o;
    double p;
};

struct REntryCase {
    const char* name;
    void (*run)(const RPrimitiveBodies&, RIo&);
    // Reads the state from before the run, because several kernels update o or p in place and the
    // old values are gone afterwards.
    RExpected (*reference)(const RIo& before, int32_t i);  // element i of o (and p)
    bool pairs;                                            // works on interleaved pairs: 2 count values
    bool inPlace;                                          // o may be a
};

// Entries that leave p alone return s.p[i] for it, so a stray write to the second buffer fails the
// formula check as well.
const REntryCase kCases[] = {
    {"VectorNegateInPlaceDouble",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorNegateInPlaceDouble(io.o, io.count); },
     [](const RIo& s, int32_t i) {
         return RExpected{-s.o[i], s.p[i]};
     },
     false, false},
    {"FillLinearRampDouble",
     [](const RPrimitiveBodies& b, RIo& io) {
         io.result = b.FillLinearRampDouble(io.o, io.count, -3.0, 0.01);
     },
     [](const RIo& s, int32_t i) {
         return RExpected{-3.0 + 0.01 * i, s.p[i]};
     },
     false, false},
    {"VectorFractionalPartDouble",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorFractionalPartDouble(io.o, io.a, io.count); },
     [](const RIo& s, int32_t i) {
         return RExpected{s.a[i] - std::floor(s.a[i]), s.p[i]};
     },
     false, true},
    {"VectorClampDouble",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorClampDouble(io.o, io.a, io.count, -1.0, 0.5); },
     [](const RIo& s, int32_t i) {
         return RExpected{std::clamp(s.a[i], -1.0, 0.5), s.p[i]};
     },
     false, true},
    {"VectorAddThenMultiplyDouble",
     [](const RPrimitiveBodies& b, RIo& io) {
         b.VectorAddThenMultiplyDouble(io.o, io.a, io.count, 0.25, -2.5);
     },
     [](const RIo& s, int32_t i) {
         return RExpected{(s.a[i] + 0.25) * -2.5, s.p[i]};
     },
     false, true},
    {"VectorMultiplyAddDouble",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorMultiplyAddDouble(io.o, io.a, io.count, 0.3, 0.1); },
     [](const RIo& s, int32_t i) {
         return RExpected{s.a[i] * 0.3 + 0.1, s.p[i]};
     },
     false, true},
    {"NormalizePairsDouble",
     [](const RPrimitiveBodies& b, RIo& io) { b.NormalizePairsDouble(io.o, io.a, io.count / 2); },
     [](const RIo& s, int32_t i) {
         // Rounds i down to the start of its pair. With count 5, element 4 gives k = 4 and k + 1 =
         // 5, which is outside, so it keeps its old value.
         const int32_t k = i & ~1;
         if (k + 1 >= s.count)
             return RExpected{s.o[i], s.p[i]};
         const double length = std::hypot(s.a[k], s.a[k + 1]);
         // Lengths below 1e-5 are raised to it, which keeps a zero pair at zero instead of
         // dividing by zero.
         return RExpected{s.a[i] / std::max(length, 1e-5), s.p[i]};
     },
     true, true},
    {"RotatePairs90Double",
     [](const RPrimitiveBodies& b, RIo& io) { b.RotatePairs90Double(io.o, io.a, io.count / 2); },
     [](const RIo& s, int32_t i) {
         const int32_t k = i & ~1;
         if (k + 1 >= s.count)
             return RExpected{s.o[i], s.p[i]};
         // Turns (x, y) into (-y, x), a quarter turn counterclockwise.
         return RExpected{(i & 1) ? s.a[k] : -s.a[k + 1], s.p[i]};
     },
     true, true},
    {"VectorCubeDouble", [](const RPrimitiveBodies& b, RIo& io) { b.VectorCubeDouble(io.o, io.a, io.count); },
     [](const RIo& s, int32_t i) {
         return RExpected{std::pow(s.a[i], 3), s.p[i]};
     },
     false, true},
    {"VectorFourthPowerDouble",
     [](const RPrimitiveBodies& b, RIo& io) { b.VectorFourthPowerDouble(io.o, io.a, io.count); },
     [](const RIo& s, int32_t i) {
         return RExpected{std::pow(s.a[i], 4), s.p[i]};
     },
     false, true},
    {"VectorSwapDouble", [](const RPrimitiveBodies& b, RIo& io) { b.VectorSwapDouble(io.o, io.p, io.count); },
     [](const RIo& s, int32_t i) {
         return RExpected{s.p[i], s.o[i]};
     },
     false, false},
};

struct RSizeCase {
    int32_t count;
    int32_t misalign;
};

// Mixes empty, single, whole-vector and odd counts with shifted starts, so that vector loops and
// their remainders both run; 9 is 8 + 1 and 1001 is 125 * 8 + 1.
const RSizeCase kSizes[] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {8, 0}, {9, 3}, {31, 1}, {64, 0}, {1001, 2}};

// One run's data. Two objects built from the same size and seed hold equal values, which is what
// lets separate runs be compared. io points into the buffers of this object, so it must not
// outlive it.
struct RRunBuffers {
    RTest::RGuardedBuffer<double> a, o, p;
    RIo io;

    // The one extra element lies past count but inside the buffer, where a write by one element
    // too many can be seen as a changed value.
    RRunBuffers(const RSizeCase& size, uint32_t seed)
        : a(size.count + 1, size.misalign), o(size.count + 1, size.misalign), p(size.count + 1, size.misalign)
    {
        Fill(a, seed);
        Fill(o, seed + 1);
        Fill(p, seed + 2);
        io = {size.count, a.data(), o.data(), p.data(), 0.0};
    }

    // The range of -3 to 3 reaches past both clamp bounds and gives the fractional part negative
    // inputs.
    static void Fill(RTest::RGuardedBuffer<double>& buffer, uint32_t seed)
    {
        const std::vector<double> values =
            RTest::RandomValues<double>(seed, static_cast<size_t>(buffer.size()), -3.0, 3.0);
        std::copy(values.begin(), values.end(), buffer.data());
    }

    bool Intact() const { return a.Intact() && o.Intact() && p.Intact(); }
};

double Tolerance(double expected)
{
    return 1e-13 * (1.0 + std::fabs(expected));
}

class RVectorDoubleLevelTest : public testing::TestWithParam<std::tuple<int32_t, RSizeCase>> {};

TEST_P(RVectorDoubleLevelTest, MatchesGenericBodyAndFormula)
{
    const auto [level, size] = GetParam();
    R_REQUIRE_PRIMITIVE_LEVEL(level);
    const RPrimitiveBodies& bodies = GetPrimitiveBodiesForLevel(level);
    const RPrimitiveBodies& generic = GetPrimitiveBodiesForLevel(0);
    const uint32_t seed = 500u + static_cast<uint32_t>(size.count);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", count " << size.count << ", misalign "
                                    << size.misalign);
    for (const REntryCase& entry : kCases) {
        SCOPED_TRACE(entry.name);
        RRunBuffers before(size, seed), actual(size, seed), expected(size, seed);
        entry.run(bodies, actual.io);
        entry.run(generic, expected.io);
        ASSERT_TRUE(actual.Intact()) << "level " << level << " wrote outside its buffers";
        // Runs up to and including size.count, so the extra element is compared too.
        for (int32_t i = 0; i <= size.count; ++i) {
            ASSERT_NEAR(actual.io.o[i], expected.io.o[i], Tolerance(expected.io.o[i]))
                << "o[" << i << "] level " << level;
            ASSERT_NEAR(actual.io.p[i], expected.io.p[i], Tolerance(expected.io.p[i]))
                << "p[" << i << "] level " << level;
        }
        // Set by the ramp entry alone; for the others both sides stay 0.
        EXPECT_NEAR(actual.io.result, expected.io.result, Tolerance(expected.io.result));

        // One comparison with the formula is enough, since the other levels are held to the
        // generic body above.
        if (level == 0) {
            // The generic body against the formula, computed here independently.
            for (int32_t i = 0; i < size.count; ++i) {
                const RExpected x = entry.reference(before.io, i);
                ASSERT_NEAR(expected.io.o[i], x.o, 1e-12 * (1 + std::fabs(x.o))) << "formula o[" << i << "]";
                ASSERT_NEAR(expected.io.p[i], x.p, 1e-12 * (1 + std::fabs(x.p))) << "formula p[" << i << "]";
            }
            ASSERT_EQ(expected.io.o[size.count], before.io.o[size.count]) << "wrote past count";
        }

        if (!entry.inPlace)
            continue;
        RRunBuffers inPlace(size, seed);
        // Only this copy of the pointers is redirected. The expected values still come from the
        // generic run with separate buffers.
        RIo io = inPlace.io;
        io.o = io.a;
        entry.run(bodies, io);
        ASSERT_TRUE(inPlace.Intact());
        // With an odd count the last element is not part of a pair. In place it keeps the input
        // value and not the old o, so it is left out of the comparison.
        const int32_t written = entry.pairs ? size.count & ~1 : size.count;
        for (int32_t i = 0; i < written; ++i)
            ASSERT_NEAR(io.o[i], expected.io.o[i], Tolerance(expected.io.o[i])) << "in place, o[" << i << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RVectorDoubleLevelTest,
                         testing::Combine(testing::ValuesIn(RTest::kPrimitiveLevels),
                                          testing::ValuesIn(kSizes)));

class RVectorDoubleEdgeTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { R_REQUIRE_PRIMITIVE_LEVEL(GetParam()); }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
};

TEST_P(RVectorDoubleEdgeTest, RampReturnsTheNextValue)
{
    // The return value is start + count * step, which lets a caller carry the ramp into the next
    // block. A count of zero or below gives back start.
    double v[2] = {7, 7};
    EXPECT_NEAR(Bodies().FillLinearRampDouble(v, 2, 0.0, 0.1), 0.2, 1e-15);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.1);
    EXPECT_EQ(Bodies().FillLinearRampDouble(v, 0, 4.0, 0.1), 4.0);
    EXPECT_EQ(Bodies().FillLinearRampDouble(v, -2, 4.0, 0.1), 4.0);
}

TEST_P(RVectorDoubleEdgeTest, PairsNormaliseAndRotate)
{
    // The pair (3, 4) has length 5 and becomes (0.6, 0.8). Source and destination are the same
    // array here.
    double pairs[6] = {3, 4, 0, 0, 1e-6, 0};
    Bodies().NormalizePairsDouble(pairs, pairs, 3);
    EXPECT_NEAR(pairs[0], 0.6, 1e-15);
    EXPECT_NEAR(pairs[1], 0.8, 1e-15);
    EXPECT_EQ(pairs[2], 0.0);
    EXPECT_EQ(pairs[3], 0.0);
    EXPECT_NEAR(pairs[4], 0.1, 1e-15);  // the squared length is raised to 1e-10: f = 1e5
    EXPECT_EQ(pairs[5], 0.0);

    const double src[4] = {1, 2, 0, 0};
    double rotated[4];
    Bodies().RotatePairs90Double(rotated, src, 2);
    EXPECT_EQ(rotated[0], -2.0);
    EXPECT_EQ(rotated[1], 1.0);
    EXPECT_EQ(rotated[2], 0.0);
    // EXPECT_EQ takes -0 and 0 as equal, so the sign bit is tested on its own. It shows that the
    // zero was negated.
    EXPECT_TRUE(std::signbit(rotated[2]));  // -0
    EXPECT_EQ(rotated[3], 0.0);
}

TEST_P(RVectorDoubleEdgeTest, ClampAppliesTheUpperBoundFirst)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Index 2 falls in the first vector and index 9 in the remainder for 4 or 8 lanes, so the NaN
    // rule is tested in both loops.
    std::vector<double> src(11, 0.75);
    src[2] = nan;
    src[9] = nan;
    std::vector<double> dst(11);
    Bodies().VectorClampDouble(dst.data(), src.data(), 11, -1.0, 0.5);
    EXPECT_EQ(dst[2], 0.5);
    EXPECT_EQ(dst[9], 0.5);
    // With lo = 1 above hi = 0, taking the minimum first gives 0 and the maximum then gives 1; the
    // other order would give 0.
    Bodies().VectorClampDouble(dst.data(), src.data(), 11, 1.0, 0.0);
    for (double value : dst)
        EXPECT_EQ(value, 1.0);
}

// In each case reported is the index of the written value whose successor goes past limit, or
// count where none does. For start 0, step 10, limit 25 the value 20 at index 2 is followed by 30,
// so 2 is reported and 30 returned. A limit of 40 still lets 40 be written.
TEST_P(RVectorDoubleEdgeTest, IntegerRampStopsBeforeTheLimit)
{
    struct Case {
        int32_t count;
        int64_t start, step, limit;
        std::vector<int64_t> written;
        int32_t reported;
        int64_t next;
    };
    const Case cases[] = {
        {5, 0, 10, 25, {0, 10, 20}, 2, 30},
        {5, 0, 10, 1000, {0, 10, 20, 30, 40}, 5, 50},
        {5, 0, 10, 40, {0, 10, 20, 30, 40}, 4, 50},
        {3, 100, 1, 50, {100}, 0, 101},
        {0, 7, 1, 50, {}, 0, 7},
        {-3, 7, 1, 50, {}, -3, 7},
        {4, -5, -5, 0, {-5, -10, -15, -20}, 4, -25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " limit " << c.limit);
        std::vector<int64_t> v(8, 999);
        // Starts at a value no case expects, so a kernel that leaves it unset for an empty count
        // is noticed.
        int32_t reported = 12345;
        EXPECT_EQ(Bodies().FillIntegerRamp64(v.data(), c.count, c.start, c.step, c.limit, &reported), c.next);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(std::vector<int64_t>(v.begin(), v.begin() + c.written.size()), c.written);
        // The first element after the expected values must still hold the filler.
        EXPECT_EQ(v[c.written.size()], 999);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RVectorDoubleEdgeTest, testing::ValuesIn(RTest::kPrimitiveLevels));

}  // namespace
