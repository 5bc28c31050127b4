/*
 * Turns pointer events into level changes and computes where the bars are painted. HandleEvent
 * keeps a state per pointer, finds the item with ItemAt and passes the event to LeftDrag or
 * RightButtonAction, which write through the derived layer's StoreItem. For painting,
 * GetBarGeometry reads the editor's view, then GetBarRect turns an index and a level into pixels.
 * Both directions depend on ValueMin, ValueMax and kHorizontal, so a change to one mapping needs
 * the same change in the other.
 */
#include "gui/editors/RBarValueLayer.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/RControlMenus.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RWin32WindowSystem.h"

RBarValueLayer::RBarValueLayer()
{
    Flags = kActive | kVisible | kMapXThroughView | kMapYThroughView | 0x10;
    ColourNumber = 1;
    OwnColour = RColor::FromRGB(255, 255, 255, 0);
    AlphaFactor = 1.0f;
}

int32_t RBarValueLayer::ItemAt(RPoint point, int32_t count) const
{
    const double f = (LayerOptions & kHorizontal) ? FromPixelX(point.x) : 1.0 - FromPixelY(point.y);
    // With 8 items, f = 0.3 gives 2.4 and so item 2; f = 1 gives 8, which is no item, and the
    // result is -1.
    const double index = std::trunc(f * count);
    return index >= 0.0 && index < count ? int32_t(index) : -1;
}

double RBarValueLayer::LevelAt(RPoint point) const
{
    const double g = (LayerOptions & kHorizontal) ? FromPixelY(point.y) : FromPixelX(point.x);
    const double span = ValueMax - ValueMin;
    // ValueMin may lie above ValueMax, while std::clamp needs its bounds in ascending order.
    double v = std::clamp(ValueMin + g * span, std::min(ValueMin, ValueMax), std::max(ValueMin, ValueMax));
    if (Quantization >= 2 && span != 0.0) {
        const double q = Quantization - 1;
        // Quantization counts the levels including both ends: 5 levels over 0 to 1 make 4 steps,
        // so 0.6 becomes 2.4, rounds to 2 and comes back as 0.5.
        v = std::nearbyint((v - ValueMin) * q / span) * span / q + ValueMin;
    }
    return v;
}

int32_t RBarValueLayer::RightButtonAction(RGraphEditor& editor, RPointerState& state, int32_t index,
                                          uint8_t keys)
{
    if (index < 0)
        return 1;
    // RightDown stays set here, so moving on with Ctrl held resets further items under the
    // pointer.
    if ((keys & (kKeyCtrl | kKeyAlt | kKeyShift)) == kKeyCtrl) {
        ResetItem(editor, index);
        return 1;
    }
    // The menu may take the right button's release: the press ends here, or every later move
    // would open the menu again.
    state.RightDown = 0;
    RGraphEditor* shownOver = &editor;
    // The callback keeps this layer, the editor and the index, which must still be valid when a
    // choice arrives.
    ShowDefaultValueMenu(&editor, [this, shownOver, index](int32_t chosen) {
        if (chosen == 1)
            ResetItem(*shownOver, index);
        else if (chosen == 2)
            RControl::ShowF1Help(shownOver);
    });
    return 1;
}

int32_t RBarValueLayer::LeftDrag(RGraphEditor& editor, RPointerState& state, RPoint point, int32_t index,
                                 uint8_t keys, bool touch)
{
    if (!(keys & kKeyCtrl)) {
        if (index < 0)
            return -1;
        StoreItem(editor, index, LevelAt(point));
        return 1;
    }
    // The first item met stays locked until the next left press, so a trim goes on with it even
    // when the pointer leaves its bar.
    if (state.LockedItem < 0 && index >= 0)
        state.LockedItem = index;
    const int32_t t = state.LockedItem;
    if (t < 0 || t >= GetItemCount())
        return -1;
    const int32_t d = (LayerOptions & kHorizontal) ? LastPosition.y - point.y : point.x - LastPosition.x;
    // Putting the cursor back causes a move of its own, which ends here with d = 0 instead of
    // storing a level.
    if (d == 0)
        return 1;
    // One pixel is a thousandth of the range: 50 pixels over 0 to 1 add 0.05. Quantization is not
    // applied to a trim.
    const double level = std::clamp(GetItemLevel(t) + d * 0.001 * (ValueMax - ValueMin),
                                    std::min(ValueMin, ValueMax), std::max(ValueMin, ValueMax));
    // The mouse cursor goes back to where the trim began; a touch contact is followed instead.
    RWin32WindowSystem* service = touch ? nullptr : editor.GetService();
    if (service)
        service->SetCursorPosInWindow(editor.Window, {LastPosition.x + editor.WindowPosition.x,
                                                      LastPosition.y + editor.WindowPosition.y});
    else
        LastPosition = point;
    StoreItem(editor, t, level);
    return 1;
}

int32_t RBarValueLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    const int32_t count = GetItemCount();
    if (count <= 0)
        return 0;
    const int32_t id = std::clamp(event.touch, 0, kPointerCount - 1);
    RPointerState& s = PointerStates[id];
    const RPoint p{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
    const int32_t index = ItemAt(p, count);
    switch (event.type) {
        case kLeftPress:
            s.LeftDown = 1;
            // Drops the item locked by the previous drag. The press then runs on as a move, so a
            // plain click already stores a level.
            s.LockedItem = -1;
            LastPosition = p;
            [[fallthrough]];
        case kMouseMove:
            if (s.LeftDown) {
                const int32_t used = LeftDrag(editor, s, p, index, event.keys, event.touch > 0);
                if (used >= 0)
                    return used;
            }
            return s.RightDown ? RightButtonAction(editor, s, index, event.keys) : 0;
        case kRightPress:
            s.RightDown = 1;
            return RightButtonAction(editor, s, index, event.keys);
        case kRightDoubleClick:
            return s.RightDown ? RightButtonAction(editor, s, index, event.keys) : 0;
        case kLeftRelease:
            if (!s.LeftDown)
                return 0;
            s.LeftDown = 0;
            return 1;
        case kRightRelease:
            if (!s.RightDown)
                return 0;
            s.RightDown = 0;
            return 1;
        case kFocusLost:
            for (RPointerState& state : PointerStates)
                state = RPointerState();
            return 0;
        default:
            return 0;
    }
}

int32_t RBarValueLayer::GetCursor(RGraphEditor& editor, RPoint)
{
    const RPointerState& mouse = PointerStates[0];
    if (!mouse.LeftDown && !mouse.RightDown)
        return kCursorArrow;
    return (editor.GetMouseKeyState() & kKeyCtrl) ? kCursorNone : kCursorDrawing;
}

bool RBarValueLayer::GetBarGeometry(RGraphEditor& editor, RBarGeometry& g) const
{
    g.count = GetItemCount();
    if (g.count <= 0)
        return false;
    const RRect& r = editor.GraphRect;
    const bool horizontal = LayerOptions & kHorizontal;
    const double widthX = r.right - (r.left + 1), heightY = r.bottom - (r.top + 1);
    const double spanX = editor.ViewMaxX.Get() - editor.ViewMinX.Get();
    const double spanY = editor.ViewMaxY.Get() - editor.ViewMinY.Get();
    g.itemScale = horizontal ? widthX / spanX : heightY / spanY;
    g.itemViewMin = horizontal ? editor.ViewMinX.Get() : editor.ViewMinY.Get();
    g.levelScale = horizontal ? heightY / spanY : widthX / spanX;
    g.levelViewMin = horizontal ? editor.ViewMinY.Get() : editor.ViewMinX.Get();
    g.inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // A view of zero width makes the scale infinite or not a number, which isfinite turns away. At
    // 200 pixels per unit, 16 items get 12.5 pixels each, while 300 items are too dense.
    return std::isfinite(g.itemScale) && g.itemScale / g.count >= 1.0;
}

RRect RBarValueLayer::GetBarRect(const RBarGeometry& g, int32_t i, double level, RRect* band) const
{
    const double ps = g.itemScale, pl = g.levelScale;
    // Edges are inclusive and neighbours share their rounding: with 200 pixels and 16 items, item
    // 3 has s0 = 37 and s1 = 50 and covers left + 38 to left + 50, and item 4 starts at left + 51.
    const int32_t s0 = int32_t(std::trunc(i * ps / g.count - ps * g.itemViewMin));
    const int32_t s1 = int32_t(std::trunc((i + 1) * ps / g.count - ps * g.itemViewMin));
    const double span = ValueMax - ValueMin;
    const int32_t lv = int32_t(std::trunc((level - ValueMin) * pl / span - g.levelViewMin * pl));
    const int32_t ld = int32_t(std::trunc((DefaultValue - ValueMin) * pl / span - g.levelViewMin * pl));
    const RRect& in = g.inner;
    const int32_t left = in.left - 1, top = in.top - 1, bottom = in.bottom + 1;
    RRect bar;
    if (LayerOptions & kHorizontal) {
        // Level pixels count upward from the bottom. Only the level axis is clamped; a level equal
        // to DefaultValue still gives a line one pixel thick.
        bar = {left + 1 + s0, std::clamp(bottom - 1 - std::max(lv, ld), in.top, in.bottom), left + s1,
               std::clamp(bottom - 1 - std::min(lv, ld), in.top, in.bottom)};
        if (band)
            *band = {bar.left, in.top, bar.right, in.bottom};
    } else {
        bar = {std::clamp(left + 1 + std::min(lv, ld), in.left, in.right), top + 1 + s0,
               std::clamp(left + 1 + std::max(lv, ld), in.left, in.right), top + s1};
        if (band)
            *band = {in.left, bar.top, in.right, bar.bottom};
    }
    return bar;
}

void RBarValueLayer::NarrowBar(RRect& bar) const
{
    if (LayerOptions & kHorizontal) {
        // Exactly 3 pixels become 1; thinner bars stay as they are so that none vanishes.
        if (bar.right - bar.left + 1 >= 3) {
            ++bar.left;
            --bar.right;
        }
    } else if (bar.bottom - bar.top + 1 >= 3) {
        ++bar.top;
        --bar.bottom;
    }
}

void RBarValueLayer::GetBarColours(RDrawer& drawer, RColor& style, RColor& bar) const
{
    drawer.GetStyleColor(style, BarColourNumber);
    bar = style;
    // Adding 1 lets a full style alpha yield BarAlpha itself: 256 * 220 >> 8 = 220, while a style
    // alpha of 100 gives 86.
    bar.alpha = uint8_t(((style.alpha + 1) * BarAlpha) >> 8);
}

RBarValueLayer::RClipScope::RClipScope(RDrawer& drawer, const RRect& area) : drawer(drawer)
{
    drawer.GetClipRect(saved);
    Clip = {std::max(saved.left, area.left), std::max(saved.top, area.top), std::min(saved.right, area.right),
            std::min(saved.bottom, area.bottom)};
    if (!IsEmpty())
        drawer.SetClipRect(Clip);
}

RBarValueLayer::RClipScope::~RClipScope()
{
    // Restores only a clip that was set. IsEmpty reads Clip, so Clip must not be changed while the
    // scope lives.
    if (!IsEmpty())
        drawer.SetClipRect(saved);
}
