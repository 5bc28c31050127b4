#pragma once

// RImageOrderControl: the order control of the product editor. Between two and twelve items are
// put into an order by dragging them; the order is the bound multi-parameter value (a
// permutation index), so presets, state and automation keep it. The items are either named
// boxes in colours with a text style (text mode) or the frames of one image strip, one frame per
// item (image mode, when "image" names a picture). Layout, dragging and the value are the order
// editor's; this class reads the template and paints one item.
// The editor builder makes it, calls LoadTemplate and then attaches the items' enable
// parameters; it writes the zoom into `scale`. Threads: the user-interface thread.

#include <cstdint>

#include "gui/controls/RFontTemplate.h"
#include "gui/controls/ROrderEditor.h"

class RImageOrderControl : public ROrderEditor, public RImageControl {
public:
    RImageOrderControl(RControl* parent, const RString& name, RNumericValue* boundValue);
    ~RImageOrderControl() override;

    // Reads the element; raises "Unusable number of items for order control." for fewer than 2
    // or more than 12 items, "Incorrect number of item colors for order control." when
    // "itemcolors" does not give one colour per item, and the reader's error without "size" (or
    // without "count" in image mode). Items are read once: a second call keeps them.
    void LoadTemplate(RXmlElement& element, RImageMap* library) override;

    bool IsImageMode() const { return images.GetCount() > 0; }

    // No style background; the text style is prepared for the zoom.
    bool PaintBackground() override;
    void PaintElement(RDrawer& drawer, int32_t position, Element& element, const RRect& rect,
                      bool dragged) override;

    RFontTemplate textStyle;
    RImageList images, imagesDisabled;
    uint8_t disabledAlpha = 30;
    // Corner radius of the text-mode boxes, pixels.
    int32_t cornerRadius = 0;
};
