// The keyed value store: StoreValue of switch, integer and real parameters under a key and a
// default that the calling store routine chooses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RParameterTestTools.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

using namespace RParameterTest;

namespace {

// Writes the number as a double straight into the attribute, bypassing StoreValue, so that a load
// can meet values outside the range and even NaN.
void SetDouble(RXmlElement& element, const char* key, double number)
{
    RVariant value;
    value.SetDouble(number);
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace

TEST(RParameterValueStoreTest, RealValuesWriteOnlyOffTheDefaultAndLoadClampedAndChanged)
{
    RRealParameterPlain p;
    p.GetValue().SetRange(0.0, 10.0);
    p.Setup(nullptr, RString("Depth"), RString("Depth"), RString());

    RXmlElement element("Test");
    // The planted 3 shows that a store at the default leaves an older attribute of that key as it
    // was, instead of overwriting or removing it.
    SetDouble(element, "Kept", 3.0);
    p.GetValue().SetValue(5.0 + 1e-11);
    p.StoreValue(StoreInto(element), RString("Kept"), 5.0);  // closer than 1e-10: nothing written
    EXPECT_EQ(AttributeText(element, "Kept"), "3");           // and nothing removed
    p.GetValue().SetValue(7.0);
    p.StoreValue(StoreInto(element), RString("Depth"), 5.0);
    EXPECT_EQ(AttributeText(element, "Depth"), "7");

    struct Case
    {
        const char* key;
        bool present;
        double stored;
        double defaultValue;
        double expected;
    };
    // A stored NaN (a crafted binary state) would pass both bounds: it loads as the default.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The caller's default is clamped just like a stored number: with the range 0 to 10, a stored
    // 20 loads as 10, a stored -1 as 0, and a missing attribute with the default 12 as 10.
    for (const Case& c : {Case{"Depth", true, 7.0, 5.0, 7.0}, Case{"Depth", true, 20.0, 5.0, 10.0},
                          Case{"Depth", true, -1.0, 5.0, 0.0}, Case{"None", false, 0.0, 12.0, 10.0},
                          Case{"None", false, 0.0, 2.5, 2.5}, Case{"Depth", true, nan, 4.0, 4.0}})
    {
        RXmlElement loaded("Test");
        if (c.present)
            SetDouble(loaded, c.key, c.stored);
        // No case expects 1.0, and both changed flags are cleared on each pass. Otherwise the
        // flags left by the previous case would satisfy the checks below even if this load set
        // nothing.
        p.MoveRampStart(1.0);
        p.ClearAppliedChanged();
        p.GetValue().SetChanged(false);
        p.StoreValue(LoadFrom(loaded), RString(c.key), c.defaultValue);
        EXPECT_EQ(p.GetParameterValue(), c.expected) << c.key << " " << c.stored;
        EXPECT_EQ(p.GetAppliedValue(), c.expected);
        EXPECT_TRUE(p.IsAppliedChanged());
        EXPECT_TRUE(p.GetValue().IsChanged());
        EXPECT_EQ(p.GetRampStart(), 1.0);  // the ramp moves on from where it stood
    }
}

TEST(RParameterValueStoreTest, LogarithmicKindsStoreTheirLog)
{
    RRealParameterFrequencyOffLog p;
    p.GetValue().SetRange(10.0, 20000.0);
    p.Setup(nullptr, RString("Cutoff"), RString("Cutoff"), RString());
    p.GetValue().SetValue(1000.0);
    RXmlElement element("Test");
    p.StoreValue(StoreInto(element), RString("Cutoff"), 100.0);
    EXPECT_EQ(AttributeText(element, "Cutoff"), "3");
    // Moves the value off 1000 first. It now equals the default too, so a load that missed the
    // attribute would leave 100 and fail the check.
    p.GetValue().SetValue(100.0);
    p.StoreValue(LoadFrom(element), RString("Cutoff"), 100.0);
    EXPECT_NEAR(p.GetParameterValue(), 1000.0, 1e-9);
}

TEST(RParameterValueStoreTest, IntegersAndSwitchesStoreExactlyAndLoadUnclamped)
{
    RIntParameter count;
    count.GetValue().SetRange(0, 16);
    count.Setup(nullptr, RString("Count"), RString("Count"), RString(), 4);
    RXmlElement element("Test");
    count.StoreValue(StoreInto(element), RString("Count"), 4);
    EXPECT_EQ(AttributeText(element, "Count"), "<absent>");
    *count.GetValue().GetValuePointer() = 5;
    // Integers have no tolerance as reals do: 5 against the default 4 is written at once.
    count.StoreValue(StoreInto(element), RString("Count"), 4);
    EXPECT_EQ(AttributeText(element, "Count"), "5");
    RVariant outside;
    outside.SetInt32(99);
    element.SetAttribute(RAttributeKey("Count"), outside);
    count.StoreValue(LoadFrom(element), RString("Count"), 4);
    EXPECT_EQ(count.GetValue().GetValue(), 99);  // unclamped
    // The key is absent, so the caller's default applies. -3 lies below the range 0 to 16 and
    // still arrives unchanged.
    count.StoreValue(LoadFrom(element), RString("Other"), -3);
    EXPECT_EQ(count.GetValue().GetValue(), -3);  // the default exactly

    RSwitchParameter solo;
    solo.Setup(nullptr, RString("Solo"), RString("Solo"), RString(), true, 0, false);
    RXmlElement on("Test"), off("Test");
    solo.StoreValue(StoreInto(on), RString("Solo"), true);
    EXPECT_EQ(AttributeText(on, "Solo"), "<absent>");
    // Off has to be written here, as a missing attribute stands for the caller's default, which is
    // on.
    solo.SetState(false);
    solo.StoreValue(StoreInto(off), RString("Solo"), true);
    EXPECT_EQ(AttributeText(off, "Solo"), "0");
    // Starts from on with the changed mark cleared, so the off state below can only come from the
    // stored 0, and a mark only from the load.
    solo.SetState(true);
    solo.ClearChanged();
    solo.StoreValue(LoadFrom(off), RString("Solo"), true);
    EXPECT_FALSE(solo.GetState());
    EXPECT_FALSE(solo.IsChanged());  // a switch load writes the state only
    // This tree never received the attribute, so the load turns the switch back on through the
    // default.
    solo.StoreValue(LoadFrom(on), RString("Solo"), true);
    EXPECT_TRUE(solo.GetState());
}
