/*
 * Turns a ring buffer into a plain array that runs from oldest to newest, with two block copies
 * and no per-element wrapping.
 */
#include "gui/editors/RHistorySnapshot.h"

#include <cstring>

namespace {

void Unroll(const RHistoryRing& ring, RAlignedArray<float>& out)
{
    const int32_t n = ring.count > 0 && ring.values != nullptr ? ring.count : 0;
    // At least one element, so that out[0] exists for an empty ring.
    const int32_t size = n > 0 ? n : 1;
    if (out.GetCapacity() < size)
        out.Resize(InlineArrayCapacityFor(size, 8));
    out.SetCount(size);
    if (n == 0) {
        out[0] = 0.0f;
        return;
    }
    // A write position outside the ring (a ring being reset) is read as 0.
    const int32_t w = ring.writePosition > 0 && ring.writePosition < n ? ring.writePosition : 0;
    // With n = 5 and w = 2 this copies elements 2, 3, 4, and the second copy appends 0, 1.
    std::memcpy(&out[0], ring.values + w, sizeof(float) * static_cast<size_t>(n - w));
    if (w > 0)
        std::memcpy(&out[n - w], ring.values, sizeof(float) * static_cast<size_t>(w));
}

}  // namespace

void RHistorySnapshot::Update(const RHistoryRing& a, const RHistoryRing* b)
{
    Unroll(a, First);
    if (b != nullptr)
        Unroll(*b, Second);
}
