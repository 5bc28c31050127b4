#pragma once

// REnvelope: the framework's curve. An ordered list of control points inside an X and a Y range,
// the editing settings that belong to the curve, and a change counter. Modulator and generator
// shapes, parameter-link shapes, dynamics and equalizer curves and the sequencer's sequences are
// all envelopes; owners embed one by value.
//
// The audio path never reads the points: it turns the envelope into RCurveSegments with
// BuildSegments, which rebuilds only when the change counter or the envelope's identity moved.
//
// Threads: the owner installs `Lock`, the one guard of the envelope. Editors change the points
// under it and call Update (or BumpChangeCount after releasing it); Store and BuildSegments take it
// themselves; every other operation assumes the caller holds it when the envelope is shared.
// ChangeCount is atomic (relaxed) because editors advance it after releasing the lock.

#include <atomic>
#include <cstdint>

#include "core/REvent.h"
#include "core/RInlineArray.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/envelope/REnvelopePoint.h"

class RLock;
struct RStorer;

// The payload of REnvelope::OnChange.
struct REnvelopeChange : REventPayload {
    const void* Sender = nullptr;  // the object that made the change (a graph layer, a menu)
    int64_t Reserved = 0;
    int32_t PointIndex = -1;  // the one point that changed, or -1 for several or all
};

class REnvelope {
public:
    // EnvelopeFlags bits.
    static constexpr uint8_t kPointsLinked = 0x01;  // LinkedPoints carry parameter values
    static constexpr uint8_t kReserved = 0x02;      // no effect; kept by copies
    static constexpr uint8_t kRangesStored = 0x04;  // Store saves and loads the ranges
    static constexpr uint8_t kLinkedViaParameters = 0x08;
    static constexpr uint8_t kDefaultEnvelopeFlags = kReserved | kLinkedViaParameters;
    static constexpr int32_t kLinkedPointCount = 32;

    // No points, ranges 0 to 1, a random change counter.
    REnvelope();
    // Copies everything but the subscribers of OnChange (new point objects).
    REnvelope(const REnvelope& other);
    REnvelope& operator=(const REnvelope& other) { return CopyFrom(other); }
    ~REnvelope();

    // Assignment: the points, ranges, settings and LinkedPoints; clears PointsLinked, sets
    // Assignable and draws a new counter. Lock and the subscribers stay this envelope's.
    REnvelope& CopyFrom(const REnvelope& other);
    // CopyFrom into the point objects this envelope already has, allocating nothing: only when
    // both have as many points (false, and nothing changed, otherwise).
    bool CopyFromInPlace(const REnvelope& other);

    // Replaces the points by (MinX, startY) and (MaxX, endY), both fixed in X (flags 0x8D).
    void ResetToLine(double startY, double endY);
    // The same without allocating or freeing (the audio thread's reset): the point objects a
    // line does not need, and the storage that listed them, are kept in SparePoints instead of
    // deleted, and a line short of points takes them from there. False, with nothing changed,
    // when the spare list has no room for them (points an earlier reset kept are still there)
    // or holds too few.
    bool ResetToLineKeepingPoints(double startY, double endY);
    // Deletes the points a keeping reset kept, and their storage. Not on the audio thread.
    void ReleaseSparePoints() { SparePoints.DeleteAll(); }
    int32_t GetSparePointCount() const { return SparePoints.GetCount(); }
    // Stable sort by X (equal within 1e-10), points fixed in X and Y first among equals.
    void SortPoints();
    // Clamps to the ranges, keeps free points in order and 1e-10 away from fixed or locked ones,
    // and sorts fixed points that are out of order. Leaves the counter alone.
    void ConstrainPoints();
    // ConstrainPoints, RefreshLinkedPoints, BumpChangeCount: what editors call after a change.
    void Update();
    void RefreshLinkedPoints();
    // Advances the counter: +1, and 0 after the largest value or from below -1.
    void BumpChangeCount();
    // Stretches the Y values onto the Y range (keepFirst: the first point keeps its Y).
    void NormalizeY(bool keepFirst);

    // Removes the point at index, deleting it unless keepObject. With shrink the storage follows
    // the count (inline again at 8 or fewer). Raises "Index out of range." and changes nothing
    // for a bad index.
    void RemovePoint(int32_t index, bool keepObject, bool shrink);
    void RemovePointsOutsideRanges();
    // Removes each point whose X and Y both lie within 1e-10 of the point before it.
    void RemoveDuplicatePoints();
    int32_t CountSelectedPoints() const;
    void SelectAll();
    void DeselectAll();
    // Removes the selected points that are fixed in neither X nor Y.
    void RemoveSelectedPoints();
    // Appends a point (the envelope owns it) with the growth rule of the point array.
    void AddPoint(REnvelopePoint* point);
    // Deletes every point and frees the point storage.
    void DeletePoints();

    bool IsConstant(double value) const;
    // The index of the last point at or before x when a later point exists; -1 before the first
    // point; the point count at or after the last point (0 without points).
    int32_t GetSegmentIndex(double x) const;
    void ScaleX(double factor, bool alsoRange);
    void ScaleY(double factor, bool alsoRange);
    // Adds dx to every X and dy to every Y (and to the ranges when asked).
    void Offset(double dx, double dy, bool alsoRanges);

    // Builds temporary segments and evaluates them at x: a full build per call.
    double GetValueAt(double x);

    // Brings segments up to date with the envelope under the lock (waiting for it); returns true
    // when it rebuilt them. useStoredPoints ignores the parameter-driven values of a linked
    // envelope (editors); force rebuilds even when nothing changed. Raises "Invalid control point
    // type." for a bad type. Allocates only when the envelope has more points than the segments
    // ever held.
    bool BuildSegments(RCurveSegments& segments, bool useStoredPoints, bool force);
    // The audio thread's build: never waits. When the lock is busy the old segments stay, the
    // counter is not recorded (the next call retries) and the result is false.
    bool TryBuildSegments(RCurveSegments& segments, bool useStoredPoints = false);
    // TryBuildSegments that never allocates either: while the envelope has more points than the
    // segments have room for (RCurveSegments::Reserve), the old segments stay and the next call
    // retries, until the owner has made the room off the audio thread.
    bool TryBuildSegmentsInRoom(RCurveSegments& segments);

    // Saves or loads the envelope in the storer's element (under the lock). Loading with update
    // constrains the points and refreshes LinkedPoints.
    void Store(const RStorer& storer, bool update);

    int32_t GetChangeCount() const { return ChangeCount.load(std::memory_order_relaxed); }
    void SetChangeCount(int32_t value) { ChangeCount.store(value, std::memory_order_relaxed); }
    int32_t GetPointCount() const { return Points.GetCount(); }
    REnvelopePoint& GetPoint(int32_t index) { return *Points[index]; }
    const REnvelopePoint& GetPoint(int32_t index) const { return *Points[index]; }

    RSmallPointerArray<REnvelopePoint> Points;
    std::atomic<int32_t> ChangeCount;
    RLock* Lock = nullptr;  // not owned
    REvent<REnvelopeChange> OnChange;
    REnvelopePoint LinkedPoints[kLinkedPointCount];
    double MinX = 0.0;
    double MaxX = 1.0;
    double MinY = 0.0;
    double MaxY = 1.0;
    double DefaultY = 0.0;
    int32_t OverrideUnitsX = 0;
    int32_t OverrideUnitsY = 0;
    bool SnapToGridX = false;
    bool SnapToGridY = false;
    bool DrawingMode = false;
    bool Assignable = true;
    uint8_t EnvelopeFlags = kDefaultEnvelopeFlags;

private:
    // Point objects a keeping reset took out of Points, owned here until released; copies and
    // assignments leave them alone.
    RSmallPointerArray<REnvelopePoint> SparePoints;

    bool TryBuild(RCurveSegments& segments, bool useStoredPoints, bool mayGrow);
    // The build itself; the caller holds the lock. Without mayGrow it builds only into the room
    // the segments have.
    bool BuildLocked(RCurveSegments& segments, bool useStoredPoints, bool force, bool mayGrow = true);
    void CopySettingsFrom(const REnvelope& other);
    void ScaleAxis(double REnvelopePoint::*coordinate, double& min, double& max, double factor,
                   bool alsoRange);
};

// Saves every point of `points` as a child named `name`, or loads the children of that name as
// new points (deleting the old ones first with clearFirst).
void StoreEnvelopePoints(const RStorer& storer, RSmallPointerArray<REnvelopePoint>& points, RTextRef name,
                         bool clearFirst);

// A new random change counter: the shared generator's next output modulo 4294967295.
int32_t DrawEnvelopeChangeCount();
