/*
 * Connects the settings of one ADSR envelope to the plug-in's parameters. The constructor fixes
 * the index order, Setup walks a table in that order to give each parameter its range, default and
 * storage fields, and AddParameterNames later lists the parameters in a separate host order. Setup
 * has to come first, because it stores the envelope pointer and settles the reserved flag that the
 * listing reads. Both methods branch on the same flags, so a change to one set of entries has to
 * be made in both.
 */
#include "plugin/modulators/RADSRParameterSet.h"

#include <cmath>

#include "plugin/RAudioPlugin.h"

namespace {

// One row of the table Setup walks. The member pointer selects the same field in both Settings and
// ActiveSettings, so a single row serves the value and its applied copy.
struct RParameterRow
{
    const char16_t* name;
    const char16_t* storeName;  // empty: the name
    double RADSRSettings::*field;
    bool fullSetOnly;
};

// The row position is the parameter index. It has to match the pointer list in the constructor,
// since Setup pairs kRows[i] with parameters[i] and picks ranges by index.
const RParameterRow kRows[RADSRParameterSet::kParameterCount] = {
    {u"Delay", u"", &RADSRSettings::Delay, false},
    {u"Attack", u"", &RADSRSettings::Attack, false},
    {u"Hold", u"", &RADSRSettings::Hold, false},
    {u"Decay", u"", &RADSRSettings::Decay, false},
    {u"Release", u"", &RADSRSettings::Release, false},
    {u"Tremolo fade-in", u"TremoloFadeIn", &RADSRSettings::TremoloFadeIn, true},
    {u"Sustain", u"", &RADSRSettings::Sustain, false},
    {u"Hold level", u"HoldLevel", &RADSRSettings::HoldLevel, true},
    {u"Smoothing", u"", &RADSRSettings::Smoothing, false},
    {u"Tremolo", u"", &RADSRSettings::Tremolo, true},
    {u"Attack shape", u"AttackShape", &RADSRSettings::AttackShape, false},
    {u"Decay shape", u"DecayShape", &RADSRSettings::DecayShape, false},
    {u"Release shape", u"ReleaseShape", &RADSRSettings::ReleaseShape, false},
    {u"Tremolo rate", u"TremoloRate", &RADSRSettings::TremoloRate, true},
};

// The numbers are zero-based positions in the full host order of AddParameterNames: reserved[0]
// sits at 6, between Tremolo fade-in at 5 and Sustain at 7.
const char16_t* const kReservedNames[RADSRParameterSet::kReservedCount] = {
    u"Reserved 6", u"Reserved 11", u"Reserved 12", u"Reserved 16", u"Reserved 17", u"Reserved 19", u"Reserved 20"};

}  // namespace

RADSRParameterSet::RADSRParameterSet()
    : parameters{&Delay, &Attack, &Hold, &Decay, &Release, &TremoloFadeIn, &Sustain,
                 &HoldLevel, &Smoothing, &Tremolo, &AttackShape, &DecayShape, &ReleaseShape, &TremoloRate}
{
    Sustain.GetValue().SetDefault(1.0);
    HoldLevel.GetValue().SetDefault(1.0);
    RDoubleValue& rate = TremoloRate.GetValue();
    // The rate is held as the base-10 logarithm of hertz: 1.30103 is 20 Hz, 4.30103 is 20 kHz and
    // the default 2.64345 is 440 Hz. Setup lowers the minimum later.
    rate.minimum = 1.3010299956639813;
    rate.maximum = 4.301029995663981;
    rate.SetDefault(2.6434526764861874);
    rate.increment = 0.00075;
    rate.maximumIncrement = 0.0075;
    flags = static_cast<uint8_t>((flags | kFullSet) & ~kReserved);
}

RADSRParameterSet::~RADSRParameterSet() = default;

void RADSRParameterSet::Setup(RAudioPlugin* plugin, RADSR& driven)
{
    envelope = &driven;
    // Cleared in the flags themselves, so that AddParameterNames skips the reserved entries as
    // well.
    if (option == 0)
        flags &= static_cast<uint8_t>(~kReserved);
    const bool full = (flags & kFullSet) != 0;
    for (int32_t i = 0; i < kParameterCount; ++i)
    {
        const RParameterRow& row = kRows[i];
        RRealParameter& parameter = *parameters[i];
        RDoubleValue& v = parameter.GetValue();
        // Indexes 6 to 9 (levels, smoothing, tremolo) match no branch and keep the range they
        // already have.
        if (i <= 5)
            v.SetRange(0.0, 10.0);
        else if (i >= 10 && i <= 12)
            v.SetRange(-1.0, 1.0);
        else if (i == 13)
            // The envelope's rates start at 6 Hz: a range from 20 Hz would move every envelope
            // the first time the parameter is clamped. 0.01 Hz .. 20 kHz.
            v.SetRange(-2.0, v.maximum);
        parameter.hostOrderKey = tag;
        // The current setting is the default; binding changes no envelope value.
        v.defaultValue = driven.Settings.*row.field;
        // Without the full set, four parameters are not registered with the plug-in, yet the
        // binding below still covers them.
        if (!row.fullSetOnly || full)
            parameter.Setup(plugin, RString(row.name), RString(row.storeName), RString());
        v.Bind(&(driven.Settings.*row.field));
        parameter.BindApplied(&(driven.ActiveSettings.*row.field));
    }
    // Set member by member because the parameters array holds RRealParameter pointers, while this
    // field belongs to the RADSRParameter template. While it is null, applying a value marks no
    // rebuild.
    Delay.envelope = Attack.envelope = Hold.envelope = Decay.envelope = Release.envelope = TremoloFadeIn.envelope = &driven;
    Sustain.envelope = HoldLevel.envelope = &driven;
    Smoothing.envelope = Tremolo.envelope = AttackShape.envelope = DecayShape.envelope = ReleaseShape.envelope = &driven;
    TremoloRate.envelope = &driven;
    if (flags & kReserved)
    {
        const int32_t count = full ? kReservedCount : 1;
        for (int32_t r = 0; r < count; ++r)
        {
            reserved[r].hostOrderKey = tag;
            reserved[r].envelope = &driven;
            reserved[r].Setup(plugin, RString(full ? kReservedNames[r] : u"Reserved"), RString(u"~"), RString());
        }
    }
}

void RADSRParameterSet::AddParameterNames(RAudioPlugin* plugin)
{
    if (envelope)
        envelope->Published = true;
    const bool full = (flags & kFullSet) != 0;
    const bool withReserved = (flags & kReserved) != 0;
    // Sized for the longest list, 14 + 7 = 21. The full set without reserved entries fills 14
    // places, the basic set 10, or 11 with its one reserved entry.
    RParameter* order[kParameterCount + kReservedCount];
    int32_t count = 0;
    if (full)
    {
        // Host order is not index order: Smoothing precedes Hold level here, although their
        // indexes are 8 and 7.
        RParameter* const all[] = {&Delay,      &Attack,     &Hold,        &Decay,        &Release,     &TremoloFadeIn,
                                   &reserved[0], &Sustain,    &Smoothing,   &HoldLevel,    &Tremolo,     &reserved[1],
                                   &reserved[2], &AttackShape, &DecayShape, &ReleaseShape, &reserved[3], &reserved[4],
                                   &TremoloRate, &reserved[5], &reserved[6]};
        for (RParameter* p : all)
        {
            // Reserved entries are recognised by address, as lying within the reserved array.
            const bool isReserved = p >= &reserved[0] && p <= &reserved[kReservedCount - 1];
            if (!isReserved || withReserved)
                order[count++] = p;
        }
    }
    else
    {
        RParameter* const basic[] = {&Delay, &Attack, &Hold, &Decay, &Release, &Sustain, &Smoothing,
                                     &AttackShape, &DecayShape, &ReleaseShape};
        for (RParameter* p : basic)
            order[count++] = p;
        if (withReserved)
            order[count++] = &reserved[0];
    }
    for (int32_t i = 0; i < count; ++i)
        order[i]->AddNamesWithModulation(plugin, namePrefix);
}
