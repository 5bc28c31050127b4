#pragma once

// RMidiNoteValue: a MIDI note number of its owner, -1 to 127, where -1 means "Off"; shown as
// "Off" or as the number with its note name ("40 (E2)"). Its items are the 129 values from -1 up.
// Typed, "Off" (any case) is -1 and any other text its leading number; the entry dialog offers
// the piano of the note panel, whose keys enter "number (name)".
// Threads: the user-interface thread.

#include <cstdint>

#include "plugin/parameters/RValue.h"

class RMidiNoteValue : public RIntValue {
public:
    // Binds the owner's note, clamped into -1 .. 127 at once; the default is that note.
    explicit RMidiNoteValue(int32_t* note);

    RString FormatValue() const override;
    RContentRef FormatIndexContent(int32_t index) const override;
    bool ParseValue(const RString& text) override;
    // The note panel: a piano over the notes, the typed note selected.
    void AddHelperControls(RValueEntryDialog* dialog) override;

    // "Off" for a negative note, else "{0} ({1})" with the number and its name.
    static RString FormatNote(int32_t note);
};
