/*
 * Fills the style's composite records from their description elements, one Load per kind of
 * control. Each Load reads its child elements into RStyleElement members first, then the plain
 * attributes, and derives zoomed lengths from both, so later steps often depend on images already
 * loaded. Children fetched through Child are created when missing, while those fetched with
 * FindSubItem are optional and leave their element untouched. The image mode passed down decides
 * what is zoomed during the read: knobs postpone the zoom of their main images and do it
 * themselves. Init empties elements beforehand, which matters for those a Load may skip.
 */
#include "gui/styles/RStyleRecords.h"

#include <algorithm>
#include <initializer_list>

#include "gui/draw/RGuiKeywordTables.h"
#include "gui/styles/RBaseStyle.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

// Takes pointers because an initializer list would have to copy the elements, and they are not
// copyable.
void ClearAll(std::initializer_list<RStyleElement*> elements)
{
    for (RStyleElement* element : elements)
        element->Clear();
}

// Adds the child when it is absent, so reading a style can extend the description tree.
RXmlElement& Child(RXmlElement& element, const char* name)
{
    return *element.GetOrAddSubItem(RTextRef(name));
}

// A value button is at least 60 pixels wide before the zoom: its first image's minimal width and
// the normal variant's width.
void WidenValueButton(RStyleElement& valueButton, const RBaseStyle& style)
{
    // The minimum is applied before the scaling, so it grows with the zoom. At 150 percent a minw
    // of 40 becomes 60 and then 90, while 80 becomes 120.
    RStyleElementState& normal = valueButton.Normal();
    if (!normal.images.IsEmpty()) {
        RStyleImage& first = normal.images[0];
        first.minw = style.ScaleX(std::max(first.minw, 60));
    }
    normal.width = style.ScaleX(std::max(normal.width, 60));
}

}  // namespace

int32_t ReadFontKind(const RXmlElement& element, const char* key, int32_t fallback)
{
    const RAttributeNode* node = Find(element, key);
    if (!node)
        return fallback;
    // An unknown name must not leave a negative index, so it is clamped to 0; the fallback serves
    // only a missing attribute.
    return std::max(0, GetContentFontKeywords().Find(node->GetValue().GetString()));
}

// ---- Captioned elements

void RStyleCaption::Load(RXmlElement& element, RBaseStyle& style, int32_t factor)
{
    // An oversampled frame makes the caption bar zoom all its images; otherwise only oversampled
    // bar images are zoomed.
    captionBar.Load(element, style, factor > 1 ? 1 : 0);
    captionTextColorBW = ReadByte(element, "captiontextcolorbw", 1);
    captionFont = ReadFontKind(element, "captionfont", 0);
    captionHeight = ReadInt(element, "captionheight", 0);
    topBorder = ReadInt(element, "topborder", 0);
    // Falls back to the caption height just read, so that line has to come first.
    captionImageHeight = ReadInt(element, "captionimageheight", captionHeight);
    contentTopBorder = ReadInt(element, "contenttopborder", 0);
    contentBottomBorder = ReadInt(element, "contentbottomborder", 0);
    contentLeftBorder = ReadInt(element, "contentleftborder", 0);
    contentRightBorder = ReadInt(element, "contentrightborder", 0);
    // Both heights are kept unscaled because the plain branch overwrites captionImageHeight before
    // it needs their difference.
    const int32_t h0 = captionHeight;
    const int32_t i0 = captionImageHeight;

    // With an oversampled frame the lengths are in enlarged pixels, so each is scaled and then
    // divided by the factor. For factor 2 at 150 percent, a height of 40 becomes 60 and then 30.
    // Scaling first loses less to the integer division.
    if (factor >= 2) {
        captionHeight = style.ScaleY(captionHeight) / factor;
        topBorder = style.ScaleY(topBorder) / factor;
        captionImageHeight = style.ScaleY(captionImageHeight) / factor;
        contentTopBorder = style.ScaleY(contentTopBorder) / factor;
        contentBottomBorder = style.ScaleY(contentBottomBorder) / factor;
        contentLeftBorder = style.ScaleX(contentLeftBorder) / factor;
        contentRightBorder = style.ScaleX(contentRightBorder) / factor;
    } else {
        // The caption rectangle's own inset stays at its pixel size; only the rest grows.
        const RStyleElementState& bar = captionBar.Normal();
        if (ReadInt(element, "resizeleftborder", 1) != 0) {
            // The part of the border taken by the bar's rectangle stays fixed and only the excess
            // grows. With offset 1 and border 2 the base is 3, so at 150 percent a border of 9
            // becomes 3 + 9 = 12. A border below the base is kept as read.
            const int32_t base = bar.rectangleOfsX + bar.rectangleBorderX;
            if (contentLeftBorder >= base)
                contentLeftBorder = base + style.ScaleX(contentLeftBorder - base);
        }
        if (ReadInt(element, "resizerightborder", 1) != 0) {
            // The offset is subtracted here because moving the rectangle right narrows its gap on
            // the right side.
            const int32_t base = bar.rectangleBorderX - bar.rectangleOfsX;
            if (contentRightBorder >= base)
                contentRightBorder = base + style.ScaleX(contentRightBorder - base);
        }
        // Uses the top and bottom borders as read, so it must run before they are scaled below. At
        // 150 percent, borders of 2 and 2 with an image height of 24 give 4 + 30 = 34; a caption
        // height of 28 then adds the scaled difference of 4, giving 40.
        const int32_t t = contentTopBorder + contentBottomBorder;
        if (captionImageHeight >= t)
            captionImageHeight = t + style.ScaleY(captionImageHeight - t);
        captionHeight = captionImageHeight + style.ScaleY(std::max(0, h0 - i0));
        if (ReadInt(element, "resizetopborder", 0) != 0) {
            const int32_t base = bar.rectangleOfsY + bar.rectangleBorderY;
            if (contentTopBorder >= base)
                contentTopBorder = base + style.ScaleY(contentTopBorder - base);
        }
        if (ReadInt(element, "resizebottomborder", 0) != 0)
            contentBottomBorder = style.ScaleY(contentBottomBorder);
        topBorder = style.ScaleY(topBorder);
    }
    captionTextOffset = ReadInt(element, "captiontextoffset", 0);
    backgroundUnderCaption = ReadByte(element, "backgroundundercaption", 0);
    paintHighCaption = ReadByte(element, "painthighcaption", 1);
    centerText = ReadByte(element, "centertext", 1);
}

void RStyleCaptionedElement::Init()
{
    ClearAll({&image, &captions[0].captionBar, &captions[1].captionBar, &captions[2].captionBar});
}

void RStyleCaptionedElement::Load(RXmlElement& element, RBaseStyle& style)
{
    image.Load(Child(element, "image"), style, 0);
    const RStyleElementState& normal = image.Normal();
    // Taken from the normal variant's first image, so the frame has to be loaded before the
    // captions; a frame without images counts as factor 1.
    const int32_t factor = normal.images.IsEmpty() ? 1 : normal.images[0].oversampling;
    const char* const names[kCaptionSizes] = {"smallcaption", "normalcaption", "largecaption"};
    for (int32_t i = 0; i < kCaptionSizes; ++i)
        captions[i].Load(Child(element, names[i]), style, factor);
}

// ---- Knobs and rotators

void RStyleKnob::Init()
{
    ClearAll({&image, &imageCenter, &selector, &valueButton});
}

void RStyleKnob::Load(RXmlElement& element, RBaseStyle& style, bool rotator)
{
    // Reset first, so the flag is set only when the main image, the attribute and the centre child
    // are all there. Later steps rely on it before touching imageCenter.
    hasCenterImage = 0;
    if (RXmlElement* imageElement = element.FindSubItem(RTextRef("image"))) {
        // Mode -1 zooms the lengths but leaves the bitmaps at their stored size; the multi-image
        // decision further down settles what happens to them.
        image.Load(*imageElement, style, -1);
        RXmlElement* center = element.FindSubItem(RTextRef("imagecenter"));
        if (ReadInt(element, "hascenterimage", 0) != 0 && center) {
            hasCenterImage = 1;
            imageCenter.Load(*center, style, -1);
        }
    }
    if (RXmlElement* selectorElement = element.FindSubItem(RTextRef("selector")))
        selector.Load(*selectorElement, style, -1);
    enabled = ReadByte(element, "enabled", 0);
    hasArc = ReadByte(element, "hasarc", 0);
    if (hasArc)
        imageArc.Load(Child(element, "imagearc"), style, 1);
    hasBackground = ReadByte(element, "hasbackground", 0);
    if (hasBackground)
        imageBackground.Load(Child(element, "imagebackground"), style, 1);
    baseAngle = ReadReal(element, "baseangle", 0.7853981633974483);
    selectorRatio = ReadReal(element, "selectorratio", 0.5);
    enableValueButton = ReadByte(element, "enablevaluebutton", 0);
    enablePointer = ReadByte(element, "enablepointer", 0);
    enableMultiImage = ReadByte(element, "enablemultiimage", 0);
    const bool enableRotation = ReadInt(element, "enablerotation", 0) != 0;

    angle = secondAngle = 0;
    // Gives the seven variants pointers to this knob's own angle fields, so the painter's writes
    // reach them without another copy. The knob must therefore stay at its address while the
    // variants are in use. baseAngle is copied by value, so binding has to follow its reading.
    auto bind = [this](RStyleElement& bound, bool isArc, bool turn) {
        for (RStyleElementState& variant : bound.variants) {
            variant.angleSource = &angle;
            variant.secondAngleSource = &secondAngle;
            variant.arc = isArc;
            variant.rotate = turn;
            variant.baseAngle = baseAngle;
        }
    };
    bind(image, false, enableRotation);
    if (hasCenterImage)
        bind(imageCenter, false, enableRotation);
    // The arc is marked as an arc and never as rotating, whatever "enablerotation" says.
    if (hasArc)
        bind(imageArc, true, false);

    // Scaling 100 turns the zoom into a percentage, for example 150 at one and a half times.
    const int32_t l = style.ScaleX(100);
    // Multi-image bitmaps are not resampled to the zoom here; at 100 percent or less their
    // oversampling is reduced to factor 1 instead.
    if (enableMultiImage) {
        if (l <= 100) {
            image.ReduceOversampling();
            if (hasCenterImage)
                imageCenter.ReduceOversampling();
        }
    } else if (l != 100) {
        // Resamples the normal variant's images from their shown size, not their stored one. A
        // bitmap 128 wide with oversampling 2 is shown at 64 and becomes 96 at 150 percent.
        auto zoomImages = [&style](RStyleElement& zoomed) {
            RStyleElementState& normal = zoomed.Normal();
            for (int32_t i = 0; i < normal.images.GetCount(); ++i) {
                RStyleImage& each = normal.images[i];
                const int32_t e = each.oversampling;
                const int32_t w = each.bitmap.GetWidth(), h = each.bitmap.GetHeight();
                if (e >= 2)
                    ResizeStyleBitmap(each.bitmap, style.ScaleX(w / e), style.ScaleY(h / e), 1);
                else
                    ResizeStyleBitmap(each.bitmap, style.ScaleX(w), style.ScaleY(h), 1);
            }
        };
        zoomImages(image);
        if (hasCenterImage)
            zoomImages(imageCenter);
    }

    centerText = ReadByte(element, "centertext", 1);
    upperCaseName = ReadByte(element, "uppercasename", 1);
    valueButtonOffsetX = ReadInt(element, "valuebuttonoffsetx", 0);
    valueButtonOffsetY = ReadInt(element, "valuebuttonoffsety", 0);
    // The fallback is a font index and is the only thing in which a rotator's reading differs from
    // a knob's.
    fontLabel = ReadFontKind(element, "fontlabel", rotator ? 4 : 1);
    fontUnits = ReadFontKind(element, "fontunits", 0);
    // Both text colourisations start from the built-in defaults, not from each other; the prefix
    // keeps their attributes apart on the same element.
    const RStyleColorization textDefaults;
    RStyleColorization::Load(labelColorization, element, textDefaults, "label");
    RStyleColorization::Load(unitsColorization, element, textDefaults, "units");
    valueAlpha = ReadByte(element, "valuealpha", 255);
    valueLightness = ReadInt(element, "valuelightness", 0);
    if (enableValueButton) {
        valueButton.Load(Child(element, "valuebutton"), style, 0);
        WidenValueButton(valueButton, style);
    }
}

// ---- Trackers, buttons, check boxes, scroll bars, item bars

void RStyleTracker::Init()
{
    // The value button and the pointer are read only when enabled, so without this they would keep
    // images from an earlier reading.
    ClearAll({&image, &selector, &valueButton, &pointer});
}

void RStyleTracker::Load(RXmlElement& element, RBaseStyle& style)
{
    image.Load(Child(element, "image"), style, 0);
    selector.Load(Child(element, "selector"), style, 0);
    selectorOverlay = ReadInt(element, "selectoroverlay", 0);
    borderSize = ReadInt(element, "bordersize", 0);
    valueBorderSize = ReadInt(element, "valuebordersize", 0);
    enableValueButton = ReadInt(element, "enablevaluebutton", 0) != 0;
    if (enableValueButton) {
        valueButton.Load(Child(element, "valuebutton"), style, 0);
        WidenValueButton(valueButton, style);
    }
    enablePointer = ReadInt(element, "enablepointer", 0) != 0;
    // Leaves the pointer element and both resize settings as they were; anything read for every
    // tracker has to stand above this line.
    if (!enablePointer)
        return;
    resizePointerX = ReadInt(element, "resizepointerx", 1);
    resizePointerY = ReadInt(element, "resizepointery", 1);
    pointer.Load(Child(element, "pointer"), style, 0);
}

void RStyleButton::Load(RXmlElement& element, RBaseStyle& style)
{
    image.Load(Child(element, "image"), style, 0);
    // The offsets are stored as written, with no scaling to the zoom.
    contentMoveX = ReadInt(element, "contentmovex", 0);
    contentMoveY = ReadInt(element, "contentmovey", 0);
}

void RStyleCheckBox::Init()
{
    ClearAll({&image, &on, &off, &grayed});
}

void RStyleCheckBox::Load(RXmlElement& element, RBaseStyle& style)
{
    image.Load(Child(element, "image"), style, 0);
    // The check images use mode 1 and so always follow the zoom, unlike the background above,
    // which does so only when oversampled.
    on.Load(Child(element, "on"), style, 1);
    off.Load(Child(element, "off"), style, 1);
    grayed.Load(Child(element, "grayed"), style, 1);
    contentSpace = ReadInt(element, "contentspace", 2);
}

void RStyleScrollBar::Init()
{
    ClearAll({&image, &locator, &imageDark, &locatorDark});
}

void RStyleScrollBar::Load(RXmlElement& element, RBaseStyle& style)
{
    image.Load(Child(element, "image"), style, 1);
    locator.Load(Child(element, "locator"), style, 1);
    // The copy is taken after the light image is loaded, so it inherits images already zoomed and
    // must not be scaled again.
    if (RXmlElement* dark = element.FindSubItem(RTextRef("imagedark")))
        imageDark.Load(*dark, style, 1);
    else
        imageDark.Assign(image);
    if (RXmlElement* dark = element.FindSubItem(RTextRef("locatordark")))
        locatorDark.Load(*dark, style, 1);
    else
        locatorDark.Assign(locator);
    const int32_t a = ReadInt(element, "arrowsize", 16);
    // One attribute gives both sides, each scaled by its own axis.
    arrowSize = RPoint{style.ScaleX(a), style.ScaleY(a)};
    const RStyleElementState& normal = locator.Normal();
    const int32_t w = normal.images.IsEmpty() ? 0 : normal.firstImageWidth;
    const int32_t h = normal.images.IsEmpty() ? 0 : normal.firstImageHeight;
    // Each side is raised to 16 before scaling, so a first image of 10 by 24 counts as 16 by 24,
    // and a locator without images as 16 by 16.
    minLocatorSize = RPoint{style.ScaleX(std::max(w, 16)), style.ScaleY(std::max(h, 16))};
    scrollBarSize = style.ScaleX(ReadInt(element, "scrollbarsize", 12));
}

void RStyleItemBar::Init()
{
    ClearAll({&image, &item, &selectedItem});
}

void RStyleItemBar::Load(RXmlElement& element, RBaseStyle& style)
{
    // In mode 0 each of the three elements follows its own images, so an oversampled item is
    // zoomed while a plain bar beside it keeps its pixel size.
    image.Load(Child(element, "image"), style, 0);
    item.Load(Child(element, "item"), style, 0);
    selectedItem.Load(Child(element, "selecteditem"), style, 0);
}
