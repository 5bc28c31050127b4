#pragma once

// Reads the ";"-separated argument fields of the spectral and pitch nodes: the first field from
// the start of the text, each further one only when a ";" follows the previous field and text
// follows that ";". A field reads as the number at its start (a decimal comma counts), so an
// empty field in the middle reads as 0.

#include "core/RString.h"

#include <cstdint>

class RAlgoArgumentFields {
public:
    explicit RAlgoArgumentFields(RString text) : rest(std::move(text)) {}

    // Moves to the next field; false when there is none (the first call always succeeds).
    bool Next();
    double Number() const { return rest.ToDouble(); }
    // An optional "-" and decimal digits; 0 when there are none.
    int64_t Integer() const;
    bool StartsWith(char16_t c) const { return rest.GetLength() > 0 && rest[0] == c; }
    // The current field's text, up to its ";".
    RString Text() const;

    // Frame size fields: above 2 rounded up to a power of two, then limited to 64 .. 16384.
    int32_t FrameSize() const;

private:
    RString rest;
    bool started = false;
};

// The frame size for a rate of a size given for 48000 Hz: the power of two nearest in duration
// (a tie takes the smaller).
int32_t ScaleFrameSizeToRate(int32_t frameSizeAt48k, double sampleRate);
