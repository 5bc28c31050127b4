#pragma once

// The preset manager that objects with presets of their own embed (envelopes, signal generators,
// envelope and generator editors, module panels, plug-in groups), as far as those objects use it
// now: its defaults, its target and kind, the current preset (RPresetManagerInterface), the
// cached list of the kind's presets and its events. The preset files, menus, buttons and the
// preset window build on this class.
//
// The preset bar: CreatePresetButtons puts "Presets", "Previous", "Next", "Random" (and, with
// the preset tools on, "Save" and "Create") into a panel's caption bar and CreateClipboardButtons
// "Copy" and "Paste"; each button's click forwards to the manager's operation of that name. Until
// the preset storage with its word lists, library and preset window replaces them, the
// operations work on the preset files (one settings tree per file, named after the preset) of
// the kind's folder below PresetFolder.
//
// Members are declared so that the destructor releases them in the order the framework's
// managers always have: the open preset window first, then the cached preset tree, the events,
// the texts and the list storage. The list only borrows its entries: they belong to the preset
// tree they were listed from, or to whoever listed them, and survive the manager.
// Threads: the user-interface thread.

#include <memory>
#include <vector>

#include "core/REvent.h"
#include "core/RInlineArray.h"
#include "core/RString.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RControl.h"
#include "io/RDateTime.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"

class RPresetManager;

struct RPresetManagerPayload : REventPayload {
    class RPresetManager* Manager = nullptr;
};

// Process-wide, off by default: while on, preset bars that show the preset's name and step
// through the presets also get "Save" and "Create".
extern bool PresetToolsEnabled;

// The "Presets" button of a preset bar: a caption-bar item that knows its preset manager and
// tells as it dies (DestroyedEvent, at once), so the manager forgets the bar it built.
struct RPresetsCaptionButton : RCaptionItem {
    explicit RPresetsCaptionButton(RPresetManager* manager) : Manager(manager) {}
    ~RPresetsCaptionButton() override;

    // Cleared when the manager goes first.
    RPresetManager* Manager;
    // With the preset's name shown: the widest the button grows and its horizontal layout ratio.
    int32_t MaximalWidth = 0;
    int32_t LayoutRatioX = 0;
    REvent<RPresetManagerPayload> DestroyedEvent;
};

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
    // Installs RPresetManager as the manager that new envelopes, generators and editors embed.
    static void InstallAsFactory();

    RPresetable* GetTarget() const { return target; }
    void* GetUserData() const { return userData; }
    const RString& GetKind() const { return KindName; }
    // Files the presets under another kind, keeping the target.
    void SetKind(const char* kindName) { SetTarget(target, kindName, userData, SubFolder); }
    // Drops the cached presets: the listed entries and the preset tree.
    void DropPresetList();

    // ---- Preset and clipboard bars (caption-bar buttons of a panel)
    // "Presets" (order key 156), with withSteps "Previous" and "Next" (157, 158), with withRandom
    // "Random" (159) and, while PresetToolsEnabled with both withSteps and the name shown, "Save"
    // (160) and "Create" (161); the last of them gets RCaptionItem::kLastInBar. With
    // showPresetName > 0 the "Presets" button shows the current preset's name (or Title) beside
    // its icon, at most 320 pixels wide. A click on "Presets" does nothing without a kind or
    // sub-folder, loads a random preset with Ctrl held, and otherwise shows the preset menu when
    // withMenu, else the preset window. Returns the "Presets" button, which PresetsButton holds
    // until it is destroyed.
    RPresetsCaptionButton* CreatePresetButtons(RControl* panel, int32_t showPresetName, bool withRandom,
                                               bool withSteps, bool withMenu = false) override;
    // "Copy" and "Paste" (order key 165 both, in that order; "Paste" the last in its bar).
    void CreateClipboardButtons(RControl* panel) override;
    // The "Presets" button's caption: the current preset's name while it is shown and known,
    // else Title, beside the icon; the bare icon while the name is not shown.
    void UpdatePresetButtonCaption();

    // ---- What the bar's buttons do (sender: the clicked button's control); the preset storage
    // (library, word lists, preset window) replaces these, which work on the kind's preset files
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
    bool LoadEntry(RControl* sender, int32_t index);
    // Loads a settings tree into the target and tells the subscribers of PresetLoaded.
    bool LoadState(RXmlElement& element);
    // A new preset's name; the storage's word lists replace the plain one.
    virtual RString RandomPresetName() { return RString(u"Preset"); }
    // Stores the target's settings as a new preset; 1 when it was stored.
    virtual int32_t CreatePreset(RControl* sender, const RString& name, int32_t folder, int32_t select);
    // The menu of the kind's presets under the sender; choosing one loads it. 1 when the
    // "Presets" entry (the full preset window) was chosen, else 0.
    virtual int32_t ShowPresetMenu(RControl* sender);
    // The preset window of the storage; nothing here (0).
    virtual int32_t OpenPresetWindow(RControl* sender, int32_t mode);
    // Loads the preset `step` places from the current one, kept inside the list (the first for
    // no current preset); true when one was loaded.
    virtual bool StepPreset(RControl* sender, int32_t step);
    // Loads a preset drawn from the shared generator (may be the current one).
    virtual bool LoadRandomPreset(RControl* sender);
    // Writes the target's settings over the current preset; RException "No preset is selected."
    // without one.
    virtual bool SavePreset(RControl* sender);
    // The target's settings onto the system clipboard in the compact text form, and back from
    // it without the preset mark (PresetLoaded then runs). A clipboard that cannot be read or
    // loaded shows its message: false.
    virtual bool ClipboardCopy(RControl* sender);
    virtual bool ClipboardPaste(RControl* sender);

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
    // A plain click on "Presets" shows the preset menu instead of the preset window.
    bool ShowMenuOnClick = false;
    // The "Presets" button of the last bar built, and every button the bar builders made, in
    // creation order; both forgotten when that "Presets" button is destroyed.
    RPresetsCaptionButton* PresetsButton = nullptr;
    std::vector<RCaptionItem*> BarButtons;
    // Run after the randomizer made new settings (payload: this manager).
    REvent<RPresetManagerPayload> RandomizedEvent;
    // Run after the cached preset list was rebuilt or dropped.
    REvent<RPresetManagerPayload> ListChangedEvent;
    // The cached presets of the kind ("Directory" elements with "Name" are folders).
    std::unique_ptr<RXmlElement> PresetTree;
    // The open preset window, owned while it is open.
    std::unique_ptr<RControl> PresetWindow;

private:
    RCaptionItem& AddBarButton(RControl* panel, std::unique_ptr<RCaptionItem> item, const char* name,
                               int32_t icon, int32_t order, const char* help);
    void OnPresetsClick(const RControlPayload& payload);
    void OnPreviousClick(const RControlPayload& payload) { StepPreset(payload.control, -1); }
    void OnNextClick(const RControlPayload& payload) { StepPreset(payload.control, 1); }
    void OnRandomClick(const RControlPayload& payload) { LoadRandomPreset(payload.control); }
    void OnSaveClick(const RControlPayload& payload);
    void OnCreateClick(const RControlPayload& payload);
    void OnCopyClick(const RControlPayload& payload) { ClipboardCopy(payload.control); }
    void OnPasteClick(const RControlPayload& payload) { ClipboardPaste(payload.control); }
    void OnPresetsButtonDestroyed(const RPresetManagerPayload& payload);

    RPresetable* target = nullptr;
    void* userData = nullptr;
};

// The preset bar's Create: nothing (0) without a preset location; otherwise a preset under a
// generated name. An RException shows its message over the clicked control and gives 0.
int32_t PresetBarCreate(RPresetManager& manager, RControl* control);
