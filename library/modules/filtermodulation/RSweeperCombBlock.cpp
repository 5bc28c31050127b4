/*
 * Runs comb filters as a sum of delay taps, read between samples from one feedback line per
 * channel. Setup turns a frequency into tap offsets and a feedback amount kept in the block, while
 * the line and its write position live in the channel state. PrepareState sizes that line from the
 * delay need Setup computed, so it has to follow Setup. For each sample, Step sums the taps,
 * writes the input plus the fed-back sum into the line and returns the scaled sum plus the dry
 * input. The two block classes differ in whether a sample takes two slots of the line or one.
 */
#include "modules/filtermodulation/RSweeperCombBlock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDbToLinear = 0.11512925464970228; // ln(10) / 20

// Tap ratios and gains of "Comb 1" .. "Comb 8" and "Diffuser 1" .. "Diffuser 8".
constexpr double kRatios91[] = {1.0};
constexpr double kGains91[] = {1.0};
constexpr double kGains92[] = {-1.0};
constexpr double kRatios93[] = {2.0 / 3.0, 3.0 / 2.0};
// Also used with the ratios of row 95, as the next set is with row 96. A gain array must be as
// long as the ratios it is paired with and as the row's count, and no gain exceeds 1 in magnitude,
// which the feedback bound in Setup relies on.
constexpr double kGains93[] = {-1.0, 0.9};
constexpr double kGains94[] = {1.0, -0.9};
constexpr double kRatios95[] = {1.0, 4.0 / 3.0};
constexpr double kRatios96[] = {1.0, 5.0 / 3.0};
constexpr double kRatios97[] = {1.0, 4.0 / 3.0, 4.0 / 5.0};
constexpr double kGains97[] = {-1.0, 0.9, -0.8};
constexpr double kRatios98[] = {1.0, 4.0 / 3.0, 7.0 / 5.0, 11.0 / 7.0, 13.0 / 11.0, 17.0 / 13.0};
constexpr double kGains98[] = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0};
constexpr double kRatios107[] = {1.0, 7.0 / 5.0, 19.0 / 7.0, 37.0 / 13.0, 59.0 / 17.0, 89.0 / 19.0};
constexpr double kGains107[] = {1.0, 0.9, -1.0, -0.9, -0.8, 0.8};
constexpr double kRatios108[] = {1.0, 7.0 / 3.0, 17.0 / 7.0, 31.0 / 11.0, 61.0 / 17.0, 83.0 / 19.0};
constexpr double kGains108[] = {1.0, -0.9, -1.0, 0.9, -0.8, 0.8};
constexpr double kRatios109[] = {1.0, 11.0 / 5.0, 19.0 / 5.0, 37.0 / 11.0, 59.0 / 19.0, 97.0 / 19.0, 101.0 / 23.0};
constexpr double kGains109[] = {1.0, 0.9, 1.0, -1.0, -0.9, -1.0, 0.8};
constexpr double kRatios110[] = {1.0,          11.0 / 7.0,  23.0 / 11.0, 41.0 / 13.0,
                                 61.0 / 17.0,  83.0 / 19.0, 97.0 / 23.0, 113.0 / 19.0};
constexpr double kGains110[] = {1.0, 0.9, 1.0, -1.0, -0.9, -0.8, 0.8, -1.0};
constexpr double kRatios111[] = {1.0,          13.0 / 7.0,  29.0 / 11.0,  43.0 / 13.0,
                                 59.0 / 17.0,  89.0 / 19.0, 101.0 / 23.0, 109.0 / 19.0};
constexpr double kGains111[] = {-1.0, 1.0, 1.0, 1.0, -1.0, -0.9, 0.9, -1.0};
constexpr double kRatios112[] = {1.0,          11.0 / 5.0,  23.0 / 11.0,  31.0 / 13.0,
                                 67.0 / 17.0,  79.0 / 19.0, 107.0 / 23.0, 127.0 / 29.0};
constexpr double kGains112[] = {1.0, 0.9, 1.0, -1.0, -0.9, 0.8, -0.8, -1.0};
constexpr double kRatios113[] = {1.0,         11.0 / 5.0,   29.0 / 11.0,  41.0 / 11.0,  59.0 / 17.0,
                                 97.0 / 19.0, 109.0 / 27.0, 127.0 / 23.0, 137.0 / 29.0, 149.0 / 31.0};
constexpr double kGains113[] = {1.0, -0.9, 1.0, 1.0, -0.9, -0.8, -0.8, 1.0, -0.9, 0.9};
constexpr double kRatios114[] = {1.0,          13.0 / 5.0,   31.0 / 13.0,  47.0 / 11.0,
                                 61.0 / 17.0,  79.0 / 19.0,  97.0 / 27.0,  113.0 / 23.0,
                                 127.0 / 29.0, 149.0 / 31.0, 199.0 / 37.0, 211.0 / 31.0};
constexpr double kGains114[] = {-1.0, -0.9, -1.0, 1.0, 0.9, -0.8, 0.8, 1.0, -0.9, 0.9, 1.0, -1.0};

// Rows of types 91..98 (the "BComb" types 99..106 reuse them) and 107..114.
const RSweeperTapRow kTapRows[16] = {
    {kRatios91, kGains91, 1, 2},    {kRatios91, kGains92, 1, 2},    {kRatios93, kGains93, 2, 2},
    {kRatios93, kGains94, 2, 2},    {kRatios95, kGains93, 2, 2},    {kRatios96, kGains94, 2, 2},
    {kRatios97, kGains97, 3, 2},    {kRatios98, kGains98, 6, 2},    {kRatios107, kGains107, 6, 5},
    {kRatios108, kGains108, 6, 5},  {kRatios109, kGains109, 7, 6},  {kRatios110, kGains110, 8, 6},
    {kRatios111, kGains111, 8, 6},  {kRatios112, kGains112, 8, 5},  {kRatios113, kGains113, 10, 6},
    {kRatios114, kGains114, 12, 8},
};

} // namespace

// Each input is read before its output is written, so the comb blocks here can work in place.
// Samples must go in order, because each step moves the line on.
void ProcessSampleBySample(RSweeperFilterBlock& block, RSweeperChannelState& state, const float* input, float* output,
                           int32_t count, bool limited)
{
    for (int32_t i = 0; i < count; ++i)
        output[i] = limited ? block.ProcessSampleLimited(state, input + i) : block.ProcessSample(state, input + i);
}

const RSweeperTapRow& GetSweeperTapRow(int32_t type)
{
    // Type 107 gives row 8 and type 114 row 15, the last one, so the type must not be above 114.
    if (type >= 107)
        return kTapRows[type - 107 + 8];
    // The mask folds 99..106 onto 91..98: type 101 gives 10 & 7 = 2, the row of type 93.
    return kTapRows[(type - 91) & 7];
}

void RSweeperCombBlock::SetupTaps(double sampleRate, double frequency)
{
    delayNeed = SweeperDelayNeed(delayFactor, sampleRate);
    const double longest = 1.0 - delayNeed;
    // Offsets are negative, in slots of the line: at 48000 Hz and 100 Hz a ratio of 1.5 gives
    // -720. At low frequencies the offsets stop at the longest reach, so taps with different
    // ratios can coincide there.
    for (int32_t i = 0; i < tapCount; ++i)
        tapOffsets[i] = std::max(-sampleRate * tapRatios[i] / frequency, longest);
}

void RSweeperCombBlock::Setup(const RSweeperFilterSettings& s)
{
    SetupTaps(s.sampleRate, s.frequency);
    const double n = tapCount;
    // Character 0..1 maps to -0.995/n .. 0.995/n, with 0.5 giving none. As tap gains stay within
    // 1, the loop gain over all n taps then stays below 1: two taps at character 1 get 0.4975
    // each.
    feedback = s.character * (1.99 / n) - 0.995 / n;
    outputGain = std::exp(s.gain * kDbToLinear) / std::sqrt(n);
}

void RSweeperCombBlock::PrepareState(RSweeperChannelState& state)
{
    // Must be a power of two, since Step wraps positions with length - 1 as a mask.
    const int32_t length = SweeperDelayLineLength(delayNeed);
    state.interpolationWindow = 5;
    state.delayLine.SetDelay(length);
    state.delayLimit = length - 5;
    state.delayReset = false;
    state.lengthValue = length;
    // Three slots back, so that the newest of the four interpolation points, two past the read
    // slot, is at most the last one written.
    state.readBase = length - 3;
}

double RSweeperCombBlock::ReadTap(const float* buffer, int32_t mask, const RSweeperChannelState& state, int32_t i,
                                  int32_t b) const
{
    // With length 1024, write position 10 and offset -720.5, p is 300.5, so the read falls halfway
    // between slots 310 and 311. Truncation equals rounding down only while p is not negative.
    const double p = state.readBase + tapOffsets[i];
    const int32_t j = static_cast<int32_t>(p);
    const float t = static_cast<float>(p - j);
    const int32_t i0 = b + mask + 1 + j;
    const float ym1 = buffer[(i0 - 1) & mask];
    const float y0 = buffer[i0 & mask];
    const float y1 = buffer[(i0 + 1) & mask];
    const float y2 = buffer[(i0 + 2) & mask];
    // Cubic through four points: t = 0 gives y0 and t = 1 gives y1, so a moving tap crosses slots
    // without a jump.
    const float v =
        y0 + t * (0.5f * (y1 - ym1) + t * (2.0f * y1 + ym1 + 0.5f * (-5.0f * y0 - y2 + t * (y2 - ym1 + 3.0f * (y0 - y1)))));
    return static_cast<double>(v) * tapGains[i];
}

// With WrittenTwice the line advances two slots per sample, so the same offset lasts about half as
// many samples as with a single write.
template <bool WrittenTwice>
float RSweeperCombBlock::Step(RSweeperChannelState& state, float x)
{
    const int32_t length = state.delayLine.GetLength();
    // A state the block has not prepared yet has no line: pass the sample through.
    if (length < 8)
        return x;
    float* buffer = state.delayLine.GetBuffer();
    const int32_t mask = length - 1;
    int32_t w = state.delayLine.GetPosition();
    double s = 0.0;
    int32_t first = 0;
    if constexpr (WrittenTwice)
    {
        // Tap 0 feeds the first write unclamped; the further taps read after it.
        s = ReadTap(buffer, mask, state, 0, w);
        buffer[w] = static_cast<float>(feedback * s) + x;
        w = (w + 1) & mask;
        first = 1;
    }
    for (int32_t i = first; i < tapCount; ++i)
        s += ReadTap(buffer, mask, state, i, w);
    // Bounds what goes back into the line as well as the output, whatever the taps add up to.
    s = std::clamp(s, -100.0, 100.0);
    buffer[w] = static_cast<float>(feedback * s) + x;
    state.delayLine.SetPosition((w + 1) & mask);
    return static_cast<float>(s * outputGain) + x;
}

float RSweeperCombBlock::ProcessSample(RSweeperChannelState& state, const float* input)
{
    return Step<true>(state, *input);
}

// Step clamps in either case, so the limited form gives the same result. The qualified call keeps
// it on this class's two-write step.
float RSweeperCombBlock::ProcessSampleLimited(RSweeperChannelState& state, const float* input)
{
    return RSweeperCombBlock::ProcessSample(state, input);
}

void RSweeperCombBlock::ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count)
{
    ProcessSampleBySample(*this, state, input, output, count, false);
}

void RSweeperCombBlock::ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output,
                                            int32_t count)
{
    ProcessSampleBySample(*this, state, input, output, count, true);
}

// One write per sample, after all taps are read: an offset of -480 is heard 483 samples later,
// counting the three slots of readBase.
float RSweeperBCombBlock::ProcessSample(RSweeperChannelState& state, const float* input)
{
    return Step<false>(state, *input);
}

float RSweeperBCombBlock::ProcessSampleLimited(RSweeperChannelState& state, const float* input)
{
    return RSweeperBCombBlock::ProcessSample(state, input);
}
