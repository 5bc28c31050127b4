#pragma once

// Texts of physical values shown by parameters and meters: milliseconds, percentages, decibels,
// frequencies and phases, and the reading of typed frequencies. Every number is written and read
// independently of the process locale. Pure functions; any thread (they build strings, so not on
// the audio thread).

#include "core/RString.h"

// "0 ms" below 1e-10 s; else milliseconds with 3 decimals below 0.1 ms, 2 below 1 ms, 1 below
// 10 ms and rounded from there on, followed by " ms".
RString FormatMilliseconds(double seconds);
// value x 100 with "{0.1}%" when |value| >= 0.01, else with "{0.2}%".
RString FormatPercent(double value);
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
