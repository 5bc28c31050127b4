#pragma once

// RTabSet: a row of tabs, one of them selected. Each tab shows a caption (any control content).
// The user selects by clicking, with Left and Right, or from a menu of all tabs; each selection
// the user makes posts OnChange (the control's change event). The set either squeezes all tabs
// into its width (fit all, the layout default) or lays them out at their natural widths and
// scrolls them with two repeating arrow buttons at its ends. The selected tab is painted last,
// over its neighbours.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/window/RControl.h"

class RPopupMenu;
class RRepeaterButton;

struct RTab {
    RContentRef caption;
    int32_t tabWidth = 0;  // the caption's measured width
};

class RTabSet : public RControl {
public:
    RTabSet(RControl* parent, const RString& name, bool fitAllButtons);
    ~RTabSet() override;

    // The control's properties, "fitallbuttons", then one tab per "item" of the "items" child.
    void ApplyLayoutElement(RXmlElement& element) override;
    // The captions' widths stored in the tabs; the sum (fit all) or the widest tab (scrolling).
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return fitAllButtons ? 0 : 3; }
    void Layout() override;
    void PaintContent() override;
    void Actualise() override;
    void CollectHelp(RXmlElement& element) override;
    // Reports every event as not handled, so no shortcut lookup runs for the set.
    int32_t PreviewEvent(RControl* child, RControlEvent& event) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // The base keys and "selected".
    bool SaveWindowState(RXmlElement& element) override;
    // "selected" clamped into the tabs, selected without OnChange.
    void RestoreWindowState(RXmlElement& element) override;

    virtual void PaintTabContent(RDrawer& drawer, int32_t index, const RRect& rect, uint8_t paintState);
    virtual void ShowTabMenu();

    void AddTab(const RContentRef& caption);
    int32_t GetTabCount() const { return int32_t(tabs.size()); }
    RTab& GetTab(int32_t index) { return tabs[size_t(index)]; }
    RRect GetTabRect(int32_t index) const;
    // The first tab whose rectangle holds the point (edges included), or -1.
    int32_t TabAtPoint(RPoint point) const;
    void ScrollToTab(int32_t index);
    void UpdateScrollButtons();
    // Selects a tab (clamped); with dovi OnChange is posted.
    void Select(int32_t index, bool dovi);
    // The selected index clamped into the tabs.
    int32_t GetSelected() const;
    void ScrollLeft();
    void ScrollRight();

    bool IsFitAll() const { return fitAllButtons; }
    int32_t GetScrollOffset() const { return scrollOffset; }
    int32_t GetHotTab() const { return hotTab; }
    RPopupMenu* GetTabMenu() const { return tabMenu.get(); }
    RRepeaterButton* GetLeftButton() const { return leftButton; }
    RRepeaterButton* GetRightButton() const { return rightButton; }

private:
    int32_t Lm() const;
    int32_t Rm() const;
    int32_t Om() const;
    void PostChange();
    void OnLeftClick(const RControlPayload& payload);
    void OnRightClick(const RControlPayload& payload);
    void OnTabMenuClosed(const RControlPayload& payload);

    std::vector<RTab> tabs;
    int32_t selected = 0;
    int32_t hotTab = -1;
    int32_t scrollOffset = 0;
    int32_t actualiseDepth = 0;
    RRepeaterButton* leftButton = nullptr;
    RRepeaterButton* rightButton = nullptr;
    std::unique_ptr<RPopupMenu> tabMenu;
    bool fitAllButtons = true;
};
