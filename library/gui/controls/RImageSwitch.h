#pragma once

// RImageSwitch: the multi-state switch of the product editor, an image knob whose film strip
// shows one frame per state (its frame count). A one-frame switch toggles between off and on; with
// two or more states a click steps to the next state, arrows step back or forward by the half
// clicked, clickable item rectangles of the template pick their state, or without any of these
// the position picks the state. Instead of the strip it can draw one rounded rectangle per state.
// A press on a pixel more transparent than "minclickalpha" goes to the control behind.
// The editor builder makes it (also without a value, for the command buttons of the editor's top
// bar), calls LoadTemplate and writes its zoom into `scale`; for a trigger it subscribes to
// `onEvent` and sets the knob's trigger flag. Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "gui/controls/RImageKnob.h"

class RImageSwitch : public RImageKnob {
public:
    struct Item {
        double value = 0.0;  // a state index
        RRect rect;          // unscaled pixels relative to the control, both edges inclusive
    };

    // The value is borrowed and may be null.
    RImageSwitch(RControl* parent, const RString& name, RNumericValue* value);
    ~RImageSwitch() override;

    // The knob's reading, then the switch keys and the "item" children; raises the reader's
    // error for an item without "value", "pos" or "size".
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    bool PaintBackground() override;
    int32_t HandleEvent(RControlEvent& event) override;
    // -1 off the picture, the hand over an item (or anywhere without items), else the base's.
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    // Whether a point (control coordinates) lies on the visible part of the picture: always
    // without "minclickalpha" or in rectangle mode.
    bool HitTest(RPoint point);
    void PaintRectangles(RDrawer& drawer);

    uint8_t alpha0 = 255, alpha1 = 255;
    uint8_t minClickAlpha = 0;
    int32_t spacing = 0;
    bool clickSwitch = true;
    bool arrows = false;
    bool vertical = false;
    bool rectMode = false;
    RColor rectColour0 = RColor::FromRGB(255, 255, 255, 255),
           rectColour1 = RColor::FromRGB(255, 255, 255, 255);
    uint8_t rectFilled0 = 1, rectFilled1 = 1;
    int32_t rectRound = 0;
    std::vector<Item> items;
    // Runs at once after a left press that sets a value above 0.5 (payload: the switch).
    REvent<RControlPayload> onEvent;

private:
    // Sets the value, runs the change event (and after a press above 0.5 onEvent), repaints.
    void SetSwitchValue(double x, bool pressed);
    // The state count: the knob's frame count, at least 1.
    int32_t States() const { return frameCount < 1 ? 1 : frameCount; }
    // A press off the picture goes to the first later sibling under it, else to the base.
    int32_t PassOn(RControlEvent& event);
    // Whether exactly Ctrl (of Ctrl, Alt and Shift) is held.
    static bool CtrlOnly(const RControlEvent& event);
};
