/*
 * Checks how an envelope is written to XML and read back, working on text in memory. Save turns an
 * envelope into the text of one element, and Load feeds text to the same Store method in its
 * reading direction. The tests then compare whole texts, point fields or ranges. Loading replaces
 * the points, so some tests first add ones that must be gone afterwards. The last test stands
 * apart and checks the text a point gives for its curvature.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/envelope/REnvelope.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

std::string Utf8(const RString& s)
{
    return s.ToUTF8String();
}

std::string XmlOf(const RXmlElement& element)
{
    RMemoryStream out;
    element.SaveXML(out, false, true);
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

// The element written by saving the envelope, as XML text.
std::string Save(REnvelope& envelope)
{
    RXmlElement element("Envelope");
    // The 1 makes Store write into the element; Load passes 0 there to read from one.
    envelope.Store(RStorer{1, &element}, false);
    return XmlOf(element);
}

// Reads XML text into a root element (flags set on the root before loading) and loads the
// envelope from the root's first child or, without children, from the root.
void Load(REnvelope& envelope, const std::string& xml, uint8_t rootFlags = 0, bool update = false)
{
    RMemoryStream in;
    in.Write(xml.data(), static_cast<int64_t>(xml.size()));
    // Writing leaves the position at the end of the text, where ReadXML would find nothing.
    in.Seek(0, RStream::kSeekFromStart);
    RXmlElement root;
    root.ReadXML(in);
    root.SetFlags(rootFlags);
    envelope.Store(RStorer{0, &root}, update);
}

std::string Doc(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body;
}

// The envelope takes the new point over, so the tests do not delete it.
void AddPoint(REnvelope& envelope, double x, double y, double c = 0.0, int32_t type = kCurveMode2,
              uint8_t flags = REnvelopePoint::kDefaultFlags)
{
    auto* point = new REnvelopePoint(x, y, c);
    point->Type = type;
    point->Flags = flags;
    envelope.AddPoint(point);
}

void ExpectSamePoints(const REnvelope& a, const REnvelope& b)
{
    // A differing count ends this helper before it indexes past the shorter list. The fields below
    // are compared exactly, so a double must survive the way through text unrounded.
    ASSERT_EQ(a.GetPointCount(), b.GetPointCount());
    for (int32_t i = 0; i < a.GetPointCount(); ++i) {
        const REnvelopePoint& p = a.GetPoint(i);
        const REnvelopePoint& q = b.GetPoint(i);
        EXPECT_EQ(p.X, q.X) << i;
        EXPECT_EQ(p.Y, q.Y) << i;
        EXPECT_EQ(p.Flags, q.Flags) << i;
        EXPECT_EQ(p.Curvature, q.Curvature) << i;
        EXPECT_EQ(p.CurvatureX, q.CurvatureX) << i;
        EXPECT_EQ(p.SmoothX1, q.SmoothX1) << i;
        EXPECT_EQ(p.SmoothX2, q.SmoothX2) << i;
        EXPECT_EQ(p.Type, q.Type) << i;
        EXPECT_EQ(p.SmoothingType, q.SmoothingType) << i;
    }
}

}  // namespace

TEST(REnvelopeStoreTest, CompactAndFullFormsRoundTrip)
{
    REnvelope line;
    line.ResetToLine(0.0, 1.0);
    // A plain line takes the short form. The low two bits of the code give the left level and the
    // next two the right one: 8 = 0 + 4 * 2 is minimum on the left, maximum on the right.
    EXPECT_EQ(Save(line), Doc("<Envelope ENVPRESET=\"8\"/>\n"));

    // One setting away from its default is enough to have the same line written in full.
    // Coordinates of 0 are left out, and FlagsB is the flag byte as a signed number: 0x8D = 141
    // becomes 141 - 256 = -115.
    line.SnapToGridX = true;
    EXPECT_EQ(Save(line), Doc("<Envelope SnapToGridX=\"1\"><Point FlagsB=\"-115\"/>\n<Point x=\"1\" y=\"1\" "
                              "FlagsB=\"-115\"/>\n</Envelope>\n"));

    // Every setting and every point field away from its default, ranges stored.
    REnvelope rich;
    rich.EnvelopeFlags |= REnvelope::kRangesStored;
    rich.MinX = -2.0;
    rich.MaxX = 3.5;
    rich.MinY = -1.0;
    rich.MaxY = 4.0;
    rich.Assignable = false;
    rich.DrawingMode = true;
    rich.SnapToGridY = true;
    rich.OverrideUnitsX = 12;
    rich.OverrideUnitsY = 7;
    AddPoint(rich, -2.0, 0.25, 0.3, kCurveMode2);       // writes "Type" beside "c"
    AddPoint(rich, -1.0, 1.5, -0.7, kCurveMode3);       // the default type with "c"
    AddPoint(rich, 0.0, -1.0, 0.4, kCurveFree1, 0x3B);  // fixed, proportional, Selected, the spare bit
    rich.GetPoint(2).CurvatureX = -0.6;
    rich.GetPoint(2).SmoothX1 = 0.2;
    rich.GetPoint(2).SmoothX2 = 0.8;  // lock sides off: both stored
    AddPoint(rich, 1.0, 2.0, 0.5, kCurveSines, 0x4C);
    // 0x4C has the lock sides bit, 4. Loading such a point copies SmoothX1 to SmoothX2, so unequal
    // values would not survive the round trip.
    rich.GetPoint(3).SmoothingType = 1;
    rich.GetPoint(3).SmoothX1 = 0.6;
    rich.GetPoint(3).SmoothX2 = 0.6;
    AddPoint(rich, 3.5, 4.0, 0.0, kCurveSmooth2);

    const std::string saved = Save(rich);
    REnvelope loaded;
    loaded.EnvelopeFlags |= REnvelope::kRangesStored;
    Load(loaded, saved);
    EXPECT_EQ(Save(loaded), saved);
    ExpectSamePoints(loaded, rich);
    EXPECT_EQ(loaded.MinX, -2.0);
    EXPECT_EQ(loaded.MaxY, 4.0);
    EXPECT_FALSE(loaded.Assignable);
    EXPECT_TRUE(loaded.DrawingMode);
    EXPECT_EQ(loaded.OverrideUnitsY, 7);
    // A point with "c" but no "Type" loads as Mode 3, so Mode 2 has to be named beside a
    // curvature. -116 is the byte 0x8C.
    EXPECT_NE(saved.find("Type=\"Mode 2\" FlagsB=\"-116\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Type=\"Sines\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("SmoothingType=\"Mode 2\""), std::string::npos) << saved;

    for (const char* code : {"5", "15", "2"}) {
        SCOPED_TRACE(code);
        REnvelope compact;
        compact.MinY = -1.0;
        compact.MaxY = 3.0;
        compact.SnapToGridY = true;
        AddPoint(compact, 0.5, 0.5);
        Load(compact, Doc(std::string("<Envelope ENVPRESET=\"") + code + "\"/>\n"));
        ASSERT_EQ(compact.GetPointCount(), 2);
        EXPECT_FALSE(compact.SnapToGridY);
        const int32_t value = std::stoi(code);
        // Indexed by two bits of the code; 1 and 3 both mean the middle, (-1 + 3) / 2 = 1. Code 2
        // gives 3 on the left and -1 on the right, 5 and 15 a flat line at 1.
        const double levels[] = {-1.0, 1.0, 3.0, 1.0};
        EXPECT_EQ(compact.GetPoint(0).Y, levels[value & 3]);
        EXPECT_EQ(compact.GetPoint(1).Y, levels[(value >> 2) & 3]);
        EXPECT_EQ(compact.GetPoint(1).X, 1.0);
        EXPECT_EQ(compact.GetPoint(0).Flags, 0x8D);
    }
}

TEST(REnvelopeStoreTest, PointsLoadOlderFormsAndAnyNames)
{
    const struct {
        const char* attributes;
        // Without a flag attribute a point loads as 0x0C, not as the 0x8C of a new one. "Flags"
        // adds 0x80, so 5 becomes 0x85; "FlagsB" is taken as it is and wins when both are present.
        uint8_t flags;
        // Names match in full and in either case; an unknown or empty name gives Mode 2.
        int32_t type;
        // Limited to 1, so "3" becomes 1.0; a comma also works as the decimal sign.
        double curvature;
        int32_t smoothingType;
        // With the lock sides bit on, as in 0x0C, the stored 0.9 gives way to SmoothX1; FlagsB 8
        // leaves the bit off and keeps 0.9.
        double smoothX2;
    } cases[] = {
        {"", 0x0C, kCurveMode2, 0.0, 0, 0.0},
        {"fixed=\"1\"", 0x0D, kCurveMode2, 0.0, 0, 0.0},
        {"Flags=\"5\"", 0x85, kCurveMode2, 0.0, 0, 0.0},
        {"FlagsB=\"5\" Flags=\"7\"", 0x05, kCurveMode2, 0.0, 0, 0.0},
        {"FlagsB=\"141\"", 0x8D, kCurveMode2, 0.0, 0, 0.0},
        {"Type=\"sTAIrs\" FlagsB=\"0\"", 0x00, kCurveStairs, 0.0, 0, 0.0},
        {"Type=\"Stairs and more\"", 0x0C, kCurveMode2, 0.0, 0, 0.0},
        {"Type=\"\" c=\"0.5\"", 0x0C, kCurveMode2, 0.5, 0, 0.0},
        {"c=\"3\"", 0x0C, kCurveMode3, 1.0, 0, 0.0},
        {"c=\"-0,5\"", 0x0C, kCurveMode3, -0.5, 0, 0.0},
        {"SmoothingType=\"mode 2\"", 0x0C, kCurveMode2, 0.0, 1, 0.0},
        {"SmoothingType=\"Mode 1\"", 0x0C, kCurveMode2, 0.0, 0, 0.0},
        {"SmoothingType=\"Bogus\"", 0x0C, kCurveMode2, 0.0, 0, 0.0},
        {"SmoothX1=\"0.4\" SmoothX2=\"0.9\"", 0x0C, kCurveMode2, 0.0, 0, 0.4},
        {"FlagsB=\"8\" SmoothX1=\"0.4\" SmoothX2=\"0.9\"", 0x08, kCurveMode2, 0.0, 0, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        REnvelope envelope;
        envelope.EnvelopeFlags |= REnvelope::kPointsLinked;  // keeps duplicates out of the way
        Load(envelope, Doc(std::string("<E><Point x=\"0.25\" ") + c.attributes + "/></E>\n"));
        ASSERT_EQ(envelope.GetPointCount(), 1);
        const REnvelopePoint& p = envelope.GetPoint(0);
        EXPECT_EQ(p.X, 0.25);
        EXPECT_EQ(p.Flags, c.flags);
        EXPECT_EQ(p.Type, c.type);
        EXPECT_EQ(p.Curvature, c.curvature);
        EXPECT_EQ(p.SmoothingType, c.smoothingType);
        EXPECT_EQ(p.SmoothX2, c.smoothX2);
    }
}

TEST(REnvelopeStoreTest, LoadingReplacesPointsAndDropsDuplicates)
{
    REnvelope envelope;
    envelope.ResetToLine(0.2, 0.4);
    const int32_t before = envelope.GetChangeCount();
    Load(envelope, Doc("<E SnapToGridY=\"1\"/>\n"));
    EXPECT_EQ(envelope.GetPointCount(), 0);
    EXPECT_NE(envelope.GetChangeCount(), before);

    // The first two points are equal in every attribute, the other two share a position but differ
    // in flags, 1 against 0x0C. One of the four is dropped.
    const std::string twins =
        Doc("<E><Point x=\"0.5\" y=\"0.5\"/><Point x=\"0.5\" y=\"0.5\"/>"
            "<Point x=\"0.7\" y=\"0.1\" FlagsB=\"1\"/><Point x=\"0.7\" y=\"0.1\"/></E>\n");
    Load(envelope, twins);
    EXPECT_EQ(envelope.GetPointCount(), 3);
    envelope.EnvelopeFlags |= REnvelope::kPointsLinked;
    // With linked points nothing is dropped, so each index still names the same point of the text.
    Load(envelope, twins);
    EXPECT_EQ(envelope.GetPointCount(), 4);

    // With update the loaded points are constrained.
    envelope.EnvelopeFlags = REnvelope::kDefaultEnvelopeFlags;
    Load(envelope, Doc("<E><Point x=\"0.6\" y=\"7\"/><Point x=\"0.2\" y=\"0.3\"/></E>\n"), 0, true);
    // Y 7 is limited to MaxY. The second point is free and lies at 0.2, behind the first at 0.6,
    // so it is pushed up to 0.6.
    EXPECT_EQ(envelope.GetPoint(0).Y, 1.0);
    EXPECT_EQ(envelope.GetPoint(1).X, 0.6);
}

TEST(REnvelopeStoreTest, RangesAndThePresetRescale)
{
    REnvelope stored;
    stored.EnvelopeFlags |= REnvelope::kRangesStored;
    stored.MaxY = 9.0;
    // The text holds just MinY: MaxY goes back to its default of 1 instead of keeping the 9.
    Load(stored, Doc("<E MinY=\"-2\"/>\n"));
    EXPECT_EQ(stored.MinY, -2.0);
    EXPECT_EQ(stored.MaxY, 1.0);

    const std::string saved = Doc("<E MinX=\"0\" MaxX=\"1\"><Point x=\"0.5\" y=\"0.5\"/></E>\n");
    // A partial store maps points from the stored range to the envelope's own: X 0.5 of 0 to 1
    // becomes 5 of 0 to 10. In the last row Y 1 of 0 to 2 becomes 0.5, while an X range of width 0
    // cannot be divided by.
    const struct {
        const char* name;
        std::string xml;
        uint8_t rootFlags;
        double x, y;
    } cases[] = {
        {"preset onto fixed ranges", saved, RXmlElement::kFlagPartialStore, 5.0, 0.5},
        {"whole state: no mapping", saved, 0, 0.5, 0.5},
        {"zero-width stored X range: X as loaded",
         Doc("<E MinX=\"0.5\" MaxX=\"0.5\" MaxY=\"2\"><Point x=\"0.5\" y=\"1\"/></E>\n"),
         RXmlElement::kFlagPartialStore, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REnvelope fixed;
        fixed.MaxX = 10.0;
        Load(fixed, c.xml, c.rootFlags);
        ASSERT_EQ(fixed.GetPointCount(), 1);
        EXPECT_EQ(fixed.GetPoint(0).X, c.x);
        EXPECT_EQ(fixed.GetPoint(0).Y, c.y);
    }
}

TEST(REnvelopePointTest, CurvatureTexts)
{
    // Curvatures show as rounded percentages, with CurvatureX first for the free type, and
    // repeating shapes as a count whose noun turns singular at 1. Smooth 1 and the unknown type 42
    // give an empty text.
    const struct {
        int32_t type;
        double c, cx;
        uint8_t flags;
        const char* text;
    } cases[] = {
        {kCurveMode2, 0.25, 0, 0x8C, "25%"},
        {kCurveDouble2, -0.404, 0, 0x8C, "-40%"},
        {kCurveMode1, 0.125, 0, 0x8C, "12%"},  // halves go to the even neighbour
        {kCurveFree1, 0.3, -0.1, 0x8C, "-10% x 30%"},
        {kCurveStairs, 0.5, 0, 0x8C, "16 stairs"},
        {kCurveStairs, 0.1, 0, 0x8C, "1 stair"},
        {kCurvePulses, 0.0, 0, 0x0C, "1 pulse"},
        {kCurveSaw, 0.2, 0, 0x8C, "3 teeth"},
        {kCurveTriangles, 0.125, 0, 0x8C, "1 triangle"},
        {kCurveSines, 0.3, 0, 0x0C, "6 waves"},
        {kCurveSines, 0.15, 0, 0x8C, "1 wave"},
        {kCurveSmooth1, 0.5, 0, 0x8C, ""},
        {42, 0.5, 0, 0x8C, ""},
    };
    for (const auto& c : cases) {
        REnvelopePoint point(0.0, 0.0, c.c);
        point.CurvatureX = c.cx;
        point.Type = c.type;
        point.Flags = c.flags;
        EXPECT_EQ(Utf8(point.GetCurvatureText()), c.text) << c.type << " " << c.c;
    }
}
