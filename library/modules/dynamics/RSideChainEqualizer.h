#pragma once

// RSideChainEqualizer: the equalizer that shapes what a level detector listens to. Every
// side-chain filter holds one (six bands after its initialisation); the filter-modulation
// module's follower holds another. Its bands are REqBandPoint records edited through the band
// parameters (RBandParameterList) and shown on the equalizer graph with their coloured areas.
//
// Threads: ResetBands, Store and the parameter set-up run on the user-interface thread (or the
// owner's set-up). UpdateFilters (user-interface thread) and RebuildIfChanged (audio thread)
// build the core's filter list under the owner's lock; ProcessChannel never reads that list but
// the playing copy below, which only the audio thread touches and which it refreshes from the
// built list under a try-lock whenever a newer list was built. A busy lock keeps the previous
// list playing, so a rebuild or a display's snapshot never races a block, and a block never
// waits for them. ProcessChannel allocates nothing once a channel's memories have grown to the
// section count.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/RInlineArray.h"
#include "dsp/dynamics/RSideChainFilter.h"
#include "dsp/filters/RBiquad.h"
#include "modules/dynamics/REqBandParameters.h"
#include "modules/dynamics/REqBandPoint.h"
#include "modules/dynamics/REqualizerCore.h"

struct RStorer;

// The equalizer's memories for one channel.
struct RSideChainEqualizerChannel : RSideChainEqualizerMemory {
    RInlineArray<BiquadState, 4> Bands;  // one per filter section
    BiquadState HighPass[RCutCascade::kMaxSections];
    BiquadState LowPass[RCutCascade::kMaxSections];
};

class RSideChainEqualizer : public REqualizerCore<REqBandPoint>, public RSideChainEqualizerStage {
public:
    RSideChainEqualizer() = default;

    // The side-chain filter's stage: Init sets the owner, six bands with their parameters (made
    // once) and zeroed channel states; Prepare is Setup for one channel with a rebuild pending;
    // Process is ProcessChannel of channel 0.
    void Init(RAudioPlugin* owner) override;
    void Prepare(double rate) override;
    void SetDisplayLink(void* link) override { DisplayLink = link; }
    std::unique_ptr<RSideChainEqualizerMemory> CreateMemory() const override;
    void ResetMemory(RSideChainEqualizerMemory& memory) const override;
    void Process(RSideChainEqualizerMemory& memory, const float* in, float* out, int32_t count) override;

    // Makes exactly BandCount points. With force, or when the count was wrong, the points get
    // the default layout (three bands: low shelf, peak, high shelf, all off; any other count:
    // evenly spread peaks between a low and a high shelf with only the middle band on). Then
    // snapshots the points and rebinds the parameters.
    void ResetBands(bool force);
    // Stores the channel count and rate, copies every band into its applied values and marks a
    // rebuild pending.
    void Setup(int32_t channelCount, double sampleRate);
    // Rebuilds the cut cascades and the flat filter list from the applied band values under the
    // owner's lock (nothing below 1 Hz of sample rate), then posts FiltersChanged once per burst.
    // Allocates nothing once ResetBands has sized the list.
    void UpdateFilters();
    void RebuildFilters() override { UpdateFilters(); }
    // The audio thread's refresh (ProcessChannel calls it first): when an edit raised Changed,
    // rebuilds under a try-lock of the owner's lock, and when a newer list was built (here or by
    // UpdateFilters) copies it into the playing list under that try-lock. A busy lock keeps the
    // playing list and leaves the work for the next block.
    void RebuildIfChanged();
    // Appends the sections of one band at Filters[*used] on: its main filter, the further stages
    // of a steep cut or the harmonic copies of a peak or shelf, or, while the band is listened
    // to, what lets only the band's effect through.
    void AppendBandFilters(REqBandPoint& band, int32_t* used, float gainScale);
    // The equalizer's part of the side chain: the band sections in series, or in parallel when
    // the option byte and the mode ask for it, then the cut cascades. in and out may be the same.
    void ProcessChannel(int32_t channel, RSideChainEqualizerChannel& state, const float* in, float* out,
                        int32_t count);
    // Saves or loads the equalizer: "Graph" (band points), "Areas", "AutoListenEnabled" and the
    // high-pass and low-pass keys of the sections the equalizer has.
    void Store(const RStorer& storer) override;

    int32_t BandCount = 6;
    RBandParameterList Parameters;
    std::vector<REqBandRecord> Records;
    // The most stages one band builds (a main filter and sixteen harmonics or cut stages).
    static constexpr int32_t kMaxBandStages = 17;

private:
    // What ProcessChannel plays: a copy of the built list and cut cascades, owned by the audio
    // thread. Sized with the built list by ResetBands, so that a refresh never allocates.
    struct PlayingFilters
    {
        std::vector<RBandFilter<REqBandPoint>> Filters;
        int32_t Count = 0;
        RCutCascade HighPass;
        RCutCascade LowPass;
        bool HighPassActive = false;
        bool LowPassActive = false;
        uint32_t Generation = 0;
    };

    void StoreGraph(const RStorer& storer);
    // Copies the built list into the playing one; the caller holds the owner's lock.
    void CopyToPlaying();
    // The rebuild itself; the caller holds the owner's lock.
    void BuildFilters();
    // Posts FiltersChanged unless an occurrence is queued (wait false: never blocks).
    void PostFiltersChanged(bool wait);

    PlayingFilters playing;
    // Counts the builds (written under the owner's lock, read by the audio thread without it).
    std::atomic<uint32_t> builtGeneration{0};
};

// The side-chain equalizer of a filter made while the dynamics modules were registered; null when
// the filter has none.
RSideChainEqualizer* GetSideChainEqualizer(RSideChainFilter& filter);
// Makes the equalizer of every new side-chain filter (registered at start-up).
std::unique_ptr<RSideChainEqualizerStage> CreateSideChainEqualizer();

// Generic list store: saving replaces the element's children by one child named `itemName`
// per point; loading loads the points in order from the children of that name until either
// runs out. Returns the number of points handled.
int32_t StoreSubElementList(const RStorer& storer, std::vector<std::unique_ptr<REqBandPoint>>& points,
                            RTextRef itemName);
