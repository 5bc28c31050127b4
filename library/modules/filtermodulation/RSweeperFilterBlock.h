#pragma once

// The filter blocks of the Sweeper's swept filters: the settings a block is designed from, the
// per-channel filter memory, the block interface and the blocks built from biquad sections
// (pass, band, notch, shelf and peak filters, fades, harmonic, Sub-X, Over-X, Band-X and formant
// filters). The delay-line and polymorph blocks live in RSweeperCombBlock.h and
// RSweeperPolymorphBlock.h; RSweeperFilterSlot builds them all by type number.
//
// A block holds only coefficients; every signal memory lives in an RSweeperChannelState, so one
// block serves all channels a filter runs together. Setup, PrepareState and the sample
// operations run on the audio thread and allocate nothing (PrepareState of the delay-line blocks
// relies on RSweeperChannelState::ReserveDelayLine having run at set-up).

#include "dsp/RDelayLine.h"
#include "dsp/filters/RBiquad.h"

#include <cstdint>

// The five values a block's Setup reads.
struct RSweeperFilterSettings
{
    double frequency = 1000.0; // Hz
    double sampleRate = 44100.0;
    double q = 0.7071067811865476;
    double gain = 0.0;      // dB
    double character = 0.0; // 0..1
};

inline constexpr int32_t kSweeperSectionCount = 12;
inline constexpr int32_t kSweeperTypeCount = 119;

// One channel's filter memory, owned by the module next to its filter slot. Section k of a block
// always works on biquadStates[k]. The delay-line fields are written by the delay-line blocks'
// PrepareState; of them the blocks read only readBase.
struct RSweeperChannelState
{
    BiquadState biquadStates[kSweeperSectionCount];
    RDelayLine delayLine;
    int32_t delayLimit = 0;          // L - 5
    int32_t interpolationWindow = 5;
    bool delayReset = false;
    double lengthValue = 0.0;        // L
    double readBase = 0.0;           // L - 3: where a tap with offset 0 reads, behind the write position
    // Samples processed by the kernels that refresh less often than every sample; only the first
    // channel state of a call counts. Wraps from the largest to the smallest value.
    int32_t refreshCounter = 0;

    // Set-up (allocates): makes room for the longest delay line any filter type asks for at this
    // sample rate, so that PrepareState on the audio thread never grows the line. Call it for every
    // channel state whenever the sample rate changes, before processing.
    void ReserveDelayLine(double sampleRate);
};

// The delay in samples that a delay-line block with delay-need factor k asks for at a rate:
// k periods of the lowest sweep frequency (20 Hz).
int32_t SweeperDelayNeed(int32_t factor, double sampleRate);
// The length of the line for a delay need: the smallest power of two above need + 4.
int32_t SweeperDelayLineLength(int32_t need);

// The interface of every filter block. Blocks are built in place inside an RSweeperFilterSlot
// and destroyed through the virtual destructor.
class RSweeperFilterBlock
{
public:
    virtual ~RSweeperFilterBlock() = default;

    // Designs the block from the settings; cheap enough for every sample, allocates nothing.
    virtual void Setup(const RSweeperFilterSettings& settings) = 0;
    // Makes one channel's state fit the block after Setup (sizes the delay line of the delay-line
    // blocks; nothing for the others).
    virtual void PrepareState(RSweeperChannelState& state) { (void)state; }
    // Filters the sample `input` points to; section outputs are clamped to +-100000.
    virtual float ProcessSample(RSweeperChannelState& state, const float* input) = 0;
    // The same with section outputs clamped to +-10: the audio path's operation.
    virtual float ProcessSampleLimited(RSweeperChannelState& state, const float* input) = 0;
    // Buffer counterparts; input and output may be the same buffer.
    virtual void ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count) = 0;
    virtual void ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output,
                                     int32_t count) = 0;
};

// One biquad step y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, clamped to +-limit.
inline double SweeperSectionStep(const RBiquad& s, BiquadState& state, double x, double limit)
{
    double y = s.b0 * x + s.b1 * state.x1 + s.b2 * state.x2 + s.negA1 * state.y1 + s.negA2 * state.y2;
    y = y > limit ? limit : y;
    y = y < -limit ? -limit : y;
    state.y2 = state.y1;
    state.x2 = state.x1;
    state.y1 = y;
    state.x1 = x;
    return y;
}

// "LP 6", "LP 12", "HP 6", "HP 12", "Peak", "Low shelf", "High shelf": one section.
class RSweeperBiquadBlock : public RSweeperFilterBlock
{
public:
    explicit RSweeperBiquadBlock(int32_t type) : sectionType(type) {}
    void Setup(const RSweeperFilterSettings& settings) override;
    float ProcessSample(RSweeperChannelState& state, const float* input) override;
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override;
    void ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;
    void ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;

    RBiquad section;
    int32_t sectionType;
};

// Base of the blocks that run up to 12 sections in series. A new block has all sections zeroed
// and sectionCount 12, so it outputs silence until its first Setup.
class RSweeperCascadeShapedBlock : public RSweeperFilterBlock
{
public:
    float ProcessSample(RSweeperChannelState& state, const float* input) override;
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override;
    void ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;
    void ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;

    RBiquad sections[kSweeperSectionCount];
    int32_t sectionCount = kSweeperSectionCount;
    int32_t variant = 0;
    int32_t sectionType = 0;
    int32_t orderIndex = 0;
    int32_t secondType = 0;
    int32_t thirdType = 0;

protected:
    float RunSections(RSweeperChannelState& state, double x, double limit);
    // Sets up sections first .. first + n - 1 as a Butterworth filter of order 2n at f whose first
    // (sharpest) section has its Q scaled by q x qScale.
    void SetupButterworth(int32_t first, int32_t type, int32_t n, double gain, const RSweeperFilterSettings& s,
                          double qScale);
    // A peak series from section `first` to section 9: the first peak at h with gain g and Q q;
    // an octave series doubles the frequency from peak to peak, a linear one puts section k at
    // (k + 1) h. Below nyq a further peak takes the previous gain x decay and a rising Q,
    // otherwise gain 0 and the previous Q; frequencies are limited to nyq. Sets sectionCount 10.
    void SetupPeakSeries(int32_t first, double h, double g, double q, double decay, double nyq, bool linear,
                         double sampleRate);
};

// "LP 24".."LP 120", "HP 24".."HP 120", "BP 12".."BP 120", "Notch 12".."Notch 120".
class RSweeperCascadeBlock : public RSweeperCascadeShapedBlock
{
public:
    RSweeperCascadeBlock(int32_t type, int32_t order)
    {
        sectionType = type;
        orderIndex = order;
    }
    void Setup(const RSweeperFilterSettings& settings) override;
};

// "Fade LP/HP" and "Fade BP/Notch": the first filter fades into the second as the character goes
// from 0 to 1.
class RSweeperFadeBlock : public RSweeperCascadeShapedBlock
{
public:
    RSweeperFadeBlock(int32_t first, int32_t second, int32_t order)
    {
        sectionType = first;
        secondType = second;
        orderIndex = order;
    }
    void Setup(const RSweeperFilterSettings& settings) override;

protected:
    // Appends n sections of the type, each blended with unity as weight x H + (1 - weight).
    void AddBlendedPart(int32_t type, double weight, const RSweeperFilterSettings& s);
};

// "Fade LP/BP/HP": low-pass at c = 0, band-pass at 0.5, high-pass at 1.
class RSweeperFadeThreeBlock : public RSweeperFadeBlock
{
public:
    explicit RSweeperFadeThreeBlock(int32_t order) : RSweeperFadeBlock(kBiquadLowPass, kBiquadBandPass, order)
    {
        thirdType = kBiquadHighPass;
    }
    void Setup(const RSweeperFilterSettings& settings) override;
};

// "Harmonics" (octave peaks) and "Harmonics linear" (peaks at whole multiples); the "swap"
// variants alternate boosts and cuts.
class RSweeperHarmonicsBlock : public RSweeperCascadeShapedBlock
{
public:
    RSweeperHarmonicsBlock(int32_t type, bool linearSeries) : linear(linearSeries) { variant = type; }
    void Setup(const RSweeperFilterSettings& settings) override;

private:
    bool linear;
};

// "Sub-X", "Over-X" (a low- or high-pass under peaks from f / (2 + 2c) up) and "Band-X" (a
// band of low-pass and high-pass under octave peaks).
class RSweeperSubXBlock : public RSweeperCascadeShapedBlock
{
public:
    enum class Kind { Octave, Linear, Band };
    RSweeperSubXBlock(Kind blockKind, int32_t type, int32_t order) : kind(blockKind)
    {
        sectionType = type;
        orderIndex = order;
    }
    void Setup(const RSweeperFilterSettings& settings) override;

private:
    Kind kind;
};

// Base of the blocks whose N sections all filter the input, their outputs summed (each
// section clamped, the sum not).
template <int32_t N>
class RSweeperParallelBlock : public RSweeperFilterBlock
{
public:
    float ProcessSample(RSweeperChannelState& state, const float* input) override;
    float ProcessSampleLimited(RSweeperChannelState& state, const float* input) override;
    void ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;
    void ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output, int32_t count) override;

    RBiquad sections[N];

private:
    float Sum(RSweeperChannelState& state, double x, double limit);
    void Run(RSweeperChannelState& state, const float* input, float* output, int32_t count, bool limited);
};

// Two band-pass formants of one vowel whose first formant tracks the frequency.
class RSweeperFormantBlock : public RSweeperParallelBlock<2>
{
public:
    RSweeperFormantBlock(double base, double exponent, double ratio)
        : baseFrequency(base), trackingExponent(exponent), formantRatio(ratio)
    {
    }
    void Setup(const RSweeperFilterSettings& settings) override;

    double baseFrequency;
    double trackingExponent;
    double formantRatio;
};

// "Formant A-E-I-O-U": three formants morphing through the vowels as the character rises.
class RSweeperVowelBlock : public RSweeperParallelBlock<3>
{
public:
    void Setup(const RSweeperFilterSettings& settings) override;
};

// Q of section j of a Butterworth filter of order 2n (n = 1..10), largest first.
double SweeperButterworthQ(int32_t n, int32_t j);
