/*
 * Manages an image's memory from allocation through copying and handing over to release, and holds
 * the clipping that bitmaps and masks share. A new size first goes through Free, then a block is
 * allocated, and AdoptBlock records it together with its kind, size and clip. Free releases what
 * the bitmap holds and ends in Reset, while TakeOver moves the pointers and uses Reset to empty
 * the other side without releasing what it gave away. ownsPixels decides whether the block goes to
 * std::free and indexed decides how it is read, so both must change together with pixels.
 */
#include "gui/draw/RBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RException.h"
#include "gui/draw/RDeviceContext.h"

// ---- RBitmapBase

RBitmapBase::RBitmapBase() = default;

RBitmapBase::~RBitmapBase()
{
    for (AttachmentSlot& slot : slots)
    {
        if (slot.key != -1 && slot.kind == 2)
            delete slot.object;
        slot = AttachmentSlot();
    }
}

// A slot that already has the key is preferred to a free one, so a key never fills two slots. Key
// -1 marks a free slot and cannot serve as a tag. When this throws, nothing was stored and the
// object stays with the caller.
void RBitmapBase::SetAttachment(int32_t key, RLibraryOwnedObject* object, bool owned)
{
    AttachmentSlot* target = nullptr;
    for (AttachmentSlot& slot : slots)
        if (slot.key == key)
        {
            target = &slot;
            break;
        }
    if (!target)
        for (AttachmentSlot& slot : slots)
            if (slot.key == -1)
            {
                target = &slot;
                break;
            }
    if (!target)
        throw RException("Index out of range.", kExceptionGeneral);
    // Setting the same object again must not delete it; only its ownership changes.
    if (target->key != -1 && target->kind == 2 && target->object != object)
        delete target->object;
    *target = AttachmentSlot{key, owned ? 2 : 0, object};
}

RLibraryOwnedObject* RBitmapBase::GetAttachment(int32_t key) const
{
    for (const AttachmentSlot& slot : slots)
        if (slot.key == key)
            return slot.object;
    return nullptr;
}

// ---- RBitmap life cycle

RBitmap::RBitmap() = default;

RBitmap::RBitmap(int32_t newWidth, int32_t newHeight)
{
    Create(newWidth, newHeight);
}

// The base cannot be copied, so flags, density and attachments start at their defaults and only
// the image comes from other.
RBitmap::RBitmap(const RBitmap& other) : RBitmapBase()
{
    CopyFrom(other);
}

RBitmap::~RBitmap()
{
    Free();
}

void* RBitmap::AllocateBlock(int64_t bytes)
{
    void* block = std::malloc(static_cast<size_t>(bytes));
    if (!block)
        throw std::bad_alloc();
    return block;
}

namespace {
// The pixel count of a size, or -1 when its 32-bit pixels' byte count does not fit an int32
// (every pixel offset stays an int32 of bytes).
int64_t PixelCount(int32_t width, int32_t height)
{
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass the test.
    const int64_t count = static_cast<int64_t>(width) * height;
    return count > INT32_MAX / 4 ? -1 : count;
}
}  // namespace

void RBitmap::Create(int32_t newWidth, int32_t newHeight)
{
    // A size stored by SetHeaderSize has no pixels yet, so the size alone does not prove that
    // there is an image to keep.
    if (newWidth == width && newHeight == height && !indexed && pixels)
    {
        SetChanged();
        return;
    }
    Free();
    if (newWidth <= 0 || newHeight <= 0)
        return;
    const int64_t count = PixelCount(newWidth, newHeight);
    if (count < 0)
        throw std::bad_alloc();
    void* block = AllocateBlock(count * 4);
    std::memset(block, 0xFF, static_cast<size_t>(count * 4));
    AdoptBlock(block, false, newWidth, newHeight);
}

bool RBitmap::BeginIndexed(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height && indexed)
    {
        SetChanged();
        return false;
    }
    Free();
    if (newWidth < 1 || newHeight < 1)
        return false;
    // Counts four bytes per pixel although an index takes one, so ConvertToRGBA can later create
    // the 32-bit image without exceeding the limit.
    if (PixelCount(newWidth, newHeight) < 0)
        throw std::bad_alloc();
    return true;
}

// Overwrites pixels without releasing them, so the bitmap must be freed before. The clip is set
// last because it is worked out from the new size.
void RBitmap::AdoptBlock(void* block, bool isIndexed, int32_t newWidth, int32_t newHeight)
{
    pixels = block;
    ownsPixels = true;
    indexed = isIndexed;
    width = newWidth;
    height = newHeight;
    SetWholeClip();
    SetChanged();
}

void RBitmap::CreateIndexed(int32_t newWidth, int32_t newHeight)
{
    if (!BeginIndexed(newWidth, newHeight))
        return;
    const int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    auto* head = static_cast<RIndexedBlockHead*>(AllocateBlock(sizeof(RIndexedBlockHead) + count));
    head->indices = reinterpret_cast<uint8_t*>(head + 1);
    AdoptBlock(head, true, newWidth, newHeight);
}

void RBitmap::Free()
{
    alphaBitmap.reset();
    // A 32-bit system bitmap's pixels go with its GDI bitmap.
    gdiBitmap.reset();
    texture.reset();
    if (ownsPixels)
        std::free(pixels);
    Reset();
}

void RBitmap::Reset()
{
    indexed = false;
    pixels = nullptr;
    ownsPixels = true;
    // release() forgets the object without destroying it. Free has already destroyed these and
    // TakeOver has moved them out; on a bitmap that still holds them they would leak.
    gdiBitmap.release();
    alphaBitmap.release();
    texture.release();
    SetEmptySize();
}

// source must be another bitmap: Free runs before it is read, so a bitmap copied onto itself would
// end up empty. A source with only a header size gives a 0 x 0 copy.
void RBitmap::CopyFrom(const RBitmap& source)
{
    // Callers free first; a bitmap that still holds pixels is freed here rather than leaked.
    Free();
    if (source.pixels == nullptr || source.IsEmpty())
    {
        SetEmptySize();
        SetChanged();
        return;
    }
    const int64_t count = static_cast<int64_t>(source.width) * source.height;
    if (source.indexed)
    {
        auto* head = static_cast<RIndexedBlockHead*>(AllocateBlock(sizeof(RIndexedBlockHead) + count));
        // The pointer is set afresh and the palette copied separately, because copying the whole
        // head would leave indices pointing into the source's block.
        head->indices = reinterpret_cast<uint8_t*>(head + 1);
        std::memcpy(head->palette, source.GetPalette(), sizeof(head->palette));
        std::memcpy(head->indices, source.GetIndices(), static_cast<size_t>(count));
        pixels = head;
    }
    else
    {
        pixels = AllocateBlock(count * 4);
        std::memcpy(pixels, source.pixels, static_cast<size_t>(count * 4));
    }
    ownsPixels = true;
    indexed = source.indexed;
    width = source.width;
    height = source.height;
    SetWholeClip();
    SetChanged();
}

void RBitmap::TakeOver(RBitmap& other)
{
    if (&other == this)
        return;
    Free();
    indexed = other.indexed;
    pixels = other.pixels;
    ownsPixels = other.ownsPixels;
    gdiBitmap = std::move(other.gdiBitmap);
    alphaBitmap = std::move(other.alphaBitmap);
    texture = std::move(other.texture);
    width = other.width;
    height = other.height;
    // Must follow the moves above. Without it both bitmaps would hold the same block and free it
    // twice.
    other.Reset();
    if (pixels)
        SetWholeClip();
    else
        SetEmptySize();
    SetChanged();
}

void RBitmap::SetClipRect(const RRect& rect)
{
    clip.left = rect.left > 0 ? rect.left : 0;
    clip.top = rect.top > 0 ? rect.top : 0;
    clip.right = rect.right < width - 1 ? rect.right : width - 1;
    clip.bottom = rect.bottom < height - 1 ? rect.bottom : height - 1;
    if (gdiBitmap)
        gdiBitmap->rectangle = rect;
}

RColor* RBitmap::GetPalette() const
{
    return indexed && pixels ? static_cast<RIndexedBlockHead*>(pixels)->palette : nullptr;
}

uint8_t* RBitmap::GetIndices() const
{
    return indexed && pixels ? static_cast<RIndexedBlockHead*>(pixels)->indices : nullptr;
}

bool RBitmap::IsSystemBitmap() const
{
    if (!gdiBitmap || !pixels)
        return false;
    // An ordinary indexed block has its index bytes right behind the head, so any other address
    // means that they lie in the GDI bitmap's block.
    if (indexed)
        return GetIndices() != reinterpret_cast<uint8_t*>(static_cast<RIndexedBlockHead*>(pixels) + 1);
    return !ownsPixels;
}

void RBitmap::ConvertToRGBA()
{
    if (!indexed)
        return;
    // Built in a separate bitmap, so this one is unchanged if the allocation throws, and its
    // palette and indices stay readable until TakeOver frees them.
    RBitmap converted;
    converted.Create(width, height);
    if (converted.IsEmpty())
        return;
    const RColor* palette = GetPalette();
    const uint8_t* indices = GetIndices();
    RColor* out = converted.GetPixels();
    const int64_t count = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < count; ++i)
        out[i] = palette[indices[i]];
    TakeOver(converted);
}

bool RBitmapBase::ClipBlitRect(RRect& rect, const RBitmapBase& source, RPoint& sourcePoint) const
{
    if (rect.IsEmpty())
        return true;
    if (rect.left < clip.left) {
        sourcePoint.x += clip.left - rect.left;
        rect.left = clip.left;
    }
    if (rect.top < clip.top) {
        sourcePoint.y += clip.top - rect.top;
        rect.top = clip.top;
    }
    if (sourcePoint.x < 0) {
        rect.left -= sourcePoint.x;
        sourcePoint.x = 0;
    }
    if (sourcePoint.y < 0) {
        rect.top -= sourcePoint.y;
        sourcePoint.y = 0;
    }
    rect.right = std::min(rect.right, clip.right);
    rect.bottom = std::min(rect.bottom, clip.bottom);
    // Comes last because it needs the final left edge and source point. With clip 0 to 99, columns
    // -5 to 20 from source x 2 become 0 to 20 from 7; a source 15 wide then cuts right to 0 + 15 -
    // 7 - 1 = 7.
    if (rect.right - rect.left + sourcePoint.x >= source.GetWidth())
        rect.right = rect.left + source.GetWidth() - sourcePoint.x - 1;
    if (rect.bottom - rect.top + sourcePoint.y >= source.GetHeight())
        rect.bottom = rect.top + source.GetHeight() - sourcePoint.y - 1;
    return rect.IsEmpty();
}

bool RBitmapBase::ClipRect(RRect& rect) const
{
    rect = rect.Intersected(clip);
    return rect.IsEmpty();
}
