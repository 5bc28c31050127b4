/*
 * Checks how one equalizer band is written to an XML element and read back. A single Store method
 * does both, and the first field of the RStorer decides the direction. Saving leaves out a value
 * that equals what loading assumes for a missing key, so the tests compare the set of written keys
 * on one side and the band fields on the other. The last test sends a fully changed band through
 * the text and the binary form of the tree.
 */
#include "modules/equalizer/REqualizerBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "REqualizerStoreTestSupport.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

using namespace REqualizerStoreTest;

// The width whose Q is 1 / sqrt 2: ((20 - 0.70711) / 19.95)^4 = 0.8746.
constexpr double kDefaultWidth = 0.8746168546108438;

// The storer takes the address of the element, so the element has to outlive the Store call. A 1
// means saving.
RStorer Saving(RXmlElement& element)
{
    return RStorer{1, &element};
}

// The counterpart of Saving: a 0 makes the same Store method read.
RStorer Loading(RXmlElement& element)
{
    return RStorer{0, &element};
}

std::string Text(RXmlElement& element, const char* key)
{
    return element.GetAttributeText(RAttributeKey(key)).ToUTF8String();
}

// Writes the tree in the given form and reads it back through the loader that accepts any form.
void Reload(const RXmlElement& tree, RXmlElement& back, bool binary)
{
    RMemoryStream stream;
    if (binary)
        tree.SaveRBX(stream, false);
    else
        tree.SaveXML(stream, false, false);
    // Writing leaves the stream position behind the last byte, so loading must first go back to
    // the start.
    stream.Seek(0, 0);
    back.Load(stream);
}

TEST(EqualizerBand, DefaultsSaveOnlyWhatDiffersFromAMissingKey)
{
    REqualizerBand band;
    RXmlElement point("point");
    band.Store(Saving(point));
    // A new band has the shape "Squared", but a missing key loads as linear. The key therefore has
    // to be written even by a default band, or the shape would change on the next load.
    EXPECT_EQ(KeysOf(point), std::set<std::string>{"Dynamics.Shape"});
    EXPECT_EQ(Text(point, "Dynamics.Shape"), "Squared");
    EXPECT_EQ(point.GetSubItemCount(), 0);

    band.X = 3.0;
    band.Y = -6.0;
    RXmlElement placed("point");
    band.Store(Saving(placed));
    EXPECT_EQ(KeysOf(placed), (std::set<std::string>{"X", "Y", "Dynamics.Shape"}));
}

TEST(EqualizerBand, SparseElementLoadsTheMissingKeyValues)
{
    RXmlElement point("point");
    SetNumber(point, "X", 2.5);
    SetNumber(point, "Order", 0);
    SetNumber(point, "Dynamics.Depth", -8);
    REqualizerBand band;
    // Left and Mute start away from their defaults, to show that a missing key sets the default
    // value and does not leave the field alone.
    band.Left = false;
    band.Mute = true;
    band.Store(Loading(point));
    EXPECT_TRUE(band.Enabled);
    EXPECT_DOUBLE_EQ(band.X, 2.5);
    EXPECT_EQ(band.Y, 0.0);
    EXPECT_EQ(band.Type, kEqBandPeak);
    EXPECT_NEAR(band.GetQ(), 0.7071067811865476, 1e-12);
    EXPECT_EQ(band.Order, 0);
    EXPECT_TRUE(band.Left && band.Right);
    EXPECT_FALSE(band.Mute);
    EXPECT_EQ(band.HarmonicsDepth, 0.0);
    EXPECT_TRUE(band.Dynamics.Enabled);
    EXPECT_EQ(band.Dynamics.Depth, -8.0);
    EXPECT_EQ(band.Dynamics.Shape, REqualizerBandDynamics::kLinear);
    // Loading also brings the applied copies in line with the stored fields.
    EXPECT_EQ(band.AppliedX, 2.5);
    EXPECT_EQ(band.AppliedDepth, -8.0);

    RXmlElement disabled("point");
    SetNumber(disabled, "Enabled", 0);
    band.Store(Loading(disabled));
    EXPECT_FALSE(band.Enabled);
}

TEST(EqualizerBand, StoredQLoadsAsAWidthInsideTheRange)
{
    struct Case {
        const char* text;
        double width;
    };
    // The width is ((20 - q) / 19.95)^4 with q first limited to 0.05 to 20. Without the limit a Q
    // of 40 would give (-20 / 19.95)^4 = 1.01, since the even power loses the sign. A comma counts
    // as the decimal point: "1,5" is Q 1.5.
    const Case cases[] = {
        {"20", 0.0},
        {"0.05", 1.0},
        {"0.7071067811865476", kDefaultWidth},
        {"40", 0.0},  // above 20: the narrowest band, never mirrored back to a wide one
        {"1e300", 0.0},
        {"-3", 1.0},
        {"0.01", 1.0},
        {"1,5", std::pow(18.5 / 19.95, 4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RXmlElement point("point");
        Set(point, "q", c.text);
        REqualizerBand band;
        band.Store(Loading(point));
        EXPECT_NEAR(band.Width, c.width, 1e-12);
        EXPECT_GE(band.GetQ(), 0.05 - 1e-12);
        EXPECT_LE(band.GetQ(), 20.0);
    }

    // A Q that is not exactly 1/sqrt 2 but within the tolerance writes nothing back.
    RXmlElement near("point");
    Set(near, "q", "0.7071");
    REqualizerBand band;
    band.Store(Loading(near));
    RXmlElement again("point");
    band.Store(Saving(again));
    EXPECT_EQ(KeysOf(again).count("q"), 0u);
    // Q 4 is a width of (16 / 19.95)^4 = 0.414, far enough from the default for the key to appear
    // in the same element.
    band.Width = REqualizerBand::QToWidth(4.0);
    band.Store(Saving(again));
    EXPECT_NEAR(again.GetAttribute(RAttributeKey("q")).GetDouble(), 4.0, 1e-12);
}

TEST(EqualizerBand, TypeLoadsByNameWithoutRegardToCase)
{
    struct Case {
        const char* text;
        int32_t type;
    };
    // A name must match as a whole apart from case. The beginning "High" and the number "13" are
    // both unknown and give type 0.
    const Case cases[] = {{"highpass", 13}, {"HIGHPASS", 13}, {"HighPass", 13},
                          {"allpass", 14},  {"LowSlope", 8},  {"", 0},
                          {"High", 0},      {"Shelf", 0},     {"13", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RXmlElement point("point");
        Set(point, "type", c.text);
        REqualizerBand band;
        // Starts at a type that no case expects, so a load that kept the old type would fail.
        band.Type = 5;
        band.Store(Loading(point));
        EXPECT_EQ(band.Type, c.type);
    }
}

// A stored harmonics count reaches no further than the harmonic switches.
TEST(EqualizerBand, HarmonicsCountLoadsInsideTheSwitches)
{
    // There are 16 switches, so 40 is cut to 16 and a negative count becomes 0.
    const struct { double stored; int32_t loaded; } cases[] = {{5, 5}, {40, 16}, {-3, 0}, {16, 16}};
    for (const auto& c : cases) {
        RXmlElement point("point");
        REqualizerStoreTest::SetNumber(point, "Harmonics.MaxCount", c.stored);
        REqualizerBand band;
        band.Store(Loading(point));
        EXPECT_EQ(band.HarmonicsMaxCount, c.loaded) << c.stored;
    }
}

TEST(EqualizerBand, HarmonicsChildOnlyWhileAFlagIsOff)
{
    REqualizerBand band;
    band.HarmonicFlags[3] = false;
    band.HarmonicFlags[15] = false;
    RXmlElement point("point");
    band.Store(Saving(point));
    RXmlElement* child = point.FindSubItem(RTextRef("Harmonics"));
    ASSERT_NE(child, nullptr);
    // The keys carry the zero-based flag index, and just the flags that are off are written.
    EXPECT_EQ(KeysOf(*child), (std::set<std::string>{"Item3", "Item15"}));

    REqualizerBand loaded;
    loaded.Store(Loading(point));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(loaded.HarmonicFlags[i], i != 3 && i != 15) << i;

    // Without the child the flags stay as they were; a child element "ItemN" with a "value"
    // stands in for the attribute, and a text not beginning with '0' reads as on.
    RXmlElement bare("point");
    loaded.Store(Loading(bare));
    EXPECT_FALSE(loaded.HarmonicFlags[3]);
    RXmlElement nested("point");
    RXmlElement* harmonics = nested.GetOrAddSubItem(RTextRef("Harmonics"));
    Set(*harmonics->GetOrAddSubItem(RTextRef("Item5")), "value", "0");
    Set(*harmonics, "Item3", "yes");
    loaded.Store(Loading(nested));
    // Once the child element is there, a flag it does not mention is switched on: flag 15 was off
    // until this load and has no entry. Flag 5 is off through its nested element.
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(loaded.HarmonicFlags[i], i != 5) << i;

    loaded.HarmonicFlags[5] = true;
    RXmlElement clean("point");
    loaded.Store(Saving(clean));
    EXPECT_EQ(clean.FindSubItem(RTextRef("Harmonics")), nullptr);
}

// A band with every field away from its default.
void Scramble(REqualizerBand& band)
{
    band.X = 3.3;
    band.Y = -7.25;
    band.Enabled = false;
    band.Width = 0.3;
    band.Type = kEqBandShelfOrderHO;
    band.Order = 2;
    band.HarmonicsDepth = 0.5;
    band.HarmonicsMaxCount = 7;
    band.HarmonicsSemitones = 7.0;
    band.HarmonicsLinear = true;
    band.Left = false;
    band.Right = false;
    band.Mute = true;
    band.HarmonicFlags[0] = false;
    REqualizerBandDynamics& d = band.Dynamics;
    d.Enabled = false;
    d.Depth = -12.0;
    d.Attack = 0.01;
    d.Release = 0.2;
    d.RMSLength = 0.005;
    d.PeakHold = 0.004;
    d.Threshold = 0.25;
    d.LevelGain = 3.0;
    d.LinkChannels = 0.5;
    d.DetectorDelay = 0.001;
    d.Transient = 0.75;
    d.Mode = REqualizerBandDynamics::kEntireSpectrum;
    d.Shape = REqualizerBandDynamics::kLogarithmic;
    d.InputMeasurement = true;
    d.SideChain = true;
    d.BandPassEnabled = true;
    d.HighPass = 2.0;
    d.HighPassQ = 0.5;
    d.LowPass = 3.5;
    d.LowPassQ = 0.25;
    d.GainShapeEnabled = true;
    d.GainShapeShift = 0.1;
    d.GainShapeScale = 0.9;
    // Two points, at heights 0.2 and 0.7; the round trip checks their count and the second height.
    d.GainShape.ResetToLine(0.2, 0.7);
    d.LinkGridEnabled = true;
    d.LinkGrid[0][1] = 0.25f;
    d.LinkGrid[1][0] = 0.0f;
    d.HarmonicsByFundamental = true;
}

TEST(EqualizerBand, RoundTripsThroughTextAndBinaryTrees)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        REqualizerBand band;
        Scramble(band);
        RXmlElement point("point");
        band.Store(Saving(point));

        RXmlElement back;
        Reload(point, back, binary);
        REqualizerBand loaded;
        loaded.Store(Loading(back));
        EXPECT_EQ(loaded.Type, band.Type);
        // The width is stored as a Q and converted back, so it may differ in the last digits.
        EXPECT_NEAR(loaded.Width, band.Width, 1e-12);
        EXPECT_EQ(loaded.Dynamics.Mode, REqualizerBandDynamics::kEntireSpectrum);
        EXPECT_EQ(loaded.Dynamics.Shape, REqualizerBandDynamics::kLogarithmic);
        EXPECT_EQ(loaded.Dynamics.LinkGrid[0][1], 0.25f);
        EXPECT_EQ(loaded.Dynamics.LinkGrid[1][0], 0.0f);
        ASSERT_EQ(loaded.Dynamics.GainShape.GetPointCount(), 2);
        EXPECT_DOUBLE_EQ(loaded.Dynamics.GainShape.GetPoint(1).Y, 0.7);

        RXmlElement again("point");
        loaded.Store(Saving(again));
        // Saving the loaded band must reproduce the first element. This covers the fields that are
        // not compared one by one above.
        EXPECT_EQ(again.Compare(point), 0);
        EXPECT_EQ(KeysOf(again), KeysOf(point));
    }
}

}  // namespace
