#pragma once

// Display texts of physical values: times, percentages, levels, frequencies, notes, cents,
// panorama positions and phases. Every value display, meter, multi-parameter text and graph
// axis goes through these, so one unit always reads the same way. Each function returns a new
// text and keeps no state; number texts never depend on the process locale. Any thread (they
// build strings, so not the audio thread).

#include <cstdint>

#include "core/RString.h"
#include "core/RValueFormat.h"  // milliseconds, percent, decibels, frequency, degrees: the rest of the family

// Label of a time-axis mark: '2 s', '1,5' (seconds with a comma and no unit), or with
// millisecondLabels and a fractional second '1500ms'.
RString FormatTimeMark(int32_t milliseconds, bool millisecondLabels);
// As FormatPercent with '+' in front of positive values.
RString FormatSignedPercent(double fraction);
// MIDI note number as name and octave: 60 gives 'C4', 0 gives 'C-1'.
RString FormatNoteName(int32_t note);
// Name and octave of the note nearest to the frequency; empty below note -1200 and for zero,
// negative or not-a-number frequencies.
RString FormatNoteOfFrequency(double hertz);
// Deviation from the nearest note: '+20 cents'; empty where FormatNoteOfFrequency is.
RString FormatCents(double hertz);
// Nearest note with its deviation: 'A4 (+20 cents)'; empty where FormatNoteOfFrequency is.
RString FormatNoteAndCents(double hertz);
// "center", or '50% right' / '25% left'.
RString FormatPanorama(double position);
