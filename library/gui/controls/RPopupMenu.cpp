/*
 * Popup menu behaviour from building entries to closing a chain of open sub-menus. Measuring picks
 * rows, columns and size, and showing places the window at the mouse and clears the state of the
 * last use. Hovering or keys move the current item, which opens or closes its sub-menu, and Enter,
 * Space or a release of the left button executes it. Open menus form a doubly linked chain through
 * OpenedSubMenu and ParentMenu, and results are stored on its root. Links are set before a
 * sub-menu shows and cut before it closes, because activation changes in between are judged by who
 * belongs to the chain.
 */
#include "gui/controls/RPopupMenu.h"

#include <algorithm>

#include "core/RSaturated.h"
#include "gui/controls/RScrollBar.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/window/RPopupRowMarkup.h"
#include "gui/window/RPopupWindow.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "io/RXmlText.h"
#include "platform/RPlatformX11.h"

namespace {

constexpr int32_t kEnter = 13, kEscape = 27, kSpace = 32, kLeft = 37, kRight = 39;
constexpr int32_t kHandCursor = 4, kForbiddenCursor = 5;
// The style's standard icon of the sub-menu arrow.
constexpr int32_t kArrowIcon = 1;

// The cast drops const without calling Write(), so it reaches the content the handle shares with
// others. Use it for measuring calls, not to change the content.
RControlContent& Shown(const RContentRef& handle)
{
    return const_cast<RControlContent&>(*handle);
}

// A layout menu's entry: the text and, for an icon number of 0 or more, that standard icon.
RContentRef MakeLayoutItemContent(const RString& text, int32_t icon)
{
    RContentRef content = RContentRef::MakeText(text, 8);
    RControlContent& own = content.Write();
    own.alignment = 0x01;  // left, centred vertically
    // A negative number leaves the content without an icon; 0 is a real icon number.
    if (icon >= 0)
        own.SetIcon(icon);
    return content;
}

// The row markup with the icon column; the decoded text stays the content's text (not shown),
// which the menu's owners and its type-ahead read.
RContentRef MakeItemContent(const RString& text, int32_t icon, bool bold)
{
    // Built on the first call and reused for later items.
    static const RXmlEntityTable entities;
    RContentRef content = RContentRef::MakeText(RString(), 8);
    RControlContent& own = content.Write();
    own.alignment = 0x01;  // left, centred vertically
    own.SetMarkup(BuildMenuItemMarkup(text, icon, bold));
    own.text = entities.Decode(text);
    own.SetBorders(0, 0);
    return content;
}

// The work area around a screen point. Edges are inclusive, so the fallback used without a window
// service is 1920 by 1080 pixels.
RRect WorkAreaAt(RPoint point)
{
    RWin32WindowSystem* service = RWindows::Get().GetWindowService();
    return service ? service->GetWorkArea(&point) : RRect{0, 0, 1919, 1079};
}

}  // namespace

// ---- RMenuItem

RMenuItem::RMenuItem(const RString& text, int32_t icon, int32_t id, int32_t flags)
    : RListItem(MakeItemContent(text, icon, (flags & kBold) != 0)), Icon(icon), Id(id)
{
    // The flags combine: kDisabled | kBold is 0x44 and gives a bold, disabled item that still has
    // its check box, since kNoCheckBox works by being absent.
    SetCheck(flags & RListBoxItemState::kCheckMask);
    SetEnabled(!(flags & kDisabled));
    SetHasCheckBox(!(flags & kNoCheckBox));
}

// Icon keeps its default of -1 here, whatever the given content shows.
RMenuItem::RMenuItem(const RContentRef& content, int32_t id) : RListItem(content), Id(id) {}

RMenuItem::~RMenuItem()
{
    // Deletes the sub-menu only when it is flagged as owned, as ApplyLayoutElement does for those
    // it builds. One attached without the flag stays its creator's to delete, and may be shared
    // between items.
    if (OwnsSubMenu)
        delete SubMenu;
}

int32_t RMenuItem::GetHeight(RControl& list, int32_t, bool current)
{
    return RListItem::GetHeight(list, 0, current);
}

// ---- RPopupMenu: construction and items

RPopupMenu::RPopupMenu(RControl* parent, const RString& name)
    : RListBox(RPopupWindow::GetRootFor(parent), name)
{
    RPopupWindow::MakePopup(*this, parent);
    // The same array the list box holds, kept under its own type so that AddItem can append to it.
    menuItems = new RListBoxItemArray(true);
    SetItemList(menuItems, true);
    InitMenu();
}

// Settings are taken over but not the run state: links, chosen item and results start at their
// defaults, so the new menu belongs to no chain until OpenSubMenu links it.
RPopupMenu::RPopupMenu(RPopupMenu& source) : RListBox(RPopupWindow::GetRootFor(&source), source)
{
    RPopupWindow::MakePopup(*this, &source);
    ControlType = source.ControlType;
    // Must name the list the list box base uses, because AddItem appends through menuItems while
    // GetMenuItem reads through the base. The cast relies on that list being an RListBoxItemArray.
    menuItems = static_cast<RListBoxItemArray*>(GetItemList());
    InitMenu();
    ArrowGap = source.ArrowGap;
    MeasureEachItem = source.MeasureEachItem;
}

// Shared by both constructors, so that a copied sub-menu gets the same menu behaviour and its own
// event connections; handlers connected to the source are not relied on.
void RPopupMenu::InitMenu()
{
    ControlType = int32_t(RStyleElementType::Menu);
    SelectOnMove = true;
    SkipDisabledItems = true;
    ItemHeightInPixels = true;
    // A menu is as tall as its rows: a list box's two-row minimum would leave a one-entry menu
    // with an empty row below it. Its scroll bar shows only while rows are left out (a menu
    // taller than the screen), not as a disabled bar beside rows that all fit.
    MinVisibleRows = 1;
    VScrollBar->autoHide = true;
    VScrollBar->SetVisible(false);
    // A change of the current item, by mouse or by key, opens and closes sub-menus through this
    // handler.
    OnSelectionChange.Connect(this, &RPopupMenu::OnCurrentChanged);
    deactivationCheck.Connect(this, &RPopupMenu::OnDeactivationCheck);
}

RPopupMenu::~RPopupMenu()
{
    // A parent or sub-menu that outlives this one must not reach it.
    if (ParentMenu && ParentMenu->OpenedSubMenu == this)
        ParentMenu->OpenedSubMenu = nullptr;
    // The back link is compared first, as in the test above: the other menu may have been linked
    // elsewhere since, and that newer link must survive.
    if (OpenedSubMenu && OpenedSubMenu->ParentMenu == this)
        OpenedSubMenu->ParentMenu = nullptr;
}

RMenuItem* RPopupMenu::AddItem(RMenuItem* item)
{
    menuItems->Append(item);
    return item;
}

// The cast is unchecked, so only RMenuItem entries may enter the list. Callers test the result for
// null when the index may name no item.
RMenuItem* RPopupMenu::GetMenuItem(int32_t index) const
{
    return static_cast<RMenuItem*>(GetItem(index));
}

void RPopupMenu::AddSeparator()
{
    if (GetCount() == 0)
        return;
    RContentRef content;
    content.Write().SetMarkup(RString("<hline>"));
    content.Write().alignment = 0x01;
    RMenuItem* separator = new RMenuItem(content, 0);
    // Disabled, so that the selection skips it and ExecuteCurrent does nothing on it.
    separator->SetEnabled(false);
    AddItem(separator);
}

void RPopupMenu::ApplyLayoutElement(RXmlElement& element)
{
    RListBox::ApplyLayoutElement(element);
    RSubItemIterator it(&element, "item");
    while (it.Next()) {
        RXmlElement& child = *it.GetCurrent();
        int32_t icon = -1;
        if (child.FindAttribute("icon")) {
            const RString name = child.GetAttributeText("icon");
            // An "icon" attribute that is empty or names no known icon gives icon 0; only a
            // missing attribute gives -1, no icon.
            icon = name.IsEmpty() ? 0 : std::max(0, FindStdIconByName(name));
        }
        const RAttributeNode* id = child.FindAttribute("id");
        RMenuItem* item = AddItem(new RMenuItem(MakeLayoutItemContent(child.GetAttributeText("text"), icon),
                                                id ? id->GetValue().GetInt32() : 0));
        if (child.FindSubItem("item")) {
            // Made from this menu, so nested menus take over settings such as ArrowGap and
            // MeasureEachItem, which the base call above may have affected.
            RPopupMenu* sub = new RPopupMenu(*this);
            item->SubMenu = sub;
            item->OwnsSubMenu = true;
            // The child element serves twice: it described the entry, and now it is the sub-menu's
            // own layout element, so list box properties on it apply to the sub-menu.
            sub->ApplyLayoutElement(child);
        }
    }
}

// ---- Measuring

void RPopupMenu::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    // Besides the size, this sets what painting and hit testing use later: HasSubMenus, RowHeight,
    // ItemHeight, ColumnCount and ColumnWidth. It must run again after items or sub-menus change,
    // which FitToContent does through the minimal size.
    RListBox::GetContentMinimalSize(width, height);
    const int32_t count = GetCount();
    if (count == 0 && !GetItemList())
        return;
    RStyle& style = GetStyles();
    RWin32WindowSystem* service = GetService();
    const RRect area = service ? service->GetWorkAreaForWindow(this) : WorkAreaAt(RPoint{0, 0});
    const int32_t screenWidth = area.GetWidth();
    RMeasuringDrawer measuring(*this);
    RDrawer& drawer = measuring.Get();

    HasSubMenus = false;
    for (int32_t i = 0; i < count && !HasSubMenus; ++i)
        HasSubMenus = GetMenuItem(i)->SubMenu != nullptr;
    // Room beside the text in each row. One entry with a sub-menu reserves the arrow column for
    // the whole menu: a gap of 12 and an arrow 8 wide make 20 pixels.
    int32_t extra = HasSubMenus ? ArrowGap + style.GetIcon(kArrowIcon).GetWidth() : 0;
    if (ItemCheckBoxes)
        extra += CheckBoxSize + 2 * CheckBoxGap;

    // Sets the base's RowHeight, which the code below takes as the lower limit of the row height.
    MeasureRows();
    int32_t rowHeight = RowHeight;
    const int32_t defaultHeight =
        style.ScaleY(style.GetMetric(int32_t(RStyleMetric::DefaultListBoxItemHeight)));
    int32_t resultWidth = 0, resultHeight = 0;
    if (MeasureEachItem) {
        // One column with the height of the tallest item for each row. Nothing here wraps or
        // limits the result to the work area.
        int32_t widest = extra + 1;
        for (int32_t i = 0; i < count; ++i) {
            RContentRef content = GetMenuItem(i)->GetContent();
            if (!content)
                continue;
            int32_t w = 0, h = 0;
            Shown(content).GetSize(content, drawer, w, h);
            rowHeight = std::max(rowHeight, h);
            widest = std::max(widest, SaturatedAdd(w, extra));
        }
        ItemHeight = 0;
        ColumnCount = 1;
        RowHeight = rowHeight;
        resultWidth = widest;
        resultHeight = SaturatedMultiply(count, rowHeight);
    } else {
        // First pass: natural widths, stopping at the first item wider than the work area.
        int32_t widest = extra + 1, tallest = 0;
        bool tooWide = false;
        for (int32_t i = 0; i < count && !tooWide; ++i) {
            RContentRef content = GetMenuItem(i)->GetContent();
            if (!content)
                continue;
            const int32_t w = SaturatedAdd(Shown(content).GetWidth(content, drawer, RowHeight - 2), extra);
            widest = std::max(widest, w);
            tooWide = w > screenWidth;
        }
        // An overlong item would dictate the width, so the widths start afresh and come from the
        // wrapped layout of the second pass.
        if (tooWide) {
            widest = 1;
            tallest = 1;
        }
        // Second pass: each item is laid out in at most the work area's width less the extra room.
        // This gives the row height, and laidOut is the width really used.
        for (int32_t i = 0; i < count; ++i) {
            RContentRef content = GetMenuItem(i)->GetContent();
            if (!content)
                continue;
            int32_t laidOut = 0;
            const int32_t h = Shown(content).GetHeightForWidth(
                content, drawer, SaturatedSubtract(screenWidth, extra), &laidOut);
            tallest = std::max(tallest, h);
            widest = std::max(widest, SaturatedAdd(laidOut, extra));
        }
        rowHeight = std::max({defaultHeight, SaturatedAdd(tallest, 2), RowHeight});
        ItemHeight = rowHeight;
        RowHeight = rowHeight;
        const int32_t columnWidth = SaturatedAdd(widest, 4);
        // At least 1, so that a row taller than the work area cannot cause a division by zero
        // below.
        const int32_t rowsThatFit = std::max(1, area.GetHeight() / rowHeight);
        // Rounds up. With 60 items and room for 52 rows, (59 + 52) / 52 gives 2 columns.
        const int32_t needed = (count - 1 + rowsThatFit) / rowsThatFit;
        // Starts from the present ColumnCount, so a layout's own number or that of an earlier
        // measurement is kept as the minimum.
        int32_t columns = std::max(ColumnCount, needed);
        // Limited to the columns that fit side by side, but at least one. Where this cuts the
        // number, the rows may be taller together than the work area and the menu scrolls.
        columns = std::max(1, std::min(columns, screenWidth / columnWidth));
        ColumnCount = columns;
        ColumnWidth = columnWidth;
        // Rounds the rows up: 61 items in 2 columns need 31 rows.
        resultHeight = SaturatedMultiply(rowHeight, (count + columns - 1) / columns);
        resultWidth = SaturatedMultiply(columnWidth, columns);
    }
    width = std::max(width, resultWidth);
    height = std::max(height, resultHeight);
}

// ---- Showing and placing

void RPopupMenu::MoveTo(RPoint point)
{
    // Stored even without a window service, because sub-menus are placed from Position.
    Position = point;
    if (RWin32WindowSystem* service = GetService())
        service->SetPosition(this, point);
}

void RPopupMenu::PlaceAtMouse()
{
    RWin32WindowSystem* service = GetService();
    const RPoint mouse = service ? service->GetCursorPos() : RPoint{0, 0};
    // Fitted and moved twice: measuring uses the work area of the window's present place, which
    // may change with the first move. The second round fits the menu to the screen it now stands
    // on.
    FitToContent();
    MoveToScreenPoint(mouse);
    FitToContent();
    MoveToScreenPoint(mouse);
    if (!service)
        Position = mouse;
    // Clears Owner and ParentMenu too, so an owner set before ShowModal or ShowModeless is lost;
    // it has to be set afterwards.
    ResetMenuState();
}

void RPopupMenu::SetDropDown(bool dropDown)
{
    if (auto* service = dynamic_cast<RWin32WindowSystemX11*>(GetService()))
        service->SetDropDown(this, dropDown);
}

void RPopupMenu::FitToContent()
{
    ComputeMinimalSize();
    SetClientSize(0, 0);
}

void RPopupMenu::ResetMenuState()
{
    ChosenItem = nullptr;
    ResultId = ResultValue = -1;
    OpenedSubMenu = nullptr;
    ParentMenu = nullptr;
    Owner = nullptr;
}

void RPopupMenu::ShowModal(RModalDone done)
{
    PlaceAtMouse();
    // The modal result is ignored and ResultId decides, so an item with the id -1 reports as
    // nothing chosen. The menu must live until the callback has run.
    RListBox::ShowModal([this, done = std::move(done)](int32_t) {
        if (done)
            done(ResultId == -1 ? 2 : 1);
    });
}

void RPopupMenu::ShowModeless()
{
    PlaceAtMouse();
    RListBox::ShowModeless();
}

RPopupMenu* RPopupMenu::GetRootMenu()
{
    RPopupMenu* root = this;
    while (root->ParentMenu)
        root = root->ParentMenu;
    return root;
}

// Searches downwards from this menu, then upwards from its parent. As each menu has at most one
// open sub-menu, that covers the whole chain from any member.
bool RPopupMenu::IsInChain(const RControl* window) const
{
    for (const RPopupMenu* m = this; m; m = m->OpenedSubMenu)
        if (m == window)
            return true;
    for (const RPopupMenu* m = ParentMenu; m; m = m->ParentMenu)
        if (m == window)
            return true;
    return false;
}

// ---- Sub-menus

void RPopupMenu::CloseChainBelow()
{
    RPopupMenu* sub = OpenedSubMenu;
    // Cut before any window closes, so that events raised by the closing no longer find the
    // sub-menus in this chain. For the same reason each sub-menu loses both links before its
    // CloseWindow, with the next one read beforehand.
    OpenedSubMenu = nullptr;
    while (sub) {
        RPopupMenu* next = sub->OpenedSubMenu;
        sub->OpenedSubMenu = nullptr;
        sub->ParentMenu = nullptr;
        sub->CloseWindow();
        sub = next;
    }
}

void RPopupMenu::CloseWithSubMenus()
{
    CloseChainBelow();
    CloseWindow();
}

void RPopupMenu::CloseWindow()
{
    Close();
    // Not open any more: showing the parent menu again would bring a shown sub-window back.
    Set(Open, false);
}

void RPopupMenu::OpenItemSubMenu(int32_t index)
{
    RMenuItem* item = GetMenuItem(index);
    if (!item)
        return;
    // A disabled item passes null, which closes the sub-menu left open by another item.
    OpenSubMenu(item->IsEnabled() ? item->SubMenu : nullptr, index);
}

void RPopupMenu::OpenSubMenu(RPopupMenu* subMenu, int32_t index)
{
    // Keeps an open sub-menu from closing and showing again while the mouse moves over its item;
    // also ends early when none is open and none is wanted.
    if (subMenu == OpenedSubMenu)
        return;
    CloseChainBelow();
    OpenedSubMenu = subMenu;
    if (!subMenu)
        return;
    // Set before FitToContent, so that the sub-menu is measured in the style it will show in.
    subMenu->Style = Window ? Window->Style : Style;
    subMenu->FitToContent();
    // Level with the item's row (its cell in a menu of several columns), left edge on the
    // menu's right edge as it shows, collapsed or not.
    int32_t rowTop = 0;
    if (index >= 0 && index < GetCount())
        rowTop = GetItemRect(index).top;
    RPoint at{Position.x + GetPaintSize().x, Position.y + rowTop};
    const RRect area = WorkAreaAt(at);
    const RPoint size = subMenu->GetPaintSize();
    // Pulled back inside the work area. With the right edge at 1919 and a width of 200, a left
    // edge of 1800 becomes 1720, covering 1720 to 1919. The left and top limits come last, so a
    // menu larger than the area keeps its top-left corner visible.
    if (at.x + size.x - 1 > area.right)
        at.x = area.right - size.x + 1;
    at.x = std::max(at.x, area.left);
    if (at.y + size.y - 1 > area.bottom)
        at.y = area.bottom - size.y + 1;
    at.y = std::max(at.y, area.top);
    subMenu->MoveTo(at);
    subMenu->ChosenItem = nullptr;
    subMenu->OpenedSubMenu = nullptr;
    // Linked before Show and ActivateWindow, whose activation changes would otherwise look like a
    // loss to a window outside the chain.
    subMenu->ParentMenu = this;
    subMenu->Owner = nullptr;
    // A result left from an earlier showing would switch off the deactivation handling, which acts
    // only while this is 0.
    subMenu->ModalResult = 0;
    subMenu->Show();
    // The keyboard stays with the opener; the Right key is what moves it into the sub-menu.
    ActivateWindow();
    // Activating raises the opener; a sub-menu pulled back over it goes on top again.
    subMenu->RaiseWindow();
}

void RPopupMenu::OnCurrentChanged(const RControlPayload&)
{
    const int32_t index = GetCurrent();
    RMenuItem* item = GetMenuItem(index);
    if (!item)
        return;
    OpenSubMenu(item->IsEnabled() ? item->SubMenu : nullptr, index);
}

void RPopupMenu::ExecuteCurrent()
{
    RMenuItem* item = GetMenuItem(GetCurrent());
    if (!item)
        return;
    // An item with a sub-menu is never chosen itself: executing it opens the sub-menu, and neither
    // its id nor its click event is reported.
    if (item->SubMenu) {
        OpenSubMenu(item->IsEnabled() ? item->SubMenu : nullptr, GetCurrent());
        return;
    }
    if (!item->IsEnabled())
        return;
    // The result goes to the root, where ShowModal's callback and an owner read it, however deep
    // the item sits. It is stored before CloseMenu, since closing may run that callback.
    RPopupMenu* root = GetRootMenu();
    root->ChosenItem = item;
    RMenuItemPayload payload;
    payload.item = item;
    item->OnClick.PostPending(&GetGlobalEventSender(), payload);
    root->ResultId = item->Id;
    root->ResultValue = item->Value;
    root->CloseMenu(kMenuChosen);
}

// Needs a non-null Owner. The event carries the menu's address in "other" and the result in "key".
void RPopupMenu::ReportToOwner(int32_t result)
{
    RControlEvent event;
    event.control = this;
    event.type = kMenuClosed;
    event.other = reinterpret_cast<intptr_t>(this);
    event.key = result;
    Owner->DispatchEvent(event);
}

void RPopupMenu::CloseMenu(int32_t result)
{
    CloseChainBelow();
    // With an owner the menu's own window stays open here; the sub-menus are already closed, and
    // the owner closes the rest.
    if (Owner) {
        ReportToOwner(result);
        return;
    }
    if (Has(HasNativeWindow))
        EndModal(result);
}

void RPopupMenu::OnDeactivated(RControl* activated)
{
    // Activation moving within the chain is normal, for instance from a sub-menu back to its
    // opener. A null argument skips this test and counts as leaving the chain.
    if (activated && IsInChain(activated))
        return;
    RPopupMenu* root = GetRootMenu();
    // An owner's chain stays open: the owner hears of it and decides (the menu bar closes it).
    if (root->Owner) {
        root->ReportToOwner(kMenuDismissed);
        return;
    }
    root->ResultId = root->ResultValue = -1;
    root->CloseMenu(kMenuCancelled);
}

void RPopupMenu::TakePopupGrab()
{
    if (!dynamic_cast<RWin32WindowSystemX11*>(GetService()))
        return;
    if (RWin32WindowData* data = RWin32WindowSystemX11::FindData(this); data && data->window)
        RPlatform::SetNativePopupGrab(data->window);
}

void RPopupMenu::RaiseWindow()
{
    if (!dynamic_cast<RWin32WindowSystemX11*>(GetService()))
        return;
    if (RWin32WindowData* data = RWin32WindowSystemX11::FindData(this); data && data->window)
        RPlatform::RaiseNativeWindow(data->window);
}

bool RPopupMenu::ChainHolds(RPoint screen) const
{
    // Hidden menus do not count, and right and bottom edges are exclusive: a menu at 100 with a
    // width of 50 holds 100 to 149.
    auto holds = [&](const RPopupMenu* menu) {
        return menu->Has(Visible) && screen.x >= menu->Position.x && screen.y >= menu->Position.y &&
               screen.x < menu->Position.x + menu->Size.x && screen.y < menu->Position.y + menu->Size.y;
    };
    for (const RPopupMenu* m = this; m; m = m->OpenedSubMenu)
        if (holds(m))
            return true;
    for (const RPopupMenu* m = ParentMenu; m; m = m->ParentMenu)
        if (holds(m))
            return true;
    return false;
}

void RPopupMenu::OnDeactivationCheck(const RControlPayload&)
{
    // The window that took the activation is known once its own activation arrived.
    if (!Has(Visible) || ModalResult != 0)
        return;
    RWin32WindowSystem* service = GetService();
    // If no control of the program is in the foreground, neither test below applies and the chain
    // stays open.
    RControl* active = service ? service->GetForegroundControl() : nullptr;
    if (active && IsInChain(active))
        return;
    if (active && active != this)
        OnDeactivated(active);
}

// ---- Input

void RPopupMenu::ItemClicked(const RControlEvent& event, int32_t index)
{
    // Read before the base call, which may make this index the current one.
    const bool wasCurrent = index == GetCurrent();
    RListBox::ItemClicked(event, index);
    // Hovering the item that already is current changes nothing, so no change event opens its
    // sub-menu: it opens here (a sub-menu starts with its first item current).
    if (event.type == kMouseMove && wasCurrent)
        OpenItemSubMenu(index);
    if (event.type == kLeftRelease)
        ExecuteCurrent();
}

int32_t RPopupMenu::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kKeyDown:
            switch (event.key) {
                case kEnter:
                case kSpace:
                    ExecuteCurrent();
                    return 1;
                case kEscape:
                    ResultId = ResultValue = -1;
                    // Cleared on the root as well, because only the root's result is read after
                    // the chain closes.
                    GetRootMenu()->ResultId = GetRootMenu()->ResultValue = -1;
                    GetRootMenu()->CloseMenu(kMenuCancelled);
                    return 1;
                case kLeft:
                    if (RPopupMenu* parent = ParentMenu) {
                        // Activated while the links still stand, so this menu's loss of activation
                        // is seen as a move inside the chain. The links are then cut before this
                        // window closes.
                        parent->ActivateWindow();
                        parent->OpenedSubMenu = nullptr;
                        ParentMenu = nullptr;
                        CloseChainBelow();
                        CloseWindow();
                    } else if (Owner) {
                        Owner->HandleEvent(event);
                    }
                    return 1;
                case kRight: {
                    RMenuItem* item = GetMenuItem(GetCurrent());
                    if (item && item->SubMenu) {
                        OpenItemSubMenu(GetCurrent());
                        // Null for a disabled item, whose sub-menu does not open.
                        if (OpenedSubMenu)
                            OpenedSubMenu->ActivateWindow();
                    } else if (Owner) {
                        Owner->HandleEvent(event);
                    }
                    return 1;
                }
                default:
                    break;
            }
            break;
        case kKeyUp:
            // The key-down was used here, so its release is kept from the list box as well.
            if (event.key == kEnter || event.key == kEscape || event.key == kSpace || event.key == kLeft ||
                event.key == kRight)
                return 1;
            break;
        case kLeftPress:
        case kRightPress:
        case kMiddlePress:
        case kLeftDoubleClick:
        case kRightDoubleClick:
        case kMiddleDoubleClick:
            // Only the popup grab brings a press outside the window: it landed outside every
            // window of ours.
            if (!ChainHolds(RPoint{Position.x + event.x, Position.y + event.y})) {
                OnDeactivated(nullptr);
                return 1;
            }
            break;
        case kActivationChanged:
            if (event.gained && !ParentMenu && Has(Visible))
                TakePopupGrab();
            // Taking the activation raised this menu; the sub-menus it opened stay on top of it
            // (one pulled back into the work area lies over it).
            if (event.gained)
                for (RPopupMenu* sub = OpenedSubMenu; sub; sub = sub->OpenedSubMenu)
                    sub->RaiseWindow();
            if (!event.gained) {
                // While a button is held the pointer is still at work (a press that moves on
                // into the chain); the chain closes on a later change.
                const bool buttonHeld = (GetMouseKeyState() & (kKeyLeftButton | kKeyMiddleButton | kKeyRightButton)) != 0;
                if (ModalResult == 0 && Has(CloseOnDeactivate) && Has(Visible) && !buttonHeld) {
                    RControl* activated = reinterpret_cast<RControl*>(event.other);
                    // The system may not name the window that took over. The check is then posted,
                    // to look at the foreground window once the activation has settled.
                    if (activated) {
                        OnDeactivated(activated);
                    } else {
                        RControlPayload payload;
                        payload.control = this;
                        deactivationCheck.PostPending(&GetGlobalEventSender(), payload);
                    }
                }
                return 1;
            }
            break;
        case kLeftRelease: {
            // The base handles the release first, ending its own mouse tracking; the item is
            // executed only if the release lies on the current row, so letting go elsewhere
            // chooses nothing here.
            RListBox::HandleEvent(event);
            const RPoint point = ToControl(event);
            const int32_t index = InClient(point) ? ItemAtPoint(point) : -1;
            if (index >= 0 && index == GetCurrent())
                ItemClicked(event, index);
            return 1;
        }
        default:
            break;
    }
    return RListBox::HandleEvent(event);
}

int32_t RPopupMenu::GetCursor(RPoint point, const void**)
{
    const int32_t count = GetCount();
    if (count == 0 || RowHeight <= 0 || ColumnWidth <= 0)
        return kForbiddenCursor;
    const int32_t columns = std::max(1, ColumnCount);
    // Clamped, so pixels left over beside the last column count as part of it.
    const int32_t column = std::clamp((point.x - ClientRect.left) / ColumnWidth, 0, columns - 1);
    const int32_t row = (point.y - ClientRect.top + GetScrollPosition()) / RowHeight;
    // Items fill row by row: in 3 columns, column 1 of row 2 is item 1 + 3 * 2 = 7. A cell past
    // the last item shows the forbidden cursor.
    const int32_t index = column + columns * row;
    return index >= 0 && index < count ? kHandCursor : kForbiddenCursor;
}

// ---- Painting

void RPopupMenu::PaintItemContent(RDrawer& drawer, const RContentRef& content, const RRect& rect,
                                  uint8_t paintState, int32_t index)
{
    RRect inner = rect;
    if (HasSubMenus) {
        RAlphaMask& arrow = GetStyles().GetIcon(kArrowIcon);
        const int32_t iconWidth = arrow.GetWidth();
        const RMenuItem* item = GetMenuItem(index);
        if (item && item->SubMenu && iconWidth > 0) {
            RColor colour;
            drawer.GetStyleColor(colour, int32_t(RStyleColor::Shape));
            // The arrow ends ArrowGap pixels before the right edge. With the edge at 199, a gap of
            // 12 and a width of 8, it covers 180 to 187.
            const int32_t left = rect.right - ArrowGap - iconWidth + 1;
            const RRect box{left, rect.top, left + iconWidth - 1, rect.bottom};
            drawer.DrawAlphaMaskFitted(box, arrow, RRect{0, 0, iconWidth - 1, arrow.GetHeight() - 1}, 0,
                                       colour, DrawingMode::AlphaBlend);
        }
        // Taken off rows without an arrow too, matching the width reserved in measuring, so that
        // content never runs into the arrow column.
        inner.right -= ArrowGap + iconWidth;
    }
    RListBox::PaintItemContent(drawer, content, inner, paintState, index);
}
