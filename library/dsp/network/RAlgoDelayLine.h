#pragma once

// RAlgoDelayLine: the whole-sample delay line of the network's feedback nodes. It is an RDelayLine
// (same storage, same stretching on a length change) whose reads and writes can be split, so that
// a node reads a piece of delayed samples, runs it through other nodes and only then writes the
// new piece (ReadPiece, then WritePiece with the same count, at most the length).
//
// Unlike RDelayLine it always delays by its length (at least 1), and a line without a length (never
// set, or released) outputs silence. SetLength allocates (preparation); the processing calls do
// not. One thread uses a line at a time.

#include <cstdint>

#include "dsp/RDelayLine.h"

class RAlgoDelayLine : public RDelayLine {
public:
    // n = max(length, 1). Returns false when that is the current length; otherwise the stored
    // signal, oldest sample first, is stretched (or squeezed) to n samples by linear
    // interpolation and the positions restart at the oldest sample.
    bool SetLength(int32_t length);

    // Releases the storage; the line has length 0 until the next SetLength.
    void Release();
    // As Release, but the storage stays for the next SetLength, which zeroes the part it uses (as
    // it does fresh storage) and allocates nothing within it. Frees nothing.
    void Empty();

    // out receives the samples written length samples earlier; in is stored. in may equal out.
    void Process(const float* in, float* out, int32_t count);

    // The next count (<= length) delayed samples, without advancing.
    void ReadPiece(float* out, int32_t count) const;
    // Stores count (<= length) samples at the position read last and advances past them.
    void WritePiece(const float* in, int32_t count);

    // Oldest sample first (test and diagnostic access).
    float GetSampleFromOldest(int32_t index) const;
};
