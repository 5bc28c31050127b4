#pragma once

// The product's own preset window and the preset button of the product editor.
//
// RProductPresetWindow: a small top-level window over one preset id's folder of ".preset" files
// (RAudioPlugin::GetProductPresetFolder): with the definition's "presetfolders" on, a list of
// folders ("Root" and the root's own sub-folders, never the other ids' "@" folders) beside the
// list of the selected folder's presets; otherwise the preset list alone. Buttons: New (folder),
// Load, New (preset), Replace and Delete. Everything shown is read from disk when the window is
// filled; the window keeps no other state. The plug-in owns it (productPresetWindow) and opens
// or closes it with RAudioPlugin::ToggleProductPresetWindow.
//
// RProductPresetButton: the product editor's "presets" button. It paints the current preset of
// its id (for the whole product also the folder, with "presetfoldersshow"); a click opens or
// closes the window of its id, an Alt-click randomizes the id (Ctrl as well: mutates), except on
// the whole product's button, where Alt opens the window like a plain click.
// Threads: the user-interface thread.

#include <cstdint>

#include <functional>
#include "core/RString.h"
#include "core/RStringArray.h"
#include "gui/controls/RImageButton.h"
#include "gui/controls/RListView.h"
#include "gui/window/RControl.h"

class RAudioPlugin;
class RButton;
struct RProductControlRequest;

class RProductPresetWindow : public RControl {
public:
    // Builds and fills the window (not shown). An RException (the root folder cannot be made)
    // reaches the caller.
    RProductPresetWindow(RControl* parent, RAudioPlugin& plugin, const RString& presetId);
    ~RProductPresetWindow() override;

    // The root's sub-folders again, and the current folder of the id made current.
    void FillFolderList();
    // The ".preset" files of the selected folder again, the id's current preset made current.
    void FillPresetList();

    // The buttons. Each shows an RException with ErrorDialog.
    void OnNewFolder();
    void OnLoad();
    void OnNewPreset();
    void OnReplace();
    void OnDelete();

    // The folder the buttons work in: empty for the root (the list's "Root").
    RString GetSelectedFolder() const;
    // The preset at the preset list's current index; empty when there is none.
    RString GetSelectedPreset() const;

    RAudioPlugin& Plugin;
    const RString PresetId;
    RString RootFolder;
    bool FoldersShown = false;
    // Null when folders are not shown.
    RListBox* FolderList = nullptr;
    RListBox* PresetList = nullptr;
    // The sub-folder names after "Root", and the preset names, in list order.
    RStringArray FolderNames;
    RStringArray PresetNames;
    RButton* NewFolderButton = nullptr;
    RButton* LoadButton = nullptr;
    RButton* NewPresetButton = nullptr;
    RButton* ReplaceButton = nullptr;
    RButton* DeleteButton = nullptr;
    // Hides the window; the next toggle deletes it and opens a fresh one.
    RButton* CloseButton = nullptr;

private:
    // Runs the body, showing an RException with ErrorDialog.
    template <typename Body>
    void ShowingErrors(Body body);
    // Asks the question about the named preset (nothing for no name); `confirmed` runs after yes.
    void Confirm(const char* question, const RString& name, std::function<void()> confirmed);
    void OnFolderSelection(const RControlPayload&) { FillPresetList(); }
    void OnNewFolderClick(const RControlPayload&) { OnNewFolder(); }
    void OnLoadClick(const RControlPayload&) { OnLoad(); }
    void OnNewPresetClick(const RControlPayload&) { OnNewPreset(); }
    void OnReplaceClick(const RControlPayload&) { OnReplace(); }
    void OnDeleteClick(const RControlPayload&) { OnDelete(); }
};

class RProductPresetButton : public RImageButton {
public:
    RProductPresetButton(RControl* parent, const RString& name, RAudioPlugin& plugin);

    // The button's pictures and height, its font template, then "presetid" (empty: the whole
    // product).
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    // The button's click event first; then Alt on an id's button randomizes it (mutating with
    // Ctrl), anything else toggles the preset window of the id.
    void Click(RPoint point) override;
    // The button's pictures (when it has any), then the text of PresetText centred on one line
    // in the font template's colour.
    bool PaintBackground() override;

    // What the button shows: for the whole product with "presetfoldersshow" the current folder
    // and " / " when it is not the root, then the current preset's name; capitals when the font
    // template asks for them.
    RString PresetText();

    RAudioPlugin& Plugin;
    RString PresetId;
};

// The builder's "presets" target: the preset button at the request's position.
void CreateProductPresetButton(RProductControlRequest& request);
