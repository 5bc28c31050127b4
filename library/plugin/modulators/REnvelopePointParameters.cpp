/*
 * Offers the points of an envelope to the host as a fixed block of parameters, four per point. Two
 * copies of the points are involved: the live points, which SetPointValue edits, and the
 * envelope's LinkedPoints, called the cache here, which ApplyToCache edits and the applied values
 * are read from. Unless the envelope is frozen, a live edit or a change event copies the live
 * points over the cache. Writers take the envelope's lock exclusively; inside an audio block they
 * do not wait for it but park the value, and a later writer or the change event applies it.
 */
#include "plugin/modulators/REnvelopePointParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RLock.h"
#include "core/RValueFormatting.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/generator/RSignalGenerator.h"
#include "plugin/RAudioPlugin.h"

namespace {

// The order gives the index layout: index = point x 4 + kind, so index 9 is Y of the third point.
// The name table in GetSubParameterName follows the same order.
enum : int32_t { kX, kY, kCurvature, kSmoothness };

constexpr double kNeighbourGap = 1e-10;

// While the flag is set, edits and change events leave the cache as it is instead of copying the
// live points over it, so values applied to the cache alone survive.
bool IsFrozen(const REnvelope& envelope)
{
    return (envelope.EnvelopeFlags & REnvelopePointParameters::kCacheFrozenFlag) != 0;
}

double Normalize(double value, double minimum, double maximum)
{
    // Only a zero span is special; an inverted range still works. With a minimum of 10 and a
    // maximum of 0, the value 7.5 gives -2.5 / -10 = 0.25.
    const double span = maximum - minimum;
    if (!(span != 0.0))
        return 0.0;
    return std::clamp((value - minimum) / span, 0.0, 1.0);
}

double NormalizedOf(const REnvelope& envelope, const REnvelopePoint& point, int32_t kind)
{
    switch (kind) {
        case kX:
            return Normalize(point.X, envelope.MinX, envelope.MaxX);
        case kY:
            return Normalize(point.Y, envelope.MinY, envelope.MaxY);
        case kCurvature:
            // Maps -1..1 to 0..1, so a curvature of 0.5 becomes 0.75. ApplyPointValue holds the
            // inverse.
            return point.Curvature * 0.5 + 0.5;
        default:
            // SmoothX1 stands for both smoothing fields, since ApplyPointValue writes the same
            // value to the two.
            return point.SmoothX1;
    }
}

}  // namespace

// ---- REnvelopePointSubParameter

void REnvelopePointSubParameter::ApplyNormalizedValue(double normalized)
{
    // Applying reaches the cache only; the live point is changed through SetNormalizedValue.
    if (group)
        group->ApplyToCache(index, normalized);
}

bool REnvelopePointSubParameter::SetNormalizedValue(double normalized)
{
    const bool result = group && group->SetPointValue(index, normalized);
    // Queued whether or not the group accepted the value.
    QueuePendingChange();
    return result;
}

double REnvelopePointSubParameter::GetAppliedNormalizedValue() const
{
    // Reads the cache, the counterpart of ApplyNormalizedValue, whereas GetNormalizedValue below
    // reads the live point.
    return group ? group->GetCachedNormalized(index) : 0.0;
}

double REnvelopePointSubParameter::GetNormalizedValue() const
{
    return group ? group->GetPointNormalized(index) : 0.0;
}

void REnvelopePointSubParameter::ApplyImmediately()
{
    if (group)
        group->RefreshCache();
}

RString REnvelopePointSubParameter::GetDisplayName(bool) const
{
    // Returns the name without the group's prefix, which AddParameterNames hands to the plug-in
    // separately.
    return group ? group->GetSubParameterName(index) : RString();
}

RString REnvelopePointSubParameter::GetValueText() const
{
    return group ? group->GetValueText(index) : RString();
}

RString REnvelopePointSubParameter::GetValueTextOf(double normalized) const
{
    return group ? group->FormatNormalized(index, normalized) : RString();
}

double REnvelopePointSubParameter::ParseNormalizedValue(const RString& text) const
{
    return group ? group->ParseText(index, text) : 0.0;
}

// ---- REnvelopePointParameters

REnvelopePointParameters::REnvelopePointParameters() = default;

REnvelopePointParameters::~REnvelopePointParameters()
{
    // Called explicitly rather than left to the member's destructor, because it also clears a host
    // list that still points to the sub-parameters.
    DeleteSubParameters();
    DisconnectAll();
}

void REnvelopePointParameters::Attach(RAudioPlugin* plugin, REnvelope* target, const RString& groupName,
                                      bool addToList)
{
    owner = plugin;
    envelope = target;
    name = groupName;
    listedWithPlugin = addToList;
    // Only subscribes. A caller that moves the group to another envelope has to disconnect it from
    // the old one first, as RAssignableEnvelope::Attach does.
    if (envelope)
        envelope->OnChange.ConnectOnce(this, &REnvelopePointParameters::OnEnvelopeChanged);
    UpdateSubParameters();
}

bool REnvelopePointParameters::EnvelopeAssignable() const
{
    return envelope && (envelope->Assignable || LoadPluginOptions().acm != 0);
}

// Returns true when parameters exist afterwards or were just deleted, and false only when there
// were none and none are wanted. A caller that needs to know about a change has to compare the
// counts.
bool REnvelopePointParameters::UpdateSubParameters()
{
    // Points that can be neither automated nor offered by the "ACM" option get no parameters: a
    // generator of a plug-in whose definition keeps its shapes from automation saves 128 of them.
    if (EnvelopeAssignable() && (automatable || LoadPluginOptions().acm != 0)) {
        // Existing parameters are kept, so pointers to them in a host list stay valid across
        // repeated calls.
        if (subParameterCount == 0) {
            parked = std::make_unique<std::atomic<double>[]>(kSubParameterCount);
            // NaN marks a slot with no value waiting. It cannot clash with a real one, because
            // ApplyPointValue refuses NaN anyway.
            for (int32_t i = 0; i < kSubParameterCount; ++i)
                parked[i].store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
            subParameters = std::make_unique<REnvelopePointSubParameter[]>(kSubParameterCount);
            subParameterCount = kSubParameterCount;
            for (int32_t i = 0; i < kSubParameterCount; ++i) {
                REnvelopePointSubParameter& p = subParameters[i];
                p.group = this;
                p.index = i;
                p.versionStamp = versionTag;
                // Parameters exist for every slot, but only those of the first kAutomatablePoints
                // points are public, and none are when the group is not automatable.
                const bool isPublic = automatable && i < kKindCount * kAutomatablePoints;
                p.ParameterFlagsA =
                    static_cast<uint8_t>(isPublic ? p.ParameterFlagsA | RParameterFlags::kPublic
                                                  : p.ParameterFlagsA & ~RParameterFlags::kPublic);
            }
        }
        return true;
    }
    if (subParameterCount == 0)
        return false;
    DeleteSubParameters();
    return true;
}

void REnvelopePointParameters::DeleteSubParameters()
{
    if (subParameterCount == 0)
        return;
    // Host entries reach back into their parameters: a list naming them goes first (the owner
    // builds it again when it is next asked for).
    RAudioPlugin* listOwner = nullptr;
    // The first sub-parameter that has an owner is enough, as it leads to the plug-in whose list
    // must be cleared.
    for (int32_t i = 0; i < subParameterCount && !listOwner; ++i)
        listOwner = subParameters[i].GetOwner();
    if (listOwner && listOwner->GetHostParameterCount() > 0)
        listOwner->ClearParameters();
    subParameterCount = 0;
    subParameters.reset();
}

void REnvelopePointParameters::AddParameterNames(RAudioPlugin* plugin)
{
    if (envelope)
        envelope->EnvelopeFlags |= kListedFlag;
    // Lists every slot, including those of points that do not exist at the moment, so the number
    // of entries does not depend on the point count.
    for (int32_t i = 0; i < subParameterCount; ++i)
        plugin->AddParameterName(&subParameters[i], name);
}

// Returns true when the caller may go on, either holding the lock or because the envelope has
// none; each true needs an UnlockEnvelope with the same argument. Outside an audio block the call
// waits; inside one it may return false. The envelope must not be null.
bool REnvelopePointParameters::LockEnvelope(bool exclusive) const
{
    if (!envelope->Lock)
        return true;
    return envelope->Lock->Lock(!RAudioPlugin::IsInAudioBlock(), exclusive);
}

void REnvelopePointParameters::UnlockEnvelope(bool exclusive) const
{
    if (envelope->Lock)
        envelope->Lock->Unlock(exclusive);
}

// Writes one field of a point that may be a live point or its cache entry; the neighbours that
// limit X are taken from the live points in both cases. The caller holds the envelope's lock. A
// locked point refuses all four kinds, a fixed axis only its own.
void REnvelopePointParameters::ApplyPointValue(REnvelopePoint& point, int32_t pointNumber, int32_t index,
                                               double normalized) const
{
    // Typed and host values may lie outside 0..1; a point never leaves its ranges.
    if (!std::isfinite(normalized))
        return;
    const double v = std::clamp(normalized, 0.0, 1.0);
    const uint8_t flags = point.Flags;
    switch (index % kKindCount) {
        case kX: {
            if (flags & (REnvelopePoint::kFixedX | REnvelopePoint::kLocked))
                return;
            // With an X range of 0 to 4, v = 0.5 asks for 2; if the next point is at 1.5, X ends
            // one gap below 1.5.
            double x = envelope->MinX + (envelope->MaxX - envelope->MinX) * v;
            const int32_t count = envelope->GetPointCount();
            if (pointNumber > 0)
                x = std::max(x, envelope->GetPoint(pointNumber - 1).X + kNeighbourGap);
            if (pointNumber + 1 < count)
                x = std::min(x, envelope->GetPoint(pointNumber + 1).X - kNeighbourGap);
            point.X = x;
            return;
        }
        case kY:
            if (flags & (REnvelopePoint::kFixedY | REnvelopePoint::kLocked))
                return;
            point.Y = envelope->MinY + (envelope->MaxY - envelope->MinY) * v;
            return;
        case kCurvature:
            if (flags & REnvelopePoint::kLocked)
                return;
            point.Curvature = 2.0 * v - 1.0;
            return;
        default:
            if (flags & REnvelopePoint::kLocked)
                return;
            point.SmoothX1 = v;
            point.SmoothX2 = v;
            return;
    }
}

// The caller holds the lock exclusively, as the name says. The counter moves on with every copy,
// whether or not a value differed.
void REnvelopePointParameters::CopyLiveToCacheLocked()
{
    envelope->RefreshLinkedPoints();
    envelope->BumpChangeCount();
}

void REnvelopePointParameters::Park(int32_t index, double normalized)
{
    // The value is stored before the flag is released, so a thread that sees the flag also sees
    // the value. A second value for the same index replaces the first.
    parked[index].store(normalized, std::memory_order_relaxed);
    parkedAny.store(true, std::memory_order_release);
}

void REnvelopePointParameters::TakeParkedLocked()
{
    // The flag is cleared before the scan. A value parked during the scan raises it again, so it
    // is picked up now or on the next call, but not forgotten.
    if (!parkedAny.exchange(false, std::memory_order_acquire))
        return;
    const int32_t count = envelope->GetPointCount();
    for (int32_t i = 0; i < subParameterCount; ++i) {
        const double v =
            parked[i].exchange(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
        const int32_t point = i / kKindCount;
        // A value parked for a point that no longer exists is dropped here, since its slot has
        // already been emptied.
        if (std::isnan(v) || point >= count)
            continue;
        // A slot does not record whether SetPointValue or ApplyToCache parked it, so the value
        // goes to both the live point and the cache.
        ApplyPointValue(envelope->GetPoint(point), point, i, v);
        if (point < REnvelope::kLinkedPointCount)
            ApplyPointValue(envelope->LinkedPoints[point], point, i, v);
    }
    envelope->BumpChangeCount();
}

void REnvelopePointParameters::PostEnvelopeChanged(int32_t point, bool wait)
{
    // Posted only when someone listens and none is pending yet. The test is made outside the
    // global lock (PostPending takes it): a rare second occurrence only refreshes again.
    if (envelope->OnChange.GetSubscriberCount() == 0 || envelope->OnChange.GetQueuedCount() > 0)
        return;
    REnvelopeChange change;
    change.Sender = this;
    // A negative point number makes OnEnvelopeChanged refresh all points; it is used when a value
    // was parked.
    change.PointIndex = point;
    envelope->OnChange.PostPending(&GetGlobalEventSender(), change, wait);
}

// Returns false for a bad index or a missing point. A parked value returns true before the point's
// existence has been tested.
bool REnvelopePointParameters::SetPointValue(int32_t index, double normalized)
{
    if (subParameterCount == 0 || index < 0 || index >= subParameterCount)
        return false;
    if (!LockEnvelope(true)) {
        // Busy inside an audio block: the value waits for the next holder of the lock.
        Park(index, normalized);
        PostEnvelopeChanged(-1, false);
        return true;
    }
    // Older parked values go in first, so that one waiting for the same index cannot overwrite the
    // value being set now.
    TakeParkedLocked();
    const int32_t point = index / kKindCount;
    const bool exists = point < envelope->GetPointCount();
    if (exists) {
        ApplyPointValue(envelope->GetPoint(point), point, index, normalized);
        if (!IsFrozen(*envelope))
            CopyLiveToCacheLocked();
        // Lock order: the envelope's lock, then the global lock inside the post.
        PostEnvelopeChanged(point, !RAudioPlugin::IsInAudioBlock());
    }
    UnlockEnvelope(true);
    return exists;
}

void REnvelopePointParameters::ApplyToCache(int32_t index, double normalized)
{
    if (subParameterCount == 0 || index < 0 || index >= subParameterCount)
        return;
    if (!LockEnvelope(true)) {
        Park(index, normalized);
        PostEnvelopeChanged(-1, false);
        return;
    }
    // As in SetPointValue, parked values come first. The live point is not touched by the new
    // value, and no change event is posted on this path.
    TakeParkedLocked();
    const int32_t point = index / kKindCount;
    // The cache holds 32 points and the indexes stay below 4 x 32, so the entry always exists.
    if (point < envelope->GetPointCount() && point < REnvelope::kLinkedPointCount) {
        ApplyPointValue(envelope->LinkedPoints[point], point, index, normalized);
        envelope->BumpChangeCount();
    }
    UnlockEnvelope(true);
}

double REnvelopePointParameters::GetCachedNormalized(int32_t index) const
{
    if (subParameterCount == 0 || index < 0 || index >= subParameterCount)
        return 0.0;
    // No lock: an entry beyond the point count holds what was last copied there.
    return NormalizedOf(*envelope, envelope->LinkedPoints[index / kKindCount], index % kKindCount);
}

double REnvelopePointParameters::GetPointNormalized(int32_t index) const
{
    if (subParameterCount == 0 || index < 0 || index >= subParameterCount)
        return 0.0;
    // When the lock is busy inside an audio block, the cached value is returned instead of
    // waiting.
    if (!LockEnvelope(false))
        return GetCachedNormalized(index);
    const int32_t point = index / kKindCount;
    const double result = point < envelope->GetPointCount()
                              ? NormalizedOf(*envelope, envelope->GetPoint(point), index % kKindCount)
                              : 0.0;
    UnlockEnvelope(false);
    return result;
}

void REnvelopePointParameters::RefreshCache()
{
    // An envelope without points leaves the cache as it was. If the lock is busy, the refresh is
    // skipped and not made up for later.
    if (!envelope || envelope->GetPointCount() == 0)
        return;
    if (!LockEnvelope(true))
        return;
    envelope->RefreshLinkedPoints();
    UnlockEnvelope(true);
}

RString REnvelopePointParameters::GetSubParameterName(int32_t index) const
{
    if (subParameterCount == 0)
        return RString();
    // "Point 3 curvature": built directly, as every host list of an instance asks for thousands.
    static const char* const kKinds[kKindCount] = {" X", " Y", " curvature", " smoothness"};
    RString text = RString::Literal("Point ");
    // Index 10 gives 10 / 4 + 1 = 3 and kind 2, hence "Point 3 curvature".
    text.Append(RTextRef(RString::FromInteger(index / kKindCount + 1)));
    text.Append(RTextRef(kKinds[index % kKindCount]));
    return text;
}

RString REnvelopePointParameters::GetValueText(int32_t index) const
{
    // The lock is tried last, so none of the other early exits leaves it held.
    if (subParameterCount == 0 || index < 0 || index >= subParameterCount || !LockEnvelope(false))
        return RString();
    const int32_t point = index / kKindCount;
    double shown = 0.0;
    const bool exists = point < envelope->GetPointCount();
    if (exists) {
        const REnvelopePoint& p = envelope->GetPoint(point);
        const int32_t kind = index % kKindCount;
        // Curvature is shown on its own scale of -1..1, the other kinds as a position 0..1.
        shown = kind == kCurvature ? p.Curvature : NormalizedOf(*envelope, p, kind);
    }
    UnlockEnvelope(false);
    return exists ? FormatPercent(shown) : RString();
}

RString REnvelopePointParameters::FormatNormalized(int32_t index, double normalized) const
{
    // Converts curvature back to -1..1 first, so the text agrees with GetValueText: 0.75 is
    // formatted as 0.5.
    return FormatPercent(index % kKindCount == kCurvature ? 2.0 * normalized - 1.0 : normalized);
}

double REnvelopePointParameters::ParseText(int32_t index, const RString& text) const
{
    const double t = text.ToDouble();
    // The inverse of FormatNormalized: 50 gives 0.5, or for curvature 50 x 0.005 + 0.5 = 0.75. The
    // result is not limited here; 150 gives 1.5, which ApplyPointValue clamps when it is written.
    return index % kKindCount == kCurvature ? t * 0.005 + 0.5 : t * 0.01;
}

void REnvelopePointParameters::OnEnvelopeChanged(const REnvelopeChange& change)
{
    if (!envelope)
        return;
    // Without sub-parameters there is nothing to refresh, but the cache still has to follow the
    // live points. The frozen flag is not consulted on this path.
    if (subParameterCount == 0) {
        if (LockEnvelope(true)) {
            CopyLiveToCacheLocked();
            UnlockEnvelope(true);
        }
        return;
    }
    // Parked values are applied before the refresh below, so that the parameters are refreshed
    // against the points that include them.
    if (parkedAny.load(std::memory_order_acquire) && LockEnvelope(true)) {
        TakeParkedLocked();
        UnlockEnvelope(true);
    }
    const int32_t pointIndex = change.PointIndex;
    if (pointIndex >= 0) {
        // Points past the last sub-parameter have no entries: with 128 of them, point 32 would
        // start at index 128 and is skipped.
        if (kKindCount * pointIndex < subParameterCount)
            for (int32_t k = 0; k < kKindCount; ++k)
                subParameters[kKindCount * pointIndex + k].Refresh(true, false, true);
    } else {
        // Only entries of existing points are refreshed; those beyond the point count are left
        // alone.
        const int32_t points = std::min(kMaximumPoints, envelope->GetPointCount());
        for (int32_t i = 0; i < kKindCount * points; ++i)
            subParameters[i].Refresh(true, false, true);
    }
    if (!IsFrozen(*envelope) && LockEnvelope(true)) {
        CopyLiveToCacheLocked();
        UnlockEnvelope(true);
    }
}

// ---- RGeneratorEnvelopePointParameters

void RGeneratorEnvelopePointParameters::ApplyToCache(int32_t index, double normalized)
{
    REnvelopePointParameters::ApplyToCache(index, normalized);
    // Notified after the base call has released the envelope's lock, and also when the value was
    // parked or refused. The second argument is false inside an audio block, the same rule
    // SetPointValue uses for its post.
    if (generator)
        generator->NotifyGeneratorChanged(false, !RAudioPlugin::IsInAudioBlock());
}
