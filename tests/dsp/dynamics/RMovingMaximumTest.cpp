/*
 * Compares the sliding maximum with a direct search over the same window, and checks how its
 * storage follows the window length. Process works in place and replaces each sample by the
 * largest of the last `length` samples, itself included, so the tests keep a copy of the input to
 * search. The window outlives a Process call, while SetLength may change both the window and the
 * storage.
 */
#include "dsp/dynamics/RMovingMaximum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/RAllocationCounter.h"

namespace {

TEST(MovingMaximumTest, RingsGrowAndShrinkByPowersOfTwo)
{
    RMovingMaximum m;
    struct Case { int length; int window; int capacity; };
    // One object runs through all cases, so the capacity has to fall as well as rise. A length of
    // 1000 rounds up to 1024, 1024 stays as it is and 1025 needs 2048. A length of 0 acts as a
    // window of 1, with a capacity of 8.
    for (const Case c : {Case{1000, 1000, 1024}, Case{300, 300, 512}, Case{0, 1, 8}, Case{1024, 1024, 1024},
                         Case{1025, 1025, 2048}}) {
        m.SetLength(c.length, false);
        EXPECT_EQ(m.GetLength(), c.window) << c.length;
        EXPECT_EQ(m.GetCapacity(), c.capacity) << c.length;
    }
}

TEST(MovingMaximumTest, MatchesABruteForceWindowAcrossBlocks)
{
    std::mt19937 random(7);
    // Negative levels matter: with length 1 the output must equal the input, so a maximum that
    // started from 0 would fail.
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (int length : {1, 2, 3, 17, 64}) {
        RMovingMaximum m;
        m.SetLength(length, true);
        std::vector<float> input(700);
        for (float& v : input)
            v = level(random);
        std::vector<float> output = input;
        for (size_t offset = 0; offset < output.size(); offset += 97)
            m.Process(output.data() + offset, static_cast<int32_t>(std::min<size_t>(97, output.size() - offset)));
        for (size_t i = 0; i < input.size(); ++i) {
            // The test before the subtraction keeps the unsigned index from wrapping. With length
            // 17 and i = 20 the window starts at 4 and holds samples 4 to 20.
            const size_t from = i + 1 >= static_cast<size_t>(length) ? i + 1 - length : 0;
            // Before the window is full only the values seen so far count.
            const float expected = *std::max_element(input.begin() + from, input.begin() + i + 1);
            ASSERT_EQ(output[i], expected) << "length " << length << " at " << i;
        }
    }
}


// The prediction the audio thread asks for covers every allocation of SetLength, and a reserved window
// takes every length up to its room without allocating, shorter ones included, and still gives
// the brute-force maximum.
TEST(MovingMaximumTest, ReservedRoomTakesLengthsWithoutAllocating)
{
    RMovingMaximum plain;
    for (const int32_t length : {4, 100, 100, 30, 2000, 5, 1})
    {
        // The prediction depends on the storage held now, so it must be asked for before
        // SetLength. Only a wrong "no" fails; predicting an allocation that does not happen is
        // accepted.
        const bool predicted = plain.SetLengthAllocates(length, false);
        RTest::RAllocationCounter counter;
        plain.SetLength(length, false);
        // A length that gives storage back frees without allocating.
        EXPECT_TRUE(predicted || counter.Allocations() == 0) << length;
    }

    RMovingMaximum m;
    m.Reserve(4096);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (const int32_t length : {4096, 17, 1, 3000, 64})
    {
        EXPECT_FALSE(m.SetLengthAllocates(length, true)) << length;
        std::vector<float> input(5000);
        for (float& v : input)
            v = level(random);
        std::vector<float> output = input;
        RTest::RAllocationCounter counter;
        // The object still holds samples from the previous length, but the expected maxima use
        // this round's input alone, so this call has to forget them.
        m.SetLength(length, true);
        m.Process(output.data(), static_cast<int32_t>(output.size()));
        EXPECT_EQ(counter.Allocations(), 0) << length;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const size_t from = i + 1 >= static_cast<size_t>(length) ? i + 1 - length : 0;
            ASSERT_EQ(output[i], *std::max_element(input.begin() + from, input.begin() + i + 1))
                << "length " << length << " at " << i;
        }
    }
    EXPECT_TRUE(m.SetLengthAllocates(8192, false));
}

}  // namespace
