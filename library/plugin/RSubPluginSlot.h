#pragma once

// RSubPluginSlot: the record in which a module host (RAudioPluginWithFX) owns one hosted plug-in.
// It creates the plug-in through a catalogue factory, attaches it to the host, gives it a unique
// display name, an "Enabled" switch and six meter parameters, and stores it inside the host's
// settings ("Renamed", "PluginSettings").
//
// Ownership: the record owns its plug-in; the host's SubPlugins array owns the records.
// Threads: created, stored and deleted under the host's locks; the meter updates run on the
// audio thread inside the host's block and allocate nothing. A set-up put off while the module
// was disabled runs on the thread that enables it, or, while the host plays in real time, on a
// worker (offline the block makes it itself, so a render does not depend on the workers' speed).
// What a change of Enabled makes the host do (a set-up, a chain compile) goes to that worker in
// the same way. The worker prepares it while the tree plays on: it holds the host's preparation
// lock and the module's own locks, never a lock the running tree's blocks take, then has the
// hosts above prepare for the latency it leaves, and the root takes all of it in at the start of
// a later block of its own (chains, the module set up, the delay lines of every host whose
// latency moves), so no block plays its input dry for it and the latency published after a block
// is the one of the chain it ran.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "core/RString.h"
#include "core/RThreadPool.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;
class RAudioPluginWithFX;
class RSubPluginSlot;

// A parameter link list holds its link lock while it sets its targets, and every other holder
// takes that lock after the root's processing and parameter locks (set-up, state loads, the host
// list). A module that a link switches on or off must therefore not set itself up or rebuild its
// host's chain there: while a deferral lives on a thread, the slots whose Enabled changes on that
// thread wait, in the order they changed, and the outermost deferral gives them their change when
// it ends, after the link locks it encloses were let go. Open one around every hold of a link
// lock that sets targets.
class RStructureChangeDeferral {
public:
    RStructureChangeDeferral();
    ~RStructureChangeDeferral();
    RStructureChangeDeferral(const RStructureChangeDeferral&) = delete;
    RStructureChangeDeferral& operator=(const RStructureChangeDeferral&) = delete;

    // True while a deferral lives on the calling thread.
    static bool IsActive();

private:
    friend class RSubPluginSlot;
    static void Queue(RSubPluginSlot& slot);
    static void Forget(RSubPluginSlot& slot);
};

class RSubPluginSlot : public REventReceiver
{
public:
    // Creates the plug-in with the owner's creation context, attaches it (forwarding latency
    // changes when the owner asks for it), appends the record to the owner with addToList, and,
    // unless the owner is passive, names and ranges the meters.
    RSubPluginSlot(RAudioPluginWithFX* owner, const RString& typeName, const RString& fullName,
                   const RString& longName, RModuleFactory factory, bool addToList);
    // Uninitialises and deletes the plug-in and takes the record's parameters out of the owner.
    ~RSubPluginSlot() override;
    RSubPluginSlot(const RSubPluginSlot&) = delete;
    RSubPluginSlot& operator=(const RSubPluginSlot&) = delete;

    // The host's channel layout, rates and block sizes copied into the plug-in, then its Setup.
    virtual void SetupChild();
    // The host's set-up of the slot: SetupChild for an enabled module; a disabled one is only
    // marked, so it holds no signal buffers until it is enabled.
    void SetupChildIfEnabled();
    // For a module being enabled: a set-up put off is made now under the tree's locks, or, where
    // the work is left to the worker (LeavesWorkToWorker), handed to the slot's job; offline
    // (the root's flag) a block makes it itself. True when the module is set up on return.
    bool EnsureSetUp();
    // True where the slot's structure work goes to its job: inside a block that is not offline,
    // and on a thread that writes values into the tree while its host plays in real time (a
    // host's write on a thread of its own), outside a set-up, load or compile. False on a
    // worker that prepares a module: it makes what its module needs itself.
    bool LeavesWorkToWorker() const;
    // The writer's thread (a block, a host's write), under the root's processing lock: hands the
    // slot's work to its job, queued when the thread leaves the block path
    // (RAudioPlugin::NoteHandOver), or at once off the block path (waiting for the pool's lock,
    // which no holder keeps while it waits for anything). A module to be set up takes no values
    // from other threads from here until the worker is done (RAudioPlugin::preparing). The job,
    // on a worker under the host's preparation lock, sets up a module still enabled (prepared:
    // the root's block takes it in later, TakePrepared) and calls OnJobDone, then has the hosts
    // above prepare for the host's coming latency (RAudioPlugin::PrepareHostsAbove). Allocates
    // nothing: the job is made with the slot.
    void HandOverToWorker();
    // Audio thread, as it leaves the block path: queues the job when work was handed to it. The
    // pool's lock is only tried; a busy one leaves it to a later block.
    void QueueHandOver();
    // No run of the slot's job is queued or running afterwards (until a block hands work over
    // again). Any thread but the audio thread; it may hold the root's locks.
    void StopJob();
    // Work was handed to the slot's job that it has not finished: the job is queued or running,
    // or a block has yet to queue it. Any thread; a snapshot.
    bool IsWorking() const;
    // False while the module's set-up is put off: the host does not process it then.
    bool IsSetUp() const { return !setupDeferred.load(std::memory_order_acquire); }
    // Set up by the slot's job, and not taken into the host's processing yet.
    bool IsPrepared() const { return prepared.load(std::memory_order_acquire); }
    // The root's block, which holds the tree's processing lock (or a thread holding the tree's
    // locks): a prepared module counts as set up from now on (its host processes it). False when
    // there was none.
    bool TakePrepared();
    // Enabled as the last thread that switched it left it, for a worker, which holds none of the
    // locks the switch is written under.
    bool IsSwitchedOn() const { return switchedOn.load(std::memory_order_acquire); }
    // The meters (and a subclass's own parameters) into the host's list under the prefix.
    virtual void AddParameterNames(RAudioPlugin* host, const RString& prefix);
    virtual bool IsActive() const;
    virtual void OnPluginRenamed(const RModuleChangePayload& change);

    // "Renamed" (written only when set) and "PluginSettings": the plug-in's whole state.
    void StorePlugin(const RStorer& storer);
    // Peak of the block around the plug-in's processing: sqrt(peak) to the linear meter and
    // 20 log10(peak) to the dB meter. Nothing without buffers, channel 0 or the owner's meters.
    void UpdateInputMeters(float* const* buffers, int32_t samples, int32_t channels);
    void UpdateOutputMeters(float* const* buffers, int32_t samples, int32_t channels);

    bool IsEnabled() const { return enabledOn; }
    // The hosts connect it to Enabled: the host's answer to the switch (ApplyEnabledChange) at
    // once, or, inside a deferral on this thread, when the outermost deferral ends.
    void OnEnabledSwitched(const RParameterEvent&);
    // The largest absolute sample over the channels that have a buffer; 0 without any.
    static float PeakOf(float* const* buffers, int32_t samples, int32_t channels);

    RAudioPluginWithFX* Owner = nullptr;
    std::unique_ptr<RAudioPlugin> Plugin;
    RString TypeName;
    RString FullName;  // unique within the host; prefix of the slot's parameters in the host list
    RString Name;
    bool Renamed = false;
    RSwitchParameter Enabled;

    RRealParameterPlain MeterIn;
    RRealParameterPlain MeterOut;
    RRealParameterPlain MeterLevelDetector;
    RRealParameterDecibelRamped MeterInDB;
    RRealParameterDecibelRamped MeterOutDB;
    RRealParameterDecibelRamped MeterGainReduction;

protected:
    // What the host does when Enabled changes (set-up, chain, latency); called under no link lock.
    virtual void ApplyEnabledChange() {}
    // On the worker, under the host's preparation lock and none of the locks the tree's blocks
    // take, after the slot's job prepared the module or was handed a change of Enabled: the host
    // prepares what the root's block takes in.
    virtual void OnJobDone() {}
    void UpdateMeters(RRealParameter& linear, RRealParameter& decibels, float* const* buffers, int32_t samples,
                      int32_t channels);

    bool enabledOn = true;
    bool metersNamed = false;

private:
    class RSetupJob final : public RJob
    {
    public:
        explicit RSetupJob(RSubPluginSlot& slot) : slot(slot) {}
        void Execute(RThreadPool&, RPoolWorker&) override;

    private:
        RSubPluginSlot& slot;
    };
    // Under the tree's locks: the set-up, when it is still put off and the module enabled.
    bool SetupDeferredLocked();
    // The job's set-up of a module handed over to be set up (preparing), off the tree's locks:
    // under the module's own, as RPreparationScope has them. The module's fence goes down at the
    // end whatever happened.
    void PrepareHandedOver();
    void EndPreparation();

    friend class RStructureChangeDeferral;
    // The thread's queue of slots waiting for the end of a deferral.
    RSubPluginSlot* nextQueued = nullptr;
    bool queued = false;

    std::atomic<bool> setupDeferred{false};
    std::atomic<bool> prepared{false};
    std::atomic<bool> switchedOn{true};
    // Made with the slot: a block hands work over without allocating.
    RSetupJob setupJob{*this};
    // Work handed to the job that the root's block has not queued yet.
    std::atomic<bool> handOverPending{false};
};
