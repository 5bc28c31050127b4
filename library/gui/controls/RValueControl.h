#pragma once

// RValueControl: the base of every control that shows and edits a value (sliders, knobs, value
// buttons, switchers, XY pads). It binds one value object (a parameter's or a layout's
// RNumericValue) and optionally a second one, the top of an interval whose bottom is the first;
// shows the value's display text as its content, optionally over a value bar; stores and
// restores the values with the control state; and offers the editing operations that the input
// handlers, the context menu ("Default value", "Help"), the choice popup of a discrete value's
// states and the text entry share. A user's edit runs the control's change event at once
// (ExecuteOnChange); restoring or resetting stored state runs the restore event instead.
//
// A control bound to a parameter (RParameter::AttachControl) also tells the parameter where an
// edit gesture begins and ends and offers it each context click first, so that the host sees one
// gesture per drag and host parameters get the plug-in's own menu.
//
// Values send no notifications: the control reads its value again whenever it is actualised.
// The display content is rebuilt lazily (when painted, measured or read through GetContent), so
// editing in a mouse-move handler allocates nothing.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/window/RStatic.h"
#include "gui/window/RValueEntryDialog.h"

class RNumericValue;
class RParameter;
class RXmlElement;

// A discrete value that lists its states as a grid of buttons with this many columns (0: no
// grid). Until the value kinds carry the query themselves, a kind offers it by deriving from this.
class RChoiceGridValue {
public:
    virtual ~RChoiceGridValue() = default;
    virtual int32_t GetChoiceColumns() const = 0;
};

// How a value object is made from a layout's "value" or "maxvalue" element (by its "type"); the
// layout language installs it. Without one such elements are read for their "type" only.
using RLayoutValueFactory = RNumericValue* (*)(RXmlElement& element);
RLayoutValueFactory SetLayoutValueFactory(RLayoutValueFactory factory);

// Discrete values: the integer and named kinds, which count their states.
bool IsDiscreteValue(const RNumericValue& value);

// What the choice popup shows for a value: the plain menu, the grid of buttons or grouped
// columns, with the entries in order.
struct RChoicePopupPlan {
    enum Form { kNone, kPlain, kGrid, kGrouped };
    struct Entry {
        int32_t index = 0;
        RContentRef content;
    };
    struct Group {
        RString heading;
        std::vector<Entry> entries;
    };
    Form form = kNone;
    int32_t columns = 1;         // plain: menu columns; grid: buttons per row
    std::vector<Entry> entries;  // plain and grid
    std::vector<Group> groups;   // grouped
};

class RValueControl : public RStatic {
public:
    // valueFlags
    static constexpr uint8_t kBarHorizontal = 0x01;
    static constexpr uint8_t kOwnsValue = 0x02;
    static constexpr uint8_t kOwnsMaxValue = 0x04;
    static constexpr uint8_t kOffersChoicePopup = 0x08;
    static constexpr uint8_t kOffersTextEntry = 0x10;
    static constexpr uint8_t kKeepsTextRoom = 0x20;
    static constexpr uint8_t kKeepsOrder = 0x40;
    static constexpr uint8_t kGroupsChoices = 0x80;

    RValueControl(RControl* parent, const RString& name, RNumericValue* value, bool ownsValue,
                  RNumericValue* maxValue = nullptr, bool ownsMaxValue = false);
    ~RValueControl() override;

    // The control's properties and content, then a "value" and a "maxvalue" child, each made by
    // the layout's value factory and owned (a child without "type" raises and changes nothing).
    void ApplyLayoutElement(RXmlElement& element) override;
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void Layout() override;
    // The value bar, then the content, never in capitals.
    void PaintContent() override;
    // Repaints; the display is rebuilt before it is next shown.
    void Actualise() override;
    // "Value" and "MaxValue" children.
    bool SaveWindowState(RXmlElement& element) override;
    // "selected" selects a state of a discrete value (held in its range); otherwise "Value" and
    // "MaxValue" (or the element itself). Then the restore event.
    void RestoreWindowState(RXmlElement& element) override;
    // The reset of the stored state: children first, then both values to their defaults.
    void RestoreSubControlStates() override;
    RContentRef GetContent(RDrawer* drawer, RPoint sizeHint) override;

    // The value text over the element the style painted, before the style paints the pointers
    // over it: the content in the content rectangle.
    virtual void PaintValueOverlay(RDrawer& drawer);

    // Binds a value (the old one is deleted when owned).
    virtual void SetValue(RNumericValue* newValue, bool owned);
    virtual void SetMaxValue(RNumericValue* newValue, bool owned);
    // What the entry dialog names the control after: empty here.
    virtual RContentRef GetTitle();
    // The text of the control's label when it has one, else GetTitle's.
    virtual RString GetEntryTitle();

    // Rebuilds the content from the values (an interval whose bottom passed its top is swapped
    // first unless kKeepsOrder).
    void UpdateDisplay();
    void StepValue(int32_t count, bool onMaximum);
    void SetNormalizedValue(double x, bool onMaximum);
    // The next or previous state of a discrete value without maximum, wrapping round.
    void CycleStep(int32_t direction);
    // With an event: Ctrl alone resets, anything else opens the context menu. Without: resets.
    // True when a value changed.
    bool ResetOrShowMenu(const RControlEvent* event);
    // Both values to their defaults, the change event, and a repaint when one changed.
    bool ResetToDefaults();
    // The time tap: the start stores the time; the end gives the elapsed seconds to the value.
    void MeasureTap(bool start, bool onMaximum);

    // "Default value" and "Help" (when there is a help text); true when an entry was chosen.
    bool ShowMenu();
    // The list of a discrete value's states (when kOffersChoicePopup).
    void ShowChoicePopup();
    RChoicePopupPlan BuildChoicePopupPlan() const;
    // The text entry for the value or its maximum.
    void ShowValueEntry(bool forMaximum);
    void OnChoiceSelected(int32_t command);
    void OnEntryAccepted(const RValueEntryPayload& payload);
    void OnMaxEntryAccepted(const RValueEntryPayload& payload);

    // The parameter bound to the control (RParameter::AttachControl), or null.
    RParameter* GetParameter() const;
    // Tells the bound parameter of a gesture (begin, end, context click with the event's
    // modifiers); true when a handler consumed it. A begun gesture that the control has not
    // ended when it is destroyed (mid-drag) is ended by its destructor.
    bool SendGesture(int32_t kind, uint8_t keys);

    RNumericValue* value = nullptr;
    RNumericValue* maxValue = nullptr;
    // The label placed before the control that names it (set by whoever places the pair).
    RStatic* attachedLabel = nullptr;
    std::unique_ptr<RValueEntryDialog> entryDialog;
    uint8_t valueFlags = 0;
    bool colorizeText = true;
    uint8_t showValueBar = 0;
    uint8_t textOpacity = 255;
    int32_t opacityMetric = -1;
    int32_t tintMetric = -1;

    // The start of a time tap in milliseconds, shared by every value control; 0: none.
    static int64_t tapStart;

protected:
    // Re-lays out after a state was chosen: the window when the control is one, else the control.
    void RelayoutWhenShown();
    // The input the drag controls and the slider share, each true when it took the event:
    // the wheel without modifiers, four fine steps per notch (delta / 120 from a full notch on,
    // else its sign); End, Home and the arrows (tens of fine steps, single ones with Ctrl) on the
    // value or its maximum; Esc or Backspace back to a drag's start position.
    bool StepByWheel(const RControlEvent& event);
    bool HandleValueKey(const RControlEvent& event, bool onMaximum);
    void RestoreDragStart(RNumericValue* target, double normalized);
    // A drag measured from `dragStart`: the pointer is put back there, or, where the pointer
    // cannot be moved (touch, tablet mode, no native window), the start follows it.
    void Recentre(RPoint& dragStart, RPoint point, const RControlEvent& event);
    // The display scale of the control's window (1 without one).
    double GetWindowScale() const;
    bool displayStale = true;
    // A begin gesture went out and its end has not.
    bool gestureOpen = false;

private:
    void StartEntry(bool forMaximum);
    void ShowChoiceWindow(const RChoicePopupPlan& plan);
};
