#pragma once

// REqualizerEngine: the band equalizer that modules embed as a member: its bands, the master
// high-pass and low-pass, the processing bands rebuilt from the bands, their dynamics processors,
// the per-channel filter memories and the block processing of the static path.
//
// Driving order for an embedding module: ResetBands(count) once (the band count), Setup on every
// channel-count or sample-rate change, then per block UpdateIfPending followed by Process, and
// Store in the module's store. Everything takes plain arguments, so a module drives it without
// the plug-in core's own set-up path.
//
// Threads: band and common-value edits (user-interface thread) only write values and set
// UpdatePending. The rebuild and the block take the owner's processing lock (Lock, may be null).
// On the audio thread both only try it: a busy lock keeps the update pending and runs the block
// with the previous processing bands, and the bands of a block whose lock is busy are skipped.
// A re-entrant lock already held by the caller's block is simply taken again.
//
// A rebuild on the audio thread allocates nothing: the set-up makes room for the largest band
// set, and a rebuild that needs longer detector windows or a detector delay line than the
// channels hold (the engine's own and those of every attached voice, AttachChannelStates) is put
// off until a job of the worker pool has made them; the block meanwhile runs
// with the previous processing bands (a block or a few). The audio thread then exchanges the new
// storage for the old, which the job frees later. Offline (the owner renders offline) the rebuild
// grows them on the calling thread, so a render never depends on the workers' speed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/REvent.h"
#include "core/RThreadPool.h"
#include "dsp/RDelayLine.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/dynamics/RDynamicsSettings.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/shapers/RWaveshaper.h"
#include "dsp/transient/RTransientDetector.h"
#include "modules/equalizer/REqualizerBand.h"
#include "modules/equalizer/REqualizerBandEditor.h"
#include "modules/equalizer/REqualizerBandFilter.h"

class RLock;
struct RStorer;

// A dynamic band's gain-shape curve as the block uses it: the evaluated curve, then the record's
// vertical shift and scale. Moving every point by the shift and scaling its Y gives the same
// curve, since the segments follow their points' values linearly; applying both to the mapped
// level spares the rebuild a copy of the curve (and its allocation).
struct REqualizerGainShape {
    RCurveSegments Segments;  // kept across rebuilds: rebuilt only when the curve moved
    float Shift = 0.0f;
    float Scale = 1.0f;
};

// One built filter of a band: what the block processing needs of it.
struct REqualizerProcessingBand {
    // The normal set-up from a band's dynamics record (see the band build).
    // Builds the gain-shape segments from the record's curve (hence not const); a curve whose
    // lock is busy keeps the segments of the last build.
    void Setup(REqualizerBandDynamics& dynamics, int32_t type, double gainDb, double depthDb,
               double currentGainDb, const double* currentGains, double frequency, int32_t channelCount,
               double sampleRate, double q, double width, double order, bool left, bool right,
               double detectorFrequency, double detectorQ, double detectorWidth);
    // A band heard through its detector filter; processed statically.
    void SetupListen(const REqualizerBandDynamics& dynamics, int32_t type, double gainDb, double frequency,
                     double sampleRate, double q, double width, double order);
    // One plain filter of a design shape.
    void SetupSingle(bool sideChain, int32_t shape, double gainDb, double frequency, double sampleRate,
                     double q, double width, double order);

    bool PerChannelFilters = false;
    std::vector<REqualizerBandFilter> Filters;  // kept across rebuilds, only FilterCount in use
    int32_t FilterCount = 0;
    bool ChannelEnabled[2] = {false, false};
    int32_t DetectorMode = 0;
    int32_t DetectorShape = 0;
    REqualizerBandFilter DetectorFilter;
    REqualizerBand* Band = nullptr;
    double GainDb = 0.0;
    double Depth = 0.0;
    double DepthLimit = 0.0;
    float DetectorThreshold = 0.0f;
    float LevelGainFactor = 1.0f;
    bool LevelGainEnabled = false;
    double LinkChannels = 1.0;
    int32_t DetectorDelaySamples = 0;
    std::vector<std::vector<float>> LinkGrid;
    bool LinkGridEnabled = false;
    bool TransientEnabled = false;
    float TransientAmount = 0.0f;  // blend of the transient-weighted detector
    static constexpr double kTransientTime = 0.01;
    double TransientTime = kTransientTime;  // s, the transient detector's window
    bool GainShapeEnabled = false;
    REqualizerGainShape GainShape;
    bool Listen = false;
    bool InputMeasurement = false;
    bool SideChain = false;
    bool Dynamic = false;
    bool DetectorHighPassEnabled = false;
    bool DetectorLowPassEnabled = false;
    RBiquad DetectorHighPass;
    RBiquad DetectorLowPass;
};

// The memories of one processing band's filter on one channel.
struct REqualizerBandFilterState {
    std::vector<BiquadState> Sections;
    int32_t SectionCount = 0;  // the filter section count the memories were made for
};

// The filter memories of one audio channel.
struct REqualizerChannelState {
    std::vector<REqualizerBandFilterState> FilterStates;
    BiquadState HighPassStates[10] = {};
    BiquadState LowPassStates[10] = {};
    std::vector<std::unique_ptr<RDynamicsChannelState>> DynamicsStates;  // one per processor
    std::vector<std::unique_ptr<RDelayLine>> DetectorDelays;             // one per processor
    // One per processor, each channel its own so unlinked channels do not share a history;
    // prepared once a band asks for it (the engine's set-up makes new ones).
    std::vector<std::unique_ptr<RTransientDetector>> TransientDetectors;
    std::vector<REqualizerBandFilterState> DetectorFilterStates;  // one per processing band
    BiquadState DetectorHighPassState = {};
    BiquadState DetectorLowPassState = {};
    std::vector<float> DetectorBuffer;  // one chunk, sized at set-up
    std::vector<float> InputCopy;       // one chunk: the input an input-measuring band hears
    WaveshaperState ShaperState = {};   // the soft saturation's
};

// The memories of every channel, as the engine keeps them or a host's voice brings them.
using REqualizerChannelStates = std::vector<REqualizerChannelState>;

class REqualizerEngine;

// A host voice's memories attached to an engine (AttachChannelStates): a real-time rebuild then
// waits until these, too, hold the detector windows and lines it binds, as it does for the
// engine's own, so that re-binding them (UpdateChannelStates) allocates nothing. Detached when
// it goes, or left alone when the engine goes first. Not destroyed on the audio thread.
struct REqualizerAttachedStates {
    REqualizerAttachedStates() = default;
    REqualizerAttachedStates(const REqualizerAttachedStates&) = delete;
    REqualizerAttachedStates& operator=(const REqualizerAttachedStates&) = delete;
    ~REqualizerAttachedStates();

    REqualizerChannelStates States;
    REqualizerEngine* Engine = nullptr;  // the engine it is attached to, null while none
};

// A display that takes a band's levels from the engine (the editor's analysers). The engine calls
// both feeds on the audio thread, once per processed chunk of `count` samples.
class REqualizerAnalyzer {
public:
    virtual ~REqualizerAnalyzer() = default;
    virtual void Feed(int32_t channel, double value, int32_t count) = 0;
    virtual void FeedSecond(int32_t channel, double value, int32_t count) = 0;
    // Settings thread (the module's display refresh): hands the latest spectrum to its display.
    virtual void PublishSpectrum() {}
};

// An editor control that shows an engine (its shape graph, or the display of its analysers).
// The engine only asks it to repaint; null while no editor shows the engine.
class REqualizerDisplay {
public:
    virtual ~REqualizerDisplay() = default;
    virtual void Invalidate() = 0;
};

// The vertical line that shows a master pass filter on the shape graph: what its layer draws with
// and the value it moves. A drag writes the frequency (log10 Hz) and re-applies the parameter, so
// the host and the links see the dragged value.
struct REqualizerPassMarker {
    REqualizerEngine* Engine = nullptr;
    bool HighPass = true;
    double* Value = nullptr;  // the frequency parameter's value; null until its parameters exist
    RColor Colour = RColor::FromRGB(128, 0, 0, 255);
    bool ThickLine = true;
    uint8_t LayerFlags = 0x08;
    RString Caption;
    double CaptionY = 0.0;      // vertical position of the caption, 0 the top of the graph
    bool CaptionRight = true;   // the caption on the right of the line (left for the low-pass)

    // A drag to `frequency` (log10 Hz); nothing before the parameters exist.
    void Drag(double frequency);
};

class REqualizerEngine {
public:
    static constexpr int32_t kMaxBands = 32;
    static constexpr double kLowestFrequency = 1.3010299956639813;  // log10 20
    static constexpr double kHighestFrequency = 4.301029995663981;  // log10 20000
    static constexpr int32_t kMaxHarmonics = 16;
    static constexpr int32_t kMaxChannels = 32;  // channels a block processes at most

    // The soft saturation's shaper set up as "Soft 1".
    REqualizerEngine();
    // Leaves the owner's list of host-parameter sources.
    ~REqualizerEngine();
    REqualizerEngine(const REqualizerEngine&) = delete;
    REqualizerEngine& operator=(const REqualizerEngine&) = delete;

    // ---- Parameters (on the owner's parameter-creation path, before its settings are loaded)

    // Attaches the engine to its owner, creates the band parameter blocks and the bands (laid out
    // by default), clears the reached gains and lists the band editor as a host-parameter source
    // of the owner. Called once, before the common-parameter creators.
    void CreateParameters(RAudioPlugin* owner, int32_t bandCount);
    // The common parameters, each registered with the owner under its base id followed by
    // IdSuffix, bound to the common value it sets, and marking the engine on every change. Each
    // at most once per engine; one never created leaves its value at the default.
    void CreateInputGainParameter();
    void CreateOutputGainParameter();
    void CreateDryWetParameter();
    void CreateShiftParameter();
    void CreateAnalogParameter();
    // "SoftSaturation" + suffix: the mix of the soft saturation after the bands.
    void CreateSoftSaturationParameter();
    // The same under an identifier of the caller's (the reverb's stages put their text first).
    void CreateSoftSaturationParameter(const RString& id);
    // "NonlinearGain" + suffix: the curvature of the band gains (0 exactly as set).
    void CreateNonlinearGainParameter();
    // The master pass filters' frequency and slope parameters ("High-pass" + suffix, "HPType" +
    // suffix; "Low-pass" + suffix, "LPType" + suffix). A second call replaces the first call's
    // parameters. The slopes are stored by the element store, not as parameters.
    void CreateHighPassParameters(RAudioPlugin* owner, const RString& suffix);
    void CreateLowPassParameters(RAudioPlugin* owner, const RString& suffix);
    // A marker's drag: re-applies the frequency parameter with its value event and a queued
    // change (nothing while the parameter does not exist).
    void RefreshHighPassFrequency();
    void RefreshLowPassFrequency();
    REqualizerPassMarker HighPassMarker;  // "HP", drawn on the right of its line
    REqualizerPassMarker LowPassMarker;   // "LP", on the left
    // Any thread: the next block (or repaint) rebuilds the filters.
    void MarkUpdatePending() { UpdatePending.store(true, std::memory_order_relaxed); }
    // An editor's subscription: posted to the global sender after every rebuild and every band
    // parameter edit, at most one occurrence queued. PostChanged with wait false (the audio
    // thread, host writes) only tries the global lock and skips the post when it is busy.
    REvent<REventPayload> ChangedEvent;
    void PostChanged(bool wait);

    RAudioPlugin* GetOwner() const { return Owner; }
    // The band count given to CreateParameters (the band list may not exist yet).
    int32_t GetBandCountSetting() const { return BandCountSetting; }
    REqualizerBandEditor& GetBandEditor() { return BandEditor; }

    RString IdSuffix;  // appended to the common parameters' ids; set before creating them
    REqualizerMarkingParameter<RRealParameterDecibelRamped> InputGainParameter;
    REqualizerMarkingParameter<RRealParameterDecibelRamped> OutputGainParameter;
    REqualizerMarkingParameter<RRealParameterPercent> DryWetParameter;
    REqualizerMarkingParameter<RRealParameterT<REqualizerBandValue>> ShiftParameter;
    REqualizerMarkingParameter<RRealParameterPercent> AnalogParameter;
    REqualizerMarkingParameter<RRealParameterPercent> SoftSaturationParameter;
    REqualizerMarkingParameter<RRealParameterPlain> NonlinearGainParameter;
    std::unique_ptr<RHighPassFrequencyParameter> HighPassFrequencyParameter;
    std::unique_ptr<REqualizerMarkingParameter<REnumParameter>> HighPassTypeParameter;
    std::unique_ptr<RLowPassFrequencyParameter> LowPassFrequencyParameter;
    std::unique_ptr<REqualizerMarkingParameter<REnumParameter>> LowPassTypeParameter;

    // Channel count and sample rate: sizes every band's link grid to max(channels, 2), refreshes
    // the applied copies, resets the channel states and sets UpdatePending. Not on the audio
    // thread (allocates).
    void Setup(int32_t channelCount, double sampleRate);

    // Makes the band list hold `count` bands (limited to 0..32) and lays them out by default when
    // force is set or the count changed: the bands spread evenly over the log frequency range,
    // only the middle one on, the ends as shelves; three bands get the low-shelf, peak,
    // high-shelf layout. A count of 0 touches no band.
    void ResetBands(int32_t count, bool force);

    // Rebuilds the master filters and the processing bands under the lock (waiting).
    void UpdateFilters();
    // The per-block update: when UpdatePending is set, tries the lock without waiting and
    // rebuilds. A busy lock leaves UpdatePending set and the previous bands in place. True when
    // a rebuild ran.
    bool UpdateIfPending();

    // One block: input gain, master filters, bands, soft saturation, output gain raised to the wet
    // factor. The gains of created gain parameters ramp over the block from their previous
    // values; without them InputGainDb and OutputGainDb act as constant gains. A created analog
    // parameter sets Analog to its value to the sixth power at the start of every block.
    // inputs and outputs may be the same buffers; sideChain (null: none) feeds the bands that
    // listen to it. channelCount is limited to the set-up count. Runs in chunks of kChunk
    // samples, so its buffers are sized at set-up whatever the block length.
    // states (null: the engine's own) are memories sized by ResizeChannelStates and re-bound by
    // UpdateChannelStates after every rebuild (see GetUpdateCounter).
    void Process(const float* const* inputs, float* const* outputs, int32_t channelCount, int32_t count,
                 const float* const* sideChain = nullptr, REqualizerChannelStates* states = nullptr);
    // What a block of `count` samples leaves of the engine without processing one (a block that
    // sleep on silence skipped): the pending update taken and the block's ramps (the gains, the
    // soft saturation's drive) moved on to their values. The filters and detectors hold silence.
    void Skip(int32_t count);

    // ---- Memories kept outside the engine (a host runs one set per voice). Set-up thread, except
    // UpdateChannelStates, which allocates nothing once the list has its size and holds the
    // rebuild's windows and lines: always for an attached list (a real-time rebuild waits for
    // them), for a plain list while no band asks for more than it held.

    // Sizes a list for channelCount channels, cleared and fitted to the current processing bands.
    void ResizeChannelStates(REqualizerChannelStates& states, int32_t channelCount);
    // The same for an attached list, which it attaches to this engine (detaching it from another):
    // from then on a real-time rebuild waits until the list, too, holds the room it binds. Waits
    // for a room job that runs.
    void AttachChannelStates(REqualizerAttachedStates& states, int32_t channelCount);
    // Forgets an attached list (its destructor calls it). Waits for a room job that runs.
    void DetachChannelStates(REqualizerAttachedStates& states);
    // Re-binds a list to the processing bands of the latest rebuild, as the engine does with its
    // own after every rebuild: the detector states are bound to the new processors and the filter
    // memories keep their contents.
    void UpdateChannelStates(REqualizerChannelStates& states, int32_t channelCount);
    // Returns once no job is making room for a rebuild (tests, set-up).
    void WaitForRoom() const { RoomJob.Wait(); }
    // Counts the rebuilds: a list whose stamp differs must be re-bound before the next block.
    int32_t GetUpdateCounter() const { return UpdateCounter.load(std::memory_order_acquire); }
    static constexpr int32_t kChunk = 256;

    // Filters channels in place with a gain that changes every sample (gainDb, one value per
    // sample): the gain-dependent sections are recomputed per sample at their share of the gain,
    // the others run as designed. With analog the clipper acts inside the recursion.
    static void ProcessDynamic(REqualizerBandFilter& filter, REqualizerBandFilterState* const* states,
                               float* const* channels, int32_t channelCount, const float* gainDb, int32_t count,
                               double analog);
    // The saturating curve of the analog recursion.
    static double Clip(double y);
    // Detector level (power after the envelope follower) to gain in dB: the shape transform, the
    // gain-shape curve when given (mapping the transformed level), the depth and its limit.
    // Returns the extreme gain of the block (0 for an empty block).
    static float ShapeLevel(float* level, int32_t count, int32_t shape, float threshold, float depth,
                            float depthLimit, const REqualizerGainShape* gainShape = nullptr);

    // ---- Display (settings thread: the embedding module's ProcessUpdate)

    // When the filters were rebuilt since the last call (or the engine was set up), asks the shape
    // graph to repaint; with an analyser display attached, each attached analyser publishes its
    // spectrum and the display repaints. Does nothing while no editor attached them.
    void RefreshDisplay();
    REqualizerDisplay* ShapeGraph = nullptr;
    REqualizerDisplay* AnalyzerDisplay = nullptr;
    // Set by every rebuild of the bands and by Setup; RefreshDisplay clears it.
    std::atomic<bool> DisplayRefreshPending{false};
    // The option byte an embedding module copies from the plug-in tree's shared record before
    // every Setup (the amp: the tree's equalizer automation option); kept for the editor, the
    // block never reads it. Cleared by the constructor and by CreateParameters.
    uint8_t SharedOption = 0;

    // Saves or loads the engine in the storer's element ("Graph" with one "point" per band,
    // "Areas" is the owner's, "AutoListenEnabled", and the pass-filter keys when present).
    void Store(const RStorer& storer);

    // The automatic detector attack of a band: one period of its frequency (half of it for the
    // low shelves), between 1 ms and 25 ms.
    static double AutomaticAttack(int32_t type, double frequency);
    // The band gain curve with curvature k (0 the identity); maps 0 and +-24 dB onto themselves.
    static double GainCurve(double gainDb, double k);

    int32_t GetBandCount() const { return static_cast<int32_t>(Bands.size()); }
    // The band list itself: the shape graph's band layer edits these objects as its points.
    std::vector<std::unique_ptr<REqualizerBand>>& GetBandList() { return Bands; }
    double GetSampleRate() const { return SampleRate; }
    REqualizerBand& GetBand(int32_t index) { return *Bands[static_cast<size_t>(index)]; }
    int32_t GetProcessingBandCount() const { return ProcessingBandCount; }
    const REqualizerProcessingBand& GetProcessingBand(int32_t index) const
    {
        return *ProcessingBands[static_cast<size_t>(index)];
    }
    int32_t GetProcessorCount() const { return ProcessorCount; }
    const RDynamicsSettings& GetLastDetectorSettings() const { return DetectorSettings; }
    int32_t GetHighPassSectionCount() const { return HighPassActive ? HighPassCount : 0; }
    int32_t GetLowPassSectionCount() const { return LowPassActive ? LowPassCount : 0; }
    const RBiquad* GetHighPassSections() const { return HighPassSections; }
    const RBiquad* GetLowPassSections() const { return LowPassSections; }
    bool IsDynamic() const { return DynamicFlag; }
    // The gain (dB) a dynamic processing band reached on a channel in the last block.
    double GetCurrentGain(int32_t band, int32_t channel) const
    {
        return CurrentGains[static_cast<size_t>(band)][static_cast<size_t>(channel)];
    }

    // The owner's processing lock; null locks nothing.
    RLock* Lock = nullptr;
    std::atomic<bool> UpdatePending{true};

    // Listen state: with either flag set and ListenedBand >= 0 only that band is built.
    bool ListenA = false;  // stored as "AutoListenEnabled"
    bool ListenB = false;
    int32_t ListenedBand = -1;
    // Audition (the shape graph's audition layer): while active, one band-pass at the audition
    // frequency (at most 0.499 x the rate) is built alone and heard in place of the signal; its Q
    // runs from 20 at width 0 to 0.05 at width 1. The master filters are off meanwhile.
    bool AuditionActive = false;
    double AuditionFrequency = 1000.0;  // Hz
    double AuditionWidth = 0.5;         // 0 .. 1
    int32_t TapBandA = -1;  // the band played alone through its detector (position recorded)
    int32_t TapBandB = -1;  // the band whose levels feed the analysers
    // The analysers fed with the levels of the band at TapBandB (null: none); the input side gets
    // the detector peak, the output side the least and the greatest gain of the band's curve.
    // Channel c is fed as c - AnalyzerChannelOffset when that lies in 0 .. AnalyzerChannelCount - 1.
    REqualizerAnalyzer* InputAnalyzer = nullptr;
    REqualizerAnalyzer* OutputAnalyzer = nullptr;
    int32_t AnalyzerChannelOffset = 0;
    int32_t AnalyzerChannelCount = 2;

    // Common values, read by the rebuild and the block (the module's parameters write them).
    double InputGainDb = 0.0;
    double OutputGainDb = 0.0;
    double DryWet = 1.0;
    bool HasDryWet = false;
    double ShiftSemitones = 0.0;
    bool HasShift = false;
    double Analog = 0.0;
    double NonlinearGain = 0.0;
    bool HasNonlinearGain = false;
    bool BandsOn = true;
    // The shape graph's switch ("BandsShapeGraphEnabled" of an embedding module): a display
    // setting the block never reads.
    bool ShapeGraphEnabled = true;

    // Master pass filters: frequencies in log10 Hz and slope codes 0..11. Present only when the
    // module created their parameters.
    bool HasHighPass = false;
    double HighPassFrequency = kLowestFrequency;
    int32_t HighPassSlope = 2;
    bool HasLowPass = false;
    double LowPassFrequency = kHighestFrequency;
    int32_t LowPassSlope = 2;

private:
    // Steps 1 to 5 of every common-parameter creator.
    template <class Parameter>
    void SetupCommon(Parameter& parameter, double* bound, const RString& id, const char* name, double minimum,
                     double maximum, double initial, const char* help);
    // Takes replaced pass-filter parameters out of their owner; returns the owner when its host
    // list had to be emptied for it.
    RAudioPlugin* ReleasePassParameters(RParameter* frequency, RParameter* type);

    RAudioPlugin* Owner = nullptr;
    int32_t BandCountSetting = 0;
    REqualizerBandEditor BandEditor;

    bool BuildBand(REqualizerBand& band, double depthScale);

    // ---- Room for a rebuild's detector windows and lines, made off the audio thread

    enum : int32_t { kRoomRMS = 0, kRoomHold = 1, kRoomDelay = 2 };
    enum : int32_t { kRoomIdle = 0, kRoomBuilding = 1, kRoomReady = 2 };
    // Storage one channel of one processing band lacks: a window or line of `Size`.
    struct RRoomNeed {
        int32_t List = 0;  // in RoomLists
        int32_t Slot = 0;
        int32_t Channel = 0;
        int32_t Kind = kRoomRMS;
        int32_t Size = 0;
    };
    class RRoomJob : public RJob {
    public:
        explicit RRoomJob(REqualizerEngine& owner) : engine(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { engine.RunRoomJob(); }

    private:
        REqualizerEngine& engine;
    };
    bool IsOffline() const;
    // Audio thread, under the exclusive lock: true when the engine's channels hold everything a
    // rebuild with the current values binds (after taking in what a finished job made); else a
    // job is queued (or still running) and the rebuild waits.
    bool MakeRoom();
    // What such a rebuild would find missing (RoomNeeds), walking the bands as Rebuild does
    // without touching the processing bands.
    void PlanRoom();
    void PlanSlot(int32_t slot, const RDynamicsCore& core, bool detector, int32_t delay);
    // The walk's second part for list l: a pass band's old detector and each delaying line.
    void PlanBoundSlots(int32_t l, int32_t channels);
    void AddRoomNeed(int32_t list, int32_t slot, int32_t channel, int32_t kind, int32_t size);
    // Exchanges a made window or line for a channel's own where a need asks for it; false when
    // the job made none large enough.
    bool TakeRoom(const RRoomNeed& need);
    // Set-up: the same need met in the channel's own window or line.
    void GrowRoom(const RRoomNeed& need);
    void RunRoomJob();
    // Set-up: no job left, and spare slots for every channel of the largest band set, in every
    // list the engine makes room for.
    void ResetRoom();
    // No job running or queued, and none of its needs left (set-up thread).
    void StopRoomJob();
    // A list the engine makes room for: its own channels or an attached list, with the windows
    // and line blocks a job made for it, or the storage they replaced, per processing band and
    // channel (slot x Channels + channel), for the next job to reuse or free.
    struct RRoomList {
        RRoomList() = default;
        RRoomList(const RRoomList&) = delete;
        RRoomList& operator=(const RRoomList&) = delete;
        ~RRoomList() { FreeLines(); }
        // Spare slots for `channels` channels of `slots` processing bands, all empty.
        void Layout(int32_t slots, int32_t channels);
        void FreeLines();

        REqualizerChannelStates* States = nullptr;
        REqualizerAttachedStates* Attached = nullptr;  // null: the engine's own channels
        int32_t Channels = 0;  // the channels the spare slots are laid out for
        std::vector<std::unique_ptr<RMovingAverage>> SpareRMS;
        std::vector<std::unique_ptr<RMovingMaximum>> SpareHold;
        std::vector<float*> SpareLines;
        std::vector<int32_t> SpareLineCapacities;
    };
    // The needs every list may have at once: two windows and a line per channel and band.
    void SizeRoomNeeds();
    REqualizerProcessingBand& AppendProcessingBand();
    void DesignMasterFilters();
    bool IsListening() const { return (ListenA || ListenB) && ListenedBand >= 0; }
    void Rebuild();
    void FitChannelStates(REqualizerChannelStates& states);
    // A fresh list of channelCount channels with room for the largest rebuild.
    void PrepareChannelStates(REqualizerChannelStates& states, int32_t channelCount) const;
    // The most processing bands a rebuild makes: every band with all its harmonics.
    int32_t GetMostProcessingBands() const;
    // Room for the largest rebuild the band values allow (processing bands and their filters,
    // processors, reached gains), so that a rebuild on the audio thread allocates nothing for
    // them. Set-up.
    void ReserveProcessingBands();
    // The block's gain ramps, analog amount and soft saturation drive, from the parameters.
    void BeginBlock(int32_t count);
    void ProcessChunk(const float* const* inputs, float* const* outputs, const float* const* sideChain,
                      int32_t channels, int32_t count, int32_t offset);
    void ProcessDynamicBand(int32_t b, const float* const* detectorSource, float* const* outputs,
                            int32_t channels, int32_t count);
    float ComputeBandGain(float* level, int32_t count, int32_t channel, int32_t b);
    const float* FilterDetectorSignal(REqualizerProcessingBand& band, REqualizerChannelState& state,
                                      const float* signal, int32_t count);
    static void ProcessBandFilter(const REqualizerBandFilter& filter, REqualizerBandFilterState& state,
                                  const float* in, float* out, int32_t count, double analog);
    // Brings a band filter's states to its section count (zeroed when it changed).
    static void PrepareBandFilterState(const REqualizerBandFilter& filter, REqualizerBandFilterState& state);
    // The static bands from `first` up to `end` (none dynamic, none feeding a tap, no analog
    // saturation) as one cascade per channel: every enabled band's sections in band order.
    void ProcessStaticBands(int32_t first, int32_t end, float* const* outputs, int32_t channels,
                            int32_t count);

    std::vector<std::unique_ptr<REqualizerBand>> Bands;
    double SampleRate = 0.0;
    int32_t ChannelCount = 1;

    double WetFactor = 1.0;
    double FrequencyFactor = 1.0;
    double GainCurvature = 0.0;
    bool DynamicFlag = false;
    bool InputMeasurementFlag = false;
    int32_t TapPositionA = -1;
    int32_t TapPositionB = -1;

    std::vector<std::unique_ptr<REqualizerProcessingBand>> ProcessingBands;
    int32_t ProcessingBandCount = 0;
    // The detectors of the dynamic bands: the engine computes their gains itself.
    std::vector<std::unique_ptr<RDynamicsCore>> BandProcessors;
    int32_t ProcessorCount = 0;
    std::vector<std::vector<double>> CurrentGains;  // room for the largest rebuild (set-up)
    size_t CurrentGainsReached = 0;                  // the entries rebuilds reached so far
    bool CurrentGainsValid = false;
    RDynamicsSettings DetectorSettings;

    bool HighPassActive = false;
    bool LowPassActive = false;
    RBiquad HighPassSections[10];
    RBiquad LowPassSections[10];
    int32_t HighPassCount = 0;
    int32_t LowPassCount = 0;

    RWaveshaper Shaper;          // the soft saturation over the engine's own channel states
    RWaveshaper ExternalShaper;  // the same over a list a module passes in, set up for each block
    double SaturationPrevious = 0.0;  // the soft saturation value of the previous block
    bool SaturationActive = false;
    double SaturationStart = 0.0, SaturationStep = 0.0;
    double InputGainStart = 1.0, InputGainStep = 0.0;    // linear, per sample, over the block
    double OutputGainStart = 1.0, OutputGainStep = 0.0;  // linear, raised to the wet factor

    REqualizerChannelStates ChannelStates;
    REqualizerChannelStates* ActiveStates = &ChannelStates;  // the memories of the running block
    std::atomic<int32_t> UpdateCounter{0};
    std::vector<float> LevelBuffer;  // one chunk each, sized at set-up
    std::vector<float> WorkBuffer;
    std::vector<float> TransientBuffer;
    float TapPeak = 0.0f;  // the detector peak of the tapped band in its last gain computation

    RRoomJob RoomJob{*this};
    std::atomic<int32_t> RoomPhase{kRoomIdle};
    // Owned by the job while it builds, else by the audio side.
    std::vector<RRoomNeed> RoomNeeds;  // sized at set-up; RoomNeedCount in use
    int32_t RoomNeedCount = 0;
    bool RoomOverflow = false;  // more needs than the list holds: the rest come in a later job
    // The engine's own channels first, then every attached list. Changed only under the lock
    // with no job running.
    std::vector<std::unique_ptr<RRoomList>> RoomLists;
    // The planning walk: BuildBand only counts its processing bands and asks for their room.
    bool Planning = false;
    int32_t PlanSlots = 0;
    int32_t PlanProcessors = 0;
    std::vector<int32_t> PlanDelays;     // per planned processing band: its detector delay
    std::vector<uint8_t> PlanDetectors;  // per planned processing band: it sets up its detector
    RDynamicsSettings PlanSettings;
    RDynamicsCore PlanCore;

    void FeedAnalyzer(REqualizerAnalyzer* analyzer, bool second, int32_t channel, double value, int32_t count) const;
    void FeedStaticTap(const REqualizerProcessingBand& band, float* const* outputs, int32_t channels, int32_t count);
};
