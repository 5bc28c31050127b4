#pragma once

// RRandom48: the framework's one shared 48-bit random generator.
//
// One process-wide seed, set from the millisecond clock when the library loads. Each draw steps
// seed = (seed * 25214903917 + 11) mod 2^48 (the drand48 constants) and yields bits 16 to 47 of
// the new seed. Every user of the framework's randomness (tree mixing, randomizers, modulators)
// shares the sequence. The generator takes no lock: concurrent draws may repeat or lose a step,
// which its users accept; the seed itself is an atomic so that such draws are not undefined.

#include <cstdint>

namespace RRandom48 {

inline constexpr uint64_t kMultiplier = 25214903917ull;
inline constexpr uint64_t kIncrement = 11;
inline constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;

// One step of the generator on a given state (for per-object generators with their own seed).
inline constexpr uint64_t Step(uint64_t seed)
{
    return (seed * kMultiplier + kIncrement) & kMask;
}

// Steps the shared seed and returns bits 16 to 47 of the new seed.
uint32_t Next();

uint64_t GetSeed();
// Sets the shared seed (masked to 48 bits); tests fix it to make random operations repeatable.
void SetSeed(uint64_t seed);

}  // namespace RRandom48
