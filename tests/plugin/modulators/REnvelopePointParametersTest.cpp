/*
 * Checks the fixed block of 128 sub-parameters, four for each of 32 points, that stands over an
 * envelope with fewer points. Setting a value writes the live point and posts a change event;
 * applying a value writes the cached copy in LinkedPoints. The cache follows the live points until
 * the frozen flag is set. The envelope's lock guards the writes: inside an audio block, a value
 * that finds it busy is parked and taken over by the next write that gets the lock.
 */
#include "plugin/modulators/REnvelopePointParameters.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RReadWriteLock.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/generator/RSignalGenerator.h"
#include "plugin/RAudioPlugin.h"
#include "support/RLockHolder.h"

namespace {

// The order is the layout of the sub-parameters within a point, since Sub adds these values to 4 *
// point.
enum : int32_t { kX, kY, kCurvature, kSmoothness };

// Three points over X 0..2 and Y -1..1: (0, -1), (1, 0), (2, 1), guarded by a read-write lock.
class REnvelopePointParametersTest : public testing::Test {
protected:
    REnvelopePointParametersTest()
    {
        envelope.MaxX = 2.0;
        envelope.MinY = -1.0;
        for (int32_t i = 0; i < 3; ++i)
            envelope.AddPoint(new REnvelopePoint(i, i - 1.0, 0.0));
        // The cache must be unfrozen and filled from the points before the tests compare
        // LinkedPoints with them.
        envelope.EnvelopeFlags &= static_cast<uint8_t>(~REnvelopePointParameters::kCacheFrozenFlag);
        envelope.RefreshLinkedPoints();
        envelope.Lock = &lock;
        // Set before Attach, which creates the sub-parameters; they carry the tag as their
        // versionStamp.
        group.versionTag = 90000;
        group.Attach(nullptr, &envelope, RString(), false);
    }
    // Writes leave change events queued. Running them in the destructor body delivers them while
    // the envelope and the group still exist, as members are destroyed only afterwards.
    ~REnvelopePointParametersTest() override { GetGlobalEventSender().ExecutePendingEvents(); }

    REnvelopePointSubParameter& Sub(int32_t point, int32_t kind)
    {
        // Point 31 with kSmoothness gives 4 * 31 + 3 = 127, the last index.
        return group.GetSubParameter(4 * point + kind);
    }
    std::string Text(int32_t point, int32_t kind) { return Sub(point, kind).GetValueText().ToUTF8String(); }

    // Declared first so that it outlives the envelope that holds its address.
    RReadWriteLock lock;
    REnvelope envelope;
    REnvelopePointParameters group;
};

TEST_F(REnvelopePointParametersTest, FixedSubParametersOverAVaryingPointCount)
{
    ASSERT_EQ(group.GetSubParameterCount(), 128);
    EXPECT_EQ(Sub(0, kX).GetDisplayName(true).ToUTF8String(), "Point 1 X");
    EXPECT_EQ(Sub(31, kSmoothness).GetDisplayName(true).ToUTF8String(), "Point 32 smoothness");
    EXPECT_EQ(Sub(2, kCurvature).GetDisplayName(true).ToUTF8String(), "Point 3 curvature");
    EXPECT_EQ(Sub(4, kY).versionStamp, 90000);
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_EQ((group.GetSubParameter(i).ParameterFlagsA & RParameterFlags::kPublic) != 0, i < 20) << i;

    // Points 4 to 32 do not exist: empty texts, 0, and values are ignored.
    const int32_t before = envelope.GetChangeCount();
    // With three points, 12 and 13 are X and Y of the first missing point, and 127 is the very
    // last entry.
    for (int32_t index : {12, 13, 127}) {
        REnvelopePointSubParameter& p = group.GetSubParameter(index);
        EXPECT_EQ(p.GetValueText().ToUTF8String(), "");
        EXPECT_EQ(p.GetNormalizedValue(), 0.0);
        EXPECT_FALSE(p.SetNormalizedValue(0.7));
    }
    EXPECT_EQ(envelope.GetPointCount(), 3);
    EXPECT_EQ(envelope.GetChangeCount(), before);

    // Normalized values and texts of an existing point.
    EXPECT_DOUBLE_EQ(Sub(1, kX).GetNormalizedValue(), 0.5);
    EXPECT_DOUBLE_EQ(Sub(2, kY).GetNormalizedValue(), 1.0);
    EXPECT_EQ(Text(1, kX), "50.0%");
    envelope.GetPoint(1).Curvature = -0.5;
    // This is 0.005 percent, shown rounded to two decimals as 0.01%, where 50.0% has one decimal.
    envelope.GetPoint(1).SmoothX1 = 0.00005;
    EXPECT_EQ(Text(1, kCurvature), "-50.0%");
    EXPECT_DOUBLE_EQ(Sub(1, kCurvature).GetNormalizedValue(), 0.25);
    EXPECT_EQ(Text(1, kSmoothness), "0.01%");
    // Formats a given value without touching the point: 0.75 * 2 - 1 = 0.5, although the point's
    // own curvature is -0.5.
    EXPECT_EQ(Sub(1, kCurvature).GetValueTextOf(0.75).ToUTF8String(), "50.0%");

    // Typed text: curvature 50 is the normalized 0.75, X 50 is 0.5.
    EXPECT_DOUBLE_EQ(Sub(0, kCurvature).ParseNormalizedValue(RString(u"50")), 0.75);
    EXPECT_DOUBLE_EQ(Sub(0, kX).ParseNormalizedValue(RString(u"50")), 0.5);
}

TEST_F(REnvelopePointParametersTest, SettingWritesLivePointsAndNeighboursClampX)
{
    // The neighbours sit at X 0 and 2, so both ends of the range stop 1e-10 short of them and the
    // points keep their order.
    EXPECT_TRUE(Sub(1, kX).SetNormalizedValue(1.0));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).X, 2.0 - 1e-10);
    EXPECT_TRUE(Sub(1, kX).SetNormalizedValue(0.0));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).X, 1e-10);
    EXPECT_TRUE(Sub(1, kY).SetNormalizedValue(0.75));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).Y, 0.5);
    EXPECT_TRUE(Sub(1, kCurvature).SetNormalizedValue(0.25));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).Curvature, -0.5);
    // One smoothness value drives both SmoothX1 and SmoothX2.
    EXPECT_TRUE(Sub(1, kSmoothness).SetNormalizedValue(0.3));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).SmoothX1, 0.3);
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).SmoothX2, 0.3);
    // The cache follows the live points while it is not frozen.
    EXPECT_DOUBLE_EQ(envelope.LinkedPoints[1].Y, 0.5);
    // Out-of-range host values stay inside the ranges; not-a-number changes nothing.
    EXPECT_TRUE(Sub(1, kY).SetNormalizedValue(3.0));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).Y, 1.0);
    // The call still returns true, so the result does not tell whether the point moved.
    EXPECT_TRUE(Sub(1, kY).SetNormalizedValue(std::nan("")));
    EXPECT_DOUBLE_EQ(envelope.GetPoint(1).Y, 1.0);
}

TEST_F(REnvelopePointParametersTest, FixedFlagsProtectTheirFields)
{
    struct Case {
        uint8_t flags;
        bool x, y, curvature, smoothness;  // whether the field takes a value
    } const cases[] = {
        {REnvelopePoint::kLocked, false, false, false, false},
        {REnvelopePoint::kFixedX, false, true, true, true},
        {REnvelopePoint::kFixedY, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        REnvelopePoint& point = envelope.GetPoint(1);
        // Replaces the whole point, which clears the values and flags left by the previous case.
        point = REnvelopePoint(1.0, 0.0, 0.0);
        point.Flags = c.flags;
        for (int32_t kind = 0; kind < 4; ++kind)
            Sub(1, kind).SetNormalizedValue(0.6);
        EXPECT_EQ(point.X != 1.0, c.x);
        EXPECT_EQ(point.Y != 0.0, c.y);
        EXPECT_EQ(point.Curvature != 0.0, c.curvature);
        EXPECT_EQ(point.SmoothX1 != 0.0, c.smoothness);
    }
}

TEST_F(REnvelopePointParametersTest, ApplyWritesTheCacheAndAFrozenCacheStays)
{
    envelope.EnvelopeFlags |= REnvelopePointParameters::kCacheFrozenFlag;
    const int32_t before = envelope.GetChangeCount();
    // With the cache frozen, the live point moves while its cached copy and the change count stay
    // as they were.
    EXPECT_TRUE(Sub(0, kY).SetNormalizedValue(1.0));
    EXPECT_EQ(envelope.GetPoint(0).Y, 1.0);
    EXPECT_EQ(envelope.LinkedPoints[0].Y, -1.0);
    EXPECT_EQ(envelope.GetChangeCount(), before);
    // The change event is posted once (the group itself listens).
    EXPECT_EQ(envelope.OnChange.GetQueuedCount(), 1);
    // The event from the first write is still waiting, so a second write does not queue another.
    Sub(0, kCurvature).SetNormalizedValue(1.0);
    EXPECT_EQ(envelope.OnChange.GetQueuedCount(), 1);

    // Applying writes the cached copy only, and counts a change.
    Sub(2, kY).ApplyNormalizedValue(0.25);
    EXPECT_EQ(envelope.LinkedPoints[2].Y, -0.5);
    EXPECT_EQ(envelope.GetPoint(2).Y, 1.0);
    EXPECT_NE(envelope.GetChangeCount(), before);
    // The two getters read different copies: the applied value comes from the cache, where -0.5 is
    // 0.25 of the range, and the normalized value from the live point.
    EXPECT_DOUBLE_EQ(Sub(2, kY).GetAppliedNormalizedValue(), 0.25);
    EXPECT_DOUBLE_EQ(Sub(2, kY).GetNormalizedValue(), 1.0);
}

TEST_F(REnvelopePointParametersTest, ChangeEventRefreshesTheCacheUnlessFrozen)
{
    // Written past the sub-parameters, so the cache is out of date until the event is run.
    envelope.GetPoint(1).Y = 0.5;
    REnvelopeChange change;
    change.PointIndex = 1;
    envelope.OnChange.ExecuteImmediately(change);
    EXPECT_EQ(envelope.LinkedPoints[1].Y, 0.5);
    EXPECT_EQ(Sub(1, kY).PendingChangeEvent.GetQueuedCount(), 0);  // nobody listens

    envelope.EnvelopeFlags |= REnvelopePointParameters::kCacheFrozenFlag;
    envelope.GetPoint(1).Y = 0.25;
    change.PointIndex = -1;
    envelope.OnChange.ExecuteImmediately(change);
    // The refresh applied the live value to the cache point by point.
    EXPECT_EQ(envelope.LinkedPoints[1].Y, 0.25);
}

TEST_F(REnvelopePointParametersTest, NotAssignableHasNoSubParameters)
{
    envelope.Assignable = false;
    if (LoadPluginOptions().acm != 0)
        GTEST_SKIP() << "ACM keeps the points";
    EXPECT_TRUE(group.UpdateSubParameters());  // deletes them
    EXPECT_EQ(group.GetSubParameterCount(), 0);
    // Nothing is left to delete, so the second call reports no change.
    EXPECT_FALSE(group.UpdateSubParameters());
    // The predicate accepts any parameter, so false can only mean that there was none to ask.
    EXPECT_FALSE(group.IsAnyPointLinked([](const RParameter&) { return true; }));
    // The change event still keeps the cache level.
    envelope.GetPoint(0).Y = 0.5;
    envelope.OnChange.ExecuteImmediately(REnvelopeChange());
    EXPECT_EQ(envelope.LinkedPoints[0].Y, 0.5);
}

TEST_F(REnvelopePointParametersTest, AudioThreadParksValuesWhileTheLockIsBusy)
{
    {
        // Holds the envelope's lock while the block scope makes the writes count as coming from
        // the audio thread. Both end with the braces, so the checks below run with the lock free.
        const RTest::RLockHolder editor(lock);
        RAudioPlugin::RAudioBlockScope block;
        // The result is true although the live point has not moved yet: the value is parked, not
        // lost.
        EXPECT_TRUE(Sub(1, kY).SetNormalizedValue(1.0));
        Sub(1, kY).ApplyNormalizedValue(1.0);
    }
    EXPECT_EQ(envelope.GetPoint(1).Y, 0.0);
    // The next holder of the lock takes the parked value over, live and cached.
    Sub(0, kCurvature).SetNormalizedValue(0.5);
    EXPECT_EQ(envelope.GetPoint(1).Y, 1.0);
    EXPECT_EQ(envelope.LinkedPoints[1].Y, 1.0);
}

TEST(RGeneratorEnvelopePointParametersTest, ApplyMarksTheGeneratorChanged)
{
    RSignalGenerator generator;
    RGeneratorEnvelopePointParameters group;
    group.generator = &generator;
    // The generator is assigned before attaching to its own envelope, and is declared first so
    // that it outlives the group.
    group.Attach(nullptr, &generator.ShapeSettings.Envelope, RString(), false);
    // Cleared after Attach, so that a mark left by the setup cannot be mistaken for the one made
    // by applying.
    generator.Changed = false;
    group.GetSubParameter(127).ApplyNormalizedValue(0.5);  // no such point: still marked
    EXPECT_TRUE(generator.Changed);
    EXPECT_FALSE(generator.SampleChanged);
}

}  // namespace
