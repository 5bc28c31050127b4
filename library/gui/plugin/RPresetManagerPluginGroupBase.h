#pragma once

// The preset manager of one parameter group, as far as the group parameter uses it: it stores
// and loads its state in an element of the plug-in's settings tree and updates the group's panel.
// Constructing one attaches it to its group, which owns it from then on (an earlier manager is
// deleted). The preset window and its files build on this class.
// Threads: the user-interface thread, and settings store and load under the plug-in's locks.

#include "core/RString.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RGroupPresetManager.h"

class RGroupParameter;

class RPresetManagerPluginGroupBase : public RGroupPresetManager {
public:
    RPresetManagerPluginGroupBase(RGroupParameter* group, const RString& groupName, const RString& groupId);
    RPresetManagerPluginGroupBase(const RPresetManagerPluginGroupBase&) = delete;
    RPresetManagerPluginGroupBase& operator=(const RPresetManagerPluginGroupBase&) = delete;
    ~RPresetManagerPluginGroupBase() override = default;

    void StoreCurrentPreset(const RStorer& storer) override;

    RGroupParameter* GetGroup() const { return group; }
    const RString& GetGroupName() const { return groupName; }
    const RString& GetGroupId() const { return groupId; }
    // The current preset record: its preset ID and the name it shows.
    const RString& GetCurrentPresetId() const { return currentPresetId; }
    const RString& GetCurrentPresetName() const { return currentPreset; }
    void SetCurrentPreset(const RString& id, const RString& name)
    {
        currentPresetId = id;
        currentPreset = name;
    }

private:
    RGroupParameter* group;
    RString groupName;
    RString groupId;
    RString currentPresetId;
    RString currentPreset;
};
