#pragma once

// RPresetWindow: the management window of one preset manager's library, its own top-level window.
// A folder tree (RPresetFolderTree) beside the list of the selected folder's presets, a search
// row and a read-only information field (only for libraries of named presets), rows of buttons
// under the tree and the list, and caption buttons. Every layout pass refreshes the list
// (Actualise): the selected folder's presets (with its sub-folders while searching or with
// auto-open), duplicate names in one folder made unique and saved, folder captions with preset
// counts, and the buttons enabled by what is selected. The window state lives under
// "Presets_" + kind.
//
// The preset manager owns the window (RPresetManager::OpenPresetWindow); the window borrows the
// manager and points into its library, which owns every element the items show.
// Threads: the user-interface thread.

#include <cstdint>

#include <functional>
#include "gui/controls/RListView.h"
#include "gui/window/RControl.h"

class RButton;
struct RCaptionItem;
class REdit;
class RPresetFolderItem;
class RPresetFolderTree;
class RPresetManager;
class RPresetWindow;
class RSearchFilter;
class RSideLayout;
class RSplitter;
class RXmlElement;

// A row of the preset list: the caption the owner gave the preset and the preset's element.
class RPresetListItem : public RListBoxTextItem {
public:
    RPresetListItem(const RContentRef& content, RXmlElement* preset)
        : RListBoxTextItem(content), Preset(preset)
    {
    }
    RXmlElement* Preset;
};

// The preset list: a double click on a row loads that preset (Enter runs OnExecute).
class RPresetListBox : public RListBox {
public:
    RPresetListBox(RControl* parent, const RString& id, RPresetWindow& window)
        : RListBox(parent, id), owner(window)
    {
    }
    bool OnItemDoubleClick(int32_t index) override;

private:
    RPresetWindow& owner;
};

class RPresetWindow : public RControl {
public:
    // Builds the whole window over the manager's library (brought up to date first). An
    // RException of the build reaches the caller.
    RPresetWindow(RPresetManager& manager, RControl* parent);
    ~RPresetWindow() override;

    // ---- RControl slots
    // The base layout, then Actualise: every layout pass refills the list.
    void Layout() override;
    // The list refresh.
    void Actualise() override;
    // The base's state, and the switch caption buttons' values under their keys ("AutoOpen",
    // "ShowFavourite", "Sort") as 8-bit values.
    bool SaveWindowState(RXmlElement& element) override;
    // The switches and the tree first, a refresh, then the list's own state; then the preset
    // to select once more.
    void RestoreWindowState(RXmlElement& element) override;

    // ---- Refresh
    // Appends one row per accepted preset of the walk (the folder's own presets, or with
    // recursive everything below it) and returns how many names it changed.
    int32_t FillPresetList(RXmlElement& folder, bool recursive, const RSearchFilter* filter);
    // Captions with preset counts of the item and everything below it.
    void UpdateFolderCaptions(RPresetFolderItem& item, const RSearchFilter* filter);
    // total: "preset" elements below the folder; matching: those whose name and information
    // match the filter (total without one).
    static void CountFolderPresets(RXmlElement& folder, const RSearchFilter* filter, int32_t& total,
                                   int32_t& matching);
    // New folder items from the library, then a refresh with the root selected.
    void RebuildFolderTree();

    // ---- Operations
    void ShowPresetInfo();
    // Selects the preset's folder in the tree, refreshes and makes its row current.
    void SelectPreset(RXmlElement& preset);
    // Moves the list's current preset into the folder (the end of its presets) and saves.
    void MovePresetToFolder(RPresetFolderItem* folder);
    // ---- The list's operations. Each shows an RException's message; all but the four that
    // load then read the library again and rebuild the tree.
    // Applies the list's current preset to the owner and makes it the manager's current preset.
    void LoadSelectedPreset();
    void RememberCurrentPreset(RXmlElement& preset);
    void PickRandomPreset();
    void SelectPreviousPreset();
    void SelectNextPreset();
    void ToggleFavourite();
    // Moves the preset of row `fromRow` to the place of row `toRow`'s preset in the selected
    // folder (before it when that lies earlier in the folder, after it otherwise), the rows as
    // the list shows them, filtered or sorted. The folder's sub-folders go before its presets.
    void MovePresetInFolder(int32_t fromRow, int32_t toRow);
    // A new preset of the owner's settings in the selected folder, named in the dialog; ends the
    // window (2) unless cancelled.
    void AddPreset();
    void AddPresetWithRandomName();
    void RenamePreset();
    void RandomRenamePreset();
    // The owner's settings into the selected preset, keeping its place, name, information and
    // favourite mark, after a question; ends the window (2).
    void ReplacePreset();
    void DeletePreset();
    // Sorts the selected folder's children by name for good.
    void SortFolderPresets();
    void EditPresetInfo();
    void ClearSearch();
    // No exchange server is contacted: both rebuild the tree.
    void SubmitPreset();
    void DownloadPresets();

    // ---- The folder tree's operations, on the tree's current folder (nothing without one).
    // Add, Rename and Delete show an RException's message, then read the library again and
    // rebuild the tree; the authors report only shows it.
    // A sub-folder named in the dialog (offered "New folder "; taken as typed, also empty or a
    // name a sibling has) as the folder's last child; the new folder becomes current.
    void AddFolder();
    // Rename and Delete do nothing for the top folder. Delete asks once and removes the folder
    // with every sub-folder and preset below it; its parent becomes current.
    void RenameFolder();
    void DeleteFolder();
    void OpenAllFolders();
    // Only the top folder stays open.
    void CloseAllFolders();
    // The "Auto-open" switch into the tree's auto-open option.
    void ApplyAutoOpen();
    // The authors report of the folder, put on the clipboard and shown.
    void ReportAuthors();
    // "Total: {0}\nUndefined: {1}\n\n" and one "name: count" line per author (the text after
    // "Author: " in a preset's "info", any letter case, up to the line end; names that differ
    // only in A-Z case are one, in the form met first), sorted without regard to case.
    static RString AuthorsReport(RXmlElement& folder);

    // The dialogs of the operations (tests answer them): a name and an information text, a
    // multi-line text, a one-line text, and a question. Each returns at once; `done` hears the
    // new texts once confirmed (nothing otherwise), `yes` runs after "Yes".
    virtual void AskNameAndInfo(const RString& title, const RString& name, const RString& info,
                                std::function<void(const RString& name, const RString& info)> done);
    virtual void AskText(const RString& title, const RString& text, std::function<void(const RString& text)> done);
    virtual void AskLine(const RString& title, const RString& text, std::function<void(const RString& text)> done);
    void AskYes(const RString& question, std::function<void()> yes);
    // The second halves of the operations that ask: what runs once the user has answered.
    void StoreNewPreset(const RString& name, const RString& info);
    void ReplaceSelectedPreset();
    void AddFolderNamed(const RString& name);
    void DeleteSelectedFolder();

    // The preset of a list row, or null.
    RXmlElement* GetRowPreset(int32_t row) const;
    RPresetManager& GetManager() const { return manager; }
    RPresetFolderTree* GetTree() const { return tree; }
    RListBox* GetList() const { return list; }
    RPresetFolderItem* GetRootItem() const { return rootItem; }

    bool NamedPresets = false;
    bool AutoOpen = false;
    bool FavouritesOnly = false;
    bool SortedView = false;
    // The folder the last refresh worked on (null when it fell back to the root item).
    RPresetFolderItem* SelectedFolder = nullptr;
    RButton* FolderAdd = nullptr;
    RButton* FolderRename = nullptr;
    RButton* FolderDelete = nullptr;
    RButton* FolderExport = nullptr;
    RButton* FolderImport = nullptr;
    RButton* FolderImportAll = nullptr;
    RButton* FolderAuthors = nullptr;
    RButton* PresetLoad = nullptr;
    RButton* PresetAdd = nullptr;
    RButton* PresetRename = nullptr;
    RButton* PresetReplace = nullptr;
    RButton* PresetDelete = nullptr;
    RButton* PresetSubmit = nullptr;
    RButton* PresetSort = nullptr;
    RCaptionItem* FavouriteButton = nullptr;
    RCaptionItem* RandomButton = nullptr;
    RCaptionItem* NextButton = nullptr;
    RCaptionItem* PreviousButton = nullptr;
    REdit* InformationField = nullptr;
    REdit* SearchField = nullptr;
    RSplitter* Splitter = nullptr;

private:
    RButton* AddButton(RControl* parent, RSideLayout* row, const char* key, const char* caption,
                       const char* help);
    RCaptionItem* AddCaptionButton(RControl* control, const char* key, const RContentRef& content,
                                   const char* help);
    void OnTreeSelection(const RControlPayload&) { Actualise(); }
    void OnSearchChanged(const RControlPayload&) { Actualise(); }
    void OnListSelection(const RControlPayload&) { ShowPresetInfo(); }
    void OnShowFavourites(const RControlPayload&) { Actualise(); }
    void OnClearSearch(const RControlPayload&) { ClearSearch(); }
    void OnAutoOpen(const RControlPayload&) { ApplyAutoOpen(); }
    void OnOpenAll(const RControlPayload&) { OpenAllFolders(); }
    void OnCloseAll(const RControlPayload&) { CloseAllFolders(); }
    void OnAddFolder(const RControlPayload&) { AddFolder(); }
    void OnRenameFolder(const RControlPayload&) { RenameFolder(); }
    void OnDeleteFolder(const RControlPayload&) { DeleteFolder(); }
    void OnAuthors(const RControlPayload&) { ReportAuthors(); }
    void OnLoad(const RControlPayload&) { LoadSelectedPreset(); }
    void OnNext(const RControlPayload&) { SelectNextPreset(); }
    void OnPrevious(const RControlPayload&) { SelectPreviousPreset(); }
    void OnRandom(const RControlPayload&) { PickRandomPreset(); }
    void OnFavourite(const RControlPayload&) { ToggleFavourite(); }
    // The list has moved the dragged row to payload.target already.
    void OnRowMoved(const RListBoxMovePayload& payload);
    // Moves the preset to the target's place in the selected folder (see MovePresetInFolder).
    void MovePresetTo(RXmlElement* moved, RXmlElement* target);
    void OnAdd(const RControlPayload&) { AddPreset(); }
    void OnAddRandom(const RControlPayload&) { AddPresetWithRandomName(); }
    void OnRename(const RControlPayload&) { RenamePreset(); }
    void OnRandomRename(const RControlPayload&) { RandomRenamePreset(); }
    void OnReplace(const RControlPayload&) { ReplacePreset(); }
    void OnDelete(const RControlPayload&) { DeletePreset(); }
    void OnSortFolder(const RControlPayload&) { SortFolderPresets(); }
    void OnEditInfo(const RControlPayload&) { EditPresetInfo(); }
    void OnSubmit(const RControlPayload&) { SubmitPreset(); }
    void OnDownload(const RControlPayload&) { DownloadPresets(); }
    RButton* Wire(RButton* button, void (RPresetWindow::*handler)(const RControlPayload&));
    // Runs an operation under the failure frame.
    template <typename Body>
    void Run(bool rebuildOnError, Body body);
    RXmlElement* SelectedPreset() const { return GetRowPreset(list->GetCurrent()); }
    RXmlElement* SelectedFolderElement() const;
    // The tree's current folder when it lies below the top folder, else null.
    RPresetFolderItem* SelectedSubFolder() const;

    // The switch caption buttons and the values they are bound to.
    void ForEachSwitch(void (*visit)(RCaptionItem& item, RXmlElement& element), RXmlElement& element);

    RPresetManager& manager;
    RPresetFolderTree* tree = nullptr;
    RListBox* list = nullptr;
    RListBoxItemArray* rows = nullptr;
    RPresetFolderItem* rootItem = nullptr;
    RXmlElement* presetToSelect = nullptr;
};
