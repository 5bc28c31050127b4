#pragma once

// RSideChainFilter: shapes a dynamics detector's input before detection: psychoacoustic and
// ITU-R BS.1770 pre-filters, a lower-corner high-pass and an upper-corner low-pass, the
// side-chain equalizer, a three-phase rectifier and a gain. Every dynamics processor holds one;
// envelope followers hold their own and call it directly.
//
// Threads: Init, Prepare, SetSampleRate and Store run on the owner's set-up path, never while a
// block of the same filter runs; Process runs on the audio thread. Process allocates only the
// equalizer memories of a channel, once, on its first block with the equalizer on.

#include <cstdint>
#include <memory>

#include "dsp/filters/RBiquad.h"

class RAudioPlugin;
struct RStorer;

// The per-channel memories of a side-chain equalizer; the equalizer makes its own kind.
struct RSideChainEqualizerMemory {
    virtual ~RSideChainEqualizerMemory() = default;
};

// The side-chain equalizer as the filter runs it. The dynamics modules supply it (its bands, their
// parameters and the equalizer display) through the creator they register at start-up; a filter
// built while none is registered has no equalizer, and its equalizer switch changes nothing.
// Threads: each member runs on the thread of the filter member that calls it.
class RSideChainEqualizerStage {
public:
    virtual ~RSideChainEqualizerStage() = default;
    // The owner, six bands with their parameters and default layout, the channel states zeroed.
    virtual void Init(RAudioPlugin* owner) = 0;
    // One channel at the rate, with a rebuild of the band filters pending.
    virtual void Prepare(double rate) = 0;
    virtual void RebuildFilters() = 0;
    // The display that shows the equalizer (opaque here).
    virtual void SetDisplayLink(void* link) = 0;
    // Saves or loads the equalizer in the storer's element.
    virtual void Store(const RStorer& storer) = 0;
    // New memories for one channel; the first equalized block of a channel makes them.
    virtual std::unique_ptr<RSideChainEqualizerMemory> CreateMemory() const = 0;
    virtual void ResetMemory(RSideChainEqualizerMemory& memory) const = 0;
    // Equalizes one channel; in and out may be the same array.
    virtual void Process(RSideChainEqualizerMemory& memory, const float* in, float* out, int32_t count) = 0;
};

// Makes the equalizer of a new filter.
using RSideChainEqualizerCreator = std::unique_ptr<RSideChainEqualizerStage> (*)();
// Start-up, before the first filter is built; null removes the creator.
void RegisterSideChainEqualizer(RSideChainEqualizerCreator creator);

// The per-channel memories of the side-chain filter.
struct RSideChainFilterChannel
{
    BiquadState LowPass;
    BiquadState HighPass;
    std::unique_ptr<RSideChainEqualizerMemory> Equalizer;  // made on first use
    BiquadState PreFilter[4];
    BiquadState ItuFilter[2];
    BiquadState Quadrature[8];  // chain B in the even entries, chain A in the odd ones
};

class RSideChainFilter
{
public:
    static constexpr double kDefaultResonance = 0.7071067811865476;

    RSideChainFilter();
    RSideChainFilter(const RSideChainFilter&) = delete;
    RSideChainFilter& operator=(const RSideChainFilter&) = delete;
    virtual ~RSideChainFilter() = default;

    // The defaults of every stored setting: disabled, corners 20 Hz and 20 kHz, resonance
    // 1/sqrt(2), maximum Q 0.5, gain 1, every stage off.
    void SetDefaults();
    // Defaults, the equalizer's owner, six bands with their parameters and default layout, its
    // channel states zeroed, and sample rate 0 so that the next Prepare rebuilds everything.
    void Init(RAudioPlugin* owner);
    // Full set-up for a sample rate: pre-filters, quadrature all-passes, equalizer snapshot and
    // the corner filters.
    void Prepare(double rate);
    // Stores the rate and sets up the corner filters only.
    void SetSampleRate(double rate);
    void ResetChannel(RSideChainFilterChannel& channel) const;
    // Asks the equalizer to rebuild its band filters.
    void ResetEqualizer()
    {
        if (Equalizer)
            Equalizer->RebuildFilters();
    }
    // True when any stage would change the signal.
    bool IsActive() const;
    // Filters one channel; in and out may be the same array. Three-phase filtering runs only when
    // allowed (the processor forbids it while the side chain is listened to).
    void Process(RSideChainFilterChannel& channel, const float* in, float* out, int32_t count,
                 bool threePhaseAllowed);
    // Saves or loads the side-chain keys; the five corner and gain keys only with
    // storeFilterSettings. With the equalizer on, continues into the "SideChainEq" child.
    void Store(const RStorer& storer, bool storeFilterSettings);

    bool Enabled = false;
    double LowerCorner = 20.0;
    double UpperCorner = 20000.0;
    double Resonance = kDefaultResonance;
    double MaximumQ = 0.5;
    double Gain = 1.0;
    bool PsychoacousticPreFilter = false;
    bool ItuPreFilter = false;
    bool ThreePhaseFiltering = false;
    bool EqualizerEnabled = false;
    // Null in a program without the dynamics modules.
    std::unique_ptr<RSideChainEqualizerStage> Equalizer;
    double SampleRate = 0.0;
    RBiquad LowPass;
    RBiquad HighPass;
    bool LowPassActive = false;
    bool HighPassActive = false;
    RBiquad PreFilter[4];
    int32_t PreFilterCount = 4;
    RBiquad ItuFilter[2];
    int32_t ItuFilterCount = 2;
    RBiquad Quadrature[8];
};
