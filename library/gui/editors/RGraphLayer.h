#pragma once

// RGraphLayer: one drawable layer of a graph editor. Owners that configure layers without a
// window (the spectrum analyzer copies its display settings into its layers) use the fields; the
// graph editor calls the slots to paint the layer, hand it input, ask its size and help, keep its
// window state and tell it when the view changed. The base's UpdateMapping computes the view
// transform that maps the layer's value ranges onto the editor's graph rectangle.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RColor.h"
#include "gui/draw/RRect.h"

class RControl;
class RDrawer;
class RGraphEditor;
class RXmlElement;
struct RControlEvent;

class RGraphLayer {
public:
    static constexpr uint8_t kActive = 0x01;
    static constexpr uint8_t kVisible = 0x02;
    static constexpr uint8_t kOwnChildInSoftware = 0x04;
    static constexpr uint8_t kPaintAfterOthers = 0x08;
    static constexpr uint8_t kMapXThroughView = 0x20;
    static constexpr uint8_t kMapYThroughView = 0x40;

    RGraphLayer() = default;
    RGraphLayer(const RGraphLayer&) = delete;
    RGraphLayer& operator=(const RGraphLayer&) = delete;
    // Leaves the editor it is attached to.
    virtual ~RGraphLayer();

    // The colour the layer paints in: OwnColour when its alpha is set (alpha scaled by
    // AlphaFactor and the style colour's alpha), else the style colour ColourNumber with its
    // alpha scaled by AlphaFactor; never fully transparent.
    virtual void GetColor(RColor& out, RGraphEditor& editor, RDrawer& drawer);
    // The full extent of the shown data in values; the base gives 0, 1, 0, 1.
    virtual void GetRange(double& xMin, double& xMax, double& yMin, double& yMax);
    virtual void Paint(RGraphEditor&, RDrawer&) {}
    virtual void GetMinimalSize(int32_t& width, int32_t& height)
    {
        width = 0;
        height = 0;
    }
    // Non-zero when the layer consumed the event.
    virtual int32_t HandleEvent(RGraphEditor&, RControlEvent&) { return 0; }
    // A cursor number, or -1 for no opinion.
    virtual int32_t GetCursor(RGraphEditor&, RPoint) { return -1; }
    // Fills "controlname", "control" and "controlitem" children of the element.
    virtual void AddHelpItems(RXmlElement&) {}
    virtual void PrepareForDoc(RGraphEditor&) {}
    virtual void AddSubWindowsDoc(RGraphEditor&, void* /*writer*/) {}
    // The view or the graph rectangle changed: the base recomputes the view transform.
    virtual void UpdateMapping(RGraphEditor& editor);
    // True when something was stored.
    virtual bool SaveState(RXmlElement&) { return false; }
    virtual void LoadState(RXmlElement&) {}

    // The pixel of a value and back, through the transform of the last UpdateMapping.
    double ToPixelX(double value) const { return (value + OffsetX) * ScaleX + OriginX; }
    double ToPixelY(double value) const { return (value + OffsetY) * ScaleY + OriginY; }
    double FromPixelX(double pixel) const { return (pixel - OriginX) * InvScaleX - OffsetX; }
    double FromPixelY(double pixel) const { return (pixel - OriginY) * InvScaleY - OffsetY; }

    void* Owner = nullptr;             // the object whose data the layer shows, or null; not owned
    RGraphEditor* Editor = nullptr;    // the editor the layer is attached to; not owned
    RControl* LayerControl = nullptr;  // the layer's own child control of the editor, or null
    uint8_t Flags = kVisible;
    int32_t ColourNumber = 1;  // the style colour used while OwnColour's alpha is 0
    RColor OwnColour;
    float AlphaFactor = 1.0f;  // opacity
    // View transform: pixel = (value + Offset) x Scale + Origin.
    double OffsetX = 0.0, ScaleX = 1.0, InvScaleX = 1.0, OriginX = 0.0;
    double OffsetY = 0.0, ScaleY = 1.0, InvScaleY = 1.0, OriginY = 0.0;
};
