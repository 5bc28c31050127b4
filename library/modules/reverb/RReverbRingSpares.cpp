#include "modules/reverb/RReverbRingSpares.h"

#include <algorithm>
#include <bit>

RReverbRingSpares::~RReverbRingSpares()
{
    Free();
}

void RReverbRingSpares::Resize(int32_t n)
{
    Free();
    n = std::max(n, 0);
    if (n != count) {
        records = n > 0 ? std::make_unique<RReverbRingSpare[]>(static_cast<size_t>(n)) : nullptr;
        count = n;
    }
}

void RReverbRingSpares::Serve()
{
    for (int32_t i = 0; i < count; ++i) {
        RReverbRingSpare& spare = records[i];
        RDelayLine::FreeStorage(spare.retired.exchange(nullptr, std::memory_order_acq_rel));
        int32_t wanted = spare.wanted.load(std::memory_order_acquire);
        if (wanted <= 0 || spare.ready.load(std::memory_order_acquire))
            continue;
        float* block = RDelayLine::AllocateStorage(wanted);
        spare.readyCapacity.store(wanted, std::memory_order_relaxed);
        spare.ready.store(block, std::memory_order_release);
        // A larger request made meanwhile stays and is served at the next run.
        spare.wanted.compare_exchange_strong(wanted, 0, std::memory_order_acq_rel);
    }
}

void RReverbRingSpares::Free()
{
    for (int32_t i = 0; i < count; ++i) {
        RReverbRingSpare& spare = records[i];
        RDelayLine::FreeStorage(spare.ready.exchange(nullptr));
        RDelayLine::FreeStorage(spare.retired.exchange(nullptr));
        spare.wanted.store(0);
    }
}

bool PrepareTapLine(RDelayLine& line, RReverbRingSpare& spare, int32_t length, bool grow, bool& queue)
{
    // A length change rotates the ring through up to twice the old length first; power-of-two
    // steps keep most changes of the delay from growing it again.
    const int32_t need = 2 * std::max({length, line.GetLength(), 1});
    if (need > line.GetCapacity()) {
        const int32_t floats = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(need)));
        if (grow) {
            line.Reserve(floats);
            return true;
        }
        // A finished ring is taken unless the storage the line gave up last still waits to be
        // freed; one made for a shorter delay than the line now holds goes back unused.
        float* block = spare.ready.load(std::memory_order_acquire);
        if (block && !spare.retired.load(std::memory_order_acquire)) {
            const int32_t capacity = spare.readyCapacity.load(std::memory_order_relaxed);
            spare.ready.store(nullptr, std::memory_order_relaxed);
            float* old = capacity > line.GetCapacity() ? line.Adopt(block, capacity) : block;
            spare.retired.store(old, std::memory_order_release);
            queue = true;
        }
        if (need > line.GetCapacity()) {
            if (spare.wanted.load(std::memory_order_relaxed) < floats)
                spare.wanted.store(floats, std::memory_order_release);
            queue = true;
            return false;
        }
    }
    // Very long lines give storage back when they shrink, which would allocate here.
    return grow || !line.SetDelayAllocates(length);
}
