/*
 * Checks a delay line whose length can change while it runs, by a glide, where the read head
 * changes speed, or by a crossfade between two read heads. Random glides are compared with
 * HistoryModel, which gets the same lengths and samples as the line but keeps the whole input
 * instead of a ring. The other tests use positions and outputs worked out by hand. Crossfades are
 * stepped by ReadCrossfade, Write and EndCrossfadeSample, in that order for each sample; Process
 * takes whole blocks and replaces them with the output.
 */
#include "dsp/delay/RVariableDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The whole input history with absolute indices: the line's output read from it at a read head
// that never wraps, so ring rotations and growth cannot hide in the oracle.
struct HistoryModel
{
    std::vector<float> history;
    double read = 0.0;       // absolute read position
    double increment = 1.0;  // per sample
    int32_t glideLeft = 0;
    int32_t length = 0;

    // Indices below 0 stand for the silence before the first sample. The upper end is not checked,
    // so the read head must stay behind the last sample.
    float At(int64_t i) const { return i < 0 ? 0.0f : history[static_cast<size_t>(i)]; }
    int64_t Written() const { return static_cast<int64_t>(history.size()); }

    // A glide lasts n samples and moves the head over the present gap, so the gap ends at exactly
    // n. From 100 to 200 the head runs at 0.5: it covers 100 while 200 are written, and 100 + 200
    // - 100 = 200.
    void SetLength(int32_t n)
    {
        const double current = Written() - read;
        if (length == 0)
        {
            read = static_cast<double>(Written() - n);
            glideLeft = 0;
        }
        else if ((glideLeft > 0 && current > 2.0) || (glideLeft == 0 && length > 2))
        {
            increment = current / n;
            glideLeft = n;
        }
        else
        {
            ADD_FAILURE() << "the model covers glides only";
        }
        length = n;
    }

    float Step(float x)
    {
        float y;
        if (glideLeft > 0)
        {
            // read can be negative while the head is still before the first sample. floor keeps f
            // between 0 and 1 there; a plain cast would round towards zero.
            const int64_t i = static_cast<int64_t>(std::floor(read));
            const float f = static_cast<float>(read - static_cast<double>(i));
            y = At(i) + f * (At(i + 1) - At(i));
            read += increment;
            // A whole position again, free of the rounding gathered from the increments. The + 1
            // counts x, which is stored only below, so the gap is length when Step returns.
            if (--glideLeft == 0)
                read = static_cast<double>(Written() + 1 - length);
        }
        else
        {
            y = At(static_cast<int64_t>(read));
            read += 1.0;
        }
        history.push_back(x);
        return y;
    }
};

}  // namespace

TEST(RVariableDelayLineTest, NewLinesGetTheSmallestPowerOfTwoAboveTheLength)
{
    // The ring must be larger than the length: with 1024 positions and a delay of 1024, the read
    // and write positions would fall together. Hence 1023 fits in 1024, but 1024 needs 2048.
    struct Case { int32_t length; int32_t ring; };
    const Case cases[] = {{1, 2}, {2, 4}, {4, 8}, {1000, 1024}, {1023, 1024}, {1024, 2048}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        for (bool crossfade : {false, true})
        {
            RVariableDelayLine line;
            EXPECT_TRUE(crossfade ? line.SetLengthCrossfade(c.length) : line.SetLength(c.length));
            EXPECT_EQ(line.ringSize, c.ring);
            EXPECT_EQ(line.GetLength(), c.length);
            EXPECT_EQ(line.writePos, c.length);
            EXPECT_EQ(line.readPos, 0);
            for (int32_t i = 0; i < line.ringSize; ++i)
                ASSERT_EQ(line.samples[i], 0.0f);
            EXPECT_FALSE(crossfade ? line.SetLengthCrossfade(c.length) : line.SetLength(c.length));
        }
    }
    RVariableDelayLine one;
    one.SetLength(1);
    std::vector<float> block = {1, 2, 3, 4};
    one.Process(block.data(), 4);
    EXPECT_EQ(block, (std::vector<float>{0, 1, 2, 3}));
}

TEST(RVariableDelayLineTest, GlidesLastAsLongAsTheNewLengthAtTheSpeedThatReachesIt)
{
    struct Case { int32_t from; int32_t to; double increment; };
    for (const Case& c : {Case{100, 200, 0.5}, Case{200, 100, 2.0}})
    {
        RVariableDelayLine line;
        line.SetLength(c.from);
        std::vector<float> warm(300, 1.0f);
        line.Process(warm.data(), 300);
        EXPECT_TRUE(line.SetLength(c.to));
        EXPECT_EQ(line.transition, c.to);
        EXPECT_DOUBLE_EQ(line.increment, c.increment);
        EXPECT_EQ(line.GetLength(), c.to);
    }
}

TEST(RVariableDelayLineTest, ShortLinesJumpAndFillTheRingWithTheLastSample)
{
    RVariableDelayLine line;
    line.SetLength(2);
    std::vector<float> in = {1, 2, 3, 4, 5};
    line.Process(in.data(), 5);
    EXPECT_TRUE(line.SetLength(50));
    EXPECT_EQ(line.transition, 0);
    EXPECT_EQ(line.ringSize, 64);
    // With a length of 2 there is no glide. The ring is filled with 5, the last input, so the 50
    // outputs before the first new sample hold that level.
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(line.samples[i], 5.0f) << i;
    std::vector<float> block(60);
    for (int i = 0; i < 60; ++i)
        block[i] = static_cast<float>(100 + i);
    line.Process(block.data(), 60);
    EXPECT_EQ(block[49], 5.0f);
    EXPECT_EQ(block[50], 100.0f);  // the delay is 50 at once
}

// Random length changes, glides interrupted by glides and rings that grow while their content
// wraps: the output follows a read head running over the unwrapped history.
TEST(RVariableDelayLineTest, GlidesAndGrowthFollowTheUnwrappedHistory)
{
    const uint32_t seed = 6501;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Lengths from 3 up keep each change a glide, the case the model covers: the gap stays above 2
    // even when a glide is interrupted.
    std::uniform_int_distribution<int32_t> lengths(3, 3000);
    std::uniform_int_distribution<int32_t> blocks(1, 700);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    RVariableDelayLine line;
    HistoryModel model;
    line.SetLength(37);
    model.SetLength(37);
    std::vector<float> block;
    for (int round = 0; round < 60; ++round)
    {
        if (round % 2 == 1)
        {
            const int32_t n = lengths(random);
            // A length equal to the present one changes nothing in the line, so the model must not
            // start a glide for it either.
            if (line.SetLength(n))
                model.SetLength(n);
        }
        block.resize(static_cast<size_t>(blocks(random)));
        std::vector<float> expected(block.size());
        for (size_t k = 0; k < block.size(); ++k)
        {
            block[k] = signal(random);
            expected[k] = model.Step(block[k]);
        }
        line.Process(block.data(), static_cast<int32_t>(block.size()));
        for (size_t k = 0; k < block.size(); ++k)
            ASSERT_NEAR(block[k], expected[k], 2e-4) << "round " << round << " sample " << k;
    }
}

TEST(RVariableDelayLineTest, LengthZeroPassesTheSignalAndARestartIsSilent)
{
    RVariableDelayLine line;
    line.SetLength(10);
    std::vector<float> ones(40, 1.0f);
    line.Process(ones.data(), 40);
    EXPECT_TRUE(line.SetLength(0));
    EXPECT_EQ(line.ringSize, 0);
    EXPECT_NE(line.samples, nullptr);  // kept for reuse
    std::vector<float> block = {3, 4, 5};
    line.Process(block.data(), 3);
    EXPECT_EQ(block, (std::vector<float>{3, 4, 5}));
    line.SetLength(2);
    line.Process(block.data(), 3);
    EXPECT_EQ(block, (std::vector<float>{0, 0, 3}));
}

TEST(RVariableDelayLineTest, CrossfadeStartsAtOnceAndKeepsLaterRequestsForItsEnd)
{
    RVariableDelayLine line;
    line.fadeLength = 2205;
    line.SetLengthCrossfade(1000);
    // Each sample holds its own index, so a value read tells how long ago it was written.
    for (int i = 0; i < 1500; ++i)
    {
        line.ReadCrossfade();
        line.Write(static_cast<float>(i));
        line.EndCrossfadeSample();
    }
    const int32_t write = line.writePos;
    EXPECT_TRUE(line.SetLengthCrossfade(500));
    EXPECT_EQ(line.transition, 2205);
    EXPECT_DOUBLE_EQ(line.fadeStep, 1.0 / 2205);
    // The second head starts 500 behind the writer. The mask wraps a negative difference, as the
    // ring size is a power of two: (1000 + 1500 - 500) & 1023 = 976.
    EXPECT_EQ(line.fadeReadPos, (write - 500) & (line.ringSize - 1));
    EXPECT_EQ(line.GetLength(), 500);

    EXPECT_TRUE(line.SetLengthCrossfade(3000));  // only recorded
    EXPECT_EQ(line.targetLength, 3000);
    EXPECT_EQ(line.GetLength(), 500);
    EXPECT_EQ(line.ringSize, 1024);
    EXPECT_FALSE(line.SetLengthCrossfade(500));  // equal to the length: the request stays
    EXPECT_EQ(line.targetLength, 3000);

    // The first crossfade sample is the old delay alone; the pending request starts when it ends.
    EXPECT_EQ(line.ReadCrossfade(), 1500.0f - 1000.0f);
    line.Write(1500.0f);
    line.EndCrossfadeSample();
    for (int i = 1; i < 2205; ++i)
    {
        line.ReadCrossfade();
        line.Write(static_cast<float>(1500 + i));
        line.EndCrossfadeSample();
    }
    EXPECT_EQ(line.GetLength(), 3000);
    EXPECT_EQ(line.ringSize, 4096);
    // Back at the full count: the last EndCrossfadeSample ended one fade and started the one for
    // 3000.
    EXPECT_EQ(line.transition, 2205);
    // After the first crossfade the read is the write position minus 500; the content survived
    // the growth.
    EXPECT_EQ(line.samples[line.readPos], static_cast<float>(1500 + 2205 - 500));
}

TEST(RVariableDelayLineTest, SwitchingSchemeEmptiesOnlyALineInTransition)
{
    RVariableDelayLine line;
    line.SetLength(100);
    std::vector<float> ones(200, 1.0f);
    line.Process(ones.data(), 200);
    EXPECT_TRUE(line.SetLengthCrossfade(150));  // no transition: content kept, crossfade starts
    EXPECT_EQ(line.scheme, RVariableDelayLine::kCrossfade);
    EXPECT_GT(line.transition, 0);
    // 150 does not fit the 128 positions of length 100, so this also covers content carried over
    // to a larger ring.
    EXPECT_EQ(line.samples[line.readPos], 1.0f);

    EXPECT_TRUE(line.SetLength(100));  // mid-crossfade: the line restarts from silence
    EXPECT_EQ(line.scheme, RVariableDelayLine::kGlide);
    EXPECT_EQ(line.transition, 0);
    EXPECT_EQ(line.readPos, 0);
    EXPECT_EQ(line.writePos, 100);
    EXPECT_EQ(line.samples[0], 0.0f);
}

TEST(RVariableDelayLineTest, ReservedLinesGrowWithoutAllocating)
{
    RVariableDelayLine line;
    line.Reserve(5000);
    const float* storage = line.samples;
    line.SetLengthCrossfade(10);
    for (int32_t n : {100, 1000, 5000})
    {
        // Ends the running transition by hand; otherwise the next length would only be recorded
        // and the ring would not grow.
        line.transition = 0;
        line.SetLengthCrossfade(n);
    }
    EXPECT_EQ(line.samples, storage);
    line.Empty();
    EXPECT_EQ(line.samples, storage);
    EXPECT_EQ(line.GetLength(), 0);
}
