/*
 * Checks a running mean over a fixed number of samples, kept as a ring of past input, the sum of
 * that ring and a write position. SetLength has to come first, and a new length starts from a ring
 * of zeros. Process writes means, while ProcessBlock and ProcessZeros only feed the history, and
 * all of them move the same ring, so the tests mix them freely and read the state back through
 * later output. The last tests cover arrays of averages and the promise not to allocate.
 */
#include "dsp/spectral/RMovingAverage.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/RPointerArray.h"
#include <random>
#include <vector>

#include "support/RAllocationCounter.h"

namespace {

// The sum is divided by the full length from the first sample on, not by the number of samples
// seen, so a step of ones climbs as 1/4, 2/4, 3/4, 4/4.
TEST(RMovingAverageTest, RampsUpOverItsLength)
{
    RMovingAverage average;
    average.SetLength(4);
    const float input[5] = {1, 1, 1, 1, 1};
    float output[5];
    average.Process(input, output, 5);
    const float expected[5] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(output[i], expected[i]) << i;
}

TEST(RMovingAverageTest, MatchesAWindowedMeanForEveryLengthAndSplit)
{
    const unsigned seed = 7;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> input(3000);
    for (float& v : input)
        v = uniform(random);
    for (int length : {1, 2, 3, 8, 9, 100, 1000})
    {
        // The block sizes put the joins at different places in the ring, and 1001 is longer than
        // the longest ring. Apart from 1, none divides 3000, so the last block is a short one.
        for (int block : {1, 7, 64, 1001})
        {
            SCOPED_TRACE(testing::Message() << "length " << length << ", block " << block << ", seed " << seed);
            RMovingAverage average;
            average.SetLength(length);
            std::vector<float> output(input.size());
            for (size_t start = 0; start < input.size(); start += block)
            {
                const int count = static_cast<int>(std::min<size_t>(block, input.size() - start));
                average.Process(input.data() + start, output.data() + start, count);
            }
            // The reference is a sliding sum in double: from index length on, the sample that
            // leaves the window is taken off. Dividing by the full length also covers the ramp at
            // the start.
            double window = 0;
            for (size_t i = 0; i < input.size(); ++i)
            {
                window += input[i];
                if (i >= static_cast<size_t>(length))
                    window -= input[i - length];
                ASSERT_NEAR(output[i], window / length, 1e-5) << "at " << i;
            }
        }
    }
}

TEST(RMovingAverageTest, LengthRules)
{
    RMovingAverage average;
    EXPECT_EQ(average.GetLength(), 0);
    // Fractions are cut off, not rounded, and anything below one sample becomes 1.
    const struct { double requested; int expected; } cases[] = {
        {1.9, 1}, {2.9, 2}, {0, 1}, {-5, 1}, {8, 8}, {9, 9}, {1000.5, 1000}};
    for (const auto& c : cases)
    {
        average.SetLength(c.requested);
        EXPECT_EQ(average.GetLength(), c.expected) << c.requested;
    }

    // The same length keeps the history; another one clears it.
    average.SetLength(4);
    const float ones[4] = {1, 1, 1, 1};
    average.ProcessBlock(ones, 4);
    // 4.5 is cut to 4, the length already set, so the four ones stay. The zero then replaces one
    // of them and the mean is 3 / 4.
    average.SetLength(4.5);
    float out = 0;
    const float zero = 0;
    average.Process(&zero, &out, 1);
    EXPECT_FLOAT_EQ(out, 0.75f);
    // With the ones still in the ring this would give 3 / 5 or so; zero shows that the history is
    // gone.
    average.SetLength(5);
    average.Process(&zero, &out, 1);
    EXPECT_FLOAT_EQ(out, 0.0f);

    average.Free();
    EXPECT_EQ(average.GetLength(), 0);
    // A mean of this input would not be zero, so out still holding the earlier 0 shows that it was
    // left alone.
    average.Process(ones, &out, 1);  // no length: nothing is written
    EXPECT_FLOAT_EQ(out, 0.0f);
}

TEST(RMovingAverageTest, LongBlockRefreshesTheSum)
{
    RMovingAverage average;
    average.SetLength(3);
    const float block[5] = {1, 2, 3, 4, 5};
    average.ProcessBlock(block, 2);
    EXPECT_EQ(average.GetWriteIndex(), 2);
    // A block longer than the ring starts it afresh with its last three samples, so the position
    // is 0 and not (2 + 5) mod 3 = 1. The sum is 3 + 4 + 5 = 12.
    average.ProcessBlock(block, 5);
    EXPECT_EQ(average.GetWriteIndex(), 0);
    EXPECT_DOUBLE_EQ(average.GetRunningSum(), 12.0);
    float out = 0;
    const float six = 6;
    // The six takes the place of the 3, the oldest sample, at position 0: 12 - 3 + 6 = 15.
    average.Process(&six, &out, 1);
    EXPECT_FLOAT_EQ(out, 5.0f);  // (4 + 5 + 6) / 3
}

// Zeros fed without a buffer (a stretch nobody processed) leave the ring, the sum and the
// position that zeros fed through ProcessBlock leave, shorter and longer than the ring alike.
TEST(RMovingAverageTest, ZerosFedWithoutABufferLeaveWhatZeroBlocksLeave)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> noise(200);
    for (float& v : noise)
        v = uniform(random);
    const std::vector<float> zeros(300, 0.0f);
    // After 57 samples the ring of 100 has 43 places left before it wraps. The counts stay short
    // of that, cross it, fill the ring exactly and exceed it.
    for (int count : {1, 7, 99, 100, 250}) {
        SCOPED_TRACE(testing::Message() << count << " zeros");
        RMovingAverage fed, skipped;
        fed.SetLength(100);
        skipped.SetLength(100);
        fed.ProcessBlock(noise.data(), 57);
        skipped.ProcessBlock(noise.data(), 57);
        fed.ProcessBlock(zeros.data(), count);
        skipped.ProcessZeros(count);
        // Compared exactly: the two ways have to leave the same sum to the last bit, or their
        // later outputs would drift apart.
        EXPECT_EQ(skipped.GetRunningSum(), fed.GetRunningSum());
        EXPECT_EQ(skipped.GetWriteIndex(), fed.GetWriteIndex());
        std::vector<float> a(noise.size()), b(noise.size());
        // 200 further samples push out all 100 old ones, so a wrong value anywhere in the ring
        // would show.
        fed.Process(noise.data(), a.data(), static_cast<int>(noise.size()));
        skipped.Process(noise.data(), b.data(), static_cast<int>(noise.size()));
        EXPECT_EQ(b, a);
    }
}

TEST(RMovingAverageTest, NegativeMeansComeOutAsZero)
{
    RMovingAverage average;
    average.SetLength(2);
    // Only the output is held at zero, not the history: the last mean is (-1 + 3) / 2 = 1, where a
    // ring that stored the negative sample as zero would give 1.5.
    const float input[3] = {-1, -1, 3};
    float output[3];
    average.Process(input, output, 3);
    EXPECT_EQ(output[0], 0.0f);
    EXPECT_EQ(output[1], 0.0f);
    EXPECT_FLOAT_EQ(output[2], 1.0f);
}

}  // namespace

namespace {

// The array grows to powers of two (3 averages need room for 4, 5 for 8) with one-sample windows;
// a smaller count deletes the surplus only when asked to shrink.
TEST(RMovingAverageTest, OwnedArraysResizeByPowersOfTwo)
{
    RPointerArray<RMovingAverage> averages;
    ResizeMovingAverages(averages, 3, true);
    EXPECT_EQ(averages.GetCount(), 3);
    EXPECT_EQ(averages.GetCapacity(), 4);
    float x[3] = {0.25f, -0.5f, 0.75f}, y[3];
    // A window of one sample returns the input itself, except that the -0.5 in the middle falls
    // under the rule for negative means.
    averages[1]->Process(x, y, 3);
    EXPECT_EQ(y[0], 0.25f);
    EXPECT_EQ(y[2], 0.75f);
    ResizeMovingAverages(averages, 5, true);
    EXPECT_EQ(averages.GetCapacity(), 8);
    ResizeMovingAverages(averages, 2, false);
    EXPECT_EQ(averages.GetCount(), 5);
    EXPECT_EQ(averages.GetCapacity(), 8);
    ResizeMovingAverages(averages, 3, true);
    EXPECT_EQ(averages.GetCount(), 3);
    EXPECT_EQ(averages.GetCapacity(), 4);
    ResizeMovingAverages(averages, 0, true);
    EXPECT_EQ(averages.GetCapacity(), 0);
}

}  // namespace

// The prediction the audio thread asks for covers every allocation of SetLength; a reserved ring takes
// every length up to its room without allocating (shorter ones keep it) and still averages.
TEST(RMovingAverageTest, ReservedRoomTakesLengthsWithoutAllocating)
{
    RMovingAverage plain;
    for (const double length : {4.0, 100.0, 100.0, 30.0, 2000.0, 5.0, 1.0, 20.0})
    {
        // Asked before SetLength, as the answer depends on the storage held at that moment. The
        // check goes one way: a predicted allocation may fail to happen, but none may come
        // unannounced.
        const bool predicted = plain.SetLengthAllocates(length);
        RTest::RAllocationCounter counter;
        plain.SetLength(length);
        // A length that gives storage back frees without allocating.
        EXPECT_TRUE(predicted || counter.Allocations() == 0) << length;
    }

    RMovingAverage average;
    average.Reserve(48000.0);
    for (const double length : {48000.0, 12.0, 3.0, 30000.0, 100.0})
    {
        EXPECT_FALSE(average.SetLengthAllocates(length)) << length;
        const int32_t n = static_cast<int32_t>(length);
        // Both buffers are made before the counter starts, or their own allocations would be
        // counted.
        std::vector<float> ones(static_cast<size_t>(n) + 10, 1.0f), out(ones.size());
        RTest::RAllocationCounter counter;
        average.SetLength(length);
        average.Process(ones.data(), out.data(), static_cast<int32_t>(ones.size()));
        EXPECT_EQ(counter.Allocations(), 0) << length;
        // Halfway up the ramp n / 2 + 1 ones are in the window: for length 12 that is 7 / 12.
        EXPECT_NEAR(out[static_cast<size_t>(n / 2)], (n / 2 + 1.0) / n, 1e-6) << length;
        EXPECT_NEAR(out.back(), 1.0, 1e-6) << length;
    }
    EXPECT_TRUE(average.SetLengthAllocates(70000.0));
}
