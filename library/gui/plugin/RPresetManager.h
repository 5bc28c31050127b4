#pragma once

// The preset manager that objects with presets of their own embed (envelopes, signal generators,
// envelope and generator editors, module panels, plug-in groups), as far as those objects use it
// now: its defaults, its target and kind, the current preset (RPresetManagerInterface), the
// cached list of the kind's presets and its events. The preset files, menus, buttons and the
// preset window build on this class.
//
// Members are declared so that the destructor releases them in the order the framework's
// managers always have: the open preset window first, then the cached preset tree, the events,
// the texts and the list storage. The list only borrows its entries: they belong to the preset
// tree they were listed from, or to whoever listed them, and survive the manager.
// Threads: the user-interface thread.

#include <memory>

#include "core/REvent.h"
#include "core/RInlineArray.h"
#include "core/RString.h"
#include "gui/window/RControl.h"
#include "io/RDateTime.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"

struct RPresetManagerPayload : REventPayload {
    class RPresetManager* Manager = nullptr;
};

class RPresetManager : public RPresetManagerInterface, public REventReceiver {
public:
    RPresetManager() = default;
    RPresetManager(const RPresetManager&) = delete;
    RPresetManager& operator=(const RPresetManager&) = delete;
    ~RPresetManager() override = default;

    // The object whose settings the presets hold and the kind they are filed under. A kind or
    // sub-folder that differs other than in letter case drops the cached preset list and closes
    // an open preset window.
    void SetTarget(RPresetable* target, const char* kindName, void* userData,
                   const RString& subFolder) override;
    // Installs RPresetManager as the manager that new envelopes and generators embed.
    static void InstallAsFactory();

    RPresetable* GetTarget() const { return target; }
    void* GetUserData() const { return userData; }
    const RString& GetKind() const { return KindName; }
    // Files the presets under another kind, keeping the target.
    void SetKind(const char* kindName) { SetTarget(target, kindName, userData, SubFolder); }
    // Drops the cached presets: the listed entries and the preset tree.
    void DropPresetList();

    // ---- What the preset bar's Create needs of the preset storage
    // True when either preset location is set.
    bool HasPresetSource() const { return !PresetFolder.IsEmpty() || !PresetLibrary.IsEmpty(); }
    // A new preset's name; the storage's word lists replace the plain one.
    virtual RString GenerateRandomName() { return RString(u"Preset"); }
    // Stores the target's settings as a new preset; the storage replaces this.
    virtual int32_t CreatePreset(RControl* control, const RString& name, int32_t folder, int32_t select);

    RString KindName;
    RString SubFolder;
    // Appended to a preset's key to name its probability in the randomizer's settings.
    RString ProbabilitySuffix;
    // The presets listed from the tree or the library, in menu order; borrowed.
    RInlineArray<RXmlElement*, 8> Entries;
    RString Title{u"Presets"};
    RString FileFilter{u"XML files"};
    RString Extension{u"xml"};
    RString CurrentPresetPath;
    // The two preset locations: the user's folder and the library.
    RString PresetFolder, PresetLibrary;
    RDateTime Time;
    // The "Presets" button shows the current preset's name.
    bool ShowPresetName = true;
    // Run after the randomizer made new settings (payload: this manager).
    REvent<RPresetManagerPayload> RandomizedEvent;
    // Run after the cached preset list was rebuilt or dropped.
    REvent<RPresetManagerPayload> ListChangedEvent;
    // The cached presets of the kind ("Directory" elements with "Name" are folders).
    std::unique_ptr<RXmlElement> PresetTree;
    // The open preset window, owned while it is open.
    std::unique_ptr<RControl> PresetWindow;

private:
    RPresetable* target = nullptr;
    void* userData = nullptr;
};

// The preset bar's Create: nothing (0) without a preset location; otherwise a preset under a
// generated name. An RException shows its message over the clicked control and gives 0.
int32_t PresetBarCreate(RPresetManager& manager, RControl* control);
