/*
 * Builds the side-chain equalizer's band parameters, ties them to the band points and reports
 * their changes. RBandParameterList::Create makes one group per band with names, ranges and flags
 * but no storage. Bind then points each group at the fields of the matching point, and
 * AddParameterNames gives the parameters to the plug-in under a band name. Switch and enum
 * parameters let their base class take a new value first and then call NotifyBandChanged, which
 * sets the equalizer's Changed flag and, where it can, posts an event.
 */
#include "modules/dynamics/REqBandParameters.h"

#include <cmath>

#include "core/RLock.h"
#include "core/RValueFormatting.h"
#include "plugin/RAudioPlugin.h"
#include "modules/dynamics/RSideChainEqualizer.h"

using namespace RParameterFlags;

void NotifyBandChanged(RSideChainEqualizer* equalizer, RParameter* parameter)
{
    if (equalizer == nullptr)
        return;
    // Set before the lock is tried, so the change still reaches the block when the notice below is
    // skipped.
    equalizer->Changed.store(1, std::memory_order_release);
    // A value applied inside a block only tries the global lock and posts without allocating:
    // a busy lock or a full sender skips this notice (the block reads the Changed flag).
    const bool wait = !RAudioPlugin::IsInAudioBlock();
    // Read once into a local, so the unlock at the end matches the lock taken here even if the
    // flag flips in between.
    const bool active = globalLockActive.load(std::memory_order_acquire);
    if (active && !GetGlobalLock().Lock(wait))
        return;
    REvent<RBandChange>& event = equalizer->BandChanged;
    // At most one notice waits in the queue. If Gain and then Q change before it is delivered, the
    // payload names only Gain, so a subscriber can't take it as the full list of changes.
    if (event.GetSubscriberCount() > 0 && event.GetQueuedCount() == 0) {
        RBandChange payload;
        payload.parameter = parameter;
        event.PostPending(&GetGlobalEventSender(), payload, wait);
    }
    if (active)
        GetGlobalLock().Unlock();
}

void SnapshotBands(RSideChainEqualizer* equalizer)
{
    if (equalizer == nullptr)
        return;
    for (const std::unique_ptr<REqBandPoint>& point : equalizer->Points)
        point->Snapshot();
}

RQValue::RQValue() : RDoubleValue(nullptr, 0.0, 1.0, REqBandPoint::kDefaultQ)
{
    increment = 0.00025;
    maximumIncrement = 0.0025;
}

// Reports a change by comparing the stored value before and after, not by the base class's result:
// a move smaller than 1e-10 counts as none.
bool RQValue::SetNormalized(double normalized)
{
    const double before = *value;
    RDoubleValue::SetNormalized(normalized);
    return std::fabs(*value - before) >= 1e-10;
}

RAutoValue::RAutoValue(double* bound) : RDoubleValue(bound, 0.0, 1.0)
{
    increment = (1.0 - 0.0) * 2.5e-4;
    maximumIncrement = 10.0 * increment;
}

void REqBandSwitchParameter::ApplyNormalizedValue(double normalized)
{
    RSwitchParameter::ApplyNormalizedValue(normalized);
    NotifyBandChanged(Equalizer, this);
}

bool REqBandSwitchParameter::SetNormalizedValue(double normalized)
{
    const bool changed = RSwitchParameter::SetNormalizedValue(normalized);
    NotifyBandChanged(Equalizer, this);
    return changed;
}

// Binding the same address again returns early and leaves the changed mark alone; a new address
// sets it, because the value behind the parameter may now differ.
void REqBandSwitchParameter::BindState(bool* bound)
{
    if (bound == boundState)
        return;
    boundState = bound;
    Bind(bound);
    changed = true;
}

void REqBandEnumParameter::ApplyNormalizedValue(double normalized)
{
    REnumParameter::ApplyNormalizedValue(normalized);
    NotifyBandChanged(Equalizer, this);
}

// The notice goes out even when the base class reports no change; the result only tells the
// caller.
bool REqBandEnumParameter::SetNormalizedValue(double normalized)
{
    const bool changed = REnumParameter::SetNormalizedValue(normalized);
    NotifyBandChanged(Equalizer, this);
    return changed;
}

namespace {

constexpr double kLow = RSideChainEqualizer::kLowestFrequency;
constexpr double kHigh = RSideChainEqualizer::kHighestFrequency;

RString NumberedName(const char* base, const RString& suffix)
{
    RString name = RString::Literal(base);
    name.Append(suffix);
    return name;
}

// The flag rule of the set-ups: `cleared` off, then public from the list's flag, then `set`.
void ApplyFlags(RParameter& parameter, uint8_t cleared, uint8_t set, uint8_t listFlags)
{
    // The order matters: clearing comes first, so a bit in both masks ends up set. Frequency
    // passes kPublic | kFineSteps and kFineSteps: fine steps stay on, and kPublic survives only if
    // bit 0 of the list's flags is set.
    uint8_t flags = static_cast<uint8_t>(parameter.ParameterFlagsA & ~cleared);
    if ((listFlags & 0x01) != 0)
        flags |= kPublic;
    parameter.ParameterFlagsA = static_cast<uint8_t>(flags | set);
}

void SetupReal(REqBandRealParameter& parameter, const RString& name, const char* shortName, double minimum,
               double maximum, double initial, uint8_t cleared, uint8_t set, const RBandParameterList& list)
{
    RDoubleValue& value = parameter.GetValue();
    // Limits and default are written straight into the value, before Setup; OnRangeChanged follows
    // so that the value can take the new range into account.
    value.minimum = minimum;
    value.maximum = maximum;
    value.defaultValue = initial;
    if (value.GetValue() != initial)
        value.SetValue(initial);
    parameter.Setup(nullptr, name, RString::Literal("~"), RString());
    value.OnRangeChanged();
    ApplyFlags(parameter, cleared, set, list.Flags);
    parameter.SetShortName(RString::Literal(shortName));
    parameter.Equalizer = list.Equalizer;
}

}  // namespace

// The equalizer must not be null, since its BandCount is read at once. An empty name keeps the
// current one. Groups are appended, so a list is meant to be created once.
void RBandParameterList::Create(RSideChainEqualizer* equalizer, const RString& newName)
{
    Equalizer = equalizer;
    if (!newName.IsEmpty())
        Name = newName;
    const int32_t n = equalizer->BandCount;
    const RString noStore = RString::Literal("~");
    for (int32_t i = 1; i <= n; ++i) {
        RString suffix = RString::Literal(" ");
        suffix.Append(RString::FromInteger(i));
        Groups.push_back(std::make_unique<REqBandParameters>());
        REqBandParameters& group = *Groups.back();

        group.Enable.Setup(nullptr, NumberedName("Enable", suffix), noStore, RString(), true, 0, false);
        ApplyFlags(group.Enable, kPublic, 0, Flags);
        group.Enable.SetShortName(RString::Literal("Enable"));
        group.Enable.Equalizer = equalizer;

        // Default frequencies split the range evenly and leave out both ends: with three bands
        // they sit at 1/4, 2/4 and 3/4 of the way from kLow to kHigh. The product is a double
        // before the division, so nothing is truncated.
        SetupReal(group.Frequency, NumberedName("Frequency", suffix), "Frequency", kLow, kHigh,
                  kLow + (kHigh - kLow) * i / (n + 1), kPublic | kFineSteps, kFineSteps, *this);
        SetupReal(group.Gain, NumberedName("Gain", suffix), "Gain", -24.0, 24.0, 0.0, kPublic | kFineSteps,
                  kFineSteps, *this);

        group.Q.Register(nullptr, NumberedName("Q", suffix), noStore, RString());
        ApplyFlags(group.Q, kPublic | kFineSteps, kFineSteps, Flags);
        group.Q.SetShortName(RString::Literal("Q"));
        group.Q.Equalizer = equalizer;

        group.Type.GetValue().SetChoices(kSideChainBandTypeNames, kSideChainBandTypeCount);
        group.Type.Setup(nullptr, NumberedName("Type", suffix), noStore, RString(), 0);
        ApplyFlags(group.Type, kPublic, 0, Flags);
        group.Type.SetShortName(RString::Literal("Type"));
        group.Type.Equalizer = equalizer;

        SetupReal(group.Harmonics, NumberedName("Harmonics", suffix), "Harmonics", -1.0, 1.0, 0.0,
                  kPublic | kDiscrete, kDiscrete, *this);
        SetupReal(group.HarmonicsSemitones, NumberedName("Harmonics semitones", suffix), "Semitones", 1.0, 48.0,
                  12.0, kPublic | kDiscrete, kDiscrete, *this);
    }
}

// Needs Create first, as that sets Equalizer and the groups. It must run again if the points move
// in memory, because the parameters keep addresses of their fields.
void RBandParameterList::Bind()
{
    if (Equalizer == nullptr)
        return;
    // The smaller of the two counts, so neither list is indexed past its end; with 6 groups and 4
    // points, groups 5 and 6 keep their earlier binding.
    const int32_t n = static_cast<int32_t>(Groups.size()) < Equalizer->GetPointCount()
                          ? static_cast<int32_t>(Groups.size())
                          : Equalizer->GetPointCount();
    for (int32_t i = 0; i < n; ++i) {
        REqBandParameters& group = *Groups[static_cast<size_t>(i)];
        REqBandPoint& point = Equalizer->GetPoint(i);
        group.Enable.BindState(&point.Enabled);
        group.Frequency.BindValues(&point.Frequency, &point.ReferenceFrequency);
        group.Gain.BindValues(&point.Gain, &point.ReferenceGain);
        group.Q.BindValues(&point.Q, &point.ReferenceQ);
        group.Q.Point = &point;
        group.Type.GetValue().Bind(&point.Type);
        // The bound type comes from the point and may lie outside the choices, so it is clamped
        // after binding, then marked as changed.
        group.Type.GetValue().Clamp();
        group.Type.GetValue().SetChanged();
        // Both harmonics values have no separate reference field, so the same address serves as
        // value and reference.
        group.Harmonics.BindValues(&point.HarmonicsDepth, &point.HarmonicsDepth);
        group.HarmonicsSemitones.BindValues(&point.HarmonicsSemitones, &point.HarmonicsSemitones);
    }
}

void RBandParameterList::AddParameterNames(RAudioPlugin* plugin)
{
    if (plugin == nullptr)
        return;
    for (int32_t b = 0; b < GetGroupCount(); ++b) {
        // Counted from 1 to match the suffixes from Create: group 0 becomes "EQ 1", joined to
        // Prefix.
        RString band = RString::Literal("EQ ");
        band.Append(RString::FromInteger(b + 1));
        const RString full = JoinWithDash(Prefix, band);
        REqBandParameters& group = GetGroup(b);
        // This order is the order in which each band's parameters are handed to the plug-in. The
        // casts give the braced list one common element type, which the loop needs.
        for (RParameter* parameter :
             {static_cast<RParameter*>(&group.Enable), static_cast<RParameter*>(&group.Frequency),
              static_cast<RParameter*>(&group.Gain), static_cast<RParameter*>(&group.Q),
              static_cast<RParameter*>(&group.Type), static_cast<RParameter*>(&group.Harmonics),
              static_cast<RParameter*>(&group.HarmonicsSemitones)})
            plugin->AddParameterName(parameter, full);
    }
}
