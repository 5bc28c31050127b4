/*
 * These tests call the cubic resampler, its position reader, the spectral slope and the rolling
 * XOR scramble straight from the body table of a given level, without going through the dispatch
 * table. Results are held against an independent reference: a double-precision formula, NumPy, or
 * the generic body. The parameterized fixtures check in SetUp that the processor supports the
 * level, since the test bodies then execute its instructions. Resampler sources are wrapped in NaN
 * and outputs are prefilled with 9, so that stray reads and skipped writes become visible in the
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Stray reads of up to 16 samples past either edge still land inside the storage, where they pick
// up NaN.
constexpr int32_t kPad = 16;

// A source of `length` samples (plus the one in front and the two behind that the reader may
// touch) inside NaN padding: any read outside [-1, length + 1] turns an output into NaN.
struct RPaddedSource {
    std::vector<float> storage;
    int32_t length;

    // The samples must number length_ + 3: one in front, the source itself and two behind. A
    // length of 8 therefore comes with 11 samples.
    RPaddedSource(const std::vector<float>& samples, int32_t length_)
        : storage(samples.size() + 2 * kPad, kNaN), length(length_)
    {
        std::copy(samples.begin(), samples.end(), storage.begin() + kPad);
    }
    // samples[0] is the sample in front of the source.
    const float* Source() const { return storage.data() + kPad + 1; }
};

// The Catmull-Rom read at a 32.32 fixed-point position, in double precision.
double CubicAt(const float* src, int64_t position)
{
    // The arithmetic shift rounds down, also for negative positions: -0.5 gives j = -1 and a
    // fraction of 0.5.
    const int64_t j = position >> 32;
    // The low 32 bits are taken as unsigned, so the fraction lies in [0, 1); 0x80000000 gives 0.5.
    const double t = static_cast<double>(static_cast<uint32_t>(position)) / 4294967296.0;
    // Four neighbours are needed, from j - 1 to j + 2. This is why a source has one extra sample
    // in front and two behind: at j = length - 1 the last read is src[length + 1].
    const double a = src[j - 1], b = src[j], c = src[j + 1], d = src[j + 2];
    // At t = 0 this is exactly b, and at t = 1 the terms in a, b and d cancel and leave c, so
    // neighbouring pieces join without a jump.
    return b + t * (c - a) / 2 + t * t * (a - 2.5 * b + 2 * c - 0.5 * d) +
           t * t * t * (1.5 * (b - c) + 0.5 * (d - a));
}

class RResampleCubicTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { R_REQUIRE_PRIMITIVE_LEVEL(GetParam()); }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
};

TEST_P(RResampleCubicTest, UnitStepReproducesTheSourceThenSilence)
{
    std::vector<float> samples = RTest::RandomValues<float>(3, 11);
    const RPaddedSource source(samples, 8);
    std::vector<float> out(40, 9.0f);
    // At whole positions the fraction is 0 and the cubic reduces to the sample itself, so the
    // first eight outputs can be compared exactly. Positions 8 to 39 lie past the end and must be
    // written as zeros, not left at 9.
    Bodies().ResampleCubic(out.data(), 40, source.Source(), 8, 0.0, 1.0);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], source.Source()[i]) << i;
    for (int32_t i = 8; i < 40; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
}

TEST_P(RResampleCubicTest, HalfStepPutsMidpointsOnAStraightLine)
{
    std::vector<float> samples(7);
    for (int32_t i = 0; i < 7; ++i)
        samples[i] = 0.5f * static_cast<float>(i - 1) - 1.0f;  // src[j] = 0.5 j - 1 from j = -1
    const RPaddedSource source(samples, 4);
    std::vector<float> out(12, 9.0f);
    Bodies().ResampleCubic(out.data(), 12, source.Source(), 4, 0.0, 0.5);
    // The cubic reproduces straight lines, so output i at position i / 2 is 0.25 i - 1; for i = 3
    // that is position 1.5 and the value -0.25. Output 7, at 3.5, needs the last sample behind the
    // source.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(out[i], 0.25f * static_cast<float>(i) - 1.0f) << i;
    for (int32_t i = 8; i < 12; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
}

TEST_P(RResampleCubicTest, NeverReadsOutsideTheSource)
{
    // Positions outside [0, length) give silence: before the start, at the end with a step of 0,
    // and walking backwards from beyond the end.
    const std::vector<float> samples = RTest::RandomValues<float>(5, 13);
    const RPaddedSource source(samples, 10);
    struct Case {
        double start, step;
    };
    // The step of 0 at 9.75 stays inside the source and reads up to src[11], the last sample
    // allowed. The huge, infinite and NaN entries do not fit a 32.32 position, so they test what
    // happens before any fixed-point arithmetic can be relied on.
    const Case cases[] = {{-3.5, 1.0},
                          {-100.0, 0.25},
                          {10.0, 0.0},
                          {10.5, -1.0},
                          {9.75, 0.0},
                          {1e300, 1.0},
                          {std::numeric_limits<double>::quiet_NaN(), 1.0},
                          {0.0, std::numeric_limits<double>::infinity()},
                          {0.0, -1e300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " step " << c.step);
        std::vector<float> out(37, 9.0f);
        Bodies().ResampleCubic(out.data(), 37, source.Source(), 10, c.start, c.step);
        for (int32_t i = 0; i < 37; ++i) {
            ASSERT_FALSE(std::isnan(out[i])) << "read outside the source at " << i;
            ASSERT_NE(out[i], 9.0f) << "output " << i << " not written";
        }
    }
    std::vector<float> out(6, 9.0f);
    // Starting at -2, outputs 0 and 1 are silent although the sample at -1 exists: that sample
    // serves as a neighbour, not as a position to play. Output 2 falls on position 0.
    Bodies().ResampleCubic(out.data(), 6, source.Source(), 10, -2.0, 1.0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], source.Source()[0]);
    EXPECT_EQ(out[5], source.Source()[3]);
}

TEST_P(RResampleCubicTest, MatchesTheFormulaAcrossChunksAndSteps)
{
    const int32_t length = 1000;
    const std::vector<float> samples = RTest::RandomValues<float>(21, length + 3);
    const RPaddedSource source(samples, length);
    for (double step : {1.0, 0.37, 0.25, 1.7, 3.0})
        for (double start : {0.0, 0.6, 17.25}) {
            SCOPED_TRACE(testing::Message() << "step " << step << " start " << start);
            // With the smallest step, 0.25, the 1000 samples last for 4000 outputs, so 4200
            // outputs make every combination run past the end into silence.
            const int32_t count = 4200;
            RTest::RGuardedBuffer<float> out(count, 3);
            Bodies().ResampleCubic(out.data(), count, source.Source(), length, start, step);
            ASSERT_TRUE(out.Intact());
            // Start and step are converted to 32.32 once, and positions are then computed in
            // integers, so the reference gathers no rounding error over the block.
            const int64_t p0 = static_cast<int64_t>(start * 4294967296.0);
            const int64_t d = static_cast<int64_t>(step * 4294967296.0);
            const int64_t limit = static_cast<int64_t>(length) << 32;
            bool ended = false;
            for (int32_t i = 0; i < count; ++i) {
                const int64_t position = p0 + i * d;
                // An output counts as long as its whole step still fits in the source. With step
                // 1.7 from 0, output 587 at 997.9 is kept, but 588 at 999.6 would step to 1001.3
                // and is silent, although its own position is below 1000. With step 1 the last
                // sample survives, because 999 + 1 does not exceed the limit. Once ended, the rest
                // stays silent.
                ended = ended || position + d > limit;
                const double expected = ended ? 0.0 : CubicAt(source.Source(), position);
                ASSERT_NEAR(out[i], expected, 5e-6 * (1 + std::fabs(expected))) << i;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Levels, RResampleCubicTest, testing::ValuesIn(RTest::kPrimitiveLevels));

TEST(RCubicPositionReaderTest, RunsAndScatteredPositionsMatchTheFormulaAtEveryLevel)
{
    const std::vector<float> source = RTest::RandomValues<float>(8, 400);
    using Reader = void (*)(const RPrimitives::RCubicReaderSource&, float*, const int64_t*, int32_t);
    // The readers are named directly, one for each instruction set, instead of being looked up in
    // a body table.
    const std::tuple<int32_t, Reader> readers[] = {{0, &RPrimitives::generic::CubicPositionReader},
                                                   {8, &RPrimitives::avx2::CubicPositionReader},
                                                   {9, &RPrimitives::avx512::CubicPositionReader}};
    // Consecutive integer positions (the runs of a unit step) and scattered ones (a step of 1.7).
    for (double step : {1.0, 1.7}) {
        std::vector<int64_t> positions(101);
        // The start of 3.32 keeps a fraction in play: with step 1 it stays at 0.32 throughout,
        // while step 1.7 changes it from one position to the next.
        for (size_t i = 0; i < positions.size(); ++i)
            positions[i] = static_cast<int64_t>((3.32 + step * static_cast<double>(i)) * 4294967296.0);
        for (const auto& [level, reader] : readers) {
            if (!RTest::PrimitiveLevelSupported(level))
                continue;
            // The flags may change how samples are fetched but not the result: each pair is held
            // to the same formula and tolerance.
            for (const auto& [contiguous, indexable] :
                 {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}}) {
                SCOPED_TRACE(testing::Message() << "step " << step << " level " << level << " contiguous "
                                                << contiguous << " indexable " << indexable);
                std::vector<float> out(positions.size());
                reader({source.data(), contiguous, indexable}, out.data(), positions.data(), 101);
                // The reader's pointer addresses the sample in front of position 0, whereas
                // CubicAt expects position 0 itself, hence the + 1. A position of 3.32 thus uses
                // source[3] to source[6].
                for (size_t i = 0; i < positions.size(); ++i)
                    ASSERT_NEAR(out[i], CubicAt(source.data() + 1, positions[i]), 2e-6) << i;
            }
        }
    }
}

class RSpectralSlopeTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { R_REQUIRE_PRIMITIVE_LEVEL(GetParam()); }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
};

TEST_P(RSpectralSlopeTest, TiltsByTheSlopePerOctave)
{
    const int32_t count = 64;
    const std::vector<float> src = RTest::RandomValues<float>(4, count, 0.0, 1.0);
    std::vector<float> dst(count);
    // A slope of 0 must give a gain of exactly 1 in every bin, so the copy is compared without a
    // tolerance.
    Bodies().ApplySpectralSlope(dst.data(), src.data(), count, 0.0, 2560.0);
    EXPECT_EQ(dst, src);
    // scale 2560 over 64 bins: f_i = i, so bin 4 is two octaves up.
    Bodies().ApplySpectralSlope(dst.data(), src.data(), count, 6.0206, 2560.0);
    // Frequencies below 1 are raised to 1 before the power is taken, so bins 0 and 1 both have a
    // gain of 1. Without that floor, bin 0 would be scaled by 0 to a power.
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[1], src[1]);
    // A slope of 6.0206 dB per octave doubles the amplitude with each doubling of frequency, so
    // the gain equals the bin number here: 4 for bin 4 and 32 for bin 32.
    EXPECT_NEAR(dst[4], 4.0f * src[4], 1e-4);
    EXPECT_NEAR(dst[32], 32.0f * src[32], 1e-3);
    // Source and destination may be the same array, and the result must then match the separate
    // one bit for bit.
    std::vector<float> inPlace = src;
    Bodies().ApplySpectralSlope(inPlace.data(), inPlace.data(), count, 6.0206, 2560.0);
    EXPECT_EQ(inPlace, dst);
}

TEST_P(RSpectralSlopeTest, MatchesNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    const int32_t count = 2500;  // more than one chunk of bins
    const std::vector<float> src = RTest::RandomValues<float>(6, count, 0.0, 2.0);
    std::vector<double> input(src.begin(), src.end());
    // With 48000 over 2500 bins, f is 0.48 i: bins 0 to 2 stay below 1 and pass unchanged, and bin
    // 3, at 1.44, is the first to be attenuated.
    const std::vector<double> expected = RTest::RunNumpy(
        "f = np.arange(x.size) * 48000.0 / (40 * x.size)\n"
        "emit(x * np.maximum(f, 1.0) ** (-4.5 / 6.0206))\n",
        input);
    // A fatal check, because the loop below indexes expected by the source's size.
    ASSERT_EQ(expected.size(), src.size());
    std::vector<float> dst(count);
    Bodies().ApplySpectralSlope(dst.data(), src.data(), count, -4.5, 48000.0);
    for (int32_t i = 0; i < count; ++i)
        ASSERT_NEAR(dst[i], expected[i], 2e-5 * (1 + std::fabs(expected[i]))) << i;
}

INSTANTIATE_TEST_SUITE_P(Levels, RSpectralSlopeTest, testing::ValuesIn(RTest::kPrimitiveLevels));

class RXorScrambleTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { R_REQUIRE_PRIMITIVE_LEVEL(GetParam()); }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
};

TEST_P(RXorScrambleTest, RoundTripsAndSplitsFreely)
{
    std::vector<uint8_t> original(1000);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i * 7 + 3);

    std::vector<uint8_t> whole = original;
    // The key is passed by pointer and updated by the call, so that a later call can continue
    // where this one stopped.
    uint8_t wholeKey = 0x5C;
    Bodies().XorScrambleRolling(whole.data(), 1000, &wholeKey);
    EXPECT_NE(whole, original);

    std::vector<uint8_t> split = original;
    uint8_t splitKey = 0x5C;
    // The cut at 333 is no multiple of a vector width, so the first call ends in a partial block.
    // The second call must pick up the key it left behind for the bytes and the final key to match
    // the unsplit run.
    Bodies().XorScrambleRolling(split.data(), 333, &splitKey);
    Bodies().XorScrambleRolling(split.data() + 333, 667, &splitKey);
    EXPECT_EQ(split, whole);
    EXPECT_EQ(splitKey, wholeKey);

    std::vector<uint8_t> generic = original;
    uint8_t genericKey = 0x5C;
    // The generic body serves as the reference, so data scrambled at one level can be unscrambled
    // at another.
    GetPrimitiveBodiesForLevel(0).XorScrambleRolling(generic.data(), 1000, &genericKey);
    EXPECT_EQ(generic, whole);

    // Running the same operation again undoes it, provided it starts from the initial key and not
    // from the advanced value left in wholeKey.
    uint8_t key = 0x5C;
    Bodies().XorScrambleRolling(whole.data(), 1000, &key);
    EXPECT_EQ(whole, original);

    uint8_t untouched = 0x11;
    // Counts of zero or less must leave both the bytes and the key alone.
    Bodies().XorScrambleRolling(whole.data(), 0, &untouched);
    Bodies().XorScrambleRolling(whole.data(), -5, &untouched);
    EXPECT_EQ(untouched, 0x11);
    EXPECT_EQ(whole, original);
}

INSTANTIATE_TEST_SUITE_P(Levels, RXorScrambleTest, testing::ValuesIn(RTest::kPrimitiveLevels));

}  // namespace
