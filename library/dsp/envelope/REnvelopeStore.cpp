// The settings form of an envelope: attributes of the owner's element, one "Point" child per
// point, and the one-attribute compact form of a plain two-point line.

#include <cmath>
#include <memory>

#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RXmlElement.h"

namespace {

const RAttributeKey kAssignable = RAttributeKey::Literal("Assignable");
const RAttributeKey kCompact = RAttributeKey::Literal("ENVPRESET");
const RAttributeKey kDrawingMode = RAttributeKey::Literal("DrawingMode");
const RAttributeKey kSnapToGridX = RAttributeKey::Literal("SnapToGridX");
const RAttributeKey kSnapToGridY = RAttributeKey::Literal("SnapToGridY");
const RAttributeKey kOverrideUnitsX = RAttributeKey::Literal("OverrideUnitsX");
const RAttributeKey kOverrideUnitsY = RAttributeKey::Literal("OverrideUnitsY");
const RAttributeKey kMinX = RAttributeKey::Literal("MinX");
const RAttributeKey kMinY = RAttributeKey::Literal("MinY");
const RAttributeKey kMaxX = RAttributeKey::Literal("MaxX");
const RAttributeKey kMaxY = RAttributeKey::Literal("MaxY");

void SaveFlag(RXmlElement& element, const RAttributeKey& key, bool value)
{
    // Only true is written, so the matching LoadBool call must pass false for a missing attribute.
    // Assignable works the other way round and does not use this helper.
    if (value) {
        RVariant v;
        v.SetInt8(1);
        element.SetAttribute(key, v);
    }
}

void SaveInt(RXmlElement& element, const RAttributeKey& key, int32_t value)
{
    if (value != 0) {
        RVariant v;
        v.SetInt32(value);
        element.SetAttribute(key, v);
    }
}

void SaveDoubleUnless(RXmlElement& element, const RAttributeKey& key, double value, double usual)
{
    // The usual value must equal the absent value passed to LoadDouble for the same key; otherwise
    // an omitted bound would load as a different number.
    if (std::fabs(value - usual) >= 1e-10) {
        RVariant v;
        v.SetDouble(value);
        element.SetAttribute(key, v);
    }
}

bool LoadBool(const RXmlElement& element, const RAttributeKey& key, bool absent)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node ? node->GetValue().GetBool() : absent;
}

int32_t LoadInt(const RXmlElement& element, const RAttributeKey& key)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node ? node->GetValue().GetInt32() : 0;
}

double LoadDouble(const RXmlElement& element, const RAttributeKey& key, double absent)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node ? node->GetValue().GetDouble() : absent;
}

// The level code of y in the compact form: 0 MinY, 2 MaxY, 1 the middle; -1 for any other.
int32_t LevelCode(double y, double minY, double maxY)
{
    // The minimum is tested first, so a Y range without height gives code 0. In a range from 0 to
    // 1, 0.5 gives code 1 and 0.3 gives -1, which rules out the compact form.
    if (std::fabs(y - minY) < 1e-8)
        return 0;
    if (std::fabs(y - maxY) < 1e-8)
        return 2;
    if (std::fabs(y - (minY + maxY) / 2.0) < 1e-8)
        return 1;
    return -1;
}

double LevelOf(int32_t code, double minY, double maxY)
{
    // Codes other than 0 and 2 mean the middle, including 3, which LevelCode does not produce.
    return code == 0 ? minY : (code == 2 ? maxY : (minY + maxY) / 2.0);
}

bool IsSmall(double v)
{
    return std::fabs(v) < 1e-10;
}

// The compact code of an envelope that is a plain two-point line across the X range, or -1.
int32_t CompactCode(const REnvelope& envelope)
{
    // The compact code has no room for these settings, and loading it resets the drawing, snap and
    // unit settings. One that differs from its default therefore forces the full form.
    if ((envelope.EnvelopeFlags & REnvelope::kRangesStored) != 0 || envelope.DrawingMode ||
        envelope.SnapToGridX || envelope.SnapToGridY || envelope.OverrideUnitsX != 0 ||
        envelope.OverrideUnitsY != 0 || envelope.GetPointCount() != 2)
        return -1;
    const REnvelopePoint& a = envelope.GetPoint(0);
    const REnvelopePoint& b = envelope.GetPoint(1);
    constexpr uint8_t kFirstFlags = REnvelopePoint::kProportional | REnvelopePoint::kIntegralCurvature;
    // The comparison is negated rather than written as >=, so that a NaN coordinate also fails the
    // test and takes the full form.
    if (!(std::fabs(a.X - envelope.MinX) < 1e-8) || !IsSmall(a.CurvatureX) || !IsSmall(a.Curvature) ||
        !IsSmall(a.SmoothX1) || !IsSmall(a.SmoothX2) || a.Type != kCurveMode2 || a.SmoothingType != 0 ||
        (a.Flags & kFirstFlags) != kFirstFlags)
        return -1;
    // The curvature and type of the last point are not compared, because a point shapes the
    // segment that starts at it and none starts here.
    if (!(std::fabs(b.X - envelope.MaxX) < 1e-8) || !IsSmall(b.SmoothX1) || !IsSmall(b.SmoothX2) ||
        b.SmoothingType != 0 || (b.Flags & REnvelopePoint::kProportional) == 0)
        return -1;
    const int32_t first = LevelCode(a.Y, envelope.MinY, envelope.MaxY);
    const int32_t second = LevelCode(b.Y, envelope.MinY, envelope.MaxY);
    if (first < 0 || second < 0)
        return -1;
    // Each level takes two bits. A line from MinY to MaxY gives 0 + 4 * 2 = 8, which Store splits
    // again into 8 & 3 = 0 and (8 >> 2) & 3 = 2.
    return first + 4 * second;
}

// Maps a loaded coordinate from the stored range onto the current one. A stored range without
// width (or not a number) cannot be mapped and leaves the coordinate as loaded.
struct RAxisMap {
    double storedMin;
    double factor;
    double min;
    bool active;

    RAxisMap(double storedMin, double storedMax, double currentMin, double currentMax)
        : storedMin(storedMin), factor(0.0), min(currentMin), active(false)
    {
        const double width = storedMax - storedMin;
        if (std::isfinite(width) && std::isfinite(storedMin) && std::fabs(width) >= 1e-10) {
            // Going from a stored range of -1 to 1 to a current range of 0 to 1 gives the factor
            // 0.5, so Apply turns 0.5 into (0.5 + 1) * 0.5 + 0 = 0.75.
            factor = (currentMax - currentMin) * (1.0 / width);
            active = true;
        }
    }
    void Apply(double& v) const
    {
        if (active)
            v = (v - storedMin) * factor + min;
    }
};

}  // namespace

void StoreEnvelopePoints(const RStorer& storer, RSmallPointerArray<REnvelopePoint>& points, RTextRef name,
                         bool clearFirst)
{
    RXmlElement* element = storer.element;
    const uint8_t mode = static_cast<uint8_t>(storer.mode & 3);
    if (storer.IsStoring()) {
        for (REnvelopePoint* point : points)
            point->Store(RStorer{mode, new RXmlElement(name, element)});
        return;
    }
    // Matters only when loading, since the storing branch has already returned. Without it the
    // loaded points are appended to those present.
    if (clearFirst)
        points.DeleteAll();
    RSubItemIterator children(element, name);
    while (children.Next()) {
        // The unique_ptr frees the new point if its Store throws; after release the array holds
        // the pointer.
        auto point = std::make_unique<REnvelopePoint>();
        point->Store(RStorer{mode, children.GetCurrent()});
        points.Add(point.release());
    }
}

void REnvelope::Store(const RStorer& storer, bool update)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        RLockGuard guard(Lock, true, false);
        // Written before the compact form can return, so both forms carry it. Only false is
        // stored, and loading takes a missing attribute as true.
        if (!Assignable) {
            RVariant v;
            v.SetInt8(0);
            element.SetAttribute(kAssignable, v);
        }
        const int32_t compact = CompactCode(*this);
        if (compact >= 0) {
            RVariant v;
            v.SetInt32(compact);
            element.SetAttribute(kCompact, v);
            // In the compact form neither points nor other settings follow; the loading branch
            // recreates them from the code.
            return;
        }
        SaveFlag(element, kDrawingMode, DrawingMode);
        SaveFlag(element, kSnapToGridX, SnapToGridX);
        SaveFlag(element, kSnapToGridY, SnapToGridY);
        SaveInt(element, kOverrideUnitsX, OverrideUnitsX);
        SaveInt(element, kOverrideUnitsY, OverrideUnitsY);
        if ((EnvelopeFlags & kRangesStored) != 0) {
            SaveDoubleUnless(element, kMinX, MinX, 0.0);
            SaveDoubleUnless(element, kMinY, MinY, 0.0);
            SaveDoubleUnless(element, kMaxX, MaxX, 1.0);
            SaveDoubleUnless(element, kMaxY, MaxY, 1.0);
        }
        StoreEnvelopePoints(storer, Points, RTextRef("Point"), true);
        return;
    }

    // Held to the end of the function, so that nobody taking the same lock sees the points half
    // loaded, not yet rescaled or not yet constrained.
    RLockGuard guard(Lock, true, true);
    Assignable = LoadBool(element, kAssignable, true);
    if (const RAttributeNode* compact = element.FindAttribute(kCompact)) {
        const int32_t code = compact->GetValue().GetInt32();
        // The levels are resolved against the current Y range, not the one at saving. Code 8
        // loaded into a range of -1 to 1 becomes a line from -1 to 1, so this form needs no
        // rescaling.
        const double startY = LevelOf(code & 3, MinY, MaxY);
        const double endY = LevelOf((code >> 2) & 3, MinY, MaxY);
        DeletePoints();
        BumpChangeCount();
        ResetToLine(startY, endY);
        OverrideUnitsX = 0;
        OverrideUnitsY = 0;
        SnapToGridX = false;
        SnapToGridY = false;
        DrawingMode = false;
    } else {
        DrawingMode = LoadBool(element, kDrawingMode, false);
        SnapToGridX = LoadBool(element, kSnapToGridX, false);
        SnapToGridY = LoadBool(element, kSnapToGridY, false);
        OverrideUnitsX = LoadInt(element, kOverrideUnitsX);
        OverrideUnitsY = LoadInt(element, kOverrideUnitsY);
        const bool rangesStored = (EnvelopeFlags & kRangesStored) != 0;
        // Without kRangesStored the envelope keeps its present ranges, and stored bounds serve
        // only as the source of the mapping below.
        if (rangesStored) {
            MinX = LoadDouble(element, kMinX, 0.0);
            MinY = LoadDouble(element, kMinY, 0.0);
            MaxX = LoadDouble(element, kMaxX, 1.0);
            MaxY = LoadDouble(element, kMaxY, 1.0);
        }
        StoreEnvelopePoints(storer, Points, RTextRef("Point"), true);
        // A preset or undo step applied to an envelope whose ranges are fixed in code: the curve
        // keeps its relative positions when it was saved with other ranges.
        const RXmlElement* root = element.GetRoot();
        // The mark is looked up on the root of the tree, not on this element. An envelope that
        // loads its own ranges is left out because its points already match them.
        if (!rangesStored && (root->GetFlags() & RXmlElement::kFlagPartialStore) != 0) {
            // A missing bound defaults to the current one, so an element without stored ranges
            // maps its points onto themselves.
            const RAxisMap mapX(LoadDouble(element, kMinX, MinX), LoadDouble(element, kMaxX, MaxX), MinX,
                                MaxX);
            const RAxisMap mapY(LoadDouble(element, kMinY, MinY), LoadDouble(element, kMaxY, MaxY), MinY,
                                MaxY);
            for (REnvelopePoint* point : Points) {
                mapX.Apply(point->X);
                mapY.Apply(point->Y);
            }
        }
    }
    if (update) {
        // Must come after the rescaling: clamping first would cut off points that lie outside the
        // current range only because they were saved in a wider one.
        ConstrainPoints();
        RefreshLinkedPoints();
        BumpChangeCount();
    }
    // Collapses runs of neighbouring points that share position and fixed flags. Points at the
    // same place with different fixed flags both stay, and a linked envelope keeps all its points.
    if ((EnvelopeFlags & kPointsLinked) == 0) {
        constexpr uint8_t kFixed = REnvelopePoint::kFixedX | REnvelopePoint::kFixedY;
        for (int32_t i = 0; i < Points.GetCount(); ++i) {
            // The reference stays valid while points are removed behind it, because the array
            // stores pointers and only the later point is deleted.
            const REnvelopePoint& kept = *Points[i];
            while (i + 1 < Points.GetCount()) {
                const REnvelopePoint& next = *Points[i + 1];
                if (!(std::fabs(next.X - kept.X) < 1e-10 && std::fabs(next.Y - kept.Y) < 1e-10 &&
                      (next.Flags & kFixed) == (kept.Flags & kFixed)))
                    break;
                // The outer index does not move here, so three equal points in a row shrink to the
                // first one.
                RemovePoint(i + 1, false, true);
            }
        }
    }
    // Runs with or without update, and after the duplicates are gone, so that the next
    // BuildSegments sees a changed counter and rebuilds from the final points.
    BumpChangeCount();
}
