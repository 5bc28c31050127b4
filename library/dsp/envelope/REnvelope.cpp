/*
 * Holds an editable curve as a list of point objects and turns it into segments that can be
 * evaluated at any x. Edits change the points, and a change counter tells a segment set whether it
 * is out of date; several edits leave the counter alone, so Update has to follow them. The build
 * methods take the optional lock and end in BuildLocked, which copies the points, lays the linked
 * values over the copies and appends one segment per pair. Smooth fits and then the blending zones
 * round the points are worked out in later passes, since they need the neighbouring segments to
 * exist.
 */
#include "dsp/envelope/REnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"

int32_t DrawEnvelopeChangeCount()
{
    // A draw of 0 is possible. BuildLocked does not accept 0 as current, so such an envelope is
    // rebuilt on every build until its counter moves.
    return static_cast<int32_t>(RRandom48::Next() % 4294967295u);
}

REnvelope::REnvelope() : ChangeCount(DrawEnvelopeChangeCount()) {}

// The copy shares the lock pointer and takes over the change count. Equal counts do no harm,
// because BuildLocked also compares the address of the envelope the segments were built from.
// SparePoints is not carried over.
REnvelope::REnvelope(const REnvelope& other)
    : Points(other.Points), ChangeCount(other.GetChangeCount()), Lock(other.Lock)
{
    CopySettingsFrom(other);
    Assignable = other.Assignable;
    EnvelopeFlags = other.EnvelopeFlags;
}

REnvelope::~REnvelope() = default;

// Leaves out the points, the flags, the lock, Assignable and the counter, which the callers treat
// differently from one another.
void REnvelope::CopySettingsFrom(const REnvelope& other)
{
    std::copy(std::begin(other.LinkedPoints), std::end(other.LinkedPoints), std::begin(LinkedPoints));
    MinX = other.MinX;
    MaxX = other.MaxX;
    MinY = other.MinY;
    MaxY = other.MaxY;
    DefaultY = other.DefaultY;
    OverrideUnitsX = other.OverrideUnitsX;
    OverrideUnitsY = other.OverrideUnitsY;
    SnapToGridX = other.SnapToGridX;
    SnapToGridY = other.SnapToGridY;
    DrawingMode = other.DrawingMode;
}

REnvelope& REnvelope::CopyFrom(const REnvelope& other)
{
    if (this == &other)
        return *this;
    Points.AssignCopies(other.Points);
    CopySettingsFrom(other);
    // Flags outside this mask are dropped, unlike in the copy constructor, which takes them all.
    // The lock is not assigned either, so this envelope keeps its own.
    EnvelopeFlags = other.EnvelopeFlags & (kReserved | kRangesStored | kLinkedViaParameters);
    Assignable = true;
    // A newly drawn count, not the source's, marks segments built from the former points as out of
    // date.
    SetChangeCount(DrawEnvelopeChangeCount());
    return *this;
}

// Writes the source points into the objects already in the list, so pointers to them stay valid
// and the list keeps its size. With unequal counts it returns false and has changed nothing.
bool REnvelope::CopyFromInPlace(const REnvelope& other)
{
    if (this == &other)
        return true;
    if (Points.GetCount() != other.Points.GetCount())
        return false;
    for (int32_t i = 0; i < Points.GetCount(); ++i)
        *Points[i] = *other.Points[i];
    CopySettingsFrom(other);
    EnvelopeFlags = other.EnvelopeFlags & (kReserved | kRangesStored | kLinkedViaParameters);
    Assignable = true;
    SetChangeCount(DrawEnvelopeChangeCount());
    return true;
}

// The envelope takes ownership: RemovePoint deletes its points, so the object must come from new.
// The point goes to the end without sorting, clamping or a counter bump; Update does these
// afterwards.
void REnvelope::AddPoint(REnvelopePoint* point)
{
    Points.Add(point);
}

void REnvelope::DeletePoints()
{
    Points.DeleteAll();
}

void REnvelope::ResetToLine(double startY, double endY)
{
    // Two points are made afresh in the objects already there, so a line reset of a line (an
    // equalizer band's default gain shape written from the audio thread) allocates nothing.
    const bool reuse = Points.GetCount() == 2;
    if (!reuse)
        DeletePoints();
    // Bumped before and after the edit. Segments built while it is under way carry the count in
    // between, and the second bump makes them stale.
    BumpChangeCount();
    int32_t index = 0;
    for (const auto& [x, y] : {std::pair{MinX, startY}, std::pair{MaxX, endY}}) {
        REnvelopePoint fresh(x, y, 0.0);
        // Both ends are fixed in X, so ConstrainPoints does not let a neighbour push them off the
        // range limits. In the reuse case the whole object is overwritten, so a former type or
        // curvature is gone too.
        fresh.Flags = REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX;
        if (reuse)
            *Points[index++] = fresh;
        else
            AddPoint(new REnvelopePoint(fresh));
    }
    RefreshLinkedPoints();
    BumpChangeCount();
}

// Gives the same line as ResetToLine but moves surplus points to SparePoints instead of deleting
// them, and takes missing ones from there. It returns false, with nothing changed, when the spare
// list lacks the room or the points. With 5 points and no spares, the lists are swapped, two
// points come back and 3 stay spare.
bool REnvelope::ResetToLineKeepingPoints(double startY, double endY)
{
    const int32_t count = Points.GetCount();
    const int32_t spare = SparePoints.GetCount();
    if (count > 2) {
        if (spare == 0) {
            // The whole list, storage and all, becomes the spare one; two of its points return.
            Points.Swap(SparePoints);
        } else if (SparePoints.GetCapacity() - spare >= count - 2) {
            // Only the pointers from the third on move over. The capacity test above means that
            // these additions fit in the room the spare list has.
            for (int32_t i = 2; i < count; ++i)
                SparePoints.Add(Points[i]);
            Points.SetCount(2);
        } else {
            return false;
        }
    } else if (count < 2 && spare < 2 - count) {
        return false;
    }
    // Up to two points from the spare list: the point list's room (inline for two) takes them.
    while (Points.GetCount() < 2) {
        const int32_t last = SparePoints.GetCount() - 1;
        // The last spare is taken first, so cutting the count by one is enough to remove it from
        // the spare list and no other entry moves.
        Points.Add(SparePoints[last]);
        SparePoints.SetCount(last);
    }
    BumpChangeCount();
    int32_t index = 0;
    for (const auto& [x, y] : {std::pair{MinX, startY}, std::pair{MaxX, endY}}) {
        REnvelopePoint fresh(x, y, 0.0);
        fresh.Flags = REnvelopePoint::kDefaultFlags | REnvelopePoint::kFixedX;
        *Points[index++] = fresh;
    }
    RefreshLinkedPoints();
    BumpChangeCount();
    return true;
}

void REnvelope::SortPoints()
{
    SortEnvelopePoints(
        Points.Data(), Points.GetCount(), [](const REnvelopePoint* p) { return p->X; },
        [](const REnvelopePoint* p) { return p->Flags; });
}

namespace {

// Either flag is enough. It exempts a point from the pushing in ConstrainPoints only: the clamp to
// the ranges still applies, and a free point may still change index with it.
bool StaysInPlace(const REnvelopePoint& point)
{
    return (point.Flags & (REnvelopePoint::kFixedX | REnvelopePoint::kLocked)) != 0;
}

// A checksum of the X positions in their order, to tell whether the points moved.
uint64_t ChecksumX(const RSmallPointerArray<REnvelopePoint>& points)
{
    uint64_t h = 0;
    for (const REnvelopePoint* point : points) {
        uint64_t bits;
        std::memcpy(&bits, &point->X, sizeof bits);
        // The running value goes into each step, so the same positions in another order give
        // another result. Unsigned arithmetic makes the wrap below zero well defined.
        h = (h - 4886718345ull) ^ bits;
    }
    return h;
}

}  // namespace

// Clamps all points to the ranges, then pushes free points forwards, then backwards, and sorts if
// the clamped list was out of order. Both passes are needed: a free point at 0.8 before a fixed
// one at 0.5 is untouched by the forward pass, and the backward pass sets it to 0.5 - 1e-10.
void REnvelope::ConstrainPoints()
{
    const int32_t count = Points.GetCount();
    const bool linked = (EnvelopeFlags & kPointsLinked) != 0 && count > 0;
    const uint64_t before = linked ? ChecksumX(Points) : 0;

    bool outOfOrder = false;
    double previousX = MinX;
    for (REnvelopePoint* point : Points) {
        point->X = std::max(std::min(point->X, MaxX), MinX);
        point->Y = std::max(std::min(point->Y, MaxY), MinY);
        if (point->X < previousX)
            outOfOrder = true;
        previousX = point->X;
    }
    // A free point dragged past a neighbour pushes it along; fixed and locked points stay, with
    // their free neighbours 1e-10 away. A free point that this would push out of the range (one
    // behind a fixed end point, or before a fixed start point) changes places with that point.
    for (int32_t i = 1; i < count; ++i) {
        REnvelopePoint& point = *Points[i];
        const REnvelopePoint& before = *Points[i - 1];
        if (StaysInPlace(point))
            continue;
        // Between two free points the gap is 0, so they may share an X and form a step.
        const double gap = StaysInPlace(before) ? 1e-10 : 0.0;
        point.X = std::max(point.X, before.X + gap);
        // With MaxX 1 and a fixed end at 1, a free point behind it would land on 1 + 1e-10. It
        // gets 1 - 1e-10 instead and the pointers are swapped. The references name the objects,
        // not the slots, so the swap does not disturb them.
        if (point.X > MaxX) {
            point.X = std::max(before.X - gap, MinX);
            std::swap(Points[i - 1], Points[i]);
        }
    }
    for (int32_t i = count - 2; i >= 0; --i) {
        REnvelopePoint& point = *Points[i];
        const REnvelopePoint& after = *Points[i + 1];
        if (StaysInPlace(point))
            continue;
        const double gap = StaysInPlace(after) ? 1e-10 : 0.0;
        point.X = std::min(point.X, after.X - gap);
        if (point.X < MinX) {
            point.X = std::min(after.X + gap, MaxX);
            std::swap(Points[i], Points[i + 1]);
        }
    }
    // The pushes do not move fixed or locked points, so two of those in the wrong order are put
    // right only by this sort.
    if (outOfOrder)
        SortPoints();
    // Only X enters the checksum, so a clamp of Y alone does not refresh the linked copies here.
    // Update refreshes them in any case.
    if (linked && ChecksumX(Points) != before)
        RefreshLinkedPoints();
}

// To be called after edits that do not bump the counter themselves, such as AddPoint, RemovePoint
// or NormalizeY. The points are constrained first so that the linked copies take the final values.
void REnvelope::Update()
{
    ConstrainPoints();
    RefreshLinkedPoints();
    BumpChangeCount();
}

// Copies at most kLinkedPointCount points. Entries past the current count keep their old contents;
// BuildLocked reads no further than the same minimum.
void REnvelope::RefreshLinkedPoints()
{
    const int32_t count = std::min(Points.GetCount(), kLinkedPointCount);
    for (int32_t i = 0; i < count; ++i)
        LinkedPoints[i] = *Points[i];
}

void REnvelope::BumpChangeCount()
{
    // Editors may bump while the audio thread builds: one atomic step, relaxed.
    int32_t current = ChangeCount.load(std::memory_order_relaxed);
    // Counts up from -1 and above; a lower value and INT32_MAX go to 0, which also avoids signed
    // overflow. So 7 becomes 8 and -5 becomes 0. A failed exchange reloads current, and next is
    // worked out again from it.
    int32_t next;
    do
        next = current >= -1 && current != INT32_MAX ? current + 1 : 0;
    while (!ChangeCount.compare_exchange_weak(current, next, std::memory_order_relaxed));
}

// Stretches the Y values to fill MinY to MaxY. With values from 2 to 4 and a range of 0 to 1 the
// scale is 0.5, and 3 becomes 0.5. When keepFirst is set, the first point still counts towards the
// extremes but is not rewritten.
void REnvelope::NormalizeY(bool keepFirst)
{
    const int32_t count = Points.GetCount();
    if (count < 2)
        return;
    double lo = Points[0]->Y;
    double hi = lo;
    for (const REnvelopePoint* point : Points) {
        lo = std::min(lo, point->Y);
        hi = std::max(hi, point->Y);
    }
    // A flat curve is left alone, as the division below would be by nearly zero. The negated form
    // also stops on NaN.
    if (!(hi - 1e-10 > lo))
        return;
    const double scale = (MaxY - MinY) / (hi - lo);
    for (int32_t i = keepFirst ? 1 : 0; i < count; ++i)
        Points[i]->Y = (Points[i]->Y - lo) * scale + MinY;
}

// With keepObject the caller takes over the object, otherwise it is deleted here. A bad index
// throws before anything changes.
void REnvelope::RemovePoint(int32_t index, bool keepObject, bool shrink)
{
    if (index < 0 || index >= Points.GetCount())
        throw RException(RString(), RString("Index out of range."), kExceptionGeneral);
    if (!keepObject)
        delete Points[index];
    Points.RemoveAt(index, shrink);
}

void REnvelope::RemovePointsOutsideRanges()
{
    for (int32_t i = 0; i < Points.GetCount();) {
        const REnvelopePoint& p = *Points[i];
        // After a removal the next point slides into index i, so i advances only when the point
        // stays. The reference p is dead from then on.
        if (p.X < MinX - 1e-10 || p.X > MaxX + 1e-10 || p.Y < MinY - 1e-10 || p.Y > MaxY + 1e-10)
            RemovePoint(i, false, true);
        else
            ++i;
    }
}

// Compares neighbours only, so equal points must be adjacent. A run of them shrinks to its first.
// A step, with equal X but different Y, is kept.
void REnvelope::RemoveDuplicatePoints()
{
    for (int32_t i = 1; i < Points.GetCount();) {
        const REnvelopePoint& p = *Points[i];
        const REnvelopePoint& before = *Points[i - 1];
        if (std::fabs(p.X - before.X) < 1e-10 && std::fabs(p.Y - before.Y) < 1e-10)
            RemovePoint(i, false, true);
        else
            ++i;
    }
}

int32_t REnvelope::CountSelectedPoints() const
{
    int32_t selected = 0;
    for (const REnvelopePoint* point : Points)
        selected += (point->Flags & REnvelopePoint::kSelected) != 0 ? 1 : 0;
    return selected;
}

void REnvelope::SelectAll()
{
    for (REnvelopePoint* point : Points)
        point->Flags |= REnvelopePoint::kSelected;
}

void REnvelope::DeselectAll()
{
    for (REnvelopePoint* point : Points)
        point->Flags &= static_cast<uint8_t>(~REnvelopePoint::kSelected);
}

void REnvelope::RemoveSelectedPoints()
{
    // Runs backwards so that a removal shifts only points already visited. Selected points fixed
    // in X or Y stay.
    for (int32_t i = Points.GetCount() - 1; i >= 0; --i) {
        const uint8_t flags = Points[i]->Flags;
        if ((flags & REnvelopePoint::kSelected) != 0 &&
            (flags & (REnvelopePoint::kFixedX | REnvelopePoint::kFixedY)) == 0)
            RemovePoint(i, false, true);
    }
}

// An empty envelope counts as constant for any value. The negated comparison makes a NaN height
// count as different.
bool REnvelope::IsConstant(double value) const
{
    for (const REnvelopePoint* point : Points)
        if (!(std::fabs(point->Y - value) <= 1e-10))
            return false;
    return true;
}

// Returns -1 before the first point, the point count from the last point on, and otherwise the
// index of the point at or before x. With points at 0, 0.5 and 1, x = 0.5 gives 1 and x = 1 gives
// 3. Among points sharing an X the last one wins.
int32_t REnvelope::GetSegmentIndex(double x) const
{
    const int32_t count = Points.GetCount();
    if (count == 0)
        return 0;
    if (x < Points[0]->X)
        return -1;
    if (x >= Points[count - 1]->X)
        return count;
    int32_t index = 0;
    while (index + 1 < count && Points[index + 1]->X <= x)
        ++index;
    return index;
}

// The member pointer lets one body serve both axes; min and max refer to the envelope's own
// limits. Nothing is clamped or sorted, so without alsoRange points may lie outside the range
// until ConstrainPoints runs.
void REnvelope::ScaleAxis(double REnvelopePoint::*coordinate, double& min, double& max, double factor,
                          bool alsoRange)
{
    for (REnvelopePoint* point : Points)
        point->*coordinate *= factor;
    if (alsoRange) {
        min *= factor;
        max *= factor;
    }
    RefreshLinkedPoints();
    BumpChangeCount();
}

void REnvelope::ScaleX(double factor, bool alsoRange)
{
    ScaleAxis(&REnvelopePoint::X, MinX, MaxX, factor, alsoRange);
}

void REnvelope::ScaleY(double factor, bool alsoRange)
{
    ScaleAxis(&REnvelopePoint::Y, MinY, MaxY, factor, alsoRange);
}

void REnvelope::Offset(double dx, double dy, bool alsoRanges)
{
    for (REnvelopePoint* point : Points) {
        point->X += dx;
        point->Y += dy;
    }
    if (alsoRanges) {
        MinX += dx;
        MaxX += dx;
        MinY += dy;
        MaxY += dy;
    }
    RefreshLinkedPoints();
    BumpChangeCount();
}

// Builds a complete segment set for a single lookup, under the lock. For many lookups, keep one
// RCurveSegments and call BuildSegments, which skips the work while the counter stands still.
double REnvelope::GetValueAt(double x)
{
    RCurveSegments segments;
    BuildSegments(segments, false, false);
    return segments.GetValue(x);
}

// Returns true if the segments were rebuilt and false if they were already current.
bool REnvelope::BuildSegments(RCurveSegments& segments, bool useStoredPoints, bool force)
{
    RLockGuard guard(Lock, true, false);
    return BuildLocked(segments, useStoredPoints, force);
}

bool REnvelope::TryBuildSegments(RCurveSegments& segments, bool useStoredPoints)
{
    return TryBuild(segments, useStoredPoints, true);
}

bool REnvelope::TryBuildSegmentsInRoom(RCurveSegments& segments)
{
    return TryBuild(segments, false, false);
}

// False can mean three things: the lock was not obtained, the segments were current, or there was
// no room and mayGrow was off. In all of them the earlier segments remain usable as they were.
bool REnvelope::TryBuild(RCurveSegments& segments, bool useStoredPoints, bool mayGrow)
{
    if (Lock == nullptr)
        return BuildLocked(segments, useStoredPoints, false, mayGrow);
    if (!Lock->Lock(false, false, false))
        return false;
    // Unlocks in a destructor because BuildLocked can throw on an invalid point type.
    struct Release {
        RLock* lock;
        ~Release() { lock->Unlock(false); }
    } release{Lock};
    return BuildLocked(segments, useStoredPoints, false, mayGrow);
}

namespace {

constexpr double kEndless = 1.7e308;
constexpr double kPendingFit = -1.7e308;  // EndX of a slot whose smooth fit is still to come
constexpr double kPi = 3.141592653589793;

// Appends the one segment between the points p and q (q.X - p.X above 1e-8).
void AddPairSegment(RCurveSegments& segments, const REnvelopePoint& p, const REnvelopePoint& q,
                    int32_t leftIndex)
{
    const double x0 = p.X, y0 = p.Y, x1 = q.X, y1 = q.Y;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double c = p.Curvature;
    if (p.Type >= kCurveStairs && p.Type <= kCurveSines) {
        const double n = p.GetPeriodCount();
        switch (p.Type) {
            case kCurveStairs:
                if (n <= 1.0)
                    segments.Add<RCurveSegmentConstant>(x1, y0);
                else
                    segments.Add<RCurveSegmentStairs>(x0, y0, x1, y1, n);
                return;
            case kCurvePulses:
                // Only the sign of the curvature matters for the periodic shapes: here a positive
                // one swaps the two heights, while for the others a negative one does. The last
                // argument is half a period, 0.125 for dx = 1 and n = 4.
                if (c <= 1e-10)
                    segments.Add<RCurveSegmentPulses>(x1, x0, y0, y1, dx / (2.0 * n));
                else
                    segments.Add<RCurveSegmentPulses>(x1, x0, y1, y0, dx / (2.0 * n));
                return;
            case kCurveSaw:
            case kCurveTriangles: {
                const bool rising = c >= -1e-10;
                const double base = rising ? y0 : y1;
                const double height = rising ? dy : y0 - y1;
                if (p.Type == kCurveSaw)
                    segments.Add<RCurveSegmentSaw>(x1, x0, base, height, n / dx);
                else
                    segments.Add<RCurveSegmentTriangles>(x1, x0, base, height, (n - 0.5) / dx);
                return;
            }
            default:
                segments.Add<RCurveSegmentSines>(x1, x0, (y0 + y1) / 2.0,
                                                 c >= -1e-10 ? dy / 2.0 : (y0 - y1) / 2.0,
                                                 (2.0 * kPi * n - kPi) / dx);
                return;
        }
    }
    if (p.Type < 0 || p.Type >= kCurveTypeCount)
        throw RException(RString(), RString("Invalid control point type."), kExceptionGeneral);
    const uint8_t typeFlags = GetCurveTypeInfo(p.Type).Flags;
    // Types that use no curvature get a smooth fit. This comes before the test for equal heights,
    // as the slopes at the ends can bend such a curve even between equal heights.
    if ((typeFlags & (RCurveTypeInfo::kUsesCurvatureX | RCurveTypeInfo::kUsesCurvature)) == 0) {
        RSmoothFit fit;
        fit.Slot = segments.GetCount();
        fit.Type = p.Type;
        const int32_t last = segments.Points.GetCount() - 1;
        // At either end of the list the index is clamped, so the outer neighbour is the pair's own
        // point.
        const REnvelopePoint& before = segments.Points[std::max(leftIndex - 1, 0)];
        const REnvelopePoint& after = segments.Points[std::min(leftIndex + 2, last)];
        fit.Points[0] = {before.X, before.Y};
        fit.Points[1] = {x0, y0};
        fit.Points[2] = {x1, y1};
        fit.Points[3] = {after.X, after.Y};
        segments.SmoothFits.Add(fit);
        // The placeholder holds the slot, so that the segment after point k keeps index k + 1
        // while the rest is appended.
        segments.Add<RCurveSegmentConstant>(kPendingFit, 0.0);
        return;
    }
    if (std::fabs(dy) < 1e-10) {
        segments.Add<RCurveSegmentConstant>(x1, y0);
        return;
    }
    const bool curved =
        ((typeFlags & RCurveTypeInfo::kUsesCurvatureX) != 0 && std::fabs(p.CurvatureX) >= 1e-10) ||
        ((typeFlags & RCurveTypeInfo::kUsesCurvature) != 0 && std::fabs(c) >= 1e-10);
    if (!curved) {
        // Stored as intercept and slope: from (1, 2) to (3, 6) the slope is 2 and the intercept 0.
        const double slope = dy / dx;
        segments.Add<RCurveSegmentLinear>(x1, y0 - slope * x0, slope);
        return;
    }
    switch (p.Type) {
        case kCurveMode1:
            segments.Add<RCurveSegmentMode1>(x0, y0, x1, y1, c);
            break;
        case kCurveMode2:
            segments.Add<RCurveSegmentMode2>(x0, y0, x1, y1, c);
            break;
        case kCurveMode3:
            segments.Add<RCurveSegmentMode3>(x0, y0, x1, y1, c);
            break;
        case kCurveFree1: {
            // The curvatures place a control point within the pair's box. CurvatureX from -1 to 1
            // runs from x0 to x1, and c likewise from y0 to y1. With x0 = 0, dx = 2 and CurvatureX
            // = 0.5, xc is 1.5; both at 0 would give the midpoint, a straight line.
            const double f = (c + 1.0) * dy;
            const double xc = x0 + (p.CurvatureX * 0.5 + 0.5) * dx;
            segments.Add<RCurveSegmentFree1>(x0, y0, xc, y0 + f / 2.0, x1, y1);
            break;
        }
        case kCurveDouble1:
            segments.Add<RCurveSegmentDouble1>(x0, y0, x1, y1, c);
            break;
        default:
            segments.Add<RCurveSegmentDouble2>(x0, y0, x1, y1, c);
            break;
    }
}

// The end slope of a "Smooth 2" fit at b, between its neighbours a and c: the mean secant slope
// when b lies above the lower of its neighbours, else flat.
double SmoothTwoSlope(const RCurvePoint& a, const RCurvePoint& b, const RCurvePoint& c)
{
    // The width tests prevent a division by nearly zero. For (0, 0), (1, 2), (2, 3) the secants 2
    // and 1 give 1.5; a b lower than both neighbours gives 0.
    if (std::fabs(a.x - b.x) >= 1e-6 && std::fabs(b.x - c.x) >= 1e-6 && b.y - 1e-10 > std::min(a.y, c.y))
        return ((b.y - a.y) / (b.x - a.x) + (c.y - b.y) / (c.x - b.x)) / 2.0;
    return 0.0;
}

// Needs the opening and closing constants in place, since it reads the slots on both sides of a
// fit. It must run before InsertSmoothingZones, whose insertions would shift the recorded slots.
void FitSmoothSegments(RCurveSegments& segments)
{
    for (const RSmoothFit& fit : segments.SmoothFits) {
        const RCurvePoint& a = fit.Points[1];
        const RCurvePoint& b = fit.Points[2];
        double s0;
        double s1;
        if (fit.Type == kCurveSmooth1) {
            // Fits run in order of X, so the segment before is final; one after that is still
            // pending counts as flat.
            s0 = segments[fit.Slot - 1].SlopeLeft(a.x);
            const RCurveSegment& next = segments[fit.Slot + 1];
            s1 = next.EndX == kPendingFit ? 0.0 : next.SlopeRight(b.x);
        } else {
            // At the first and last pair the neighbour is the point itself: a flat outer end.
            s0 = SmoothTwoSlope(fit.Points[0], a, b);
            s1 = SmoothTwoSlope(a, b, fit.Points[3]);
        }
        segments.Replace<RCurveSegmentSmooth>(fit.Slot, a.x, a.y, s0, b.x, b.y, s1);
    }
}

// Inserts the blending segments round the points with a smoothing width, from the last point to
// the first, and finds where the curve's zero tail begins.
void InsertSmoothingZones(RCurveSegments& segments)
{
    const int32_t count = segments.Points.GetCount();
    segments.ZeroFrom = kEndless;
    bool zeroRun = true;
    // Point g lies between segments g and g + 1. Going backwards, an insertion at g + 1 moves only
    // segments behind it, so the indices for the points still to come hold.
    for (int32_t g = count - 1; g >= 0; --g) {
        const REnvelopePoint& point = segments.Points[g];
        const double x = point.X;
        // The zero run is followed before the steps are skipped, so that a non-zero point at a
        // step still ends it.
        if (zeroRun && std::fabs(point.Y) < 1e-10)
            segments.ZeroFrom = x;
        else
            zeroRun = false;
        if ((g + 1 < count && std::fabs(segments.Points[g + 1].X - x) <= 1e-8) ||
            (g > 0 && std::fabs(x - segments.Points[g - 1].X) <= 1e-8))
            continue;
        if (std::fabs(point.SmoothX2) < 1e-5 && std::fabs(point.SmoothX1) < 1e-5)
            continue;
        double left;
        double right;
        segments.ComputeSmoothingZone(g, left, right);
        const double width = right - left;
        if (!(width > 0.0))
            continue;
        const double vL = segments[g].Value(left);
        const double vR = segments[g + 1].Value(right);
        if (std::fabs(vL - vR) < 1e-10 && std::fabs(vL - point.Y) < 1e-10)
            continue;
        const double sL = segments[g].SlopeLeft(left);
        const double sR = segments[g + 1].SlopeRight(right);
        if (point.SmoothingType == 0) {
            // Distance from left at which the tangents of the two sides meet. With vL = vR = 0,
            // slopes 1 and -1 and width 2 it is 1, and the control point lies 1 above left.
            // Parallel tangents, or a meeting point outside the zone, fall through to the smooth
            // segment.
            const double a = std::fabs(sL - sR) >= 1e-10 ? (vL - vR + width * sR) / (sR - sL) : kEndless;
            if (a >= 1e-10 && a <= width - 1e-10)
                segments.Insert<RCurveSegmentFree1>(g + 1, left, vL, left + a, vL + sL * a, right, vR);
            else
                segments.Insert<RCurveSegmentSmooth>(g + 1, left, vL, sL, right, vR, sR);
        } else if (point.SmoothingType == 1)
            segments.Insert<RCurveSegmentSmooth>(g + 1, left, vL, sL, right, vR, sR);
        // Cut only now, after the values and slopes at left were read from this segment.
        segments[g].EndX = left;
        if (zeroRun && std::fabs(vR) < 1e-10)
            segments.ZeroFrom = right;
        else if (std::fabs(vR) >= 1e-10)
            zeroRun = false;
    }
}

}  // namespace

// The caller must hold the lock if there is one. Returns true only after a complete rebuild.
bool REnvelope::BuildLocked(RCurveSegments& segments, bool useStoredPoints, bool force, bool mayGrow)
{
    // These four are set even when the call then returns false.
    segments.CurrentIndex = 0;
    segments.LastX = MinX;
    segments.MinX = MinX;
    segments.MaxX = MaxX;
    // Read before the points are copied: if an editor bumps the counter meanwhile, the older count
    // is recorded and the next call builds again.
    const int32_t changeCount = GetChangeCount();
    // useStoredPoints is not part of this test, so a caller that switches it on the same segment
    // set needs force.
    if (!force && changeCount != 0 && changeCount == segments.BuiltChangeCount &&
        segments.BuiltEnvelope == this)
        return false;
    // Refused before anything is touched: the old segments stay whole, and still count as built
    // from what they were built from, so the next call tries again.
    if (!mayGrow && !segments.HasRoomFor(Points.GetCount()))
        return false;
    // The counter is recorded once the build has succeeded: a build that fails on a bad type is
    // retried (and fails again) rather than leaving half-built segments taken for current.
    segments.BuiltEnvelope = nullptr;
    segments.ZeroFrom = kEndless;
    segments.Segments.SetCount(0);
    segments.SmoothFits.SetCount(0);
    segments.Points.SetCount(0);
    const int32_t count = Points.GetCount();
    // The arrays only grow, so a rebuild of an envelope no larger than before allocates nothing.
    if (segments.SmoothFits.GetCapacity() < 2 * count)
        segments.SmoothFits.Resize(2 * count);
    if (count < 2) {
        // With no points the curve is the middle of the Y range, with one point its height
        // everywhere.
        segments.Add<RCurveSegmentConstant>(kEndless, count == 0 ? (MinY + MaxY) / 2.0 : Points[0]->Y);
        segments.BuiltChangeCount = changeCount;
        segments.BuiltEnvelope = this;
        return true;
    }

    for (const REnvelopePoint* point : Points)
        segments.Points.Add(*point);
    // Linked values replace position, curvature and smoothing widths in the copies only. Type,
    // CurvatureX and flags still come from the stored points, which are not altered.
    if (!useStoredPoints && (EnvelopeFlags & kPointsLinked) != 0) {
        const int32_t linked = std::min(count, kLinkedPointCount);
        // A linked value may have moved past the first point that has no linked copy; the loop
        // below checks only the linked ones.
        bool outOfOrder = count > linked && segments.Points[linked].X < LinkedPoints[linked - 1].X;
        for (int32_t i = 0; i < linked; ++i) {
            REnvelopePoint& point = segments.Points[i];
            const REnvelopePoint& source = LinkedPoints[i];
            point.X = source.X;
            point.Y = source.Y;
            point.Curvature = source.Curvature;
            point.SmoothX1 = source.SmoothX1;
            point.SmoothX2 = source.SmoothX2;
            if (i > 0 && point.X < segments.Points[i - 1].X)
                outOfOrder = true;
        }
        if (outOfOrder)
            segments.SortPoints();
    }

    const REnvelopePoint& first = segments.Points[0];
    segments.Add<RCurveSegmentConstant>(first.X, first.Y);
    for (int32_t i = 1; i < count; ++i) {
        const REnvelopePoint& p = segments.Points[i - 1];
        const REnvelopePoint& q = segments.Points[i];
        // Points this close form a step. A constant avoids dividing by a tiny dx and still adds
        // one segment for the pair, which the index arithmetic of the later passes relies on.
        if (std::fabs(q.X - p.X) <= 1e-8)
            segments.Add<RCurveSegmentConstant>(q.X, p.Y);
        else
            AddPairSegment(segments, p, q, i - 1);
    }
    segments.Add<RCurveSegmentConstant>(kEndless, segments.Points[count - 1].Y);
    FitSmoothSegments(segments);
    InsertSmoothingZones(segments);
    segments.BuiltChangeCount = changeCount;
    segments.BuiltEnvelope = this;
    return true;
}
