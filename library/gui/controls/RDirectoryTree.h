#pragma once

// RDirectoryNode: one folder (or, with the include-files option, one file) of a directory tree,
// read from disk lazily: a node lists its children the first time anything asks for them
// (opening it, or painting its row, which asks whether it has any) and drops them again when it
// is closed, so a reopened folder is listed afresh. Children sort by priority (drives before the
// special folders of an unrooted tree), files before folders, then naturally by name.
//
// RDirectoryTree: the tree control over folder nodes below a root folder; an empty root shows
// the whole file system (the drives, then the home, desktop, documents and downloads folders).
// It navigates to paths given relative to the root, re-roots, and keeps the selected folder in
// the window state ("selected" with one "item" per folder name). Its folder panel adds "Create",
// "Rename" and "Delete" under it and, for the whole file system, the place buttons "Root",
// "Home", "Desktop", "Documents", "Downloads" and "Drives" beside it.
// Threads: the user-interface thread; the disk is read while rows are built and painted.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RString.h"
#include "core/RStringArray.h"
#include "gui/controls/RTreeControl.h"

class RButton;
class RFileFinderEntry;
class RPopupMenu;

class RDirectoryNode : public RTreeItem {
public:
    static constexpr uint8_t kIncludeFiles = 0x01, kLoadSettings = 0x02;
    static constexpr uint8_t kScanned = 0x01;

    // The root of a tree over `path` (empty: the whole file system).
    static RDirectoryNode* RDirectoryNodeRoot(const RString& path, uint8_t options, int8_t priority);
    // A child listed by a folder enumeration.
    RDirectoryNode(const RFileFinderEntry& entry, uint8_t options);

    // Lists the children once (a scanned node answers from its list).
    void EnsureScanned();
    // Deletes the children; the next question lists the folder again.
    void Reset();
    // A folder answers whether it has sub-folders (listing it once); a file has none.
    bool HasChildren() const override;

    // The full path: the root's path joined with every name from the top-level node down.
    RString GetPath() const;
    // The same names without the root's path; empty for the root.
    RString GetDisplayPath() const;
    RDirectoryNode* GetParentNode() const { return static_cast<RDirectoryNode*>(Parent); }
    RDirectoryNode* GetChild(size_t index) const { return static_cast<RDirectoryNode*>(Children[index]); }
    // The first child named so under natural comparison (digit runs by value, case and accents
    // ignored), or null.
    RDirectoryNode* FindChildByName(const RString& text);

    RString Name;
    bool IsFolder = true;
    bool NameIsFullPath = false;
    int8_t Priority = 0;
    uint8_t ScanFlags = 0;
    uint8_t Options = 0;
    RString RootPath;  // the root only

private:
    RDirectoryNode() = default;
    void ScanChildren();
};

class RDirectoryTree : public RTreeControl {
public:
    // A tree over the root folder (empty: the whole file system), its root open; with
    // captionFromPath the root's row shows the root path, else "Root".
    RDirectoryTree(RControl* parent, const RString& id, const RString& rootPath = RString(),
                   bool captionFromPath = false, uint8_t nodeOptions = 0);
    ~RDirectoryTree() override;

    using RTreeControl::SetRoot;
    // Re-roots the tree at the path: a new root, no selection; with notify the change and
    // selection-change events are posted.
    void SetRoot(const RString& path, bool notify, bool captionFromPath);
    RDirectoryNode* GetRootNode() const { return static_cast<RDirectoryNode*>(root); }
    RDirectoryNode* GetCurrentNode() const { return static_cast<RDirectoryNode*>(currentItem); }
    // The selected node, or the root when none is selected.
    RDirectoryNode* GetFolderNode() const { return currentItem ? GetCurrentNode() : GetRootNode(); }

    // The node of a path relative to the root ('/'-separated; empty: the root). With best effort
    // the deepest existing folder on the way, else null when a part is missing. In an unrooted
    // tree an absolute path starts at the "/" drive.
    RDirectoryNode* FindNode(const RString& path, bool bestEffort);
    // Selects the folder of the path (best effort), opening its ancestors; with notify the
    // selection-change event is posted when the selection changed.
    void SelectPath(const RString& path, bool notify);
    void SelectAbsolutePath(const RString& path, bool notify);
    // Closes the node and lists it afresh.
    void ResetNode(RDirectoryNode* node);
    // Takes the node out of the tree (the root leaves the tree without one); a selection on or
    // below it moves to the previous sibling's deepest last child, or to the parent.
    void RemoveNode(RDirectoryNode* node, bool notify);

    // ---- The folder panel
    void AddFolderPanel(bool flat = false);
    // What the buttons do once their prompt was answered: a new folder under the selected one
    // (selected afterwards), the selected folder renamed, or deleted with everything in it.
    // Failures show the file system's message.
    void CreateFolder(const RString& name);
    void RenameFolder(const RString& name);
    void DeleteFolder();
    // Re-roots at place button `index` ("Root" the whole file system).
    void ChoosePlace(int32_t index);
    RStringArray PlacePaths;
    RStringArray MenuPaths;
    std::vector<RButton*> PlaceButtons;
    std::unique_ptr<RPopupMenu> Menu;

    void Layout() override;
    void Actualise() override;
    RContentRef GetItemContent(RTreeItem& item, uint8_t flags) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    RContentRef RootCaption;

private:
    void SetRootCaption(const RString& path, bool captionFromPath);
    void ScanOpenNodes(RDirectoryNode& node);
    void OnToggled(const RTreeItemPayload& payload);
    void OnCreateFolder(const RControlPayload&);
    void OnRenameFolder(const RControlPayload&);
    void OnDeleteFolder(const RControlPayload&);
    void OnPlaceButton(const RControlPayload& payload);
    void OnDrives(const RControlPayload&);
    void OnDriveChosen(const RControlPayload&);
};
