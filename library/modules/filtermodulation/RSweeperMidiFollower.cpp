/*
 * Turns accepted note-ons into a new centre frequency for one of the owner's two filters, and
 * loads or saves the settings that decide which notes are accepted. ProcessNote runs through its
 * rejections first and touches the parameter after the last of them. Store uses one helper per
 * value type, and each helper serves both directions, chosen by the storer.
 */
#include "modules/filtermodulation/RSweeperMidiFollower.h"

#include <algorithm>
#include <cmath>

#include "core/RVariant.h"
#include "io/RXmlElement.h"
#include "modules/filtermodulation/RSweeperPlugin.h"

namespace {

void StoreBool(const RStorer& storer, const char* key, bool& value, bool defaultValue)
{
    const RAttributeKey name{RString(key)};
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (value != defaultValue) {
            RVariant v;
            v.SetBool(value);
            element.SetAttribute(name, v);
        }
        return;
    }
    const RAttributeNode* node = element.FindAttribute(name);
    value = node ? node->GetValue().GetBool() : defaultValue;
}

// Values within 1e-10 of the default are not written, which is harmless because a missing key
// loads that default.
void StoreDouble(const RStorer& storer, const char* key, double& value, double defaultValue, double minimum,
                 double maximum)
{
    const RAttributeKey name{RString(key)};
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (std::fabs(value - defaultValue) >= 1e-10) {
            RVariant v;
            v.SetDouble(value);
            element.SetAttribute(name, v);
        }
        return;
    }
    const RAttributeNode* node = element.FindAttribute(name);
    const double loaded = node ? node->GetValue().GetDouble() : defaultValue;
    // NaN would pass through std::clamp, as its comparisons are all false, so values that are not
    // finite fall back to the default first.
    value = std::isfinite(loaded) ? std::clamp(loaded, minimum, maximum) : defaultValue;
}

void StoreInt(const RStorer& storer, const char* key, int32_t& value, int32_t defaultValue, int32_t minimum,
              int32_t maximum)
{
    const RAttributeKey name{RString(key)};
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        if (value != defaultValue) {
            RVariant v;
            v.SetInt32(value);
            element.SetAttribute(name, v);
        }
        return;
    }
    const RAttributeNode* node = element.FindAttribute(name);
    value = node ? std::clamp(node->GetValue().GetInt32(), minimum, maximum) : defaultValue;
}

}  // namespace

RSweeperMidiFollower::RSweeperMidiFollower()
{
    name = RString("RSweeper");
}

void RSweeperMidiFollower::ProcessNote(RMIDINoteEvent& note)
{
    if (!Enabled || note.kind != RMIDINoteEvent::kNoteOn || note.velocity <= 0.0)
        return;
    // A count of 1 still passes, so the count is taken to include the note being played; 2 or more
    // means that another one is held.
    if (NoteOnOnlyFirst && note.channelHeldCount > 1)
        return;
    if (note.note < MinNote || note.note > MaxNote)
        return;
    // The note counts channels from 0 and the setting from 1: setting 3 accepts note.channel 2.
    if (Channel != 0 && Channel != note.channel + 1)
        return;
    // The tolerance keeps a velocity that equals a limit from being lost to rounding.
    if (note.velocity < MinVelocity - 1e-10 || note.velocity - 1e-10 > MaxVelocity)
        return;
    if (!owner)
        return;
    RSweeperFilterParameters& filter = owner->Filters[std::clamp(filterIndex, 0, 1)];
    const double offset = filter.FMOffset.GetAppliedValue();
    // Note 69 gives 69 / 12 - 5.75 = 0, hence 440 Hz, stored as log10 = 2.643. An offset of 12
    // semitones makes it 880 Hz.
    const double f = std::log10(440.0 * std::exp2((note.note + offset) * 0.08333333333333333 - 5.75));
    RRealParameterPlain& parameter = filter.F;
    RDoubleValue& value = parameter.GetValue();
    const double previous = value.GetValue();
    const double target = std::clamp(f, value.minimum, value.maximum);
    // Applied on each accepted note; the stored value and the queued change follow if the target
    // differs from the previous value, so a repeated note reports nothing.
    parameter.SetAppliedValue(target);
    if (target != previous) {
        value.SetValue(target);
        // The host and the editor learn of it through the queued change.
        parameter.Refresh(true, false, true);
    }
}

// The element belongs to this follower alone, since the keys carry no filter number. The limits
// apply on loading, each by itself: a MinNote above MaxNote is kept and then lets no note through.
void RSweeperMidiFollower::Store(const RStorer& storer)
{
    if (!storer.element)
        return;
    StoreBool(storer, "Enabled", Enabled, false);
    StoreBool(storer, "NoteOnOnlyFirst", NoteOnOnlyFirst, false);
    StoreDouble(storer, "MinVelocity", MinVelocity, 0.0, 0.0, 1.0);
    StoreDouble(storer, "MaxVelocity", MaxVelocity, 1.0, 0.0, 1.0);
    StoreInt(storer, "Channel", Channel, 0, 0, 16);
    StoreInt(storer, "MinNote", MinNote, 0, 0, 127);
    StoreInt(storer, "MaxNote", MaxNote, 127, 0, 127);
}
