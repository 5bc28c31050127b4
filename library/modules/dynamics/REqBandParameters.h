#pragma once

// The band parameters of the side-chain equalizer: one REqBandParameters group per band, made
// by RBandParameterList::Create and pointed at the band points by RBandParameterList::Bind, so
// that the editor's controls edit the points directly. The parameter classes are the plug-in
// base's kinds with one addition: every edit raises the equalizer's changed flag and queues its
// band-changed event (once per burst of edits between two deliveries).
//
// The parameters belong to no plug-in and are never stored by a plug-in's parameter store: the
// band points carry their values into the settings.
//
// Threads: edits run on whichever thread sets the parameter, as a rule the user-interface
// thread; queuing the event takes the global lock for a few instructions.

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;
class RSideChainEqualizer;
class REqBandPoint;

// Raises the equalizer's changed flag and, under the global lock, queues one band-changed
// occurrence when the event has subscribers and none is pending.
void NotifyBandChanged(RSideChainEqualizer* equalizer, RParameter* parameter);
// Copies every band point's frequency, gain, Q and core value into its reference copies.
void SnapshotBands(RSideChainEqualizer* equalizer);

// The Q value object: range 0..1, shown with two decimals; a set reports a change only when the
// value moved by 1e-10 or more.
class RQValue : public RDoubleValue
{
public:
    RQValue();
    RString FormatValue() const override { return RString::FromDouble(*value, 2); }
    bool SetNormalized(double normalized) override;
};

// The value object of the band dynamics times: 0..1, labelled "Auto".
class RAutoValue : public RDoubleValue
{
public:
    explicit RAutoValue(double* bound = nullptr);
    RString Label = RString::Literal("Auto");
};

class REqBandSwitchParameter : public RSwitchParameter
{
public:
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override { SnapshotBands(Equalizer); }
    // Points the switch at a band's byte; the parameter is marked changed only when it moves.
    void BindState(bool* bound);

    RSideChainEqualizer* Equalizer = nullptr;

private:
    bool* boundState = nullptr;
};

template <class Kind>
class REqBandRealParameterT : public RRealParameterT<Kind>
{
public:
    void ApplyNormalizedValue(double normalized) override
    {
        RRealParameter::ApplyNormalizedValue(normalized);
        NotifyBandChanged(Equalizer, this);
    }
    bool SetNormalizedValue(double normalized) override
    {
        const bool changed = RRealParameter::SetNormalizedValue(normalized);
        NotifyBandChanged(Equalizer, this);
        return changed;
    }
    void ApplyImmediately() override
    {
        RRealParameter::ApplyImmediately();
        SnapshotBands(Equalizer);
    }
    // Points the value at `number` and the applied (reference) value at `reference`; the value
    // is always marked changed, the reference only when its pointer moves.
    void BindValues(double* number, double* reference)
    {
        this->value.Bind(number);
        this->value.SetChanged();
        if (reference != this->applied) {
            this->BindApplied(reference);
            this->appliedChanged = true;
        }
    }

    RSideChainEqualizer* Equalizer = nullptr;
};

using REqBandRealParameter = REqBandRealParameterT<RDoubleValue>;
using REqBandAutoParameter = REqBandRealParameterT<RAutoValue>;

class REqBandQParameter : public REqBandRealParameterT<RQValue>
{
public:
    REqBandPoint* Point = nullptr;
};

class REqBandEnumParameter : public REnumParameter
{
public:
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override { SnapshotBands(Equalizer); }

    RSideChainEqualizer* Equalizer = nullptr;
};

// The seventeen parameters of one band. The side chain sets up and binds the first seven; the
// band dynamics members are set up by the equalizer modules that use them.
class REqBandParameters
{
public:
    REqBandParameters() = default;
    REqBandParameters(const REqBandParameters&) = delete;
    REqBandParameters& operator=(const REqBandParameters&) = delete;

    REqBandSwitchParameter Enable;
    REqBandRealParameter Frequency;
    REqBandRealParameter Gain;
    REqBandQParameter Q;
    REqBandEnumParameter Type;
    REqBandRealParameter Harmonics;
    REqBandRealParameter HarmonicsSemitones;
    REqBandRealParameter DynamicsAmount;
    REqBandAutoParameter DynamicsAttack;
    REqBandAutoParameter DynamicsRelease;
    REqBandRealParameter DynamicsRMSLength;
    REqBandRealParameter DynamicsPeakHold;
    REqBandRealParameter DynamicsThreshold;
    REqBandRealParameter DynamicsLevelGain;
    REqBandRealParameter DynamicsChannelLink;
    REqBandRealParameter DynamicsDetectorDelay;
    REqBandRealParameter DynamicsTransient;
};

// The parameter groups of the equalizer's bands (the list of band parameter sets).
class RBandParameterList
{
public:
    RBandParameterList() = default;
    RBandParameterList(const RBandParameterList&) = delete;
    RBandParameterList& operator=(const RBandParameterList&) = delete;

    // Makes one group per band of the equalizer (its band count must be set) with the names
    // "Enable 1", "Frequency 1", ... and sets up the first seven members of each. A non-empty
    // name replaces the list's name. Called once.
    void Create(RSideChainEqualizer* equalizer, const RString& newName);
    // Points each band's parameters at its band point. Safe to repeat.
    void Bind();
    // Gives the host the names of the first seven parameters of every band: "EQ " and the band's
    // number, behind Prefix and " - " when Prefix is not empty.
    void AddParameterNames(RAudioPlugin* plugin);

    int32_t GetGroupCount() const { return static_cast<int32_t>(Groups.size()); }
    REqBandParameters& GetGroup(int32_t index) { return *Groups[static_cast<size_t>(index)]; }

    int32_t GroupIndex = 0;
    uint8_t Flags = 0;  // bit 0 makes the set-up parameters public (parameter flag 0x10)
    RSideChainEqualizer* Equalizer = nullptr;
    RString Name;
    RString Prefix;  // before the bands' host names
    std::vector<std::unique_ptr<REqBandParameters>> Groups;
};
