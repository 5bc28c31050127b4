/*
 * Checks the text forms around a band: its width as a Q or a percentage, the reading of such text
 * back into a width, the parameter group names and the pass filter frequencies. The band type
 * decides which of the two width forms applies, so formatting and parsing must be given the same
 * type.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/RValueFormatting.h"
#include "modules/equalizer/REqualizerBand.h"
#include "modules/equalizer/REqualizerBandWidthText.h"

TEST(EqualizerBandWidthText, FollowsTheBandType)
{
    // A peak or pass band shows its Q with two decimals. The HO shelves show the width in percent,
    // with one decimal or, for a value as small as 0.005, with two: "0.50%".
    const struct { int32_t type; double width; const char* text; } cases[] = {
        {kEqBandPeak, REqualizerBand::kDefaultWidth, "0.71"},
        {kEqBandHighPass, REqualizerBand::kDefaultWidth, "0.71"},
        {kEqBandPeak, 0.0, "20.00"},
        {kEqBandShelfHO, 0.5, "50.0%"},
        {kEqBandShelfHO, 0.005, "0.50%"},
        {kEqBandLowShelfHO, 1.0, "100.0%"},
        {99, REqualizerBand::kDefaultWidth, "0.71"},  // an unknown type reads as a peak
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatBandWidth(c.type, c.width).ToUTF8String(), c.text) << c.type << " " << c.width;
}

TEST(EqualizerBandWidthText, ParsesBackIntoTheRange)
{
    // The inverse of Q = 20 - 19.95 x width^(1/4). The difference is negative here, which the even
    // power hides: Q 0.71 gives 0.874.
    auto widthOfQ = [](double q) { return std::pow((q - 20.0) / 19.95, 4.0); };
    const struct { int32_t type; const char* text; double width; } cases[] = {
        {kEqBandPeak, "0.71", widthOfQ(0.71)},
        {kEqBandPeak, "20", 0.0},
        {kEqBandPeak, "25", 0.0},    // above the narrowest Q: Q 20, not mirrored to Q 15
        {kEqBandPeak, "0", 1.0},     // below the widest Q: clamped to 1
        {kEqBandShelfHO, "50", 0.5},
        {kEqBandShelfHO, "150", 1.0},
        {kEqBandShelfHO, "-3", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ParseBandWidth(c.type, RString(c.text)), c.width, 1e-12) << c.type << " " << c.text;
    EXPECT_NEAR(REqualizerBand::WidthToQ(ParseBandWidth(kEqBandPeak, RString("0.71"))), 0.71, 1e-12);
}

TEST(EqualizerBandWidthText, GroupNamesCarryThePrefix)
{
    // The index counts from 0 and the shown number from 1. An empty prefix also drops the dash.
    EXPECT_EQ(BandParameterGroupName(RString(), 0).ToUTF8String(), "EQ 1");
    EXPECT_EQ(BandParameterGroupName(RString("Input"), 0).ToUTF8String(), "Input - EQ 1");
    EXPECT_EQ(BandParameterGroupName(RString("Output"), 9).ToUTF8String(), "Output - EQ 10");
}

TEST(EqualizerBandWidthText, PassFrequenciesAreOffAtTheirEnds)
{
    // The values are log10 of the frequency. With true the lowest frequency reads "Off", with
    // false the highest; at the opposite end the same call must give some other text.
    const double low = std::log10(20.0), high = std::log10(20000.0);
    EXPECT_EQ(FormatPassFrequency(true, low).ToUTF8String(), "Off");
    EXPECT_EQ(FormatPassFrequency(false, high).ToUTF8String(), "Off");
    EXPECT_NE(FormatPassFrequency(true, high).ToUTF8String(), "Off");
    EXPECT_NE(FormatPassFrequency(false, low).ToUTF8String(), "Off");
    EXPECT_EQ(FormatPassFrequency(true, std::log10(1000.0)), FormatFrequency(1000.0));
}
