#include "gui/controls/RTreeControl.h"

#include <algorithm>

#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

bool Inside(const RRect& rect, RPoint point)
{
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

constexpr int32_t kRowInset = 2;

}  // namespace

RTreeItem* RTreeItem::AddChild(std::unique_ptr<RTreeItem> child)
{
    child->Parent = this;
    child->Depth = Depth + 1;
    Flags |= kHasChildren;
    Children.push_back(std::move(child));
    return Children.back().get();
}

RTreeControl::RTreeControl(RControl* parent, const RString& id) : RControl(parent, id)
{
    Set(TabStop, true);
}

RTreeItem* RTreeControl::GetRowItem(int32_t row) const
{
    return row >= 0 && row < GetRowCount() ? rows[row] : nullptr;
}

void RTreeControl::AddRows(RTreeItem& item)
{
    for (const auto& child : item.Children) {
        rows.push_back(child.get());
        if (!(Mode & kTreeMode) || child->IsExpanded())
            AddRows(*child);
    }
}

void RTreeControl::BuildRows()
{
    RTreeItem* current = GetCurrentItem();
    rows.clear();
    AddRows(root);
    const auto found = std::find(rows.begin(), rows.end(), current);
    currentRow = current && found != rows.end() ? static_cast<int32_t>(found - rows.begin()) : -1;
    ScrollBy(0);
}

void RTreeControl::SetExpanded(RTreeItem& item, bool expanded)
{
    if (item.IsExpanded() == expanded)
        return;
    item.Flags = expanded ? item.Flags | RTreeItem::kExpanded : item.Flags & ~RTreeItem::kExpanded;
    Actualise();
}

void RTreeControl::SelectRow(int32_t row)
{
    row = rows.empty() ? -1 : std::clamp(row, 0, GetRowCount() - 1);
    if (row == currentRow)
        return;
    currentRow = row;
    if (row >= 0) {
        // Keep the current row in view.
        const int32_t height = GetRowHeight();
        const int32_t view = std::max(ClientRect.GetHeight(), height);
        if (row * height < ScrollOffset)
            ScrollOffset = row * height;
        else if ((row + 1) * height > ScrollOffset + view)
            ScrollOffset = (row + 1) * height - view;
    }
    Invalidate();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.ExecuteImmediately(payload);
}

int32_t RTreeControl::GetRowHeight() const
{
    return std::max(1, GetStyles().ScaleY(18));
}

int32_t RTreeControl::GetIndent() const
{
    return std::max(1, GetStyles().ScaleX(16));
}

int32_t RTreeControl::GetPageRows() const
{
    return std::max(1, ClientRect.GetHeight() / GetRowHeight());
}

RRect RTreeControl::GetRowRect(int32_t row) const
{
    const int32_t top = ClientRect.top + row * GetRowHeight() - ScrollOffset;
    return RRect{ClientRect.left + kRowInset, top, ClientRect.right - kRowInset, top + GetRowHeight() - 1};
}

int32_t RTreeControl::RowAt(RPoint point) const
{
    if (!Inside(ClientRect, point))
        return -1;
    const int32_t row = (point.y - ClientRect.top + ScrollOffset) / GetRowHeight();
    return row < GetRowCount() ? row : -1;
}

RTreeControl::Part RTreeControl::HitPart(RPoint point, int32_t& row) const
{
    row = RowAt(point);
    if (row < 0)
        return Part::None;
    const RTreeItem& item = *rows[row];
    const int32_t indent = GetIndent();
    const int32_t boxLeft = ClientRect.left + kRowInset + item.Depth * indent;
    if (point.x >= boxLeft && point.x < boxLeft + indent && (Mode & kTreeMode) && item.HasChildren())
        return Part::ExpandBox;
    if (point.x >= boxLeft + indent && point.x < boxLeft + 2 * indent)
        return Part::OwnBox;
    return Part::Row;
}

void RTreeControl::ScrollBy(int32_t pixels)
{
    const int32_t total = GetRowCount() * GetRowHeight();
    const int32_t limit = std::max(0, total - ClientRect.GetHeight());
    ScrollOffset = std::clamp(ScrollOffset + pixels, 0, limit);
}

void RTreeControl::PerformAction(RTreeItem& item)
{
    RTreeItemPayload payload;
    payload.control = this;
    payload.item = &item;
    ItemActionEvent.ExecuteImmediately(payload);
}

RContentRef RTreeControl::GetRowContent(int32_t row) const
{
    const RTreeItem* item = GetRowItem(row);
    return RContentRef::MakeText(item ? item->Text : RString(), RControlContent::kValueTextOptions);
}

void RTreeControl::PaintRow(RDrawer& drawer, int32_t row, const RRect& rect)
{
    const RTreeItem& item = *rows[row];
    const int32_t indent = GetIndent();
    GetStyles().PaintTreeRow(drawer, *this, rect, item.Depth, indent, item.Flags, row == currentRow);
    RRect text = rect;
    text.left += (item.Depth + 2) * indent;
    if (text.IsEmpty())
        return;
    RContentRef content = GetRowContent(row);
    if (content)
        content.Write().Paint(content, drawer, text, nullptr, 255);
}

void RTreeControl::PaintRows(RDrawer& drawer, const RRect& clip)
{
    const RRect area = clip.Intersected(ClientRect);
    if (area.IsEmpty())
        return;
    for (int32_t row = ScrollOffset / GetRowHeight(); row < GetRowCount(); ++row) {
        const RRect rect = GetRowRect(row);
        if (rect.top > area.bottom)
            break;
        PaintRow(drawer, row, rect);
    }
}

void RTreeControl::Layout()
{
    RControl::Layout();
    BuildRows();
}

void RTreeControl::Actualise()
{
    BuildRows();
    Invalidate();
}

void RTreeControl::PaintContent()
{
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        PaintRows(*drawer, PaintClip);
}

int32_t RTreeControl::HandleEvent(RControlEvent& event)
{
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick: {
            int32_t row = -1;
            const Part part = HitPart(point, row);
            if (part == Part::None)
                break;
            RTreeItem& item = *rows[row];
            if (part == Part::ExpandBox) {
                SetExpanded(item, !item.IsExpanded());
            } else if (part == Part::OwnBox) {
                PerformAction(item);
            } else {
                SelectRow(row);
                if (event.type == kLeftDoubleClick)
                    PerformAction(item);
            }
            return 1;
        }
        case kWheel:
            if (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))
                break;
            ScrollBy(-event.wheel / 120 * 3 * GetRowHeight());
            Invalidate();
            return 1;
        case kKeyDown: {
            RTreeItem* item = GetCurrentItem();
            if (!item)
                break;
            switch (event.key) {
                case 13:
                    PerformAction(*item);
                    return 1;
                case 32:
                    if ((Mode & kTreeMode) && item->HasChildren())
                        SetExpanded(*item, !item->IsExpanded());
                    else
                        PerformAction(*item);
                    return 1;
                case 33:
                    SelectRow(currentRow - GetPageRows());
                    return 1;
                case 34:
                    SelectRow(currentRow + GetPageRows());
                    return 1;
                case 35:
                    SelectRow(GetRowCount() - 1);
                    return 1;
                case 36:
                    SelectRow(0);
                    return 1;
                case 38:
                    SelectRow(currentRow - 1);
                    return 1;
                case 40:
                    SelectRow(currentRow + 1);
                    return 1;
                default:
                    break;
            }
            break;
        }
        case kKeyUp:
            switch (event.key) {
                case 13:
                case 32:
                case 33:
                case 34:
                case 35:
                case 36:
                case 38:
                case 40:
                    return 1;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

int32_t RTreeControl::GetCursor(RPoint point, const void** styleCursor)
{
    int32_t row = -1;
    const Part part = HitPart(point, row);
    if (part == Part::ExpandBox || part == Part::OwnBox)
        return kHandCursor;
    return RControl::GetCursor(point, styleCursor);
}

namespace {

void StoreItem(const RTreeItem& item, RXmlElement& element)
{
    if (item.IsExpanded())
        element.SetAttribute("open", RVariant()).SetBool(true);
    for (const auto& child : item.Children)
        StoreItem(*child, *new RXmlElement(RString("item"), &element));
}

void LoadItem(RTreeItem& item, RXmlElement& element)
{
    if (const RAttributeNode* check = element.FindAttribute("check"))
        item.Flags = (item.Flags & ~RTreeItem::kCheckMask) |
                     (static_cast<uint32_t>(check->GetValue().GetInt32()) & RTreeItem::kCheckMask);
    const RAttributeNode* open = element.FindAttribute("open");
    const bool expanded = open && open->GetValue().GetBool();
    item.Flags = expanded ? item.Flags | RTreeItem::kExpanded : item.Flags & ~RTreeItem::kExpanded;
    RSubItemIterator it(&element, "item");
    for (const auto& child : item.Children) {
        if (!it.Next())
            break;
        LoadItem(*child, *it.GetCurrent());
    }
}

}  // namespace

void RTreeControl::StoreExpansion(RXmlElement& element) const
{
    for (const auto& child : root.Children)
        StoreItem(*child, *new RXmlElement(RString("item"), &element));
}

void RTreeControl::LoadExpansion(RXmlElement& element)
{
    RSubItemIterator it(&element, "item");
    for (const auto& child : root.Children) {
        if (!it.Next())
            break;
        LoadItem(*child, *it.GetCurrent());
    }
    Actualise();
}
