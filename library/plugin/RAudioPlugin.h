#pragma once

// RAudioPlugin: the plug-in object on which the product, every catalogue module and every band
// instance of a multiband module are built. Hosts, the block loop, the editor and the modular
// host drive every plug-in through one table of named virtual operations; a module overrides the
// ones it needs. The slot numbers of the table, for reference:
//
//    6 InitializePlugin            7 UninitializePlugin        8 ProcessReset
//    9 Store                      13 StoreState               14 StoreParameterGroup
//   19 GetOutputBusCount          21/22 Get{Input,Output}BusName
//   23 Setup_Locked               24 SetupGUI                 25 UpdateGUIState
//   26 UpdateLatency              27 OnProgramChange          30 GetLatency
//   31 GetTailSize                34 UpdateArpeggiator        35 BuildHostParameterList
//   37 UpdatePublicParameters     38 RefreshParameters        39 ResolveParameterLinks
//   40 GetAutomatableParameterCount                           41 TranslateLegacyParameterName
//   49 CreateParameters           50 PostCreateParameters     51 OnParametersCreated
//   53 InvalidateLatency          55 SetBypass                56 UpdateOversamplingFactor
//   57 AdjustChannelCount         58 UpdateMaxBlockSize       60 Setup
//   63 GetOutputCeiling           67/68 Get{Input,Output}GainFactor
//   71 GetSilenceTailLength       72 IsStateSilent
//
// Every plug-in carries four built-in parameters that neither the parameter-list store nor the
// host automation sees: "Oversampling (normal)", "Oversampling (offline)", "HQ oversampling"
// and "Bypass" (the global-settings store keeps them), and the per-plug-in settings below.
//
// The MIDI part (GetMIDIProcessor) is the root of the plug-in's receiver tree: modulators'
// triggers and nested plug-ins enter their receivers with AddMIDIReceiver.
//
// Ownership: parameters are members of the plug-in (or of its sub-objects); host-list entries
// are owned by the plug-in. Threads: built and set up on the host's main thread; processing on
// the audio thread under the processing lock (see RAudioPluginBase for the host-list lock).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/RAutomaticGainControl.h"
#include "dsp/RDelayLine.h"
#include "dsp/filters/ROversampler.h"
#include "plugin/RAudioPluginBase.h"
#include "plugin/RAutomationSchedule.h"
#include "plugin/RBlockModulation.h"
#include "plugin/RUndoList.h"
#include "plugin/RModuleAudioHelpers.h"
#include "plugin/RPluginListItem.h"
#include "plugin/RPluginSharedState.h"
#include "plugin/RProductDisplays.h"
#include "plugin/RParameterLock.h"
#include "plugin/RParameterMenu.h"
#include "plugin/RPluginStoreHooks.h"
#include "plugin/midi/RMIDIControllers.h"
#include "plugin/parameters/RDiscreteParameters.h"

class RArp;
class RAudioPlugin;
class RMultiParameter;
class RGeneratorParameterSet;
class RJob;
class RProductDefinition;
struct RStoreModuleEntry;
class RRealParameter;
struct RProcessState;
class RXmlElement;

// The process-wide plug-in options of the plug-in configuration file.
struct RPluginOptions
{
    int32_t acm = 0;
    bool surround = false;
    bool ambisonics = false;
    bool confirmationEnabled = true;
    bool defaultColorsByType = true;
    bool allowStyleChangeToFit = true;
};

// The options from the attributes of a configuration root ("ACM", "Surround", "Ambisonics",
// "ConfirmationEnabled", "DefaultColorsByType", "AllowStyleChangeToFit"; integers, non-zero is
// true); a missing attribute gives the default.
RPluginOptions ReadPluginOptions(RXmlElement& root);
// The options of this process: read from the plug-in configuration file by the first caller
// (once, whichever thread), then kept.
const RPluginOptions& LoadPluginOptions();

// The per-plug-in settings with their defaults; the global and base settings stores keep them.
struct RPluginSettings
{
    bool agc = false;
    bool limiter = false;
    bool auditionDifference = false;
    bool smartBypass = true;
    bool randomizerCompensation = true;
    bool enableLatencyReporting = true;
    bool sleepOnSilence = true;
    int32_t maxLFOBlockSizeOffline = 2048;
    int32_t maxLFOBlockSize = 32;
    bool parallelization = true;
    bool sampleAccurateEvents = true;
    bool midiThru = false;
    bool modulatorsEnabled = true;  // "Enabled" of the "LFOs" element
};

// A sub-object of a plug-in that owns parameters of its own (a modulator, a multi-parameter, a
// band set) and adds them to the plug-in's host list when the list is built.
class RHostParameterSource
{
public:
    virtual ~RHostParameterSource() = default;
    virtual void AddHostParameters(RAudioPlugin& plugin) = 0;
};

// Deletes the product's definition object. The class lives with the product, outside this
// library, so the product hands its deleter over with the object.
struct RProductDefinitionDeleter
{
    void (*destroy)(RProductDefinition*) = nullptr;
    void operator()(RProductDefinition* definition) const
    {
        if (destroy)
            destroy(definition);
    }
};

class RAudioPlugin : public RAudioPluginBase, public RPluginStoreHooks, public RPluginListItem
{
public:
    // Processing flag bits.
    static constexpr uint8_t kOffline = 0x01;
    static constexpr uint8_t kWoken = 0x02;
    // The oversampling factor of each of the 15 choices.
    static constexpr int32_t kOversamplingFactors[15] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 256, 512, 1024};

    // A modulator (plugin/modulators/RLFO.h).
    class RLFO;

    explicit RAudioPlugin(const RPluginCreationContext* context = nullptr);
    ~RAudioPlugin() override;

    // ---- Configuration files (see RAudioPluginConfiguration.cpp)

    // Reads "RPluginConfiguration.xml" of the shared user folder into the element; a missing or
    // unreadable file leaves it empty and named "Configuration". Nothing is reported.
    static void LoadPluginConfiguration(RXmlElement& element);
    // Reads "GlobalConfiguration.xml" of the plug-in's product the same way.
    void LoadGlobalConfiguration(RXmlElement& element);
    // Names the element "Configuration", drops its "BandPluginDefaultSettings" children and
    // writes it, compressed, as "GlobalConfiguration.xml" of the product. The file is replaced
    // atomically; a failure raises the file layer's RException.
    void SaveGlobalConfiguration(RXmlElement& element);

    // CreateParameters, PostCreateParameters, then (with refreshes deferred) the base
    // initialisation, which builds the host list, and OnParametersCreated.
    void InitializePlugin() override;
    // The base uninitialisation, then the plug-in's MIDI part leaves its parent's receiver list.
    void UninitializePlugin() override;
    // The parameter array's groups and host-listed parameters, then the parameter sources.
    void BuildHostParameterList() override;
    // With clearsPublicFlags (the class's "multi-parameters only public" option): every listed
    // parameter loses its public flag and every multi-parameter's value gets it, so a host
    // automates the multi-parameters and not the plug-in's own parameters. Nothing otherwise.
    void UpdatePublicParameters() override;
    // Hands outgoing MIDI to the host interface at the offset within the host block.
    void SendMIDIEvent(int32_t offset, const uint8_t* message) override;
    // The current preset's name for hosts that show one (empty: none).
    virtual RString GetPresetNameForHost() { return RString(); }
    // True with a name for the key; channel and key -1 ask whether the plug-in names keys at all.
    virtual bool GetMIDIKeyName(int32_t /*channel*/, int32_t /*key*/, RString& /*name*/) { return false; }

    // Subclasses create their parameters here, after calling this base body (embedded mark,
    // bypass kept from the host's automation, default channel count).
    virtual void CreateParameters();
    // Creates what the class asks for after its parameters: the parameter lock.
    virtual void PostCreateParameters();
    virtual void OnParametersCreated() {}
    // The MIDI part's lock and transport, then the base set-up. Both locks held.
    void Setup_Locked() override;
    // Re-resolves every multi-parameter, modulator and parameter-lock link target by its stored
    // name.
    void ResolveParameterLinks() override;

    // ---- Settings store (see RAudioPluginSettings.cpp). Keys are written only when they differ
    // from their store default; an absent key loads that default. Under a preset tree (root
    // flag kFlagPartialStore) the global settings, "MaxLFOBlockSize", "Parallelization" and the
    // parameter locks are neither loaded nor replaced.

    // "#", the parameters, "Version", the global settings, the multi-parameters, modulators,
    // controllers, arpeggiator and parameter locks (through the store hooks), then the
    // processing options; a load ends with set-up. A failing sub-element stops only its own part.
    int32_t Store(const RStorer& storer) override;
    // Load mode: empties the links and mappings a load rebuilds. Nothing in store mode.
    void PrepareSettingsLoad(const RStorer& storer);
    // The store hooks of the multi-parameters in the multi-parameter list (see
    // links/RMultiParameterStore.cpp); entries beyond the list are never in use.
    bool IsMultiParameterInUse(int32_t k) override;
    void StoreMultiParameterSettings(int32_t k, const RStorer& storer) override;
    void StoreMultiParameterLinks(int32_t k, const RStorer& storer) override;
    void ResetMultiParameter(int32_t k) override;
    void RegisterMultiParameterDrivers() override;
    // Every multi-parameter's range parameters created or deleted as wanted; when any changed,
    // the host list is rebuilt. True then.
    bool RecreateParameters() override;
    // Every multi-parameter's links destroyed under its link lock (before a whole-state load).
    void ClearMultiParameterLinks();
    // Makes `count` multi-parameters owned by the plug-in, indexed 0..count - 1 in the
    // multi-parameter list (from PostCreateParameters unless the plug-in is a basic module).
    // More than 15 set kManyMultiParameters, 32 or more also kVeryManyMultiParameters.
    void CreateMultiParameters(int32_t count);
    // The owned multi-parameters, last first; each leaves the plug-in's lists as it goes.
    void DestroyMultiParameters();
    // Whether a link of a multi-parameter, a modulator or the parameter lock, or a MIDI
    // controller or note-controller mapping targets the host entry of `parameter`. Entries
    // outside the host list count for nothing; a busy link list (never waited for on the audio
    // thread) is asked after it is free. Hosts of other plug-ins ask those as well.
    virtual bool IsParameterLinked(const RParameter* parameter);
    // Every modulator's linked flags re-tested (RLFO::UpdateLinkedFlags).
    void UpdateModulatorLinkedFlags();

    // ---- Modulators (see modulators/RLFO.cpp)

    // Makes modulatorCount modulators (once; from PostCreateParameters unless the plug-in is a
    // basic module): each enters the block path, the host-list sources and the MIDI receivers;
    // those at or beyond modulatorLimit carry the version tag 90000.
    void CreateModulators();
    void DestroyModulators();
    // Whether some modulator is enabled and has a link; recomputed on every "Enabled" change,
    // link load and set-up. Never waits for a link lock (a busy list keeps its last count).
    void UpdateModulatorsActive();
    bool AreModulatorsActive() const { return modulatorsActive.load(std::memory_order_acquire); }
    int32_t GetModulatorCount() const { return static_cast<int32_t>(lfos.size()); }
    // Modulator k, or null outside the list.
    RLFO* GetModulator(int32_t k) const;
    bool HasEnabledModulatorLink(int32_t k) override;
    void StoreModulatorSettings(int32_t k, const RStorer& storer) override;
    void StoreModulatorLinks(int32_t k, const RStorer& storer) override;
    // A load without the modulator's element: back to a new modulator.
    void ResetModulator(int32_t k) override;
    // Every modulator's links destroyed (before a whole-state load).
    void ClearModulatorLinks();
    // Every modulator's link range parameters created or deleted as wanted; true when changed.
    bool RecreateModulatorParameters();
    // With an RAssignableEnvelopeList: every listed envelope's point entries created or deleted
    // as its exposure (assignable or "ACM") asks; true when any were.
    bool RecreateAssignableEnvelopeParameters();
    // "MaxLFOBlockSize", "Parallelization", "SampleAccurateEvents", "MIDIThru", "Sinc",
    // "SynchronizePhase".
    void StoreProcessingOptions(const RStorer& storer);
    // Channel mode (by name), surround layout, bypass behaviour, offline modulation block size,
    // gain compensation, limiter, audition, latency reporting, sleep, oversampling factors and
    // the main controllers, in that key order. Never throws; a failure ends it at that key.
    // A store writes and changes nothing.
    virtual void StoreGlobal(const RStorer& storer);
    // "SurroundChannelsEnable", "AmbisonicsOrder", "AmbisonicsCustomChannels", "SurroundVolume".
    void StoreSurroundSettings(const RStorer& storer);
    // "MC1".."MC16".
    void StoreMainControllers(const RStorer& storer);
    // The choice index of an oversampling factor: 0 below 2 and above 1024, else the smallest
    // listed factor at or above it.
    static int32_t OversamplingIndexOf(int32_t factor);

    // ---- Whole-state store and load (see RAudioPluginState.cpp)

    // The host's and the hosts' entry for the whole state. On a top-level plug-in both a store
    // and a load first take its whole-state lock, so that saves and loads on different threads
    // exclude each other. A load then takes the lock owner's processing, parameter and host-list
    // locks (waiting; the owner is the root with sharedLocks, and a hosted owner's come after the
    // root's pair), keeps host exchange suppressed, brackets the parameter locks, resets MIDI,
    // empties the undo history and notifies (OnStateLoaded, OnStateLoadedGUI) only the outermost
    // load of an initialised tree, after the locked values are back. Set-up runs when a load
    // ends, failed or not. A store takes no structure lock and changes nothing (not even the
    // replacement log). Never throws; warnings raised inside are shown after the locks are
    // released. A load first asks VerifyStateTree: a tree refused there is not loaded at all
    // (nothing changes, no set-up runs) and the reason is shown. A load returns false for a
    // refused tree and for one that stopped half-way; a store returns true.
    bool StoreLock(const RStorer& storer);
    // Raises an RException for a tree that a whole-state load could not take whole, before the
    // load changes anything: a part that is there but damaged, which the store routine would
    // otherwise read as absent and fill with defaults. The base takes every tree.
    virtual void VerifyStateTree(const RXmlElement& /*tree*/) {}
    // A hosted plug-in's state inside its host's: unless the tree's root asks for hosted presets
    // (kFlagRandomizing), the preset flag is cleared around it, so the hosted plug-in stores and
    // loads its whole instance state.
    void StoreLockHosted(const RStorer& storer);
    // After a whole-state load of an initialised tree: set-up, the GUI set-up at once, every
    // automatable value sent to the host (inside StoreLock the host hears the edits once the
    // load has given its locks back), and the host entries' values cached.
    void OnStateLoaded() override;
    // The plug-in that holds the locks of a whole-state load: the root with sharedLocks.
    RAudioPlugin* GetRootPlugin();
    // Frees every undo step.
    void ClearUndoHistory();
    // Set by hosts whose tree shares one set of structure locks; AttachChild passes it on.
    bool sharedLocks = false;
    // Rebuilds plugin's parameter set (RecreateParameters) under its root's processing and
    // parameter locks, with the root's host exchange suppressed (host writes stay away while the
    // list changes) and the before- and after-change events around it. With clearLog the root's
    // replacement log is emptied first and reported, forced, at the end. Editor or loading
    // thread; waits for the audio path's block.
    static void RecreateParametersLocked(RAudioPlugin* plugin, bool clearLog);
    virtual void RebuildParametersLocked() { RecreateParametersLocked(this, false); }
    // Run at once around a change of the plug-in's structure (a load that rebuilt the parameter
    // set); the editor and hosts subscribe.
    REvent<RModuleChangePayload> BeforeChangeEvent;
    REvent<RModuleChangePayload> AfterChangeEvent;
    // Whether the calling thread is inside a whole-state store or load of this plug-in
    // (StoreLock, or a store routine holding an RStateTransferMark on it). Asked per thread: a
    // save on a host's autosave thread says nothing about a RANDOM press in a block, and calls
    // that overlap on two threads never leave it set.
    bool InStateTransfer() const;
    // The lock whole-state stores and loads of this tree take (its root's), before any
    // structure lock: whoever must not meet a save or a load half-way (the A/B switch, a host
    // chunk call that does more than the save) takes it first too. Never on the audio thread.
    RCriticalSection& GetWholeStateLock() { return GetRootPlugin()->wholeStateLock; }
    // The log of the shared state in effect: one for the whole tree.
    RString& ParameterReplacementLog() override { return sharedState->parameterReplacementLog; }
    // While StoreLock runs on this plug-in or on one that hosts it.
    bool KeepsReplacementLog() const override;

    // ---- Parameter menu and replacement log (see RParameterMenu.cpp)

    // Appends "Default value" and, when the parameter has a help text or the index is outside
    // the host list, "Help".
    void BuildParameterMenuItems(int32_t index, std::vector<RParameterMenuItem>& items);
    // 1: the parameter back to its default, and with it every parameter its links drive (a
    // multi-parameter's targets); 4: its help page. Other commands do nothing.
    void ExecuteParameterMenuCommand(int32_t index, int32_t command, int32_t reserved);
    // The parameters that the links of `source` drive (the link targets of the multi-parameter
    // whose value it is), each once; none for a parameter without links.
    std::vector<RParameter*> CollectLinkTargets(const RParameter* source);
    // Builds, shows (through the presenter) and executes the menu. Returns true.
    bool ShowParameterMenu(int32_t index, void* parentControl);
    // Prepends text (when given) to the replacement log, shows it when forced (or the process
    // switch allows it), an editor is shown and the class asks for it, then empties it.
    static void ReportReplacementLog(RAudioPlugin* plugin, bool force, const RString* text);
    static constexpr uint16_t kShowsReplacementLog = 0x0100;  // settingsOptions bit

    virtual void InvalidateLatency() { latencyRecheck = -1; }
    // Asked first by the latency re-check (RecheckLatency) of a tree that does not play in real
    // time, on the owner's thread, and by SettleTreeLatency: after a hosted plug-in reported a
    // change of its latency, a host whose latency follows its children reads them again (the
    // core: under the tree's locks; a modular chain compiles) and publishes what it found. With
    // no such report it takes no lock. False (busy) skips this re-check; the next block asks
    // again.
    virtual bool PrepareLatencyCheck();
    // PrepareLatencyCheck's frame: with a hosted plug-in's change reported, `read` runs with the
    // root's processing lock, only tried (a set-up or load that holds it reads them itself), and
    // the tree's set-up locks held. False, the report kept, when that lock was busy; true at once
    // with none.
    bool ReadHostedLatencies(const std::function<void()>& read);
    // Passed up the hosting chain when a hosted plug-in's structure changed (a modular chain
    // was compiled; source is the plug-in that changed); nothing at the top level. A host
    // that must react overrides it. Called with the changed plug-in's locks held.
    virtual void NotifyParent(RAudioPlugin* source)
    {
        if (hostingPlugin)
            static_cast<RAudioPlugin*>(hostingPlugin)->NotifyParent(source);
    }
    // Comparison of the whole class name (GetName), or of the hosting plug-in's, with accents
    // folded and letter case counting; false without a host. Modules read them once, to choose a
    // parameter layout.
    bool IsNamed(const RString& text) const;
    bool IsParentNamed(const RString& text) const;
    // Latency-changed notification of a hosted plug-in; the host subscribes with AttachChild.
    REvent<REventPayload> LatencyChangedEvent;
    // The value-changed handler of the parameters a plug-in's latency follows (a look-ahead):
    // executes LatencyRecheckEvent delayed, so the latency is checked again a quarter of a second
    // after the last change, once the plug-in's reset has applied it. Any thread.
    void NotifyLatencyChanged(const RParameterEvent&);
    // Sets the built-in "Bypass" switch; true when it changed.
    virtual bool SetBypass(bool on);
    // A host's bypass point at a host-rate offset into the coming block: the switch takes the
    // value now, the crossfade starts at the offset (points of one block in offset order, each at
    // its own). Audio thread, before the block; true when it changed.
    bool SetBypass(bool on, int32_t offset);
    // A multi-parameter that a value applied inside the block set moving: it runs from the
    // coming sub-block on, in sub-blocks no longer than the modulation step. Audio thread.
    void NoteMultiParameterMoving();
    // From the start of a set-up (and before the first, and from a host's stop: AwaitFirstBlock)
    // until the first block after it has taken the host's writes, silent or not: a value written
    // meanwhile is one the set-up could have started from, and the first block starts from it as
    // from a value loaded before the set-up (a multi-parameter settles at it, a parameter it drives
    // takes it without a ramp, a trigger's value is held as a state's is, no press: a host
    // restoring its values after a load draws nothing). Any thread.
    bool IsAwaitingFirstBlock() const { return awaitingFirstBlock.load(std::memory_order_acquire); }
    // The host stops the plug-in for a set-up (VST 2 switches the effect off, VST 3 deactivates
    // it): the wait opens now, so that what it writes until the first block is taken as the set-up
    // takes it (a trigger's press held), whether or not a set-up runs before the block. Any thread.
    void AwaitFirstBlock() { awaitingFirstBlock.store(true, std::memory_order_release); }
    std::atomic<bool> awaitingFirstBlock{true};
    // The user's switch in the editor: SetBypass, and a change goes to the host as an edit of
    // its bypass parameter (the host's own bypass then follows). True when it changed.
    bool SetBypassFromGUI(bool on);
    // The factor of the normal choice, or of the larger of both choices while rendering offline.
    virtual void UpdateOversamplingFactor();
    // Raises the count to the plug-in's minimum channel count and returns it.
    virtual int32_t AdjustChannelCount(int32_t* count);
    // Sub-block size limit by channel count: 128 from 32 channels, 256 from 16, 512 from 8.
    virtual void UpdateMaxBlockSize();
    // Takes the processing and parameter locks and runs Setup_Locked for the current host rate,
    // channel count and oversampling factor.
    virtual void Setup();
    // The ceiling level when the ceiling option is on, else -1 (no clamp).
    virtual double GetOutputCeiling() { return (moduleOptions & kHasOutputCeiling) ? outputCeiling : -1.0; }
    virtual float GetInputGainFactor() { return 1.0f; }
    virtual float GetOutputGainFactor() { return 1.0f; }
    virtual int32_t GetSilenceTailLength() { return 0; }
    virtual bool IsStateSilent() { return true; }
    // Samples to keep processing after two seconds of silence before sleeping.
    // (GetSilenceTailLength and IsStateSilent above are the sleep test's questions.)

    // ---- Module hosting (the hosts are RAudioPluginWithFX and its subclasses)

    // External per-voice processing state: the size in bytes; with memory, the state is built
    // there. 0: the plug-in keeps no external state (its host gives it a minimal head).
    virtual int32_t CreateProcessState(void* /*memory*/) { return 0; }
    // The alignment in bytes (a power of two) that CreateProcessState needs of its memory: the
    // alignof of the state it builds. A host lays each sub-state out at its own alignment and asks
    // for the largest of them; whoever allocates a state's memory honours it.
    virtual int32_t GetProcessStateAlignment() { return alignof(void*); }
    // Readies a state for a voice; false when the state is stale or cannot be used now.
    virtual bool UpdateProcessState(void* /*voice*/, RProcessState* /*state*/) { return true; }
    // Once per block before a host runs its external states: what every state of the block
    // shares (a pending reset, per-block ramps). Audio thread.
    virtual void PrepareProcessState() {}
    // Calls a host passes down its tree without giving them a meaning of their own.
    virtual void HostNotification(int64_t /*argument*/) {}
    // A one-argument notification along a chain of modules: the module list passes it to every
    // module, the modular plug-in to the plug-ins of its compiled chain. Nothing in the base.
    virtual void ChainNotification(int64_t /*argument*/) {}
    virtual int64_t HostCount(int64_t /*a*/, int64_t /*b*/) { return 0; }
    virtual void HostSignal() {}
    // A module's gain-reduction (linear gains, 1 = none) or level-detector signal for the meters
    // of the slot that hosts it: passed to the host with the module as source.
    virtual void FeedGainReduction(RAudioPlugin* source, float** gains, int32_t samples, int32_t channels)
    {
        if (hostingPlugin)
            static_cast<RAudioPlugin*>(hostingPlugin)->FeedGainReduction(source, gains, samples, channels);
    }
    virtual void FeedLevelDetector(RAudioPlugin* source, float** levels, int32_t samples, int32_t channels)
    {
        if (hostingPlugin)
            static_cast<RAudioPlugin*>(hostingPlugin)->FeedLevelDetector(source, levels, samples, channels);
    }
    // Meter curves: per channel a buffer of per-sample gains (1.0 = no change) that a plug-in
    // passes up to the plug-in hosting it. FeedMeters receives a source's curves: the base copies
    // them into its own (1.0 where the source has none; nothing at all when a curve holds fewer
    // than samples values) and passes its own on to its parent. FinishMeters runs at the end of
    // every sub-block while a parent exists, meterMode is nonzero and meterLock is free (tried,
    // never waited for); the base does nothing there. Audio thread.
    virtual void FeedMeters(RAudioPlugin* source, float* const* curves, int32_t samples, int32_t channels);
    // A module's processed output for the level meters of the plug-ins above it (slot 100): the
    // base passes the block to its parent while it holds its own meterLock (the GUI lock), tried
    // and never waited for; while the editor is built or destroyed the block is dropped.
    // Audio thread; allocates nothing.
    virtual void FeedLevelMeters(RAudioPlugin* source, float* const* outputs, int32_t samples, int32_t channels);
    virtual void FinishMeters(int32_t /*channels*/, int32_t /*samples*/) {}
    // Gives every metered channel a curve of capacity samples, all 1.0 (set-up: allocates).
    void SetupMeterCurves(int32_t capacity);
    // The smaller of the effective channel count and the meter channel limit.
    int32_t GetMeteredChannelCount() const { return std::min(effectiveChannelCount, meterChannelLimit); }
    std::vector<float*> meterCurves;          // one entry per curve channel; an entry may be null
    std::vector<int32_t> meterCurveCapacity;  // samples each curve holds
    std::vector<float> meterCurveStorage;
    int32_t meterChannelLimit = 2;
    uint8_t meterMode = 0;  // nonzero: the plug-in meters
    RCriticalSection meterLock;
    int32_t indexInHost = -1;  // the slot index in the host, refreshed by the host's every set-up
    bool passive = false;      // a passive plug-in lists no slot meters and counts as inactive
    // A basic module creates, stores and loads no multi-parameters, modulators, controllers,
    // arpeggiator or lock of its own, and its settings hold no "Version". The one flag for it:
    // the catalogue factories, the multiband bands and masters and the built-in modular
    // plug-ins set it; the multiband plug-in clears its own before creating its parameters.
    bool basicModule = false;
    static constexpr uint8_t kHasGainReductionMeter = 0x01;  // meterFlags bit
    static constexpr uint8_t kHasLevelDetectorMeter = 0x02;  // meterFlags bit
    uint8_t meterFlags = 0;

    // ---- Set-up (see RAudioPluginSetup.cpp)

    // Stores the choice index of a factor into "Oversampling (normal)": 0 below 2 and above 1024,
    // else the smallest listed factor at or above it.
    void SetOversamplingFactor(int32_t factor);
    // Creates the oversampler on first use (factor 2 or more) and, when asked, configures it for
    // the host rate, factor and quality and sizes its per-channel stages.
    void UpdateOversampler(bool reinitialise);
    // GetLatency at the internal rate divided by the factor, plus the oversampler's delay. Reads
    // what set-up and the block path write: only under the processing lock (or in the block).
    int32_t GetLatencyAtHostRate();
    // The latency the host is told (0 while latency reporting is off), as the last set-up or
    // chain compile published it. Any thread, no lock.
    int32_t GetReportedLatency() const { return toldLatency.load(std::memory_order_acquire); }
    // Computes the host latency and publishes it for the threads that must not take the
    // processing lock to read it (the owner's-thread timer and re-check, the bindings' latency
    // queries and reports). The caller holds this plug-in's processing lock: the end of every
    // set-up and of every chain compile, and the processing reset of a module whose latency
    // follows its parameters (on the audio thread). A hosted plug-in whose latency changed
    // executes LatencyChangedEvent, which its host hears (AttachChild, a list's slot).
    void PublishLatency();
    // A hosted plug-in's latency changed: this host's own follows at its next latency re-check
    // (PrepareLatencyCheck), due a quarter of a second ahead when told inside a block (a
    // parameter may still be moving), else at the next block, or sooner when the tree settles its
    // latencies (SettleTreeLatency), for which the root is marked. Atomics only: any thread.
    void NoteHostedLatencyChange();
    // Makes now, from the deepest level up, the re-reads that hosted plug-ins' latency changes
    // made due in this plug-in's tree: each host reads its hosted plug-ins again and sizes its
    // delay lines for what it publishes, so the root publishes the latency of the chain its
    // blocks run from now on, and asks its host interface for the report (which the owner's
    // thread makes, as for any latency the root publishes). Nothing when none is due, or when the
    // root's processing lock is busy (it stays due). It takes the tree's locks and may allocate:
    // for a thread that may wait and is not inside a block's processing (a host's thread or a
    // worker that changed the tree under its locks, an offline block before and after its audio).
    void SettleTreeLatency();
    // SettleTreeLatency's walk, the tree's locks held: the hosted plug-ins first (module hosts
    // override it to walk theirs), then this plug-in's own re-read when a change is due.
    virtual void SettleHostedLatencies();
    // -1 for none; else the tail at the host rate plus the oversampler's tail.
    int32_t GetTailSizeAtHostRate();
    // Sizes the latency-compensation delay lines and the gain compensation from GetLatency.
    void SetupLatencyCompensation();

    // ---- Work prepared while the tree plays (see RAudioPluginSetup.cpp)
    //
    // While the host plays in real time, what a switch of modules changes (a module set up, a
    // host's chain, and every chain and delay line above it that the latency moves) is made by
    // the slots' jobs off the locks the blocks take, and the root's next block takes all of it in
    // at once, before its audio, moving pointers (TakePreparedTree): the combination that was
    // playing plays until then, and the latency the root publishes after that block is the one
    // of the chain the block ran.

    // GetLatency as it will be once the tree has taken in what its jobs prepared: what a host's
    // preparation found (comingLatency), else the last one published. Atomics only: any thread.
    int32_t GetComingLatency() const
    {
        const int32_t coming = comingLatency.load(std::memory_order_acquire);
        return coming >= 0 ? coming : publishedInternalLatency.load(std::memory_order_acquire);
    }
    // The same at the host rate, with the factor and the oversampler's delay PublishLatency found.
    int32_t GetComingLatencyAtHostRate() const;
    // Set by a host's preparation (under its preparation lock: a chain's latency, a list's sum of
    // its modules' coming ones), -1 again once the tree took the work in or a set-up or compile
    // made it moot.
    std::atomic<int32_t> comingLatency{-1};
    // A job of a slot below this plug-in prepared work for the tree: the hosts above it, each
    // under its preparation lock, prepare again for the latencies their plug-ins will have,
    // from this one up while a latency moves (or a host holds work prepared for an earlier
    // one), and the root is told that work waits for it. False when job was cancelled on the
    // way. Worker.
    bool PrepareHostsAbove(const RJob& job);
    // A host's share of that: what it runs made again for its plug-ins' coming latencies, under
    // its preparation lock; false when job was cancelled while it waited for the lock. Nothing
    // but true for a plug-in that hosts no slots.
    virtual bool PrepareForHosted(const RJob& /*job*/) { return true; }
    // Whether this host holds work prepared and not taken in, made for the latencies its
    // plug-ins were to have then. Any thread.
    bool HasPreparedLevel() const { return comingLatency.load(std::memory_order_acquire) >= 0; }
    // Whether a job of a slot below this plug-in, or the root's latency job, has work in hand
    // (queued, running, or handed over and not queued yet). A snapshot; the audio thread may ask
    // it.
    virtual bool IsPreparing() const;
    // The root's block, its locks held, before its audio: when the jobs said work waits, none is
    // still working and no value waits to be sent again into a module they prepared, every host
    // of the tree takes in what was prepared for it, the deepest first (TakePreparedWork). A host
    // that goes on switching for half a second of blocks has what is ready join all the same.
    // Allocates and frees nothing.
    void TakePreparedTree(int32_t samples);
    // A plug-in's share of that: its hosted plug-ins' first (a module host's, a multiband
    // module's bands), then its own: in the base, the delay lines prepared for it
    // (TakePreparedCompensation).
    virtual void TakePreparedWork();
    // Raised on the root by a job whose work waits for the root's block; taken by that block.
    std::atomic<bool> treeWorkDue{false};
    // Raised on the root by a link whose value a module being prepared could not take (it is
    // sent again at a later block, and may switch more): the root's next block that would take
    // the work in waits one more block for it.
    std::atomic<bool> treeValuesHeld{false};
    // Raised on the root by every hand-over of work to a slot's job in its tree.
    std::atomic<uint32_t> treeHandOvers{0};
    // The root's blocks that waited for the jobs with work due and met new hand-overs: their
    // samples, and the hand-overs counted at the last of them. Audio thread.
    int32_t treeWorkWaited = 0;
    uint32_t treeHandOversSeen = 0;
    // What of the plug-in's layout the compensation lines are sized for.
    struct RCompensationLayout {
        int32_t inputBuses = 0, outputBuses = 0, channels = 0, processed = 0, modeLimit = 0, mode = 0, enabled = 0;
        bool audition = false;
        bool operator==(const RCompensationLayout&) const = default;
    };
    RCompensationLayout GetCompensationLayout() const;
    // What SetupLatencyCompensation sizes, made apart from the plug-in's own lines (a worker's,
    // for the latency the plug-in will have) and swapped in by a block (TakeCompensationLines).
    struct RCompensationLines {
        std::vector<std::unique_ptr<RDelayLine>> unprocessed, dry, channelMode, audition;
        int32_t internalLatency = 0;
        int32_t hostLatency = 0;
        RCompensationLayout layout;
    };
    // Sizes lines for the latencies as SetupLatencyCompensation would, from the layout set-up
    // left (which no job runs across). Allocates: never the audio thread.
    void MakeCompensationLines(RCompensationLines& lines, int32_t internalLatency, int32_t hostLatency) const;
    // Swaps the plug-in's lines with lines (the old ones are left there for the caller to free
    // off the audio thread). Under the processing lock; allocates nothing.
    void TakeCompensationLines(RCompensationLines& lines);
    // The plug-in's lines for the latency it will have once the tree takes in what its jobs
    // prepared (GetComingLatency), made apart from those it runs when they are for another one
    // (lines made before for a latency it no longer goes to are let go), for the root's block to
    // take in (TakePreparedCompensation). Worker, by whoever prepares the plug-in's level: the
    // caller holds what keeps its layout still (its host's preparation lock, or its own for a
    // host). Allocates.
    void PrepareCompensation();
    // The root's block: the lines PrepareCompensation made become the plug-in's, unless its
    // layout changed since (a chain taken in gave it other bus counts): those go unused, and a
    // re-check is due at its next block. Allocates and frees nothing.
    void TakePreparedCompensation();
    // GetLatency, the oversampling factor and the oversampler's delay at the host rate as
    // PublishLatency last found them, for the threads that compute coming latencies.
    std::atomic<int32_t> publishedInternalLatency{0};
    std::atomic<int32_t> publishedFactor{1};
    std::atomic<int32_t> publishedOversamplerDelay{0};

    // ---- The latency re-check while the tree plays (see RAudioPluginSetup.cpp)
    //
    // A re-check that finds a latency moved while the root plays in real time (a module's own
    // value moved its look-ahead, or a hosted plug-in's latency moved its host's) takes no lock
    // the blocks take: the root's latency job makes what the new latencies need off those locks,
    // each host under its preparation lock (every chain and sum a hosted plug-in's latency moves,
    // every plug-in's bypass delay lines), and the root's next block takes it in with what the
    // slots' jobs prepared (TakePreparedTree). The latency the root answers changes with that
    // block; the host hears of it at the timer's next tick.

    // The re-check's hand-over (any plug-in of the tree, on the owner's thread): the root's job
    // is queued by the root's next block, after that block took in what waited for it. Atomics
    // only.
    void HandLatencyWorkToJob();
    // The job's walk, on a worker: what the latencies of this plug-in's tree need, the hosted
    // plug-ins first. The base prepares the plug-in's own lines (PrepareCompensation); one whose
    // latency follows plug-ins it hosts outside slots (a multiband module's bands), after one of
    // theirs moved, has its next block read them again (latencyReadDue) and leaves its lines to
    // the re-check that follows. False when job was cancelled.
    virtual bool PrepareLatencyWork(const RJob& job);
    // No latency job of this plug-in's tree (its root's) runs or is asked for afterwards: every
    // set-up, load and teardown asks it before it changes what the job reads. It waits for a
    // running job (which never waits for a lock it could hold), except inside a real-time block,
    // where it only cancels it.
    void StopLatencyJob();
    // Asked for by a re-check and not queued yet (the root's).
    std::atomic<bool> latencyJobPending{false};
    // Set by the latency job: the plug-in's next block reads its hosted plug-ins' latencies again
    // (PublishLatency, its processing lock held).
    std::atomic<bool> latencyReadDue{false};
    // The internal latency the plug-in's own lines are sized for (the host latency's twin,
    // compensatedLatency), for the threads that prepare lines.
    std::atomic<int32_t> compensatedInternalLatency{0};
    // Makes this plug-in the host of child: shared state and context, hosted flag (the child
    // records no undo of its own), one input bus unless this host has kSeveralInputs, channel
    // mode "Surround", InitializePlugin, the events (before-change, after-change while this
    // host's refreshes are not deferred, block size, settings loaded, latency changes only with
    // forwardLatency) and, with kMIDIForward, the child's MIDI part in this one's receiver list.
    void AttachChild(RAudioPlugin* child, bool forwardLatency);
    // Hosting options (set by hosting classes' constructors).
    static constexpr uint8_t kMIDIForward = 0x08;    // children receive this plug-in's MIDI
    static constexpr uint8_t kSeveralInputs = 0x10;  // children keep more than one input bus
    uint8_t hostingOptions = 0;
    // Hands the host's internal rate, stride and channel count to a child.
    void CopySetupToChild(RAudioPlugin* child, bool runSetup);
    // For a caller that holds no lock (the owner's thread, while the host may play): Setup (which
    // publishes the latency, and tells a hosted plug-in's host of a change) and InvalidateLatency
    // under the root's and then this plug-in's processing and parameter locks, then the latency
    // reported with the locks given back, and a latency check requested.
    void UpdateLatencyUnlocked();
    // The full update, for callers whose change needs a set-up (a preset load that resets the
    // plug-in, an oversampling change): under the same locks Setup, InvalidateLatency; then the
    // latency reported with the locks given back.
    void UpdateLatency() override;
    // The latency re-check, on the owner's thread (the block path posts it when the re-check
    // counter runs out). Unless forced it acts only when a hosted plug-in reported a change or
    // the published latency differs from the one the bypass path's delay lines were sized for.
    // While the root plays in real time, with reinitialise, the root's latency job prepares the
    // work (HandLatencyWorkToJob) and the host is told once the root's block took it in.
    // Otherwise (offline, not playing) the hosts read their plug-ins again and the delay lines
    // are sized under the tree's locks, and the host is told. An unchanged latency costs
    // nothing: no lock, no report. False when PrepareLatencyCheck found the structure busy
    // (nothing changed; try again).
    bool RecheckLatency(bool reinitialise, bool force);
    // The latency event's work: RecheckLatency, and on a busy structure another try at the next
    // block.
    void RunLatencyRecheck() override;
    // Reports the published latency to the host interface (0 while latency reporting is off).
    void TellHostLatency();

    // ---- Offline rendering (see RAudioPluginProcessing.cpp)

    // What the host says of the blocks it gives this top-level plug-in: rendering offline (no
    // deadline) or in real time. Any thread; a host adapter says it at set-up and, for hosts that
    // say it per block, before each block. Until an adapter has said either, the offline bit is
    // what set-up made it. The block entry brings the bit in line under the processing lock: to
    // offline it sets the tree up in the block, as a host's offline set-up would; back to real
    // time only the bits change (a hosted plug-in's at its own block, from its host's), and a
    // set-up that the oversampling factor needs is left to the owner's thread.
    void SetHostOffline(bool offline) { hostOfflineMode.store(offline ? 1 : 0, std::memory_order_release); }
    // The host said it plays in real time, and a block ran within the last second: a change made
    // outside the blocks meets them running. Any thread.
    bool PlaysInRealTime() const;
    // The host said it renders offline. Any thread.
    bool RendersOffline() const { return hostOfflineMode.load(std::memory_order_acquire) > 0; }
    // Sets or clears the offline bit (bit 0 of processingFlags) and tells whether the
    // oversampling factor would change with it, which only a set-up may do: until then the
    // factor stays what it was. Processing lock held.
    bool SwitchOfflineBit(bool offline);

    // ---- The block path (see RAudioPluginProcessing.cpp). Audio thread.

    // The plug-in's block entry: the processing lock, only tried in real time (when busy, each
    // output entry gets the input entry at its index, or silence; nothing of the plug-in is read
    // before the lock is held) and waited for while the host renders offline (a hosted plug-in:
    // while its root does, whose locks the thread holds); the offline bit
    // brought in line with the host's; sleep test, the host block, the output clamp, the silence
    // check and the latency re-check count-down. Blocks longer than the set-up's maximum block
    // size run in pieces.
    // The arrays hold the plug-in's whole layout: GetInputBusCount() x channelStride input and
    // GetOutputBusCount() x channelStride output entries (null entries are allowed).
    void ProcessBlock(float** inputs, float** outputs, int32_t samples, const RHostTransport* hostTransport);
    // The same for arrays that may be shorter than that layout (a side-chain module handed only
    // its main bus): inputSlots and outputSlots say how many entries each array holds. Entries
    // the arrays lack read silence (inputs) or are written to a discarded block (outputs), so
    // the plug-in never reads past them. Allocates nothing.
    void ProcessBlock(float** inputs, int32_t inputSlots, float** outputs, int32_t outputSlots, int32_t samples,
                      const RHostTransport* hostTransport);
    // One block at the host rate; processing and parameter locks held.
    void ProcessHostBlock(float** inputs, float** outputs, int32_t samples, const RHostTransport* hostTransport);
    // One block at the internal rate: channel modes, events and limits split it into sub-blocks.
    void ProcessSubBlocks(float** inputs, float** outputs, int32_t samples);
    // One sub-block: prepare (modulators, multi-parameters), a pending reset, the DSP, finish.
    void ProcessAudio(float** inputs, float** outputs, int32_t samples);
    // Dispatches the events due now and returns the length of the sub-block that may follow.
    int32_t HandOverEvents(int32_t limit, bool capByScheduledChanges);
    // Per-block modulation activity and the sub-block limits.
    virtual void PrepareModulation(int32_t samples);
    // The plug-in's transport from its host's (the host adapter's, or the hosting plug-in's
    // TransportOfHosted): the beat of what the plug-in's processing outputs, after the host's
    // latency compensation.
    void UpdateTransport(const RHostTransport* hostTransport);
    // Host-rate samples by which what the processing outputs reaches the plug-in's output later:
    // the oversampler's way down.
    double OversamplerDelayAfterProcessing() const;
    // The transport to give a hosted plug-in whose output reaches this plug-in's output
    // latencyAfter samples (at the internal rate) later, through what follows it: this one's
    // with the song position that much further on (the bar start with it). This one's own, when
    // nothing follows; else `later`, filled. Allocates nothing.
    const RHostTransport* TransportOfHosted(int32_t latencyAfter, RHostTransport& later) const;
    // Queues a MIDI event at a host-rate position of the current block. The list holds at most
    // kMaxEvents; when full, a note-off displaces the newest other event and any other event is
    // dropped, so a full list never leaves a note hanging.
    void ScheduleMIDIEvent(int32_t position, const uint8_t* message);
    int32_t GetPendingEventCount() const { return eventCount; }

    // The plug-in's DSP for one sub-block at the internal rate; effectiveChannelCount channels.
    // The base copies inputs to outputs (silence without inputs).
    virtual void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples);
    void ProcessReset() override {}
    // Editor-update request: set on the audio thread when what an editor shows follows a change
    // (a module's merge law); ProcessUpdate, run on the editor side, clears it and asks an open
    // editor to update its contents (ForwardToEditor with zeros).
    void RequestEditorUpdate() { editorUpdateRequested.store(true, std::memory_order_release); }
    bool IsEditorUpdateRequested() const { return editorUpdateRequested.load(std::memory_order_acquire); }
    virtual void ProcessUpdate();
    // Whether an editor of this plug-in is open and shown: the editor sets it while its window is
    // visible. Editor-time work (ProcessUpdate of the multiband plug-in, wanted analyzers) runs
    // only then.
    bool ProcessUpdateIfGUI() const { return editorShown.load(std::memory_order_acquire); }
    void SetEditorShown(bool shown) { editorShown.store(shown, std::memory_order_release); }
    // The channel that a limit-1 channel mode leaves unprocessed, after its dry pass.
    virtual void ProcessBypassed(float* /*channel*/, int32_t /*samples*/, int32_t /*channelIndex*/) {}

    // ---- Bypass, sleep and the hosted entry (see RAudioPluginBypass.cpp). Audio thread.

    // Pass-through and the 1/20 s bypass crossfade, against the latency-aligned dry lines when
    // useDryLines is set.
    void ProcessBypassMix(float** inputs, float** outputs, int32_t samples, bool useDryLines);
    // After a processed block: true when the plug-in sleeps (or keeps sleeping).
    bool CheckSilence(float** inputs, float** outputs, int32_t samples);
    // Re-arms sleeping from the class permission; wakes the plug-in when that forbids it.
    virtual void ResetSilenceState();
    // Wakes the plug-in and every plug-in above it.
    void WakeUpChain();
    void WakeUp();
    bool IsSleepTestEnabled() const;
    bool IsSleeping() const { return asleep != 0; }
    // A block that sleep on silence skipped, passed to a hosted plug-in as its host's block
    // reaches it: its processing lock, then the host's transport, then PassSkippedBlock.
    // `samples` at this plug-in's host rate.
    void SkipBlock(const RHostTransport* hostTransport, int32_t samples);
    // ProcessSkippedBlock under the parameter lock, inside a pass of the phase-synchronisation
    // slots and after a pending reset and the automatic gain control's skip, as a processed block
    // runs them. Offline a busy lock is waited for; in real time it loses the block (SkipBlock's
    // processing lock too), as a played block passes through then.
    void PassSkippedBlock(int32_t samples, bool offline);
    // What a skipped block is to the plug-in: `samples` at the internal rate that nothing
    // processed. A plug-in that keeps time counts them as it counts processed ones (its clocks,
    // sweeps, draws and smoothers as over the same samples of silence), so that a render does
    // not depend on how much of a silence was skipped; the module list, the modular plug-in and
    // the multiband engine pass the block to the plug-ins they run. Nothing in the base.
    virtual void ProcessSkippedBlock(int32_t /*samples*/) {}
    // A host runs a hosted plug-in with an external processing state through this entry: silence
    // and 0 when the processing lock is busy, 0 when the hosted call fails.
    int32_t ProcessBasicPluginStateLocked(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                          bool countUse);
    virtual int32_t ProcessBasicPluginState(void* /*a1*/, void* /*a2*/, void* /*a3*/, float** /*outputs*/,
                                            int32_t /*samples*/, bool /*countUse*/)
    {
        return 0;
    }

    // ---- Module audio helpers (see RModuleAudioHelpers.cpp). Audio thread; each works on the
    // plug-in's effective channels, allocates nothing and takes no lock.

    // output = input x 10^(dB / 20) x extraGain on min(channelLimit, effective) channels; a unity
    // gain copies (or leaves in-place buffers alone).
    static void ApplyGainParameterBand(RAudioPlugin& plugin, const RBandValue& decibels, float** inputs,
                                       float** outputs, int32_t samples, float extraGain, int32_t channelLimit);
    // Gain = value squared; accumulate adds to the outputs.
    static void ApplyVolumeParameterBand(RAudioPlugin& plugin, const RBandValue& volume, float** inputs,
                                         float** outputs, int32_t samples, bool accumulate);
    // Stereo pan p in -1..1 moving the far side into the near one, with the level at full pan set by
    // the law L in dB (6 dB keeps the sum): scale 1 + (10^((L - 6) / 20) - 1)|p|. Not stereo: passes.
    static void ApplyPanoramaLawBand(RAudioPlugin& plugin, const RBandValue& pan, const RBandValue& law,
                                     float** inputs, float** outputs, int32_t samples, bool accumulate);
    // Volume (squared) and pan together; not stereo: the volume alone.
    static void ApplyVolumePanoramaBand(RAudioPlugin& plugin, const RBandValue& volume, const RBandValue& pan,
                                        float** inputs, float** outputs, int32_t samples, bool accumulate);
    // Side scaled by 1 + w with a loudness compensation of 0.55 w^2 - 4.85 w dB (w >= 0) or -2.3 w dB
    // (w < 0), in place on channels 0 and 1. Per-sample values are read every 16 samples.
    static void ApplyStereoWideningBand(RAudioPlugin& plugin, const RBandValue& widening, float** buffers,
                                        int32_t samples);
    // wet := dry + (wet - dry) a, or with equal power wet sin(a pi/2) + dry cos(a pi/2).
    static void MixDryWetBand(RAudioPlugin& plugin, const RBandValue& amount, float** dry, float** wet,
                              int32_t samples, bool equalPower);

    // Meters written by processing (value held in the meter's range, applied, and posted to the
    // editor): a linear fall of forty units per second, a one-second exponential decay, and a
    // gain-reduction meter in dB that decays towards 0 dB and jumps to deeper reduction at once.
    void SetMeterValue(RRealParameter& meter, double peak, int32_t samples);
    void SetMeterValueDecay(RRealParameter& meter, double peak, int32_t samples);
    void SetReductionMeterValue(RRealParameter& meter, double gain, int32_t samples);
    // The dry/wet mix by the amount parameter's applied value; a change since the last block
    // ramps the weights from the old amount over this block (the last sample one step short of
    // the new amount). The result replaces the wet buffers.
    void MixDryWet(RRealParameter& amount, float** dry, float** wet, int32_t samples, bool equalPower);

    // Channel chores on effectiveChannelCount channels. CopyInputsToOutputs skips channels
    // whose input and output are one buffer.
    void CopyInputsToOutputs(float** inputs, float** outputs, int32_t samples);
    void ClearChannels(float** buffers, int32_t samples);
    void ScaleChannels(float** buffers, int32_t samples, float gain);

    // A gain parameter's ramp over this block (GetRamp with rampArgument), in place. Unity gain
    // leaves the samples untouched; the power form raises both ends of the ramp to exponent.
    void ApplyGainRamp(RRealParameter& gain, float** buffers, int32_t samples, double rampArgument);
    void ApplyGainRampPower(RRealParameter& gain, float** buffers, int32_t samples, double rampArgument,
                            double exponent);
    // The ramp from input i to output i on every channel, or from one buffer to another; with
    // accumulate the result is added to the destination.
    void ApplyGainRampCopy(RRealParameter& gain, float** inputs, float** outputs, int32_t samples,
                           double rampArgument, bool accumulate);
    void ApplyGainRampToBuffer(RRealParameter& gain, const float* source, float* destination, int32_t samples,
                               double rampArgument, bool accumulate);
    static void ApplyGainRampKernel(const float* source, float* destination, int32_t samples, double start,
                                    double step, bool accumulate);

    // Stereo pan by a parameter in -1 (left) .. 1 (right). A change since the last block ramps
    // from the old pan, the ramp's end held inside -1..1. The law form sets the level at full
    // pan by the law parameter in dB (6 dB keeps the sum). ApplyGainAndPan adds panOffset to
    // the pan and runs the gain ramp with it; with other than two channels it is the gain alone.
    void ApplyPan(RRealParameter& pan, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int32_t samples, bool accumulate);
    void ApplyPanWithLaw(RRealParameter& pan, RRealParameter& law, const float* inLeft, const float* inRight,
                         float* outLeft, float* outRight, int32_t samples, bool accumulate);
    void ApplyGainAndPan(RRealParameter& gain, RRealParameter& pan, float** inputs, float** outputs,
                         int32_t samples, double rampArgument, double panOffset, bool accumulate);
    // The width parameter holds width - 1 (0: unchanged); channels 0 and 1 in place.
    void ApplyStereoWidth(RRealParameter& width, float** buffers, int32_t samples, bool normalize);
    // Blend amount b in 0..2: 0 only the second signal, 1 both at full level, 2 only the first;
    // the result replaces the second buffers. Equal power scales both to 0.70710677 at 1.
    void MixBlend(RRealParameter& blend, float** first, float** second, int32_t samples, bool equalPower);

    // ---- Phase synchronisation (see RAudioPluginPhaseSync.cpp). Audio thread.

    // A modulator of a phase group (slot = group - 1): publishes its phase and rate in the slot or
    // adopts the slot's; true when it adopted a different rate. Slots outside 0..3 do nothing.
    static bool SyncModulatorPhase(RPluginSharedState* shared, int32_t slot, double* phase, double* rate,
                                   int32_t samples);
    // A module's own LFO: slot 0 while the tree synchronises every module, else the plug-in's
    // synchronizePhaseIndex (nothing when negative). An adopted rate is shown in rateParameter.
    bool SyncModulePhase(double* phase, double* rate, int32_t samples, RRealParameter* rateParameter);
    int32_t synchronizePhaseIndex = -1;

    // ---- Parameter writes and the automation schedule (see RAudioPluginAutomation.cpp)

    // A host adapter writes a parameter. offset: the sample offset in the coming block, or
    // RAutomationSchedule::kAtBlockEnd (INT_MAX) when the host gives none. Tries the host-list
    // and processing locks without waiting; when either is busy the value goes to the
    // parameter's mailbox and is applied at the start of the next block, never lost.
    void SetParameterFromHost(int32_t offset, int32_t index, double value);
    // A host's write handed to the next block instead of applied here: a binding's write from a
    // host thread while the blocks play in real time, which must not hold the locks that the
    // block only tries (the block would play its input). The block applies it in its path with
    // the block's ways (a module switch goes to a worker), as a value of its own host call; the
    // several writes of one parameter before it as the newest, and a trigger pressed and let go
    // of again as pressed. A state load drops it as older than the state; a save applies it
    // first. Any thread, lock-free, no allocation. False for an index outside the host list of
    // the last set-up: the caller then applies the value itself.
    bool PostParameterFromHost(int32_t index, double value) { return automation.Post(index, value); }
    // The writes that wait for a block applied now, under the tree's locks (waited for), as a
    // block applies them: before a save, and when a host switches the plug-in off, which stops
    // the blocks that would have taken them. Not on the audio thread.
    void TakePostedParameters();
    // A host's value that its binding does not apply, taken as the echo of a report of the
    // plug-in's own (one that arrives while a report goes out): what the host holds from now on,
    // which a trigger's next press is measured from. Any thread, the audio thread included; the
    // host list is only tried.
    void NoteHostHolds(int32_t index, double value);
    // An editor or MIDI-control write: scheduled editorDelay samples ahead while audio ran in the
    // last 1025 ms, else any pending automation of the parameter is cancelled and the value applied.
    void SetParameterFromGUI(int32_t index, double value);
    // Applies at once (offset <= 0, sample-accurate events off, or asleep) or schedules; a host's
    // point (hostPoint) on a resting parameter is heard from its offset (RAutomationSchedule).
    void SetParameterEdited(int32_t offset, int32_t index, double value, bool hostPoint = false);
    void CancelScheduledAutomation(int32_t index);
    // Requests that the next block applies every pending breakpoint's final value at once.
    void RequestAutomationFlush() { automationFlushPending = true; }
    const RAutomationSchedule& GetAutomationSchedule() const { return automation; }
    // The editor's scheduling delay: 20 ms at the internal rate, set by set-up.
    int32_t GetEditorDelay() const { return editorDelay; }

    // ---- Parameter changes towards the host (see RAudioPluginUndo.cpp)

    // A listed parameter moved (index in the host list, normalized value): a change of at least
    // 1e-8 from the last report is sent to the host (automatable entries only) and recorded for
    // undo, unless host exchange is suppressed; the parameter-changed event fires in every case.
    // Called inside a block (MIDI learn, modulation) it touches neither the host, the history nor
    // the editor there: the change is posted to the editor thread without waiting, and a post
    // that meets a busy event lock leaves the last report as it was, so the next change reports.
    virtual void ParameterChanged(int32_t index, double value);
    // Fires the parameter-changed event at once.
    virtual void DoviParameterChanged(int32_t index, double value);
    // The gesture on the entry ended: the next edit opens a new undo step.
    virtual void ParameterReleased(int32_t index, double value);
    // True on a thread that is inside this process's block path.
    static bool IsInAudioBlock();
    // Work a block handed to the slots' jobs of this tree (RSubPluginSlot::HandOverToWorker),
    // set on the root. The jobs are queued when the thread leaves the block path (the outermost
    // RAudioBlockScope): a worker that took the root's locks between two of a block's parameter
    // changes would split the block's work. Outside the block path they are queued at once.
    static void NoteHandOver(RAudioPlugin& root);
    std::atomic<bool> handOverPending{false};
    // Set on a module that a worker is to set up while the tree plays (its slot's job), by the
    // thread that hands the work over, under the root's processing lock, which every thread that
    // writes values into the tree holds; cleared by the worker once the set-up is done. Until
    // then no other thread writes values into the module or below it.
    std::atomic<bool> preparing{false};
    // Whether a value this thread would write into plugin must wait for a later block: plugin or
    // a plug-in above it is being set up by another thread (preparing). Any thread, no lock.
    static bool IsHeldForPreparation(const RAudioPlugin* plugin);
    // The module hosts' part of that: queues every handed-over job of the tree. Audio thread.
    virtual void QueueHandOvers() {}
    // No job of the tree below this plug-in runs afterwards (a module host's, and the root's
    // latency job). A whole-state load asks it before it writes anything: what the jobs were
    // handed, it makes itself. A worker that prepares a plug-in (RPreparationScope) leaves the
    // latency job alone, as its set-up does: the job reads nothing below the preparation lock
    // the worker holds, and the root's block, which queues the job, plays on meanwhile.
    virtual void StopPreparations();
    // Marks the calling thread as inside the block path for its scope; leaving the outermost
    // one queues the jobs the block handed work to (NoteHandOver).
    struct RAudioBlockScope
    {
        RAudioBlockScope();
        ~RAudioBlockScope();
        RAudioBlockScope(const RAudioBlockScope&) = delete;
        RAudioBlockScope& operator=(const RAudioBlockScope&) = delete;
    };

    struct RParameterChangedPayload : REventPayload
    {
        int32_t index = 0;
        double value = 0.0;
    };
    REvent<RParameterChangedPayload> ParameterChangedEvent;
    // Carries audio-thread changes to the editor thread.
    REvent<RParameterChangedPayload> DeferredParameterChangeEvent;
    // Runs ReportUnreportedChanges on the editor thread; posted at most once until it ran.
    REvent<REventPayload> UnreportedChangesEvent;
    std::atomic<bool> unreportedChangesPosted{false};
    // While above 0, parameter changes are neither reported to the host nor recorded for undo.
    std::atomic<int32_t> hostExchangeSuppression{0};
    // Raises the counter by one for the calling thread's exchange with the host (a report, a
    // load, a structure change); Lower on the same thread ends it, never below 0, and returns
    // what is left of the counter.
    void RaiseHostExchangeSuppression();
    int32_t LowerHostExchangeSuppression();
    // Whether the calling thread has raised the counter: a host write that reaches it then is
    // the host's echo of that thread's own exchange (a host answers a report from inside it).
    // The counter says nothing about a write from another of the host's threads, which is the
    // host's own value however the threads meet. Any thread, no lock.
    bool IsHostExchangeSuppressedHere() const;
    // Raises the counter for its scope (also when an exception leaves it); Lower ends it early
    // and returns the counter left.
    class RHostExchangeSuppression
    {
    public:
        explicit RHostExchangeSuppression(RAudioPlugin& plugin) : plugin(&plugin)
        {
            plugin.RaiseHostExchangeSuppression();
        }
        ~RHostExchangeSuppression() { Lower(); }
        RHostExchangeSuppression(const RHostExchangeSuppression&) = delete;
        RHostExchangeSuppression& operator=(const RHostExchangeSuppression&) = delete;
        int32_t Lower()
        {
            RAudioPlugin* const raised = std::exchange(plugin, nullptr);
            return raised ? raised->LowerHostExchangeSuppression() : 0;
        }

    private:
        RAudioPlugin* plugin;
    };
    // The reporting half of ParameterChanged for one host entry (no event): with a host
    // interface and exchange not suppressed, a change of at least 1e-8 from the entry's last
    // report is sent (automatable entries only), recorded for undo and becomes the last report.
    void ReportParameterChange(int32_t index, double value);
    // A hosted plug-in's stand-in for the host report after a load: every automatable
    // parameter's host-report event runs, so the hosting plug-in's copied entries report it.
    void ReportAllToHostingPlugin();
    // The plug-in moved an automatable host entry itself (a multi-parameter's write to it, which
    // comes inside a block when the block path propagates): with a host interface the entry is
    // marked and, unless a report is already on its way, ReportUnreportedChanges is posted to the
    // editor thread, without waiting inside a block (a busy lock leaves the mark for the next
    // change to post). At most one report is queued at a time, in the event's inline room.
    void MarkUnreportedChange(int32_t index);
    // Editor thread: every marked entry goes through ParameterChanged with its value now, so the
    // host gets its edit (a gesture that ends 1000 ms after its last change) and undo its step.
    void ReportUnreportedChanges();

    // An editor gesture on a host entry: begin and end reach the host interface (one touch per
    // gesture) and the parameter-changed / released notifications; a context click opens the
    // parameter menu when the modifier keys agree with the swapped-menu option (without a
    // modifier normally, only with one when swapped), and the gesture is then marked consumed.
    // Never throws. Editor thread.
    void TouchAutomation(int32_t index, const RGestureRecord& gesture);

    // ---- Undo and redo. Editor thread; the history has a lock of its own, taken last.

    // Records that a host entry is about to leave value previous. Edits within 200 ms join the
    // open step; between 200 ms and 2 s a parameter already in it is not recorded again.
    virtual void UndoStore(int32_t index, double previous);
    // A snapshot of the whole settings; with noMerge false one equal to the last is not added.
    void UndoStoreSettings(bool noMerge);
    void Undo();
    void Redo();
    void ApplyUndoRecord(RUndoRecord& record);
    bool CanUndo();
    bool CanRedo();
    // Runs after every history operation (the editor refreshes its buttons).
    REvent<REventPayload> UndoStateEvent;

    RUndoList undoList;
    RCriticalSection undoLock;
    RUndoRecord* openUndoRecord = nullptr;  // the parameter step recent edits join
    int64_t lastUndoStoreTime = 0;
    bool presentSaved = false;  // the last step is the state in effect (set by undo, cleared by a store)
    // Above 0 nothing is recorded: 1 from construction until a top-level plug-in is initialised,
    // and while the modular host changes the structure.
    std::atomic<int32_t> undoBusy{1};
    // Raised while any plug-in applies a history step.
    static std::atomic<int32_t> undoApplying;
    static constexpr int64_t kUndoJoinWindow = 200;   // ms
    static constexpr int64_t kUndoMergeWindow = 2000;  // ms

    // ---- Building the host list (only inside BuildHostParameterList)

    // Sets the parameter's host order key (never lowering it with keepLarger) and, when
    // isPublic >= 0, its public bit; then AddParameterName.
    RHostParameter* AddNamedHostParameter(RParameter* parameter, const RString& prefix, int32_t orderKey,
                                          int32_t isPublic, bool keepLarger);
    // Entries exposing every entry of another plug-in's host list, in its order, under a prefix
    // (named as AddParameterName joins); the parameters keep their owner. Returns the position
    // of the first copy.
    int32_t CopyHostParameters(const RAudioPluginBase& source, const RString& prefix);
    // The naming pass: group headers give prefixes (top-level groups start a new outer prefix,
    // nested ones extend it, "ends grouping" headers close a top-level prefix), and every
    // host-listed parameter is added under the current one.
    void BuildParameterGroupNames(RParameter* const* list, int32_t count, const RString& basePrefix);
    // Asks each source in order to add its parameters; with a prefix their names get it.
    void AddSubListParameterNames(RPointerArray<RHostParameterSource>& sources, const RString& prefix);
    // The host list's two halves, which a plug-in that lists entries of its own between them
    // calls in order: the parameter array's names (and, with an RAssignableEnvelopeList, the
    // point entries of its envelopes, named "<envelope> - Point 1 X" and so on); then the second
    // and first source lists, the
    // MIDI controllers, the arpeggiator and the built-in entries.
    void AddOwnHostParameters();
    void AddControlHostParameters();
    // After the plug-in's own entries: "Bypass" with kBypassInHostList, the three oversampling
    // choices with kOversamplingInHostList (not in a hosted plug-in), each listed but not public.
    void AddBuiltInHostParameters();
    // Whether the host should show the entry at a host index as in use; every entry here.
    virtual bool IsHostParameterActive(int32_t /*index*/) { return true; }
    // Appends this plug-in and every plug-in it hosts directly (a multiband module's master and
    // bands) to the list; callers walk a tree with it.
    virtual void AddToPointerList(RPointerArray<RAudioPlugin>& list) { list.Append(this); }
    // A band instance's index in its multiband host; -1 for every other plug-in (the master too).
    int32_t bandIndex = -1;
    // Set by a multiband host's crossover: bit b set for the band the instance processes, and
    // every bit from the host's band count up; all ones when nothing is split.
    int32_t bandMask = -1;
    static constexpr uint8_t kBypassInHostList = 0x01;        // hostListOptions bit
    static constexpr uint8_t kOversamplingInHostList = 0x02;  // hostListOptions bit
    static constexpr uint8_t kChildParameters = 0x04;         // a container lists its children's entries
    static constexpr uint8_t kMultiParametersOnly = 0x08;     // hosted: offers only multi-parameters and "Bypass"
    uint8_t hostListOptions = 0;
    // With kChildParameters: the hosted plug-in's list (rebuilt first) enters this one's list with
    // the prefix, as copied entries; a hosted plug-in with kMultiParametersOnly gives only its
    // multi-parameters' "Value" parameters and its "Bypass". With privateChildren the entries'
    // parameters lose the public bit ("Bypass" keeps it).
    void AddChildParameters(RAudioPlugin* hosted, const RString& prefix, bool privateChildren);

    // ---- Product definition (bodies with the product, product/instance/RProductSettings.cpp). Only a
    // plug-in with a product definition calls these; every other plug-in has none.

    // The product's definition object; null for every other plug-in.
    std::unique_ptr<RProductDefinition, RProductDefinitionDeleter> productDefinition;
    // The list-item caption handed out last and the text it was made from.
    std::unique_ptr<RContentRef> itemCaption;
    RString itemCaptionText;
    // Both A/B slots sized to "publicmulti" and zeroed, the oversampling choice's range from
    // "maxoversampling", editorResizable from "resizable". After the multi-parameters exist.
    void InitProductSettings();
    // The preset-store ids of the definition's "presetid" elements, their multi-parameter and
    // module lists. After the modules exist (a "Modules" entry names one by id).
    void ReadPresetIds();
    // The oversampling factor becomes 2 to the power of the definition's choice; with
    // updateLatency the latency is checked again (takes no lock of its own).
    void ApplyProductOversampling(bool updateLatency);
    // Each record's module stored or loaded in the storer's mode under the sub-item of the
    // record's name, except a record kept out of presets while the tree is a preset.
    void StoreProductModules(const RStorer& storer, const std::vector<std::unique_ptr<RStoreModuleEntry>>& records);
    // The A and B indicators follow the slot in use and are marked changed.
    void UpdateABIndicators();
    // The public multi-parameters' values into the slot in use; the first capture also fills
    // the other slot with them.
    void CaptureABSnapshot();
    // The public multi-parameters' values into values (as many as it holds); changes nothing.
    void CaptureABValues(std::vector<double>& values);
    // The slot in use into every storable public multi-parameter, clamped to its range; with
    // propagate the values also reach their links.
    void ApplyABSnapshot(bool propagate);
    // The "a"/"b" buttons: capture, switch slots, apply the other slot. Under the whole-state
    // lock: a host's save or load never meets the slots half-switched.
    void ToggleAB();
    // The "copyab" button: the slot in use (values, preset folders and names) into the other.
    // Under the whole-state lock too.
    void CopyABSnapshot();

    // ---- Product presets (bodies with the product, product/instance/RProductPresets.cpp): one
    // ".preset" file per preset under the user's documents folder, one folder tree per preset id
    // ("@" + id below the whole product's root). User-interface thread; only a preset applied
    // with the definition's "resetonpreset" takes the processing lock.

    // The index of a preset id of the definition (letter case ignored); raises "Unknown preset
    // ID.".
    uint32_t FindProductPresetIndex(const RString& id) const;
    // The current slot's preset name of the id; raises "Internal preset system failure." when
    // the slot has no entry for it.
    RString& GetCurrentPresetName(const RString& id);
    // The current slot's preset folder of the id (relative to its root, empty for the root).
    RString& GetCurrentPresetFolder(const RString& id);
    // The definition's "presetfolders" (the preset window lists folders; on by default) and
    // "presetfoldersshow" (the whole product's preset button shows the folder; off by default).
    bool ProductPresetFoldersEnabled() const;
    bool ProductPresetFoldersShown() const;
    // A new folder of that typed name in the id's root. Raises "Invalid preset folder name." for
    // an empty name and one with '/', '\' or "..", and the creation's own failure.
    void CreateProductPresetFolder(const RString& name, const RString& id);
    // The id's preset root in the user's documents folder (shared: the factory presets in the
    // all-users data folder's "Presets", which is never created). The user root is created; on
    // its first use the factory presets are copied into it.
    RString GetProductPresetFolder(const RString& id, bool shared);
    // The id's user root / folder / name + ".preset". Raises "Invalid preset name." when the
    // folder or the name could leave the root (absolute, "..", '\', or '/' in the name).
    RString GetProductPresetPath(const RString& folder, const RString& name, const RString& id);
    // The most bytes a product preset file (and a settings file, and the settings text on the
    // clipboard) holds, as stored and inflated: a preset holds the product's values and stored
    // modules, less than its state (2.2 KB with every value set), so it shares the state's
    // bound (RAudioPluginInterface::kMaxSettingsChunkBytes). A longer file, or one that inflates
    // past it, is refused as soon as it gets there.
    static constexpr int64_t kMaxProductPresetBytes = int64_t{4} << 20;
    // Loads the file named by the current slot's folder and name of the id; the whole product's
    // preset also sets the other ids' folders and names. The file is bounded by
    // kMaxProductPresetBytes and its values are checked before anything is applied
    // (ApplyProductPreset).
    void LoadProductPreset(const RString& id);
    // Makes folder and name the id's current preset and loads it; when the load fails the
    // current folder and name are put back as they were (the sound did not change either) and
    // the failure is raised.
    void LoadProductPreset(const RString& folder, const RString& name, const RString& id);
    // Loads the id's parts from a preset tree: one undo step, automation sent, the host told. A
    // preset is outside input: every value it would load is checked first, and a value that is
    // not a number ("nan", a NaN double) or cannot be read as one (a text that is no number
    // whole, a byte block) refuses the whole preset with an RException that names it, before
    // anything changed; a number out of its range is clamped, as a state's is.
    void ApplyProductPreset(RXmlElement& tree, const RString& id);
    // Stores the id's parts into a tree (the whole product also stores the other ids' folders
    // and names under "Presets").
    void StoreProductPreset(RXmlElement& tree, const RString& id);
    // Writes the preset file (replacing one of the same name) and makes it the id's current one.
    // A write-protected file is not replaced, and the file is never written through a symbolic
    // link that leads out of the id's root; both raise.
    void SaveProductPreset(const RString& folder, const RString& name, const RString& id);
    // Loads the next (delta 1) or previous (-1) preset file of the id: root files first, then
    // sub-folders, each in natural order, wrapping both ways. The current preset is found by its
    // exact path, and by letter case only when no file has that exact path (names that differ in
    // case alone are different files here). A failed load keeps the current folder and name.
    void StepProductPreset(int32_t delta, const RString& id);
    // The previous/next buttons: the id whose index + 1 the sender carries as the attachment
    // kPresetIdAttachment (raw value); without it the whole product.
    static constexpr uint32_t kPresetIdAttachment = 0x50524944u;  // "PRID"
    void StepProductPresetFromControl(int32_t delta, RControl* sender);
    // A new random value (mutate: a small random move) for every multi-parameter of the id.
    void RandomizePresetId(const RString& id, bool mutate);
    // The product preset window (RProductPresetWindow): a shown one is closed and deleted;
    // otherwise (none, or one hidden by its close button) a fresh one is made for the id and
    // shown. An RException is shown with ErrorDialog over the parent. Body with the window.
    void ToggleProductPresetWindow(RControl* parent, const RString& id);
    // The open product preset window (owned; deleted with the editor's contents), or null.
    RControl* productPresetWindow = nullptr;

    // The editor's size in pixels (stored by the product as "EditorSize2"); 0 x 0 until set.
    // Written by the editor on the user-interface thread; a host may save on another.
    std::atomic<int32_t> editorWidth{0};
    std::atomic<int32_t> editorHeight{0};
    // Whether the editor may be resized (the product's "resizable").
    bool editorResizable = true;

    // ---- Default bodies every module inherits

    // A text shown after the plug-in's name; none by default.
    virtual RString GetExtraText() const { return RString(); }
    // ---- The plug-in as a list item (RPluginListItem; see RAudioPluginEditor.cpp)

    // The caption (GetCaption) as a single-line text content (text option 0x10) whose state is
    // 2 while the bypass switch is on, else 0. The handle is kept between calls: a new content
    // is made only when the caption's text changes, and a content a list still holds is copied
    // before its state changes. User-interface thread.
    RContentRef GetItemCaption() override;
    // Flips the bypass switch through SetBypass; true (handled).
    bool ActivateItem() override;
    static constexpr uint8_t kItemTextOptions = 0x10;
    static constexpr uint8_t kItemStateBypassed = 2;
    // Editor hooks: repaint, re-layout, or recompute the size and re-layout the open editor.
    // They do nothing while the plug-in has no editor window or its editor is not shown.
    // (RAudioPluginEditorSize.cpp) Editor thread.
    virtual void InvalidateEditor();
    virtual void RelayoutEditor();
    virtual void RefreshEditor();
    // Sizes the editor window from the stored editor size (editorWidth x editorHeight, at the
    // 100 % scale): with `scale` times the GUI scale of its screen, rounded; at least the window's
    // minimal size after a layout pass, at most the work area of its screen. The window is laid
    // out at that size on its next pass. Nothing without a window or without a stored size (below
    // 1 x 1). Editor thread.
    void RestoreEditorSize(bool scale);

    // ---- Editor window and product displays (see RAudioPluginEditor.cpp)
    //
    // The editor window is made on the first request (a host may ask only for its size), kept
    // while the plug-in is initialised and reused by every later open: closing hides it, takes it
    // out of the host's window and destroys its native window only; DestroyPluginWindow deletes
    // it. An adapter's open: CreateEditor, CreateEditorNativeWindow(0), parent the window into the
    // host's window, SetEditorOpen(true), show it; its close: SetEditorOpen(false). All on the
    // host's user-interface thread.

    // The editor's window (owned) and its undo and redo buttons; null while no editor is open.
    std::unique_ptr<RPluginEditorWindow> editorWindow;
    RControl* undoButton = nullptr;
    RControl* redoButton = nullptr;
    // A second window the plug-in core may hold; used where editorWindow is null.
    RControl* alternativeEditorWindow = nullptr;
    // The editor window's control, else the alternative window; null when there is neither.
    RControl* GetEditorControl() const;
    // Makes the editor window once: LoadResources, CreateEditorWindow under the GUI module's root
    // control, then the window prepared (under meterLock, the plug-in's GUI lock). True when a
    // window exists afterwards; a failure (an RException, or anything else, reported as "SYSTEM
    // EXCEPTION! {0}" with "RAudioPlugin::CreateEditor") gives false.
    bool CreateEditor();
    // The editor window's native window, visible when the low byte of flags is 0; nothing when
    // it exists already.
    void CreateEditorNativeWindow(int32_t flags);
    // Records whether the host shows the editor (SetEditorShown). Closing a window that has a
    // native window: OnEditorClosing, Close (saves its state, hides it), out of the host's
    // window, native window destroyed. The control tree stays.
    void SetEditorOpen(bool open);
    // The editor's resources (slot 89): true when they are ready. The base has none, so only a
    // plug-in that overrides it (the product) gets an editor.
    virtual bool LoadResources() { return false; }
    // A new editor window under owner (slot 90): the base asks the registered creator (a plain
    // plug-in window); the product makes its own window built from its definition.
    virtual std::unique_ptr<RPluginEditorWindow> CreateEditorWindow(RControl* owner, const RString& name);
    // Before the editor closes or its contents are destroyed (slot 93); empty in the base.
    virtual void OnEditorClosing() {}
    // Parameter controls follow their parameters with the window's layouts held back, then an
    // open editor is laid out once (slot 24).
    void SetupGUI() override;
    // The editor contents outside the window's control tree (slot 92): under meterLock,
    // OnEditorClosing, the product's analyzer and tuner slots emptied under the analysis lock,
    // the alternative window forgotten and every multi-parameter's editor bindings released (a
    // failure ends that loop). Never throws.
    virtual void DestroyEditorContents();
    // Forgets the undo and redo buttons, then under the meter lock (waited for, so no meter feed
    // reaches a control being destroyed) destroys the editor contents and the window, whose
    // pointer is cleared before it is deleted. Never throws. Editor thread.
    void DestroyPluginWindow();

    // The product definition's displays (not owned; the product points it at its definition's);
    // null for every other plug-in.
    RProductDisplays* productDisplays = nullptr;
    // After each sub-block: while the displays are enabled and the analysis lock is free (tried,
    // never waited for), every slot with an analyzer or tuner receives its display tap's block,
    // the first effective-channel-count channels, and the tap's counts go back to 0. Audio thread.
    void FeedProductDisplays();
    // Editor timer: under the analysis lock (waited for), every registered display refreshes.
    void UpdateProductDisplays();
    // After a preset was loaded into the plug-in or one of its parts: a given name becomes the
    // current preset name (the state block's first text); with `refresh` an open editor shows it.
    // The multi-parameters' and modulators' preset slots pass no name (they cleared it before).
    void OnPresetLoaded(bool refresh, const RString* name);

    // ---- MIDI receiver tree

    void AddMIDIReceiver(RMIDIProcessorBase* receiver) { midi.AddChild(receiver); }
    void RemoveMIDIReceiver(RMIDIProcessorBase* receiver) { midi.RemoveChild(receiver); }

    // ---- MIDI learn and the arpeggiator (see midi/RAudioPluginMIDILearn.cpp). The handlers run
    // on the audio thread and allocate nothing; the rest runs where the plug-in is built or stored.

    using RController = ::RController;
    using RNoteController = ::RNoteController;
    // Fill the two lists (second parameter-creation step; the counts never change afterwards).
    void CreateMIDIControllers(int32_t count);
    void CreateNoteControllers(int32_t count);
    // Whether MIDI learn reaches this plug-in: at the top of a tree, or hosted by a plug-in that
    // takes MIDI learn itself and passes its MIDI on. Only then are its controller lists made.
    bool TakesMIDILearn() const;
    // Turns a normalized source value into the mapping's target value and writes it; a trigger
    // press schedules its release 1024 samples later (controller sources 0..127 only: other
    // sources cannot come back as a controller message).
    void ApplyController(RController& mapping, double value, int32_t channel, int32_t source);
    // The mapping lists and their switches on the plug-in's element ("NoteControllersEnabled",
    // "ControllersEnabled", "Controllers", "NoteControllers"). A load from a preset tree with
    // do-not-load-from-presets on keeps the mappings and only resolves their targets again.
    // Never throws. Loading resets every mapping the tree does not list, so the pre-load reset
    // (ClearLinksForLoad) leaves the mappings to it.
    void StoreControllers(const RStorer& storer) override;
    // Before a load: the note controllers back to their defaults.
    void ClearLinksForLoad(bool keepControllerMappings) override;
    bool HasArpeggiator() override { return arp != nullptr; }
    // The arpeggiator with its "Enabled" switch, in the "Arp" element.
    void StoreArpeggiator(const RStorer& storer) override;
    // The first 32 mappings' and note controllers' parameters into the host list.
    void RegisterControllerParameters();
    // A source code with main controllers resolved through the table; -1 for a code that matches
    // nothing.
    int32_t ResolveControllerSource(int32_t code) const;
    // Whether a mapping listening on `mappingChannel` (0 any) takes an event of MIDI channel ch.
    bool AcceptsControllerChannel(int32_t mappingChannel, int32_t ch) const;
    // Creates the arpeggiator when the class asks for one (wantsArpeggiator).
    void CreateArpeggiator();
    // The arpeggiator's pattern and input back to the start.
    void UpdateArpeggiator() override;
    RArp* GetArpeggiator() const { return arp.get(); }

    void ProcessNote(RMIDINoteEvent& note) override;
    void ProcessNotePerform(RMIDINoteEvent& note, bool notify) override;
    void ProcessSustainPedal(int32_t offset, double time, int32_t channel, bool down, double value) override;
    void ProcessAftertouch(RMIDINoteEvent& pressure) override;
    void ProcessPitchBend(int32_t offset, double time, int32_t channel, double bend) override;
    bool ProcessMIDIController(int32_t offset, double time, int32_t channel, uint8_t controller,
                               double value) override;

    std::vector<std::unique_ptr<RController>> controllers;
    std::vector<std::unique_ptr<RNoteController>> noteControllers;
    bool controllersEnabled = false;
    bool noteControllersEnabled = false;
    bool doNotLoadFromPresets = false;
    bool singleChannel = true;  // an any-channel mapping follows the channel of the last note-on
    int32_t lastNoteChannel = -1;
    int32_t heldNoteBalance = 0;
    int8_t lastControlledNote = 0;
    bool wantsArpeggiator = false;
    std::unique_ptr<RArp> arp;

    // ---- Built-in parameters and their values
    REnumParameter oversampling;
    REnumParameter offlineOversampling;
    RSwitchParameter hqOversampling;
    RSwitchParameter bypass;
    int32_t oversamplingChoice = 0;
    int32_t offlineOversamplingChoice = 0;
    bool hqOversamplingOn = true;
    bool bypassOn = false;

    RPluginSettings settings;
    int32_t channelMode = 0;
    // Class options that decide what the settings store keeps (set by constructors).
    static constexpr uint16_t kTakesMIDI = 0x0002;
    static constexpr uint16_t kParallelizationOption = 0x0004;
    static constexpr uint16_t kSincOption = 0x0008;
    static constexpr uint16_t kStoresAGC = 0x0020;
    static constexpr uint16_t kStoresLimiter = 0x0040;
    static constexpr uint16_t kStoresAudition = 0x0080;
    static constexpr uint16_t kKeepsControllersOnPreset = 0x0200;
    uint16_t settingsOptions = 0;
    // Processing options (set by constructors). The phase option (set by the product) and bits 5
    // and 7 are handed to children as the host has them; bit 4 stays on a child only when the host
    // has it too (AttachChild). What bits 4, 5 and 7 mean is the business of the modules reading them.
    static constexpr uint8_t kPhaseOption = 0x08;
    static constexpr uint8_t kProcessingOption4 = 0x10;
    static constexpr uint8_t kProcessingOption5 = 0x20;
    static constexpr uint8_t kProcessingOption7 = 0x80;
    uint8_t processingOptions = 0;
    // A class option that AttachChild raises on a child whose host has it.
    static constexpr uint16_t kInheritedClassOption = 0x0400;
    // The settings version of the last load ("Version"); 0 for a tree without one.
    static constexpr int32_t kSettingsVersion = 66048;
    int32_t settingsVersion = kSettingsVersion;
    // The main controller numbers: 1, 2, 11, then 135 (none) thirteen times.
    static constexpr std::array<int32_t, 16> kMainControllerDefaults{1,   2,   11,  135, 135, 135, 135, 135,
                                                                     135, 135, 135, 135, 135, 135, 135, 135};
    std::array<int32_t, 16> mainControllers = kMainControllerDefaults;

    // ---- Host-facing state
    // The plug-in takes MIDI from the host (its MIDI-input class option) / sends MIDI to it. Every
    // binding declares its event buses and MIDI abilities by these two and nothing else, so a host
    // sees the same through VST 2, VST 3 and AAX.
    bool TakesMIDIInput() const { return (settingsOptions & kTakesMIDI) != 0; }
    bool SendsMIDIOutput() const { return midiOutput; }
    bool midiOutput = false;
    // The host's track name or colour (RAudioPluginInterface) changed. Nothing in the base.
    virtual void OnHostChannelInfoChanged() {}
    double hostSampleRate = 0.0;
    int32_t oversamplingFactor = 1;
    int32_t requestedChannelCount = 2;
    int32_t channelCount = 2;
    int32_t defaultChannelCount = 2;
    int32_t minimumChannelCount = 1;
    int32_t maxSubBlockSize = 0;  // 0: no limit
    uint8_t processingFlags = 0;
    uint8_t asleep = 1;  // a new plug-in wakes on its first non-silent block
    int32_t silenceCountdown = 0;
    // The host latency, remembered even while reporting is off, and what the host is told of it;
    // written by PublishLatency only.
    std::atomic<int32_t> reportedLatency{0};
    std::atomic<int32_t> toldLatency{0};
    // Samples until the latency is checked again; -1 none due. Counted down by the audio thread,
    // set by the owner's thread and set-up.
    std::atomic<int32_t> latencyRecheck{-1};
    // The host latency the bypass path's delay lines were last sized for (SetupLatencyCompensation):
    // the re-check compares the published latency with it.
    std::atomic<int32_t> compensatedLatency{0};
    // Raised by NoteHostedLatencyChange, cleared by whatever reads the children again (set-up, a
    // chain compile, PrepareLatencyCheck).
    std::atomic<bool> hostedLatencyChanged{false};
    // Raised on the root by NoteHostedLatencyChange anywhere in its tree, taken by
    // SettleTreeLatency.
    std::atomic<bool> treeLatencyDue{false};
    float bypassFade = 1.0f;
    const RString* hostKind = nullptr;  // the attached interface's host kind
    uint8_t capabilities = 0x0e;        // bit 3: may sleep on silence; bit 4: also when hosted
    int32_t multiParameterCount = 4;
    // The second multi-parameter figure: the product's base raises it to 128.
    int32_t multiParameterFigure = 0;
    int32_t modulatorCount = 0;
    int32_t modulatorLimit = 2147483647;
    // Class options the modulators and the public-flag pass read: the modulators open their
    // editor in the second mode by default ("GUIEditorMode2"), offer their "FeedbackChannel",
    // and UpdatePublicParameters starts by clearing every parameter's public flag.
    bool modulatorsEditorMode2 = false;
    bool modulatorFeedbackChannels = false;
    // A hosted plug-in of such a class with one input bus gets a side-chain bus for its modulators.
    bool modulatorSideChainBus = false;
    bool clearsPublicFlags = false;
    // The definition record's generator feature switches, copied by every generator parameter set
    // that attaches: steps, custom shape, shape transformation, shape harmonics, harmonics; then
    // the byte whose bit 0 lists a modulator's envelope point groups for the host.
    uint8_t generatorFeatures[6] = {1, 1, 1, 1, 1, 0};
    int32_t controllerCount = 32;
    bool embeddedMark = false;
    bool multichannelMark = true;
    bool inSetup = false;

    // Posted with a flag: set the latency re-check a quarter of a second ahead, else for the
    // next block. And the block-size change, which runs UpdateMaxBlockSize.
    struct RLatencyRecheckPayload : REventPayload
    {
        bool delayed = false;
    };
    REvent<RLatencyRecheckPayload> LatencyRecheckEvent;
    REvent<REventPayload> BlockSizeEvent;

    // Layout options: modules read them while they create their parameters (the extended layout
    // widens ranges, such as an LFO rate up to 100 Hz instead of 20 Hz). A plug-in without the
    // basic flag sets the extended layout itself; AttachChild copies both to a hosted child.
    static constexpr uint8_t kExtendedLayout = 0x01;
    static constexpr uint8_t kSecondLayout = 0x02;
    uint8_t layoutOptions = 0;

    // Module option bits; kNoSlotMeters: the slots of this plug-in get no meter parameters.
    static constexpr uint8_t kNoSlotMeters = 0x80;
    uint8_t moduleOptions = 0;

    // The optional parameter lock, created by PostCreateParameters when the class asks for it.
    bool wantsParameterLock = false;
    std::unique_ptr<RParameterLock> paramLock;

    // The parameter sets attached with the wish to be listed with the plug-in (a modulation
    // module's shape set), in attach order; not owned: each leaves the list when destroyed.
    RPointerArray<RGeneratorParameterSet> parameterSets;
    // Sources of host parameters, not owned.
    RPointerArray<RHostParameterSource> parameterSources;
    RPointerArray<RHostParameterSource> secondParameterSources;
    // Start of the current sub-block within the host block (outgoing MIDI offsets add it).
    int32_t subBlockStart = 0;
    bool initialized = false;

    // ---- Set-up state (written by Setup_Locked under both locks, read by the block path)

    // The editor setting "PluginSleepOnSilence": off, no plug-in of the process sleeps.
    static std::atomic<bool> sleepOnSilenceEnabled;
    static constexpr int32_t kMaxChannels = 64;
    static constexpr int32_t kMaxEvents = 1025;
    static constexpr uint8_t kSleepsWhenHosted = 0x10;  // capabilities bit
    static constexpr uint8_t kMaySleep = 0x08;          // capabilities bit

    int32_t channelCapacity = kMaxChannels;
    int32_t maxBlockSize = 1024;  // the longest block the host announced; set-up sizes for it
    int32_t processedChannelCount = 2;
    int32_t effectiveChannelCount = 2;
    int32_t channelModeInEffect = 0;
    int32_t modeChannelLimit = 2;
    int32_t ambisonicOrderIndex = 0;
    int32_t customAmbisonicCount = 4;
    std::array<uint8_t, kMaxChannels> surroundEnabled = MakeFilled<uint8_t>(1);  // the settings
    std::array<uint8_t, kMaxChannels> surroundMask = MakeFilled<uint8_t>(1);     // in effect
    std::array<double, kMaxChannels> surroundVolumes = MakeFilled<double>(1.0);
    int32_t enabledChannelCount = 2;
    int32_t defaultSmoothingLength = 0;
    int32_t eventPositionScale = 1;
    int32_t eventPositionOffset = 0;
    int32_t latencyCache = 0;
    bool hosted = false;
    bool setupDone = false;
    bool firstBlock = false;
    double outputCeiling = -1.0;  // with kHasOutputCeiling in moduleOptions
    static constexpr uint8_t kHasOutputCeiling = 0x40;         // moduleOptions bit
    static constexpr uint8_t kResetsPhaseSlotsPerBlock = 0x20;  // moduleOptions bit

    std::unique_ptr<ROversampler> oversampler;
    std::vector<std::unique_ptr<ROversamplerChannel>> oversamplingStages;
    using RDelayLineList = std::vector<std::unique_ptr<RDelayLine>>;
    RDelayLineList unprocessedLines;
    RDelayLineList dryLines;
    RDelayLineList channelModeLines;
    RDelayLineList auditionLines;
    RAutomaticGainControl agc;
    bool agcActive = false;

    bool limiterActive = false;
    double limiterSquareWeight = 1.0;
    double limiterPreviousWeight = 0.0;
    double limiterAttack = 0.0;
    double limiterRelease = 0.0;
    double limiterDecay = 0.0;
    std::vector<double> limiterState;  // power and envelope per processed channel
    static constexpr double kLimiterCeiling = 0.9942600727081299;  // -0.05 dBFS

    // Shared-state record: the plug-in's own, the one in use (a host's) and the tree's root.
    RPluginSharedState ownSharedState;
    RPluginSharedState* sharedState = &ownSharedState;
    RPluginSharedState* rootSharedState = &ownSharedState;

    // Modulation, reached through interfaces; not owned.
    RPointerArray<RBlockModulator> modulators;
    // The plug-in's own modulators (they leave the lists above when destroyed).
    std::vector<std::unique_ptr<RLFO>> lfos;
    bool modulatorsCreated = false;
    std::atomic<bool> modulatorsActive{false};
    RPointerArray<RBlockMultiParameter> multiParameters;
    // The multi-parameters CreateMultiParameters made (declared after the lists they leave).
    std::vector<std::unique_ptr<RMultiParameter>> ownedMultiParameters;
    static constexpr uint8_t kManyMultiParameters = 0x01;      // multiParameterMarks bits,
    static constexpr uint8_t kVeryManyMultiParameters = 0x02;  // read by the multi-parameter editor
    static constexpr uint8_t kHasMultiParameters = 0x04;
    uint8_t multiParameterMarks = 0;
    bool modulatorsRunning = false;
    bool multiParametersMoving = false;
    // Some multi-parameter can move by itself (kept by RMultiParameter::UpdateProcessingFlag);
    // while clear the prepare step asks none of them.
    bool multiParametersNeedProcessing = true;
    // Set by a multi-parameter the audio thread could not propagate (its locks were busy): the
    // next prepare step asks every multi-parameter, whatever multiParametersNeedProcessing says.
    std::atomic<bool> multiParameterRetry{false};
    const RPointerArray<RBlockMultiParameter> noMultiParameters;
    // A multi-parameter that allows it runs continuously even with a step count.
    bool steppedMultiParametersContinuous = false;
    // A multi-parameter stored without its same-row key shares the row of the one before it.
    bool multiParameterSameRowDefault = false;
    // Host-list registration of the multi-parameters: the first publicMultiParameterCount
    // "Param N" entries are public at the top; from multiParameterLevelStart on the levels are
    // at least multiParameterLevelBase; the level floor raises unlisted levels to 30; the
    // secondary parameters (timing, steps, link ranges) are listed while exposed.
    int32_t publicMultiParameterCount = 0;
    int32_t multiParameterLevelBase = 0;
    int32_t multiParameterLevelStart = 0;
    bool multiParameterLevelFloor = false;
    bool multiParameterSecondaryParameters = true;
    // The editor shows its advanced view (multi-parameters marked advanced are shown only then).
    bool advancedView = false;
    bool multiParameterMeterFeed = false;
    int32_t stepLimit = 0;
    int32_t smoothingStepLimit = 0;

    // Automation. lastBlockTime: the millisecond clock at the start of the last block.
    RAutomationSchedule automation;
    int32_t editorDelay = 0;
    std::atomic<bool> editorUpdateRequested{false};
    std::atomic<bool> editorShown{false};
    // Written by the block, read by an editor's write on its own thread.
    std::atomic<int64_t> lastBlockTime{0};
    bool directApply = false;  // set by set-up, cleared by the next block: host writes apply at once
    bool automationFlushPending = false;
    static constexpr int32_t kFineStepLength = 256;
    static constexpr int64_t kEditorActiveWindow = 1025;  // ms since the last block
    // Records of a tree's automation pool beyond the host's parameters, for the editor's edits
    // scheduled while blocks run (a few controls move at a time).
    static constexpr int32_t kEditorAutomationRecords = 32;
    static void ApplyScheduledValue(void* plugin, int32_t index, double value);
    static void TakePostedValue(void* plugin, int32_t index, double value,
                                RAutomationSchedule::RPostedHighs highs);
    void SetParameterFromHostLocked(int32_t offset, int32_t index, double value);

    // Transport and events.
    int32_t lastBlockLength = 0;
    double previousBeatPosition = -1.0;
    struct RScheduledEvent
    {
        int32_t position;
        uint8_t message[4];
    };
    std::vector<RScheduledEvent> events;  // kMaxEvents entries from construction; eventCount used
    int32_t eventCount = 0;
    bool eventsBlocked = false;

    // Bypass and sleep.
    bool bypassState = false;
    // Set by set-up: the next block takes the bypass switch as it is, with nothing to fade from.
    bool bypassAtSetup = true;
    // The host's bypass points not yet reached, in offset order (host-rate samples from the start
    // of the coming block); audio thread only.
    struct RBypassPoint
    {
        int32_t offset;
        bool on;
    };
    static constexpr int32_t kMaxBypassPoints = 16;
    std::array<RBypassPoint, kMaxBypassPoints> bypassPoints{};
    int32_t bypassPointCount = 0;
    void ApplyBypassState(bool on, bool atOnce);
    void ProcessBypassSegments(float** inputs, float** outputs, int32_t samples);
    bool tailPhase = false;
    bool sleepAllowedNow = true;
    bool sleepStateChanged = false;

    // Block-path scratch, sized at set-up for maxBlockSize.
    std::vector<float> inputCopies;
    std::vector<float> auditionScratch;
    std::vector<float> protectedInputs;
    std::vector<float*> pointerScratch;  // kPointerRegionCount arrays of PointerCount() entries
    // One block of silence (never written) and one of discarded output: the stand-ins of the
    // entries that a caller's arrays lack (the counted ProcessBlock).
    std::vector<float> silentBlock;
    std::vector<float> discardedBlock;
    static constexpr int32_t kPointerRegionCount = 11;

private:
    template <typename T>
    static std::array<T, kMaxChannels> MakeFilled(T value)
    {
        std::array<T, kMaxChannels> a;
        a.fill(value);
        return a;
    }
    void SizeBlockScratch();
    int32_t PointerCount() const;
    void PassUnprocessedChannels(float** inputs, float** outputs, int32_t samples);
    void ApplyLimiter(float** outputs, int32_t samples);
    void RecordDryLines(float** inputs, int32_t samples);
    // One piece of a block, with the processing lock held: the sleep test, the host block under
    // the parameter lock, the output clamp and the silence check. Returns the samples processed
    // (0 for a piece slept through), which the latency re-check counts.
    int32_t ProcessPiece(float** inputs, float** outputs, int32_t samples, const RHostTransport* hostTransport);
    void ApplyChannelModeAfter(float** inputs, float** outputs, int32_t samples);
    void RunSubBlocks(float** inputs, float** outputs, int32_t samples);
    void ZeroOutputs(float** outputs, int32_t samples, int32_t perBus);
    void CountDownLatencyRecheck(int32_t samples);
    // At the block entry, processing lock held: the offline bit follows the host (hostMode, -1
    // while no adapter said it) or the hosting plug-in's bit (see SetHostOffline).
    void FollowOfflineMode(int8_t hostMode);
    void ProcessAudio_Prepare(float** inputs, int32_t samples);
    void ProcessAudio_Finish(int32_t samples);
    // The per-block pass of the phase-synchronisation slots around a block, processed or
    // skipped: at the start by the plug-in that owns the shared state in effect, at the end by
    // one that resets them after every block of its own.
    void StartPhaseSlotPass();
    void EndPhaseSlotPass();
    void OnChildLatencyChanged(const REventPayload&);
    void OnChildAfterChange(const RModuleChangePayload& payload);

    void OnOversamplingChanged(const RParameterEvent&);
    void OnOfflineOversamplingChanged(const RParameterEvent&);
    void OnLatencyRecheck(const RLatencyRecheckPayload& payload);
    void OnBlockSizeChanged(const REventPayload&) { UpdateMaxBlockSize(); }
    void OnDeferredParameterChange(const RParameterChangedPayload& payload);
    void OnUnreportedChanges(const REventPayload&) { ReportUnreportedChanges(); }
    void FinishUndoOperation();

    // -1 until a host adapter says it; 1 offline, 0 real time (SetHostOffline).
    std::atomic<int8_t> hostOfflineMode{-1};
    // Set by a hosted plug-in's block on its root when its oversampling factor would change with
    // the offline bit: the root's next block has the tree set up (offline there, else by the
    // owner's thread). Root's processing lock held.
    bool offlineSetupDue = false;
    // Set by a real-time block whose oversampling factor changed with the offline bit: the
    // latency re-check that block posts sets the tree up (RunLatencyRecheck), on the owner's
    // thread.
    std::atomic<bool> realTimeSetupDue{false};
    // See GetWholeStateLock; only a root's is taken.
    RCriticalSection wholeStateLock;
    // The root's latency job (HandLatencyWorkToJob), made with the plug-in: a block queues it
    // without allocating.
    std::unique_ptr<RJob> latencyJob;
    static std::unique_ptr<RJob> MakeLatencyJob(RAudioPlugin& plugin);
    // Queues the latency job a re-check asked for; the pool's lock only tried (busy: the next
    // block). Root's block, its processing lock held.
    void QueueLatencyJob();
    // A block's part of latencyReadDue, its processing lock held.
    void ReadHostedLatenciesInBlock();
    // The lines PrepareCompensation made (ready once whole), under compensationLock, which
    // the makers and a set-up's discard hold and the block only tries.
    RCompensationLines preparedLines;
    std::atomic<bool> preparedLinesReady{false};
    RCriticalSection compensationLock;
    void DiscardPreparedCompensation();
};

// Marks a whole-state store or load of one plug-in on the calling thread for its scope
// (RAudioPlugin::InStateTransfer). Marks nest; each one is the calling thread's alone, so a
// mark never outlives its call, whatever other threads do meanwhile.
class RStateTransferMark
{
public:
    explicit RStateTransferMark(const RAudioPlugin& plugin);
    ~RStateTransferMark();
    RStateTransferMark(const RStateTransferMark&) = delete;
    RStateTransferMark& operator=(const RStateTransferMark&) = delete;

    static bool IsMarked(const RAudioPlugin& plugin);

private:
    const RAudioPlugin& plugin;
    const RStateTransferMark* outer;
};
