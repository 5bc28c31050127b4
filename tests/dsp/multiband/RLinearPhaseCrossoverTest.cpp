/*
 * Tests linear-phase crossover kernels, from their size and shape to the streamed result. A
 * crossover is set up from split frequencies or from an analog design, then each band's kernel
 * runs through an FFT filter with a state of its own. The kernels are centred on tap N/2 and the
 * filter adds a delay of its own, so the reported latency is the sum of both. Most checks rest on
 * one property: the bands add up to a single delayed impulse. Others compare against a numpy
 * convolution or count allocations once sizes and states have been prepared.
 */
#include "dsp/multiband/RLinearPhaseCrossover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/multiband/RCrossover.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace
{
// The sum over bands of each band's kernel run on an impulse through RFFTFilter::Process.
std::vector<double> BandSumOfImpulse(RLinearPhaseCrossover& x, int32_t length, int32_t blockLength)
{
    std::vector<double> sum(static_cast<size_t>(length), 0.0);
    for (int32_t b = 0; b < x.GetBandCount(); ++b)
    {
        // Each band needs its own state, because the state carries the filter's history from block
        // to block. The signal is filtered in place, and the last block is cut short when
        // blockLength does not divide length.
        RFFTFilterState state;
        std::vector<float> signal(static_cast<size_t>(length), 0.0f);
        signal[0] = 1.0f;
        for (int32_t start = 0; start < length; start += blockLength)
            RFFTFilter::Process(x.Kernel(b), state, signal.data() + start, signal.data() + start,
                                std::min(blockLength, length - start));
        for (int32_t i = 0; i < length; ++i)
            sum[static_cast<size_t>(i)] += signal[static_cast<size_t>(i)];
    }
    return sum;
}
} // namespace

TEST(RLinearPhaseCrossoverTest, KernelSizesFollowTheRate)
{
    struct Case
    {
        int32_t m, nearest;
    };
    // A value exactly between two powers goes to the lower one: 3 gives 2, 6 gives 4 and 6144
    // gives 4096. Zero stays zero.
    const Case powers[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {5, 4}, {6, 4}, {7, 8}, {1882, 2048}, {6144, 4096}};
    for (const Case& c : powers)
        EXPECT_EQ(NearestPowerOfTwo(c.m), c.nearest) << c.m;
    EXPECT_EQ(LinearPhaseKernelSize(44100.0), 2048);
    EXPECT_EQ(LinearPhaseKernelSize(48000.0), 2048);
    EXPECT_EQ(LinearPhaseKernelSize(96000.0), 4096);
    // "Analog LP" at 48 kHz for 12 .. 120 dB/oct; 96 dB/oct lies exactly between 4096 and 8192.
    const int32_t analog[] = {2048, 2048, 2048, 4096, 4096, 8192};
    // The table starts at order 2, hence the index order - 2. Order 6 is the 96 dB/oct tie and
    // takes the lower size, 4096, by the same rule as 6144 above.
    for (int32_t order = 2; order <= 7; ++order)
        EXPECT_EQ(AnalogLinearPhaseKernelSize(order, 48000.0), analog[order - 2]) << order;
}

TEST(RLinearPhaseCrossoverTest, TwoBandsAreComplementaryAroundTheCentre)
{
    for (double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        const int32_t n = LinearPhaseKernelSize(rate);
        const double split = 1000.0;
        RLinearPhaseCrossover x;
        x.Setup(2, &split, rate, n, false);
        ASSERT_EQ(x.GetBandCount(), 2);
        for (int32_t b = 0; b < 2; ++b)
        {
            EXPECT_EQ(x.Kernel(b).length, 2048);
            EXPECT_EQ(x.Kernel(b).fftSize, 4096);
        }
        // The latency is half the FFT size plus the kernel's centre: 4096 / 2 + 2048 / 2 = 3072.
        EXPECT_EQ(x.GetLatency(), 3072);
        // The designed low-pass of N/2 + 1 taps, moved from N/4 to N/2.
        EXPECT_EQ(x.Kernel(0).effectiveLength, 1025);
        EXPECT_NEAR(x.Kernel(0).kernel[1024], 2.0 * split / rate, 1e-6);
        // The high band is the unit impulse at n / 2 minus the low band, so tap by tap the pair
        // cancels everywhere except at the centre.
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(x.Kernel(0).kernel[i] + x.Kernel(1).kernel[i], i == n / 2 ? 1.0 : 0.0, 1e-7) << i;
        // Through the FFT filter the bands add up to the impulse delayed by the latency.
        const std::vector<double> sum = BandSumOfImpulse(x, 8192, 512);
        for (int32_t i = 0; i < 8192; ++i)
            ASSERT_NEAR(sum[static_cast<size_t>(i)], i == 3072 ? 1.0 : 0.0, 1e-5) << i;
    }
}

TEST(RLinearPhaseCrossoverTest, HybridShortensHighSplits)
{
    const double splits[] = {100.0, 1000.0};
    RLinearPhaseCrossover x;
    x.Setup(3, splits, 48000.0, 2048, true);
    EXPECT_EQ(x.Kernel(0).effectiveLength, 1025);
    // At the same nominal size the hybrid design leaves the low split its full 1025 taps, while
    // the band at the higher split gets by with 601.
    EXPECT_EQ(x.Kernel(1).effectiveLength, 601);
    // The middle band is a product of two kernels; far-apart splits still add up to a delay.
    const double far[] = {150.0, 6000.0};
    RLinearPhaseCrossover y;
    y.Setup(3, far, 48000.0, 2048, false);
    // Blocks of 1000 do not divide 8192, so the run ends on a block of 192. The tolerance is 2e-3
    // rather than the 1e-5 of two bands, since a product of kernels cancels against its neighbours
    // only approximately.
    const std::vector<double> sum = BandSumOfImpulse(y, 8192, 1000);
    for (int32_t i = 0; i < 8192; ++i)
        ASSERT_NEAR(sum[static_cast<size_t>(i)], i == 3072 ? 1.0 : 0.0, 2e-3) << i;
}

TEST(RLinearPhaseCrossoverTest, AnalogDesignGivesSymmetricKernelsThatSumToTheCentre)
{
    const double split = 800.0;
    RCrossover analog;
    RCrossover::Setup(analog, 2, &split, 48000.0, 3);
    const int32_t n = AnalogLinearPhaseKernelSize(3, 48000.0);
    RLinearPhaseCrossover x;
    x.SetupFromAnalog(2, analog, n);
    ASSERT_EQ(n, 2048);
    EXPECT_EQ(x.GetLatency(), 3072);
    // The loop starts at 1 because the centre tap is its own mirror, and it stops before n / 2
    // because tap 0 would need a partner at index n, past the end.
    for (int32_t b = 0; b < 2; ++b)
        for (int32_t i = 1; i < n / 2; ++i)
            ASSERT_NEAR(x.Kernel(b).kernel[n / 2 + i], x.Kernel(b).kernel[n / 2 - i], 1e-6) << b << " " << i;
    for (int32_t i = 0; i < n; ++i)
        ASSERT_NEAR(x.Kernel(0).kernel[i] + x.Kernel(1).kernel[i], i == n / 2 ? 1.0 : 0.0, 1e-5) << i;
    // The low band keeps the analog design's magnitude: -6 dB at the split (two squared
    // Butterworth halves), unity far below it.
    std::vector<float> spectrum(x.Kernel(0).kernel.Data(), x.Kernel(0).kernel.Data() + n);
    // The split falls between bins: 800 / 48000 * 2048 = 34.13, rounded to bin 34. The tolerance
    // below grows with that distance, here to 0.02 + 0.13 * 0.05.
    const int32_t bin = static_cast<int32_t>(std::lround(split / 48000.0 * n));
    double re = 0, im = 0;
    // A DFT of the kernel's taps at this one bin. The kernel's delay only turns the phase, so the
    // magnitude can be compared with 0.5 directly.
    for (int32_t i = 0; i < n; ++i)
    {
        re += spectrum[static_cast<size_t>(i)] * std::cos(2 * std::numbers::pi * bin * i / n);
        im -= spectrum[static_cast<size_t>(i)] * std::sin(2 * std::numbers::pi * bin * i / n);
    }
    const double exactBin = split / 48000.0 * n;
    EXPECT_NEAR(std::hypot(re, im), 0.5, 0.02 + std::fabs(bin - exactBin) * 0.05);
}

TEST(RLinearPhaseCrossoverTest, ProcessIsTheDelayedConvolutionForAnyBlockLength)
{
    R_REQUIRE_PYTHON("numpy");
    const double split = 2000.0;
    RLinearPhaseCrossover x;
    x.Setup(2, &split, 48000.0, 2048, false);
    RFFTFilter& k = x.Kernel(1);
    constexpr int32_t kLength = 12288;
    std::mt19937 rng(52);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> input(kLength);
    for (float& v : input)
        v = d(rng);
    // The script receives one flat list, so the kernel goes first and its length is passed as an
    // argument to split the list again. The result is cut to the length of the input.
    std::vector<double> data(k.kernel.Data(), k.kernel.Data() + k.length);
    data.insert(data.end(), input.begin(), input.end());
    const std::vector<double> convolution =
        RTest::RunNumpy("n = int(args[0])\nemit(np.convolve(data[:n], data[n:])[: len(data) - n])\n", data,
                        {std::to_string(k.length)});
    ASSERT_EQ(convolution.size(), static_cast<size_t>(kLength));
    // Only the filter's own delay is taken off here. The kernel's centre offset of n / 2 is
    // already part of the numpy convolution.
    const int32_t h = k.fftSize / 2;
    // One sample at a time, a length that does not divide the delay of 2048, and a block that
    // spans it twice.
    for (int32_t block : {1, 7, 4096})
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        RFFTFilterState state;
        std::vector<float> out(kLength);
        for (int32_t start = 0; start < kLength; start += block)
            RFFTFilter::Process(k, state, input.data() + start, out.data() + start, std::min(block, kLength - start));
        for (int32_t i = 0; i < kLength; ++i)
            ASSERT_NEAR(out[static_cast<size_t>(i)], i < h ? 0.0 : convolution[static_cast<size_t>(i - h)], 2e-5)
                << i;
    }
}

TEST(RLinearPhaseCrossoverTest, ProcessAllocatesNothingAfterWarmUp)
{
    const double splits[] = {100.0, 400.0, 1600.0, 5000.0, 12000.0};
    RLinearPhaseCrossover x;
    x.Setup(6, splits, 48000.0, 2048, false);
    std::vector<RFFTFilterState> states(6);
    std::vector<float> in(512, 0.25f), out(512);
    // The first call on a new state may allocate, so every band's state is used once before
    // counting starts.
    for (int32_t b = 0; b < 6; ++b)
        RFFTFilter::Process(x.Kernel(b), states[static_cast<size_t>(b)], in.data(), out.data(), 512);
    RTest::RAllocationCounter counter;
    // Eight rounds feed 4096 samples to each band, twice the filter's delay of 2048, so the count
    // also covers work that falls due only after many blocks.
    for (int32_t round = 0; round < 8; ++round)
        for (int32_t b = 0; b < 6; ++b)
            RFFTFilter::Process(x.Kernel(b), states[static_cast<size_t>(b)], in.data(), out.data(), 512);
    EXPECT_EQ(counter.Allocations(), 0);
}

// A value change redesigns on the audio thread: once its kernel sizes are prepared, a design of
// either kind at any of them, in any order, allocates nothing and gives the kernels a fresh
// crossover designs.
TEST(RLinearPhaseCrossoverTest, ADesignAtAPreparedSizeAllocatesNothingAndMatchesAFreshOne)
{
    const double three[] = {250.0, 3000.0};
    RCrossover steep, narrow;
    RCrossover::Setup(steep, 3, three, 48000.0, 7);
    RCrossover::Setup(narrow, 3, three, 48000.0, 3);
    RLinearPhaseCrossover x;
    EXPECT_FALSE(x.IsPrepared(2048));
    x.Prepare(8192);
    x.Prepare(2048);
    EXPECT_TRUE(x.IsPrepared(2048));
    EXPECT_TRUE(x.IsPrepared(8192));
    EXPECT_FALSE(x.IsPrepared(4096));

    struct Step
    {
        const char* name;
        int32_t kind;  // 0 linear-phase, 1 hybrid, 2 analog 120 dB/oct, 3 analog 24 dB/oct
        int32_t latency;
    };
    // The order moves between large and small kernels and back, so anything left over from an
    // 8192-tap design would show in the 2048-tap one after it. The latencies are 3/2 of the kernel
    // size: 12288 and 3072.
    const Step steps[] = {{"analog 120", 2, 12288}, {"linear-phase", 0, 3072}, {"analog 24", 3, 3072},
                          {"hybrid", 1, 3072}, {"analog 120 again", 2, 12288}};
    const auto design = [&](RLinearPhaseCrossover& target, int32_t kind) {
        if (kind <= 1)
            target.Setup(3, three, 48000.0, 2048, kind == 1);
        else
            target.SetupFromAnalog(3, kind == 2 ? steep : narrow, kind == 2 ? 8192 : 2048);
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        {
            // The scope ends the count before the fresh crossover below is built, since that one
            // is free to allocate.
            RTest::RAllocationCounter counter;
            design(x, step.kind);
            EXPECT_EQ(counter.Allocations(), 0);
            EXPECT_EQ(counter.Frees(), 0);
        }
        EXPECT_EQ(x.GetLatency(), step.latency);
        RLinearPhaseCrossover fresh;
        design(fresh, step.kind);
        for (int32_t b = 0; b < 3; ++b)
        {
            ASSERT_EQ(x.Kernel(b).length, fresh.Kernel(b).length);
            ASSERT_EQ(x.Kernel(b).fftSize, fresh.Kernel(b).fftSize);
            // Exact equality is intended: the same design must run the same arithmetic whether its
            // buffers are reused or new.
            for (int32_t i = 0; i < x.Kernel(b).fftSize; ++i)
                ASSERT_EQ(x.Kernel(b).spectrum[i], fresh.Kernel(b).spectrum[i]) << b << " " << i;
        }
    }
}

namespace
{
// Three bands of 24 dB/oct at 300 Hz and 3 kHz, measured into double kernels of 2048 taps.
struct DoubleCrossover
{
    // Shared by the two tests below, so the constructor sets up the analog design before the
    // linear crossover measures it.
    static constexpr int32_t kLength = 2048;
    RCrossover design;
    RLinearPhaseCrossover linear;

    DoubleCrossover()
    {
        const double splits[] = {300.0, 3000.0};
        RCrossover::Setup(design, 3, splits, 48000.0, 3);
        linear.Setup(3, design, kLength);
    }
};
} // namespace

TEST(RLinearPhaseCrossoverTest, DoubleKernelsSumToTheCentreAndTheBandsToTheDelayedImpulse)
{
    DoubleCrossover x;
    constexpr int32_t n = DoubleCrossover::kLength;
    ASSERT_EQ(x.linear.GetBandFilterCount(), 3);
    // The delay is one kernel length plus the centre offset: 2048 + 1024 = 3072.
    EXPECT_EQ(x.linear.GetBandFilterDelay(), 3 * n / 2);
    // Butterworth halves are power complementary, so the magnitudes of the bands add up to 1: the
    // zero-phase kernels sum to an impulse at n/2, short only of the measured responses' tails.
    for (int32_t i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int32_t b = 0; b < 3; ++b)
            sum += x.linear.BandFilter(b).GetKernel()[static_cast<size_t>(i)];
        ASSERT_NEAR(sum, i == n / 2 ? 1.0 : 0.0, 1e-6) << i;
    }
    // Streamed in blocks of any length, the bands of an impulse add up to the impulse at the
    // reported delay.
    const int32_t delay = x.linear.GetBandFilterDelay();
    for (int32_t block : {1, 7, 700, 4096})
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        // Three kernel lengths are twice the delay, so the check also sees that nothing follows
        // the impulse.
        std::vector<double> sum(3 * n, 0.0);
        for (int32_t b = 0; b < 3; ++b)
        {
            RLinearPhaseBandState state;
            std::vector<double> signal(3 * n, 0.0);
            signal[0] = 1.0;
            for (int32_t start = 0; start < 3 * n; start += block)
                RLinearPhaseBandFilter::Process(x.linear.BandFilter(b), state, signal.data() + start,
                                                signal.data() + start, std::min(block, 3 * n - start));
            for (int32_t i = 0; i < 3 * n; ++i)
                sum[static_cast<size_t>(i)] += signal[static_cast<size_t>(i)];
        }
        for (int32_t i = 0; i < 3 * n; ++i)
            ASSERT_NEAR(sum[static_cast<size_t>(i)], i == delay ? 1.0 : 0.0, 1e-6) << i;
    }
}

TEST(RLinearPhaseCrossoverTest, DoubleBandFilterIsTheConvolutionDelayedByItsLength)
{
    R_REQUIRE_PYTHON("numpy");
    DoubleCrossover x;
    RLinearPhaseBandFilter& band = x.linear.BandFilter(1);
    constexpr int32_t kLength = 9000;
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> input(kLength);
    for (double& v : input)
        v = d(rng);
    std::vector<double> data(band.GetKernel());
    data.insert(data.end(), input.begin(), input.end());
    const std::vector<double> convolution =
        RTest::RunNumpy("n = int(args[0])\nemit(np.convolve(data[:n], data[n:])[: len(data) - n])\n", data,
                        {std::to_string(band.GetLength())});
    ASSERT_EQ(convolution.size(), static_cast<size_t>(kLength));
    // This filter delays by its full length, so the first l outputs are zero and sample i lines up
    // with convolution sample i - l.
    const int32_t l = band.GetLength();
    RLinearPhaseBandState state;
    std::vector<double> out(kLength);
    for (int32_t start = 0; start < kLength; start += 333)
        RLinearPhaseBandFilter::Process(band, state, input.data() + start, out.data() + start,
                                        std::min(333, kLength - start));
    for (int32_t i = 0; i < kLength; ++i)
        ASSERT_NEAR(out[static_cast<size_t>(i)], i < l ? 0.0 : convolution[static_cast<size_t>(i - l)], 1e-12) << i;

    // Once its state is prepared, the filter allocates nothing.
    RTest::RAllocationCounter counter;
    // The state carries on from the run above. 8 * 512 = 4096 samples cover two filter lengths, so
    // whole transforms are counted and not just buffering.
    for (int32_t round = 0; round < 8; ++round)
        RLinearPhaseBandFilter::Process(band, state, input.data(), out.data(), 512);
    EXPECT_EQ(counter.Allocations(), 0);
}
