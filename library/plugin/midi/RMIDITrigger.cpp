/*
 * Decides which MIDI notes restart a modulator. Each note runs through a chain of tests, from the
 * enabled flag to the velocity, and the first failing test drops it, so Trigger is reached only by
 * a note that passes them all. Store exchanges the same settings with an XML element.
 */
#include "plugin/midi/RMIDITrigger.h"

#include "core/RLock.h"
#include "plugin/RStoreKey.h"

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
        // The count already includes the note being pressed: the first held note arrives with 1
        // and passes, a second arrives with 2 and is dropped.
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
    // The event counts channels from 0, the setting from 1: setting 10 accepts channel value 9.
    if (triggerChannel >= 1 && note.channel + 1 != triggerChannel)
        return;
    // The tolerance admits velocities that miss either limit only by rounding.
    if (note.velocity < minVelocity - 1e-10 || note.velocity - 1e-10 > maxVelocity)
        return;
    Trigger();
}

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
