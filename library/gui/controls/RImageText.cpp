/*
 * Keeps a text that is fixed at loading and draws it on each paint in its style's font, colour and
 * alignment, dimmed while disabled.
 */
#include "gui/controls/RImageText.h"

#include "gui/draw/RDrawer.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

RImageText::RImageText(RControl* parent, const RString& name) : RControl(parent, name)
{
    Set(MouseTransparent, true);
}

void RImageText::LoadTemplate(RXmlElement& element, RImageMap*)
{
    // The style has to be loaded first, as TransformText below works by its rules.
    textStyle.Load(element);
    text = textStyle.TransformText(RXmlAttributes::ReadText(element, "text"));
    const RPoint size = ReadPointText(element.GetAttribute(RAttributeKey("size")).GetString());
    SetSize(size.x, size.y);
}

bool RImageText::PaintBackground()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer || text.IsEmpty())
        return false;
    textStyle.UpdateFont(scale);
    const RPoint size = GetPaintSize();
    const int32_t left = RoundPixel(textStyle.offset.x * scale.x),
                  top = RoundPixel(textStyle.offset.y * scale.y);
    // The offset moves the rectangle without shrinking it, so alignment still works over the full
    // paint size.
    RRect rect{left, top, left + size.x - 1, top + size.y - 1};
    drawer->AlignedTextOut(textStyle.font, rect, text, textStyle.alignment,
                           DimWhenDisabled(*this, textStyle.colour, textStyle.disabledAlpha),
                           DrawingMode::AlphaBlend);
    return false;
}
