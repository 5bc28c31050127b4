/*
 * Keeps an integer position, page and range and turns mouse, wheel and key input into moves. User
 * input ends in MoveTo, which clamps, repaints and runs the change event, while SetRange and Reset
 * write the fields directly. Mouse and cursor decisions compare the pointer with locatorStart and
 * locatorEnd, so UpdateLocator must have run for the current size and position first. Sums of
 * position, page and bounds are formed in 64 bits, so values near the int32 limits do not
 * overflow.
 */
#include "gui/controls/RScrollBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

// Virtual key codes of the keys the bar answers.
constexpr int32_t kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr int32_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;

bool IsBarKey(int32_t key)
{
    // The eight codes are contiguous, 0x21 to 0x28, so a range test covers them all.
    return key >= kPageUp && key <= kDown;
}

}  // namespace

RScrollBar::RScrollBar(RControl* parent, const RString& name, int32_t orientation, int32_t newMinimum,
                       int32_t newMaximum, int32_t newPosition, int32_t newPageSize)
    : RControl(parent, name), pageSize(newPageSize), minimum(newMinimum), maximum(newMaximum)
{
    SetOrientation(orientation == 1);
    // Clamp reads the range and page, which the initialiser list has already stored.
    position = Clamp(newPosition);
    Set(TabStop, false);
    Set(UseParentHelp, true);
}

void RScrollBar::SetOrientation(bool horizontal)
{
    // ControlType is the only record of the orientation: IsHorizontal reads it, so changing it
    // elsewhere also changes the axis of every calculation.
    ControlType = horizontal ? 15 : 16;
    LayoutRatio = horizontal ? RPoint{100, 0} : RPoint{0, 100};
}

void RScrollBar::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    const RAttributeNode* vertical = element.FindAttribute("vertical");
    // Applied even when the attribute is absent, so an element without "vertical" turns a bar
    // built as horizontal into a vertical one.
    SetOrientation(vertical && !vertical->GetValue().GetBool());
    minimum = ReadInt(element, "mmin", minimum);
    maximum = ReadInt(element, "mmax", maximum);
    pageSize = ReadInt(element, "pagesize", pageSize);
    position = ReadInt(element, "position", position);
}

int32_t RScrollBar::Clamp(int64_t wanted) const
{
    if (wanted < minimum)
        return minimum;
    // The last position is the one whose page ends on maximum: for 0..100 and a page of 10, a
    // wanted 95 would end at 104 and becomes 91. The INT32_MIN floor keeps the narrowing cast in
    // range.
    if (wanted + pageSize - 1 > maximum)
        return int32_t(std::max<int64_t>(int64_t(maximum) - pageSize + 1, INT32_MIN));
    return int32_t(wanted);
}

int32_t RScrollBar::GetStep() const
{
    // A page of 160 steps by 10; a page below 16 would divide to 0 and leave the arrows without
    // effect, hence the floor of 1.
    return std::max(pageSize / 16, 1);
}

int32_t RScrollBar::GetLength() const
{
    const RPoint size = IsCollapsed() ? Size : GetPaintSize();
    return IsHorizontal() ? size.x : size.y;
}

bool RScrollBar::MoveTo(int64_t wanted, bool dovi)
{
    const int32_t next = Clamp(wanted);
    // An unchanged position neither repaints nor runs the event, so pushing against an end of the
    // range stays silent.
    if (next == position)
        return false;
    // Stored before the event runs, so handlers read the new position.
    position = next;
    Invalidate();
    if (dovi)
        ExecuteOnChange();
    return true;
}

void RScrollBar::EnableForRange()
{
    // With 0..100 a page of 100 still leaves one of the 101 values out and enables the bar; a page
    // of 101 disables it.
    const bool enabled = int64_t(maximum) >= int64_t(minimum) + pageSize;
    if (autoHide)
        SetVisible(enabled);
    else
        SetEnabled(enabled);
}

void RScrollBar::SetRange(int32_t newMinimum, int32_t newMaximum, int32_t newPosition, int32_t newPageSize,
                          bool dovi)
{
    minimum = newMinimum;
    maximum = newMaximum;
    const int64_t count = int64_t(maximum) - minimum + 1;
    // The page is settled before the position, whose upper limit depends on it. For 0..100 a page
    // of 150 becomes 101 and the position can only be 0; an inverted range gives a page of 1, and
    // the final max makes minimum win.
    int64_t page = std::min<int64_t>(newPageSize, count);
    pageSize = page < 2 ? 1 : int32_t(page);
    int64_t at = std::min<int64_t>(newPosition, int64_t(maximum) - pageSize + 1);
    position = int32_t(std::max<int64_t>(at, minimum));
    EnableForRange();
    Invalidate();
    // Unlike MoveTo, this runs the event even when the position stayed the same.
    if (dovi)
        ExecuteOnChange();
}

void RScrollBar::Reset(bool dovi)
{
    minimum = 0;
    maximum = 100;
    pageSize = 100;
    position = 0;
    // The bar is on while the change event runs and is switched off only afterwards.
    // EnableForRange would not do here: 0..100 with a page of 100 counts as enabled.
    if (autoHide)
        SetVisible(true);
    else
        SetEnabled(true);
    Invalidate();
    if (dovi)
        ExecuteOnChange();
    if (autoHide)
        SetVisible(false);
    else
        SetEnabled(false);
}

void RScrollBar::ScrollIntoView(int32_t first, int32_t last, bool dovi)
{
    if (position <= first && int64_t(last) <= int64_t(position) + pageSize)
        return;
    // A span at least as long as the page, or one starting before the view, is aligned at its
    // start; otherwise its end is aligned. From position 0 with a page of 10, 20..25 scrolls to
    // 15, but 20..35 scrolls to 20.
    const bool toFirst = first < position || int64_t(pageSize) <= int64_t(last) - first;
    MoveTo(toFirst ? int64_t(first) : int64_t(last) - pageSize, dovi);
}

void RScrollBar::UpdateLocator(int32_t a, int32_t m)
{
    const int32_t length = GetLength();
    // The greatest pixel offset between the arrow zones, not a pixel count: length 101 without
    // arrows gives 100.
    const double track = double(length) - 2.0 * a - 1.0;
    // A bar shorter than its arrow zones (or not laid out yet) has no track: the locator covers it.
    if (track < 0) {
        locatorStart = 0;
        locatorEnd = std::max(length - 1, 0);
        return;
    }
    double s = 0, e = 1;
    // The view becomes fractions of the range: position 50 and page 10 in 0..99 give 0.5 and 0.6,
    // so pixels 50 to 60 on a track of 100.
    if (int64_t(maximum) - minimum >= 0) {
        const double n = double(int64_t(maximum) - minimum + 1);
        s = std::clamp(double(int64_t(position) - minimum) / n, 0.0, 1.0);
        e = std::clamp(double(int64_t(position) + pageSize - minimum) / n, 0.0, 1.0);
    }
    s *= track;
    e *= track;
    // A locator that is too short grows equally at both ends: 50..60 with m = 21 becomes 45..65.
    // What sticks out past one end is moved to the other, and a locator longer than the track ends
    // up filling it.
    if (e - s + 1 < m) {
        const double d = (m - (e - s + 1)) / 2;
        e += d;
        s -= d;
        if (s < 0) {
            e += -s;
            s = 0;
        }
        if (e > track) {
            s = std::max(s - (e - track), 0.0);
            e = track;
        }
    }
    locatorStart = a + int32_t(std::nearbyint(s));
    locatorEnd = a + int32_t(std::nearbyint(e));
}

void RScrollBar::HandleMouse(int32_t a, const RControlEvent& event)
{
    const int32_t length = GetLength();
    // Events carry window coordinates. Clamping to the bar lets a drag continue with the pointer
    // beyond either end.
    const int32_t along = IsHorizontal() ? event.x - WindowPosition.x : event.y - WindowPosition.y;
    const int32_t c = std::clamp(along, 0, std::max(length - 1, 0));
    auto drag = [&] {
        if (event.type == kMouseMove) {
            // A move over the locator without a preceding press on it has no grip to measure from
            // and must not scroll.
            if (dragOffset < 0) {
                dragOffset = -1;
                return;
            }
            const int64_t span = int64_t(length) - 2 * int64_t(a);
            // Without a track there is nothing to drag along: the position stays.
            if (span <= 0)
                return;
            // The position follows from the pointer's absolute place, not from steps, so rounding
            // does not build up. With length 100, no arrows, range 0..99 and a grip 5 pixels into
            // the locator, a pointer at 35 gives (35 - 5) * 100 / 100 = 30.
            const double moved = double(int64_t(c) - (int64_t(dragOffset) + a)) *
                                 double(int64_t(maximum) + 1 - minimum) / double(span);
            MoveTo(int64_t(minimum) + int64_t(std::trunc(moved)), true);
        } else if (event.type == kLeftRelease) {
            dragOffset = -1;
            dragging = false;
        } else if (event.type == kLeftPress) {
            dragOffset = c - locatorStart;
            dragging = true;
        }
    };
    // An active drag comes before the zone tests, since the pointer may leave the locator or cross
    // an arrow zone while dragging.
    if (dragging) {
        drag();
        return;
    }
    // With a = 0 this is never true, because c is at most length - 1; the bar then has only track
    // and locator.
    if (c < a || c > length - a) {
        if (event.type == kLeftPress)
            MoveTo(int64_t(position) + (c < a ? -GetStep() : GetStep()), true);
        return;
    }
    if (c >= locatorStart && c <= locatorEnd) {
        drag();
        return;
    }
    dragOffset = -1;
    if (event.type == kLeftPress) {
        if (c < locatorStart)
            PageBack(true);
        else
            PageForward(true);
    }
}

int32_t RScrollBar::HandleEvent(RControlEvent& event)
{
    switch (event.type) {
        case kLeftPress:
        case kLeftRelease:
            // The style gets the mouse first, as it knows its arrow sizes; if it declines, the bar
            // is handled as having no arrow zones.
            if (!GetStyles().HandleScrollBarMouse(*this, event))
                HandleMouse(0, event);
            return 1;
        case kMouseMove:
            // Moves without a pressed button or a drag go on to the base class.
            if (dragging || Has(LeftPressed)) {
                if (!GetStyles().HandleScrollBarMouse(*this, event))
                    HandleMouse(0, event);
                return 1;
            }
            break;
        case kWheel: {
            const int32_t delta = event.wheel;
            // From 120 units on, turns count proportionally: 180 is 1.5 notches, or 15 positions
            // at a step of 10. Smaller deltas count as one whole notch, so fine wheels still
            // scroll.
            const double notches = std::abs(delta) > 119 ? delta / 120.0 : (delta > 0) - (delta < 0);
            const int64_t amount = int64_t(std::nearbyint(notches * GetStep()));
            MoveTo(IsHorizontal() ? int64_t(position) + amount : int64_t(position) - amount, true);
            return 1;
        }
        case kKeyDown:
            switch (event.key) {
                case kPageUp:
                    PageBack(true);
                    return 1;
                case kPageDown:
                    PageForward(true);
                    return 1;
                case kEnd:
                    // MoveTo clamps maximum to the last full page, 91 for 0..100 with a page of
                    // 10.
                    ScrollToEnd(true);
                    return 1;
                case kHome:
                    ScrollToStart(true);
                    return 1;
                case kLeft:
                case kDown:
                    MoveTo(int64_t(position) + GetStep(), true);
                    return 1;
                case kUp:
                case kRight:
                    MoveTo(int64_t(position) - GetStep(), true);
                    return 1;
                default:
                    break;
            }
            break;
        case kKeyUp:
            // The release is consumed like the press, so the base class does not see half of a
            // keystroke.
            if (IsBarKey(event.key))
                return 1;
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

bool RScrollBar::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
}

int32_t RScrollBar::GetCursor(RPoint point, const void**)
{
    const int32_t kind = GetStyles().GetScrollBarCursor(*this, point);
    // A negative kind means the style has no answer; the bar then decides without arrow zones.
    return kind >= 0 ? kind : GetCursorAt(0, point);
}

int32_t RScrollBar::GetCursorAt(int32_t a, RPoint point) const
{
    if (dragging)
        return 9;
    const int32_t c = IsHorizontal() ? point.x : point.y;
    const int32_t length = GetLength();
    if (c < a || c > length - a)
        return 4;
    return c >= locatorStart && c <= locatorEnd ? 9 : 0;
}

bool RScrollBar::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    WriteInt(element, "mmin", minimum);
    WriteInt(element, "mmax", maximum);
    WriteInt(element, "pos", position);
    WriteInt(element, "pagesize", pageSize);
    return true;
}

void RScrollBar::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    // All four values are read before one SetRange call, so the position is limited by the
    // restored range and page and not by the old ones.
    const int32_t page = ReadInt(element, "pagesize", pageSize);
    const int32_t at = ReadInt(element, "pos", position);
    const int32_t top = ReadInt(element, "mmax", maximum);
    const int32_t bottom = ReadInt(element, "mmin", minimum);
    SetRange(bottom, top, at, page, false);
}
