#pragma once

// Named images and lists of one picture in several sizes.
//
// An RImage knows its size at once but decodes its pixels on the first GetBitmap: from an
// embedded RIMG block, from an RIMG file, or as a colour-adjusted copy of another image. A
// picture whose container stacks frames (a strip) also gives single frames at the size they are
// drawn (GetFrame): an embedded strip whose container lists where each frame's data begins
// decodes only the frames asked for, and each frame is scaled once per drawn size. What an image
// decoded goes again with ReleasePixels and is decoded anew when next asked for. Image
// maps (RImageMap) own their images; the library globals' `images` is the global map, into which
// the product registers its embedded images. An RImageList holds one picture in several sizes,
// from which SelectImageForSize picks the one that fits the size a control is drawn at; the
// pictures of up to four sizes, the common case of a control's template, need no heap storage.
//
// Nothing here takes a lock: maps and lists are used on the GUI thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RInlineArray.h"
#include "core/RLibraryGlobals.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "core/RStringMap.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageAdjustSettings.h"

// Image name -> image, case-insensitive; the map owns its images (also the global map's type).
using RImageMap = RStringMap<RLibraryOwnedObject*>;

class RImage : public RLibraryOwnedObject
{
public:
    RImage() = default;
    RImage(const RImage&) = delete;
    RImage& operator=(const RImage&) = delete;
    ~RImage() override = default;

    // Creates an image over an embedded RIMG block (borrowed: it must outlive the image), reads
    // its header for the size and adds it to the map. A bad header raises the container's error
    // and adds nothing.
    static RImage* AddEmbedded(RImageMap& map, const RString& name, const void* data, int32_t size);
    // The image of the map under the name, or null.
    static RImage* Find(const RImageMap& map, const RString& name);

    // Prepares the image from a file: an RIMG file (or a name without extension, which gets
    // ".rimg") only has its header read; when it does not exist the ".png" beside it is loaded.
    // Other extensions load at once. The adjustment is applied after loading.
    void SetFile(const RString& fileName, const RImageAdjustSettings& adjustment);
    // Makes this image a colour-adjusted copy of source, decoded on the first GetBitmap.
    void SetCopyOf(RImage& source, const RImageAdjustSettings& adjustment);

    // The bitmap, loaded on the first call. A failed load raises "Error loading image from a
    // copy.", "Error loading image from a data storage." or "Error loading image {0}." once;
    // later calls return the bitmap as the failed load left it.
    RBitmap& GetBitmap();
    // The bitmap as it is (the header's size before loading), without loading.
    RBitmap& PeekBitmap() { return bitmap; }
    bool IsLoaded() const { return loaded; }
    void MarkLoaded() { loaded = true; }
    const RString& GetFileName() const { return fileName; }
    // The number of frames the picture stacks from top to bottom, as its RIMG header records them
    // (its frame height); 0 when the header records none or a height that does not divide the
    // picture's.
    int32_t GetFrameCount() const;

    // The height of one frame of a strip as the container gives it, or the picture's height for
    // a single picture.
    int32_t GetFrameHeight() const;
    // Whether the frames can be decoded one by one (an embedded strip with a frame table).
    bool HasFrameTable() const { return !frameStarts.empty(); }
    // Frame `index` (cut to the frames) at width x height pixels, kept for that size until
    // ReleasePixels. A frame the frame table lists is decoded alone (nothing else of the strip
    // is), any other is cut from the whole picture (GetBitmap). Null for a size or picture of no
    // pixels. Raises GetBitmap's errors, and "Error loading image from a data storage." for a
    // frame whose data does not decode.
    RBitmap* GetFrame(int32_t index, int32_t width, int32_t height);
    // Whether GetFrame(index, width, height) would decode a frame of the frame table now.
    bool NeedsFrameDecode(int32_t index, int32_t width, int32_t height) const;
    // GetFrame's decoding of a frame of the frame table, into out; reads only the image's
    // embedded data, so any thread may run it while the GUI thread leaves the image alone.
    void DecodeFrameAt(int32_t index, int32_t width, int32_t height, RBitmap& out) const;
    // Keeps a frame decoded by DecodeFrameAt as GetFrame(index, width, height).
    void KeepFrame(int32_t index, int32_t width, int32_t height, std::unique_ptr<RBitmap> frame);
    // Frees the decoded pixels and frames of an image that can decode them again (embedded, from
    // an RIMG file or a copy); a picture loaded from another file keeps its pixels.
    void ReleasePixels();
    // Bytes held in decoded pixels and frames.
    int64_t GetDecodedBytes() const;
    // Decodes the picture straight into out at half size (RBitmap::CreateHalfSize's filter),
    // without decoding it whole, when it is an embedded deflated picture without adjustment that
    // is not loaded; false (and nothing done) otherwise. Raises GetBitmap's error for data that
    // does not decode, leaving the image as a failed GetBitmap does.
    bool DecodeHalved(RBitmap& out);

private:
    // The frames at one drawn size, made when first drawn.
    struct RFrameSize {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<std::unique_ptr<RBitmap>> frames;
    };
    void ReadFrameTable();
    int32_t ClampFrame(int32_t index) const;
    // The slot of frame `index` at that size, made empty when missing.
    std::unique_ptr<RBitmap>& FrameSlot(int32_t index, int32_t width, int32_t height);
    // Decodes frame `index` of the frame table into frame, at half size (the box filter of
    // RBitmap::CreateHalfSize) when halved.
    void DecodeFrame(int32_t index, RBitmap& frame, bool halved) const;
    // Inflates `height` rows of the picture's width from the raw deflate data at `start` of the
    // embedded stream into out, halved as they come when halved.
    void InflateRows(uint32_t start, int32_t height, RBitmap& out, bool halved) const;

    bool loaded = false;
    int32_t frameHeight = 0;                // from the container's header, 0 when not a strip
    int32_t firstPartSize = 0;              // bytes of the container's zlib stream
    bool plainDeflate = false;              // an embedded type-0 picture whose stream fits
    std::vector<uint32_t> frameStarts;      // per frame: where its deflate data begins
    std::vector<RFrameSize> frameSizes;
    RImage* copySource = nullptr;
    RString fileName;
    const void* data = nullptr;
    int32_t dataSize = 0;
    RImageAdjustSettings adjustment;
    RBitmap bitmap;
};

// Decodes the frames a paint is about to draw (GetFrame's work) together, on the worker pool
// when it has workers, the GUI thread waiting for them all: a window's first paint draws many
// pictures, each of whose frames decodes alone. A frame that fails is left to GetFrame, which
// raises its error on the GUI thread. Used on the GUI thread; the images must stay as they are
// from Start until Finish returns.
class RImageFrameBatch {
public:
    RImageFrameBatch();
    ~RImageFrameBatch();
    // Adds frame `index` of image at width x height when GetFrame would decode it.
    void Add(RImage& image, int32_t index, int32_t width, int32_t height);
    // Takes out the frames of an image the caller is going to use between Start and Finish.
    void Drop(const RImage& image);
    // Queues the added frames on the worker pool when it has workers (the caller may do other
    // work meanwhile), then decodes what is left, waits and keeps each frame in its image.
    void Start();
    void Finish();
    int32_t GetCount() const { return static_cast<int32_t>(jobs.size()); }

private:
    struct RFrameJob;
    std::vector<std::unique_ptr<RFrameJob>> jobs;
    bool queued = false;
};

class RImageList
{
public:
    RImageList() = default;
    RImageList(const RImageList&) = delete;
    RImageList& operator=(const RImageList&) = delete;
    // Deletes the images the list made itself (half-size copies), then frees the list's heap
    // storage when it held more than four images.
    ~RImageList();

    // Puts the named image at the front: found in the local map, then the global map, else
    // loaded from the folder into the local map. An active adjustment puts an adjusted copy
    // (kept in the local map under name + '#' + key) in its place. False when the image is
    // missing or cannot be set up.
    bool Add(const RString& name, RImageMap* localMap, const RImageAdjustSettings& adjustment, const RString& folder);
    // Adds name, then name2, name3, ... (up to 63) until one is missing; the list ends with the
    // highest number first.
    void AddSeries(const RString& name, RImageMap* localMap, const RImageAdjustSettings& adjustment,
                   const RString& folder);
    // Inserts at the index cut to 0 .. count; an owned image is deleted with the list.
    void Insert(int32_t index, RImage* image, bool owned);

    int32_t GetCount() const { return images.GetCount(); }
    // Raises "Index out of range." for a bad index.
    RImage* GetImage(int32_t index) const { return images.At(index); }
    // Whether the images sit in the list's own room of four (true for an empty list too).
    bool IsInline() const { return images.GetCapacity() <= kInlineRoom; }

    static constexpr int32_t kInlineRoom = 4;

private:
    RInlineArray<RImage*, kInlineRoom> images;
    RPointerArray<RImage> owned;
};

// The image of the list for a control drawn at `size` pixels: the first image (front to back)
// at least 8 wide whose width + 2 reaches the size, else the last. With allowHalf a front image
// of even size that is still large enough at half size gives a half-size copy, made once and
// kept at the front. Null for an empty list.
RBitmap* SelectImageForSize(RImageList& list, int32_t size, bool allowHalf);
