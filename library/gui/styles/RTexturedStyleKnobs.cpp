// The textured style's knobs, rotators, trackers and progress bars: the knob painter with its
// label and value texts, the tracker geometry that painting and the trackers' mouse handling
// share, the tracker painter, and the client rectangles and sizes these element types and the
// scroll bars ask for. Everything runs on the user-interface thread.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/RSaturated.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RProgressBar.h"
#include "gui/controls/RValueControl.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RControlDrawer.h"
#include "plugin/parameters/RValue.h"

namespace {

using Type = RStyleElementType;

// A value the tracker painter is not given.
constexpr double kAbsent = 1.7e308;

// Rectangles here include their right and bottom edges, so left 0 and right 9 make a width of 10.
// Height follows the same rule.
int32_t Width(const RRect& r)
{
    return r.right - r.left + 1;
}

int32_t Height(const RRect& r)
{
    return r.bottom - r.top + 1;
}

// The declared size of an element (its normal variant); the height of a value-bound element is
// its width (its images are strips of square frames).
RPoint DeclaredSize(const RStyleElement& element)
{
    const RStyleElementState& n = element.Normal();
    return {n.width, n.angleSource ? n.width : n.height};
}

// An unbound control counts as 0, and values outside the range are cut to 0 or 1, so the painters
// can turn the result into positions without further checks.
double Normalized(const RNumericValue* value)
{
    return value ? std::clamp(value->GetNormalized(), 0.0, 1.0) : 0.0;
}

// Clips the drawer to the rectangle within the clip it has, paints, and puts the clip back.
template <typename Paint>
void PaintClipped(RDrawer& drawer, const RRect& clip, Paint paint)
{
    RRect previous;
    drawer.GetClipRect(previous);
    const RRect inside = previous.Intersected(clip);
    // When nothing of the rectangle is visible, the paint function is not called and the clip has
    // not been touched.
    if (inside.IsEmpty())
        return;
    drawer.SetClipRect(inside);
    paint();
    drawer.SetClipRect(previous);
}

}  // namespace

// ---- Knobs

RStyleKnob& RTexturedStyle::GetKnobRecord(const RControl& control, bool byAncestor)
{
    const bool rotator = control.ControlType == int32_t(Type::Rotator);
    // Without byAncestor the plain record is returned. With it, the type of the control's frame
    // ancestor picks one of three variants, and any other ancestor type falls back to the plain
    // record.
    if (!byAncestor)
        return rotator ? Rotator : Knob;
    RStyleKnob* const* variants = rotator ? RotatorVariants : KnobVariants;
    switch (static_cast<Type>(control.GetFrameAncestorType())) {
        case Type::Control:
            return *variants[0];
        case Type::Display:
            return *variants[1];
        case Type::Editor:
            return *variants[2];
        default:
            return rotator ? Rotator : Knob;
    }
}

// Finds the side of the knob's square from its first image, before and after scaling. The frame is
// divided by its oversampling first: 128 pixels at an oversampling of 2 give an unscaled side of
// 64. False means there is no usable image or a side came out as 0, and the caller must then not
// use the two results.
bool RTexturedStyle::GetKnobSide(const RStyleKnob& record, int32_t& unscaled, int32_t& side) const
{
    const RStyleElementState& n = record.image.Normal();
    if (n.images.IsEmpty() || n.firstImageWidth <= 0 || n.firstImageHeight <= 0)
        return false;
    const int32_t f = n.images[0].oversampling;
    if (f <= 0)
        return false;
    // Knob images are strips of square frames: the width is the side.
    unscaled = (n.angleSource ? n.firstImageWidth : n.firstImageHeight) / f;
    side = ScaleY(unscaled);
    return unscaled > 0 && side > 0;
}

// Answers false just for a knob or rotator whose image gives no side. It looks up the record by
// ancestor, as PaintKnob does, so that both judge the same image; the cast is there because
// GetKnobRecord is not const.
bool RTexturedStyle::PaintsElement(const RControl& control) const
{
    const auto type = static_cast<Type>(control.ControlType);
    if (type != Type::Knob && type != Type::Rotator)
        return true;
    int32_t u = 0, side = 0;
    auto& self = const_cast<RTexturedStyle&>(*this);
    return GetKnobSide(self.GetKnobRecord(control, true), u, side);
}

// Paints from back to front: value button, background, knob image, arc and pointer, then the
// texts. The square is found by GetKnobSide, and the images are fitted into it.
void RTexturedStyle::PaintKnob(RControl& control, RDrawer& drawer, uint8_t ps)
{
    RStyleKnob& k = GetKnobRecord(control, true);
    auto* valueControl = dynamic_cast<RValueControl*>(&control);
    const RNumericValue* bound = valueControl ? valueControl->value : nullptr;
    const double v = Normalized(bound);
    const RPoint size = control.GetPaintSize();
    const int32_t w = size.x, h = size.y;

    int32_t u = 0, side = 0;
    // Without a knob image of a size there is nothing to fit the knob's images to.
    if (GetKnobSide(k, u, side)) {
        const RStyleElementState& n = k.image.Normal();
        const int32_t kw = n.firstImageWidth / n.images[0].oversampling;
        // The square is centred vertically. With a height of 60 and a side of 40, t is 10 and the
        // centre row cy is (40 + 20 - 1) / 2 = 29.
        const int32_t t = (h - side) / 2;
        const int32_t cy = (side + 2 * t - 1) / 2;
        int32_t x0 = 0, x1 = 0;
        // With a value button the knob sits at the left edge and the button takes the rest of the
        // width, starting on the knob's last column when its x offset is 0. Without one the knob
        // is centred.
        if (k.enableValueButton) {
            x1 = side - 1;
            const RPoint declared = DeclaredSize(k.valueButton);
            const int32_t bh = ScaleY(k.valueButton.Normal().angleSource ? declared.x : declared.y);
            const int32_t q = cy + k.valueButtonOffsetY - bh / 2;
            PaintElementState(k.valueButton, control, drawer,
                              RRect{side - 1 + k.valueButtonOffsetX, q, w - 1, q + bh - 1}, ps, true);
        } else {
            x0 = (w - side) / 2;
            x1 = x0 + side - 1;
        }
        const int32_t cx = (x0 + x1) / 2;
        if (k.hasBackground)
            PaintElementState(k.imageBackground, control, drawer, RRect{x0, t, x1, t + side - 1}, ps, true);

        const int32_t squareWidth = x1 - x0 + 1;
        // The smaller of the two ratios wins, so the image fits in both directions and keeps its
        // proportions. An image of 64 by 64 in a square of 32 gives p = 0.5 and a fitted size of
        // 32.
        const double p = 1.0 / std::max(double(u) / side, double(kw) / squareWidth);
        const int32_t fittedWidth = int32_t(p * kw), fittedSide = int32_t(p * u);
        // The record is shared by the knobs that use it, so this control's value and reference
        // position are written into it before its images are painted.
        k.angle = v;
        // Halving around cy can land one row too high: with t = 10, cy = 29 and a fitted side of
        // 40 it gives 9. The maximum keeps the image from starting above the square.
        const int32_t y0 = std::max(t, cy - fittedSide / 2);
        const RRect imageRect{x0, y0, x1, y0 + fittedSide - 1};
        const double start = bound ? std::clamp(bound->GetReferenceNormalized(), 0.0, 1.0) : 0.0;
        k.secondAngle = start;
        // A reference in the middle of the range selects the centre image, if the style has one.
        // The small tolerance absorbs rounding in the normalized value.
        if (k.hasCenterImage && std::fabs(start - 0.5) < 0.00001)
            PaintElementState(k.imageCenter, control, drawer, imageRect, ps, true);
        else
            PaintElementState(k.image, control, drawer, imageRect, ps, true);
        if (k.hasArc)
            PaintElementState(k.imageArc, control, drawer, imageRect, ps, true);
        if (k.enablePointer) {
            // Zero points left and the angle grows clockwise. With a baseAngle of pi/4, value 0
            // gives -pi/4, the lower left; 0.5 gives pi/2, straight up; and 1 gives 5pi/4, the
            // lower right. The gap at the bottom is twice baseAngle.
            const double angle =
                k.baseAngle - std::numbers::pi / 2 + (2 * std::numbers::pi - 2 * k.baseAngle) * v;
            const RStyleElementState& s = k.selector.Normal();
            const int32_t pw = s.firstImageWidth, ph = s.angleSource ? pw : s.firstImageHeight;
            // The offset is first cut to whole pixels on the fitted image's radius, then pulled
            // towards the centre by selectorRatio and rounded.
            const int32_t dx = int32_t(
                std::nearbyint(double(int32_t(-std::cos(angle) * (fittedWidth / 2))) * k.selectorRatio));
            const int32_t dy = int32_t(
                std::nearbyint(double(int32_t(-std::sin(angle) * (fittedSide / 2))) * k.selectorRatio));
            const int32_t left = cx + dx - pw / 2, top = cy + dy - ph / 2;
            PaintElementState(k.selector, control, drawer, RRect{left, top, left + pw - 1, top + ph - 1}, ps,
                              true);
        }
    }
    // The texts do not depend on the image, so a knob without one still shows its label and value.
    if (auto* knob = dynamic_cast<RKnob*>(&control))
        PaintKnobTexts(k, *knob, drawer);
}

// Paints the label in the upper half of the active rectangle and the value in the lower half, each
// with its own font and colorization. The lock is held throughout, so the display text refreshed
// by UpdateDisplay stays the one that is painted.
void RTexturedStyle::PaintKnobTexts(const RStyleKnob& k, RKnob& knob, RDrawer& drawer)
{
    RLockGuard guard(knob.lock);
    knob.UpdateDisplay();
    const RRect content = knob.ActiveRect;
    const int32_t fontBefore = knob.FontNumber;
    const bool upperBefore = knob.Has(RControl::UpperCase);
    // Declared after the lock guard and so destroyed before it: the font and the upper-case flag
    // are put back while the knob is still locked.
    struct Restore {
        RKnob& knob;
        int32_t font;
        bool upper;
        ~Restore()
        {
            knob.FontNumber = font;
            knob.Set(RControl::UpperCase, upper);
        }
    } restore{knob, fontBefore, upperBefore};

    RColor shape;
    drawer.GetStyleColor(shape, int32_t(RStyleColor::Shape));
    // The knob's own Colorize wins when the style lets it take part and it is not fully
    // transparent; otherwise the style's main colours are applied.
    auto recolour = [this, &knob](RColor& c, const RStyleColorization& z) {
        const RColor target = knob.Colorize;
        if (z.colorByColorize > 0 && target.alpha != 0) {
            RColor toward = target;
            // The share scales the alpha: 255 with a share of 128 gives 256 * 128 / 256 = 128. A
            // share of 256 would give 256, which the minimum cuts to 255 so that it does not wrap
            // to 0.
            toward.alpha = uint8_t(std::min(((target.alpha + 1) * z.colorByColorize) >> 8, 255));
            c.Colorize(toward, z.saturation != 0, z.brightness != 0, z.algorithm);
        } else {
            z.ApplyMainColors(c, false, MainColors);
        }
    };
    const uint8_t alignment = k.centerText ? 25 : 24;
    const int32_t middle = (content.top + content.bottom) / 2;
    if (const RContentRef& label = knob.label) {
        const int32_t d = label->GetBorderX(drawer);
        // The label is in upper case only if both the knob and the style ask for it.
        knob.Set(RControl::UpperCase, upperBefore && k.upperCaseName);
        knob.FontNumber = k.fontLabel;
        RColor colour = shape;
        recolour(colour, k.labelColorization);
        RFont& font = GetFont(k.fontLabel, &knob);
        RRect rect{content.left + d, content.top, content.right - d, middle};
        drawer.AlignedTextOut(font, rect, label->GetText(label), alignment, colour, DrawingMode::AlphaBlend);
    }
    RContentRef text = knob.GetContent(&drawer, RPoint{0, 0});
    if (!text)
        return;
    // The value takes the label's border when there is a label, so that both texts have the same
    // left and right margins.
    const int32_t d = knob.label ? knob.label->GetBorderX(drawer) : text->GetBorderX(drawer);
    RColor colour = shape;
    colour.alpha = uint8_t(((colour.alpha + 1) * k.valueAlpha) >> 8);
    // The lightness shift works on the brightness alone and stops at 0 and 255; alpha is kept
    // aside and put back after the conversion.
    if (k.valueLightness != 0) {
        uint8_t hue = 0, saturation = 0, brightness = 0;
        RGBToHSV(colour, hue, saturation, brightness);
        const uint8_t alpha = colour.alpha;
        HSVToRGB(colour, hue, saturation, uint8_t(std::clamp(brightness + k.valueLightness, 0, 255)));
        colour.alpha = alpha;
    }
    // Makes the value fainter than the label: an alpha of 255 becomes (255 * 180 + 180) / 256 =
    // 180, and 0 stays 0.
    colour.alpha = uint8_t((colour.alpha * 180 + 180) >> 8);
    recolour(colour, k.unitsColorization);
    knob.Set(RControl::UpperCase, false);
    knob.FontNumber = k.fontUnits;
    RFont& font = GetFont(k.fontUnits, &knob);
    const RRect rect{content.left + d, middle, content.right - d, content.bottom};
    // The value is clipped to its half, so a text taller than that does not run over the label.
    PaintClipped(drawer, rect, [&] {
        RRect into = rect;
        drawer.AlignedTextOut(font, into, text->GetText(text), alignment, colour, DrawingMode::AlphaBlend);
    });
}

// Widens the caller's width and height to hold the value text and the label, and never shrinks
// them. A control that is not an RKnob leaves both as they came.
void RTexturedStyle::GetKnobTextSize(RControl& control, int32_t& width, int32_t& height)
{
    auto* knob = dynamic_cast<RKnob*>(&control);
    if (!knob)
        return;
    const RStyleKnob& k = GetKnobRecord(control, false);
    RLockGuard guard(knob->lock);
    knob->UpdateDisplay();
    RControlDrawer drawer(knob, *this);
    auto widen = [&](const RContentRef& content) {
        if (!content)
            return;
        int32_t w = 0, h = 0;
        const_cast<RControlContent&>(*content).GetSize(content, drawer, w, h);
        width = std::max(width, w);
        height = std::max(height, h);
    };
    knob->FontNumber = k.fontUnits;
    widen(knob->GetContent(&drawer, RPoint{0, 0}));
    // The label is measured with the same upper-case rule that PaintKnobTexts applies, since
    // upper-case text has another width.
    const bool upper = knob->Has(RControl::UpperCase);
    knob->Set(RControl::UpperCase, upper && k.upperCaseName);
    knob->FontNumber = k.fontLabel;
    widen(knob->label);
    knob->Set(RControl::UpperCase, upper);
}

// ---- Trackers

RStyleTracker& RTexturedStyle::GetTrackerRecord(const RControl& control)
{
    switch (static_cast<Type>(control.ControlType)) {
        case Type::VTracker:
            return VTracker;
        case Type::ProgressBar:
            return ProgressBar;
        default:
            return Tracker;
    }
}

// Splits a tracker's rectangle into value button and track, and finds where the value range starts
// and ends. On return r is cut down to the track, so callers pass a copy they can spare. For a
// vertical tracker the start is at the bottom and has the larger coordinate. Painting and mouse
// handling both come here, which keeps the pointer under the mouse.
RTexturedStyle::RTrackerGeometry RTexturedStyle::GetTrackerGeometry(const RStyleTracker& t, RRect& r,
                                                                    bool valueButton) const
{
    RTrackerGeometry g;
    if (valueButton && t.enableValueButton) {
        const RPoint declared = DeclaredSize(t.valueButton);
        // A vertical tracker has its button at the bottom, a horizontal one at the right and only
        // if it is at least 1.3 times as wide as the button. A button of 50 needs a width of 65;
        // in 0 to 99 it then starts at 49 and the track ends at 48. Otherwise the button stays
        // empty and the track keeps the full width.
        if (t.vertical) {
            g.button = r;
            g.button.top = r.bottom - std::max(ScaleY(16), declared.y);
            r.bottom = g.button.top - 1;
        } else if (Width(r) >= 1.3 * declared.x) {
            g.button = r;
            g.button.left = r.right - declared.x;
            r.right = g.button.left - 1;
        }
    }
    if (t.vertical) {
        r.top += t.borderSize;
        r.bottom -= t.borderSize;
        g.start = r.bottom;
        g.end = r.top;
    } else {
        r.left += t.borderSize;
        r.right -= t.borderSize;
        g.start = r.left;
        g.end = r.right;
    }
    if (t.enablePointer) {
        const RPoint declared = DeclaredSize(t.pointer);
        int32_t pw = declared.x, ph = declared.y;
        // A declared size of 0 in one dimension cannot scale the other: it keeps its size.
        if (!t.vertical) {
            const int32_t height = Height(r);
            if (t.resizePointerY && ph < height) {
                const int32_t old = ph;
                ph = height;
                if (t.resizePointerX && old > 0)
                    pw = ((pw + 1) * height - 1) / old;
            }
            // The range ends are where the pointer's centre may go, so each moves in by half a
            // pointer and the pointer does not stick out of the track. A pointer 20 wide on a
            // track from 0 has its centre start at 10.
            g.start += pw / 2;
            g.end -= pw / 2;
        } else {
            const int32_t width = Width(r);
            if (t.resizePointerX && pw < width) {
                const int32_t old = pw;
                pw = width;
                if (t.resizePointerY && old > 0)
                    ph = (width * (ph + 1) - 1) / old;
            }
            g.start -= ph / 2;
            g.end += ph / 2;
        }
        g.pointer = {pw, ph};
    }
    // The value border narrows the range alone; the track rectangle in r is already final.
    if (t.vertical) {
        g.start -= t.valueBorderSize;
        g.end += t.valueBorderSize;
    } else {
        g.start += t.valueBorderSize;
        g.end -= t.valueBorderSize;
    }
    return g;
}

// Paints the track, the filled part between x and a, and the pointers. An end given as kAbsent
// stays at the edge of the track, so a single value fills from the start up to a. Returns true
// when no pointer is wanted here, and false after the value overlay and the pointers have been
// painted.
bool RTexturedStyle::PaintTracker(RStyleTracker& t, RControl& control, RDrawer& drawer, double x, double a,
                                  RRect r, uint8_t ps, bool valueButton)
{
    const RTrackerGeometry g = GetTrackerGeometry(t, r, valueButton);
    if (!g.button.IsEmpty())
        PaintElementState(t.valueButton, control, drawer, g.button, ps, true);
    // On a vertical tracker the end lies above the start, so the span is negative and pos moves
    // upwards. Horizontally, a start of 10 and an end of 111 give a span of 100, and 0.25 lands on
    // 35.
    const int32_t span = g.end - g.start - 1;
    auto pos = [&](double v) { return g.start + int32_t(span * v); };
    RRect filled = r;
    if (t.vertical) {
        if (a != kAbsent)
            filled.top = pos(a);
        if (x != kAbsent)
            filled.bottom = pos(x);
    } else {
        if (x != kAbsent)
            filled.left = pos(x);
        if (a != kAbsent)
            filled.right = pos(a);
    }
    RRect track = r;
    // A pointer that keeps its size may be thicker than the track, so the track image gets its
    // declared thickness and is centred: 10 in a rectangle of 30 leaves 10 on either side.
    if (t.enablePointer && !t.resizePointerY) {
        const RPoint declared = DeclaredSize(t.image);
        if (t.vertical) {
            track.left = r.left + (Width(r) - declared.x) / 2;
            track.right = track.left + declared.x - 1;
        } else {
            track.top = r.top + (Height(r) - declared.y) / 2;
            track.bottom = track.top + declared.y - 1;
        }
    }
    // With an overlay the selector is painted over the whole track image. Otherwise the image is
    // painted only before and after the filled part, so that a translucent selector does not show
    // it underneath. Both pieces use the full track rectangle and differ only in the clip, which
    // keeps the image aligned across the gap.
    if (t.selectorOverlay) {
        PaintElementState(t.image, control, drawer, track, ps, true);
    } else if (t.vertical) {
        PaintClipped(drawer, RRect{track.left, track.top, track.right, filled.top - 1},
                     [&] { PaintElementState(t.image, control, drawer, track, ps, true); });
        PaintClipped(drawer, RRect{track.left, filled.bottom + 1, track.right, track.bottom},
                     [&] { PaintElementState(t.image, control, drawer, track, ps, true); });
    } else {
        PaintClipped(drawer, RRect{track.left, track.top, filled.left - 1, track.bottom},
                     [&] { PaintElementState(t.image, control, drawer, track, ps, true); });
        PaintClipped(drawer, RRect{filled.right + 1, track.top, track.right, track.bottom},
                     [&] { PaintElementState(t.image, control, drawer, track, ps, true); });
    }
    const RRect span2 = t.vertical ? RRect{track.left, filled.top, track.right, filled.bottom}
                                   : RRect{filled.left, track.top, filled.right, track.bottom};
    PaintClipped(drawer, span2, [&] { PaintElementState(t.selector, control, drawer, track, ps, true); });

    if (!t.enablePointer || control.ControlType == int32_t(Type::ProgressBar))
        return true;
    auto* valueControl = dynamic_cast<RValueControl*>(&control);
    // The overlay comes after the track and before the pointers, so the pointers stay on top of
    // it.
    if (valueControl)
        valueControl->PaintValueOverlay(drawer);
    const int32_t pw = g.pointer.x, ph = g.pointer.y;
    // Centres the pointer on the given position along the tracker and on the middle of the track
    // across it. A pointer 10 wide at 50 covers 45 to 54.
    auto pointerAt = [&](int32_t at) {
        const RRect rect =
            t.vertical ? RRect{(track.left + track.right + 1 - pw) / 2, at - ph / 2,
                               (track.left + track.right + 1 - pw) / 2 + pw - 1, at - ph / 2 + ph - 1}
                       : RRect{at - pw / 2, (track.top + track.bottom + 1 - ph) / 2, at - pw / 2 + pw - 1,
                               (track.top + track.bottom + 1 - ph) / 2 + ph - 1};
        PaintElementState(t.pointer, control, drawer, rect, ps, true);
    };
    // Without a bound value there is no pointer. A range gets two: the first at the upper end,
    // which then shows maxValue, and the second at the lower end, which shows value.
    if (valueControl && valueControl->value) {
        pointerAt(t.vertical ? filled.top : filled.right);
        if (valueControl->maxValue)
            pointerAt(t.vertical ? filled.bottom : filled.left);
    }
    return false;
}

bool RTexturedStyle::PaintTrackerControl(RControl& control, RDrawer& drawer, uint8_t ps)
{
    const RPoint size = control.GetPaintSize();
    const RRect rect{0, 0, size.x - 1, size.y - 1};
    RStyleTracker& t = GetTrackerRecord(control);
    // Both ends start as absent. A progress bar fills from 0 to its fraction, a range from value
    // to maxValue, and a single value sets only the upper end.
    double x = kAbsent, a = kAbsent;
    bool valueButton = false;
    if (auto* bar = dynamic_cast<RProgressBar*>(&control)) {
        x = 0;
        a = std::clamp(bar->GetFraction(bar->value), 0.0, 1.0);
    } else if (auto* valueControl = dynamic_cast<RValueControl*>(&control)) {
        valueButton = (valueControl->valueFlags & RValueControl::kKeepsTextRoom) != 0;
        if (valueControl->value && valueControl->maxValue) {
            x = Normalized(valueControl->value);
            a = Normalized(valueControl->maxValue);
        } else if (valueControl->value) {
            a = Normalized(valueControl->value);
        }
    }
    RRect clip;
    drawer.GetClipRect(clip);
    const bool result = PaintTracker(t, control, drawer, x, a, rect, ps, valueButton);
    drawer.SetClipRect(clip);
    return result;
}

// Uses the same flag as PaintTrackerControl, so that the geometry for the mouse has a value button
// exactly when the painted one does.
static bool HasValueButtonFlag(const RControl& control)
{
    auto* valueControl = dynamic_cast<const RValueControl*>(&control);
    return valueControl && (valueControl->valueFlags & RValueControl::kKeepsTextRoom) != 0;
}

// Turns an x coordinate into a normalized value with the horizontal tracker's geometry. The result
// is not limited: with a range of 10 to 110, 60 gives 0.5, but 0 gives -0.1, so the caller has to
// expect values outside 0 to 1.
double RTexturedStyle::GetTrackerValueAt(RControl& control, int32_t p)
{
    const RPoint size = control.GetPaintSize();
    RRect rect{0, 0, size.x - 1, size.y - 1};
    const RTrackerGeometry g = GetTrackerGeometry(Tracker, rect, HasValueButtonFlag(control));
    // A control too narrow for its borders and pointer has no range left; this also keeps the
    // division below from a zero divisor.
    if (g.end <= g.start)
        return 0.0;
    return double(p - g.start) / double(g.end - g.start);
}

// Empty when the tracker has no value button or is too narrow for one; GetClientRects then falls
// back to the base style.
RRect RTexturedStyle::GetTrackerButtonRect(const RControl& control) const
{
    const RPoint size = control.GetPaintSize();
    RRect rect{0, 0, size.x - 1, size.y - 1};
    return GetTrackerGeometry(Tracker, rect, HasValueButtonFlag(control)).button;
}

RRect RTexturedStyle::GetVTrackerButtonRect(const RControl& control) const
{
    const RPoint size = control.GetPaintSize();
    RRect rect{0, 0, size.x - 1, size.y - 1};
    return GetTrackerGeometry(VTracker, rect, HasValueButtonFlag(control)).button;
}

// ---- Client rectangles and sizes

void RTexturedStyle::GetClientRects(const RControl& control, RRect& content, RRect& client) const
{
    const auto type = static_cast<Type>(control.ControlType);
    // Stays false when the control has no value button or knob image to place its content by, and
    // the base style then supplies both rectangles.
    bool done = false;
    if ((type == Type::Tracker && Tracker.enableValueButton) ||
        (type == Type::VTracker && VTracker.enableValueButton)) {
        const RRect button =
            type == Type::Tracker ? GetTrackerButtonRect(control) : GetVTrackerButtonRect(control);
        if (!button.IsEmpty()) {
            content = client = button;
            done = true;
        }
    } else if (type == Type::Knob || type == Type::Rotator) {
        const RStyleKnob& k = type == Type::Rotator ? Rotator : Knob;
        int32_t u = 0, side = 0;
        if (GetKnobSide(k, u, side)) {
            const RPoint size = control.GetEffectiveSize();
            const int32_t t = (size.y - side) / 2;
            const RPoint b = ElementTable[int32_t(type)].borders;
            const int32_t bx = ScaleX(b.x), by = ScaleY(b.y);
            // The text area spans the knob's rows and, with a value button, starts at the knob's
            // right side. For a control of 100 by 40 with a side of 40 and borders of 2 and 3 that
            // is 41 to 97 across and 3 to 36 down.
            content = client =
                RRect{k.enableValueButton ? bx + side - 1 : bx, t + by, size.x - 1 - bx, t + side - 1 - by};
            done = true;
        }
    }
    if (!done)
        RBaseStyle::GetClientRects(control, content, client);
    // Types outside the element table have no offset to read, so their rectangles stay as they
    // are.
    if (type < Type::Empty || int32_t(type) >= kElementTypeCount)
        return;
    RPoint offset = ElementTable[int32_t(type)].contentOffset;
    // A pressed button moves its content by the record's offset on top of the table's. The cast is
    // needed because GetPaintState is not const.
    if ((type == Type::Button || type == Type::CaptionButton) &&
        (const_cast<RControl&>(control).GetPaintState() & PaintStateClicked)) {
        const RStyleButton& record = type == Type::Button ? Button : CaptionButton;
        offset.x += record.contentMoveX;
        offset.y += record.contentMoveY;
    }
    content = RRect{content.left + offset.x, content.top + offset.y, content.right + offset.x,
                    content.bottom + offset.y};
    client = RRect{client.left + offset.x, client.top + offset.y, client.right + offset.x,
                   client.bottom + offset.y};
}

// Knobs, scroll bars and progress bars ask for enough room for their images; everything else,
// including a knob without a usable image, takes the base style's size.
RPoint RTexturedStyle::GetTotalSize(const RControl& control, RPoint size, int32_t which) const
{
    const auto type = static_cast<Type>(control.ControlType);
    switch (type) {
        case Type::Knob:
        case Type::Rotator: {
            const RStyleKnob& k = type == Type::Rotator ? Rotator : Knob;
            int32_t u = 0, side = 0;
            if (!GetKnobSide(k, u, side))
                break;
            const RPoint b = ElementTable[int32_t(type)].borders;
            const int32_t bx = ScaleX(b.x), by = ScaleY(b.y);
            // With a value button the text stands beside the knob and the widths add up; without
            // one it lies over the knob and the larger counts. A text of 50 with borders of 2 and
            // a side of 40 asks for 94 or 54. The additions saturate, so a very large size cannot
            // overflow.
            const int32_t framed = SaturatedAdd(size.x, bx, bx);
            const int32_t w = k.enableValueButton ? SaturatedAdd(framed, side) : std::max(framed, side);
            return {w, std::max(SaturatedAdd(size.y, by, by), side)};
        }
        case Type::HScrollBar:
        case Type::VScrollBar: {
            const RStyleScrollBar& record = type == Type::HScrollBar ? HScrollBar : VScrollBar;
            const RPoint declared = DeclaredSize(record.image);
            // The bar's own size is a lower limit in both directions, together with the image and
            // the content.
            return {std::max(size.x, std::max(record.scrollBarSize, declared.x)),
                    std::max(size.y, std::max(record.scrollBarSize, declared.y))};
        }
        case Type::ProgressBar: {
            const RPoint base = RBaseStyle::GetTotalSize(control, size, which);
            const RPoint declared = DeclaredSize(ProgressBar.image);
            return {std::max(base.x, declared.x), std::max(base.y, declared.y)};
        }
        default:
            break;
    }
    RPoint total = RBaseStyle::GetTotalSize(control, size, which);
    // A captioned control is as wide as its caption panel needs: the title and the buttons.
    if (control.CaptionType != 0)
        total.x = std::max(total.x, GetCaptionSize(control).x);
    return total;
}
