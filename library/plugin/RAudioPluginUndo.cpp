// Parameter changes reported to the host and recorded for undo, and the undo history.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/RExceptionGuard.h"
#include "gui/window/RGlobalGUISettings.h"
#include "platform/RPlatformLock.h"
#include "platform/RPlatformTime.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/parameters/RParameter.h"

std::atomic<int32_t> RAudioPlugin::undoApplying{0};

namespace
{
// Raised by the block path on its thread for the duration of a block.
thread_local int32_t audioBlockDepth = 0;
// The roots whose slots were handed work while this thread is in the block path, queued when
// it leaves it (a few per host call; a host that runs many instances calls them one by one).
constexpr int32_t kHandOverRoots = 8;
thread_local RAudioPlugin* handOverRoots[kHandOverRoots] = {};
thread_local int32_t handOverRootCount = 0;

void QueueRootHandOvers(RAudioPlugin& root)
{
    if (root.handOverPending.exchange(false, std::memory_order_acq_rel))
        root.QueueHandOvers();
}

// False when the list is full.
bool RememberHandOverRoot(RAudioPlugin& root)
{
    for (int32_t i = 0; i < handOverRootCount; ++i)
        if (handOverRoots[i] == &root)
            return true;
    if (handOverRootCount == kHandOverRoots)
        return false;
    handOverRoots[handOverRootCount++] = &root;
    return true;
}
}  // namespace

RAudioPlugin::RAudioBlockScope::RAudioBlockScope()
{
    ++audioBlockDepth;
}

RAudioPlugin::RAudioBlockScope::~RAudioBlockScope()
{
    if (--audioBlockDepth > 0 || handOverRootCount == 0)
        return;
    // The list holds only roots whose block path this thread is in: it is empty afterwards. A
    // root whose queueing meets the pool's lock busy keeps its flag for its next block.
    while (handOverRootCount > 0)
        QueueRootHandOvers(*handOverRoots[--handOverRootCount]);
}

void RAudioPlugin::NoteHandOver(RAudioPlugin& root)
{
    root.handOverPending.store(true, std::memory_order_release);
    if (audioBlockDepth <= 0 || !RememberHandOverRoot(root))
        QueueRootHandOvers(root);  // outside the block path, or a full list: the work goes now
}

bool RAudioPlugin::IsInAudioBlock()
{
    return audioBlockDepth > 0;
}

bool RAudioPlugin::PlaysInRealTime() const
{
    if (hostOfflineMode.load(std::memory_order_acquire) != 0)
        return false;
    const int64_t since = RPlatform::GetMillisecondClock() - lastBlockTime.load(std::memory_order_acquire);
    return std::llabs(since) < kEditorActiveWindow;
}

bool RAudioPlugin::IsHeldForPreparation(const RAudioPlugin* plugin)
{
    for (const RAudioPlugin* level = plugin; level;
         level = static_cast<const RAudioPlugin*>(level->GetHostingPlugin()))
        if (level->preparing.load(std::memory_order_acquire))
            return level != RPreparationScope::Current();
    return false;
}

void RAudioPlugin::ParameterChanged(int32_t index, double value)
{
    hostQueries.NoteValue(index, value);
    if (IsInAudioBlock())
    {
        RParameterChangedPayload payload;
        payload.index = index;
        payload.value = value;
        // A post the busy global lock or a full queue refuses leaves the change marked: the
        // owner's thread reports the value it then has.
        if (!DeferredParameterChangeEvent.PostPending(&GetGlobalEventSender(), payload, false))
            MarkUnreportedChange(index);
        return;
    }
    ReportParameterChange(index, value);
    DoviParameterChanged(index, value);
}

void RAudioPlugin::ReportParameterChange(int32_t index, double value)
{
    if (!hostInterface || hostExchangeSuppression.load(std::memory_order_acquire) > 0 || index < 0 ||
        index >= hostParameters.GetCount())
        return;
    RHostParameter& entry = *hostParameters[index];
    if (std::fabs(value - entry.lastReported) < 1e-8)
        return;
    if (index < GetAutomatableParameterCount())
        hostInterface->SendAutomation(index, value);
    UndoStore(index, entry.lastReported);
    entry.lastReported = value;
}

void RAudioPlugin::MarkUnreportedChange(int32_t index)
{
    if (!hostInterface || index < 0 || index >= GetAutomatableParameterCount() || index >= hostParameters.GetCount())
        return;
    hostParameters[index]->MarkUnreported();
    hostQueries.NoteValue(index, hostParameters[index]->parameter->GetNormalizedValue());
    if (unreportedChangesPosted.exchange(true, std::memory_order_acq_rel))
        return;
    if (!UnreportedChangesEvent.PostPending(&GetGlobalEventSender(), REventPayload{}, !IsInAudioBlock()))
        unreportedChangesPosted.store(false, std::memory_order_release);
}

void RAudioPlugin::ReportUnreportedChanges()
{
    // Cleared first: a change marked while this runs posts the next report.
    unreportedChangesPosted.store(false, std::memory_order_release);
    // The values are read while nobody holds the parameter lock, which a state load, a host's
    // writes applied together and every block hold: a value between two of their writes (a
    // randomiser's draw that the host's next value replaces) is none the host should hear. They
    // are read without taking it, since a block that met it held here would wait for this
    // thread: a read that a holder overlapped puts its marks back and reads again, and after
    // many such reads the report goes to the next round. The host is told with nothing held.
    RCriticalSection& lock = GetParameterLock();
    const int32_t count = std::min(GetAutomatableParameterCount(), hostParameters.GetCount());
    std::vector<std::pair<int32_t, double>> changes;
    auto take = [&] {
        for (int32_t i = 0; i < count; ++i)
            if (hostParameters[i]->TakeUnreported())
                changes.emplace_back(i, hostParameters[i]->parameter->GetNormalizedValue());
    };
    if (lock.IsHeldByCurrentThread())
    {
        take();  // inside this thread's own hold: nothing else writes meanwhile
    }
    else
    {
        constexpr int32_t kReads = 64;
        bool quiet = false;
        for (int32_t read = 0; read < kReads && !quiet; ++read)
        {
            if (read > 0)
                RPlatform::YieldThread();
            const uint64_t begun = lock.BeginRead();
            if (begun & 1)
                continue;
            take();
            quiet = lock.ReadWasQuiet(begun);
            if (!quiet)
            {
                for (const auto& change : changes)
                    hostParameters[change.first]->MarkUnreported();
                changes.clear();
            }
        }
        if (!quiet)
        {
            if (!unreportedChangesPosted.exchange(true, std::memory_order_acq_rel) &&
                !UnreportedChangesEvent.PostPending(&GetGlobalEventSender(), REventPayload{}, true))
                unreportedChangesPosted.store(false, std::memory_order_release);
            return;
        }
    }
    for (const auto& [index, value] : changes)
        ParameterChanged(index, value);
}

void RAudioPlugin::ReportAllToHostingPlugin()
{
    const int32_t count = std::min(GetAutomatableParameterCount(), hostParameters.GetCount());
    for (int32_t i = 0; i < count; ++i)
    {
        RParameter* parameter = hostParameters[i]->parameter;
        parameter->HostReportEvent.ExecuteImmediately(RParameterEvent{{}, parameter, 0});
    }
}

namespace {

// The plug-ins whose host-exchange suppression the calling thread has raised, with how often.
// A thread nests a few at most (a report inside a load, a root's and a module's); one beyond
// the table is counted only in the plug-in's counter.
struct RRaisedSuppression
{
    const RAudioPlugin* plugin = nullptr;
    int32_t depth = 0;
};
constexpr int32_t kMaxRaisedSuppressions = 8;
thread_local RRaisedSuppression raisedSuppressions[kMaxRaisedSuppressions];

RRaisedSuppression* RaisedSuppressionOf(const RAudioPlugin* plugin)
{
    for (RRaisedSuppression& raised : raisedSuppressions)
        if (raised.plugin == plugin)
            return &raised;
    return nullptr;
}

}  // namespace

void RAudioPlugin::RaiseHostExchangeSuppression()
{
    hostExchangeSuppression.fetch_add(1, std::memory_order_acq_rel);
    RRaisedSuppression* raised = RaisedSuppressionOf(this);
    if (!raised && (raised = RaisedSuppressionOf(nullptr)))
        raised->plugin = this;
    if (raised)
        ++raised->depth;
}

int32_t RAudioPlugin::LowerHostExchangeSuppression()
{
    if (RRaisedSuppression* raised = RaisedSuppressionOf(this); raised && --raised->depth <= 0)
        *raised = RRaisedSuppression{};
    int32_t left = hostExchangeSuppression.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left < 0 && !hostExchangeSuppression.compare_exchange_strong(left, 0))
        left = hostExchangeSuppression.load();
    return std::max(left, 0);
}

bool RAudioPlugin::IsHostExchangeSuppressedHere() const
{
    return RaisedSuppressionOf(this) != nullptr;
}

void RAudioPlugin::TouchAutomation(int32_t index, const RGestureRecord& gesture)
{
    RunGuarded("RAudioPluginBase::Parameter::TouchAutomation", [&] {
        if (hostInterface)
            hostInterface->TouchAutomation(index, gesture);
        const auto value = [&] {
            return index >= 0 && index < hostParameters.GetCount() ? hostParameters[index]->parameter->GetNormalizedValue()
                                                                    : 0.0;
        };
        switch (gesture.kind)
        {
        case RGestureRecord::kBegin:
            DoviParameterChanged(index, value());
            break;
        case RGestureRecord::kEnd:
            ParameterReleased(index, value());
            break;
        case RGestureRecord::kContextClick:
        {
            const bool modified = (gesture.flags & RGestureRecord::kModifierFlags) != 0;
            if (modified == RGlobalGUISettings::GetSwappedMenu() && ShowParameterMenu(index, gesture.control))
                gesture.kind = RGestureRecord::kConsumed;
            break;
        }
        default:
            break;
        }
    });
}

void RAudioPlugin::OnDeferredParameterChange(const RParameterChangedPayload& payload)
{
    ParameterChanged(payload.index, payload.value);
}

void RAudioPlugin::DoviParameterChanged(int32_t index, double value)
{
    RParameterChangedPayload payload;
    payload.index = index;
    payload.value = value;
    ParameterChangedEvent.ExecuteImmediately(payload);
}

void RAudioPlugin::ParameterReleased(int32_t, double)
{
    RLockGuard guard(undoLock);
    openUndoRecord = nullptr;
}

// ---- Undo and redo

bool RAudioPlugin::CanUndo()
{
    RLockGuard guard(undoLock);
    return undoList.CanUndo();
}

bool RAudioPlugin::CanRedo()
{
    RLockGuard guard(undoLock);
    return undoList.CanRedo();
}

void RAudioPlugin::FinishUndoOperation()
{
    UndoStateEvent.ExecuteImmediately(REventPayload());
}

void RAudioPlugin::UndoStore(int32_t index, double previous)
{
    if (undoBusy.load() > 0 || undoApplying.load() > 0)
        return;
    {
        RLockGuard guard(undoLock);
        const int64_t now = RPlatform::GetMillisecondClock();
        const int64_t last = lastUndoStoreTime;
        bool needsStep = true;
        if (openUndoRecord && now < last + kUndoMergeWindow)
        {
            if (openUndoRecord->Holds(index))
                needsStep = false;
            else if (now < last + kUndoJoinWindow)
            {
                openUndoRecord->values.push_back({index, previous});
                needsStep = false;
            }
        }
        if (needsStep)
        {
            // The new step also holds the current values of the previous step's parameters that
            // moved since, so a redo that lands on it restores them.
            auto step = std::make_unique<RUndoRecord>(RUndoRecord::kParameterStep);
            bool done = false;
            const RUndoRecord* before = undoList.Current();
            if (before && before->kind == RUndoRecord::kParameterStep)
                for (const auto& [i, v] : before->values)
                {
                    if (i == index)
                    {
                        step->values.push_back({index, previous});
                        done = true;
                    }
                    else if (i >= 0 && i < hostParameters.GetCount())
                    {
                        const double current = hostParameters[i]->parameter->GetNormalizedValue();
                        if (std::fabs(current - v) >= 1e-6)
                            step->values.push_back({i, current});
                    }
                }
            if (!done)
                step->values.push_back({index, previous});
            openUndoRecord = step.get();
            undoList.Add(std::move(step), false);
            presentSaved = false;
        }
        lastUndoStoreTime = now;
    }
    FinishUndoOperation();
}

void RAudioPlugin::UndoStoreSettings(bool noMerge)
{
    if (undoBusy.load() > 0 || undoApplying.load() > 0)
        return;
    RunGuarded("RAudioPluginBase::UndoStoreSettings", [&] {
        auto step = std::make_unique<RUndoRecord>(RUndoRecord::kSettingsStep);
        step->tree.SetFlags(RXmlElement::kFlagPartialStore);
        Store(RStorer{1, &step->tree});
        {
            RLockGuard guard(undoLock);
            undoList.Add(std::move(step), !noMerge);
            presentSaved = false;
            openUndoRecord = nullptr;
            lastUndoStoreTime = 0;
        }
        // No parameter reports a change it has not made.
        RLockGuard listGuard(hostListLock);
        for (RHostParameter* entry : hostParameters)
            entry->lastReported = entry->parameter->GetNormalizedValue();
    });
    FinishUndoOperation();
}

void RAudioPlugin::Undo()
{
    RunGuarded("RAudioPluginBase::Undo", [&] {
        bool saveSettings = false;
        {
            RLockGuard guard(undoLock);
            if (!undoList.CanUndo())
                return;
            // Save the present first, so that redo can return to it; after redoing to the end
            // the last step already is the present.
            if (undoList.GetPosition() == undoList.GetCount() && !presentSaved)
            {
                const RUndoRecord& last = *undoList.At(undoList.GetPosition() - 1);
                if (last.kind == RUndoRecord::kParameterStep)
                {
                    auto present = std::make_unique<RUndoRecord>(RUndoRecord::kParameterStep);
                    for (const auto& [i, v] : last.values)
                        present->values.push_back(
                            {i, i >= 0 && i < hostParameters.GetCount() ? hostParameters[i]->parameter->GetNormalizedValue()
                                                                         : 0.0});
                    undoList.Add(std::move(present), true);
                }
                else
                    saveSettings = true;
            }
        }
        if (saveSettings)
            UndoStoreSettings(true);
        RUndoRecord* target = nullptr;
        {
            RLockGuard guard(undoLock);
            presentSaved = true;
            target = undoList.StepBack();
            openUndoRecord = nullptr;
            lastUndoStoreTime = 0;
        }
        // The list keeps the step alive: only editor-thread commands remove steps.
        ApplyUndoRecord(*target);
    });
    FinishUndoOperation();
}

void RAudioPlugin::Redo()
{
    RunGuarded("RAudioPluginBase::Redo", [&] {
        RUndoRecord* target = nullptr;
        {
            RLockGuard guard(undoLock);
            if (!undoList.CanRedo())
                return;
            target = undoList.StepForward();
            openUndoRecord = nullptr;
            lastUndoStoreTime = 0;
        }
        ApplyUndoRecord(*target);
    });
    FinishUndoOperation();
}

void RAudioPlugin::ApplyUndoRecord(RUndoRecord& record)
{
    if (undoBusy.load() > 0 || undoApplying.load() > 0)
        return;
    ++undoBusy;
    ++undoApplying;
    struct RLower
    {
        RAudioPlugin& plugin;
        ~RLower()
        {
            --plugin.undoBusy;
            --undoApplying;
        }
    } lower{*this};
    if (record.kind == RUndoRecord::kParameterStep)
    {
        for (const auto& [i, v] : record.values)
        {
            if (i < 0 || i >= hostParameters.GetCount())
                continue;
            RHostParameter& entry = *hostParameters[i];
            entry.lastReported = v;
            if (entry.parameter->SetNormalizedValue(v))
                entry.parameter->ApplyNormalizedValue(v);
            if (hostInterface && i < GetAutomatableParameterCount())
                hostInterface->SendEditGesture(i, v);
        }
        return;
    }
    record.tree.SetFlags(record.tree.GetFlags() | RXmlElement::kFlagPartialStore);
    {
        // A host's save on another thread waits for the whole step, as for a whole-state load.
        // The loaded values set the tree up and may rebuild a host's chain: the root's locks
        // next.
        const RLockGuard exclusion(GetWholeStateLock());
        const RTreeSetupLocks locks(*this);
        Store(RStorer{0, &record.tree});
    }
    OnStateLoadedGUI();
}
