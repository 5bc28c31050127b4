/*
 * Runs a horizontal slider for one value or for both ends of an interval. HandleEvent turns
 * presses into one of two drags, recorded in trackerFlags: a position drag, where
 * TrackPositionToNormalized maps the pointer to a value, and a fine drag, where vertical movement
 * becomes small steps. The press stores the old value in dragStartNormalized before the drag
 * begins, and the drag's begin and end are reported as gestures. In the plain look, painting and
 * hit testing share GetTrackRect and GetValueTextRect, so a click meets what is shown.
 */
#include "gui/controls/RTracker.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/RControlLooks.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

// Masks the event's keys so that a combination can be compared exactly; bits outside these three
// do not spoil a match.
constexpr uint8_t kModifiers = kKeyCtrl | kKeyAlt | kKeyShift;
// The widest value-text room beside the track, in style units.
constexpr int32_t kTextRoom = 60;

enum : int32_t { kBackspace = 8, kEscape = 27, kEnd = 35, kDown = 40 };

const char* const kDescription =
    "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way "
    "it is quicker to set the value roughly, but fine tuning is needed to get higher accuracy.";
const char* const kPlainItems[] = {
    "<control>Click and drag using the left mouse button</control> to change the value.",
    "<control>Right mouse button</control> shows a menu with additional options. Hold "
    "<control>ctrl/cmd</control> to select the default value.",
    "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle "
    "mouse button</control> or using <control>left mouse button while holding Ctrl</control> modifies the "
    "value more precisely.",
    "<control>Home key</control> configures the minimal possible value, conversely <control>end "
    "key</control> setups the maximal one.",
    "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
    "dragging.",
};
const char* const kPlainEntry =
    "<control>Shift + left mouse button or double-click</control> lets you edit the value as text. You can "
    "use the virtual keyboard or type on your computer keyboard.";
const char* const kPlainTap =
    "<control>Alt + press then release</control> measures the time between the press and the release and "
    "applies it as a time/frequency tap. Usable only for certain values of course.";
// CollectHelp leaves out entries 1 and 3, the two about text entry, by their index, and sizes its
// array for eight lines. Reordering or adding entries means changing both there.
const char* const kIntervalItems[] = {
    "<control>Click and drag using the left mouse button</control> to change the bottom limit.",
    "<control>Shift + left mouse button or double-click</control> lets you edit the bottom value as text. "
    "You can use the virtual keyboard or type on your computer keyboard.",
    "<control>Click and drag using the right mouse button</control> to change the top limit.",
    "<control>Shift + right mouse button or double-click</control> lets you edit the top value as text. You "
    "can use the virtual keyboard or type on your computer keyboard.",
    "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle "
    "mouse button</control> or using <control>left mouse button while holding Ctrl</control> modifies the "
    "bottom limit more precisely.",
    "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
    "dragging.",
    "<control>Home key</control> configures the minimal possible value, conversely <control>End "
    "key</control> sets the maximal one to the bottom limit. Hold <control>Alt key</control> to apply "
    "remarked tasks to the top limit.",
    "<control>Alt + press then release</control> measures the time between the press and the release and "
    "applies it as time/frequency tap. Usable only for certain values of course.",
};

}  // namespace

RTracker::RTracker(RControl* parent, const RString& name, RNumericValue* newValue, bool ownsValue,
                   RNumericValue* newMaxValue, bool ownsMaxValue)
    : RValueControl(parent, name, newValue, ownsValue, newMaxValue, ownsMaxValue)
{
    ControlType = 11;
    LayoutRatio.y = 0;
    opacityMetric = 45;
    tintMetric = 49;
    Set(RepaintOnPress, true);
}

// Three cases: the style's button rectangle when the style paints the tracker, the whole control
// when no room is kept, else a strip at the right end. The strip takes a third of the width but no
// more than the scaled kTextRoom: at scale 1 a width of 300 gives min(100, 60) = 60, so x runs
// from 240 to 299, while a width of 120 gives 40, from 80 to 119.
RRect RTracker::GetValueTextRect() const
{
    const RPoint size = GetPaintSize();
    if (GetStyles().PaintsElement(*this)) {
        const RRect button = GetStyles().GetTrackerButtonRect(*this);
        return button.IsEmpty() ? RRect{0, 0, size.x - 1, size.y - 1} : button;
    }
    if (!(valueFlags & kKeepsTextRoom))
        return RRect{0, 0, size.x - 1, size.y - 1};
    const int32_t room = std::min(size.x / 3, GetStyles().ScaleX(kTextRoom));
    return RRect{size.x - room, 0, size.x - 1, size.y - 1};
}

// The track stops one pixel before the text strip and is centred vertically on a third of the
// height, at least two pixels thick. A control of 300 by 30 with text room at scale 1 has its
// track at x 0 to 239 and y 10 to 19.
RRect RTracker::GetTrackRect() const
{
    const RPoint size = GetPaintSize();
    const int32_t end = (valueFlags & kKeepsTextRoom) ? GetValueTextRect().left - 1 : size.x - 1;
    const int32_t thickness = std::max(2, size.y / 3);
    const int32_t top = (size.y - thickness) / 2;
    return RRect{0, top, std::max(end, 0), top + thickness - 1};
}

// On a track from 0 to 239, x = 239 gives 1.0 and x = -24 gives about -0.1, as a drag may leave
// the track. A track no wider than one pixel gives 0, which avoids a division by zero.
double RTracker::TrackPositionToNormalized(int32_t x) const
{
    if (GetStyles().PaintsElement(*this))
        return GetStyles().GetTrackerValueAt(const_cast<RTracker&>(*this), x);
    const RRect track = GetTrackRect();
    return track.right > track.left ? double(x - track.left) / double(track.right - track.left) : 0.0;
}

bool RTracker::InText(RPoint point) const
{
    if (!(valueFlags & kKeepsTextRoom))
        return false;  // the text lies over the track: a click there is a click on the track
    const RRect text = GetValueTextRect();
    return point.x >= text.left && point.x <= text.right && point.y >= text.top && point.y <= text.bottom;
}

// May be called with no drag running, as on a release after a plain click: the end gesture goes
// out only if one of the flags was set. The flags are cleared before it is sent.
void RTracker::EndDrag()
{
    const bool dragging = (trackerFlags & (kFineDrag | kPositionDrag)) != 0;
    trackerFlags &= uint8_t(~(kFineDrag | kPositionDrag));
    if (dragging)
        SendGesture(RGestureRecord::kEnd, 0);
}

// The begin gesture comes before the first value change, so that the jump to the pointer belongs
// to the gesture. The caller must have stored dragStartNormalized already, because the value is
// overwritten here.
void RTracker::BeginPositionDrag(RPoint point, bool onMaximum, uint8_t keys)
{
    trackerFlags |= kPositionDrag;
    dragOnMaximum = onMaximum;
    SendGesture(RGestureRecord::kBegin, keys);
    SetNormalizedValue(TrackPositionToNormalized(point.x), onMaximum);
}

// Changes no value yet. The point is kept as the reference for the vertical distance of each move;
// which value is stepped is decided by Alt during the move, not here.
void RTracker::BeginFineDrag(RPoint point, uint8_t keys)
{
    trackerFlags |= kFineDrag;
    dragOnMaximum = false;
    dragStart = point;
    SendGesture(RGestureRecord::kBegin, keys);
}

int32_t RTracker::HandleEvent(RControlEvent& event)
{
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    const uint8_t modifiers = event.keys & kModifiers;
    const bool alt = (event.keys & kKeyAlt) != 0, ctrl = (event.keys & kKeyCtrl) != 0,
               shift = (event.keys & kKeyShift) != 0;
    RNumericValue* altTarget = alt && maxValue ? maxValue : value;
    const bool onAltMaximum = alt && maxValue;
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick:
            trackerFlags &= uint8_t(~kFineDrag);
            if (alt) {
                // With Alt the press starts the time measurement and the release, further down,
                // finishes it; no drag begins.
                if (value)
                    MeasureTap(true, false);
                return 1;
            }
            if (event.type == kLeftDoubleClick && TextEntryAllowed()) {
                ShowValueEntry(false);
                return 1;
            }
            dragStartNormalized = value ? value->GetNormalized() : 0.0;
            // Ctrl wins over the text. Otherwise a press on the text, or with Shift, is only
            // consumed, since the entry opens on release; any other press jumps to the pointer and
            // starts following it.
            if (ctrl)
                BeginFineDrag(point, event.keys);
            else if (TextEntryAllowed() && (shift || InText(point)))
                return 1;
            else
                BeginPositionDrag(point, false, event.keys);
            return 1;
        case kLeftRelease:
            // Tested first, so a position drag that happens to end over the text does not open the
            // text entry.
            if (trackerFlags & kPositionDrag) {
                EndDrag();
                return 1;
            }
            // A fine drag that ends over the text must not open the entry either, hence the test
            // of its flag before EndDrag clears it.
            if (!(trackerFlags & kFineDrag) && TextEntryAllowed() && (shift || InText(point)))
                ShowValueEntry(false);
            else if (alt)
                MeasureTap(false, false);
            EndDrag();
            return 1;
        case kMiddlePress:
            dragStartNormalized = value ? value->GetNormalized() : 0.0;
            BeginFineDrag(point, event.keys);
            return 1;
        case kMiddleRelease:
            EndDrag();
            return 1;
        case kRightPress:
        case kRightDoubleClick:
            trackerFlags &= uint8_t(~kFineDrag);
            if (event.type == kRightDoubleClick) {
                if (modifiers == kKeyAlt) {
                    if (maxValue)
                        MeasureTap(true, true);
                    return 1;
                }
                if (TextEntryAllowed()) {
                    ShowValueEntry(true);
                    return 1;
                }
            }
            if (alt && !ctrl && !shift) {
                if (maxValue)
                    MeasureTap(true, true);
                return 1;
            }
            if (TextEntryAllowed() && (shift || InText(point)))
                return 1;
            if (!maxValue) {
                // A host parameter gets the plug-in's own menu first.
                if (!SendGesture(RGestureRecord::kContextClick, event.keys))
                    ResetOrShowMenu(&event);
                return 1;
            }
            // The top of the interval follows the pointer; Esc returns it to where it began.
            dragStartNormalized = maxValue->GetNormalized();
            BeginPositionDrag(point, true, event.keys);
            return 1;
        case kRightRelease:
            // With a single value the right press has already done its work, the reset or the
            // menu, so its release is only consumed.
            if (!maxValue)
                return 1;
            if (trackerFlags & kPositionDrag) {
                EndDrag();
                return 1;
            }
            if (alt && !ctrl && !shift)
                MeasureTap(false, true);
            else if (TextEntryAllowed() && (shift || InText(point)))
                ShowValueEntry(true);
            return 1;
        case kMouseMove:
            if (trackerFlags & kFineDrag) {
                // Upward movement is positive because y grows downwards. Three pixels up give 12
                // steps at window scale 1 and 6 at scale 2, so the same physical distance has the
                // same effect on a dense screen.
                const int64_t u = std::llround(4.0 * (dragStart.y - point.y) / GetWindowScale());
                if (u != 0) {
                    // Alt is read at each move, so pressing or releasing it during a fine drag on
                    // an interval switches between the two limits.
                    RNumericValue* target = alt && maxValue ? maxValue : value;
                    if (target && target->Step(int32_t(std::clamp<int64_t>(u, INT32_MIN, INT32_MAX))))
                        Actualise();
                    ExecuteOnChange();
                }
                // Runs for sideways movement too, where no step results. The next distance is
                // measured from dragStart again, so the drag is not stopped by the edge of the
                // screen.
                Recentre(dragStart, point, event);
                return 1;
            }
            if (trackerFlags & kPositionDrag) {
                // The limit chosen at the press stays in charge until the release, whatever
                // modifiers are held meanwhile.
                SetNormalizedValue(TrackPositionToNormalized(point.x), dragOnMaximum);
                return 1;
            }
            return RValueControl::HandleEvent(event);
        case kWheel:
            return StepByWheel(event) ? 1 : RValueControl::HandleEvent(event);
        case kKeyDown:
            // The two keys restore the value only while a drag runs; at other times they go on to
            // HandleValueKey. The drag flags stay set, so the drag itself lasts until its release.
            if ((event.key == kBackspace || event.key == kEscape) &&
                (trackerFlags & (kFineDrag | kPositionDrag))) {
                RestoreDragStart((trackerFlags & kPositionDrag) && dragOnMaximum ? maxValue : altTarget,
                                 dragStartNormalized);
                return 1;
            }
            return HandleValueKey(event, onAltMaximum) ? 1 : RValueControl::HandleEvent(event);
        case kKeyUp:
            // Key codes 35 to 40 are End, Home and the four arrows. Their releases are consumed
            // here and do not reach the base.
            if (event.key >= kEnd && event.key <= kDown)
                return 1;
            if ((event.key == kBackspace || event.key == kEscape) && (trackerFlags & kFineDrag))
                return 1;
            return RValueControl::HandleEvent(event);
        case kFocusLost:
            // The release may never arrive once the focus is gone, so the drag ends here and its
            // end gesture is still sent.
            EndDrag();
            return RValueControl::HandleEvent(event);
        default:
            return RValueControl::HandleEvent(event);
    }
}

int32_t RTracker::GetCursor(RPoint point, const void** styleCursor)
{
    // No event is passed in here, so Shift is asked of the window system; without one it counts as
    // not held. The text test comes before the drag tests and therefore wins over them.
    RWin32WindowSystem* service = GetService();
    const bool shift = service && (service->GetMouseKeyState() & kKeyShift);
    if (TextEntryAllowed() && (shift || InText(point)))
        return 4;
    if (trackerFlags & kFineDrag)
        return 13;
    if (trackerFlags & kPositionDrag)
        return 0;
    return RValueControl::GetCursor(point, styleCursor);
}

bool RTracker::PaintBackground()
{
    // The base takes over when the style paints this element. In the plain look the track is
    // painted here, at position 0 when there is no value.
    if (GetStyles().PaintsElement(*this))
        return RValueControl::PaintBackground();
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        RControlLooks::PaintTrack(*drawer, *this, GetTrackRect(), value ? value->GetNormalized() : 0.0, true);
    return true;
}

void RTracker::PaintValueOverlay(RDrawer& drawer)
{
    UpdateDisplay();
    RControlLooks::PaintContentIn(drawer, *this, GetValueTextRect());
}

void RTracker::PaintContent()
{
    UpdateDisplay();
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        RControlLooks::PaintContentIn(*drawer, *this, GetValueTextRect());
}

void RTracker::CollectHelp(RXmlElement& element)
{
    RValueControl::CollectHelp(element);
    if (maxValue) {
        const char* items[8];
        int32_t count = 0;
        for (int32_t i = 0; i < 8; ++i)
            if (TextEntryAllowed() || (i != 1 && i != 3))
                items[count++] = kIntervalItems[i];
        AddControlHelp(element, "Interval tracker", kDescription, items, count);
        return;
    }
    // Room for the five plain lines, the optional text entry line and the tap line; a further line
    // needs a larger array.
    const char* items[7];
    int32_t count = 0;
    for (const char* text : kPlainItems)
        items[count++] = text;
    if (TextEntryAllowed())
        items[count++] = kPlainEntry;
    items[count++] = kPlainTap;
    AddControlHelp(element, "Tracker", kDescription, items, count);
}
