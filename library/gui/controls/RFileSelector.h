#pragma once

// RFileListBox: the list of one folder's entries: the files its filter accepts, then (when it
// lists them) the sub-folders, each group in natural order of the shown names. With one
// extension in all its filters the names are shown without it. A double click or Enter on an
// entry posts the list's execute event; "Rename" and "Delete" (and the Delete key) change the
// current file on disk after asking.
//
// RFileSelector: the compound control with which the user picks a file below a root folder: a
// directory tree "DirectoryTree" beside the file list "FileList" in a splitter, optionally with
// captions, images and "Previous", "Random" and "Next" buttons that step through the listed
// files. A file or folder dropped onto it is shown in it. The list always shows the tree's current folder
// (the root when none is selected). Its window state brings back the tree's folder first, then the list's
// selection in the refilled list. A selection change in the tree or the list also posts the selector's own
// change event (PostWindowEvent), so a handler of the selector hears of every move.
// Threads: the user-interface thread; the events are posted.

#include <cstdint>
#include <vector>

#include "core/RString.h"
#include "core/RStringArray.h"
#include "gui/controls/RListView.h"
#include "gui/window/RStatic.h"

class RBitmap;
class RDirectoryTree;
class RDirectoryNode;
class RFileNameFilter;
class RFileFilterList;
class RSplitter;
class RButton;

class RFileListItem : public RListBoxTextItem {
public:
    // A row showing `shown` (single line, centred vertically) after the image, or for a folder
    // without one the "directory" icon.
    RFileListItem(const RString& name, const RString& shown, bool isFolder, RBitmap* image = nullptr);
    void SetShownText(const RString& shown);
    RString Name;
    bool IsFolder;
    // The entry's icon (GetFolderIcon: shared, not owned), or null.
    RBitmap* Image;
};

class RFileListBox : public RListBox {
public:
    // With showImages every entry gets its icon (GetFolderIcon) and the rows are at least
    // 18 pixels high; with showFolders the folder's sub-folders follow its files.
    RFileListBox(RControl* parent, const RString& id, bool showFolders = false, bool showImages = false);

    // Lists the folder through the filter (null: every file); an unreadable folder lists nothing.
    void SetFolder(const RString& folder, const RFileFilterList* filter);
    // The shown text of a file name: without its extension when the filters hold one in all.
    RString GetDisplayName(const RString& name) const;
    // The current entry's name and full path when it is a file; empty otherwise.
    RString GetSelectedFileName() const;
    RString GetSelectedPath() const;
    // What the buttons do: ask, then delete or rename the current file (failures show the file
    // system's message and keep the entry). The rename's answer is trimmed and, with one
    // extension, gets it back; a name with a separator, "." or ".." is refused. Folder entries and
    // an empty list are left alone.
    void DeleteSelected();
    void RenameSelected();
    void DeleteCurrentFile();
    void RenameCurrentFile(const RString& answer);
    // "Rename" and "Delete" under the list.
    void AddRenameDeleteButtons(bool withBackground);
    bool OnDeleteKey() override;
    void Clear();
    RFileListItem* GetEntry(int32_t index) const;
    // The entry of the current index, or null.
    RFileListItem* GetCurrentEntry() const { return GetEntry(GetCurrent()); }
    // The first entry whose name equals the name under natural comparison; -1 when none.
    int32_t FindName(const RString& name) const;
    bool OnItemDoubleClick(int32_t index) override;
    // Files before folders, each group by shown text in natural order; stable.
    void SortItems();

    RString Folder;
    bool ShowFolders;
    bool ShowImages;
    const RFileFilterList* Filter = nullptr;

private:
    void OnRename(const RControlPayload&) { RenameSelected(); }
    void OnDelete(const RControlPayload&) { DeleteSelected(); }
    RListBoxItemArray* entries;
};

class RFileSelector : public RPanel {
public:
    static constexpr int32_t kCaptions = 0x01, kFolderPanel = 0x02, kFileButtons = 0x04, kFolderSettings = 0x08,
                             kImages = 0x10, kNoImagesWithOneExtension = 0x20;
    static constexpr int32_t kNoSplitter = 0x40, kStepButtons = 0x80;

    // A selector over the root (empty: the whole file system) listing the filter's files (null:
    // every file). Options: captions, the tree's folder panel, Rename and Delete under the list,
    // folder icons and ".dirsettings" in the tree, images in the list (with 0x20 not when the
    // filters hold one extension together), no splitter (the list alone), Previous, Random and
    // Next above the list.
    RFileSelector(RControl* parent, const RString& id, const RString& rootPath = RString(),
                  const RFileFilterList* filter = nullptr, int32_t options = 62);

    // Refills the list from the tree's current folder and selects the entry of that name.
    void Refresh(const RString& nameToSelect);
    // Re-roots the tree at the folder unless it is the root already (any case).
    void SetDirectory(const RString& folder, bool showPath);
    // Goes to a folder relative to the root and selects the name in its list.
    void GoToFolder(const RString& relativeFolder, const RString& name);
    // An absolute folder, or a file's folder with the file selected.
    void ShowPath(const RString& path);
    void ShowRelativePath(const RString& path);
    // Lists through the filter, keeping the current file selected when it is still listed.
    void SetFilter(const RFileFilterList* newFilter);
    void SetMinVisibleRows(int32_t count);
    // The full paths of the selected files, or of the current one when none is selected.
    void GetSelectedPaths(RStringArray& paths) const;
    // The folder the list shows: the tree's current node or its root.
    RDirectoryNode* GetFolderNode() const;
    RString GetFolderPath() const;

    // Shows the first dropped path (a folder, or a file in its folder) when the selector is
    // enabled; the rest are ignored.
    int32_t FilesDropped(const std::vector<RString>& paths) override;
    void Layout() override;
    void CollectHelp(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    RDirectoryTree* Tree = nullptr;
    RFileListBox* List = nullptr;
    RSplitter* Splitter = nullptr;
    RButton* PreviousButton = nullptr;
    RButton* RandomButton = nullptr;
    RButton* NextButton = nullptr;
    const RFileFilterList* Filter;
    int32_t Options;
    bool RootPathEmpty;

    REvent<RControlPayload> FolderChangedEvent;     // the tree's selection changed
    REvent<RControlPayload> SelectionChangedEvent;  // the file list's selection changed
    REvent<RControlPayload> FileChosenEvent;        // a file was activated or stepped to

    void Step(int32_t step);
    void ChooseRandom();

private:
    void PostChosen();
    void OnTreeSelection(const RControlPayload&);
    void OnListSelection(const RControlPayload&);
    void OnFileActivated(const RControlPayload&);
    void OnPrevious(const RControlPayload&) { Step(-1); }
    void OnNext(const RControlPayload&) { Step(1); }
    void OnRandom(const RControlPayload&) { ChooseRandom(); }
};
