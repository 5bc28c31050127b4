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
    // True when lists and menus should hand ReadName a preset's unpacked settings rather than
    // its stored element (NeedsUnpackedPreset).
    virtual bool ReturnZero() { return false; }
    bool NeedsUnpackedPreset() { return ReturnZero(); }
    // The preset's name from the element's "name" attribute ("Unnamed preset" when empty);
    // false when the element has no such attribute (the preset is then left out of lists and
    // menus).
    virtual bool ReadName(RXmlElement& element, RString& name);
    // Fills a new preset. The base asks for the name (offering `name`, or "Preset 1" when it is
    // empty; see ProposedPresetName) and the information text (offering the element's "info"),
    // asking again while the name is confirmed empty, and writes both into the element; false
    // when cancelled, and without a name prompt installed. skipAsking answers true at once and
    // changes nothing. Overrides call the base first and, when it answers true, store their
    // settings into the element.
    virtual bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking);
    virtual bool LoadPreset(RXmlElement& element) = 0;
    virtual void Randomize() {}
};

// Asks the user for a preset's name and information text, both offered and written back; false
// when cancelled. The user interface installs the dialog.
using RPresetNamePrompt = bool (*)(RString& name, RString& info);
void SetPresetNamePrompt(RPresetNamePrompt prompt);
// The name a new preset is offered: the proposed name, or "Preset " and number + 1 without one.
RString ProposedPresetName(int32_t number, const RString& proposed);

// Saves or loads a current-preset record (a preset ID and the name shown) on the storer's
// element. Saving writes "CurrentPresetID" when the ID is not empty, and nothing else. Loading
// reads the ID ("CurrentPresetID", empty when absent) and the name from "CurrentPresetName" when
// present (older states), else from the ID: the text after its last "~" (the whole ID without
// one).
void StoreCurrentPresetRecord(RString& id, RString& name, const RStorer& storer);
// The name a preset ID shows: the text after the last "~", or the whole ID without one.
RString PresetNameFromId(const RString& id);

struct RPresetLoadedEvent : REventPayload {
    RPresetable* Target = nullptr;
};

class RPresetManagerInterface {
public:
    virtual ~RPresetManagerInterface() = default;
    // The object whose settings the presets hold, the kind they are filed under, the panel that
    // shows the object (re-laid out after a preset was applied; may be null) and an explicit
    // library file that replaces the kind's own (usually empty).
    virtual void SetTarget(RPresetable* target, const char* kindName, RControl* view,
                           const RString& libraryFile) = 0;
    // Saves or loads the current preset (StoreCurrentPresetRecord). The targets call it from
    // their own store routine, so a state remembers its preset.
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
