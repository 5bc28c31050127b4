#include "dsp/multiband/RFFTFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <random>
#include <vector>

TEST(RFFTFilterTest, DesignIsAWindowedSincAroundTheCentreTap)
{
    RFFTFilter f;
    RFFTFilter::DesignLowPass(f, 4000.0, 48000.0, 64, -1.0, false);
    ASSERT_EQ(f.length, 65);
    EXPECT_EQ(f.effectiveLength, 65);
    EXPECT_FLOAT_EQ(f.kernel[32], 2.0f * 4000.0f / 48000.0f);
    for (int i : {1, 5, 32})
    {
        const float v = static_cast<float>(std::sin(2 * std::numbers::pi * 4000.0 / 48000.0 * i) / (std::numbers::pi * i));
        EXPECT_FLOAT_EQ(f.kernel[32 + i], v);
        EXPECT_FLOAT_EQ(f.kernel[32 - i], v);
    }
    // A transition width shortens the effective length; the taps beyond it are 0.
    RFFTFilter::DesignLowPass(f, 4000.0, 48000.0, 64, 10000.0, true);
    EXPECT_EQ(f.effectiveLength, 61); // int(180 * 48000 / (10000 * 14.357...)) | 1
    EXPECT_EQ(f.kernel[0], 0.0f);
    EXPECT_NE(f.kernel[32 - f.effectiveLength / 2], 0.0f);
}

TEST(RFFTFilterTest, ProcessIsTheDelayedLinearConvolutionForAnySplit)
{
    RFFTFilter f;
    RFFTFilter::DesignLowPass(f, 10000.0, 48000.0, 100, -1.0, true);
    RFFTFilter::Prepare(f);
    ASSERT_EQ(f.fftSize, 256); // the power of two at or above 2 * 101 - 2
    const int n = 3000;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(n), y(n);
    for (float& v : x)
        v = d(rng);
    RFFTFilterState st;
    const int sizes[] = {1, 127, 128, 129, 500, 3, 64};
    for (int pos = 0, k = 0; pos < n; ++k)
    {
        const int c = std::min(sizes[k % 7], n - pos);
        std::copy(x.begin() + pos, x.begin() + pos + c, y.begin() + pos);
        RFFTFilter::Process(f, st, y.data() + pos, y.data() + pos, c); // in place
        pos += c;
    }
    const int delay = f.fftSize / 2;
    for (int i = 0; i < n; ++i)
    {
        double expected = 0;
        for (int j = 0; j < f.length; ++j)
        {
            const int src = i - delay - j;
            if (src >= 0)
                expected += static_cast<double>(f.kernel[j]) * x[src];
        }
        ASSERT_NEAR(y[i], expected, 2e-5) << i;
    }
    st.Reset();
    std::vector<float> again(10, 1.0f);
    RFFTFilter::Process(f, st, again.data(), again.data(), 10);
    for (float v : again)
        EXPECT_EQ(v, 0.0f) << "a reset starts from silence";
}

// A filter designed again at a longer kernel (a larger FFT size) while a channel's state keeps
// its history, as a crossover redesign does: the state starts again as a new one, rather than
// running the longer hop over the old, shorter overlap (a heap overrun) or the old delay.
TEST(RFFTFilterTest, AStateMeetingAFilterOfAnotherSizeStartsAgainAsANewOne)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(5000);
    for (float& v : x)
        v = d(rng);
    for (const auto& [first, second] : {std::pair{100, 1500}, std::pair{1500, 100}})
    {
        RFFTFilter f;
        RFFTFilter::DesignLowPass(f, 10000.0, 48000.0, first, -1.0, true);
        RFFTFilter::Prepare(f);
        RFFTFilterState kept;
        std::vector<float> y(x.begin(), x.begin() + 700);
        RFFTFilter::Process(f, kept, y.data(), y.data(), 700);

        RFFTFilter::DesignLowPass(f, 10000.0, 48000.0, second, -1.0, true);
        RFFTFilter::Prepare(f);
        RFFTFilterState fresh;
        std::vector<float> a(x), b(x);
        for (int pos = 0; pos < 5000; pos += 1000)
        {
            RFFTFilter::Process(f, kept, a.data() + pos, a.data() + pos, 1000);
            RFFTFilter::Process(f, fresh, b.data() + pos, b.data() + pos, 1000);
        }
        EXPECT_EQ(a, b) << first << " taps, then " << second;
    }
}
