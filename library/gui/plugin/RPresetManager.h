#pragma once

// The preset manager that objects with presets of their own embed (envelopes, signal generators,
// envelope and generator editors, module panels, plug-in groups), as far as those objects use it
// now: its defaults, its target and kind, the current preset (RPresetManagerInterface), the
// cached list of the kind's presets and its events. The preset files, menus, buttons and the
// preset window build on this class.
//
// The preset bar: CreatePresetButtons puts Presets, Previous, Next, Random, Save and Create into
// an owner's caption bar and CreateClipboardButtons Copy and Paste; each item's click forwards
// to the manager's operation (PresetBarPresets ... PresetBarCreate). Until the preset storage
// with its word lists, library and preset window replaces them, the operations work on the
// preset files (one settings tree per file, named after the preset) of the kind's folder below
// PresetFolder.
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

struct RCaptionItem;
class RPresetManager;

// The Presets item of a preset bar: owned by its caption item, it runs removedEvent at once (the
// item as payload) when the caption item goes, so the manager forgets it.
class RPresetBarItem {
public:
    struct Payload : REventPayload {
        RPresetBarItem* Item = nullptr;
    };
    RPresetBarItem(RPresetManager* manager, RCaptionItem* item) : Manager(manager), Item(item) {}
    ~RPresetBarItem();
    RPresetBarItem(const RPresetBarItem&) = delete;
    RPresetBarItem& operator=(const RPresetBarItem&) = delete;

    RPresetManager* Manager;
    RCaptionItem* Item;
    REvent<Payload> removedEvent;
};

// The preset bar's actions, each with the clicked item's control. Presets opens the preset
// window when the menu asks for it.
int32_t PresetBarPresets(RPresetManager& manager, RControl* control);
int32_t PresetBarPrevious(RPresetManager& manager, RControl* control);
int32_t PresetBarNext(RPresetManager& manager, RControl* control);
int32_t PresetBarRandom(RPresetManager& manager, RControl* control);
int32_t PresetBarSave(RPresetManager& manager, RControl* control);
// The preset bar's Create: nothing (0) without a preset location; otherwise a preset under a
// generated name. An RException shows its message over the clicked control and gives 0.
int32_t PresetBarCreate(RPresetManager& manager, RControl* control);

class RPresetManager : public RPresetManagerInterface, public REventReceiver {
public:
    RPresetManager() = default;
    RPresetManager(const RPresetManager&) = delete;
    RPresetManager& operator=(const RPresetManager&) = delete;
    ~RPresetManager() override;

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

    // ---- The preset bar
    // Presets (sort key 156, the current preset's name on it when showName), Previous and Next
    // (157, 158, withStep), Random (159, withRandom), Save (160) and Create (161) in the owner's
    // caption bar.
    void CreatePresetButtons(RControl& owner, bool showName, bool withRandom, bool withStep) override;
    // Copy (164) and Paste (165): the target's settings through the clipboard.
    void CreateClipboardButtons(RControl& owner) override;
    // The Presets item went: forget it.
    void PresetBarItemRemoved(const RPresetBarItem::Payload& payload);
    // The Presets item's caption: the current preset's name when shown and known, else Title.
    void UpdatePresetsCaption();
    RPresetBarItem* PresetsItem = nullptr;

    // ---- What the bar's actions ask of the preset storage (files of the kind's folder here)
    // True when either preset location is set.
    bool HasPresetSource() const { return !PresetFolder.IsEmpty() || !PresetLibrary.IsEmpty(); }
    // The folder of the kind's preset files: PresetFolder / kind [/ sub-folder]; empty without
    // a preset folder.
    RString GetKindFolder() const;
    // Lists the kind's presets ("Preset" elements with "name" and "path") into PresetTree and
    // Entries, in natural order of their names.
    void ListPresets();
    // The index of the current preset in Entries, or -1.
    int32_t FindCurrentEntry() const;
    // Loads entry `index` into the target; true when it loaded. Failures show their message.
    bool LoadEntry(RControl* control, int32_t index);
    // Loads a settings tree into the target and tells the subscribers of PresetLoaded.
    bool LoadState(RXmlElement& element);
    // A new preset's name; the storage's word lists replace the plain one.
    virtual RString GenerateRandomName() { return RString(u"Preset"); }
    // Stores the target's settings as a new preset; 1 when it was stored.
    virtual int32_t CreatePreset(RControl* control, const RString& name, int32_t folder, int32_t select);
    // The menu of the kind's presets under the control; choosing one loads it. Non-zero when the
    // full-window entry was chosen.
    virtual int32_t ShowPresetsMenu(RControl* control, int32_t flags);
    // The preset window of the storage; nothing here (0).
    virtual int32_t OpenPresetWindow(RControl* control, int32_t flags);
    // Loads the preset `step` places from the current one, kept inside the list (the first for
    // no current preset); 1 when one was loaded.
    virtual int32_t StepPreset(RControl* control, int32_t step);
    // Loads a preset drawn from the shared generator (may be the current one).
    virtual int32_t LoadRandomPreset(RControl* control);
    // Writes the target's settings over the current preset (a new one when there is none).
    virtual int32_t SaveCurrentPreset(RControl* control, int32_t flags);
    // The clipboard buttons.
    void CopyToClipboard();
    bool PasteFromClipboard();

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
    void OnPresetsClicked(const RControlPayload& payload) { PresetBarPresets(*this, payload.control); }
    void OnPreviousClicked(const RControlPayload& payload) { PresetBarPrevious(*this, payload.control); }
    void OnNextClicked(const RControlPayload& payload) { PresetBarNext(*this, payload.control); }
    void OnRandomClicked(const RControlPayload& payload) { PresetBarRandom(*this, payload.control); }
    void OnSaveClicked(const RControlPayload& payload) { PresetBarSave(*this, payload.control); }
    void OnCreateClicked(const RControlPayload& payload) { PresetBarCreate(*this, payload.control); }
    void OnCopyClicked(const RControlPayload&) { CopyToClipboard(); }
    void OnPasteClicked(const RControlPayload& payload);

    RPresetable* target = nullptr;
    void* userData = nullptr;
};
