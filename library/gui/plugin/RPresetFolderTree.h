#pragma once

// The folder tree of the preset window: one RPresetFolderItem per folder ("Directory") of the
// preset library, the root item for the library root, sorted by name without regard to case.
// A preset dragged from the window's list (drag text "preset") is dropped onto a folder.
// The items point into the preset manager's library, which owns the folder elements.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"
#include "gui/controls/RTreeControl.h"

class RPresetWindow;
class RXmlElement;

class RPresetFolderItem : public RTreeItem {
public:
    explicit RPresetFolderItem(const RString& name = RString()) : RTreeItem(name), Name(name) {}

    // The folder's "Name" (empty for the root item) and the folder element it shows.
    RString Name;
    RXmlElement* Element = nullptr;
    // The caption markup last written with the preset counts.
    RString CaptionMarkup;

    // The item that shows the element: this one or the first below it, in child order; null.
    RPresetFolderItem* FindByData(const RXmlElement* element);
};

// Builds the items below `item` from the folder element's "Directory" children, recursively:
// "Randomizer" and "Randomizer Multi" folders (any depth, any letter case) are left out with
// everything below them while PresetToolsEnabled is off. A folder without "Name" raises.
void AddPresetFolderItems(RPresetFolderItem& item, RXmlElement& folder);

class RPresetFolderTree : public RTreeControl {
public:
    RPresetFolderTree(RControl* parent, const RString& id, RPresetWindow* window);

    // Dragging a preset over a row makes that row's folder current (no selection event).
    int32_t CanAcceptDrop(RControl* source, const RString& data, RPoint point) override;
    // Moves the list's current preset into the folder under the point.
    int32_t AcceptDrop(RControl* source, const RString& data, RPoint point) override;

    // The row under a point of the control, or -1.
    int32_t RowAt(RPoint point) const;
    RPresetFolderItem* GetCurrentFolder() const { return static_cast<RPresetFolderItem*>(GetCurrentItem()); }
    RPresetFolderItem* GetRootFolder() const { return static_cast<RPresetFolderItem*>(GetRoot()); }

    RPresetWindow* Owner;
};
