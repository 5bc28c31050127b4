/*
 * Checks how an analyzer's settings travel to and from an XML element through one Store method,
 * whose RStorer argument sets the direction: 1 saves, 0 loads. Saving leaves out attributes that
 * equal the store defaults, and loading takes those defaults for absent keys. A fresh analyzer
 * starts with some other values, so the tests keep initial values and store defaults apart. Flags
 * has to be set before Store, because the signals it offers decide whether the stored source
 * choice survives. The helpers build elements by hand or turn them into XML or RBX bytes for
 * parsing and comparison.
 */
#include "dsp/analyzer/RSpectrumAnalyzer.h"

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

RStorer Saving(RXmlElement& element)
{
    return RStorer{1, &element};
}

RStorer Loading(RXmlElement& element)
{
    return RStorer{0, &element};
}

std::string XmlText(const RXmlElement& element)
{
    RMemoryStream stream;
    element.SaveXML(stream, false, false);
    return RTest::BytesOf(stream);
}

std::string RbxBytes(const RXmlElement& element)
{
    RMemoryStream stream;
    element.SaveRBX(stream, false);
    return RTest::BytesOf(stream);
}

// Sets a text value even where the setting is a number, as the view range test does with "1.5", so
// that loading has to convert it.
void SetText(RXmlElement& element, const char* key, const char* text)
{
    RVariant v;
    v.SetString(RString(text));
    element.SetAttribute(RAttributeKey(key), v);
}

void SetInt(RXmlElement& element, const char* key, int32_t value)
{
    RVariant v;
    v.SetInt32(value);
    element.SetAttribute(RAttributeKey(key), v);
}

// Root attributes with their values, then each child's name and attribute keys, one per line.
const char* kListKeys =
    "import sys, xml.etree.ElementTree as ET\n"
    "root = ET.fromstring(sys.stdin.buffer.read())\n"
    "print(' '.join(sorted(root.attrib)))\n"
    "print(root.get('AxisColor'), root.get('GridColor'), float(root.get('Smoothness')), int(root.get('Source')))\n"
    "for child in root:\n"
    "    print(child.tag, ' '.join(sorted(child.attrib)) if child.tag.startswith('AP') else '')\n";

TEST(RSpectrumAnalyzerStoreTest, FreshAnalyzerStoresOnlyWhatDiffersFromTheStoreDefaults)
{
    R_REQUIRE_PYTHON("xml");
    RSpectrumAnalyzer analyzer;
    RXmlElement element("Analyzer");
    analyzer.Store(Saving(element));
    // Python sorts the attribute names, so the expected text does not depend on the order in which
    // Store writes them. Smoothness appears because a fresh analyzer has 0.05 while the store
    // default is 0.01.
    const RTest::RToolResult result = RTest::RunPython(kListKeys, {}, XmlText(element));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output,
              "AxisColor GridColor RainbowEnabled Smoothness Source\n"
              "00000000 00000000 0.05 1\n"
              "SmoothnessEnv \n"
              "Prefiltering \n"
              "AP0 Enabled Peaks ShowColorValues\n");
    // The owner offers no optional signal, so the source falls back to 0 after the store.
    EXPECT_EQ(analyzer.Source, 0);
}

TEST(RSpectrumAnalyzerStoreTest, EmptyElementLoadsEveryStoreDefault)
{
    RSpectrumAnalyzer analyzer;
    // The flag offers an optional signal. With none on offer, Store would put Source back to 0 and
    // the default of 3 could not be seen.
    analyzer.Flags |= 0x02;
    // These settings are moved off their defaults first, so the checks below show that loading
    // resets a setting whose key is absent instead of leaving it alone. The emptied envelope
    // likewise has to come back with two points.
    analyzer.ChannelEnabled[2] = true;
    analyzer.Slope = 9.0;
    analyzer.WindowType = 5;
    analyzer.SonogramPalette[3] = RColor::FromRGB(1, 2, 3);
    analyzer.Smoothing.Envelope.DeletePoints();
    RXmlElement element("Analyzer");
    analyzer.Store(Loading(element));

    EXPECT_EQ(analyzer.Source, 3);
    EXPECT_TRUE(analyzer.ChannelEnabled[0]);
    EXPECT_FALSE(analyzer.ChannelEnabled[1] || analyzer.ChannelEnabled[2] || analyzer.ChannelEnabled[3]);
    EXPECT_EQ(analyzer.AnalyzerChannelMode, 2);
    EXPECT_EQ(analyzer.WindowType, 2);
    EXPECT_EQ(analyzer.FFTSizePow, 12);
    EXPECT_EQ(analyzer.Slope, 3.0);
    EXPECT_EQ(analyzer.Smoothness, 0.01);
    EXPECT_FALSE(analyzer.RainbowEnabled);
    EXPECT_FALSE(analyzer.ComparisonEnable || analyzer.SonogramEnabled);
    for (int i = 0; i < kSonogramColorCount; ++i)
        EXPECT_EQ(analyzer.SonogramPalette[i], kDefaultSonogramPalette[i]);
    ASSERT_EQ(analyzer.Smoothing.Envelope.GetPointCount(), 2);
    EXPECT_EQ(analyzer.Smoothing.Envelope.GetPoint(0).Y, 1.0);
    EXPECT_EQ(analyzer.Smoothing.Envelope.GetPoint(1).Y, 0.0);
    ASSERT_EQ(analyzer.Prefilter.GetPointCount(), 2);
    EXPECT_EQ(analyzer.Prefilter.GetPoint(1).Y, 0.0);
    // Smoothness 0.01 of 1024 points: one smoother of 10.24.
    ASSERT_EQ(analyzer.Smoothing.GetSmootherCount(), 1);
    EXPECT_NEAR(analyzer.Smoothing.GetSmootherWidth(0), 10.24, 1e-12);
    // Loading changes the element it reads from: the two curve children are added when absent,
    // while AP1 and Zoom are not.
    EXPECT_NE(element.FindSubItem("SmoothnessEnv"), nullptr);
    EXPECT_NE(element.FindSubItem("Prefiltering"), nullptr);
    EXPECT_EQ(element.FindSubItem("AP1"), nullptr);
    EXPECT_EQ(element.FindSubItem("Zoom"), nullptr);
}

TEST(RSpectrumAnalyzerStoreTest, LegacyKeysAndEnumerationNames)
{
    struct Case {
        const char* name;
        void (*prepare)(RXmlElement&);
        void (*check)(const RSpectrumAnalyzer&);
    };
    // FFTSize holds the size itself and FFTSizePow its exponent. 2048 is 2^11 and overrides the
    // stored 13, and 3000 also gives 11, since 2^12 = 4096 is already too large. Overlap works
    // alike: 8 gives 3, and 1 gives 0 although OverlapPow says 4. Window type and channel mode may
    // be stored as names, which load as their numbers.
    const Case cases[] = {
        {"FFTSize replaces FFTSizePow",
         [](RXmlElement& e) { SetInt(e, "FFTSizePow", 13); SetInt(e, "FFTSize", 2048); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.FFTSizePow, 11); }},
        {"FFTSize 3000", [](RXmlElement& e) { SetInt(e, "FFTSize", 3000); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.FFTSizePow, 11); }},
        {"Overlap 8", [](RXmlElement& e) { SetInt(e, "Overlap", 8); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.OverlapPow, 3); }},
        {"Overlap 1", [](RXmlElement& e) { SetInt(e, "OverlapPow", 4); SetInt(e, "Overlap", 1); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.OverlapPow, 0); }},
        {"window blackman", [](RXmlElement& e) { SetText(e, "WindowType", "blackman"); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.WindowType, 3); }},
        {"window Hanning", [](RXmlElement& e) { SetText(e, "WindowType", "Hanning"); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.WindowType, 2); }},
        {"channel mode", [](RXmlElement& e) { SetText(e, "AnalyzerChannelMode", "LEFT AND RIGHT"); },
         [](const RSpectrumAnalyzer& a) { EXPECT_EQ(a.AnalyzerChannelMode, 3); }},
        {"all channels off",
         [](RXmlElement& e) { SetInt(*e.GetOrAddSubItem("AP1"), "Enabled", 0); },
         [](const RSpectrumAnalyzer& a) { EXPECT_TRUE(a.ChannelEnabled[0]); EXPECT_FALSE(a.ChannelEnabled[1]); }},
        {"out-of-range values are kept for the round trip",
         [](RXmlElement& e) { SetInt(e, "ResolutiondB", 0); SetInt(e, "FFTSizePow", 40); },
         [](const RSpectrumAnalyzer& a) {
             EXPECT_EQ(a.ResolutiondB, 0);
             EXPECT_EQ(a.FFTSizePow, 40);
             // The fields keep what was loaded and only the getters limit it: 0 is read as -1, and
             // the exponent 40 as kMaxFFTSizePow. Code that needs a usable value has to ask the
             // getters.
             EXPECT_EQ(a.GetDisplayFloordB(), -1);
             EXPECT_EQ(a.GetFFTSizePowForSetup(), RSpectrumAnalyzer::kMaxFFTSizePow);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RXmlElement element("Analyzer");
        c.prepare(element);
        RSpectrumAnalyzer analyzer;
        analyzer.Store(Loading(element));
        c.check(analyzer);
    }
}

TEST(RSpectrumAnalyzerStoreTest, ShowComparisonTurnsTheComparisonOnAndLoadsItsCurve)
{
    RSpectrumAnalyzer source;
    source.ComparisonEnable = true;
    for (int i = 0; i < 1024; ++i)
        source.ComparisonCurve[i] = 0.001f * i;
    RXmlElement element("Analyzer");
    source.Store(Saving(element));
    // The curve stays in the element while its current switch is replaced by the older key.
    // ComparisonEnable is off by default, so only ShowComparison can turn it on here.
    element.RemoveAttribute(RAttributeKey("ComparisonEnable"));
    SetInt(element, "ShowComparison", 1);

    RSpectrumAnalyzer analyzer;
    analyzer.Store(Loading(element));
    EXPECT_TRUE(analyzer.ComparisonEnable);
    // The float nearest to 0.001, times 1000, rounds to exactly 1, so an exact comparison holds.
    EXPECT_EQ(analyzer.ComparisonCurve[1000], 1.0f);
    // The record's store default is 1.0, so 0.3, the value the saving analyzer started with, has
    // to come from the element.
    EXPECT_EQ(analyzer.ComparisonDisplay.Fill, 0.3f);
}

TEST(RSpectrumAnalyzerStoreTest, ColourTextsOfEightSixAndNoDigits)
{
    struct Case {
        const char* text;
        uint32_t argb;
    };
    // The text ends with alpha while ToARGB puts it first, so ff000080 becomes 0x80FF0000. Six
    // digits carry no alpha and get FF, and an empty text gives opaque black.
    const Case cases[] = {{"ff000080", 0x80FF0000u}, {"FF0000", 0xFFFF0000u}, {"", 0xFF000000u},
                          {"00347FFF", 0xFF00347Fu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RXmlElement element("Analyzer");
        SetText(element, "AxisColor", c.text);
        // The same text goes into a nested display record, so that both places are held to the
        // same reading of colours.
        SetText(*element.GetOrAddSubItem("AP0"), "Color0", c.text);
        RSpectrumAnalyzer analyzer;
        analyzer.Store(Loading(element));
        EXPECT_EQ(analyzer.AxisColor.ToARGB(), c.argb);
        EXPECT_EQ(analyzer.ChannelDisplays[0].Color0.ToARGB(), c.argb);
    }
}

TEST(RSpectrumAnalyzerStoreTest, DisplayRecordsAndSonogramColours)
{
    // A record loaded from nothing takes the store defaults, not its owner's initial values.
    RSpectrumAnalyzer analyzer;
    RXmlElement empty("Comparison");
    analyzer.ComparisonDisplay.Store(Loading(empty));
    EXPECT_EQ(analyzer.ComparisonDisplay.Fill, 1.0f);
    EXPECT_EQ(analyzer.ComparisonDisplay.LineWidth, 1);
    EXPECT_EQ(analyzer.ComparisonDisplay.Color0.ToARGB(), 0xFFBF0000u);

    // A record at its defaults writes nothing.
    RXmlElement record("AP1");
    analyzer.ChannelDisplays[1].Store(Saving(record));
    EXPECT_EQ(record.GetAttributeCount(), 0);

    // One changed colour writes all five.
    analyzer.SonogramPalette[2] = RColor::FromRGB(9, 9, 9);
    RXmlElement element("Analyzer");
    analyzer.Store(Saving(element));
    RXmlElement* colors = element.FindSubItem("Colors");
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->GetAttributeCount(), 5);
    EXPECT_EQ(colors->GetAttributeText(RAttributeKey("Color0")).ToUTF8String(), "00000000");
    // FromRGB without a fourth argument makes the colour opaque, hence the FF at the end of the
    // text.
    EXPECT_EQ(colors->GetAttributeText(RAttributeKey("Color2")).ToUTF8String(), "090909FF");

    // A "Colors" element without a key keeps that colour.
    RXmlElement partial("Analyzer");
    // This differs from an element that has no "Colors" child at all: there the whole palette
    // returns to its defaults, as the test of the empty element checks.
    SetText(*partial.GetOrAddSubItem("Colors"), "Color4", "102030FF");
    RSpectrumAnalyzer loaded;
    loaded.SonogramPalette[1] = RColor::FromRGB(7, 7, 7);
    loaded.Store(Loading(partial));
    EXPECT_EQ(loaded.SonogramPalette[1], RColor::FromRGB(7, 7, 7));
    EXPECT_EQ(loaded.SonogramPalette[4], RColor::FromRGB(0x10, 0x20, 0x30));
}

// An analyzer with every kind of setting away from its defaults.
void Customise(RSpectrumAnalyzer& a)
{
    // The flag belongs to the source choice below it; with no optional signal on offer, Store
    // would put Source back to 0.
    a.Flags |= 0x04;
    a.Source = 4;
    a.Slope = -1.5;
    a.Gain = 2.25;
    a.Deharmonize = 0.4;
    a.AnalyzerChannelMode = 3;
    a.Freeze = true;
    a.SuperResolution = true;
    a.ViewType = 2;
    a.Alpha = 0.5f;
    a.Smoothness = 0.2;
    a.MinSmoothness = 0.25;
    a.PeakDetection = 0.7;
    a.MaximizedSmoothing = true;
    a.RainbowAlpha = 0.33f;
    a.Smoothing.Envelope.ResetToLine(0.25, 0.75);
    a.Zoom.MinX = 0.125;
    a.Zoom.MaxY = 0.5;
    a.Zoom.LockX = true;
    a.ResolutiondB = -90;
    a.FFTSizePow = 14;
    a.OverlapPow = 3;
    a.WindowType = 8;
    a.AxisColor = RColor::FromRGB(1, 2, 3, 4);
    a.Prefilter.ResetToLine(-10.0, 5.0);
    a.Depth = 0.5;
    // Channel 0 goes off and channel 2 on, so the stored set differs from the default in both
    // directions.
    a.ChannelEnabled[0] = false;
    a.ChannelEnabled[2] = true;
    a.ChannelDisplays[2].Line = 0.4f;
    a.ChannelDisplays[2].Color1 = RColor::FromRGB(200, 100, 50);
    a.ComparisonEnable = true;
    // Most sine values have no short decimal form, so rounding of the curve on its way through
    // either format would show.
    for (int i = 0; i < 1024; ++i)
        a.ComparisonCurve[i] = std::sin(0.01f * i);
    a.SonogramEnabled = true;
    a.SonogramAlpha = 0.8f;
    a.SonogramPalette[0] = RColor::FromRGB(5, 6, 7, 8);
}

TEST(RSpectrumAnalyzerStoreTest, StoreLoadStoreGivesIdenticalBytes)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        RSpectrumAnalyzer original;
        Customise(original);
        RXmlElement first("Analyzer");
        original.Store(Saving(first));
        const std::string bytes = binary ? RbxBytes(first) : XmlText(first);

        // The settings are read back from the bytes rather than from the first element, so the
        // writer and the parser of each format take part in the round trip.
        RXmlElement read("Analyzer");
        RMemoryStream stream;
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing leaves the position at the end of the stream, so it has to go back to the start
        // before the parser reads.
        stream.Seek(0, RStream::kSeekFromStart);
        if (binary)
            read.LoadRBX(stream);
        else
            read.LoadXML(stream);
        RSpectrumAnalyzer loaded;
        // Set before Store, because the loaded source choice of 4 has to find its signal on offer.
        loaded.Flags |= 0x04;
        loaded.Store(Loading(read));
        EXPECT_EQ(loaded.Source, 4);
        EXPECT_EQ(loaded.WindowType, 8);
        EXPECT_TRUE(loaded.ChannelEnabled[2] && !loaded.ChannelEnabled[0]);
        EXPECT_EQ(loaded.ComparisonCurve[300], original.ComparisonCurve[300]);

        RXmlElement second("Analyzer");
        loaded.Store(Saving(second));
        // Equal bytes cover all the settings that Store writes, including those without a check of
        // their own. A setting missing from both saves would leave the bytes equal too, and only
        // the direct checks above can reveal that.
        EXPECT_EQ(binary ? RbxBytes(second) : XmlText(second), bytes);
    }
}

TEST(RSpectrumAnalyzerStoreTest, ViewRangeIsLimitedOnLoading)
{
    RXmlElement element("Analyzer");
    RXmlElement* zoom = element.GetOrAddSubItem("Zoom");
    SetText(*zoom, "MinX", "1.5");
    SetText(*zoom, "MaxX", "0.2");
    SetText(*zoom, "MaxY", "7");
    RSpectrumAnalyzer analyzer;
    analyzer.Store(Loading(element));
    // MinX is cut from 1.5 to just below 1, which leaves room for a range above it. MaxX, given as
    // 0.2, would then lie below MinX and is raised to 1e-10 above it, so the range never becomes
    // empty or reversed. The absent MinY gives 0, and MaxY is cut from 7 to 1.
    EXPECT_EQ(analyzer.Zoom.MinX, 0.9999999999);
    // The sum is spelled out because EXPECT_EQ compares doubles exactly, and the rounded sum need
    // not equal 1.0.
    EXPECT_EQ(analyzer.Zoom.MaxX, 0.9999999999 + 1e-10);
    EXPECT_EQ(analyzer.Zoom.MinY, 0.0);
    EXPECT_EQ(analyzer.Zoom.MaxY, 1.0);
}

}  // namespace
