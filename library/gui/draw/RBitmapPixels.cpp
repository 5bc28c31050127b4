// Whole-image and rectangle operations of RBitmap: fills, rectangle copy, alpha, inversion,
// flips, rotation, transparent-colour filling and the vertical blend kernel.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "gui/draw/RBitmap.h"

namespace {

// One row of `count` pixels of the same value, as a 32-bit fill the compiler vectorises.
void FillRow(RColor* row, int32_t count, RColor value)
{
    std::fill_n(row, count, value);
}

}  // namespace

// An indexed image is filled through its palette: once all 256 entries hold the value, the index
// bytes can stay as they are. The clip plays no part here.
void RBitmap::Fill(RColor value)
{
    if (indexed)
        std::fill_n(GetPalette(), 256, value);
    else if (pixels)
        FillRow(GetPixels(), width * height, value);
    SetChanged();
}

// rect is also a result: it comes back cut to the clip, even when the image is indexed or has no
// pixels and nothing is painted.
void RBitmap::FillRect(RRect& rect, const RColor* color)
{
    rect = rect.Intersected(clip);
    if (rect.IsEmpty() || indexed || !pixels)
        return;
    for (int32_t y = rect.top; y <= rect.bottom; ++y)
        FillRow(GetRow(y) + rect.left, rect.GetWidth(), *color);
    SetChanged();
}

void RBitmap::DrawRectangle(const RRect& rect, RColor color)
{
    if (indexed || !pixels)
        return;
    const int32_t x0 = std::min(rect.left, rect.right), x1 = std::max(rect.left, rect.right);
    const auto row = [&](int32_t y) {
        if (y < clip.top || y > clip.bottom)
            return;
        for (int32_t x = std::max(x0, clip.left); x <= std::min(x1, clip.right); ++x)
            PixelAt(x, y) = color;
    };
    const auto column = [&](int32_t x) {
        if (x < clip.left || x > clip.right)
            return;
        // The columns leave out the top and bottom rows because row() paints the corners; with top
        // 2 and bottom 5 they cover rows 3 and 4.
        for (int32_t y = std::max(rect.top + 1, clip.top); y <= std::min(rect.bottom - 1, clip.bottom); ++y)
            PixelAt(x, y) = color;
    };
    row(rect.top);
    row(rect.bottom);
    column(rect.left);
    column(rect.right);
    SetChanged();
}

// Narrows rect to the pixels really copied and hands it back that way. Whenever the left or top
// edge moves, the source point moves with it, so source and destination pixels stay paired:
// rect.left -3, clip.left 0 and x 5 give a copy from column 8 to column 0.
void RBitmap::CopyRect(RRect& rect, const RBitmap& source, RPoint sourcePoint)
{
    if (rect.IsEmpty())
        return;
    int32_t x = sourcePoint.x;
    int32_t y = sourcePoint.y;
    if (rect.left < clip.left)
    {
        x += clip.left - rect.left;
        rect.left = clip.left;
    }
    if (rect.top < clip.top)
    {
        y += clip.top - rect.top;
        rect.top = clip.top;
    }
    if (x < 0)
    {
        // x is negative, so subtracting it moves the edge inward: x -2 shifts rect.left right by
        // 2.
        rect.left -= x;
        x = 0;
    }
    if (y < 0)
    {
        rect.top -= y;
        y = 0;
    }
    rect.right = std::min(rect.right, clip.right);
    rect.bottom = std::min(rect.bottom, clip.bottom);
    // The last column read, x + (right - left), must stay below source.width. With a source 10
    // wide, x 7 and rect.left 0, right becomes 2 and columns 7 to 9 are read. An x beyond the
    // source puts right below left, hence the second IsEmpty test.
    if (x + (rect.right - rect.left) >= source.width)
        rect.right = rect.left + source.width - x - 1;
    if (y + (rect.bottom - rect.top) >= source.height)
        rect.bottom = rect.top + source.height - y - 1;
    if (rect.IsEmpty() || indexed || source.indexed || !pixels || !source.pixels)
        return;
    const size_t rowBytes = static_cast<size_t>(rect.GetWidth()) * 4;
    for (int32_t row = 0; row < rect.GetHeight(); ++row)
        std::memmove(GetRow(rect.top + row) + rect.left, source.GetRow(y + row) + x, rowBytes);
    SetChanged();
}

void RBitmap::SetAlpha(uint8_t alpha)
{
    RColor* colors = indexed ? GetPalette() : GetPixels();
    const int64_t count = indexed ? 256 : static_cast<int64_t>(width) * height;
    for (int64_t i = 0; colors && i < count; ++i)
        colors[i].alpha = alpha;
    SetChanged();
}

// Alpha is kept, so a second call restores the image. For an indexed image the palette is inverted
// and the indices stay.
void RBitmap::Invert()
{
    RColor* colors = indexed ? GetPalette() : GetPixels();
    const int64_t count = indexed ? 256 : static_cast<int64_t>(width) * height;
    for (int64_t i = 0; colors && i < count; ++i)
    {
        colors[i].blue = static_cast<uint8_t>(255 - colors[i].blue);
        colors[i].green = static_cast<uint8_t>(255 - colors[i].green);
        colors[i].red = static_cast<uint8_t>(255 - colors[i].red);
    }
    SetChanged();
}

void RBitmap::FlipVertical()
{
    if (pixels)
    {
        const size_t rowBytes = static_cast<size_t>(width) * (indexed ? 1 : 4);
        auto* base = indexed ? GetIndices() : static_cast<uint8_t*>(pixels);
        std::vector<uint8_t> swap(rowBytes);
        // Rows are swapped as bytes, so one loop serves indices and 32-bit pixels. With height 5
        // the pairs are 0/4 and 1/3, and the middle row stays.
        for (int32_t k = 0; k < height / 2; ++k)
        {
            uint8_t* a = base + k * rowBytes;
            uint8_t* b = base + static_cast<size_t>(height - 1 - k) * rowBytes;
            std::memcpy(swap.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, swap.data(), rowBytes);
        }
    }
    SetChanged();
}

void RBitmap::Rotate90()
{
    // The result is a 32-bit image: an indexed one is converted first rather than writing
    // index bytes into a block that has none.
    ConvertToRGBA();
    RBitmap rotated;
    rotated.Create(height, width);
    if (!rotated.IsEmpty())
    {
        const int32_t oldHeight = height;
        // A clockwise turn: in an image 3 wide and 2 high, old (0, 0) lands at (1, 0), the new top
        // right corner.
        for (int32_t y = 0; y < rotated.height; ++y)
        {
            RColor* out = rotated.GetRow(y);
            for (int32_t x = 0; x < rotated.width; ++x)
                out[x] = PixelAt(y, oldHeight - 1 - x);
        }
    }
    TakeOver(rotated);
}

// Gives transparent pixels the colour of nearby visible ones while their alpha stays 0. Pixels
// with alpha 0 are first set to a marker colour, those touching a visible pixel then take its
// colour, and the work list spreads these colours outward. Without a visible pixel the list stays
// empty and the image keeps the marker.
void RBitmap::FillTransparentColors()
{
    if (indexed || !pixels)
        return;
    const RColor marker = RColor::FromRGB(255, 0, 0, 0);
    RColor* p = GetPixels();
    const int64_t count = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < count; ++i)
        if (p[i].alpha == 0)
            p[i] = marker;

    std::vector<int32_t> work;
    work.reserve(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    static constexpr int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                              {0, 1},   {1, -1}, {1, 0},  {1, 1}};
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y)
        {
            RColor& pixel = PixelAt(x, y);
            if (pixel.alpha != 0)
                continue;
            const RColor* winner = nullptr;
            for (const auto& d : kNeighbours)
            {
                const int32_t nx = x + d[0], ny = y + d[1];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const RColor& n = PixelAt(nx, ny);
                // The strict comparison lets the earlier neighbour win a tie. Pixels filled in
                // this pass keep alpha 0, so they never serve as a source here.
                if (n.alpha != 0 && (!winner || n.alpha > winner->alpha))
                    winner = &n;
            }
            if (!winner)
                continue;
            pixel = RColor::FromRGB(winner->red, winner->green, winner->blue, 0);
            // A pure red neighbour would give exactly the marker, and the pixel would pass for
            // unfilled; 254 keeps the two apart.
            if (pixel == marker)
                pixel.red = 254;
            work.push_back(y * width + x);
        }

    static constexpr int kDiagonals[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // The list grows while it is read, so it is walked by index. A pixel loses the marker before
    // it is pushed and so enters once at most.
    for (size_t i = 0; i < work.size() && static_cast<int64_t>(i) < count; ++i)
    {
        const int32_t x = work[i] % width, y = work[i] / width;
        const RColor value = PixelAt(x, y);
        for (const auto& d : kDiagonals)
        {
            const int32_t nx = x + d[0], ny = y + d[1];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                continue;
            RColor& n = PixelAt(nx, ny);
            if (n == marker)
            {
                n = value;
                work.push_back(ny * width + nx);
            }
        }
    }
}

// y1 and y2 may come in either order, and both ends are painted.
void RBitmap::BlendVerticalLine(int32_t x, int32_t y1, int32_t y2, const RColor* color)
{
    if (x < clip.left || x > clip.right || indexed || !pixels)
        return;
    const int32_t first = std::max(std::min(y1, y2), clip.top);
    const int32_t last = std::min(std::max(y1, y2), clip.bottom);
    const RColor c = *color;
    const int32_t a = c.alpha;
    for (int32_t y = first; y <= last; ++y)
    {
        RColor& d = PixelAt(x, y);
        if (d.alpha == 0)
        {
            d = c;
            continue;
        }
        // The sum must be taken before d is overwritten below. Alphas add up and stop at 255: 100
        // and 200 give 255.
        const int32_t alpha = std::min(a + d.alpha, 255);
        if (a == 255)
            d = RColor::FromRGB(c.red, c.green, c.blue);
        else if (a != 0)
        {
            // The shift divides by 256, not 255: 200 blended with 100 at a 128 gives 38200 >> 8 =
            // 149. Full alpha has its own branch because 255 would come out as 254 here.
            d.red = static_cast<uint8_t>((d.red * (255 - a) + c.red * a) >> 8);
            d.green = static_cast<uint8_t>((d.green * (255 - a) + c.green * a) >> 8);
            d.blue = static_cast<uint8_t>((d.blue * (255 - a) + c.blue * a) >> 8);
        }
        d.alpha = static_cast<uint8_t>(alpha);
    }
}
