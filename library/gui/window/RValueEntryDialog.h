#pragma once

// The value-entry dialog of a value control, as far as value objects use it: a value kind adds
// its helper pickers to it (the tempo-sync picker of time values, the note picker of frequency
// values). The dialog writes what a picker chooses into its entry field as text.
// Threads: the user-interface thread.

class RValueEntryDialog
{
public:
    virtual ~RValueEntryDialog() = default;

    // Adds the "Sync" note-length picker; a chosen length becomes milliseconds at the host tempo.
    virtual void AddSyncPicker() { ++syncPickers; }
    // Adds the piano-keyboard note picker over a frequency range in hertz.
    virtual void AddNotePicker(double minimumHertz, double maximumHertz)
    {
        ++notePickers;
        noteMinimum = minimumHertz;
        noteMaximum = maximumHertz;
    }

    int syncPickers = 0;
    int notePickers = 0;
    double noteMinimum = 0.0;
    double noteMaximum = 0.0;
};
