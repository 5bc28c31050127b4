#pragma once

// RSweeperMidiFollower: moves one Sweeper filter's centre frequency ("F") to the pitch of
// incoming note-ons, shifted by the filter's "FMOffset" semitones, so the filter follows a played
// melody. A child receiver of the module's MIDI trigger; its settings are module state (not
// parameters), stored under "MIDIFollow1"/"MIDIFollow2" and in the filter's parameter group.
//
// Threads: ProcessNote runs on the audio thread under the receiver lock: it writes the value and
// queues the change for the host and the editor, building no strings. Store runs under the
// plug-in's state lock.

#include <cstdint>

#include "plugin/midi/RMIDIProcessor.h"

class RSweeperPlugin;
struct RStorer;

class RSweeperMidiFollower : public RMIDIProcessorBase
{
public:
    RSweeperMidiFollower();

    void ProcessNote(RMIDINoteEvent& note) override;
    // Keys are written only where they differ from the defaults, in the order Enabled,
    // NoteOnOnlyFirst, MinVelocity, MaxVelocity, Channel, MinNote, MaxNote; missing keys load the
    // defaults.
    void Store(const RStorer& storer);

    RSweeperPlugin* owner = nullptr;
    int32_t filterIndex = 0;
    bool Enabled = false;
    bool NoteOnOnlyFirst = false;
    double MinVelocity = 0.0;
    double MaxVelocity = 1.0;
    int32_t MinNote = 0;
    int32_t MaxNote = 127;
    int32_t Channel = 0;  // 1..16; 0 accepts every channel
};
