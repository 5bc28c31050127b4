#pragma once

// RAudioPluginModular: the modular host. Catalogue modules sit in the cells of a grid of BusCount
// rows (internal buses) by GridDepth (16) columns (processing stages), one Processor per occupied
// cell. CompileChain turns the grid into a chain: entries in processing order with ready-made
// channel pointers into double-buffered bus buffers, direct paths from the plug-in input and to
// the plug-in output, output records added after the chain, and one latency compensation per
// column. The audio path (RAudioPluginModularProcessing.cpp) only follows what the compile made.
//
// Ownership: SubPlugins owns the processors; the grid only points at them. The chain owns its
// entries and compensations.
// Threads: processors are created and the chain compiled under the root's (CreateProcessor) or
// the plug-in's and its ancestors' (CompileChain) processing and parameter locks, taken
// waiting, from the root down, on a set-up or editor thread, and under the preparation lock
// after them; the audio thread only try-locks the processing lock, so it never sees a half built
// chain. While the tree plays in real time a slot's job prepares the chain instead, off those
// locks (and the hosts above prepare theirs for its latency), and the root's next block takes it
// in (TakePreparedChain). Everything a compile needs (delay lines included) is allocated by the
// compile.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/RLock.h"
#include "dsp/RDelayLine.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/midi/RMIDIProcessor.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RXmlElement;

// One bus channel's two buffers: a column reads one half and writes the other.
struct RBusBufferPair
{
    std::vector<float> half[2];
};

class RAudioPluginModular : public RAudioPluginModuleHost
{
public:
    static constexpr int32_t kMaxBuses = 64;    // bus sets are 64-bit masks
    static constexpr int32_t kGridDepth = 16;
    static constexpr int32_t kDisplayTaps = 16;

    class Processor;

    // The delay of every bus after one column with latency, so all buses leave it aligned.
    struct RChainDelayCompensation
    {
        struct Bus
        {
            int32_t delay = 0;
            int32_t inputBus = -1;  // the plug-in input bus copied into the buffers first, or -1
            int32_t row = 0;
            int32_t half = 0;
            std::vector<float*> channels;
            std::vector<std::unique_ptr<RDelayLine>> lines;  // sized and cleared by the compile
        };
        std::vector<Bus> buses;
    };

    struct RChainEntry
    {
        Processor* processor = nullptr;
        // Element i x S + k: channel k of input i; the maps hold the index of a plug-in channel
        // pointer, or -1 where the element is a bus buffer.
        std::vector<float*> inputs, outputs;
        std::vector<int32_t> inputMap, outputMap;
        std::vector<int32_t> inputRows, inputHalves, outputRows, outputHalves;
        std::unique_ptr<RChainDelayCompensation> compensation;
        // Samples (at the modular plug-in's internal rate) by which what the entry outputs
        // reaches the plug-in's output later: the rest of its column's largest latency and the
        // columns after it. 0 for the chain's last latency.
        int32_t latencyAfter = 0;
    };

    struct RChainOutput
    {
        int32_t bus;     // whose buffers are read
        int32_t half;
        int32_t output;  // plug-in output bus (mod the output bus count)
    };

    // A processor's bus masks and indices as its settings and its row give them (UpdateRouting).
    struct RRouting {
        uint64_t maskIn = 0;
        uint64_t maskInSteal = 0;
        uint64_t maskOut = 0;
        int32_t inputCount = 0;
        std::vector<int32_t> inputIndex;
        std::vector<uint8_t> inputSteal;
        std::vector<int32_t> outputIndex;
    };

    // What a compile makes of the grid before the plug-in takes it in (InstallChain): the chain,
    // and per processor what the chain sets in it. Made and taken in at once under the locks,
    // or made by a worker off them and taken in by the root's next block (the plug-in's own
    // delay lines for the chain's latency come apart: PrepareCompensation).
    struct RCompiledChain {
        struct RProcessorState {
            Processor* processor = nullptr;
            bool active = false;
            bool routed = false;      // routing holds the processor's (UpdateRouting's work)
            bool chained = false;     // an entry of the chain: its declared counts and MIDI input
            bool takesSetUp = false;  // set up by its job: it counts as set up once taken in
            int32_t declaredInputs = 0;
            int32_t declaredOutputs = 0;
            int32_t latency = 0;  // the module's host-rate latency the chain compensates for
            RRouting routing;
        };
        std::vector<std::unique_ptr<RChainEntry>> entries;
        std::vector<RChainOutput> outputRecords;
        std::vector<uint8_t> directInput;
        std::array<uint64_t, kGridDepth + 1> needed{}, stolen{}, written{};
        int32_t latency = 0;
        std::vector<RProcessorState> processors;  // in SubPlugins order
    };

    class Processor : public RSubPluginSlot, public RMIDIFilter
    {
    public:
        Processor(RAudioPluginModular* modular, const RModuleCatalogueEntry* entry, const RString& fullName);
        ~Processor() override;

        void AddParameterNames(RAudioPlugin* host, const RString& prefix) override;
        bool IsActive() const override;

        // Brings stored routing and MIDI values into range (InputCount/OutputCount to 0..BusCount,
        // InputIndex to -1..BusCount-1, MIDIChannel to 0..16, the note range to 0..127).
        // Returns a description of what was changed, empty when nothing was.
        RString ClampSettings();
        // The bus masks from the index arrays (own bus b = the processor's row).
        void UpdateRouting(int32_t ownBus);
        // What UpdateRouting sets, worked out from the settings alone (a variable-input module's
        // masks, a fixed one's indices), changing nothing; ApplyRouting sets it, and the hosted
        // plug-in's bus counts.
        void ComputeRouting(int32_t ownBus, RRouting& routing) const;
        void ApplyRouting(const RRouting& routing);

        // The "Bank" range 0..max(2, BankCount) - 1, CurrentBank into range, one element per bank.
        void EnsureBanks(bool shrink);
        // The hosted plug-in's whole state from bank CurrentBank, then the multi-parameters
        // named by BankUpdateMP propagated again on the plug-in BankUpdateLevel levels up.
        void LoadCurrentBank();
        // The 1-based multi-parameter numbers of BankUpdateMP: items split at ",", each its
        // leading decimal integer (an empty or non-numeric item reads 0).
        std::vector<int32_t> BankUpdateNumbers() const;

        // Saves or loads every setting of the processor on its "Plugin" element: names,
        // switches, banks (children Bank0..), routing, MIDI filter and note triggers, then the
        // slot's "Renamed" and "PluginSettings", then the legacy "Bypass" key (load only, it
        // wins over the hosted plug-in's own). A load sets members without events and does not
        // re-route or apply a bank; absent keys load their store defaults.
        void Store(const RStorer& storer);

        // The note filter the hosted plug-in's notes pass (true: the event goes on). The
        // probability gate draws from one process-wide generator; a note-off with TNoteOff
        // plays a one-second release note instead.
        bool FilterNote(const RMIDINoteEvent& note);
        // The trigger controller TCC crossing 0.5 (or the sustain pedal changing) plays note 60
        // on or off per TCCOn/TCCOff (TSustainOn/TSustainOff). Always true.
        bool FilterController(int32_t sampleOffset, double time, int8_t channel, int32_t number, double value);
        bool FilterSustain(int32_t sampleOffset, double time, int8_t channel, bool down);
        // The hosted plug-in's MIDI receiver consults these before an event reaches it.
        bool PassNote(const RMIDINoteEvent& note) override { return FilterNote(note); }
        bool PassController(int32_t offset, double time, int32_t channel, uint8_t controller, double value) override
        {
            return FilterController(offset, time, static_cast<int8_t>(channel), controller, value);
        }
        bool PassSustain(int32_t offset, double time, int32_t channel, bool down, double) override
        {
            return FilterSustain(offset, time, static_cast<int8_t>(channel), down);
        }
        // The process-wide 48-bit LCG of the probability gate: a draw in [0, 1).
        static double DrawRandom();
        static void SetRandomSeed(uint64_t seed);

        RAudioPluginModular* Modular = nullptr;
        const RModuleCatalogueEntry* Entry = nullptr;
        int8_t LastSustain = 0;
        int8_t LastTriggerCC = 0;
        int32_t InputCount = 0;
        int32_t DeclaredInputCount = 0;
        std::vector<int32_t> InputIndex;
        std::vector<uint8_t> InputSteal;
        uint64_t MaskIn = 0;
        int32_t OutputCount = 0;
        int32_t DeclaredOutputCount = 0;
        std::vector<int32_t> OutputIndex;
        int32_t FeedbackChannel = -1;  // display tap 0..15; anything else is none
        double FeedbackGain = 1.0;
        uint64_t MaskInSteal = 0;
        uint64_t MaskOut = 0;
        bool Active = false;
        bool Mute = false;
        bool DWB = false;  // skipped entirely while its plug-in is bypassed
        bool EnableMIDIInput = false;
        int32_t MIDIChannel = 0;  // 1..16; 0 = any
        int32_t NoteMin = 0;
        int32_t NoteMax = 127;
        bool TNoteOn = true;
        bool TNoteOff = false;
        bool TSustainOn = false;
        bool TSustainOff = false;
        bool TCCOn = false;
        bool TCCOff = false;
        bool TVOOverride = false;
        int32_t TVOBy = 0;
        int32_t TCC = 66;
        double TProbability = 1.0;
        double TVOIncPerSec = -0.1;
        bool LayerSustainOn = true;
        bool LayerSustainOff = true;
        int32_t TVelocityOn = 0;
        int32_t TVelocityMax = 127;
        RString Notes;
        int32_t BankCount = 1;
        int32_t CurrentBank = 1;  // brought into range by the first EnsureBanks
        RIntParameter Bank;  // shown 1-based by the editor
        std::vector<std::unique_ptr<RXmlElement>> Banks;
        RString BankUpdateMP;
        int32_t BankUpdateLevel = 0;

    private:
        void PlayTriggerNote(int32_t sampleOffset, double time, int8_t channel, bool on);
        void ApplyEnabledChange() override;
        void OnJobDone() override;
        void OnBankParameterChanged(const RParameterEvent&);
        void OnModuleLatencyChanged(const REventPayload&);
    };

    explicit RAudioPluginModular(const RPluginCreationContext* context = nullptr, bool creative = false);
    ~RAudioPluginModular() override;

    void UninitializePlugin() override;
    // The modular settings: "Output"+n for disabled buses, "Plugins" with one "Plugin" per
    // processor in column-then-row order, then the core's settings. A load rebuilds the grid
    // from the catalogue (also from the older "band0" form and from a single module's
    // settings), skips a processor that fails and reports it, repairs duplicate ids and
    // compiles once at the end; a load that fails as a whole reports it and keeps the grid that
    // was there. Its warnings are shown once the caller's locks are released.
    int32_t Store(const RStorer& storer) override;
    // The input names ("Input", "Sidechain", ...) where the plug-in has them.
    RString GetInputBusName(int32_t bus) const override;
    // The core's parameters, then OutputEnabled (added buses on) and the grid sized to BusCount.
    void CreateParameters() override;
    void Setup_Locked() override;
    int32_t GetLatency() override { return ChainLatency; }
    // Passed with its argument to the plug-in of every chain entry, in compiled chain order;
    // processors outside the chain do not receive it.
    void ChainNotification(int64_t argument) override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // To the plug-in of every chain entry its block reaches.
    void ProcessSkippedBlock(int32_t samples) override;
    // a1: the voice, a2: the RHostProcessState, a3: the inputs. 0 processed, 3 not (stale).
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;
    // 72 + 4n + the sum of max(40, each chained module's size); with memory the state is built.
    int32_t CreateProcessState(void* memory) override;
    int32_t GetSubPluginCount() override { return static_cast<int32_t>(ChainEntries.size()); }
    RSubPluginSlot* GetSubPlugin(int32_t i) override { return ChainEntries[i]->processor; }
    // a voice is an RModularVoice.
    bool AcceptsNote(int32_t i, void* voice, RProcessState* state) override;

    // Replaces the cell's processor by a new one made from the entry, under the root's locks
    // with host exchange suppressed. A position outside the grid creates nothing (null) and is
    // reported as a load problem.
    Processor* CreateProcessor(int32_t x, int32_t y, const RModuleCatalogueEntry* entry);
    // Throws RException "Module with id {0} has not been found.".
    Processor* FindProcessorById(const RString& id) const;
    void ClearProcessors();
    // Takes one processor out of the grid and deletes it; the chain that may point at it goes
    // too (until the next compile).
    void DeleteProcessor(Processor* processor);
    // Compile under the root's locks; the latency-changed event only when ChainLatency changed.
    void RebuildChain();
    // See the file comment. A nested or concurrent call returns at once.
    void CompileChain(bool setupChildren);
    // A slot's job, on a worker under the preparation lock, holding none of the locks the tree's
    // blocks take: the chain of the grid as the switches stand now (a module the job set up
    // counts, every module at its coming latency), made for the root's next block to take in
    // (TakePreparedChain). One made before and not taken yet is replaced: the latest wins.
    void PrepareChain();
    // Only after a module reported a latency change: try-locks the root's processing lock (false
    // when busy), compiles, announces a latency change. The core's latency re-check asks this
    // first (offline, or while the tree does not play; in real time the latency job prepares the
    // chain instead) and tries again later on false; with no report it takes no lock.
    bool PrepareLatencyCheck() override;
    // Grows (never shrinks) buses x max(channels, stride) pairs to length samples per half.
    static void ResizeBusBuffers(std::vector<RBusBufferPair>& table, int32_t buses, int32_t channels, int32_t stride,
                                 int32_t length);

    int32_t BusCount = 6;
    int32_t ChainLatency = 0;
    int32_t GridDepth = kGridDepth;
    // The input bus names; with a side-chain name the buses of the upper half carry the
    // side-chain input. None counts as one name (every bus carries input bus 0).
    std::vector<RString> InputNames;
    int32_t InputNameCount() const { return std::max<int32_t>(1, static_cast<int32_t>(InputNames.size())); }
    std::vector<std::unique_ptr<RChainEntry>> ChainEntries;
    bool HasLatency = false;
    std::vector<uint8_t> DirectInput;
    std::vector<RChainOutput> OutputRecords;
    std::vector<RBusBufferPair> BusBuffers;
    std::vector<std::array<Processor*, kGridDepth>> Grid;
    std::array<uint64_t, kGridDepth + 1> Needed{}, Stolen{}, Written{};
    std::atomic<int32_t> CompileBusy{0};
    std::vector<uint8_t> OutputEnabled;
    std::array<RDisplayTap, kDisplayTaps> DisplayTaps;
    std::array<float, 128> LastNoteVelocity{};
    std::array<uint64_t, 128> LastNoteOnTime{};

protected:
    // Raises the root's host-exchange suppression for its lifetime and takes the root's
    // structure locks in the order every holder takes them (processing, parameters), waiting.
    class RRootStructureGuard
    {
    public:
        explicit RRootStructureGuard(RAudioPlugin* root);
        ~RRootStructureGuard();
        RRootStructureGuard(const RRootStructureGuard&) = delete;
        RRootStructureGuard& operator=(const RRootStructureGuard&) = delete;

    private:
        void Release();
        RAudioPlugin* root;
        std::optional<RLockGuard> processing;
        std::optional<RLockGuard> parameters;
    };

private:
    // The single-module form of a load: the tree's top element names the module.
    void LoadSingleModule(RXmlElement* base);
    struct RProcessingFrame;
    void ProcessPlugin(RChainEntry& entry, const RProcessingFrame& frame);
    int32_t ProcessPluginState(RChainEntry& entry, void* voice, RProcessState* subState,
                               const RProcessingFrame& frame, bool countUse);
    void RunCompensation(RChainDelayCompensation& compensation, const RProcessingFrame& frame);
    // The root's block, before its audio and after this plug-in's modules took theirs in
    // (TakePreparedTree): a chain a worker prepared replaces the one that ran and the modules it
    // sets up join (the plug-in's own delay lines follow right after: TakePreparedWork). The
    // only place a chain changes while the tree plays in real time; it moves pointers and
    // allocates and frees nothing (the chain it replaces stays with the prepared one, which the
    // next PrepareChain lets go).
    void TakePreparedChain();
    void TakePreparedLevel() override { TakePreparedChain(); }
    void PrepareLevel() override { PrepareChain(); }
    // Under the locks a compile holds and the preparation lock (no worker prepares, no block
    // runs the chain): a chain a worker prepared and the plug-in has not taken yet goes.
    void DiscardPreparedChain();
    // The one way a compiled chain becomes the plug-in's: members swapped with the chain's, the
    // processors' routing, declared counts, MIDI input and set-up applied, StateGeneration raised.
    void InstallChain(RCompiledChain& chain);
    // How a build reads the processors: under the locks, setting the chain's modules up
    // (kSettingUp, the compile of RebuildChain) or not (kLive); or off them (kPrepared), with the
    // switches as last switched and the modules' latencies as last published.
    enum class RChainBuild { kLive, kSettingUp, kPrepared };
    // Makes the chain of the grid into chain, changing nothing of the plug-in or its processors.
    // False when no processor is active (the chain passes input bus 0 on).
    bool BuildChain(RCompiledChain& chain, RChainBuild build);
    void AddOutputRecords(const std::vector<RBusBufferPair>& table, float** outputs, int32_t samples);
    // The plug-in input bus that a bus tag names.
    int32_t InputBusOfTag(int32_t tag) const;
    void CompileLocked(bool setupChildren);
    // The state's own bus-buffer table, made on first use.
    static std::vector<RBusBufferPair>* StateBusBuffers(RHostProcessState* state);
    std::vector<float> scratch;  // the private second output of a stereo-only module at N = 1
    // The chain a worker prepared, and who has it: the worker while it builds, the block while it
    // takes it in; taken, it holds the chain it replaced until the next build.
    enum : int32_t { kChainEmpty, kChainBuilding, kChainReady, kChainInstalling, kChainTaken };
    std::unique_ptr<RCompiledChain> preparedChain;
    std::atomic<int32_t> preparedState{kChainEmpty};
};

// The voice AcceptsNote reads: note 0..127, MIDI channel 0..15, velocity 0..1.
struct RModularVoice
{
    int32_t note = 60;
    int32_t channel = 0;
    double velocity = 1.0;
};
