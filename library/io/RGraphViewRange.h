#pragma once

// The visible part of a graph view in normalised axis units (0..1 on each axis) and its settings
// form. Graph editors bind their view to one of these; owners that show a graph (plug-ins, the
// spectrum analyzer) keep it with their settings so the zoom survives a reload. It sits with the
// settings records so that owners below the window system can hold one.

struct RStorer;
struct RTextRef;

struct RGraphViewRange {
    double MinX = 0.0;
    double MaxX = 1.0;
    double MinY = 0.0;
    double MaxY = 1.0;
    bool LockX = false;  // "LX": the X zoomer's zoom lock
    bool LockY = false;  // "LY": the Y zoomer's zoom lock
};

// Stores or loads the range in the sub-element named key: "MinX", "MaxX", "MinY", "MaxY" (only
// when they differ from 0 or 1), "LX", "LY" (only when set). Minima end at most 0.9999999999 and
// a loaded maximum lies between minimum + 1e-10 and 1. The sub-element is removed when it ends
// empty.
void StoreViewRange(RGraphViewRange& range, const RStorer& storer, RTextRef key);
