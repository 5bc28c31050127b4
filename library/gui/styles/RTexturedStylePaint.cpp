// The textured style's painting of control elements: one state variant of an element (its images,
// then its rectangle shape), the paint dispatch by element type, and the painters of check boxes,
// scroll bars, check icons, list rows, tabs, menu-bar items, splitter bars and tree decorations.
// Everything runs on the user-interface thread while a control paints; only a new colourised copy
// of an image allocates.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RScrollBar.h"
#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RFrameStyle.h"
#include "gui/draw/RImageAdjustSettings.h"
#include "gui/styles/RTexturedStyle.h"

namespace {

using Type = RStyleElementType;

// Adding 1 to alpha before the shift makes 255 neutral: 255 with factor 200 gives 200, and 127
// with 200 gives 128 * 200 >> 8 = 100. The result can't exceed factor, so the cast loses nothing.
uint8_t MultiplyAlpha(uint8_t alpha, uint8_t factor)
{
    return static_cast<uint8_t>(((alpha + 1) * factor) >> 8);
}

uint8_t LargestChannel(RColor c)
{
    return std::max({c.red, c.green, c.blue});
}

// Fixed-point weighting of the channels. The weights add up to 65535, not 65536, so pure white
// gives 254 and pure blue 29. Thresholds compared with this value must allow for that.
int32_t Luminance(RColor c)
{
    return (c.red * 19595 + c.green * 38469 + c.blue * 7471) >> 16;
}

// The gradient's far colour: the fill's brightest channel moved by `step` towards the middle.
RColor GradientColor(RColor c, int32_t step)
{
    // Without a step both gradient ends are the same colour.
    if (step <= 0)
        return c;
    const int32_t m = LargestChannel(c);
    // A bright fill gets a darker far end and a dark fill a lighter one, so the step stays visible
    // at both extremes. The clamp keeps the target within a channel's range.
    const int32_t o = m >= 128 ? std::max(m - step, 0) : std::min(m + step, 255);
    // Starting from a copy carries the fill's alpha over; the lines below change the three colour
    // channels alone.
    RColor g = c;
    // Black has no channel ratio to keep and would divide by zero, so it becomes a grey of level
    // o.
    if (m == 0) {
        g.red = g.green = g.blue = static_cast<uint8_t>(o);
    } else {
        // Scaling each channel by o / m keeps the hue. For (200, 100, 50) and step 40, m is 200
        // and o is 160, which gives (160, 80, 40). No channel is above m, so none ends above o.
        g.red = static_cast<uint8_t>(c.red * o / m);
        g.green = static_cast<uint8_t>(c.green * o / m);
        g.blue = static_cast<uint8_t>(c.blue * o / m);
    }
    return g;
}

// The colour a colourised copy is made for, as its cache key.
uint32_t Key(RColor c)
{
    return c.ToARGB();
}

}  // namespace

// Yields the variant's fill and outline colours as they are to be painted, tinted by the control's
// Colorize colour. Painting and automatic text inversion both use it, so the text decision follows
// the tinted fill and not the raw one.
void RTexturedStyle::GetVariantColors(const RStyleElementState& variant, const RControl& control,
                                      RColor& color, RColor& rectangleColor) const
{
    color = variant.color;
    rectangleColor = variant.rectangleColor;
    const RColor k = control.Colorize;
    // A fully transparent Colorize means the control has no tint, and the variant's own colours
    // stand.
    if (k.alpha == 0)
        return;
    const RStyleColorization& z = variant.colorization;
    // Fill and outline each have their own amount and saturation switch but share the brightness
    // switch and the algorithm. An amount of zero or less leaves that colour untouched.
    auto tint = [&](RColor& c, int32_t amount, bool saturation) {
        if (amount <= 0)
            return;
        RColor target = k;
        // The tint's strength travels in its alpha: an opaque tint with amount 128 gives 256 * 128
        // >> 8 = 128. Amount 256 would give 256, which the cap brings back to 255 before the cast
        // would wrap it to 0.
        target.alpha = static_cast<uint8_t>(std::min(((k.alpha + 1) * amount) >> 8, 255));
        c.Colorize(target, saturation, z.brightness != 0, z.algorithm);
    };
    tint(color, z.colorByColorize, z.saturation != 0);
    tint(rectangleColor, z.rectangleColorByColorize, z.rectangleSaturation != 0);
}

// Returns a tinted copy of the image from a small cache kept in most-recently-used order, making
// the copy on a miss. The tint colour alone is the key; the variant's settings are read when a
// copy is made. The reference is good until its entry is pushed out, so use it for the current
// drawing and don't store it.
RBitmap& RTexturedStyle::GetColorizedBitmap(RStyleImage& image, const RStyleElementState& variant, RColor k)
{
    const uint32_t key = Key(k);
    auto& cache = image.cache;
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].key != key)
            continue;
        // Moves the hit to the front and shifts the entries before it back by one, keeping their
        // order: a hit on C in A, B, C gives C, A, B.
        if (i != 0)
            std::rotate(cache.begin(), cache.begin() + ptrdiff_t(i), cache.begin() + ptrdiff_t(i) + 1);
        return *cache.front().bitmap;
    }
    // Each copy starts from the untinted image, so tints don't build up when the colour changes.
    auto copy = std::make_unique<RBitmap>(image.bitmap);
    RImageAdjustSettings settings;
    settings.enabled = true;
    settings.color = k;
    // Same strength formula as in GetVariantColors, so image and fill take the tint equally.
    settings.color.alpha =
        static_cast<uint8_t>(std::min(((k.alpha + 1) * variant.colorization.colorByColorize) >> 8, 255));
    settings.colorizeSaturation = variant.colorization.saturation != 0;
    settings.colorizeBrightness = variant.colorization.brightness != 0;
    settings.algorithm = variant.colorization.algorithm;
    copy->AdjustColors(settings);
    // Makes room before the insert, so the cache holds at most kColorizedCopies entries. The tail
    // is dropped, which is the copy unused for longest.
    if (cache.size() > kColorizedCopies - 1)
        cache.resize(kColorizedCopies - 1);
    cache.insert(cache.begin(), RStyleImage::CachedCopy{key, std::move(copy)});
    return *cache.front().bitmap;
}

// Lets the element choose the variant for the paint state, then paints it with the alpha that goes
// with that choice. With images false, the bitmap is fitted whole into the rectangle, without
// slicing, rotation or frames.
void RTexturedStyle::PaintElementState(const RStyleElement& element, RControl& control, RDrawer& drawer,
                                       const RRect& rect, uint8_t paintState, bool images)
{
    uint8_t alpha = 255;
    const RStyleElementState& variant = element.ChooseVariant(paintState, alpha);
    PaintStateVariant(variant, control, drawer, rect, alpha, images);
}

// Paints one variant in two layers: the chosen image first, then the rectangle shape over it.
// Either layer may be missing. Rectangles here have inclusive right and bottom edges, hence the +
// 1 in sizes and the - 1 in corners.
void RTexturedStyle::PaintStateVariant(const RStyleElementState& variant, RControl& control, RDrawer& drawer,
                                       const RRect& rect, uint8_t alpha, bool images)
{
    if (rect.IsEmpty())
        return;
    const RColor k = control.Colorize;
    RStyleImage* image = nullptr;
    const int32_t count = variant.images.GetCount();
    // A lone image is used at any size; its minimum width and height are not checked.
    if (count == 1) {
        image = &variant.images[0];
    } else {
        const int32_t w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
        // The first image whose minimums fit wins, so the list has to run from the largest minimum
        // to the smallest. With minimum widths 64, 32 and 0 and heights that fit, a rectangle 40
        // wide takes the second. If none fits, no image is drawn and the rectangle shape still is.
        for (int32_t i = 0; i < count && !image; ++i)
            if (variant.images[i].minw <= w && variant.images[i].minh <= h)
                image = &variant.images[i];
    }
    // The variant's own alpha fades the image alone. The rectangle shape below uses the state
    // alpha with the alpha of its own colours.
    const uint8_t drawAlpha = static_cast<uint8_t>((alpha * (variant.alpha + 1)) >> 8);
    const DrawingMode mode = static_cast<DrawingMode>(variant.op);
    // An image without pixels is skipped, which also keeps bw from being zero in the frame
    // division below.
    if (image && image->bitmap.GetWidth() > 0 && image->bitmap.GetHeight() > 0) {
        // A tinted copy is needed only if the control has a tint and this variant reacts to it;
        // otherwise the original is drawn and the cache stays untouched.
        RBitmap& bitmap = k.alpha != 0 && variant.colorization.colorByColorize >= 1
                              ? GetColorizedBitmap(*image, variant, k)
                              : image->bitmap;
        const int32_t bw = bitmap.GetWidth(), bh = bitmap.GetHeight();
        RRect whole{0, 0, bw - 1, bh - 1};
        RRect dest = rect;
        auto sliced = [&](RRect source) {
            PaintBitmapLayout(drawer, dest, bitmap, source, image->hcorner, image->vcorner, image->fill,
                              image->hfill, image->vfill, drawAlpha, mode, 1.0);
        };
        const double value = variant.angleSource ? *variant.angleSource : 0.0;
        if (!images) {
            DrawBitmapFitted(drawer, rect, bitmap, whole, 0, drawAlpha, mode);
        } else if (variant.rotate) {
            // The turn runs backwards from 0 to the full sweep, with baseAngle in radians as the
            // half gap left open. For baseAngle pi/4, value 1 gives -3pi/2 and value 0.5 gives
            // -3pi/4.
            const double angle = (2 * variant.baseAngle - 2 * std::numbers::pi) * value;
            drawer.RotatedBlt(dest, bitmap, whole, float(angle), drawAlpha, mode);
        } else if (!variant.angleSource) {
            sliced(whole);
        } else {
            // A strip of square frames; one shorter than a frame is drawn whole.
            const int32_t frames = bh / bw;
            if (frames < 1) {
                sliced(whole);
            } else {
                // Maps value 0 to 1 onto the frames, the clamp catching values outside that range.
                // A 64 by 640 strip has 10 frames; value 0.52 gives 4.68, so frame 5, whose source
                // rows are 320 to 383.
                const int32_t frame =
                    std::clamp(int32_t(std::nearbyint((frames - 1) * value)), 0, frames - 1);
                RRect source{0, frame * bw, bw - 1, frame * bw + bw - 1};
                const double start = variant.secondAngleSource ? *variant.secondAngleSource : 0.0;
                if (!variant.arc) {
                    sliced(source);
                } else if (start < 0.0001 && value > 0.9999) {
                    // A full range needs no arc cut out of it, so the whole frame is drawn. The
                    // tolerances absorb rounding in the two values.
                    drawer.StretchBlt(dest, bitmap, source, drawAlpha, mode);
                } else {
                    // Both ends are fractions of the sweep that remains after the gap. With
                    // baseAngle pi/4 the sweep is 3pi/2, so a start of 0 and a value of 0.5 draw
                    // from pi/4 to pi.
                    const double base = variant.baseAngle, sweep = 2 * std::numbers::pi - 2 * base;
                    drawer.StretchBltArc(dest, bitmap, source, start * sweep + base, value * sweep + base,
                                         drawAlpha, mode);
                }
            }
        }
    }

    RColor fill, outline;
    // The test uses the variant's own colours, before tint and state alpha: with both transparent
    // the variant has no rectangle shape.
    if (variant.color.alpha == 0 && variant.rectangleColor.alpha == 0)
        return;
    GetVariantColors(variant, control, fill, outline);
    fill.alpha = MultiplyAlpha(fill.alpha, alpha);
    outline.alpha = MultiplyAlpha(outline.alpha, alpha);
    RFrameStyle frame;
    // The border insets both sides, while the offset moves both the same way. For edges 0 and 99,
    // a border of 5 and an offset of 2 give 7 and 96.
    frame.rect = RRect{rect.left + variant.rectangleBorderX + variant.rectangleOfsX,
                       rect.top + variant.rectangleBorderY + variant.rectangleOfsY,
                       rect.right - variant.rectangleBorderX + variant.rectangleOfsX,
                       rect.bottom - variant.rectangleBorderY + variant.rectangleOfsY};
    // Borders wider than a small control leave nothing to paint.
    if (frame.rect.IsEmpty())
        return;
    // Copy over images would wipe them: a colour that is not opaque is blended instead.
    auto modeFor = [&](RColor c) {
        // Fill and outline are judged separately, so an opaque fill can still be copied under a
        // translucent outline. A variant without images keeps Copy even for a translucent colour.
        if (mode == DrawingMode::Copy && count > 0 && c.alpha != 255)
            return DrawingMode::AlphaBlend;
        return mode;
    };
    frame.fillMode = modeFor(fill);
    frame.borderMode = modeFor(outline);
    frame.borderWidth = variant.lineWidth;
    frame.cornerRadius = variant.cornerSize;
    frame.borderColor = outline;
    frame.fillColor = fill;
    // Taken from the fill after tint and fading, so both gradient ends share hue and alpha.
    frame.fillColor2 = GradientColor(fill, variant.gradient);
    frame.gradientType = variant.gradientType;
    frame.shape = variant.cornerType;
    PaintFrame(drawer, frame);
}

// Sets the control's InvertColors flag from the variant's inversion mode: 0 off, 1 on, 2 taken
// from the parent, and anything else decided by the fill's brightness. It returns true only for
// mode 2, so that row painters can put another source in place of the parent's flag.
bool RTexturedStyle::ApplyTextInversion(const RStyleElementState& variant, RControl& control) const
{
    switch (variant.inversion) {
        case 0:
            control.Set(RControl::InvertColors, false);
            return false;
        case 1:
            control.Set(RControl::InvertColors, true);
            return false;
        case 2:
            // A control without a parent counts as not inverted.
            control.Set(RControl::InvertColors,
                        control.Parent && control.Parent->Has(RControl::InvertColors));
            return true;
        default: {
            RColor x, y;
            GetVariantColors(variant, control, x, y);
            // A metric picks the brightness measure, and the choice matters for saturated colours:
            // pure blue is 255 by its largest channel but 29 by luminance. The flag is set when
            // the brightness reaches the limit.
            const int32_t b = Metrics[int32_t(RStyleMetric::AutoColorInvertPhysical)] != 0
                                  ? Luminance(x)
                                  : LargestChannel(x);
            control.Set(RControl::InvertColors, b >= Metrics[int32_t(RStyleMetric::AutoColorInvertLimit)]);
            return false;
        }
    }
}

// Refreshes the text inversion without painting, using the element that PaintElementState would be
// given for the control's current state.
void RTexturedStyle::UpdateTextInversion(RControl& control)
{
    const auto type = static_cast<Type>(control.ControlType);
    const RStyleElement* element = nullptr;
    if (type == Type::Knob || type == Type::Rotator) {
        // Knobs have a record per control instead of one entry in ElementTable. Their text sits on
        // the value button, so without one the parent decides.
        const RStyleKnob& k = GetKnobRecord(control, true);
        element = k.enableValueButton ? &k.valueButton : nullptr;
    } else if (control.ControlType >= 0 && control.ControlType < kElementTypeCount) {
        element = ElementTable[control.ControlType].element;
    }
    // With no element of its own behind the text, the control shows its parent's background and
    // follows the parent's flag.
    if (!element) {
        control.Set(RControl::InvertColors, control.Parent && control.Parent->Has(RControl::InvertColors));
        return;
    }
    uint8_t alpha = 255;
    // The result can be ignored here: for mode 2 the parent's flag has already been copied, which
    // is what a whole control needs.
    ApplyTextInversion(element->ChooseVariant(control.GetPaintState(), alpha), control);
}

// Any type other than HScrollBar gets the vertical record. Painting, mouse handling and the cursor
// all come through here, so they work with the same sizes.
const RStyleScrollBar& RTexturedStyle::GetScrollBarRecord(const RControl& bar) const
{
    return bar.ControlType == int32_t(Type::HScrollBar) ? HScrollBar : VScrollBar;
}

// Paints the track, then the locator over it, choosing the dark or light images by the parent's
// shape colour. A bar without a parent uses the light set.
void RTexturedStyle::PaintScrollBar(RScrollBar& bar, RDrawer& drawer, const RRect& rect, uint8_t paintState)
{
    const RStyleScrollBar& record = GetScrollBarRecord(bar);
    bool dark = false;
    if (bar.Parent) {
        RColor shape;
        GetColor(shape, int32_t(RStyleColor::Shape), bar.Parent, bar.Parent->GetPaintState());
        dark = LargestChannel(shape) < 128;
    }
    PaintElementState(dark ? record.imageDark : record.image, bar, drawer, rect, paintState, true);
    const bool horizontal = bar.IsHorizontal();
    // Has to run before the locator rectangle is built, because locatorStart and locatorEnd are
    // read right after it.
    bar.UpdateLocator(horizontal ? record.arrowSize.x : record.arrowSize.y,
                      horizontal ? record.minLocatorSize.x : record.minLocatorSize.y);
    // The locator's range runs along the bar; across it, the locator fills the full thickness.
    const RRect locator = horizontal ? RRect{bar.locatorStart, rect.top, bar.locatorEnd, rect.bottom}
                                     : RRect{rect.left, bar.locatorStart, rect.right, bar.locatorEnd};
    PaintElementState(dark ? record.locatorDark : record.locator, bar, drawer, locator, paintState, true);
}

// Paints the box's background, then the mark for its state. A control that is not an RCheckBox is
// treated as an unchecked check box.
void RTexturedStyle::PaintCheckBox(RControl& control, RDrawer& drawer, const RRect& rect, uint8_t paintState)
{
    auto* box = dynamic_cast<RCheckBox*>(&control);
    const bool radio = box && box->radioButton;
    const RStyleCheckBox& record = radio ? RadioButton : CheckBox;
    PaintElementState(record.image, control, drawer, rect, paintState, true);
    // Taken from the check box record even for radio buttons, so marks of different widths are
    // centred in one common column.
    const int32_t markWidth = CheckBox.on.Normal().width;
    const int32_t bx = record.image.borderX;
    const int32_t state = box ? box->GetState() : 0;
    const RStyleElement& mark = state == 1 ? record.on : state == 2 ? record.grayed : record.off;
    const RStyleElementState& normal = mark.Normal();
    const int32_t mw = normal.width;
    // A mark driven by a value is laid out as a square instead of by its full image height.
    const int32_t mh = normal.angleSource ? mw : normal.height;
    const int32_t h = rect.bottom - rect.top + 1;
    // Centres the mark in a column of markWidth plus a border on each side. With markWidth 16,
    // border 3 and a mark 12 wide, left is 11 / 2 = 5, which leaves 5 on either side of the 22
    // pixels.
    const int32_t left = (markWidth - mw + 2 * bx + 1) / 2, top = rect.top + (h - mh) / 2;
    PaintElementState(mark, control, drawer, RRect{left, top, left + mw - 1, top + mh - 1}, paintState,
                      false);
}

// Dispatches on the control type and paints over the control's full size, from origin 0, 0. The
// result is true even for types that paint nothing here; only the tracker group passes on its
// painter's own answer.
bool RTexturedStyle::PaintBackground(RControl& control, RDrawer& drawer)
{
    const RPoint size = control.GetPaintSize();
    const RRect rect{0, 0, size.x - 1, size.y - 1};
    const uint8_t ps = control.GetPaintState();
    switch (static_cast<Type>(control.ControlType)) {
        case Type::Window:
        case Type::Panel:
        case Type::Control:
        case Type::Display:
        case Type::Editor:
        case Type::Edit:
        case Type::Menu:
            PaintFramed(control, drawer, rect, ps);
            // The grip comes after the frame, which would otherwise cover it.
            if (control.ControlType == int32_t(Type::Window))
                PaintResizeGrip(control, drawer, size);
            return true;
        case Type::Button:
            PaintElementState(Button.image, control, drawer, rect, ps, true);
            return true;
        case Type::CaptionButton:
            PaintElementState(CaptionButton.image, control, drawer, rect, ps, true);
            return true;
        case Type::TabSet:
            PaintElementState(TabSet.image, control, drawer, rect, ps, true);
            return true;
        case Type::MenuBar:
            PaintElementState(MenuBar.image, control, drawer, rect, ps, true);
            return true;
        case Type::Switcher:
        case Type::Value:
            PaintElementState(*ValueElement, control, drawer, rect, ps, true);
            return true;
        case Type::Selector:
            PaintElementState(*SelectorElement, control, drawer, rect, ps, true);
            return true;
        case Type::CheckBox:
            PaintCheckBox(control, drawer, rect, ps);
            return true;
        case Type::Tracker:
        case Type::VTracker:
        case Type::ProgressBar:
            return PaintTrackerControl(control, drawer, ps);
        case Type::Rotator:
        case Type::Knob:
            PaintKnob(control, drawer, ps);
            return true;
        case Type::HScrollBar:
        case Type::VScrollBar:
            if (auto* bar = dynamic_cast<RScrollBar*>(&control))
                PaintScrollBar(*bar, drawer, rect, ps);
            return true;
        default:
            return true;
    }
}

// Paints the background of a control that may carry a caption. Without a caption record the
// background is all there is; otherwise background and caption bar are laid out in one of two
// ways, and the caption itself is painted last, on top of both.
void RTexturedStyle::PaintFramed(RControl& control, RDrawer& drawer, const RRect& rect, uint8_t ps)
{
    const RStyleCaptionedElement* record = nullptr;
    switch (static_cast<Type>(control.ControlType)) {
        case Type::Window:
            record = &WindowElement;
            break;
        case Type::Panel:
            record = &PanelElement;
            break;
        case Type::Display:
            record = DisplayElement;
            break;
        case Type::Editor:
            record = EditorElement;
            break;
        case Type::Edit:
            record = &EditElement;
            break;
        case Type::Menu:
            record = &MenuElement;
            break;
        default:
            record = &ControlElement;
            break;
    }
    const RStyleCaption* caption = GetCaptionRecord(control.ControlType, control.CaptionType);
    if (!caption) {
        PaintElementState(record->image, control, drawer, rect, ps, true);
        return;
    }
    const int32_t h = caption->captionImageHeight;
    const RRect area{rect.left, rect.top, rect.right, rect.top + h - 1};
    // In this layout the areas don't overlap: the bar takes the first h rows and the background
    // starts at row h. A collapsed control has no body left, so its background is skipped.
    if (caption->backgroundUnderCaption) {
        PaintElementState(caption->captionBar, control, drawer, area, ps, true);
        if (!control.IsCollapsed())
            PaintElementState(record->image, control, drawer,
                              RRect{rect.left, rect.top + h, rect.right, rect.bottom}, ps, true);
    } else {
        // Here the background runs behind the bar, so a translucent bar lets it show through.
        PaintElementState(record->image, control, drawer, rect, ps, true);
        RRect previous;
        drawer.GetClipRect(previous);
        // Intersecting with the clip already set keeps the bar from painting outside the area
        // being redrawn. That clip is restored afterwards, as the caption and later painting
        // depend on it.
        const RRect clip = previous.Intersected(area);
        if (!clip.IsEmpty()) {
            drawer.SetClipRect(clip);
            // A high caption is laid out down to 256 below the top, but the clip shows its first h
            // rows only, so the image is cut off instead of squeezed into the bar.
            const RRect bar{rect.left, rect.top, rect.right,
                            caption->paintHighCaption ? rect.top + 256 : h - 1};
            PaintElementState(caption->captionBar, control, drawer, bar, ps, true);
            drawer.SetClipRect(previous);
        }
    }
    PaintCaption(control, drawer);
}

// Draws a small translucent-capable black triangle in the bottom right corner, inside the frame
// line of width d.
void RTexturedStyle::PaintResizeGrip(RControl& control, RDrawer& drawer, RPoint size)
{
    if (!control.IsWindow() || !control.IsResizable(false) || !control.ResizeGrip)
        return;
    const int32_t d = std::max(WindowElement.image.Normal().lineWidth, 1);
    const RPoint borders = ElementTable[int32_t(Type::Window)].borders;
    // One and a half times the thinner border, but at least d + 5, so the legs, which are s - 1 -
    // d long, don't fall below 4 pixels. Borders of 5 and d = 1 give s = 7 and legs of 5.
    const int32_t s = std::max(std::min(borders.x, borders.y) * 15 / 10, d + 5);
    const int32_t w = size.x, h = size.y;
    drawer.FillTriangle(RPoint{w - 1 - s, h - 2 - d}, RPoint{w - 2 - d, h - 2 - d},
                        RPoint{w - 2 - d, h - 1 - s}, RColor::FromRGB(0, 0, 0, 255), DrawingMode::AlphaBlend);
}

// Returns false for a control that is not a scroll bar, and true otherwise, whatever the bar did
// with the event. The arrow size matches the one used in painting, so clicks meet what is drawn.
bool RTexturedStyle::HandleScrollBarMouse(RControl& control, RControlEvent& event)
{
    auto* bar = dynamic_cast<RScrollBar*>(&control);
    if (!bar)
        return false;
    const RStyleScrollBar& record = GetScrollBarRecord(*bar);
    bar->HandleMouse(bar->IsHorizontal() ? record.arrowSize.x : record.arrowSize.y, event);
    return true;
}

// A result of -1 means the control is not a scroll bar and the style has no cursor to offer.
int32_t RTexturedStyle::GetScrollBarCursor(RControl& control, RPoint point)
{
    auto* bar = dynamic_cast<RScrollBar*>(&control);
    if (!bar)
        return -1;
    const RStyleScrollBar& record = GetScrollBarRecord(*bar);
    return bar->GetCursorAt(bar->IsHorizontal() ? record.arrowSize.x : record.arrowSize.y, point);
}

// The factors multiply, so states combine: alpha 200, disabled at 0.5 and focused at 1.5 gives
// 150. Factors above 1 may overshoot, and the clamp stops the cast from wrapping.
uint8_t RTexturedStyle::ApplyStateFactors(uint8_t alpha, uint8_t ps) const
{
    double factor = alpha;
    if (!(ps & PaintStateEnabled))
        factor *= DisabledAlpha;
    if (ps & PaintStateFocused)
        factor *= FocusedAlpha;
    if (ps & PaintStateHighlighted)
        factor *= HighlightedAlpha;
    if (ps & PaintStateClicked)
        factor *= ClickedAlpha;
    return uint8_t(std::clamp(int32_t(factor), 0, 255));
}

void RTexturedStyle::PaintCheckIcon(RDrawer& drawer, int32_t state, const RRect& rect)
{
    // State 2 uses mask 2, states 1 and 3 share mask 0, and everything else, including 0, takes
    // mask 1.
    RAlphaMask& mask = CheckMarks[state == 2 ? 2 : state == 1 || state == 3 ? 0 : 1];
    if (mask.GetWidth() <= 0 || mask.GetHeight() <= 0)
        return;
    PaintState ps{};
    drawer.GetPaintState(ps);
    // No control is passed in, so the state comes from the drawer; it fades the mark on top of the
    // style colour's own alpha.
    const int32_t q = ApplyStateFactors(CheckMarkAlpha, ps);
    RColor colour;
    drawer.GetStyleColor(colour, int32_t(RStyleColor::Shape));
    colour.alpha = static_cast<uint8_t>(((colour.alpha + 1) * q) >> 8);
    drawer.DrawAlphaMaskFitted(rect, mask, RRect{0, 0, mask.GetWidth() - 1, mask.GetHeight() - 1}, 0, colour,
                               DrawingMode::AlphaBlend);
}

void RTexturedStyle::PaintRowVariant(const RStyleElement& element, RControl& control, RDrawer& drawer,
                                     const RRect& rect, uint8_t ps)
{
    PaintElementState(element, control, drawer, rect, ps, true);
    uint8_t alpha = 255;
    // For the inherit mode the parent's flag has just been set, but a row belongs to the control
    // itself, so the control's PaintInvertColors flag replaces it.
    if (ApplyTextInversion(element.ChooseVariant(control.GetPaintState(), alpha), control))
        control.Set(RControl::InvertColors, control.Has(RControl::PaintInvertColors));
}

// Paints one row of a list or menu, with separate elements for each. In rowFlags, bit 4 marks an
// enabled row and bit 8 a selected one; selector asks for the selector element as well.
void RTexturedStyle::PaintListItem(RControl& control, RDrawer& drawer, const RRect& rect, uint32_t rowFlags,
                                   bool selector)
{
    PaintState state{};
    drawer.GetPaintState(state);
    uint8_t ps = state;
    // A single row can be disabled inside an enabled control, so the bit is cleared in the local
    // copy of the state alone.
    if (!(rowFlags & 4))
        ps &= uint8_t(~PaintStateEnabled);
    const bool menu = control.ControlType == int32_t(Type::Menu);
    const RStyleElement& selected = menu ? MenuSelectedItem : ListSelectedItem;
    const RStyleElement& rowSelector = menu ? MenuSelector : ListSelector;
    if (rowFlags & 8) {
        PaintElementState(selected, control, drawer, rect, ps, true);
        // The selector goes over the selection, which would otherwise hide it.
        if (selector)
            PaintElementState(rowSelector, control, drawer, rect, ps, true);
    } else {
        if (selector)
            PaintElementState(rowSelector, control, drawer, rect, ps, true);
        else
            control.Set(RControl::InvertColors, control.Has(RControl::PaintInvertColors));
        return;
    }
    uint8_t alpha = 255;
    // The selection's variant decides the text colour, even with a selector drawn over it.
    if (ApplyTextInversion(selected.ChooseVariant(control.GetPaintState(), alpha), control))
        control.Set(RControl::InvertColors, control.Has(RControl::PaintInvertColors));
}

void RTexturedStyle::PaintTab(RControl& control, RDrawer& drawer, const RRect& rect, bool selected)
{
    PaintState state{};
    drawer.GetPaintState(state);
    PaintRowVariant(selected ? TabSet.selectedItem : TabSet.item, control, drawer, rect, state);
}

void RTexturedStyle::PaintMenuBarItem(RControl& control, RDrawer& drawer, const RRect& rect, bool selected,
                                      bool enabled)
{
    PaintState state{};
    drawer.GetPaintState(state);
    uint8_t ps = state;
    if (!enabled)
        ps &= uint8_t(~PaintStateEnabled);
    PaintRowVariant(selected ? MenuBar.selectedItem : MenuBar.item, control, drawer, rect, ps);
}

void RTexturedStyle::PaintSplitterBar(RControl& control, RDrawer& drawer, const RRect& rect,
                                      int32_t direction, bool pressed)
{
    // The control's own clicked bit is replaced by pressed, so a click elsewhere in the control
    // doesn't make this bar look pressed.
    uint8_t ps = control.GetPaintState() & uint8_t(~PaintStateClicked);
    if (pressed)
        ps |= PaintStateClicked;
    PaintElementState(direction == 2 ? SplitterVImage : SplitterHImage, control, drawer, rect, ps, true);
}

// Gives the line colour and a black or white that stands out against it. Both keep the style
// colour's alpha.
void RTexturedStyle::GetTreeColors(const RControl& control, RColor& line, RColor& contrast) const
{
    GetColor(line, int32_t(RStyleColor::Shape), &control, 1);
    auto blackOrWhite = [](RColor c) {
        const uint8_t v = Luminance(c) >= 128 ? 0 : 255;
        return RColor::FromRGB(v, v, v, c.alpha);
    };
    if (TreeInvertLineColor)
        line = blackOrWhite(line);
    // Must follow the optional replacement above, since it contrasts with the final line colour. A
    // light shape colour with TreeInvertLineColor set gives a black line and so a white contrast.
    contrast = blackOrWhite(line);
}

void RTexturedStyle::PaintTreeLine(RControl& control, RDrawer& drawer, RPoint from, RPoint to)
{
    RColor line, contrast;
    GetTreeColors(control, line, contrast);
    drawer.Line(from, to, RPen{line, 1, DrawingMode::AlphaBlend});
}

// Draws the expander as a disc: hollow has a contrast fill with a line-coloured rim, the other
// form is solid with a contrast cross. For a 13 pixel wide square at 0, the centre is 6 and the
// radius 13 / 2 - 2 = 4.
void RTexturedStyle::PaintTreeExpander(RControl& control, RDrawer& drawer, const RRect& rect, int32_t lx,
                                       int32_t ly, bool hollow)
{
    RColor line, contrast;
    GetTreeColors(control, line, contrast);
    const RPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    const int32_t radius = (rect.right - rect.left + 1) / 2 - 2;
    if (hollow) {
        drawer.FillCircle(centre, radius, contrast, DrawingMode::AlphaBlend);
        drawer.Circle(centre, radius, line, DrawingMode::AlphaBlend);
        return;
    }
    drawer.FillCircle(centre, radius, line, DrawingMode::AlphaBlend);
    drawer.Circle(centre, radius, line, DrawingMode::AlphaBlend);
    const int32_t o = TreeParentCrossOffset;
    const RPen pen{contrast, 1, DrawingMode::AlphaBlend};
    // The cross passes through the caller's lx and ly, not the computed centre, so the caller
    // controls how it lines up. Its arms end o pixels inside the rectangle, and a larger offset
    // makes it smaller.
    drawer.Line(RPoint{rect.left + o, ly}, RPoint{rect.right - o, ly}, pen);
    drawer.Line(RPoint{lx, rect.top + o}, RPoint{lx, rect.bottom - o}, pen);
}
