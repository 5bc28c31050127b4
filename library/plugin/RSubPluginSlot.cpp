#include "plugin/RSubPluginSlot.h"

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "platform/RPlatformThread.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RStoreKey.h"

// ---- Deferred structure changes

namespace {

// Per thread: how many deferrals live, and the slots waiting for the outermost one to end.
thread_local int32_t deferralDepth = 0;
thread_local RSubPluginSlot* firstQueued = nullptr;
thread_local RSubPluginSlot* lastQueued = nullptr;

}  // namespace

RStructureChangeDeferral::RStructureChangeDeferral()
{
    ++deferralDepth;
}

RStructureChangeDeferral::~RStructureChangeDeferral()
{
    if (deferralDepth > 1) {
        --deferralDepth;
        return;
    }
    // The changes run one after the other from here, each whole before the next. The depth stays
    // at one meanwhile: a change opens deferrals of its own (a module's set-up sends its values,
    // a compile sets modules up), and were those to end as outermost they would run the queue's
    // rest in the middle of this change, inside its host's compile, whose own request for the
    // rebuild it then drops. What a change switches in turn joins the queue's end.
    while (RSubPluginSlot* slot = firstQueued) {
        firstQueued = slot->nextQueued;
        if (!firstQueued)
            lastQueued = nullptr;
        slot->nextQueued = nullptr;
        slot->queued = false;
        RunGuarded("RSubPluginSlot::ApplyEnabledChange", [slot] { slot->ApplyEnabledChange(); });
    }
    deferralDepth = 0;
}

bool RStructureChangeDeferral::IsActive()
{
    return deferralDepth > 0;
}

void RStructureChangeDeferral::Queue(RSubPluginSlot& slot)
{
    if (slot.queued)
        return;
    slot.queued = true;
    slot.nextQueued = nullptr;
    if (lastQueued)
        lastQueued->nextQueued = &slot;
    else
        firstQueued = &slot;
    lastQueued = &slot;
}

void RStructureChangeDeferral::Forget(RSubPluginSlot& slot)
{
    if (!slot.queued)
        return;
    RSubPluginSlot* previous = nullptr;
    for (RSubPluginSlot* at = firstQueued; at; previous = at, at = at->nextQueued)
        if (at == &slot) {
            (previous ? previous->nextQueued : firstQueued) = slot.nextQueued;
            if (lastQueued == &slot)
                lastQueued = previous;
            break;
        }
    slot.queued = false;
    slot.nextQueued = nullptr;
}

// ---- The slot

RSubPluginSlot::RSubPluginSlot(RAudioPluginWithFX* owner, const RString& typeName, const RString& fullName,
                               const RString& longName, RModuleFactory factory, bool addToList)
    : Owner(owner), TypeName(typeName), FullName(fullName), Name(longName)
{
    Enabled.Bind(&enabledOn);
    if (factory)
        Plugin.reset(factory(owner->GetCreationContext()));
    if (Plugin)
    {
        Plugin->passive = Plugin->passive || owner->passive;
        owner->AttachChild(Plugin.get(), (owner->HostFlags & RAudioPluginWithFX::kForwardLatency) != 0);
    }
    // A worker preparing the owner reads its records under its preparation lock.
    if (addToList) {
        const RLockGuard preparation(owner->GetPreparationLock());
        owner->SubPlugins.Append(this);
    }
    if (!owner->passive)
    {
        // "~" as the store name keeps the meters out of every stored state. The In and Out
        // meters start empty, as the dB ones start at their floor: a plug-in that sleeps from its
        // first block on silence never feeds them, and whatever reads them must see no level.
        MeterIn.GetValue().SetRange(0.0, 1.0);
        MeterIn.GetValue().SetDefault(0.0);
        MeterIn.Setup(owner, "Meters - In", "~", "");
        MeterOut.GetValue().SetRange(0.0, 1.0);
        MeterOut.GetValue().SetDefault(0.0);
        MeterOut.Setup(owner, "Meters - Out", "~", "");
        MeterLevelDetector.GetValue().SetRange(0.0, 1.0);
        MeterLevelDetector.GetValue().SetDefault(1.0);
        MeterLevelDetector.Setup(owner, "Meters - Level detector", "~", "");
        for (RRealParameterDecibelRamped* meter : {&MeterInDB, &MeterOutDB})
        {
            meter->GetValue().SetRange(-80.0, 0.0);
            meter->GetValue().SetDefault(-80.0);
        }
        MeterInDB.Setup(owner, "Meters - In dB", "~", "");
        MeterOutDB.Setup(owner, "Meters - Out dB", "~", "");
        MeterGainReduction.GetValue().SetRange(-40.0, 0.0);
        MeterGainReduction.GetValue().SetDefault(0.0);
        MeterGainReduction.Setup(owner, "Meters - Gain reduction", "~", "");
        metersNamed = true;
    }
    if (Plugin)
        Plugin->ModuleChangeEvent.Connect(this, &RSubPluginSlot::OnPluginRenamed);
}

RSubPluginSlot::~RSubPluginSlot()
{
    // Only this thread's queue can be reached: a module is deleted on the thread that moves the
    // links to it, never while another thread does (its links would point into a deleted module).
    RStructureChangeDeferral::Forget(*this);
    StopJob();
    if (Plugin)
        Plugin->UninitializePlugin();
    if (Owner)
    {
        for (RParameter* parameter :
             {static_cast<RParameter*>(&MeterIn), static_cast<RParameter*>(&MeterOut),
              static_cast<RParameter*>(&MeterLevelDetector), static_cast<RParameter*>(&MeterInDB),
              static_cast<RParameter*>(&MeterOutDB), static_cast<RParameter*>(&MeterGainReduction),
              static_cast<RParameter*>(&Enabled)})
            Owner->RemoveParameter(parameter);
        const RLockGuard preparation(Owner->GetPreparationLock());
        const int32_t index = Owner->SubPlugins.IndexOf(this);
        if (index >= 0)
            Owner->SubPlugins.RemoveAt(index);
    }
    Plugin.reset();
}

void RSubPluginSlot::SetupChild()
{
    if (Plugin)
        Owner->CopySetupToChild(Plugin.get(), true);
}

void RSubPluginSlot::SetupChildIfEnabled()
{
    // A block that switches the module hands its set-up or the host's chain compile to a worker:
    // the pool runs by then.
    GetThreadPool().SetThreadCount(-1);
    // What a worker set up before this set-up was made for the host as it was.
    prepared.store(false, std::memory_order_release);
    switchedOn.store(IsEnabled(), std::memory_order_release);
    if (!IsEnabled())
    {
        setupDeferred.store(true, std::memory_order_release);
        return;
    }
    SetupChild();
    setupDeferred.store(false, std::memory_order_release);
}

bool RSubPluginSlot::SetupDeferredLocked()
{
    if (!setupDeferred.load(std::memory_order_acquire))
        return true;
    if (!IsEnabled())
        return false;
    // A module the job has set up already needs no second set-up: the caller holds the locks the
    // host's blocks take, so it joins now.
    if (!TakePrepared())
        SetupChild();
    setupDeferred.store(false, std::memory_order_release);
    return true;
}

bool RSubPluginSlot::TakePrepared()
{
    if (!prepared.exchange(false, std::memory_order_acq_rel))
        return false;
    setupDeferred.store(false, std::memory_order_release);
    return true;
}

void RSubPluginSlot::OnEnabledSwitched(const RParameterEvent&)
{
    switchedOn.store(IsEnabled(), std::memory_order_release);
    if (RStructureChangeDeferral::IsActive())
        RStructureChangeDeferral::Queue(*this);
    else
        ApplyEnabledChange();
}

bool RSubPluginSlot::EnsureSetUp()
{
    if (IsSetUp())
        return true;
    if (RAudioPlugin::IsInAudioBlock())
    {
        // Offline the module joins in this block however fast the workers are: the block holds
        // the root's processing lock, and the parameter lock comes after it for every holder.
        RAudioPlugin* root = Owner->GetRootPlugin();
        if ((root->processingFlags & RAudioPlugin::kOffline) && root->GetProcessingLock().Lock(false))
        {
            bool done = false;
            {
                RLockGuard parameters(root->GetParameterLock());
                done = SetupDeferredLocked();
            }
            root->GetProcessingLock().Unlock();
            return done;
        }
    }
    if (LeavesWorkToWorker()) {
        // The set-up allocates and takes the module's locks: a worker makes it.
        HandOverToWorker();
        return false;
    }
    // After the slot's job, if one runs: what it set up joins as it is.
    const RTreeSetupLocks locks(*Owner);
    const RLockGuard preparation(Owner->GetPreparationLock());
    return SetupDeferredLocked();
}

bool RSubPluginSlot::LeavesWorkToWorker() const
{
    if (RPreparationScope::Current())
        return false;
    RAudioPlugin* root = Owner->GetRootPlugin();
    if (RAudioPlugin::IsInAudioBlock())
        return !(root->processingFlags & RAudioPlugin::kOffline);
    return !RTreeSetupLocks::InStructureChange() && root->PlaysInRealTime();
}

void RSubPluginSlot::HandOverToWorker()
{
    if (Plugin && IsEnabled() && !IsSetUp() && !IsPrepared())
        Plugin->preparing.store(true, std::memory_order_release);
    Owner->GetRootPlugin()->treeHandOvers.fetch_add(1, std::memory_order_acq_rel);
    // A host's write on a thread of its own: the job goes now.
    if (!RAudioPlugin::IsInAudioBlock()) {
        GetThreadPool().QueueJob(setupJob, 2, true);
        return;
    }
    handOverPending.store(true, std::memory_order_release);
    RAudioPlugin::NoteHandOver(*Owner->GetRootPlugin());
}

void RSubPluginSlot::QueueHandOver()
{
    if (!handOverPending.exchange(false, std::memory_order_acq_rel))
        return;
    // A job still running runs once more: it must see this change too. The pool's lock is only
    // tried; a busy one leaves it to the root's next block.
    if (!GetThreadPool().TryQueueJob(setupJob, 2, true)) {
        handOverPending.store(true, std::memory_order_release);
        Owner->GetRootPlugin()->handOverPending.store(true, std::memory_order_release);
    }
}

void RSubPluginSlot::StopJob()
{
    GetThreadPool().CancelJob(setupJob, RThreadPool::kWaitForever);
    setupJob.Wait();
    handOverPending.store(false, std::memory_order_release);
    EndPreparation();
}

bool RSubPluginSlot::IsWorking() const
{
    return handOverPending.load(std::memory_order_acquire) || setupJob.GetState() != RJob::kIdle;
}

void RSubPluginSlot::EndPreparation()
{
    if (Plugin)
        Plugin->preparing.store(false, std::memory_order_release);
}

void RSubPluginSlot::PrepareHandedOver()
{
    if (!Plugin || !Plugin->preparing.load(std::memory_order_acquire))
        return;
    struct REnd {
        RSubPluginSlot& slot;
        ~REnd() { slot.EndPreparation(); }
    } end{*this};
    // Switched off again before the worker came to it: nothing to set up.
    if (!setupDeferred.load(std::memory_order_acquire) || IsPrepared() || !IsSwitchedOn())
        return;
    const RPreparationScope scope(*Plugin);
    bool done = false;
    RunGuarded("RSubPluginSlot::PrepareHandedOver", [&] {
        // The host's layout is copied in under the module's locks: nothing else reads the module.
        const RTreeSetupLocks locks(*Plugin);
        SetupChild();
        done = true;
    });
    if (done)
        prepared.store(true, std::memory_order_release);
}

void RSubPluginSlot::RSetupJob::Execute(RThreadPool&, RPoolWorker&)
{
    RAudioPlugin& root = *slot.Owner->GetRootPlugin();
    {
        // The host's preparation lock is waited for, but a cancel ends the wait: the thread that
        // removes the slot may hold it while it waits for this run to end. No lock that the
        // tree's blocks take is taken here.
        RCriticalSection& preparation = slot.Owner->GetPreparationLock();
        while (!preparation.Lock(false)) {
            if (IsCancelled()) {
                slot.EndPreparation();
                return;
            }
            RPlatform::SleepMilliseconds(1);
        }
        struct RRelease
        {
            RCriticalSection& lock;
            ~RRelease() { lock.Unlock(); }
        } release{preparation};
        // Offline the blocks make what they need themselves, and the switch to offline set the
        // tree up: what was handed over before it is done. Cancelled, whoever cancels is about to
        // change the host (a load, the slot's removal). While another worker sets up the host or
        // a plug-in above it (switched on in the block that queued this run, whose walk queued
        // this job after that worker's), that set-up stops this job's runs, writes the layout a
        // run reads, sets the module up and builds the host's chain itself: nothing is left to
        // this run, which would read what the set-up writes.
        if (root.RendersOffline() || IsCancelled() || RAudioPlugin::IsHeldForPreparation(slot.Owner)) {
            slot.EndPreparation();
            return;
        }
        slot.PrepareHandedOver();
        if (IsCancelled())
            return;
        slot.OnJobDone();
    }
    // With the host's lock given back, the hosts above, one at a time under each one's own:
    // what the host prepared joins the tree at the root's block together with what they make for
    // its latency.
    if (!IsCancelled())
        slot.Owner->PrepareHostsAbove(*this);
}

void RSubPluginSlot::AddParameterNames(RAudioPlugin* host, const RString& prefix)
{
    if (host->passive || !(Owner->HostFlags & RAudioPluginWithFX::kMeters) || !metersNamed)
        return;
    host->AddParameterName(&MeterIn, prefix);
    host->AddParameterName(&MeterInDB, prefix);
    host->AddParameterName(&MeterOut, prefix);
    host->AddParameterName(&MeterOutDB, prefix);
    if (Plugin && (Plugin->meterFlags & RAudioPlugin::kHasGainReductionMeter))
        host->AddParameterName(&MeterGainReduction, prefix);
    if (Plugin && (Plugin->meterFlags & RAudioPlugin::kHasLevelDetectorMeter))
        host->AddParameterName(&MeterLevelDetector, prefix);
}

bool RSubPluginSlot::IsActive() const
{
    return Plugin && !Plugin->passive && IsSetUp();
}

void RSubPluginSlot::OnPluginRenamed(const RModuleChangePayload& change)
{
    Renamed = true;
    Owner->ForwardToEditor(change.a, change.b, change.c);
}

void RSubPluginSlot::StorePlugin(const RStorer& storer)
{
    StoreKey(storer, "Renamed", Renamed, false);
    RXmlElement* settings = storer.element->GetOrAddSubItem("PluginSettings");
    if (Plugin)
        Plugin->StoreLockHosted(storer.With(settings));
    if (settings->GetAttributeCount() == 0 && settings->GetSubItemCount() == 0)
        storer.element->UnlinkSubItem(settings, false);
}

void RSubPluginSlot::UpdateInputMeters(float* const* buffers, int32_t samples, int32_t channels)
{
    UpdateMeters(MeterIn, MeterInDB, buffers, samples, channels);
}

void RSubPluginSlot::UpdateOutputMeters(float* const* buffers, int32_t samples, int32_t channels)
{
    UpdateMeters(MeterOut, MeterOutDB, buffers, samples, channels);
}

void RSubPluginSlot::UpdateMeters(RRealParameter& linear, RRealParameter& decibels, float* const* buffers,
                                  int32_t samples, int32_t channels)
{
    if (!buffers || !buffers[0] || !(Owner->HostFlags & RAudioPluginWithFX::kMeters) || !metersNamed || !Plugin)
        return;
    const float peak = PeakOf(buffers, samples, channels);
    Plugin->SetMeterValue(linear, std::sqrt(static_cast<double>(peak)), samples);
    Plugin->SetMeterValue(decibels, 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-10)), samples);
}

float RSubPluginSlot::PeakOf(float* const* buffers, int32_t samples, int32_t channels)
{
    float peak = 0.0f;
    if (!buffers)
        return peak;
    for (int32_t c = 0; c < channels; ++c)
        if (const float* channel = buffers[c])
            peak = std::max(peak, VectorMaximumAbsolute(channel, samples));
    return peak;
}
