// The assignable points of an envelope: which envelopes expose them, the four values of each point
// and their ranges, writes held in range and in order, and values that follow the points.

#include "plugin/modulators/RAssignableEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dsp/envelope/REnvelope.h"
#include "plugin/RAudioPlugin.h"

#include "../RTestPlugin.h"

namespace {

// Three points over X 0..2 and Y -1..1.
void Shape(REnvelope& envelope)
{
    envelope.MinX = 0.0;
    envelope.MaxX = 2.0;
    envelope.MinY = -1.0;
    envelope.MaxY = 1.0;
    // Clears whatever points the envelope started with, so that exactly the three added below
    // remain and the value indices in the tests hold.
    envelope.DeletePoints();
    envelope.AddPoint(new REnvelopePoint(0.0, -1.0, 0.0));
    auto* middle = new REnvelopePoint(1.0, 0.5, -0.5);
    middle->SmoothX1 = 0.25;
    envelope.AddPoint(middle);
    envelope.AddPoint(new REnvelopePoint(2.0, 1.0, 0.0));
}

}  // namespace

TEST(RAssignableEnvelopeTest, AnAssignableEnvelopeOffersFourValuesPerPointInTheirRanges)
{
    REnvelope envelope;
    Shape(envelope);
    RAssignableEnvelope target;
    EXPECT_FALSE(target.IsAttached());
    target.Attach(nullptr, &envelope, RString("Curve"), true);
    ASSERT_EQ(target.GetValueCount(), 12);
    // Four values per point in the order X, Y, curvature, smoothness, so value i belongs to point
    // i / 4. For the middle point, X 1 of 0..2 gives 0.5, Y 0.5 of -1..1 gives 0.75, curvature
    // -0.5 of -1..1 gives 0.25, and smoothness 0.25 is taken as it is.
    const double expected[12] = {0.0, 0.0, 0.5, 0.0, 0.5, 0.75, 0.25, 0.25, 1.0, 1.0, 0.5, 0.0};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(target.GetNormalizedValue(i), expected[i]) << i;
    // Index 12 is one past the end and reads as 0 instead of failing.
    EXPECT_EQ(target.GetNormalizedValue(12), 0.0);
    // The last Attach argument asks for listing, and the mark is set even though there is no
    // plug-in to list it in.
    EXPECT_TRUE(target.Listed);

    // Not marked assignable: nothing unless the process-wide option says so.
    REnvelope plain;
    Shape(plain);
    plain.Assignable = false;
    RAssignableEnvelope hidden;
    hidden.Attach(nullptr, &plain, RString("Hidden"), false);
    EXPECT_EQ(hidden.GetValueCount(), 0);
    RAssignableEnvelope global;
    // Set before Attach. The same unmarked envelope that offered no values above now offers all
    // 12.
    global.GlobalAssignable = true;
    global.Attach(nullptr, &plain, RString("Global"), false);
    EXPECT_EQ(global.GetValueCount(), 12);
}

TEST(RAssignableEnvelopeTest, WritesStayInRangeAndKeepThePointsInOrder)
{
    REnvelope envelope;
    Shape(envelope);
    RAssignableEnvelope target;
    target.Attach(nullptr, &envelope, RString("Curve"), false);
    const int32_t before = envelope.GetChangeCount();
    struct Case
    {
        int32_t index;
        double normalized;
        // A pointer to member lets one loop check whichever field the case writes.
        double REnvelopePoint::*field;
        int32_t point;
        double expected;
    };
    // The cases run one after another on the same envelope, whose outer points stay at X 0 and 2.
    // Writing 0.9 to X gives 0.9 * 2 = 1.8; writing 1.0 would land on the next point, so it stops
    // 1e-10 short of it. Y 0.25 becomes -1 + 0.25 * 2 = -0.5.
    const Case cases[] = {
        {4, 0.9, &REnvelopePoint::X, 1, 1.8},
        {4, 1.0, &REnvelopePoint::X, 1, 2.0 - 1e-10},  // not past the next point
        {4, 0.0, &REnvelopePoint::X, 1, 1e-10},        // nor before the previous one
        {5, 0.25, &REnvelopePoint::Y, 1, -0.5},
        {6, 1.5, &REnvelopePoint::Curvature, 1, 1.0},  // held in range
        {7, 0.6, &REnvelopePoint::SmoothX1, 1, 0.6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        ASSERT_TRUE(target.SetNormalizedValue(c.index, c.normalized));
        // The tolerance absorbs rounding but is far smaller than the 1e-10 gap, so a point landing
        // exactly on its neighbour would fail.
        EXPECT_NEAR(envelope.GetPoint(c.point).*c.field, c.expected, 1e-15);
    }
    EXPECT_NE(envelope.GetChangeCount(), before);
    EXPECT_FALSE(target.SetNormalizedValue(12, 0.5));
    // Not-a-number compares false with everything, so no range check could hold it; the write is
    // refused instead.
    EXPECT_FALSE(target.SetNormalizedValue(1, std::nan("")));
}

TEST(RAssignableEnvelopeTest, ValuesFollowThePointsAndTheTargetLeavesTheEnvelopeWhenDestroyed)
{
    REnvelope envelope;
    Shape(envelope);
    // Taken as a baseline before attaching, so the test does not depend on whether the envelope
    // has subscribers of its own.
    const int32_t subscribers = envelope.OnChange.GetSubscriberCount();
    auto target = std::make_unique<RAssignableEnvelope>();
    target->Attach(nullptr, &envelope, RString("Curve"), false);
    EXPECT_GT(envelope.OnChange.GetSubscriberCount(), subscribers);
    envelope.AddPoint(new REnvelopePoint(1.5, 0.0, 0.0));
    // Runs the subscribers at once, so the target has followed the new point before the next line:
    // 4 points * 4 values = 16.
    envelope.OnChange.ExecuteImmediately(REnvelopeChange{});
    EXPECT_EQ(target->GetValueCount(), 16);
    // A direct write to a point raises no event, hence the one run by hand below. Y 0 in -1..1 is
    // then read as 0.5.
    envelope.GetPoint(0).Y = 0.0;
    envelope.OnChange.ExecuteImmediately(REnvelopeChange{});
    EXPECT_DOUBLE_EQ(target->GetNormalizedValue(1), 0.5);
    target.reset();
    EXPECT_EQ(envelope.OnChange.GetSubscriberCount(), subscribers);
    // A target still subscribed after its destruction would be called here through a dangling
    // pointer.
    envelope.OnChange.ExecuteImmediately(REnvelopeChange{});
}

TEST(RAssignableEnvelopeTest, APlugInListsItsTargetsOnceAndATargetLeavesTheListWhenItGoes)
{
    // The list is a second base beside the plug-in, so Attach can be given plug-ins with a list
    // and, like unlisting below, without one.
    struct RListingPlugin : RAudioPlugin, RAssignableEnvelopeList
    {
        RListingPlugin() : RAudioPlugin(nullptr) {}
    } plugin, other;
    RAudioPlugin unlisting(nullptr);
    REnvelope first, second;
    // Declared after the plug-ins and envelopes, so it is destroyed before them and can still
    // detach from live objects.
    RAssignableEnvelope kept;
    auto leaving = std::make_unique<RAssignableEnvelope>();
    kept.Attach(&plugin, &first, RString("First"), true);
    leaving->Attach(&plugin, &second, RString("Second"), true);
    kept.Attach(&plugin, &first, RString("First"), true);  // attached again: still listed once
    ASSERT_EQ(plugin.GetAssignableEnvelopeCount(), 2);
    EXPECT_EQ(plugin.GetAssignableEnvelope(0), &kept);
    leaving.reset();
    ASSERT_EQ(plugin.GetAssignableEnvelopeCount(), 1);
    // Moved to another plug-in, unlisted, or to a plug-in without a list: it leaves the old list.
    kept.Attach(&other, &first, RString("First"), true);
    EXPECT_EQ(plugin.GetAssignableEnvelopeCount(), 0);
    EXPECT_EQ(other.GetAssignableEnvelopeCount(), 1);
    kept.Attach(&unlisting, &first, RString("First"), true);
    EXPECT_EQ(other.GetAssignableEnvelopeCount(), 0);
}

namespace {

// A plug-in with one listed envelope of three points, attached with its parameters.
class REnvelopePlugin : public RPluginTest::RTestPlugin, public RAssignableEnvelopeList
{
public:
    // The points are in place before CreateParameters attaches the target to the curve.
    REnvelopePlugin() { Shape(curve); }
    void CreateParameters() override
    {
        // The base creates its own parameters first; the target is attached after them.
        RTestPlugin::CreateParameters();
        target.Attach(this, &curve, RString("Curve"), true);
    }
    // The host index of an entry by name, -1 when absent.
    int32_t Find(const char* name)
    {
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            if (GetParameterName(i).ToUTF8String() == name)
                return i;
        return -1;
    }
    int32_t CountPointEntries()
    {
        int32_t count = 0;
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test.
        for (int32_t i = 0; i < GetHostParameterCount(); ++i)
            count += GetParameterName(i).ToUTF8String().rfind("Curve - Point ", 0) == 0 ? 1 : 0;
        return count;
    }

    // Declared before the target, so it is destroyed after it; the target has to unsubscribe from
    // a live envelope.
    REnvelope curve;
    RAssignableEnvelope target;
};

struct RHiddenEnvelopePlugin : REnvelopePlugin
{
    // The base constructor has already shaped the curve, so the points exist and just the mark is
    // taken away.
    RHiddenEnvelopePlugin() { curve.Assignable = false; }
};

}  // namespace

TEST(RAssignableEnvelopeTest, TheHostListNamesFourEntriesForEachOfThirtyTwoPoints)
{
    RPluginTest::RHostedPlugin<REnvelopePlugin> hosted(true);
    REnvelopePlugin& plugin = *hosted.plugin;
    // 32 points * 4 values, although the curve has three points: the list is sized for the
    // maximum, not for the present count.
    EXPECT_EQ(plugin.CountPointEntries(), 128);
    const char* names[] = {"Curve - Point 1 X", "Curve - Point 1 Y", "Curve - Point 1 curvature",
                           "Curve - Point 1 smoothness", "Curve - Point 32 smoothness"};
    for (const char* name : names)
        EXPECT_GE(plugin.Find(name), 0) << name;
    // The first five points are automatable, the others listed only.
    const int32_t fifth = plugin.Find("Curve - Point 5 smoothness");
    // Next in point order after point 5's smoothness. One index must lie below the automatable
    // count and the other not, which pins the boundary between the two points.
    const int32_t sixth = plugin.Find("Curve - Point 6 X");
    EXPECT_LT(fifth, plugin.GetAutomatableParameterCount());
    EXPECT_GE(sixth, plugin.GetAutomatableParameterCount());
    // The entries read the points: point 2 sits at X 1 of 0..2, Y 0.5 of -1..1.
    EXPECT_DOUBLE_EQ(plugin.GetHostParameter(plugin.Find("Curve - Point 2 X"))->parameter->GetNormalizedValue(), 0.5);
    EXPECT_DOUBLE_EQ(plugin.GetHostParameter(plugin.Find("Curve - Point 2 Y"))->parameter->GetNormalizedValue(), 0.75);
}

TEST(RAssignableEnvelopeTest, HostWritesMoveThePointsAndAnAddedPointTakesOverItsEntries)
{
    RPluginTest::RHostedPlugin<REnvelopePlugin> hosted(true);
    REnvelopePlugin& plugin = *hosted.plugin;
    // The indices are looked up once and used to the end of the test, which works because adding a
    // point does not change the list. The entry for point 4 is there before the point is.
    const int32_t y2 = plugin.Find("Curve - Point 2 Y");
    const int32_t x2 = plugin.Find("Curve - Point 2 X");
    const int32_t y4 = plugin.Find("Curve - Point 4 Y");
    ASSERT_GE(y2, 0);
    ASSERT_GE(y4, 0);
    // 0.25 of the range -1..1 is -1 + 0.25 * 2 = -0.5.
    plugin.SetParameterFromHost(0, y2, 0.25);
    EXPECT_DOUBLE_EQ(plugin.curve.GetPoint(1).Y, -0.5);
    plugin.SetParameterFromHost(0, x2, 1.0);  // held before the third point
    EXPECT_DOUBLE_EQ(plugin.curve.GetPoint(1).X, 2.0 - 1e-10);

    // A missing point's entry ignores writes until a point is added; the list keeps its size.
    const int32_t count = plugin.GetHostParameterCount();
    plugin.SetParameterFromHost(0, y4, 1.0);
    EXPECT_EQ(plugin.curve.GetPointCount(), 3);
    EXPECT_TRUE(plugin.GetHostParameter(y4)->parameter->GetValueText().IsEmpty());
    // It shares X 2 with the last point and comes after it, so it becomes the fourth point; its Y
    // of 0 reads as 0.5.
    plugin.curve.AddPoint(new REnvelopePoint(2.0, 0.0, 0.0));
    plugin.curve.OnChange.ExecuteImmediately(REnvelopeChange{});
    EXPECT_EQ(plugin.GetHostParameterCount(), count);
    EXPECT_DOUBLE_EQ(plugin.GetHostParameter(y4)->parameter->GetNormalizedValue(), 0.5);
    EXPECT_FALSE(plugin.GetHostParameter(y4)->parameter->GetValueText().IsEmpty());
    plugin.SetParameterFromHost(0, y4, 1.0);
    EXPECT_DOUBLE_EQ(plugin.curve.GetPoint(3).Y, 1.0);
    EXPECT_EQ(plugin.target.GetValueCount(), 16);
}

TEST(RAssignableEnvelopeTest, PointEntriesAppearOnlyWhileTheEnvelopeIsAssignable)
{
    // With this option on, the entries stay even for an envelope that is not assignable, so the
    // zero counts below could not hold.
    if (LoadPluginOptions().acm != 0)
        GTEST_SKIP() << "ACM keeps the points";
    RPluginTest::RHostedPlugin<RHiddenEnvelopePlugin> hosted(true);
    RHiddenEnvelopePlugin& plugin = *hosted.plugin;
    EXPECT_EQ(plugin.CountPointEntries(), 0);
    EXPECT_FALSE(plugin.RecreateParameters());  // nothing to change: the list stays

    // Marked assignable (as a load would): the rebuild lists the entries, and takes them away again.
    plugin.curve.Assignable = true;
    // The result tells whether the list changed: true when the mark has been switched since the
    // last build, false when the call is repeated.
    EXPECT_TRUE(plugin.RecreateParameters());
    EXPECT_EQ(plugin.CountPointEntries(), 128);
    // The third point has Y 1, the top of -1..1.
    EXPECT_EQ(plugin.GetHostParameter(plugin.Find("Curve - Point 3 Y"))->parameter->GetNormalizedValue(), 1.0);
    EXPECT_FALSE(plugin.RecreateParameters());
    plugin.curve.Assignable = false;
    EXPECT_TRUE(plugin.RecreateParameters());
    EXPECT_EQ(plugin.CountPointEntries(), 0);
}
