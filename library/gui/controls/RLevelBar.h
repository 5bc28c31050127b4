#pragma once

// RLevelBar: a rectangular bar display. A background bar spans the whole value range and the
// value bars of its layers are painted over it, as a solid fill or as a row of LED-like
// segments. The owner of the data makes the layers (RBarLayer) and appends them; the bar never
// owns them, and the owner repaints the bar (Actualise) when a bound value changes.
// Threads: the user-interface thread; painting allocates nothing.

#include <cstdint>
#include <vector>

#include "core/RColor.h"
#include "gui/window/RControl.h"

class RButton;
class RDrawer;
class RLevelBar;

// One value bar: a start and an end value, each held by the layer or read from an outside
// double (a parameter's value) when the bar updates. A disabled layer is neither updated nor
// painted.
class RBarLayer {
public:
    virtual ~RBarLayer() = default;
    virtual void Paint(RLevelBar& bar, RDrawer& drawer) = 0;
    // Copies the bound values into the current ones.
    virtual void Update();

    // Null: the layer's own value.
    void BindStart(const double* value) { startLink = value; }
    void BindEnd(const double* value) { endLink = value; }

    bool Enabled = true;
    // The values the layer holds itself.
    double StartValue = 0.0, EndValue = 0.0;
    // What the last update read.
    double Start = 0.0, End = 0.0;

private:
    const double* startLink = nullptr;
    const double* endLink = nullptr;
};

// Two colours split at a threshold. Colour index 1 is the style's value colour for the bar, any
// other index the bar's style colour of that number; an override with a non-zero alpha gives
// the zone its red, green and blue and scales the style colour's alpha by it.
class RTwoZoneBarLayer : public RBarLayer {
public:
    void Paint(RLevelBar& bar, RDrawer& drawer) override;

    int32_t ColorIndex1 = 1, ColorIndex2 = 2;
    RColor Override1 = RColor::FromRGB(255, 255, 255, 0), Override2 = RColor::FromRGB(255, 255, 255, 0);
    double Threshold = 0.5;
};

// A third zone above a second threshold.
class RThreeZoneBarLayer : public RTwoZoneBarLayer {
public:
    void Paint(RLevelBar& bar, RDrawer& drawer) override;

    int32_t ColorIndex3 = 3;
    RColor Override3 = RColor::FromRGB(255, 255, 255, 0);
    double Threshold2 = 0.8;
};

class RLevelBar : public RControl {
public:
    // With a text button ("text", a one-space caption whose clicks the bar's ClickEvent relays)
    // at the right of a horizontal bar (at least buttonWidth wide) or below a vertical one (at
    // least buttonHeight high).
    RLevelBar(RControl* parent, const RString& name, bool withTextButton = false, bool horizontal = true,
              int32_t textFont = 0, int32_t buttonWidth = 0, int32_t buttonHeight = 0);
    ~RLevelBar() override;

    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return 3; }
    void PaintContent() override;

    // Paints the part of the bar between two values (nothing for an empty span or a range whose
    // maximum does not exceed its minimum) in a colour.
    void PaintBar(RDrawer& drawer, double from, double to, RColor color);
    // The colour of a zone: see RTwoZoneBarLayer.
    RColor GetZoneColor(RDrawer& drawer, int32_t index, const RColor& override);
    bool IsHorizontal() const;

    RButton* GetTextButton() const { return textButton; }

    // Not owned. The text button's clicks fire the control's ClickEvent.
    std::vector<RBarLayer*> Layers;
    double Minimum = 0.0, Maximum = 1.0;
    // In unscaled units; 0 or less: the style's segment size.
    int32_t SegmentSize = 0;
    // 0 automatic (horizontal when wider than high), 1 horizontal, anything else vertical.
    int32_t Orientation = 0;

private:
    void TextClicked(const RControlPayload& payload);

    RButton* textButton = nullptr;
};
