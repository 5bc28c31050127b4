/*
 * Checks the value kinds beneath the parameters: the curve from a 0 to 1 position to a time,
 * frequency, ratio or decibel value, its inverse, the texts in both directions and the fine steps.
 * The curves are tested one position at a time and over whole buffers, and the buffer form is
 * compared with numpy and watched for allocations. A kind also decides which helper panel the
 * entry dialog gets, and whether it can be set from a duration.
 */
#include "plugin/parameters/RValueKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "RParameterTestTools.h"
#include "gui/window/RValueEntryDialog.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using namespace RParameterTest;

class RValueKindsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without the comma locale the text checks would pass without testing anything, so the
        // whole test is skipped before its body runs.
        if (!locale.IsActive())
            GTEST_SKIP() << "needs the locale de_DE.UTF-8, not installed";
    }
    RDecimalCommaLocale locale;  // every text below must ignore the decimal comma
};

TEST_F(RValueKindsTest, TimeKinds)
{
    RTimeValue time(nullptr, 0.0, 1.0, 0.0);
    // The time curve is a fourth power, which gives short times more travel: 0.5^4 x 1 s = 0.0625
    // s.
    EXPECT_TRUE(time.SetNormalized(0.5));
    EXPECT_DOUBLE_EQ(time.GetValue(), 0.0625);
    EXPECT_DOUBLE_EQ(time.GetNormalized(), 0.5);
    EXPECT_EQ(Utf8(time.FormatValue()), "62 ms");  // 62.5 rounds to even
    // Typed numbers are milliseconds while the stored value is in seconds, so 250 becomes 0.25.
    EXPECT_TRUE(time.ParseValue(RString("250")));
    EXPECT_DOUBLE_EQ(time.GetValue(), 0.25);
    EXPECT_DOUBLE_EQ(time.ParseNormalized(RString("62,5")), 0.5);
    EXPECT_TRUE(time.SetFromDuration(0.125));
    EXPECT_DOUBLE_EQ(time.GetValue(), 0.125);
    EXPECT_TRUE(time.SetFromDuration(5.0));  // clamped, still accepted
    EXPECT_EQ(time.GetValue(), 1.0);

    RTimeValueOff off(nullptr, 0.0, 2.0, 0.0);
    EXPECT_EQ(Utf8(off.FormatValue()), "Off");
    EXPECT_EQ(Utf8(off.FormatNormalized(0.0)), "Off");
    EXPECT_EQ(Utf8(off.FormatNormalized(1e-9)), "0 ms");  // above the off end, below 1e-10 s
    // 2 x 0.01^4 = 2e-8 s, or 0.00002 ms, which rounds to zero at three decimals but is not the
    // off end.
    EXPECT_EQ(Utf8(off.FormatNormalized(0.01)), "0.000 ms");
    off.offText = RString::Literal("Never");
    EXPECT_EQ(Utf8(off.FormatNormalized(0.5)), "125 ms");
    // A position this close to 0 counts as the off end and shows the replaced text.
    EXPECT_EQ(Utf8(off.FormatNormalized(1e-10)), "Never");

    // The detector's RMS length.
    RTimeValueSquareOff rms(nullptr, 0.0, 0.1, 0.001);
    rms.offText = RString::Literal("Peak");
    EXPECT_EQ(Utf8(rms.FormatValue()), "1.0 ms");
    // This kind uses a square curve, so the inverse is a square root: sqrt(0.001 / 0.1) = 0.1.
    EXPECT_DOUBLE_EQ(rms.GetNormalized(), std::sqrt(0.01));
    rms.SetValue(0.0);
    EXPECT_EQ(Utf8(rms.FormatValue()), "Peak");

    RValueEntryDialog dialog;
    time.AddHelperControls(&dialog);
    EXPECT_NE(dynamic_cast<RTempoSyncPanel*>(dialog.GetEntryPanel()), nullptr);
}

TEST_F(RValueKindsTest, FineSteps)
{
    // 0.0625 s is position 0.5. Steps move the position, not the seconds, so 4000 counts overshoot
    // and stop at the top, where a further step reports no change.
    RTimeValue time(nullptr, 0.0, 1.0, 0.0625);
    EXPECT_TRUE(time.Step(4000));  // 4000 counts are the whole travel
    EXPECT_EQ(time.GetValue(), 1.0);
    EXPECT_FALSE(time.Step(1));
    time.SetNormalized(0.5);
    // Minus 2000 counts is half the travel, from position 0.5 down to 0.
    EXPECT_TRUE(time.Step(-2000));
    EXPECT_NEAR(time.GetValue(), 0.0, 1e-15);

    RFineValue fine(nullptr, 0.0, 200.0, 100.0);
    EXPECT_EQ(fine.increment, 1.0);
    EXPECT_EQ(fine.maximumIncrement, 100.0);
    // 40 of 4000 counts is 1/100 of the 200 wide range, so the value moves by 2, not by 40
    // increments.
    EXPECT_TRUE(fine.Step(40));
    EXPECT_DOUBLE_EQ(fine.GetValue(), 102.0);
    // A plain number has no reading as a duration, so the call is refused.
    EXPECT_FALSE(fine.SetFromDuration(1.0));
    RFineValue narrow(nullptr, 0.0, 50.0, 0.0);
    EXPECT_DOUBLE_EQ(narrow.increment, 0.5);
    EXPECT_DOUBLE_EQ(narrow.maximumIncrement, 5.0);
}

TEST_F(RValueKindsTest, FrequencyKinds)
{
    RFrequencyValue f(nullptr, 20.0, 20000.0, 20.0);
    EXPECT_TRUE(f.SetNormalized(0.5));
    // The curve is logarithmic, so the middle position is the geometric mean of the limits.
    EXPECT_NEAR(f.GetValue(), std::sqrt(20.0 * 20000.0), 1e-9);
    EXPECT_EQ(Utf8(f.FormatValue()), "632.5 Hz");
    EXPECT_TRUE(f.ParseValue(RString("2 kHz")));
    EXPECT_DOUBLE_EQ(f.GetValue(), 2000.0);
    // The unit is recognised in lower case and without a space, and the comma is read as a decimal
    // separator.
    EXPECT_TRUE(f.ParseValue(RString("2,5khz")));
    EXPECT_DOUBLE_EQ(f.GetValue(), 2500.0);
    // One period of 0.01 s is 100 Hz. The two calls below, near zero and at zero, must leave that
    // value alone.
    EXPECT_TRUE(f.SetFromDuration(0.01));
    EXPECT_NEAR(f.GetValue(), 100.0, 1e-12);
    EXPECT_FALSE(f.SetFromDuration(1e-10));
    EXPECT_FALSE(f.SetFromDuration(0.0));
    EXPECT_NEAR(f.GetValue(), 100.0, 1e-12);
    EXPECT_EQ(f.GetNormalizedOf(1.0), 0.0);  // below the range: the minimum
    // ln(200000 / 20) / ln(20000 / 20) = 4 / 3.
    EXPECT_NEAR(f.GetNormalizedOf(200000.0), 4.0 / 3.0, 1e-12);  // no upper clamp
    EXPECT_EQ(Utf8(f.FormatNormalized(1.0)), "20.0 kHz");

    // Changing the range has to renew what is derived from it: the middle is now about 316 Hz, and
    // the increment is 1/4000 of the new width.
    f.SetRange(100.0, 1000.0);
    EXPECT_NEAR(f.Denormalize(0.5), std::sqrt(100.0 * 1000.0), 1e-9);
    EXPECT_DOUBLE_EQ(f.increment, 900.0 * 2.5e-4);

    // These two kinds differ in which end means off: here the lowest frequency, in the next one
    // the highest.
    RFrequencyValueOff low(nullptr, 20.0, 20000.0, 20.0);
    EXPECT_EQ(Utf8(low.FormatValue()), "Off");
    EXPECT_EQ(Utf8(low.FormatNormalized(0.0)), "Off");
    EXPECT_EQ(Utf8(low.FormatNormalized(1.0)), "20.0 kHz");
    RFrequencyValueOffAtMax high(nullptr, 20.0, 20000.0, 20000.0);
    EXPECT_EQ(Utf8(high.FormatValue()), "Off");
    EXPECT_EQ(Utf8(high.FormatNormalized(1.0)), "Off");
    EXPECT_EQ(Utf8(high.FormatNormalized(0.0)), "20.00 Hz");

    // A range at or below zero must not make positions not-a-number.
    RFrequencyValue broken(nullptr, 0.0, 100.0, 0.0);
    EXPECT_FALSE(std::isnan(broken.GetNormalized()));
    EXPECT_FALSE(std::isnan(broken.Denormalize(0.5)));
}

TEST_F(RValueKindsTest, LinearFrequency)
{
    RLinearFrequencyValue f;
    EXPECT_EQ(f.GetValue(), 1000.0);
    EXPECT_TRUE(f.IsDefault());
    EXPECT_EQ(Utf8(f.FormatValue()), "1000 Hz");
    EXPECT_TRUE(f.SetNormalized(0.5));
    // Halfway along a straight line: 20 + 0.5 x 19980 = 10010.
    EXPECT_DOUBLE_EQ(f.GetValue(), 10010.0);
    EXPECT_EQ(Utf8(f.FormatValue()), "10.0 kHz");
    // (5015 - 20) / 19980 = 0.25.
    EXPECT_DOUBLE_EQ(f.GetNormalizedOf(5015.0), 0.25);
    EXPECT_EQ(Utf8(f.FormatNormalized(0.0)), "20.00 Hz");
    EXPECT_TRUE(f.ParseValue(RString("2,5 kHz")));
    EXPECT_DOUBLE_EQ(f.GetValue(), 2500.0);
    EXPECT_DOUBLE_EQ(f.ParseNormalized(RString("20 kHz")), 1.0);
    // The inverse of 0.002 s is 500 Hz.
    EXPECT_TRUE(f.SetFromDuration(0.002));
    EXPECT_DOUBLE_EQ(f.GetValue(), 500.0);
    EXPECT_TRUE(f.Step(40));  // 40 fine steps: 1/100 of the travel
    EXPECT_NEAR(f.GetValue(), 500.0 + 199.8, 1e-9);
    RValueEntryDialog dialog;
    f.AddHelperControls(&dialog);
    EXPECT_NE(dynamic_cast<RFrequencyNotePanel*>(dialog.GetEntryPanel()), nullptr);
    // The array is converted in place: positions go in and frequencies come out.
    double block[3] = {0.0, 0.5, 1.0};
    f.DenormalizeArray(block, 3);
    EXPECT_DOUBLE_EQ(block[1], 10010.0);
    EXPECT_DOUBLE_EQ(block[2], 20000.0);
}

TEST_F(RValueKindsTest, NotePickerOnlyOverAudibleRanges)
{
    const struct
    {
        double minimum, maximum;
        int pickers;
    } cases[] = {{20.0, 20000.0, 1}, {1.0, 20.0, 0}, {0.1, 10.0, 0}, {20000.0, 22000.0, 0}, {10.0, 30.0, 1}};
    for (const auto& c : cases)
    {
        RFrequencyValue f(nullptr, c.minimum, c.maximum, c.minimum);
        RValueEntryDialog dialog;
        f.AddHelperControls(&dialog);
        EXPECT_EQ(dynamic_cast<RFrequencyNotePanel*>(dialog.GetEntryPanel()) != nullptr, c.pickers == 1)
            << c.minimum << ".." << c.maximum;
    }
}

TEST_F(RValueKindsTest, GainRatioAndDecibelKinds)
{
    RGainValue gain(nullptr, 0.0, 2.0, 1.0);
    EXPECT_EQ(Utf8(gain.FormatValue()), "0.00 dB");
    EXPECT_TRUE(gain.ParseValue(RString("-6")));
    // A typed -6 is stored as 10^(-6/40) = 0.7079, so its square is 10^(-6/20) = 0.501187.
    EXPECT_NEAR(gain.GetValue(), 0.7079, 1e-4);
    EXPECT_NEAR(gain.GetValue() * gain.GetValue(), 0.501187, 1e-6);
    gain.SetValue(0.0);
    EXPECT_EQ(Utf8(gain.FormatValue()), "silence");

    RRatioValue ratio(nullptr, -1.0, 20.0, 1.0);
    const struct
    {
        double ratio;
        const char* text;
    } texts[] = {{20.0, "Infinity"}, {1.0, "1.00 : 1"}, {3.0, "3.00 : 1"}, {0.0, "1 : 2.00"}, {-1.0, "1 : 3.00"}};
    for (const auto& t : texts)
    {
        ratio.SetValue(t.ratio);
        EXPECT_EQ(Utf8(ratio.FormatValue()), t.text);
    }
    const struct
    {
        const char* text;
        double ratio;
    } readings[] = {{"1 : 4", -1.0}, {"4", 4.0}, {"1 : 1,5", 0.5}, {"1", 1.0}, {"10", 10.0}, {"x", 0.0}};
    for (const auto& r : readings)
    {
        SCOPED_TRACE(r.text);
        // No expected result is 7, so a reading that left the value untouched would be noticed.
        ratio.SetValue(7.0);
        ratio.ParseValue(RString(r.text));
        EXPECT_NEAR(ratio.GetValue(), r.ratio, 1e-12);
    }
    ratio.SetValue(20.0);
    EXPECT_DOUBLE_EQ(ratio.GetNormalized(), 1.0);
    ratio.SetValue(4.25);
    // sqrt((4.25 + 1) / 21) = 0.5, the inverse of a square curve over a range 21 wide.
    EXPECT_DOUBLE_EQ(ratio.GetNormalized(), std::sqrt(5.25 / 21.0));

    RDecibelValueOffAtMax db(nullptr, -60.0, 0.0, -6.0);
    EXPECT_EQ(Utf8(db.FormatValue()), "-6.00 dB");
    // -6 lies 54 above the minimum of a 60 wide range, and the fourth root undoes the curve.
    EXPECT_DOUBLE_EQ(db.GetNormalized(), std::pow(54.0 / 60.0, 0.25));
    EXPECT_EQ(Utf8(db.FormatNormalized(1.0)), "Off");
    db.SetValue(0.0);
    EXPECT_EQ(Utf8(db.FormatValue()), "Off");
    EXPECT_FALSE(db.SetFromDuration(1.0));
}

// The curves over buffers, float and double, against numpy's evaluation of the same formulas.
TEST_F(RValueKindsTest, CurvesOverBuffersMatchNumpy)
{
    R_REQUIRE_PYTHON("numpy");
    // A fixed seed makes a failure repeatable, and the failure messages print it.
    const uint32_t seed = 20261217;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, 1.0);
    std::vector<double> positions(257);
    for (double& p : positions)
        p = position(random);
    // The exact ends are put in by hand, since random draws are unlikely to hit them.
    positions[0] = 0.0;
    positions[1] = 1.0;

    std::ostringstream input;
    // 17 significant digits carry a double through text without loss, so both sides compute from
    // the same positions.
    input.precision(17);
    for (double p : positions)
        input << p << "\n";
    // One output line per curve, in the order of the kinds array below, with that kind's limits
    // written into the formula: 3.0 - 0.001 = 2.999 for the time. Changing a range or the order on
    // one side means changing the other. repr keeps the full precision on the way back.
    const std::string script =
        "import sys, numpy as np\n"
        "p = np.array([float(x) for x in sys.stdin.read().split()])\n"
        "for row in (0.001 + 2.999 * p**4, -60.0 + 60.0 * p**4, -1.0 + 21.0 * p**2,\n"
        "            np.exp(np.log(20.0) + p * (np.log(20000.0) - np.log(20.0)))):\n"
        "    print(' '.join(repr(float(v)) for v in row))\n";
    const RTest::RToolResult result = RTest::RunPython(script, {}, input.str());
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream rows(result.output);

    RTimeValue time(nullptr, 0.001, 3.0, 0.001);
    RDecibelValueOffAtMax db(nullptr, -60.0, 0.0, 0.0);
    RRatioValue ratio(nullptr, -1.0, 20.0, 1.0);
    RFrequencyValue frequency(nullptr, 20.0, 20000.0, 20.0);
    const RDoubleValue* kinds[] = {&time, &db, &ratio, &frequency};
    for (const RDoubleValue* kind : kinds)
    {
        // Fresh copies for each kind, because the conversion overwrites its input.
        std::vector<double> doubles(positions);
        std::vector<float> floats(positions.begin(), positions.end());
        kind->DenormalizeArray(doubles.data(), static_cast<int32_t>(doubles.size()));
        kind->DenormalizeArray(floats.data(), static_cast<int32_t>(floats.size()));
        for (size_t i = 0; i < positions.size(); ++i)
        {
            double expected = 0.0;
            // Values are taken from the stream in sequence, so exactly one must be read for each
            // kind and position.
            rows >> expected;
            // The absolute part is needed because the decibel and ratio curves reach or cross
            // zero, where a purely relative tolerance would shrink to nothing.
            ASSERT_NEAR(doubles[i], expected, 1e-12 * std::fabs(expected) + 1e-12)
                << kind->GetKind()->name << " at " << positions[i] << " (seed " << seed << ")";
            ASSERT_NEAR(floats[i], expected, 2e-6 * std::fabs(expected) + 2e-5)
                << kind->GetKind()->name << " float at " << positions[i] << " (seed " << seed << ")";
            ASSERT_NEAR(kind->Denormalize(positions[i]), expected, 1e-12 * std::fabs(expected) + 1e-12);
        }
    }
}

TEST(RValueKindsAudioTest, DenormalizingBlocksAllocatesNothing)
{
    RTimeValue time(nullptr, 0.0, 1.0, 0.0);
    RTimeValueSquareOff square(nullptr, 0.0, 1.0, 0.0);
    RFrequencyValue frequency(nullptr, 20.0, 20000.0, 20.0);
    RRatioValue ratio(nullptr, -1.0, 20.0, 1.0);
    RDecibelValueOffAtMax db(nullptr, -60.0, 0.0, 0.0);
    RIntValue integer;
    RInt64Value wide;
    // Limits beyond 32 bits, so that the 64-bit kind is run on a range it alone can hold.
    wide.SetRange(-5000000000LL, 5000000000LL);
    RInt16Value small;
    small.SetRange(-300, 300);
    RStepDoubleValue stepped(nullptr, 0.0, 10.0);
    RLinearFrequencyValue linear;
    const RNumericValue* kinds[] = {&time,    &square, &frequency, &ratio,   &db,
                                    &integer, &wide,   &small,     &stepped, &linear};
    // Allocated before the counter starts, so that only the conversions are counted.
    std::vector<float> floats(4096);
    std::vector<double> doubles(4096);
    for (const RNumericValue* kind : kinds)
    {
        kind->DenormalizeArray(floats.data(), 4096);  // warm-up: the first call picks the primitive bodies
        kind->DenormalizeArray(doubles.data(), 4096);
    }
    RTest::RAllocationCounter counter;
    double sum = 0.0;
    for (const RNumericValue* kind : kinds)
    {
        // The same buffers are reused, so one kind's results become the next kind's positions.
        // That does no harm here, as only allocations are checked on this path.
        kind->DenormalizeArray(floats.data(), 4096);
        kind->DenormalizeArray(doubles.data(), 4096);
        sum += kind->Denormalize(0.5);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_TRUE(std::isfinite(sum));
}

// The step is 0.01 here. Halves go up, as 0.005 x 100 + 0.5 floors to 1, giving 0.01. The range is
// applied after the snapping, which brings -0.2 up to 0.
TEST(StepDoubleValueTest, ClampSnapsToTheStepThenHoldsTheRange)
{
    struct Case
    {
        double value;
        double expected;
    };
    // 0.337 x 100 + 0.5 floors to 34; 1.004 snaps to 1.00 and stays in range.
    for (const Case& c : {Case{0.337, 0.34}, Case{1.004, 1.0}, Case{0.005, 0.01}, Case{-0.2, 0.0}})
    {
        SCOPED_TRACE(c.value);
        double storage = c.value;
        RStepDoubleValue stepped(&storage, 0.0, 1.0);
        // Written again after the value object is bound, so that Clamp gets the raw number
        // whatever the constructor did to the storage.
        storage = c.value;
        stepped.Clamp();
        EXPECT_NEAR(storage, c.expected, 1e-12);
    }
}
