#include "plugin/midi/RMIDITrigger.h"

#include <cmath>
#include <type_traits>

#include "core/RLock.h"

RMIDITrigger::RMIDITrigger()
{
    name = RString::Literal("MIDI reset - (Re)Trigger");
}

void RMIDITrigger::ProcessNote(RMIDINoteEvent& note)
{
    {
        // Waits for another holder to finish; the test itself runs without the lock.
        RLockGuard guard(lock);
    }
    if (!enabled)
        return;
    if (note.kind == RMIDINoteEvent::kNoteOn)
    {
        if (!noteOn || (noteOnOnlyFirst && note.channelHeldCount > 1))
            return;
    }
    else if (note.kind == RMIDINoteEvent::kNoteOff)
    {
        // A note-off that a pedal holds counts as a note-off here.
        if (!noteOff || (noteOffOnlyLast && note.channelHeldCount > 0))
            return;
    }
    else
    {
        return;
    }
    if (note.note < minNote || note.note > maxNote)
        return;
    if (triggerChannel >= 1 && note.channel + 1 != triggerChannel)
        return;
    if (note.velocity < minVelocity - 1e-10 || note.velocity - 1e-10 > maxVelocity)
        return;
    Trigger();
}

namespace {

// One key of the trigger's store: written when the member differs from its default (doubles by
// 1e-10 or more), loaded, or set to the default when absent.
template <typename T>
void StoreKey(const RStorer& storer, const char* key, T& member, T fallback)
{
    if (storer.IsLoading())
    {
        const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(key));
        if (!node)
            member = fallback;
        else if constexpr (std::is_same_v<T, bool>)
            member = node->GetValue().GetBool();
        else if constexpr (std::is_same_v<T, double>)
            member = node->GetValue().GetDouble();
        else
            member = node->GetValue().GetInt32();
        return;
    }
    RVariant value;
    if constexpr (std::is_same_v<T, bool>)
    {
        if (member == fallback)
            return;
        value.SetBool(member);
    }
    else if constexpr (std::is_same_v<T, double>)
    {
        if (std::fabs(member - fallback) < 1e-10)
            return;
        value.SetDouble(member);
    }
    else
    {
        if (member == fallback)
            return;
        value.SetInt32(member);
    }
    storer.element->SetAttribute(RAttributeKey(key), value);
}

}  // namespace

void RMIDITrigger::Store(const RStorer& storer)
{
    if (!storer.element)
        return;
    StoreKey<bool>(storer, "Enabled", enabled, false);
    StoreKey<bool>(storer, "NoteOn", noteOn, true);
    StoreKey<bool>(storer, "NoteOnOnlyFirst", noteOnOnlyFirst, false);
    StoreKey<bool>(storer, "NoteOff", noteOff, false);
    StoreKey<bool>(storer, "NoteOffOnlyLast", noteOffOnlyLast, false);
    StoreKey<double>(storer, "MinVelocity", minVelocity, 0.0);
    StoreKey<double>(storer, "MaxVelocity", maxVelocity, 1.0);
    StoreKey<int32_t>(storer, "Channel", triggerChannel, 0);
    StoreKey<int32_t>(storer, "MinNote", minNote, 0);
    StoreKey<int32_t>(storer, "MaxNote", maxNote, 127);
    StoreKey<double>(storer, "Phase", phase, 0.0);
    StoreKey<bool>(storer, "SingleShot", singleShot, false);
    StoreKey<bool>(storer, "SingleShotReset", singleShotReset, true);
}
