#pragma once

// What a group parameter keeps as its preset manager: the group stores and loads the manager's
// state with its own settings and tells it of panel actions and updates. The preset manager of
// one parameter group (gui/plugin) implements it; the group owns the manager from the moment it
// is attached.
// Threads: the user-interface thread, and settings store and load under the plug-in's locks.

struct RStorer;

class RGroupPresetManager {
public:
    virtual ~RGroupPresetManager() = default;

    // Stores or loads the manager's state (the current preset) in the storer's element.
    virtual void StoreCurrentPreset(const RStorer& storer) = 0;
    // Run by the group's panel action.
    virtual void OnPanelAction() {}
    // Run after the group's control state was updated.
    virtual void UpdatePanel() {}
    // Run by the group's Randomize: new settings for the group from the manager's presets.
    virtual void RandomizeGroup() {}
};
