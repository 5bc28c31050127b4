/*
 * Edits two values with one handle and paints the pad around it. HandleEvent turns input into
 * relative changes of value and maxValue; painting reads both back through GetNormalizedPosition,
 * which flips y and pulls the pair into the disc for display. GetPadRect gives drawing, dragging
 * and the choice between the two halves the same rectangle. A drag lives in stateFlags from the
 * left press until EndDrag. SetPointCount chooses corners or disc and keeps labels and colours
 * equally long, since PaintPad indexes both with one count.
 */
#include "gui/controls/RXYPad.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RBitmapLayout.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RValue.h"

namespace {

constexpr int32_t kBackspace = 8, kEscape = 27, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39,
                  kDown = 40;

const char* const kHalves =
    "If the mouse cursor is in the lower/right half of the XY pad, only X value will be edited. If it is in "
    "the "
    "upper/left half, only Y value will be edited.";

RColor WithAlpha(RColor c, int32_t alpha)
{
    // Clamped before narrowing: 300 becomes 255, where the bare cast would wrap it to 44.
    c.alpha = uint8_t(std::clamp(alpha, 0, 255));
    return c;
}

}  // namespace

// ---- Weights

void RXYPadBase::ComputePointPositions(int32_t count, double* positions)
{
    RMultiParameter::ComputeXYWeights(count, 0.0, 0.0, 1.0, nullptr, positions);
}

void RXYPadBase::ComputeWeights(int32_t count, double x, double y, double* weights, double* positions,
                                double exponent)
{
    RMultiParameter::ComputeXYWeights(count, x, y, exponent, weights, positions);
}

// ---- Construction

RXYPadBase::RXYPadBase(RControl* parent, const RString& name, const RString& xLabel, RNumericValue* first,
                       const RString& yLabel, RNumericValue* second, uint8_t flags, bool ownsSecond,
                       int32_t pointCount)
    : RValueControl(parent, name, first, (flags & kOwnsValue) != 0), xLabel(xLabel), yLabel(yLabel)
{
    // The two values are two axes, not an interval: the value control must never swap them when
    // the first passes the second (it would on its first display, so the second is bound after).
    maxValue = second;
    // Ownership of the second value comes from ownsSecond alone: a kOwnsMaxValue bit in flags is
    // masked out. The other caller flags pass through, and kKeepsOrder is added whatever the
    // caller asked for.
    valueFlags = uint8_t((valueFlags & kOwnsValue) | (ownsSecond ? kOwnsMaxValue : 0) |
                         (flags & ~(kOwnsValue | kOwnsMaxValue)) | kKeepsOrder);
    Actualise();
    ControlType = 5;
    SetPointCount(pointCount);
}

RXYPadBase::~RXYPadBase() = default;

void RXYPadBase::SetPointCount(int32_t count)
{
    // PaintPad keeps weights and positions in stack arrays sized by kMaxPoints, so this limit
    // protects them.
    count = std::clamp(count, 0, kMaxPoints);
    if (count == GetPointCount())
        return;
    shapeFlags = count != 4 ? (shapeFlags | kDisc) : (shapeFlags & ~kDisc);
    pointLabels.resize(size_t(count));
    pointColors.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        RColor c = RColor::FromRGB(0, 0, 0, 255);
        HSVToRGBFloat(c, float(i) / float(count), 0.5f, 0.5f);
        c.alpha = 255;
        pointColors[i] = c;
    }
}

void RXYPadBase::SetMultiPointLayout(int32_t count)
{
    SetPointCount(count);
    // These flags change even when the count stays the same and SetPointCount returns early.
    // PaintPad heeds kShowCornerLabels only for four points.
    stateFlags =
        uint8_t((stateFlags & ~(kShowValueText | kValueTextNames | kShowAxisLabels)) | kShowCornerLabels);
    shapeFlags &= uint8_t(~kDrawAxes);
}

void RXYPadBase::ReleaseWindowResources()
{
    RValueControl::ReleaseWindowResources();
    // PaintPad renders the label again only while this flag is false, so code that changes yLabel
    // or the font has to clear it too.
    yLabelImageReady = false;
    yLabelImage.Clear();
}

// ---- Geometry

int32_t RXYPadBase::ScaleSize(int32_t pixels)
{
    return GetStyles().ScaleX(pixels);
}

RRect RXYPadBase::GetPadRect()
{
    RRect r = ClientRect;
    // Only labels outside the pad take room from it. With a line height of 14 and ScaleSize(1) =
    // 1, a client area of 0..199 both ways gives a pad with left 15 and bottom 184.
    if ((stateFlags & kShowAxisLabels) && (stateFlags & kLabelsOutside)) {
        const RFont& font = GetStyles().GetFont(FontNumber, this);
        const int32_t m = (font.GetFace() ? font.GetFace()->GetLineHeight() : 0) + ScaleSize(1);
        if (!yLabel.IsEmpty())
            r.left += m;
        if (!xLabel.IsEmpty())
            r.bottom -= m;
    }
    return r;
}

void RXYPadBase::PullIntoDisc(double& x, double& y) const
{
    // Maps 0..1 to -1..1 around the centre and shortens anything longer than 1 along its own ray:
    // (1, 1) has length 1.414 and comes back as about (0.854, 0.854).
    const double dx = 2.0 * x - 1.0, dy = 2.0 * y - 1.0;
    const double d2 = dx * dx + dy * dy;
    if (d2 > 1.0) {
        const double d = std::sqrt(d2);
        x = dx * 0.5 / d + 0.5;
        y = dy * 0.5 / d + 0.5;
    }
}

bool RXYPadBase::GetNormalizedPosition(double& x, double& y) const
{
    if (!HasValues())
        return false;
    x = value->GetNormalized();
    y = maxValue->GetNormalized();
    // Screen y grows downwards, so a second value at 0.25 shows at 0.75. Only the local copies
    // change here; the values keep what they hold even when the disc pulls the handle in.
    if (shapeFlags & kYUpwards)
        y = 1.0 - y;
    if (shapeFlags & kDisc)
        PullIntoDisc(x, y);
    return true;
}

RPointF RXYPadBase::GetHandlePosition()
{
    double x = 0, y = 0;
    if (!GetNormalizedPosition(x, y))
        return {-1.0f, -1.0f};
    const RRect r = GetPadRect();
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    return {float(r.left + std::trunc(x * w)), float(r.top + std::trunc(y * h))};
}

bool RXYPadBase::InUpperLeftHalf(RPoint point)
{
    const RRect r = GetPadRect();
    // The border runs at 45 degrees from the top right corner, and a point on it counts as
    // lower/right. In a 200 x 100 pad at the origin, (50, 50) tests 50 < 149 and picks the second
    // value; (180, 50) tests 50 < 19 and picks the first.
    return point.y - r.top < r.right - point.x;
}

// ---- Painting

void RXYPadBase::PaintGrid(RDrawer& drawer, RColor c, const RRect& rect)
{
    const int32_t w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
    const RColor line = WithAlpha(c, (c.alpha + 1) * 5 / 32);
    for (int32_t k = 0; k <= 4; ++k) {
        const int32_t x = rect.left + k * w / 4;
        const int32_t y = rect.bottom - k * h / 4;
        RRect v{x, rect.top, x, rect.bottom};
        RRect hr{rect.left, y, rect.right, y};
        drawer.FillRectangle(v, line, DrawingMode::AlphaBlend);
        drawer.FillRectangle(hr, line, DrawingMode::AlphaBlend);
    }
}

RPoint RXYPadBase::PaintPad(RDrawer& drawer, RColor c, bool usePointColors, bool drawHandle)
{
    const int32_t n = GetPointCount();
    double x = 0, y = 0;
    // Below three points nothing is painted, so even a pad that shows no points needs its default
    // count of 4 to appear.
    if (!GetNormalizedPosition(x, y) || n < 3)
        return {0, 0};
    const RRect pad = GetPadRect();
    const int32_t l = pad.left, t = pad.top, r = pad.right, b = pad.bottom;
    const int32_t w = r - l + 1, h = b - t + 1;
    const RPoint handle{l + int32_t(std::trunc(x * w)), t + int32_t(std::trunc(y * h))};

    double weights[kMaxPoints], positions[2 * kMaxPoints];
    ComputeWeights(n, x, y, weights, positions, *exponent);
    const double strongest = *std::max_element(weights, weights + n);
    // Scales for display so that the strongest line gets its point's full alpha: 0.6, 0.3, 0.1, 0
    // become 1, 0.5, 0.167, 0. The test avoids dividing by almost nothing.
    if (strongest > 1e-10)
        for (int32_t i = 0; i < n; ++i)
            weights[i] /= strongest;

    const RPen pen{c, 1, DrawingMode::AlphaBlend};
    RFont& font = GetStyles().GetFont(FontNumber, this);
    if (!(shapeFlags & kDisc)) {
        const int32_t k = ScaleSize(2);
        // An origin at (0, 0) puts the axes on the left and bottom edges with one arrow each; any
        // other origin is drawn as a cross with arrows at both ends.
        const bool plain = std::abs(axisOrigin[0]) < 1e-10 && std::abs(axisOrigin[1]) < 1e-10;
        const int32_t ox = l + int32_t(std::lround(axisOrigin[0] * w));
        const int32_t oy = (shapeFlags & kYUpwards) ? b - int32_t(std::lround(axisOrigin[1] * h))
                                                    : t + int32_t(std::lround(axisOrigin[1] * h));
        if (shapeFlags & kDrawAxes) {
            const auto arrow = [&](RPoint tip, RPoint a, RPoint b2) {
                drawer.Line(tip, a, pen);
                drawer.Line(tip, b2, pen);
            };
            if (plain) {
                RRect left{l, t, l, b}, bottom{l, b, r, b};
                drawer.FillRectangle(left, c, DrawingMode::AlphaBlend);
                drawer.FillRectangle(bottom, c, DrawingMode::AlphaBlend);
                arrow({l, t}, {l - k, t + k}, {l + k, t + k});
                arrow({r, b}, {r - k, b - k}, {r - k, b + k});
            } else {
                RRect vertical{ox, t, ox, b}, horizontal{l, oy, r, oy};
                drawer.FillRectangle(vertical, c, DrawingMode::AlphaBlend);
                drawer.FillRectangle(horizontal, c, DrawingMode::AlphaBlend);
                arrow({ox, t}, {ox - k, t + k}, {ox + k, t + k});
                arrow({ox, b}, {ox - k, b - k}, {ox + k, b - k});
                arrow({l, oy}, {l + k, oy - k}, {l + k, oy + k});
                arrow({r, oy}, {r - k, oy - k}, {r - k, oy + k});
            }
        }
        PaintGrid(drawer, c, pad);
        if (stateFlags & kShowAxisLabels) {
            if (!yLabelImageReady && !yLabel.IsEmpty()) {
                RAlphaMask::RenderText(font, yLabel, yLabelImage, true);
                yLabelImageReady = true;
            }
            const RRect client = ClientRect;
            RRect xBox, yBox;
            // Outside labels use the strips GetPadRect set aside, below and left of the pad.
            // Inside, they keep two pixels from the pad's edges, or with crossing axes share the
            // part above and right of the origin.
            if (stateFlags & kLabelsOutside) {
                xBox = {l, b, client.right, client.bottom};
                yBox = {client.left, client.top, l, b};
            } else if (plain || !(shapeFlags & kDrawAxes)) {
                xBox = yBox = {l + 2, t + 2, r - 2, b - 2};
            } else {
                xBox = yBox = {ox + 2, t + 2, r - 2, oy - 2};
            }
            if (!xLabel.IsEmpty())
                drawer.AlignedTextOut(font, xBox, xLabel, kTextRight | kTextBottom | kTextSingleLine, c,
                                      DrawingMode::AlphaBlend);
            if (!yLabel.IsEmpty() && yLabelImage.GetWidth() > 0 && yLabelImage.GetHeight() > 0) {
                const RRect source{0, 0, yLabelImage.GetWidth() - 1, yLabelImage.GetHeight() - 1};
                drawer.DrawAlphaMaskFitted(yBox, yLabelImage, source, 0x01 | 0x08, c, DrawingMode::AlphaBlend);
            }
        }
    } else {
        const RPoint centre{(l + r) / 2, (t + b) / 2};
        drawer.Circle(centre, std::min(w, h) / 2, WithAlpha(c, (c.alpha + 1) * 50 / 256),
                      DrawingMode::AlphaBlend);
    }

    for (int32_t i = 0; i < n; ++i) {
        RColor pc = usePointColors && pointColors[i].alpha != 0 ? pointColors[i] : c;
        const RPoint at{int32_t(std::lround(l + w * positions[2 * i])),
                        int32_t(std::lround(t + h * positions[2 * i + 1]))};
        if (n != 4)
            drawer.FillCircle(at, ScaleSize(6), pc, DrawingMode::AlphaBlend);
        if (weights[i] >= 1e-5) {
            // The weight is relative to the strongest by now. 0.5 on alpha 255 gives 127.5, cut to
            // 127; a result of 0 is not drawn.
            const int32_t alpha = int32_t(std::min(255.0, weights[i] * pc.alpha));
            if (alpha > 0)
                drawer.Line(at, handle, RPen{WithAlpha(pc, alpha), 1, DrawingMode::AlphaBlend});
        }
    }

    if (n == 4 && (stateFlags & kShowCornerLabels)) {
        for (int32_t i = 0; i < 4; ++i) {
            RContentRef& label = pointLabels[i];
            if (!label)
                continue;
            int32_t lw = 0, lh = 0;
            label.Write().GetSize(label, drawer, lw, lh);
            // Bit 0 of i selects the right side and bit 1 the bottom, so the order is top left,
            // top right, bottom left, bottom right. With r = 199 and a label 40 wide, left is 160.
            const int32_t left = (i & 1) ? r - lw + 1 : l, top = (i & 2) ? b - lh + 1 : t;
            label.Write().Paint(label, drawer, RRect{left, top, left + lw - 1, top + lh - 1}, nullptr, 255);
        }
    }

    const int32_t radius = ScaleSize(4);
    // Comes after the weight lines so that the handle covers their meeting point. A caller that
    // passes false can draw its own at the returned position.
    if (drawHandle)
        drawer.FillCircle(handle, radius, c, DrawingMode::AlphaBlend);

    if (stateFlags & kShowValueText) {
        RString text;
        if (stateFlags & kValueTextNames)
            text = xLabel + RString(" = ") + value->GetDisplayText() + RString("\n") + yLabel +
                   RString(" = ") + maxValue->GetDisplayText();
        else
            text = value->GetDisplayText() + RString("\n") + maxValue->GetDisplayText();
        const int32_t th = MeasureText(font, text).height;
        const int32_t middle = (t + b) / 2;
        const RColor tc = WithAlpha(c, (c.alpha + 1) * 150 / 256);
        // The text goes to the half the handle is not in. With a pad of 0..199, text height 32 and
        // radius 4, a low handle gets a band ending at 83, a high one a band starting at 115. On
        // small pads 5/4 of the text height is the least the band gets.
        if (handle.y >= middle) {
            const RRect band{l, t, r, std::max(t + 5 * th / 4, middle - 4 * radius)};
            drawer.AlignedTextOut(font, band, text, kTextCenter | kTextBottom, tc, DrawingMode::AlphaBlend);
        } else {
            const RRect band{l, std::min(middle + 4 * radius, b - 5 * th / 4), r, b};
            drawer.AlignedTextOut(font, band, text, kTextCenter, tc, DrawingMode::AlphaBlend);
        }
    }
    return handle;
}

void RXYPadBase::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor c;
    drawer->GetStyleColor(c, 1);
    PaintPad(*drawer, c, true, true);
}

// ---- Input

void RXYPadBase::EndDrag()
{
    // Makes the call harmless without a drag, so a begin record gets just one end. The flag is
    // cleared before sending, so a nested call does nothing.
    if (!(stateFlags & kDragging))
        return;
    stateFlags &= uint8_t(~kDragging);
    SendGesture(RGestureRecord::kEnd, 0);
}

int32_t RXYPadBase::HandleEvent(RControlEvent& event)
{
    if (!HasValues())
        return RControl::HandleEvent(event);
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    const bool ctrl = (event.keys & kKeyCtrl) != 0, alt = (event.keys & kKeyAlt) != 0,
               shift = (event.keys & kKeyShift) != 0;
    const bool textEntry = (valueFlags & kOffersTextEntry) != 0;
    const bool dragging = (stateFlags & kDragging) != 0;
    switch (event.type) {
        case kLeftPress:
            EndDrag();
            // Shift with text entry starts no drag; the entry opens on the release, which
            // recognises the case by the missing drag.
            if (textEntry && shift)
                return 1;
            stateFlags = uint8_t((stateFlags | kDragging) & ~(kOnlyFirst | kOnlySecond));
            dragReference = point;
            dragStart[0] = value->GetNormalized();
            dragStart[1] = maxValue->GetNormalized();
            // Alt is read at the press alone, so its choice holds for the whole drag even if the
            // key is let go.
            if (alt)
                stateFlags |= InUpperLeftHalf(point) ? kOnlySecond : kOnlyFirst;
            SendGesture(RGestureRecord::kBegin, event.keys);
            return 1;
        case kRightPress:
        case kRightDoubleClick:
            return 1;
        case kMouseMove: {
            if (!dragging)
                return RValueControl::HandleEvent(event);
            const RRect pad = GetPadRect();
            const int32_t w = pad.right - pad.left + 1, h = pad.bottom - pad.top + 1;
            // Dragging is relative, so a press alone never makes the handle jump. Deltas are
            // reference minus pointer, hence the subtractions below: 50 pixels up on a pad 200
            // high with kYUpwards raise the second value by 0.25.
            double mx = dragReference.x - point.x, my = dragReference.y - point.y;
            if (ctrl || (event.keys & kKeyMiddleButton)) {
                mx *= 0.2;
                my *= 0.2;
            }
            double first = value->GetNormalized(), second = maxValue->GetNormalized();
            // The divisor of at least 200 slows small pads down: 10 pixels on a pad 100 wide
            // change the value by 0.05, not 0.1, and by 0.01 with Ctrl.
            if (!(stateFlags & kOnlySecond))
                first -= mx / std::max(200, w);
            if (!(stateFlags & kOnlyFirst))
                second -= ((shapeFlags & kYUpwards) ? -1.0 : 1.0) * my / std::max(200, h);
            // second is not flipped here, but the disc is symmetric about 0.5, so the pull is the
            // same either way.
            if (shapeFlags & kDisc)
                PullIntoDisc(first, second);
            SetNormalizedValue(first, false);
            SetNormalizedValue(second, true);
            // The next move adds its distance to the current values, so dragReference must not
            // stay behind, or the same distance would count twice.
            Recentre(dragReference, point, event);
            return 1;
        }
        case kLeftRelease: {
            const bool started = dragging;
            EndDrag();
            if (!started && textEntry && shift)
                ShowValueEntry(!InUpperLeftHalf(point) ? false : true);
            return 1;
        }
        case kLeftDoubleClick:
            EndDrag();
            if (textEntry) {
                ShowValueEntry(InUpperLeftHalf(point));
                return 1;
            }
            return RValueControl::HandleEvent(event);
        case kRightRelease:
            EndDrag();
            // Ctrl with Alt also satisfies the plain Ctrl test, so it has to come first.
            if (ctrl && alt) {
                if (InUpperLeftHalf(point))
                    maxValue->ResetToDefault();
                else
                    value->ResetToDefault();
            } else if (ctrl) {
                value->ResetToDefault();
                maxValue->ResetToDefault();
            }
            ExecuteOnChange();
            Actualise();
            return 1;
        case kWheel: {
            if (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))
                return RValueControl::HandleEvent(event);
            const int32_t d = event.wheel;
            if (d == 0)
                return 1;
            // One wheel notch is 120. A delta of 240 gives 2 notches and so 8 steps; a finer delta
            // such as 30 still counts as one, since 30 / 120 would be 0.
            const int32_t notches = std::abs(d) >= 120 ? d / 120 : (d > 0 ? 1 : -1);
            StepValue(4 * notches, InUpperLeftHalf(point));
            return 1;
        }
        case kKeyDown: {
            if (event.key == kBackspace || event.key == kEscape) {
                // Restoring does not end the drag: kDragging stays set and further moves continue
                // from the restored pair. Both values are written before the single
                // ExecuteOnChange.
                if (!dragging)
                    return RValueControl::HandleEvent(event);
                value->SetNormalized(dragStart[0]);
                maxValue->SetNormalized(dragStart[1]);
                ExecuteOnChange();
                Actualise();
                return 1;
            }
            const int32_t step = ctrl ? 1 : 10;
            switch (event.key) {
                case kEnd:
                case kHome: {
                    // The pointer chooses which value is set, so its position is fetched and
                    // brought to control coordinates.
                    const RPoint pointer = GetCursorPosition();
                    const RPoint at{pointer.x - WindowPosition.x, pointer.y - WindowPosition.y};
                    SetNormalizedValue(event.key == kEnd ? 1.0 : 0.0, InUpperLeftHalf(at));
                    return 1;
                }
                case kLeft:
                    StepValue(-step, false);
                    return 1;
                case kRight:
                    StepValue(step, false);
                    return 1;
                case kUp:
                    StepValue(step, true);
                    return 1;
                case kDown:
                    StepValue(-step, true);
                    return 1;
                default:
                    return RValueControl::HandleEvent(event);
            }
        }
        case kKeyUp:
            if ((event.key == kBackspace || event.key == kEscape) && dragging)
                return 1;
            // Relies on the codes from End to Down running without a gap, 35 to 40.
            if (event.key >= kEnd && event.key <= kDown)
                return 1;
            return RValueControl::HandleEvent(event);
        case kFocusLost:
        case kActivationChanged:
            // The button release may go to another window, so the gesture is closed here.
            EndDrag();
            return RValueControl::HandleEvent(event);
        default:
            return RValueControl::HandleEvent(event);
    }
}

int32_t RXYPadBase::GetCursor(RPoint, const void**)
{
    // No event comes with this call, so Shift is read from the window system, if there is one. It
    // is tested before the drag and wins over it.
    RWin32WindowSystem* service = GetService();
    if ((valueFlags & kOffersTextEntry) && service && (service->GetMouseKeyState() & kKeyShift))
        return 4;
    if (stateFlags & kDragging)
        return 13;
    return 9;
}

void RXYPadBase::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    RVariant text;
    text.SetString(RString("XY pad lets you edit 2 values at once using the 2 dimensions of the screen."));
    element.SetAttribute("control", text);
    const RString halves(kHalves);
    const RString items[] = {
        RString("<control>Click and drag using the left mouse button</control> to change the values."),
        RString("<control>Hold Alt and click and drag using the left mouse button</control> to change only "
                "one of "
                "the values. ") +
            halves,
        RString("<control>Hold Ctrl and click and drag using the left mouse button</control>, or use "
                "<control>arrow keys</control> or <control>mouse wheel</control> to modify the values more "
                "precisely."),
        RString("<control>Click using the right mouse button</control> the select the default values."),
        RString(
            "<control>Hold Alt and click using the right mouse button</control> the select the default value "
            "for one of the coordinates. ") +
            halves,
        RString("<control>Home key</control> sets the minimal possible value, conversely <control>end "
                "key</control> sets the maximal one. ") +
            halves,
        RString(
            "<control>Esc or Backspace keys</control> restore the original value when either one is pressed "
            "during dragging."),
        RString(
            "<control>Shift + left mouse button</control> or <control>double-click using left mouse "
            "button</control> lets you edit the values as text. You can use the virtual keyboard or type on "
            "your computer keyboard. ") +
            halves,
    };
    // The text entry item stands last so that a count of 7 leaves it out; new items belong before
    // it, with both counts raised.
    const int32_t count = (valueFlags & kOffersTextEntry) ? 8 : 7;
    for (int32_t i = 0; i < count; ++i) {
        RXmlElement* item = new RXmlElement(RString::Literal("controlitem"), &element);
        text.SetString(items[i]);
        item->SetValue(text);
    }
}

// ---- RXYPad

int32_t RXYPad::ScaleValue(double v) const
{
    const double scaled = std::nearbyint(v * ScaleFactor);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it as for
    // values out of range.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(scaled);
}
