#pragma once

// What a time graph shows beside its curves: curve views with level bars per channel and meter
// displays (RMeter). RGraphItem holds what they share: the curve they show, the visible and
// enable flags, the stored option "DisplayMaximum" with its context-menu entry "Maximum value",
// and the context-menu event the item's control raises. RTimeGraphCurveView keeps the bars of
// each channel; RGainReductionCurveView draws a reduction from the top.
//
// Threads: the user-interface thread (the graph feeds and reads items only while their enable
// flags are set).

#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "core/RString.h"

class RControl;
class RTimeGraphCurve;
class RTimeGraphInterface;
struct RStorer;

// One entry of an item's context menu: a rich row of a standard icon (-1: none), the caption and
// a description under it, and the command returned when the entry is chosen.
struct RGraphMenuItem {
    RString caption;
    RString description;
    int32_t icon = -1;
    int64_t command = 0;
};

// The context-menu request of an item's control.
struct RGraphItemMenuPayload : REventPayload {
    RControl* control = nullptr;
};

class RGraphItem : public REventReceiver {
public:
    // The "Maximum value" entry and its icons (the standard checkboxoff and checkboxon).
    static constexpr int64_t kMaximumCommand = 1000;
    static constexpr int32_t kIconUnchecked = 92;
    static constexpr int32_t kIconChecked = 93;

    RGraphItem() = default;
    ~RGraphItem() override = default;

    virtual void SetShownChannelCount(int32_t n) { shownChannels = n; }
    // Shows or hides the item's control and sizes it.
    virtual void UpdateControl() = 0;
    virtual void ResetCurve();
    virtual RString FormatLevel(double value, bool decibels) const;
    // The curve's source (when it takes one) in the child "Source"; "DisplayMaximum" when it
    // differs from its default (a load without it restores the default).
    virtual void Store(const RStorer& storer);
    // "Maximum value" for a curve that can show its maximum.
    virtual void AddMenuItems(std::vector<RGraphMenuItem>& menu);
    // Command 1000 toggles "DisplayMaximum"; true when the command was the item's.
    virtual bool MenuCommand(std::vector<RGraphMenuItem>& menu, int64_t command, RControl* control);

    RTimeGraphInterface* graph = nullptr;
    RTimeGraphCurve* curve = nullptr;  // borrowed: the graph owns it
    int32_t shownChannels = 2;
    bool visible = true;
    bool enabled[2] = {true, true};
    bool displayMaximum = false;
    bool displayMaximumDefault = false;
    RString caption;
    RString secondText;
    REvent<RGraphItemMenuPayload> ContextMenuEvent;
};

// One bar of a curve view: a range with change flags, its mark levels and display modes.
struct RCurveBar {
    double start = 0.0;
    double end = 0.0;
    bool startChanged = false;
    bool endChanged = false;
    double marks[2] = {0.0, 0.0};
    int32_t markCount = 0;
    int32_t modes[3] = {0, 0, 0};
    int32_t modeCount = 0;
    uint8_t modeFlags = 0;
};

// A channel's two bar sets, each a current bar and a maximum bar.
struct RCurveBarSet {
    RCurveBar current;
    RCurveBar maximum;
};

// A curve view: level bars per channel (the first set enabled, the second not) and two marks.
class RTimeGraphCurveView : public RGraphItem {
public:
    // Minimal width of the view, and its width per shown channel.
    static constexpr int32_t kMinimumWidth = 100;
    static constexpr int32_t kChannelWidth = 50;

    // Sizes the view: 50 units per shown channel up to the curve's first display width, at
    // least 100. Its control is built by the editor.
    void UpdateControl() override;
    // The channel's bars: the current level and a thin mark at the maximum.
    virtual void SetBarValues(int32_t channel, double current, double maximum);
    // Every shown channel's bars from the curve: its level and its held peak (its maximum with
    // "DisplayMaximum").
    void UpdateBars();

    std::vector<RCurveBarSet> bars[2];
    bool setEnabled[2] = {true, false};
    double marks[2] = {0.5, 0.8888888888888888};
    int32_t width = kMinimumWidth;

protected:
    RCurveBarSet& Bars(int32_t set, int32_t channel);
};

// Reductions drawn from the top: a gain of 1 shows as an empty bar.
class RGainReductionCurveView : public RTimeGraphCurveView {
public:
    void SetBarValues(int32_t channel, double current, double maximum) override;
};
