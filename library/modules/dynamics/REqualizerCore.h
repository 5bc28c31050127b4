#pragma once

// REqualizerCore: the data side shared by the framework's equalizers over their own band type
// (the side-chain equalizer's REqBandPoint here): the band points with the graph's ranges, the
// band-changed event, the changed flag that band edits raise and the processing side consumes,
// the per-channel state buffers, the coloured areas with their lock, and the optional high-pass
// and low-pass sections an owner may give the equalizer.
//
// Threads: band edits run on the user-interface thread and raise Changed; the audio thread
// clears it and rebuilds the flat filter list from the points' applied values under a try-lock
// of the owner's Lock (a busy lock keeps the current list). A display rebuilds under the same
// lock, waiting, when Setup left a rebuild pending, and copies the list under it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/REvent.h"
#include "dsp/filters/RBiquad.h"
#include "gui/editors/RAreasLayer.h"

class RAudioPlugin;
class REnumParameter;
class RLock;
class RParameter;

// One section of an equalizer's flat filter list: the section, the channels it acts on and the
// band it was built for (null for a section of no band, such as the listening filter).
template <class Point>
struct RBandFilter
{
    RBiquad Section;
    bool Left = true;
    bool Right = true;
    Point* Owner = nullptr;
};

// A high-pass or low-pass cascade of an equalizer: up to ten sections in use.
struct RCutCascade
{
    static constexpr int32_t kMaxSections = 10;
    RBiquad Sections[kMaxSections];
    int32_t Count = 0;
};

// The payload of the band-changed event: the parameter whose edit queued it.
struct RBandChange : REventPayload
{
    RParameter* parameter = nullptr;
    int64_t reserved = 0;
};

// A high-pass or low-pass section of an equalizer: the owner's frequency (log10 Hz) and its slope
// choice ("Off", "HP 6" .. "HP 120"). Both pointers are set, or neither.
struct REqPassSection
{
    double* Frequency = nullptr;
    REnumParameter* Slope = nullptr;

    bool IsPresent() const { return Frequency != nullptr && Slope != nullptr; }
};

template <class Point>
class REqualizerCore
{
public:
    static constexpr double kLowestFrequency = 1.3010299956639813;  // log10 20
    static constexpr double kHighestFrequency = 4.301029995663981;  // log10 20000

    // FiltersChanged is delivered with no editor open too (the framework's runner).
    REqualizerCore() { FiltersChanged.SetRunsWithoutUserInterface(true); }
    REqualizerCore(const REqualizerCore&) = delete;
    REqualizerCore& operator=(const REqualizerCore&) = delete;
    virtual ~REqualizerCore() = default;

    // Rebuilds the band filters from the points at SampleRate.
    virtual void RebuildFilters() = 0;

    int32_t GetPointCount() const { return static_cast<int32_t>(Points.size()); }
    Point& GetPoint(int32_t index) { return *Points[static_cast<size_t>(index)]; }

    double SampleRate = 0.0;
    int32_t ChannelCount = 1;
    std::vector<std::unique_ptr<Point>> Points;
    double MinimumFrequency = kLowestFrequency;
    double MaximumFrequency = kHighestFrequency;
    double MinimumGain = -24.0;
    double MaximumGain = 24.0;
    REvent<RBandChange> BandChanged;
    std::atomic<uint8_t> Changed{0};
    std::vector<std::vector<double>> ChannelStates;  // per channel, zeroed by the owner's set-up
    bool StateFlag = false;
    RAreasLayer Areas;
    uint8_t AutoListen = 0;
    uint8_t Option = 0;
    int32_t Mode = 0;  // with Option set: 1 parallel bands averaged, 2 parallel bands summed
    bool Active = true;
    REqPassSection HighPass;
    REqPassSection LowPass;
    void* DisplayLink = nullptr;
    RAudioPlugin* Owner = nullptr;

    // The owner's processing lock (may be null): guards the bands and the filter lists.
    RLock* Lock = nullptr;
    // Multiplies every band frequency.
    double FrequencyFactor = 1.0;
    // Bends the band gains (0 leaves them; see the filter expansion).
    float GainCurveShape = 0.0f;
    // Scales every band gain; at or below 1e-10 no band section is built.
    float GainScale = 1.0f;
    // Set by the band editor while a band's position and width are edited together.
    bool ListenFlag = false;
    // The band grabbed in the band editor, -1 when none.
    int32_t SelectedBand = -1;
    // Replaces all bands by one band-pass around ListenFrequency (Hz) of width ListenWidth.
    bool ListenFilterActive = false;
    double ListenFrequency = 0.0;
    double ListenWidth = 0.0;
    // Set by Setup; whoever shows the equalizer performs the pending rebuild.
    bool RebuildPending = false;
    // Set by each rebuild of the filters: the display repaints only after one.
    bool DisplayDirty = false;
    // With ReportSingleChannelBands set, each rebuild tells in SingleChannelBands whether, with
    // two or more channels, a band it built acts on one channel only (the display then draws the
    // left and right curves apart). Both are read and written under the owner's lock.
    bool ReportSingleChannelBands = true;
    bool SingleChannelBands = false;
    // Posted (once per burst) after each rebuild of the filters.
    REvent<RBandChange> FiltersChanged;

    // The flat filter list and its used count, and the cut cascades with their switches.
    std::vector<RBandFilter<Point>> Filters;
    int32_t FilterCount = 0;
    RCutCascade HighPassCascade;
    RCutCascade LowPassCascade;
    bool HighPassActive = false;
    bool LowPassActive = false;
};
