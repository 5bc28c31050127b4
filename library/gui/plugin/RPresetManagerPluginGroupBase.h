#pragma once

// The preset manager of one parameter group of a module: its presets hold only the group's
// parameters (the header and the parameters behind it, as the owner plug-in's
// StoreParameterGroup stores them) and live in a library of their own, named after the group
// (group name + ".presets"). The manager is its own preset target. Constructing one attaches it
// to its group, which owns it from then on (an earlier manager is deleted); the group stores the
// manager's current preset in its own element (key + "PresetManager", "CurrentPresetID" only
// while a preset is current), randomises through it and refreshes its "Presets" button.
// Threads: the user-interface thread, and settings store and load under the plug-in's locks.

#include "core/RString.h"
#include "gui/plugin/RPresetManager.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RGroupPresetManager.h"

class RGroupParameter;

class RPresetManagerPluginGroupBase : public RPresetable, public RPresetManager, public RGroupPresetManager {
public:
    // groupId: the number the module gives the group (kept, as text).
    RPresetManagerPluginGroupBase(RGroupParameter* group, const RString& groupName, const RString& groupId);
    RPresetManagerPluginGroupBase(const RPresetManagerPluginGroupBase&) = delete;
    RPresetManagerPluginGroupBase& operator=(const RPresetManagerPluginGroupBase&) = delete;
    ~RPresetManagerPluginGroupBase() override;

    // ---- The preset target
    // Asks for the name and information (the base's dialog, unless skipAsking), then stores the
    // group into the element. False without an owner plug-in, when cancelled, or when the group
    // is not among the owner's parameters.
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    // Loads the group from the element. Whatever the load does (an RException, or any other
    // exception, reported as "SYSTEM EXCEPTION! RPresetManagerPluginGroupBase::LoadPreset"), the
    // owner's OnStateLoaded and OnStateLoadedGUI run afterwards. True when the group was loaded.
    bool LoadPreset(RXmlElement& element) override;
    using RPresetManager::LoadPreset;

    // ---- What the group parameter asks
    // The current preset record, and the "Preset" that older states kept the name in.
    void StoreCurrentPreset(const RStorer& storer) override;
    // New settings for the group built from its presets.
    void RandomizeGroup() override;
    // The "Presets" button shows the current preset.
    void UpdatePanel() override { UpdatePresetButtonCaption(); }

    RGroupParameter* GetGroup() const { return group; }
    const RString& GetGroupName() const { return groupName; }
    const RString& GetGroupId() const { return groupId; }
    // The current preset record: its preset ID and the name it shows.
    const RString& GetCurrentPresetId() const { return CurrentPresetId; }
    const RString& GetCurrentPresetName() const { return CurrentPresetName; }
    void SetCurrentPreset(const RString& id, const RString& name)
    {
        CurrentPresetId = id;
        CurrentPresetName = name;
    }

private:
    RGroupParameter* group;
    RString groupName;
    RString groupId;
};
