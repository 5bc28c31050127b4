#pragma once

// RImageText: a fixed text of the product editor (a label, a caption over a group of controls) in
// a text style of the image controls, so that it matches the texts around it. Clicks pass through
// it to the controls behind.
// Threads: the user-interface thread.

#include "gui/controls/RFontTemplate.h"
#include "gui/window/RControl.h"

class RImageText : public RControl, public RImageControl {
public:
    RImageText(RControl* parent, const RString& name);

    // The text style, "text" (the text rules applied once, here) and the required "size"; a
    // missing "size" raises the required-attribute error. The images are not used.
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;
    bool PaintBackground() override;

    RFontTemplate textStyle;
    RString text;
};
