/*
 * Keeps pixel blocks and device contexts behind shared, counted records, and gives RBitmap the
 * functions that place its pixels, or a copy of them, in such a block. A block is wrapped in an
 * RGdiBitmap and selected into a memory context made by CreateCompatible; BitBlt then copies from
 * there into another selected block or, through the installed provider, onto a window.
 * DropReference decides for both kinds of holder when the handle behind a record goes. Failures to
 * create something raise an RException, while the low-level block functions report them with null.
 */
#include "gui/draw/RDeviceContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"

namespace {

// Borrowed, so the provider must outlive its installation. It is read again at each use, so a
// window context is released through whichever provider is installed at that moment.
const RWindowDeviceContextProvider* windowProvider = nullptr;

// The handle of a memory device context: the block selected into it.
struct RMemoryDeviceContext
{
    // Not owned: deleting the context leaves the block alone, and the block must stay alive for as
    // long as it is drawn through this selection.
    RSystemPixels* selected = nullptr;
};

[[noreturn]] void ThrowGdiError()
{
    throw RException("GDI operation error.", kExceptionGraphicsDevice);
}

[[noreturn]] void ThrowNotInitialized()
{
    throw RException("Specified GDI object is not initialized.", kExceptionGeneral);
}

// Must stay a power of two, because the rounding in CreateSystemPixels masks with this value minus
// 1.
constexpr size_t kBlockAlignment = 64;

// Drops one holder's reference: the last holder releases an owned handle (through `release`,
// which reads the record) and frees the record. The holder's pointer is cleared either way.
template <typename Release>
void DropReference(RGdiHandle*& record, Release release)
{
    if (!record)
        return;
    if (record->referenceCount <= 1)
    {
        // Release has to run before the delete because it reads the handle, kind and window from
        // the record. A handle already released by hand is null here and is skipped.
        if (record->owned && record->handle)
            release();
        delete record;
    }
    else
        --record->referenceCount;
    record = nullptr;
}

}  // namespace

RSystemPixels* CreateSystemPixels(int32_t width, int32_t height, int32_t bitsPerPixel, const RColor* palette)
{
    if (width <= 0 || height <= 0 || (bitsPerPixel != 8 && bitsPerPixel != 32))
        return nullptr;
    const int64_t stride = static_cast<int64_t>(width) * (bitsPerPixel / 8);
    const int64_t bytes = stride * height;
    if (bytes > INT32_MAX)
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment. A 100 x 1 block at 32 bits
    // needs 400 bytes: 400 + 63 = 463, masked down to 448.
    const size_t rounded = (static_cast<size_t>(bytes) + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
    void* bits = std::aligned_alloc(kBlockAlignment, rounded);
    if (!bits)
        return nullptr;
    // The non-throwing form lets a failure here free the pixel memory and return null like the
    // other failures.
    auto* block = new (std::nothrow) RSystemPixels;
    if (!block)
    {
        std::free(bits);
        return nullptr;
    }
    std::memset(bits, 0, rounded);
    block->bits = static_cast<uint8_t*>(bits);
    block->width = width;
    block->height = height;
    block->bitsPerPixel = bitsPerPixel;
    block->stride = static_cast<int32_t>(stride);
    if (palette)
        std::memcpy(block->palette, palette, sizeof(block->palette));
    return block;
}

void DestroySystemPixels(RSystemPixels* block)
{
    if (!block)
        return;
    std::free(block->bits);
    delete block;
}

RSystemPixels* CreatePaletteDIBSection(int32_t width, int32_t height, uint8_t** bits, const RColor* palette)
{
    RSystemPixels* block = CreateSystemPixels(width, height, 8, palette);
    *bits = block ? block->bits : nullptr;
    return block;
}

void SetWindowDeviceContextProvider(const RWindowDeviceContextProvider* provider)
{
    windowProvider = provider;
}

// ---- RGdiBitmap

RGdiBitmap::RGdiBitmap(RSystemPixels* block)
{
    record = new RGdiHandle;
    record->handle = block;
    record->owned = 1;
    if (block)
    {
        width = block->width;
        height = block->height;
    }
    // Far edges are inclusive: a 640 x 480 block gives 0, 0, 639, 479, and a null block gives -1
    // for both.
    rectangle = RRect{0, 0, width - 1, height - 1};
}

RGdiBitmap::RGdiBitmap(const RGdiBitmap& other)
    : RGdiObject(), rectangle(other.rectangle), record(other.record), width(other.width), height(other.height)
{
    if (record)
        ++record->referenceCount;
}

RGdiBitmap::~RGdiBitmap()
{
    DropReference(record, [this] { Release(); });
}

// Frees the block at once, however many holders share the record. Clearing the shared handle makes
// GetPixels return null for all of them and keeps the last DropReference from freeing it a second
// time.
void RGdiBitmap::Release()
{
    if (!record)
        return;
    DestroySystemPixels(static_cast<RSystemPixels*>(record->handle));
    record->handle = nullptr;
}

// ---- RDeviceContext

RDeviceContext::RDeviceContext(const RDeviceContext& other) : record(other.record)
{
    if (record)
        ++record->referenceCount;
}

RDeviceContext::~RDeviceContext()
{
    Drop();
}

void RDeviceContext::Drop()
{
    // Release is virtual: called from the destructor it runs this class's version, but from the
    // Create functions a derived class's override would run.
    DropReference(record, [this] { Release(); });
}

void RDeviceContext::Release()
{
    if (!record || !record->handle)
        return;
    if (record->kind == 1)
    {
        if (windowProvider && windowProvider->release)
            windowProvider->release(record->window, record->handle);
    }
    else
        delete static_cast<RMemoryDeviceContext*>(record->handle);
    record->handle = nullptr;
}

void RDeviceContext::CreateForWindow(void* window)
{
    // The old handle goes before the new one is requested, so a failure below does not leave the
    // previous context in place.
    Drop();
    record = new RGdiHandle;
    record->owned = 1;
    record->kind = 1;
    record->window = window;
    // A missing provider, a missing callback and a null result all end in the exception. The
    // record then stays with a null handle, which later drops skip.
    record->handle = windowProvider && windowProvider->get ? windowProvider->get(window) : nullptr;
    if (!record->handle)
        throw RException("Could create device context for a window.", kExceptionGeneral);
}

void RDeviceContext::CreateCompatible(const RDeviceContext&)
{
    Drop();
    record = new RGdiHandle;
    record->owned = 1;
    record->handle = new (std::nothrow) RMemoryDeviceContext;
    if (!record->handle)
        throw RException("Could not close a device context.", kExceptionGeneral);
}

void RDeviceContext::WrapBorrowed(void* handle)
{
    Drop();
    record = new RGdiHandle;
    record->handle = handle;
    // With owned at 0, DropReference deletes the record but leaves the handle to its owner.
    record->owned = 0;
}

RSystemPixels* RDeviceContext::GetSelectedPixels() const
{
    // The cast below is valid only for contexts made by CreateCompatible. Window and borrowed
    // handles point to something else, so they are turned away first.
    if (!record || !record->handle || record->kind == 1 || record->owned == 0)
        return nullptr;
    return static_cast<RMemoryDeviceContext*>(record->handle)->selected;
}

void RDeviceContext::SelectObject(RGdiBitmap& bitmap)
{
    if (!bitmap.GetRecord() || !bitmap.GetRecord()->handle)
        ThrowNotInitialized();
    // Only memory contexts made here hold a selection; a borrowed one is the window layer's.
    if (!record || !record->handle || record->kind == 1 || record->owned == 0)
        ThrowGdiError();
    auto* context = static_cast<RMemoryDeviceContext*>(record->handle);
    // Saved before the overwrite, and in the bitmap's record, so RestoreObject needs the same
    // bitmap or a copy sharing its record. Selecting a second time replaces the saved value.
    bitmap.GetRecord()->previousObject = context->selected;
    context->selected = bitmap.GetPixels();
}

void RDeviceContext::RestoreObject(RGdiBitmap& bitmap)
{
    if (!bitmap.GetRecord())
        ThrowNotInitialized();
    void* previous = bitmap.GetRecord()->previousObject;
    // When nothing was selected before, previous is null and the current selection stays.
    if (previous && record && record->handle && record->kind == 0 && record->owned)
        static_cast<RMemoryDeviceContext*>(record->handle)->selected = static_cast<RSystemPixels*>(previous);
}

void RDeviceContext::DrawFocusRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Exclusive far edges from here on, as the window layer expects them.
    const int32_t endX = right + 1;
    const int32_t endY = bottom + 1;
    if (record && record->handle && record->kind == 1)
    {
        if (!windowProvider || !windowProvider->drawFocusRect ||
            !windowProvider->drawFocusRect(record->handle, left, top, endX, endY))
            ThrowGdiError();
        return;
    }
    RSystemPixels* block = GetSelectedPixels();
    if (!block || block->bitsPerPixel != 32)
        ThrowGdiError();
    auto invert = [&](int32_t x, int32_t y) {
        // Every other pixel of the frame, so the frame reads as dots and a second call erases it.
        if (x < 0 || y < 0 || x >= block->width || y >= block->height || ((x + y) & 1) != 0)
            return;
        // Inverts the first three bytes of the pixel and leaves the fourth as it was.
        uint8_t* p = block->bits + static_cast<int64_t>(y) * block->stride + static_cast<int64_t>(x) * 4;
        p[0] ^= 0xFF;
        p[1] ^= 0xFF;
        p[2] ^= 0xFF;
    };
    if (endX <= left || endY <= top)
        return;
    for (int32_t x = left; x < endX; ++x)
    {
        invert(x, top);
        // A frame one pixel high has the same top and bottom row; inverting it twice would erase
        // it.
        if (endY - 1 != top)
            invert(x, endY - 1);
    }
    // Starts below the top row and stops above the bottom one, since the corners are already
    // inverted.
    for (int32_t y = top + 1; y < endY - 1; ++y)
    {
        invert(left, y);
        if (endX - 1 != left)
            invert(endX - 1, y);
    }
}

void RDeviceContext::BitBlt(int32_t x, int32_t y, int32_t width, int32_t height, const RDeviceContext& source,
                            int32_t sourceX, int32_t sourceY, uint32_t rasterOperation)
{
    RSystemPixels* from = source.GetSelectedPixels();
    if (!from || rasterOperation != kSourceCopy)
        ThrowGdiError();
    if (record && record->handle && record->kind == 1)
    {
        // The rectangle is handed over uncut, so clipping to the window is up to the provider. An
        // 8-bit source is refused here, though the memory path below accepts it.
        if (!windowProvider || !windowProvider->blit || from->bitsPerPixel != 32 ||
            !windowProvider->blit(record->handle, x, y, width, height, *from, sourceX, sourceY))
            ThrowGdiError();
        return;
    }
    RSystemPixels* to = GetSelectedPixels();
    if (!to || to->bitsPerPixel != 32)
        ThrowGdiError();
    // Cut the rectangle to both blocks.
    if (x < 0) { width += x; sourceX -= x; x = 0; }
    if (y < 0) { height += y; sourceY -= y; y = 0; }
    // A negative source start moves the destination right by the same amount: sourceX -2 with
    // width 10 gives width 8 and x + 2. As x and y can only grow here, the cuts made above still
    // hold.
    if (sourceX < 0) { width += sourceX; x -= sourceX; sourceX = 0; }
    if (sourceY < 0) { height += sourceY; y -= sourceY; sourceY = 0; }
    // Without overlap the result is zero or negative. A negative height ends the row loop at once,
    // and a negative width is turned into 0 for the memcpy.
    width = std::min({width, to->width - x, from->width - sourceX});
    height = std::min({height, to->height - y, from->height - sourceY});
    for (int32_t row = 0; row < height; ++row)
    {
        auto* out = reinterpret_cast<RColor*>(to->bits + static_cast<int64_t>(y + row) * to->stride) + x;
        const uint8_t* in = from->bits + static_cast<int64_t>(sourceY + row) * from->stride;
        if (from->bitsPerPixel == 32)
            std::memcpy(out, in + static_cast<int64_t>(sourceX) * 4, static_cast<size_t>(width > 0 ? width : 0) * 4);
        else
            for (int32_t i = 0; i < width; ++i)
                out[i] = from->palette[in[sourceX + i]];
    }
}

// ---- System bitmaps

void RBitmap::CreateSystemBitmap(int32_t newWidth, int32_t newHeight)
{
    // A non-indexed bitmap of the same size is kept with its contents, so callers cannot count on
    // zeroed pixels.
    if (newWidth == width && newHeight == height && !indexed && pixels)
        return;
    Free();
    if (newWidth <= 0 || newHeight <= 0)
        return;
    RSystemPixels* block = CreateSystemPixels(newWidth, newHeight, 32, nullptr);
    if (!block)
        throw RException("Could not create system bitmap with direct access.", kExceptionGeneral);
    gdiBitmap = std::make_unique<RGdiBitmap>(block);
    pixels = block->bits;
    // The memory belongs to the block held by gdiBitmap, which frees it.
    ownsPixels = false;
    width = newWidth;
    height = newHeight;
    SetWholeClip();
}

void RBitmap::CreateIndexedSystemBitmap(int32_t newWidth, int32_t newHeight, const RColor* palette)
{
    if (!BeginIndexed(newWidth, newHeight))
        return;
    auto* head = static_cast<RIndexedBlockHead*>(AllocateBlock(sizeof(RIndexedBlockHead)));
    std::fill_n(head->palette, 256, RColor::FromRGB(255, 255, 255, 255));
    uint8_t* bits = nullptr;
    RSystemPixels* block = CreatePaletteDIBSection(newWidth, newHeight, &bits, palette);
    if (!bits)
    {
        // The head has not been adopted yet, so nobody else would free it.
        std::free(head);
        throw RException("Could not create system bitmap with direct access.", kExceptionGeneral);
    }
    gdiBitmap = std::make_unique<RGdiBitmap>(block);
    // The head carries the palette and points to index bytes that live in the system block, so the
    // head stays usable only while gdiBitmap holds that block.
    head->indices = bits;
    std::memcpy(head->palette, palette, sizeof(head->palette));
    AdoptBlock(head, true, newWidth, newHeight);
}

void RBitmap::CreateSystemCopy()
{
    // A system bitmap's pixels are its GDI bitmap's block: dropping that block for a copy
    // would free the pixels under the bitmap.
    if (IsSystemBitmap() || !pixels)
        return;
    gdiBitmap.reset();
    RSystemPixels* block = nullptr;
    if (indexed)
    {
        uint8_t* bits = nullptr;
        block = CreatePaletteDIBSection(width, height, &bits, GetPalette());
        if (block)
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(bits + static_cast<int64_t>(y) * block->stride, GetIndices() + static_cast<int64_t>(y) * width,
                            static_cast<size_t>(width));
    }
    else
    {
        block = CreateSystemPixels(width, height, 32, nullptr);
        if (block)
            std::memcpy(block->bits, pixels, static_cast<size_t>(width) * height * 4);
    }
    // A failed allocation raises nothing here: the holder is made without a handle, and
    // SelectObject throws when given it.
    gdiBitmap = std::make_unique<RGdiBitmap>(block);
}

void RBitmap::CreateSystemBitmapWithAlpha()
{
    alphaBitmap.reset();
    // Has to come before the pixels are read as RColor below; an indexed bitmap stores bytes
    // instead.
    ConvertToRGBA();
    RSystemPixels* block = CreateSystemPixels(width, height, 32, nullptr);
    // An empty bitmap ends here too, because CreateSystemPixels gives null for a size of 0.
    if (!block)
        throw RException("Could not create system bitmap with alpha.", kExceptionGeneral);
    const RColor* in = GetPixels();
    auto* out = reinterpret_cast<RColor*>(block->bits);
    const int64_t count = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < count; ++i)
    {
        const RColor c = in[i];
        // Colours are premultiplied by alpha with a shift in place of a division by 255: red 200
        // at alpha 128 gives 25600 >> 8 = 100, and 255 at alpha 255 gives 254.
        out[i] = RColor::FromRGB(static_cast<uint8_t>((c.red * c.alpha) >> 8),
                                 static_cast<uint8_t>((c.green * c.alpha) >> 8),
                                 static_cast<uint8_t>((c.blue * c.alpha) >> 8), c.alpha);
    }
    alphaBitmap = std::make_unique<RGdiBitmap>(block);
}

void RBitmap::FreeSystemBitmapWithAlpha()
{
    alphaBitmap.reset();
}
