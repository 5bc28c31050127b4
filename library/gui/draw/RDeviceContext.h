#pragma once

// The thin device layer under the software drawer: reference-counted holders of device contexts
// (RDeviceContext) and of system pixel blocks (RGdiBitmap), standing in for GDI.
//
// A "GDI bitmap" here is an RSystemPixels block: plain 64-byte-aligned memory with its size,
// depth and palette, which a system bitmap (RBitmap::CreateSystemBitmap) uses as its pixels and
// which the window layer wraps to put pixels on the screen. A memory device context
// (CreateCompatible) can have one block selected; BitBlt copies between selected blocks and,
// through the window provider, onto a window. Window device contexts come from the provider the
// window layer installs (SetWindowDeviceContextProvider); without one, CreateForWindow fails.
//
// Holders that are copies share one RGdiHandle record; the last holder to go releases an owned
// handle. Everything here runs on the GUI thread; reference counts are plain integers.

#include <cstdint>

#include "core/RColor.h"
#include "gui/draw/RRect.h"

// The stand-in for a DIB section: top-down rows of `stride` bytes.
struct RSystemPixels
{
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // 8 (indexed, with palette) or 32
    int32_t stride = 0;
    RColor palette[256];
};

// A zeroed block of width x height pixels at 8 or 32 bits with packed rows (an 8-bit block's
// row y starts at y x width), or null when the size is not positive or too large, or the memory
// is not there. The palette (8 bits) is copied when given.
RSystemPixels* CreateSystemPixels(int32_t width, int32_t height, int32_t bitsPerPixel,
                                  const RColor* palette);
void DestroySystemPixels(RSystemPixels* block);
// An 8-bit block with the 256-entry palette; bits receives its memory (null on failure).
RSystemPixels* CreatePaletteDIBSection(int32_t width, int32_t height, uint8_t** bits, const RColor* palette);

// The shared record of one handle.
struct RGdiHandle
{
    void* handle = nullptr;
    // For a bitmap: what was selected in the device context before it.
    void* previousObject = nullptr;
    // 1: released when the last reference goes; 0: borrowed, never released.
    int32_t owned = 0;
    // 1: a window device context (released through the window provider); 0: a created handle.
    int32_t kind = 0;
    void* window = nullptr;
    int32_t referenceCount = 1;
};

// What the window layer supplies for window device contexts. `get` returns null when it cannot
// give one; `blit` copies a 32-bit block's rectangle onto the window context and returns false
// when it fails; `drawFocusRect` inverts a focus frame (exclusive far edges) on it.
struct RWindowDeviceContextProvider
{
    void* (*get)(void* window) = nullptr;
    void (*release)(void* window, void* handle) = nullptr;
    bool (*blit)(void* handle, int32_t x, int32_t y, int32_t width, int32_t height, const RSystemPixels& source,
                 int32_t sourceX, int32_t sourceY) = nullptr;
    bool (*drawFocusRect)(void* handle, int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
};
// Installs the provider (null removes it). Call on the GUI thread before windows paint.
void SetWindowDeviceContextProvider(const RWindowDeviceContextProvider* provider);

// Abstract holder of one device object.
class RGdiObject
{
public:
    virtual ~RGdiObject() = default;
    virtual void Release() = 0;
};

class RGdiBitmap : public RGdiObject
{
public:
    // An owned record around the block (null allowed: a holder without a handle).
    explicit RGdiBitmap(RSystemPixels* block);
    RGdiBitmap(const RGdiBitmap& other);
    RGdiBitmap& operator=(const RGdiBitmap&) = delete;
    ~RGdiBitmap() override;
    void Release() override;

    RGdiHandle* GetRecord() const { return record; }
    RSystemPixels* GetPixels() const { return record ? static_cast<RSystemPixels*>(record->handle) : nullptr; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The clip request of the bitmap that owns this block, as given.
    RRect rectangle;

private:
    RGdiHandle* record = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

class RDeviceContext
{
public:
    static constexpr uint32_t kSourceCopy = 0x00CC0020;

    RDeviceContext() = default;
    RDeviceContext(const RDeviceContext& other);
    RDeviceContext& operator=(const RDeviceContext&) = delete;
    virtual ~RDeviceContext();
    // Releases the handle: a window context through the provider, a memory context deleted.
    virtual void Release();

    // The device context of a window (null window: the screen's), from the window provider.
    // Raises "Could create device context for a window." when none is given.
    void CreateForWindow(void* window);
    // A memory device context. Raises "Could not close a device context." when it cannot be made.
    void CreateCompatible(const RDeviceContext& other);
    // A holder around a device context someone else releases.
    void WrapBorrowed(void* handle);

    // Selects the bitmap's block into this memory context and keeps the one selected before in
    // the bitmap's record. Raises "Specified GDI object is not initialized." for a bitmap without
    // a handle, "GDI operation error." (768) when this is not a memory context.
    void SelectObject(RGdiBitmap& bitmap);
    // Selects back what SelectObject replaced (when anything was selected before).
    void RestoreObject(RGdiBitmap& bitmap);
    // Inverts a dotted one-pixel frame (inclusive edges); the same call erases it.
    void DrawFocusRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Copies a rectangle from the source context's selected block (kSourceCopy only).
    void BitBlt(int32_t x, int32_t y, int32_t width, int32_t height, const RDeviceContext& source,
                int32_t sourceX, int32_t sourceY, uint32_t rasterOperation);

    RGdiHandle* GetRecord() const { return record; }
    // The block selected into a memory context, or null.
    RSystemPixels* GetSelectedPixels() const;

private:
    void Drop();

    RGdiHandle* record = nullptr;
};
