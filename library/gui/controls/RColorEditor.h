#pragma once

// RColorEditor: the panel that edits one colour. What is here is the colour it edits; the
// colour fields, the picker and its presets come with the skinned dialogs.
// Threads: the user-interface thread.

#include "core/RColor.h"
#include "gui/window/RControl.h"

class RColorEditor : public RControl {
public:
    RColorEditor(RControl* parent, const RString& id) : RControl(parent, id) {}

    RColor Color = RColor::FromRGB(255, 255, 255, 255);
};
