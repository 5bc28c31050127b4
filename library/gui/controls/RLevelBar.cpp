/*
 * Turns value ranges into pixels and paints them as a solid fill or as rows of segments.
 * PaintContent lays a background over the whole range, lets the enabled layers read their values,
 * then paints them in list order, so later layers cover earlier ones. The zone layers hold no
 * geometry: they split their span at the thresholds and call back into the bar's PaintBar with a
 * colour from GetZoneColor. PaintBar alone does the clipping, the segment grid and the
 * orientation. The optional text button only passes its clicks on as the bar's own.
 */
#include "gui/controls/RLevelBar.h"

#include <algorithm>
#include <cmath>

#include "gui/draw/RDrawer.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"

namespace {

constexpr uint8_t kTextButtonFlags = 24;

// Halves go to the even neighbour.
int32_t Nearest(double v)
{
    return static_cast<int32_t>(std::nearbyint(v));
}

int32_t Metric(RDrawer& drawer, RStyleMetric metric)
{
    return drawer.GetStyleMetric(int32_t(metric), 0, 0);
}

// Only the low byte of factor counts. The + 1 lets an opaque alpha take the factor exactly: 255
// with 200 gives 256 * 200 >> 8 = 200.
uint8_t ScaleAlpha(uint8_t alpha, int32_t factor)
{
    return static_cast<uint8_t>(((alpha + 1) * (factor & 255)) >> 8);
}

// Darker for a light colour, lighter for a dark one.
RColor Shade(RColor c)
{
    // The strongest channel moves by 32 and the others keep their ratio to it, so the hue stays:
    // (200, 100, 50) becomes (168, 84, 42). Dark colours stay in range, since m + 32 is at most
    // 159. Alpha is untouched.
    const int32_t m = std::max({c.red, c.green, c.blue});
    auto scale = [m](uint8_t v, int32_t to) { return static_cast<uint8_t>(v * to / m); };
    if (m >= 128) {
        c.red = scale(c.red, m - 32), c.green = scale(c.green, m - 32), c.blue = scale(c.blue, m - 32);
    } else if (m > 0) {
        c.red = scale(c.red, m + 32), c.green = scale(c.green, m + 32), c.blue = scale(c.blue, m + 32);
    } else {
        // Black has no ratio to keep, and scaling it would divide by zero.
        c.red = c.green = c.blue = 32;
    }
    return c;
}

}  // namespace

// ---- Layers

void RBarLayer::Update()
{
    // The bound addresses are read at each update, so the doubles behind them must live as long as
    // the binding.
    Start = startLink ? *startLink : StartValue;
    End = endLink ? *endLink : EndValue;
}

void RTwoZoneBarLayer::Paint(RLevelBar& bar, RDrawer& drawer)
{
    // With a span of 0 to 0.7 and a threshold of 0.5 this paints 0 to 0.5, and the second call
    // paints 0.5 to 0.7. A start above the threshold makes this span run backwards, and PaintBar
    // drops it.
    bar.PaintBar(drawer, Start, std::min(Threshold, End), bar.GetZoneColor(drawer, ColorIndex1, Override1));
    if (End > Threshold)
        bar.PaintBar(drawer, std::max(Start, Threshold), End,
                     bar.GetZoneColor(drawer, ColorIndex2, Override2));
}

void RThreeZoneBarLayer::Paint(RLevelBar& bar, RDrawer& drawer)
{
    // Thresholds are in the bar's value units, and Threshold2 must not lie below Threshold, or the
    // third zone would overlap the first. With thresholds 0.5 and 0.8, a span of 0 to 0.9 splits
    // into 0 to 0.5, 0.5 to 0.8 and 0.8 to 0.9.
    bar.PaintBar(drawer, Start, std::min(Threshold, End), bar.GetZoneColor(drawer, ColorIndex1, Override1));
    if (End > Threshold)
        bar.PaintBar(drawer, std::max(Start, Threshold), std::min(End, Threshold2),
                     bar.GetZoneColor(drawer, ColorIndex2, Override2));
    if (End > Threshold2)
        bar.PaintBar(drawer, std::max(Start, Threshold2), End,
                     bar.GetZoneColor(drawer, ColorIndex3, Override3));
}

// ---- RLevelBar

RLevelBar::RLevelBar(RControl* parent, const RString& name, bool withTextButton, bool horizontal,
                     int32_t textFont, int32_t buttonWidth, int32_t buttonHeight)
    : RControl(parent, name)
{
    Set(TabStop, false);
    ControlType = 1;
    // Without the button no layout is made either, and GetTextButton answers null.
    if (!withTextButton)
        return;
    textButton = new RButton(this, RString("text"), RContentRef::MakeText(RString(" "), kTextButtonFlags),
                             this, &RLevelBar::TextClicked);
    textButton->ControlType = 1;
    textButton->FontNumber = textFont;
    textButton->LayoutRatio = {0, 0};
    RSideLayout* side;
    if (horizontal) {
        textButton->MinimalClientSize.x = buttonWidth;
        side = new RSideLayout(this, 1);
    } else {
        textButton->MinimalClientSize.y = buttonHeight;
        side = new RSideLayout(this, 3);
    }
    side->AddItem(textButton);
}

RLevelBar::~RLevelBar() = default;

void RLevelBar::TextClicked(const RControlPayload&)
{
    // A fresh payload names the bar as the sender, so listeners do not see the inner button.
    RControlPayload payload;
    payload.control = this;
    ClickEvent.ExecuteImmediately(payload);
}

void RLevelBar::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = 10;
    height = 10;
}

bool RLevelBar::IsHorizontal() const
{
    // In automatic mode a square bar counts as vertical.
    if (Orientation == 0)
        return ClientRect.GetWidth() > ClientRect.GetHeight();
    return Orientation == 1;
}

RColor RLevelBar::GetZoneColor(RDrawer& drawer, int32_t index, const RColor& override)
{
    RColor color;
    if (index == 1)
        GetStyles().GetBarMeterColor(color, *this);
    else
        drawer.GetStyleColor(color, index);
    // An override alpha of 0 means no override, not an invisible zone. Otherwise the two alphas
    // multiply: a style alpha of 200 with an override alpha of 127 gives 200 * 128 >> 8 = 100, and
    // an override alpha of 255 leaves 200.
    if (override.alpha != 0) {
        const uint8_t alpha = static_cast<uint8_t>((color.alpha * (override.alpha + 1)) >> 8);
        color = override;
        color.alpha = alpha;
    }
    return color;
}

void RLevelBar::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor background;
    drawer->GetStyleColor(background, 1);
    const int32_t backgroundAlpha = Metric(*drawer, RStyleMetric::BarMeterBackgroundAlpha);
    // A style metric below 1 falls back to 32, so an opaque background colour becomes alpha 32.
    // PaintBar may dim it further.
    background.alpha = ScaleAlpha(background.alpha, backgroundAlpha >= 1 ? backgroundAlpha : 32);
    PaintBar(*drawer, Minimum, Maximum, background);
    // All enabled layers take their values before the first one paints, so what a layer draws
    // comes from this pass and not from an earlier paint.
    for (RBarLayer* layer : Layers)
        if (layer->Enabled)
            layer->Update();
    for (RBarLayer* layer : Layers)
        if (layer->Enabled)
            layer->Paint(*this, *drawer);
}

// Converts both values to fractions of the range, clips them, snaps them to whole segments and
// fills between them. Both ends of the span are painted, so a short span that snaps to a single
// position still shows one segment.
void RLevelBar::PaintBar(RDrawer& drawer, double from, double to, RColor color)
{
    // A range that does not grow has no fractions to show.
    if (from > to - 1e-6 || !(Maximum > Minimum))
        return;
    double a = (from - Minimum) / (Maximum - Minimum);
    double b = (to - Minimum) / (Maximum - Minimum);
    // A span wholly outside the range must be dropped before clamping. Clamped, it would shrink to
    // a point at one edge and still light a segment there.
    if (a - 1e-10 > 1.0 || b <= 1e-10)
        return;
    a = std::clamp(a, 0.0, 1.0);
    b = std::clamp(b, 0.0, 1.0);

    // The distance from one segment to the next, gap included. A size of 1 means a solid fill and
    // is not scaled, since scaling could turn it into segments.
    int32_t m = SegmentSize > 0 ? SegmentSize : std::max(1, Metric(drawer, RStyleMetric::BarMeterLineSize));
    m = m >= 2 ? std::max(1, drawer.ScaleY(m, 0, 0)) : 1;
    // A positive style metric dims each form; without one, only the solid fill is dimmed, by 200 /
    // 256, and segments keep their alpha.
    const int32_t alphaMetric = Metric(drawer, RStyleMetric::BarMeterAlpha);
    if (alphaMetric > 0)
        color.alpha = ScaleAlpha(color.alpha, alphaMetric);
    else if (m == 1)
        color.alpha = ScaleAlpha(color.alpha, 200);
    const RColor shade = Shade(color);

    const RRect& r = ClientRect;
    if (IsHorizontal()) {
        // Both ends are rounded to whole segments, which keeps the segments in place while the
        // value moves. From 0 to 100 with m = 4 there are 25 steps; a = 0.2 gives x = 20, and b =
        // 0.5 gives 12.5, rounded to 12, so x = 48.
        const int32_t n = (r.right - r.left) / m;
        const int32_t start = r.left + m * Nearest(a * n);
        const int32_t end = r.left + m * Nearest(b * n);
        if (end - start > 9999)
            return;
        if (m == 1) {
            RRect fill{start, r.top, end, r.bottom};
            drawer.FillRectangle(fill, color, DrawingMode::AlphaBlend);
        } else if (m == 2) {
            for (int32_t x = start; x <= end; x += 2) {
                RRect column{x, r.top, x, r.bottom};
                drawer.FillRectangle(column, color, DrawingMode::AlphaBlend);
            }
        } else {
            for (int32_t x = start; x <= end; x += m) {
                // The segment stops at x + m - 2, which leaves one pixel free before the next.
                RRect segment{x, r.top, x + m - 2, r.bottom};
                drawer.FillRectangleGradient(segment, color, shade, 1, DrawingMode::AlphaBlend);
            }
        }
        return;
    }
    const int32_t n = (r.bottom - r.top) / m;
    // Vertical bars grow upwards, so the start fraction gives the lower edge and the end fraction
    // the upper one. From 0 to 100 with m = 5, the fractions 0 and 0.5 give bottom 100 and top 50.
    const int32_t bottom = r.bottom - m * Nearest(a * n);
    const int32_t top = r.bottom - m * Nearest(b * n);
    if (bottom - top > 9999)
        return;
    if (m == 1) {
        RRect fill{r.left, top, r.right, bottom};
        drawer.FillRectangle(fill, color, DrawingMode::AlphaBlend);
    } else if (m == 2) {
        for (int32_t y = top; y <= bottom; y += 2) {
            RRect row{r.left, y, r.right, y};
            drawer.FillRectangle(row, color, DrawingMode::AlphaBlend);
        }
    } else if (m == 4) {
        // Three plain rows, light in the middle or dark by the shade, stand in for the gradient at
        // this size; row y - 3 stays free as the gap.
        for (int32_t y = top; y <= bottom; y += 4) {
            RRect rows[3] = {
                {r.left, y - 2, r.right, y - 2}, {r.left, y - 1, r.right, y - 1}, {r.left, y, r.right, y}};
            drawer.FillRectangle(rows[0], shade, DrawingMode::AlphaBlend);
            drawer.FillRectangle(rows[1], color, DrawingMode::AlphaBlend);
            drawer.FillRectangle(rows[2], shade, DrawingMode::AlphaBlend);
        }
    } else {
        for (int32_t y = top; y <= bottom; y += m) {
            // Segments extend upwards from y, so the lowest one ends on the bar's bottom row. With
            // m = 5 the rows y - 3 to y are filled and y - 4 is the gap.
            RRect segment{r.left, y - m + 2, r.right, y};
            drawer.FillRectangleGradient(segment, color, shade, 2, DrawingMode::AlphaBlend);
        }
    }
}
