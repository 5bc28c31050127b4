#pragma once

// The automatable settings of an ADSR envelope: fourteen parameters (times, levels, smoothing,
// tremolo depth, segment shapes, tremolo rate) and seven reserved ones that keep the positions of
// a 21-entry host list. Each parameter's value is the envelope's Settings field and its applied
// value the ActiveSettings field; applying a value marks the envelope for a rebuild
// (NeedsUpdate), and ApplyImmediately of any of them copies all fourteen settings to the active
// ones at once.
//
// A member of the envelope modulator, set up once with the envelope it drives; the envelope must
// outlive the set. Threads: as every parameter.

#include <cstdint>

#include "dsp/generator/RADSR.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RUnitParameters.h"

template <class Unit>
class RADSRParameter : public Unit
{
public:
    void ApplyNormalizedValue(double normalized) override
    {
        Unit::ApplyNormalizedValue(normalized);
        if (envelope)
            envelope->NeedsUpdate = true;
    }
    void ApplyImmediately() override
    {
        Unit::ApplyImmediately();
        if (envelope)
            envelope->ActiveSettings = envelope->Settings;
    }

    RADSR* envelope = nullptr;
};

class RADSRParameterSet : public REventReceiver
{
public:
    static constexpr uint8_t kFullSet = 0x01;   // tremolo fade-in, hold level, tremolo, tremolo rate
    static constexpr uint8_t kReserved = 0x02;  // the seven reserved parameters
    static constexpr int32_t kParameterCount = 14;
    static constexpr int32_t kReservedCount = 7;

    RADSRParameterSet();
    ~RADSRParameterSet() override;
    RADSRParameterSet(const RADSRParameterSet&) = delete;
    RADSRParameterSet& operator=(const RADSRParameterSet&) = delete;

    // Registers the parameters with the plug-in in index order (ranges: times 0..10 s, shapes
    // -1..1; defaults the envelope's current settings) and binds each to the envelope. The
    // reserved ones only with kReserved and a non-zero option byte (a zero option clears
    // kReserved); they are never stored.
    void Setup(RAudioPlugin* plugin, RADSR& envelope);
    // The parameters' host names after the prefix, in the 21-entry host order.
    void AddParameterNames(RAudioPlugin* plugin);

    // Parameter index order: 0 Delay, 1 Attack, 2 Hold, 3 Decay, 4 Release, 5 Tremolo fade-in,
    // 6 Sustain, 7 Hold level, 8 Smoothing, 9 Tremolo, 10 Attack shape, 11 Decay shape,
    // 12 Release shape, 13 Tremolo rate.
    RRealParameter& GetParameter(int32_t index) const { return *parameters[index]; }

    int32_t tag = 0;
    uint8_t option = 0;
    RADSR* envelope = nullptr;
    void* modulationHost = nullptr;
    RString namePrefix;
    uint8_t flags = kFullSet;

    RADSRParameter<RRealParameterTime> Delay, Attack, Hold, Decay, Release, TremoloFadeIn;
    RADSRParameter<RRealParameterLinearGainRamped> Sustain, HoldLevel;
    RADSRParameter<RRealParameterPercent> Smoothing, Tremolo, AttackShape, DecayShape, ReleaseShape;
    RADSRParameter<RRealParameterLogFrequency> TremoloRate;
    RADSRParameter<RRealParameterPercent> reserved[kReservedCount];

private:
    RRealParameter* parameters[kParameterCount];
};
