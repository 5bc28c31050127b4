#pragma once

// RAudioPluginBase: the host-facing half of the plug-in base. On top of the parameter list it
// keeps the host parameter list (the flat, numbered list the host sees, with the stable names of
// its entries), the look-up tables over it, look-up by name with the rewrites of older names, the
// host parameter names and their digest, the bus names, the deferred notifications that run on
// the owner's thread, and the plug-in's MIDI part (the root of its MIDI receiver tree).
//
// Threads and locks: the host list is built, cleared and read under the host-list lock (the
// innermost lock: taken after the processing and parameter locks, never before them), so a
// look-up on an editor or loading thread never sees entries that a rebuild is freeing. The MIDI
// part runs on the audio thread under the processing lock, which the block path already holds.

#include <cstdint>

#include "core/REvent.h"
#include "core/RStringArray.h"
#include "plugin/RHostParameter.h"
#include "plugin/RHostParameterTables.h"
#include "plugin/RHostQueryCache.h"
#include "plugin/RHostTransport.h"
#include "plugin/RParameterList.h"
#include "plugin/midi/RMIDIProcessor.h"

class RAudioPlugin;
class RAudioPluginInterface;

// The payload of the program-change notification: (channel << 8) | program.
struct RProgramChangePayload : REventPayload
{
    int32_t value = 0;
};

// The payload of a module's change notification: three values passed on to an editor.
struct RModuleChangePayload : REventPayload
{
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
};

class RAudioPluginBase : public RParameterList
{
public:
    // Base flag bits.
    static constexpr uint8_t kKeepsHostList = 0x01;
    static constexpr uint8_t kLatencyUpdateRequested = 0x04;
    static constexpr uint8_t kRefreshDeferred = 0x08;

    explicit RAudioPluginBase(const RPluginCreationContext* context);
    ~RAudioPluginBase() override;

    // ---- Operations (slot numbers of the plug-in operation table)
    //  19 GetOutputBusCount   21 GetInputBusName   22 GetOutputBusName   23 Setup_Locked
    //  24 SetupGUI            25 UpdateGUIState    26 UpdateLatency      27 OnProgramChange
    //  30 GetLatency          31 GetTailSize       34 UpdateArpeggiator  35 BuildHostParameterList
    //  37 UpdatePublicParameters                   38 RefreshParameters  39 ResolveParameterLinks
    //  40 GetAutomatableParameterCount             41 TranslateLegacyParameterName

    // Builds the host parameter list (and remembers the names digest).
    void InitializePlugin() override;
    // Forgets the parameters, then the host list and its tables.
    void UninitializePlugin() override;
    virtual int32_t GetOutputBusCount() const { return outputBusCount; }
    int32_t GetInputBusCount() const { return inputBusCount; }
    // "In" (and "Sidechain" for bus 1 of a main-plus-side-chain pair), or "In n" for other counts.
    virtual RString GetInputBusName(int32_t bus) const;
    // "Out" for one bus, else "Out n".
    virtual RString GetOutputBusName(int32_t bus) const;
    // Set-up under the processing and parameter locks: transport reset, meter constants, every
    // listed parameter applied at once and every ramp restarted, a processing reset requested,
    // the GUI set-up and change notifications posted.
    virtual void Setup_Locked();
    // Editor-side set-up: the parameters' controls, UpdateGUIState, then the host names.
    virtual void SetupGUI();
    virtual void UpdateGUIState() {}
    virtual void UpdateLatency() { RequestLatencyUpdate(); }
    // What the latency event runs on the owner's thread, posted when a latency re-check fell due:
    // UpdateLatency here; the plug-in core re-checks without a set-up.
    virtual void RunLatencyRecheck() { UpdateLatency(); }
    virtual void OnProgramChange(int32_t /*program*/, int32_t /*channel*/) {}
    // Latency in samples at the internal rate.
    virtual int32_t GetLatency() { return 0; }
    // Tail in samples; -1 for none given.
    virtual int32_t GetTailSize() { return -1; }
    virtual void UpdateArpeggiator() {}
    // Appends the plug-in's entries to the (empty) host list; runs under the host-list lock.
    virtual void BuildHostParameterList() {}
    virtual void UpdatePublicParameters() {}
    // The refresh notification's work: RefreshHostParameterList(true).
    virtual void RefreshParameters() { RefreshHostParameterList(true); }
    virtual void ResolveParameterLinks() {}
    // The number of public entries: host indices below it are automated by the host.
    virtual int32_t GetAutomatableParameterCount() const { return automatableCount; }
    // A plug-in class may rewrite one of its old stored names in place and return true.
    virtual bool TranslateLegacyParameterName(RString& /*name*/) { return false; }

    // Sends an outgoing MIDI message; the base drops it.
    virtual void SendMIDIEvent(int32_t /*offset*/, const uint8_t* /*message*/) {}

    // ---- Host parameter list

    // Appends an entry named JoinWithDash(prefix, the parameter's short display name); a
    // parameter without owner gets this plug-in. Only while the list is being built.
    RHostParameter* AddParameterName(RParameter* parameter, const RString& prefix);
    // Builds the list when it is kept and still empty: BuildHostParameterList and
    // UpdatePublicParameters under the host-list lock, public entries moved to the front, host
    // indices given, values cached and applied. Empties the parameter replacement log first.
    void RefreshHostParameterList(bool all);
    // Empties the host list and its look-up tables (the parameters stay). Never throws.
    int32_t ClearParameters();

    int32_t GetHostParameterCount() const { return hostParameters.GetCount(); }
    // The entry at a host index; only while the list cannot change (set-up, tests).
    RHostParameter* GetHostParameter(int32_t index) const { return hostParameters[index]; }
    // The entry's stored name; empty outside the list.
    RString GetParameterName(int32_t index);
    // The host index of a parameter object, or -1.
    int32_t FindHostParameterIndex(const RParameter* parameter);
    // The host's full and short names of an entry; empty outside the list.
    RString GetHostParameterName(int32_t index, bool full);
    // The MD5 of the automatable entries' full names as 32 upper-case hex digits; empty for an
    // embedded instance or while no host interface is attached.
    RString GetParameterNamesDigest();
    // Asks the host to read the names again when the digest changed (or always with force).
    void UpdateHostParameterNames(bool force);

    // ---- Look-up by name (host indices)

    // The exact look-up: an empty name gives 0; a missing name shows a warning and then tries
    // "Band 1 " + name; -1 when that is missing too.
    int32_t FindParameterByName(const RString& name);
    // The tolerant look-up of names from stored data: exact, the plug-in's translation, the
    // rewrites of older names, a substring and finally the most similar name. Rewrites and guesses
    // are logged, and *currentName (when given) becomes the found entry's name so the stored
    // reference is repaired. -1 only when the host list is empty.
    int32_t FindParameterByStoredName(RString name, RString* currentName);
    // Guards the host parameter list and the name look-ups. Taken before a link list's lock.
    RCriticalSection& GetHostListLock() { return hostListLock; }
    // The bindings' queries of the served entries, answered while the host-list lock is busy too.
    RHostQueryCache& GetHostQueries() { return hostQueries; }
    // The lines of rewritten and guessed look-ups since the list was last built. A plug-in in
    // a tree writes the one log of the tree's shared state (RAudioPlugin), so a replacement a
    // hosted module finds is reported once, with the rest of the tree's.
    const RString& GetParameterReplacementLog() const
    {
        return const_cast<RAudioPluginBase*>(this)->ParameterReplacementLog();
    }
    virtual RString& ParameterReplacementLog() { return parameterReplacementLog; }
    // Whether a list rebuild leaves the log alone: while a load of a tree the plug-in is part
    // of runs, the tree's report at its end shows what every plug-in of it logged.
    virtual bool KeepsReplacementLog() const { return false; }

    // ---- Host, MIDI, geometry

    void SetHostInterface(RAudioPluginInterface* newInterface) { hostInterface = newInterface; }
    RAudioPluginInterface* GetHostInterface() const { return hostInterface; }
    // The plug-in that hosts this one, or null for a top-level plug-in.
    RAudioPluginBase* GetHostingPlugin() const { return hostingPlugin; }
    void SetHostingPlugin(RAudioPluginBase* plugin) { hostingPlugin = plugin; }
    RMIDIProcessor& GetMIDIProcessor() { return midi; }
    // Sets the bus counts; every input bus counts as in use until the plug-in says otherwise.
    void SetBusCounts(int32_t inputs, int32_t outputs)
    {
        inputBusCount = inputs;
        processedInputBusCount = inputs;
        outputBusCount = outputs;
    }
    // Whether SetBusCounts(inputs, outputs) would leave the counts as they are.
    bool HasBusCounts(int32_t inputs, int32_t outputs) const
    {
        return inputBusCount == inputs && processedInputBusCount == inputs && outputBusCount == outputs;
    }
    // The input buses the plug-in really uses: above 1 while its side chain is in use (a
    // dynamics module keyed from its side-chain input); never above the input bus count.
    int32_t GetProcessedInputBusCount() const { return processedInputBusCount; }
    void SetProcessedInputBusCount(int32_t buses)
    {
        processedInputBusCount = buses < 1 ? 1 : (buses > inputBusCount ? inputBusCount : buses);
    }
    // The base UpdateLatency: raises kLatencyUpdateRequested and nothing else. It schedules no
    // latency re-check; a parameter the latency follows calls RAudioPlugin::NotifyLatencyChanged.
    void RequestLatencyUpdate() { baseFlags |= kLatencyUpdateRequested; }
    // Slot 10 of the MIDI part: the receiver's forwarding, then (with the program-change switch)
    // the program-change notification for the owner's thread. Never waits on the audio thread.
    void ProcessProgramChange(int32_t offset, double time, int32_t channel, uint8_t program);

    // The MIDI part's note, pedal, pressure, bend and controller operations. The bodies here are
    // the receiver's own; the plug-in core adds MIDI learn and the arpeggiator. Audio thread.
    virtual void ProcessNote(RMIDINoteEvent& note) { midi.RMIDIProcessor::ProcessNote(note); }
    virtual void ProcessNotePerform(RMIDINoteEvent& note, bool notify)
    {
        midi.RMIDIProcessor::ProcessNotePerform(note, notify);
    }
    virtual void ProcessSustainPedal(int32_t offset, double time, int32_t channel, bool down, double value)
    {
        midi.RMIDIProcessor::ProcessSustainPedal(offset, time, channel, down, value);
    }
    virtual void ProcessAftertouch(RMIDINoteEvent& pressure) { midi.RMIDIProcessor::ProcessAftertouch(pressure); }
    virtual void ProcessPitchBend(int32_t offset, double time, int32_t channel, double bend)
    {
        midi.RMIDIProcessor::ProcessPitchBend(offset, time, channel, bend);
    }
    virtual bool ProcessMIDIController(int32_t offset, double time, int32_t channel, uint8_t controller,
                                       double value)
    {
        return midi.RMIDIProcessor::ProcessMIDIController(offset, time, channel, controller, value);
    }

    uint8_t baseFlags = 0x03;
    bool programChangeSwitch = false;
    double internalSampleRate = 44100.0;
    double meterDecay = 0.0;      // per-sample factor of a one-second decay
    double meterFallStep = 0.0;   // forty value units per second
    RHostTransport transport;
    int32_t channelStride = 0;

    // Deferred notifications: post them to run the work later on the owner's thread.
    REvent<REventPayload> ParametersResetEvent;
    REvent<REventPayload> RefreshEvent;
    REvent<REventPayload> GUISetupEvent;
    REvent<REventPayload> GUIStateEvent;
    REvent<REventPayload> LatencyEvent;
    REvent<RProgramChangePayload> ProgramChangeEvent;
    // Left without a subscriber here: the slot that hosts the plug-in as a module listens to it.
    REvent<RModuleChangePayload> ModuleChangeEvent;
    // Executed at once when a whole-state load of the plug-in has finished (after set-up). A
    // plug-in that hosts this one forwards it as its own (ForwardHostedReload).
    REvent<REventPayload> SettingsLoadedEvent;
    // The hosting plug-in's subscriber to a hosted plug-in's SettingsLoadedEvent: executes its
    // own SettingsLoadedEvent with the same payload, unless its refreshes are deferred (it is
    // loading itself and notifies once at the end).
    void ForwardHostedReload(const REventPayload& payload);

protected:
    // The plug-in's MIDI part: a receiver tree root whose program changes and outgoing messages
    // reach the plug-in.
    class RPluginMIDIPart final : public RMIDIProcessor
    {
    public:
        explicit RPluginMIDIPart(RAudioPluginBase& owner) : owner(owner) {}
        void ProcessProgramChange(int32_t offset, double time, int32_t channel, uint8_t program) override
        {
            owner.ProcessProgramChange(offset, time, channel, program);
        }
        void SendMIDIEvent(int32_t offset, const uint8_t* message) override { owner.SendMIDIEvent(offset, message); }
        void ProcessNote(RMIDINoteEvent& note) override { owner.ProcessNote(note); }
        void ProcessNotePerform(RMIDINoteEvent& note, bool notify) override { owner.ProcessNotePerform(note, notify); }
        void ProcessSustainPedal(int32_t offset, double time, int32_t channel, bool down, double value) override
        {
            owner.ProcessSustainPedal(offset, time, channel, down, value);
        }
        void ProcessAftertouch(RMIDINoteEvent& pressure) override { owner.ProcessAftertouch(pressure); }
        void ProcessPitchBend(int32_t offset, double time, int32_t channel, double bend) override
        {
            owner.ProcessPitchBend(offset, time, channel, bend);
        }
        bool ProcessMIDIController(int32_t offset, double time, int32_t channel, uint8_t controller,
                                   double value) override
        {
            return owner.ProcessMIDIController(offset, time, channel, controller, value);
        }
        void ForwardProgramChange(int32_t offset, double time, int32_t channel, uint8_t program)
        {
            RMIDIProcessor::ProcessProgramChange(offset, time, channel, program);
        }

    private:
        RAudioPluginBase& owner;
    };

    RAudioPlugin* Self();
    // Keeps JoinWithDash(prefix, text) in the host names (a literal text under an empty prefix
    // as itself), copied straight into the set with no joined string made on the way: a tree's
    // lists copy every entry's name at each level of nesting.
    const char* StoreHostName(const RString& prefix, const RString& text);
    // The same for an entry's stored name; the text is always copied.
    const char* StoreHostName(const RString& prefix, const char* storedName);
    // The narrowed text that StoreHostName puts before a non-empty text under the prefix (the
    // prefix and its dash), kept in the host names; "" for an empty prefix.
    const char* StoreHostNameHead(const RString& prefix);
    // A new entry of the list: made in hostEntries and appended, with its name already kept.
    RHostParameter* AppendHostEntry(RParameter* parameter, RAudioPlugin* owner, const char* name);
    // Exact look-up in the name table (built on first use); -1 when absent. Host-list lock held.
    int32_t FindExact(const RString& name);
    // Frees the name table; the next look-up by name builds it again. A load that resolves its
    // links by name calls it once they are resolved: the table of a product's whole host list
    // is otherwise kept for the instance's life for look-ups that rarely come.
    void ReleaseNameTable();
    // Steps 15 and 16 of the stored-name look-up. Host-list lock held.
    int32_t FindBySubstring(const RString& name);
    int32_t FindMostSimilar(const RString& name);
    // The names of the hosting chain, outermost first, joined by " - ".
    RString GetModulePath() const;

    RPluginMIDIPart midi{*this};
    RAudioPluginInterface* hostInterface = nullptr;
    RAudioPluginBase* hostingPlugin = nullptr;
    int32_t inputBusCount = 1;
    int32_t processedInputBusCount = 1;
    int32_t outputBusCount = 1;

    RCriticalSection hostListLock;
    RHostQueryCache hostQueries{*this};
    RHostEntryBlocks hostEntries;                  // the storage of the entries
    RPointerArray<RHostParameter> hostParameters;  // the entries, made in hostEntries
    RStringSet hostNames;                          // the entries' stable names
    RHostNameTable nameTable;
    RHostIdentityMap identityMap;
    RPointerArray<RStringArray> wordLists;  // owned; one per entry, split on the first guess
    int32_t automatableCount = 0;
    RString parameterNamesDigest;
    RString parameterReplacementLog;

private:
    void OnParametersReset(const REventPayload&);
    void OnRefresh(const REventPayload&);
    void OnGUISetup(const REventPayload&) { SetupGUI(); }
    void OnGUIState(const REventPayload&) { UpdateGUIState(); }
    void OnLatency(const REventPayload&) { RunLatencyRecheck(); }
    void OnProgramChangeEvent(const RProgramChangePayload& payload)
    {
        OnProgramChange(payload.value & 0xFF, (payload.value >> 8) & 0xFF);
    }
};

// The locks a thread other than the audio thread takes, waiting, to change what one plug-in of a
// tree processes (a set-up, a state load, an undo step, a preset of its own): the processing,
// parameter and host-list locks of the root, then of every plug-in on the way down to this one,
// ending with its own (the locks are re-entrant, so taking one again costs nothing). The
// audio thread holds the root's pair all the while it runs the tree, children included (a
// module's meters are fed from its host's block), and takes a hosted plug-in's own locks only
// under them: in that plug-in's block, where it waits for them while the host renders offline,
// and when the tree's MIDI reaches the plug-in's receivers. So no thread may hold a hosted
// plug-in's lock and then wait for an ancestor's (a module's set-up that switches it rebuilds its
// host's chain under the host's locks): whoever takes a plug-in's takes every ancestor's first,
// with this. Released in reverse order.
//
// A thread that prepares a module (RPreparationScope) takes the locks from that module down: the
// tree above it plays on meanwhile.
class RTreeSetupLocks
{
public:
    // structure: the holder changes what the tree processes (a set-up, a load, a compile, an undo
    // step), and makes what that needs itself, where a thread that only moves values (a save
    // taking the host's writes) leaves a module switch to the workers as a block does
    // (InStructureChange).
    explicit RTreeSetupLocks(RAudioPluginBase& plugin, bool structure = true);
    ~RTreeSetupLocks();
    RTreeSetupLocks(const RTreeSetupLocks&) = delete;
    RTreeSetupLocks& operator=(const RTreeSetupLocks&) = delete;

    static RAudioPluginBase& RootOf(RAudioPluginBase& plugin)
    {
        RAudioPluginBase* root = &plugin;
        while (root->GetHostingPlugin())
            root = root->GetHostingPlugin();
        return *root;
    }

    // Trees are a product, its module hosts and their modules; deeper ones keep the root and the
    // levels nearest the plug-in.
    static constexpr int32_t kMaxLevels = 8;
    // The plug-ins whose locks are taken for plugin, from the root (or the plug-in this thread
    // prepares) down to plugin; returns how many.
    static int32_t LevelsOf(RAudioPluginBase& plugin, RAudioPluginBase* (&levels)[kMaxLevels]);
    // Whether this thread holds an RTreeSetupLocks for a structure change.
    static bool InStructureChange();

private:
    RLock* held[3 * kMaxLevels] = {};
    int32_t heldCount = 0;
    bool structure;
};

// Marks the calling thread (a pool worker) as preparing one plug-in of a tree while the tree's
// blocks go on: RTreeSetupLocks takes the locks from that plug-in down, and the values this
// thread writes into it are not held back (RAudioPlugin::IsHeldForPreparation). The worker holds
// none of the locks above the plug-in, only its host's preparation lock
// (RAudioPluginWithFX::GetPreparationLock).
class RPreparationScope {
public:
    explicit RPreparationScope(RAudioPluginBase& top);
    ~RPreparationScope();
    RPreparationScope(const RPreparationScope&) = delete;
    RPreparationScope& operator=(const RPreparationScope&) = delete;

    // The plug-in the calling thread prepares, or null.
    static RAudioPluginBase* Current();

private:
    RAudioPluginBase* outer;
};
