/*
 * Checks how a sample buffer owns, keeps, clears, copies and borrows its memory, and how it
 * measures and applies its peak, without touching a file. The tests size a buffer with SetSize or
 * Configure, give it known values, often through Fill, run one operation and look at samples,
 * pointers and settings. Fill writes only into channels that already exist, so sizing has to come
 * first. Buffers are local to their test, so the tests may run in any order.
 */
#include "io/audio/RSampleBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Sample i of channel c becomes base + c * 1000 + i, so up to 1000 frames no two samples of a
// buffer are equal and a mixed-up channel or offset shows. With base 1, sample 99 of channel 1 is
// 1100.
void Fill(RSampleBuffer& buffer, float base)
{
    for (int32_t c = 0; c < buffer.GetChannelCount(); ++c)
        for (int32_t i = 0; i < buffer.GetLength(); ++i)
            buffer.GetChannel(c)[i] = base + static_cast<float>(c * 1000 + i);
}

TEST(RSampleBufferTest, NewBufferHasTheDefaults)
{
    RSampleBuffer buffer;
    EXPECT_EQ(buffer.sampleRate, 48000.0);
    EXPECT_EQ(buffer.bits, 32);
    EXPECT_TRUE(buffer.IsFloatFormat());
    EXPECT_FALSE(buffer.IsBorrowed());
    EXPECT_EQ(buffer.GetChannelCount(), 0);
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.peak, 0.0f);
    EXPECT_EQ(buffer.GetCustomChunks(), nullptr);
}

TEST(RSampleBufferTest, SetSizeKeepsSamplesOnlyForTheSameGeometryAndGuardsEveryChannel)
{
    RSampleBuffer buffer;
    buffer.SetSize(2, 100);
    Fill(buffer, 1.0f);
    // An equal pointer after the second SetSize proves that the same geometry does not allocate
    // again.
    const float* before = buffer.GetChannel(1);
    buffer.SetSize(2, 100);
    EXPECT_EQ(buffer.GetChannel(1), before);
    EXPECT_EQ(buffer.GetChannel(1)[99], 1.0f + 1099.0f);
    for (int32_t c = 0; c < 2; ++c) {
        const float* samples = buffer.GetChannel(c);
        // The aligned address is that of the guard in front of sample 0, so sample 0 itself lies 4
        // bytes past a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(samples - 1) % 32, 0u);
        EXPECT_EQ(samples[-1], 0.0f);
        EXPECT_EQ(samples[100], 0.0f);
        EXPECT_EQ(samples[101], 0.0f);
        EXPECT_EQ(samples[102], 0.0f);
    }
    buffer.SetSize(2, 101);
    EXPECT_EQ(buffer.GetLength(), 101);
    EXPECT_EQ(buffer.GetChannel(0)[101], 0.0f);
    EXPECT_EQ(buffer.GetChannel(0)[-1], 0.0f);
}

TEST(RSampleBufferTest, ManyChannelsLeaveTheInlineRoom)
{
    RSampleBuffer buffer;
    buffer.SetSize(5, 10);
    Fill(buffer, 0.0f);
    EXPECT_EQ(buffer.channelData.GetCount(), 5);
    EXPECT_EQ(buffer.GetChannel(4)[9], 4009.0f);
    buffer.Free();
    EXPECT_EQ(buffer.GetChannelCount(), 0);
    EXPECT_EQ(buffer.channelData.GetCount(), 0);
}

TEST(RSampleBufferTest, ConfigureKeepsSamplesForAnAlmostEqualRateAndClearsOnRequest)
{
    RSampleBuffer buffer;
    buffer.Configure(1, 44100.0, 16, false);
    Fill(buffer, 5.0f);
    // Doubles near 44100 are about 7.3e-12 apart, so the sum really is another number, and an
    // exact comparison of rates would see a change. Sample 3 stays 5 + 3 = 8.
    buffer.Configure(1, 44100.0 + 1e-11, 16, false);
    EXPECT_EQ(buffer.GetChannel(0)[3], 8.0f);
    buffer.Configure(1, 44100.0 + 1e-11, 16, true);
    EXPECT_EQ(buffer.GetChannel(0)[3], 0.0f);
    Fill(buffer, 5.0f);
    buffer.Configure(1, 48000.0, 16, true);
    EXPECT_EQ(buffer.sampleRate, 48000.0);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(buffer.GetChannel(0)[i], 0.0f);
}

TEST(RSampleBufferTest, CopyFromMakesAnIndependentCopyAndKeepsItsOwnName)
{
    RSampleBuffer source;
    source.SetSize(2, 50);
    Fill(source, 0.5f);
    source.sampleRate = 96000.0;
    source.bits = 24;
    source.peak = 0.25f;
    source.SetFloatFormat(false);
    source.name = RString("source");
    RSampleBuffer copy;
    copy.name = RString("copy");
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetLength(), 50);
    EXPECT_EQ(copy.sampleRate, 96000.0);
    EXPECT_EQ(copy.bits, 24);
    EXPECT_EQ(copy.peak, 0.25f);
    EXPECT_FALSE(copy.IsFloatFormat());
    EXPECT_EQ(copy.name.ToUTF8String(), "copy");
    EXPECT_NE(copy.GetChannel(0), source.GetChannel(0));
    EXPECT_EQ(copy.GetChannel(1)[49], source.GetChannel(1)[49]);
    copy.GetChannel(1)[49] = -7.0f;
    EXPECT_EQ(source.GetChannel(1)[49], 0.5f + 1049.0f);
}

TEST(RSampleBufferTest, AttachRangeIsAWritableViewThatNeverFreesTheSource)
{
    RSampleBuffer source;
    source.SetSize(2, 800);
    Fill(source, 0.0f);
    source.name = RString("take");
    {
        RSampleBuffer view;
        // The arguments are length, then start: view sample 0 is source sample 500. For the tail
        // below, 700 + 300 passes 800, so 100 samples remain.
        view.AttachRange(source, 300, 500);
        EXPECT_TRUE(view.IsBorrowed());
        EXPECT_EQ(view.GetLength(), 300);
        EXPECT_EQ(view.GetChannel(1)[0], source.GetChannel(1)[500]);
        EXPECT_EQ(view.name.ToUTF8String(), "take");
        view.GetChannel(0)[0] = -1.0f;
        EXPECT_EQ(source.GetChannel(0)[500], -1.0f);

        // A view that would run past the source is cut at its end.
        RSampleBuffer tail;
        tail.AttachRange(source, 300, 700);
        EXPECT_EQ(tail.GetLength(), 100);
    }
    // Both views are destroyed by now; the source must still own readable samples, here 1000 +
    // 799.
    EXPECT_EQ(source.GetChannel(1)[799], 1799.0f);
}

TEST(RSampleBufferTest, AttachChannelsBorrowsOutsideArraysAndDetachForgetsThem)
{
    std::vector<float> left(64, 1.0f), right(64, 2.0f);
    float* arrays[] = {left.data(), right.data()};
    RSampleBuffer view;
    // A length of 60 from offset 4 uses the 64 floats exactly, and view sample 0 is array element
    // 4.
    view.AttachChannels(arrays, 2, 60, 4);
    EXPECT_EQ(view.GetLength(), 60);
    view.GetChannel(1)[0] = 9.0f;
    EXPECT_EQ(right[4], 9.0f);
    view.Detach();
    EXPECT_EQ(view.GetLength(), 0);
    EXPECT_FALSE(view.IsBorrowed());
    view.SetSize(1, 8);  // owned again
    EXPECT_FALSE(view.IsBorrowed());
}

TEST(RSampleBufferTest, NormalizeScalesByTheStoredPeakOnly)
{
    RSampleBuffer buffer;
    buffer.SetSize(1, 4);
    float* s = buffer.GetChannel(0);
    s[0] = 0.5f, s[1] = -0.25f, s[2] = 0.0f, s[3] = 0.125f;
    buffer.Normalize(1.0f);  // peak not measured: nothing
    EXPECT_EQ(s[0], 0.5f);
    EXPECT_EQ(buffer.ComputePeak(), 0.5f);
    buffer.Normalize(1.0f);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], -0.5f);
    EXPECT_EQ(s[3], 0.25f);
    // The gain was 1 / 0.5 = 2, but the stored peak still describes the samples before scaling.
    EXPECT_EQ(buffer.peak, 0.5f);
}

TEST(RSampleBufferTest, ComputePeakOfAnEmptyBufferStoresNothing)
{
    RSampleBuffer buffer;
    buffer.peak = 0.75f;
    EXPECT_EQ(buffer.ComputePeak(), 0.0f);
    EXPECT_EQ(buffer.peak, 0.75f);
    buffer.SetSize(2, 3);
    // Clearing matters here: a leftover value in another sample could otherwise win over -0.875,
    // whose magnitude is the expected peak.
    buffer.Configure(2, 48000.0, 3, true);
    buffer.GetChannel(1)[2] = -0.875f;
    EXPECT_EQ(buffer.ComputePeak(), 0.875f);
    EXPECT_EQ(buffer.peak, 0.875f);
}

TEST(RSampleBufferTest, NegativeSizesRaise)
{
    RSampleBuffer buffer;
    EXPECT_THROW(buffer.SetSize(1, -5), RException);
    EXPECT_THROW(buffer.SetSize(-1, 5), RException);
    EXPECT_EQ(buffer.GetChannelCount(), 0);
}

}  // namespace
