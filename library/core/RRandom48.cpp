/*
 * Keeps one process-wide 48-bit state in a function-local static, seeded from the steady clock the
 * first time a draw, read or set reaches it.
 */
#include "core/RRandom48.h"

#include <atomic>
#include <chrono>

namespace RRandom48 {
namespace {

uint64_t InitialSeed()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) &
           kMask;
}

std::atomic<uint64_t>& Seed()
{
    static std::atomic<uint64_t> seed(InitialSeed());
    return seed;
}

}  // namespace

uint32_t Next()
{
    std::atomic<uint64_t>& seed = Seed();
    const uint64_t next = Step(seed.load(std::memory_order_relaxed));
    seed.store(next, std::memory_order_relaxed);
    // After SetSeed(0), for example, the step gives 11, and 11 >> 16 returns 0.
    return static_cast<uint32_t>(next >> 16);
}

uint64_t GetSeed()
{
    return Seed().load(std::memory_order_relaxed);
}

void SetSeed(uint64_t seed)
{
    Seed().store(seed & kMask, std::memory_order_relaxed);
}

}  // namespace RRandom48
