/*
 * Keeps a normalized copy of an envelope's point fields and writes changes back into the points.
 * Attach binds the target, subscribes it to the envelope's change event and passes the same
 * binding to the Points group, which serves the host. Each change event rebuilds the copy under
 * the envelope's lock, while SetNormalizedValue changes one field and re-reads just that one. The
 * copy is empty while the points are not exposed, so the index checks also refuse access to an
 * unbound target.
 */
#include "plugin/modulators/RAssignableEnvelope.h"

#include <algorithm>
#include <cmath>

#include "core/RLock.h"
#include "dsp/envelope/REnvelope.h"
#include "plugin/RAudioPlugin.h"

namespace {

constexpr double kNeighbourMargin = 1e-10;

// An empty or inverted range gives 0 instead of a division by zero. With a range of 2 to 6, the
// value 3 gives 0.25.
double Fraction(double value, double minimum, double maximum)
{
    const double range = maximum - minimum;
    return range > 0.0 ? std::clamp((value - minimum) / range, 0.0, 1.0) : 0.0;
}

}  // namespace

void RAssignableEnvelopeList::AddAssignableEnvelope(RAssignableEnvelope* target)
{
    // The search keeps a target that is attached twice to the same plug-in from being listed
    // twice.
    if (std::find(assignableEnvelopes.begin(), assignableEnvelopes.end(), target) == assignableEnvelopes.end())
        assignableEnvelopes.push_back(target);
}

void RAssignableEnvelopeList::RemoveAssignableEnvelope(RAssignableEnvelope* target)
{
    assignableEnvelopes.erase(std::remove(assignableEnvelopes.begin(), assignableEnvelopes.end(), target),
                              assignableEnvelopes.end());
}

RAssignableEnvelope::~RAssignableEnvelope()
{
    if (List)
        List->RemoveAssignableEnvelope(this);
}

void RAssignableEnvelope::Attach(RAudioPlugin* plugin, REnvelope* envelope, const RString& name, bool addToList)
{
    // Both this object and its Points group subscribe to the envelope, so both must leave the old
    // one; otherwise its changes would still refresh values that now belong to another envelope.
    if (Envelope && Envelope != envelope)
    {
        RGlobalLockGuard global;
        Envelope->OnChange.Disconnect(this);
        Envelope->OnChange.Disconnect(&Points);
    }
    // The cast yields null for a plug-in that keeps no list; the target then works unlisted.
    RAssignableEnvelopeList* list = addToList ? dynamic_cast<RAssignableEnvelopeList*>(plugin) : nullptr;
    if (List && List != list)
        List->RemoveAssignableEnvelope(this);
    List = list;
    if (list)
        list->AddAssignableEnvelope(this);
    Plugin = plugin;
    Envelope = envelope;
    Name = name;
    Listed = addToList;
    Values.clear();
    // The tag and the Envelope pointer are set before Points.Attach, which may create the
    // sub-parameters at once: these copy the tag, and the decision to create them asks
    // IsExposingPoints.
    Points.versionTag = VersionStamp;
    {
        RGlobalLockGuard global;
        if (envelope)
            envelope->OnChange.ConnectOnce(this, &RAssignableEnvelope::OnEnvelopeChanged);
    }
    Points.Attach(plugin, envelope, name, addToList);
    if (envelope)
        RefreshValues();
}

bool RAssignableEnvelope::UpdatePointParameters()
{
    // The counts are compared because UpdateSubParameters also returns true when the parameters
    // already existed and nothing changed.
    const int32_t before = Points.GetSubParameterCount();
    Points.UpdateSubParameters();
    return Points.GetSubParameterCount() != before;
}

bool RAssignableEnvelope::RPointGroup::EnvelopeAssignable() const
{
    // Exposure by GlobalAssignable counts too, which the base test does not know.
    return Target.IsExposingPoints() || REnvelopePointParameters::EnvelopeAssignable();
}

bool RAssignableEnvelope::IsExposingPoints() const
{
    return Envelope != nullptr && (GlobalAssignable || Envelope->Assignable);
}

void RAssignableEnvelope::OnEnvelopeChanged(const REnvelopeChange&)
{
    RefreshValues();
}

// Expects an attached envelope, an existing point and the envelope's lock held by the caller.
// Curvature -1, 0 and 0.5 read as 0, 0.5 and 0.75.
double RAssignableEnvelope::ReadField(int32_t point, int32_t field) const
{
    const REnvelope& envelope = *Envelope;
    const REnvelopePoint& p = envelope.GetPoint(point);
    switch (field)
    {
    case kFieldX:
        return Fraction(p.X, envelope.MinX, envelope.MaxX);
    case kFieldY:
        return Fraction(p.Y, envelope.MinY, envelope.MaxY);
    case kFieldCurvature:
        return std::clamp((p.Curvature + 1.0) * 0.5, 0.0, 1.0);
    default:
        return std::clamp(p.SmoothX1, 0.0, 1.0);
    }
}

void RAssignableEnvelope::RefreshValues()
{
    if (!IsExposingPoints())
    {
        Values.clear();
        return;
    }
    RLockGuard guard(Envelope->Lock);
    const int32_t points = std::min(Envelope->GetPointCount(), kMaxPoints);
    Values.resize(static_cast<size_t>(points) * kFieldsPerPoint);
    for (int32_t i = 0; i < points; ++i)
        for (int32_t f = 0; f < kFieldsPerPoint; ++f)
            Values[static_cast<size_t>(i * kFieldsPerPoint + f)] = ReadField(i, f);
}

double RAssignableEnvelope::GetNormalizedValue(int32_t index) const
{
    return index >= 0 && index < GetValueCount() ? Values[static_cast<size_t>(index)] : 0.0;
}

bool RAssignableEnvelope::SetNormalizedValue(int32_t index, double normalized)
{
    // NaN is refused here because std::clamp would pass it through into the point. Infinities are
    // clamped to 0 or 1.
    if (index < 0 || index >= GetValueCount() || std::isnan(normalized))
        return false;
    const double v = std::clamp(normalized, 0.0, 1.0);
    // Index 6, for example, is point 1, field 2: the curvature of the second point.
    const int32_t point = index / kFieldsPerPoint;
    const int32_t field = index % kFieldsPerPoint;
    {
        RLockGuard guard(Envelope->Lock);
        REnvelope& envelope = *Envelope;
        // Points may have been removed since the values were last refreshed, so the index check
        // alone is not enough.
        if (point >= envelope.GetPointCount())
            return false;
        REnvelopePoint& p = envelope.GetPoint(point);
        switch (field)
        {
        case kFieldX:
        {
            // Points keep their order: X stays between the neighbours.
            double low = envelope.MinX, high = envelope.MaxX;
            if (point > 0)
                low = std::max(low, envelope.GetPoint(point - 1).X + kNeighbourMargin);
            if (point + 1 < envelope.GetPointCount())
                high = std::min(high, envelope.GetPoint(point + 1).X - kNeighbourMargin);
            // The bounds cross when the neighbours lie closer than two margins, and std::clamp
            // requires low <= high; the lower bound then wins.
            p.X = std::clamp(envelope.MinX + v * (envelope.MaxX - envelope.MinX), low, std::max(low, high));
            break;
        }
        case kFieldY:
            p.Y = envelope.MinY + v * (envelope.MaxY - envelope.MinY);
            break;
        case kFieldCurvature:
            p.Curvature = v * 2.0 - 1.0;
            break;
        default:
            p.SmoothX1 = v;
            break;
        }
        // Read back rather than stored as v, since a neighbour may have stopped X short of the
        // requested position.
        Values[static_cast<size_t>(index)] = ReadField(point, field);
    }
    Envelope->BumpChangeCount();
    return true;
}
