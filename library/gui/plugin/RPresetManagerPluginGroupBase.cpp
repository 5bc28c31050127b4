#include "gui/plugin/RPresetManagerPluginGroupBase.h"

#include "io/RPresetable.h"
#include "plugin/parameters/RDiscreteParameters.h"

RPresetManagerPluginGroupBase::RPresetManagerPluginGroupBase(RGroupParameter* group,
                                                             const RString& groupName,
                                                             const RString& groupId)
    : group(group), groupName(groupName), groupId(groupId)
{
    if (group)
        group->AttachPresetManager(this);
}

void RPresetManagerPluginGroupBase::StoreCurrentPreset(const RStorer& storer)
{
    StoreCurrentPresetRecord(currentPresetId, currentPreset, storer);
    // States written before the record kept the preset's name as "Preset"; a top-level preset's
    // ID is its name.
    static const RAttributeKey kOldPreset = RAttributeKey::Literal("Preset");
    if (storer.IsLoading() && storer.element && currentPresetId.IsEmpty() &&
        storer.element->FindAttribute(kOldPreset)) {
        currentPreset = storer.element->GetAttributeText(kOldPreset);
        currentPresetId = currentPreset;
    }
}
