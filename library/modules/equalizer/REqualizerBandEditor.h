#pragma once

// REqualizerBandEditor: the seventeen parameters through which the host, parameter links and the
// editor reach each band of an equalizer engine (switch, frequency, gain, Q, type, harmonics and
// the eleven dynamics settings), one REqualizerBandParameters block per band.
//
// The parameters hold no numbers of their own: BindBands points each one at its band's field (and
// the real ones' applied values at the band's applied copies), so a drag on the shape graph, a
// settings load and an automation write all change the same numbers. Every change marks the
// engine for a rebuild; the engine rebuilds at most once per block, however many changed.
//
// The band parameters are stored with the bands by the engine's element store, never as plug-in
// parameters: their store name is "~" and they have no owner until the host list takes them in.
// The host sees them through the editor as a host-parameter source, grouped as "EQ 1" .. "EQ n".
//
// Threads: created on the thread that creates the plug-in's parameters; values are written from
// the host and user-interface threads without a lock (the engine reads the bands under its lock
// when it rebuilds; a missed or doubled rebuild only costs time).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RString.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class REqualizerBand;
class REqualizerEngine;

// Sets the engine's update-pending flag; null does nothing.
void MarkEqualizerUpdatePending(REqualizerEngine* engine);

// A parameter kind that marks its engine for a rebuild on every write: from the host, a link, the
// editor or an apply.
template <class Base>
class REqualizerMarkingParameter : public Base
{
public:
    bool SetNormalizedValue(double normalized) override
    {
        const bool changed = Base::SetNormalizedValue(normalized);
        MarkEqualizerUpdatePending(Engine);
        return changed;
    }
    void ApplyNormalizedValue(double normalized) override
    {
        Base::ApplyNormalizedValue(normalized);
        MarkEqualizerUpdatePending(Engine);
    }
    // A load writes the value without a host write: the engine rebuilds as well.
    void Store(const RStorer& storer, bool group) override
    {
        Base::Store(storer, group);
        if (storer.IsLoading())
            MarkEqualizerUpdatePending(Engine);
    }
    // The short name the control shows. The host list names an entry by its short display name,
    // so the band's number stays in the host's name ("EQ 1 - Enable 1") while the control keeps
    // the base name.
    void SetControlName(const RString& text) { this->shortName = text; }

    REqualizerEngine* Engine = nullptr;
};

// How a band value is shown and read back.
enum class REqualizerBandDisplay : int32_t {
    Plain2,             // "{0.2}"
    Frequency,          // log10 Hz shown in Hz or kHz, typed Hz or kHz
    HighPassFrequency,  // as Frequency, "Off" at the bottom of the range
    LowPassFrequency,   // as Frequency, "Off" at the top of the range
    Semitones,          // "{0;+.02}", "0" at zero
    SignedDecibels,     // "{+0.2} dB"
    Percent,            // value x 100, typed / 100
    Milliseconds,       // seconds shown in ms, typed ms
    MillisecondsAuto,   // "Auto" at the minimum, else as Milliseconds
    ThresholdDecibels,  // the dB of value squared; typed dB stores sqrt(10^(dB / 20))
    Width,              // Q or percentage by the bound band's type
};

class REqualizerBandValue : public RDoubleValue
{
public:
    RString FormatValue() const override { return FormatNumberText(GetValue()); }
    RString FormatNormalized(double normalized) const override { return FormatNumberText(Denormalize(normalized)); }
    bool ParseValue(const RString& text) override;
    double ParseNormalized(const RString& text) const override;

    // The value a typed text means, limited to the range.
    double ReadText(const RString& text) const;
    RString FormatNumberText(double number) const;

    REqualizerBandDisplay Shown = REqualizerBandDisplay::Plain2;
    const REqualizerBand* Band = nullptr;  // chooses the width text; null reads as a peak
};

// The master pass filters' cut-off frequencies (log10 Hz), "Off" at the end where the filter does
// nothing.
class RHighPassFrequencyParameter : public REqualizerMarkingParameter<RRealParameterT<REqualizerBandValue>>
{
public:
    RHighPassFrequencyParameter() { value.Shown = REqualizerBandDisplay::HighPassFrequency; }
};

class RLowPassFrequencyParameter : public REqualizerMarkingParameter<RRealParameterT<REqualizerBandValue>>
{
public:
    RLowPassFrequencyParameter() { value.Shown = REqualizerBandDisplay::LowPassFrequency; }
};

using REqualizerBandSwitchParameter = REqualizerMarkingParameter<RSwitchParameter>;
using REqualizerBandChoiceParameter = REqualizerMarkingParameter<REnumParameter>;
using REqualizerBandRealParameter = REqualizerMarkingParameter<RRealParameterT<REqualizerBandValue>>;

// The band's Q: its value is the normalised width; its texts follow the band's type.
class REqualizerBandWidthParameter : public REqualizerBandRealParameter
{
public:
    void SetBand(const REqualizerBand* band) { value.Band = band; }
    const REqualizerBand* GetBand() const { return value.Band; }
};

struct REqualizerBandParameters
{
    static constexpr int32_t kCount = 17;

    // The parameter at a block position 0..16 (table order).
    RParameter& Get(int32_t index);

    REqualizerBandSwitchParameter Enable;
    REqualizerBandRealParameter Frequency;
    REqualizerBandRealParameter Gain;
    REqualizerBandWidthParameter Q;
    REqualizerBandChoiceParameter Type;
    REqualizerBandRealParameter Harmonics;
    REqualizerBandRealParameter HarmonicsSemitones;
    REqualizerBandRealParameter Dynamics;
    REqualizerBandRealParameter Attack;
    REqualizerBandRealParameter Release;
    REqualizerBandRealParameter RMSLength;
    REqualizerBandRealParameter PeakHold;
    REqualizerBandRealParameter Threshold;
    REqualizerBandRealParameter LevelGain;
    REqualizerBandRealParameter LinkChannels;
    REqualizerBandRealParameter DetectorDelay;
    REqualizerBandRealParameter Transient;
};

class REqualizerBandEditor : public RHostParameterSource
{
public:
    // Creates one block per band of the engine (its band count must be set), named "Enable 1" ..
    // "Transient n", with the defaults of a fresh band; band i of n at i / (n + 1) of the log
    // frequency range. Called once; the prefix is kept when not empty.
    void CreateParameters(REqualizerEngine* engine, const RString& prefix);
    // Points every block at its band's fields (after the bands were created or loaded). Blocks
    // without a band keep their own storage.
    void BindBands();
    // The host list: each block's parameters in block order behind "EQ i" (after the prefix).
    void AddHostParameters(RAudioPlugin& plugin) override;

    int32_t GetBlockCount() const { return static_cast<int32_t>(Blocks.size()); }
    REqualizerBandParameters& GetBlock(int32_t index) { return *Blocks[static_cast<size_t>(index)]; }

    RString Prefix;
    int32_t VersionBase = 0;    // the version stamp of the band parameters
    bool PublicOption = false;  // every band parameter public for the host

private:
    REqualizerEngine* Engine = nullptr;
    std::vector<std::unique_ptr<REqualizerBandParameters>> Blocks;
};
