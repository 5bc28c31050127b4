/*
 * Builds the sorted folder items of the preset window from the library's XML and turns mouse
 * points into folders for dropped presets. Building goes depth first, and each level is sorted and
 * relinked once its children are complete. During a drag the row under the pointer becomes
 * current; the drop looks its row up again from the point and hands the folder to the preset
 * window, which does the move.
 */
#include "gui/plugin/RPresetFolderTree.h"

#include <algorithm>
#include <vector>

#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetWindow.h"
#include "io/RXmlElement.h"

namespace {

// The length test keeps a prefix from matching, because the comparison itself covers just the
// length of the first string: "pre" would otherwise equal "preset".
bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

int32_t CompareNoCase(const RString& a, const RString& b)
{
    return a.CompareRangeNoCase(0, b, 0, std::max(a.GetLength(), b.GetLength()));
}

}  // namespace

// Searches depth first and relies on the whole tree being made of RPresetFolderItem, as the casts
// are unchecked.
RPresetFolderItem* RPresetFolderItem::FindByData(const RXmlElement* element)
{
    if (Element == element)
        return this;
    for (RTreeItem* child : Children)
        if (RPresetFolderItem* found = static_cast<RPresetFolderItem*>(child)->FindByData(element))
            return found;
    return nullptr;
}

void AddPresetFolderItems(RPresetFolderItem& item, RXmlElement& folder)
{
    item.Element = &folder;
    for (RXmlElement* child = folder.GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!(child->GetName().GetLength() == 9 &&
              child->GetName().CompareRangeNoCase(0, RString("Directory"), 0, 9) == 0))
            continue;
        child->GetAttribute("Name");  // raises for a folder without a name
        const RString name = child->GetAttributeText("Name");
        // Tested before an item is made or the recursion starts, so the folders below a hidden one
        // are never visited.
        if (!PresetToolsEnabled && (SameNoCase(name, RString(RPresetManager::kRandomizerFolder)) ||
                                    SameNoCase(name, RString(RPresetManager::kRandomizerMultiFolder))))
            continue;
        auto* sub = new RPresetFolderItem(name);
        sub->Flags = RTreeItem::kNewItemFlags;
        sub->Content = RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
        item.AddChild(sub);
        AddPresetFolderItems(*sub, *child);
    }
    // The sort is stable, so folders whose names differ only in case keep their library order.
    std::stable_sort(item.Children.begin(), item.Children.end(), [](RTreeItem* a, RTreeItem* b) {
        return CompareNoCase(static_cast<RPresetFolderItem*>(a)->Name,
                             static_cast<RPresetFolderItem*>(b)->Name) < 0;
    });
    // Sorting moves just the pointers in Children, so the sibling links are written again to
    // match. For B, A sorted to A, B, the next of A becomes B and the outer links become null.
    RTreeItem* previous = nullptr;
    for (RTreeItem* child : item.Children) {
        child->PreviousSibling = previous;
        child->NextSibling = nullptr;
        if (previous)
            previous->NextSibling = child;
        previous = child;
    }
}

RPresetFolderTree::RPresetFolderTree(RControl* parent, const RString& id, RPresetWindow* window)
    : RTreeControl(parent, id), Owner(window)
{
    ItemCheckBoxes = false;
}

int32_t RPresetFolderTree::RowAt(RPoint point) const
{
    if (GetRowCount() <= 0 || RowHeight <= 0)
        return -1;
    // The scroll position turns the point into a distance from the first row: with rows of 20, a
    // scroll of 50 and a point 15 below the top, 65 / 20 gives row 3.
    const int32_t row = (point.y - ClientRect.top + GetScrollPosition()) / RowHeight;
    return row >= 0 && row < GetRowCount() ? row : -1;
}

int32_t RPresetFolderTree::CanAcceptDrop(RControl*, const RString& data, RPoint point)
{
    if (!SameNoCase(data, RString("preset")))
        return 0;
    const int32_t row = RowAt(point);
    if (row < 0)
        return 0;
    RTreeItem* item = GetRowItem(row);
    // The drag may ask again and again over one row; the tree is changed and redrawn only when the
    // row differs from the current one.
    if (item != GetCurrentItem()) {
        SetCurrentItem(item);
        EnsureVisible(item);
        Invalidate();
    }
    return 1;
}

int32_t RPresetFolderTree::AcceptDrop(RControl*, const RString&, RPoint point)
{
    // A drop outside the rows still reaches the owner, with a null folder, but is reported to the
    // source as not accepted.
    const int32_t row = RowAt(point);
    if (Owner)
        Owner->MovePresetToFolder(row >= 0 ? static_cast<RPresetFolderItem*>(GetRowItem(row)) : nullptr);
    return row >= 0 ? 1 : 0;
}
