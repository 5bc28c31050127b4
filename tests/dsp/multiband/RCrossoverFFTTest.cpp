/*
 * Checks how the crossover's FFT holder is sized and what its transform returns. SetSize keeps the
 * requested size but builds the transform for the largest power of two that fits, drops the work
 * buffer and leaves the owner's field alone. Forward followed by Inverse then gives back the
 * frame, scaled by its length when the inverse does not divide.
 */
#include "dsp/multiband/RCrossoverFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

TEST(RCrossoverFFTTest, SetSizeMakesThePowerOfTwoBelowAndLeavesTheOwnersField)
{
    struct Case
    {
        int32_t size;
        int32_t order;
    };
    const Case cases[] = {{1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1500, 10}, {4096, 12}};
    RCrossoverFFT fft;
    int owner = 0;
    fft.ownerField = &owner;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // A non-null pointer before each call makes the null check below mean something.
        fft.workBuffer = std::malloc(16);  // the owner's buffer of the previous size
        RCrossoverFFT::SetSize(fft, c.size);
        EXPECT_EQ(fft.size, c.size);
        EXPECT_EQ(fft.order, c.order);
        EXPECT_EQ(fft.workBuffer, nullptr);
        // The size is in bytes for 2^order doubles: 1500 gives order 10 and 8 << 10 = 8192.
        EXPECT_EQ(fft.workBufferSize, static_cast<int32_t>(sizeof(double)) << c.order);
        ASSERT_NE(fft.transform, nullptr);
        EXPECT_EQ(fft.ownerField, &owner);
    }
    // The same size again changes nothing, not even the owner's buffer.
    const RFFTDouble* kept = fft.transform.get();
    fft.workBuffer = std::malloc(16);
    void* buffer = fft.workBuffer;
    RCrossoverFFT::SetSize(fft, 4096);
    EXPECT_EQ(fft.transform.get(), kept);
    EXPECT_EQ(fft.workBuffer, buffer);
}

TEST(RCrossoverFFTTest, TheTransformRoundTripsAndDividesTheInverse)
{
    for (const bool divide : {true, false})
    {
        SCOPED_TRACE(divide);
        RCrossoverFFT fft;
        // Set before SetSize, because that call creates the transform.
        fft.divideInverse = divide;
        RCrossoverFFT::SetSize(fft, 100);  // 64 values
        ASSERT_EQ(fft.order, 6);
        std::vector<double> frame(64);
        for (int i = 0; i < 64; ++i)
            frame[static_cast<size_t>(i)] = std::sin(0.3 * i) + 0.1 * i;
        const std::vector<double> original = frame;
        fft.transform->Forward(frame.data());
        fft.transform->Inverse(frame.data());
        // Without the division each value comes back 64 times larger, the transform length and not
        // the requested 100.
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(frame[static_cast<size_t>(i)], original[static_cast<size_t>(i)] * (divide ? 1.0 : 64.0), 1e-9);
    }
}
