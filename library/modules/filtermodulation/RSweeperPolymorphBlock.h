#pragma once

// The "Polymorph" blocks: a cascade of up to 10 sections whose structure (pass filters, peaks,
// peak series) is drawn from a pseudo-random sequence seeded by the character, and for
// "Polymorph 2" to "Polymorph 4" a comb of 1, 2 or 4 random taps in front. The same character
// always builds the same structure.

#include "modules/filtermodulation/RSweeperCombBlock.h"
#include "modules/filtermodulation/RSweeperFilterBlock.h"

#include <algorithm>

// The 32-bit generator the structures are drawn from: s = s x 214013 + 2531011 (mod 2^32).
struct RSweeperPolymorphRandom
{
    uint32_t state = 0;

    explicit RSweeperPolymorphRandom(int32_t seed) : state(static_cast<uint32_t>(seed)) {}
    // The seed trunc(character x scale); a character far outside 0..1 (or NaN) is held to the
    // int32 range (NaN gives 0) instead of overflowing the conversion.
    static RSweeperPolymorphRandom FromCharacter(double character, double scale)
    {
        double v = character * scale;
        v = v == v ? std::clamp(v, -2147483648.0, 2147483647.0) : 0.0;
        return RSweeperPolymorphRandom(static_cast<int32_t>(v));
    }
    // Advances and returns bits 16 and up of the new state.
    uint32_t Next()
    {
        state = state * 214013u + 2531011u;
        return state >> 16;
    }
    // Advances and returns u in [0, 1): (s >> 16) & 32767 over 32767, with 32767 taken as 0.
    double Draw()
    {
        int32_t r = static_cast<int32_t>(Next() & 32767u);
        if (r == 32767)
            r = 0;
        return r * (1.0 / 32767.0);
    }
};

// "Polymorph 1": the random cascade alone.
class RSweeperPolymorphBlock : public RSweeperCascadeShapedBlock
{
public:
    RSweeperPolymorphBlock() { variant = 115; }
    void Setup(const RSweeperFilterSettings& settings) override;

protected:
    void SetupCascade(const RSweeperFilterSettings& settings);
};

// "Polymorph 2" to "Polymorph 4": an embedded comb of 1, 2 or 4 taps, then the random cascade.
class RSweeperPolymorphCombBlock : public RSweeperPolymorphBlock
{
public:
    explicit RSweeperPolymorphCombBlock(int32_t type);
    // The embedded comb points into this block.
    RSweeperPolymorphCombBlock(const RSweeperPolymorphCombBlock&) = delete;
    RSweeperPolymorphCombBlock& operator=(const RSweeperPolymorphCombBlock&) = delete;

    void Setup(const RSweeperFilterSettings& settings) override;
    void PrepareState(RSweeperChannelState& state) override;
    float ProcessSample(RSweeperChannelState& state, const float* input) override;
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override;
    void ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;
    void ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;

    double ratios[4] = {};
    double gains[4] = {};
    RSweeperCombBlock comb;
};
