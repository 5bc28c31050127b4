// The textured style's caption panels and caption texts: the panel along a captioned control's
// caption strip with its text area and buttons (made once, then shown, hidden or given new
// content), its removal, the caption size, and the caption text painted over the strip.
// Threads: the user-interface thread.

#include <algorithm>

#include "core/RExceptionGuard.h"
#include "core/RSaturated.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RCaptionPanel.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RLayout.h"

namespace {

// The standard icons of the window buttons.
constexpr int32_t kCollapseIcon = 31, kMinimizeIcon = 29, kMaximizeIcon = 33, kCloseIcon = 26;

// Gives null until UpdateCaptionPanel has attached a holder. The cast is unchecked, so
// kCaptionPanelTag must carry nothing but an RCaptionPanelHolder.
RCaptionPanelHolder* FindHolder(const RControl& control)
{
    return static_cast<RCaptionPanelHolder*>(control.FindAttachment(kCaptionPanelTag));
}

void Show(RControl& control, bool on)
{
    control.Set(RControl::Visible, on);
}

}  // namespace

// Makes the panel on the first call for a control whose types have a caption record, and on each
// call brings it up to date through UpdateWindowButtons. An existing holder is used even when the
// record is gone, so that UpdateWindowButtons can hide the panel and later show it again with the
// same buttons.
void RTexturedStyle::UpdateCaptionPanel(RControl& control)
{
    const RStyleCaption* record = GetCaptionRecord(control.ControlType, control.CaptionType);
    RCaptionPanelHolder* holder = FindHolder(control);
    if (record && !holder) {
        holder = new RCaptionPanelHolder;
        control.AttachOwned(kCaptionPanelTag, holder);
        auto* panel = new RCaptionPanel(&control, record);
        holder->panel = panel;
        holder->Watch(panel);
        // The handlers are connected in the branch that makes the panel, so later updates do not
        // connect them a second time.
        panel->DoubleClickEvent.Connect(panel, &RCaptionPanel::OnDoubleClick);
        // Ctrl+Shift right-click on the caption text saves the window as a picture.
        panel->placeholder->RightClickEvent.Connect(&control, &RControl::OnCaptionRightClick);
    }
    if (holder)
        UpdateWindowButtons(*holder, control);
}

// Brings one caption button to the wanted state and returns whether it is shown. The slot is the
// caller's pointer to the button: null means not made yet, and it is filled on the first visible
// call. The connect function runs only at that creation, so a button kept across updates has its
// click handler once. Caption items pass their cache, which also holds the spacer; the window
// buttons pass null for item and cache and get no spacer.
bool RTexturedStyle::CreateCaptionButton(RCaptionPanelHolder& holder, RButton*& slot, bool visible,
                                         const RString& name, const RContentRef& content,
                                         void (*connect)(RButton&, RControl&, RCaptionPanel&), bool spacer,
                                         RCaptionItem* item, RCaptionCacheHolder* cache)
{
    RCaptionPanel& panel = *holder.panel;
    // A hidden button stays in its slot for later use but is left out of the stack that this
    // update builds.
    if (!visible) {
        if (slot)
            Show(*slot, false);
        if (cache && cache->spacer)
            Show(*cache->spacer, false);
        return false;
    }
    if (slot) {
        slot->SetContent(content);
        Show(*slot, true);
    } else {
        auto* button = new RButton(&panel, name, content);
        // The type and the item settings below are taken once, when the button is made; a later
        // call with a filled slot refreshes its content, visibility and colorization.
        button->ControlType =
            int32_t(item && (item->flags & RCaptionItem::kNoBackground) ? RStyleElementType::NoBackground
                                                                        : RStyleElementType::CaptionButton);
        button->LayoutRatio = {0, 100};
        if (item) {
            button->contentOpacity = (item->flags & RCaptionItem::kFullOpacity) ? 255 : 180;
            button->MinimalClientSize = item->minimalSize;
            button->Set(RControl::UpperCase, (item->flags & RCaptionItem::kUpperCase) != 0);
            button->switchable = (item->flags & RCaptionItem::kSwitch) != 0;
        }
        button->ComputeMinimalSize();
        connect(*button, *panel.Parent, panel);
        slot = button;
        // The object that stores the pointer also watches the button: the cache for an item's
        // button, the holder for a window button.
        if (cache)
            cache->Watch(button);
        else
            holder.Watch(button);
    }
    // UpdateWindowButtons starts from an empty stack, so a reused button has to be added again
    // just like a new one. The order of the calls is the order in the stack.
    panel.Layouts.back()->AddItem(slot);
    slot->Colorize = panel.Colorize;
    if (spacer && cache) {
        if (!cache->spacer) {
            cache->spacer = new RControl(&panel, RString("Spacer"));
            cache->spacer->ControlType = int32_t(RStyleElementType::Empty);
            cache->spacer->MinimalClientSize = {8, 1};
            cache->spacer->LayoutRatio = {0, 0};
            cache->Watch(cache->spacer);
        }
        Show(*cache->spacer, true);
        panel.Layouts.back()->AddItem(cache->spacer);
    } else if (cache && cache->spacer) {
        Show(*cache->spacer, false);
    }
    return true;
}

// Rebuilds the strip in a fixed order: text area, caption items, then collapse, minimize, maximize
// and close. Buttons are reused, but the stack is made anew, since the visible set and its order
// may have changed. Without a caption type or record the panel is just hidden, with its buttons
// and layout left as they are.
void RTexturedStyle::UpdateWindowButtons(RCaptionPanelHolder& holder, RControl& control)
{
    RCaptionPanel* panel = holder.panel;
    if (!panel)
        return;
    const RStyleCaption* record = GetCaptionRecord(control.ControlType, control.CaptionType);
    if (control.CaptionType == 0 || !record) {
        Show(*panel, false);
        return;
    }
    panel->record = record;
    panel->placeholder->record = record;
    // A collapsed control takes the larger of its two widths: with Size.x of 120 and
    // CollapsedSize.x of 200 the strip is laid out for 200.
    const int32_t width =
        control.IsCollapsed() ? std::max(control.Size.x, control.CollapsedSize.x) : control.Size.x;
    // The panel covers the strip inside the record's borders. With a width of 300 and side borders
    // of 4 and 6 it starts at x = 4 and is 290 wide.
    panel->Position = {record->contentLeftBorder, record->contentTopBorder};
    panel->Size = {width - record->contentLeftBorder - record->contentRightBorder,
                   record->captionImageHeight - record->contentTopBorder - record->contentBottomBorder};
    panel->Colorize = control.Colorize;

    panel->ClearLayouts();
    // CreateCaptionButton reaches this stack as the last of the panel's layouts, so it must be
    // made after ClearLayouts and before the first button.
    auto* stack = new RStackLayout(panel, 0);
    stack->space = 0;
    stack->AddItem(panel->placeholder);
    holder.itemButtons = 0;

    // The sort is stable, so items with the same order value keep their relative places from one
    // update to the next.
    std::stable_sort(control.CaptionItems.begin(), control.CaptionItems.end(),
                     [](const auto& a, const auto& b) { return a->order < b->order; });
    for (const auto& owned : control.CaptionItems) {
        RCaptionItem& item = *owned;
        auto* cache = static_cast<RCaptionCacheHolder*>(item.FindAttachment(kCaptionItemCacheTag));
        if (!cache) {
            cache = new RCaptionCacheHolder;
            item.AttachOwned(kCaptionItemCacheTag, cache);
        }
        // A spacer follows a separator item after the first button, and the last button of a
        // preset or clipboard bar, which sets the bar apart from what comes after it.
        const bool spacer = (holder.itemButtons > 0 && (item.flags & RCaptionItem::kSeparator)) ||
                            (item.options & RCaptionItem::kLastInBar);
        const bool made = CreateCaptionButton(
            holder, cache->button, (item.flags & RCaptionItem::kVisible) != 0, item.name, item.content,
            [](RButton& button, RControl& window, RCaptionPanel&) {
                button.clickEvent.Connect(&window, &RControl::OnCaptionItemClicked);
            },
            spacer, &item, cache);
        // Hidden items do not count. If the first item is hidden, the count is still 0 at the
        // second, whose separator flag then brings no spacer.
        if (made)
            ++holder.itemButtons;
        RButton* button = cache->button;
        item.button = button;
        // An item that has not been visible so far has no button. One that was shown before still
        // has its button, which is updated below even while hidden.
        if (!button)
            continue;
        button->AttachRaw(kCaptionItemButtonTag, 1, &item);
        button->HelpText = item.helpText;
        button->LayoutRatio.x = item.layoutRatioX;
        const int32_t widest = item.maximalWidth > 0 ? item.maximalWidth : RControl::kNoBound;
        // The button computed its minimal size at creation, before this bound was set, so a
        // changed bound needs the computation again. A maximalWidth of 0 or less stands for no
        // bound.
        if (button->MaximalSize.x != widest) {
            button->MaximalSize.x = widest;
            button->ComputeMinimalSize();
        }
        // An item with kFollowsWindow is disabled together with its window; one without it depends
        // on its own kEnabled flag alone.
        const bool enabled = (item.flags & RCaptionItem::kEnabled) &&
                             (!(item.flags & RCaptionItem::kFollowsWindow) || control.IsEnabled());
        button->Set(RControl::Enabled, enabled);
        button->Colorize = item.colorize;
        if (item.flags & RCaptionItem::kSwitch) {
            // A switch item with a switchValue is bound to that value; one without it has its
            // state written from the item's own switched field on each update.
            button->switched.Bind(item.switchValue);
            if (!item.switchValue)
                button->switched.Write(item.switched);
        }
    }

    const bool window = control.IsWindow();
    const uint8_t flags = control.CaptionButtons;
    CreateCaptionButton(
        holder, holder.collapseButton, control.CanCollapse() && (flags & 0x10), RString("Collapse"),
        RContentRef::FromIcon(kCollapseIcon),
        [](RButton& b, RControl&, RCaptionPanel& p) { b.clickEvent.Connect(&p, &RCaptionPanel::OnCollapse); },
        false, nullptr, nullptr);
    CreateCaptionButton(
        holder, holder.minimizeButton, (flags & 4) && window, RString("Minimize"),
        RContentRef::FromIcon(kMinimizeIcon),
        [](RButton& b, RControl&, RCaptionPanel& p) { b.clickEvent.Connect(&p, &RCaptionPanel::OnMinimize); },
        false, nullptr, nullptr);
    // All three conditions are needed; if one fails, an existing maximize button is hidden and its
    // switch state is left alone.
    const bool maximize = window && (flags & 2) && control.IsResizable(true);
    CreateCaptionButton(
        holder, holder.maximizeButton, maximize, RString("Maximize"), RContentRef::FromIcon(kMaximizeIcon),
        [](RButton& b, RControl&, RCaptionPanel& p) { b.clickEvent.Connect(&p, &RCaptionPanel::OnMaximize); },
        false, nullptr, nullptr);
    if (maximize && holder.maximizeButton) {
        // The button shows the window's state rather than one of its own: switching on click is
        // turned off and the state is written from IsMaximized.
        holder.maximizeButton->switchable = true;
        holder.maximizeButton->switchOnClick = false;
        holder.maximizeButton->switched.Write(control.IsMaximized());
    }
    CreateCaptionButton(
        holder, holder.closeButton, (flags & 1) && window, RString("Close"),
        RContentRef::FromIcon(kCloseIcon),
        [](RButton& b, RControl&, RCaptionPanel& p) { b.clickEvent.Connect(&p, &RCaptionPanel::OnClose); },
        false, nullptr, nullptr);
    Show(*panel, true);
}

// Undoes UpdateCaptionPanel. The item caches go first because they point to buttons that are
// children of the panel, and each item's own button pointer is cleared with them, so that no item
// refers to a button once the panel is deleted.
void RTexturedStyle::RemoveCaptionPanel(RControl& control)
{
    RCaptionPanelHolder* holder = FindHolder(control);
    if (!holder)
        return;
    for (auto it = control.CaptionItems.rbegin(); it != control.CaptionItems.rend(); ++it) {
        (*it)->Detach(kCaptionItemCacheTag);
        (*it)->button = nullptr;
    }
    // The panel is taken from the holder before the connections are cut, and the holder is
    // detached last. A null panel is fine here, since delete then does nothing.
    RCaptionPanel* panel = holder->panel;
    holder->DisconnectAll();
    delete panel;
    control.Detach(kCaptionPanelTag);
}

RControl* RTexturedStyle::GetCaptionButtonControl(const RCaptionItem& item) const
{
    auto* cache = static_cast<RCaptionCacheHolder*>(item.FindAttachment(kCaptionItemCacheTag));
    return cache ? cache->button : nullptr;
}

// The height is the base style's; the width is replaced by the panel's minimal width, which is
// computed anew on each call because buttons may have changed. Before a panel exists the base size
// is returned whole.
RPoint RTexturedStyle::GetCaptionSize(const RControl& control) const
{
    RPoint size = RBaseStyle::GetCaptionSize(control);
    RCaptionPanelHolder* holder = FindHolder(control);
    if (!GetCaptionRecord(control.ControlType, control.CaptionType) || !holder || !holder->panel)
        return size;
    holder->panel->ComputeMinimalSize();
    size.x = holder->panel->MinimalSize.x;
    return size;
}

void RTexturedStyle::PaintCaption(RControl& control, RDrawer& drawer)
{
    const RStyleCaption* record = GetCaptionRecord(control.ControlType, control.CaptionType);
    RCaptionPanelHolder* holder = FindHolder(control);
    // The panel comes with the first measurement; before it there is no text area to paint in.
    if (!record || !holder || !holder->panel || !holder->panel->Has(RControl::Visible))
        return;
    RCaptionPanel& panel = *holder->panel;
    const RControl& area = *panel.placeholder;
    // Area positions are relative to the panel, so both are added, and the right and bottom edges
    // are the last pixels inside. A panel at x = 4 with an area at 2 and 100 wide gives 6 to 105.
    RRect text{panel.Position.x + area.Position.x,
               panel.Position.y + area.Position.y + record->captionTextOffset,
               panel.Position.x + area.Position.x + area.Size.x - 1,
               panel.Position.y + area.Position.y + record->captionTextOffset + area.Size.y - 1};
    if (text.IsEmpty())
        return;
    RRect previous;
    drawer.GetClipRect(previous);
    const RRect clip = previous.Intersected(text);
    if (clip.IsEmpty())
        return;
    const bool upper = control.Has(RControl::UpperCase);
    const int32_t font = control.FontNumber;
    // The destructor puts back the clip, the upper-case flag and the font on every way out of the
    // painting below, including the early return for caption content and an exception.
    struct Restore {
        RDrawer& drawer;
        RRect clip;
        RControl& control;
        bool upper;
        int32_t font;
        ~Restore()
        {
            drawer.SetClipRect(clip);
            control.Set(RControl::UpperCase, upper);
            control.FontNumber = font;
        }
    } restore{drawer, previous, control, upper, font};
    RunGuarded("PaintCaption", [&] {
        drawer.SetClipRect(clip);
        control.Set(RControl::UpperCase, control.UpperCaseCaption);
        control.FontNumber = record->captionFont;
        const uint8_t ps = control.GetPaintState();
        uint8_t alpha = 255;
        ApplyTextInversion(record->captionBar.ChooseVariant(ps, alpha), panel);
        RColor colour;
        if (record->captionTextColorBW) {
            // Black text where the panel uses inverted colours, white otherwise.
            const uint8_t v = UsesInvertedColors(panel, ps) ? 0 : 255;
            colour = RColor::FromRGB(v, v, v, 255);
        } else {
            GetColor(colour, int32_t(RStyleColor::Text), &panel, panel.GetPaintState());
        }
        colour.alpha = ApplyStateFactors(colour.alpha, ps);

        RRect t = text;
        // Caption content, when there is some, is painted instead of CaptionText. Both the pointer
        // and the reference behind it may be empty.
        if (control.CaptionContent && *control.CaptionContent) {
            RContentRef content = *control.CaptionContent;
            RControlContent& own = content.Write();
            own.font = record->captionFont;
            own.textColor = -1;
            own.color = colour;
            own.alignment = 1;
            int32_t w = 0, h = 0;
            own.GetSize(content, drawer, w, h);
            const int32_t tall = t.GetHeight();
            // Content taller than the strip is centred over it and cut by the clip. With 20 rows
            // and content of 30, the top moves up by 5 and the bottom becomes the new top plus 29.
            if (h > tall) {
                t.top = SaturatedSubtract(t.top, SaturatedSubtract(h, tall) / 2);
                t.bottom = SaturatedAdd(t.top, h, -1);
            }
            const int32_t wide = t.GetWidth();
            if (record->centerText && w < wide) {
                const int32_t inset = SaturatedSubtract(wide, w) / 2;
                t.left = SaturatedAdd(t.left, inset);
                t.right = SaturatedSubtract(t.right, inset);
            }
            own.Paint(content, drawer, t, nullptr, 255);
            return;
        }
        RFont& captionFont = GetFont(record->captionFont, nullptr);
        const int32_t w = captionFont.GetTextWidth(control.CaptionText);
        const int32_t wide = t.right - t.left + 1;
        // Text that is too wide is not centred, so its beginning stays visible. With 200 pixels
        // and text of 101, both sides move in by 49.
        if (record->centerText && w < wide) {
            t.left += (wide - w) / 2;
            t.right -= (wide - w) / 2;
        }
        drawer.AlignedTextOut(captionFont, t, control.CaptionText, 24, colour, DrawingMode::AlphaBlend);
    });
}
