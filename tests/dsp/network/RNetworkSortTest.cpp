/*
 * Checks the sorts used for gains and integers, and how a context hands out a reverb pattern as
 * streams. The sorts must be stable, since elements that compare as equal have to keep their
 * order. Each sort has a form with a caller's scratch buffer and one without, and both must give
 * identical results. The last test reads a pattern's delays and gains one after another until they
 * run out.
 */
#include "dsp/network/RNetworkSort.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/network/RAlgoNode.h"
#include "dsp/reverb/RReverbPattern.h"

TEST(RNetworkSortTest, MagnitudeSortsKeepNearlyEqualValuesInOrder)
{
    // -0.9 and 0.9 have the same magnitude, so the one that came first stays first.
    std::vector<float> descending = {0.5f, -0.9f, 0.2f, 0.9f};
    SortByMagnitudeDescending(descending.data(), 4);
    EXPECT_EQ(descending, (std::vector<float>{-0.9f, 0.9f, 0.5f, 0.2f}));
    // The magnitudes 1e-12 and 2e-12 differ by less than the 1e-10 that counts as equal, so these
    // two keep their order in either direction.
    std::vector<float> ascending = {3.0f, 1e-12f, -2e-12f, -0.5f};
    SortByMagnitudeAscending(ascending.data(), 4);
    EXPECT_EQ(ascending, (std::vector<float>{1e-12f, -2e-12f, -0.5f, 3.0f}));
    std::vector<float> one = {-4.0f};
    SortByMagnitudeDescending(one.data(), 1);
    EXPECT_EQ(one[0], -4.0f);
}

TEST(RNetworkSortTest, IntegerSortsAreStable)
{
    // Compared by tens only: equal tens keep their order.
    std::vector<int32_t> values = {31, 12, 35, 18, 3, 14, 30};
    // The comparison returns a negative, zero or positive number. The tens are 3 1 3 1 0 1 3, so
    // 12, 18, 14 and 31, 35, 30 stay in the order they came in.
    SortIntegers(values.data(), 7, [](int32_t a, int32_t b) { return a / 10 - b / 10; });
    EXPECT_EQ(values, (std::vector<int32_t>{3, 12, 18, 14, 31, 35, 30}));
    // 7919 shares no factor with 60000, so the values are a permutation of 0 to 59999 and each
    // must end up at its own index.
    std::vector<int32_t> large(60000);
    for (int32_t i = 0; i < 60000; ++i)
        large[i] = (i * 7919) % 60000;
    SortIntegersAscending(large.data(), 60000);
    for (int32_t i = 0; i < 60000; ++i)
        ASSERT_EQ(large[i], i);
}

TEST(RNetworkSortTest, SortsThroughScratchOrderAsTheHeapForms)
{
    // Lists of every length up to 130 (odd and power-of-two runs), gains crowded near 0 where
    // magnitudes within 1e-10 count as equal, integers with many repeats.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int32_t> small(0, 40);
    for (int32_t count = 0; count <= 130; ++count) {
        std::vector<float> gains(static_cast<size_t>(count));
        // In every third list all gains lie within 1e-9 of zero, so many pairs fall inside the
        // 1e-10 tolerance and a difference in tie handling would show.
        for (float& g : gains)
            g = count % 3 == 0 ? unit(random) * 1e-9f : unit(random);
        std::vector<int32_t> integers(static_cast<size_t>(count));
        for (int32_t& v : integers)
            v = small(random);
        // One element more than needed keeps the scratch vector from being empty when the count is
        // 0.
        std::vector<float> floatScratch(static_cast<size_t>(count) + 1);
        std::vector<int32_t> integerScratch(static_cast<size_t>(count) + 1);

        auto heap = gains, merged = gains;
        SortByMagnitudeAscending(heap.data(), count);
        SortByMagnitudeAscending(merged.data(), count, floatScratch.data());
        EXPECT_EQ(heap, merged) << count;
        // Both copies start again from the unsorted gains; sorting the previous result would test
        // only one kind of input.
        heap = merged = gains;
        SortByMagnitudeDescending(heap.data(), count);
        SortByMagnitudeDescending(merged.data(), count, floatScratch.data());
        EXPECT_EQ(heap, merged) << count;
        auto heapIntegers = integers, mergedIntegers = integers;
        SortIntegersAscending(heapIntegers.data(), count);
        SortIntegersAscending(mergedIntegers.data(), count, integerScratch.data());
        EXPECT_EQ(heapIntegers, mergedIntegers) << count;
        heapIntegers = mergedIntegers = integers;
        // Sorts by descending tens. Values from 0 to 40 have just five different tens, so long
        // lists are full of ties.
        const auto byTens = [](int32_t a, int32_t b) { return b / 10 - a / 10; };
        SortIntegers(heapIntegers.data(), count, byTens);
        SortIntegers(mergedIntegers.data(), count, byTens, integerScratch.data());
        EXPECT_EQ(heapIntegers, mergedIntegers) << count;
    }
}

TEST(RNetworkSortTest, ContextReadsAReverbPatternAsItsStreams)
{
    RReverbPattern pattern;
    pattern.delays.Resize(2);
    pattern.delays[0] = 101;
    pattern.delays[1] = 203;
    pattern.gainsA.Resize(1);
    pattern.gainsA[0] = -0.25f;
    // The second gain stream is empty from the start, so its very first read must already give 0.
    pattern.gainsB.Resize(0);
    pattern.decayPerSample = -1e-4;
    RAlgoContext context;
    context.cursors[2] = 5;
    context.UsePattern(pattern);
    EXPECT_EQ(context.decayPerSample, -1e-4);
    // Each call moves its stream on by one, so the order of these checks matters: the two delays
    // are used up before the read past the end below.
    EXPECT_EQ(context.NextDelayLength(), 101);
    EXPECT_EQ(context.NextDelayLength(), 203);
    EXPECT_EQ(context.NextRandomValue(0), -0.25f);
    // A stream that runs short reads as the shortest line and as 0, never beyond its end.
    EXPECT_EQ(context.NextDelayLength(), 1);
    EXPECT_EQ(context.NextRandomValue(0), 0.0f);
    EXPECT_EQ(context.NextRandomValue(1), 0.0f);
}
