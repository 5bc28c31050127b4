/*
 * Serves the presets of one parameter group by acting as its own preset target. Saving and loading
 * both go through the owner plug-in's StoreParameterGroup, with 1 in the RStorer to store and 0 to
 * load. A null group is accepted; saving and loading then return false.
 */
#include "gui/plugin/RPresetManagerPluginGroupBase.h"

#include "core/RExceptionGuard.h"
#include "gui/plugin/RPresetRandomizer.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDiscreteParameters.h"

RPresetManagerPluginGroupBase::RPresetManagerPluginGroupBase(RGroupParameter* group, const RString& groupName,
                                                             const RString& groupId)
    : group(group), groupName(groupName), groupId(groupId)
{
    // The target is set before attaching, so the group receives a manager that already has one.
    SetTarget(this, groupName.ToUTF8String().c_str(), nullptr, RString());
    if (group)
        group->AttachPresetManager(this);
}

RPresetManagerPluginGroupBase::~RPresetManagerPluginGroupBase()
{
    // The window works on this object as its target: it goes while the target is whole.
    PresetWindow.reset();
}

bool RPresetManagerPluginGroupBase::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    RAudioPlugin* plugin = group ? group->GetOwner() : nullptr;
    if (!plugin)
        return false;
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    return plugin->StoreParameterGroup(group, RStorer{1, &element});
}

bool RPresetManagerPluginGroupBase::LoadPreset(RXmlElement& element)
{
    RAudioPlugin* plugin = group ? group->GetOwner() : nullptr;
    if (!plugin)
        return false;
    // Stays false when the guarded call throws, because the assignment is then not reached.
    bool loaded = false;
    RunGuarded("RPresetManagerPluginGroupBase::LoadPreset", [&] {
        loaded = plugin->StoreParameterGroup(group, RStorer{0, &element});
    });
    // Both calls stand outside the guard, so they also follow a load that failed.
    plugin->OnStateLoaded();
    plugin->OnStateLoadedGUI();
    return loaded;
}

void RPresetManagerPluginGroupBase::StoreCurrentPreset(const RStorer& storer)
{
    StoreCurrentPresetRecord(CurrentPresetId, CurrentPresetName, storer);
    // States written before the record kept the preset's name as "Preset"; a top-level preset's
    // ID is its name.
    static const RAttributeKey kOldPreset = RAttributeKey::Literal("Preset");
    // The record is read first and wins; the old attribute counts only while the ID is empty.
    // "Preset" holding Warm gives Warm as name and ID.
    if (storer.IsLoading() && storer.element && CurrentPresetId.IsEmpty() &&
        storer.element->FindAttribute(kOldPreset)) {
        CurrentPresetName = storer.element->GetAttributeText(kOldPreset);
        CurrentPresetId = CurrentPresetName;
    }
}

void RPresetManagerPluginGroupBase::RandomizeGroup()
{
    RandomizePresets(*this);
}
