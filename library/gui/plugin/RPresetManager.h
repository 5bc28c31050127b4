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

// The "Presets" button of a preset bar: a caption-bar item that knows its preset manager and
// tells as it dies (DestroyedEvent, at once), so the manager forgets the bar it built.
struct RPresetsCaptionButton : RCaptionItem {
    explicit RPresetsCaptionButton(RPresetManager* manager) : Manager(manager) {}
    ~RPresetsCaptionButton();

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
    ~RPresetManager() override = default;

    // The object whose settings the presets hold and the kind they are filed under. A kind or
    // sub-folder that differs other than in letter case drops the cached preset list and closes
    // an open preset window.
    void SetTarget(RPresetable* target, const char* kindName, void* userData,
                   const RString& subFolder) override;
    // Installs RPresetManager as the manager that new envelopes and generators embed, and its
    // bars as the preset bars of the editors (SetPresetBarBuilder).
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

    // ---- Preset and clipboard bars (caption-bar buttons of a panel)
    // "Presets" (order key 156), with withSteps "Previous" and "Next" (157, 158), with withRandom
    // "Random" (159); the last of them gets RCaptionItem::kLastInBar. With showPresetName > 0 the
    // "Presets" button shows the current preset's name (or Title) beside its icon, at most 320
    // pixels wide. Returns the "Presets" button, which PresetsButton holds until it is destroyed.
    RPresetsCaptionButton* CreatePresetButtons(RControl* panel, int32_t showPresetName, bool withRandom,
                                               bool withSteps);
    // "Copy" and "Paste" (order key 165 both, in that order; "Paste" the last in its bar).
    void CreateClipboardButtons(RControl* panel);
    // What the bar's clicks do; sender is the clicked button. The preset storage (files, the
    // preset window) replaces the ones that need it; here they do nothing.
    virtual void OpenPresetWindow(RControl* sender, int32_t mode);
    virtual void StepPreset(RControl* sender, int32_t step);
    virtual void LoadRandomPreset(RControl* sender);
    // The target's settings onto the system clipboard as XML, and back from it.
    virtual void ClipboardCopy(RControl* sender);
    virtual void ClipboardPaste(RControl* sender);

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
    void OnCopyClick(const RControlPayload& payload) { ClipboardCopy(payload.control); }
    void OnPasteClick(const RControlPayload& payload) { ClipboardPaste(payload.control); }
    void OnPresetsButtonDestroyed(const RPresetManagerPayload& payload);

    RPresetable* target = nullptr;
    void* userData = nullptr;
};

// The preset bar's Create: nothing (0) without a preset location; otherwise a preset under a
// generated name. An RException shows its message over the clicked control and gives 0.
int32_t PresetBarCreate(RPresetManager& manager, RControl* control);
