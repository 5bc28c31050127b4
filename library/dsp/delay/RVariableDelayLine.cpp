/*
 * Implements a delay ring whose length can change while it runs, either by gliding the read head
 * at another speed or by fading between two read positions. Both length setters pass through
 * BeginChange, enlarge the ring with GrowRing if the new delay needs it, then set up a transition
 * that the read methods work through. Enlarging depends on order: the content is rotated into one
 * piece before ringSize changes, and size is raised only after Grow has copied the old floats.
 */
#include "dsp/delay/RVariableDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kAlignment = 32;

int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

}  // namespace

int32_t VariableDelayRingSizeFor(int32_t n)
{
    int32_t ring = 2;
    // Equality keeps doubling, so 3 gives 4 but 4 gives 8. A nonzero delay is therefore shorter
    // than the ring, and its read index cannot coincide with the write index.
    while (ring <= n)
        ring *= 2;
    return ring;
}

RVariableDelayLine::~RVariableDelayLine()
{
    FreeStorage(samples);
}

float* RVariableDelayLine::AllocateStorage(int32_t floats)
{
    // std::aligned_alloc wants a size that is a multiple of the alignment: 3 floats are 12 bytes,
    // 12 + 31 = 43, and clearing the low five bits leaves 32. A request for 0 floats still gets
    // one full unit.
    const size_t bytes = (static_cast<size_t>(std::max(floats, 1)) * sizeof(float) + kAlignment - 1) &
                         ~(kAlignment - 1);
    void* memory = std::aligned_alloc(kAlignment, bytes);
    if (!memory)
        throw std::bad_alloc();
    return static_cast<float*>(memory);
}

void RVariableDelayLine::FreeStorage(float* block)
{
    std::free(block);
}

int32_t RVariableDelayLine::StorageFor(int32_t n)
{
    // A growth rotates within the new ring (the old ring plus less than the old ring).
    return n > 0 ? VariableDelayRingSizeFor(n) : 0;
}

float* RVariableDelayLine::Adopt(float* block, int32_t blockCapacity)
{
    if (samples && size > 0)
        std::memcpy(block, samples, sizeof(float) * static_cast<size_t>(size));
    float* previous = samples;
    samples = block;
    capacity = blockCapacity;
    return previous;
}

void RVariableDelayLine::Grow(int32_t floats)
{
    if (floats <= capacity)
        return;
    const int32_t newCapacity = PowerOfTwoAtLeast(floats);
    // The allocation comes first, so if it throws, the line still has its old storage. size is
    // left for the caller to raise, and pointers taken from samples before the call are stale
    // afterwards.
    FreeStorage(Adopt(AllocateStorage(newCapacity), newCapacity));
}

void RVariableDelayLine::Reserve(int32_t maxLength)
{
    if (maxLength > 0)
        Grow(VariableDelayRingSizeFor(maxLength));
}

void RVariableDelayLine::ClearFields()
{
    size = 0;
    SetLengthField(0);
    targetLength = 0;
    ringSize = 0;
    writePos = 0;
    readPos = 0;
    fadeReadPos = 0;
    position = 0.0;
    fadeStep = 0.0;
    increment = 0.0;
    transition = 0;
}

void RVariableDelayLine::Empty()
{
    ClearFields();
}

void RVariableDelayLine::StartFromSilence(int32_t n)
{
    ringSize = VariableDelayRingSizeFor(n);
    if (size < ringSize)
    {
        Grow(ringSize);
        size = ringSize;
    }
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(size));
    transition = 0;
    targetLength = n;
    SetLengthField(n);
    readPos = 0;
    writePos = n;
}

void RVariableDelayLine::Jump(int32_t n)
{
    const int32_t mask = ringSize - 1;
    transition = 0;
    readPos = (writePos - n) & mask;
    // This value must be taken before the fill destroys it. With the whole ring equal to it, the
    // next n reads are constant until newly written samples reach the read head.
    const float last = samples[(writePos - 1) & mask];
    std::fill(samples, samples + ringSize, last);
    SetLengthField(n);
}

void RVariableDelayLine::Unwrap(int32_t p)
{
    if (GetLength() < 2 || writePos >= p)
        return;
    const int32_t needed = ringSize + p;
    Grow(needed);
    size = std::max(size, needed);
    // Example with ring 8, p = 6 and writePos = 2: indices 0 to 5 are copied to 8 to 13, then 6 to
    // 13 move down to 0 to 7. The old order 6, 7, 0, 1 becomes 0 to 3, readPos 6 becomes 0 and
    // writePos becomes (2 - 6) & 7 = 4. The second move overlaps itself and needs memmove.
    std::memcpy(samples + ringSize, samples, sizeof(float) * static_cast<size_t>(p));
    std::memmove(samples, samples + p, sizeof(float) * static_cast<size_t>(ringSize));
    const int32_t mask = ringSize - 1;
    readPos = (readPos - p) & mask;
    writePos = (writePos - p) & mask;
    position -= p;
    if (position < 0.0)
        position += ringSize;
}

RVariableDelayLine::Start RVariableDelayLine::BeginChange(int32_t n, int32_t newScheme)
{
    if (n <= 0)
    {
        ClearFields();
        return Start::Changed;
    }
    if (scheme != newScheme)
    {
        // A transition of the other scheme cannot be continued by this one.
        scheme = newScheme;
        if (transition > 0)
            Empty();
    }
    const int32_t old = GetLength();
    if (n == old)
        return Start::Unchanged;
    if (old == 0)
    {
        StartFromSilence(n);
        return Start::Changed;
    }
    return Start::Continue;
}

void RVariableDelayLine::GrowRing(int32_t n, int32_t rotateAt)
{
    const int32_t need = VariableDelayRingSizeFor(n);
    if (need <= ringSize)
        return;
    // Rotation has to happen while the old mask still applies: with a wider ring, a read passing
    // the old end would run into the new part instead of wrapping to index 0. The ringSize +
    // rotateAt floats it uses fit in need, which is at least twice the old ring.
    Unwrap(rotateAt);
    Grow(need);
    size = std::max(size, need);
    // The rotation left copies behind the old ring; the new part starts silent.
    std::memset(samples + ringSize, 0, sizeof(float) * static_cast<size_t>(need - ringSize));
    ringSize = need;
}

bool RVariableDelayLine::SetLength(int32_t n)
{
    const Start start = BeginChange(n, kGlide);
    if (start != Start::Continue)
        return start == Start::Changed;
    const int32_t old = GetLength();
    if (n > old)
        GrowRing(n, transition > 0 ? static_cast<int32_t>(position) : readPos);
    if (transition > 0)
    {
        double current = writePos - position;
        if (current < 0.0)
            current += ringSize;
        if (current > 2.0)
        {
            // After n samples the write head has advanced by n and the read head by current, so
            // the gap is current + n - current = n. Going from 100 to 200 samples gives increment
            // 0.5, half speed.
            increment = current / n;
            transition = n;
            SetLengthField(n);
            return true;
        }
    }
    else if (old > 2)
    {
        position = readPos;
        increment = static_cast<double>(old) / n;
        transition = n;
        SetLengthField(n);
        return true;
    }
    Jump(n);
    return true;
}

bool RVariableDelayLine::SetLengthCrossfade(int32_t n)
{
    const Start start = BeginChange(n, kCrossfade);
    if (start != Start::Continue)
        return start == Start::Changed;
    if (transition > 0)
    {
        targetLength = n;
        return true;
    }
    if (n > GetLength())
        GrowRing(n, readPos);
    // Computed after GrowRing, because the rotation moves writePos but does not adjust
    // fadeReadPos.
    fadeReadPos = (writePos - n + ringSize) & (ringSize - 1);
    fadeLength = std::max(fadeLength, 1);
    transition = fadeLength;
    fadeStep = 1.0 / fadeLength;
    targetLength = n;
    SetLengthField(n);
    return true;
}

float RVariableDelayLine::ReadStretch()
{
    const int32_t mask = ringSize - 1;
    if (transition <= 0)
    {
        const int32_t index = readPos & mask;
        readPos = (index + 1) & mask;
        return samples[index];
    }
    const int32_t i = static_cast<int32_t>(position);
    const float f = static_cast<float>(position - i);
    const float a = samples[i];
    const float value = a + (samples[(i + 1) & mask] - a) * f;
    // The wrap keeps position below ringSize, so i is a valid index and only i + 1 needs the mask.
    // Rounding at the end of the glide can yield ringSize itself, which the mask turns into 0.
    position = std::fmod(position + increment, static_cast<double>(ringSize));
    if (--transition == 0)
        readPos = static_cast<int32_t>(std::nearbyint(position)) & mask;
    return value;
}

void RVariableDelayLine::Process(float* buffer, int32_t count)
{
    if (GetLength() <= 0 || count <= 0)
        return;
    int32_t done = 0;
    if (transition > 0)
    {
        const int32_t mask = ringSize - 1;
        const int32_t m = std::min(transition, count);
        for (int32_t k = 0; k < m; ++k)
        {
            const float input = buffer[k];
            const int32_t i = static_cast<int32_t>(position);
            const float first = samples[i];
            const float second = samples[(i + 1) & mask];
            const float fraction = static_cast<float>(position - i);
            position = std::fmod(position + increment, static_cast<double>(ringSize));
            if (k == transition - 1)
                readPos = static_cast<int32_t>(std::nearbyint(position)) & mask;
            samples[writePos] = input;
            writePos = (writePos + 1) & mask;
            buffer[k] = first + fraction * (second - first);
        }
        transition -= m;
        done = m;
    }
    ProcessSteady(buffer + done, count - done);
}

void RVariableDelayLine::ProcessSteady(float* buffer, int32_t count)
{
    const int32_t length = GetLength();
    if (length <= 0 || count <= 0)
        return;
    const int32_t mask = ringSize - 1;
    int32_t block = 1;
    if (count >= 128 && length >= 128)
        block = 128;
    else if (count >= 16 && length >= 16)
        block = 16;
    if (block == 1)
    {
        for (int32_t k = 0; k < count; ++k)
        {
            const float out = samples[readPos];
            samples[writePos] = buffer[k];
            readPos = (readPos + 1) & mask;
            writePos = (writePos + 1) & mask;
            buffer[k] = out;
        }
        return;
    }
    // A block never reads what the same block writes: it is no longer than the delay.
    float saved[128];
    for (int32_t done = 0; done < count;)
    {
        const int32_t m = std::min(block, count - done);
        // The read may cross the ring end once: at readPos 200 in a ring of 256, 128 samples split
        // into 56 and 72. They go through saved because the input in buffer must reach the ring
        // before the output replaces it.
        const int32_t firstRead = std::min(m, ringSize - readPos);
        std::memcpy(saved, samples + readPos, sizeof(float) * static_cast<size_t>(firstRead));
        std::memcpy(saved + firstRead, samples, sizeof(float) * static_cast<size_t>(m - firstRead));
        readPos = (readPos + m) & mask;
        const int32_t firstWrite = std::min(m, ringSize - writePos);
        std::memcpy(samples + writePos, buffer + done, sizeof(float) * static_cast<size_t>(firstWrite));
        std::memcpy(samples, buffer + done + firstWrite, sizeof(float) * static_cast<size_t>(m - firstWrite));
        writePos = (writePos + m) & mask;
        std::memcpy(buffer + done, saved, sizeof(float) * static_cast<size_t>(m));
        done += m;
    }
}
