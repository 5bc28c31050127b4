#pragma once

// RAudioPluginWithFX and RAudioPluginModuleHost: the layers that let a plug-in host further
// plug-ins. RAudioPluginWithFX keeps the slot records (RSubPluginSlot) and passes the plug-in
// core's operations to every hosted plug-in: set-up, latency, silence, parameter lists, state
// notifications and the host calls. RAudioPluginModuleHost adds the module catalogue (each
// container carries its own copy), the state generation and the external processing states.
// Only their subclasses are created: the ordered list (RAudioPluginListBase) and the modular
// plug-in.
//
// Threads: records change only under the root plug-in's locks (see RAudioPluginListBase::
// AddModule); the audio thread reads them under the processing lock. A record's job, which sets
// its module up while the tree plays, holds the host's preparation lock instead, which a modular
// host's compile and grid changes take after the tree's locks; set-ups and loads stop the jobs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/RPointerArray.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RProcessState.h"
#include "plugin/RSubPluginSlot.h"

class RAudioPluginWithFX : public RAudioPlugin
{
public:
    // HostFlags bits.
    static constexpr uint8_t kPrivateChildren = 0x01;  // hosted parameters listed not public
    static constexpr uint8_t kForwardLatency = 0x02;   // hosted latency changes reach the host's
    static constexpr uint8_t kMeters = 0x04;           // slot meters listed and updated

    explicit RAudioPluginWithFX(const RPluginCreationContext* context = nullptr);
    ~RAudioPluginWithFX() override;

    void UninitializePlugin() override;
    void OnStateLoaded() override;
    void OnStateLoadedGUI() override;
    // Once no record's job runs, the core's set-up, then each record's plug-in learns its index
    // and is set up; last PostSetup_Locked.
    void Setup_Locked() override;
    virtual void PostSetup_Locked() {}
    void UpdateArpeggiator() override;
    // The core's list, then per record its own names and the plug-in's entries under FullName.
    void BuildHostParameterList() override;
    void InvalidateLatency() override;
    // Every hosted plug-in's walk, then the core's re-read.
    void SettleHostedLatencies() override;
    void ResetSilenceState() override;
    void UpdateMaxBlockSize() override;
    // The chain's tail from its modules: the sum of every active module's tail at this plug-in's
    // rate (no shorter than any path through them, in series or in parallel); endless (-1) when
    // any module's tail is.
    int32_t GetTailSize() override;
    int32_t GetSilenceTailLength() override;
    bool IsStateSilent() override;
    void HostNotification(int64_t argument) override;
    // The core's update, then every hosted plug-in's, under the exception guard. Editor side:
    // nothing here runs on the audio path.
    void ProcessUpdate() override;
    // The core's rebuild, then every hosted plug-in's; true when any changed. A hosted change
    // rebuilds this plug-in's host list too: it copies the hosted plug-ins' entries.
    bool RecreateParameters() override;
    // The core's test; when that is false, whether any hosted plug-in's test is true.
    bool IsParameterLinked(const RParameter* parameter) override;
    // This plug-in, then every hosted plug-in (one level: callers walk a tree with it).
    void AddToPointerList(RPointerArray<RAudioPlugin>& list) override;
    // Every hosted plug-in's parameter set rebuilt (RecreateParametersLocked with its log
    // cleared and reported), then this one's.
    void RebuildParametersLocked() override;
    int64_t HostCount(int64_t a, int64_t b) override;
    void HostSignal() override;
    // Queues the jobs of the records of this host and of the hosts below it that work was
    // handed to. Audio thread, as it leaves the block path.
    void QueueHandOvers() override;
    // Passed to every hosted plug-in.
    void PrepareProcessState() override
    {
        ForEachPlugin([](RAudioPlugin& plugin) { plugin.PrepareProcessState(); });
    }
    // The meters of the record at the source's index in host; indices outside the records are
    // ignored (a module fed between a list change and the next set-up).
    void FeedGainReduction(RAudioPlugin* source, float** gains, int32_t samples, int32_t channels) override;
    void FeedLevelDetector(RAudioPlugin* source, float** levels, int32_t samples, int32_t channels) override;

    // base + " " + the smallest n from 1 that no record's FullName uses (letter case ignored).
    RString MakeUniqueSlotName(const RString& base) const;
    // Held by the records' jobs for their whole run (they take turns), and by what changes what
    // they read of this host outside a set-up (a compile, the grid), innermost: after the tree's
    // locks, never while waiting for a job. Taking it waits for a job's set-up of a module.
    RCriticalSection& GetPreparationLock() { return preparationLock; }
    // No record's job of this host or below runs, nor the tree's latency job (StopSlotJobs).
    void StopPreparations() override { StopSlotJobs(); }
    // A record's job set its module up (RSubPluginSlot::IsPrepared). Worker.
    void NotePrepared() { slotsPrepared.store(true, std::memory_order_release); }
    // Whether a record's job of this host or of a host below it, or the tree's latency job when
    // this is the root, has work in hand. A snapshot; the records must not change meanwhile (the
    // root's block, which holds the locks they change under, or a thread that waits for the
    // workers).
    bool IsPreparing() const override;
    // Whether the jobs are done and what they made waits for the root's block to take it in
    // (modules set up, chains). A snapshot, for a thread that waits for the workers.
    bool HasPreparedWork();
    // The root's block (TakePreparedTree): every prepared module is set up from now on, and the
    // host processes it. True when there was one.
    bool TakePreparedSlots();
    // The hosted plug-ins' prepared work (those the host runs), then TakePreparedLevel and the
    // host's own delay lines.
    void TakePreparedWork() override;
    // Under the preparation lock, waited for until job is cancelled: PrepareLevel and the host's
    // delay lines for the latency it prepared (PrepareCompensation).
    bool PrepareForHosted(const RJob& job) override;
    // The latency job's walk of this host, under its preparation lock (waited for until job is
    // cancelled): every set-up plug-in it hosts that no slot's job sets up, then, when one of
    // their latencies moved (a report unread, or a host below prepared for another), its level
    // made again (PrepareLevel), and its own delay lines.
    bool PrepareLatencyWork(const RJob& job) override;
    // Deletes every record (and its plug-in) in index order, once no record's job runs.
    void ClearSlots();
    // No job of a record of this host or of a host below it is queued or running afterwards,
    // nor the tree's latency job (but for a worker that sets a module up for its slot: the job
    // waits for the preparation lock that worker holds): a host's destruction runs it before it
    // tears down what the jobs use.
    void StopSlotJobs();

    RPointerArray<RSubPluginSlot> SubPlugins;  // owned
    uint8_t HostFlags = kPrivateChildren | kForwardLatency;

protected:
    // The host's own share of TakePreparedWork, once its hosted plug-ins took theirs in: what it
    // runs, and the latency it publishes.
    virtual void TakePreparedLevel() {}
    // What the host runs, made again off the blocks' locks for the coming latencies of its
    // plug-ins, for the root's block to take in. Worker, preparation lock held.
    virtual void PrepareLevel() {}

    // Takes the preparation lock, polling so that a cancel of job ends the wait (a thread that
    // holds the lock may be waiting for job); false, with the lock not held, when it did.
    bool LockPreparation(const RJob& job);

private:
    RSubPluginSlot* SlotOf(const RAudioPlugin* source) const;
    RCriticalSection preparationLock;
    std::atomic<bool> slotsPrepared{false};
    // Every hosted plug-in in index order, enabled or not.
    template <typename Body>
    void ForEachPlugin(Body&& body)
    {
        for (RSubPluginSlot* slot : SubPlugins)
            if (slot->Plugin)
                body(*slot->Plugin);
    }
};

class RAudioPluginModuleHost : public RAudioPluginWithFX
{
public:
    explicit RAudioPluginModuleHost(const RPluginCreationContext* context = nullptr);
    ~RAudioPluginModuleHost() override;

    // Fills the empty catalogue: aliases, multiband aliases, then the 42 rows. creative only
    // chooses the factories of "Modular", "Modular16" and "Modular32".
    void BuildModuleCatalogue(bool creative);
    // Exact look-up: the first LongName match anywhere, else the first Name or DisplayName match.
    const RModuleCatalogueEntry* FindModuleEntry(const RString& name) const;
    // FindModuleEntry, then the alias chain (at most as many steps as rows; a return to the
    // asked name ends it).
    const RModuleCatalogueEntry* FindModule(const RString& name) const;
    // Appends a load problem to the shared report (two line feeds between problems); the first
    // gives the report its title.
    void AddLoadMessage(const RString& message, const RString& title);

    virtual int32_t GetSubPluginCount() { return SubPlugins.GetCount(); }
    // Record i; callers pass 0 <= i < count.
    virtual RSubPluginSlot* GetSubPlugin(int32_t i) { return SubPlugins[i]; }
    virtual bool AcceptsNote(int32_t /*i*/, void* /*voice*/, RProcessState* /*state*/) { return true; }
    // false for a stale state or a busy hosted plug-in; else every sub-state's active flag set.
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // The largest alignment of the host's own head and of every hosted plug-in's state.
    int32_t GetProcessStateAlignment() override;
    // What the sub-states of every GetSubPlugin take after an offset table that starts
    // tableOffset bytes into the state's memory: each at least 40 bytes, counted up to a multiple
    // of 8, and each starting at its plug-in's alignment (the padding counts). Without padding
    // this is the plain sum.
    int64_t SubStatesSize(int64_t tableOffset);
    // Builds those sub-states after the state's offset table, in order, at the places
    // SubStatesSize counts: a plug-in's processing lock is tried (busy: the state's generation
    // drops, so it is stale, and building stops) and its parameter lock held while it builds;
    // one without a state of its own gets a minimal head. Memory not aligned as
    // GetProcessStateAlignment asks leaves the state stale rather than misplace a sub-state.
    // state->built counts what was built.
    void BuildSubStates(RHostProcessState* state);

    std::vector<std::unique_ptr<RModuleCatalogueEntry>> Modules;
    std::vector<std::pair<RString, RString>> ModuleAliases;
    std::vector<std::pair<RString, RString>> MultiBandAliases;
    std::atomic<int32_t> StateGeneration{0};
};
