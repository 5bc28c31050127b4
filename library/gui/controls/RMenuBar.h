#pragma once

// RMenuBar: a horizontal row of entries, each showing a content. An entry opens its popup menu
// directly below itself or, without a menu, reports a command at once. Once a menu was opened by
// a click the bar is in menu mode: moving over the other entries switches the open menu; Left and
// Right walk the entries, Enter opens the highlighted entry's menu. The highlighted entry is
// painted last, over overlapping neighbours. The bar owns the popups of its entries (made from
// the layout element's nested "item" children) and hears of their closing (kMenuClosed).
// An entry learns of its popup's deletion through the popup's destroy event, so it never keeps a
// pointer to a deleted popup.
// Threads: the user-interface thread; OnMenuCommand and OnItemClick are posted.

#include <cstdint>
#include <vector>

#include "gui/window/RControl.h"

class RPopupMenu;
class RMenuItem;
class RMenuBar;

class RMenuBarItem : public REventReceiver {
public:
    struct RPayload : REventPayload {
        RMenuBarItem* item = nullptr;
    };

    // Takes over the content handle; a given popup is watched for its deletion.
    RMenuBarItem(const RContentRef& content, RPopupMenu* popup, bool ownsPopup, bool opensPopup);
    ~RMenuBarItem() override;
    RMenuBarItem(const RMenuBarItem&) = delete;
    RMenuBarItem& operator=(const RMenuBarItem&) = delete;

    RPopupMenu* GetPopup() const { return popup; }

    RContentRef Content;
    bool OwnsPopup = false;
    bool OpensPopup = false;
    int32_t Width = 0;
    int32_t Height = 0;
    REvent<RPayload> OnItemClick;

private:
    void PopupDestroyed(const RControlPayload& payload);
    RPopupMenu* popup = nullptr;
};

struct RMenuCommandPayload : REventPayload {
    RMenuBar* bar = nullptr;
    RPopupMenu* popup = nullptr;    // null for an entry without menu
    RMenuItem* item = nullptr;      // the chosen menu item
    RMenuBarItem* entry = nullptr;  // the entry itself, for an entry without menu
};

class RMenuBar : public RControl {
public:
    RMenuBar(RControl* parent, const RString& id);
    ~RMenuBar() override;

    // The control's properties, then one entry per child "item"; an item with "item" children
    // of its own gets a popup menu loaded from it.
    void ApplyLayoutElement(RXmlElement& element) override;
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void Layout() override;
    void PaintContent() override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    virtual void PaintItemContent(RDrawer& drawer, int32_t index, const RRect& rect, uint8_t paintState);

    // Appends an entry (owned).
    RMenuBarItem* AddItem(RMenuBarItem* item);
    int32_t GetCount() const { return int32_t(entries.size()); }
    RMenuBarItem* GetItem(int32_t index) const
    {
        return index >= 0 && index < GetCount() ? entries[size_t(index)] : nullptr;
    }
    // Entry rectangles: from left_i over L + R + width_i pixels, the painted one over the whole
    // height.
    int32_t GetItemLeft(int32_t index) const;
    int32_t GetItemRight(int32_t index) const;
    int32_t ItemAtPoint(int32_t x, int32_t y) const;
    void SelectItem(int32_t index);
    void OpenItemMenu(int32_t index);
    void MeasureItems(int32_t availableHeight);

    int32_t GetHighlighted() const { return highlighted; }
    bool InMenuMode() const { return menuMode; }
    bool IsPopupOpen() const { return popupOpen; }

    REvent<RMenuCommandPayload> OnMenuCommand;

private:
    int32_t LeftSize() const;
    int32_t RightSize() const;
    int32_t Overlap() const;
    void CloseOpenPopup();
    void PostCommand(RPopupMenu* popup, RMenuItem* item, RMenuBarItem* entry);

    std::vector<RMenuBarItem*> entries;
    int32_t highlighted = -1;
    bool menuMode = false;
    bool popupOpen = false;
};
