/*
 * Checks a ring buffer of samples and its two interpolating reads, a cubic and a windowed-sinc
 * one. Each test writes the slots directly with a known function of their index, then places the
 * read through the write position, the base offset and the delay. The expected value follows from
 * that function at the sum of the three, wrapped to the ring's size.
 */
#include "dsp/network/RDelayBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
// A ring of `size` samples whose slot k holds f(k).
template <class F>
void Fill(RDelayBuffer& b, int size, F f)
{
    // The size must be set before the slots are written. Filling again at the same size leaves the
    // write position as it was.
    b.SetSize(size);
    for (int k = 0; k < size; ++k)
        b.storage[k] = static_cast<float>(f(k));
}
} // namespace

TEST(RDelayBufferTest, SetSizeKeepsOrResetsTheWritePosition)
{
    RDelayBuffer b;
    // The result tells whether the size changed. Only a change moves the write position back to 0,
    // and a size of 0 becomes 1.
    EXPECT_TRUE(b.SetSize(64));
    b.writePosition = 17;
    EXPECT_FALSE(b.SetSize(64));
    EXPECT_EQ(b.writePosition, 17);
    EXPECT_TRUE(b.SetSize(128));
    EXPECT_EQ(b.writePosition, 0);
    EXPECT_EQ(b.size, 128);
    EXPECT_TRUE(b.SetSize(0));
    EXPECT_EQ(b.size, 1);
}

TEST(RDelayBufferTest, CubicReadsSamplesExactlyAndWraps)
{
    RDelayBuffer b;
    Fill(b, 16, [](int k) { return k * k - 3.5; });
    struct Case
    {
        int writePosition;
        double baseOffset, delay;
        int slot;
    };
    // Whole positions read the slot itself, including reads that wrap at either end.
    const Case cases[] = {{0, 0, 0, 0}, {5, 2, 3, 10}, {15, 0, 0, 15}, {14, 1, 3, 2}, {0, 13, 2, 15}, {3, -5, 0, 14}};
    for (const Case& c : cases)
    {
        b.writePosition = c.writePosition;
        b.baseReadOffset = c.baseOffset;
        EXPECT_EQ(RDelayBuffer::ReadCubic(b, c.delay), b.storage[c.slot]) << c.slot;
    }
    // A straight line is reproduced between samples (away from the wrap).
    Fill(b, 16, [](int k) { return 0.5 * k - 2; });
    b.writePosition = 4;
    b.baseReadOffset = 0;
    for (double d : {0.25, 1.5, 3.75, 8.125})
        EXPECT_NEAR(RDelayBuffer::ReadCubic(b, d), 0.5 * (4 + d) - 2, 1e-6) << d;
}

TEST(RDelayBufferTest, SincKernelMatchesItsTellingValues)
{
    RDelayBuffer b;
    // With a single 1 at slot 100, each read returns the kernel's weight at that distance. The
    // weight at distance 0 is 0.83, not 1, so unlike the cubic read this one does not return whole
    // positions exactly.
    Fill(b, 256, [](int k) { return k == 100 ? 1.0 : 0.0; });
    EXPECT_NEAR(RDelayBuffer::ReadSinc(b, 100, 0.0), 0.8314723729548406, 1e-7);
    EXPECT_NEAR(RDelayBuffer::ReadSinc(b, 102, 0.0), -0.13174368939679199, 1e-5);
    EXPECT_NEAR(RDelayBuffer::ReadSinc(b, 98, 0.0), -0.13174368939679199, 1e-5);
    EXPECT_NEAR(RDelayBuffer::ReadSinc(b, 99, 0.5), 0.6124609274882937, 1e-5); // half a sample away
    // Near the wrap the staged path gives the same values.
    Fill(b, 256, [](int k) { return k == 3 ? 1.0 : 0.0; });
    EXPECT_NEAR(RDelayBuffer::ReadSinc(b, 3, 0.0), 0.8314723729548406, 1e-7);
    // Position 261 wraps to slot 5, two samples from the impulse at slot 3.
    EXPECT_NEAR(RDelayBuffer::ReadSinc(b, 256 + 5, 0.0), -0.13174368939679199, 1e-5);
}

TEST(RDelayBufferTest, BothDelayedReadsAgreeOnSmoothSignals)
{
    RDelayBuffer b;
    Fill(b, 1024, [](int) { return 0.75; });
    b.writePosition = 1000;
    // The same as an offset of -3 in a ring of 1024.
    b.baseReadOffset = 1024 - 3;
    for (double d : {0.0, 10.3, 500.77, 1000.5})
    {
        EXPECT_NEAR(RDelayBuffer::ReadCubic(b, d), 0.75f, 1e-6);
        EXPECT_NEAR(RDelayBuffer::ReadSincDelayed(b, d), 0.75f, 3e-5);
    }
    // 1024 samples hold exactly 16 periods of 64, so the sine runs on smoothly across the wrap and
    // the expected value needs no wrapping.
    const double w = 2 * std::numbers::pi / 64.0;
    Fill(b, 1024, [&](int k) { return std::sin(w * k); });
    for (double d : {0.1, 37.25, 511.5, 990.9})
    {
        const double x = d + b.baseReadOffset;
        const double expected = std::sin(w * (b.writePosition + x));
        EXPECT_NEAR(RDelayBuffer::ReadSincDelayed(b, d), expected, 1e-3) << d;
        EXPECT_NEAR(RDelayBuffer::ReadCubic(b, d), expected, 2e-3) << d;
    }
}
