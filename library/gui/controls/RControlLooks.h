#pragma once

// The plain look of the value controls, check boxes and progress bars: what they paint until the
// style paints their elements. Knob: a disc in style colour 1 with an indicator in the value
// colour from 7:30 (0) clockwise to 4:30 (1). Track (slider, vertical slider, progress bar): a
// bar in style colour 1 filled in the value colour up to the position. Check box: a frame in
// style colour 1 with the mark in the value colour (full for on, the lower half for grayed).
// Threads: the user-interface thread, while the control paints.

#include <cstdint>

#include "gui/draw/RRect.h"

class RControl;
class RStatic;
class RDrawer;

namespace RControlLooks {

// The angle of the knob's indicator in radians, clockwise from straight up.
double KnobAngle(double normalized);
void PaintKnob(RDrawer& drawer, RControl& control, const RRect& square, double normalized);
// horizontal: filled from the left; else from the bottom.
void PaintTrack(RDrawer& drawer, RControl& control, const RRect& track, double normalized, bool horizontal);
void PaintCheckMark(RDrawer& drawer, RControl& control, const RRect& box, int32_t state);
// The static's content in a rectangle of the control, clipped to it.
void PaintContentIn(RDrawer& drawer, RStatic& control, const RRect& rect);

}  // namespace RControlLooks
