#pragma once

// Display texts of physical values: times, percentages, levels, frequencies, notes, cents,
// panorama positions and phases. Every value display, meter, multi-parameter text and graph
// axis goes through these, so one unit always reads the same way. Each function returns a new
// text and keeps no state; number texts never depend on the process locale. Any thread (they
// build strings, so not the audio thread).

#include <cstdint>

#include "core/RString.h"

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
// "0 ms" below 1e-10 s; else milliseconds with 3 decimals below 0.1 ms, 2 below 1 ms, 1 below
// 10 ms and rounded from there on, followed by " ms".
RString FormatMilliseconds(double seconds);
// value x 100 with "{0.1}%" when |value| >= 0.01, else with "{0.2}%".
RString FormatPercent(double value);
// Fixed notation with two decimals: 0.5 gives '0.50' (the caption formatter of graphs whose
// values are plain numbers).
RString FormatTwoDecimals(double value);
// 20 log10 of the level with 1 decimal from 10 dB in magnitude, else 2, and " dB"; "silence"
// below 1e-10 (zero, negative and not-a-number levels included).
RString FormatDecibels(double level);
// The same number without the unit; "-inf" below 1e-10.
RString FormatDecibelsOrInf(double level);
// Hz with 4 to 1 decimals by magnitude, rounded from 1000 Hz, kHz with 1 decimal from 10 kHz;
// "0 Hz" below 9.9999e-6.
RString FormatFrequency(double hertz);
// The leading number of the text (',' read as '.'), times 1000 when it contains "kHz" in any
// letter case.
double ParseFrequency(const RString& text);
// "90° (25.0%)": the rounded degrees and the percentage; "0° (0%)" below 1e-10 in magnitude.
RString FormatDegreesAndPercent(double fraction);
// first + " - " + second; just one of them when the other is empty; no separator added when
// first already ends in "- ".
RString JoinWithDash(const RString& first, const RString& second);
