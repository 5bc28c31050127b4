#pragma once

// RBarValueLayer: what the step value layer and the harmonics layers share: one bar per item
// of an owner's array inside a graph editor, and editing of the items' levels by mouse or touch
// (a drag paints levels item by item, Ctrl + drag trims one item finely while the cursor stays
// where the trim began, Ctrl + right click resets an item, a right click opens the "Default
// value" / "Help" menu). The owner's array and count are reached through the derived layer;
// each derived layer stores a level its own way and paints its own bars from the shared
// geometry.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "core/REvent.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/editors/RGraphLayer.h"

class RBarValueLayer : public RGraphLayer {
public:
    // LayerOptions bits.
    static constexpr uint8_t kHorizontal = 0x01;    // items along X, levels along Y
    static constexpr uint8_t kSingleColour = 0x02;  // no alternating shading
    static constexpr int32_t kPointerCount = 16;
    // Cursor numbers of GetCursor.
    static constexpr int32_t kCursorArrow = 0, kCursorDrawing = 6, kCursorNone = 13;

    // The drag state of one pointer (0 the mouse, 1 to 15 touch contacts).
    struct RPointerState {
        uint8_t LeftDown = 0;
        uint8_t RightDown = 0;
        int32_t LockedItem = 0;  // the item of a Ctrl + drag, -1 none
    };

    // Flags 0x73, the style's colour 1, ranges 0 to 1 both ways.
    RBarValueLayer();

    // ---- RGraphLayer
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;

    // The number of items, the level of item i and the storing of a level (which reports the
    // change and invalidates the editor).
    virtual int32_t GetItemCount() const = 0;
    virtual double GetItemLevel(int32_t index) const = 0;
    virtual void StoreItem(RGraphEditor& editor, int32_t index, double level) = 0;
    // The "Default value" command: item i back to DefaultValue.
    void ResetItem(RGraphEditor& editor, int32_t index) { StoreItem(editor, index, DefaultValue); }

    // The item under a point of the editor (editor coordinates); valid when 0 <= index < count.
    int32_t ItemAt(RPoint point, int32_t count) const;
    // The level under a point: in the range, quantized when Quantization >= 2.
    double LevelAt(RPoint point) const;

    // Where the bars of this paint go: the item axis (X with kHorizontal) and the level axis.
    struct RBarGeometry {
        int32_t count = 0;
        double itemScale = 0.0;    // pixels per unit of the item axis' view
        double itemViewMin = 0.0;  // view start of the item axis
        double levelScale = 0.0;   // pixels per unit of the level axis' view
        double levelViewMin = 0.0;
        RRect inner;  // the graph rectangle inside its frame
    };
    // False when there is nothing to draw (no items, or less than one pixel per item).
    bool GetBarGeometry(RGraphEditor& editor, RBarGeometry& geometry) const;
    // Item i's bar between its level and DefaultValue, clamped to the inner rectangle; the item
    // extent alone (over the whole level axis) in band.
    RRect GetBarRect(const RBarGeometry& geometry, int32_t index, double level, RRect* band = nullptr) const;
    // Narrows a bar of at least 3 pixels along the item axis by one pixel at each end.
    void NarrowBar(RRect& bar) const;
    // The style colour BarColourNumber and the bar colour (that colour with the alpha scaled by
    // BarAlpha).
    void GetBarColours(RDrawer& drawer, RColor& style, RColor& bar) const;

    // The drawer's clip intersected with an area while the scope lives (untouched when the
    // intersection is empty).
    class RClipScope {
    public:
        RClipScope(RDrawer& drawer, const RRect& area);
        ~RClipScope();
        RClipScope(const RClipScope&) = delete;
        RClipScope& operator=(const RClipScope&) = delete;
        bool IsEmpty() const { return Clip.left > Clip.right || Clip.top > Clip.bottom; }
        RRect Clip;

    private:
        RDrawer& drawer;
        RRect saved;
    };

    double ValueMin = 0.0, ValueMax = 1.0;
    double DefaultValue = 0.0;
    int32_t Quantization = 1;
    int32_t BarColourNumber = 1;
    uint8_t BarAlpha = 220;
    RPointerState PointerStates[kPointerCount];
    RPoint LastPosition;
    uint8_t LayerOptions = kHorizontal | kSingleColour;

private:
    // The reset or the menu of a right-button press (and of every move while it is held).
    int32_t RightButtonAction(RGraphEditor& editor, RPointerState& state, int32_t index, uint8_t keys);
    // What a move does with the left button held; -1 when it falls through to the right button.
    int32_t LeftDrag(RGraphEditor& editor, RPointerState& state, RPoint point, int32_t index, uint8_t keys,
                     bool touch);
};
