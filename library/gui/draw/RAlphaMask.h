#pragma once

// RAlphaMask: an 8-bit coverage image, one byte per pixel (0 transparent, 255 opaque), row-major,
// top row first, unpadded. Text renders into masks, rounded corners and icons are kept as masks,
// and the drawers paint a mask in a colour (GetColoredBitmap caches that painting).
//
// Masks load from "MASK" streams (little-endian): "MASK", int32 width, int32 height, two int32
// read and ignored, then width x height bytes. Any change of the bytes releases the span list,
// the derived block and the coloured bitmap. One thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/draw/RBitmap.h"

// Covered spans of a mask, sorted by row: the mask blits visit only these bytes when present.
struct RBitmapSpan {
    int32_t row;
    int32_t first;
    int32_t last;  // inclusive
};
struct RBitmapSpanList {
    std::vector<RBitmapSpan> spans;
};

class RFont;
class RTextLayout;

class RAlphaMask : public RBitmapBase {
public:
    RAlphaMask() = default;
    ~RAlphaMask() override;

    // Size 0 x 0 and the empty clip; releases nothing.
    void ClearSize() { SetEmptySize(); }
    // Releases the bytes, the derived block, the span list, the coloured bitmap and the texture
    // record; size 0 x 0.
    void Clear();
    // Makes width x height uninitialised bytes (after Clear) with the whole clip. A byte count
    // beyond an int32, or memory the system does not give, raises "Alphamask is too large.".
    void SetBytes(int32_t newWidth, int32_t newHeight);

    uint8_t* GetBytes() const { return bytes; }
    // Sets every byte and drops what was derived from the old bytes.
    void Fill(uint8_t value);

    // ---- Text (RAlphaMaskText.cpp)

    // Adds the source mask (255 - each byte with invert) from sourcePoint into rect, clipped as
    // ClipBlitRect clips: d = min(255, d + (value + 1) x s / 256).
    void AddMask(const RRect& rect, const RAlphaMask& source, RPoint sourcePoint, uint8_t value, bool invert);
    // Adds every glyph of a started layout; inline objects are not drawn.
    void DrawLayout(RTextLayout& layout, uint8_t value);
    // Lays the text out in rect with the layout flags and adds its glyphs; nothing when the font
    // has no face.
    void DrawText(const RRect& rect, const RString& text, RFont& font, uint8_t flags, uint8_t value);
    // The first line of the text, rendered and turned by 90 degrees into out (counter-clockwise:
    // it reads from bottom to top). An empty text gives an empty mask; a font whose metrics make
    // it larger than kMaxTextMaskBytes raises "Text is too large to render.".
    static void RenderText(RFont& font, const RString& text, RAlphaMask& out, bool counterClockwise);
    static constexpr int64_t kMaxTextMaskBytes = int64_t(1) << 22;
    // Copies turned by 90 degrees: left, a horizontal text reads from bottom to top; right, from
    // top to bottom.
    void RotateLeft(RAlphaMask& out) const;
    void RotateRight(RAlphaMask& out) const;

    // Writes an anti-aliased disc of radius r around (cx, cy) with value v into the clip: inner
    // pixels get ((v + 1) x 255) / 256, the rim its coverage of that. Bytes are written, not
    // blended, so a disc of value 0 cuts a hole (a selection ring is two discs).
    void FillDisc(int32_t cx, int32_t cy, int32_t r, uint8_t v);

    // ---- Icon strokes (RAlphaMaskShapes.cpp): both add to the bytes, saturating at 255.

    // An anti-aliased line, clipped to the clip rectangle: a walk of unit steps along the line
    // (along y for a nearly vertical one), each step splatting value (alpha + 1) / 256 onto the
    // four pixels around it by their bilinear weights. A line of zero length splats its point.
    void DrawLine(double fromX, double fromY, double toX, double toY, uint8_t alpha);
    // An anti-aliased filled disc of radius r around (cx, cy), clipped: the rim pixels by their
    // coverage, the inner ones fully.
    void FillDisk(int32_t cx, int32_t cy, int32_t r, uint8_t alpha);

    // Writes a filled, anti-aliased rounded rectangle of value into the clip (bytes written, not
    // blended). The radius is limited to half the rectangle's width and height (integer halves).
    void FillRoundRect(const RRect& rect, int32_t radius, uint8_t value);

    // The mask painted in the colour: blue, green and red of the colour, alpha ((colour alpha
    // + 1) x byte) >> 8. The bitmap is cached and returned again while the colour is the same.
    RBitmap* GetColoredBitmap(RColor color);

    // Reads a "MASK" stream. A wrong magic, a size that is not positive or whose byte count
    // does not fit an int32, or fewer mask bytes than the size claims raise "Alphamask stream
    // content is invalid." and keep the earlier mask (nothing is allocated for a size the stream
    // cannot fill); a short header raises the stream read error. A stream that raises while the
    // bytes are read leaves the mask empty.
    void Load(RStream& stream);
    // Loads a stream held in memory (borrowed). A compressed block that does not inflate into a
    // mask is read again as an uncompressed one.
    void LoadFromMemory(const void* data, int32_t size, bool compressed);

    // Resampling (RBitmapSampling.cpp); modes 1 and 2 are both bilinear.
    void StretchCopy(RRect& rect, const RAlphaMask& source, const RRectF& sourceRect, uint8_t factor,
                     int32_t mode);
    void ResampleFrom(const RAlphaMask& source, int32_t newWidth, int32_t newHeight, int32_t mode);
    void Resize(int32_t newWidth, int32_t newHeight, int32_t mode);

    // The derived form of the bytes kept by its user, and the span list; both are released
    // whenever the bytes change.
    void SetDerivedBlock(void* block) { derived.reset(block); }
    void* GetDerivedBlock() const { return derived.get(); }
    void SetSpanList(std::unique_ptr<RBitmapSpanList> list) { spanList = std::move(list); }
    RBitmapSpanList* GetSpanList() const { return spanList.get(); }

private:
    struct FreeDeleter {
        void operator()(void* block) const;
    };

    std::unique_ptr<void, FreeDeleter> derived;
    std::unique_ptr<RBitmap> coloredBitmap;
    RColor colorKey;
    uint8_t* bytes = nullptr;
    std::unique_ptr<RBitmapSpanList> spanList;
};
