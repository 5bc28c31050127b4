/*
 * Splits a whole-sample delay into a read and a write over one circular buffer, so that other
 * processing can happen between them. position marks the oldest sample, which is the next to be
 * read and the next to be overwritten; ReadPiece leaves it in place and WritePiece moves it.
 */
#include "dsp/network/RAlgoDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

bool RAlgoDelayLine::SetLength(int32_t length)
{
    return SetDelay(length >= 1 ? length : 1);
}

void RAlgoDelayLine::Release()
{
    std::free(storage);
    storage = nullptr;
    capacity = 0;
    count = 0;
    length = 0;
    requested = 0;
    position = 0;
}

void RAlgoDelayLine::Empty()
{
    count = 0;
    length = 0;
    requested = 0;
    position = 0;
}

void RAlgoDelayLine::Process(const float* in, float* out, int32_t n)
{
    if (n <= 0)
        return;
    if (length <= 0) {
        // Nothing to read from: silence rather than a pass-through that would hide the missing
        // preparation.
        std::memset(out, 0, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    RDelayLine::Process(in, out, n);
}

void RAlgoDelayLine::ReadPiece(float* out, int32_t n) const
{
    // With length 5, position 3 and n 4, two samples come from indices 3 and 4, then two from 0
    // and 1.
    const int32_t first = std::min(length - position, n);
    std::memcpy(out, storage + position, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(out + first, storage, static_cast<size_t>(n - first) * sizeof(float));
}

void RAlgoDelayLine::WritePiece(const float* in, int32_t n)
{
    const int32_t first = std::min(length - position, n);
    std::memcpy(storage + position, in, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(storage, in + first, static_cast<size_t>(n - first) * sizeof(float));
    position += n;
    // One subtraction is enough because n is at most length.
    if (position >= length)
        position -= length;
}

float RAlgoDelayLine::GetSampleFromOldest(int32_t index) const
{
    return storage[(position + index) % length];
}
