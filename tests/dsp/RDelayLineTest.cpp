/*
 * Drives a ring-buffer delay line, mostly with counting samples, so that a shifted, lost or
 * repeated one shows in the output. Blocks, in-place blocks and single sample steps work on the
 * same ring and must give the same stream however it is cut. SetDelay changes the length in
 * between: it reports whether the length changed, stretches the history when the line grows, and
 * may allocate. The final test compares its allocations with the prediction made by
 * SetDelayAllocates.
 */
#include "dsp/RDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/RAllocationCounter.h"

TEST(RDelayLineTest, DelaysByTheLength)
{
    RDelayLine line;
    EXPECT_TRUE(line.SetDelay(5));
    const std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> out(8);
    line.Process(in.data(), out.data(), 8);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 0, 1, 2, 3}));
    // Asking for the length already set returns false and keeps the history: samples 4 and 5 come
    // out next, written over the block's own input.
    EXPECT_FALSE(line.SetDelay(5));
    std::vector<float> block = {9, 10};
    line.Process(block.data(), block.data(), 2);
    EXPECT_EQ(block, (std::vector<float>{4, 5}));
}

TEST(RDelayLineTest, PiecesOfAnySizeGiveTheSameStream)
{
    for (int delay : {1, 3, 16, 130, 700})
    {
        RDelayLine a, b;
        a.SetDelay(delay);
        b.SetDelay(delay);
        std::vector<float> in(2000), whole(2000), pieces(2000);
        // Starting at 1 keeps input samples distinct from the zeros of an empty line.
        for (int i = 0; i < 2000; ++i)
            in[i] = static_cast<float>(i + 1);
        a.Process(in.data(), whole.data(), 2000);
        pieces = in;
        // The sizes fall below, at and above the delays, such as 15 and 16 around 16, or 128, 129
        // and 300 around 130, so pieces meet the ring's end in different ways.
        const int sizes[] = {1, 7, 128, 129, 15, 300, 16};
        for (int pos = 0, k = 0; pos < 2000; ++k)
        {
            const int n = std::min(sizes[k % 7], 2000 - pos);
            b.Process(pieces.data() + pos, pieces.data() + pos, n); // in place
            pos += n;
        }
        EXPECT_EQ(whole, pieces) << delay;
        // Checked against the definition as well, since a mistake shared by both lines would leave
        // them equal.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(whole[i], i < delay ? 0.0f : in[i - delay]) << delay << " at " << i;
    }
}

TEST(RDelayLineTest, NonPositiveDelaysPassThroughAndLengthChangesStretch)
{
    RDelayLine line;
    EXPECT_TRUE(line.SetDelay(0));
    EXPECT_EQ(line.GetLength(), 1);
    EXPECT_FALSE(line.SetDelay(-3));
    std::vector<float> in = {1, 2, 3}, out(3);
    line.Process(in.data(), out.data(), 3);
    EXPECT_EQ(out, in);

    RDelayLine grow;
    grow.SetDelay(4);
    std::vector<float> history = {9, 9, 1, 2, 3, 4}, ignored(6);
    grow.Process(history.data(), ignored.data(), 6); // the ring holds 1, 2, 3, 4, oldest first
    EXPECT_TRUE(grow.SetDelay(7));
    std::vector<float> probe(7, 0.0f), delayed(7);
    grow.Process(probe.data(), delayed.data(), 7);
    // Four samples spread over seven places step by (4 - 1) / (7 - 1) = 0.5, which interpolates
    // 1.5, 2.5 and 3.5 and keeps both ends.
    EXPECT_EQ(delayed, (std::vector<float>{1, 1.5f, 2, 2.5f, 3, 3.5f, 4}));
    EXPECT_TRUE(grow.SetDelay(4));
    std::vector<float> back(4);
    grow.Process(probe.data(), back.data(), 4);
    EXPECT_EQ(back, (std::vector<float>{0, 0, 0, 0}));
}

TEST(RDelayLineTest, ABlockAsLongAsTheLineRestartsTheRingAndLongLinesGiveBackMemory)
{
    RDelayLine line;
    line.SetDelay(6);
    std::vector<float> first = {1, 2, 3, 4}, out(6);
    line.Process(first.data(), out.data(), 4);
    ASSERT_EQ(line.GetPosition(), 4);
    std::vector<float> block = {5, 6, 7, 8, 9, 10};
    line.Process(block.data(), out.data(), 6);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 1, 2, 3, 4}));
    // Six new samples replace the whole ring of six, so writing can restart at 0 from position 4.
    EXPECT_EQ(line.GetPosition(), 0);
    line.ProcessInPlace(block.data(), 6);
    EXPECT_EQ(block, (std::vector<float>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(line.GetPosition(), 0);

    RDelayLine big;
    big.SetDelay(3000000);
    // Capacities here are powers of two: 3000000 needs 2^22 = 4194304, and 1300000 later fits 2^21
    // = 2097152.
    EXPECT_EQ(big.GetCapacity(), 4194304);
    big.SetDelay(1000000);  // below the bound: the storage stays
    EXPECT_EQ(big.GetCapacity(), 4194304);
    big.SetDelay(3000000);
    big.SetDelay(1300000);
    EXPECT_EQ(big.GetCapacity(), 2097152);
}

TEST(RDelayLineTest, SampleStepsMatchTheBlockPathAndALineOfZeroDelaysByOne)
{
    for (int delay : {1, 5, 64})
    {
        RDelayLine block, steps;
        block.SetDelay(delay);
        steps.SetDelay(delay);
        std::vector<float> in(300), whole(300);
        for (int i = 0; i < 300; ++i)
            in[i] = static_cast<float>(i + 1);
        block.Process(in.data(), whole.data(), 300);
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(steps.ProcessSample(in[i]), whole[i]) << delay << " at " << i;
        // Steps and blocks share one ring: a block after steps goes on from where they stopped.
        std::vector<float> more = {7, 8}, expected(2);
        block.Process(more.data(), expected.data(), 2);
        steps.Process(more.data(), more.data(), 2);
        EXPECT_EQ(more, expected) << delay;
    }
    // The block path passes a zero request through; the sample step keeps the line's one sample.
    RDelayLine zero;
    zero.SetDelay(0);
    EXPECT_EQ(zero.ProcessSample(3.0f), 0.0f);
    EXPECT_EQ(zero.ProcessSample(4.0f), 3.0f);
}

// The prediction the audio thread asks for matches what SetDelay does: growth past the room,
// the ring's rotation, and long lines giving memory back.
TEST(RDelayLineTest, TheAllocationPredictionMatchesSetDelay)
{
    RDelayLine line;
    line.Reserve(4096);
    std::vector<float> block(700, 0.5f);
    // Order matters, as each step starts from the storage the previous one left: delays up to 4096
    // lie within the reserved room, 5000 goes past it.
    for (const int32_t delay : {100, 2000, 2048, 300, 4000, 4096, 5000, 1, 1300000, 1250000, 2000000, 1400000, 64})
    {
        // A ring turned part-way, so that the rotation counts.
        line.Process(block.data(), block.data(), static_cast<int32_t>(block.size()));
        // Must be asked before SetDelay alters the line, and before the counter starts.
        const bool predicted = line.SetDelayAllocates(delay);
        RTest::RAllocationCounter counter;
        line.SetDelay(delay);
        // The line's storage comes from the malloc family, which sanitizer builds do not count.
        if (RTest::RAllocationCounter::CountsMallocFamily() || !predicted) {
            EXPECT_EQ(counter.Allocations() > 0, predicted) << delay;
        }
    }
}
