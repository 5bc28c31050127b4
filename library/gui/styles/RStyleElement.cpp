/*
 * Turns the XML description of one visual element into data ready for painting: seven state
 * variants, each with a rectangle, fill settings and a list of bitmaps. Values pass downwards
 * while loading, from the element to its variants and from a variant to its images. Bitmaps are
 * decoded and recoloured first, then scaled where the mode asks for it, and a finishing step
 * derives sizes and blends the main colours in. Rotation, reduction of oversampling and deep
 * copying work on the loaded result. For painting, a variant and its alpha are chosen from the
 * state flags.
 */
#include "gui/styles/RStyleElement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/RException.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/draw/RImageAdjustSettings.h"
#include "gui/styles/RBaseStyle.h"
#include "gui/styles/RStyleKeywords.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlAttributes.h"

using namespace RXmlAttributes;

namespace {

// The index is the numeric value of RStyleVariant, here and in the key table that follows, so the
// order of both has to match that enumeration.
const char* const kVariantNames[RStyleElement::kVariantCount] = {
    "normal", "focused", "hl", "focusedhl", "clicked", "clickedhl", "disabled"};
const char* const kAlphaKeys[RStyleElement::kVariantCount] = {
    "normalalpha",  "Focusedalpha",   "HLalpha",      "FocusedHLalpha",
    "Clickedalpha", "ClickedHLalpha", "Disabledalpha"};

// A named attribute read like "op": absent or empty keeps the default, an unknown name gives
// `unknown`.
template <int32_t N>
int32_t ReadName(const RXmlElement& element, const char* key, const RKeywordTable<N>& table, int32_t fallback,
                 int32_t unknown)
{
    const RAttributeNode* node = Find(element, key);
    if (!node)
        return fallback;
    const RString text = node->GetValue().GetString();
    if (text.IsEmpty())
        return fallback;
    const int32_t index = table.Find(text);
    return index >= 0 ? index : unknown;
}

// A named attribute of a keyword reader: absent keeps the default; empty or unknown gives the
// reader's fixed value.
template <int32_t N>
int32_t ReadKeyword(const RXmlElement& element, const char* key, const RKeywordTable<N>& table,
                    int32_t fallback, int32_t fixed)
{
    const RAttributeNode* node = Find(element, key);
    if (!node)
        return fallback;
    const int32_t index = table.Find(node->GetValue().GetString());
    return index >= 0 ? index : fixed;
}

// Scaling by (255 - m) / m turns the largest channel m into 255 - m and keeps the proportions:
// (200, 100, 0) gives (55, 27, 0). Black has no proportions to keep and would divide by zero, so
// it becomes white.
RColor InvertValueOf(RColor color)
{
    const int32_t m = std::max({color.red, color.green, color.blue});
    if (m == 0)
        return RColor::FromRGB(255, 255, 255, color.alpha);
    auto channel = [m](uint8_t c) { return static_cast<uint8_t>(c * (255 - m) / m); };
    return RColor::FromRGB(channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}

// trunc(value), kept where the integer formulas cannot overflow.
int64_t TruncatedClamped(double value, double limit)
{
    // Only NaN differs from itself. It would pass through the clamp, and converting it to an
    // integer is undefined.
    if (!(value == value))
        return 0;
    return static_cast<int64_t>(std::clamp(value, -limit, limit));
}

// k x (c - 127) / 255 + o per channel of the valid rectangle, clamped; alpha kept.
void ChangeContrastAndBrightness(RBitmap& bitmap, double contrast, double brightness)
{
    // The loop below rewrites RColor pixels in place, so an indexed bitmap, or one without pixels,
    // is left as it is.
    if (bitmap.IsIndexed() || !bitmap.GetPixels())
        return;
    // Contrast 1.0 is 255 in fixed point, and 127 is the level that contrast leaves in place. With
    // contrast 2 and brightness 0, k is 510 and o is 127: a channel of 100 gives 510 x -27 / 255 +
    // 127 = 73, and 200 gives 273, clamped to 255.
    const int64_t k = TruncatedClamped(contrast * 255.0, 1e9);
    const int64_t o = TruncatedClamped(brightness * 255.0, 1e9) + 127;
    auto change = [k, o](uint8_t c) {
        return static_cast<uint8_t>(std::clamp<int64_t>(k * (int64_t(c) - 127) / 255 + o, 0, 255));
    };
    // The right and bottom edges belong to the rectangle, hence the <= in both loops.
    const RRect& clip = bitmap.GetClip();
    for (int32_t y = clip.top; y <= clip.bottom; ++y) {
        RColor* row = bitmap.GetRow(y);
        for (int32_t x = clip.left; x <= clip.right; ++x) {
            row[x].red = change(row[x].red);
            row[x].green = change(row[x].green);
            row[x].blue = change(row[x].blue);
        }
    }
}

void Swap(int32_t& a, int32_t& b)
{
    std::swap(a, b);
}

}  // namespace

void ResizeStyleBitmap(RBitmap& bitmap, int32_t width, int32_t height, int32_t quality)
{
    // A target without area leaves the bitmap at its present size.
    if (width <= 0 || height <= 0)
        return;
    // Multiplied in 64 bits, since the product of two int32_t sizes could overflow before it is
    // compared. The exception comes before the bitmap is touched.
    if (static_cast<int64_t>(width) * height > kMaxStyleImagePixels)
        throw RException("Style image is too large.");
    bitmap.Resize(width, height, quality);
}

// ---- RStyleColorization

void RStyleColorization::Load(RStyleColorization& target, const RXmlElement& element,
                              const RStyleColorization& defaults, const char* prefix)
{
    // The prefix is put before each key, so one element can carry several sets of these
    // attributes; null counts as no prefix.
    const std::string p = prefix ? prefix : "";
    for (int32_t i = 0; i < 5; ++i)
        target.toMain[i] = ReadByte(element, p + "changecolortomain" + std::to_string(i), defaults.toMain[i]);
    for (int32_t i = 0; i < 5; ++i)
        target.rectangleToMain[i] =
            ReadByte(element, p + "changerectcolortomain" + std::to_string(i), defaults.rectangleToMain[i]);
    // A negative value, given or by absence, means "derive it": the largest of weights 0 to 3 is
    // taken. The end pointer is exclusive, so weight 4 does not count: weights 0, 128, 64, 0, 255
    // give 128.
    target.colorByColorize = ReadInt(element, p + "changecolorbycolorize", -1);
    if (target.colorByColorize < 0)
        target.colorByColorize = *std::max_element(target.toMain, target.toMain + 4);
    target.rectangleColorByColorize = ReadInt(element, p + "changerectcolorbycolorize", -1);
    if (target.rectangleColorByColorize < 0)
        target.rectangleColorByColorize =
            *std::max_element(target.rectangleToMain, target.rectangleToMain + 4);
    const uint8_t saturation = ReadByte(element, p + "colorizewithsaturation", defaults.saturation);
    target.saturation = saturation;
    target.rectangleSaturation = saturation;
    // This switch gives the rectangle the opposite of the saturation setting: 0 becomes 1, and a
    // nonzero value becomes 0.
    if (ReadInt(element, p + "colorizewithsaturation2", 0) != 0)
        target.rectangleSaturation = saturation != 0 ? 0 : 1;
    target.brightness = ReadByte(element, p + "colorizewithbrightness", defaults.brightness);
    const RAttributeNode* algorithm = Find(element, p + "colorizationalgorithm");
    // Absence inherits the algorithm, while an unknown name, for which Find gives a negative
    // index, selects algorithm 0.
    if (!algorithm)
        target.algorithm = defaults.algorithm;
    else
        target.algorithm =
            std::max(0, GetColorizeAlgorithmKeywords().Find(algorithm->GetValue().GetString()));
}

void RStyleColorization::ApplyMainColors(RColor& color, bool rectangle, const RColor (&mainColors)[5]) const
{
    const uint8_t* amounts = rectangle ? rectangleToMain : toMain;
    // The main colours are laid over one another in turn, each working on the result of the one
    // before, so their order affects the outcome.
    for (int32_t i = 0; i < 5; ++i) {
        if (amounts[i] == 0)
            continue;
        RColor target = mainColors[i];
        // The weight scales the alpha, and adding 1 lets full weight keep it whole: alpha 255 with
        // weight 255 gives 256 x 255 >> 8 = 255, with weight 128 it gives 128.
        target.alpha = static_cast<uint8_t>(((target.alpha + 1) * amounts[i]) >> 8);
        color.Colorize(target, saturation != 0, brightness != 0, algorithm);
    }
}

// ---- RStyleImageSettings and RStyleRectangle

void RStyleImageSettings::Load(const RXmlElement& element, const RStyleImageSettings& defaults)
{
    // A snapshot, because a caller may pass the object as its own defaults, as RStyleElement::Load
    // does; the fallbacks then stay independent of the fields already assigned.
    const RStyleImageSettings base = defaults;
    minw = ReadInt(element, "minw", base.minw);
    minh = ReadInt(element, "minh", base.minh);
    hcorner = ReadInt(element, "hcorner", base.hcorner);
    vcorner = ReadInt(element, "vcorner", base.vcorner);
    // Painters and the readers divide by it: a damaged description cannot make it 0 or negative.
    oversampling = std::max(1, ReadInt(element, "Oversampling", base.oversampling));
    vfill = static_cast<uint8_t>(ReadName(element, "vfill", GetFillModeKeywords(), base.vfill, 0));
    hfill = static_cast<uint8_t>(ReadName(element, "hfill", GetFillModeKeywords(), base.hfill, 0));
    fill = static_cast<uint8_t>(ReadName(element, "fill", GetFillModeKeywords(), base.fill, 0));
    RStyleColorization::Load(colorization, element, base.colorization, "");
}

void RStyleRectangle::Load(const RXmlElement& element, const RStyleRectangle& defaults, bool invert)
{
    const RStyleRectangle base = defaults;
    width = ReadInt(element, "width", base.width);
    height = ReadInt(element, "height", base.height);
    minimalSizeByCorners = ReadByte(element, "minimalsizebycorners", base.minimalSizeByCorners);
    cornerSize = ReadInt(element, "cornersize", base.cornerSize);
    lineWidth = ReadInt(element, "linewidth", base.lineWidth);
    op = ReadName(element, "op", GetDrawingModeKeywords(), base.op, 1);
    alpha = ReadByte(element, "alpha", base.alpha);
    const RString colorText = ReadText(element, "color");
    color = colorText.IsEmpty() ? base.color : ParseHex(colorText);
    const RString rectangleText = ReadText(element, "rectanglecolor");
    rectangleColor = rectangleText.IsEmpty() ? base.rectangleColor : ParseHex(rectangleText);
    // Done after the defaults are merged, so an inherited colour is inverted as well as one given
    // here.
    if (invert) {
        color = InvertValueOf(color);
        rectangleColor = InvertValueOf(rectangleColor);
    }
    rectangleBorderX = ReadInt(element, "rectangleborderx", base.rectangleBorderX);
    rectangleBorderY = ReadInt(element, "rectanglebordery", base.rectangleBorderY);
    rectangleOfsX = ReadInt(element, "rectangleofsx", base.rectangleOfsX);
    rectangleOfsY = ReadInt(element, "rectangleofsy", base.rectangleOfsY);
    gradient = ReadInt(element, "gradient", base.gradient);
    // For these three keywords an empty text counts as unknown and gives the fixed value, whereas
    // an empty "op" above inherits.
    gradientType = ReadKeyword(element, "gradienttype", GetGradientTypeKeywords(), base.gradientType, 2);
    cornerType = ReadKeyword(element, "cornertype", GetCornerTypeKeywords(), base.cornerType, 1);
    inversion = ReadKeyword(element, "inversion", GetInversionKeywords(), base.inversion, 3);
}

// ---- RStyleImage and RStyleImageList

RStyleImage::RStyleImage(const RStyleImage& other) : RStyleImageSettings(other), bitmap(other.bitmap)
{
    // The flags include the sharp enlargement that RStyleElementState::Finish may have set, which
    // the copy needs in order to be drawn like its source.
    bitmap.SetFlags(other.bitmap.GetFlags());
    cache.reserve(other.cache.size());
    // Each cached bitmap has a single owner and is therefore duplicated; an entry without a bitmap
    // keeps its key and stays null.
    for (const CachedCopy& entry : other.cache)
        cache.push_back(
            CachedCopy{entry.key, entry.bitmap ? std::make_unique<RBitmap>(*entry.bitmap) : nullptr});
}

// The order of steps is fixed: the bitmap is loaded, its frame deltas are undone, and only then do
// colours change. Deltas refer to the stored values, so recolouring first would spoil the frames,
// and each colour step builds on the result of the last.
void RStyleImage::Load(RXmlElement& element, RBaseStyle& style, const RStyleImageSettings& variant)
{
    RStyleImageSettings::Load(element, variant);
    // Keeps at least one pixel between the two fixed corners: with hcorner 5 a minw of 10 is
    // raised to 11, while 12 stays.
    if (2 * int64_t(hcorner) >= minw)
        minw = 2 * hcorner + 1;
    if (2 * int64_t(vcorner) >= minh)
        minh = 2 * vcorner + 1;
    const RString id = element.GetAttribute("id").GetString();
    style.LoadBitmap(bitmap, id, false);

    const int32_t compression = ReadInt(element, "knobcompression", 0);
    // With 2 the alpha plane lies in a second resource named after the image, so id "knob" also
    // needs "knobalpha". With 1 the deltas are in the bitmap itself, and with other values it is
    // used as loaded.
    if (compression == 2) {
        RResource& alphaPlane = style.GetResources().GetResource(RTextRef(id + RString("alpha")));
        bitmap.ReadFrameDeltaAlpha(bitmap.GetWidth(), *alphaPlane.GetStream());
    } else if (compression == 1) {
        bitmap.DecodeFrameDeltas(bitmap.GetWidth());
    }
    if (style.InvertColors)
        bitmap.InvertBrightness();

    bool adjusted = false;
    const double contrast = ReadReal(element, "changecontrast", 1.0);
    const double brightness = ReadReal(element, "changebrightness", 0.0);
    // Written as negated comparisons so that NaN, which fails them, counts as a change too. Values
    // within 1e-10 of neutral skip the pass over the pixels.
    if (!(std::fabs(contrast - 1.0) < 1e-10) || !(std::fabs(brightness) < 1e-10)) {
        adjusted = true;
        ChangeContrastAndBrightness(bitmap, contrast, brightness);
    }
    const double add = ReadReal(element, "changesaturation", 0.0);
    const double factor = ReadReal(element, "multiplysaturation", 1.0);
    if (!(std::fabs(add) < 1e-10) || !(std::fabs(factor - 1.0) < 1e-10)) {
        adjusted = true;
        // The added part is cut to a whole number, so 0.5 adds nothing; a NaN factor is replaced
        // by the neutral 1.
        bitmap.ScaleSaturation(static_cast<int32_t>(TruncatedClamped(add, 1e6)),
                               static_cast<float>(std::clamp(factor == factor ? factor : 1.0, -1e6, 1e6)));
    }
    for (int32_t i = 0; i < 5; ++i) {
        const uint8_t weight = colorization.toMain[i];
        if (weight == 0)
            continue;
        RImageAdjustSettings settings;
        settings.enabled = true;
        settings.color = style.MainColors[i];
        // The same weighting as in ApplyMainColors: weight 64 on alpha 255 gives 64 x 256 / 256 =
        // 64.
        settings.color.alpha = static_cast<uint8_t>((weight * (style.MainColors[i].alpha + 1)) / 256);
        settings.colorizeSaturation = colorization.saturation != 0;
        settings.colorizeBrightness = colorization.brightness != 0;
        settings.algorithm = colorization.algorithm;
        bitmap.AdjustColors(settings);
        adjusted = true;
    }
    if (adjusted)
        bitmap.SetChanged();
}

void RStyleImageList::Clear(bool freeStorage)
{
    images.clear();
    // Clearing alone keeps the vector's capacity for the next load; this asks for that memory back
    // as well.
    if (freeStorage)
        images.shrink_to_fit();
}

void RStyleImageList::Assign(const RStyleImageList& source)
{
    // Without this check, clearing the list would destroy the images about to be copied.
    if (&source == this)
        return;
    images.clear();
    const size_t count = source.images.size();
    size_t capacity = count;
    // Rounds the reserve up to a power of two: 5 images reserve room for 8, while 1 or 2 reserve
    // just that many.
    if (count > 2) {
        capacity = 1;
        while (capacity < count)
            capacity <<= 1;
    }
    images.reserve(capacity);
    for (const std::unique_ptr<RStyleImage>& image : source.images)
        images.push_back(std::make_unique<RStyleImage>(*image));
}

RStyleImage& RStyleImageList::Append()
{
    // The list stores pointers, so the returned reference survives later growth of the vector,
    // until the image is removed.
    images.push_back(std::make_unique<RStyleImage>());
    return *images.back();
}

// ---- RStyleElementState

void RStyleElementState::Assign(const RStyleElementState& other)
{
    if (&other == this)
        return;
    CopySettings(other);
    present = other.present;
    images.Assign(other.images);
    firstImageWidth = other.firstImageWidth;
    firstImageHeight = other.firstImageHeight;
    angleSource = other.angleSource;
    secondAngleSource = other.secondAngleSource;
    arc = other.arc;
    rotate = other.rotate;
    baseAngle = other.baseAngle;
}

// Mode 1 resizes each image, mode 0 only those with an oversampling of 2 or more, and other modes
// none. The result is the oversampling of the last image resized, or 1 if there was none;
// RStyleElement::Load divides its borders by the normal variant's result.
int32_t RStyleElementState::Load(RXmlElement& variant, RBaseStyle& style, const RStyleElementState& defaults,
                                 int32_t mode)
{
    RStyleRectangle::Load(variant, defaults, style.InvertColors);
    RStyleImageSettings::Load(variant, defaults);
    images.Clear();

    int32_t factor = 1;
    RSubItemIterator children(&variant, RTextRef("image"));
    while (children.Next()) {
        RStyleImage& image = images.Append();
        // This object already holds its merged settings, so an image inherits from the variant
        // and, through it, from the element.
        image.Load(*children.GetCurrent(), style, *this);
        const int32_t e = image.oversampling;
        if (mode == 1 || (mode == 0 && e >= 2)) {
            // Oversampling is divided out before the style's scale is applied: a bitmap 64 wide
            // with e = 2 enters ScaleX as 32. The corners go the same way, so that they still
            // cover the same part of the picture.
            ResizeStyleBitmap(image.bitmap, style.ScaleX(image.bitmap.GetWidth() / e),
                              style.ScaleY(image.bitmap.GetHeight() / e), 2);
            image.hcorner = style.ScaleX(image.hcorner / e);
            image.vcorner = style.ScaleY(image.vcorner / e);
            factor = e;
        }
    }
    // The rectangle's sizes follow the images: in mode 0 they stay as read unless an image with
    // oversampling was reduced.
    if (mode != 0 || factor >= 2) {
        width = style.ScaleX(width);
        rectangleBorderX = style.ScaleX(rectangleBorderX);
        rectangleOfsX = style.ScaleX(rectangleOfsX);
        lineWidth = style.ScaleX(lineWidth);
        cornerSize = style.ScaleX(cornerSize);
        height = style.ScaleY(height);
        rectangleBorderY = style.ScaleY(rectangleBorderY);
        rectangleOfsY = style.ScaleY(rectangleOfsY);
    }
    Finish(style);
    return factor;
}

// Has to follow the scaling, since it measures the bitmaps at their final size. It should run once
// per load, because a second run would blend the main colours in again.
void RStyleElementState::Finish(RBaseStyle& style)
{
    const int32_t count = images.GetCount();
    if (count > 0) {
        firstImageWidth = images[0].bitmap.GetWidth();
        firstImageHeight = images[0].bitmap.GetHeight();
        // The last image sets a lower bound, so a described size can only grow here: width 10 with
        // an image 24 wide becomes 24, with one 8 wide it stays 10.
        width = std::max(width, images[count - 1].bitmap.GetWidth());
        height = std::max(height, images[count - 1].bitmap.GetHeight());
    }
    // ChooseVariant passes over the optional variants in which this is 0.
    present = 1;
    colorization.ApplyMainColors(color, false, style.MainColors);
    colorization.ApplyMainColors(rectangleColor, true, style.MainColors);
    // Discards the size found above in favour of the largest image minimum, so the element may
    // become smaller than its bitmaps.
    if (count > 0 && minimalSizeByCorners) {
        width = images[0].minw;
        height = images[0].minh;
        for (int32_t i = 1; i < count; ++i) {
            width = std::max(width, images[i].minw);
            height = std::max(height, images[i].minh);
        }
    }
    const double zoom = style.GetZoom();
    // The tolerance lets a zoom meant as exactly 1.2 or 0.8 count in spite of floating-point
    // rounding. Between those limits, or with several images, fixed corners or another fill mode,
    // the flag is not set.
    if (count == 1 && (zoom >= 1.2 - 1e-9 || zoom <= 0.8 + 1e-9)) {
        RStyleImage& image = images[0];
        if (image.fill == 0 && image.hcorner == 0 && image.vcorner == 0)
            image.bitmap.SetFlags(image.bitmap.GetFlags() | RBitmapBase::kFlagSharpEnlargement);
    }
}

// ---- RStyleElement

void RStyleElement::Load(RXmlElement& element, RBaseStyle& style, int32_t mode)
{
    RStyleElementState defaults;
    defaults.RStyleImageSettings::Load(element, defaults);
    // Inversion is off here because each variant inverts the colours it ends up with, inherited
    // ones included; doing it here too would invert those twice.
    defaults.RStyleRectangle::Load(element, defaults, false);

    // The normal variant is the last resort of ChooseVariant, so it is loaded in every case: a
    // missing item is added to the element, and the variant then consists of the defaults.
    const int32_t b =
        variants[0].Load(*element.GetOrAddSubItem(RTextRef(kVariantNames[0])), style, defaults, mode);
    alphas[0] = ReadByte(element, kAlphaKeys[0], 255);
    for (int32_t v = 1; v < kVariantCount; ++v) {
        if (RXmlElement* child = element.FindSubItem(RTextRef(kVariantNames[v])))
            variants[v].Load(*child, style, defaults, mode);
        else
            variants[v].Clear();
        // Read even when the variant is absent, because ChooseVariant takes the alpha from the
        // state and not from the picture it falls back to. A disabled alpha can thus fade the
        // normal picture.
        alphas[v] = ReadByte(element, kAlphaKeys[v], 255);
    }

    const int32_t bx = ReadInt(element, "borderx", 2);
    const int32_t by = ReadInt(element, "bordery", 2);
    const int32_t ox = ReadInt(element, "contentoffsetx", 0);
    const int32_t oy = ReadInt(element, "contentoffsety", 0);
    // With a factor of 2 or more the borders and offsets count in the pixels of the oversampled
    // image, so they are scaled and then divided by it: borderx 6 with b = 2 gives ScaleX(6) / 2.
    // Otherwise they stay as read. The layout borders below are scaled in both cases and not
    // divided.
    if (b >= 2) {
        borderX = style.ScaleX(bx) / b;
        borderY = style.ScaleY(by) / b;
        contentOffsetX = style.ScaleX(ox) / b;
        contentOffsetY = style.ScaleY(oy) / b;
    } else {
        borderX = bx;
        borderY = by;
        contentOffsetX = ox;
        contentOffsetY = oy;
    }
    defLayoutBorderX = style.ScaleX(ReadInt(element, "deflayoutborderx", 0));
    defLayoutBorderY = style.ScaleY(ReadInt(element, "deflayoutbordery", 0));
    invertClicked = ReadByte(element, "invertclicked", 0);
}

void RStyleElement::Clear()
{
    for (RStyleElementState& variant : variants)
        variant.Clear();
    borderX = borderY = 0;
    contentOffsetX = contentOffsetY = 0;
    defLayoutBorderX = defLayoutBorderY = 0;
    invertClicked = 0;
}

// Gives the bitmaps a quarter turn and exchanges the horizontal and vertical values listed below
// with them, so that a picture drawn for one direction serves the other.
void RStyleElement::Rotate()
{
    for (RStyleElementState& variant : variants) {
        for (int32_t i = 0; i < variant.images.GetCount(); ++i) {
            RStyleImage& image = variant.images[i];
            image.bitmap.Rotate90();
            // The cached copies still show the old orientation, so they are dropped.
            image.cache.clear();
            Swap(image.minw, image.minh);
            Swap(image.hcorner, image.vcorner);
        }
        Swap(variant.minw, variant.minh);
        std::swap(variant.hfill, variant.vfill);
        Swap(variant.width, variant.height);
        Swap(variant.rectangleBorderX, variant.rectangleBorderY);
        Swap(variant.rectangleOfsX, variant.rectangleOfsY);
    }
    Swap(borderX, borderY);
    Swap(contentOffsetX, contentOffsetY);
    Swap(defLayoutBorderX, defLayoutBorderY);
}

// Brings the normal variant's images down to their real size by plain division, without the
// style's scale. The other variants are not touched.
void RStyleElement::ReduceOversampling()
{
    RStyleElementState& normal = variants[0];
    for (int32_t i = 0; i < normal.images.GetCount(); ++i) {
        RStyleImage& image = normal.images[i];
        const int32_t e = image.oversampling;
        if (e < 2)
            continue;
        ResizeStyleBitmap(image.bitmap, image.bitmap.GetWidth() / e, image.bitmap.GetHeight() / e, 1);
        // Integer division drops the remainder: a corner of 9 with e = 2 becomes 4.
        image.hcorner /= e;
        image.vcorner /= e;
        image.minw /= e;
        image.minh /= e;
        // Marks the image as reduced, so that a second call skips it and does not shrink it again.
        image.oversampling = 1;
        // The stored first-image size describes image 0 alone and shrinks only along with it.
        if (i == 0) {
            normal.firstImageWidth /= e;
            normal.firstImageHeight /= e;
        }
    }
}

void RStyleElement::Assign(const RStyleElement& source)
{
    if (&source == this)
        return;
    for (int32_t v = 0; v < kVariantCount; ++v) {
        // The images are copied in depth, so either element can later be rotated or reduced
        // without changing the other.
        variants[v].Assign(source.variants[v]);
        alphas[v] = source.alphas[v];
    }
    borderX = source.borderX;
    borderY = source.borderY;
    contentOffsetX = source.contentOffsetX;
    contentOffsetY = source.contentOffsetY;
    defLayoutBorderX = source.defLayoutBorderX;
    defLayoutBorderY = source.defLayoutBorderY;
    invertClicked = source.invertClicked;
}

// The alpha follows from the state alone, the picture from what is present. The search goes from
// clicked to focused to highlighted to normal, trying the highlighted form first within a step. A
// control both clicked and focused, in a style with only normal and focused variants, gets the
// focused picture with the clicked alpha.
const RStyleElementState& RStyleElement::ChooseVariant(uint8_t paintState, uint8_t& alpha) const
{
    auto present = [this](RStyleVariant v) { return GetVariant(v).present != 0; };
    const bool highlighted = (paintState & PaintStateHighlighted) != 0;
    // Disabled overrides the other flags, and its only fallback is the normal variant.
    if (!(paintState & PaintStateEnabled)) {
        alpha = alphas[static_cast<int32_t>(RStyleVariant::Disabled)];
        return present(RStyleVariant::Disabled) ? GetVariant(RStyleVariant::Disabled) : Normal();
    }
    const bool clicked = (paintState & PaintStateClicked) != 0;
    const bool focused = (paintState & PaintStateFocused) != 0;
    if (clicked) {
        alpha = alphas[static_cast<int32_t>(highlighted ? RStyleVariant::ClickedHighlighted
                                                        : RStyleVariant::Clicked)];
        if (highlighted && present(RStyleVariant::ClickedHighlighted))
            return GetVariant(RStyleVariant::ClickedHighlighted);
        if (present(RStyleVariant::Clicked))
            return GetVariant(RStyleVariant::Clicked);
    } else if (focused) {
        alpha = alphas[static_cast<int32_t>(highlighted ? RStyleVariant::FocusedHighlighted
                                                        : RStyleVariant::Focused)];
    } else {
        alpha =
            alphas[static_cast<int32_t>(highlighted ? RStyleVariant::Highlighted : RStyleVariant::Normal)];
    }
    // A clicked control also gets here when no clicked variant was found; the alpha set above
    // stays.
    if (focused) {
        if (highlighted && present(RStyleVariant::FocusedHighlighted))
            return GetVariant(RStyleVariant::FocusedHighlighted);
        if (present(RStyleVariant::Focused))
            return GetVariant(RStyleVariant::Focused);
    }
    if (highlighted && present(RStyleVariant::Highlighted))
        return GetVariant(RStyleVariant::Highlighted);
    return Normal();
}
