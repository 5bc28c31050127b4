/*
 * Drives the two block-based spectral processors and their shared framing arithmetic with signals
 * whose framing can be worked out by hand. The resynthesising one must return its input delayed by
 * exactly one frame, however the caller splits the signal. The analysing one must call its hooks
 * once per hop, from raw frame to windowed frame to spectrum. Parameters are set first, then
 * Update or Initialize applies them, and only then are samples fed. Small subclasses override the
 * hooks to silence or record what passes through. The last test checks that processing allocates
 * no memory once everything is set up.
 */
#include "dsp/spectral/RSpectralProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The seed is passed in, so a failing run can be repeated with the same samples.
std::vector<float> RandomSignal(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (float& v : values)
        v = uniform(random);
    return values;
}

// Feeds the signal in blocks of varying length (the pattern repeats) and returns the output.
std::vector<float> RunInBlocks(RSpectralProcessor2& processor, const std::vector<float>& input,
                               const std::vector<int>& pattern)
{
    // The filler lies far outside the signal's range of -1 to 1, so a sample that Process skips
    // cannot pass for output.
    std::vector<float> output(input.size(), -99.0f);
    size_t position = 0;
    for (size_t b = 0; position < input.size(); ++b)
    {
        // The last block is cut to what is left. Pattern entries must be positive, or the position
        // would stop advancing and the loop would not end.
        const int count = static_cast<int>(std::min<size_t>(pattern[b % pattern.size()], input.size() - position));
        processor.Process(input.data() + position, output.data() + position, count);
        position += count;
    }
    return output;
}

struct DelayCase
{
    int frameSize;
    double overlap;
    bool synthesisWindow;
    double tolerance;
};

TEST(RSpectralProcessor2Test, DelaysByExactlyOneFrameForAnyBlockSplit)
{
    const DelayCase cases[] = {
        {8, 0.5, false, 1e-5},   {64, 0.5, false, 1e-5},   {64, 0.75, false, 1e-5},
        {1024, 0.75, false, 1e-5}, {1024, 0.75, true, 5e-4}, {32, 0.0, false, 1e-5},
    };
    // The splits cover single samples, blocks that do not divide the hop, mixed sizes, and blocks
    // longer than a whole frame, where one call has to complete several hops.
    const std::vector<std::vector<int>> patterns = {{3}, {1}, {1000}, {5, 17, 1, 64, 255, 2}, {4096}};
    const unsigned seed = 42;
    const std::vector<float> input = RandomSignal(6000, seed);
    for (const DelayCase& c : cases)
    {
        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE(testing::Message() << "N " << c.frameSize << ", overlap " << c.overlap << ", synthesis "
                                            << c.synthesisWindow << ", first block " << pattern[0] << ", seed " << seed);
            RSpectralProcessor2 processor;
            processor.frameSize = c.frameSize;
            processor.overlap = c.overlap;
            processor.synthesisWindow = c.synthesisWindow;
            processor.Update();
            // This has to come after Update so that the flat table is the one in use. Without
            // overlap each sample lies in a single frame, and no neighbour would make up for a
            // taper.
            if (c.overlap == 0.0)
                processor.window.Build(c.frameSize, kWindowRectangular, false);  // hop N needs a flat window
            const std::vector<float> output = RunInBlocks(processor, input, pattern);
            for (size_t t = 0; t < output.size(); ++t)
            {
                // With N = 8, outputs 0 to 7 are zero and output 8 is input 0.
                const float expected = t < static_cast<size_t>(c.frameSize) ? 0.0f : input[t - c.frameSize];
                ASSERT_NEAR(output[t], expected, c.tolerance) << "at output " << t;
            }
        }
    }
}

// The hop is 4 and the blocks hold 3 samples, so the frame fills in the middle of a block. The
// impulse must come out at index 8 alone, the last sample of the third block.
TEST(RSpectralProcessor2Test, FirstSampleLeavesAfterOneFrame)
{
    RSpectralProcessor2 processor;
    processor.frameSize = 8;
    processor.overlap = 0.5;
    processor.Update();
    std::vector<float> impulse(24, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> output = RunInBlocks(processor, impulse, {3});
    for (size_t t = 0; t < output.size(); ++t)
        EXPECT_NEAR(output[t], t == 8 ? 1.0f : 0.0f, 1e-6) << t;
}

// Overwrites the spectrum in place, which shows that the output is built from what the hook leaves
// behind and not from the input.
class RSilencer : public RSpectralProcessor2
{
public:
    void OnSpectrum(int32_t length, float* spectrum) override
    {
        for (int32_t i = 0; i < length; ++i)
            spectrum[i] = 0.0f;
    }
};

// The comparison is exact because an inverse transform of zeros and sums of zeros leave no
// rounding residue.
TEST(RSpectralProcessor2Test, ZeroedSpectraGiveSilence)
{
    RSilencer processor;
    processor.frameSize = 64;
    processor.overlap = 0.75;
    processor.Update();
    const std::vector<float> input = RandomSignal(1000, 3);
    const std::vector<float> output = RunInBlocks(processor, input, {100});
    for (float v : output)
        ASSERT_EQ(v, 0.0f);
}

// The position is frameSize * overlap, cut to an integer and kept within 0 to frameSize - 1: 8 *
// 0.3 = 2.4 gives 2, and an overlap of 1.0 gives 1023, so the hop is at least one sample.
TEST(RSpectralFramingTest, OverlapPositions)
{
    const struct { int n; double overlap; int d; } cases[] = {
        {1024, 0.75, 768}, {1024, 0.0, 0}, {1024, 1.0, 1023}, {1024, 1.5, 1023}, {1024, -0.5, 0}, {8, 0.3, 2}};
    for (const auto& c : cases)
    {
        RSpectralFraming framing;
        framing.frameSize = c.n;
        framing.overlap = c.overlap;
        framing.ComputeOverlap();
        EXPECT_EQ(framing.overlapPosition, c.d) << c.n << " " << c.overlap;
        // The ratio comes from the overlap as given, without the clamp: 1.5 yields -0.5.
        EXPECT_DOUBLE_EQ(framing.hopRatio, 1.0 - c.overlap);
    }
}

// Records every hook call.
class RFrameRecorder : public RSpectralProcessor
{
public:
    // Each hook stores a copy, so later frames cannot alter earlier records, and it leaves the
    // data as it is for the next stage.
    void OnFrame(int32_t length, const float* f) override { frames.emplace_back(f, f + length); }
    void OnWindowedFrame(int32_t length, float* f) override { windowed.emplace_back(f, f + length); }
    void OnSpectrum(int32_t length, float* s) override { spectra.emplace_back(s, s + length); }
    std::vector<std::vector<float>> frames, windowed, spectra;
};

// The first frame needs 16 samples and each further one a hop of 4, so 16 + 4 * 5 = 36 samples
// make six frames.
TEST(RSpectralProcessorTest, OneFramePerHopInInputOrder)
{
    RFrameRecorder analyser;
    analyser.frameSize = 16;
    analyser.overlap = 0.75;
    analyser.Initialize();
    analyser.Reset();
    std::vector<float> input(16 + 4 * 5);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i);
    analyser.Process(input.data(), static_cast<int32_t>(input.size()));  // one call, many hops

    ASSERT_EQ(analyser.frames.size(), 6u);
    ASSERT_EQ(analyser.spectra.size(), 6u);
    // The expected spectra are rebuilt with a plain Hann, so this also fixes the analyser's
    // default window.
    RSignalWindow hann;
    hann.Build(16, kWindowHann, false);
    RFFT fft;
    fft.SetSize(16);
    for (size_t f = 0; f < analyser.frames.size(); ++f)
    {
        SCOPED_TRACE(f);
        std::vector<float> expected(16);
        for (int i = 0; i < 16; ++i)
        {
            // Each sample's value is its own index, so frame f must start at 4 * f: frame 5 holds
            // 20 to 35.
            EXPECT_EQ(analyser.frames[f][i], static_cast<float>(4 * f + i));  // first frame: samples 0 .. 15
            expected[i] = analyser.frames[f][i] * hann[i];
            EXPECT_EQ(analyser.windowed[f][i], expected[i]);
        }
        // The transform works in place and overwrites the windowed samples, so they are compared
        // before it.
        fft.Forward(expected.data());
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(analyser.spectra[f][i], expected[i]);
    }
}

// Without overlap a frame needs eight new samples. Five arrive before the second Initialize and
// three after it, so the single frame appears only if the buffered part survives.
TEST(RSpectralProcessorTest, InitializeAloneKeepsThePartialFrame)
{
    RFrameRecorder analyser;
    analyser.frameSize = 8;
    analyser.overlap = 0.0;
    analyser.Initialize();
    analyser.Reset();
    const float first[5] = {1, 2, 3, 4, 5};
    analyser.Process(first, 5);
    analyser.Initialize();  // same size: the five samples stay
    const float rest[3] = {6, 7, 8};
    analyser.Process(rest, 3);
    ASSERT_EQ(analyser.frames.size(), 1u);
    EXPECT_EQ(analyser.frames[0], (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));

    analyser.frameSize = 16;  // changed without Initialize: nothing is framed, nothing overruns
    analyser.Process(rest, 3);
    EXPECT_EQ(analyser.frames.size(), 1u);
}

}  // namespace

#include "dsp/spectral/RMovingAverage.h"
#include "support/RAllocationCounter.h"

namespace {

TEST(RSpectralProcessor2Test, ProcessingAllocatesNothing)
{
    RSpectralProcessor2 processor;
    processor.frameSize = 2048;
    processor.overlap = 0.75;
    processor.synthesisWindow = true;
    processor.Update();
    RMovingAverage average;
    average.SetLength(1000);
    const std::vector<float> input = RandomSignal(20000, 8);
    std::vector<float> output(input.size());
    // Counting starts after Update, SetLength and both vectors have claimed their memory, so only
    // the processing calls are measured.
    RTest::RAllocationCounter counter;
    // The block size divides the 20000 samples evenly, so no call runs past the end. Another size
    // would need the last block cut.
    for (size_t start = 0; start < input.size(); start += 1000)
    {
        processor.Process(input.data() + start, output.data() + start, 1000);
        // The average reads and writes the same buffer, which covers its use in place too.
        average.Process(output.data() + start, output.data() + start, 1000);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
