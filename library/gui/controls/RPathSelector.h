#pragma once

// RPathSelector: the path box of text parameters (a path and the button that browses for one).
// What is here is its window-state behaviour: a restored path is announced like a typed one.
// Threads: the user-interface thread.

#include "gui/window/RControl.h"

class RPathSelector : public RControl {
public:
    RPathSelector(RControl* parent, const RString& id) : RControl(parent, id) {}

    // Restores the state as every control does, then posts ChangeEvent to the global sender so
    // the owner reads the restored path on the next tick.
    void RestoreWindowState(RXmlElement& element) override;

    RString Path;
};
