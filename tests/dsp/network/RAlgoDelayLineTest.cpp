/*
 * Exercises the delay line and the helpers around it: sinc kernel table, crossfade gains, growing
 * arrays and envelope set. A line needs a length before it passes signal; Process then returns
 * what went in that many samples earlier, and a length change resamples the stored content instead
 * of dropping it. Table and gain values are compared with numpy, the rest with values the tests
 * state themselves.
 */
#include "dsp/network/RAlgoDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/RInlineArray.h"
#include "dsp/network/RAlgoNode.h"
#include "dsp/network/RCrossfadeGains.h"
#include "dsp/network/RDelayBuffer.h"
#include "dsp/network/REnvelopeSet.h"
#include "support/RTestTools.h"

TEST(RAlgoDelayLineTest, LengthChangeStretchesTheContent)
{
    RAlgoDelayLine line;
    ASSERT_TRUE(line.SetLength(4));
    EXPECT_FALSE(line.SetLength(4));
    // Six samples into a ring of four leave 1, 2, 3, 4 with the oldest in the middle of the ring.
    // Stretching to 7 puts new sample i at old position i * 3 / 6, so sample 1 is the mean of 1
    // and 2.
    std::vector<float> in = {9, 9, 1, 2, 3, 4}, out(6);
    line.Process(in.data(), out.data(), 6);  // the write position ends mid-ring
    ASSERT_TRUE(line.SetLength(7));
    const float expected[] = {1, 1.5f, 2, 2.5f, 3, 3.5f, 4};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(line.GetSampleFromOldest(i), expected[i]) << i;
    // A length below 1 is raised to 1, which still counts as a change from 7.
    EXPECT_TRUE(line.SetLength(0));
    EXPECT_EQ(line.GetLength(), 1);
}

TEST(RAlgoDelayLineTest, DelaysByExactlyItsLength)
{
    const int32_t n = 700;
    std::vector<float> in(n);
    // Values start at 1, so no input sample can be mistaken for the silence that comes out first.
    for (int32_t i = 0; i < n; ++i)
        in[i] = static_cast<float>(i + 1);
    for (int32_t length : {1, 15, 16, 17, 127, 128, 129})
        for (int32_t block : {1, 5, length - 1, length, length + 3, 300})
            for (bool inPlace : {false, true}) {
                // length - 1 is 0 for a length of 1, and a block of 0 would never advance the loop
                // below.
                if (block < 1)
                    continue;
                SCOPED_TRACE("length " + std::to_string(length) + " block " + std::to_string(block) +
                             (inPlace ? " in place" : ""));
                RAlgoDelayLine line;
                line.SetLength(length);
                std::vector<float> out = in;
                for (int32_t done = 0; done < n; done += block) {
                    // A block longer than the line returns samples from its own input, which in
                    // place must be read before they are overwritten.
                    const int32_t m = std::min(block, n - done);
                    line.Process(inPlace ? out.data() + done : in.data() + done, out.data() + done, m);
                }
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], i >= length ? in[i - length] : 0.0f) << i;
            }
}

TEST(RAlgoDelayLineTest, LineWithoutLengthIsSilent)
{
    std::vector<float> x(50, 1.0f), y(50, 7.0f);
    RAlgoDelayLine fresh;
    fresh.Process(x.data(), y.data(), 50);
    EXPECT_EQ(y, std::vector<float>(50, 0.0f));
    RAlgoDelayLine released;
    released.SetLength(8);
    released.Release();
    released.Process(x.data(), x.data(), 50);
    EXPECT_EQ(x, std::vector<float>(50, 0.0f));
}

TEST(RAlgoDelayLineTest, SincKernelIsAKaiserWindowedSinc)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const std::string script = R"(
import numpy as np
from scipy.special import i0
t = np.arange(2433) / 128.0
fc, beta, hw = 0.8314723729548406, 10.1, 19.25
emit(fc * np.sinc(fc * t) * i0(beta * np.sqrt(np.clip(1 - (t / hw)**2, 0, None))) / i0(beta))
)";
    const std::vector<double> expected = RTest::RunNumpy(script, {});
    ASSERT_EQ(expected.size(), 2433u);
    // The table steps by 1/128 sample, so 2433 entries run from 0 to 19 inclusive.
    const double* kernel = RDelayBuffer::GetSincKernel();
    for (int i = 0; i < 2433; ++i)
        ASSERT_NEAR(kernel[i], expected[i], 2e-6) << i;
    EXPECT_EQ(kernel[RDelayBuffer::kSincKernelSize - 1], 0.0);
    // Taps one sample apart lie 128 entries apart. Counted on both sides of the centre they must
    // add up to 1, so that a constant keeps its level.
    double sum = kernel[0];
    for (int j = 1; j <= 18; ++j)
        sum += 2 * kernel[128 * j];
    EXPECT_NEAR(sum, 1.0, 2e-5);
}

TEST(RAlgoDelayLineTest, CrossfadeLawsFollowTheirTable)
{
    R_REQUIRE_PYTHON("numpy");
    const std::vector<double> xs = {0.0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0};
    const std::string script = R"(
import numpy as np
x = np.asarray(data); p = np.pi; s = np.sin; m = np.minimum
laws = [(x**2, (1 - x)**2), (x, 1 - x), (s(x * p / 2), np.cos(x * p / 2)), (m(2 * x, 1), m(2 - 2 * x, 1)),
        (s(m(p * x, p / 2)), s(m(p - p * x, p / 2))),
        (0.5 + 0.5 * s(m(2 * p * x - p / 2, p / 2)), 0.5 + 0.5 * s(m(3 * p / 2 - 2 * p * x, p / 2))),
        (s(m(2 * p * x, p / 2)), s(m(2 * p - 2 * p * x, p / 2))),
        (0.5 + 0.5 * s(m(4 * p * x - p / 2, p / 2)), 0.5 + 0.5 * s(m(7 * p / 2 - 4 * p * x, p / 2)))]
emit(np.concatenate([np.concatenate([a, b]) for a, b in laws]))
)";
    const std::vector<double> expected = RTest::RunNumpy(script, xs);
    ASSERT_EQ(expected.size(), 8 * 2 * xs.size());
    for (int32_t law = 0; law < 8; ++law)
        for (size_t i = 0; i < xs.size(); ++i) {
            // The model returns 16 rows of 9 values, each law's a row before its b row. For law 1
            // at x = 0.25, a is entry 2 * 9 + 2 = 20 and b is entry 29. No law yields -5, so a
            // gain left unset shows.
            float a = -5, b = -5;
            ComputeCrossfadeGains(law, xs[i], a, b);
            EXPECT_FLOAT_EQ(a, static_cast<float>(expected[(2 * law) * xs.size() + i]))
                << law << " x " << xs[i];
            EXPECT_FLOAT_EQ(b, static_cast<float>(expected[(2 * law + 1) * xs.size() + i]))
                << law << " x " << xs[i];
        }
    for (int32_t law : {-1, 8, 100}) {
        // An unknown law must leave both outputs as the caller set them.
        float a = -5, b = -6;
        ComputeCrossfadeGains(law, 0.25, a, b);
        EXPECT_EQ(a, -5);
        EXPECT_EQ(b, -6);
    }
}

TEST(RAlgoDelayLineTest, PerChannelLinesMoveWithTheirContent)
{
    // Lines move between the inline room and the heap with their content.
    RSmallArray<RAlgoDelayLine> lines;
    lines.GrowToIndex(1);
    lines[1].SetLength(3);
    std::vector<float> x = {1, 2, 3}, y(3);
    // This call stores 1, 2, 3 and returns zeros. If growing the array lost the content or the
    // write position, the second call could not return them in order.
    lines[1].Process(x.data(), y.data(), 3);
    lines.GrowToIndex(4);
    EXPECT_EQ(lines.GetCapacity(), 8);
    EXPECT_EQ(lines.GetCount(), 5);
    lines[1].Process(y.data(), y.data(), 3);
    EXPECT_EQ(y, x);

    // Per-channel sets of owned lines: clearing deletes every line (a leak shows in sanitizer
    // builds) and leaves nothing behind.
    RSmallArray<RPointerArray<RAlgoDelayLine>> sets;
    sets.GrowToIndex(2);
    for (RPointerArray<RAlgoDelayLine>& set : sets)
        for (int i = 0; i < 3; ++i) {
            set.Append(new RAlgoDelayLine());
            set[i]->SetLength(100 + i);
        }
    ClearPointerArrays(sets);
    EXPECT_EQ(sets.GetCount(), 0);
    EXPECT_EQ(sets.GetCapacity(), 0);
}

TEST(RAlgoDelayLineTest, EnvelopeSetHoldsSixteenEmptyEnvelopes)
{
    REnvelopeSet set;
    for (int32_t i = 0; i < REnvelopeSet::kCount; ++i) {
        EXPECT_EQ(set[i].GetPointCount(), 0) << i;
        set[i].ResetToLine(0.0, 1.0);
    }
    // Each envelope is its own: changing one leaves the others.
    set[3].ResetToLine(0.5, 0.25);
    EXPECT_EQ(set[3].GetPointCount(), 2);
    // This is still the end value the loop above wrote.
    EXPECT_DOUBLE_EQ(set[4].GetPoint(1).Y, 1.0);
}
