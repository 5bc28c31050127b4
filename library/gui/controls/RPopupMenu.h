#pragma once

// RPopupMenu: the framework's popup menu: a list box in a top-level popup window of its own
// whose items are RMenuItem entries (text, icon, command number, click event, optional
// sub-menu). It measures itself into several columns when the list is taller than the work
// area, selects on mouse move, skips disabled items, opens the sub-menu of the current item at
// its right edge (kept inside the work area), and closes the whole chain of open sub-menus when
// an item is chosen (result 1), on Escape or when a window outside the chain becomes active
// (result 2). Only the root menu of a chain carries the chosen item and its command number.
// A menu with an owner (the menu bar) reports its closing to the owner (event kMenuClosed)
// instead of closing itself, and hands the Left and Right keys it does not use to the owner; when
// its chain loses the activation to another window, or a press lands outside every window of
// ours, it reports that too (result kMenuDismissed) and the owner decides. The head of an open
// chain holds the X11 popup grab, through which such presses reach it.
// Threads: the user-interface thread; the chosen item's click event is posted, so its handler
// runs after the chain has closed.

#include <cstdint>

#include "gui/controls/RListView.h"

class RPopupMenu;

struct RMenuItemPayload : REventPayload {
    RControl* control = nullptr;  // null: the menu item reports itself
    class RMenuItem* item = nullptr;
    int32_t value = 0;
};

class RMenuItem : public RListItem {
public:
    // Flag bits of the constructor.
    static constexpr int32_t kChecked = 0x01;
    static constexpr int32_t kDisabled = 0x04;
    static constexpr int32_t kNoCheckBox = 0x20;
    static constexpr int32_t kBold = 0x40;

    // The caption is the menu row markup (BuildMenuItemMarkup): the icon column with standard icon
    // `icon` (-1: none, the column still reserved) and the text, its entities decoded, bold with
    // kBold. New items are unchecked, enabled, with a check box and without a sub-menu unless the
    // flags say otherwise.
    RMenuItem(const RString& text, int32_t icon, int32_t id, int32_t flags = 0);
    // An item showing a content of its owner's (shared, not copied).
    RMenuItem(const RContentRef& content, int32_t id);
    ~RMenuItem() override;
    RMenuItem(const RMenuItem&) = delete;
    // The content's own height: the menu lays its rows out itself, wrapping only items wider
    // than the work area (a menu window starts one pixel wide).
    int32_t GetHeight(RControl& list, int32_t width, bool current) override;
    RMenuItem& operator=(const RMenuItem&) = delete;

    // The standard icon the caption shows (-1: none, or an item of a content of its owner's).
    int32_t Icon = -1;
    // The command number the item reports when chosen, and a value it reports beside it.
    int32_t Id = 0;
    int32_t Value = 0;
    RPopupMenu* SubMenu = nullptr;
    bool OwnsSubMenu = false;
    REvent<RMenuItemPayload> OnClick;
};

class RPopupMenu : public RListBox {
public:
    // The results a menu reports to its owner (kMenuClosed): chosen, cancelled (Escape), or
    // dismissed (the chain lost the activation; the owner decides whether it closes).
    static constexpr int32_t kMenuChosen = 1;
    static constexpr int32_t kMenuCancelled = 2;
    static constexpr int32_t kMenuDismissed = 3;

    // A list box in its own top-level window owned by the parent's window, with an empty owned
    // item list of RMenuItem, element type "menu", select on move and disabled items skipped.
    RPopupMenu(RControl* parent, const RString& name);
    // A sub-menu taking over the source's list and popup settings, with its own empty item list.
    explicit RPopupMenu(RPopupMenu& source);
    ~RPopupMenu() override;

    // Appends an item (owned); returns it.
    RMenuItem* AddItem(RMenuItem* item);
    RMenuItem* GetMenuItem(int32_t index) const;
    // A disabled "<hline>" item; nothing on a menu without items.
    void AddSeparator();

    // The list box's properties, then one RMenuItem per child "item" ("text", "icon", "id"),
    // nested "item" children making sub-menus to any depth.
    void ApplyLayoutElement(RXmlElement& element) override;
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // Placed at the mouse and shown modal; `done` hears 2 when nothing was chosen, else 1 (the
    // menu's ChosenItem and ResultId tell which).
    void ShowModal(RModalDone done = {}) override;
    // Placed at the mouse and shown without a loop; closing stores the result.
    void ShowModeless() override;
    void PaintItemContent(RDrawer& drawer, const RContentRef& content, const RRect& rect, uint8_t paintState,
                          int32_t index) override;
    void ItemClicked(const RControlEvent& event, int32_t index) override;

    void OpenItemSubMenu(int32_t index);
    // Closes the chain below this menu, then opens the sub-menu (none: stops there) beside the
    // row of the index.
    void OpenSubMenu(RPopupMenu* subMenu, int32_t index);
    void ExecuteCurrent();
    // Closes the sub-menus opened from this menu and this menu with the result (1 chosen, 2
    // cancelled).
    void CloseMenu(int32_t result);
    // The chain lost the activation to a window (null: a press outside every window of ours).
    void OnDeactivated(RControl* activated);
    // Closes the window of every sub-menu opened below this one and this menu's own.
    void CloseWithSubMenus();
    // Closes this menu's window and clears its open state.
    void CloseWindow();
    // Moves the window's top-left corner to a screen point.
    void MoveTo(RPoint point);
    void PlaceAtMouse();
    // The minimal size measured again and taken as the window's size.
    void FitToContent();
    // Opened from a button or a menu bar (true) or at the pointer (false, the default): the window
    // system tells the window manager which kind of menu shows. Set it before the menu shows.
    void SetDropDown(bool dropDown);
    // No chosen item, result -1, no open sub-menu, no parent menu, no owner.
    void ResetMenuState();
    RPopupMenu* GetRootMenu();
    // True when the window is a menu of this menu's chain (its open sub-menus and parents).
    bool IsInChain(const RControl* window) const;

    RMenuItem* ChosenItem = nullptr;
    // The chosen item's id and value; -1 and -1 when nothing was chosen or the chain was
    // cancelled or dismissed.
    int32_t ResultId = -1;
    int32_t ResultValue = -1;
    bool HasSubMenus = false;
    RPopupMenu* OpenedSubMenu = nullptr;
    RPopupMenu* ParentMenu = nullptr;
    RControl* Owner = nullptr;
    int32_t ArrowGap = 12;
    bool MeasureEachItem = false;

private:
    void InitMenu();
    void CloseChainBelow();
    void ReportToOwner(int32_t result);
    // The head of a shown chain takes the window system's popup grab (X11).
    void TakePopupGrab();
    // Puts the menu's native window above the others (X11), without the keyboard.
    void RaiseWindow();
    // True when the screen point lies in the window of a menu of this chain.
    bool ChainHolds(RPoint screen) const;
    void OnCurrentChanged(const RControlPayload& payload);
    void OnDeactivationCheck(const RControlPayload& payload);
    RListBoxItemArray* menuItems = nullptr;
    REvent<RControlPayload> deactivationCheck;
};
