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

#include <array>
#include <cstdint>

#include "plugin/RAudioPluginBase.h"
#include "plugin/RParameterLock.h"
#include "plugin/parameters/RDiscreteParameters.h"

class RAudioPlugin;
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
};

// A sub-object of a plug-in that owns parameters of its own (a modulator, a multi-parameter, a
// band set) and adds them to the plug-in's host list when the list is built.
class RHostParameterSource
{
public:
    virtual ~RHostParameterSource() = default;
    virtual void AddHostParameters(RAudioPlugin& plugin) = 0;
};

class RAudioPlugin : public RAudioPluginBase
{
public:
    // Processing flag bits.
    static constexpr uint8_t kOffline = 0x01;
    static constexpr uint8_t kWoken = 0x02;
    // The oversampling factor of each of the 15 choices.
    static constexpr int32_t kOversamplingFactors[15] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 256, 512, 1024};

    explicit RAudioPlugin(const RPluginCreationContext* context = nullptr);
    ~RAudioPlugin() override;

    // Reads the plug-in configuration file into the element; leaves it empty when the file is
    // missing or cannot be read.
    static void LoadPluginConfiguration(RXmlElement& element);

    // CreateParameters, PostCreateParameters, then (with refreshes deferred) the base
    // initialisation, which builds the host list, and OnParametersCreated.
    void InitializePlugin() override;
    // The base uninitialisation, then the plug-in's MIDI part leaves its parent's receiver list.
    void UninitializePlugin() override;
    // The parameter array's groups and host-listed parameters, then the parameter sources.
    void BuildHostParameterList() override;
    // Hands outgoing MIDI to the host interface at the offset within the host block.
    void SendMIDIEvent(int32_t offset, const uint8_t* message) override;

    // Subclasses create their parameters here, after calling this base body (embedded mark,
    // bypass kept from the host's automation, default channel count).
    virtual void CreateParameters();
    // Creates what the class asks for after its parameters: the parameter lock.
    virtual void PostCreateParameters();
    virtual void OnParametersCreated() {}
    // The MIDI part's lock and transport, then the base set-up. Both locks held.
    void Setup_Locked() override;
    // The plug-in's global settings: channel mode, surround processing, the built-in switches and
    // oversampling choices, the per-plug-in settings and the main controller table ("MC1".."MC16").
    // Each key is written only when it differs from its default; an absent key loads it.
    virtual void StoreGlobal(const RStorer& storer);

    // Re-resolves every link target by its stored name (the parameter lock's links).
    void ResolveParameterLinks() override;
    // The plug-in core's settings (the parameter lock under "ParamLock"), then the parameters.
    int32_t Store(const RStorer& storer) override;
    // After a whole-state load of an initialised plug-in: set-up, the GUI set-up at once, a
    // latency report asked of the host, and the host entries' values cached.
    void OnStateLoaded() override;

    // The whole-state store or load through StoreState under the processing, parameter and
    // host-list locks (waiting, in that order); a load with notify ends with OnStateLoaded and
    // OnStateLoadedGUI. Failures pass on to the caller, which reports them.
    void StoreLock(const RStorer& storer, bool hostState, bool notify);

    virtual void InvalidateLatency() { latencyRecheck = -1; }
    // Sets the built-in "Bypass" switch; true when it changed.
    virtual bool SetBypass(bool on);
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
    virtual double GetOutputCeiling() { return -1.0; }
    virtual float GetInputGainFactor() { return 1.0f; }
    virtual float GetOutputGainFactor() { return 1.0f; }
    virtual int32_t GetSilenceTailLength() { return 0; }
    virtual bool IsStateSilent() { return true; }
    // The oversampler's own latency in host samples (none without an oversampler).
    virtual int32_t GetOversamplerLatency() { return 0; }

    // The latency the host is told about: GetLatency at the internal rate divided by the
    // oversampling factor, plus the oversampler's latency from factor 2.
    int32_t GetHostLatency();
    // Setup, the host latency computed and reported, InvalidateLatency; takes no lock of its own.
    void UpdateLatencyUnlocked();
    // Remembers the host latency and reports it (0 while latency reporting is off).
    void ReportHostLatency();

    // ---- Building the host list (only inside BuildHostParameterList)

    // Sets the parameter's host order key (never lowering it with keepLarger) and, when
    // isPublic >= 0, its public bit; then AddParameterName.
    RHostParameter* AddNamedHostParameter(RParameter* parameter, const RString& prefix, int32_t orderKey,
                                          int32_t isPublic, bool keepLarger);
    // An entry exposing another plug-in's host entry under a prefix; the parameter keeps its owner.
    RHostParameter* CopyHostParameter(const RHostParameter& source, const RString& prefix);
    // The naming pass: group headers give prefixes (top-level groups start a new outer prefix,
    // nested ones extend it, "ends grouping" headers close a top-level prefix), and every
    // host-listed parameter is added under the current one.
    void BuildParameterGroupNames(RParameter* const* list, int32_t count, const RString& basePrefix);
    // Asks each source in order to add its parameters; with a prefix their names get it.
    void AddSubListParameterNames(RPointerArray<RHostParameterSource>& sources, const RString& prefix);
    // The parameter array's names, then the second source list, then the first.
    void BuildHostParameterNames();

    // ---- MIDI receiver tree

    void AddMIDIReceiver(RMIDIProcessorBase* receiver) { midi.AddChild(receiver); }
    void RemoveMIDIReceiver(RMIDIProcessorBase* receiver) { midi.RemoveChild(receiver); }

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
    bool surroundProcessing = false;
    // The main controller numbers: 1, 2, 11, then 135 (none) thirteen times.
    static constexpr std::array<int32_t, 16> kMainControllerDefaults{1,   2,   11,  135, 135, 135, 135, 135,
                                                                     135, 135, 135, 135, 135, 135, 135, 135};
    std::array<int32_t, 16> mainControllers = kMainControllerDefaults;

    // ---- Host-facing state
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
    int32_t reportedLatency = 0;  // the host latency, remembered even while reporting is off
    int32_t latencyRecheck = -1;  // samples until the latency is checked again; -1 none due
    float bypassFade = 1.0f;
    const RString* hostKind = nullptr;  // the attached interface's host kind
    uint8_t capabilities = 0x0e;        // bit 3: may sleep on silence; bit 4: also when hosted
    int32_t multiParameterCount = 4;
    int32_t modulatorCount = 0;
    int32_t modulatorLimit = 2147483647;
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

    // Module option bits; kNoSlotMeters: the slots of this plug-in get no meter parameters.
    static constexpr uint8_t kNoSlotMeters = 0x80;
    uint8_t moduleOptions = 0;

    // The optional parameter lock, created by PostCreateParameters when the class asks for it.
    bool wantsParameterLock = false;
    std::unique_ptr<RParameterLock> paramLock;

    // Sources of host parameters, not owned.
    RPointerArray<RHostParameterSource> parameterSources;
    RPointerArray<RHostParameterSource> secondParameterSources;
    // Start of the current sub-block within the host block (outgoing MIDI offsets add it).
    int32_t subBlockStart = 0;
    bool initialized = false;

private:
    void OnOversamplingChanged(const RParameterEvent&);
    void OnOfflineOversamplingChanged(const RParameterEvent&);
    void OnLatencyRecheck(const RLatencyRecheckPayload& payload);
    void OnBlockSizeChanged(const REventPayload&) { UpdateMaxBlockSize(); }
};
