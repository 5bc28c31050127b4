#pragma once

// The preset side of objects that keep presets of their own settings (signal generators,
// envelopes, plug-ins), as far as the signal code needs it.
//
// RPresetable is the root preset interface: the preset manager asks its target for a new
// preset's contents (AskNewPresetName), hands it a chosen preset (LoadPreset) and asks it to
// randomise itself. RPresetManagerInterface is what such an object keeps as its preset manager:
// the manager's implementation (files, menus, the preset window) lives with the user interface,
// which installs a factory; without one, objects simply have no preset manager.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "core/RString.h"

class RControl;
class RXmlElement;
struct RCaptionItem;
struct RStorer;

class RPresetable {
public:
    virtual ~RPresetable() = default;
    virtual bool ReturnZero() { return false; }
    // The preset's name from the element's "name" attribute ("Unnamed preset" when empty);
    // false when the element has no such attribute.
    virtual bool ReadName(RXmlElement& element, RString& name);
    // Asks the user for the new preset's name and, unless cancelled, stores the settings into
    // the element. skipAsking answers true without asking. Without a name prompt installed the
    // request counts as cancelled.
    virtual bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking);
    virtual bool LoadPreset(RXmlElement& element) = 0;
    virtual void Randomize() {}
};

// Asks the user for a preset name (default "Preset " and a number); false when cancelled.
using RPresetNamePrompt = bool (*)(RString& name);
void SetPresetNamePrompt(RPresetNamePrompt prompt);

struct RPresetLoadedEvent : REventPayload {
    RPresetable* Target = nullptr;
};

class RPresetManagerInterface {
public:
    virtual ~RPresetManagerInterface() = default;
    // The object whose settings the presets hold and the kind they are filed under.
    virtual void SetTarget(RPresetable* target, const char* kindName, void* userData,
                           const RString& subFolder) = 0;
    // Saves or loads the current preset's identity on the storer's element: "CurrentPresetID"
    // (written only when not empty) and "CurrentPresetName"; an absent attribute loads as empty.
    // The targets call it from their own store routine, so a state remembers its preset.
    virtual void StoreCurrentPreset(const RStorer& storer);
    // The preset bar (returning its "Presets" button) and the clipboard buttons in a panel's
    // caption bar; nothing in a manager without a user interface.
    virtual RCaptionItem* CreatePresetButtons(RControl* /*panel*/, int32_t /*showPresetName*/,
                                              bool /*withRandom*/, bool /*withSteps*/,
                                              bool /*withMenu*/ = false)
    {
        return nullptr;
    }
    virtual void CreateClipboardButtons(RControl* /*panel*/) {}

    // The preset last loaded or saved: its identity in the preset library (empty for a preset
    // known only by name) and its name. Empty when the settings are no stored preset.
    RString CurrentPresetId;
    RString CurrentPresetName;

    // Fired after a preset was loaded into the target.
    REvent<RPresetLoadedEvent> PresetLoaded;
};

using RPresetManagerFactory = std::unique_ptr<RPresetManagerInterface> (*)();
void SetPresetManagerFactory(RPresetManagerFactory factory);
// A new manager from the installed factory, or null when none is installed.
std::unique_ptr<RPresetManagerInterface> CreatePresetManager();
