#pragma once

// The text of a band's width value, which depends on the band type: bands whose width is a
// bandwidth show and accept a Q ("0.71"); the band shelves and high-order shelves, whose width
// sets a slope, show and accept a percentage ("50.0%"). Also the display name under which the
// host lists a band's parameters. Not for the audio thread (builds strings).

#include <cstdint>

#include "core/RString.h"

// Width 0..1 of a band of `type` (REqualizerBand::Type; out-of-range types read as a peak).
RString FormatBandWidth(int32_t type, double width);
// The width a typed text means for a band of `type`, limited to 0..1: a Q for the Q types (a Q
// above 20 is taken as 20, the narrowest band), a percentage for the others.
double ParseBandWidth(int32_t type, const RString& text);

// The master high-pass and low-pass frequency (log10 Hz) as shown: "Off" at the end of the range
// where the filter does nothing (20 Hz for the high-pass, 20 kHz for the low-pass), else the
// frequency.
RString FormatPassFrequency(bool highPass, double log10Hz);

// "EQ " + (index + 1), behind the prefix and a dash when the prefix is not empty.
RString BandParameterGroupName(const RString& prefix, int32_t index);
