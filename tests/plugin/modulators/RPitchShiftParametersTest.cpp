/*
 * Checks the ranges, value texts and combined semitone sum of a pitch shift made up of octaves,
 * semitones and cents.
 */
#include "plugin/modulators/RPitchShiftParameters.h"

#include <gtest/gtest.h>

namespace {

TEST(RPitchShiftParametersTest, RangesTextsAndSum)
{
    RPitchShiftParameters shift;
    shift.Setup(nullptr);
    EXPECT_EQ(shift.Octaves.GetValue().minimum, -10);
    EXPECT_EQ(shift.Semitones.GetValue().maximum, 24);
    // Normalized 0.55 is 11 steps up from the minimum of -10, hence "+1".
    shift.Octaves.SetNormalizedValue(0.55);
    EXPECT_EQ(shift.Octaves.GetValueText().ToUTF8String(), "+1");
    shift.Semitones.SetNormalizedValue(0.0);
    EXPECT_EQ(shift.Semitones.GetValueText().ToUTF8String(), "-24");
    shift.Cents.SetNormalizedValue(0.75);
    shift.Cents.ApplyImmediately();
    EXPECT_EQ(shift.Cents.GetValueText().ToUTF8String(), "+50.0");
    // One octave counts 12, 50 cents count 0.5.
    EXPECT_DOUBLE_EQ(shift.GetSemitones(), 12.0 - 24.0 + 0.5);
    shift.Cents.SetNormalizedValue(0.5);
    EXPECT_EQ(shift.Cents.GetValueText().ToUTF8String(), "0");
}

}  // namespace
