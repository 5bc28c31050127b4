#pragma once

// RColorSelectButton: a button that shows a colour. What is here is the colour it holds; its
// painting comes with the skinned controls. RLayoutColorSelectButton, the variant the layout
// keyword "colorselectbutton" builds, lets the user pick the colour in a modal "Select a color"
// window after a click.
// Threads: the user-interface thread.

#include "core/RColor.h"
#include "gui/window/RButton.h"

class RColorSelectButton : public RButton {
public:
    RColorSelectButton(RControl* parent, const RString& id);

    RColor Color = RColor::FromRGB(255, 255, 255, 255);
};

class RLayoutColorSelectButton : public RColorSelectButton {
public:
    using RColorSelectButton::RColorSelectButton;

    // The button's own click, then the colour window.
    void Click(RPoint point) override;
    // Builds the modal window: a colour editor "ColorEditor" holding the button's colour, whose
    // changes show on the button at once, with "Ok" and "Cancel".
    std::unique_ptr<RControl> MakeColorWindow();
    // How the window ended: "Ok" keeps the chosen colour, anything else restores `before`; then the
    // change event runs.
    void FinishColorWindow(int32_t modalResult, RColor before);

private:
    void EditorChanged(const RControlPayload& payload);
};
