#pragma once

// RDragValueControl: the value control edited by dragging (knobs, value buttons, vertical
// sliders). The drag is relative and resolution-independent: four movement units per pixel
// divided by the window's display scale, carried from move to move as a remainder of the step
// divisor (so a discrete value of n states steps once per 1000 / n units), and the pointer is put
// back where the drag began, so a drag has no travel limit. Ctrl or the middle button drags four
// times finer; the wheel, the arrow keys, Home and End step or set the value; Esc or Backspace
// restore the value the drag started from; Alt with a press and release measures a time tap;
// Shift with a click or a double click opens the text entry (or the list of a discrete value's
// states). A right click offers the bound parameter its menu first, then resets (Ctrl alone) or
// opens the control's menu.
// Threads: the user-interface thread. Moving allocates nothing.

#include <cstdint>

#include "gui/controls/RValueControl.h"

class RDragValueControl : public RValueControl {
public:
    // dragFlags
    static constexpr uint8_t kDragging = 0x01;
    static constexpr uint8_t kClickOpensPopup = 0x02;
    static constexpr uint8_t kClickSteps = 0x04;
    static constexpr uint8_t kHalfSpeed = 0x08;
    static constexpr uint8_t kHorizontal = 0x10;

    RDragValueControl(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue);

    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    // Whether a point (own coordinates) lies where a click opens the text entry.
    virtual bool IsTextEntryArea(RPoint point);
    // Ends a drag without touching the value (a bound parameter hears the gesture end).
    virtual void StopDrag();

    bool IsDragging() const { return (dragFlags & kDragging) != 0; }
    // 1000 / state count when that is at least 2, else 1.
    static int32_t StepDivisorFor(const RNumericValue* value);

    uint8_t dragFlags = 0;
    RPoint dragStart;
    int32_t stepDivisor = 1;
    int32_t dragRemainder = 0;
    double dragStartNormalized = 0.0;

protected:
    // The common help entries of the drag controls after the given name and description.
    void CollectDragHelp(RXmlElement& element, const char* name, const char* description);
    void BeginDrag(RPoint point, bool middle, uint8_t keys);
    void EntryOrPopup();
    bool TextEntryAllowed() const { return (valueFlags & kOffersTextEntry) != 0; }
    bool ShiftHeld() const;

private:
    bool PopupApplies() const;
    bool middleDrag = false;
};

// Appends "controlname", "control" and one "controlitem" child per text to a help element.
void AddControlHelp(RXmlElement& element, const char* name, const char* description,
                    const char* const* items, int32_t count);
