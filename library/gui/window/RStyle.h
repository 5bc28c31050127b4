#pragma once

// RStyle: what the control base asks of a window's style. This base gives the neutral answers
// (zoom 1, no frame, border or caption, every control painted, no event taken); the style
// library derives its painters from it and overrides what it draws.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/draw/RRect.h"

class RControl;
struct RControlEvent;

class RStyle {
public:
    virtual ~RStyle() = default;

    virtual double GetZoom() const { return 1.0; }
    // A length in style units in pixels (the vertical one for heights).
    virtual int32_t ScaleX(int32_t units) const { return static_cast<int32_t>(units * GetZoom()); }
    virtual int32_t ScaleY(int32_t units) const { return static_cast<int32_t>(units * GetZoom()); }
    virtual void PrepareControl(RControl&) {}
    virtual RPoint GetLayoutBorder(const RControl&) const { return {}; }
    // The smallest client size the style draws a control with.
    virtual RPoint GetFrameSize(const RControl&) const { return {}; }
    // The total size of a control of the given client size (frame and caption added).
    virtual RPoint GetTotalSize(const RControl&, RPoint clientSize) const { return clientSize; }
    virtual RPoint GetCollapsedSize(const RControl&) const { return {}; }
    // ActiveRect and ClientRect of a control of its current effective size.
    virtual void GetClientRects(const RControl& control, RRect& active, RRect& client) const;
    virtual bool PaintControl(RControl&) { return true; }
    // Takes an event before the control does; non-zero consumes it.
    virtual int32_t EventHook(RControl&, RControlEvent&) { return 0; }
    virtual void ReleaseControl(RControl&) {}
    virtual void RelayTitleBar(RControl&) {}
    virtual const void* GetCursorImage(int32_t) const { return nullptr; }

    // The style of windows without their own and without a module style.
    static RStyle& GetNeutral();
};
