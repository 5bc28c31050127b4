/*
 * Lays out a row of overlapping entries and drives the popup menus that hang below them. Measuring
 * stores a width in each entry, and painting, hit testing and menu placement derive their
 * positions from those widths, so a measurement has to come first. Mouse and keyboard input mostly
 * ends in SelectItem, which closes the old popup, moves the highlight and, in menu mode, opens the
 * new popup. A closing popup reports back through kMenuClosed, which ends menu mode and posts the
 * command if an item was chosen.
 */
#include "gui/controls/RMenuBar.h"

#include <algorithm>

#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

constexpr int32_t kEnter = 13, kLeft = 37, kRight = 39;
constexpr int32_t kHandCursor = 4;

// Gives painting non-const access without Write(), which would copy a shared content.
RControlContent& Shown(const RContentRef& handle)
{
    return const_cast<RControlContent&>(*handle);
}

}  // namespace

// ---- RMenuBarItem

RMenuBarItem::RMenuBarItem(const RContentRef& content, RPopupMenu* newPopup, bool ownsPopup, bool opensPopup)
    : Content(content), OwnsPopup(ownsPopup), OpensPopup(opensPopup), popup(newPopup)
{
    // The popup may be destroyed before the entry; the event then clears the pointer, so it is
    // neither used nor deleted again.
    if (popup)
        popup->DestroyEvent.Connect(this, &RMenuBarItem::PopupDestroyed);
}

RMenuBarItem::~RMenuBarItem()
{
    // The pointer is cleared and the connections are cut before the delete, so the popup's destroy
    // event cannot call into an entry that is itself being destroyed.
    RPopupMenu* owned = OwnsPopup ? popup : nullptr;
    popup = nullptr;
    DisconnectAll();
    delete owned;
}

void RMenuBarItem::PopupDestroyed(const RControlPayload&)
{
    popup = nullptr;
}

// ---- RMenuBar

RMenuBar::RMenuBar(RControl* parent, const RString& id) : RControl(parent, id)
{
    ControlType = int32_t(RStyleElementType::MenuBar);
    LayoutRatio.y = 0;
    Set(TabStop, true);
}

RMenuBar::~RMenuBar()
{
    for (RMenuBarItem* entry : entries)
        delete entry;
    entries.clear();
}

// The bar takes ownership and deletes the item in its destructor. The entry has no measured width
// until the next MeasureItems.
RMenuBarItem* RMenuBar::AddItem(RMenuBarItem* item)
{
    entries.push_back(item);
    return item;
}

void RMenuBar::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    RSubItemIterator it(&element, "item");
    while (it.Next()) {
        RXmlElement& child = *it.GetCurrent();
        RPopupMenu* popup = nullptr;
        // Only a child with nested items gets a popup, which reads them from the same element that
        // supplies the entry's content. A child without them becomes a plain command entry.
        if (child.FindSubItem("item")) {
            popup = new RPopupMenu(this, RString());
            popup->ApplyLayoutElement(child);
        }
        RContentRef content;
        content.Write().Load(child);
        AddItem(new RMenuBarItem(content, popup, true, true));
    }
}

int32_t RMenuBar::LeftSize() const
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::MenuBarLeftSize));
}

int32_t RMenuBar::RightSize() const
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::MenuBarRightSize));
}

int32_t RMenuBar::Overlap() const
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::MenuBarOverlapSize));
}

// Adds up the widths of the entries before the index, each step shortened by the overlap. With
// sizes 6 and 6, overlap 2, client left 0 and widths 40 and 30, entry 1 starts at 6 + 6 + 40 - 2 =
// 50.
int32_t RMenuBar::GetItemLeft(int32_t index) const
{
    const int32_t l = LeftSize(), r = RightSize(), o = Overlap();
    int32_t x = ClientRect.left;
    for (int32_t k = 0; k < index && k < GetCount(); ++k)
        x += l + r + entries[size_t(k)]->Width - o;
    return x;
}

// The right edge is inclusive: in the same example entry 0 ends at 51, so it shares columns 50 and
// 51 with entry 1.
int32_t RMenuBar::GetItemRight(int32_t index) const
{
    const RMenuBarItem* entry = GetItem(index);
    return GetItemLeft(index) + LeftSize() + RightSize() + (entry ? entry->Width : 0) - 1;
}

int32_t RMenuBar::ItemAtPoint(int32_t x, int32_t y) const
{
    if (y < ClientRect.top || y > ClientRect.bottom)
        return -1;
    const int32_t l = LeftSize(), r = RightSize(), o = Overlap();
    int32_t left = ClientRect.left;
    // The first match wins, so a point in an overlap belongs to the left entry, whichever one is
    // painted on top.
    for (int32_t i = 0; i < GetCount(); ++i) {
        const int32_t right = left + l + r + entries[size_t(i)]->Width - 1;
        if (x >= left && x <= right)
            return i;
        left += l + r + entries[size_t(i)]->Width - o;
    }
    return -1;
}

void RMenuBar::MeasureItems(int32_t availableHeight)
{
    RMeasuringDrawer measuring(*this);
    RDrawer& drawer = measuring.Get();
    for (RMenuBarItem* entry : entries) {
        // The entry's own content from here on (copied when shared, made empty when missing).
        RControlContent& content = entry->Content.Write();
        content.alignment = 0;  // centred both ways
        int32_t w = 0, h = 0;
        content.GetSize(entry->Content, drawer, w, h);
        // Multi-line content lower than the bar is given the full height and asked for its width
        // at that height; the maximum keeps it from getting narrower than its plain size.
        if (h < availableHeight && content.IsMultiLine(0)) {
            w = std::max(w, content.GetWidth(entry->Content, drawer, availableHeight));
            h = availableHeight;
        }
        entry->Width = w;
        entry->Height = h;
    }
}

void RMenuBar::Layout()
{
    RControl::Layout();
    MeasureItems(ClientRect.GetHeight());
}

void RMenuBar::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    if (entries.empty()) {
        width = height = 0;
        return;
    }
    // The incoming height is read as the available height before it is overwritten with the
    // result. This call also replaces the widths stored in the entries.
    MeasureItems(height);
    int32_t total = 0, tallest = 0;
    for (const RMenuBarItem* entry : entries) {
        total += LeftSize() + RightSize() + entry->Width;
        tallest = std::max(tallest, entry->Height);
    }
    // Neighbours share an overlap, so n entries lose n - 1 of them: widths 40 and 30 give 52 + 42
    // - 2 = 92.
    width = total - (GetCount() - 1) * Overlap();
    height = tallest;
}

void RMenuBar::PaintItemContent(RDrawer& drawer, int32_t index, const RRect& rect, uint8_t paintState)
{
    const RMenuBarItem* entry = GetItem(index);
    if (!entry || !entry->Content || rect.IsEmpty())
        return;
    PaintState saved{};
    drawer.GetPaintState(saved);
    drawer.SetPaintState(PaintState(paintState));
    Shown(entry->Content).Paint(entry->Content, drawer, rect, nullptr, 255);
    drawer.SetPaintState(saved);
}

void RMenuBar::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || entries.empty())
        return;
    RRect saved;
    drawer->GetClipRect(saved);
    const RPoint size = GetPaintSize();
    const uint8_t paintState = GetPaintState();
    auto paint = [&](int32_t i) {
        const int32_t left = GetItemLeft(i), right = GetItemRight(i);
        // Only the clip is cut to the client area and the caller's clip. The style still receives
        // the entry's full rectangle, so a partly visible entry is drawn cut off, not squeezed.
        RRect painted{std::max(left, ClientRect.left), 0, std::min(right, ClientRect.right), size.y - 1};
        painted = painted.Intersected(saved);
        if (painted.IsEmpty())
            return;
        drawer->SetClipRect(painted);
        GetStyles().PaintMenuBarItem(*this, *drawer, RRect{left, 0, right, size.y - 1}, i == highlighted,
                                     entries[size_t(i)]->OpensPopup);
        PaintItemContent(*drawer, i,
                         RRect{left + LeftSize(), ClientRect.top, right - RightSize(), ClientRect.bottom},
                         paintState);
    };
    // The highlighted entry is painted last so that its edges cover both neighbours in the
    // overlaps.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (i != highlighted)
            paint(i);
    if (highlighted >= 0 && highlighted < GetCount())
        paint(highlighted);
    drawer->SetClipRect(saved);
}

// ---- Menus

void RMenuBar::CloseOpenPopup()
{
    // Finds the popup through the highlight, so it must run before the highlight moves.
    RMenuBarItem* entry = GetItem(highlighted);
    if (entry && entry->OpensPopup && entry->GetPopup())
        entry->GetPopup()->CloseWithSubMenus();
    popupOpen = false;
    Set(PopupOpen, false);
}

void RMenuBar::SelectItem(int32_t index)
{
    // In menu mode, selecting the same entry again leaves its popup open; with menu mode off, the
    // same call closes it.
    if (index != highlighted || !menuMode)
        CloseOpenPopup();
    if (index != highlighted) {
        highlighted = index;
        Invalidate();
        RControlPayload payload;
        payload.control = this;
        ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    }
    OpenItemMenu(index);
}

void RMenuBar::OpenItemMenu(int32_t index)
{
    RMenuBarItem* entry = GetItem(index);
    // Outside menu mode a selection only highlights, which is what plain hovering does.
    if (!menuMode || !entry || !entry->OpensPopup || !entry->GetPopup())
        return;
    RPopupMenu* popup = entry->GetPopup();
    popup->FitToContent();
    const RControl* window = Window ? Window : this;
    // Adds the bar's offset in its window and the window's own position, putting the popup at the
    // entry's left edge just below the bar.
    const RPoint at{GetItemLeft(index) + WindowPosition.x + window->Position.x,
                    Size.y + WindowPosition.y + window->Position.y};
    popup->MoveTo(at);
    popup->ResetMenuState();
    popup->Owner = this;
    popup->SetDropDown(true);
    popup->ModalResult = 0;
    // Set before the popup is activated, because the bar may lose the focus through that and
    // kFocusLost would otherwise drop the highlight.
    popupOpen = true;
    // Moves and presses over the bar reach it while the menu holds the activation.
    Set(PopupOpen, true);
    popup->Show();
    popup->ActivateWindow();
}

// A choice from a menu carries popup and item with a null entry; a press on an entry without a
// menu carries only the entry.
void RMenuBar::PostCommand(RPopupMenu* popup, RMenuItem* item, RMenuBarItem* entry)
{
    RMenuCommandPayload payload;
    payload.bar = this;
    payload.popup = popup;
    payload.item = item;
    payload.entry = entry;
    OnMenuCommand.PostPending(&GetGlobalEventSender(), payload);
}

// ---- Input

int32_t RMenuBar::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kLeftPress:
        case kMouseMove: {
            const int32_t x = event.x - WindowPosition.x;
            // The middle of the client area stands in for the real y, so a press or move in the
            // margin above or below an entry still hits it.
            const int32_t index = ItemAtPoint(x, (ClientRect.top + ClientRect.bottom) / 2);
            if (event.type == kLeftPress) {
                // The first press turns menu mode on and opens the menu; a second one on the same
                // entry turns it off, and SelectItem then closes the popup.
                menuMode = !menuMode;
                RMenuBarItem* entry = GetItem(index);
                if (entry && !entry->GetPopup()) {
                    RMenuBarItem::RPayload payload;
                    payload.item = entry;
                    entry->OnItemClick.PostPending(&GetGlobalEventSender(), payload);
                    PostCommand(nullptr, nullptr, entry);
                    SelectItem(-1);
                    menuMode = false;
                    return 1;
                }
            }
            SelectItem(index);
            return 1;
        }
        case kMouseLeave:
            // The highlight stays while the bar has the focus or is in menu mode, since the
            // keyboard or the open menu still depends on it.
            if (!IsFocused() && !menuMode)
                SelectItem(-1);
            return RControl::HandleEvent(event);
        case kKeyDown:
            switch (event.key) {
                case kEnter:
                    menuMode = true;
                    OpenItemMenu(highlighted);
                    return 1;
                case kLeft:
                case kRight: {
                    // Keeps the upper bound at 0 for an empty bar, as std::clamp needs ordered
                    // bounds. The arrows stop at the ends: with three entries, Right on entry 2
                    // stays there.
                    const int32_t last = std::max(0, GetCount() - 1);
                    const int32_t target =
                        highlighted < 0 ? 0
                                        : std::clamp(highlighted + (event.key == kLeft ? -1 : 1), 0, last);
                    SelectItem(target);
                    return 1;
                }
                default: {
                    RControlEvent release = event;
                    release.type = kKeyUp;
                    return HandleEvent(release);
                }
            }
        case kKeyUp:
            // These keys already acted on the press, so their release is swallowed.
            if (event.key == kEnter || event.key == kLeft || event.key == kRight)
                return 1;
            if (highlighted < 0)
                SelectItem(0);
            return RControl::HandleEvent(event);
        case kFocusGained:
            if (highlighted < 0)
                SelectItem(0);
            return RControl::HandleEvent(event);
        case kFocusLost:
            // The bar's own open menu taking the keyboard is no loss: the chain reports a real one.
            if (!popupOpen)
                SelectItem(-1);
            return RControl::HandleEvent(event);
        case kMenuClosed: {
            // Cleared first, so that the SelectItem calls below close menus and cannot open one
            // again.
            menuMode = false;
            RPopupMenu* popup = reinterpret_cast<RPopupMenu*>(event.other);
            if (event.key == RPopupMenu::kMenuDismissed) {
                // The chain lost the activation outside the bar's menus: the bar lost the focus.
                SelectItem(-1);
                return 1;
            }
            if (event.key == RPopupMenu::kMenuCancelled) {
                // The index is unchanged and menu mode is off, so this closes the popup but keeps
                // the entry highlighted for the keyboard.
                SelectItem(highlighted);
            } else {
                PostCommand(popup, popup ? popup->ChosenItem : nullptr, nullptr);
                SelectItem(-1);
            }
            // Returns the activation to the bar's window after a choice or a cancel. A dismissed
            // menu has returned earlier, so the activation is not pulled back from where it went.
            if (Window)
                Window->ActivateWindow();
            return 1;
        }
        default:
            return RControl::HandleEvent(event);
    }
}

int32_t RMenuBar::GetCursor(RPoint point, const void** styleCursor)
{
    // Uses the real y, unlike the press handling, so the hand cursor appears only inside the
    // client area.
    const RMenuBarItem* entry = GetItem(ItemAtPoint(point.x, point.y));
    if (entry && entry->OpensPopup && entry->GetPopup())
        return kHandCursor;
    return RControl::GetCursor(point, styleCursor);
}
