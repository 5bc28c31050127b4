#pragma once

// The caption panel of a captioned control: a small panel along the control's caption strip
// holding the caption text area (the placeholder, whose rectangle the caption text is painted
// in) and the caption buttons: one per caption item of the window, then Collapse, Minimize,
// Maximize and Close. The textured style makes the panel on the control's first measurement and
// keeps it in the control's attachment "EDCC"; buttons are made once and afterwards only shown,
// hidden or given new content. A double click on the panel collapses, maximises or re-lays out
// its window.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/REvent.h"
#include "gui/window/RStatic.h"

class RButton;
struct RStyleCaption;

// The caption text area: as wide as the caption text and as high as it plus 8, in the caption font.
class RCaptionPlaceholder : public RPanel {
public:
    RCaptionPlaceholder(RControl* parent, const RStyleCaption* record);
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;

    const RStyleCaption* record;
};

class RCaptionPanel : public RPanel {
public:
    RCaptionPanel(RControl* parent, const RStyleCaption* record);
    // The record's left and right content borders are added to the width.
    void AdjustMinimalSize(RPoint& size) override;
    // A left double click fires the double-click event and is taken.
    int32_t HandleEvent(RControlEvent& event) override;

    // The window (the panel's parent) collapses when it can; else a maximisable top-level window
    // is maximised or restored (not with Ctrl held); else a top-level window is restored and
    // measured and laid out again.
    void OnDoubleClick(const RControlPayload& payload);
    // The window buttons' actions on the panel's parent.
    void OnCollapse(const RControlPayload& payload);
    void OnMinimize(const RControlPayload& payload);
    void OnMaximize(const RControlPayload& payload);
    void OnClose(const RControlPayload& payload);

    const RStyleCaption* record;
    RCaptionPlaceholder* placeholder;
};

// What the captioned control keeps for its caption panel (attachment "EDCC", owned). Deleting it
// leaves the panel; the pointers clear themselves when their controls go.
struct RCaptionPanelHolder : REventReceiver {
    RCaptionPanel* panel = nullptr;
    RButton* closeButton = nullptr;
    RButton* minimizeButton = nullptr;
    RButton* maximizeButton = nullptr;
    RButton* unusedButton = nullptr;
    RButton* collapseButton = nullptr;
    int32_t itemButtons = 0;

    // Clears the pointer to the control that is being destroyed.
    void OnControlDestroyed(const RControlPayload& payload);
    // Subscribes to the control's destruction.
    void Watch(RControl* control);
};

// What a caption item keeps for its button (the item's attachment "CBSC", owned): the button and
// the spacer before the next one, both deleted with the holder.
struct RCaptionCacheHolder : REventReceiver {
    ~RCaptionCacheHolder() override;
    void OnControlDestroyed(const RControlPayload& payload);
    void Watch(RControl* control);

    RButton* button = nullptr;
    RControl* spacer = nullptr;
};

inline constexpr uint32_t kCaptionPanelTag = 0x45444343;       // "EDCC", on the captioned control
inline constexpr uint32_t kCaptionItemButtonTag = 0x49424343;  // "IBCC", on a button: its item
inline constexpr uint32_t kCaptionItemCacheTag = 0x43425343;   // "CBSC", on an item: its button
