/*
 * Tests an envelope from editing its points to reading values out of the RCurveSegments built from
 * them. Points go in as given; Update orders and limits them and copies them to LinkedPoints, and
 * a build turns them into segments. A change counter ties the two together: a build may be skipped
 * while the segments come from the same envelope at the same count, which is why many tests force
 * it after writing to points directly. Curve shapes are compared with values computed by NumPy and
 * SciPy, and the builds meant for the audio thread run under an allocation counter and against a
 * held lock.
 */
#include "dsp/envelope/REnvelope.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RLock.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RTestTools.h"

namespace {

struct P {
    double x, y;
    uint8_t flags = REnvelopePoint::kDefaultFlags;
};

// Replaces the list with the points as given, even out of order or out of range. Sorting, limiting
// and the copy to LinkedPoints are left to the test, which calls Update, SortPoints or
// RefreshLinkedPoints itself.
void SetPoints(REnvelope& envelope, const std::vector<P>& points)
{
    envelope.DeletePoints();
    for (const P& p : points) {
        auto* point = new REnvelopePoint(p.x, p.y, 0.0);
        point->Flags = p.flags;
        envelope.AddPoint(point);
    }
}

std::vector<double> Xs(const REnvelope& envelope)
{
    std::vector<double> xs;
    for (int32_t i = 0; i < envelope.GetPointCount(); ++i)
        xs.push_back(envelope.GetPoint(i).X);
    return xs;
}

// Turns a missing exception into a text of its own, so it fails the comparison like a wrong
// message would. Exceptions of other types are not caught here.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RException& e) {
        return e.GetMessageUTF8();
    }
    return "no exception";
}

constexpr uint8_t kFree = REnvelopePoint::kDefaultFlags;
// This adds the X bit to the default flags: 0x8C becomes 0x8D, the flags that ResetToLine gives
// its points.
constexpr uint8_t kFixed = REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX;

}  // namespace

TEST(REnvelopeTest, NewEnvelopeAndResetToLine)
{
    REnvelope a;
    REnvelope b;
    EXPECT_EQ(a.GetPointCount(), 0);
    EXPECT_EQ(a.EnvelopeFlags, 0x0A);
    EXPECT_TRUE(a.Assignable);
    EXPECT_EQ(a.MaxX, 1.0);
    EXPECT_NE(a.GetChangeCount(), b.GetChangeCount());

    a.MinX = 10.0;
    a.MaxX = 20.0;
    const int32_t before = a.GetChangeCount();
    a.ResetToLine(0.2, 0.7);
    ASSERT_EQ(a.GetPointCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a.GetPoint(i).Flags, 0x8D);
        EXPECT_EQ(a.LinkedPoints[i].X, a.GetPoint(i).X);
        EXPECT_EQ(a.LinkedPoints[i].Y, a.GetPoint(i).Y);
    }
    EXPECT_EQ(a.GetPoint(0).X, 10.0);
    EXPECT_EQ(a.GetPoint(0).Y, 0.2);
    EXPECT_EQ(a.GetPoint(1).X, 20.0);
    EXPECT_EQ(a.GetPoint(1).Y, 0.7);
    EXPECT_NE(a.GetChangeCount(), before);
}

TEST(REnvelopeTest, AKeepingResetToLineAllocatesAndFreesNothing)
{
    // Points before the reset, points kept by an earlier one; whether it resets, and what it keeps.
    const struct {
        // earlierPoints are drawn before a first reset, which uses two for its line and keeps the
        // rest, so 40 give an earlierKeeps of 38. The reset under test does the same with points:
        // 5 leave 3, and 38 + 3 = 41.
        int32_t points, earlierPoints, earlierKeeps;
        bool resets;
        int32_t kept;
    } cases[] = {
        {40, 0, 0, true, 38},     // the whole list becomes the spare one
        {2, 0, 0, true, 0},       // a line's two points are reused
        {5, 40, 38, true, 41},    // the spare list (room for 64) takes three more
        {40, 12, 10, false, 10},  // no room for 38 more beside 10: nothing changes
        {0, 5, 3, true, 1},       // a list without points takes two kept ones
        {1, 2, 0, false, 0},      // and without any kept, nothing changes
    };
    for (const auto& c : cases) {
        REnvelope envelope;
        envelope.MinX = -1.0;
        std::vector<P> drawn;
        for (int32_t i = 0; i < c.earlierPoints; ++i)
            drawn.push_back({-1.0 + 2.0 * i / c.earlierPoints, 0.25});
        SetPoints(envelope, drawn);
        if (c.earlierPoints > 0)
        {
            ASSERT_TRUE(envelope.ResetToLineKeepingPoints(0.0, 1.0));
        }
        ASSERT_EQ(envelope.GetSparePointCount(), c.earlierKeeps);
        // A point list of the case's length without touching the kept ones.
        while (envelope.GetPointCount() > 0)
            envelope.RemovePoint(envelope.GetPointCount() - 1, false, true);
        for (int32_t i = 0; i < c.points; ++i)
            envelope.AddPoint(new REnvelopePoint(-1.0 + 2.0 * i / c.points, 0.5, 0.0));
        const int32_t before = envelope.GetChangeCount();

        // Counting starts here, so setting up the case is not included. The result goes into a
        // variable first, which leaves nothing but the call between the counter and the checks.
        RTest::RAllocationCounter counter;
        const bool reset = envelope.ResetToLineKeepingPoints(0.2, 0.7);
        EXPECT_EQ(counter.Allocations(), 0) << c.points << " " << c.earlierPoints;
        EXPECT_EQ(counter.Frees(), 0) << c.points << " " << c.earlierPoints;
        EXPECT_EQ(reset, c.resets) << c.points << " " << c.earlierPoints;
        EXPECT_EQ(envelope.GetSparePointCount(), c.kept) << c.points << " " << c.earlierPoints;
        // A refused reset has to leave points and counter as they were, as if it had not been
        // called.
        if (!reset) {
            EXPECT_EQ(envelope.GetPointCount(), c.points);
            EXPECT_EQ(envelope.GetChangeCount(), before);
            continue;
        }
        // What ResetToLine makes.
        REnvelope line;
        line.MinX = -1.0;
        line.ResetToLine(0.2, 0.7);
        ASSERT_EQ(envelope.GetPointCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(envelope.GetPoint(i).X, line.GetPoint(i).X);
            EXPECT_EQ(envelope.GetPoint(i).Y, line.GetPoint(i).Y);
            EXPECT_EQ(envelope.GetPoint(i).Flags, line.GetPoint(i).Flags);
            EXPECT_EQ(envelope.LinkedPoints[i].Y, line.GetPoint(i).Y);
        }
        EXPECT_NE(envelope.GetChangeCount(), before);
        envelope.ReleaseSparePoints();
        EXPECT_EQ(envelope.GetSparePointCount(), 0);
    }
}

TEST(REnvelopeTest, UpdateKeepsOrderAndFixedPoints)
{
    // Points are placed in list order. A free point may share the X of a free neighbour but keeps
    // 1e-10 from a fixed or locked one. It moves behind that one, and in front where the range
    // ends: free 0.4 after fixed 0.5 becomes 0.5 + 1e-10, while free 1.0 after fixed 1.0 becomes
    // 1.0 - 1e-10.
    const struct {
        const char* name;
        std::vector<P> points;
        std::vector<double> expectedX;
    } cases[] = {
        {"a free point dragged past its neighbour pushes it",
         {{0.5, 0, kFree}, {0.3, 0, kFree}, {0.9, 0, kFree}},
         {0.5, 0.5, 0.9}},
        {"a free point after a fixed one stays 1e-10 away",
         {{0.5, 0, kFixed}, {0.4, 0, kFree}},
         {0.5, 0.5 + 1e-10}},
        {"fixed points out of order are sorted", {{0.6, 0, kFixed}, {0.4, 0, kFixed}}, {0.4, 0.6}},
        {"a free point behind a fixed one at the end goes in front of it",
         {{1.0, 0, kFixed}, {1.0, 0, kFree}},
         {1.0 - 1e-10, 1.0}},
        {"a free point before a fixed one at the start goes behind it",
         {{0.0, 0, kFree}, {0.0, 0, kFixed}, {0.5, 0, kFree}},
         {0.0, 1e-10, 0.5}},
        {"locked points stay like fixed ones",
         {{0.2, 0, kFree}, {0.5, 0, kFree | REnvelopePoint::kLocked}, {0.45, 0, kFree}},
         {0.2, 0.5, 0.5 + 1e-10}},
        {"positions are clamped to the range", {{-1.0, 2.0, kFree}, {1.5, -3.0, kFree}}, {0.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REnvelope envelope;
        SetPoints(envelope, c.points);
        const int32_t before = envelope.GetChangeCount();
        envelope.Update();
        EXPECT_NE(envelope.GetChangeCount(), before);
        const std::vector<double> xs = Xs(envelope);
        ASSERT_EQ(xs.size(), c.expectedX.size());
        // EXPECT_DOUBLE_EQ allows 4 units in the last place, far less than the 1e-10 gaps, so 0.5
        // and 0.5 + 1e-10 are still told apart.
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_DOUBLE_EQ(xs[i], c.expectedX[i]) << i;
        for (int32_t i = 0; i < envelope.GetPointCount(); ++i) {
            // The last row has Y outside 0 to 1: its 2.0 and -3.0 must be brought back as well.
            EXPECT_GE(envelope.GetPoint(i).Y, 0.0);
            EXPECT_LE(envelope.GetPoint(i).Y, 1.0);
            EXPECT_EQ(envelope.LinkedPoints[i].X, envelope.GetPoint(i).X);
        }
    }
}

TEST(REnvelopeTest, SortPutsPointsFixedInBothAxesFirstAmongEqualPositions)
{
    REnvelope envelope;
    const uint8_t both = kFree | REnvelopePoint::kFixedX | REnvelopePoint::kFixedY;
    // 5e-11 apart counts as the same position, so the point fixed in both axes goes first although
    // its X is larger.
    SetPoints(envelope, {{0.5, 0.1, kFree}, {0.5 + 5e-11, 0.2, both}});
    envelope.SortPoints();
    EXPECT_EQ(envelope.GetPoint(0).Y, 0.2);
    SetPoints(envelope, {{0.5, 0.1, kFree}, {0.5 + 5e-11, 0.2, kFree}});
    envelope.SortPoints();
    EXPECT_EQ(envelope.GetPoint(0).Y, 0.1);
}

TEST(REnvelopeTest, RemovalOperations)
{
    REnvelope envelope;
    SetPoints(envelope, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}});
    const int32_t counter = envelope.GetChangeCount();
    // 3 is the first index past the end. A failed removal must leave the list and the counter
    // alone, which the next checks confirm.
    EXPECT_EQ(MessageOf([&] { envelope.RemovePoint(3, false, true); }), "Index out of range.");
    EXPECT_EQ(MessageOf([&] { envelope.RemovePoint(-1, false, true); }), "Index out of range.");
    EXPECT_EQ(envelope.GetPointCount(), 3);
    EXPECT_EQ(envelope.GetChangeCount(), counter);

    REnvelopePoint* kept = &envelope.GetPoint(0);
    // The second argument hands the point to the caller instead of freeing it, so the test has to
    // delete it.
    envelope.RemovePoint(0, true, false);
    EXPECT_EQ(kept->X, 0.1);  // still alive, the caller's now
    delete kept;

    // Twenty points live on the heap; removing down to 8 with shrink brings them back inline.
    std::vector<P> many;
    for (int32_t i = 0; i < 20; ++i)
        many.push_back({i / 20.0, 0.5});
    SetPoints(envelope, many);
    EXPECT_FALSE(envelope.Points.IsInline());
    while (envelope.GetPointCount() > 8)
        envelope.RemovePoint(0, false, true);
    EXPECT_TRUE(envelope.Points.IsInline());

    // X 1.5 and Y -0.2 are outside 0 to 1 and go; 1.0 + 5e-11 is past the end too, but by less
    // than the tolerance, and stays.
    SetPoints(envelope, {{0.5, 0.5}, {1.5, 0.5}, {0.5, -0.2}, {1.0 + 5e-11, 1.0}});
    envelope.RemovePointsOutsideRanges();
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.5, 1.0 + 5e-11}));

    SetPoints(envelope,
              {{0.5, 0.5, kFree}, {0.5, 0.5, kFixed}, {0.5, 0.6, kFree}, {0.5, 0.6 + 1e-11, kFree}});
    // One point is left at Y 0.5 and one at 0.6: differing flags do not save a point at the same
    // place, and 1e-11 in Y counts as equal.
    envelope.RemoveDuplicatePoints();
    EXPECT_EQ(envelope.GetPointCount(), 2);

    const uint8_t selected = kFree | REnvelopePoint::kSelected;
    SetPoints(envelope, {{0.1, 0, selected}, {0.2, 0, selected | REnvelopePoint::kFixedY}, {0.3, 0, kFree}});
    EXPECT_EQ(envelope.CountSelectedPoints(), 2);
    // The point at 0.2 is selected too, but its fixed Y keeps it from being removed.
    envelope.RemoveSelectedPoints();
    EXPECT_EQ(Xs(envelope), (std::vector<double>{0.2, 0.3}));
    envelope.SelectAll();
    EXPECT_EQ(envelope.CountSelectedPoints(), 2);
    envelope.DeselectAll();
    EXPECT_EQ(envelope.CountSelectedPoints(), 0);
}

TEST(REnvelopeTest, QueriesAndTransforms)
{
    REnvelope envelope;
    // Without points the envelope is constant at the middle of its Y range, here 0 to 1.
    EXPECT_TRUE(envelope.IsConstant(0.5));
    EXPECT_EQ(envelope.GetSegmentIndex(0.3), 0);
    SetPoints(envelope, {{0.0, 2.0}, {0.5, 4.0}, {1.0, 6.0}});
    // -1 means before the first point. At the last point and beyond, the result is the point
    // count, 3, not the last index.
    const struct {
        double x;
        int32_t index;
    } indices[] = {{-1.0, -1}, {0.0, 0}, {0.7, 1}, {1.0, 3}, {2.0, 3}};
    for (const auto& c : indices)
        EXPECT_EQ(envelope.GetSegmentIndex(c.x), c.index) << c.x;

    // Stretches the Y values found to 0 to 1: 4 becomes (4 - 2) / (6 - 2) = 0.5.
    envelope.NormalizeY(false);
    EXPECT_EQ(envelope.GetPoint(0).Y, 0.0);
    EXPECT_EQ(envelope.GetPoint(1).Y, 0.5);
    EXPECT_EQ(envelope.GetPoint(2).Y, 1.0);
    SetPoints(envelope, {{0.0, 0.3}, {1.0, 0.3}});
    // Both values are equal, so there is no span to divide by and they stay at 0.3.
    envelope.NormalizeY(false);
    EXPECT_TRUE(envelope.IsConstant(0.3));

    SetPoints(envelope, {{0.0, 0.25}, {1.0, 0.5}});
    // The flag decides whether the range follows: MaxX doubles with the points, MaxY stays. The
    // last point ends at X 1 * 2 + 1 = 3 and Y 0.5 * 2 - 0.5 = 0.5; X is then past MaxX, as the
    // transforms do not limit points.
    envelope.ScaleX(2.0, true);
    envelope.ScaleY(2.0, false);
    envelope.Offset(1.0, -0.5, false);
    EXPECT_EQ(envelope.MaxX, 2.0);
    EXPECT_EQ(envelope.MaxY, 1.0);
    EXPECT_EQ(envelope.GetPoint(1).X, 3.0);
    EXPECT_EQ(envelope.GetPoint(1).Y, 0.5);
    // The transforms carry LinkedPoints along without a call to Update.
    EXPECT_EQ(envelope.LinkedPoints[1].X, 3.0);
}

TEST(REnvelopeTest, CopiesAndTheChangeCounter)
{
    RCriticalSection lock;
    REnvelope source;
    source.MinY = -1.0;
    source.ResetToLine(0.0, 1.0);
    source.EnvelopeFlags |= REnvelope::kPointsLinked | REnvelope::kRangesStored;
    source.Assignable = false;
    source.SnapToGridY = true;
    source.Lock = &lock;

    // The copy constructor takes over the count, the lock pointer and Assignable, but the copy
    // gets points of its own.
    REnvelope same(source);
    EXPECT_EQ(same.GetChangeCount(), source.GetChangeCount());
    EXPECT_EQ(same.Lock, &lock);
    EXPECT_FALSE(same.Assignable);
    EXPECT_NE(&same.GetPoint(0), &source.GetPoint(0));

    REnvelope target;
    // CopyFrom takes points, ranges, the Y grid setting and the stored ranges flag. The lock,
    // linking and Assignable are not taken over, and the target has a count that differs from the
    // source's.
    target.CopyFrom(source);
    EXPECT_EQ(target.GetPointCount(), 2);
    EXPECT_EQ(target.MinY, -1.0);
    EXPECT_TRUE(target.SnapToGridY);
    EXPECT_EQ(target.EnvelopeFlags, REnvelope::kDefaultEnvelopeFlags | REnvelope::kRangesStored);
    EXPECT_TRUE(target.Assignable);
    EXPECT_EQ(target.Lock, nullptr);
    EXPECT_NE(target.GetChangeCount(), source.GetChangeCount());

    // The counter goes from INT_MAX to 0, since adding 1 would overflow, and each negative count
    // in the table goes to 0 as well: -2 does not become -1. 41 simply goes up by one.
    const struct {
        int32_t from, to;
    } steps[] = {{INT_MAX, 0}, {-5, 0}, {-1, 0}, {-2, 0}, {41, 42}};
    for (const auto& s : steps) {
        target.SetChangeCount(s.from);
        target.BumpChangeCount();
        EXPECT_EQ(target.GetChangeCount(), s.to) << s.from;
    }
}

// ---- Building segments

TEST(REnvelopeTest, BuildRunsOnlyWhenTheEnvelopeOrItsCounterChanged)
{
    REnvelope a;
    a.ResetToLine(0.0, 1.0);
    REnvelope b;
    b.ResetToLine(1.0, 0.0);
    RCurveSegments segments;
    EXPECT_TRUE(a.BuildSegments(segments, false, false));
    EXPECT_FALSE(a.BuildSegments(segments, false, false));
    EXPECT_TRUE(a.BuildSegments(segments, false, true));
    a.BumpChangeCount();
    EXPECT_TRUE(a.BuildSegments(segments, false, false));
    // Equal counts are not enough: the segments must also come from the same envelope. The value
    // 0.75 at 0.25 belongs to b's falling line; a's would give 0.25.
    b.SetChangeCount(a.GetChangeCount());
    EXPECT_TRUE(b.BuildSegments(segments, false, false));
    EXPECT_DOUBLE_EQ(segments.GetValue(0.25), 0.75);
    // A count of 0 is never taken for current, so both calls build.
    b.SetChangeCount(0);
    EXPECT_TRUE(b.BuildSegments(segments, false, false));
    EXPECT_TRUE(b.BuildSegments(segments, false, false));
    // Every call resets the lookup hint and takes the range, also when nothing is rebuilt.
    b.SetChangeCount(5);
    b.BuildSegments(segments, false, false);
    segments.GetValue(0.9);
    b.MaxX = 3.0;
    EXPECT_FALSE(b.BuildSegments(segments, false, false));
    EXPECT_EQ(segments.CurrentIndex, 0);
    EXPECT_EQ(segments.MaxX, 3.0);
}

TEST(REnvelopeTest, FewPointsStepsAndFlatEnds)
{
    REnvelope envelope;
    envelope.MinY = -1.0;
    envelope.MaxY = 3.0;
    EXPECT_EQ(envelope.GetValueAt(0.3), 1.0);
    SetPoints(envelope, {{0.4, 0.25}});
    EXPECT_EQ(envelope.GetValueAt(-7.0), 0.25);
    EXPECT_EQ(envelope.GetValueAt(7.0), 0.25);

    // A vertical step: the point on the right wins at the step.
    envelope.MaxX = 2.0;
    SetPoints(envelope, {{0.0, 0.5}, {1.0, 0.0}, {1.0 + 5e-9, 1.0}, {2.0, 1.0}});
    RCurveSegments segments;
    envelope.BuildSegments(segments, false, false);
    EXPECT_EQ(segments.GetValue(1.0 + 5e-9), 1.0);
    // Still on the line that falls from 0.5 to 0 between X 0 and 1, where 1e-9 before the end is
    // worth 5e-10.
    EXPECT_NEAR(segments.GetValue(1.0 - 1e-9), 0.0, 1e-8);
    EXPECT_EQ(segments.GetValue(-3.0), 0.5);
    EXPECT_EQ(segments.GetValue(1e300), 1.0);
    EXPECT_EQ(segments.GetValue(INFINITY), 1.0);
}

TEST(REnvelopeTest, LinkedEnvelopeEvaluatesTheParameterValues)
{
    REnvelope envelope;
    SetPoints(envelope, {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    // A linked build reads LinkedPoints, so they must hold the points before one of them is
    // changed.
    envelope.RefreshLinkedPoints();
    envelope.EnvelopeFlags |= REnvelope::kPointsLinked;
    envelope.LinkedPoints[1].Y = 0.9;
    RCurveSegments segments;
    envelope.BuildSegments(segments, false, true);
    EXPECT_DOUBLE_EQ(segments.GetValue(0.5), 0.9);
    // The second argument picks the stored points even though the envelope is linked, giving 0.5
    // instead of the parameter's 0.9.
    envelope.BuildSegments(segments, true, true);
    EXPECT_DOUBLE_EQ(segments.GetValue(0.5), 0.5);

    // Parameter positions out of order are sorted for the evaluation only.
    envelope.LinkedPoints[1].X = 0.8;
    envelope.LinkedPoints[2].X = 0.2;
    envelope.BuildSegments(segments, false, true);
    // Linked points 1 and 2 have changed places in X: 0.2 finds the Y of point 2, 1.0, and 0.8
    // finds the 0.9 of point 1. The stored X of point 2 stays 1.0.
    EXPECT_DOUBLE_EQ(segments.GetValue(0.2), 1.0);
    EXPECT_DOUBLE_EQ(segments.GetValue(0.8), 0.9);
    EXPECT_EQ(envelope.GetPoint(2).X, 1.0);

    // Beyond the 32 linked points the stored points count.
    std::vector<P> many;
    for (int32_t i = 0; i < 40; ++i)
        many.push_back({i / 39.0, 0.25});
    SetPoints(envelope, many);
    envelope.RefreshLinkedPoints();
    // 31 is the last linked index, so a parameter value counts there; 35 has none, and its stored
    // Y is used.
    envelope.LinkedPoints[31].Y = 0.75;
    envelope.GetPoint(35).Y = 0.5;
    envelope.BuildSegments(segments, false, true);
    EXPECT_NEAR(segments.GetValue(31 / 39.0), 0.75, 1e-12);
    EXPECT_NEAR(segments.GetValue(35 / 39.0), 0.5, 1e-12);
}

TEST(REnvelopeTest, InvalidTypeFailsTheBuildExceptAtAStep)
{
    REnvelope envelope;
    SetPoints(envelope, {{0.0, 0.0}, {0.5, 0.5}, {0.5, 0.6}, {1.0, 1.0}});
    // Point 1 shares its X with point 2, so its type shapes no segment and 13 goes unnoticed.
    // Point 0 starts a real segment, and there -1 throws.
    envelope.GetPoint(1).Type = 13;
    RCurveSegments segments;
    EXPECT_NO_THROW(envelope.BuildSegments(segments, false, true));
    envelope.GetPoint(0).Type = -1;
    EXPECT_EQ(MessageOf([&] { envelope.BuildSegments(segments, false, true); }),
              "Invalid control point type.");
    // The failed build is not taken for current: the next one tries again.
    EXPECT_EQ(MessageOf([&] { envelope.BuildSegments(segments, false, false); }),
              "Invalid control point type.");
    // The build is not forced and no call here bumps the counter; it runs because the failed ones
    // left no current result.
    envelope.GetPoint(0).Type = kCurveMode2;
    EXPECT_TRUE(envelope.BuildSegments(segments, false, false));

    // Segments never built render silence.
    RCurveSegments empty;
    // Filled with 9 so that a sample left untouched shows up.
    std::vector<float> out(4, 9.0f);
    empty.RenderRamp(out.data(), 0.0, 0.1, 4);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

TEST(REnvelopeTest, ZeroTailIsFoundAndNeverLeftOverFromAnEarlierBuild)
{
    REnvelope envelope;
    RCurveSegments segments;
    SetPoints(envelope, {{0.0, 1.0}, {0.5, 0.0}, {1.0, 0.0}});
    envelope.BuildSegments(segments, false, true);
    // The line from 1 reaches zero at 0.5, and from there on the value stays zero.
    EXPECT_EQ(segments.ZeroFrom, 0.5);

    // A smoothed zero point: zero from the right end of its zone (half of the smaller side).
    envelope.GetPoint(1).SmoothX1 = 0.5;
    envelope.BuildSegments(segments, false, true);
    // Each side is 0.5 wide, so the zone may reach 0.25; SmoothX1 takes half of that, 0.125, and
    // the default flags apply it to the right side as well.
    EXPECT_DOUBLE_EQ(segments.ZeroFrom, 0.625);

    // Zero points at a step behind a raised part: the tail starts at the step, not before it.
    SetPoints(envelope, {{0.0, 0.0}, {0.5, 0.7}, {0.5, 0.0}, {1.0, 0.0}});
    envelope.BuildSegments(segments, false, true);
    EXPECT_EQ(segments.ZeroFrom, 0.5);

    SetPoints(envelope, {{0.0, 0.0}, {1.0, 0.3}});
    envelope.BuildSegments(segments, false, true);
    // 1.7e308 stands for no zero tail, as a position that no usual X reaches.
    EXPECT_EQ(segments.ZeroFrom, 1.7e308);
    SetPoints(envelope, {{0.0, 1.0}, {0.5, 0.0}, {1.0, 0.0}});
    envelope.BuildSegments(segments, false, true);
    // A single point, built straight after an envelope that did have a tail at 0.5: the old value
    // must not stay.
    SetPoints(envelope, {{0.3, 0.0}});
    envelope.BuildSegments(segments, false, true);
    EXPECT_EQ(segments.ZeroFrom, 1.7e308);
}

// The smooth types against scipy's Hermite spline, with end slopes by the rules of each type.
TEST(REnvelopeTest, SmoothFitsMatchHermiteSplines)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    std::vector<double> xs;
    // 401 positions in steps of 0.0025, which also hit the control points of the curves below.
    for (int32_t i = 0; i <= 400; ++i)
        xs.push_back(i / 400.0);
    // Smooth 2 by numbers: the point at 0.2 lies above its lower neighbour and gets the slope (3 -
    // 5/3) / 2 = 2/3; the one at 0.5 lies below both neighbours and gets 0.
    const std::vector<double> expected = RTest::RunNumpy(R"PY(
from scipy.interpolate import CubicHermiteSpline
# Smooth 2: each point takes the mean secant slope when it lies above the lower neighbour.
px = np.array([0.0, 0.2, 0.5, 0.7, 1.0]); py = np.array([0.2, 0.8, 0.3, 0.9, 0.1])
d = np.zeros(5)
for k in range(1, 4):
    if py[k] - 1e-10 > min(py[k - 1], py[k + 1]):
        d[k] = ((py[k] - py[k - 1]) / (px[k] - px[k - 1]) + (py[k + 1] - py[k]) / (px[k + 1] - px[k])) / 2
emit(CubicHermiteSpline(px, py, d)(data))
# Smooth 1 between a curved "Mode 1" part (end slope dy (1 + c) / dx) and a line.
s = CubicHermiteSpline([0.3, 0.6], [0.6, 0.2], [0.6 * 1.5 / 0.3, 0.7 / 0.4])
line = 0.2 + (data - 0.6) * 0.7 / 0.4
mode1 = lambda t: 0.6 * ((1 - 0.5) * t + 0.5 * t * t)
emit(np.where(data < 0.3, mode1(data / 0.3), np.where(data < 0.6, s(data), line)))
# Two Smooth 1 in a row: the first ends flat, the second starts flat and ends on the last flat part.
a = CubicHermiteSpline([0.3, 0.6], [0.6, 0.2], [3.0, 0.0]); b = CubicHermiteSpline([0.6, 1.0], [0.2, 0.9], [0.0, 0.0])
emit(np.where(data < 0.3, mode1(data / 0.3), np.where(data < 0.6, a(data), b(np.minimum(data, 1.0)))))
)PY",
                                                         xs);
    // Three results of 401 values follow one another; the loop at the end finds them at offsets 0,
    // 401 and 802.
    ASSERT_EQ(expected.size(), 3 * xs.size());

    REnvelope envelope;
    SetPoints(envelope, {{0.0, 0.2}, {0.2, 0.8}, {0.5, 0.3}, {0.7, 0.9}, {1.0, 0.1}});
    for (int32_t i = 0; i < 5; ++i)
        envelope.GetPoint(i).Type = kCurveSmooth2;
    RCurveSegments smooth2;
    envelope.BuildSegments(smooth2, false, true);

    SetPoints(envelope, {{0.0, 0.0}, {0.3, 0.6}, {0.6, 0.2}, {1.0, 0.9}});
    envelope.GetPoint(0).Type = kCurveMode1;
    envelope.GetPoint(0).Curvature = 0.5;
    envelope.GetPoint(1).Type = kCurveSmooth1;
    envelope.GetPoint(2).Type = kCurveMode1;
    RCurveSegments smooth1;
    envelope.BuildSegments(smooth1, false, true);
    envelope.GetPoint(2).Type = kCurveSmooth1;
    RCurveSegments twice;
    envelope.BuildSegments(twice, false, true);

    for (size_t i = 0; i < xs.size(); ++i) {
        ASSERT_NEAR(smooth2.GetValue(xs[i]), expected[i], 1e-12) << "Smooth 2 at " << xs[i];
        ASSERT_NEAR(smooth1.GetValue(xs[i]), expected[xs.size() + i], 1e-9) << "Smooth 1 at " << xs[i];
        ASSERT_NEAR(twice.GetValue(xs[i]), expected[2 * xs.size() + i], 1e-9)
            << "Smooth 1 twice at " << xs[i];
    }
}

// Smoothing zones against a model: the corner of two lines blended by a quadratic Bezier through
// the tangents' crossing (normal smoothing) or by scipy's Hermite cubic (faster smoothing).
TEST(REnvelopeTest, SmoothingZonesBlendTheNeighbouringSegments)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // In the first case half the distances to the neighbours are 0.2 and 0.3. Proportional flags
    // use the smaller for both sides, so 0.6 gives 0.12 each way, a zone from 0.28 to 0.52.
    // Without that flag each side reaches towards its own midpoint: 1.0 and 1.0 give 0.2 to 0.7.
    const struct ZoneCase {
        int32_t point;
        double smoothX1, smoothX2;
        uint8_t flags;
        int32_t smoothingType;
    } cases[] = {
        {1, 0.6, 0.0, kFree, 0},                               // proportional, lock sides
        {1, 1.0, 1.0, REnvelopePoint::kIntegralCurvature, 1},  // from midpoint to midpoint
        {1, 0.3, 0.9, REnvelopePoint::kIntegralCurvature, 0},  // unequal sides
        {0, 0.5, 0.0, REnvelopePoint::kLockSides, 0},          // the first point
        {2, 0.8, 0.0, kFree, 1},                               // the last point
    };
    const std::vector<P> base = {{0.0, 0.0}, {0.4, 1.0}, {1.0, 0.2}};
    std::vector<double> input;
    std::vector<double> xs;
    // Runs from -0.2 to 1.2, so the flat parts outside the points are compared too.
    for (int32_t i = 0; i <= 300; ++i)
        xs.push_back(-0.2 + 1.4 * i / 300.0);
    // Five numbers per case go first, then the positions. The script cuts at data[:25] and
    // reshapes to 5 by 5, so a new case needs those numbers changed there.
    for (const ZoneCase& c : cases)
        input.insert(input.end(),
                     {double(c.point), c.smoothX1, c.smoothX2, double(c.flags), double(c.smoothingType)});
    input.insert(input.end(), xs.begin(), xs.end());
    const std::vector<double> expected = RTest::RunNumpy(R"PY(
from scipy.interpolate import CubicHermiteSpline
px = [0.0, 0.4, 1.0]; py = [0.0, 1.0, 0.2]
cases = data[:25].reshape(5, 5); xs = data[25:]
def base(x):
    return np.interp(x, px, py)
def slope(x):
    return 0.0 if x < 0 or x >= 1 else (2.5 if x < 0.4 else -0.8 / 0.6)
for g, s1, s2, flags, kind in cases:
    g = int(g); flags = int(flags); x = px[g]
    if flags & 8:
        h = min([(x - px[k]) / 2 if k < g else (px[k] - x) / 2 for k in (g - 1, g + 1) if 0 <= k < 3])
        L, R = x - h, x + h
    else:
        L = (px[g - 1] + x) / 2 if g > 0 else None
        R = (x + px[g + 1]) / 2 if g < 2 else None
        L = 2 * x - R if L is None else L
        R = 2 * x - L if R is None else R
    if flags & 4: s2 = s1
    left, right = x - s1 * (x - L), x + s2 * (R - x)
    vL, vR = base(left), base(right)
    sL, sR = slope(left - 1e-12), slope(right)
    w = right - left
    if kind == 1:
        blend = CubicHermiteSpline([left, right], [vL, vR], [sL, sR])
    else:
        a = (vL - vR + w * sR) / (sR - sL)
        xc, yc = left + a, vL + sL * a
        def blend(v):
            lo = np.zeros_like(v); hi = np.ones_like(v)
            for _ in range(100):
                s = (lo + hi) / 2
                below = left * (1 - s)**2 + 2 * xc * s * (1 - s) + right * s * s < v
                lo = np.where(below, s, lo); hi = np.where(below, hi, s)
            s = (lo + hi) / 2
            return vL * (1 - s)**2 + 2 * yc * s * (1 - s) + vR * s * s
    inside = (xs >= left) & (xs < right)
    emit(np.where(inside, blend(np.clip(xs, left, right)), base(xs)))
)PY",
                                                         input);
    ASSERT_EQ(expected.size(), std::size(cases) * xs.size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        const ZoneCase& c = cases[k];
        SCOPED_TRACE("zone case " + std::to_string(k));
        REnvelope envelope;
        SetPoints(envelope, base);
        REnvelopePoint& point = envelope.GetPoint(c.point);
        point.SmoothX1 = c.smoothX1;
        point.SmoothX2 = c.smoothX2;
        point.Flags = c.flags;
        point.SmoothingType = c.smoothingType;
        RCurveSegments segments;
        envelope.BuildSegments(segments, false, true);
        // Three points give two lines and a flat part at each end; the zone is the fifth segment.
        EXPECT_EQ(segments.GetCount(), 5);
        for (size_t i = 0; i < xs.size(); ++i)
            ASSERT_NEAR(segments.GetValue(xs[i]), expected[k * xs.size() + i], 1e-9) << "x " << xs[i];
    }

    // Below 1e-5 no zone is made.
    REnvelope envelope;
    SetPoints(envelope, base);
    envelope.GetPoint(1).SmoothX1 = 0.00001 * 0.99;
    RCurveSegments segments;
    envelope.BuildSegments(segments, false, true);
    EXPECT_EQ(segments.GetCount(), 4);
}

// The audio thread's build: no allocation once the arrays have grown, and never a wait.
TEST(REnvelopeTest, AudioThreadBuildAllocatesNothingAndNeverWaits)
{
    RCriticalSection lock;
    REnvelope envelope;
    envelope.Lock = &lock;
    std::vector<P> points;
    for (int32_t i = 0; i < 32; ++i)
        points.push_back({i / 31.0, 0.5 + 0.4 * std::sin(i * 0.7)});
    SetPoints(envelope, points);
    for (int32_t i = 0; i < 32; ++i) {
        envelope.GetPoint(i).Curvature = (i % 5 - 2) * 0.3;
        envelope.GetPoint(i).SmoothX1 = 0.5;
        envelope.GetPoint(i).Type = i % kCurveTypeCount;
    }
    // A counter below -1 advances to 0, which rebuilds every time; start above that.
    envelope.SetChangeCount(1);
    RCurveSegments segments;
    std::vector<float> block(512);
    ASSERT_TRUE(envelope.TryBuildSegments(segments));
    segments.RenderRamp(block.data(), 0.0, 1.0 / 48000, 512);

    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 8; ++b) {
        // Even rounds change the envelope and must build; odd ones find it unchanged and must not.
        if (b % 2 == 0) {
            envelope.BumpChangeCount();
            EXPECT_TRUE(envelope.TryBuildSegments(segments));
        } else
            EXPECT_FALSE(envelope.TryBuildSegments(segments));
        segments.RenderRamp(block.data(), b * 512.0 / 48000, 1.0 / 48000, 512);
    }
    EXPECT_EQ(counter.Allocations(), 0);

    // With a change pending, the refusal below can only come from the held lock; once the holder
    // is gone, the same call builds it.
    envelope.BumpChangeCount();
    const int32_t built = segments.BuiltChangeCount;
    {
        RTest::RLockHolder editor(lock);
        EXPECT_FALSE(envelope.TryBuildSegments(segments));
        EXPECT_EQ(segments.BuiltChangeCount, built);
    }
    EXPECT_TRUE(envelope.TryBuildSegments(segments));
}

// The build that stays in the room the segments have: an envelope that outgrew it keeps the old
// segments, allocating nothing, and is built once its owner has made the room.
TEST(REnvelopeTest, ABuildInRoomKeepsTheOldSegmentsUntilThereIsRoom)
{
    REnvelope envelope;
    std::vector<P> large;
    // The Y values alternate, so the point at 8/32 has 0 and the one at 9/32 has 1; the checks at
    // the end rely on it.
    for (int32_t i = 0; i < 33; ++i)
        large.push_back({i / 32.0, static_cast<double>(i % 2)});
    SetPoints(envelope, {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}});
    envelope.Update();
    RCurveSegments segments;
    {
        // Three points fit the arrays' inline room, also before they ever held anything.
        RTest::RAllocationCounter counter;
        EXPECT_TRUE(envelope.TryBuildSegmentsInRoom(segments));
        EXPECT_EQ(counter.Allocations(), 0);
    }
    const int32_t built = segments.BuiltChangeCount;
    SetPoints(envelope, large);
    envelope.Update();
    {
        RTest::RAllocationCounter counter;
        EXPECT_FALSE(envelope.TryBuildSegmentsInRoom(segments));
        // The second refusal shows that the first did not mark the envelope as built.
        EXPECT_FALSE(envelope.TryBuildSegmentsInRoom(segments));
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(segments.BuiltChangeCount, built);
    // Halfway up the old line from 0 at X 0 to 1 at X 0.5; the new envelope would give 0.
    EXPECT_EQ(segments.GetValue(0.25), 0.5);

    // Takes the number of points, not of segments: 33 points give 34 segments. Making room may
    // allocate, so it comes before the counter starts.
    segments.Reserve(envelope.GetPointCount());
    RTest::RAllocationCounter counter;
    EXPECT_TRUE(envelope.TryBuildSegmentsInRoom(segments));
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(segments.GetCount(), 34);
    EXPECT_EQ(segments.GetValue(0.25), 0.0);
    EXPECT_EQ(segments.GetValue(9.0 / 32.0), 1.0);
}
