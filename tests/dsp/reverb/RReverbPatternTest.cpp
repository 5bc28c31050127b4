/*
 * Checks how reverb patterns, sets of delay lengths and two gain tables, are drawn from a seed,
 * shaped, ordered and rebuilt. An owner supplies the three counts, Build fills the pattern's
 * arrays from the settings, and its result tells whether anything was rebuilt. A later instance is
 * built with a null owner and a pointer to the previous pattern, which must already be built,
 * because the new one takes its sizes from it and varies its values. The tests compare copies of
 * the arrays, recompute draws independently and finally count heap use during rebuilds.
 */
#include "dsp/reverb/RReverbPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "dsp/network/RNetworkSort.h"
#include "support/RAllocationCounter.h"

namespace {

// The counts are plain members so that a test can change them between two builds and see whether
// the pattern follows.
struct RCounts : RReverbPatternOwner {
    int32_t a, b, d;
    RCounts(int32_t a_, int32_t b_, int32_t d_) : a(a_), b(b_), d(d_) {}
    void GetPatternCounts(int32_t& gainCountA, int32_t& gainCountB, int32_t& delayCount) override
    {
        gainCountA = a;
        gainCountB = b;
        delayCount = d;
    }
};

bool IsPrime(int32_t n)
{
    if (n < 2)
        return false;
    // The product is taken in 64 bits, because k * k could overflow 32 bits when n is close to the
    // largest int32_t.
    for (int32_t k = 2; int64_t(k) * k <= n; ++k)
        if (n % k == 0)
            return false;
    return true;
}

// Returns a copy, so the values can be sorted or compared without touching the pattern.
std::vector<int32_t> Delays(const RReverbPattern& p)
{
    return std::vector<int32_t>(p.delays.Data(), p.delays.Data() + p.delays.Size());
}

std::vector<float> GainsA(const RReverbPattern& p)
{
    return std::vector<float>(p.gainsA.Data(), p.gainsA.Data() + p.gainsA.Size());
}

// A shared base with fixed values; tests change single fields of their own copy, so a difference
// in the result comes from that field.
RReverbPatternSettings Typical()
{
    RReverbPatternSettings s;
    s.seed = 1234;
    s.size = 0.6;
    s.sampleRate = 44100.0;
    s.decayTime = 2.5;
    s.delayShape = 0.5;
    s.gainShapeA = -0.5;
    s.gainShapeB = 1.0;
    s.primeLow = 0.1;
    s.primeHigh = 0.8;
    return s;
}

TEST(RReverbPatternTest, PrimesAndSnapping)
{
    // The table holds the first 10000 primes. Index 1228 is the last one below 10000, so the next
    // checks cover the step past it and the table's final entry.
    const int32_t* primes = RReverbPattern::Primes();
    EXPECT_EQ(primes[0], 2);
    EXPECT_EQ(primes[1228], 9973);
    EXPECT_EQ(primes[1229], 10007);
    EXPECT_EQ(primes[9999], 104729);
    for (int32_t i = 0; i < 10000; i += 37)
        ASSERT_TRUE(IsPrime(primes[i])) << primes[i];
    struct Case {
        int64_t in;
        int32_t out;
    };
    // Snapping goes up to the next prime, so 4 gives 5 and not 3, and values below 2 give 2. Far
    // above the snapping range a value passes unchanged: 20000 stays although it is not prime.
    for (const Case& c : {Case{-5, 2}, Case{0, 2}, Case{2, 2}, Case{4, 5}, Case{97, 97}, Case{9974, 10007},
                          Case{10006, 10007}, Case{10007, 10007}, Case{20000, 20000}})
        EXPECT_EQ(RReverbPattern::SnapToPrime(c.in), c.out) << c.in;
}

TEST(RReverbPatternTest, SameSettingsBuildOnceAndAreDeterministic)
{
    RCounts owner(8, 6, 12);
    RReverbPattern a, b;
    EXPECT_TRUE(a.Build(&owner, Typical(), 0, nullptr));
    EXPECT_FALSE(a.Build(&owner, Typical(), 0, nullptr));
    // A size change of 1e-11 counts as no change, and so does another instance count, so neither
    // may trigger a rebuild.
    RReverbPatternSettings tiny = Typical();
    tiny.size += 1e-11;
    tiny.instanceCount = 7;
    EXPECT_FALSE(a.Build(&owner, tiny, 0, nullptr));
    // Either dampening switch is a change of its own.
    for (int32_t flag = 0; flag < 2; ++flag)
    {
        // A new pattern for each switch, so that the second build can differ from the first by
        // that one switch alone.
        RReverbPattern c;
        RReverbPatternSettings switched = Typical();
        EXPECT_TRUE(c.Build(&owner, switched, 0, nullptr));
        switched.reverbFlags[flag] = true;
        EXPECT_TRUE(c.Build(&owner, switched, 0, nullptr)) << flag;
    }
    tiny.size += 1e-9;
    EXPECT_TRUE(a.Build(&owner, tiny, 0, nullptr));
    // Returning to the earlier settings builds again, since the comparison is with the latest
    // build and not with all past ones.
    EXPECT_TRUE(a.Build(&owner, Typical(), 0, nullptr));

    // One pattern has been built several times and the other once, so equal arrays show that
    // earlier builds leave no trace in the draws.
    EXPECT_TRUE(b.Build(&owner, Typical(), 0, nullptr));
    EXPECT_EQ(Delays(a), Delays(b));
    EXPECT_EQ(GainsA(a), GainsA(b));
    ASSERT_EQ(a.delays.Size(), 12);
    ASSERT_EQ(a.gainsA.Size(), 8);
    ASSERT_EQ(a.gainsB.Size(), 6);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.delays.Data()) % 32, 0u);
    for (int32_t d : Delays(a))
        EXPECT_TRUE(IsPrime(d)) << d;
    for (float g : GainsA(a))
        EXPECT_LE(std::fabs(g), 1.0f);
    // The natural logarithm of the gain per sample that brings the level to 0.001 after the decay
    // time: -6.9078 over 110250 samples, about -6.27e-5.
    EXPECT_DOUBLE_EQ(a.decayPerSample, std::log(0.001) / (44100.0 * 2.5));
    EXPECT_EQ(a.storedSeed, int64_t(1234) ^ 0xAAAAAAA);

    // Another seed, another pattern; the owner's counts change the sizes.
    RReverbPatternSettings other = Typical();
    other.seed = 99;
    RReverbPattern c;
    c.Build(&owner, other, 0, nullptr);
    EXPECT_NE(Delays(c), Delays(a));
    // The settings are unchanged here; the owner's new count alone must cause the rebuild.
    owner.d = 5;
    EXPECT_TRUE(a.Build(&owner, Typical(), 0, nullptr));
    EXPECT_EQ(a.delays.Size(), 5);
}

TEST(RReverbPatternTest, GeneratorDrawsFollowTheFormula)
{
    // Gains of table A with exponent 1 are the signed draws of the 48-bit generator seeded with
    // seed ^ 0x7777777.
    RCounts owner(5, 1, 1);
    RReverbPatternSettings s;
    s.seed = 42;
    RReverbPattern p;
    p.Build(&owner, s, 0, nullptr);
    uint64_t state = (uint64_t(42) ^ 0x7777777u);
    for (int32_t i = 0; i < 5; ++i) {
        state = (state * 25214903917ull + 11) & ((uint64_t(1) << 48) - 1);
        // The upper 32 of the 48 state bits, scaled to the range from -1 up to but not including
        // 1: 0 gives -1 and 2^31 gives 0.
        const double u = static_cast<double>(state >> 16) / 2147483648.0 - 1.0;
        EXPECT_FLOAT_EQ(p.gainsA[i], static_cast<float>(u)) << i;
    }
}

TEST(RReverbPatternTest, FixedLengthsAreDistinctPrimesOfTheRange)
{
    RCounts owner(2, 2, 64);
    RReverbPatternSettings s;
    s.fixedLengths = true;
    s.size = 0.475;  // scale 2 size + 0.05 = 1
    s.seed = 7;
    s.delayShape = 3.0;  // crowds the draws at the low end, so indices must move past taken primes
    RReverbPattern p;
    p.Build(&owner, s, 0, nullptr);
    const std::vector<int32_t> delays = Delays(p);
    // A set drops duplicates, so equal sizes mean that no length was drawn twice.
    EXPECT_EQ(std::set<int32_t>(delays.begin(), delays.end()).size(), delays.size());
    for (int32_t d : delays) {
        EXPECT_TRUE(IsPrime(d)) << d;
        EXPECT_GE(d, 2);
    }
    // 44.1 kHz and size 0.6 scale every drawn prime by 0.91875 x 1.25, then snap it.
    s.fixedLengths = false;
    s.sampleRate = 44100.0;
    s.size = 0.6;
    RReverbPattern scaled;
    // The factor 0.91875 is 44100 / 48000, and 1.25 is 2 times 0.6 plus 0.05. Scaling happens
    // after the draw, so distinct lengths are not checked for this pattern.
    scaled.Build(&owner, s, 0, nullptr);
    // Snapping leaves larger values as they are, so a length above 10006 need not be prime.
    for (int32_t d : Delays(scaled))
        EXPECT_TRUE(IsPrime(d) || d > 10006) << d;
}

TEST(RReverbPatternTest, OrdersSortAndInterleave)
{
    std::vector<int32_t> v = {71, 97, 79, 83, 73, 89};
    // The comparator works like that of qsort: a positive result puts b first, which makes the
    // order descending.
    SortIntegers(v.data(), 6, [](int32_t a, int32_t b) { return b - a; });
    EXPECT_EQ(v, (std::vector<int32_t>{97, 89, 83, 79, 73, 71}));
    std::vector<float> g = {0.5f, -0.2f, 0.2f, -0.9f, 0.1f};
    SortByMagnitudeDescending(g.data(), 5);
    // Only magnitudes are compared and signs are kept. The equal magnitudes -0.2 and 0.2 stay in
    // their input order, here and in the ascending sort.
    EXPECT_EQ(g, (std::vector<float>{-0.9f, 0.5f, -0.2f, 0.2f, 0.1f}));
    SortByMagnitudeAscending(g.data(), 5);
    EXPECT_EQ(g, (std::vector<float>{0.1f, -0.2f, 0.2f, 0.5f, -0.9f}));

    RCounts owner(4, 4, 6);
    RReverbPatternSettings s = Typical();
    RReverbPattern plain, ordered;
    plain.Build(&owner, s, 0, nullptr);
    s.delayOrder = 6;  // descending, two groups
    ordered.Build(&owner, s, 0, nullptr);
    std::vector<int32_t> sorted = Delays(plain);
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // The two groups take turns through the sorted list: ranks 0, 2 and 4 come first, then 1, 3
    // and 5.
    EXPECT_EQ(Delays(ordered),
              (std::vector<int32_t>{sorted[0], sorted[2], sorted[4], sorted[1], sorted[3], sorted[5]}));
    s.delayOrder = 1;
    ordered.Build(&owner, s, 0, nullptr);
    EXPECT_TRUE(std::is_sorted(ordered.delays.Data(), ordered.delays.Data() + 6));
}

TEST(RReverbPatternTest, InstancesVaryThePreviousPattern)
{
    RCounts owner(8, 8, 10);
    RReverbPatternSettings s = Typical();
    s.seedPerInstance = true;
    s.delaySpread = 0.0;
    s.gainBlendA = 0.0;
    RReverbPattern first, second;
    first.Build(&owner, s, 0, nullptr);
    EXPECT_TRUE(second.Build(nullptr, s, 1, &first));
    EXPECT_EQ(Delays(second), Delays(first));  // no spread: the very same primes
    EXPECT_EQ(GainsA(second), GainsA(first));  // blend 0 copies the table
    // Table B has no blend of 0 set, so it must differ from the first pattern's; this shows that
    // the second instance really draws anew.
    EXPECT_NE(std::vector<float>(second.gainsB.Data(), second.gainsB.Data() + 8),
              std::vector<float>(first.gainsB.Data(), first.gainsB.Data() + 8));
    // Instance 1 mixes 1024 into the seed before it is stored: 1024 ^ 1234 is 210.
    EXPECT_EQ(second.storedSeed, (int64_t(1024) ^ 1234) ^ 0xAAAAAAA);

    s.delaySpread = 0.5;
    RReverbPattern varied;
    varied.Build(nullptr, s, 1, &first);
    for (int32_t k = 0; k < 10; ++k) {
        const double ratio = static_cast<double>(varied.delays[k]) / first.delays[k];
        EXPECT_TRUE(IsPrime(varied.delays[k]));
        // With a spread of 0.5 the factor lies between 2^-0.25 and 2^0.25, about 0.84 to 1.19. The
        // 10 percent margins for snapping widen that to about 0.76 to 1.31.
        EXPECT_GT(ratio, std::exp2(-0.25) * 0.9) << k;  // within 2^(+-spread^2), snapping aside
        EXPECT_LT(ratio, std::exp2(0.25) * 1.1) << k;
    }
}

TEST(RReverbPatternTest, ShortDecayAndOutOfRangeSettingsStaySafe)
{
    RCounts owner(3, 3, 20);
    RReverbPatternSettings s;
    s.decayTime = 0.00001;
    s.sampleRate = 48000.0;
    s.primeLow = -3.0;
    s.primeHigh = 7.0;
    s.size = 1e9;
    RReverbPattern p;
    p.Build(&owner, s, 0, nullptr);
    // The decay time covers 0.48 samples, which would give about -14.4. The length is held at one
    // sample or more, so the result stops at ln(0.001).
    EXPECT_DOUBLE_EQ(p.decayPerSample, -6.907755278982137);
    // A size of 1e9 must not push a length past the integer range into negative values.
    for (int32_t d : Delays(p))
        EXPECT_GT(d, 0);
}

}  // namespace

TEST(RReverbPatternTest, RebuildsWithNewValuesAllocateNothing)
{
    // The reverb rebuilds its patterns in the audio thread's reset: once the arrays have their
    // sizes, new settings of every kind (orders that sort and interleave, regenerated and varied
    // instances) take no memory from the heap.
    RCounts owner(40, 40, 40);
    RReverbPattern first, second;
    RReverbPatternSettings s = Typical();
    first.Build(&owner, s, 0, nullptr);
    second.Build(nullptr, s, 1, &first);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Created after both patterns have been built once, so their first allocations stay out of the
    // count.
    RTest::RAllocationCounter counter;
    for (int32_t trial = 0; trial < 200; ++trial) {
        s.regenerate = trial % 2 == 0;
        s.size = unit(random);
        s.seed = trial;
        s.delaySpread = unit(random);
        s.gainBlendA = unit(random);
        // The three orders cycle through 0 to 8 with offsets of 3, so delays and both gain tables
        // use different orders in the same build, and each order comes up many times.
        s.delayOrder = trial % 9;
        s.gainOrderA = (trial + 3) % 9;
        s.gainOrderB = (trial + 6) % 9;
        // The seed changes in every trial, so a skipped build, which would trivially allocate
        // nothing, fails here.
        ASSERT_TRUE(first.Build(&owner, s, 0, nullptr));
        second.Build(nullptr, s, 1, &first);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    // Frees are counted too, since giving memory back on the audio thread is as unwelcome as
    // taking it.
    EXPECT_EQ(counter.Frees(), 0);
}
