// The blit families of the software drawer: the repeated pattern, the unscaled bitmap, the colour
// through an alpha mask, and text as one mask blit per glyph. As with the shapes, each family is
// one template over the mode, the walk and the clipping are written once, and the mode's step
// (BlendStep, the arithmetic of the kernels) is fixed at compile time.

#include <algorithm>

#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RBlendKernels.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RModeStep.h"
#include "gui/draw/RTextLayout.h"

namespace {

// The blit step: source s onto pixel p at the opacity, as BlendSourcePixel<Mode> lays it. Copy
// stores s's colour with the effective alpha.
template <DrawingMode Mode>
inline void LaySource(RColor& p, const RColor& s, uint32_t opacity)
{
    BlendStep<Mode>(p, s, EffectiveAlpha(s.alpha, opacity));
}

// (value mod size) for size > 0, always 0 .. size - 1.
int32_t Wrap(int64_t value, int32_t size)
{
    const int64_t r = value % size;
    return static_cast<int32_t>(r < 0 ? r + size : r);
}

}  // namespace

template <DrawingMode Mode>
void RBitmap::PatBlt(RRect& dest, const RBitmap& source, RRect part, const RColor& modulation,
                     int32_t originX, int32_t originY)
{
    // A tile reaching past the source is cut to it; the pattern stays anchored on its (cut) corner.
    const RColor* tile = source.GetPixels();
    if (GetPixels() == nullptr || tile == nullptr || source.IsEmpty())
        return;
    part = part.Intersected(RRect{0, 0, source.GetWidth() - 1, source.GetHeight() - 1});
    if (part.IsEmpty() || ClipRect(dest))
        return;
    const int32_t tileWidth = part.GetWidth(), tileHeight = part.GetHeight();
    const int32_t firstColumn = part.left + Wrap(int64_t(dest.left) - originX, tileWidth);
    int32_t row = part.top + Wrap(int64_t(dest.top) - originY, tileHeight);
    const uint32_t opacity = modulation.alpha;
    for (int32_t y = dest.top; y <= dest.bottom; ++y) {
        const RColor* s = source.GetRow(row);
        RColor* d = GetRow(y);
        int32_t k = firstColumn;
        for (int32_t x = dest.left; x <= dest.right; ++x) {
            LaySource<Mode>(d[x], s[k], opacity);
            k = k < part.right ? k + 1 : part.left;
        }
        row = row < part.bottom ? row + 1 : part.top;
    }
}

template <DrawingMode Mode>
void RBitmap::BitBlt(RRect& dest, const RBitmap& source, RPoint sourcePoint, const RColor& modulation)
{
    if constexpr (Mode == DrawingMode::Copy) {
        (void)modulation;
        CopyRect(dest, source, sourcePoint);
    } else {
        if (GetPixels() == nullptr || source.GetPixels() == nullptr ||
            ClipBlitRect(dest, source, sourcePoint))
            return;
        const uint32_t opacity = modulation.alpha;
        const int32_t columns = dest.GetWidth();
        for (int32_t y = dest.top; y <= dest.bottom; ++y) {
            const RColor* s = source.GetRow(sourcePoint.y + y - dest.top) + sourcePoint.x;
            RColor* d = GetRow(y) + dest.left;
            for (int32_t i = 0; i < columns; ++i)
                LaySource<Mode>(d[i], s[i], opacity);
        }
    }
}

template <DrawingMode Mode>
void RBitmap::AlphaMask(RRect& dest, const RAlphaMask& mask, RPoint origin, const RColor& colour)
{
    const uint8_t* bytes = mask.GetBytes();
    if (GetPixels() == nullptr || bytes == nullptr || ClipBlitRect(dest, mask, origin))
        return;
    const ModeStep<Mode> step{colour};
    // A mask with covered spans writes only inside them: the pixels between keep their value
    // also in the modes that replace them.
    if (const RBitmapSpanList* list = mask.GetSpanList()) {
        // The spans are sorted by row: from the first at or below the rectangle's first mask row
        // up to the first beyond its last.
        const int32_t lastRow = origin.y + dest.bottom - dest.top;
        const auto first = std::lower_bound(list->spans.begin(), list->spans.end(), origin.y,
                                            [](const RBitmapSpan& span, int32_t row) { return span.row < row; });
        for (auto it = first; it != list->spans.end() && it->row <= lastRow; ++it) {
            const RBitmapSpan& span = *it;
            const int32_t y = dest.top + span.row - origin.y;
            const int32_t first = std::max(dest.left, dest.left + span.first - origin.x);
            const int32_t last = std::min(dest.right, dest.left + span.last - origin.x);
            const uint8_t* m = bytes + int64_t(span.row) * mask.GetWidth() + origin.x;
            RColor* d = GetRow(y) + dest.left;
            for (int32_t i = first - dest.left; i <= last - dest.left; ++i)
                step(d[i], m[i]);
        }
        return;
    }
    const int32_t columns = dest.GetWidth();
    for (int32_t y = dest.top; y <= dest.bottom; ++y) {
        const uint8_t* m = bytes + int64_t(origin.y + y - dest.top) * mask.GetWidth() + origin.x;
        RColor* d = GetRow(y) + dest.left;
        for (int32_t i = 0; i < columns; ++i)
            step(d[i], m[i]);
    }
}

template <DrawingMode Mode>
void RBitmap::AlignedTextOut(const RRect& box, const RString& text, RFont& font, uint8_t flags,
                             const RColor& colour)
{
    if (!font.GetFace())
        return;
    // The layout reads the text while glyphs are drawn; it works on its own copy (a long text
    // shares the caller's block).
    const RString copy(text);
    RStringTextSource source(copy, &font);
    RTextLayout layout;
    layout.Start(box, source, flags);
    RTextLayoutItem item;
    while (layout.NextLine(item)) {
        if (item.isObject || !item.mask)
            continue;
        RRect glyph = item.GetMaskRect();
        AlphaMask<Mode>(glyph, *item.mask, RPoint{0, 0}, colour);
    }
}

#define R_BLIT_MODE(Mode)                                                                                   \
    template void RBitmap::PatBlt<DrawingMode::Mode>(RRect&, const RBitmap&, RRect, const RColor&, int32_t, \
                                                     int32_t);                                              \
    template void RBitmap::BitBlt<DrawingMode::Mode>(RRect&, const RBitmap&, RPoint, const RColor&);        \
    template void RBitmap::AlphaMask<DrawingMode::Mode>(RRect&, const RAlphaMask&, RPoint, const RColor&);  \
    template void RBitmap::AlignedTextOut<DrawingMode::Mode>(const RRect&, const RString&, RFont&, uint8_t, \
                                                             const RColor&);
R_BLIT_MODE(AlphaBlend)
R_BLIT_MODE(Combine)
R_BLIT_MODE(Modulate)
R_BLIT_MODE(Screen)
R_BLIT_MODE(ModulateScreen)
R_BLIT_MODE(ScreenModulate)
R_BLIT_MODE(Color)
R_BLIT_MODE(ColorWithSaturation)
R_BLIT_MODE(ColorMulSaturation)
R_BLIT_MODE(CopyS)
R_BLIT_MODE(CopyV)
R_BLIT_MODE(Copy)
R_BLIT_MODE(Overlay)
R_BLIT_MODE(Invert)
R_BLIT_MODE(Add)
R_BLIT_MODE(Subtract)
R_BLIT_MODE(Average)
R_BLIT_MODE(Min)
R_BLIT_MODE(Max)
R_BLIT_MODE(Lighten)
R_BLIT_MODE(Darken)
R_BLIT_MODE(Difference)
R_BLIT_MODE(IncContrast)
R_BLIT_MODE(DecContrast)
R_BLIT_MODE(LightenByContrast)
R_BLIT_MODE(DarkenByContrast)
#undef R_BLIT_MODE
