// Parameter writes from the host and the editor, and the automation schedule that turns them
// into ramps reaching their values exactly at their sample offsets.

#include <cmath>
#include <optional>

#include "platform/RPlatformTime.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RHostListTryLock.h"
#include "plugin/parameters/RParameter.h"

void RAudioPlugin::ApplyScheduledValue(void* plugin, int32_t index, double value)
{
    auto& self = *static_cast<RAudioPlugin*>(plugin);
    if (index >= 0 && index < self.hostParameters.GetCount())
        self.hostParameters[index]->parameter->ApplyNormalizedValue(value);
}

void RAudioPlugin::TakePostedValue(void* plugin, int32_t index, double value,
                                   RAutomationSchedule::RPostedHighs highs)
{
    using RPostedHighs = RAutomationSchedule::RPostedHighs;
    auto& self = *static_cast<RAudioPlugin*>(plugin);
    // The host gave no offset, or it was lost on the way: the value is reached across the block.
    const auto apply = [&](double sent) {
        self.SetParameterFromHostLocked(RAutomationSchedule::kAtBlockEnd, index, sent);
    };
    // Of the other values only a trigger's press counts, which the host may have let go of again
    // before this block: it is pressed, from below when the host rose from a value it sent.
    const bool press = highs != RPostedHighs::kNone && index >= 0 && index < self.hostParameters.GetCount() &&
                       self.hostParameters[index]->parameter->PressesOnRise();
    if (press && highs == RPostedHighs::kRise)
        apply(0.0);
    if (press && value < 0.5)
        apply(1.0);
    apply(value);
}

void RAudioPlugin::TakePostedParameters()
{
    if (GetHostingPlugin() || !automation.HasPosted())
        return;
    // Values only, as a block applies them: what they switch goes to the workers.
    const RTreeSetupLocks structure(*this, false);
    automation.TakePosted(&RAudioPlugin::TakePostedValue, this);
}

void RAudioPlugin::SetParameterFromHost(int32_t offset, int32_t index, double value)
{
    // The locks in set-up's order (every ancestor's processing and parameter locks from the
    // root down, then this plug-in's and its host list), each only tried: a busy one hands the
    // value to the mailbox, which the next block applies. A hosted plug-in's value may rebuild a
    // chain between it and the root, whose locks must not come after its own.
    RAudioPluginBase* levels[RTreeSetupLocks::kMaxLevels];
    const int32_t count = RTreeSetupLocks::LevelsOf(*this, levels);
    RCriticalSection* order[2 * RTreeSetupLocks::kMaxLevels + 1];
    int32_t needed = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        order[needed++] = &levels[i]->GetProcessingLock();
        order[needed++] = &levels[i]->GetParameterLock();
    }
    order[needed++] = &hostListLock;
    // In a block the host list is held only while the value and what it sets off are applied:
    // a host's query that meets it waits for that rather than answer a text of no value.
    std::optional<RHostQueryCache::RBriefHold> brief;
    if (IsInAudioBlock())
        brief.emplace(hostQueries);
    int32_t taken = 0;
    while (taken < needed && order[taken]->Lock(false))
        ++taken;
    if (taken == needed)
    {
        RunGuarded("RAudioPlugin::SetParameterFromHost", [&] {
            // A value of this parameter that waits for the next block is older than this one: the
            // block must not apply it over this. A trigger's press among what waits is pressed
            // first, as the host pressed it before.
            double posted = 0.0;
            RAutomationSchedule::RPostedHighs highs{};
            if (automation.TakePostedAt(index, posted, highs) && index < hostParameters.GetCount() &&
                hostParameters[index]->parameter->PressesOnRise())
                TakePostedValue(this, index, posted, highs);
            SetParameterFromHostLocked(offset, index, value);
        });
    }
    else
        automation.Post(index, value);
    while (taken > 0)
        order[--taken]->Unlock();
}

void RAudioPlugin::NoteHostHolds(int32_t index, double value)
{
    // Tried: while the list is rebuilt the note is dropped, as the write itself was.
    RHostListTryLock list(this);
    if (list.IsHeld() && index >= 0 && index < hostParameters.GetCount())
        hostParameters[index]->parameter->NoteHostHolds(value);
}

void RAudioPlugin::SetParameterFromHostLocked(int32_t offset, int32_t index, double value)
{
    const int32_t accepted = hostInterface ? GetAutomatableParameterCount() : hostParameters.GetCount();
    if (index < 0 || index >= std::min(accepted, hostParameters.GetCount()))
        return;
    RParameter* parameter = hostParameters[index]->parameter;
    RAudioPlugin* owner = parameter->GetOwner();
    if (owner && owner != this)
    {
        owner->SetParameterFromHost(offset, parameter->hostIndex, value);
        return;
    }
    RHostParameter& entry = *hostParameters[index];
    const double told = entry.lastReported.load(std::memory_order_relaxed);
    const RAudioPluginInterface* host = GetRootPlugin()->GetHostInterface();
    if (!parameter->TakesHostValue(value, told, host && host->HostSendsBackEdits())) {
        // A host that wrote before it heard of the parameter's own value (its write crossed the
        // report) is told that value again; one told already keeps what it holds.
        if (std::fabs(parameter->GetNormalizedValue() - told) >= 1e-8)
            MarkUnreportedChange(index);
        return;
    }
    // The host holds what it wrote: a later report of the plug-in's own change is measured from
    // it (a trigger put back to 0 after the host pressed it reaches the host).
    entry.lastReported.store(value, std::memory_order_relaxed);
    if (!parameter->SetNormalizedValue(value))
        return;
    hostQueries.NoteValue(index, parameter->GetNormalizedValue());
    if ((parameter->ParameterFlagsA & RParameterFlags::kDiscrete) || directApply)
    {
        parameter->ApplyNormalizedValue(parameter->GetNormalizedValue());
        // Before the first block the value is one the set-up could have started from: no ramp.
        if (IsAwaitingFirstBlock())
            parameter->ResetRamp();
        parameter->QueuePendingChange();
        return;
    }
    SetParameterEdited(offset, index, value, true);
}

void RAudioPlugin::SetParameterFromGUI(int32_t index, double value)
{
    // The edit is newer than a host's write that waits for the next block.
    automation.DropPosted(index);
    const int64_t since = RPlatform::GetMillisecondClock() - lastBlockTime;
    if (std::llabs(since) < kEditorActiveWindow)
    {
        SetParameterEdited(editorDelay, index, value);
        return;
    }
    CancelScheduledAutomation(index);
    if (index >= 0 && index < hostParameters.GetCount())
        hostParameters[index]->parameter->ApplyNormalizedValue(value);
}

void RAudioPlugin::SetParameterEdited(int32_t offset, int32_t index, double value, bool hostPoint)
{
    if (index < 0 || index >= hostParameters.GetCount())
        return;
    RLockGuard guard(GetParameterLock());
    RParameter* parameter = hostParameters[index]->parameter;
    const double applied = parameter->GetAppliedNormalizedValue();
    const auto applyNow = [&] {
        if (std::fabs(applied - value) >= 1e-8)
            parameter->ApplyNormalizedValue(value);
    };
    if (offset <= 0 || !settings.sampleAccurateEvents || asleep)
    {
        applyNow();
        return;
    }
    if (offset != RAutomationSchedule::kAtBlockEnd)
        offset = offset * eventPositionScale + eventPositionOffset;
    const bool fine = (parameter->ParameterFlagsA & RParameterFlags::kFineSteps) != 0;
    if (!automation.Schedule(offset, index, value, applied, fine, hostPoint))
        applyNow();  // nothing to ramp, or no free record (set-up sizes one per entry)
}

void RAudioPlugin::CancelScheduledAutomation(int32_t index)
{
    RLockGuard guard(GetParameterLock());
    automation.Cancel(index);
}
