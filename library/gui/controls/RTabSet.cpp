/*
 * Shows a row of tabs, keeps track of the selected one and announces changes through ChangeEvent.
 * Captions are measured in GetContentMinimalSize, which stores each tab's width; GetTabRect turns
 * those widths, the style's metrics and the scroll offset into rectangles used for painting, hit
 * testing and scrolling. In fit-all mode spare width is spread over the tabs, otherwise the row
 * keeps its natural widths and scrolls with two arrow buttons. Clicks, arrow keys, the tab menu
 * and restored state all select through Select, which scrolls the tab into view and relays out the
 * window.
 */
#include "gui/controls/RTabSet.h"

#include <algorithm>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RSaturated.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

constexpr int32_t kLeftKey = 37, kRightKey = 39;
constexpr int32_t kHandCursor = 4;

// Removes the const of a read handle so that the content's measuring and painting methods can be
// called without going through Write. The handle must not be empty; the callers test the caption
// first.
RControlContent& Shown(const RContentRef& handle)
{
    return const_cast<RControlContent&>(*handle);
}

// All four edges are inclusive, matching the rectangles GetTabRect returns.
bool Inside(const RRect& rect, RPoint point)
{
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

RContentRef IconContent(const char* name)
{
    RContentRef content;
    // A negative lookup result is raised to 0, so an unknown name still gives a valid icon number.
    content.Write().SetIcon(std::max(0, FindStdIconByName(RTextRef(name))));
    return content;
}

}  // namespace

RTabSet::RTabSet(RControl* parent, const RString& name, bool fitAll)
    : RControl(parent, name), fitAllButtons(fitAll)
{
    ControlType = int32_t(RStyleElementType::TabSet);
    LayoutRatio.y = 0;
    Set(TabStop, true);
    leftButton = new RRepeaterButton(this, RString("Left"), IconContent("lefttriangle"));
    rightButton = new RRepeaterButton(this, RString("Right"), IconContent("righttriangle"));
    for (RRepeaterButton* button : {leftButton, rightButton}) {
        button->Set(UseParentHelp, true);
        // Keyboard focus stops at the tab set itself and not at its two scroll buttons.
        button->Set(TabStop, false);
        button->ComputeMinimalSize();
    }
    (new RSideLayout(this, 0))->AddItem(leftButton);
    (new RSideLayout(this, 1))->AddItem(rightButton);
    leftButton->clickEvent.Connect(this, &RTabSet::OnLeftClick);
    rightButton->clickEvent.Connect(this, &RTabSet::OnRightClick);
}

RTabSet::~RTabSet() = default;

void RTabSet::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    if (const RAttributeNode* node = element.FindAttribute("fitallbuttons"))
        fitAllButtons = node->GetValue().GetBool();
    RXmlElement* items = element.GetOrAddSubItem("items");
    RSubItemIterator it(items, "item");
    while (it.Next()) {
        RContentRef caption;
        caption.Write().Load(*it.GetCurrent());
        AddTab(caption);
    }
}

// The width starts at 0 and gets its real value in GetContentMinimalSize, so tab rectangles are
// meaningful after the next measuring.
void RTabSet::AddTab(const RContentRef& caption)
{
    tabs.push_back(RTab{caption, 0});
}

int32_t RTabSet::Lm() const
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::TabSetLeftSize));
}

int32_t RTabSet::Rm() const
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::TabSetRightSize));
}

int32_t RTabSet::Om() const
{
    return GetStyles().GetMetric(int32_t(RStyleMetric::TabSetOverlapSize));
}

// Limits the stored index to the existing tabs. With no tabs it still returns 0, so code that
// indexes the list has to test for an empty one first.
int32_t RTabSet::GetSelected() const
{
    return tabs.empty() ? 0 : std::clamp(selected, 0, GetTabCount() - 1);
}

// ---- Geometry

RRect RTabSet::GetTabRect(int32_t index) const
{
    const RRect& c = ClientRect;
    const int32_t n = GetTabCount();
    if (n == 0 || c.IsEmpty() || index < 0 || index >= n)
        return c;
    // e is the fixed width around a caption and f is the distance it adds from one tab to the next
    // after the overlap. With side sizes of 10 and an overlap of 5, e is 20 and f is 15.
    const int32_t e = Lm() + Rm(), f = e - Om();
    RRect rect{0, c.top, 0, c.bottom};
    if (!fitAllButtons) {
        // With those metrics, no scrolling and captions of 40 and 60, the first tab covers 0 to 59
        // and the second 55 to 134, sharing 5 pixels.
        int32_t left = c.left - scrollOffset;
        for (int32_t k = 0; k < index; ++k)
            left += f + tabs[size_t(k)].tabWidth;
        rect.left = left;
        rect.right = left + e + tabs[size_t(index)].tabWidth - 1;
        return rect;
    }
    // What remains after the captions and fixed parts is spread over the tabs. It is negative when
    // they need more room than there is, and the shares then shrink the tabs.
    int32_t x = c.right - c.left;
    for (const RTab& tab : tabs)
        x -= f + tab.tabWidth;
    int32_t left = c.left + f * index;
    int32_t share = 0;
    for (int32_t k = 0; k <= index; ++k) {
        // Dividing the rest by the number of tabs still to serve loses no pixel to rounding: 10
        // over 3 tabs gives 3, 3 and 4. Each share depends on the earlier ones, so the loop has to
        // start at tab 0 for any index.
        share = x / (n - k);
        x -= share;
        if (k < index)
            left += share + tabs[size_t(k)].tabWidth;
    }
    rect.left = left;
    rect.right = left + e + share + tabs[size_t(index)].tabWidth;
    return rect;
}

int32_t RTabSet::TabAtPoint(RPoint point) const
{
    if (tabs.empty() || ClientRect.IsEmpty())
        return -1;
    // Neighbouring tabs overlap, and a point in the shared strip belongs to the tab with the lower
    // index.
    for (int32_t i = 0; i < GetTabCount(); ++i)
        if (Inside(GetTabRect(i), point))
            return i;
    return -1;
}

// Changes the offset just as far as needed to show the tab, and repaints and updates the buttons
// when it moved. Fit-all mode has no scrolling.
void RTabSet::ScrollToTab(int32_t index)
{
    if (fitAllButtons)
        return;
    if (GetTabCount() <= 1) {
        scrollOffset = 0;
        return;
    }
    const int32_t before = scrollOffset;
    const RRect& c = ClientRect;
    const RRect last = GetTabRect(GetTabCount() - 1);
    // Pulls the row back when there is a gap after the last tab, for example after the control
    // became wider.
    if (last.right < c.right)
        scrollOffset += last.right - c.right;
    // Read after the correction above, because the rectangle depends on the scroll offset.
    const RRect tab = GetTabRect(std::clamp(index, 0, GetTabCount() - 1));
    if (tab.left < c.left)
        scrollOffset += tab.left - c.left;
    else if (tab.right > c.right)
        scrollOffset += tab.GetWidth() < c.GetWidth() ? tab.right - c.right : tab.left - c.left;
    // When all tabs fit, closing the gap would push the offset below zero; the row then stays at
    // its start.
    scrollOffset = std::max(scrollOffset, 0);
    if (scrollOffset != before) {
        Invalidate();
        UpdateScrollButtons();
    }
}

void RTabSet::UpdateScrollButtons()
{
    if (fitAllButtons || tabs.empty()) {
        leftButton->SetVisible(false);
        rightButton->SetVisible(false);
        return;
    }
    leftButton->SetVisible(true);
    rightButton->SetVisible(true);
    const RRect& c = ClientRect;
    // The probes lie a side size inside the client area, so a tab showing no more than a sliver of
    // its edge does not count as visible. Each button is enabled while its probe finds a tab that
    // is not the outermost on that side; a probe that finds none disables it.
    const int32_t first = TabAtPoint(RPoint{c.left + Rm(), c.top});
    const int32_t last = TabAtPoint(RPoint{c.right - Lm(), c.bottom});
    leftButton->SetEnabled(first > 0);
    rightButton->SetEnabled(last >= 0 && last < GetTabCount() - 1);
}

void RTabSet::ScrollLeft()
{
    if (scrollOffset <= 0)
        return;
    const int32_t at = TabAtPoint(RPoint{ClientRect.left, ClientRect.top});
    // Goes to the tab before the one at the left edge. When tab 0 itself is cut off there, the
    // result is 0 again, which brings it fully into view.
    ScrollToTab(at < 0 ? 0 : std::max(at, 1) - 1);
}

void RTabSet::ScrollRight()
{
    const int32_t at = TabAtPoint(RPoint{ClientRect.right, ClientRect.bottom});
    ScrollToTab(at < 0 ? 0 : std::min(at + 1, GetTabCount() - 1));
}

void RTabSet::OnLeftClick(const RControlPayload&)
{
    ScrollLeft();
}

void RTabSet::OnRightClick(const RControlPayload&)
{
    ScrollRight();
}

// ---- Measuring and layout

void RTabSet::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    UpdateScrollButtons();
    RMeasuringDrawer measuring(*this);
    RDrawer& drawer = measuring.Get();
    const int32_t given = height;
    int32_t tallest = given, sum = 0, widest = 0;
    for (RTab& tab : tabs) {
        int32_t w = 0, h = 0;
        if (tab.caption)
            Shown(tab.caption).GetSize(tab.caption, drawer, w, h);
        tab.tabWidth = w;
        int32_t sizeWidth = w;
        // A text caption that needs less than the current height may be narrower when laid out in
        // the given height. That smaller width counts for the minimum, while tabWidth keeps the
        // natural one.
        if (h < tallest && tab.caption && (tab.caption->flags & RControlContent::kText)) {
            int32_t laidOut = 0;
            Shown(tab.caption).GetHeightForWidth(tab.caption, drawer, given, &laidOut);
            if (laidOut > 0 && laidOut < w) {
                sizeWidth = laidOut;
                h = given;
            }
        }
        tallest = std::max(tallest, h);
        sum = SaturatedAdd(sum, sizeWidth);
        widest = std::max(widest, sizeWidth);
    }
    const int32_t n = GetTabCount();
    const int32_t e = Lm() + Rm();
    height = n == 0 ? 0 : tallest;
    if (n == 0)
        width = 0;
    else
        width = fitAllButtons ? SaturatedSubtract(SaturatedAdd(sum, SaturatedMultiply(n, e)),
                                                  SaturatedMultiply(n - 1, Om()))
                              : SaturatedAdd(widest, e);
}

void RTabSet::Layout()
{
    // The buttons show or hide before the layout gives the tab row what they leave.
    UpdateScrollButtons();
    RControl::Layout();
    Actualise();
    // Repeated because Actualise returns at once when it is already running, and the buttons must
    // still match the new client area.
    UpdateScrollButtons();
}

// Brings the selected tab into view and updates the buttons. The depth counter stops a nested
// call, and since every exception is caught here, it is brought back down even after a failure.
void RTabSet::Actualise()
{
    if (actualiseDepth > 0)
        return;
    ++actualiseDepth;
    try {
        ScrollToTab(GetSelected());
        UpdateScrollButtons();
    } catch (const RException&) {
    } catch (...) {
        ReportSystemException("RTabSet::Actualise");
    }
    --actualiseDepth;
}

// The dovi flag decides whether the change is announced. Selecting the stored index again, or
// anything while there are no tabs, has no effect.
void RTabSet::Select(int32_t value, bool dovi)
{
    if (tabs.empty() || value == selected)
        return;
    selected = std::clamp(value, 0, GetTabCount() - 1);
    Actualise();
    // An auto-sizing window computes its minimal size anew before the relayout below uses it. The
    // announcement comes last, when the new layout is in place.
    if (Window && Window->Has(AutoSize))
        Window->ComputeMinimalSize();
    Invalidate();
    if (Window && Window->Has(HasNativeWindow))
        Window->RelayoutWindow();
    if (dovi)
        PostChange();
}

void RTabSet::PostChange()
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

// ---- Painting

void RTabSet::PaintTabContent(RDrawer& drawer, int32_t index, const RRect& rect, uint8_t paintState)
{
    const RContentRef& caption = tabs[size_t(index)].caption;
    if (!caption || rect.IsEmpty())
        return;
    // The drawer is shared by all tabs, so the paint state is put back for whatever is drawn next.
    PaintState saved{};
    drawer.GetPaintState(saved);
    drawer.SetPaintState(PaintState(paintState));
    Shown(caption).Paint(caption, drawer, rect, nullptr, 255);
    drawer.SetPaintState(saved);
}

void RTabSet::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || tabs.empty())
        return;
    RRect saved;
    drawer->GetClipRect(saved);
    const bool styled = ControlType == int32_t(RStyleElementType::TabSet);
    const int32_t chosen = GetSelected();
    const RPoint size = GetPaintSize();
    if (!styled) {
        RColor shape;
        drawer->GetStyleColor(shape, int32_t(RStyleColor::Shape));
        RColor veil = shape;
        // The veil has about 30/256 of the shape colour's alpha: 255 becomes 30. The chosen tab's
        // column is then filled with the full colour, so it stands out from the faint rest.
        veil.alpha = uint8_t((shape.alpha * 30 + 30) / 256);
        RRect all = saved;
        drawer->FillRectangle(all, veil, DrawingMode::AlphaBlend);
        const RRect tab = GetTabRect(chosen);
        RRect column = RRect{tab.left, 0, tab.right, size.y - 1}.Intersected(saved);
        if (!column.IsEmpty())
            drawer->FillRectangle(column, shape, DrawingMode::AlphaBlend);
    }
    auto paint = [&](int32_t i) {
        const RRect tab = GetTabRect(i);
        // Clipping to the client area and to the incoming clip cuts off tabs that are partly
        // scrolled away, while the style still receives the full rectangle and does not squeeze
        // the shape.
        RRect background{std::max(tab.left, ClientRect.left), 0, std::min(tab.right, ClientRect.right),
                         size.y - 1};
        background = background.Intersected(saved);
        if (background.IsEmpty())
            return;
        drawer->SetClipRect(background);
        if (styled)
            GetStyles().PaintTab(*this, *drawer, RRect{tab.left, 0, tab.right, size.y - 1}, i == chosen);
        // The control's own highlight is removed first, so hovering marks the tab under the
        // pointer and not the whole row.
        uint8_t state = GetPaintState() & uint8_t(~PaintStateHighlighted);
        if (i == hotTab)
            state |= PaintStateHighlighted;
        // Without tab styling the chosen caption lies on the filled column, so colours are
        // inverted while it is painted. The flag belongs to the whole control and returns to its
        // previous value afterwards.
        const bool invert = !styled && i == chosen;
        const bool wasInverted = Has(InvertColors);
        if (invert)
            Set(InvertColors, true);
        PaintTabContent(*drawer, i, RRect{tab.left + Lm(), tab.top, tab.right - Rm(), tab.bottom}, state);
        if (invert)
            Set(InvertColors, wasInverted);
    };
    for (int32_t i = 0; i < GetTabCount(); ++i)
        if (i != chosen)
            paint(i);
    // The chosen tab is painted last so that it covers the strips it shares with its neighbours.
    paint(chosen);
    drawer->SetClipRect(saved);
}

// ---- Input

int32_t RTabSet::PreviewEvent(RControl*, RControlEvent&)
{
    return 0;
}

int32_t RTabSet::HandleEvent(RControlEvent& event)
{
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kRightPress:
            return 1;
        case kLeftRelease:
            return RControl::HandleEvent(event);
        case kRightRelease:
            // Just the scrolling mode has the menu, which lists every tab, including those
            // scrolled out of sight.
            if (!fitAllButtons) {
                ShowTabMenu();
                return 1;
            }
            return RControl::HandleEvent(event);
        case kLeftPress:
        case kLeftDoubleClick:
        case kMouseMove: {
            // The client area is tested first because scrolled tabs have rectangles that reach
            // beyond it. Outside, the hot tab becomes -1 and the highlight goes away.
            const int32_t tab = Inside(ClientRect, point) ? TabAtPoint(point) : -1;
            if (event.type != kMouseMove && tab >= 0)
                Select(tab, true);
            if (tab != hotTab) {
                hotTab = tab;
                Invalidate();
            }
            return 1;
        }
        // The arrow keys are consumed at the ends of the row too, where the selection stays. With
        // no tabs neither comparison holds, so nothing is selected.
        case kKeyDown:
            if (event.key == kRightKey) {
                if (GetSelected() < GetTabCount() - 1)
                    Select(GetSelected() + 1, true);
                return 1;
            }
            if (event.key == kLeftKey) {
                if (GetSelected() > 0)
                    Select(GetSelected() - 1, true);
                return 1;
            }
            return RControl::HandleEvent(event);
        case kKeyUp:
            if (event.key == kLeftKey || event.key == kRightKey)
                return 1;
            return RControl::HandleEvent(event);
        default:
            return RControl::HandleEvent(event);
    }
}

int32_t RTabSet::GetCursor(RPoint point, const void** styleCursor)
{
    const int32_t tab = TabAtPoint(point);
    // The hand appears over tabs that a click would select, not over the one already chosen.
    if (tab >= 0 && tab != GetSelected())
        return kHandCursor;
    return RControl::GetCursor(point, styleCursor);
}

void RTabSet::ShowTabMenu()
{
    std::unique_ptr<RPopupMenu> menu;
    try {
        menu = std::make_unique<RPopupMenu>(this, RString("RTabSetContextMenu"));
    } catch (const RException&) {
        return;  // no GUI root to open the menu under
    }
    // Each item's id is its tab index, which comes back as ResultId when the menu closes.
    for (int32_t i = 0; i < GetTabCount(); ++i)
        menu->AddItem(new RMenuItem(tabs[size_t(i)].caption, i));
    menu->ClosedEvent.Connect(this, &RTabSet::OnTabMenuClosed);
    // The menu is shown modelessly, so it has to outlive this method. The member keeps it until
    // the next menu replaces it, and it must be set before showing because the closed handler
    // reads it.
    tabMenu = std::move(menu);
    tabMenu->ShowModeless();
}

void RTabSet::OnTabMenuClosed(const RControlPayload&)
{
    // A negative result means that no tab was picked.
    if (!tabMenu || tabMenu->ResultId < 0)
        return;
    // Select stays silent and the change is posted separately, so picking the tab that is already
    // selected is announced as well, and a new one is announced once.
    Select(tabMenu->ResultId, false);
    PostChange();
}

// ---- Help and stored state

void RTabSet::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    static const char* const lines[] = {
        "<control>Left mouse button</control> selects a tab.",
        ("<control>Ctrl + Left mouse button or Right mouse button</control> displays the whole tab in a "
         "pop-up "
         "window (this is not used for all sets of tabs). This comes handy when you want to have multiple "
         "tabs "
         "visible at the same time."),
        "<control>Left and Right arrows</control> select the neighbouring tab.",
        ("Click on one of the buttons on the border to scroll the control and show tabs that are currently "
         "invisible.")};
    // The 4 is the number of entries in the array; the parentheses there mark string pieces that
    // join into a single entry.
    AddControlHelp(
        element, "Tab-set",
        "Tab-set is typically used wherever there is too much to edit, but not enough space to display "
        "it all. It can be also used to switch between possible alternatives.",
        lines, 4);
}

bool RTabSet::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    RVariant value;
    value.SetInt32(GetSelected());
    element.SetAttribute("selected", value);
    return true;
}

// Expects the tabs to exist already, since an empty set ignores the stored index. The index is
// clamped in case there are now fewer tabs, a missing attribute keeps the current selection, and
// no change is announced.
void RTabSet::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    const RAttributeNode* node = element.FindAttribute("selected");
    const int32_t wanted = node ? node->GetValue().GetInt32() : GetSelected();
    if (!tabs.empty())
        Select(std::clamp(wanted, 0, GetTabCount() - 1), false);
}
