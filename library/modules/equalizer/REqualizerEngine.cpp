/*
 * Turns band settings into a list of processing bands with designed filters and runs audio blocks
 * through them. A change raises UpdatePending; UpdateIfPending rebuilds the list under the
 * exclusive lock, and in real time first has a pool job make longer detector windows and delay
 * lines, which are then swapped in. Process cuts a block into chunks and holds the lock shared
 * while the bands run. Filter and detector memories live in channel states, the engine's own or a
 * caller's, indexed by a processing band's position. Setup has to come first, as it sizes the
 * buffers and states.
 */
#include "modules/equalizer/REqualizerEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RLock.h"
#include "core/RRelaxedPointer.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/REqualizerStoreKeys.h"
#include "io/audio/RSampleArrays.h"
#include "modules/equalizer/REqualizerNames.h"

namespace {

// Differences below this count as none: a gain factor this near 1, a ramp step this near 0 or a
// band gain this near 0 dB takes the constant or do-nothing path.
constexpr double kTolerance = 1e-10;
constexpr double kDefaultDetectorWindow = 0.002;  // s, a band's RMS length and peak hold by default
// exp(dB * this) equals 10^(dB / 20): 6 dB gives exp(0.6908) = 1.995.
constexpr double kDbToLinear = 0.11512925464970228;  // ln(10) / 20

// The mask has one bit per design shape: bits 8 to 10 and 13 to 17 are set, which are the pass,
// notch and all-pass shapes. The shape has to come from the shape table, since it is used as a
// shift count.
bool IsPassShape(int32_t shape) { return ((kEqPassShapeMask >> shape) & 1u) != 0; }

int32_t ShapeOfType(int32_t type)
{
    // A type below or above the table takes the nearest end, so a stored type cannot index outside
    // it.
    return BandTypeShapeTable[std::clamp(type, 0, kEqualizerBandTypeCount - 1)];
}

// Width 0 gives Q 20, width 1 gives Q 0.05 and width 0.0625 gives 20 - 19.95 * 0.5 = 10.025. A
// negative width is raised to 0 first, because pow with a negative base and a fractional exponent
// yields NaN.
double WidthToQ(double width) { return 20.0 - 19.95 * std::pow(std::max(width, 0.0), 0.25); }

// Takes the lock without waiting; a null lock is always taken.
bool TryTake(RLock* lock, bool exclusive) { return lock == nullptr || lock->Lock(false, exclusive); }
// Ends a successful TryTake and has to get the same `exclusive` value, so that the kind of hold
// released is the kind taken.
void Give(RLock* lock, bool exclusive)
{
    if (lock != nullptr)
        lock->Unlock(exclusive);
}

// A constant gain over a block; within the tolerance of 1 leaves the samples untouched.
void ApplyGain(const float* in, float* out, int32_t count, double factor)
{
    // In place there is nothing to do at a gain of 1; between two buffers the samples still have
    // to be copied, and memmove allows them to overlap.
    if (std::fabs(factor - 1.0) < kTolerance) {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    const float f = static_cast<float>(factor);
    for (int32_t i = 0; i < count; ++i)
        out[i] = in[i] * f;
}

// A gain moving linearly from start by step per sample; constant below 1e-10 of step.
void ApplyGainRamp(const float* in, float* out, int32_t count, double start, double step)
{
    if (std::fabs(step) < kTolerance) {
        ApplyGain(in, out, count, start);
        return;
    }
    // The gain comes from the sample index rather than from a running sum, so rounding errors do
    // not pile up. With start 1 and step 0.01, sample 50 gets 1.5; the value at index count
    // belongs to the first sample of the next chunk.
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i] * (start + step * i));
}

// A parameter counts as created once it has a store name. Until then BeginBlock takes the gains
// from the plain dB members instead of the parameter.
bool IsCreated(const RParameter& parameter)
{
    return !parameter.GetStoreName().IsEmpty();
}

// A master pass filter's frequency (written when it is not at its "off" end) and its slope by
// name (always written; a missing name keeps the slope, an empty or unknown one gives slope 2).
void StorePassFilter(const RStorer& storer, const RAttributeKey& frequencyKey, const RAttributeKey& slopeKey,
                     double& frequency, int32_t& slope, double offFrequency,
                     const RKeywordTable<kSlopeChoiceCount>& names)
{
    REqualizerStore::StoreReal(storer, frequencyKey, frequency, offFrequency);
    // StoreChoice works on a copy, which the slope takes over only when loading finds the key.
    // Working on the slope itself could replace it when the name is missing.
    int32_t loaded = slope;
    REqualizerStore::StoreChoice(storer, slopeKey, loaded, names, -1, 2, 2);
    if (storer.IsLoading() && REqualizerStore::FindLoaded(storer, slopeKey) != nullptr)
        slope = loaded;
}

}  // namespace

// ---- Processing band

void REqualizerProcessingBand::Setup(REqualizerBandDynamics& dynamics, int32_t type, double gainDb,
                                     double depthDb, double currentGainDb, const double* currentGains,
                                     double frequency, int32_t channelCount, double sampleRate, double q,
                                     double width, double order, bool left, bool right, double detectorFrequency,
                                     double detectorQ, double detectorWidth)
{
    // Copies the settings a block needs out of the dynamics, so the audio code works from this
    // copy. gainDb is the static gain, depthDb the dynamic range on top of it, and currentGainDb
    // and currentGains are the gains the band reached in the last blocks, static gain included.
    DetectorMode = dynamics.Mode;
    DetectorShape = dynamics.Shape;
    GainDb = gainDb;
    LinkChannels = dynamics.LinkChannels;
    LinkGridEnabled = dynamics.LinkGridEnabled;
    // The grid is copied when it is in use. ReserveProcessingBands has sized the rows, so
    // assigning a grid of that size reuses their storage.
    if (LinkGridEnabled)
        LinkGrid = dynamics.LinkGrid;
    ChannelEnabled[0] = left;
    ChannelEnabled[1] = right;
    // Channels can need different gains when the link grid is on or the link amount is not 1; then
    // each channel gets its own filter. Fully linked channels share filter 0.
    PerChannelFilters = LinkGridEnabled || std::fabs(LinkChannels - 1.0) >= kTolerance;
    // Cut to whole samples: 0.00101 s at 48 kHz is 48.48, so 48. BuildBand's planning pass uses
    // the same expression, and the two have to stay equal or the planned delay lines would not
    // match the ones asked for.
    DetectorDelaySamples = static_cast<int32_t>(dynamics.DetectorDelay * sampleRate);
    Band = dynamics.Owner;
    TransientAmount = static_cast<float>(dynamics.Transient);
    // An amount below this counts as off, and FitChannelStates then has no reason to prepare a
    // transient detector for the band.
    TransientEnabled = TransientAmount >= 1e-8f;
    GainShapeEnabled = dynamics.GainShapeEnabled;
    if (GainShapeEnabled) {
        dynamics.GainShape.TryBuildSegments(GainShape.Segments);
        GainShape.Shift = static_cast<float>(dynamics.GainShapeShift);
        GainShape.Scale = static_cast<float>(dynamics.GainShapeScale);
    }

    const int32_t shape = ShapeOfType(type);
    const bool pass = IsPassShape(shape);
    // Both start as the plain range. Depth is multiplied below to make up for what the detector
    // filters take away, while DepthLimit keeps the range as set, so ShapeLevel can hold the
    // scaled gain inside it. Pass shapes have no gain to move and get 0.
    Depth = DepthLimit = pass ? 0.0 : depthDb;
    Dynamic = !pass && std::fabs(depthDb) >= 1e-4;

    // The detector works on squared samples, so the threshold is squared too: 0.1 becomes 0.01.
    // The cases below move it into the domain in which ShapeLevel compares: sqrt(0.01) = 0.1 for
    // the squared shape, ln(0.01) = -4.605 for the logarithmic one; the linear shape keeps 0.01.
    const float threshold = static_cast<float>(dynamics.Threshold * dynamics.Threshold);
    DetectorThreshold = threshold;
    if (DetectorShape == REqualizerBandDynamics::kSquared)
        DetectorThreshold = std::sqrt(threshold);
    else if (DetectorShape == REqualizerBandDynamics::kLogarithmic)
        DetectorThreshold = std::log(std::clamp(threshold, 1e-10f, 0.99999f));
    Listen = false;
    SideChain = dynamics.SideChain;
    InputMeasurement = dynamics.InputMeasurement;

    // The filter list grows but is not cut back here: filters past FilterCount stay as room for a
    // later rebuild with more of them.
    FilterCount = PerChannelFilters ? std::max(channelCount, 1) : 1;
    if (static_cast<int32_t>(Filters.size()) < FilterCount)
        Filters.resize(static_cast<size_t>(FilterCount));
    // A dynamic band is designed at the gain it had last reached, not at its static gain, so a
    // rebuild during playback picks up where the band stood.
    Filters[0].Design(shape, Dynamic ? currentGainDb : gainDb, frequency, sampleRate, q, width, order);
    for (int32_t c = 1; c < FilterCount; ++c) {
        // Without separate current gains the channels' filters are equal, so the finished design
        // is copied instead of computed again.
        if (Dynamic && currentGains != nullptr)
            Filters[static_cast<size_t>(c)].Design(shape, currentGains[c], frequency, sampleRate, q, width, order);
        else
            Filters[static_cast<size_t>(c)] = Filters[0];
    }
    // Cleared before the return below, because the object is reused and may still hold the
    // switches of a dynamic band from an earlier rebuild.
    DetectorHighPassEnabled = DetectorLowPassEnabled = false;
    LevelGainEnabled = false;
    if (!Dynamic)
        return;

    // A level gain of -20 dB gives a factor of 0.1. Near 0 dB the factor would be 1, so the
    // multiplication in ComputeBandGain is left out.
    if (std::fabs(dynamics.LevelGain) >= kTolerance) {
        LevelGainFactor = static_cast<float>(std::pow(10.0, dynamics.LevelGain / 20.0));
        LevelGainEnabled = true;
    }
    if (DetectorMode != REqualizerBandDynamics::kEntireSpectrum) {
        DetectorFilter.DesignDetector(shape, 0.0, detectorFrequency, sampleRate, detectorQ, detectorWidth, order,
                                      false);
        // A filtered detector hears part of the spectrum, so this mode scales the depth by a
        // factor from type and detector frequency or Q. A peak with Q 1 gets 2, with Q 0.25 or
        // less 1; a low shelf at 1000 Hz gets 2.2903 - 0.9 = 1.390, a high shelf there 1.35 +
        // 0.4145 = 1.7645. Other types keep their depth.
        if (DetectorMode == REqualizerBandDynamics::kFilteredCompensated) {
            switch (type) {
            case kEqBandPeak:
            case kEqBandPeakAnalog: Depth *= 2.0 * std::sqrt(std::max(detectorQ, 0.25)); break;
            case kEqBandLowShelfHO:
            case kEqBandLowShelf:
            case kEqBandLowSlope: Depth *= 2.290308998699194 - 0.3 * std::log10(detectorFrequency); break;
            case kEqBandHighShelfHO:
            case kEqBandHighShelf:
            case kEqBandHighSlope: Depth *= 0.45 * std::log10(detectorFrequency) + 0.4145365019512084; break;
            default: break;
            }
        }
    }
    if (dynamics.BandPassEnabled) {
        DetectorHighPassEnabled = dynamics.HighPass - kTolerance > REqualizerBandDynamics::kDetectorHighPassOff;
        if (DetectorHighPassEnabled) {
            RBiquad::Setup(DetectorHighPass, kBiquadHighPass, 0.0, std::pow(10.0, dynamics.HighPass), sampleRate,
                           WidthToQ(dynamics.HighPassQ));
            // HighPass is a log10 frequency already, so the formula of the high shelves is used
            // without a log10: 100 Hz (2.0) gives 0.9 + 0.4145 = 1.3145. The factor comes on top
            // of one applied above.
            Depth *= 0.45 * dynamics.HighPass + 0.4145365019512084;
        }
        DetectorLowPassEnabled = dynamics.LowPass < 4.301029995563981;
        // The bound is log10 of 20000, so a low-pass set to 20 kHz or higher is left out.
        if (DetectorLowPassEnabled) {
            RBiquad::Setup(DetectorLowPass, kBiquadLowPass, 0.0, std::pow(10.0, dynamics.LowPass), sampleRate,
                           WidthToQ(dynamics.LowPassQ));
            // The factor grows as the low-pass closes: 1.090 at 10 kHz (4.0), 1.390 at 1 kHz
            // (3.0).
            Depth *= 2.290308998699194 - 0.3 * dynamics.LowPass;
        }
    }
}

// Makes one band audible alone: its single filter is the detector variant of the shape, so what is
// heard is the region the band acts on. The gains are zeroed and Dynamic is cleared because the
// object may have served a dynamic band before.
void REqualizerProcessingBand::SetupListen(const REqualizerBandDynamics& dynamics, int32_t type, double gainDb,
                                           double frequency, double sampleRate, double q, double width,
                                           double order)
{
    (void)gainDb;
    PerChannelFilters = false;
    FilterCount = 1;
    if (Filters.empty())
        Filters.resize(1);
    Filters[0].DesignDetector(ShapeOfType(type), 0.0, frequency, sampleRate, q, width, order, false);
    // Both channels are switched on whatever the band's own left and right switches say; with one
    // of them off, that channel would pass unfiltered next to the listened one.
    ChannelEnabled[0] = ChannelEnabled[1] = true;
    Band = dynamics.Owner;
    GainDb = Depth = DepthLimit = 0.0;
    Dynamic = false;
    Listen = true;
    SideChain = false;
    InputMeasurement = false;
    DetectorHighPassEnabled = DetectorLowPassEnabled = false;
}

// Sets up a static band from bare values with no owning equalizer band. Listen is cleared here, so
// a caller who wants the band heard in place of the signal raises it afterwards.
void REqualizerProcessingBand::SetupSingle(bool sideChain, int32_t shape, double gainDb, double frequency,
                                           double sampleRate, double q, double width, double order)
{
    PerChannelFilters = false;
    FilterCount = 1;
    if (Filters.empty())
        Filters.resize(1);
    Filters[0].Design(shape, gainDb, frequency, sampleRate, q, width, order);
    ChannelEnabled[0] = ChannelEnabled[1] = true;
    Band = nullptr;
    GainDb = gainDb;
    Depth = DepthLimit = 0.0;
    Dynamic = false;
    Listen = false;
    SideChain = sideChain;
    InputMeasurement = false;
    DetectorHighPassEnabled = DetectorLowPassEnabled = false;
}

// ---- Set-up and layout

void REqualizerEngine::Setup(int32_t channelCount, double sampleRate)
{
    // The steps depend on each other: the states are made before ResetRoom, which lays out a spare
    // slot per channel found in them, and PlanRoom needs both. The call allocates and discards
    // filter memories, so it belongs to set-up and not to a running block.
    SampleRate = sampleRate;
    ChannelCount = channelCount;
    // The link grid has at least two rows and columns, also for mono. ReserveProcessingBands and
    // ResetBands use the same size, and the three have to agree for the grid copies to fit their
    // storage.
    const int32_t grid = std::max(channelCount, 2);
    for (auto& band : Bands) {
        band->Dynamics.ResizeLinkGrid(grid);
        band->RefreshAppliedValues();
    }
    PrepareChannelStates(ChannelStates, channelCount);
    LevelBuffer.assign(kChunk, 0.0f);
    WorkBuffer.assign(kChunk, 0.0f);
    TransientBuffer.assign(kChunk, 0.0f);
    for (auto& gains : CurrentGains)
        gains.assign(static_cast<size_t>(std::max(channelCount, 0)), 0.0);
    ReserveProcessingBands();
    // Ends a job planned for the former layout and fits the spare slots and the needs list to the
    // new channel count, before PlanRoom writes into them.
    ResetRoom();
    // The windows and lines the current values ask for, made here rather than by a job.
    PlanRoom();
    // GrowRoom enlarges the channels' own windows and lines in place, without the detour through
    // the spare slots.
    for (int32_t i = 0; i < RoomNeedCount; ++i)
        GrowRoom(RoomNeeds[static_cast<size_t>(i)]);
    RoomNeedCount = 0;
    FitChannelStates(ChannelStates);
    // Gains reached before the set-up no longer apply. Until a block has run through the bands, a
    // rebuild designs dynamic bands at their static gain.
    CurrentGainsValid = false;
    // The filters are not designed here; the next rebuild does that.
    UpdatePending = true;
    DisplayRefreshPending.store(true, std::memory_order_release);
}

void REqualizerEngine::RefreshDisplay()
{
    // The exchange comes first in the condition, so a request is used up even when no graph is
    // attached, and a rebuild that raises the flag during the repaint request is picked up at the
    // next call.
    if (DisplayRefreshPending.exchange(false, std::memory_order_acq_rel) && ShapeGraph != nullptr)
        ShapeGraph->Invalidate();
    if (AnalyzerDisplay == nullptr)
        return;
    // Both spectra are published before the display is asked to repaint, so the repaint finds the
    // new data. With no display neither is published.
    if (InputAnalyzer != nullptr)
        InputAnalyzer->PublishSpectrum();
    if (OutputAnalyzer != nullptr)
        OutputAnalyzer->PublishSpectrum();
    AnalyzerDisplay->Invalidate();
}

int32_t REqualizerEngine::GetMostProcessingBands() const
{
    // A band fills one slot for itself and up to kMaxHarmonics for its harmonics. An equalizer
    // without bands counts as one, which leaves room for the audition band. The storage is sized
    // by this bound.
    return std::max(GetBandCount(), 1) * (kMaxHarmonics + 1);
}

// Makes the processing bands, processors and gain lists for the largest rebuild the band count
// allows, so that AppendProcessingBand and BuildBand find them in place on the audio thread.
// Processing bands and processors are kept when the count drops.
void REqualizerEngine::ReserveProcessingBands()
{
    const int32_t most = GetMostProcessingBands();
    const size_t filters = static_cast<size_t>(std::max(ChannelCount, 1));
    const size_t grid = static_cast<size_t>(std::max(ChannelCount, 2));
    while (static_cast<int32_t>(ProcessingBands.size()) < most)
        ProcessingBands.push_back(std::make_unique<REqualizerProcessingBand>());
    for (auto& band : ProcessingBands) {
        // One filter per channel, though a linked band uses just the first: a later rebuild may
        // find the band unlinked, and should not have to allocate then.
        if (band->Filters.size() < filters)
            band->Filters.resize(filters);
        for (auto& filter : band->Filters)
            filter.Reserve(kEqMostFilterSections);
        band->DetectorFilter.Reserve(kEqMostFilterSections);
        // The bands' link grids are max(channels, 2) square (Setup).
        band->LinkGrid.resize(grid);
        for (auto& row : band->LinkGrid)
            row.resize(grid);
    }
    while (static_cast<int32_t>(BandProcessors.size()) < most)
        BandProcessors.push_back(std::make_unique<RDynamicsCore>());
    if (static_cast<int32_t>(CurrentGains.size()) < most)
        CurrentGains.resize(static_cast<size_t>(most));
    // Gains already reached are kept for the channels that remain, and added cells start at 0;
    // Setup is what clears them.
    for (auto& gains : CurrentGains)
        gains.resize(static_cast<size_t>(std::max(ChannelCount, 0)), 0.0);
}

// Builds the states from nothing, so running filter and detector memories are lost. It therefore
// belongs to a set-up or a change of the channel count. Everything is made for the largest
// rebuild, so that later rebuilds mostly reuse it.
void REqualizerEngine::PrepareChannelStates(REqualizerChannelStates& states, int32_t channelCount) const
{
    const size_t most = static_cast<size_t>(GetMostProcessingBands());
    states.clear();
    states.resize(static_cast<size_t>(std::max(channelCount, 0)));
    for (auto& state : states) {
        // Reserved for kMaxBands, though the resize below covers just the present bands: when
        // bands are added later, ProcessChunk can lengthen the lists without moving them to new
        // storage.
        state.FilterStates.reserve(kMaxBands * (kMaxHarmonics + 1));
        state.DetectorFilterStates.reserve(kMaxBands * (kMaxHarmonics + 1));
        // Every processing band of the largest rebuild, its memories at the most sections.
        state.FilterStates.resize(most);
        state.DetectorFilterStates.resize(most);
        for (auto& filter : state.FilterStates)
            filter.Sections.resize(kEqMostFilterSections);
        for (auto& filter : state.DetectorFilterStates)
            filter.Sections.resize(kEqMostFilterSections);
        state.DynamicsStates.reserve(most);
        state.DetectorDelays.reserve(most);
        state.TransientDetectors.reserve(most);
        while (state.DynamicsStates.size() < most)
            state.DynamicsStates.push_back(std::make_unique<RDynamicsChannelState>());
        // The RMS and hold windows keep their room when a rebuild shortens them, so that a
        // length change allocates only when it reaches beyond every length before it. Each has
        // room for the band dynamics' default lengths (with the sample the detector's rounding
        // may add), so that bands at their defaults wait for no job.
        const double rate = std::max(SampleRate, 0.0);
        for (auto& dynamics : state.DynamicsStates) {
            // At 48 kHz the default 0.002 s is 96 samples, which gives room for 97 values in the
            // RMS window and 98 in the hold window.
            dynamics->RMSWindow.Reserve(std::trunc(kDefaultDetectorWindow * rate) + 1.0);
            dynamics->HoldWindow.Reserve(static_cast<int32_t>(std::nearbyint(kDefaultDetectorWindow * rate)) + 2);
        }
        while (state.DetectorDelays.size() < most)
            state.DetectorDelays.push_back(std::make_unique<RDelayLine>());
        while (state.TransientDetectors.size() < most)
            state.TransientDetectors.push_back(std::make_unique<RTransientDetector>());
        // Every band's transient detector has the same window: prepared here rather than when
        // a band first asks for it (a detector nobody feeds holds its cleared history).
        if (SampleRate >= 1.0)
            for (auto& transient : state.TransientDetectors)
                if (!transient->IsPrepared())
                    transient->Prepare(REqualizerProcessingBand::kTransientTime, 0.0, SampleRate);
        // kChunk samples are enough, since Process passes on pieces no longer than that.
        state.DetectorBuffer.assign(kChunk, 0.0f);
        state.InputCopy.assign(kChunk, 0.0f);
    }
}

// Fresh memories alone are not enough: the second call ties them to the current processors, which
// sets the detector windows to the lengths in use.
void REqualizerEngine::ResizeChannelStates(REqualizerChannelStates& states, int32_t channelCount)
{
    PrepareChannelStates(states, channelCount);
    FitChannelStates(states);
}

// Registers a caller's states, so that room planning covers their windows and lines as well as the
// engine's own. States that Process gets without being attached are not planned for.
void REqualizerEngine::AttachChannelStates(REqualizerAttachedStates& states, int32_t channelCount)
{
    // Detached from the other engine before this engine's lock is taken, because the detaching
    // takes that engine's lock; the two are thus not held together.
    if (states.Engine != nullptr && states.Engine != this)
        states.Engine->DetachChannelStates(states);
    RLockGuard guard(Lock);
    RRoomList* list = nullptr;
    for (auto& entry : RoomLists)
        if (entry->Attached == &states)
            list = entry.get();
    // A job reads the needs and fills the spare slots, but never the lists themselves: a list
    // attached before with as many channels keeps its slots, and the job may go on.
    if (list != nullptr && list->Channels == std::max(channelCount, 0)) {
        PrepareChannelStates(states.States, channelCount);
        FitChannelStates(states.States);
        return;
    }
    // From here the lists change, and a running job indexes into them, so it has to be finished
    // first. StopRoomJob waits for that.
    StopRoomJob();
    PrepareChannelStates(states.States, channelCount);
    FitChannelStates(states.States);
    if (list == nullptr) {
        RoomLists.push_back(std::make_unique<RRoomList>());
        list = RoomLists.back().get();
        list->States = &states.States;
        list->Attached = &states;
    }
    list->Layout(GetMostProcessingBands(), static_cast<int32_t>(states.States.size()));
    states.Engine = this;
    // The needs list is sized from the spare slots of all lists, so it has to follow a new layout.
    // Left short, planning would run into RoomOverflow and hold rebuilds back.
    SizeRoomNeeds();
}

void REqualizerEngine::DetachChannelStates(REqualizerAttachedStates& states)
{
    if (states.Engine != this)
        return;
    RLockGuard guard(Lock);
    StopRoomJob();
    // The search starts at 1 because entry 0 is the engine's own list, which stays. The needs list
    // is not resized: with one list less it has more room than it requires.
    for (size_t i = 1; i < RoomLists.size(); ++i)
        if (RoomLists[i]->Attached == &states) {
            RoomLists.erase(RoomLists.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    states.Engine = nullptr;
}

// Takes the list out of the engine before the memories go, so that planning is not left with a
// pointer to destroyed states.
REqualizerAttachedStates::~REqualizerAttachedStates()
{
    if (Engine != nullptr)
        Engine->DetachChannelStates(*this);
}

// With an unchanged channel count the memories keep their content and are just tied to the current
// processors; a different count builds them anew, which clears them.
void REqualizerEngine::UpdateChannelStates(REqualizerChannelStates& states, int32_t channelCount)
{
    if (static_cast<int32_t>(states.size()) != std::max(channelCount, 0))
        PrepareChannelStates(states, channelCount);
    FitChannelStates(states);
}

// Brings the list to count bands, limited to 0..kMaxBands. A changed count or force also sets up
// the starting layout; otherwise the settings stay and only the link grids, applied values and
// editor binding are refreshed, which is what Store needs after reading its points.
void REqualizerEngine::ResetBands(int32_t count, bool force)
{
    const int32_t n = std::clamp(count, 0, kMaxBands);
    if (force || GetBandCount() != n) {
        while (GetBandCount() < n)
            Bands.push_back(std::make_unique<REqualizerBand>());
        Bands.resize(static_cast<size_t>(n));
        // Three bands have a layout of their own, all disabled: a low shelf at 200 Hz and -3 dB, a
        // peak at +3 dB and a high shelf at 10 kHz and -3 dB. The peak's X is 0.5 * 2.3010 + 2 =
        // 3.1505, which is 1414 Hz, midway between the shelves on the log axis.
        if (n == 3) {
            const double low = 2.3010299956639813;  // 200 Hz
            const struct { int32_t type; double x, y; } layout[3] = {
                {kEqBandLowShelfHO, low, -3.0}, {kEqBandPeak, 0.5 * low + 2.0, 3.0}, {kEqBandHighShelfHO, 4.0, -3.0}};
            for (int32_t j = 0; j < 3; ++j) {
                REqualizerBand& band = *Bands[static_cast<size_t>(j)];
                band.Type = layout[j].type;
                band.X = layout[j].x;
                band.Y = layout[j].y;
                band.Width = 0.9;
                band.Enabled = false;
            }
        } else if (n > 0) {
            // Spreads the bands evenly over the log frequency range with none on an end: five
            // bands sit at 1/6 to 5/6 of it. Just the middle one, index 5 / 2 = 2, is enabled, at
            // 0 dB.
            for (int32_t j = 0; j < n; ++j) {
                REqualizerBand& band = *Bands[static_cast<size_t>(j)];
                band.ResetSettings();
                band.Enabled = j == n / 2;
                band.Y = 0.0;
                band.X = kLowestFrequency + (kHighestFrequency - kLowestFrequency) * (j + 1) / (n + 1);
            }
            // A single band is front and back at once, so the second assignment decides and it
            // becomes the high shelf.
            Bands.front()->Type = kEqBandLowShelfHO;
            Bands.back()->Type = kEqBandHighShelfHO;
        }
    }
    const int32_t grid = std::max(ChannelCount, 2);
    for (auto& band : Bands) {
        band->Dynamics.ResizeLinkGrid(grid);
        band->RefreshAppliedValues();
    }
    // Comes last, when the list holds its final band objects.
    BandEditor.BindBands();
}

// Covers what needs neither a channel count nor a sample rate; Setup does the rest once the two
// are known.
REqualizerEngine::REqualizerEngine()
{
    // Delivered with no editor open too (the framework's runner); displays only queue a repaint.
    ChangedEvent.SetRunsWithoutUserInterface(true);
    Shaper.Setup(0, 0.0, true, false);
    ExternalShaper.Setup(0, 0.0, true, false);
    GetThreadPool().SetThreadCount(-1);
    // Entry 0 of the room lists stands for the engine's own states for as long as the engine
    // lives. Attached states are added behind it.
    RoomLists.push_back(std::make_unique<RRoomList>());
    RoomLists.front()->States = &ChannelStates;
    HighPassMarker.Engine = LowPassMarker.Engine = this;
    HighPassMarker.Caption = RString("HP");
    LowPassMarker.HighPass = false;
    LowPassMarker.Caption = RString("LP");
    LowPassMarker.CaptionRight = false;
}

// ---- Rebuild

double REqualizerEngine::AutomaticAttack(int32_t type, double frequency)
{
    // The attack is one period of the band's frequency, held between 1 ms (1000 Hz and up) and 25
    // ms (40 Hz and down). Low shelves act below their frequency, so half of it is used: at 100 Hz
    // a peak gets 10 ms and a low shelf 20 ms.
    const bool lowShelf = type == kEqBandLowShelfHO || type == kEqBandLowShelf || type == kEqBandLowSlope;
    const double f = lowShelf ? frequency * 0.5 : frequency;
    return 1.0 / std::min(std::max(f, 40.0), 1000.0);
}

// Bends a gain in dB while 0 and +-24 dB stay where they are; the sign is split off, so boosts and
// cuts bend alike. A positive k mixes in the fourth power and lowers middle gains: 12 dB with k =
// 0.5 gives w = 0.5, 0.25 + 0.03125 = 0.28125 and so 6.75 dB.
double REqualizerEngine::GainCurve(double v, double k)
{
    if (k == 0.0)
        return v;
    const double w = std::fabs(v) / 24.0;
    const double sign = v < 0.0 ? -1.0 : 1.0;
    if (k > 0.0)
        return sign * 24.0 * ((1.0 - k) * w + k * w * w * w * w);
    // A negative k raises middle gains: 12 dB with k = -0.5 gives 1.25 - 0.75 + 0.25 - 0.03125 =
    // 0.71875, which is 17.25 dB. At w = 1 the terms add up to 1 for whatever k.
    return sign * 24.0 * ((1.0 - 3.0 * k) * w + 6.0 * k * w * w - 4.0 * k * w * w * w + k * w * w * w * w);
}

// Waits for the lock and lets Rebuild allocate, so it is meant for threads that may block; the
// audio thread goes through UpdateIfPending. The band lock is released before PostChanged, which
// waits for the global lock, so the two are not held together.
void REqualizerEngine::UpdateFilters()
{
    {
        RLockGuard guard(Lock);
        Rebuild();
    }
    PostChanged(true);
}

void REqualizerEngine::PostChanged(bool wait)
{
    if (ChangedEvent.GetSubscriberCount() == 0)
        return;
    if (!wait) {
        // The audio thread only tries the global lock: a busy lock skips this occurrence. The
        // queue is looked at under it, as the owner's thread empties it under it.
        const bool active = globalLockActive.load(std::memory_order_acquire);
        if (active && !GetGlobalLock().Lock(false))
            return;
        // One queued event is enough: whoever receives it reads the state of that time, so a
        // change made while it waits needs no second event.
        if (ChangedEvent.GetQueuedCount() == 0)
            ChangedEvent.PostPending(&GetGlobalEventSender(), REventPayload(), false);
        // Uses the value read before the lock was tried, so lock and unlock match even if the flag
        // changes in between.
        if (active)
            GetGlobalLock().Unlock();
        return;
    }
    RGlobalLockGuard guard;
    if (ChangedEvent.GetQueuedCount() == 0)
        ChangedEvent.PostPending(&GetGlobalEventSender(), REventPayload());
}

bool REqualizerEngine::UpdateIfPending()
{
    // The flag is cleared before the work, so a setting changed during the rebuild raises it again
    // and gets a rebuild of its own. The two early exits below raise it again, so the next call
    // repeats the attempt.
    if (!UpdatePending.exchange(false))
        return false;
    if (!TryTake(Lock, true)) {
        UpdatePending = true;
        return false;
    }
    // In real time a rebuild that needs longer windows or lines than the channels hold waits for
    // a job to make them; offline it grows them here, as the set-up does.
    if (!IsOffline() && !MakeRoom()) {
        Give(Lock, true);
        UpdatePending = true;
        return false;
    }
    Rebuild();
    Give(Lock, true);
    // Posted after the band lock is given back, and without waiting, as this may be the audio
    // thread. The return value tells that a rebuild took place.
    PostChanged(false);
    return true;
}

void REqualizerEngine::DesignMasterFilters()
{
    // Switched off first, so that the return below leaves both out: a listened band or an audition
    // is heard without the master filters.
    HighPassActive = LowPassActive = false;
    HighPassCount = LowPassCount = 0;
    if (IsListening() || AuditionActive)
        return;
    // A filter whose corner lies above this is left out, not moved down. At 44.1 kHz the limit is
    // 22005.9 Hz, just short of half the sample rate.
    const double limit = 0.499 * SampleRate;
    auto design = [&](RBiquad* sections, int32_t& sectionCount, int32_t slope, double frequency, int firstOrder,
                      int secondOrder) {
        // Slope 1 is one first-order section. Slopes 2 to 11 take Butterworth row slope - 2 with
        // slope - 1 second-order sections: slope 4 uses row 2, three sections, order 6. Another
        // value leaves the count at 0, and the filter stays off.
        if (slope == 1) {
            RBiquad::Setup(sections[0], firstOrder, 0.0, frequency, SampleRate, 0.70710678);
            sectionCount = 1;
        } else if (slope >= 2 && slope <= 11) {
            const int32_t row = slope - 2;
            for (int32_t k = 0; k <= row; ++k)
                RBiquad::Setup(sections[k], secondOrder, 0.0, frequency, SampleRate, ButterworthSectionRow(row)[k]);
            sectionCount = row + 1;
        }
        return sectionCount > 0;
    };
    if (HasHighPass) {
        const double f = std::pow(10.0, HighPassFrequency);
        // The range of the high-pass begins at 20 Hz, which means off; the bound of 21 Hz keeps
        // that end, rounding included, from making a filter.
        if (f >= 21.0 && f <= limit)
            HighPassActive = design(HighPassSections, HighPassCount, HighPassSlope, f, kBiquadHighPass6, kBiquadHighPass);
    }
    if (HasLowPass) {
        const double f = std::pow(10.0, LowPassFrequency);
        // The same at the other end: 20 kHz means off, so a corner above 19999 Hz makes no filter.
        if (f <= 19999.0 && f <= limit)
            LowPassActive = design(LowPassSections, LowPassCount, LowPassSlope, f, kBiquadLowPass6, kBiquadLowPass);
    }
}

// Hands out the next slot without counting it; the caller raises ProcessingBandCount once the band
// is set up. The object usually comes from an earlier rebuild, so a set-up has to overwrite
// whatever the former band left that still matters.
REqualizerProcessingBand& REqualizerEngine::AppendProcessingBand()
{
    if (static_cast<int32_t>(ProcessingBands.size()) <= ProcessingBandCount)
        ProcessingBands.push_back(std::make_unique<REqualizerProcessingBand>());
    return *ProcessingBands[static_cast<size_t>(ProcessingBandCount)];
}

// Makes the list of processing bands anew from the current settings. Callers hold the lock
// exclusively, since ProcessChunk walks the same list under a shared hold. Before Setup has given
// channels and a sample rate, nothing happens.
void REqualizerEngine::Rebuild()
{
    if (ChannelCount <= 0 || SampleRate < 1.0)
        return;
    WetFactor = HasDryWet ? DryWet : 1.0;
    // The constant is ln(2) / 12, so 12 semitones double the band frequencies and -12 halve them.
    FrequencyFactor = HasShift ? std::exp(ShiftSemitones * 0.057762265046662105) : 1.0;
    GainCurvature = HasNonlinearGain ? NonlinearGain : 0.0;

    DesignMasterFilters();
    ProcessingBandCount = 0;
    ProcessorCount = 0;
    // -1 matches no slot, so a tapped band that takes no part in this rebuild feeds no levels.
    TapPositionA = TapPositionB = -1;
    InputMeasurementFlag = false;
    bool dynamic = false;
    const int32_t bandCount = GetBandCount();
    int32_t first = 0;
    int32_t last = bandCount - 1;
    // A listened index past the end means the last band. With no bands both bounds become -1, and
    // the test i >= 0 keeps the loop below from starting.
    if (IsListening())
        first = last = std::min(ListenedBand, bandCount - 1);
    if (AuditionActive) {
        // The audition layer's band-pass alone, heard in place of the signal.
        REqualizerProcessingBand& band = AppendProcessingBand();
        const double width = std::clamp(AuditionWidth, 0.0, 1.0);
        band.SetupSingle(false, kEqShapeBandPass, 0.0, std::min(AuditionFrequency, 0.499 * SampleRate), SampleRate,
                         20.0 - 19.95 * std::pow(width, 0.25), width, 1.0);
        // Has to follow SetupSingle, which clears it.
        band.Listen = true;
        ++ProcessingBandCount;
    } else if (WetFactor > kTolerance) {
        // Reached only with some wet signal; at a wet factor of 0 the list stays empty and the
        // chunks skip the band stage.
        for (int32_t i = first; i <= last && i >= 0; ++i) {
            // The taps note the slot that the band's fundamental takes when it is built; its
            // harmonics come in the slots behind it.
            if (i == TapBandA)
                TapPositionA = ProcessingBandCount;
            if (i == TapBandB)
                TapPositionB = ProcessingBandCount;
            REqualizerBand& band = *Bands[static_cast<size_t>(i)];
            if (!band.Enabled || band.Mute)
                continue;
            // One such band is enough to make ProcessChunk keep a copy of the input for the
            // detectors.
            if (band.Dynamics.InputMeasurement)
                InputMeasurementFlag = true;
            // Written with |= so that BuildBand runs for the later bands too; a short-circuiting
            // || would stop building after the first dynamic one.
            dynamic |= BuildBand(band, WetFactor);
        }
    }
    DynamicFlag = dynamic;
    if (!AuditionActive)
        DisplayRefreshPending.store(true, std::memory_order_release);
    // Only the engine's own states are fitted here. A caller who passes its own to Process brings
    // them up to date with UpdateChannelStates.
    FitChannelStates(ChannelStates);
    // Counted last and with release order, so a reader who loads the new number with acquire order
    // also sees the finished rebuild.
    UpdateCounter.fetch_add(1, std::memory_order_release);
}

// Serves both the rebuild and, with Planning raised, PlanRoom's dry run, which records slots and
// detector lengths instead of building. Both take the same branches in the same order, which is
// what makes planned slot numbers fit the built ones; a new skip rule has to hold for both.
// Returns whether the band has a dynamic range.
bool REqualizerEngine::BuildBand(REqualizerBand& band, double depthScale)
{
    REqualizerBandDynamics& d = band.Dynamics;
    // The applied values are the parameters' own: the editor and the host write them while a
    // block may be rebuilding, so they are read as the parameters write them (relaxed atomics).
    const double appliedX = RRelaxedRef<double>(band.AppliedX).Load();
    const double appliedY = RRelaxedRef<double>(band.AppliedY).Load();
    const double appliedWidth = RRelaxedRef<double>(band.AppliedWidth).Load();
    const double appliedDepth = RRelaxedRef<double>(band.AppliedDepth).Load();
    // f is the static gain and g the dynamic range, both bent by the curve and scaled by the wet
    // factor: 6 dB at half wet with no curvature gives 3 dB.
    double f = GainCurve(appliedY, GainCurvature) * depthScale;
    double g = d.Enabled ? GainCurve(appliedDepth, GainCurvature) * depthScale : 0.0;
    const int32_t shape = ShapeOfType(band.Type);
    const bool pass = IsPassShape(shape);
    const bool listening = IsListening();
    // A band without gain and range changes nothing and takes no slot. Pass shapes work without a
    // gain, and a listened band is to be heard in spite of it, so those two go on.
    if (std::fabs(f) < kTolerance && std::fabs(g) < kTolerance && !pass && !listening)
        return false;

    // Held between 20 Hz and 1 Hz below half the sample rate: at 48 kHz, 20 kHz shifted up an
    // octave would be 40 kHz and becomes 23999 Hz.
    const double F = std::max(std::min(std::pow(10.0, appliedX) * FrequencyFactor, SampleRate * 0.5 - 1.0), 20.0);
    const double Q = WidthToQ(appliedWidth);
    const double W = appliedWidth;
    bool result = false;
    if (!pass) {
        // The dry run has its own settings object and leaves the one used by the rebuild alone.
        RDynamicsSettings& s = Planning ? PlanSettings : DetectorSettings;
        s.SetDefaults();
        s.Amount = s.InputGain = s.OutputGain = s.OutputScale = 1.0;
        s.AutomaticMakeUp = 0.0;
        s.Invert = false;
        s.CurveDomain = 1;
        s.SampleRate = SampleRate;
        s.RMSLength = d.RMSLength;
        s.PeakHoldLength = d.PeakHold;
        // An attack of 0 stands for automatic and is worked out from the band's type and its
        // limited, shifted frequency.
        s.AttackTime = std::fabs(d.Attack) < kTolerance ? AutomaticAttack(band.Type, F) : d.Attack;
        s.ReleaseTime = d.Release;
        // A release of 0 stands for automatic as well: the opto mode with five times the attack,
        // but no less than 5 ms. An attack of 25 ms gives 125 ms.
        if (std::fabs(d.Release) < kTolerance) {
            s.ReleaseTime = 5.0 * std::max(s.AttackTime, 0.001);
            s.DetectorThreshold = 0.0;
            s.ReleaseTimeMode = static_cast<int32_t>(RReleaseTimeMode::Opto);
        }
        result = std::fabs(g) >= kTolerance;
    }
    // Set before the set-ups below, which copy it into the processing band.
    d.Owner = &band;

    if (listening) {
        // A band heard alone has no detector.
        if (!Planning) {
            AppendProcessingBand().SetupListen(d, band.Type, f, F, SampleRate, Q, W, band.Order);
            ++ProcessingBandCount;
        }
        return result;
    }
    if (Planning && !pass)
        PlanCore.SetupDetector(PlanSettings);
    // A pass shape has no gain, but at 0 the series of harmonics could end after the first round.
    // From 0.01 and a harmonics depth of 0.5, f becomes 0.005, 0.0025, 0.00125 and then 0.000625,
    // which is below the loop's bound.
    if (pass)
        f = 0.01;

    const int32_t limit = std::clamp(band.HarmonicsMaxCount, 0, kMaxHarmonics);
    // Fc, Qc and Wc belong to the harmonic being built, Fd, Qd and Wd to its detector. With
    // HarmonicsByFundamental the detector values stay at the fundamental, so the harmonics react
    // to the same region as the band itself.
    double Fc = F, Qc = Q, Wc = W, Fd = F, Qd = Q, Wd = W;
    for (int32_t i = 0; i <= limit; ++i) {
        // Round 0 is the band itself, round i the harmonic behind flag i - 1. A harmonic that is
        // switched off takes no slot, yet the gains and the frequency below still advance, so the
        // ones after it keep their place in the series.
        if (Planning && (i == 0 || band.HarmonicFlags[i - 1])) {
            // As the band's set-up computes its detector delay.
            PlanSlot(PlanSlots++, PlanCore, !pass, static_cast<int32_t>(d.DetectorDelay * SampleRate));
        } else if (i == 0 || band.HarmonicFlags[i - 1]) {
            REqualizerProcessingBand& p = AppendProcessingBand();
            const size_t at = static_cast<size_t>(ProcessingBandCount);
            // A band further than any before clears every reached gain (within the reserved room).
            if (CurrentGainsReached <= at || CurrentGains.size() <= at ||
                CurrentGains[at].size() != static_cast<size_t>(ChannelCount)) {
                CurrentGainsReached = at + 1;
                if (CurrentGains.size() < CurrentGainsReached)
                    CurrentGains.resize(CurrentGainsReached);
                for (auto& entry : CurrentGains)
                    entry.assign(static_cast<size_t>(ChannelCount), 0.0);
            }
            // Before a block has run through the bands there are no reached gains, and the static
            // gain f stands in for them.
            const double* gains = CurrentGainsValid ? CurrentGains[at].data() : nullptr;
            const double currentDb = CurrentGainsValid ? CurrentGains[at][0] : f;
            p.Setup(d, band.Type, f, g, currentDb, gains, Fc, ChannelCount, SampleRate, Qc, Wc, band.Order,
                    band.Left, band.Right, Fd, Qd, Wd);
            if (!pass) {
                while (static_cast<int32_t>(BandProcessors.size()) <= ProcessingBandCount)
                    BandProcessors.push_back(std::make_unique<RDynamicsCore>());
                BandProcessors[at]->SetupDetector(DetectorSettings);  // the engine computes its own gain
                // Not a count of detectors but the last slot that needs one, plus one: the row
                // pass, peak, pass gives 2. Processors share the index of their band, so slot 0
                // keeps whatever detector it had before.
                ProcessorCount = ProcessingBandCount + 1;
            }
            ++ProcessingBandCount;
        }
        f *= band.HarmonicsDepth;
        g *= band.HarmonicsDepth;
        // The series ends once the static gain and the range have both fallen below 0.001 dB, even
        // if flags of higher harmonics are set.
        if (std::fabs(f) < 0.001 && std::fabs(g) < 0.001)
            break;
        const double K = band.HarmonicsSemitones;
        if (band.HarmonicsLinear) {
            // At 12 semitones the harmonics are whole multiples of the fundamental: 2F, 3F, 4F.
            // Otherwise the multiple is raised to 2^(K / 12) / 2: K = 24 gives the exponent 2 and
            // so 4F, 9F, 16F.
            const double m = std::fabs(K - 12.0) >= kTolerance ? std::pow(i + 2.0, std::exp2(K / 12.0) / 2.0) : i + 2.0;
            Fc = F * m;
            // Linear harmonics crowd together on the log axis, so each step narrows the band: Q 1
            // becomes 2.9 and then 4.61, approaching 20 without passing it. The width shrinks by
            // the same ratio.
            const double Qn = 0.9 * Qc + 2.0;
            Wc = std::max(0.0, Wc * Qc / Qn);
            Qc = Qn;
        } else {
            // Here each harmonic is a fixed ratio above the one before, 2 at 12 semitones and
            // 1.498 at 7, and Q and width stay the same.
            Fc *= std::fabs(K - 12.0) >= kTolerance ? std::exp2(K / 12.0) : 2.0;
        }
        // A filter cannot be placed at or above half the sample rate, so the series stops there.
        if (Fc >= SampleRate / 2.0)
            break;
        if (!d.HarmonicsByFundamental) {
            Fd = Fc;
            Qd = Qc;
            Wd = Wc;
        }
    }
    return result;
}

// Gives each channel what the processors need and ties processor k to the channel's detector
// memory k. Whatever can allocate here has its counterpart in PlanSlot and PlanBoundSlots, so a
// new need has to be added there too, or a rebuild on the audio thread would allocate.
void REqualizerEngine::FitChannelStates(REqualizerChannelStates& states)
{
    for (auto& state : states) {
        while (static_cast<int32_t>(state.DynamicsStates.size()) < ProcessorCount)
            state.DynamicsStates.push_back(std::make_unique<RDynamicsChannelState>());
        while (static_cast<int32_t>(state.DetectorDelays.size()) < ProcessorCount)
            state.DetectorDelays.push_back(std::make_unique<RDelayLine>());
        while (static_cast<int32_t>(state.TransientDetectors.size()) < ProcessorCount)
            state.TransientDetectors.push_back(std::make_unique<RTransientDetector>());
        for (int32_t k = 0; k < ProcessorCount; ++k) {
            // A band that delays its detector gets room for one second once (a length change
            // passes through up to twice the old length), so later changes allocate nothing.
            const int32_t delay = ProcessingBands[static_cast<size_t>(k)]->DetectorDelaySamples;
            // At 48 kHz a delay of 480 samples asks for 2 * 48000 = 96000. PlanBoundSlots works
            // out the same size and has to stay in step.
            const int32_t room = 2 * std::max(delay, static_cast<int32_t>(SampleRate));
            if (delay > 0 && k < ProcessingBandCount)
                state.DetectorDelays[static_cast<size_t>(k)]->Reserve(room);
            BandProcessors[static_cast<size_t>(k)]->InitChannelState(*state.DynamicsStates[static_cast<size_t>(k)]);
            RTransientDetector& transient = *state.TransientDetectors[static_cast<size_t>(k)];
            if (k < ProcessingBandCount && ProcessingBands[static_cast<size_t>(k)]->TransientEnabled &&
                !transient.IsPrepared())
                transient.Prepare(ProcessingBands[static_cast<size_t>(k)]->TransientTime, 0.0, SampleRate);
        }
    }
}

// ---- Room for a rebuild

bool REqualizerEngine::IsOffline() const
{
    // An engine without an owner counts as running in real time.
    return Owner != nullptr && (Owner->processingFlags & RAudioPlugin::kOffline) != 0;
}

// Waits until the job is out of the lists, after which they may be changed. A finished result is
// dropped as well, since the phase goes back to idle with no needs. As it can wait for long, it
// does not belong on the audio thread.
void REqualizerEngine::StopRoomJob()
{
    GetThreadPool().CancelJob(RoomJob, RThreadPool::kWaitForever);
    RoomPhase.store(kRoomIdle, std::memory_order_release);
    RoomNeedCount = 0;
}

// Makes empty spare places, one of each kind per slot and channel. The index is slot * Channels +
// channel, so with two channels slot 2, channel 1 is 5. The lines are freed first, because the
// assign below would lose the raw pointers.
void REqualizerEngine::RRoomList::Layout(int32_t slots, int32_t channels)
{
    FreeLines();
    Channels = std::max(channels, 0);
    const size_t n = static_cast<size_t>(std::max(slots, 0)) * static_cast<size_t>(Channels);
    SpareRMS.clear();
    SpareHold.clear();
    SpareRMS.resize(n);
    SpareHold.resize(n);
    SpareLines.assign(n, nullptr);
    SpareLineCapacities.assign(n, 0);
}

// The blocks are raw storage owned by this list, so they go back through RDelayLine, which made
// them, and the pointers are nulled so that none is used or freed twice.
void REqualizerEngine::RRoomList::FreeLines()
{
    for (float*& block : SpareLines) {
        RDelayLine::FreeStorage(block);
        block = nullptr;
    }
}

void REqualizerEngine::SizeRoomNeeds()
{
    // Every channel of every processing band may lack its two windows and its line.
    size_t slots = 0;
    for (const auto& list : RoomLists)
        slots += list->SpareRMS.size();
    // SpareRMS has one entry per slot and channel: 12 slots with two channels make 24, and three
    // kinds make 72 needs. Sized here, so that AddRoomNeed does not allocate on the audio thread.
    RoomNeeds.assign(3 * slots, RRoomNeed{});
    RoomNeedCount = 0;
}

void REqualizerEngine::ResetRoom()
{
    StopRoomJob();
    const int32_t most = GetMostProcessingBands();
    for (auto& list : RoomLists)
        list->Layout(most, static_cast<int32_t>(list->States->size()));
    SizeRoomNeeds();
    PlanDelays.assign(static_cast<size_t>(most), 0);
    PlanDetectors.assign(static_cast<size_t>(most), 0);
    PlanSettings.SetDefaults();  // its first use on the audio thread then allocates nothing
}

// Writes into the prepared list. When it is full the need is not stored, but RoomOverflow is
// raised, and MakeRoom then does not let the rebuild go ahead.
void REqualizerEngine::AddRoomNeed(int32_t list, int32_t slot, int32_t channel, int32_t kind, int32_t size)
{
    if (RoomNeedCount >= static_cast<int32_t>(RoomNeeds.size())) {
        RoomOverflow = true;
        return;
    }
    RoomNeeds[static_cast<size_t>(RoomNeedCount++)] = RRoomNeed{list, slot, channel, kind, size};
}

// Notes what the processing band at this slot will ask of every list and channel. RMS and hold
// windows are checked at once; the delay is just remembered, because lines matter below the final
// processor count, which is known only after the walk.
void REqualizerEngine::PlanSlot(int32_t slot, const RDynamicsCore& core, bool detector, int32_t delay)
{
    if (slot >= static_cast<int32_t>(PlanDelays.size())) {
        RoomOverflow = true;
        return;
    }
    PlanDelays[static_cast<size_t>(slot)] = delay;
    PlanDetectors[static_cast<size_t>(slot)] = detector ? 1 : 0;
    // Follows ProcessorCount of the real rebuild: the last slot with a detector, plus one.
    if (detector)
        PlanProcessors = slot + 1;
    if (!detector)
        return;  // a pass band keeps the detector it had: looked at once the walk is done
    // The lengths InitChannelState gives the windows.
    const double rms = std::max(std::trunc(core.RMSWindowLength), 1.0);
    const int32_t hold = std::max(core.HoldLength + 1, 1);
    for (int32_t l = 0; l < static_cast<int32_t>(RoomLists.size()); ++l) {
        const RRoomList& list = *RoomLists[static_cast<size_t>(l)];
        // The smaller count is used because both sides are needed: a window in the states and a
        // spare slot in the list.
        const int32_t channels = std::min(static_cast<int32_t>(list.States->size()), list.Channels);
        for (int32_t c = 0; c < channels; ++c) {
            const REqualizerChannelState& state = (*list.States)[static_cast<size_t>(c)];
            if (slot >= static_cast<int32_t>(state.DynamicsStates.size())) {
                RoomOverflow = true;
                return;
            }
            const RDynamicsChannelState& dynamics = *state.DynamicsStates[static_cast<size_t>(slot)];
            // A window is asked for only when the detector uses it and the new length does not fit
            // the storage it has, so repeated rebuilds with known lengths give an empty list.
            if (!core.RMSOff && core.TrueRMS && dynamics.RMSWindow.SetLengthAllocates(rms))
                AddRoomNeed(l, slot, c, kRoomRMS, static_cast<int32_t>(rms));
            if (core.TrueHoldActive && dynamics.HoldWindow.SetLengthAllocates(hold, false))
                AddRoomNeed(l, slot, c, kRoomHold, hold);
        }
    }
}

// A dry run of the band loop in Rebuild that fills RoomNeeds. Its tests for audition, listening,
// wet factor, Enabled and Mute have to match the ones there, or needs would be noted for the wrong
// slots.
void REqualizerEngine::PlanRoom()
{
    RoomNeedCount = 0;
    RoomOverflow = false;
    PlanSlots = PlanProcessors = 0;
    if (ChannelCount <= 0 || SampleRate < 1.0 || AuditionActive || IsListening())
        return;  // no detectors: nothing to bind
    // Kept in a local: WetFactor itself is read by BeginBlock for the output gain, and the rebuild
    // that goes with a new value may still be put off.
    const double wet = HasDryWet ? DryWet : 1.0;
    if (wet <= kTolerance)
        return;
    // Only the rebuild reads these two; it sets them to the same values.
    FrequencyFactor = HasShift ? std::exp(ShiftSemitones * 0.057762265046662105) : 1.0;
    GainCurvature = HasNonlinearGain ? NonlinearGain : 0.0;
    Planning = true;
    for (int32_t i = 0; i < GetBandCount(); ++i) {
        REqualizerBand& band = *Bands[static_cast<size_t>(i)];
        if (band.Enabled && !band.Mute)
            BuildBand(band, wet);
    }
    Planning = false;
    // FitChannelStates binds every processing band below the processor count: a pass band there
    // with the detector an earlier rebuild gave it, and each one's line when it delays.
    for (int32_t l = 0; l < static_cast<int32_t>(RoomLists.size()); ++l) {
        const RRoomList& list = *RoomLists[static_cast<size_t>(l)];
        PlanBoundSlots(l, std::min(static_cast<int32_t>(list.States->size()), list.Channels));
    }
}

void REqualizerEngine::PlanBoundSlots(int32_t l, int32_t channels)
{
    REqualizerChannelStates& states = *RoomLists[static_cast<size_t>(l)]->States;
    for (int32_t k = 0; k < PlanProcessors; ++k) {
        const int32_t delay = PlanDelays[static_cast<size_t>(k)];
        // The same size as in FitChannelStates.
        const int32_t room = 2 * std::max(delay, static_cast<int32_t>(SampleRate));
        for (int32_t c = 0; c < channels; ++c) {
            REqualizerChannelState& state = states[static_cast<size_t>(c)];
            if (k >= static_cast<int32_t>(state.DynamicsStates.size()) ||
                k >= static_cast<int32_t>(state.DetectorDelays.size()) ||
                k >= static_cast<int32_t>(BandProcessors.size())) {
                RoomOverflow = true;
                continue;
            }
            // A pass band's slot was not given new detector settings, so the lengths are taken
            // from the processor as an earlier rebuild left it, not from PlanCore.
            if (PlanDetectors[static_cast<size_t>(k)] == 0) {
                const RDynamicsCore& core = *BandProcessors[static_cast<size_t>(k)];
                const RDynamicsChannelState& dynamics = *state.DynamicsStates[static_cast<size_t>(k)];
                if (core.InitChannelStateAllocates(dynamics)) {
                    const double rms = std::max(std::trunc(core.RMSWindowLength), 1.0);
                    if (!core.RMSOff && core.TrueRMS && dynamics.RMSWindow.SetLengthAllocates(rms))
                        AddRoomNeed(l, k, c, kRoomRMS, static_cast<int32_t>(rms));
                    const int32_t hold = std::max(core.HoldLength + 1, 1);
                    if (core.TrueHoldActive && dynamics.HoldWindow.SetLengthAllocates(hold, false))
                        AddRoomNeed(l, k, c, kRoomHold, hold);
                }
            }
            // As the room covers a full second twice over, a line made once is not asked for again
            // while the delay stays within a second.
            if (delay > 0 && state.DetectorDelays[static_cast<size_t>(k)]->GetCapacity() < room)
                AddRoomNeed(l, k, c, kRoomDelay, room);
        }
    }
}

// Enlarges the channel's own window or line on the calling thread. This allocates, so the
// real-time path uses TakeRoom instead.
void REqualizerEngine::GrowRoom(const RRoomNeed& need)
{
    REqualizerChannelStates& states = *RoomLists[static_cast<size_t>(need.List)]->States;
    REqualizerChannelState& state = states[static_cast<size_t>(need.Channel)];
    RDynamicsChannelState& dynamics = *state.DynamicsStates[static_cast<size_t>(need.Slot)];
    if (need.Kind == kRoomRMS)
        dynamics.RMSWindow.Reserve(need.Size);
    else if (need.Kind == kRoomHold)
        dynamics.HoldWindow.Reserve(need.Size);
    else
        state.DetectorDelays[static_cast<size_t>(need.Slot)]->Reserve(need.Size);
}

// Puts a spare made by the job into the channel's state without allocating. It returns false and
// changes nothing when the spare is missing or too small, which happens when settings moved on
// after the job was queued; MakeRoom then keeps the need.
bool REqualizerEngine::TakeRoom(const RRoomNeed& need)
{
    RRoomList& list = *RoomLists[static_cast<size_t>(need.List)];
    const size_t at = static_cast<size_t>(need.Slot) * static_cast<size_t>(list.Channels) +
                      static_cast<size_t>(need.Channel);
    REqualizerChannelState& state = (*list.States)[static_cast<size_t>(need.Channel)];
    RDynamicsChannelState& dynamics = *state.DynamicsStates[static_cast<size_t>(need.Slot)];
    switch (need.Kind) {
    case kRoomRMS: {
        RMovingAverage* spare = list.SpareRMS[at].get();
        if (spare == nullptr || spare->SetLengthAllocates(need.Size))
            return false;
        // The window changes its length, which clears it: so does the one that takes its place.
        dynamics.RMSWindow.Swap(*spare);
        dynamics.RMSWindow.Reset();
        return true;
    }
    case kRoomHold: {
        RMovingMaximum* spare = list.SpareHold[at].get();
        if (spare == nullptr || spare->SetLengthAllocates(need.Size, false))
            return false;
        dynamics.HoldWindow.Swap(*spare);
        dynamics.HoldWindow.Reset();
        return true;
    }
    default: {
        RDelayLine& line = *state.DetectorDelays[static_cast<size_t>(need.Slot)];
        const int32_t capacity = list.SpareLineCapacities[at];
        // The block must also be no smaller than the line's present one, because the line carries
        // its content over.
        if (list.SpareLines[at] == nullptr || capacity < need.Size || capacity < line.GetCapacity())
            return false;
        // The line keeps its content in the larger block; the old block goes to the job.
        const int32_t previousCapacity = line.GetCapacity();
        // The old block takes the spare's place together with its size, which was read before
        // Adopt changed it. Freeing it is thus left to a thread that may do so.
        list.SpareLines[at] = line.Adopt(list.SpareLines[at], capacity);
        list.SpareLineCapacities[at] = previousCapacity;
        return true;
    }
    }
}

// Tells whether a rebuild can run now without allocating. The phase goes from idle to building,
// ready and back to idle: the first call queues the job and returns false, calls during the job
// return false at once, and the call after it swaps the spares in and returns true if they cover
// the needs.
bool REqualizerEngine::MakeRoom()
{
    const int32_t phase = RoomPhase.load(std::memory_order_acquire);
    if (phase == kRoomBuilding)
        return false;
    // Planned anew even when the job has finished, since the settings may have changed while it
    // ran.
    PlanRoom();
    if (phase == kRoomReady) {
        // Take what the job made; what it could not cover stays needed.
        int32_t left = 0;
        // Needs that are still open move to the front of the same list. left does not run ahead of
        // i, so no entry is overwritten before it is read: with just the second of three open, it
        // ends at place 0 and left is 1.
        for (int32_t i = 0; i < RoomNeedCount; ++i)
            if (!TakeRoom(RoomNeeds[static_cast<size_t>(i)]))
                RoomNeeds[static_cast<size_t>(left++)] = RoomNeeds[static_cast<size_t>(i)];
        RoomNeedCount = left;
        RoomPhase.store(kRoomIdle, std::memory_order_release);
    }
    if (RoomNeedCount == 0 && !RoomOverflow)
        return true;
    // The job owns the list from here; a busy pool lock is tried again by the next block.
    RoomPhase.store(kRoomBuilding, std::memory_order_release);
    if (!GetThreadPool().TryQueueJob(RoomJob, 2, true))
        RoomPhase.store(kRoomIdle, std::memory_order_release);
    return false;
}

// Runs on a pool thread while the phase is building, when MakeRoom leaves needs and spares alone.
// It fills just the spare slots; the windows the audio is using are exchanged later, under the
// lock, by TakeRoom.
void REqualizerEngine::RunRoomJob()
{
    // Makes every needed window or line, freeing the storage a spare held before.
    try {
        for (int32_t i = 0; i < RoomNeedCount; ++i) {
            const RRoomNeed& need = RoomNeeds[static_cast<size_t>(i)];
            RRoomList& list = *RoomLists[static_cast<size_t>(need.List)];
            const size_t at = static_cast<size_t>(need.Slot) * static_cast<size_t>(list.Channels) +
                              static_cast<size_t>(need.Channel);
            if (need.Kind == kRoomRMS) {
                auto& spare = list.SpareRMS[at];
                // A spare that is large enough is kept. A short one is replaced by an empty object
                // first, so its storage is gone before the larger one is requested.
                if (spare == nullptr || spare->SetLengthAllocates(need.Size))
                    spare = std::make_unique<RMovingAverage>();
                spare->Reserve(need.Size);
            } else if (need.Kind == kRoomHold) {
                auto& spare = list.SpareHold[at];
                if (spare == nullptr || spare->SetLengthAllocates(need.Size, false))
                    spare = std::make_unique<RMovingMaximum>();
                spare->Reserve(need.Size);
            } else if (list.SpareLineCapacities[at] < need.Size || list.SpareLines[at] == nullptr) {
                RDelayLine::FreeStorage(list.SpareLines[at]);
                // Pointer and size are cleared before the new request: if that throws, the slot
                // holds neither a freed block nor a size it does not have.
                list.SpareLines[at] = nullptr;
                list.SpareLineCapacities[at] = 0;
                list.SpareLines[at] = RDelayLine::AllocateStorage(need.Size);
                list.SpareLineCapacities[at] = need.Size;
            }
        }
    } catch (...) {
        // Out of memory: the rebuild keeps waiting and the next block asks again.
    }
    // Set after a failure too, so that MakeRoom takes what was made and asks for the rest. The
    // release order makes the spares visible to the thread that reads the phase.
    RoomPhase.store(kRoomReady, std::memory_order_release);
}

// ---- Processing

void REqualizerEngine::PrepareBandFilterState(const REqualizerBandFilter& filter,
                                              REqualizerBandFilterState& state)
{
    // A different section count means a different cascade, for which the old memory has no
    // meaning, so it is cleared. With the same count it is kept, and a redesigned band carries on
    // from the running signal.
    const int32_t sections = filter.GetSectionCount();
    if (static_cast<int32_t>(state.Sections.size()) < sections)
        state.Sections.resize(static_cast<size_t>(sections));
    if (state.SectionCount != sections) {
        std::fill(state.Sections.begin(), state.Sections.end(), BiquadState{});
        state.SectionCount = sections;
    }
}

// Runs the bands from first up to but not including end as one chain, in place on the outputs. The
// sections of several bands are gathered as pointers, in band order, and handed over together; an
// empty range does nothing.
void REqualizerEngine::ProcessStaticBands(int32_t first, int32_t end, float* const* outputs, int32_t channels,
                                          int32_t count)
{
    // The cascade keeps double precision between sections where one call per section rounds to
    // float in between; it runs several sections side by side in vector lanes.
    constexpr int32_t kMostSections = 64;
    RBiquad* sections[kMostSections];
    BiquadState* states[kMostSections];
    // A stereo run whose bands filter both channels goes through one call for the pair, which
    // runs the two channels' chains side by side.
    bool pair = channels == 2;
    int32_t total = 0;
    // The loop ends at the first band with a channel switched off. total is then incomplete, but
    // it is looked at only when pair is still true.
    for (int32_t b = first; b < end && pair; ++b) {
        REqualizerProcessingBand& band = *ProcessingBands[static_cast<size_t>(b)];
        pair = band.ChannelEnabled[0] && band.ChannelEnabled[1];
        total += band.Filters[0].GetSectionCount();
    }
    // A run longer than the arrays takes the way per channel below, which can split it.
    if (pair && total <= kMostSections) {
        BiquadState* statesB[kMostSections];
        int32_t n = 0;
        for (int32_t b = first; b < end; ++b) {
            // Filter 0 serves both channels: for a static band the other channels' filters are
            // copies of it.
            REqualizerBandFilter& filter = ProcessingBands[static_cast<size_t>(b)]->Filters[0];
            REqualizerBandFilterState& stateA = (*ActiveStates)[0].FilterStates[static_cast<size_t>(b)];
            REqualizerBandFilterState& stateB = (*ActiveStates)[1].FilterStates[static_cast<size_t>(b)];
            PrepareBandFilterState(filter, stateA);
            PrepareBandFilterState(filter, stateB);
            for (int32_t k = 0; k < filter.GetSectionCount(); ++k, ++n) {
                sections[n] = &filter.GetSection(k);
                states[n] = &stateA.Sections[static_cast<size_t>(k)];
                statesB[n] = &stateB.Sections[static_cast<size_t>(k)];
            }
        }
        if (n > 0)
            FilterCascadePairProcessIndirect(sections, states, statesB, n, outputs[0], outputs[1], count);
        return;
    }
    for (int32_t c = 0; c < channels; ++c) {
        int32_t n = 0;
        for (int32_t b = first; b < end; ++b) {
            REqualizerProcessingBand& band = *ProcessingBands[static_cast<size_t>(b)];
            // Channels alternate between the left and the right switch, so channels 2 and 3 follow
            // channels 0 and 1. A band that is off for this channel adds no sections to its chain.
            if (!band.ChannelEnabled[c % 2])
                continue;
            REqualizerBandFilter& filter = band.Filters[0];
            REqualizerBandFilterState& state =
                (*ActiveStates)[static_cast<size_t>(c)].FilterStates[static_cast<size_t>(b)];
            PrepareBandFilterState(filter, state);
            for (int32_t k = 0; k < filter.GetSectionCount(); ++k) {
                // Full arrays are run and then filled again: 70 sections go as 64 and then 6. The
                // second call reads what the first wrote, so the chain stays in order.
                if (n == kMostSections) {
                    FilterCascadeProcessIndirect(sections, states, n, outputs[c], outputs[c], count, false);
                    n = 0;
                }
                sections[n] = &filter.GetSection(k);
                states[n] = &state.Sections[static_cast<size_t>(k)];
                ++n;
            }
        }
        if (n > 0)
            FilterCascadeProcessIndirect(sections, states, n, outputs[c], outputs[c], count, false);
    }
}

// Runs one band's cascade section by section, for detector filters and for bands with saturation.
// The first section reads in and the others read out, so both in-place and separate buffers work.
void REqualizerEngine::ProcessBandFilter(const REqualizerBandFilter& filter, REqualizerBandFilterState& state,
                                         const float* in, float* out, int32_t count, double analog)
{
    PrepareBandFilterState(filter, state);
    const int32_t sections = filter.GetSectionCount();
    // A cascade without sections passes the signal through, so that a separate out buffer still
    // gets filled.
    if (sections == 0) {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // The detour over float rounds the mix to float precision; ProcessDynamic does the same, so
    // both paths saturate by an equal amount.
    const double mix = static_cast<double>(static_cast<float>(analog));
    for (int32_t k = 0; k < sections; ++k) {
        const float* source = k == 0 ? in : out;
        if (analog >= 1e-8)
            BiquadProcessWithSaturation(filter.GetSection(k), state.Sections[static_cast<size_t>(k)], source, out,
                                        count, mix);
        else
            BiquadProcess(filter.GetSection(k), state.Sections[static_cast<size_t>(k)], source, out, count);
    }
}

// Cuts the block into pieces that fit the work buffers. The ramps are set up once for the whole
// block, and each chunk finds its place in them by its offset. A pending rebuild is not looked at
// here: UpdateIfPending has to be called separately.
void REqualizerEngine::Process(const float* const* inputs, float* const* outputs, int32_t channelCount,
                               int32_t count, const float* const* sideChain, REqualizerChannelStates* states)
{
    // The block runs over the caller's memories when it brings its own (a host's voice), else
    // over the engine's; ActiveStates names them for the block's helpers.
    ActiveStates = states != nullptr ? states : &ChannelStates;
    // Channels for which the states hold no memory are left out.
    const int32_t channels = std::min(channelCount, static_cast<int32_t>(ActiveStates->size()));
    if (count <= 0 || channels <= 0)
        return;
    BeginBlock(count);
    if (SaturationActive && states != nullptr) {
        // The second shaper serves the lists modules pass in, set up as the first one is once.
        ExternalShaper.Setup(0, 0.0, true, false);
        ExternalShaper.evenWeight = 0.5;
    }
    const float* in[kMaxChannels];
    float* out[kMaxChannels];
    const float* side[kMaxChannels];
    for (int32_t offset = 0; offset < count;) {
        const int32_t n = std::min(kChunk, count - offset);
        for (int32_t c = 0; c < channels && c < kMaxChannels; ++c) {
            in[c] = inputs[c] + offset;
            out[c] = outputs[c] + offset;
            // A side chain has to bring at least as many channels as are processed here.
            side[c] = sideChain != nullptr ? sideChain[c] + offset : nullptr;
        }
        ProcessChunk(in, out, sideChain != nullptr ? side : nullptr, std::min(channels, kMaxChannels), n, offset);
        offset += n;
    }
}

// Does the bookkeeping of a block without touching audio: a pending rebuild is tried, and the
// ramps and the previous saturation value move on, so the next processed block starts from the
// present settings.
void REqualizerEngine::Skip(int32_t count)
{
    if (count <= 0)
        return;
    UpdateIfPending();
    BeginBlock(count);
}

// Works out the start and the step per sample of the gains for a whole block. ProcessChunk adds
// step * offset to find its own start, so this has to run before the first chunk and with the full
// count.
void REqualizerEngine::BeginBlock(int32_t count)
{
    double start = 0.0, step = 0.0;
    if (IsCreated(InputGainParameter)) {
        InputGainParameter.GetRamp(count, start, step, 1.0);
        InputGainStart = start;
        InputGainStep = step;
    } else {
        InputGainStart = std::exp(InputGainDb * kDbToLinear);
        InputGainStep = 0.0;
    }
    if (IsCreated(AnalogParameter)) {
        const double v = AnalogParameter.GetAppliedValue();
        // The sixth power makes low settings very weak: 0.5 gives 0.015625, and 0.04 gives about
        // 4e-9, below the 1e-8 from which the band filters saturate.
        Analog = v * v * v * v * v * v;
    }
    SaturationActive = false;
    if (IsCreated(SoftSaturationParameter)) {
        const double now = SoftSaturationParameter.GetAppliedValue();
        // A changed setting is spread over the block: from 0 to 0.4 in 400 samples is 0.001 per
        // sample. This includes the way down to 0; after that, an unchanged 0 leaves the shaper
        // out.
        if (std::fabs(now - SaturationPrevious) >= kTolerance) {
            SaturationStart = SaturationPrevious;
            SaturationStep = (now - SaturationPrevious) / count;
            SaturationPrevious = now;
            SaturationActive = true;
        } else if (now - kTolerance > 0.0) {
            SaturationStart = now;
            SaturationStep = 0.0;
            SaturationActive = true;
        }
    }
    if (IsCreated(OutputGainParameter)) {
        OutputGainParameter.GetRamp(count, start, step, 1.0);
        // Raising the gain to the wet factor scales its dB value: a gain of 2 at half wet becomes
        // 1.414, 6 dB becomes 3 dB. The ramp is then drawn straight between the two converted
        // ends. The far end is held at 0 or above, since a negative base would give NaN.
        const double first = std::pow(start, WetFactor);
        const double last = std::pow(std::max(start + step * count, 0.0), WetFactor);
        OutputGainStart = first;
        OutputGainStep = (last - first) / count;
    } else {
        OutputGainStart = std::pow(std::exp(OutputGainDb * kDbToLinear), WetFactor);
        OutputGainStep = 0.0;
    }
}

// The order is input gain, master pass filters, bands, saturation, output gain. After the first
// step the signal is in the outputs, and the later stages work there in place.
void REqualizerEngine::ProcessChunk(const float* const* inputs, float* const* outputs, const float* const* sideChain,
                                    int32_t channels, int32_t count, int32_t offset)
{
    const double inputFactor = InputGainStart + InputGainStep * offset;
    const float* copies[kMaxChannels];
    for (int32_t c = 0; c < channels; ++c) {
        REqualizerChannelState& state = (*ActiveStates)[static_cast<size_t>(c)];
        ApplyGainRamp(inputs[c], outputs[c], count, inputFactor, InputGainStep);
        // An input-measuring band hears the input after the input gain but before the master
        // filters and the other bands, also when the block runs in place.
        copies[c] = outputs[c];
        if (InputMeasurementFlag) {
            std::memcpy(state.InputCopy.data(), outputs[c], sizeof(float) * static_cast<size_t>(count));
            copies[c] = state.InputCopy.data();
        }
        if (HighPassActive)
            FilterCascadeProcess(HighPassSections, state.HighPassStates, HighPassCount, outputs[c], outputs[c], count,
                                 true);
        if (LowPassActive)
            FilterCascadeProcess(LowPassSections, state.LowPassStates, LowPassCount, outputs[c], outputs[c], count,
                                 true);
    }

    // The lock is tried without waiting: while a rebuild holds it, the chunk passes without the
    // bands instead of stalling the audio thread.
    if (BandsOn && ProcessingBandCount > 0 && TryTake(Lock, false)) {
        for (int32_t c = 0; c < channels; ++c) {
            REqualizerChannelState& state = (*ActiveStates)[static_cast<size_t>(c)];
            // States brought by a caller may have been made before bands were added. The lists
            // grow here within the room reserved for them.
            if (static_cast<int32_t>(state.FilterStates.size()) < ProcessingBandCount)
                state.FilterStates.resize(static_cast<size_t>(ProcessingBandCount));
            if (static_cast<int32_t>(state.DetectorFilterStates.size()) < ProcessingBandCount)
                state.DetectorFilterStates.resize(static_cast<size_t>(ProcessingBandCount));
        }
        // A run of static bands goes through one cascade; a dynamic band or the tap's band ends it.
        const bool cascade = Analog < 1e-8;
        int32_t runStart = 0;
        for (int32_t b = 0; b < ProcessingBandCount; ++b) {
            const REqualizerProcessingBand& band = *ProcessingBands[static_cast<size_t>(b)];
            const bool dynamic = band.Dynamic && !band.Listen && b < ProcessorCount;
            if (cascade && !dynamic && b != TapPositionB)
                continue;
            if (cascade) {
                // For the row static, static, dynamic, static, the first run 0..1 is done when b
                // reaches 2, the dynamic band follows by itself, and runStart = 3 leaves the last
                // band to the call after the loop. This keeps the bands in order.
                ProcessStaticBands(runStart, b, outputs, channels, count);
                runStart = b + 1;
            }
            if (dynamic) {
                // A connected side chain wins over input measurement. If none is connected, a
                // side-chain band listens like any other: to the input copy if it measures the
                // input, else to the signal as the bands before it left it.
                const float* const* source = band.InputMeasurement ? copies : outputs;
                if (band.SideChain && sideChain != nullptr)
                    source = sideChain;
                ProcessDynamicBand(b, source, outputs, channels, count);
                continue;
            }
            if (b == TapPositionB && !band.Listen)
                FeedStaticTap(band, outputs, channels, count);
            for (int32_t c = 0; c < channels; ++c) {
                if (!band.ChannelEnabled[c % 2])
                    continue;
                ProcessBandFilter(band.Filters[0],
                                  (*ActiveStates)[static_cast<size_t>(c)].FilterStates[static_cast<size_t>(b)],
                                  outputs[c], outputs[c], count, Analog);
            }
            if (b == TapPositionB && band.Listen)
                FeedStaticTap(band, outputs, channels, count);
        }
        if (cascade)
            ProcessStaticBands(runStart, ProcessingBandCount, outputs, channels, count);
        // Set while the lock is held, so a rebuild finds gains that belong to the bands it
        // replaces.
        CurrentGainsValid = true;
        Give(Lock, false);
    }

    RWaveshaper& shaper = ActiveStates == &ChannelStates ? Shaper : ExternalShaper;
    if (SaturationActive)
        for (int32_t c = 0; c < channels; ++c)
            shaper.ProcessRamped((*ActiveStates)[static_cast<size_t>(c)].ShaperState, outputs[c], outputs[c], count,
                                 SaturationStart + SaturationStep * offset, SaturationStep);
    const double outputFactor = OutputGainStart + OutputGainStep * offset;
    for (int32_t c = 0; c < channels; ++c)
        ApplyGainRamp(outputs[c], outputs[c], count, outputFactor, OutputGainStep);
}

// Returns the signal itself when both filters are off, else the shared WorkBuffer, whose content
// lasts until the next call. The low-pass works in place when the high-pass ran before it.
const float* REqualizerEngine::FilterDetectorSignal(REqualizerProcessingBand& band, REqualizerChannelState& state,
                                                    const float* signal, int32_t count)
{
    const float* x = signal;
    if (band.DetectorHighPassEnabled) {
        BiquadProcess(band.DetectorHighPass, state.DetectorHighPassState, x, WorkBuffer.data(), count);
        x = WorkBuffer.data();
    }
    if (band.DetectorLowPassEnabled) {
        BiquadProcess(band.DetectorLowPass, state.DetectorLowPassState, x, WorkBuffer.data(), count);
        x = WorkBuffer.data();
    }
    return x;
}

// Computes a gain curve from the detector signal and filters the outputs with it. Fully linked
// channels, or a single one, share one level and one curve; otherwise each channel mixes its own
// level from all of them and is filtered separately.
void REqualizerEngine::ProcessDynamicBand(int32_t b, const float* const* source, float* const* outputs,
                                          int32_t channels, int32_t count)
{
    REqualizerProcessingBand& band = *ProcessingBands[static_cast<size_t>(b)];
    const size_t at = static_cast<size_t>(b);
    // All detector buffers are filled before any channel is filtered: the mixing below needs every
    // channel's level, and source may be the outputs, which the filtering changes.
    for (int32_t c = 0; c < channels; ++c) {
        REqualizerChannelState& state = (*ActiveStates)[static_cast<size_t>(c)];
        float* detector = state.DetectorBuffer.data();
        const float* f = FilterDetectorSignal(band, state, source[c], count);
        if (band.DetectorMode != REqualizerBandDynamics::kEntireSpectrum) {
            ProcessBandFilter(band.DetectorFilter, state.DetectorFilterStates[at], f, detector, count, 0.0);
            f = detector;
        }
        // Squared, so that adding channels adds power. The threshold was squared in Setup to
        // match.
        for (int32_t i = 0; i < count; ++i)
            detector[i] = f[i] * f[i];
    }

    float* level = LevelBuffer.data();
    const double link = band.LinkChannels;
    std::vector<double>& gains = CurrentGains[at];
    // Keeps the strongest gain of the chunk with the static gain added, which is the value a later
    // rebuild designs the filter at.
    auto record = [&](int32_t c, float extreme) {
        if (c < static_cast<int32_t>(gains.size()))
            gains[static_cast<size_t>(c)] = extreme + band.GainDb;
    };
    // The tapped band's levels for channel c: the detector peak, then the least and the greatest
    // gain of the curve before the static gain is added.
    auto feed = [&](int32_t c) {
        if (b != TapPositionB)
            return;
        float least = 0.0f, greatest = 0.0f;
        if (count > 0) {
            least = greatest = level[0];
            for (int32_t i = 1; i < count; ++i) {
                least = std::min(least, level[i]);
                greatest = std::max(greatest, level[i]);
            }
        }
        FeedAnalyzer(InputAnalyzer, false, c, TapPeak, count);
        FeedAnalyzer(OutputAnalyzer, false, c, least, count);
        FeedAnalyzer(OutputAnalyzer, true, c, greatest, count);
    };
    // Turns the curve into the full gain for the filter. It has to run after record and feed: the
    // first adds the static gain itself and the second wants the curve without it.
    auto addGain = [&]() {
        const float gain = static_cast<float>(band.GainDb);
        for (int32_t i = 0; i < count; ++i)
            level[i] += gain;
    };
    // The index is limited to the filters the band has, so a band with a single filter uses it for
    // each channel.
    auto filterOne = [&](int32_t c, int32_t filter) {
        REqualizerBandFilterState* state = &(*ActiveStates)[static_cast<size_t>(c)].FilterStates[at];
        float* channel = outputs[c];
        ProcessDynamic(band.Filters[static_cast<size_t>(std::min(filter, band.FilterCount - 1))], &state, &channel, 1,
                       level, count, Analog);
    };
    // Dynamic bands test the channel switches only on a stereo block.
    auto switchedOn = [&](int32_t c) { return channels != 2 || band.ChannelEnabled[c]; };

    // One shared curve is enough for a single channel, or when the channels are fully linked and
    // no grid weighs them.
    if (channels < 2 || (!band.LinkGridEnabled && std::fabs(link - 1.0) < kTolerance)) {
        std::memcpy(level, (*ActiveStates)[0].DetectorBuffer.data(), sizeof(float) * static_cast<size_t>(count));
        for (int32_t c = 1; c < channels; ++c) {
            const float* d = (*ActiveStates)[static_cast<size_t>(c)].DetectorBuffer.data();
            for (int32_t i = 0; i < count; ++i)
                level[i] += d[i];
        }
        // Keeps the level on the scale of a stereo sum: a power d in every channel gives 2d for
        // two channels, for one (d * 2) and for six (6d / 3).
        if (channels != 2) {
            const float scale = 2.0f / static_cast<float>(channels);
            for (int32_t i = 0; i < count; ++i)
                level[i] *= scale;
        }
        const float extreme = ComputeBandGain(level, count, 0, b);
        for (int32_t c = 0; c < channels; ++c)
            record(c, extreme);
        feed(0);
        // The single curve counts for both analyzer channels.
        feed(1);
        addGain();
        // With one side switched off just the other is filtered. Otherwise the channels go through
        // together, so the coefficients for a sample are computed once and used for all of them.
        if (channels == 2 && !(band.ChannelEnabled[0] && band.ChannelEnabled[1])) {
            for (int32_t c = 0; c < 2; ++c)
                if (band.ChannelEnabled[c])
                    filterOne(c, 0);
        } else {
            REqualizerBandFilterState* states[kMaxChannels];
            for (int32_t c = 0; c < channels; ++c)
                states[c] = &(*ActiveStates)[static_cast<size_t>(c)].FilterStates[at];
            ProcessDynamic(band.Filters[0], states, outputs, channels, level, count, Analog);
        }
        return;
    }

    const bool unlinked = std::fabs(link) < kTolerance;
    // Own and other weights add up to 2, so equal channels read 2d as in the shared path: with
    // link 0.5 and two channels the own weight is 2 * (0.5 + 0.25) = 1.5 and the other 0.5.
    const float own = static_cast<float>(2.0 * ((1.0 - link) + link / channels));
    const float other = static_cast<float>(2.0 * link / channels);
    for (int32_t c = 0; c < channels; ++c) {
        if (!switchedOn(c))
            continue;
        const float* mine = (*ActiveStates)[static_cast<size_t>(c)].DetectorBuffer.data();
        if (unlinked) {
            for (int32_t i = 0; i < count; ++i)
                level[i] = mine[i] * 2.0f;
        } else {
            // A missing grid cell reads 1: the grid is kept at max(channels, 2) square, but a
            // band built before a channel-count change may still hold a smaller one.
            auto cell = [&](int32_t row, int32_t column) -> float {
                if (!band.LinkGridEnabled || row >= static_cast<int32_t>(band.LinkGrid.size()))
                    return 1.0f;
                const std::vector<float>& r = band.LinkGrid[static_cast<size_t>(row)];
                const float v = column < static_cast<int32_t>(r.size()) ? r[static_cast<size_t>(column)] : 1.0f;
                // Squared because it weighs squared levels: a cell of 0.5 lets a quarter of the
                // power through.
                return v * v;
            };
            const float w = own * cell(c, c);
            for (int32_t i = 0; i < count; ++i)
                level[i] = mine[i] * w;
            for (int32_t j = 0; j < channels; ++j) {
                if (j == c)
                    continue;
                const float wj = other * cell(c, j);
                const float* theirs = (*ActiveStates)[static_cast<size_t>(j)].DetectorBuffer.data();
                for (int32_t i = 0; i < count; ++i)
                    level[i] += theirs[i] * wj;
            }
        }
        // The level buffer is shared by the channels, so each one is computed, recorded and
        // filtered before the next overwrites it. Channel c also selects the detector memories.
        record(c, ComputeBandGain(level, count, c, b));
        if (c <= 1)
            feed(c);
        addGain();
        filterOne(c, c);
    }
}

// Shifts the channel by the analyzer's offset and drops what it does not show: with offset 2 and
// count 2, channels 2 and 3 arrive as 0 and 1. A missing analyzer is ignored.
void REqualizerEngine::FeedAnalyzer(REqualizerAnalyzer* analyzer, bool second, int32_t channel, double value,
                                    int32_t count) const
{
    const int32_t index = channel - AnalyzerChannelOffset;
    if (analyzer == nullptr || index < 0 || index >= AnalyzerChannelCount)
        return;
    if (second)
        analyzer->FeedSecond(index, value, count);
    else
        analyzer->Feed(index, value, count);
}

void REqualizerEngine::FeedStaticTap(const REqualizerProcessingBand& band, float* const* outputs, int32_t channels,
                                     int32_t count)
{
    // A band heard alone feeds what its detector hears: the peak of the chunk after the band, so
    // this runs after its filter. Any other static band has no levels: zeros, before its filter.
    if (band.Listen) {
        float peak = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < count; ++i)
                peak = std::max(peak, std::fabs(outputs[c][i]));
        FeedAnalyzer(InputAnalyzer, false, 0, peak, count);
        FeedAnalyzer(InputAnalyzer, false, 1, peak, count);
        return;
    }
    FeedAnalyzer(InputAnalyzer, false, 0, 0.0, count);
    FeedAnalyzer(InputAnalyzer, false, 1, 0.0, count);
    for (int32_t c = 0; c < 2; ++c) {
        FeedAnalyzer(OutputAnalyzer, false, c, 0.0, count);
        FeedAnalyzer(OutputAnalyzer, true, c, 0.0, count);
    }
}

// Turns squared levels into the gain curve in dB, in place, and returns its strongest value. The
// steps are delay, transient weighting, detector, level gain, blend and shaping. channel says
// whose detector memories are used; the shared path passes 0 for all channels.
float REqualizerEngine::ComputeBandGain(float* level, int32_t count, int32_t channel, int32_t b)
{
    const REqualizerProcessingBand& band = *ProcessingBands[static_cast<size_t>(b)];
    REqualizerChannelState& state = (*ActiveStates)[static_cast<size_t>(channel)];
    if (band.DetectorDelaySamples > 0) {
        RDelayLine& line = *state.DetectorDelays[static_cast<size_t>(b)];
        if (line.SetDelay(band.DetectorDelaySamples))
            line.Clear();  // a new length starts from silence
        line.ProcessInPlace(level, count);
    }
    // The transient-weighted level: the detector's growth (0..1 of its cap) times the level.
    RTransientDetector* transient = band.TransientEnabled ? state.TransientDetectors[static_cast<size_t>(b)].get()
                                                          : nullptr;
    // Worked out before DetectBlock, because it needs the level as it came in and DetectBlock
    // writes over that.
    float* weighted = TransientBuffer.data();
    if (transient != nullptr && transient->IsPrepared()) {
        const float toUnit = static_cast<float>(1.0 / transient->GetCap());
        for (int32_t i = 0; i < count; ++i)
            weighted[i] = transient->Process(level[i]) * toUnit * level[i];
    } else {
        transient = nullptr;
    }
    BandProcessors[static_cast<size_t>(b)]->DetectBlock(*state.DynamicsStates[static_cast<size_t>(b)], level, count);
    if (band.LevelGainEnabled)
        for (int32_t i = 0; i < count; ++i)
            level[i] *= band.LevelGainFactor;
    if (transient != nullptr) {
        const float a = band.TransientAmount;
        // A blend of detector level and transient-weighted level: an amount of 0.25 takes 75
        // percent of the first and 25 percent of the second.
        for (int32_t i = 0; i < count; ++i)
            level[i] = level[i] * (1.0f - a) + weighted[i] * a;
    }
    // The peak is taken here because ShapeLevel turns the level into dB right after.
    if (b == TapPositionB) {
        TapPeak = 0.0f;
        for (int32_t i = 0; i < count; ++i)
            TapPeak = std::max(TapPeak, std::fabs(level[i]));
    }
    return ShapeLevel(level, count, band.DetectorShape, band.DetectorThreshold, static_cast<float>(band.Depth),
                      static_cast<float>(band.DepthLimit), band.GainShapeEnabled ? &band.GainShape : nullptr);
}

// Maps a level to a gain in dB, in place: threshold, then the optional breakpoint curve, then the
// depth with its limit. Returns the gain furthest in the direction of depth, or 0 for an empty
// block.
float REqualizerEngine::ShapeLevel(float* level, int32_t count, int32_t shape, float threshold, float depth,
                                   float depthLimit, const REqualizerGainShape* gainShape)
{
    if (shape == REqualizerBandDynamics::kLogarithmic) {
        // Setup limits the threshold to below 1, so its logarithm is negative and the scale
        // positive. With ln(0.01) = -4.605 a level of 0.1 gives 2.303 / 4.605 = 0.5, a level of 1
        // gives 1, and levels at the threshold or below give 0. The tiny addend keeps the
        // logarithm finite in silence.
        const float scale = -1.0f / threshold;
        for (int32_t i = 0; i < count; ++i)
            level[i] = std::clamp((std::log(level[i] + 1e-15f) - threshold) * scale, 0.0f, 1.0f);
    } else if (shape == REqualizerBandDynamics::kSquared || shape == REqualizerBandDynamics::kLinear) {
        // The squared shape goes back to amplitudes first: a level of 0.09 becomes 0.3 and, with a
        // threshold of 0.1, ends at 0.2. The linear shape subtracts from the squared level.
        if (shape == REqualizerBandDynamics::kSquared)
            for (int32_t i = 0; i < count; ++i)
                level[i] = std::sqrt(level[i]);
        if (threshold > 0.00001f)
            for (int32_t i = 0; i < count; ++i)
                level[i] = std::max(level[i] - threshold, 0.0f);
    }
    // The code below reads level[0].
    if (count <= 0)
        return 0.0f;
    if (gainShape != nullptr) {
        MapThroughBreakpoints(gainShape->Segments, level, level, count);
        // The shift comes before the scale: 0.75 with shift -0.5 and scale 2 gives 0.5. The
        // neutral pair 0 and 1 is skipped.
        if (gainShape->Shift != 0.0f || gainShape->Scale != 1.0f)
            for (int32_t i = 0; i < count; ++i)
                level[i] = (level[i] + gainShape->Shift) * gainShape->Scale;
    }
    float extreme = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float g = level[i] * depth;
        // The limit works on the side of the depth. A range of -12 dB whose depth was scaled to
        // -24 gives -7.2 dB at level 0.3, while level 0.8 would give -19.2 and is held at -12.
        level[i] = depth < 0.0f ? std::max(g, depthLimit) : std::min(g, depthLimit);
    }
    extreme = level[0];
    // For a cut the strongest gain is the least value, for a boost the greatest.
    for (int32_t i = 1; i < count; ++i)
        extreme = depth < 0.0f ? std::min(extreme, level[i]) : std::max(extreme, level[i]);
    return extreme;
}

// A soft curve worked out on the magnitude, with the sign put back at the end. Small values pass
// almost unchanged, 1 gives about 0.762, and from 2.65 on it is a straight line of slope 0.0166,
// which meets the polynomial near 0.990 and keeps rising slowly.
double REqualizerEngine::Clip(double y)
{
    const double u = std::fabs(y);
    double c;
    if (u >= 2.65)
        c = 0.016643047382363805 * u + 0.9461024711289657;
    else {
        const double u2 = u * u, u4 = u2 * u2;
        c = 0.9987566805102688 * u + u2 * (0.04239076087833382 - 0.5168815521901706 * u) +
            u4 * (0.3059115174837643 - 0.07531478194505326 * u + 0.006991251452063807 * u2);
    }
    return y < 0.0 ? -c : c;
}

// Runs a cascade whose gain moves with every sample. gainDb holds count values in dB with the
// static gain included; a section takes its share of them, and the channels passed in get the same
// coefficients. states and channels have to hold channelCount entries.
void REqualizerEngine::ProcessDynamic(REqualizerBandFilter& filter, REqualizerBandFilterState* const* states,
                                      float* const* channels, int32_t channelCount, const float* gainDb,
                                      int32_t count, double analog)
{
    const int32_t sections = filter.GetSectionCount();
    for (int32_t c = 0; c < channelCount; ++c) {
        REqualizerBandFilterState& state = *states[c];
        if (static_cast<int32_t>(state.Sections.size()) < sections)
            state.Sections.resize(static_cast<size_t>(sections));
        // The same rule as in PrepareBandFilterState: a new section count clears the memory, an
        // equal one keeps it.
        if (state.SectionCount != sections) {
            std::fill(state.Sections.begin(), state.Sections.end(), BiquadState{});
            state.SectionCount = sections;
        }
    }
    const bool saturate = analog >= 1e-8;
    const double mix = static_cast<double>(static_cast<float>(analog));
    for (int32_t k = 0; k < sections; ++k) {
        RBiquad& section = filter.GetSection(k);
        const double share = filter.GetGainShare(k);
        // Sections of other types, or without a share of the gain, do not follow the curve; they
        // keep their designed coefficients and run over the chunk at once.
        if (section.type < 0 || section.type > 3 || share == 0.0) {
            for (int32_t c = 0; c < channelCount; ++c)
                BiquadProcess(section, states[c]->Sections[static_cast<size_t>(k)], channels[c], channels[c], count);
            continue;
        }
        // Half the share, so that the exponential yields the square root of the linear gain, which
        // is what ComputeCoefficients is given: 12 dB with share 1 gives exp(0.6908) = 1.995, the
        // root of 3.981.
        const float f = static_cast<float>(static_cast<float>(share * 0.5) * kDbToLinear);
        for (int32_t j = 0; j < count; ++j) {
            // Writes into the section itself, which therefore ends the chunk with the coefficients
            // of the last sample.
            RBiquad::ComputeCoefficients(section, std::exp(static_cast<double>(gainDb[j] * f)));
            for (int32_t c = 0; c < channelCount; ++c) {
                BiquadState& s = states[c]->Sections[static_cast<size_t>(k)];
                const double x = channels[c][j];
                double y = section.b0 * x + section.b1 * s.x1 + section.b2 * s.x2 + section.negA1 * s.y1 +
                           section.negA2 * s.y2;
                // Bounds the output before it enters the feedback memory, so that fast coefficient
                // changes cannot drive it up without end.
                y = std::clamp(y, -100000.0, 100000.0);
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                // The clipped value goes into the feedback memory alone and the output stays y, so
                // the saturation is heard through the samples that follow.
                s.y1 = saturate ? y + mix * (Clip(y) - y) : y;
                channels[c][j] = static_cast<float>(y);
            }
        }
    }
}

// ---- Store

void REqualizerEngine::Store(const RStorer& storer)
{
    using namespace REqualizerStore;
    // Handles both directions, with the storer telling which. The band count is not part of the
    // data: loading fits the stored points into the bands that are there.
    RXmlElement& element = *storer.element;
    const int32_t count = GetBandCount();
    if (storer.IsLoading()) {
        // Loading starts from the starting layout with every band off, so that the points read
        // below decide which bands are on.
        ResetBands(count, true);
        for (auto& band : Bands)
            band->Enabled = false;
    }

    RXmlElement* graph = element.GetOrAddSubItem(RTextRef("Graph"));
    const RTextRef pointName("point");
    if (storer.IsStoring()) {
        // Without this, another save into the same element would add the points to the old ones.
        graph->RemoveAllSubItems();
        for (auto& band : Bands)
            band->Store(storer.With(new RXmlElement(pointName, graph)));
    } else {
        int32_t loaded = 0;
        RSubItemIterator it(graph, pointName);
        // The count is tested before Next, so points beyond the present bands are not read. Bands
        // for which no point exists are switched off after the loop.
        while (loaded < count && it.Next())
            Bands[static_cast<size_t>(loaded++)]->Store(storer.With(it.GetCurrent()));
        for (int32_t i = loaded; i < count; ++i)
            Bands[static_cast<size_t>(i)]->Enabled = false;
        for (auto& band : Bands) {
            // Stored values may lie outside the usable range. 24 dB is also the span that
            // GainCurve works on.
            band->X = std::clamp(band->X, kLowestFrequency, kHighestFrequency);
            band->Y = std::clamp(band->Y, -24.0, 24.0);
        }
    }
    // With the same count and no force this keeps the settings and refreshes the link grids, the
    // applied values and the editor's binding from what was just loaded.
    ResetBands(count, false);

    static const RAttributeKey kAutoListen("AutoListenEnabled");
    if (storer.IsStoring()) {
        // Written only when on; when loading, a missing attribute reads as off.
        if (ListenA) {
            RVariant value;
            value.SetInt8(1);
            element.SetAttribute(kAutoListen, value);
        }
    } else {
        RVariant* value = FindLoaded(storer, kAutoListen);
        ListenA = value != nullptr && value->GetDouble() != 0.0;
    }

    static const RAttributeKey kHighF("HighPassF"), kHighType("HighPassType");
    static const RAttributeKey kLowF("LowPassF"), kLowType("LowPassType");
    // The last frequency passed is the end of the range at which the filter is off, lowest for the
    // high-pass and highest for the low-pass; a filter standing there is not written.
    if (HasHighPass)
        StorePassFilter(storer, kHighF, kHighType, HighPassFrequency, HighPassSlope, kLowestFrequency,
                        GetHighPassSlopeKeywords());
    if (HasLowPass)
        StorePassFilter(storer, kLowF, kLowType, LowPassFrequency, LowPassSlope, kHighestFrequency,
                        GetLowPassSlopeKeywords());
    // Loading changes settings, not filters; the flag makes the next UpdateIfPending rebuild them.
    if (storer.IsLoading())
        UpdatePending = true;
}
