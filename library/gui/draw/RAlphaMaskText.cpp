// Text as coverage: glyph masks added into an alpha mask, and masks turned by 90 degrees for
// rotated captions.

#include <algorithm>

#include "gui/draw/RAlphaMask.h"
#include "core/RException.h"
#include "gui/draw/RFont.h"
#include "gui/draw/RTextLayout.h"

// Each byte grows by ((value + 1) * coverage) / 256 and stops at 255: with value 127, coverage 200
// adds 100, so 180 becomes 255. Pixels outside the source keep their value, even with invert.
void RAlphaMask::AddMask(const RRect& rect, const RAlphaMask& source, RPoint sourcePoint, uint8_t value, bool invert)
{
    RRect area = rect;
    if (area.IsEmpty() || !bytes || !source.GetBytes() || ClipBlitRect(area, source, sourcePoint))
        return;
    const int32_t scale = value + 1;
    const int32_t columns = area.GetWidth();
    for (int32_t y = area.top; y <= area.bottom; ++y) {
        uint8_t* d = bytes + static_cast<int64_t>(y) * width + area.left;
        const uint8_t* s =
            source.GetBytes() + static_cast<int64_t>(sourcePoint.y + y - area.top) * source.GetWidth() + sourcePoint.x;
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t coverage = invert ? 255 - s[i] : s[i];
            d[i] = static_cast<uint8_t>(std::min(255, d[i] + (scale * coverage) / 256));
        }
    }
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
    SetChanged();
}

void RAlphaMask::DrawLayout(RTextLayout& layout, uint8_t value)
{
    RTextLayoutItem item;
    while (layout.NextLine(item)) {
        if (item.isObject || !item.mask)
            continue;
        const RRect rect = item.GetMaskRect();
        AddMask(rect, *item.mask, RPoint{0, 0}, value, false);
    }
}

// rect goes only to the layout; the drawing itself is cut to this mask's clip in AddMask. A font
// without a face leaves the mask as it was.
void RAlphaMask::DrawText(const RRect& rect, const RString& text, RFont& font, uint8_t flags, uint8_t value)
{
    if (!font.GetFace())
        return;
    RStringTextSource source(text, &font);
    RTextLayout layout;
    layout.Start(rect, source, flags);
    DrawLayout(layout, value);
}

void RAlphaMask::RenderText(RFont& font, const RString& text, RAlphaMask& out, bool counterClockwise)
{
    const RTextSize size = MeasureText(font, text);
    // Checked before SetBytes makes the mask. The first factor is widened so that the product
    // cannot overflow, and negative sizes count as 0.
    if (static_cast<int64_t>(std::max(size.width, 0)) * std::max(size.height, 0) > kMaxTextMaskBytes)
        throw RException("Text is too large to render.", kExceptionGeneral);
    RAlphaMask flat;
    flat.SetBytes(size.width, size.height);
    // Glyphs add to what is there, so the scratch mask has to start at 0.
    flat.Fill(0);
    flat.DrawText(RRect{0, 0, size.width - 1, size.height - 1}, text, font,
                  kTextSingleLine | kTextVCenter | kTextCenter, 255);
    if (counterClockwise)
        flat.RotateLeft(out);
    else
        flat.RotateRight(out);
}

// Pixel (x, y) moves to column y, row width - 1 - x: in a 3 x 2 mask the top right corner (2, 0)
// lands at the top left. out must be another mask, as SetBytes resizes it before the first read.
void RAlphaMask::RotateLeft(RAlphaMask& out) const
{
    out.SetBytes(height, width);
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j)
            out.bytes[static_cast<int64_t>(width - 1 - j) * height + i] = bytes[static_cast<int64_t>(i) * width + j];
}

// Pixel (x, y) moves to column height - 1 - y, row x, so the top left corner of a 3 x 2 mask lands
// at (1, 0), the top right.
void RAlphaMask::RotateRight(RAlphaMask& out) const
{
    out.SetBytes(height, width);
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j)
            out.bytes[static_cast<int64_t>(j) * height + (height - 1 - i)] = bytes[static_cast<int64_t>(i) * width + j];
}
