/*
 * Checks a base class that cuts several inputs into overlapping windowed frames, hands their
 * spectra to ProcessSpectrum and adds the returned spectra up into output streams one frame late.
 * Each test derives a small processor whose result is known in the time domain, so the outputs can
 * be compared with delayed sums of the inputs. The fields are set first, then Setup applies them,
 * and Process follows with blocks of any length. Setup may be called again between blocks.
 */
#include "dsp/spectral/RMultiSpectralProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Output 0 = input 0 + input 1, output 1 = input 0 - input 1, output 2 (when there) = input 1;
// spectra are linear, so the outputs are those sums of the inputs, delayed by N.
class RMixingProcessor : public RMultiSpectralProcessor
{
public:
    // The tables are flat, with the entry for a channel and row at channel + channelStride * row:
    // with a stride of 3, input 1 of channel 0 is in[3]. Adding value by value needs no knowledge
    // of how the n spectrum values are arranged.
    void ProcessSpectrum(float* const* in, float* const* out, int32_t n) override
    {
        ++frames;
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* a = in[c];
            const float* b = in[c + channelStride];
            for (int32_t i = 0; i < n; ++i)
            {
                out[c][i] = a[i] + b[i];
                out[c + channelStride][i] = a[i] - b[i];
                // With two outputs the table has no entries for a third row, so this index would
                // run past its end.
                if (outputCount > 2)
                    out[c + 2 * channelStride][i] = b[i];
            }
        }
    }
    // One call covers all channels, so this counts frames in time and not frames times channels.
    int32_t frames = 0;
};

std::vector<float> Noise(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> v(n);
    for (float& x : v)
        x = uniform(random);
    return v;
}

struct Streams
{
    // [input][channel] and [output][channel]
    std::vector<std::vector<std::vector<float>>> in, out;
};

// Feeds `length` samples from `offset` in blocks cycling through `blocks`, with tables laid
// out channel + stride x row.
void Feed(RMultiSpectralProcessor& p, Streams& s, size_t offset, size_t length, const std::vector<int32_t>& blocks)
{
    const int32_t stride = p.channelStride;
    // Entries between the channel count and the stride stay null: with 2 channels and a stride of
    // 3 these are entries 2 and 5 of each table.
    std::vector<const float*> in(static_cast<size_t>(stride) * p.inputCount, nullptr);
    std::vector<float*> out(static_cast<size_t>(stride) * p.outputCount, nullptr);
    size_t position = offset;
    for (size_t b = 0; position < offset + length; ++b)
    {
        // The last block is cut so that the feed ends exactly at offset + length.
        const int32_t count = std::min<int32_t>(blocks[b % blocks.size()], static_cast<int32_t>(offset + length - position));
        for (int32_t row = 0; row < p.inputCount; ++row)
            for (int32_t c = 0; c < p.channels; ++c)
                in[c + stride * row] = s.in[row][c].data() + position;
        for (int32_t row = 0; row < p.outputCount; ++row)
            for (int32_t c = 0; c < p.channels; ++c)
                out[c + stride * row] = s.out[row][c].data() + position;
        p.Process(in.data(), out.data(), count);
        position += count;
    }
}

TEST(RMultiSpectralProcessorTest, RowsAndChannelsMixThroughTheSpectra)
{
    constexpr int32_t n = 128;
    constexpr size_t length = 3000;
    for (bool synthesis : {false, true})
        for (double overlap : {0.75, 0.875, 0.5})
        {
            SCOPED_TRACE(testing::Message() << "synthesis window " << synthesis << ", overlap " << overlap);
            RMixingProcessor p;
            p.frameSize = n;
            p.overlap = overlap;
            p.channels = 2;
            // Wider than the channel count on purpose, so that code which mixes up the two reads
            // the wrong entry. Setup has to leave the caller's value alone.
            p.channelStride = 3;
            p.inputCount = 2;
            p.outputCount = 2;
            p.synthesisWindow = synthesis;
            p.Setup();
            EXPECT_EQ(p.channelStride, 3);

            Streams s;
            s.in = {{Noise(length, 1), Noise(length, 2)}, {Noise(length, 3), Noise(length, 4)}};
            // The fill value lies far outside the signal range, so a sample that Process never
            // writes fails the comparison, also in the first n samples, where silence is expected.
            s.out.assign(2, std::vector<std::vector<float>>(2, std::vector<float>(length, 99.0f)));
            // The blocks range from a single sample to more than four frames, so hops fall inside
            // blocks as well as across them.
            Feed(p, s, 0, length, {1, 100, 37, 513});
            const int32_t hop = p.GetHop();
            // One frame runs for each full hop of input: with a hop of 32, (3000 - 32) / 32 + 1
            // gives 93, and the samples left over start no frame.
            EXPECT_EQ(p.frames, static_cast<int32_t>((length - hop) / hop + 1));
            // Hann squared adds up to a constant only at 3/4 overlap and more.
            const bool exact = !synthesis || overlap >= 0.75;
            // The complemented window is not exactly periodic: its square leaves a small ripple.
            const float tolerance = synthesis ? 5e-3f : 3e-5f;
            // Where the windows do not add up to a constant, only the frame count above is
            // checked.
            for (int32_t c = 0; c < 2 && exact; ++c)
                for (size_t t = 0; t < length; ++t)
                {
                    const float a = t >= n ? s.in[0][c][t - n] : 0.0f;
                    const float b = t >= n ? s.in[1][c][t - n] : 0.0f;
                    ASSERT_NEAR(s.out[0][c][t], a + b, tolerance) << "channel " << c << " t " << t;
                    ASSERT_NEAR(s.out[1][c][t], a - b, tolerance) << "channel " << c << " t " << t;
                }
        }
}

TEST(RMultiSpectralProcessorTest, AddingAnOutputKeepsTheOthersRunning)
{
    constexpr int32_t n = 64;
    constexpr size_t length = 2000;
    RMixingProcessor p;
    p.frameSize = n;
    p.overlap = 0.75;
    p.channels = 1;
    p.channelStride = 1;
    p.inputCount = 2;
    p.outputCount = 2;
    p.Setup();
    Streams s;
    s.in = {{Noise(length, 5)}, {Noise(length, 6)}};
    s.out.assign(3, std::vector<std::vector<float>>(1, std::vector<float>(length, 0.0f)));
    // Fourteen blocks of 70 and one of 20 bring the stream to sample 1000, where the output is
    // added.
    Feed(p, s, 0, 1000, {70});
    p.outputCount = 3;
    // Only outputCount has changed, so this Setup has to keep the buffered input and the tails of
    // the first two outputs.
    p.Setup();
    Feed(p, s, 1000, 1000, {70});
    // The range runs straight across sample 1000, so a gap or a restart at the second Setup would
    // fail here.
    for (size_t t = n; t < length; ++t)
        ASSERT_NEAR(s.out[0][0][t], s.in[0][0][t - n] + s.in[1][0][t - n], 3e-5f) << t;
    // The new output starts from silence and is whole one frame after it was added.
    for (size_t t = 1000 + n; t < length; ++t)
        ASSERT_NEAR(s.out[2][0][t], s.in[1][0][t - n], 3e-5f) << t;
}

class RPassingProcessor : public RMultiSpectralProcessor
{
public:
    void ProcessSpectrum(float* const* in, float* const* out, int32_t n) override
    {
        // Hands the spectrum on unchanged, which makes the whole processor a plain delay of one
        // frame.
        std::copy(in[0], in[0] + n, out[0]);
    }
};

TEST(RMultiSpectralProcessorTest, SilentUntilSetUp)
{
    RPassingProcessor p;
    p.frameSize = 64;
    std::vector<float> in(100, 1.0f), out(100, 5.0f);
    const float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    // Without Setup the output is still written, as zeros over the fives, so a caller never plays
    // what was left in the buffer.
    p.Process(inputs, outputs, 100);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    p.Setup();
    p.Process(inputs, outputs, 100);
    // The delay counts from Setup, and the 100 samples fed before it are not heard: index 63 is
    // still silent and index 64, one frame in, carries the first sample.
    EXPECT_NEAR(out[63], 0.0f, 1e-6f);
    EXPECT_NEAR(out[64], 1.0f, 1e-5f);
}

}  // namespace
