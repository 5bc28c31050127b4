#pragma once

// RParameterPointLayer: a graph layer of 128 points, each bound to two real parameters (x and y).
// The user selects points (a press, Shift toggles, a rubber band from empty space), drags one or
// all selected together (Ctrl: fine mode, 0.0005 of the view per pixel, with the mouse put back
// after each move so the drag has no end; Shift keeps x, Alt keeps y), double-clicks and
// right-clicks them; every move writes the parameters, clamped to their ranges, and refreshes
// them, so the host hears the change and the audio thread reads the new values in its next
// block. The owner binds the points (parameters, colour, visibility) and sets the point size; the
// layer draws each visible point with its decoration (guide lines here, DrawPointDecoration) and a
// ring around selected points.
//
// Threads: the user-interface thread. Lock, when set, is held while painting and while the
// parameters are written, so that readers taking the same lock see consistent pairs.

#include <bitset>
#include <cstdint>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/editors/RGraphLayer.h"
#include "gui/window/RControl.h"

class RAudioPlugin;
class RRealParameter;
class RParameterPointLayer;

// One point: the parameters it shows (borrowed), its colour (ARGB; a top byte of 0 stands for the
// layer colour) and its state. A point without parameters must stay invisible.
struct RParameterPoint {
    virtual ~RParameterPoint() = default;

    bool Selected = false;
    RAudioPlugin* Owner = nullptr;
    RRealParameter* XParameter = nullptr;
    RRealParameter* YParameter = nullptr;
    uint32_t Colour = 0;
    bool Visible = true;
};

// Payload of the layer's events: the point, and for OnPointPressed a copy of the input record.
struct RParameterPointPayload : REventPayload {
    RParameterPointLayer* layer = nullptr;
    int32_t index = -1;
    RControlEvent event;
};

class RParameterPointLayer : public RGraphLayer {
public:
    static constexpr int32_t kPointCount = 128;
    // Pointer ids 0 (the mouse) to 9; events of other pointers are ignored.
    static constexpr int32_t kPointerCount = 10;
    // Cursor numbers of GetCursor.
    static constexpr int32_t kCursorHolding = 13, kCursorOverPoint = 9;

    // Behaviour flags (PointFlags), all but the guides on after construction.
    static constexpr uint32_t kImmediateNotification = 0x01;  // selection changes reported at once
    static constexpr uint32_t kDrawPoints = 0x02;
    static constexpr uint32_t kFollowZoomX = 0x04;
    static constexpr uint32_t kFollowZoomY = 0x08;
    static constexpr uint32_t kRubberBandSelection = 0x10;
    static constexpr uint32_t kHoverRedraw = 0x20;
    // Guides of the base decoration: from the plot's left edge or across it, from its top edge or
    // across it.
    static constexpr uint32_t kGuideFromLeft = 0x100, kGuideAcrossX = 0x200, kGuideFromTop = 0x400,
                              kGuideAcrossY = 0x800;

    // Label text of a held point.
    using RPointTextCallback = RString (*)(RParameterPointLayer& layer, int32_t index);

    // What one pointer is doing.
    struct RPointerState {
        int32_t grabbed = -1;
        RPoint last;
        bool rubberBand = false;
        std::bitset<kPointCount> pending;

        void Reset()
        {
            grabbed = -1;
            last = RPoint{};
            rubberBand = false;
            pending.reset();
        }
        bool Holds() const { return grabbed >= 0 || rubberBand; }
    };

    RParameterPointLayer();
    ~RParameterPointLayer() override = default;

    // x from 0 to 1, y from -1 to 1.
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    // Pointer kinds 0, 1, 3, 4, 6, 9 and 17 (see the .cpp); non-zero when consumed.
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    // kCursorHolding while the mouse holds a point, kCursorOverPoint over a visible point, else -1.
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;
    // The visible ranges from the editor's zoom window (when followed) onto its plot area.
    void UpdateMapping(RGraphEditor& editor) override;
    // Drawn under each visible point: the guides the flags ask for, in the first colour (the
    // second for a selected point).
    virtual void DrawPointDecoration(RGraphEditor& editor, RDrawer& drawer, int32_t index, const RRect& plot,
                                     RPoint at, const RColor& pointColour, const RColor& guideColour,
                                     const RColor& selectedGuideColour);

    // The lowest visible point within (DrawnRadius x 3) / 2 pixels on both axes, or -1.
    int32_t HitTest(int32_t x, int32_t y) const;
    // The point's values (0 without its parameter).
    double GetX(int32_t index) const;
    double GetY(int32_t index) const;
    // The point's pixel, as painting rounds it.
    RPoint PixelOf(int32_t index) const;
    // The point's colour: its own, or the layer colour, with the opacity applied.
    RColor PointColour(int32_t index, const RColor& layerColour) const;
    int32_t CountSelected() const;
    const RPointerState& GetPointerState(int32_t pointer) const { return pointers[pointer]; }
    // The visible x and y ranges of the last mapping.
    double VisibleX[2] = {0.0, 1.0};
    double VisibleY[2] = {-1.0, 1.0};

    RParameterPoint Points[kPointCount];
    double DataRange[4] = {0.0, 1.0, -1.0, 1.0};
    double RubberBand[4] = {0.0, 0.0, 0.0, 0.0};  // the two corners in values
    int32_t PointSize = 0;                        // nominal radius, style units
    int32_t DrawnRadius = 0;                      // pixels, set on every paint
    int32_t ContextPoint = -1;
    int32_t* SelectionIndex = nullptr;
    bool* DragFlag = nullptr;
    RLock* Lock = nullptr;
    RPointTextCallback TextCallback = nullptr;
    uint32_t PointFlags = kImmediateNotification | kDrawPoints | kFollowZoomX | kFollowZoomY |
                          kRubberBandSelection | kHoverRedraw;

    REvent<RParameterPointPayload> OnSelectionChanged;
    REvent<RParameterPointPayload> OnPointPressed;
    REvent<RParameterPointPayload> OnPointNewlySelected;
    REvent<RParameterPointPayload> OnContextClick;
    REvent<RParameterPointPayload> OnDoubleClick;

protected:
    void Fire(REvent<RParameterPointPayload>& event, int32_t index, const RControlEvent* input = nullptr);
    // Selection-changed now, or a pending bit of the pointer without immediate notification.
    void Report(RPointerState& state, int32_t index);
    // Writes the point's x and y (clamped into the parameters' ranges) and refreshes them.
    void WritePoint(int32_t index, double x, double y, bool writeX, bool writeY);
    void DeselectAll();

    RPointerState pointers[kPointerCount];

private:
    int32_t LeftPress(RGraphEditor& editor, RControlEvent& event, RPointerState& state);
    int32_t LeftRelease(RGraphEditor& editor, RPointerState& state);
    int32_t Move(RGraphEditor& editor, RControlEvent& event, RPointerState& state);
    RAlphaMask& RingMask(int32_t outer, int32_t inner);

    RAlphaMask ringMask;
    int32_t ringOuter = -1, ringInner = -1;
    int32_t hovered = -1;  // the point under the mouse at its last move
};
