#pragma once

// RClipGuard: narrows a drawer's clip rectangle for a scope and sets the saved one back when the
// scope ends (only when it changed it). When the narrowed area is empty the drawer's clip is left
// alone and IsNothingVisible() tells the caller to skip its painting. GUI thread, like the drawer.

#include "gui/draw/RDrawer.h"

class RClipGuard
{
public:
    // Saves the drawer's clip, then SetClip(rect, intersect).
    RClipGuard(RDrawer& drawer, const RRect& rect, bool intersect) : drawer(&drawer)
    {
        drawer.GetClipRect(saved);
        SetClip(rect, intersect);
    }
    RClipGuard(const RClipGuard&) = delete;
    RClipGuard& operator=(const RClipGuard&) = delete;
    ~RClipGuard() { Restore(); }

    // The new clip is the rectangle, or with intersect the rectangle inside the clip the drawer
    // had when the guard began.
    void SetClip(const RRect& rect, bool intersect)
    {
        RRect area = intersect ? rect.Intersected(saved) : rect;
        if (area.IsEmpty()) {
            nothingVisible = true;
            return;
        }
        nothingVisible = false;
        changed = true;
        drawer->SetClipRect(area);
    }
    void Restore()
    {
        if (changed)
            drawer->SetClipRect(saved);
        changed = false;
    }
    bool IsNothingVisible() const { return nothingVisible; }

private:
    RDrawer* drawer;
    RRect saved;
    bool nothingVisible = false;
    bool changed = false;
};
