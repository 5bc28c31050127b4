#include "gui/plugin/RPresetManagerPluginGroupBase.h"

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
    static const RAttributeKey kPreset = RAttributeKey::Literal("Preset");
    if (storer.IsStoring())
    {
        if (!currentPreset.IsEmpty())
        {
            RVariant text;
            text.SetString(currentPreset);
            storer.element->SetAttribute(kPreset, text);
        }
    }
    else
    {
        currentPreset = storer.element->GetAttributeText(kPreset);
    }
}
