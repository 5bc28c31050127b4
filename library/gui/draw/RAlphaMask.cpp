/*
 * Owns a malloc'ed coverage buffer and writes shapes or loaded data into it. Load checks a
 * stream's header and size and then has SetBytes allocate, while LoadFromMemory wraps a memory
 * block in a stream and calls Load. The painted bitmap, the span list and the derived block depend
 * on the bytes, so the methods here that change bytes drop them; a caller writing through GetBytes
 * gets no such reset.
 */
#include "gui/draw/RAlphaMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"
#include "io/RZLIBStream.h"

void RAlphaMask::FreeDeleter::operator()(void* block) const
{
    // Blocks handed to SetDerivedBlock must therefore come from malloc.
    std::free(block);
}

RAlphaMask::~RAlphaMask()
{
    Clear();
}

void RAlphaMask::Clear()
{
    std::free(bytes);
    // Nulling the pointer lets Clear run again, as the destructor does, without freeing twice.
    bytes = nullptr;
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
    texture.reset();
    SetEmptySize();
}

void RAlphaMask::Fill(uint8_t value)
{
    if (bytes)
        std::memset(bytes, value, static_cast<size_t>(width) * static_cast<size_t>(height));
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
    SetChanged();
}

void RAlphaMask::SetBytes(int32_t newWidth, int32_t newHeight)
{
    // The old mask goes first, so it is lost even when the size is rejected or the allocation
    // fails; the new size is stored only after malloc succeeds, which leaves 0 x 0 on failure.
    Clear();
    const int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    if (newWidth <= 0 || newHeight <= 0)
        return;
    if (count > INT32_MAX)
        throw RException("Alphamask is too large.", kExceptionGeneral);
    bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
    if (!bytes)
        throw RException("Alphamask is too large.", kExceptionGeneral);
    width = newWidth;
    height = newHeight;
    SetWholeClip();
    SetChanged();
}

RBitmap* RAlphaMask::GetColoredBitmap(RColor color)
{
    // The mask owns the result, so the pointer must not be kept once another colour is requested
    // or the mask is changed.
    if (coloredBitmap && colorKey == color)
        return coloredBitmap.get();
    auto painted = std::make_unique<RBitmap>(width, height);
    if (bytes && !painted->IsEmpty())
    {
        RColor* out = painted->GetPixels();
        const int64_t count = static_cast<int64_t>(width) * height;
        // The range 1 .. 256 makes the shift exact for opaque colours: alpha 255 leaves a byte as
        // it is, alpha 127 turns 200 into 100.
        const int32_t strength = color.alpha + 1;
        for (int64_t i = 0; i < count; ++i)
            out[i] = RColor::FromRGB(color.red, color.green, color.blue, static_cast<uint8_t>((strength * bytes[i]) >> 8));
    }
    coloredBitmap = std::move(painted);
    colorKey = color;
    return coloredBitmap.get();
}

void RAlphaMask::Load(RStream& stream)
{
    auto readExact = [&stream](void* data, int64_t count) {
        if (stream.Read(data, count) < count)
            ThrowReadError();
    };
    char magic[4];
    readExact(magic, 4);
    if (std::memcmp(magic, "MASK", 4) != 0)
        throw RException("Alphamask stream content is invalid.", kExceptionGeneral);
    int32_t header[4];
    for (int32_t& field : header)
    {
        uint8_t raw[4];
        readExact(raw, 4);
        // Assembled byte by byte, so the host's byte order does not matter: 80 02 00 00 gives 640.
        // The top byte is widened to unsigned because shifting 128 or more by 24 overflows an int.
        field = static_cast<int32_t>(raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24));
    }
    const int32_t newWidth = header[0], newHeight = header[1];
    if (newWidth <= 0 || newHeight <= 0 || static_cast<int64_t>(newWidth) * newHeight > INT32_MAX)
        throw RException("Alphamask stream content is invalid.", kExceptionGeneral);
    // The mask is allocated only for bytes the stream holds (an inflater's output is read into
    // memory first to count them); a short stream keeps the earlier mask.
    const int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    RMemoryStream staged;
    RStream* source = &stream;
    try
    {
        source = &SizedStream(stream, staged);
    }
    catch (...)
    {
        // A filter stream that fails half way (bad compressed data) leaves no half-read mask.
        Clear();
        throw;
    }
    // Has to precede SetBytes, which discards the earlier mask.
    if (GetRemainingSize(*source) < count)
        throw RException("Alphamask stream content is invalid.", kExceptionGeneral);
    SetBytes(newWidth, newHeight);
    if (source->Read(bytes, count) < count)
    {
        Clear();
        ThrowReadError();
    }
}

void RAlphaMask::LoadFromMemory(const void* data, int32_t size, bool compressed)
{
    RMemoryStream memory;
    memory.AttachData(data, size);
    if (!compressed)
    {
        Load(memory);
        return;
    }
    try
    {
        RZLIBStream inflater;
        inflater.Initialize(&memory, false, 100);
        Load(inflater);
        return;
    }
    catch (const RException&)
    {
    }
    // The first attempt may have consumed part of its stream, so the second starts on a fresh one;
    // an error raised now reaches the caller.
    RMemoryStream plain;
    plain.AttachData(data, size);
    Load(plain);
}

void RAlphaMask::FillRoundRect(const RRect& rect, int32_t radius, uint8_t value)
{
    if (bytes == nullptr || clip.IsEmpty())
        return;
    const int32_t r = std::min({radius, (rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2});
    if (r < 0)
        return;
    // Works out to value itself: 128 gives 129 x 255 >> 8 = 128.
    const uint8_t full = static_cast<uint8_t>((value * 255 + 255) >> 8);
    const auto put = [&](int32_t x, int32_t y, uint8_t v) {
        if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
            bytes[static_cast<int64_t>(y) * width + x] = v;
    };
    const auto band = [&](int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                put(x, y, full);
    };
    const auto coverage = [&](int32_t n, int32_t y) {
        // Fades over one pixel beyond r: with r 4 and value 255, the pixel at (3, 3) lies 4.24
        // away and gets 193.
        double c = r + 1 - std::sqrt(static_cast<double>(n) * n + static_cast<double>(y) * y);
        c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
        return static_cast<uint8_t>(((value + 1) * static_cast<int32_t>(std::lround(255.0 * c))) >> 8);
    };
    // Three bands fill all but the corners. For a square 0 .. 20 with r 4 they cover rows 0 .. 3,
    // 16 .. 20 and 4 .. 15; the first two take columns 4 .. 15, leaving 4 columns on the left and
    // 5 on the right to row.
    band(rect.top, rect.top + r - 1, rect.left + r, rect.right - r - 1);
    band(rect.bottom - r, rect.bottom, rect.left + r, rect.right - r - 1);
    band(rect.top + r, rect.bottom - r - 1, rect.left, rect.right);
    const int32_t cl = rect.left + r, cr = rect.right - r, ct = rect.top + r, cb = rect.bottom - r;
    // One corner row of both sides: the left side reaches from column cl - 1 outwards, the right
    // side from column cr.
    const auto row = [&](int32_t py, int32_t y) {
        const double t = std::abs(y) - 0.5;
        // Goes negative for r 0, where t is -0.5, hence the test before the square root.
        const double radicand = static_cast<double>(r) * r - t * t;
        const int32_t n = static_cast<int32_t>(std::sqrt(radicand > 0.0 ? radicand : 0.0) + 0.99);
        const bool outermost = std::abs(y) == r;
        for (int32_t x = 1; x <= n; ++x)
            put(cl - x, py, outermost || x == n ? coverage(x, y) : full);
        for (int32_t x = 0; x <= n; ++x)
            put(cr + x, py, outermost || x == n ? coverage(x, y) : full);
    };
    for (int32_t y = -r; y <= -1; ++y)
        row(ct + y, y);
    for (int32_t y = 0; y <= r; ++y)
        row(cb + y, y);
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
}

void RAlphaMask::FillDisc(int32_t cx, int32_t cy, int32_t r, uint8_t v)
{
    if (bytes == nullptr || r < 0 || clip.IsEmpty())
        return;
    if (cx + r < clip.left || cx - r > clip.right || cy + r < clip.top || cy - r > clip.bottom)
        return;
    const int32_t full = ((v + 1) * 255) / 256;
    auto rim = [&](int32_t dx, int32_t dy) {
        double c = r - std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) + 1.0;
        c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
        return static_cast<uint8_t>(((v + 1) * static_cast<int32_t>(std::rint(c * 255.0))) / 256);
    };
    const int32_t firstRow = cy - r > clip.top ? cy - r : clip.top;
    const int32_t lastRow = cy + r < clip.bottom ? cy + r : clip.bottom;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const int32_t dy = y - cy;
        const double ady = std::abs(dy) - 0.5;
        const double inside = static_cast<double>(r) * r - ady * ady;
        // Half width, measured at the row edge nearer the centre: r 4 and dy -4 give sqrt(16 -
        // 12.25) + 0.5, so 2 pixels each side.
        const int32_t half = static_cast<int32_t>(std::floor(std::sqrt(inside > 0.0 ? inside : 0.0) + 0.5));
        const int32_t x0 = cx - half;
        const int32_t x1 = cx + half;
        // A row can be first or last merely because the clip cuts the disc; rim still gives pixels
        // within r of the centre the full value.
        const bool allRim = (y == firstRow && dy < 0) || y == lastRow;
        uint8_t* row = bytes + static_cast<int64_t>(y) * width;
        const int32_t from = x0 > clip.left ? x0 : clip.left;
        const int32_t to = x1 < clip.right ? x1 : clip.right;
        // Compared with the unclipped x0 and x1, so a column cut by the clip is not taken for an
        // edge.
        for (int32_t x = from; x <= to; ++x)
            row[x] = allRim || x == x0 || x == x1 ? rim(x - cx, dy) : static_cast<uint8_t>(full);
    }
    // The derived forms no longer match the bytes.
    derived.reset();
    spanList.reset();
    coloredBitmap.reset();
}
