/*
 * Tests how a band dynamics record is saved to and loaded from the attributes of an XML element.
 * Each test builds a record or an element by hand, passes it through Store in one direction or
 * both, then checks the keys written or the fields read back. The expectations pin down a sparse
 * format: values at their defaults are mostly left out, so loading has to supply the right
 * fallback for a missing key. No state is shared between tests; within a test, a record may be
 * reused so that its earlier values show what a load resets or keeps.
 */
#include "modules/equalizer/REqualizerBandDynamics.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "REqualizerStoreTestSupport.h"
#include "io/RXmlElement.h"

namespace {

using namespace REqualizerStoreTest;

constexpr double kDefaultWidth = 0.8746168546108438;

// The first RStorer member picks the direction: 1 here makes Store write the record into the
// element, while 0 in Load makes it read.
void Save(REqualizerBandDynamics& record, RXmlElement& element)
{
    record.Store(RStorer{1, &element}, kDefaultWidth);
}

void Load(REqualizerBandDynamics& record, RXmlElement& element)
{
    record.Store(RStorer{0, &element}, kDefaultWidth);
}

// Shape is written even at its default, Squared, because a missing key loads as Linear; leaving it
// out would change the curve on the next load.
TEST(EqualizerBandDynamics, DefaultsWriteOnlyTheShape)
{
    REqualizerBandDynamics record;
    EXPECT_EQ(record.Shape, REqualizerBandDynamics::kSquared);
    EXPECT_EQ(record.HighPassQ, kDefaultWidth);
    ASSERT_EQ(record.GainShape.GetPointCount(), 2);
    EXPECT_EQ(record.GainShape.GetPoint(0).Y, 0.0);
    EXPECT_EQ(record.GainShape.GetPoint(1).Y, 1.0);
    RXmlElement point("point");
    Save(record, point);
    EXPECT_EQ(KeysOf(point), std::set<std::string>{"Dynamics.Shape"});
    EXPECT_EQ(point.GetAttributeText(RAttributeKey("Dynamics.Shape")).ToUTF8String(), "Squared");

    record.Enabled = false;
    RXmlElement off("point");
    Save(record, off);
    EXPECT_FALSE(off.GetAttribute(RAttributeKey("Dynamics.Enabled")).GetBool());
    // The record still holds Enabled = false here, so this load proves that a missing key resets
    // the field to true rather than keeping the old value.
    RXmlElement empty("point");
    Load(record, empty);
    EXPECT_TRUE(record.Enabled);
    EXPECT_EQ(record.Shape, REqualizerBandDynamics::kLinear);  // a missing shape is the old "Linear"
}

// Names match regardless of case but only as a whole: "LINEAR" gives 0, while "Square" and
// "Squared2" both fall back to shape 1. An empty or unknown shape therefore differs from a missing
// one, which loads as 0.
TEST(EqualizerBandDynamics, ModeAndShapeFallBacks)
{
    struct Case {
        const char* mode;
        const char* shape;
        int32_t wantMode;
        int32_t wantShape;
    };
    const Case cases[] = {
        {"ENTIRE SPECTRUM", "logarithmic", 2, 2},
        {"filtered", "LINEAR", 1, 0},
        {"", "", 0, 1},                  // an empty mode is "Filtered compensated", an empty shape "Squared"
        {"Spectrum", "Squared2", 0, 1},  // unknown names
        {"Filtered compensated", "Square", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.shape);
        RXmlElement point("point");
        Set(point, "Dynamics.Mode", c.mode);
        Set(point, "Dynamics.Shape", c.shape);
        REqualizerBandDynamics record;
        Load(record, point);
        EXPECT_EQ(record.Mode, c.wantMode);
        EXPECT_EQ(record.Shape, c.wantShape);
    }
}

TEST(EqualizerBandDynamics, GainShapeKeysOnlyWhileEnabled)
{
    RXmlElement point("point");
    Set(point, "Dynamics.GainShapeShift", "0.5");
    point.GetOrAddSubItem(RTextRef("DynamicGainShape"));
    REqualizerBandDynamics record;
    // Differs from both the stored 0.5 and a fresh record's value, so a skipped read can be told
    // from a read or a reset.
    record.GainShapeShift = 0.25;
    Load(record, point);
    EXPECT_EQ(record.GainShapeShift, 0.25);
    EXPECT_EQ(record.GainShape.GetPointCount(), 2);

    // Enabled with an empty curve element: the curve is repaired to the default line.
    Set(point, "Dynamics.GainShapeEnabled", "1");
    Load(record, point);
    EXPECT_TRUE(record.GainShapeEnabled);
    EXPECT_EQ(record.GainShapeShift, 0.5);
    ASSERT_EQ(record.GainShape.GetPointCount(), 2);
    EXPECT_EQ(record.GainShape.GetPoint(1).Y, 1.0);
}

// A cell's neutral value is 1.0, and only cells that differ from it get a key, so three of the
// nine appear here.
TEST(EqualizerBandDynamics, LinkGridWritesItsChangedCellsOnly)
{
    REqualizerBandDynamics record;
    record.ResizeLinkGrid(3);
    record.LinkGridEnabled = true;
    record.LinkGrid[0][0] = 0.5f;
    record.LinkGrid[1][2] = 0.0f;
    record.LinkGrid[2][2] = 0.75f;
    RXmlElement point("point");
    Save(record, point);
    EXPECT_EQ(KeysOf(point), (std::set<std::string>{"Dynamics.Shape", "Dynamics.LinkGridEnabled",
                                                    "LinkGrid00", "LinkGrid12", "LinkGrid22"}));

    // A 2 x 2 grid reads only its own cells.
    REqualizerBandDynamics small;
    // Loading does not grow the grid: the keys for cells [1][2] and [2][2] lie outside 2 x 2 and
    // are ignored.
    Load(small, point);
    ASSERT_EQ(small.LinkGrid.size(), 2u);
    EXPECT_EQ(small.LinkGrid[0][0], 0.5f);
    EXPECT_EQ(small.LinkGrid[1][1], 1.0f);
}

// Once an index has two digits, the key separates row and column with an underscore; single-digit
// pairs keep the short form, as in "LinkGrid34".
TEST(EqualizerBandDynamics, LargeLinkGridKeepsEveryCellApart)
{
    REqualizerBandDynamics record;
    record.ResizeLinkGrid(12);
    record.LinkGridEnabled = true;
    record.LinkGrid[1][10] = 0.25f;  // plain digits would make both "LinkGrid110"
    record.LinkGrid[11][0] = 0.5f;
    record.LinkGrid[3][4] = 0.0f;
    RXmlElement point("point");
    Save(record, point);
    const std::set<std::string> keys = KeysOf(point);
    EXPECT_EQ(keys.count("LinkGrid1_10"), 1u);
    EXPECT_EQ(keys.count("LinkGrid11_0"), 1u);
    EXPECT_EQ(keys.count("LinkGrid34"), 1u);
    EXPECT_EQ(keys.count("LinkGrid110"), 0u);

    REqualizerBandDynamics loaded;
    // The size is not taken from the element, so the grid must be resized before Load or the outer
    // cells would not be read.
    loaded.ResizeLinkGrid(12);
    Load(loaded, point);
    EXPECT_EQ(loaded.LinkGrid[1][10], 0.25f);
    EXPECT_EQ(loaded.LinkGrid[11][0], 0.5f);
    EXPECT_EQ(loaded.LinkGrid[3][4], 0.0f);
    EXPECT_EQ(loaded.LinkGrid[10][1], 1.0f);
}

TEST(EqualizerBandDynamics, DetectorEdgeIsWrittenUnlessExactlyOff)
{
    RXmlElement point("point");
    // This decimal text is not exactly equal to kDetectorHighPassOff once parsed, so the key must
    // survive a load and save; only the constant itself, assigned below, drops it.
    Set(point, "Dynamics.HighPass", "1.30103");
    REqualizerBandDynamics record;
    Load(record, point);
    RXmlElement again("point");
    Save(record, again);
    EXPECT_EQ(KeysOf(again).count("Dynamics.HighPass"), 1u);
    record.HighPass = REqualizerBandDynamics::kDetectorHighPassOff;
    RXmlElement off("point");
    Save(record, off);
    EXPECT_EQ(KeysOf(off).count("Dynamics.HighPass"), 0u);
}

}  // namespace
