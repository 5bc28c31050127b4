#pragma once

// The drag-edited value controls of the layout language: the knob (keywords "knob" and
// "rotator", with a label the style shows beside it), the value button ("valuebutton", a small
// text with a value bar) and the vertical slider ("vtracker"). They differ from their base only
// in their element type, their text-entry area, their size and their help.
// Threads: the user-interface thread.

#include "gui/controls/RDragValueControl.h"

class RKnob : public RDragValueControl {
public:
    static constexpr int32_t kKnobElement = 14;
    static constexpr int32_t kRotatorElement = 13;

    // A rotator has its own element and font 4.
    RKnob(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue, bool rotator = false);

    // The value control's, then "label" (any value, in its display form).
    void ApplyLayoutElement(RXmlElement& element) override;
    // The knob square beside the width of the value text.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return 1; }
    // The knob in its plain look in the square at the left.
    bool PaintBackground() override;
    // The value text right of the square.
    void PaintContent() override;
    void CollectHelp(RXmlElement& element) override;
    // The label: the entry dialog names the knob by it.
    RContentRef GetTitle() override;
    // Right of the knob square (x at or beyond the control's height).
    bool IsTextEntryArea(RPoint point) override;

    // Replaces the label under the content lock.
    void SetLabel(const RContentRef& newLabel);
    RContentRef* GetLabelHandleAddress() { return &label; }

    RContentRef label;

protected:
    RRect GetKnobSquare() const;
};

class RValueButton : public RDragValueControl {
public:
    RValueButton(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue);
    int32_t GetResizability() override { return 1; }
    void CollectHelp(RXmlElement& element) override;
};

class RVTracker : public RDragValueControl {
public:
    RVTracker(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue);
    int32_t GetResizability() override { return 1; }
    bool PaintBackground() override;
    void CollectHelp(RXmlElement& element) override;
    // The value text's strip at the bottom.
    bool IsTextEntryArea(RPoint point) override;
    RRect GetTextRect() const;
};
