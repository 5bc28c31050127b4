/*
 * Tests the steps that shape a finished spectrum curve for display: tilt and gain, reduction to
 * flat bars, conversion to decibels, and smoothing by a bank of Gaussian smoothers of graded
 * widths. The curve settings hold pointers to the caller's values and rework a curve in place, so
 * each test binds just the values it needs and keeps an untouched copy to compare with. The bank
 * is checked against single smoothers set to its end widths, then under width changes from another
 * thread.
 */
#include "dsp/analyzer/RSmoothingBank.h"
#include "dsp/analyzer/RSpectrumCurveSettings.h"

#include "RAnalyzerTestData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kPoints = RSpectrumCurveSettings::kCurvePoints;

std::vector<float> RandomCurve(unsigned seed)
{
    // The bounds keep the curve above zero, which the relative tolerances need: at an expected
    // value of 0 they would shrink to an exact match.
    return RTest::RandomFloats(kPoints, seed, 1e-4f, 1.0f);
}

TEST(RSpectrumCurveSettingsTest, ZeroSlopeAndGainLeaveTheCurveBitIdentical)
{
    const double slope = 0.0, gain = 0.0;
    RSpectrumCurveSettings settings;
    // The settings keep the address, so the variable has to outlive the calls to Process.
    settings.Slope = &slope;
    settings.Gain = &gain;
    std::vector<float> curve = RandomCurve(1);
    const std::vector<float> before = curve;
    settings.Process(curve.data());
    // Comparing bytes is stricter than comparing floats, which would let 0.0 and -0.0 pass as
    // equal.
    EXPECT_EQ(std::memcmp(curve.data(), before.data(), sizeof(float) * kPoints), 0);
}

TEST(RSpectrumCurveSettingsTest, SlopeTiltsGeometricallyAndGainScales)
{
    struct Case {
        double slope, gain;
    };
    for (const Case c : {Case{3.0, 0.0}, Case{-4.5, 0.0}, Case{0.0, 6.0}, Case{1.5, -12.0}}) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << ", gain " << c.gain);
        RSpectrumCurveSettings settings;
        settings.Slope = &c.slope;
        settings.Gain = &c.gain;
        const std::vector<float> before = RandomCurve(2);
        std::vector<float> curve = before;
        settings.Process(curve.data());
        // The tilt multiplies each point by a fixed ratio over the one before and leaves point 0
        // alone. Slope 3 makes point 1023 about 31 times larger; a gain of 6 multiplies the whole
        // curve by 10^(6/20), about 1.995.
        const double ratio = std::exp(c.slope * 0.0011204639902226592);
        for (int i = 0; i < kPoints; ++i) {
            const double expected = before[i] * std::pow(ratio, i) * std::pow(10.0, c.gain / 20.0);
            ASSERT_NEAR(curve[i], expected, 1e-5 * expected) << "point " << i;
        }
    }
}

TEST(RSpectrumCurveSettingsTest, ViewTypesAndBarCountsMakeSteps)
{
    // A steps value of 0 means that the curve must come back unchanged.
    struct Case {
        int viewType, barCount, steps;
    };
    // View type 1 makes 30 steps and type 2 makes 10 when the bar count is 0; a bar count of 7
    // replaces the 30. Types 3 and 0 make none.
    for (const Case c : {Case{1, 0, 30}, Case{2, 0, 10}, Case{1, 7, 7}, Case{3, 0, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "view type " << c.viewType << ", bars " << c.barCount);
        RSpectrumCurveSettings settings;
        settings.ViewType = &c.viewType;
        settings.BarCount = &c.barCount;
        const std::vector<float> before = RandomCurve(3);
        std::vector<float> curve = before;
        settings.Process(curve.data());
        if (c.steps == 0) {
            EXPECT_EQ(curve, before);
            continue;
        }
        for (int k = 1; k <= c.steps; ++k) {
            // Multiplying before the integer division spreads the remainder, so steps may differ
            // by one point but leave no gap: with 7 steps the third covers 292..437, 146 points,
            // and the fourth 438..584, 147 points.
            const int from = kPoints * (k - 1) / c.steps, to = kPoints * k / c.steps;
            const float peak = *std::max_element(before.begin() + from, before.begin() + to);
            for (int i = from; i < to; ++i)
                ASSERT_EQ(curve[i], peak) << "step " << k << ", point " << i;
        }
    }
    // The first of 30 steps covers points 0..33, the last 989..1023.
    EXPECT_EQ(1024 * 1 / 30 - 1, 33);
    EXPECT_EQ(1024 * 29 / 30, 989);
}

TEST(RSpectrumCurveSettingsTest, DecibelsFloorAtMinus200)
{
    std::vector<float> curve = RandomCurve(4);
    // The chosen values surround the floor: 0 has no finite logarithm and 1e-12 would be -240, so
    // both end at -200, while 1e-10 lands on it exactly. There is no ceiling at 0 dB: 250 gives
    // about 47.96.
    curve[0] = 0.0f;
    curve[1] = 1e-12f;
    curve[2] = 1.0f;
    curve[3] = 1e-10f;
    curve[4] = 250.0f;
    const std::vector<float> before = curve;
    ToDecibels(curve.data());
    for (int i = 0; i < kPoints; ++i) {
        const double expected = std::max(20.0 * std::log10(static_cast<double>(before[i])), -200.0);
        ASSERT_NEAR(curve[i], expected, 1e-4) << "point " << i;
    }
}

TEST(RSmoothingBankTest, WidthsGrowQuadraticallyFromMinimumToMaximum)
{
    struct Case {
        double minimum, maximum;
        std::vector<double> widths;
    };
    // Width i of n is minimum + (maximum - minimum) x (i / (n - 1))^2, so the middle of 10 to 40
    // is 10 + 30 / 4 = 17.5. A minimum below 1 is raised to 1, a maximum of 1 leaves no smoother,
    // and a maximum below the minimum leaves just the minimum.
    const Case cases[] = {{10, 40, {10, 17.5, 40}},
                          {51.2, 51.2, {51.2}},
                          {0.3, 6, {1, 1 + 5.0 / 9, 1 + 20.0 / 9, 6}},
                          {0.5, 1.0, {}},
                          {3, 2, {3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << " .. " << c.maximum);
        RSmoothingBank bank;
        bank.SetWidths(c.minimum, c.maximum);
        ASSERT_EQ(bank.GetSmootherCount(), static_cast<int>(c.widths.size()));
        for (size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_NEAR(bank.GetSmootherWidth(static_cast<int>(i)), c.widths[i], 1e-12);
    }
}

TEST(RSmoothingBankTest, BlendEnvelopePicksTheSmoothers)
{
    const std::vector<float> input = RandomCurve(5);
    RGaussianSmoother narrow(0), wide(0);
    narrow.Configure(10.0, 0.0);
    wide.Configure(40.0, 0.0);
    std::vector<float> narrowOut(kPoints), wideOut(kPoints);
    narrow.SmoothAverage(input.data(), narrowOut.data(), kPoints, true);
    wide.SmoothAverage(input.data(), wideOut.data(), kPoints, true);

    RSmoothingBank bank;
    bank.SetWidths(10, 40);
    std::vector<float> out(kPoints);

    // An envelope value of 0 selects the narrowest smoother and 1 the widest. At these ends the
    // output must equal the single smoother's exactly, with no trace of the others blended in.
    bank.Envelope.ResetToLine(0.0, 0.0);
    bank.ProcessAverage(input.data(), out.data(), kPoints, true);
    EXPECT_EQ(out, narrowOut);

    bank.Envelope.ResetToLine(1.0, 1.0);
    bank.ProcessAverage(input.data(), out.data(), kPoints, true);
    EXPECT_EQ(out, wideOut);

    // The analyzer's default: widest at the low end, narrowest at the high end.
    bank.Envelope.ResetToLine(1.0, 0.0);
    bank.ProcessAverage(input.data(), out.data(), kPoints, true);
    EXPECT_EQ(out.front(), wideOut.front());
    EXPECT_EQ(out.back(), narrowOut.back());

    // Without smoothers the bank copies.
    RSmoothingBank none;
    // The output still holds the previous blend, so equality with the input proves that the bank
    // wrote the copy.
    none.SetWidths(1.0, 1.0);
    none.ProcessMaximum(input.data(), out.data(), kPoints);
    EXPECT_EQ(out, input);
}

// A settings load may change the widths while the editor smooths; neither may see the other's
// half-done work (run under the address sanitizer, this catches a use after free).
TEST(RSmoothingBankTest, WidthChangesWhileSmoothingAreSafe)
{
    RSmoothingBank bank;
    bank.SetWidths(5, 60);
    const std::vector<float> input = RandomCurve(6);
    std::latch start(2);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        std::vector<float> out(kPoints);
        start.arrive_and_wait();
        while (!done.load()) {
            bank.ProcessAverage(input.data(), out.data(), kPoints, true);
            bank.ProcessMaximum(input.data(), out.data(), kPoints);
            // The widths in force depend on timing, so no exact curve can be expected, only finite
            // values. A failed assertion leaves just this thread's function; the main thread still
            // finishes and joins.
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < 60; ++i) {
        // The minimum runs through 1..7 and the maximum stays within 20..119, so the range is
        // never empty and the bank is rebuilt with changing widths.
        bank.SetWidths(1 + i % 7, 20 + (i * 37) % 100);
        if (i % 20 == 0) {
            bank.Truncate(1, false);
            bank.Resize(3, true);
        }
    }
    // The flag must be set before the join, since the editor's loop ends on nothing else when all
    // goes well.
    done = true;
    editor.join();
}

}  // namespace
