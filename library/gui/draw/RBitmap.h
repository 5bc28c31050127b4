#pragma once

// RBitmap: the framework's pixel buffer. Every software-drawer operation writes into one, every
// image reader produces one, and the OpenGL drawer uploads them as textures.
//
// A 32-bit image is width x height RColor values (memory order blue, green, red, alpha; colour
// not premultiplied), row-major, top row first, rows packed. An indexed image is one block:
// 256 palette entries, then a pointer to the index bytes (one byte per pixel, row y at
// y x width), then, for an ordinary indexed bitmap, the index bytes themselves. A system bitmap
// keeps its pixels (or its index bytes) in the block of its RGdiBitmap, the stand-in for a
// DIB section that the window layer puts on the screen (RDeviceContext.h).
//
// Invariants: width and height are both positive or both 0; the pixels are null exactly when
// the size is 0 x 0 (the one exception: ReadImageContainerHeader stores a size without pixels,
// see SetHeaderSize); the clip lies inside the bitmap or is empty. Every operation that writes
// pixels sets the changed bit, which the texture cache reads to re-upload a texture; the shape
// families of the software drawer (Line<Mode> and its siblings) leave it to their caller.
//
// A bitmap is used by one thread at a time (the GUI thread, or a worker loading an image).

#include <cstdint>
#include <memory>

#include "core/RColor.h"
#include "core/RLibraryGlobals.h"
#include "gui/draw/RPolygonEdge.h"
#include "gui/draw/RRect.h"

class RStream;
class RResource;
struct RIndexedBlockHead;
class RGdiBitmap;
struct RImageAdjustSettings;
enum class DrawingMode : int32_t;
class RAlphaMask;
class RFont;
class RString;

// A source rectangle of the samplers, in pixel units: (0, 0) is the centre of the top-left
// pixel, so (0, 0, width - 1, height - 1) is a whole image.
struct RRectF
{
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// The common base of RBitmap and RAlphaMask: size, clip, flags, density, the eight tagged
// attachment slots and the OpenGL texture record.
class RBitmapBase
{
public:
    // The largest pixel count of a bitmap: its 32-bit pixels fit 2^31 - 1 bytes.
    static constexpr int64_t kMaxPixelCount = INT32_MAX / 4;

    static constexpr uint8_t kFlagChanged = 0x01;
    // Drawn enlarged in both directions, the texture is sampled with the nearest filter.
    static constexpr uint8_t kFlagSharpEnlargement = 0x02;
    // The logical size follows the GUI scale factor.
    static constexpr uint8_t kFlagScalable = 0x04;
    static constexpr int32_t kAttachmentSlots = 8;

    RBitmapBase();
    RBitmapBase(const RBitmapBase&) = delete;
    RBitmapBase& operator=(const RBitmapBase&) = delete;
    // Empties the attachment slots (destroying the objects they own) and the texture record.
    virtual ~RBitmapBase();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }

    // Cuts a blit of source pixels from sourcePoint into rect to this image's clip and to the
    // source, moving the source point with the rectangle's left and top edges: afterwards the
    // pixel (x, y) takes the source pixel (sourcePoint.x + x - rect.left, sourcePoint.y + y -
    // rect.top). A negative source point shrinks the rectangle from the left or top. True when
    // nothing is left to copy.
    bool ClipBlitRect(RRect& rect, const RBitmapBase& source, RPoint& sourcePoint) const;
    // Cuts rect to the clip; true when nothing is left.
    bool ClipRect(RRect& rect) const;
    const RRect& GetClip() const { return clip; }

    uint8_t GetFlags() const { return flags; }
    void SetFlags(uint8_t value) { flags = value; }
    bool IsChanged() const { return (flags & kFlagChanged) != 0; }
    void SetChanged() { flags |= kFlagChanged; }
    void ClearChanged() { flags &= static_cast<uint8_t>(~kFlagChanged); }
    uint8_t GetDensity() const { return density; }
    void SetDensity(uint8_t value) { density = value; }

    // The object kept under a four-character tag, or null. An owned object is destroyed with
    // the image (or when its slot is set again). Raises "Index out of range." when all eight
    // slots are taken by other tags.
    void SetAttachment(int32_t key, RLibraryOwnedObject* object, bool owned);
    RLibraryOwnedObject* GetAttachment(int32_t key) const;

    // The texture record of the OpenGL drawer; owned, destroyed with the image.
    RLibraryOwnedObject* GetTextureRecord() const { return texture.get(); }
    void SetTextureRecord(std::unique_ptr<RLibraryOwnedObject> record) { texture = std::move(record); }

protected:
    struct AttachmentSlot
    {
        int32_t key = -1;
        int32_t kind = 0;  // 2: the slot owns its object
        RLibraryOwnedObject* object = nullptr;
    };

    void SetEmptySize()
    {
        width = 0;
        height = 0;
        clip = RRect{0, 0, -1, -1};
    }
    void SetWholeClip() { clip = RRect{0, 0, width - 1, height - 1}; }

    int32_t width = 0;
    int32_t height = 0;
    RRect clip;
    uint8_t flags = kFlagChanged | kFlagScalable;
    uint8_t density = 1;
    AttachmentSlot slots[kAttachmentSlots];
    std::unique_ptr<RLibraryOwnedObject> texture;
};

class RBitmap : public RBitmapBase
{
public:
    // Interpolation modes of the stretch and resample operations.
    static constexpr int32_t kNearest = 0;
    static constexpr int32_t kBilinear = 1;
    static constexpr int32_t kBicubic = 2;

    RBitmap();
    // A new opaque white 32-bit image (Create).
    RBitmap(int32_t width, int32_t height);
    // A copy of other's size, kind and pixels (CopyFrom): never a system bitmap.
    RBitmap(const RBitmap& other);
    RBitmap& operator=(const RBitmap&) = delete;
    ~RBitmap() override;

    // ---- Life cycle

    // Copies size, kind and pixels into this bitmap, which must hold no pixels (callers Free
    // first). GDI copies and the texture record are not copied. An indexed source is read
    // through its index pointer, so an indexed system bitmap copies into an ordinary one.
    virtual void CopyFrom(const RBitmap& source);
    // Attaches a GDI copy of the pixels (RDeviceContext.cpp). Nothing for a system bitmap,
    // whose pixels are already in its GDI bitmap.
    virtual void CreateSystemCopy();
    // Attaches a premultiplied 32-bit copy for GDI; an indexed bitmap is converted to 32 bits
    // first. Raises "Could not create system bitmap with alpha." when no block can be made.
    virtual void CreateSystemBitmapWithAlpha();
    virtual void FreeSystemBitmapWithAlpha();

    // A 32-bit image of that size, every byte 0xFF. At the current size (not indexed) the
    // pixels stay and only the changed bit is set. A width or height <= 0 leaves it empty.
    // A size of more than 2^31 - 1 bytes of pixels raises std::bad_alloc (the bitmap is then
    // empty); the image readers refuse such sizes with their own errors first.
    void Create(int32_t width, int32_t height);
    // An indexed image of that size; palette and indices are not initialised.
    void CreateIndexed(int32_t width, int32_t height);
    // Releases the alpha copy, the GDI bitmap, the texture record and the own block. Flags,
    // density and attachments stay.
    void Free();
    // The empty state without releasing anything (for raw, just-made objects only).
    void Reset();
    void Assign(const RBitmap& source)
    {
        Free();
        CopyFrom(source);
    }
    // Frees this bitmap and takes over the other's pixels, kind and GDI objects; other is left
    // empty. The clip becomes whole and the changed bit is set.
    void TakeOver(RBitmap& other);
    // Clip = the rectangle cut to the bitmap (may be empty). A GDI bitmap's own rectangle takes
    // it exactly as given.
    void SetClipRect(const RRect& rect);
    // Indexed to 32-bit (each pixel its full palette entry); nothing for a 32-bit bitmap.
    void ConvertToRGBA();
    // Stores a size without pixels: the image container's header reader does this for images
    // that decode later. The owner sets the size back to 0 x 0 before it loads the pixels.
    void SetHeaderSize(int32_t newWidth, int32_t newHeight)
    {
        width = newWidth;
        height = newHeight;
    }

    // ---- Pixel access

    bool IsIndexed() const { return indexed; }
    // True when the pixels (or index bytes) live in the GDI bitmap's block.
    bool IsSystemBitmap() const;
    // 32-bit pixels; null for an empty or indexed bitmap.
    RColor* GetPixels() const { return indexed ? nullptr : static_cast<RColor*>(pixels); }
    RColor* GetRow(int32_t y) const { return GetPixels() + static_cast<int64_t>(y) * width; }
    RColor& PixelAt(int32_t x, int32_t y) const { return GetRow(y)[x]; }
    // Indexed images: the 256 palette entries and the index bytes.
    RColor* GetPalette() const;
    uint8_t* GetIndices() const;
    RGdiBitmap* GetGdiBitmap() const { return gdiBitmap.get(); }
    RGdiBitmap* GetAlphaBitmap() const { return alphaBitmap.get(); }

    // ---- Pixel operations (RBitmapPixels.cpp)

    // 32-bit: every pixel; indexed: every palette entry.
    void Fill(RColor value);
    // Fills the rectangle cut to the clip (written back).
    void FillRect(RRect& rect, const RColor* color);
    // Overwrites the outline pixels of the inclusive rectangle inside the clip with the colour,
    // without blending.
    void DrawRectangle(const RRect& rect, RColor color);
    // Copies pixels unchanged from source (sourcePoint) to rect (clipped, written back).
    void CopyRect(RRect& rect, const RBitmap& source, RPoint sourcePoint);
    void SetAlpha(uint8_t alpha);
    void Invert();
    void FlipVertical();
    // Clockwise by 90 degrees; an indexed bitmap becomes 32-bit.
    void Rotate90();
    // Gives pixels of alpha 0 the colour of their neighbours, so filtering does not pull in
    // black. Nothing for indexed bitmaps; the changed bit is not set.
    void FillTransparentColors();
    void BlendVerticalLine(int32_t x, int32_t y1, int32_t y2, const RColor* color);
    // The column kernels of the rectangle outline (RBlendKernels.cpp): column x from min(y1, y2)
    // to max(y1, y2), cut to the clip, each pixel as BlendPixel<Mode> paints it at coverage 255.
    // Modes Modulate, Invert, Average, Min, Max, Difference, DecContrast, LightenByContrast and
    // DarkenByContrast. Nothing on an indexed bitmap.
    template <DrawingMode Mode>
    void BlendColumn(int32_t x, int32_t y1, int32_t y2, const RColor* color);
    // The row form of DecContrast: row y from min(x1, x2) to max(x1, x2), cut to the clip.
    void BlendRowDecContrast(int32_t x1, int32_t y, int32_t x2, const RColor* color);

    // ---- Shapes of the software drawer (RBitmapShapes.cpp)
    //
    // One member per drawing mode 1 .. 26 (LineAlphaBlend is Line<DrawingMode::AlphaBlend>, and so
    // on). All members of a family touch the same pixels in the same order with the same
    // coverages; each touched pixel changes as BlendPixel<Mode> changes it, Copy included (the
    // colour with alpha ((A + 1) * coverage) >> 8, written even at coverage 0). Every member clips
    // to the clip rectangle, touches nothing outside it and leaves the changed bit alone.

    // Anti-aliased one-pixel line between integer points: a midpoint walk along the major axis
    // (y for a diagonal) splits 255 between the pixel drawn and its neighbour across the line;
    // both ends get 255. Both orders of the ends draw the same.
    template <DrawingMode Mode>
    void Line(RPoint from, RPoint to, const RColor& colour);
    // Anti-aliased line between sub-pixel points: samples one pixel length apart from the left
    // end (the upper end of a line within 0.06 degrees of vertical), each spread over its 2 x 2
    // pixels with bilinear weights. Clips the points in place: callers pass copies. A line with a
    // coordinate that is not finite draws nothing.
    template <DrawingMode Mode>
    void LineF(RPointF& from, RPointF& to, const RColor& colour);
    // The additive member of that family under its own name, for callers that draw glows and
    // traces without naming a mode: each colour byte becomes
    // min(255, d + (((s + 1) * a) >> 8)), a the colour alpha scaled by the coverage; the pixel's
    // alpha byte is kept.
    void AddLineAntialiased(RPointF& from, RPointF& to, const RColor& colour);
    // The one-pixel outline of a rectangle in order (left <= right, top <= bottom): top row,
    // bottom row, then the columns strictly between them, at full coverage. A one-pixel-high
    // rectangle gets its row twice.
    template <DrawingMode Mode>
    void Rectangle(const RRect& rect, const RColor& colour);
    // Every pixel of the rectangle (in order) at full coverage, row by row; rect is clipped in
    // place. The drawer fills Copy and opaque AlphaBlend with FillRect instead.
    template <DrawingMode Mode>
    void FillRectangle(RRect& rect, const RColor& colour);

    // Filled rectangle with anti-aliased quarter-circle corners; the radius is limited to half
    // the smaller side (rounded down), and 0 or less fills the plain rectangle. The bands are
    // clipped as spans, the corner rows per pixel; every pixel of the shape is visited once.
    template <DrawingMode Mode>
    void FillRoundRectangle(const RRect& rect, int32_t radius, const RColor& colour);
    // One-pixel outline of a rectangle in order with anti-aliased quarter-circle corners: the
    // radius is limited as for the fill; the edges at full coverage run between the tangent
    // points, each arc step shares 255 between the pixel outside and the one inside the exact
    // circle (the walk of Circle, so a square of side 2a + 1 with radius a draws exactly the
    // circle of radius a). A limited radius of 0 or less draws the plain border. Every pixel once.
    template <DrawingMode Mode>
    void RoundRectangle(const RRect& rect, int32_t radius, const RColor& colour);
    // Anti-aliased ring of radius r: the four axis points at full coverage, then per column of
    // the first octant the outer and inner pixel around the exact circle share 255 between them,
    // mirrored into all eight octants. Radius r >= 1 visits each ring pixel once (radius 0 gives
    // the centre the full-coverage operation four times); a negative radius draws nothing.
    // Clipped per pixel.
    template <DrawingMode Mode>
    void Circle(const RPoint& centre, int32_t radius, const RColor& colour);
    // Filled anti-aliased circle centred on the centre pixel: each row's span is the
    // half-width at |dy| - 0.5 rounded half up; pixels get coverage 255 within radius r of the
    // centre, falling to 0 at r + 1. Edge rows (the first drawn row above the centre row, and
    // the last drawn row) compute every pixel's coverage, middle rows only their two ends, so a
    // clip edge shows no seam. Every pixel once, rows top to bottom; radius 0 or less draws
    // nothing.
    template <DrawingMode Mode>
    void FillCircle(const RPoint& centre, int32_t radius, const RColor& colour);

    // Fills the inside of one closed outline (non-zero winding) at full coverage: integer
    // coordinates are pixel centres, and a pixel whose centre lies inside or on the boundary is
    // painted, each pixel once. A span narrower than a pixel still paints its first pixel. Sorts
    // the edges in place (by top row, then x); the walk starts at the clip's top row, and its
    // one allocation is the active list, sized once to the edge count.
    template <DrawingMode Mode>
    void FillSpans(RPolygonEdgeArray& edges, const RColor& colour);

    // ---- Blits and text of the software drawer (RBitmapBlits.cpp)
    //
    // Families over the mode like the shapes: the source pixel (or the colour through a mask's
    // byte) is laid onto each destination pixel exactly as BlendSourcePixel<Mode> (BlendPixel<Mode>
    // for the mask) lays it, with the opacity in modulation's alpha byte. dest is the caller's
    // copy and is clipped in place. A source without 32-bit pixels (empty or indexed) or a mask
    // without bytes draws nothing; nothing outside the source or mask is ever read. The changed
    // bit is left alone, except by BitBlt<Copy>.

    // The tile (part, cut to the source bitmap) repeated both ways, anchored on (originX,
    // originY): destination pixel (x, y) takes the tile pixel ((x - originX) mod tile width,
    // (y - originY) mod tile height), so clipping never shifts the pattern. Copy stores the
    // source's colour with alpha ((source alpha + 1) x opacity) >> 8.
    template <DrawingMode Mode>
    void PatBlt(RRect& dest, const RBitmap& source, RRect part, const RColor& modulation, int32_t originX,
                int32_t originY);
    // Destination pixel (x, y) takes source pixel (sourcePoint.x + x - dest.left, sourcePoint.y +
    // y - dest.top); dest is cut by ClipBlitRect. BitBlt<Copy> is CopyRect: all four bytes
    // verbatim, the opacity unused, the changed bit set when anything was copied.
    template <DrawingMode Mode>
    void BitBlt(RRect& dest, const RBitmap& source, RPoint sourcePoint, const RColor& modulation);
    // The colour through the mask: destination pixel (x, y) takes the coverage of mask pixel
    // (origin.x + x - dest.left, origin.y + y - dest.top), cut by ClipBlitRect. Copy writes every
    // pixel of the cut rectangle, coverage 0 included.
    template <DrawingMode Mode>
    void AlphaMask(RRect& dest, const RAlphaMask& mask, RPoint origin, const RColor& colour);
    // Lays the text out in box with the RTextLayout flags and draws each glyph's mask with
    // AlphaMask<Mode> at mask origin (0, 0), glyph after glyph in reading order. The box places
    // and wraps the text but does not clip it; only the clip rectangle does. Nothing for a font
    // without a face.
    template <DrawingMode Mode>
    void AlignedTextOut(const RRect& box, const RString& text, RFont& font, uint8_t flags,
                        const RColor& colour);

    // Intersects rect with the clip rectangle in place; true when nothing is left.
    bool ClipRect(RRect& rect) const
    {
        rect = rect.Intersected(clip);
        return rect.IsEmpty();
    }
    // The current points of the drawer's LineTo and LineToF strips; both start at (0, 0).
    RPoint& LinePoint() { return linePoint; }
    RPointF& LinePointF() { return linePointF; }

    // ---- Sampling and resampling (RBitmapSampling.cpp)

    // Bilinear with 8-bit weights; positions inside [0, w - 1] x [0, h - 1].
    RColor SampleBilinear(float x, float y) const;
    // Bicubic (Catmull-Rom), edge pixels repeated.
    RColor SampleBilinearWrapped(float x, float y) const;
    // The Copy members of the stretched and rotated blit families, with the opacity in the
    // colour's alpha byte (StretchBltLoop<DrawingMode::Copy>, RotatedBltLoop<DrawingMode::Copy>).
    // The changed bit is not set.
    void StretchCopy(RRect& rect, const RBitmap& source, const RRectF& sourceRect, const RColor* color,
                     int32_t mode);
    // This bitmap becomes source at half size (2 x 2 box filter, alpha weighted).
    void CreateHalfSize(const RBitmap& source);
    // One output row of that filter: outWidth pixels from the pixel pairs of two source rows.
    static void HalveRowPair(const RColor* upper, const RColor* lower, RColor* out, int32_t outWidth);
    // This bitmap becomes source at the size: a copy when source already has it, the box
    // filter at exactly half, else a stretch (enlarging never uses nearest).
    void ResampleFrom(const RBitmap& source, int32_t newWidth, int32_t newHeight, int32_t mode);
    // Resamples in place; nothing at the current size or at 0 x 0.
    void Resize(int32_t newWidth, int32_t newHeight, int32_t mode);
    void RotatedBltCopy(RRect& rect, const RBitmap& source, const RRectF& sourceRect, float angle,
                        const RColor* color);

    // ---- Stretched, strip, rotated and arc blits (RBitmapBlitLoops.cpp)
    //
    // One member per drawing mode 1 .. 26 in each family. Source positions are in source pixel
    // units with pixel centres at whole numbers: the destination's edge pixels sample the source
    // rectangle's edges. The geometry is single-precision, each operation rounded in a fixed
    // order (the file is built without fused multiply-adds), and every position is worked out
    // afresh from the integer offset. Each written pixel becomes BlendStep<Mode> of the sample at
    // the effective alpha ((sample alpha + 1) * opacity) >> 8, the opacity being modulation's
    // alpha byte. rect is the caller's copy, narrowed in place. Nothing outside the clip or
    // outside the source bitmap is ever touched; an indexed or empty source, or an indexed
    // target, draws nothing. The changed bit is left to the caller.

    // Scales the source rectangle onto rect. Columns that map before source column 0 are
    // dropped, columns past the last column are cut where the step reaches it and otherwise
    // sample the last column. Sampling: kNearest (ties to even), kBilinear or kBicubic; nearest
    // whenever the source is one pixel wide or high. Reversed rectangles draw nothing.
    template <DrawingMode Mode>
    void StretchBltLoop(RRect& rect, const RBitmap& source, float srcLeft, float srcTop, float srcRight,
                        float srcBottom, const RColor& modulation, int32_t sampling);
    // Scales source columns srcLeft .. srcRight across rect and repeats the source rows
    // srcTop .. srcBottom (cut to the bitmap) downwards from rect's unclipped top. Bilinear along
    // x, nearest when the source is one pixel wide or high.
    template <DrawingMode Mode>
    void StretchBltHLoop(RRect& rect, const RBitmap& source, float srcLeft, int32_t srcTop, float srcRight,
                         int32_t srcBottom, const RColor& modulation);
    // The same with the axes exchanged: rows scaled, columns repeated from rect's unclipped left.
    template <DrawingMode Mode>
    void StretchBltVLoop(RRect& rect, const RBitmap& source, int32_t srcLeft, float srcTop, int32_t srcRight,
                         float srcBottom, const RColor& modulation);
    // The source rectangle scaled onto rect and turned about the centre by angle (radians; a
    // positive angle turns the picture anticlockwise on the screen). Pixels whose source position
    // leaves the source rectangle keep their value; a rect one pixel wide or high draws nothing.
    // Bilinear, positions kept inside the bitmap.
    template <DrawingMode Mode>
    void RotatedBltLoop(RRect& rect, const RBitmap& source, float srcLeft, float srcTop, float srcRight,
                        float srcBottom, float angle, const RColor& modulation);
    // The stretch of StretchBltLoop with truncating (nearest-below) sampling, drawn only where the
    // direction from the unclipped rect's centre lies between the two angles (either order).
    // Directions count clockwise from straight down, which is 2 pi; the centre pixel is 3 pi / 2.
    template <DrawingMode Mode>
    void StretchBltArcLoop(RRect& rect, const RBitmap& source, float srcLeft, float srcTop, float srcRight,
                           float srcBottom, double angle1, double angle2, const RColor& modulation);

    // ---- Colour adjustment (RBitmapColors.cpp). Alpha never changes.

    void AdjustColors(const RImageAdjustSettings& settings);
    void AdjustContrastBrightness(double contrast, double brightness);
    void AdjustHSV(double hue, double saturation, double value);
    void ScaleSaturation(int32_t offset, float factor);
    void InvertBrightness();

    // ---- System bitmaps (RDeviceContext.cpp)

    // A 32-bit bitmap whose pixels are the GDI bitmap's (zero) block. At the current size (not
    // indexed) nothing happens. Raises "Could not create system bitmap with direct access.".
    void CreateSystemBitmap(int32_t width, int32_t height);
    // An indexed bitmap whose index bytes are the GDI bitmap's block, with the palette.
    void CreateIndexedSystemBitmap(int32_t width, int32_t height, const RColor* palette);

    // ---- Image files

    // PNG (RBitmapPNG.cpp): 32-bit images as 8-bit RGBA, indexed as 8-bit palette images.
    void SavePNG(RStream& stream) const;
    void LoadPNG(RStream& stream);
    // JPEG (RBitmapJPEG.cpp): an opaque 32-bit image at the JPEG's size.
    void LoadJPEG(RStream& stream);
    // TGA (RBitmapTGA.cpp).
    void LoadTGA(RStream& stream);
    void LoadTGAResource(RResource& resource);
    // By extension, with TGA as the last resort (RImageFiles.cpp). Raises "Could not load
    // image \"{0}\"." when no reader succeeds.
    void LoadImageFile(const RString& fileName);
    void LoadPNGFile(const RString& fileName);
    void SavePNGFile(const RString& fileName) const;
    // Film-strip delta decoders of the style images (RImageContainer.cpp).
    void DecodeFrameDeltas(int32_t frameHeight);
    void ReadFrameDeltaAlpha(int32_t frameHeight, RStream& stream);

private:
    void* AllocateBlock(int64_t bytes);
    // The shared start of the indexed creators: false when nothing more is to be done (same
    // size, already indexed; or an empty size). Frees the bitmap otherwise.
    bool BeginIndexed(int32_t newWidth, int32_t newHeight);
    // Takes a new own block (32-bit pixels, or an indexed head) of that size: whole clip, changed.
    void AdoptBlock(void* block, bool isIndexed, int32_t newWidth, int32_t newHeight);

    bool indexed = false;
    // Own block, or the GDI bitmap's block (32-bit system bitmap).
    void* pixels = nullptr;
    std::unique_ptr<RGdiBitmap> gdiBitmap;
    std::unique_ptr<RGdiBitmap> alphaBitmap;
    bool ownsPixels = true;
    RPoint linePoint;
    RPointF linePointF;
};

// The head of an indexed image's block: the palette and the pointer to the index bytes.
struct RIndexedBlockHead
{
    RColor palette[256];
    uint8_t* indices;
};
static_assert(sizeof(RIndexedBlockHead) == 1032);
