#pragma once

// The delay-line blocks of the Sweeper: "Comb", "BComb" and "Diffuser" types. Each reads the
// channel's delay line at up to 12 taps, interpolated (4-point Catmull-Rom), whose delays are
// fixed ratios of the swept frequency's period, and feeds the gained sum back into the line.
// The output is the dry input plus the scaled wet sum.
//
// A "Comb" or "Diffuser" block writes the line twice per sample (its taps lie half as many
// samples back); a "BComb" block writes it once. The line lives in the channel state; PrepareState
// sizes it to the smallest power of two above the delay need + 4.

#include "modules/filtermodulation/RSweeperFilterBlock.h"

inline constexpr int32_t kSweeperMaximumTaps = 12;

class RSweeperCombBlock : public RSweeperFilterBlock
{
public:
    // ratios and gains: `taps` constants each, borrowed for the block's life. factor: the delay
    // need in periods of 20 Hz.
    RSweeperCombBlock(const double* ratios, const double* gains, int32_t taps, int32_t factor)
        : tapRatios(ratios), tapGains(gains), tapCount(taps), delayFactor(factor)
    {
    }

    void Setup(const RSweeperFilterSettings& settings) override;
    void PrepareState(RSweeperChannelState& state) override;
    float ProcessSample(RSweeperChannelState& state, const float* input) override;
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override;
    void ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;
    void ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;

    // Sets delayNeed for the rate and the tap offsets for the frequency; feedback and output gain
    // are left to the caller.
    void SetupTaps(double sampleRate, double frequency);

    const double* tapRatios;
    const double* tapGains;
    double tapOffsets[kSweeperMaximumTaps] = {};
    int32_t delayNeed = 0; // M: the longest delay in samples the taps may ask for
    double feedback = 0.0;
    double outputGain = 0.0;
    int32_t tapCount;
    int32_t delayFactor;

protected:
    // The interpolated value of tap i relative to base write position b, times its gain.
    double ReadTap(const float* buffer, int32_t mask, const RSweeperChannelState& state, int32_t i, int32_t b) const;
    // One sample through the line, written twice ("Comb", "Diffuser") or once ("BComb").
    template <bool WrittenTwice>
    float Step(RSweeperChannelState& state, float x);
};

class RSweeperBCombBlock : public RSweeperCombBlock
{
public:
    using RSweeperCombBlock::RSweeperCombBlock;
    float ProcessSample(RSweeperChannelState& state, const float* input) override;
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override;
};

// The buffer operations of the blocks that run sample by sample.
void ProcessSampleBySample(RSweeperFilterBlock& block, RSweeperChannelState& state, const float* input, float* output,
                           int32_t count, bool limited);

// The tap rows of types 91 ("Comb 1") to 114 ("Diffuser 8"); the "BComb" types use the row of
// the "Comb" type with the same number.
struct RSweeperTapRow
{
    const double* ratios;
    const double* gains;
    int32_t taps;
    int32_t factor;
};
const RSweeperTapRow& GetSweeperTapRow(int32_t type);
