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
#include "modules/dynamics/RSideChainEqualizer.h"

class RAudioPlugin;
struct RStorer;

// The per-channel memories of the side-chain filter.
struct RSideChainFilterChannel
{
    BiquadState LowPass;
    BiquadState HighPass;
    std::unique_ptr<RSideChainEqualizerChannel> Equalizer;  // made on first use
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
    void ResetEqualizer() { Equalizer.RebuildFilters(); }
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
    RSideChainEqualizer Equalizer;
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
