#pragma once

// The editor controls of a path parameter (RPathParameter), one per kind:
// - RPathChooser (folder-file kind): a file selector rooted at the parameter's base folder (the
//   whole file system with the custom path on), with a bottom row of the "Custom path" check box
//   and the "Favourites" button. Every layout shows the parameter's path; a choice in the tree or
//   the list becomes the parameter's path; a file dropped onto it sets the path (relative when
//   inside the base folder).
// - RPathBox (file-path kind): the path field with its select button; the field shows the path.
// - RPathEdit (free text): an edit field showing the text.
// The controls keep no copy of the path: they show the parameter's whenever they are laid out.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include <functional>
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RPathSelector.h"
#include "gui/window/REdit.h"

class RButton;
class RCheckBox;
class RFavoriteDirectories;
class RPathParameter;
class RPopupMenu;
struct RParameterEvent;

class RPathChooser : public RFileSelector {
public:
    RPathChooser(RControl* parent, const RString& name, RPathParameter& parameter);
    ~RPathChooser() override;

    // Shows the parameter's path (the root, then its folder and file), then the selector's own
    // layout.
    void Layout() override;
    // The first dropped path, through RPathParameter::AcceptDroppedPath; a change is posted and
    // the chooser laid out again. 1 when the path was taken (the drop source hears of success).
    int32_t FilesDropped(const std::vector<RString>& paths) override;

    // The favourites menu "FavoriteDirectoriesMenu" over the list (current: the favourite the
    // path matches, -1): the chosen command, or -1 when nothing was chosen. Tests answer it.
    // Shows the favourites' menu and returns at once; `done` hears the chosen item's id, -1 for
    // none. The list must live until then.
    virtual void RunFavoritesMenu(RFavoriteDirectories& favourites, int32_t current,
                                  std::function<void(int32_t chosen)> done);
    // The menu's entries: one per favourite (ids 0 ...), a separator when there are any, then
    // "Delete this favorite" (a current favourite) or "Create new favorite", id 10000.
    static void FillFavoritesMenu(RPopupMenu& menu, const RFavoriteDirectories& favourites, int32_t current);
    // Posts the change event and lays the chooser out again.
    void PostChange();
    // The tree's folder (below the root) with the list's current file: the path the user chose.
    RString GetChosenPath() const;

    RPathParameter& GetParameter() const { return parameter; }

    RCheckBox* CustomPathBox = nullptr;
    RButton* FavouritesButton = nullptr;

private:
    void OnCustomPath(const RControlPayload&);
    void OnFavourites(const RControlPayload&);
    void OnUserChoice(const RControlPayload&);
    void OnChange(const RControlPayload&);
    void OnValueChanged(const RParameterEvent&);

    RPathParameter& parameter;
    bool showing = false;
};

class RPathBox : public RPathSelector {
public:
    RPathBox(RControl* parent, const RString& name, RPathParameter& parameter);
    // Puts the path, relative to the box's base text, into the field, then lays the box out.
    void Layout() override;
    RPathParameter& GetParameter() const { return parameter; }

private:
    void OnChange(const RControlPayload&);
    void OnValueChanged(const RParameterEvent&);

    RPathParameter& parameter;
};

class RPathEdit : public REdit {
public:
    RPathEdit(RControl* parent, const RString& name, RPathParameter& parameter);
    // Puts the parameter's text into the field, then lays it out.
    void Layout() override;

private:
    void OnChange(const RControlPayload&);
    void OnValueChanged(const RParameterEvent&);

    RPathParameter& parameter;
};

// Creates the parameter's control under the parent: the chooser (hint 3), the path box or the
// edit field (hint 2 when the parameter's display flag asks for it, else 0). Returns the control
// for the caller to place.
RControl* CreatePathParameterControl(RPathParameter& parameter, RControl* parent, int32_t& hint);
