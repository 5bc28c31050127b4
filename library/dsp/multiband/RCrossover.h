#pragma once
// RCrossover: the minimum-phase band split of the multiband engine and of the algorithm
// network's crossover nodes. Each split between two bands has a high-pass, a low-pass and an
// all-pass compensation cascade; the band paths are chosen so that the bands add up to the
// input itself (orders 0 and 1, a serial chain of complementary first-order sections) or to an
// all-pass of flat magnitude (orders 2 and up: Linkwitz-Riley pairs of squared Butterworth
// cascades from order 3, second-order Q 0.5 pairs with every odd band inverted at order 2).
//
// Orders (the multiband slope parameter's index): 0 "6dB/oct A", 1 "6dB/oct B", 2 "12dB/oct",
// 3 "24dB/oct" ... 7 "120dB/oct"; Setup also accepts 8 to 12 (up to ten sections per cascade).
// Order m >= 3 takes its Q values from row m - 3 of the Butterworth table (kButterworthQ).
//
// Setup designs (set-up, under the owner's processing lock). ProcessBand, ProcessAllPass and
// RenderBand run on the audio thread with one RCrossoverState per channel: they allocate
// nothing once the state is laid out for the band count and its scratch holds the block length
// (RCrossoverState::Reserve). The crossover's own section lists are shared by the channels, so
// one thread processes all channels of one crossover.

#include <cstdint>
#include <vector>

#include "core/RInlineArray.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/spectral/RSignalBuffer.h"

// The most sections one cascade holds: Butterworth row 10 (order 12).
inline constexpr int32_t kCrossoverCascadeSections = 10;
inline constexpr int32_t kCrossoverMaxOrder = 12;

struct RFilterCascade
{
    RBiquad sections[kCrossoverCascadeSections];
    int32_t sectionCount = kCrossoverCascadeSections;
};

// The filter histories of one cascade on one channel.
struct RCascadeState
{
    BiquadState sections[kCrossoverCascadeSections];
};

// One channel's filter memory for every band path of an RCrossover, and the buffer that carries
// the running signal from band to band within a block. Owned by the caller, one per channel.
class RCrossoverState
{
public:
    // Lays the histories out for bandCount bands (4 bandCount^2 cascade states, all zero) unless
    // they already are; room for six bands lives inside the object, more allocate.
    void Prepare(int32_t bandCount);
    // Makes the scratch hold blocks of up to blockLength samples (set-up: allocates).
    void Reserve(int32_t blockLength);
    // Back to silence: histories zeroed and the layout forgotten (the next Prepare lays out again).
    void Clear();

    int32_t GetBandCount() const { return bandCount; }

    // Cascade state of a band path: slot 0 .. B - 1 first pass, B .. 2B - 1 second pass (both by
    // split index), 2B .. 3B - 1 all-pass by split index.
    RCascadeState& Slot(int32_t band, int32_t slot) { return states[band * 4 * bandCount + slot]; }

    RInlineArray<RCascadeState, 144, 32> states;
    int32_t bandCount = 0;
    RSignalBuffer scratch;             // float blocks
    std::vector<double> scratchDouble; // double blocks (the algorithm network's crossover nodes)
};

class RCrossover
{
public:
    // Designs bandCount - 1 splits at the ascending frequencies (Hz) for the order. Each split
    // frequency is kept below 0.49 times the sample rate (a bilinear design above Nyquist would
    // be unstable); the order is limited to 0 .. 12 and the band count to at least 1.
    static void Setup(RCrossover& crossover, int32_t bandCount, const double* frequencies, double sampleRate,
                      int32_t order);

    // One band of one channel over one block, T float or double. Call the bands of a channel in
    // increasing order within a block (the state's scratch carries the signal from band to band).
    // out may be in only for the last band of the block.
    template <typename T>
    static void ProcessBand(RCrossover& crossover, RCrossoverState& state, int32_t band, const T* in, T* out,
                            int32_t count);

    // The same band as ProcessBand gives, in one pass through every section on the band's own
    // path (for higher bands the all-passes or high-passes of the splits below it as well), so
    // that it does not depend on calls for other bands: for measuring one band, or for taking
    // bands in any order. It keeps its histories in the band's own slots of the state, which
    // ProcessBand and ProcessAllPass also use: give it a state of its own. out may be in.
    template <typename T>
    static void ComputeBand(RCrossover& crossover, RCrossoverState& state, int32_t band, const T* in, T* out,
                            int32_t count);

    // The path a channel takes when it is not split: the all-pass compensation of every split in
    // series (orders 2 and up), so that it stays aligned with the sum of the bands; a copy for
    // orders 0 and 1. Uses the all-pass slots of band channelIndex (limited to the band range),
    // which the band processing leaves free for bands 0 and 1.
    static void ProcessAllPass(RCrossover& crossover, RCrossoverState& state, int32_t channelIndex, const float* in,
                               float* out, int32_t count);

    // A band's high-pass and low-pass cascades without the all-passes (orders 2 and up), for
    // measuring the band's magnitude response; order 2 inverts odd bands like ProcessBand.
    static void RenderBand(RCrossover& crossover, RCrossoverState& state, int32_t band, const float* in, float* out,
                           int32_t count);

    int32_t GetBandCount() const { return bandCount; }
    int32_t GetOrder() const { return order; }

    int32_t bandCount = 0;
    std::vector<RFilterCascade> highPass; // B - 1
    std::vector<RFilterCascade> lowPass;  // B - 1
    std::vector<RFilterCascade> allPass;  // B; the first B - 1 designed
    int32_t order = 0;

private:
    template <typename T>
    static void Band(RCrossover& crossover, RCrossoverState& state, int32_t band, const T* in, T* out,
                     int32_t count, bool alone);
    // Collects the band's high-pass and low-pass sections (and states) into the lists.
    int32_t CollectBandPath(RCrossoverState& state, int32_t band);

    std::vector<RBiquad*> sectionList;
    std::vector<BiquadState*> stateList;
};
