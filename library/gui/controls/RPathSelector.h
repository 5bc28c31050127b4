#pragma once

// RPathSelector: the path box of folder parameters: a text field "path" holding a folder relative
// to a root folder and a "select" button that opens the folder chooser and writes the chosen
// folder back (the root itself as an empty text). Every change of the text, typed or chosen, and
// a restored state post the change event. With a root, the typed text is read relative to it and
// never leaves it (GetFolder).
//
// RDirectorySelectorWindow: the modal folder chooser "Directory_" + key: the folder tree "tree",
// an empty "custom" panel and "Ok" / "Cancel"; it remembers its root and folder per key, unless
// the caller chose the folder first (the tree's EnableSaveState flag cleared).
// Threads: the user-interface thread.

#include "gui/controls/RDirectoryTree.h"
#include "gui/window/RStatic.h"

class REdit;
class RButton;

class RDirectorySelectorWindow : public RControl {
public:
    RDirectorySelectorWindow(RControl* parent, const RString& key, const RString& title,
                             const RString& rootFolder, bool withButtons);

    // "Root" and "Path" beside the base's state.
    bool SaveWindowState(RXmlElement& element) override;
    // Only while the tree's EnableSaveState flag is set: "Root", then "Path" (after which the
    // flag is cleared).
    void RestoreWindowState(RXmlElement& element) override;

    // Selects a folder relative to the root (an absolute one must lie inside it); false, and
    // nothing changes, for one outside it or missing.
    bool SelectPath(const RString& path);
    // The selected folder's full path (the root's when none is selected).
    RString GetSelectedPath() const;

    RDirectoryTree* tree = nullptr;
    RPanel* custom = nullptr;
    RString rootPath;  // "/" for the whole file system
};

class RPathSelector : public RPanel {
public:
    RPathSelector(RControl* parent, const RString& id, const RString& rootFolder = RString());

    // Restores the state as every control does, then posts ChangeEvent to the global sender so
    // the owner reads the restored path on the next tick.
    void RestoreWindowState(RXmlElement& element) override;

    // The select button: opens the chooser at the typed folder and returns; its Ok writes the
    // choice relative to the root and posts the change event, anything else changes nothing.
    void Choose();
    // What the chooser's end does (tests answer the window through the window service).
    void ApplyChoice(RDirectorySelectorWindow& window, int32_t result);
    // The full path the field names under the root, or empty when the text leaves the root.
    RString GetFolder() const;

    REdit* field = nullptr;
    RButton* selectButton = nullptr;
    RString rootFolder;
    RString Path;

private:
    void FieldChanged(const RControlPayload&);
    void SelectClicked(const RControlPayload&) { Choose(); }
};
