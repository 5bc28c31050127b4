#pragma once

// RColorSelectButton: a button that shows a colour swatch (the colour editor's palette is made of
// them): an outline inset by 4 pixels in style colour 1 and a fill inset by 5 in the colour's red,
// green and blue at that style colour's alpha (the colour's own alpha is not shown).
// RLayoutColorSelectButton, the variant the layout keyword "colorselectbutton" builds, lets the
// user pick the colour in a modal "Select a color" window after a click: the editor's changes
// show on the button at once, "Ok" keeps the chosen colour and anything else puts the starting
// colour back; the change event runs either way.
// Threads: the user-interface thread.

#include <memory>

#include "core/RColor.h"
#include "gui/window/RButton.h"

class RColorEditor;

class RColorSelectButton : public RButton {
public:
    RColorSelectButton(RControl* parent, const RString& id);

    // The button's properties, then "color" (hex text); a new colour repaints.
    void ApplyLayoutElement(RXmlElement& element) override;
    // 32 × 16 scaled.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    // The swatch only: the button face is not painted.
    bool PaintBackground() override { return true; }
    void PaintContent() override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;

    // Stores the colour and repaints when it differs; true when it did.
    bool SetColor(RColor color);

    RColor Color = RColor::FromRGB(255, 255, 255, 255);
};

class RLayoutColorSelectButton : public RColorSelectButton {
public:
    using RColorSelectButton::RColorSelectButton;

    // The button's own click, then the colour window.
    void Click(RPoint point) override;
    // Builds the modal window: a colour editor "ColorEditor" holding the button's colour (also
    // in its previous box), whose changes show on the button at once, with "Ok" and "Cancel".
    std::unique_ptr<RControl> MakeColorWindow();
    // How the window ended: "Ok" keeps the chosen colour, anything else restores `before`; then the
    // change event runs.
    void FinishColorWindow(int32_t modalResult, RColor before);

private:
    void EditorChanged(const RControlPayload& payload);
    RColorEditor* editor = nullptr;
};
