/*
 * Carries the listed parameters' values across a load: BeginLoad copies each target's normalized
 * value into its link, and EndLoad writes the copies back afterwards. The nesting counter pairs
 * the calls, so only the outermost pair acts.
 */
#include "plugin/RParameterLock.h"

#include <algorithm>

#include "core/RExceptionGuard.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RSubPluginSlot.h"

void RParameterLock::StoreList(const RStorer& storer)
{
    StoreWholeList(storer, false);
}

bool RParameterLock::LoadPreset(RXmlElement& element)
{
    RunGuarded("LoadPreset", [&] {
        RLockGuard guard(owner->GetParameterLock());
        owner->GetStateBlock()->texts[0].Clear();  // the current preset name
        StoreList(RStorer{0, &element});
    });
    return true;
}

void RParameterLock::Clear()
{
    links.Clear();
    enabled = false;
    editorFlags[1] = 0;
}

namespace {

RParameter* TargetOf(RAudioPlugin* owner, const RParameterLink& link)
{
    if (link.targetIndex < 0 || link.targetIndex >= owner->GetHostParameterCount())
        return nullptr;
    return owner->GetHostParameter(link.targetIndex)->parameter;
}

}  // namespace

void RParameterLock::BeginLoad()
{
    if (nesting == 0)
    {
        // Remembered because the load in between may replace the switch; EndLoad has to follow the
        // setting under which the copies were made.
        enabledAtBegin = enabled;
        if (enabled)
        {
            RLockGuard guard(linkLock);
            for (RParameterLink* link : links)
                if (RParameter* target = TargetOf(owner, *link))
                    link->backupValue = std::clamp(target->GetNormalizedValue(), 0.0, 1.0);
        }
    }
    ++nesting;
}

void RParameterLock::EndLoad()
{
    if (nesting == 1 && enabledAtBegin)
    {
        // A module switched by a restored target changes its host's structure after the lock.
        RStructureChangeDeferral deferral;
        // Declared after the deferral and so destroyed before it: the link lock is already free
        // when the deferral ends.
        RLockGuard guard(linkLock);
        for (RParameterLink* link : links)
        {
            RParameter* target = link->enabled ? TargetOf(owner, *link) : nullptr;
            // BeginLoad saves only values from 0 to 1, so a negative one did not come from it and
            // is not written back.
            if (target && link->backupValue >= 0.0 && target->SetNormalizedValue(link->backupValue))
                target->NotifyValueChanged();
        }
    }
    nesting = std::max(nesting - 1, 0);
}
