#pragma once

// RPopupWindow: the window of a popup menu ("menu" control type). It belongs to the GUI root of
// the anchor's module, is owned by the anchor's window, takes input while another window is
// modal and closes when it loses the activation. ShowAtCursor shows it modally at the mouse
// and hands the modal result on when it closes.
//
// RDetachState: what a control that offers detaching remembers to put a detached child back:
// the former parent, the layout that placed it and its index there, whether it was the parent's
// client control, its visibility and caption/control types, and the last window rectangle.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"
#include "gui/window/RControl.h"

class RLayout;

class RPopupWindow : public RControl {
public:
    // The anchor's module must have its GUI root (InitGUI).
    RPopupWindow(RControl* anchor, const RString& id);

    // Measures the window and places it at the cursor inside the work area.
    void PlaceAtCursor();
    // PlaceAtCursor, then ShowModal.
    void ShowAtCursor(RModalDone done);
    // While it shows with the activation it holds the window system's popup grab (X11), through
    // which a press outside it comes to it: that press closes it (result 2), as the loss of the
    // activation does.
    int32_t HandleEvent(RControlEvent& event) override;

    // The parent a popup is constructed under: the GUI root of the anchor's module (raises when
    // the module has none).
    static RControl* GetRootFor(RControl* anchor);
    // Makes a control constructed under that root a popup window owned by the anchor's window:
    // "menu" control type, input while another window is modal, closed when deactivated, no
    // caption, no automatic state file.
    static void MakePopup(RControl& control, RControl* anchor);
};

class RDetachState {
public:
    // Takes the control out of its parent into a window of its own (owned by the anchor's
    // window); an empty caption takes the control's caption text.
    void Detach(RControl* control, RControl* anchor, const RString& caption);
    // Puts the detached control back where it was, remembering the window's rectangle.
    void Dock();

    RControl* GetControl() const { return control; }

private:
    RControl* control = nullptr;
    RControl* parent = nullptr;
    RLayout* placingLayout = nullptr;
    int32_t index = -1;
    bool wasClientControl = false;
    bool wasVisible = false;
    int32_t captionType = 0;
    int32_t controlType = 0;
    bool rectSaved = false;
    RRect rect{0, 0, -1, -1};
};
