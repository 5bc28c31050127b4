#pragma once

// The envelope data tools behind the envelope graph menu, as plain functions that open no
// window: the points as CSV text (export and import), an envelope rebuilt from a formula in x,
// and an envelope built from the windowed peak levels of an audio sample. The menu's handlers
// only choose files, show the windows and report.
//
// Each function takes the envelope's lock (write for changes, read for the export) only while it
// copies or changes points; files and formulas are read and parsed before, written after. The
// audio thread sees the advanced change counter.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"

class REnvelope;
class RSampleBuffer;
class RStream;

// Writes one line "X;Y" per point (six decimals with a decimal point whatever the locale, a
// magnitude below 1e-6 as 0.000000), each ended by CR LF. The points are copied under the lock
// and written after it is released.
void WriteEnvelopeCSV(REnvelope& envelope, RStream& stream);

// Reads CSV lines (bytes as characters; LF or NUL ends a line, CR is dropped, the last line
// needs no end) and adds one point per line that holds a separator: the first ';', else the
// first ',', else the first TAB; lines without one are skipped. X and Y read as RString::ToDouble
// (',' as '.'; no number and not-a-number give 0) and are clamped into the ranges. With replace
// the old points go first. The points are sorted and updated, the counter advances and OnChange
// fires once with sender and point -1. Returns the number of points added. The whole stream is
// read before the lock is taken; a read error still applies the lines read before it, then
// raises.
int32_t ReadEnvelopeCSV(REnvelope& envelope, RStream& stream, bool replace, const void* sender);

// Replaces the points by `count` points (at least 2) evenly spaced from MinX to MaxX with Y the
// formula's value at x (variable "x"), clamped into MinY..MaxY; a value that is not a number
// becomes MinY. A formula that does not parse raises its RException before anything changed.
// The counter advances; no OnChange is sent.
void BuildEnvelopeFromExpression(REnvelope& envelope, const RString& formula, int32_t count);

// Replaces the points by the peak levels of the first channel: windows of W = round-half-even
// (detail x rate) frames (at least one) from the start time to the end time (seconds, each held
// within the sample), one point per window at its start, X mapped from start..end onto
// MinX..MaxX and Y scaled so that the loudest window reaches MaxY (silence: MinY). An end at or
// before the start leaves the envelope empty; a sample without frames leaves it untouched.
// Returns the number of points made.
int32_t AnalyseSampleLevels(REnvelope& envelope, const RSampleBuffer& sample, double startTime,
                            double endTime, double detail);
