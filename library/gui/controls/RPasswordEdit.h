#pragma once

// RPasswordEdit: an edit for secret text. It shows "#" for every character and carries a "Show"
// switch at its right with which the user reveals the text and hides it again; typing and copying
// work on the real text in both states. A multi-line password edit always shows its text (the
// substitute character belongs to single-line edits).
// Threads: the user-interface thread.

#include "gui/window/REdit.h"

class RPasswordEdit : public REdit {
public:
    RPasswordEdit(RControl* parent, const RString& name, const RString& text, bool withKeyboardButton);

    // After the button flipped `shown`: the substitute character follows. The edit shows the new
    // form at its next repaint.
    void OnShowSwitched(const RControlPayload& payload);

    // The "Show" button's switched state is this byte itself.
    bool shown = false;
    RButton* showButton = nullptr;
};
