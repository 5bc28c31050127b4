#pragma once

// The preset manager that objects with presets of their own embed (envelopes, signal generators,
// colours, tuner settings, step sequences, styles, module panels): one library of named presets
// per preset kind, kept in memory as one settings tree and shared through one file by every
// manager of the kind, in every plug-in instance and process.
//
// The library: a root named kind + "presets" holding folders ("Directory" with "Name") and
// presets ("preset" with "name", "info", "compressed", "Favourite", "ExchangeIndex"; the owner's
// settings compressed into the value). The file, kind + ".presets" in the framework's shared
// per-user data folder, is re-read only when its size or last-write second changed, and written
// back whole after every change (UpdatePresetList, SaveLibrary). It is outside input: a file
// that cannot be read is copied aside (".unreadable" appended), reported once with a clear
// RException, and the kind then works on an empty library that the first save writes anew.
//
// A preset ID names a preset: its folders' names and its own joined by "~" ("Synth~Pads~Soft"),
// or "~" and its place in the ordinary list for an unnamed one. The current preset
// (CurrentPresetId, CurrentPresetName) is what stepping, random choice and the preset window set.
//
// The preset bar: CreatePresetButtons puts "Presets", "Previous", "Next", "Random" (and, with
// the preset tools on, "Save" and "Create") into a panel's caption bar and CreateClipboardButtons
// "Copy" and "Paste"; each button's click runs the operation of that name and shows an
// RException's message over the button.
//
// Members are declared so that the destructor releases them in the order the framework's
// managers always have: the open preset window first, then the library, the events, the texts
// and the list storage. The list only borrows its entries from the library.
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

class RPopupMenu;
class RPresetManager;

struct RPresetManagerPayload : REventPayload {
    class RPresetManager* Manager = nullptr;
};

// Process-wide, off by default: while on, preset bars that show the preset's name and step
// through the presets also get "Save" and "Create", the preset window has its extra tools, and
// the "Randomizer" folders are ordinary folders.
extern bool PresetToolsEnabled;

// The "Presets" button of a preset bar: a caption-bar item that knows its preset manager and
// tells as it dies (DestroyedEvent, at once), so the manager forgets the bar it built.
struct RPresetsCaptionButton : RCaptionItem {
    explicit RPresetsCaptionButton(RPresetManager* manager) : Manager(manager) {}
    ~RPresetsCaptionButton() override;

    // Cleared when the manager goes first.
    RPresetManager* Manager;
    REvent<RPresetManagerPayload> DestroyedEvent;
};

// An ordinary preset list: the library's "preset" elements, borrowed.
using RPresetList = RInlineArray<RXmlElement*, 8>;

class RPresetManager : public RPresetManagerInterface, public REventReceiver {
public:
    // The special folders of a library.
    static constexpr const char* kExchangeFolder = "ONLINE EXCHANGE";
    static constexpr const char* kRandomizerFolder = "Randomizer";
    static constexpr const char* kRandomizerMultiFolder = "Randomizer Multi";
    // Commands of the preset menu beside the listed presets (0 to 99).
    static constexpr int32_t kMenuAdd = 100000;
    static constexpr int32_t kMenuPresets = 100001;
    static constexpr int32_t kMenuMaximum = 100;

    RPresetManager() = default;
    RPresetManager(const RPresetManager&) = delete;
    RPresetManager& operator=(const RPresetManager&) = delete;
    ~RPresetManager() override;

    // The owner and the view are always replaced. A kind or library file that differs other
    // than in letter case empties the library (the next operation reads the file) and closes an
    // open preset window.
    void SetTarget(RPresetable* target, const char* kindName, RControl* view,
                   const RString& libraryFile) override;
    // Installs RPresetManager as the manager that new envelopes, generators and editors embed,
    // and the name dialog of new presets.
    static void InstallAsFactory();

    RPresetable* GetTarget() const { return target; }
    RControl* GetView() const { return view; }
    const RString& GetKind() const { return KindName; }
    // Files the presets under another kind, keeping the target.
    void SetKind(const char* kindName) { SetTarget(target, kindName, view, LibraryFile); }
    // A manager without kind and library file does nothing and answers false.
    bool IsActive() const { return !KindName.IsEmpty() || !LibraryFile.IsEmpty(); }
    // Empties the library and the listed entries; the next operation reads the file again.
    void DropPresetList();

    // ---- Preset and clipboard bars (caption-bar buttons of a panel)
    // "Presets" (order key 156), with withSteps "Previous" and "Next" (157, 158), with withRandom
    // "Random" (159) and, while PresetToolsEnabled with both withSteps and the name shown, "Save"
    // (160) and "Create" (161); the last of them gets RCaptionItem::kLastInBar. With
    // showPresetName > 0 the "Presets" button shows the current preset's name (or Title) beside
    // its icon, at most 320 pixels wide. A click on "Presets" does nothing for an inactive
    // manager, loads a random preset with Ctrl held, and otherwise shows the preset menu when
    // withMenu (opening the window when the menu asks), else the preset window. Returns the
    // "Presets" button, which PresetsButton holds until it is destroyed.
    RPresetsCaptionButton* CreatePresetButtons(RControl* panel, int32_t showPresetName, bool withRandom,
                                               bool withSteps, bool withMenu = false) override;
    // "Copy" and "Paste" (order key 165 both, in that order; "Paste" the last in its bar).
    void CreateClipboardButtons(RControl* panel) override;
    // The "Presets" button's caption: the current preset's name while it is shown and known,
    // else Title, beside the icon; the bare icon while the name is not shown.
    void UpdatePresetButtonCaption();

    // ---- Library storage
    // kind + ".presets", and the old kind + "presets.xml".
    RString GetLibraryFileName() const;
    RString GetOldLibraryFileName() const;
    // The explicit library file when there is one (for both flags); else the kind's file in
    // the shared per-user folder, or in the shared all-users folder with allUsers.
    RString GetLibraryPath(bool allUsers) const;
    // The old per-user file; empty with an explicit library file.
    RString GetOldLibraryPath() const;
    // Brings the library up to date: re-reads the file unless the library has content and the
    // file's size and last-write second match the stamp. A missing file falls back to the old
    // per-user file, then to the all-users copy, without writing. A file that exists and cannot
    // be read is copied aside at once (".unreadable" appended), leaves the library empty and
    // raises an RException that names both files; until that file changes, the library stays
    // empty without a further read or report, so saves and the preset window work on it. At
    // first use it also removes the temporary files of dead savers beside the library.
    void UpdatePresetList();
    // Reads the file again without a stamp test or fallback; a file that cannot be read leaves
    // the library empty (nothing is raised).
    void ReloadLibrary();
    // Normalises the library and writes it to the library path, uncompressed, never through a
    // symbolic link out of the library's folder. An unreadable file not yet copied aside is
    // copied first (its failure raises and saves nothing). Write errors reach the caller.
    void SaveLibrary();
    // Brings a library into its stored form: folders inside "ONLINE EXCHANGE" dissolved into it,
    // empty unnamed presets removed, every named open preset converted. The number of changes,
    // 0 when an unnamed preset with content ended the pass.
    static int32_t NormalizeLibrary(RXmlElement& root);
    // Records the library file's size and last-write second; false when that failed.
    bool StampLibraryFile();
    // The library root (empty until the first UpdatePresetList).
    RXmlElement& GetLibrary();

    // ---- Presets and preset IDs
    // The folder's presets in document order, then those of its sub-folders sorted by "Name"
    // without regard to case (stable). With leaveOutRandomizer, while PresetToolsEnabled is off,
    // the folder's first "Randomizer" and "Randomizer Multi" sub-folders are left out.
    static void CollectPresets(RXmlElement& folder, RPresetList& list, bool leaveOutRandomizer);
    static RString GetPresetPath(RXmlElement& preset);
    static RString GetPresetID(RXmlElement& preset, const RPresetList& list);
    // The preset's position in the list, or -1.
    static int32_t FindPresetIndex(RXmlElement& root, const RPresetList& list, const RString& id);
    // Applies a preset to the owner: a compressed one as a fresh tree with its shared
    // attributes, an open one as the library's own element, each with the preset mark set for
    // the call. True when the owner loaded it; PresetLoaded then runs and the view is re-laid
    // out. A stored value that cannot be read raises, as does one that inflates past
    // kMaxPresetBytes and a preset that holds a number that is not a number
    // (VerifyPresetNumbers), all before the owner sees anything.
    bool LoadPreset(RXmlElement& preset, RControl* window);
    // Loads the preset `step` places from the current one in the ordinary list (wrapping; the
    // first for "Next" without a current preset), makes it current and closes the preset
    // window. False for an empty list.
    virtual bool StepPreset(RControl* window, int32_t step);
    // Loads a preset drawn from the shared generator, other than the current one when ten draws
    // find one.
    virtual bool LoadRandomPreset(RControl* window);
    // Appends a new preset to the top level and asks the owner to fill it (the name dialog);
    // saves when the owner agrees.
    void AddPreset(RControl* window, const RString& proposedName);
    // What AddPreset does once the name and information are given.
    void StoreNewPreset(const RString& name, const RString& info);
    // Writes the owner's settings over the current preset; RException "No preset is selected."
    // when the current preset is not in the library.
    virtual bool SavePreset(RControl* window);
    // A new top-level preset of that name with the owner's settings, without a dialog; returns
    // the name.
    virtual RString CreatePreset(RControl* window, const RString& name);
    // The owner's settings onto the clipboard (XML with Alt held, else "$" + Base64), and back
    // from it without the preset mark. Never raise: false on any failure.
    virtual bool ClipboardCopy(RControl* window);
    virtual bool ClipboardPaste(RControl* window);
    // A preset's full settings: inflated when compressed, else a deep copy (no shared attributes).
    // Settings that inflate past kMaxPresetBytes raise "The preset \"{0}\" inflates to more than
    // the {1} bytes a preset holds." (code kExceptionOverBudget) as soon as they do.
    static void ReadPresetContent(RXmlElement& preset, RXmlElement& target);
    // The same for the n-th top-level preset, with its shared attributes; RException "Preset
    // hasn't been found." past the last one. The caller brings the library up to date first.
    void ReadTopLevelPresetContent(int32_t index, RXmlElement& target);
    // "SharedAttribute0", "SharedAttribute1", ... from the preset, else from its folder, up to
    // the first number neither has.
    static void CopySharedAttributes(RXmlElement& preset, RXmlElement& target);

    // ---- Names
    // A word list's line at a random position: the line after the one the drawn byte lies in,
    // trimmed. RException when the list cannot be opened, is empty, or the position falls into
    // its last line.
    static RString RandomWordFromList(int32_t number);
    // A word of list 1, a blank and a word of list 2, lower case with a capital first letter.
    virtual RString RandomPresetName();

    // ---- Preset menu
    // Shows the menu under the window and returns at once: the first 100 top-level presets,
    // "Add" and "Presets" (which opens the preset window). Choosing a preset loads it without
    // making it current.
    virtual void ShowPresetMenu(RControl* window);
    // The menu's items: one per caption, then "Add" and "Presets".
    void FillPresetMenu(RPopupMenu& menu, RControl* window);
    // What a menu command does (negative: nothing); 1 for "Presets".
    int32_t RunPresetMenuCommand(int32_t command, RControl* window);
    // The captions of the first `maximum` top-level presets (an empty one for a preset the owner
    // gives no name).
    void CollectMenuCaptions(RControl* window, std::vector<RContentRef>& captions, int32_t maximum);
    // RException "Preset hasn't been found." past the last top-level preset.
    RXmlElement* GetTopLevelPreset(int32_t index);

    // ---- Preset window
    // Opens the preset window, or closes it when it is shown, and returns at once (0). Modeless
    // when asked or when the parent's window is itself a dialog, else modal to the parent's
    // windows.
    virtual int32_t OpenPresetWindow(RControl* parent, int32_t modeless);
    // Closes and deletes the preset window. A modal one (the call may come from inside its own
    // event handling) only ends; it is deleted with the next window or the manager.
    void ClosePresetWindow();

    RString KindName;
    // The explicit library file; empty for the kind's own.
    RString LibraryFile;
    // Appended to a preset's key to name its probability in the randomizer's settings.
    RString ProbabilitySuffix;
    // The ordinary list last built for stepping and random choice; borrowed from the library.
    RPresetList Entries;
    RString Title{u"Presets"};
    RString FileFilter{u"XML files"};
    RString Extension{u"xml"};
    // The file the library was read from and is written to, and its stamp.
    RString LibraryPath;
    int64_t StampSize = -1;
    RDateTime StampTime;
    RDateTime Time;
    // How often the library file was read (a measure for tests and benchmarks).
    int32_t LibraryReads = 0;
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
    // Run after LoadRandomPreset (payload: this manager).
    REvent<RPresetManagerPayload> RandomPresetLoaded;
    // Run after the library was read again or dropped.
    REvent<RPresetManagerPayload> ListChangedEvent;
    // The library root; null while the library is empty and unread.
    std::unique_ptr<RXmlElement> PresetTree;
    // The open preset window, owned while it is open.
    std::unique_ptr<RControl> PresetWindow;

private:
    RCaptionItem& AddBarButton(RControl* panel, std::unique_ptr<RCaptionItem> item, const char* name,
                               int32_t icon, int32_t order, const char* help);
    void OnPresetsClick(const RControlPayload& payload);
    void OnPreviousClick(const RControlPayload& payload);
    void OnNextClick(const RControlPayload& payload);
    void OnRandomClick(const RControlPayload& payload);
    void OnSaveClick(const RControlPayload& payload);
    void OnCreateClick(const RControlPayload& payload);
    void OnCopyClick(const RControlPayload& payload) { ClipboardCopy(payload.control); }
    void OnPasteClick(const RControlPayload& payload) { ClipboardPaste(payload.control); }
    void OnPresetsButtonDestroyed(const RPresetManagerPayload& payload);
    // Reads the library file into the root and writes back what normalising changed; raises
    // what the read raised.
    void ReadLibraryFile();
    void TellListChanged();
    // The ordinary list with the randomizer left out, current preset's position in it.
    void CollectEntries();
    void MakeCurrent(RXmlElement& preset);

    RPresetable* target = nullptr;
    RControl* view = nullptr;
    // The preset window while it is open modal, or null.
    RControl* windowInLoop = nullptr;
    // The library path whose file could not be read (reported, and an empty library until the
    // file changes), and whether it was copied aside.
    RString unreadablePath;
    bool unreadableKept = false;
    // The temporary files of dead savers beside the library were removed (at first use).
    bool staleSaveFilesRemoved = false;
};

// The preset bar's Create: nothing (an empty name) for an inactive manager; otherwise a preset
// under a random name. An RException shows its message over the clicked control.
RString PresetBarCreate(RPresetManager& manager, RControl* control);

// ---- Bounded reads of preset files
// Preset files and libraries are outside input (users download, import and exchange them): a
// small file of zlib data that inflates to gigabytes would hold the user-interface thread for
// as long as inflating takes. Every read of one is bounded by what its kind can hold, with a
// wide margin, and refused past it at once.

// The most bytes one preset holds, inflated: the settings of one preset owner (an envelope, a
// generator, the parameters of a module's group) are a few kilobytes, a module's whole state
// some tens. The product's own presets hold less than its state and share its bound
// (RAudioPlugin::kMaxProductPresetBytes).
constexpr int64_t kMaxPresetBytes = int64_t{4} << 20;
// The most bytes one preset library file holds, as stored and inflated; an exported preset
// folder and a library in a backup are libraries too. A preset in its stored form is some
// hundred bytes to a few kilobytes: ten thousand of them are some tens of megabytes.
constexpr int64_t kMaxPresetLibraryBytes = int64_t{64} << 20;

// Loads a tree (RXmlElement::Load) from a file of a preset kind that holds at most `maxBytes`
// bytes, as stored and inflated: a longer file is refused before it is read, with "The file
// \"{0}\" is {1} bytes long, more than the {2} bytes a {3} holds.", and one that inflates past
// the bound as soon as it does, with "The file \"{0}\" inflates to more than the {1} bytes a
// {2} holds." (both code kExceptionOverBudget); `kind` names what the file is ("preset",
// "preset library"). Other failures are the reader's own; a failed load leaves the tree as it
// was.
void LoadBoundedPresetFile(RXmlElement& tree, const RString& path, int64_t maxBytes, const char* kind);
// The same for data that is no file (a library's entry in a backup): `name` stands for the
// file in the messages.
void LoadBoundedPresetData(RXmlElement& tree, RStream& stream, const RString& name, int64_t maxBytes,
                           const char* kind);
// Refuses a preset whose settings hold a number that is not a number: a float or double value
// of an attribute or an element at any depth, or an attribute's text that reads as NaN ("nan",
// "-NaN", "nan(0x1)"; not a word that begins so, "Nanny"), names and information texts ("name",
// "info") aside. A clamp lets NaN through, and the owner would play it and save it back. Raises
// "The preset cannot be loaded: its value \"{0}\" is not a number." with the attribute's or
// the element's name.
void VerifyPresetNumbers(const RXmlElement& settings);
