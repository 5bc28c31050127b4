#pragma once

// RScrollBar: the framework's integer scroll bar. It shows which part (position .. position +
// pageSize - 1) of the range minimum .. maximum is in view and lets the user move that view with
// the arrows, the track, the locator, the wheel and the keys. The bar holds the model; the style
// paints it (its "hscrollbar" and "vscrollbar" elements) and routes presses, drags and cursor
// questions back into UpdateLocator and HandleMouse with its arrow sizes. Every change the user
// makes runs the change event at once.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"

class RScrollBar : public RControl {
public:
    // orientation 1: horizontal; any other value: vertical. The range and page are taken as given,
    // the position through the clamp.
    RScrollBar(RControl* parent, const RString& name, int32_t orientation, int32_t minimum = 0,
               int32_t maximum = 100, int32_t position = 0, int32_t pageSize = 10);

    bool IsHorizontal() const { return ControlType == 15; }
    // "vertical" (absent: vertical), "mmin", "mmax", "pagesize", "position", stored as read.
    void ApplyLayoutElement(RXmlElement& element) override;
    // Its enabled state belongs to its range: nothing to reset.
    void ExpandAndEnableAll() override {}
    int32_t HandleEvent(RControlEvent& event) override;
    // The style paints the bar (its element pair and the locator).
    bool PaintBackground() override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    // The base keys, then "mmin", "mmax", "pos", "pagesize".
    bool SaveWindowState(RXmlElement& element) override;
    // The base keys, then the four keys applied as SetRange does, without the change event.
    void RestoreWindowState(RXmlElement& element) override;

    // The page is cut to the range and at least 1, the position held inside; enabled (shown,
    // with autoHide) exactly when the page leaves part of the range out.
    void SetRange(int32_t minimum, int32_t maximum, int32_t position, int32_t pageSize, bool dovi);
    // 0 .. 100, page 100, position 0; disabled afterwards.
    void Reset(bool dovi);
    // Brings first .. last into view with the least movement (last + 1 may lie just outside).
    void ScrollIntoView(int32_t first, int32_t last, bool dovi);
    void PageBack(bool dovi) { MoveTo(int64_t(position) - pageSize, dovi); }
    void PageForward(bool dovi) { MoveTo(int64_t(position) + pageSize, dovi); }
    void ScrollToStart(bool dovi) { MoveTo(minimum, dovi); }
    void ScrollToEnd(bool dovi) { MoveTo(maximum, dovi); }
    // The position through the clamp; a change repaints and, with dovi, runs the change event.
    // True when the position changed.
    bool SetPosition(int32_t wanted, bool dovi) { return MoveTo(wanted, dovi); }
    int32_t GetPosition() const { return position; }

    // A wanted position held so that the page lies in the range (the lower bound wins).
    int32_t Clamp(int64_t wanted) const;
    // The small step of arrows, wheel and arrow keys: pageSize / 16, at least 1.
    int32_t GetStep() const;
    // The extent along the axis (of the expanded size while collapsed).
    int32_t GetLength() const;
    // Computes locatorStart and locatorEnd for arrow zones of `arrowSize` pixels and a locator of
    // at least `minLocatorLength` pixels.
    void UpdateLocator(int32_t arrowSize, int32_t minLocatorLength);
    // Arrow zones, paging and locator drags for one mouse event (window coordinates).
    void HandleMouse(int32_t arrowSize, const RControlEvent& event);
    // The cursor kind at a point of the bar: 9 (move) while dragging and over the locator, 4
    // (hand) over the arrow zones, else 0.
    int32_t GetCursorAt(int32_t arrowSize, RPoint point) const;

    int32_t position = 0;
    int32_t pageSize = 10;
    int32_t minimum = 0, maximum = 100;
    // Pixel offsets of the locator along the bar, both inclusive.
    int32_t locatorStart = 0, locatorEnd = 0;
    // Distance between the locator's start and where the drag began; -1 when none is armed.
    int32_t dragOffset = -1;
    bool dragging = false;
    // A bar whose page covers the whole range is hidden instead of disabled.
    bool autoHide = false;

private:
    bool MoveTo(int64_t wanted, bool dovi);
    void SetOrientation(bool horizontal);
    void EnableForRange();
};
