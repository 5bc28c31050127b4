/*
 * Derives one number, the note rate, from the sync controls and turns it into a period or a phase
 * that follows the host. CreateParameters and a loading Store both end in UpdateNoteLength, which
 * caches the rate; the audio-side getters read that cache and do not look at Length, Type, Count
 * or Modify themselves. Code that changes one of those four must therefore call UpdateNoteLength
 * before the change is heard. Phase is the exception: it is read afresh through GetPhase.
 */
#include "plugin/modulators/RTempoSync.h"

#include <algorithm>
#include <cmath>

#include "core/RVariant.h"
#include "plugin/RHostTransport.h"
#include "plugin/parameters/RSyncSettings.h"

namespace {

// The order is tied to the arithmetic in UpdateNoteLength and to Store: index 7 is one whole note,
// and each step to the right doubles the rate.
const char* const kLengthTexts[] = {"128", "64", "32", "16", "8", "4", "2", "1",
                                    "1 / 2", "1 / 4", "1 / 8", "1 / 16", "1 / 32", "1 / 64", "1 / 128"};
// Only the labels differ from the list above. Index 9 reads "1 / 8" here, yet still yields a rate
// of 4.
const char* const kShortLengthTexts[] = {"64", "32", "16", "8", "4", "2", "1", "1 / 2",
                                         "1 / 4", "1 / 8", "1 / 16", "1 / 32", "1 / 64", "1 / 128", "1 / 256"};
const char* const kTypeTexts[] = {"Straight", "Triplets", "Dotted", "Tuplets"};
// Indexed by the Type choice and multiplied into the rate, so a factor above 1 shortens the
// period.
const double kTypeFactors[] = {1.0, 1.5, 1.3333333333333333, 1.25};

RString Keyed(const char* key, const RString& prefix)
{
    RString name{RTextRef(key)};
    name.Append(RTextRef(prefix));
    return name;
}

void SetupReal(RRealParameterPlain& parameter, double minimum, double maximum, double value, double reference)
{
    RDoubleValue& v = parameter.GetValue();
    v.SetRange(minimum, maximum);
    v.increment = 0.00025;
    v.maximumIncrement = 0.0025;
    v.referenceFraction = reference;
    v.SetDefault(value);
}

// Reads a stored real into the parameter's value and its processing value. A crafted value is
// held in the range (not-a-number gives the default): a Modify of 0 would divide the rate by 0.
void LoadReal(RRealParameterPlain& parameter, const RXmlElement* element, const RString& key, double absent)
{
    const RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
    double number = node ? node->GetValue().GetDouble() : absent;
    const RDoubleValue& v = parameter.GetValue();
    // The limits are those given to SetupReal, so a stored Modify of 0 becomes 0.5. Not-a-number
    // has to be caught before clamp, which would return it unchanged.
    number = std::isnan(number) ? absent : std::clamp(number, v.minimum, v.maximum);
    parameter.GetValue().SetValue(number);
    // The rate and phase are computed from the applied value, so it must be set here too, or the
    // UpdateNoteLength that ends a load would still use the old Modify.
    parameter.SetAppliedValue(number);
}

}  // namespace

RTempoSync::RTempoSync()
{
    // Gives the controls their lists, ranges and starting values ahead of CreateParameters. The
    // note rate stays at -1 until UpdateNoteLength runs, and GetSyncSamples answers 0 for it.
    length.GetValue().SetChoices(kLengthTexts, kLengthCount);
    length.GetValue().defaultIndex = kDefaultLength;
    length.GetValue().SetIndexRaw(kDefaultLength);
    type.GetValue().SetChoices(kTypeTexts, 4);
    SetupReal(phase, 0.0, 1.0, 0.25, -0.0);
    SetupReal(modify, 0.5, 1.5, 1.0, 0.5);
    count.GetValue().SetRange(1, 64);
    count.GetValue().SetDefault(1);
}

void RTempoSync::CreateParameters(RAudioPlugin* plugin)
{
    RString groupName(u"Synchronization");
    if (!prefix.IsEmpty())
    {
        groupName.Append(u' ');
        groupName.Append(RTextRef(prefix));
    }
    group.SetupWithSwitch(plugin, groupName, Keyed("sync", prefix),
                          RString(u"<name>Synchronization panel</name> contains parameters for the to-host "
                                  u"synchronization."),
                          false, false);
    group.SetShortName(RString(u"Sync"));
    group.colorHint = RSyncSettingsBase::kGroupColor;
    // The panel's column count: the two fixed choices plus the optional parameters, laid out in
    // two columns unless exactly one or all three optional ones exist.
    const int32_t optional = ((flags & kPhase) ? 1 : 0) + (HasCount() ? 1 : 0) + ((flags & kModify) ? 1 : 0);
    group.displayHint = static_cast<uint8_t>(optional == 0 || optional == 2 ? 2 : 3);
    // The constructor could not choose between the label lists, because owners set the flags after
    // it has run.
    length.GetValue().SetChoices((flags & kShortTexts) ? kShortLengthTexts : kLengthTexts, kLengthCount);
    length.Setup(plugin, RString(u"Length"), Keyed("synclength__", prefix),
                 RString(u"<name>Length</name> defines the note length to be used."), kDefaultLength);
    type.Setup(plugin, RString(u"Type"), Keyed("synctype", prefix),
               RString(u"<name>Type</name> defines the note type, such as straight notes or triplets, to be used. "
                       u"<reference>Length</reference> and <reference>Type</reference> together determine the "
                       u"actual time or delay.<p>'1/4 Straight' at 120 bpm = a delay of 500 ms<p>'1/4 Triplet' "
                       u"at 160 bpm = a delay of 281.25 ms"),
               0);
    if (flags & kPhase)
    {
        phase.Setup(plugin, RString(u"Phase"), Keyed("syncphase", prefix),
                    RString(u"<name>Phase</name> defines the phase offset of the to-host synchronization."));
        phase.optionBits |= RRealParameter::kOptionModuleMark;
    }
    if (flags & kModify)
    {
        modify.Setup(plugin, RString(u"Modify"), Keyed("syncmodify", prefix),
                     RString(u"<name>Modify</name> lets you change the sync time, so that it may not be accurate "
                             u"anymore. This can be very musical, since a little inaccuracy is generally quite "
                             u"natural."));
        modify.optionBits |= RRealParameter::kOptionModuleMark;
        modify.versionStamp = kVersionCountAndModify;
    }
    if (HasCount())
    {
        count.Setup(plugin, RString(u"Count"), Keyed("synccount", prefix),
                    RString(u"<name>Count</name> defines the number of the units, hence multiplies of the sync "
                            u"length."),
                    1);
        count.optionBits = static_cast<uint8_t>((count.optionBits & ~0x0f) | 0x01);
        // With both count flags set, the earlier version stamp wins.
        count.versionStamp = (flags & kCount) ? kVersionCountAndModify : kVersionLateCount;
    }
    UpdateNoteLength();
}

void RTempoSync::UpdateNoteLength()
{
    const int32_t index = std::clamp(length.GetIndex(), 0, kLengthCount - 1);
    // Index 9 gives 2^2 = 4 notes per whole note. Triplets then make it 6, a Count of 2 makes it
    // 3, and a Modify of 1.5 makes it 2.
    double rate = std::ldexp(1.0, index - 7);  // 1/128 .. 128 notes per whole note
    const int32_t kind = type.GetIndex();
    // Kind 0 would multiply by 1 and is skipped; the bounds also keep an unexpected index from
    // reading past the factor table.
    if (kind >= 1 && kind <= 3)
        rate *= kTypeFactors[kind];
    // The lower limit of 1 prevents a division by zero. Without a count parameter the rate is left
    // alone.
    if (HasCount())
        rate /= std::max(count.GetValue().GetValue(), 1);
    if (flags & kModify)
        rate /= modify.GetAppliedValue();
    noteRate = rate;
}

double RTempoSync::GetPhase() const
{
    return (flags & kPhase) ? phase.GetAppliedValue() : 0.0;
}

int32_t RTempoSync::GetSyncSamples(double tempo, double sampleRate) const
{
    // Written as negated comparisons so that not-a-number is refused along with zero and negative
    // values.
    if (!IsEnabled() || !(tempo > 0.0) || !(noteRate > 0.0))
        return 0;
    // A whole note is four beats, so it lasts 240 / tempo seconds. At 120 bpm, 48000 Hz and a rate
    // of 4 this gives 24000 samples, or 500 ms.
    const double samples = sampleRate * 240.0 / (tempo * noteRate);
    // Converting a double beyond the integer range is undefined, so very long periods stop at the
    // largest int32.
    return samples < 2147483647.0 ? static_cast<int32_t>(samples) : 2147483647;
}

void RTempoSync::GetSyncedPhase(const RHostTransport& transport, double& phaseOut, double& increment,
                                double sampleRate) const
{
    // Both outputs keep the caller's values here, so a free-running phase carries on undisturbed.
    if (!IsEnabled() || transport.tempo < 0.0)
        return;
    // The reciprocal of the untruncated period: 120 bpm, rate 4 and 48000 Hz give 1/24000 cycle
    // per sample.
    increment = sampleRate >= 1.0 ? transport.tempo * noteRate / (sampleRate * 240.0) : 0.0;
    if (!(transport.flags & RHostTransport::kPlaying) || transport.songPosition < 0.0)
        return;
    // The song position counts quarter notes, and 0.25 converts it to whole notes. Position 2.5 at
    // rate 4 with phase 0.25 gives 2.75; the result is not wrapped, so the whole cycles remain in
    // it.
    phaseOut = transport.songPosition * 0.25 * noteRate + GetPhase();
}

void RTempoSync::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    const RString kEnabled(u"Enabled"), kLength(u"Length"), kType(u"Type"), kPhaseKey(u"Phase"),
        kCountKey(u"Count"), kModifyKey(u"Modify");
    auto writeInt = [element](const RString& key, int32_t value, bool asBool) {
        RVariant v;
        if (asBool)
            v.SetBool(value != 0);
        else
            v.SetInt32(value);
        element->SetAttribute(RAttributeKey(key), v);
    };
    auto writeReal = [element](const RString& key, double value) {
        RVariant v;
        v.SetDouble(value);
        element->SetAttribute(RAttributeKey(key), v);
    };
    if (storer.IsStoring())
    {
        // Saving writes only what differs from the fallback that loading uses for an absent
        // attribute. The two sides must change together, or old settings would load with other
        // values.
        if (IsEnabled())
            writeInt(kEnabled, 1, true);
        // The fallback is index 7, not the default length: the default index 9 is written as 2,
        // and a missing attribute loads as "1".
        if (length.GetIndex() != 7)
            writeInt(kLength, length.GetIndex() - 7, false);
        if (type.GetIndex() != 0)
            writeInt(kType, type.GetIndex(), false);
        if ((flags & kPhase) && std::fabs(phase.GetParameterValue() - 0.25) >= 1e-10)
            writeReal(kPhaseKey, phase.GetParameterValue());
        if (HasCount() && count.GetValue().GetValue() != 1)
            writeInt(kCountKey, count.GetValue().GetValue(), false);
        if ((flags & kModify) && std::fabs(modify.GetParameterValue() - 1.0) >= 1e-10)
            writeReal(kModifyKey, modify.GetParameterValue());
        return;
    }
    auto readInt = [element](const RString& key, int32_t absent) {
        const RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
        return node ? node->GetValue().GetInt32() : absent;
    };
    // Absent attributes reset their controls to the fallback instead of keeping the current state,
    // so loading does not depend on what was set before.
    group.SetState(readInt(kEnabled, 0) != 0);
    // Stored indices count from "1"; the choice value holds them to its list.
    length.GetValue().SetIndexRaw(readInt(kLength, 0) + 7);
    length.GetValue().Clamp();
    type.GetValue().SetIndexRaw(readInt(kType, 0));
    type.GetValue().Clamp();
    if (flags & kPhase)
        LoadReal(phase, element, kPhaseKey, 0.25);
    if (HasCount())
    {
        count.GetValue().SetValue(readInt(kCountKey, 1));
        count.GetValue().Clamp();
    }
    if (flags & kModify)
        LoadReal(modify, element, kModifyKey, 1.0);
    // The rate itself is not stored and has to be derived again once the values it depends on are
    // in place.
    UpdateNoteLength();
}
