#pragma once

// RAudioPluginMB: the multiband engine, the plug-in class behind every multiband variant of a
// module. It owns six instances of one single-band module (the bands, hosted children of this
// plug-in), an optional master stage, the mix parameters (dry/wet, input, output and temporary
// gain), the crossover parameters, the per-band gain, panorama, mute and bypass, the split points
// between neighbouring bands, the crossover engines and the band editor's spectrum analyzer.
//
// Life cycle: the variant's constructor creates the bands (RMultiBandPlugin::CreateBands) and
// sets the class options; InitializePlugin runs CreateParameters, which registers this class's
// parameters (with no owner: the parameter list's store never sees them, Store keeps them),
// chooses the active band count and attaches every band and the master as hosted children.
// Destruction frees everything, initialised or not.
//
// Threads: built, initialised and destroyed on the host's main thread. ParameterChanged runs on
// any thread that changes a parameter; band linking inside it is made non-reentrant by LinkGuard
// (an atomic) and never takes the processing lock. Store runs inside the plug-in core's
// whole-state store; each band and the master are stored under their own locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RScratchBuffer.h"
#include "core/RThreadPool.h"
#include "dsp/RDelayLine.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "dsp/multiband/RCrossover.h"
#include "dsp/multiband/RLevelSplit.h"
#include "dsp/multiband/RLinearPhaseCrossover.h"
#include "dsp/multiband/RPanoramaCrossover.h"
#include "dsp/multiband/RSpectralSplitter.h"
#include "core/RKeywordTable.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/multiband/RBandLimitParameter.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RValueKinds.h"

// Seconds shown in milliseconds, linear over the range (the crossover's transient times).
class RCrossoverTimeValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    RString FormatValue() const override;
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() / 1000.0); }
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() / 1000.0); }
};

// What one block hands from the mix ramps to the band split and the band runner.
struct RBandContext
{
    double inputGainStart = 1.0;  // linear factor
    double inputGainEnd = 1.0;
    float wetStart = 1.0f;  // dry/wet amount w (0 dry, 1 wet), with a dry/wet parameter only
    float wetStep = 0.0f;
    float wetEnd = 1.0f;
    float dryStart = 0.0f;  // second amount d ("DryWet2"), with that parameter only
    float dryStep = 0.0f;
    bool wetMoving = false;
    bool dryMoving = false;
};

class RAudioPluginMB : public RAudioPlugin
{
public:
    static constexpr int32_t kBandInstanceCount = 6;

    // MixOptions bits: which mix parameters exist.
    static constexpr uint8_t kDryWetParameter = 0x08;
    static constexpr uint8_t kDryWet2Parameter = 0x10;  // the first dry/wet is then named "Wet"
    static constexpr uint8_t kInputGainParameter = 0x20;
    static constexpr uint8_t kOutputGainParameter = 0x40;
    static constexpr uint8_t kTempGainParameter = 0x80;
    // EngineOptions bits.
    static constexpr uint8_t kMBDryWetAffectsInputGainDefault = 0x02;
    static constexpr uint8_t kMBDryWetAffectsOutputGainDefault = 0x04;
    static constexpr uint8_t kAlignsBandLatencies = 0x08;
    static constexpr uint8_t kSwitchableMaster = 0x40;

    // The crossover types and analog slopes, in index order (their stored texts).
    static constexpr int32_t kCrossoverTypeCount = 14;
    static constexpr int32_t kCrossoverSlopeCount = 8;
    static const char* const kCrossoverTypeNames[kCrossoverTypeCount];
    static const char* const kCrossoverSlopeNames[kCrossoverSlopeCount];
    static const RKeywordTable<kCrossoverTypeCount>& GetCrossoverTypeKeywords();
    static const RKeywordTable<kCrossoverSlopeCount>& GetCrossoverSlopeKeywords();
    static constexpr int32_t kCrossoverTypeAnalog = 0;
    static constexpr int32_t kCrossoverTypeAnalogLP = 1;
    static constexpr int32_t kCrossoverTypeLinearPhase = 2;
    static constexpr int32_t kCrossoverTypeHybrid = 3;
    static constexpr int32_t kCrossoverTypeLevel = 4;
    static constexpr int32_t kCrossoverTypePanorama = 5;
    static constexpr int32_t kCrossoverTypeMidSide = 6;
    static constexpr int32_t kCrossoverTypeParallel = 7;
    static constexpr int32_t kCrossoverTypeSpectrum = 8;
    static constexpr int32_t kCrossoverTypeTonalTransient = 9;
    static constexpr int32_t kCrossoverTypeSerial = 10;

    explicit RAudioPluginMB(const RPluginCreationContext* context);
    ~RAudioPluginMB() override;

    // ---- Plug-in operations (RAudioPluginMB.cpp)

    // The core's, then the master's and every band's (active or not).
    void UninitializePlugin() override;
    // This plug-in, the master (when present), then every band in band order.
    void AddToPointerList(RPointerArray<RAudioPlugin>& list) override;

    // ---- Parameters (RAudioPluginMBParameters.cpp)

    // Registers the mix, crossover, per-band and split parameters, chooses DefaultBandCount,
    // attaches the bands and the master, and configures the analyzer.
    void CreateParameters() override;
    // The core's own entries, the mix and crossover parameters, band gains, split points, pans,
    // mute and bypass pairs, the master's entries (prefix MasterParameterPrefix), each band's
    // entries ("Band 1 - ..." .. "Band 6 - ..."), then the core's control entries.
    void BuildHostParameterList() override;
    // An entry named "Band n..." (any letter case) is active while n <= BandCount; others are.
    bool IsHostParameterActive(int32_t index) override;
    // The core's handling, then band linking: with Link on (or Alt held over an open editor), a
    // change of "Band k - X" is copied to "Band i - X" of every other active band, once each.
    void ParameterChanged(int32_t index, double value) override;
    // Default split frequencies and neutral band parameters for n bands; BandCount = n.
    void SetBandDefaults(int32_t n);

    // ---- Crossover (RAudioPluginMBCrossover.cpp)

    // Builds the crossover of a type (0 .. 13; the reserved types build "Serial") for BandCount,
    // the split values, the analog slope and the crossover parameters: the engine, its filter or
    // convolution states per input bus and channel, CrossoverLatency, BuiltCrossoverType, every
    // band's band mask and the split points' display form. reset starts every state from
    // silence. The caller holds the processing lock. After the set-up's PrepareCrossoverStorage
    // it designs in the storage made there. fromBlock: a real-time block asks (a value change);
    // a linear-phase design of a kernel size whose storage is not made yet then changes nothing,
    // hands the storage to a worker (LinearPhasePreparation) and answers false, so that a later
    // block builds it; any other caller (set-up, an offline block) makes the storage itself.
    bool BuildCrossover(int32_t type, bool reset, bool fromBlock = false);
    // Makes the storage of every crossover engine for the bus layout, kept for every type and
    // band count from then on: the analog states, six linear-phase histories per channel, one
    // spectral splitter per input bus. With warm (set-up), every analog slope's design also runs
    // once at six bands, and every history is sized for the longest linear-phase kernel and
    // the block, so a later build designs in place (the linear-phase kernels of a size are made
    // when a build first asks for it). Allocates: set-up only (without warm it does nothing once
    // the layout is made).
    void PrepareCrossoverStorage(bool warm);

    // ---- Block processing (RAudioPluginMBProcessing.cpp). Audio thread, processing lock held.

    // One sub-block: crossover rebuild when pending, analyzer input, mix ramps, the band loop
    // (one band, serial or parallel), output gain, master stage, analyzer output. All working
    // buffers come from one scratch block; a failure leaves the dry input on the outputs.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // A skipped block (sleep on silence): the mix ramps settle as a block's do, and every band the
    // block loop runs (and the master stage) gets the block; the crossover and the delay lines
    // hold silence already.
    void ProcessSkippedBlock(int32_t samples) override;
    // The floats of that scratch block for a sub-block of n samples, with or without host inputs,
    // for two or more bands (`split`) and a level crossover among them (`level`). Reads only what
    // the set-up sizes, so a worker may ask too.
    int64_t BlockScratchFloats(int32_t n, bool withInputs, bool split, bool level) const;
    // Runs band b (its instance, or its pass-through when bypassed), mixes its dry signal and
    // adds it into bandSum; bandSum may be bandOutputs (serial arrangement).
    void RunBand(const RBandContext& context, int32_t band, float** bandInputs, float** bandOutputs,
                 float** bandSum, int32_t samples);
    // Writes band b's input from the source: band gain (input gain and dry/wet folded in), the
    // crossover's cut, latency alignment and band panorama. level: the level curve of the
    // "Level" crossover (samples values), ignored by the other types.
    void ProcessBands(const RBandContext& context, int32_t band, float** source, float** bandInputs,
                      int32_t samples, const float* level);
    // A channel the channel mode leaves unprocessed gets the analog crossover's all-pass phase,
    // so it stays aligned with the band sum.
    void ProcessBypassed(float* channel, int32_t samples, int32_t channelIndex) override;
    // The core's editor-time update, only while an editor is open.
    void ProcessUpdate() override;
    // Whether the analyzer is fed this block: an editor shows it, or "EnableWhenHidden".
    bool IsAnalyzerWanted() const;

    // ---- Meter feed (RAudioPluginMBMeters.cpp). Audio thread.

    // Sets every metered curve to 1.0 for the coming sub-block (ProcessBasicPlugin calls it
    // first), so the bands that feed in it, whichever they are, combine from unity.
    void ResetMeterCurves(int32_t samples);
    // A band's curves: the first band to feed in a sub-block is copied, every later one lowers
    // the curves to the per-sample minimum. A muted or bypassed band counts as unity gain; a
    // source that is not an active band (the master) changes nothing.
    void FeedMeters(RAudioPlugin* source, float* const* curves, int32_t samples, int32_t channels) override;
    // Weights the combined curves with the dry/wet mix (0 % gives 1.0 everywhere) and passes them
    // to the parent.
    void FinishMeters(int32_t channels, int32_t samples) override;

    // ---- Set-up and latency (RAudioPluginMBSetup.cpp)

    // The core's set-up, the bands' and the master's, the crossover rebuilt from silence, the
    // delay lines silenced, the analyzer set up, and the latency compensation sized again.
    void Setup_Locked() override;
    // Reserves the scratch block the sub-blocks ask for (BlockScratch): the largest any of them
    // may take up to the host's longest block, with or without host inputs, whatever the band
    // count and crossover type, so that every block finds it however many other instances play
    // meanwhile. The spectral splitters keep reservations of their own. Set-up only.
    void ReserveBlockScratch();
    // The editor's set-up of every parameter and panel state (the core's), guarded: a failure is
    // reported and the plug-in keeps the state it reached.
    void SetupGUI() override;
    // Rebuilds the crossover for the "Crossover type" (limited to 10) under the processing lock;
    // a build BuildCrossover defers stays due (CrossoverDirty) for the next block.
    void ReInitializeCrossover(bool reset, bool fromBlock = false);
    // Sizes the alignment and dry delay lines from the band latencies (every block).
    void InitMultiBandLatencyCompensation();
    // Band b's latency at the host rate, whatever its bypass says: a bypassed band is delayed by
    // its own latency, so bypass changes neither the alignment nor the reported latency.
    int32_t GetBandLatency(int32_t band);
    // Samples by which what band b outputs reaches this plug-in's output later, as GetLatency
    // counts them: the bands after it in the serial arrangement and the enabled master.
    int32_t LatencyAfterBand(int32_t band);
    // Serial: sum of the active bands' figures, else their maximum; plus the enabled master's and
    // the crossover latency.
    int32_t GetLatency() override;
    // The latency job's walk and the root's take: the master's and every band's, then the core's.
    bool PrepareLatencyWork(const RJob& job) override;
    void TakePreparedWork() override;
    int32_t GetTailSize() override;
    int32_t GetSilenceTailLength() override;
    void UpdateMaxBlockSize() override;
    void PrepareModulation(int32_t samples) override;
    void ResetSilenceState() override;
    float GetInputGainFactor() override;
    float GetOutputGainFactor() override;
    // The number of bands in use, within the band instances.
    int32_t GetActiveBandCount() const;
    // A figure of the active bands: their sum in the serial arrangement, else their maximum.
    int32_t CombineBandFigures(int32_t (RAudioPlugin::*figure)());

    // ---- Settings (RAudioPluginMBStore.cpp)

    // The crossover, switches, crossover parameters, analyzer, band layout, mix parameters, the
    // master's and the active bands' complete states, then the core's settings. A failure while
    // a band or the master is saved is raised after the remaining bands and the core's settings
    // are done, so a save is never reported complete with bands missing.
    int32_t Store(const RStorer& storer) override;
    // "BandCount", the split points in use and the active bands' parameters.
    void StoreBandSettings(const RStorer& storer);

    // ---- Variant construction

    // Makes an already built plug-in a band: a basic module (no settings of its own beyond its
    // parameters), hosted by this plug-in, appended to Bands.
    void AddBand(std::unique_ptr<RAudioPlugin> band);
    // Replaces the master stage.
    void SetMaster(std::unique_ptr<RAudioPlugin> master);
    int32_t GetBandInstanceCount() const { return static_cast<int32_t>(Bands.size()); }
    RAudioPlugin* GetBand(int32_t index) const { return Bands[index].get(); }
    RAudioPlugin* GetMaster() const { return Master.get(); }

    // ---- Members, in the order the class options, the settings and processing need them

    int32_t DefaultBandCount = 3;
    uint8_t MixOptions = kDryWetParameter | kInputGainParameter | kOutputGainParameter;
    uint8_t EngineOptions = kSwitchableMaster;
    bool DryWetAffectsInputGain = true;
    bool DryWetAffectsInputPan = true;
    bool MBDryWetAffectsInputGain = false;
    bool MBDryWetAffectsOutputGain = true;
    float OutputGainScale = 1.0f;
    bool FilterSideChain = true;
    bool MasterEnabled = true;
    RString MasterParameterPrefix;
    int32_t OutputGainTag = 0;

    std::vector<std::unique_ptr<RBandLimitParameter>> SplitParameters;
    // Display forms the split points borrow for crossover types that split by level, share or
    // stereo position.
    RGainValue SplitDisplayLevel{nullptr, 0.0, 1.0, 1.0};
    RPercentValue SplitDisplayPercent{nullptr, 0.0, 1.0, 0.0};
    RDoubleValuePanorama SplitDisplayPan{nullptr, -1.0, 1.0, 0.0};
    std::vector<std::unique_ptr<RRealParameterDecibelRamped>> BandGainParameters;
    std::vector<std::unique_ptr<RRealParameterT<RDoubleValuePanorama>>> BandPanParameters;
    std::vector<std::unique_ptr<RSwitchParameter>> BandMuteParameters;
    std::vector<std::unique_ptr<RSwitchParameter>> BandBypassParameters;

    RRealParameterPercent DryWetParameter;
    RRealParameterPercent DryWet2Parameter;
    bool DryWet0 = false;
    bool DryWet100 = false;
    bool DryWet20 = false;
    bool DryWet2100 = false;
    RRealParameterDecibelRamped InputGainParameter;
    RRealParameterDecibelRamped OutputGainParameter;
    RRealParameterDecibelRamped TempGainParameter;
    double TempGainReversal = 1.0;

    RRealParameterPercent CrossoverLevelSlopeParameter;
    RRealParameterGain CrossoverLevelValueParameter;
    RRealParameterDecibelRamped CrossoverToneParameter;
    RRealParameterPercent CrossoverSmoothingParameter;
    RRealParameterPercent CrossoverSpectralResolutionParameter;
    RRealParameterT<RCrossoverTimeValue> CrossoverTransientResolutionParameter;
    RRealParameterT<RCrossoverTimeValue> CrossoverTransientReleaseParameter;
    REnumParameter CrossoverTypeParameter;
    REnumParameter CrossoverAnalogModeParameter;
    int32_t CrossoverType = 0;        // bound to CrossoverTypeParameter
    int32_t CrossoverAnalogMode = 3;  // bound to CrossoverAnalogModeParameter

    int32_t BandCount = 1;
    int32_t BuiltCrossoverType = 0;
    int32_t CrossoverLatency = 0;
    bool ChannelModeActive = false;
    bool Link = false;
    std::atomic<int32_t> LinkGuard{0};
    std::atomic<bool> CrossoverDirty{false};

    // The crossover engines (built by the crossover set-up; freed with the plug-in).
    RCrossover Crossover;
    std::vector<std::unique_ptr<RCrossoverState>> CrossoverStates;
    std::unique_ptr<RLinearPhaseCrossover> LinearPhaseCrossover;
    // Per input bus and channel, one convolution history per band.
    using RFFTFilterStateList = std::vector<std::unique_ptr<RFFTFilterState>>;
    std::vector<RFFTFilterStateList> LinearPhaseStates;
    RLevelSplit LevelSplitter;
    RPanoramaCrossover StereoSplitter;
    std::vector<std::unique_ptr<RSpectralSplitter>> SpectralSplitters;
    // Makes the linear-phase crossover's storage for one kernel size on a worker of the pool.
    class RLinearPhasePreparation : public RJob
    {
    public:
        RLinearPhaseCrossover* Target = nullptr;
        std::atomic<int32_t> KernelSize{0};
        void Execute(RThreadPool&, RPoolWorker&) override
        {
            if (Target)
                Target->Prepare(KernelSize.load(std::memory_order_acquire));
        }
    };
    RLinearPhasePreparation LinearPhasePreparation;
    // Makes the spectral splitters ready for every resolution (their transforms' plans among
    // them) the first time a build asks for a spectral type: at set-up or offline on the calling
    // thread, from a real-time block on a worker of the pool. An instance that never splits by
    // spectrum makes none of it.
    class RSpectralPreparation : public RJob
    {
    public:
        RAudioPluginMB* Owner = nullptr;
        void Execute(RThreadPool&, RPoolWorker&) override
        {
            if (Owner)
                Owner->ReserveSpectralSplitters();
        }
    };
    RSpectralPreparation SpectralPreparation;
    std::atomic<bool> SpectralSplittersReady{false};
    // Reserves every spectral splitter for the bus layout, rate and parameter ranges (each its
    // analysis's scratch block too), then marks them ready. Allocates; not the audio thread.
    void ReserveSpectralSplitters();
    // Which engines' histories the last build used (a build that switches to another engine
    // starts it from silence): the analog states, the linear-phase bands, the splitters.
    bool AnalogStatesLive = false;
    int32_t LinearPhaseStatesLive = 0;
    bool SpectralSplittersLive = false;
    // The rate, block size and channel slots PrepareCrossoverStorage last warmed the designs and
    // histories for.
    double CrossoverStorageRate = 0.0;
    int32_t CrossoverStorageBlock = 0;
    size_t CrossoverStorageSlots = 0;

    RSpectrumAnalyzer Analyzer;
    // Per band, one delay line per input bus and channel.
    std::vector<std::vector<std::unique_ptr<RDelayLine>>> BandAlignDelays;
    std::vector<std::vector<std::unique_ptr<RDelayLine>>> BandDryDelays;

    bool CollapsedBandEditor = false;
    bool CollapsedMultiBandMeters = true;

protected:
    // Change handlers of the crossover parameters.
    void OnCrossoverModeChanged(const RParameterEvent&);
    void OnLevelSlopeChanged(const RParameterEvent&);
    void OnCrossoverParameterChanged(const RParameterEvent&);
    void OnSpectralResolutionChanged(const RParameterEvent&);

    // Sets the per-band and split parameter arrays to n bands, creating or deleting entries.
    void ResizeParameterArrays(int32_t n);
    // Copies a change of a "Band k - X" entry to the other active bands.
    void LinkBands(int32_t index, double value);

    // Owned; fixed from the variant's construction on.
    std::vector<std::unique_ptr<RAudioPlugin>> Bands;
    // The sub-blocks' scratch block (ReserveBlockScratch), held while one runs.
    RScratchReservation BlockScratch;
    // n floats of the block's scratch for the delayed dry signal of the band being run.
    float* dryScratch = nullptr;
    // No band has fed the meter curves yet in this sub-block.
    bool metersFresh = true;
    std::unique_ptr<RAudioPlugin> Master;
};

// RMultiBandPlugin: the multiband variant of a single-band module, as every "xxMB" catalogue row
// allocates it. It names itself ("R" + module + "MB", long name "RMultiBand" + module) and creates
// its six bands from the module's factory; it adds nothing else.
class RMultiBandPlugin : public RAudioPluginMB
{
public:
    RMultiBandPlugin(const RPluginCreationContext* context, const RString& moduleName, const RString& category,
                     RModuleFactory bandFactory);
    ~RMultiBandPlugin() override;

    // Creates count instances of the band module on this plug-in's creation context.
    void CreateBands(int32_t count);
    // A variant whose names do not follow the "R" + module + "MB" pattern: the plug-in name and
    // category, then the long name.
    void SetNames(const RString& pluginName, const RString& newCategory, const RString& multiBandName);

private:
    RModuleFactory bandFactory;
};
