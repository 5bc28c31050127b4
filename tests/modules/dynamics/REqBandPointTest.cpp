/*
 * Checks how one equaliser band saves itself to an XML element, loads itself back and resets. Each
 * test drives the band's single Store call through two small helpers, one for each direction, and
 * then looks at the element or at the band's fields. Defaults are left out on saving, so a load
 * has to put missing values back to their defaults. Loading and resetting also have to bring the
 * Reference copies in line with the live frequency, gain and width.
 */
#include "modules/dynamics/REqBandPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/RException.h"
#include "io/RXmlElement.h"

namespace {

// The first RStorer field picks the direction: 1 writes the band into the element, 0 in Load reads
// it back.
void Save(REqBandPoint& band, RXmlElement& element)
{
    band.Store(RStorer{1, &element});
}

void Load(REqBandPoint& band, RXmlElement& element)
{
    band.Store(RStorer{0, &element});
}

// Values go in as text, so the loading tests also cover the conversion from text to number, switch
// or type.
void SetText(RXmlElement& element, const char* key, const char* text)
{
    RVariant v;
    v.SetText(text);
    element.SetAttribute(key, v);
}

TEST(EqBandPointTest, DefaultsSaveNothingAndWidthIsStoredAsQ)
{
    REqBandPoint band;
    RXmlElement empty("point");
    Save(band, empty);
    EXPECT_EQ(empty.GetAttributeCount(), 0);
    EXPECT_EQ(empty.GetSubItemCount(), 0);

    // The expected pairs fit q = 20 - 19.95 * width^(1/4): width 0 gives 20 and width 1 gives
    // 0.05, so a larger width means a lower q.
    struct Case { double width; double q; };
    for (const Case c : {Case{1.0, 0.05}, Case{0.0, 20.0}}) {
        REqBandPoint b;
        b.Q = c.width;
        RXmlElement element("point");
        Save(b, element);
        ASSERT_TRUE(element.HasAttribute(RAttributeKey::Literal("q"))) << c.width;
        EXPECT_NEAR(element.GetAttribute(RAttributeKey::Literal("q")).GetDouble(), c.q, 1e-12);
    }
    // Going back, width = ((20 - q) / 19.95)^4, held to at most 1. For 30 the difference is -10,
    // and the even power drops the sign, so it loads like 10; for 50 the result would be about 5.1
    // and becomes 1. This local struct hides the helper of the same name, hence the :: in the
    // call.
    struct Load { const char* q; double width; };
    for (const Load c : {Load{"30", std::pow(10.0 / 19.95, 4.0)}, Load{"50", 1.0}, Load{"0.05", 1.0}}) {
        REqBandPoint b;
        RXmlElement element("point");
        SetText(element, "q", c.q);
        ::Load(b, element);
        EXPECT_NEAR(b.Q, c.width, 1e-12) << c.q;
    }
}

TEST(EqBandPointTest, TypeNames)
{
    struct Case { const char* text; int type; };
    // Names match in full and without regard to case; a longer or shorter text such as
    // "PeakAnalogX" or "Shelf" falls to type 0.
    for (const Case c : {Case{"highshelf", 3}, Case{"PEAKANALOG", 1}, Case{"Notch", 9}, Case{"AllPass", 0},
                         Case{"", 0}, Case{"PeakAnalogX", 0}, Case{"Shelf", 0}}) {
        REqBandPoint b;
        // A start value that no case expects proves that the fallback to 0 is really written and
        // not just left over.
        b.Type = 5;
        RXmlElement element("point");
        SetText(element, "type", c.text);
        Load(b, element);
        EXPECT_EQ(b.Type, c.type) << c.text;
    }
}

TEST(EqBandPointTest, HarmonicSwitches)
{
    REqBandPoint band;
    band.Harmonics[5] = false;
    RXmlElement element("point");
    Save(band, element);
    RXmlElement* harmonics = element.FindSubItem("Harmonics");
    ASSERT_NE(harmonics, nullptr);
    // One attribute for sixteen switches: only the one that differs from its default is saved.
    EXPECT_EQ(harmonics->GetAttributeCount(), 1);
    EXPECT_FALSE(harmonics->GetAttribute(RAttributeKey::Literal("Item5")).GetBool());

    // Loading leaves the switches that are not stored at their defaults (on).
    REqBandPoint loaded;
    // Switched off beforehand and absent from the element, so it can only come back on if loading
    // restores the default.
    loaded.Harmonics[7] = false;
    Load(loaded, element);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(loaded.Harmonics[i], i != 5) << i;

    // A switch stored as a child element reads its "value" as text.
    struct Case { const char* value; bool on; };
    // Only "0" and the empty text mean off; text that is no number, such as "x", counts as on.
    for (const Case c : {Case{"0", false}, Case{"", false}, Case{"x", true}, Case{"1", true}}) {
        RXmlElement point("point");
        RXmlElement* h = new RXmlElement("Harmonics", &point);
        RXmlElement* item = new RXmlElement("Item2", h);
        SetText(*item, "value", c.value);
        REqBandPoint b;
        // Starting from the opposite state makes each case fail if the child element is ignored.
        b.Harmonics[2] = !c.on;
        Load(b, point);
        EXPECT_EQ(b.Harmonics[2], c.on) << '"' << c.value << '"';
    }
    // A child element without its "value" is an error and throws, unlike a switch that is missing
    // altogether.
    RXmlElement point("point");
    new RXmlElement("Item3", new RXmlElement("Harmonics", &point));
    REqBandPoint b;
    EXPECT_THROW(Load(b, point), RException);
}

TEST(EqBandPointTest, LoadSetsTheAppliedCopiesAndRoundTripsExactly)
{
    REqBandPoint band;
    band.Frequency = 3.25;
    band.Gain = -7.5;
    band.Q = 0.3;
    band.Type = 8;
    band.Order = 2;
    band.Enabled = false;
    band.Right = false;
    band.Mute = true;
    band.HarmonicsDepth = 0.25;
    band.HarmonicsMaxCount = 4;
    band.HarmonicsSemitones = 7.0;
    band.HarmonicsLinear = true;
    band.Harmonics[0] = band.Harmonics[15] = false;
    RXmlElement first("point");
    Save(band, first);

    REqBandPoint loaded;
    Load(loaded, first);
    // Compared with the loaded fields, not with the literals set above: the width passes through
    // its stored q, so 0.3 need not return bit for bit.
    EXPECT_EQ(loaded.ReferenceFrequency, loaded.Frequency);
    EXPECT_EQ(loaded.ReferenceGain, -7.5);
    EXPECT_EQ(loaded.ReferenceQ, loaded.Q);
    EXPECT_FALSE(loaded.Right);
    EXPECT_TRUE(loaded.Left);
    RXmlElement second("point");
    Save(loaded, second);
    // Exactness is asked of the saved text: saving what was loaded must reproduce it character for
    // character, which also covers stored fields not checked one by one.
    EXPECT_EQ(first.ToClipboardText().ToUTF8String(), second.ToClipboardText().ToUTF8String());
}

TEST(EqBandPointTest, ResetRestoresTheShapeAndKeepsThePlace)
{
    REqBandPoint p;
    p.Frequency = 3.5;
    p.Gain = -7.0;
    p.Enabled = false;
    p.Q = 0.2;
    p.Type = 5;
    p.HarmonicsDepth = 0.7;
    p.HarmonicsMaxCount = 3;
    p.HarmonicsSemitones = 7.0;
    p.Harmonics[4] = false;
    p.HarmonicsLinear = true;
    p.Left = false;
    p.Mute = true;
    p.Reset();

    EXPECT_EQ(p.Q, REqBandPoint::kDefaultQ);
    // The default width of about 0.8746 gives 20 - 19.95 * 0.8746^(1/4), about 0.7071, which is 1
    // / sqrt(2).
    EXPECT_NEAR(p.GetFilterQ(), 0.7071067811865476, 1e-12);
    EXPECT_EQ(p.Type, 0);
    EXPECT_EQ(p.HarmonicsDepth, 0.0);
    EXPECT_EQ(p.HarmonicsMaxCount, 16);
    EXPECT_EQ(p.HarmonicsSemitones, 12.0);
    for (bool on : p.Harmonics)
        EXPECT_TRUE(on);
    EXPECT_FALSE(p.HarmonicsLinear);
    EXPECT_TRUE(p.Left && p.Right);
    EXPECT_FALSE(p.Mute);
    // The caller moves and enables the band: place and switch stay, the applied copies follow.
    EXPECT_EQ(p.Frequency, 3.5);
    EXPECT_EQ(p.Gain, -7.0);
    EXPECT_FALSE(p.Enabled);
    EXPECT_EQ(p.ReferenceFrequency, 3.5);
    EXPECT_EQ(p.ReferenceGain, -7.0);
    EXPECT_EQ(p.ReferenceQ, REqBandPoint::kDefaultQ);
}

}  // namespace
