#pragma once

// RStyle: what the control base asks of a window's style. This base gives the neutral answers
// (zoom 1, no frame, border or caption, every control painted, no event taken); the style
// library derives its painters from it and overrides what it draws.
// Threads: the user-interface thread.

#include <atomic>
#include <cstdint>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RRect.h"

class RControl;
class RDrawer;
class RFont;
class RWindowsModule;
class RXmlElement;
struct RControlEvent;

// What a style says of itself: kind, flags, class name, description and a banner.
struct RStyleDescriptor {
    int32_t kind = 0;
    int32_t flags = 0;
    RString className;
    RString description;
    RString banner;
};

class RStyle {
public:
    // Entries of the per-element byte table (one per ControlType).
    static constexpr int32_t kElementCount = 32;

    RStyle() = default;
    RStyle(const RStyle&) = delete;
    RStyle& operator=(const RStyle&) = delete;
    virtual ~RStyle();

    // ---- Life cycle (the window manager shares styles of equal configuration between modules)
    // Takes the configuration: "Resize" (zoom, 1.0 when absent), "Style" (name) and
    // "SetDefaultColors"; the base keeps the zoom and a copy of the whole tree.
    virtual void LoadStyle(const RXmlElement& configuration);
    // Writes the configuration taken by LoadStyle into the element's attributes.
    virtual void SaveSettings(RXmlElement& configuration) const;
    // True when LoadStyle with this configuration would give this style.
    virtual bool MatchesSettings(const RXmlElement& configuration) const;
    // A new style of the same kind. The base raises "Service \"Clone style\" is not implemented.".
    virtual RStyle* CloneStyle() const;
    // The style's self-description; null for a style that gives none.
    virtual const RStyleDescriptor* GetDescriptor() const { return nullptr; }
    // The style a window paints with: this one, or a style that draws the window's DPI scale.
    virtual RStyle& GetScaledStyle(RControl& /*window*/) { return *this; }
    // Prepares the style for painting the module's windows (after LoadStyle).
    virtual void LoadDescription(RWindowsModule*) {}

    virtual double GetZoom() const { return zoom; }
    // A length in style units in pixels (the vertical one for heights): rounded to the nearest
    // (ties to even) unless the zoom is within 0.01 of 1, which leaves lengths as they are.
    virtual int32_t ScaleX(int32_t units) const { return Scale(units); }
    virtual int32_t ScaleY(int32_t units) const { return Scale(units); }
    virtual void PrepareControl(RControl&) {}
    virtual RPoint GetLayoutBorder(const RControl&) const { return {}; }
    // The smallest client size the style draws a control with.
    virtual RPoint GetFrameSize(const RControl&) const { return {}; }
    // The total size of a control of the given client size (frame and caption added).
    virtual RPoint GetTotalSize(const RControl&, RPoint clientSize) const { return clientSize; }
    virtual RPoint GetCollapsedSize(const RControl&) const { return {}; }
    // An outer extent on one axis (0 horizontal, 1 vertical) less the control's frame on both
    // sides; the neutral style draws no frame.
    virtual int32_t GetClientExtent(const RControl&, int32_t /*axis*/, int32_t extent) const { return extent; }
    // Metric n of the style (4 the spacing between laid-out controls and grid rows, 5 between grid
    // columns, 7 a label's extra width); the neutral style's are 0.
    virtual int32_t GetMetric(int32_t /*n*/) const { return 0; }
    // Colour n (0 text, 1 shape, 2 red, 3 green, 4 blue) of a control in a paint state; the
    // neutral style answers opaque black.
    virtual RColor& GetColor(RColor& out, int32_t /*n*/, const RControl* /*control*/,
                             uint8_t /*paintState*/) const
    {
        return out = RColor::FromRGB(0, 0, 0, 255);
    }
    // Font n (0 normal, 1 bold, 2 italic, 3 small, 4-7 large1 to large4) for a control; none in
    // the neutral style.
    virtual RFont* GetFont(int32_t /*n*/, const RControl* /*control*/) { return nullptr; }
    // ActiveRect and ClientRect of a control of its current effective size.
    virtual void GetClientRects(const RControl& control, RRect& active, RRect& client) const;
    virtual bool PaintControl(RControl&) { return true; }
    // Whether a point (window coordinates less WindowPosition) lies in the window's title strip.
    virtual bool IsInCaption(const RControl&, RPoint) const { return false; }
    // Takes an event before the control does; non-zero consumes it.
    virtual int32_t EventHook(RControl&, RControlEvent&) { return 0; }
    virtual void ReleaseControl(RControl&) {}
    virtual void RelayTitleBar(RControl&) {}
    virtual const void* GetCursorImage(int32_t) const { return nullptr; }
    // The colour the style builds its control colours on; the neutral style's is opaque black.
    virtual RColor GetBaseColor(const RControl&) const { return RColor::FromRGB(0, 0, 0, 255); }
    // The base colour with its alpha halved, rounded ((128 x a + 128) / 256): the veil the
    // OpenGL drawer lays over an inactive or modally blocked window.
    RColor GetHalfAlphaBaseColor(const RControl& control) const
    {
        RColor color = GetBaseColor(control);
        color.alpha = static_cast<uint8_t>((128 * color.alpha + 128) / 256);
        return color;
    }

    // The style's byte for the control's ControlType; 0 for a type outside the table.
    uint8_t GetElementByte(const RControl& control) const;
    // A pair the style has no values for: both 0.
    virtual void GetZeroPair(int32_t& first, int32_t& second) const
    {
        first = 0;
        second = 0;
    }
    // Paints a tree control's row behind its content: the background in the row's state, the
    // tree lines and the item's expand and own boxes at its depth (one indent of `indent` pixels
    // per level). The neutral style paints nothing.
    virtual void PaintTreeRow(RDrawer&, const RControl& /*tree*/, const RRect& /*row*/, int32_t /*depth*/,
                              int32_t /*indent*/, uint32_t /*itemFlags*/, bool /*current*/)
    {
    }

    // The style of windows without their own and without a module style.
    static RStyle& GetNeutral();

    // The modules that paint with this style (counted by the window manager under its lock).
    std::atomic<int32_t> referenceCount{0};
    // The module the style was made for.
    RWindowsModule* module = nullptr;

protected:
    int32_t Scale(int32_t units) const;

    double zoom = 1.0;
    uint8_t elementBytes[kElementCount] = {};
    RXmlElement* configuration = nullptr;  // owned; null until LoadStyle
};
