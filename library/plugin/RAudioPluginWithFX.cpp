/*
 * Hosts other plug-ins in slots: most calls run over SubPlugins and combine the modules' answers
 * with the base class's own. Jobs prepare work under preparationLock, and the TakePrepared calls
 * later put it in place, so whatever rewires or deletes slots stops those jobs first. Setup_Locked
 * renews each module's index, by which SlotOf later finds the slot for meter data. The module host
 * adds a catalogue searched by name and alias, and keeps the states of its modules in one memory
 * block, sized by SubStatesSize, filled by BuildSubStates and refreshed by UpdateProcessState
 * while its generation still matches.
 */
#include "plugin/RAudioPluginWithFX.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "core/RExceptionGuard.h"
#include "platform/RPlatformThread.h"

RAudioPluginWithFX::RAudioPluginWithFX(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    hostListOptions |= kChildParameters;
}

RAudioPluginWithFX::~RAudioPluginWithFX()
{
    // Done here rather than left to the members' own destruction, because deleting a record still
    // edits SubPlugins.
    ClearSlots();
}

void RAudioPluginWithFX::ClearSlots()
{
    // A worker's job of one record must not compile the chain while the others go.
    StopSlotJobs();
    // A record takes itself out of SubPlugins when it is deleted.
    while (SubPlugins.GetCount() > 0)
        delete SubPlugins[0];
}

bool RAudioPluginWithFX::TakePreparedSlots()
{
    // The load spares the usual empty case a write; the exchange then lets just one of several
    // callers go on. The flag falls before the slots are walked, so one raised during the walk is
    // kept for the next call.
    if (!slotsPrepared.load(std::memory_order_acquire) ||
        !slotsPrepared.exchange(false, std::memory_order_acq_rel))
        return false;
    bool taken = false;
    for (RSubPluginSlot* slot : SubPlugins)
        taken = slot->TakePrepared() || taken;
    return taken;
}

bool RAudioPluginWithFX::IsPreparing() const
{
    if (RAudioPlugin::IsPreparing())
        return true;
    for (const RSubPluginSlot* slot : SubPlugins)
        if (slot->IsWorking() || (slot->Plugin && slot->Plugin->IsPreparing()))
            return true;
    return false;
}

bool RAudioPluginWithFX::HasPreparedWork()
{
    // The due flag sits on the root and covers the whole tree, so any level may ask. Work is held
    // back while the root, or anything below it that IsPreparing reaches, is still busy.
    RAudioPlugin& root = *GetRootPlugin();
    return root.treeWorkDue.load(std::memory_order_acquire) && !root.IsPreparing();
}

void RAudioPluginWithFX::TakePreparedWork()
{
    for (RSubPluginSlot* slot : SubPlugins)
        // A module a job set up joins below with what was prepared in it since; not one a job
        // still sets up (it works on past a root that waited long enough).
        if (slot->Plugin && (slot->IsSetUp() || slot->IsPrepared()) &&
            !slot->Plugin->preparing.load(std::memory_order_acquire))
            slot->Plugin->TakePreparedWork();
    // Modules come first, then this level, then the compensation: the same order in which
    // PrepareLatencyWork makes them.
    TakePreparedLevel();
    TakePreparedCompensation();
}

bool RAudioPluginWithFX::LockPreparation(const RJob& job)
{
    // A thread that holds the lock may wait for job (a compile that sets its modules up, a
    // record's removal): a cancel ends the wait.
    while (!preparationLock.Lock(false))
    {
        if (job.IsCancelled())
            return false;
        RPlatform::SleepMilliseconds(1);
    }
    // The cancel may have come while the lock was being obtained, so it is asked once more. True
    // means the caller now owns the lock and must release it; false means it holds nothing.
    if (!job.IsCancelled())
        return true;
    preparationLock.Unlock();
    return false;
}

namespace {

// Declared right after LockPreparation succeeds, it unlocks on every way out, early returns
// included. Declared before that, it would release a lock the thread does not hold.
struct RPreparationRelease
{
    RCriticalSection& lock;
    ~RPreparationRelease() { lock.Unlock(); }
};

}  // namespace

bool RAudioPluginWithFX::PrepareForHosted(const RJob& job)
{
    if (!LockPreparation(job))
        return false;
    const RPreparationRelease release{preparationLock};
    // From here the cancel is not asked again: once the lock is held, both steps run and the
    // answer is true. PrepareLatencyWork, in contrast, asks at its end too.
    PrepareLevel();
    PrepareCompensation();
    return true;
}

bool RAudioPluginWithFX::PrepareLatencyWork(const RJob& job)
{
    if (!LockPreparation(job))
        return false;
    const RPreparationRelease release{preparationLock};
    // The flag is only read here, not cleared. If it is up, the level is prepared even when no
    // module's latency differs below.
    bool moved = hostedLatencyChanged.load(std::memory_order_acquire);
    for (RSubPluginSlot* slot : SubPlugins)
    {
        RAudioPlugin* plugin = slot->Plugin.get();
        // A module not set up has no latency to follow; one a slot's job sets up is the job's.
        if (!plugin || !slot->IsSetUp() || plugin->preparing.load(std::memory_order_acquire))
            continue;
        // Runs before the latencies are compared, so that the comparison sees what the module has
        // just prepared. A false from any module ends the whole pass, and this level stays as it
        // was.
        if (!plugin->PrepareLatencyWork(job))
            return false;
        // With 64 samples reported and 96 coming, the level must be prepared again; with 64 and 64
        // this module gives no cause. Once moved is true the comparison is skipped, but the
        // modules are still prepared, as that call is a statement of its own.
        moved = moved || plugin->GetComingLatencyAtHostRate() != plugin->reportedLatency.load(std::memory_order_acquire);
    }
    if (moved)
        PrepareLevel();
    // Made even when nothing moved; only the level depends on the comparison.
    PrepareCompensation();
    return !job.IsCancelled();
}

void RAudioPluginWithFX::StopSlotJobs()
{
    // A thread inside a preparation scope leaves the latency job alone; the slots' jobs are
    // stopped in either case.
    if (!RPreparationScope::Current())
        StopLatencyJob();
    for (RSubPluginSlot* slot : SubPlugins)
    {
        slot->StopJob();
        // The cast gives null for an empty slot and for a module that hosts nothing, so only
        // nested hosts are entered, to any depth.
        if (auto* host = dynamic_cast<RAudioPluginWithFX*>(slot->Plugin.get()))
            host->StopSlotJobs();
    }
}

void RAudioPluginWithFX::UninitializePlugin()
{
    // Jobs stop before the base class tears down what they may be using, and the records go last,
    // so the base class still finds its modules.
    StopSlotJobs();
    RAudioPlugin::UninitializePlugin();
    ClearSlots();
}

void RAudioPluginWithFX::OnStateLoaded()
{
    // The modules finish first, so this level's own handler meets children that are already
    // loaded.
    ForEachPlugin([&](RAudioPlugin& plugin) { plugin.OnStateLoaded(); });
    RAudioPlugin::OnStateLoaded();
}

void RAudioPluginWithFX::OnStateLoadedGUI()
{
    ForEachPlugin([&](RAudioPlugin& plugin) { plugin.OnStateLoadedGUI(); });
    RAudioPlugin::OnStateLoadedGUI();
}

void RAudioPluginWithFX::Setup_Locked()
{
    // A set-up writes into every module below (through the host list, its set-up) and makes
    // what the records' jobs were handed itself: none runs past here. None starts before it
    // ends either: the tree's writers need the locks the set-up holds, and its own changes are
    // made here.
    StopSlotJobs();
    RAudioPlugin::Setup_Locked();
    for (int32_t i = 0; i < SubPlugins.GetCount(); ++i)
    {
        RSubPluginSlot* slot = SubPlugins[i];
        // Moving or removing slots shifts positions, so the index is renewed at every set-up, and
        // before the child's own set-up runs. SlotOf relies on it.
        if (slot->Plugin)
            slot->Plugin->indexInHost = i;
        slot->SetupChildIfEnabled();
    }
    PostSetup_Locked();
}

void RAudioPluginWithFX::UpdateArpeggiator()
{
    ForEachPlugin([&](RAudioPlugin& plugin) { plugin.UpdateArpeggiator(); });
    RAudioPlugin::UpdateArpeggiator();
}

void RAudioPluginWithFX::BuildHostParameterList()
{
    RAudioPlugin::BuildHostParameterList();
    for (RSubPluginSlot* slot : SubPlugins)
    {
        const RString& prefix = slot->FullName;
        // Called for empty slots as well; child parameters are added only where a module is
        // present.
        slot->AddParameterNames(this, prefix);
        if (RAudioPlugin* child = slot->Plugin.get())
            AddChildParameters(child, prefix, (HostFlags & kPrivateChildren) != 0);
    }
}

void RAudioPluginWithFX::InvalidateLatency()
{
    latencyRecheck = -1;
    ForEachPlugin([&](RAudioPlugin& plugin) { plugin.InvalidateLatency(); });
}

void RAudioPluginWithFX::SettleHostedLatencies()
{
    ForEachPlugin([](RAudioPlugin& plugin) { plugin.SettleHostedLatencies(); });
    RAudioPlugin::SettleHostedLatencies();
}

void RAudioPluginWithFX::ResetSilenceState()
{
    RAudioPlugin::ResetSilenceState();
    // If the base class already rules sleep out, no module can allow it again, so the slots need
    // no asking.
    if (!sleepAllowedNow)
        return;
    for (RSubPluginSlot* slot : SubPlugins)
    {
        if (!slot->IsActive())
            continue;
        slot->Plugin->ResetSilenceState();
        // A single active module that may not sleep keeps the whole host awake.
        if (!slot->Plugin->sleepAllowedNow)
        {
            sleepAllowedNow = false;
            WakeUp();
            break;
        }
    }
}

void RAudioPluginWithFX::UpdateMaxBlockSize()
{
    RunGuarded("RAudioPluginWithFX::UpdateMaxBlockSize", [&] {
        RAudioPlugin::UpdateMaxBlockSize();
        int32_t limit = maxSubBlockSize;
        // A module limit of zero or less counts as no limit. With 512 here and modules at 128 and
        // 0, the result is 128.
        for (RSubPluginSlot* slot : SubPlugins)
            if (slot->Plugin && slot->Plugin->maxSubBlockSize > 0)
                limit = std::min(limit, slot->Plugin->maxSubBlockSize);
        maxSubBlockSize = std::max(limit, 1);
    });
}

int32_t RAudioPluginWithFX::GetTailSize()
{
    // Tails add up, as each module may ring on after the one before it. The sum is 64-bit because
    // two tails of 1500000000 would overflow 32 bits; the result is capped at 2147483647. One
    // negative tail makes the whole answer -1.
    int64_t sum = 0;
    for (RSubPluginSlot* slot : SubPlugins) {
        if (!slot->Plugin || !slot->IsActive())
            continue;
        const int32_t tail = slot->Plugin->GetTailSizeAtHostRate();
        if (tail < 0)
            return -1;
        sum += tail;
    }
    return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

int32_t RAudioPluginWithFX::GetSilenceTailLength()
{
    int32_t longest = 0;
    // Relies on an active slot having a plug-in. Unlike GetTailSize, this takes the longest tail
    // and not the sum.
    for (RSubPluginSlot* slot : SubPlugins)
        if (slot->IsActive())
            longest = std::max(longest, slot->Plugin->GetSilenceTailLength());
    return longest;
}

bool RAudioPluginWithFX::IsStateSilent()
{
    // Only modules that can be heard count: an inactive, disabled or bypassed one cannot keep the
    // host from being silent.
    for (RSubPluginSlot* slot : SubPlugins)
        if (slot->IsActive() && slot->IsEnabled() && !slot->Plugin->bypassOn && !slot->Plugin->IsStateSilent())
            return false;
    return true;
}

void RAudioPluginWithFX::QueueHandOvers()
{
    // The root's pending flag does not tell which slot was handed work, so the whole tree is
    // walked.
    for (RSubPluginSlot* slot : SubPlugins)
    {
        slot->QueueHandOver();
        if (slot->Plugin)
            slot->Plugin->QueueHandOvers();
    }
}

void RAudioPluginWithFX::ProcessUpdate()
{
    RunGuarded("RAudioPluginWithFX::ProcessUpdate", [&] {
        RAudioPlugin::ProcessUpdate();
        ForEachPlugin([](RAudioPlugin& plugin) { plugin.ProcessUpdate(); });
    });
}

bool RAudioPluginWithFX::RecreateParameters()
{
    const bool own = RAudioPlugin::RecreateParameters();
    bool hostedChanged = false;
    // The |= has no short cut, so every module recreates its parameters even after one has
    // reported a change.
    ForEachPlugin([&](RAudioPlugin& plugin) { hostedChanged |= plugin.RecreateParameters(); });
    // When only modules changed, this level's list still refers to their former parameters and
    // must be cleared and filled anew.
    if (hostedChanged && !own)
    {
        ClearParameters();
        RefreshHostParameterList(true);
    }
    return own || hostedChanged;
}

bool RAudioPluginWithFX::IsParameterLinked(const RParameter* parameter)
{
    if (RAudioPlugin::IsParameterLinked(parameter))
        return true;
    for (RSubPluginSlot* slot : SubPlugins)
        if (slot->Plugin && slot->Plugin->IsParameterLinked(parameter))
            return true;
    return false;
}

void RAudioPluginWithFX::AddToPointerList(RPointerArray<RAudioPlugin>& list)
{
    list.Append(this);
    ForEachPlugin([&](RAudioPlugin& plugin) { list.Append(&plugin); });
}

void RAudioPluginWithFX::RebuildParametersLocked()
{
    // Modules go before this level, so that it is rebuilt over parameters that are already new.
    ForEachPlugin([](RAudioPlugin& plugin) { RecreateParametersLocked(&plugin, true); });
    RecreateParametersLocked(this, true);
}

void RAudioPluginWithFX::HostNotification(int64_t argument)
{
    ForEachPlugin([&](RAudioPlugin& plugin) { plugin.HostNotification(argument); });
}

int64_t RAudioPluginWithFX::HostCount(int64_t a, int64_t b)
{
    int64_t sum = 0;
    ForEachPlugin([&](RAudioPlugin& plugin) { sum += plugin.HostCount(a, b); });
    return sum;
}

void RAudioPluginWithFX::HostSignal()
{
    ForEachPlugin([&](RAudioPlugin& plugin) { plugin.HostSignal(); });
}

RSubPluginSlot* RAudioPluginWithFX::SlotOf(const RAudioPlugin* source) const
{
    // The index dates from the last set-up, while slots may have gone since, so it is checked
    // against the present count.
    if (!source || source->indexInHost < 0 || source->indexInHost >= SubPlugins.GetCount())
        return nullptr;
    RSubPluginSlot* slot = SubPlugins[source->indexInHost];
    return slot->Plugin ? slot : nullptr;
}

void RAudioPluginWithFX::FeedGainReduction(RAudioPlugin* source, float** gains, int32_t samples, int32_t channels)
{
    RSubPluginSlot* slot = SlotOf(source);
    if (!slot)
        return;
    // 1 stands for no reduction and the smallest gain of all channels wins: 0.9, 0.5 and 0.7 give
    // 0.5. Null gains or null channels leave it at 1, which is still sent, so the meter falls
    // back.
    float gain = 1.0f;
    if (gains)
        for (int32_t c = 0; c < channels; ++c)
            if (const float* channel = gains[c])
                for (int32_t i = 0; i < samples; ++i)
                    gain = std::min(gain, channel[i]);
    slot->Plugin->SetReductionMeterValue(slot->MeterGainReduction, gain, samples);
}

void RAudioPluginWithFX::FeedLevelDetector(RAudioPlugin* source, float** levels, int32_t samples, int32_t channels)
{
    RSubPluginSlot* slot = SlotOf(source);
    if (!slot)
        return;
    slot->Plugin->SetMeterValue(slot->MeterLevelDetector, RSubPluginSlot::PeakOf(levels, samples, channels), samples);
}

RString RAudioPluginWithFX::MakeUniqueSlotName(const RString& base) const
{
    // Takes the first free number, so gaps are filled: with "Delay 1" and "Delay 3" present, the
    // base "Delay" gives "Delay 2". The loop ends because only finitely many names are in use.
    for (int64_t n = 1;; ++n)
    {
        const RString candidate = base + " " + RString::FromInteger(n);
        bool used = false;
        for (const RSubPluginSlot* slot : SubPlugins)
            if (SameModuleName(slot->FullName, candidate))
            {
                used = true;
                break;
            }
        if (!used)
            return candidate;
    }
}

// ---- RAudioPluginModuleHost

RAudioPluginModuleHost::RAudioPluginModuleHost(const RPluginCreationContext* context) : RAudioPluginWithFX(context)
{
}

RAudioPluginModuleHost::~RAudioPluginModuleHost()
{
    // The records go before the catalogue their slots point into.
    ClearSlots();
    MultiBandAliases.clear();
    ModuleAliases.clear();
    Modules.clear();
}

void RAudioPluginModuleHost::BuildModuleCatalogue(bool creative)
{
    for (const RModuleAlias& alias : kModuleAliases)
        ModuleAliases.emplace_back(RString(alias.oldName), RString(alias.currentName));
    for (const RModuleAlias& alias : kMultiBandAliases)
        MultiBandAliases.emplace_back(RString(alias.oldName), RString(alias.currentName));
    Modules.reserve(kModuleCatalogueRowCount);
    for (int32_t i = 0; i < kModuleCatalogueRowCount; ++i)
    {
        const RModuleCatalogueRow& row = kModuleCatalogueRows[i];
        // Each entry is allocated on its own, so its address holds even if the vector grows; slots
        // keep pointers to entries. The factory is looked up by row index and so depends on the
        // row order.
        Modules.push_back(std::make_unique<RModuleCatalogueEntry>(
            RString(row.name), RString(row.longName), RString(row.displayName), RString(row.category),
            GetModuleCatalogueFactory(i, creative), RString(), row.inputCount, row.outputCount, false));
    }
}

const RModuleCatalogueEntry* RAudioPluginModuleHost::FindModuleEntry(const RString& name) const
{
    // Two passes, so that a long name anywhere in the catalogue beats a short or display name that
    // matches in an earlier entry.
    for (const auto& entry : Modules)
        if (SameModuleName(name, entry->LongName))
            return entry.get();
    for (const auto& entry : Modules)
        if (SameModuleName(name, entry->Name) || SameModuleName(name, entry->DisplayName))
            return entry.get();
    return nullptr;
}

const RModuleCatalogueEntry* RAudioPluginModuleHost::FindModule(const RString& name) const
{
    // Tried before the aliases, so a name the catalogue knows is never redirected.
    if (const RModuleCatalogueEntry* entry = FindModuleEntry(name))
        return entry;
    RString current = name;
    // Bounds the alias chain. If A leads to B and B to C, and only C is in the catalogue, the
    // second step finds it. A chain back to A stops at the check below; a loop among later names,
    // such as B to C to B, ends by this count.
    const size_t steps = Modules.size();
    for (size_t step = 0; step < steps; ++step)
    {
        const auto alias = std::find_if(ModuleAliases.begin(), ModuleAliases.end(),
                                        [&](const auto& pair) { return SameModuleName(current, pair.first); });
        if (alias == ModuleAliases.end())
            return nullptr;
        current = alias->second;
        if (SameModuleName(current, name))
            return nullptr;
        if (const RModuleCatalogueEntry* entry = FindModuleEntry(current))
            return entry;
    }
    return nullptr;
}

void RAudioPluginModuleHost::AddLoadMessage(const RString& message, const RString& title)
{
    RPluginSharedState& shared = *sharedState;
    // The first message sets the title, and later ones keep it and follow after a blank line.
    if (shared.loadReport.IsEmpty())
        shared.loadReportTitle = title;
    else
        shared.loadReport += "\n\n";
    shared.loadReport += message;
}

bool RAudioPluginModuleHost::UpdateProcessState(void* voice, RProcessState* state)
{
    auto* host = static_cast<RHostProcessState*>(state);
    // A state built for another generation may not match the present slots, so it is refused
    // before any sub-state is touched.
    if (host->generation != StateGeneration.load(std::memory_order_acquire))
        return false;
    const int32_t n = GetSubPluginCount();
    // Only the first built sub-states were constructed. BuildSubStates stops at an empty slot,
    // which is why the plug-in is used below without a null check.
    for (int32_t i = 0; i < n && i < host->built; ++i)
    {
        RAudioPlugin* plugin = GetSubPlugin(i)->Plugin.get();
        // Lock(false) does not wait: a busy module ends the update with false, and the sub-states
        // before it keep what they were just given.
        if (!plugin->GetProcessingLock().Lock(false))
            return false;
        {
            RLockGuard parameterGuard(plugin->GetParameterLock());
            RProcessState* sub = host->SubState(i);
            // Cleared first, so a module that does not accept the note stays inactive.
            sub->active = 0;
            if (AcceptsNote(i, voice, state))
                sub->active = plugin->UpdateProcessState(voice, sub) ? 1 : 0;
        }
        plugin->GetProcessingLock().Unlock();
    }
    return true;
}

namespace {

int64_t AlignUp(int64_t value, int64_t alignment)
{
    // Works only for powers of two: 45 aligned to 8 is 52 with its low three bits cleared, so 48.
    return (value + alignment - 1) & ~(alignment - 1);
}

// What one sub-state occupies: at least 40 bytes, a multiple of 8.
int64_t StateStep(int32_t size)
{
    return AlignUp(std::max<int64_t>(40, size), 8);
}

// A hosted plug-in's state alignment, at least the head's (a value that is no power of two
// counts as the head's).
int32_t StateAlignment(RAudioPlugin* plugin)
{
    constexpr int32_t head = alignof(RProcessState);
    const int32_t alignment = plugin ? plugin->GetProcessStateAlignment() : head;
    if (alignment <= head || (alignment & (alignment - 1)) != 0)
        return head;
    return alignment;
}

}  // namespace

int32_t RAudioPluginModuleHost::GetProcessStateAlignment()
{
    int32_t alignment = alignof(RHostProcessState);
    for (int32_t i = 0; i < GetSubPluginCount(); ++i)
        alignment = std::max(alignment, StateAlignment(GetSubPlugin(i)->Plugin.get()));
    return alignment;
}

int64_t RAudioPluginModuleHost::SubStatesSize(int64_t tableOffset)
{
    const int32_t n = GetSubPluginCount();
    // The offset table takes 4 bytes per module ahead of the states. The result leaves out both
    // tableOffset and this table, so a caller must add them.
    const int64_t first = tableOffset + 4 * static_cast<int64_t>(n);
    int64_t at = first;
    for (int32_t i = 0; i < n; ++i) {
        RAudioPlugin* plugin = GetSubPlugin(i)->Plugin.get();
        at = AlignUp(at, StateAlignment(plugin));
        // A null address asks only for the size. With alignment 8, a table at 48 and two modules
        // of 20 and 50 bytes, the states start at 56, take 40 and 56 bytes, and the result is 96.
        at += StateStep(plugin ? plugin->CreateProcessState(nullptr) : 0);
    }
    return at - first;
}

void RAudioPluginModuleHost::BuildSubStates(RHostProcessState* state)
{
    // StateStep reserves at least 40 bytes, which must hold the plain head placed below for a
    // module that builds no full state.
    static_assert(sizeof(RProcessState) <= 40);
    auto* const base = reinterpret_cast<uint8_t*>(state);
    const int64_t tableOffset = reinterpret_cast<uint8_t*>(state->offsets) - base;
    int64_t at = tableOffset + 4 * static_cast<int64_t>(state->count);
    for (int32_t i = 0; i < state->count; ++i)
    {
        RAudioPlugin* plugin = GetSubPlugin(i)->Plugin.get();
        const int32_t alignment = StateAlignment(plugin);
        at = AlignUp(at, alignment);
        // AlignUp aligns only the offset, so the real address is checked too: it fits only if the
        // block itself starts at a suitable boundary.
        if (!plugin || reinterpret_cast<uintptr_t>(base + at) % static_cast<uintptr_t>(alignment) != 0 ||
            !plugin->GetProcessingLock().Lock(false)) {
            // Puts the generation out of step with the one UpdateProcessState compares, so a
            // partly built state is refused there. The built count still tells how many sub-states
            // exist.
            --state->generation;
            break;
        }
        {
            RLockGuard parameterGuard(plugin->GetParameterLock());
            // Counted from the offset table, not from the start of the block.
            state->offsets[i] = static_cast<int32_t>(at - tableOffset);
            void* where = base + at;
            int32_t d = plugin->CreateProcessState(where);
            // A size below the head's, zero included, means no usable state was made. A plain head
            // takes its place, so that owner and active can be written for every module.
            if (d < static_cast<int32_t>(sizeof(RProcessState)))
            {
                new (where) RProcessState();
                d = sizeof(RProcessState);
            }
            // Set after construction, which would otherwise overwrite it. The built count rises
            // only once the sub-state is complete.
            state->SubState(i)->owner = plugin;
            state->built = i + 1;
            // Must advance just as SubStatesSize counted. A module reporting 0 there took 40
            // bytes, and the head's size used here also rounds up to 40.
            at += StateStep(d);
        }
        plugin->GetProcessingLock().Unlock();
    }
}
