/*
 * Paints the harmonic bars from back to front: the octave band, the bar, then the label, with
 * colours mixed from two style colours. Edited levels go straight into the bound array, which the
 * next paint reads again. Label texts are computed on each paint, while their rendered masks are
 * kept in LabelCache and renewed when the text differs.
 */
#include "gui/editors/RHarmonicsGraphs.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphEditor.h"

// The members go in reverse order: OnHarmonicChange, then the cached labels.
RHarmonicsLayer::~RHarmonicsLayer() = default;

void RHarmonicsLayer::StoreItem(RGraphEditor& editor, int32_t index, double level)
{
    // Stored before the event, so that a handler reading Values already finds the new level.
    Values[index] = float(level);
    REnvelopeChange change;
    change.Sender = this;
    change.PointIndex = index;
    OnHarmonicChange.ExecuteImmediately(change);
    editor.Invalidate();
}

RString RHarmonicsLayer::GetLabel(int32_t index)
{
    if (index == 0)
        return RString(u"Fundamental");
    if (!IsOctave(index))
        return RString();
    int32_t octave = 0;
    // Counts the doublings up to index + 1: for index 7, 2, 4 and 8 are not above 8 but 16 is, so
    // the octave is 3.
    while ((2 << octave) <= index + 1)
        ++octave;
    return RFormatter("{0+} oct").AddInteger(octave).GetText();
}

void RHarmonicsLayer::PaintLabel(RDrawer& drawer, int32_t index, const RRect& rect, RColor colour)
{
    const RString label = GetLabel(index);
    if (label.IsEmpty())
        return;
    RFont* font = drawer.GetStyleFont(0);
    if (!(LayerOptions & kHorizontal)) {
        if (font) {
            RRect r = rect;
            drawer.AlignedTextOut(*font, r, label, 0x18, colour, DrawingMode::AlphaBlend);
        }
        return;
    }
    RLabelMask* mask = LabelCache.Find(index);
    const bool created = !mask;
    if (created) {
        mask = new RLabelMask;
        // The cache owns the mask from here on, even if no font is available below; its text is
        // then still empty, so the next paint tries to render again.
        LabelCache.Set(index, mask);
    }
    if (created || mask->Text.GetLength() != label.GetLength() ||
        mask->Text.CompareRangeNoCase(0, label, 0, label.GetLength()) != 0) {
        if (!font)
            return;
        RAlphaMask::RenderText(*font, label, *mask, true);
        mask->Text = label;
    }
    // An empty mask would give a source rectangle whose right or bottom edge is -1.
    if (mask->GetWidth() <= 0 || mask->GetHeight() <= 0)
        return;
    // The drawer keeps the mask's coloured picture per colour: repaints only stretch it.
    drawer.DrawAlphaMaskFitted(rect, *mask, RRect{0, 0, mask->GetWidth() - 1, mask->GetHeight() - 1}, 0x10, colour,
                               DrawingMode::AlphaBlend);
}

void RHarmonicsLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RBarGeometry g;
    if (!GetBarGeometry(editor, g))
        return;
    const RClipScope clip(drawer, g.inner);
    if (clip.IsEmpty())
        return;
    RColor style, bar;
    GetBarColours(drawer, style, bar);
    RColor octaveStyle;
    drawer.GetStyleColor(octaveStyle, OctaveColourNumber);
    RColor octave = bar;
    if (octaveStyle.alpha > 2) {
        // Blend weight of the octave colour: alpha 255 gives k = 70, so about 27% octave colour
        // and the rest bar colour.
        const int32_t k = (octaveStyle.alpha * 70 + 70) >> 8;
        octave.red = uint8_t((octaveStyle.red * k + bar.red * (255 - k)) >> 8);
        octave.green = uint8_t((octaveStyle.green * k + bar.green * (255 - k)) >> 8);
        octave.blue = uint8_t((octaveStyle.blue * k + bar.blue * (255 - k)) >> 8);
    }
    RColor band = octaveStyle;
    // A fully opaque style colour gives a band alpha of 100.
    band.alpha = uint8_t(((octaveStyle.alpha + 1) * 100) >> 8);
    const int32_t margin = drawer.ScaleX(5, 0, 0);
    const bool horizontal = LayerOptions & kHorizontal;
    for (int32_t i = 0; i < g.count; ++i) {
        const bool isOctave = IsOctave(i);
        RRect extent;
        RRect r = GetBarRect(g, i, Values[i], &extent);
        if (isOctave)
            drawer.FillRectangle(extent, band, DrawingMode::AlphaBlend);
        const RColor base = isOctave ? octave : bar;
        RColor colour = base;
        if (!(LayerOptions & kSingleColour)) {
            // The factor is in 256ths: 100 and 80 for alternating plain bars, 180 for octave bars
            // and 200 for the fundamental, whose index is even. It stays below 256, so the scaled
            // alpha fits into a byte.
            const int32_t f = 80 + (i % 2 == 0 ? 20 : 0) + (isOctave ? 100 : 0);
            colour.alpha = uint8_t(((colour.alpha + 1) * f) >> 8);
        }
        NarrowBar(r);
        drawer.FillRectangle(r, colour, DrawingMode::AlphaBlend);
        if (i != 0 && !isOctave)
            continue;
        RRect label = horizontal ? RRect{r.left, g.inner.top + margin, r.right, g.inner.bottom - margin}
                                 : RRect{g.inner.left + margin, r.top, g.inner.right - margin, r.bottom};
        // Weighted brightness in 16-bit fixed point, to choose black or white text: pure green
        // gives 149, hence a black label.
        const int32_t luminance = (19595 * base.red + 38469 * base.green + 7471 * base.blue) >> 16;
        const uint8_t shade = luminance >= 128 ? 0 : 255;
        PaintLabel(drawer, i, label, RColor::FromRGB(shade, shade, shade, base.alpha));
    }
}
