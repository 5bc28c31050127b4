#pragma once

// RDirectoryNode: one folder (or, with the include-files option, one file) of a directory tree,
// read from disk lazily: a node lists its children when it is opened, is looked at for
// sub-folders (without listing them) when its row is first painted, and drops its children again
// when it is closed, so a reopened folder is listed afresh. Children sort by priority (drives before the
// special folders of an unrooted tree), files before folders, then naturally by name.
//
// RDirectoryTree: the tree control over folder nodes below a root folder; an empty root shows
// the whole file system (the drives, then the home, desktop, documents and downloads folders).
// It navigates to paths given relative to the root, re-roots, and keeps the selected folder in
// the window state ("selected" with one "item" per folder name). Its folder panel adds "Create",
// "Rename" and "Delete" under it and, for the whole file system, the place buttons "Root",
// "Home", "Desktop", "Documents", "Downloads", "Drives" and "Favourites" beside it.
//
// Per-folder settings: a folder may hold ".dirsettings", a settings tree (XML, binary or "$"
// Base64) whose root attributes "font" (one of the eight content font names, ignoring case; any
// other name gives "normal") and "priority" (a signed byte, the first sort key) change its row.
// The file is outside input and read once when the folder's node is made: a damaged one leaves
// the defaults. Nothing writes it. Favourite folders live in "FavouritePaths.xml" of the shared
// per-user data folder (root "FavouritePaths", one "Path" per folder), read when the favourites
// menu opens and written at once on every change.
// Threads: the user-interface thread; the disk is read while rows are built and painted.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RString.h"
#include "core/RStringArray.h"
#include "gui/controls/RTreeControl.h"

class RBitmap;
class RButton;
class RVariant;
class RFileFinderEntry;
class RPopupMenu;

class RDirectoryNode : public RTreeItem {
public:
    static constexpr uint8_t kIncludeFiles = 0x01, kLoadSettings = 0x02;
    // Scan flags: listed; looked at for sub-folders; the look found none.
    static constexpr uint8_t kScanned = 0x01, kProbed = 0x02, kNoSubFolder = 0x04;

    // The root of a tree over `path` (empty: the whole file system).
    static RDirectoryNode* RDirectoryNodeRoot(const RString& path, uint8_t options, int8_t priority);
    // A child listed by a folder enumeration of parentPath; with kLoadSettings it takes the
    // folder's icon and ".dirsettings".
    RDirectoryNode(const RString& parentPath, const RFileFinderEntry& entry, uint8_t options);

    // Lists the children once (a scanned node answers from its list).
    void EnsureScanned();
    // Orders the children (lower priority first, files before folders, then the names
    // naturally; stable, its scratch on the stack for small lists) and relinks the siblings.
    void SortChildren();
    // Deletes the children and forgets the scan; the next question lists the folder again.
    void Reset();
    // True when the node shows no sub-folders: a scanned node without children, a file, or a
    // folder whose look (once, stopping at the first sub-folder) found none. A folder that
    // cannot be read answers false.
    bool IsLeaf() const;
    bool HasChildren() const override { return !IsLeaf(); }

    // The full path: the root's path joined with every name from the top-level node down.
    RString GetPath() const;
    // The same names without the root's path; empty for the root.
    RString GetDisplayPath() const;
    RDirectoryNode* GetParentNode() const { return static_cast<RDirectoryNode*>(Parent); }
    RDirectoryNode* GetChild(size_t index) const { return static_cast<RDirectoryNode*>(Children[index]); }
    // The first child named so under natural comparison (digit runs by value, case and accents
    // ignored), or null.
    RDirectoryNode* FindChildByName(const RString& text);
    // A node of an unrooted tree's first level: a drive or a special folder.
    bool IsTopLevelOfUnrootedTree() const;

    // Reads ".dirsettings" of a folder: the font index (-1 kept when there is no "font") and the
    // priority (kept when there is no "priority"). Every failure leaves what was read before it.
    static void ReadFolderSettings(const RString& folderPath, int32_t& font, int8_t& priority);
    // The "priority" value as a signed byte: text digits after an optional '-' up to the first
    // other character, modulo 256; an 8-bit integer as it is; other numbers 1 when non-zero.
    static int8_t ReadPriority(const RVariant& value);

    RString Name;
    bool IsFolder = true;
    bool NameIsFullPath = false;
    int8_t Priority = 0;
    uint8_t ScanFlags = 0;
    uint8_t Options = 0;
    // Content font of the row (-1: the tree's own).
    int32_t FontIndex = -1;
    // The folder's icon (GetFolderIcon: shared, not owned), or null.
    RBitmap* Icon = nullptr;
    RString RootPath;  // the root only

private:
    RDirectoryNode() = default;
    void ScanChildren();
    void UpdateContent();
};

class RDirectoryTree : public RTreeControl {
public:
    // A tree over the root folder (empty: the whole file system), its root open and captioned
    // "Root". With loadSettings the nodes take folder icons and ".dirsettings" and the rows are
    // at least 18 pixels high; with includeFiles files are listed before the sub-folders.
    RDirectoryTree(RControl* parent, const RString& id, const RString& rootPath = RString(),
                   bool includeFiles = false, bool loadSettings = false);
    ~RDirectoryTree() override;

    using RTreeControl::SetRoot;
    // Re-roots the tree at the path: a new root with the old one's options, no selection; with
    // notify the change and selection-change events are posted.
    void SetRoot(const RString& path, bool notify, bool captionFromPath);
    // The root row's caption: the path (with captionFromPath and a path) or "Root", italic.
    void SetRootCaption(const RString& path, bool captionFromPath);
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
    // below it moves to the row above it, or to the parent.
    void RemoveNode(RDirectoryNode* node, bool notify);

    // ---- Tree slots for folder nodes
    // Closing drops the folder's listing (reopening reads the disk again); opening lists it.
    void ToggleOpen(RTreeItem* item) override;
    // Opening lists and opens every folder below the node; closing closes the children and
    // drops their listings.
    void SetSubtreeExpanded(RTreeItem* item, bool open) override;
    // Closed ancestors drop their listings too.
    void SetExpanded(RTreeItem* item, bool open, bool rebuild) override;

    // ---- The folder panel
    void AddFolderPanel(bool flat = false);
    // What the buttons do once their prompt was answered: a new folder (a "a/b" name makes
    // both) under the selected one (selected afterwards), the selected folder renamed, or
    // deleted with everything in it. Names that would leave their folder ("..", an absolute
    // path, a rename with a separator) are refused, and so are the root, the drives and the
    // special folders. Failures show the file system's message.
    void CreateFolder(const RString& name);
    void RenameFolder(const RString& name);
    void DeleteFolder();
    // Whether Rename and Delete may act on the node.
    bool CanChangeOnDisk(const RDirectoryNode* node) const;
    // Re-roots at place button `index` ("Root" the whole file system).
    void ChoosePlace(int32_t index);
    // Navigates to a favourite (re-rooting at the whole file system) or, for a favourite that
    // is gone, offers to remove it; then Add (10000) and Remove (10001) of the selected folder.
    void ChooseFavourite(int32_t id);
    // The favourites menu, not shown: the file's paths sorted ignoring case (kept as the menu
    // paths), a separator, then Add and Remove.
    void BuildFavouritesMenu();
    // "FavouritePaths.xml" in the shared per-user data folder.
    static RString GetFavouritesPath();
    static constexpr int32_t kAddFavourite = 10000, kRemoveFavourite = 10001;
    RStringArray PlacePaths;
    RStringArray MenuPaths;
    std::vector<RButton*> PlaceButtons;
    std::unique_ptr<RPopupMenu> Menu;

    void Layout() override;
    void Actualise() override;
    RContentRef GetItemContent(RTreeItem& item, uint8_t flags) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;
    RString GetItemId(const RTreeItem& item) const override;
    void RestoreItemState(RTreeItem& item, RXmlElement& element) override;

    RContentRef RootCaption;

private:
    // Deletes the node's children and forgets its scan; a selection or pending row below it
    // moves to the node.
    void DropChildren(RDirectoryNode& node);
    void ScanOpenNodes(RDirectoryNode& node);
    void OnCreateFolder(const RControlPayload&);
    void OnRenameFolder(const RControlPayload&);
    void OnDeleteFolder(const RControlPayload&);
    void OnPlaceButton(const RControlPayload& payload);
    void OnDrives(const RControlPayload&);
    void OnDriveChosen(const RControlPayload&);
    void OnFavourites(const RControlPayload&);
    void OnFavouriteChosen(const RControlPayload&);
};
