#pragma once

// RScrollBar, as far as the controls need it now: a range, a position and a page, and the change
// event when the position moves. Its painting and dragging come with the full scroll bar.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"

class RScrollBar : public RControl {
public:
    RScrollBar(RControl* parent, const RString& name, bool vertical);

    // The range (inclusive) and the page; the position is held in the new range.
    void SetRange(int32_t minimum, int32_t maximum, int32_t page);
    // The position held in minimum .. maximum - page + 1; a change repaints and, with notify,
    // runs the change event at once. True when the position changed.
    bool SetPosition(int32_t position, bool notify);
    int32_t GetPosition() const { return position; }

    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t page = 10;

private:
    int32_t position = 0;
};
