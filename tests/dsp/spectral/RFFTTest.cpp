/*
 * Holds a real FFT class, in single and double precision, to numpy's results, to its own inverse
 * and to its rules for sizes. Forward turns a power-of-two run of samples into as many packed
 * spectrum values in place and Inverse takes them back, so the tests keep a separate copy of what
 * they compare with. SetSize has to come before a transform, and divideInverse before the SetSize
 * that changes the size. Plans are cached across objects, and the TrySetSize tests depend on that.
 */
#include "dsp/spectral/RFFT.h"

#include "platform/RPlatformFFT.h"

#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kMaxOrder = 18;  // 262144 points: the largest transform the convolution uses

// The generator is seeded anew on each call, so the same n and seed give the same signal again and
// a failure can be repeated from the seed in its trace.
std::vector<double> RandomSignal(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> values(n);
    for (double& v : values)
        v = uniform(random);
    return values;
}

// numpy's rfft of every size 2^1 .. 2^kMaxOrder, repacked to DC, Nyquist, then (re, im) pairs.
const char* kPackedRfft =
    "out = []\n"
    "pos = 0\n"
    "for order in range(1, int(args[0]) + 1):\n"
    "    n = 1 << order\n"
    "    x = np.fft.rfft(data[pos:pos + n]); pos += n\n"
    "    packed = np.empty(n)\n"
    "    packed[0] = x[0].real; packed[1] = x[n // 2].real\n"
    "    packed[2::2] = x[1:n // 2].real; packed[3::2] = x[1:n // 2].imag\n"
    "    out.append(packed)\n"
    "emit(np.concatenate(out))\n";

// All sizes go to Python as one concatenated buffer, so the interpreter starts once per precision
// and not once per size. The sizes 2 to 262144 add up to 524286 values, and both sides walk the
// buffer in the same order.
template <typename T>
void CheckAgainstNumpy(double tolerance)
{
    R_REQUIRE_PYTHON("numpy");
    const unsigned seed = 1234;
    std::vector<double> all;
    for (int order = 1; order <= kMaxOrder; ++order)
    {
        const std::vector<double> part = RandomSignal(1 << order, seed + order);
        all.insert(all.end(), part.begin(), part.end());
    }
    // The transform sees the values in its own precision; the oracle must see the same ones.
    for (double& v : all)
        v = static_cast<T>(v);
    const std::vector<double> expected = RTest::RunNumpy(kPackedRfft, all, {std::to_string(kMaxOrder)});
    // The comparison below indexes expected by positions in all, so a short reply from the script
    // has to end the check here.
    ASSERT_EQ(expected.size(), all.size());

    size_t position = 0;
    for (int order = 1; order <= kMaxOrder; ++order)
    {
        const int n = 1 << order;
        SCOPED_TRACE(testing::Message() << "size " << n << ", seed " << seed + order);
        RFFTOf<T> fft;
        fft.SetSize(n);
        ASSERT_EQ(fft.order, order);
        // Forward overwrites its buffer, so each size works on a copy. Converting to T changes
        // nothing, as the values were already rounded to T.
        std::vector<T> data(all.begin() + position, all.begin() + position + n);
        fft.Forward(data.data());
        // The error is judged against the largest value of the spectrum, not bin by bin: rounding
        // error follows the size of the whole transform, and a bin near zero would fail any
        // relative bound of its own.
        double peak = 0;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(expected[position + i]));
        double worst = 0;
        int worstIndex = 0;
        for (int i = 0; i < n; ++i)
        {
            const double error = std::fabs(data[i] - expected[position + i]);
            if (error > worst)
            {
                worst = error;
                worstIndex = i;
            }
        }
        EXPECT_LE(worst, tolerance * peak) << "at index " << worstIndex << ": " << data[worstIndex]
                                           << " against " << expected[position + worstIndex];
        position += n;
    }
}

TEST(RFFTTest, SinglePrecisionMatchesNumpy) { CheckAgainstNumpy<float>(2e-6); }

TEST(RFFTTest, DoublePrecisionMatchesNumpy) { CheckAgainstNumpy<double>(1e-13); }

template <typename T>
void CheckRoundTrip(double tolerance)
{
    for (int order = 1; order <= kMaxOrder; ++order)
    {
        const int n = 1 << order;
        SCOPED_TRACE(testing::Message() << "size " << n);
        const std::vector<double> signal = RandomSignal(n, 99 + order);
        for (bool divide : {true, false})
        {
            RFFTOf<T> fft;
            // Set before SetSize, because a later change waits for the next change of size.
            fft.divideInverse = divide;
            fft.SetSize(n);
            std::vector<T> data(signal.begin(), signal.end());
            fft.Forward(data.data());
            fft.Inverse(data.data());
            // The undivided inverse returns n times the signal: at size 8 a sample of 0.5 comes
            // back as 4, and 4 / 8 restores it.
            const double factor = divide ? 1.0 : n;
            double worst = 0;
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::fabs(data[i] / factor - static_cast<T>(signal[i])));
            EXPECT_LE(worst, tolerance) << (divide ? "dividing" : "unscaled") << " inverse";
        }
    }
}

TEST(RFFTTest, RoundTripsInBothPrecisions)
{
    CheckRoundTrip<float>(2e-6);
    CheckRoundTrip<double>(1e-14);
}

// The copy-saving forms (out-of-place plans in single precision) give the in-place transforms'
// values to rounding: a zero-padded forward from another buffer, and an inverse from the
// spectrum buffer with the division left to the caller (the Nyquist value's place checked down
// to the smallest sizes).
TEST(RFFTTest, CopySavingFormsMatchTheInPlaceTransforms)
{
    for (int n : {2, 4, 64, 1024})
    {
        for (int count : {1, n / 2, n})
        {
            SCOPED_TRACE(testing::Message() << "size " << n << ", count " << count);
            const std::vector<double> signal = RandomSignal(n, 7 + n + count);
            RFFT fft;
            fft.divideInverse = true;
            fft.SetSize(n);
            std::vector<float> padded(n, 0.0f);
            for (int i = 0; i < count; ++i)
                padded[i] = static_cast<float>(signal[i]);
            std::vector<float> input(padded.begin(), padded.begin() + count);
            input.push_back(123.0f);  // past count: must be read as zero
            std::vector<float> spectrum(n);
            fft.Forward(input.data(), count, spectrum.data());
            // From here on padded holds the packed spectrum and no longer the samples. It is the
            // reference for the out-of-place forward and then the input of both inverses.
            fft.Forward(padded.data());
            const float bound = 4e-7f * static_cast<float>(n);  // |values| <= n
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(spectrum[i], padded[i], bound) << "bin value " << i;

            // The caller fills the buffer that the transform object hands out, in the same packed
            // order that Forward produces, and the inverse then reads it from there.
            float* sum = fft.SpectrumBuffer();
            ASSERT_NE(sum, nullptr);
            std::copy(padded.begin(), padded.end(), sum);
            // The result is copied out and scaled before the next transform runs on the same
            // object, so the comparison does not depend on what that transform does to this
            // memory.
            const float* result = fft.InverseOfSpectrumBuffer();
            std::vector<float> time(n);
            for (int i = 0; i < n; ++i)
                time[i] = result[i] * fft.InverseFactor();
            // This inverse divides by itself, since the flag was set before SetSize, so it can be
            // compared with the values scaled by InverseFactor.
            fft.Inverse(padded.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(time[i], padded[i], 1e-6f) << "sample " << i;
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR(time[i], signal[i], 2e-6f) << "sample " << i;
        }
    }
}

TEST(RFFTTest, DivideFlagTakesEffectAtTheNextSizeChange)
{
    RFFT fft;
    fft.SetSize(8);
    fft.divideInverse = true;  // too late for this set-up
    // Asking for the current size again does not pick up the flag. The impulse gives a spectrum of
    // ones, and the undivided inverse sums eight of them to 8 at index 0.
    fft.SetSize(8);
    float data[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    fft.Forward(data);
    fft.Inverse(data);
    EXPECT_FLOAT_EQ(data[0], 8.0f);

    // A different size reads the flag, so the same impulse now comes back as 1.
    fft.SetSize(16);
    float longer[16] = {1};
    fft.Forward(longer);
    fft.Inverse(longer);
    EXPECT_FLOAT_EQ(longer[0], 1.0f);
}

TEST(RFFTTest, SizesOutsideThePowersOfTwo)
{
    RFFT fft;
    // The requested size is kept as given while order is rounded down: 12 gives order 3, a
    // transform of 8 points. The DC value is then the sum of the eight ones, and the fives do not
    // enter it.
    fft.SetSize(12);  // the transform covers the first 8 values
    EXPECT_EQ(fft.size, 12);
    EXPECT_EQ(fft.order, 3);
    float data[12] = {1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5};
    fft.Forward(data);
    EXPECT_FLOAT_EQ(data[0], 8.0f);
    EXPECT_FLOAT_EQ(data[8], 5.0f);  // untouched beyond the transform

    // With a single point the forward and the inverse both leave the value as it is.
    fft.SetSize(1);
    float one = 3.0f;
    fft.Forward(&one);
    fft.Inverse(&one);
    EXPECT_EQ(one, 3.0f);

    fft.SetSize(0);
    EXPECT_EQ(fft.size, 0);
    EXPECT_FALSE(fft.IsReady());
    fft.Forward(data);  // nothing set up: nothing happens
    EXPECT_FLOAT_EQ(data[0], 8.0f);
}

TEST(RFFTTest, TrySetSizeUsesCachedPlansWithoutWaiting)
{
    // This object puts the plan for 2048 into the cache, so the second object can take the size
    // without planning.
    RFFT warm;
    warm.SetSize(2048);
    RFFT fft;
    EXPECT_TRUE(fft.TrySetSize(2048));
    EXPECT_EQ(fft.size, 2048);
    EXPECT_TRUE(fft.IsReady());
}

TEST(RFFTTest, TrySetSizeKeepsThePreviousSizeWhileThePlannerIsBusy)
{
    // Looks for a size without a plan, starting above kMaxOrder because the tests up to that order
    // plan their sizes themselves.
    int32_t fresh = 0;
    for (int order = 19; order <= 24 && fresh == 0; ++order)
        if (!RPlatform::IsRealFFTPlanCached(1 << order, true))
            fresh = 1 << order;
    if (fresh == 0)
        GTEST_SKIP() << "every candidate size is planned already (repeated run)";
    RFFTDouble fft;
    fft.SetSize(64);
    // Plans size 32 before the planner is held, so that this size can come from the cache during
    // the hold.
    RFFTDouble other;
    other.SetSize(32);
    RPlatform::HoldFFTPlannerForTesting(true);
    // Both outcomes are stored while the planner is held and checked after its release.
    const bool changed = fft.TrySetSize(fresh);
    const bool cached = fft.TrySetSize(32) && fft.size == 32;  // cached plans need no lock
    RPlatform::HoldFFTPlannerForTesting(false);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(cached);
    // The object is now at size 32, the last one it accepted. An impulse has the value 1 in every
    // bin, and data[1] is the Nyquist value.
    double data[32] = {1};
    fft.Forward(data);  // the set-up it kept still works
    EXPECT_DOUBLE_EQ(data[1], 1.0);
    // The size refused during the hold is accepted once the planner is free.
    EXPECT_TRUE(fft.TrySetSize(fresh));
    EXPECT_EQ(fft.size, fresh);
}

}  // namespace
