#pragma once

// RMIDITrigger: the MIDI receiver that restarts a modulator's cycle when a note passes its tests
// (kind, first or last note of the channel, note range, channel, velocity range). Its owner (a
// modulator) enters it as a child receiver of the plug-in's MIDI part, implements Trigger, and
// applies the restart phase and the single-shot mode to its cycle.
//
// Threads: as every receiver, on the audio thread inside block processing; Store runs on the
// thread that stores or loads the owner's state, under the owner's locks.

#include "io/RXmlElement.h"
#include "plugin/midi/RMIDIProcessor.h"

class RMIDITrigger : public RMIDIProcessorBase
{
public:
    RMIDITrigger();

    // The trigger test; calls Trigger when the note passes.
    void ProcessNote(RMIDINoteEvent& note) override;
    // Restarts the owner's cycle at the restart phase.
    virtual void Trigger() = 0;

    // Stores the settings that differ from their defaults as attributes of the storer's element,
    // or loads them (absent keys give the defaults).
    void Store(const RStorer& storer);
    // The phase at which a single-shot cycle holds: 1 with single-shot reset, else just below 1.
    double GetPhase() const { return singleShotReset ? 1.0 : 0.9998779296875; }

    bool noteOn = true;
    bool noteOnOnlyFirst = false;
    bool noteOff = false;
    bool noteOffOnlyLast = false;
    double minVelocity = 0.0;
    double maxVelocity = 1.0;
    int32_t minNote = 0;
    int32_t maxNote = 127;
    int32_t triggerChannel = 0;  // 0 = any, else the MIDI channel 1..16
    double phase = 0.0;
    bool enabled = false;  // separate from the receiver's own enabled flag
    bool singleShot = false;
    bool singleShotReset = true;
};
