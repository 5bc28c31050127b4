#pragma once

// RXYPad: the plain XY pad control. What is here is its value scaling; the pad's points and
// weights come with its base.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"

class RXYPad : public RControl {
public:
    RXYPad(RControl* parent, const RString& id) : RControl(parent, id) {}

    // The value times ScaleFactor, to the nearest integer (ties to even); held to the int32
    // range, and 0 for a value that is not a number.
    int32_t ScaleValue(double value) const;

    double ScaleFactor = 1.0;
};
