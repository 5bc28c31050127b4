/*
 * Reads an order editor's items from a template, as captioned coloured boxes or as frames of a
 * picture strip, and paints them one at a time. Whether pictures were loaded decides the mode, so
 * loading fetches them before anything that depends on it. The items are added next, and only then
 * is the order sized to them and set from the bound value. Painting takes the same branch and dims
 * items that are switched off.
 */
#include "gui/controls/RImageOrderControl.h"

#include <cmath>
#include <vector>

#include "core/RColor.h"
#include "core/RException.h"
#include "gui/controls/RImageFrame.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawer.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

namespace {

// The parts of a ";"-separated list; none for an empty text.
std::vector<RString> SplitList(const RString& text)
{
    // Empty parts are kept, so "A;;B" gives three parts and "A;" gives two; a stray separator
    // therefore changes the item count checked by the caller.
    std::vector<RString> parts;
    if (text.IsEmpty())
        return parts;
    int32_t start = 0;
    for (;;) {
        const int32_t end = text.FindChar(u';', start);
        if (end < 0) {
            parts.push_back(text.Mid(start, text.GetLength() - start));
            return parts;
        }
        parts.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
}

// An item dimmed by its switched-off enable parameter keeps about a third of its alpha.
int32_t ItemAlpha(int32_t alpha, bool enabled)
{
    // Full alpha 255 becomes 20480 / 256 = 80, and 0 stays 0.
    return enabled ? alpha : (alpha * 80 + 80) / 256;
}

[[noreturn]] void ThrowItemCount()
{
    throw RException(RString("Unusable number of items for order control."));
}

}  // namespace

RImageOrderControl::RImageOrderControl(RControl* parent, const RString& name, RNumericValue* boundValue)
    : ROrderEditor(parent, name, boundValue)
{
    ControlType = 1;
}

RImageOrderControl::~RImageOrderControl() = default;

void RImageOrderControl::LoadTemplate(RXmlElement& element, RImageMap* library)
{
    using namespace RXmlAttributes;
    // Only the first character counts: an absent or empty text, or one starting with 0, leaves the
    // control horizontal.
    const RString verticalText = ReadText(element, "vertical");
    vertical = !verticalText.IsEmpty() && verticalText[0] != u'0';
    element.GetAttribute(RAttributeKey("size"));
    Size = HoldPixels(ReadPointAttribute(element, "size", RPoint{0, 0}));
    disabledAlpha = ReadDisabledAlpha(element);
    barAlpha[0] = ReadByte(element, "bgalpha", 160);
    barAlpha[1] = ReadByte(element, "bgalphaselected", 160);
    const RImageAdjustSettings plain;
    LoadImageSet(images, element, "image", library, plain);
    LoadImageSet(imagesDisabled, element, "imagedisabled", library, plain);
    if (!IsImageMode()) {
        textStyle.Load(element);
        cornerRadius = HoldPixels(ReadInt(element, "round", 0));
    } else {
        gap = 0;
    }
    // Pictures, style and alphas above are read on each call, but existing items stay, so a
    // repeated call neither duplicates them nor resets their order.
    if (!elements.empty())
        return;

    if (!IsImageMode()) {
        RString text = ReadText(element, "items");
        if (ReadInt(element, "spaceisnewline", 0) != 0)
            text.ReplaceChar(u' ', u'\n');
        // Line breaks are put in before the split, so they reach every caption; "^" always breaks
        // a line, a space only on request.
        text.ReplaceChar(u'^', u'\n');
        const std::vector<RString> names = SplitList(text);
        if (names.size() < 2 || names.size() > size_t(RPermutation::kMaxCount))
            ThrowItemCount();
        const std::vector<RString> colours = SplitList(ReadText(element, "itemcolors"));
        if (!colours.empty() && colours.size() != names.size())
            throw RException(RString("Incorrect number of item colors for order control."));
        for (size_t i = 0; i < names.size(); ++i) {
            RColor c = RColor::FromRGB(0, 0, 0, 255);
            if (!colours.empty()) {
                c = ParseHex(colours[i]);
            } else {
                // Default hues step back by 47 and wrap in a byte: items 0, 1 and 2 get 255, 208
                // and 161. As 47 is odd, no two items get the same hue.
                HSVToRGB(c, uint8_t((int32_t(i) * 47) ^ 255), 128, 128);
                c.alpha = 255;
            }
            AddItem(RContentRef::MakeText(names[i], 0), c);
        }
    } else {
        const int32_t count = element.GetAttribute(RAttributeKey("count")).GetInt32();
        if (count < 2 || count > RPermutation::kMaxCount)
            ThrowItemCount();
        // The number and the transparent colour only fill the item; image mode paints neither.
        for (int32_t i = 0; i < count; ++i)
            AddItem(RContentRef::MakeText(RString::FromInteger(i), 0), RColor::FromRGB(0, 0, 0, 0));
    }
    // The order needs the final item count, so it is reset after the loop and before the bound
    // value is read into it.
    GetOrder().Reset(int32_t(elements.size()));
    UpdateFromValue();
}

bool RImageOrderControl::PaintBackground()
{
    if (!IsImageMode())
        textStyle.UpdateFont(scale);
    return true;
}

void RImageOrderControl::PaintElement(RDrawer& drawer, int32_t position, Element& element, const RRect& rect,
                                      bool dragged)
{
    const bool itemOn = IsElementOn(position);
    if (!IsImageMode()) {
        RColor box = element.color;
        // Two dimmings multiply: an opaque box with bar alpha 160 is drawn at 160, or at 81 * 160
        // / 256 = 50 when its item is off. The caption below takes only the item's dimming.
        box.alpha = uint8_t((ItemAlpha(box.alpha, itemOn) + 1) * barAlpha[dragged ? 1 : 0] / 256);
        RRect r = rect;
        drawer.FillRoundRectangle(r, cornerRadius, box, DrawingMode::AlphaBlend);
        if (!element.caption)
            return;
        const RString text = textStyle.TransformText(element.caption->text);
        const int32_t dx = RoundPixel(textStyle.offset.x * scale.x),
                      dy = RoundPixel(textStyle.offset.y * scale.y);
        // Both edges move by the zoomed offset, so the text is aligned in an area as large as the
        // box.
        RRect t{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        RColor colour = textStyle.colour;
        colour.alpha = uint8_t(ItemAlpha(colour.alpha, itemOn));
        drawer.AlignedTextOut(textStyle.font, t, text, textStyle.alignment, colour, DrawingMode::AlphaBlend);
        return;
    }

    // The last picture of the normal set gives the nominal width, also when the disabled set is
    // drawn; at 200 pixels and zoom 1.5, a picture for 300 is asked for.
    const RBitmap& nominal = images.GetImage(images.GetCount() - 1)->PeekBitmap();
    RImageList* set = &images;
    uint8_t alpha = 255;
    if (!(IsEnabled() && itemOn)) {
        // Disabled pictures are drawn at full alpha; without them the normal picture is faded
        // instead.
        if (imagesDisabled.GetCount() > 0)
            set = &imagesDisabled;
        else
            alpha = disabledAlpha;
    }
    RBitmap* image = SelectPicture(*set, RoundPixel(nominal.GetWidth() * scale.x), true);
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return;
    const int32_t n = GetElementCount() < 2 ? 1 : GetElementCount();
    // The frame is the item's index in `elements`, found by pointer distance, so `element` must
    // refer into that array and never to a copy. An item thus keeps its frame wherever it is
    // moved.
    const int32_t k = int32_t(&element - elements.data());
    const int32_t h = image->GetHeight() / n;
    // Edges are inclusive: with 4 items in a strip 120 high, item 2 takes rows 60 to 89.
    RRect source{0, k * h, image->GetWidth() - 1, (k + 1) * h - 1};
    RRect dest = rect;
    // A frame at its own size is copied, not resampled.
    PaintBitmapLayout(drawer, dest, *image, source, 0, 0, 0, 0, 0, alpha, DrawingMode::AlphaBlend, 1.0);
}
