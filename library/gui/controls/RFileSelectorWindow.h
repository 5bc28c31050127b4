#pragma once

// RFileSelectorWindow: the framework's modal window for choosing a file to load or a name to save
// under: a path row ("Path" field and "Locate"), the folder's files, a "Filename" field when
// saving, a "Filter" button when several file types are offered, an empty "custom" panel for the
// caller, and "Ok" / "Cancel". The window's name is "File_" + key, so every dialog key remembers
// its own filter, folder and name. A root folder limits the choice to that folder; an empty one
// gives the whole file system. The middle is an RFileSelector (folder tree beside the folder's
// files); the "Filter" button opens a popup menu of the filters.
//
// LoadAudioFileDialog and SystemFileDialog are the editor's two ways of asking for a file; on
// Linux a plug-in cannot rely on a system file dialog, so SystemFileDialog shows this window.
// Threads: the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/RString.h"
#include "core/RStringArray.h"
#include "gui/window/RControl.h"
#include "io/RFileFilter.h"

class RButton;
class REdit;
class RFileSelector;
class RPanel;
class RPopupMenu;
class RSampleBuffer;

// The folder a typed path names, relative to the root: with a fixed root the text is read
// relative to it ("." and ".." resolved), an absolute path must lie inside it, and a path that
// climbs above it is refused (false). Without a fixed root (root "/") a relative text is read
// against the root as well, never against the process's current folder.
bool ResolvePathUnderRoot(const RString& root, const RString& typed, RString& relative);

class RFileSelectorWindow : public RControl {
public:
    static constexpr int32_t kCompact = 0x40;  // option bit 6: no path row and no Locate
    static constexpr uint8_t kSaveMode = 0x01, kConfirmOverwrite = 0x02;

    RFileSelectorWindow(RControl* parent, const RString& key, bool save, const RString& title,
                        const RFileFilterList* filters, const RString& rootFolder, int32_t options);
    ~RFileSelectorWindow() override;

    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // The chosen name without folder: the focused file's name when loading; the file-name field
    // when saving, with the single extension of the current filter appended unless the name
    // already ends with it (any case).
    void GetSelectedPath(RString& out) const;
    // The current folder's full path, and the full path of the choice.
    RString GetCurrentFolderPath() const;
    RString GetFullSelectedPath() const;
    // Navigates to a folder relative to the root; nothing when it does not exist. Explicit makes
    // it win over a later state restore.
    void SetFolder(const RString& path, bool explicitChoice);
    // Focuses the list entry of that name and shows it in the file-name field.
    void SelectFileName(const RString& name, bool explicitChoice);
    // "Name (ext;ext)", or the name alone for a filter without extensions.
    RString GetFilterLabel(int32_t index) const;
    void SetFilterIndex(int32_t index);
    int32_t GetFilterIndex() const { return filterIndex; }
    // What the buttons and the list do: Ok, and a double click or Enter on the focused entry.
    void PressOk();
    void ActivateFocusedEntry();
    // Ends the window; a save with confirmation over an existing file asks first (the window
    // stays open until the answer, and "No" keeps it open). With a save check, the accepted path
    // goes to it before the window ends: an RException it throws is shown over the window, which
    // stays open with the folder and the name as they were (the user picks another folder or name
    // instead of starting over).
    void CloseWithResult(int32_t result);
    std::function<void(const RString& path)> SaveCheck;

    // The current folder relative to the root (an absolute path when the whole file system is
    // shown); empty for the root.
    RString GetFolder() const;
    // Focuses the list entry of that name (-1 when none is listed), as a click would.
    int32_t FocusEntry(const RString& name);
    // Opens the filter menu; its closing with an item's id applies that filter.
    void ShowFilterMenu();
    void FilterMenuClosed(const RControlPayload&);

    RFileSelector* selector = nullptr;
    REdit* pathField = nullptr;
    RButton* locateButton = nullptr;
    REdit* fileNameField = nullptr;
    RButton* filterButton = nullptr;
    RPanel* customPanel = nullptr;
    RButton* okButton = nullptr;
    RButton* cancelButton = nullptr;
    RPopupMenu* filterMenu = nullptr;
    REvent<RControlPayload> FileActivatedEvent;

    const RFileFilterList* filterList;
    // A list the window keeps for its life when the caller's own would go before it.
    std::unique_ptr<RFileFilterList> OwnedFilters;
    RFileFilterList currentFilter;
    uint8_t flags = 0;
    RString rootPath;
    bool fixedRoot;
    bool pathStateEnabled = true;
    bool nameStateEnabled = true;

private:
    void ApplyFilter();
    void ShowCurrentFolder();
    void TakeSelectedFileName();
    void ShowName(const RString& name);
    bool HasSingleExtension(RString& extension) const;
    void PathEntered(const RControlPayload&);
    void OkClicked(const RControlPayload&) { PressOk(); }
    void FilterClicked(const RControlPayload&) { ShowFilterMenu(); }
    void LocateClicked(const RControlPayload&);
    void FolderChanged(const RControlPayload&) { ShowCurrentFolder(); }
    void SelectionChanged(const RControlPayload&);
    void FileChosen(const RControlPayload&);
    // The focused entry's name when it is a file, else empty.
    RString FocusedFileName() const;

    int32_t filterIndex = 0;
};

// Shows a file selection window over the audio files ("Load audio file" and key "LoadAudio"
// when those are empty) and returns at once; after Ok it loads the chosen file into the buffer,
// whose name becomes the path, and `loaded` hears the path. A file that does not load shows
// "Error loading file "{0}"." with its path and keeps the buffer's name. The buffer must live as
// long as `parent` does.
void LoadAudioFileDialog(RControl* parent, RSampleBuffer& buffer, std::function<void(const RString& path)> loaded,
                         const RString& title = RString(), const RString& key = RString(),
                         const RString& rootFolder = RString());

// The open or save dialog over the whole file system (keys "SystemOpen" and "SystemSave"),
// returning at once: `done` hears the full path chosen. Opening requires an existing file;
// saving over one asks. A save check runs on Ok before the window ends (see
// RFileSelectorWindow::SaveCheck).
void SystemFileDialog(RControl* control, bool save, const RString& title, std::unique_ptr<RFileFilterList> filters,
                      std::function<void(const RString& path)> done,
                      std::function<void(const RString& path)> saveCheck = nullptr);
