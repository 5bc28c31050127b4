#include "dsp/dynamics/RMovingMaximum.h"

#include <cstring>
#include <utility>

namespace {

// Ring elements for a length: the length itself below 3, else the next power of two (the kept
// ring is indexed with a mask), at least the inline 8.
int32_t RingSizeFor(int32_t length)
{
    int32_t capacity = length;
    if (length >= 3) {
        capacity = 1;
        while (capacity < length)
            capacity *= 2;
    }
    return capacity < 8 ? 8 : capacity;
}

void SizeFor(RAlignedArray<float>& values, RAlignedArray<int32_t>& positions, int32_t length)
{
    const int32_t capacity = RingSizeFor(length);
    values.Resize(capacity);
    values.SetCount(values.GetCapacity());
    positions.Resize(capacity);
    positions.SetCount(positions.GetCapacity());
}

}  // namespace

bool RMovingMaximum::SetLengthAllocates(int32_t newLength, bool force) const
{
    const int32_t l = newLength < 1 ? 1 : newLength;
    if (l == length && !force)
        return false;
    const int32_t wanted = RingSizeFor(l);
    // RAlignedArray keeps 8 elements inside the object.
    if (keepStorage)
        return wanted > ring.GetCount();
    return wanted != ring.GetCount() && (wanted > 8 || ring.GetCount() > 8);
}

void RMovingMaximum::Reserve(int32_t n)
{
    keepStorage = true;
    if (RingSizeFor(n < 1 ? 1 : n) <= ring.GetCount())
        return;
    SizeFor(ring, kept, n);
    Reset();
}

void RMovingMaximum::SetLength(int32_t newLength, bool force)
{
    const int32_t l = newLength < 1 ? 1 : newLength;
    if (l == length && !force)
        return;
    length = l;
    if (!keepStorage || RingSizeFor(l) > ring.GetCount())
        SizeFor(ring, kept, l);
    Reset();
}

void RMovingMaximum::Reset()
{
    writePosition = 0;
    // Only the window's part of the ring is read (a reserved ring may be longer).
    const int32_t used = length < ring.GetCount() ? length : ring.GetCount();
    if (used > 0)
        std::memset(ring.Data(), 0, sizeof(float) * static_cast<size_t>(used));
    keptFirst = 0;
    keptCount = ring.GetCount() > 0 ? 1 : 0;
    if (keptCount > 0)
        kept[0] = 0;
    newestKept = -3.4e38f;
}

void RMovingMaximum::Swap(RMovingMaximum& other) noexcept
{
    // The arrays move their heap blocks (or copy their inline rooms): nothing is allocated.
    RAlignedArray<float> values(std::move(ring));
    ring = std::move(other.ring);
    other.ring = std::move(values);
    RAlignedArray<int32_t> positions(std::move(kept));
    kept = std::move(other.kept);
    other.kept = std::move(positions);
    std::swap(length, other.length);
    std::swap(writePosition, other.writePosition);
    std::swap(keptFirst, other.keptFirst);
    std::swap(keptCount, other.keptCount);
    std::swap(newestKept, other.newestKept);
    std::swap(keepStorage, other.keepStorage);
}

void RMovingMaximum::Process(float* values, int32_t count)
{
    if (length <= 0 || count <= 0)
        return;
    float* r = ring.Data();
    int32_t* k = kept.Data();
    const int32_t mask = kept.GetCount() - 1;  // a power of two
    for (int32_t i = 0; i < count; ++i) {
        const float x = values[i];
        const int32_t written = writePosition;
        r[written] = x;
        writePosition = written + 1 == length ? 0 : written + 1;
        if (x >= newestKept) {
            while (keptCount > 0 && r[k[(keptFirst + keptCount - 1) & mask]] <= x)
                --keptCount;
        }
        if (keptCount > 0 && k[keptFirst] == written) {
            keptFirst = (keptFirst + 1) & mask;
            --keptCount;
        }
        k[(keptFirst + keptCount) & mask] = written;
        ++keptCount;
        newestKept = x;
        values[i] = r[k[keptFirst]];
    }
}
