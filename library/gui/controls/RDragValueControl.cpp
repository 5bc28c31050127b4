/*
 * Turns mouse, wheel and keyboard events into changes of a numeric value, with press, move and
 * release sharing one small drag state. HandleEvent routes the events: a plain press calls
 * BeginDrag, which records the start point, the starting position and the button; moves turn
 * distance into value steps; StopDrag closes the gesture. A press that must not drag leaves
 * kDragging clear, and the release then takes it as a click that steps, measures a tap or opens an
 * entry. The remaining code picks the cursor and gathers the help texts.
 */
#include "gui/controls/RDragValueControl.h"

#include <cmath>
#include <cstdlib>

#include "gui/window/RWin32WindowSystem.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr uint8_t kModifiers = kKeyCtrl | kKeyAlt | kKeyShift;

enum : int32_t { kBackspace = 8, kEscape = 27, kEnd = 35, kDown = 40 };

const char* const kDragHelp[] = {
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
const char* const kDragEntryHelp =
    "<control>Shift + left mouse button</control> or <control>double-click using left mouse button</control> "
    "lets you edit the value as text. You can use the virtual keyboard or type on your computer keyboard. In "
    "some cases this shows a menu with all possible values instead.";
const char* const kDragTapHelp =
    "<control>Alt + press then release</control> measures the time between the press and the release and "
    "applies it as time/frequency tap. Usable only for certain values of course.";

}  // namespace

void AddControlHelp(RXmlElement& element, const char* name, const char* description, const char* const* items,
                    int32_t count)
{
    RVariant text;
    text.SetString(RString::Literal(name));
    element.SetAttribute("controlname", text);
    if (description) {
        text.SetString(RString::Literal(description));
        element.SetAttribute("control", text);
    }
    for (int32_t i = 0; i < count; ++i) {
        RXmlElement* item = new RXmlElement(RString::Literal("controlitem"), &element);
        text.SetString(RString::Literal(items[i]));
        item->SetValue(text);
    }
}

RDragValueControl::RDragValueControl(RControl* parent, const RString& name, RNumericValue* newValue,
                                     bool ownsValue)
    : RValueControl(parent, name, newValue, ownsValue)
{
    valueFlags |= kBarHorizontal;
    stepDivisor = StepDivisorFor(newValue);
}

int32_t RDragValueControl::StepDivisorFor(const RNumericValue* target)
{
    const int32_t n = target ? target->GetValueCount() : 0;
    // The range is cut into 1000 drag units: 10 states give a divisor of 100, 500 give 2, and 501
    // would give 1, the plain divisor. Testing n first keeps a missing value or one without states
    // from dividing by zero. The result is at least 1, so HandleEvent can divide by it.
    return n > 0 && 1000 / n >= 2 ? 1000 / n : 1;
}

bool RDragValueControl::IsTextEntryArea(RPoint)
{
    return false;
}

void RDragValueControl::StopDrag()
{
    // Callers stop drags without checking first; this test sends kEnd only for a gesture that is
    // still open.
    if (!(dragFlags & kDragging))
        return;
    dragFlags &= uint8_t(~kDragging);
    SendGesture(RGestureRecord::kEnd, 0);
}

void RDragValueControl::BeginDrag(RPoint point, bool middle, uint8_t keys)
{
    dragFlags |= kDragging;
    dragStart = point;
    dragRemainder = 0;
    middleDrag = middle;
    // Kept for Esc and Backspace, which return the value to this position.
    dragStartNormalized = value ? value->GetNormalized() : 0.0;
    SendGesture(RGestureRecord::kBegin, keys);
}

bool RDragValueControl::PopupApplies() const
{
    // A divisor from StepDivisorFor of 2 or more means 1 to 500 states, so longer lists get the
    // text entry instead.
    return stepDivisor >= 2 && value && !maxValue && IsDiscreteValue(*value) &&
           (valueFlags & kOffersChoicePopup);
}

void RDragValueControl::EntryOrPopup()
{
    if (PopupApplies())
        ShowChoicePopup();
    else
        ShowValueEntry(false);
}

bool RDragValueControl::ShiftHeld() const
{
    // GetCursor has no event to read modifiers from, so the window system is asked; without one,
    // Shift counts as not held.
    RWin32WindowSystem* service = GetService();
    return service && (service->GetMouseKeyState() & kKeyShift);
}

int32_t RDragValueControl::HandleEvent(RControlEvent& event)
{
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    const uint8_t modifiers = event.keys & kModifiers;
    const bool alt = (event.keys & kKeyAlt) != 0, ctrl = (event.keys & kKeyCtrl) != 0,
               shift = (event.keys & kKeyShift) != 0;
    switch (event.type) {
        case kLeftPress:
            // A drag that is still open is ended first, so its gesture closes before a new one
            // begins.
            StopDrag();
            if (alt) {
                if (value)
                    MeasureTap(true, false);
                return 1;
            }
            // Consumed without starting a drag: kDragging stays clear, and kLeftRelease then
            // handles the press as a click.
            if (dragFlags & (kClickOpensPopup | kClickSteps))
                return 1;
            if (TextEntryAllowed() && (shift || IsTextEntryArea(point)))
                return 1;
            BeginDrag(point, false, event.keys);
            return 1;
        case kLeftDoubleClick:
            StopDrag();
            if (alt) {
                if (value)
                    MeasureTap(true, false);
                return 1;
            }
            if (dragFlags & kClickOpensPopup)
                return 1;
            // The entry opens on the second press itself. Where text entry is not offered, a
            // double click drags like a single press, so two quick grabs both work.
            if (TextEntryAllowed())
                EntryOrPopup();
            else
                BeginDrag(point, false, event.keys);
            return 1;
        case kLeftRelease:
            // The window delivers a left release only to the control the left button went down on.
            if (dragFlags & kDragging) {
                // The release that ends a drag does nothing else, so the drag is not also taken as
                // a click.
                StopDrag();
                return 1;
            }
            if (alt)
                MeasureTap(false, false);
            else if ((dragFlags & kClickSteps) && !ctrl)
                CycleStep(1);
            else if (dragFlags & kClickOpensPopup) {
                if (value && IsDiscreteValue(*value) && !maxValue)
                    ShowChoicePopup();
            } else if (TextEntryAllowed() && (shift || IsTextEntryArea(point)))
                EntryOrPopup();
            return 1;
        case kMiddlePress:
            BeginDrag(point, true, event.keys);
            return 1;
        case kMiddleRelease:
            StopDrag();
            return 1;
        case kRightPress:
        case kRightDoubleClick:
            StopDrag();
            if (modifiers == kKeyAlt) {
                if (maxValue)
                    MeasureTap(true, true);
                return 1;
            }
            if (modifiers == kKeyCtrl && (dragFlags & kClickSteps)) {
                CycleStep(-1);
                return 1;
            }
            return RValueControl::HandleEvent(event);
        case kRightRelease:
            if (alt) {
                if (maxValue)
                    MeasureTap(false, true);
                return 1;
            }
            // A host parameter gets the plug-in's own menu first.
            if (SendGesture(RGestureRecord::kContextClick, event.keys))
                return 1;
            if (modifiers == kKeyCtrl)
                ResetToDefaults();
            else
                ShowMenu();
            return 1;
        case kMouseMove: {
            if (!(dragFlags & kDragging))
                return RValueControl::HandleEvent(event);
            // Up and right count as positive: screen y grows downwards, so the vertical difference
            // is taken the other way round.
            const int32_t d = (dragFlags & kHorizontal) ? point.x - dragStart.x : dragStart.y - point.y;
            // With 10 states (divisor 100) at scale 1, a 30 pixel move gives 120 units: one step,
            // with 20 carried to the next move. A move of -30 pixels gives -1 and -20, because
            // integer division truncates towards zero and the remainder keeps the sign, so slow
            // drags add up equally in both directions.
            const int64_t units = std::llround(4.0 * d / GetWindowScale()) + dragRemainder;
            dragRemainder = int32_t(units % stepDivisor);
            int64_t steps = units / stepDivisor;
            // Only values with divisor 1 are sped up, unless Ctrl or the middle button asks for
            // precision: 10 pixels at scale 1 are 40 units, which become 160 steps, or 80 with
            // kHalfSpeed.
            if (!ctrl && stepDivisor == 1 && !middleDrag)
                steps *= (dragFlags & kHalfSpeed) ? 2 : 4;
            if (steps != 0 && value) {
                // The 64-bit count is limited before the cast to Step's int32_t. ExecuteOnChange
                // runs whatever Step returns; only the redraw depends on the result.
                if (value->Step(int32_t(std::clamp<int64_t>(steps, INT32_MIN, INT32_MAX))))
                    Actualise();
                ExecuteOnChange();
            }
            // Distances are measured from dragStart, so without this the same travel would count
            // again on the next move.
            Recentre(dragStart, point, event);
            return 1;
        }
        case kWheel:
            return StepByWheel(event) ? 1 : RValueControl::HandleEvent(event);
        case kKeyDown:
            if ((event.key == kBackspace || event.key == kEscape) && (dragFlags & kDragging)) {
                // The drag itself goes on: kDragging stays set, and further moves step from the
                // restored value until the button is released.
                RestoreDragStart(value, dragStartNormalized);
                return 1;
            }
            return HandleValueKey(event, false) ? 1 : RValueControl::HandleEvent(event);
        case kKeyUp:
            if (event.key >= kEnd && event.key <= kDown)
                return 1;
            if ((event.key == kBackspace || event.key == kEscape) && (dragFlags & kDragging))
                return 1;
            return RValueControl::HandleEvent(event);
        case kFocusLost:
            // A drag lives as long as its button is held: a host or window manager that moves the
            // keyboard focus after the press (as they do on every click) must not end it; its
            // release does, inside the window or outside.
            if (!Has(middleDrag ? MiddlePressed : LeftPressed))
                StopDrag();
            return RValueControl::HandleEvent(event);
        case kMouseLeave:
            // The leave that ends a capture (a drag keeps its capture while the pointer wanders).
            if (!Parent || Parent->CaptureChild != this)
                StopDrag();
            return RValueControl::HandleEvent(event);
        default:
            return RValueControl::HandleEvent(event);
    }
}

int32_t RDragValueControl::GetCursor(RPoint point, const void**)
{
    // Click behaviour is tested before the drag flag, so where a click opens something or steps,
    // cursor 4 is kept even during a drag.
    if ((dragFlags & (kClickOpensPopup | kClickSteps)) ||
        (TextEntryAllowed() && (ShiftHeld() || IsTextEntryArea(point))))
        return 4;
    if (dragFlags & kDragging)
        return 13;
    return (dragFlags & kHorizontal) ? 12 : 11;
}

void RDragValueControl::CollectHelp(RXmlElement& element)
{
    CollectDragHelp(element, "Knob", "Knob simulates physical knobs used to edit various values.");
}

void RDragValueControl::CollectDragHelp(RXmlElement& element, const char* name, const char* description)
{
    RValueControl::CollectHelp(element);
    // Exactly enough for the five texts of kDragHelp, the optional entry text and the tap text; a
    // further help line needs a larger array.
    const char* items[7];
    int32_t count = 0;
    for (const char* text : kDragHelp)
        items[count++] = text;
    if (TextEntryAllowed())
        items[count++] = kDragEntryHelp;
    items[count++] = kDragTapHelp;
    AddControlHelp(element, name, description, items, count);
}
