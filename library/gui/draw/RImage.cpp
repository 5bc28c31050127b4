/*
 * Loads images late and keeps them at the sizes they are drawn in. An image takes its pixels from
 * embedded bytes, a file or another image; for embedded bytes, container files and copies, the
 * size is known first and GetBitmap decodes on demand. Strips of frames can be decoded frame by
 * frame into a cache per size, either directly by GetFrame or ahead of time by RImageFrameBatch,
 * which spreads the work over the thread pool. RImageList collects the size variants of one
 * picture, and SelectImageForSize picks among them or makes a half-size one.
 */
#include "gui/draw/RImage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "core/RThreadPool.h"
#include "gui/draw/RImageContainer.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"

namespace {

bool IsRimgExtension(const RString& extension)
{
    return CompareFolded(extension, RTextRef("rimg")) == 0;
}

// Puts the number together byte by byte, so neither the alignment of the address nor the byte
// order of the machine matters: the bytes 10 01 00 00 (hex) give 0x110, or 272.
uint32_t ReadLittleUInt32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

[[noreturn]] void ThrowDataError()
{
    throw RException("Error loading image from a data storage.", kExceptionGeneral);
}

}  // namespace

// Keeps the pointer to the bytes and decodes from them later, so they must outlive the image. If
// reading the header throws, the image is freed and the map is unchanged.
RImage* RImage::AddEmbedded(RImageMap& map, const RString& name, const void* data, int32_t size)
{
    auto image = std::make_unique<RImage>();
    image->data = data;
    image->dataSize = size;
    RMemoryStream stream;
    stream.AttachData(data, size);
    image->frameHeight = ReadImageContainerHeader(image->bitmap, stream);
    // Must follow the header: the frame table is checked against the width, height and frame
    // height read there.
    image->ReadFrameTable();
    RImage* added = image.get();
    map.Set(name, image.release());
    return added;
}

// Returns 0 when the frame height doesn't divide the picture evenly. A height of 640 with frames
// of 64 gives 10 frames, a height of 650 gives 0. Callers treat 0 like a single frame.
int32_t RImage::GetFrameCount() const
{
    const int32_t height = bitmap.GetHeight();
    if (frameHeight < 1 || frameHeight > height || height % frameHeight != 0)
        return 0;
    return height / frameHeight;
}

RImage* RImage::Find(const RImageMap& map, const RString& name)
{
    // An entry of another class gives null, just as a missing name does.
    return dynamic_cast<RImage*>(map.Find(name));
}

void RImage::SetFile(const RString& name, const RImageAdjustSettings& newAdjustment)
{
    const RString extension = RFile::GetFileExtension(name);
    // Other formats are loaded and adjusted at once. Marking the image as loaded makes GetBitmap
    // return these pixels without looking for a source.
    if (!extension.IsEmpty() && !IsRimgExtension(extension))
    {
        bitmap.LoadImageFile(name);
        bitmap.AdjustColors(newAdjustment);
        loaded = true;
        return;
    }
    loaded = false;
    adjustment = newAdjustment;
    // A name without an extension is tried as a container first and as a png after that: "knob"
    // becomes "knob.rimg", then "knob.png". For a container only the header is read here, and the
    // adjustment is stored for GetBitmap to apply.
    fileName = extension.IsEmpty() ? RFile::ChangeExtension(name, RString("rimg")) : name;
    if (RFile::FileExists(fileName))
    {
        RFileStream file(fileName, RFileStream::kOpenRead);
        frameHeight = ReadImageContainerHeader(bitmap, file);
        return;
    }
    bitmap.LoadImageFile(RFile::ChangeExtension(fileName, RString("png")));
    bitmap.AdjustColors(adjustment);
    loaded = true;
}

// Keeps a pointer to the source, which must therefore live until the copy has been decoded. Size
// and frame height are taken over now, so the copy can be measured without decoding either image.
void RImage::SetCopyOf(RImage& source, const RImageAdjustSettings& newAdjustment)
{
    copySource = &source;
    frameHeight = source.frameHeight;
    adjustment = newAdjustment;
    loaded = false;
    bitmap.Free();
    bitmap.SetHeaderSize(source.bitmap.GetWidth(), source.bitmap.GetHeight());
}

RBitmap& RImage::GetBitmap()
{
    if (loaded)
        return bitmap;
    // Set before the work starts, so a failed decode isn't repeated: the first call throws, and
    // later calls return the bitmap as the failure left it.
    loaded = true;
    bitmap.SetHeaderSize(0, 0);
    try
    {
        if (copySource)
        {
            // Decodes the source too if it has not been yet. Its own adjustment is already in
            // these pixels, so the copy's adjustment below comes on top of it.
            RBitmap& source = copySource->GetBitmap();
            bitmap.Free();
            bitmap.CopyFrom(source);
        }
        else if (data)
        {
            RMemoryStream stream;
            stream.AttachData(data, dataSize);
            LoadImageContainer(bitmap, stream);
        }
        else
        {
            RFileStream file(fileName, RFileStream::kOpenRead);
            LoadImageContainer(bitmap, file);
        }
        bitmap.AdjustColors(adjustment);
    }
    catch (const RException&)
    {
        // Whatever the decoder reported is replaced by a message that says where the pixels should
        // have come from.
        if (copySource)
            throw RException("Error loading image from a copy.", kExceptionGeneral);
        if (data)
            throw RException("Error loading image from a data storage.", kExceptionGeneral);
        RFormatter formatter(RString("Error loading image {0}."));
        formatter.AddString(fileName);
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
    return bitmap;
}

// ---- Frames

void RImage::ReadFrameTable()
{
    // The header was checked by the container's reader: frame height at 12, type at 16, size of
    // the zlib stream at 20. A type-0 strip may be followed by "RFRM", the frame count and per
    // frame the offset of its deflate data in the stream (each frame begins after a full flush);
    // a table that does not fit the picture is not used (the whole picture decodes instead).
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || dataSize < kImageContainerHeaderBytes)
        return;
    const int32_t type = int32_t(ReadLittleUInt32(bytes + 16));
    firstPartSize = int32_t(ReadLittleUInt32(bytes + 20));
    // Tells DecodeHalved that the whole stream can be inflated directly. It is set before the
    // frame checks because it also holds for pictures without frames.
    plainDeflate = type == 0 && firstPartSize > 2 && firstPartSize <= dataSize - kImageContainerHeaderBytes &&
                   int64_t(bitmap.GetWidth()) * bitmap.GetHeight() <= RBitmap::kMaxPixelCount;
    const int32_t count = GetFrameCount();
    if (type != 0 || count < 2 || firstPartSize < 2 || firstPartSize > dataSize - kImageContainerHeaderBytes)
        return;
    const int64_t table = int64_t(kImageContainerHeaderBytes) + firstPartSize;
    // The size is tested before the bytes are read. Ten frames need 48 bytes after the stream: the
    // four letters, a count of four bytes and ten offsets of four. The sum is 64-bit, so a large
    // count can't wrap around.
    if (table + 8 + 4 * int64_t(count) > dataSize || std::memcmp(bytes + table, "RFRM", 4) != 0 ||
        ReadLittleUInt32(bytes + table + 4) != uint32_t(count))
        return;
    std::vector<uint32_t> starts(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        starts[size_t(i)] = ReadLittleUInt32(bytes + table + 8 + 4 * i);
        // After the two bytes of the stream's header, ascending, inside the stream.
        if (starts[size_t(i)] < 2 || starts[size_t(i)] >= uint32_t(firstPartSize) ||
            (i > 0 && starts[size_t(i)] <= starts[size_t(i - 1)]))
            return;
    }
    // Stored only after each offset has passed, so the member is either empty or has one entry per
    // frame. Other methods take a non-empty list as permission to decode single frames.
    frameStarts = std::move(starts);
}

int32_t RImage::GetFrameHeight() const
{
    return GetFrameCount() > 1 ? frameHeight : bitmap.GetHeight();
}

// The index isn't checked: callers must have a frame table and pass an index inside it.
void RImage::DecodeFrame(int32_t index, RBitmap& frame, bool halved) const
{
    InflateRows(frameStarts[size_t(index)], GetFrameHeight(), frame, halved);
}

// Inflates rows from an offset in the stream into a new bitmap, at full size or halved. It changes
// nothing in the image, so several threads can decode frames of one image at the same time.
void RImage::InflateRows(uint32_t start, int32_t height, RBitmap& out, bool halved) const
{
    const int32_t width = bitmap.GetWidth();
    out.Create(halved ? width / 2 : width, halved ? height / 2 : height);
    if (out.IsEmpty())
        return;
    const auto* stream = static_cast<const uint8_t*>(data) + kImageContainerHeaderBytes;
    z_stream inflater{};
    // A negative window size means raw deflate data. The start lies past the zlib header, and
    // after a full flush the data refers to nothing before that point, so a frame can be inflated
    // without those ahead of it.
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        ThrowDataError();
    inflater.next_in = const_cast<Bytef*>(stream + start);
    // The input runs to the end of the stream, not of the frame; decoding stops when the requested
    // output is full.
    inflater.avail_in = uInt(uint32_t(firstPartSize) - start);
    int result = Z_OK;
    const auto inflateInto = [&](void* to, int64_t bytes) {
        inflater.next_out = static_cast<Bytef*>(to);
        inflater.avail_out = uInt(bytes);
        while (result == Z_OK && inflater.avail_out > 0)
            result = inflate(&inflater, Z_SYNC_FLUSH);
        // The end of the stream is accepted if it comes just as the buffer fills, as it may with
        // the last frame. The result carries over between calls, so after an error or an early end
        // later calls fail too.
        return inflater.avail_out == 0 && (result == Z_OK || result == Z_STREAM_END);
    };
    bool whole = true;
    if (!halved) {
        whole = inflateInto(out.GetPixels(), int64_t(width) * height * 4);
    } else {
        // Two rows at a time, halved as they come: the full-size picture is never held, so a
        // picture drawn at half its size costs neither that memory nor its first touch.
        std::vector<RColor> rows(size_t(width) * 2);
        // With a height of 5, rows 0 and 1 make output row 0, rows 2 and 3 make row 1, and row 4
        // is read below without being used.
        for (int32_t y = 0; y + 1 < height && whole; y += 2) {
            whole = inflateInto(rows.data(), int64_t(width) * 8);
            RBitmap::HalveRowPair(rows.data(), rows.data() + width, out.GetRow(y / 2), width / 2);
        }
        // An odd last row is not drawn but must be there.
        if (whole && height % 2 != 0)
            whole = inflateInto(rows.data(), int64_t(width) * 4);
    }
    // Comes before the check so that the inflater's memory is freed when the data turns out to be
    // short.
    inflateEnd(&inflater);
    if (!whole)
        ThrowDataError();
    // The pixels were written straight into the buffer, so the bitmap has to be told about the
    // change.
    out.SetChanged();
}

// False means nothing was decoded and the caller must halve the result of GetBitmap. After success
// this image still counts as not loaded and holds just its size.
bool RImage::DecodeHalved(RBitmap& out)
{
    // Only an embedded deflated picture that is used as it stands can skip its full size.
    if (loaded || !plainDeflate || copySource || adjustment.IsActive())
        return false;
    try {
        // The deflate data begins after the two bytes of the stream's header.
        InflateRows(2, bitmap.GetHeight(), out, true);
    } catch (const RException&) {
        // As a failed GetBitmap leaves it: loaded, with no pixels.
        loaded = true;
        bitmap.SetHeaderSize(0, 0);
        throw;
    }
    return true;
}

int32_t RImage::ClampFrame(int32_t index) const
{
    // With ten frames, 12 becomes 9 and -1 becomes 0. A picture without frames has index 0 alone.
    return std::clamp(index, 0, std::max(GetFrameCount(), 1) - 1);
}

// Finds the cache place for a frame at a size, adding the size if it is new. All places of a size
// are made together and empty, so the clamped index fits. ReleasePixels clears the cache and with
// it ends such references.
std::unique_ptr<RBitmap>& RImage::FrameSlot(int32_t index, int32_t width, int32_t height)
{
    auto size = std::find_if(frameSizes.begin(), frameSizes.end(),
                             [&](const RFrameSize& s) { return s.width == width && s.height == height; });
    if (size == frameSizes.end()) {
        frameSizes.push_back(RFrameSize{width, height, {}});
        size = std::prev(frameSizes.end());
        size->frames.resize(size_t(std::max(GetFrameCount(), 1)));
    }
    return size->frames[size_t(ClampFrame(index))];
}

// Once the whole picture is loaded, GetFrame cuts from it, so there is nothing left to decode
// ahead.
bool RImage::NeedsFrameDecode(int32_t index, int32_t width, int32_t height) const
{
    if (width <= 0 || height <= 0 || bitmap.IsEmpty() || loaded || frameStarts.empty())
        return false;
    for (const RFrameSize& size : frameSizes)
        if (size.width == width && size.height == height)
            return !size.frames[size_t(ClampFrame(index))];
    return true;
}

void RImage::DecodeFrameAt(int32_t index, int32_t width, int32_t height, RBitmap& out) const
{
    RBitmap cut;
    // Exactly half the size, rounded down, takes the direct route: a frame of 101 by 64 asked for
    // at 50 by 32 is halved while it is inflated. Other sizes are decoded in full and then
    // resampled if needed.
    const bool halved = width == bitmap.GetWidth() / 2 && height == GetFrameHeight() / 2;
    DecodeFrame(ClampFrame(index), cut, halved);
    if (cut.GetWidth() == width && cut.GetHeight() == height)
        out.TakeOver(cut);
    else
        out.ResampleFrom(cut, width, height, RBitmap::kBilinear);
}

void RImage::KeepFrame(int32_t index, int32_t width, int32_t height, std::unique_ptr<RBitmap> frame)
{
    std::unique_ptr<RBitmap>& slot = FrameSlot(index, width, height);
    // A frame already in place stays, because GetFrame may have handed out a pointer to it.
    if (!slot)
        slot = std::move(frame);
}

// The result belongs to the cache and lasts until ReleasePixels or the end of the image. Null
// means an unusable size or an empty picture; a decoding error is thrown and leaves the place
// empty.
RBitmap* RImage::GetFrame(int32_t index, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || bitmap.IsEmpty())
        return nullptr;
    index = ClampFrame(index);
    std::unique_ptr<RBitmap>& slot = FrameSlot(index, width, height);
    if (slot)
        return slot.get();
    auto made = std::make_unique<RBitmap>();
    if (!loaded && !frameStarts.empty()) {
        DecodeFrameAt(index, width, height, *made);
    } else {
        RBitmap& whole = GetBitmap();
        if (whole.IsEmpty())
            return nullptr;
        const int32_t rows = GetFrameHeight();
        RBitmap cut(whole.GetWidth(), rows);
        RRect all{0, 0, whole.GetWidth() - 1, rows - 1};
        // Frames are stacked from top to bottom: with 64 rows each, frame 3 starts at row 192.
        cut.CopyRect(all, whole, RPoint{0, index * rows});
        if (cut.GetWidth() == width && cut.GetHeight() == height)
            made->TakeOver(cut);
        else
            made->ResampleFrom(cut, width, height, RBitmap::kBilinear);
    }
    slot = std::move(made);
    return slot.get();
}

// ---- RImageFrameBatch

struct RImageFrameBatch::RFrameJob final : public RJob {
    RImage* image = nullptr;
    int32_t index = 0, width = 0, height = 0;
    std::unique_ptr<RBitmap> frame = std::make_unique<RBitmap>();
    bool decoded = false;

    void Run()
    {
        try {
            // A failure is swallowed here and leaves the flag false. The frame's place stays
            // empty, so GetFrame decodes it again later and throws to its own caller.
            image->DecodeFrameAt(index, width, height, *frame);
            decoded = true;
        } catch (const RException&) {
        }
    }
    void Execute(RThreadPool&, RPoolWorker&) override { Run(); }
};

RImageFrameBatch::RImageFrameBatch() = default;

RImageFrameBatch::~RImageFrameBatch()
{
    // Jobs still queued when the caller's work between Start and Finish raised are taken out
    // before they go.
    for (auto& job : jobs)
        if (job->GetState() != RJob::kIdle)
            GetThreadPool().CancelJob(*job, RThreadPool::kWaitForever);
}

// Call this before Start, which queues the jobs present at that moment. The job holds a plain
// pointer, so the image must stay alive until Finish. Indices are compared unclamped: with ten
// frames, 9 and 12 make two jobs for the same frame, and KeepFrame keeps the first.
void RImageFrameBatch::Add(RImage& image, int32_t index, int32_t width, int32_t height)
{
    if (!image.NeedsFrameDecode(index, width, height))
        return;
    for (const auto& job : jobs)
        if (job->image == &image && job->index == index && job->width == width && job->height == height)
            return;
    auto job = std::make_unique<RFrameJob>();
    job->image = &image;
    job->index = index;
    job->width = width;
    job->height = height;
    jobs.push_back(std::move(job));
}

// For an image that is about to go. Use it before Start, since the jobs are destroyed without
// being taken out of the pool.
void RImageFrameBatch::Drop(const RImage& image)
{
    std::erase_if(jobs, [&](const std::unique_ptr<RFrameJob>& job) { return job->image == &image; });
}

void RImageFrameBatch::Start()
{
    RThreadPool& pool = GetThreadPool();
    // A single job gains nothing from the pool and is left for Finish to run. From here until
    // Finish the images must not be changed, because workers read their sizes and frame offsets
    // without a lock.
    queued = jobs.size() > 1 && pool.GetThreadCount() > 0;
    if (queued)
        for (auto& job : jobs)
            pool.QueueJob(*job, 2, false);
}

void RImageFrameBatch::Finish()
{
    // Without workers the GUI thread decodes the frames itself.
    for (auto& job : jobs)
        if (queued)
            job->Wait();
        else
            job->Run();
    // The frames enter the caches on the calling thread after the last job is done, so the caches
    // need no lock. Frames that failed are left out.
    for (auto& job : jobs)
        if (job->decoded)
            job->image->KeepFrame(job->index, job->width, job->height, std::move(job->frame));
    jobs.clear();
    queued = false;
}

// Cached frames go in each case, and pointers from GetFrame with them. The picture's own pixels go
// only if a source is recorded; an empty one stays marked as loaded, so a failed decode isn't
// tried again.
void RImage::ReleasePixels()
{
    frameSizes.clear();
    if (!loaded || bitmap.IsEmpty() || (!data && !copySource && fileName.IsEmpty()))
        return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    bitmap.Free();
    // The size is put back because measuring and frame counting still read it while the pixels are
    // gone.
    bitmap.SetHeaderSize(width, height);
    loaded = false;
}

int64_t RImage::GetDecodedBytes() const
{
    // An image that isn't loaded reports a size but has no pixels, so it counts as 0. A loaded
    // picture of 128 by 1280 counts as 655360 bytes.
    int64_t bytes = loaded ? int64_t(bitmap.GetWidth()) * bitmap.GetHeight() * 4 : 0;
    for (const RFrameSize& size : frameSizes)
        for (const std::unique_ptr<RBitmap>& frame : size.frames)
            if (frame)
                bytes += int64_t(frame->GetWidth()) * frame->GetHeight() * 4;
    return bytes;
}

// ---- RImageList

RImageList::~RImageList()
{
    owned.Clear();
    images.Resize(0);
}

void RImageList::Insert(int32_t index, RImage* image, bool isOwned)
{
    if (index < 0)
        index = 0;
    const int32_t count = images.GetCount();
    if (index > count)
        index = count;
    // Adding first makes room for one more; the data pointer is fetched afterwards because growing
    // may move the array. Inserting at 1 of 3 shifts two pointers up, over the one just appended,
    // and then fills slot 1.
    images.Add(image);
    RImage** slots = images.Data();
    std::memmove(slots + index + 1, slots + index, sizeof(RImage*) * static_cast<size_t>(count - index));
    slots[index] = image;
    if (isOwned)
        owned.Append(image);
}

bool RImageList::Add(const RString& name, RImageMap* localMap, const RImageAdjustSettings& adjustment,
                     const RString& folder)
{
    RImageMap& globalMap = GetLibraryGlobals().images;
    RImage* image = localMap ? RImage::Find(*localMap, name) : nullptr;
    if (!image)
        image = RImage::Find(globalMap, name);
    if (!image)
    {
        if (!localMap || folder.IsEmpty())
            return false;
        auto created = std::make_unique<RImage>();
        try
        {
            // Loaded without the adjustment because it is stored under the plain name. Adjusted
            // versions get entries of their own and are copied from this one.
            created->SetFile(RFile::CombinePath(folder, name), RImageAdjustSettings());
        }
        catch (const RException&)
        {
            return false;
        }
        image = created.get();
        localMap->Set(name, created.release());
    }
    // The adjusted version is stored as the name, a # and the settings' key, so equal settings
    // share one image. Without a local map there is no place for it, and the plain image is used.
    if (adjustment.IsActive() && localMap)
    {
        RString key;
        adjustment.GetKey(key);
        RString adjustedName = name;
        adjustedName += u'#';
        adjustedName += key;
        RImage* adjusted = RImage::Find(*localMap, adjustedName);
        if (!adjusted)
            adjusted = RImage::Find(globalMap, adjustedName);
        if (!adjusted)
        {
            auto copy = std::make_unique<RImage>();
            copy->SetCopyOf(*image, adjustment);
            adjusted = copy.get();
            localMap->Set(adjustedName, copy.release());
        }
        image = adjusted;
    }
    // Inserting at the front means the image added last comes first. The maps keep the images, so
    // the list doesn't own them.
    Insert(0, image, false);
    return true;
}

void RImageList::AddSeries(const RString& name, RImageMap* localMap, const RImageAdjustSettings& adjustment,
                           const RString& folder)
{
    if (name.IsEmpty() || !Add(name, localMap, adjustment, folder))
        return;
    int32_t stem = name.GetLength();
    while (stem > 1 && name[stem - 1] >= u'0' && name[stem - 1] <= u'9')
        --stem;
    const int32_t digits = name.GetLength() - stem;
    // A name ending in one digit (knob1) continues with 2; one ending in a longer number
    // (strip10) continues after that number.
    int32_t next = 2;
    if (digits >= 2)
    {
        int64_t value = 0;
        // Stopping above 64 keeps a long run of digits from overflowing; the loop below then has
        // nothing to add, as it ends at 63.
        for (int32_t i = stem; i < name.GetLength() && value <= 64; ++i)
            value = value * 10 + (name[i] - u'0');
        next = static_cast<int32_t>(value + 1);
    }
    RString shortened = name;
    shortened.Delete(stem, digits);
    for (int32_t n = next; n <= 63; ++n)
    {
        RString numbered = shortened;
        numbered += RString::FromInteger(n);
        // The first missing number ends the series.
        if (!Add(numbered, localMap, adjustment, folder))
            return;
    }
}

// Expects the widths to rise along the list, as a series gives when its higher numbers are the
// smaller pictures. Sizes are read without decoding; only the chosen image is decoded.
RBitmap* SelectImageForSize(RImageList& list, int32_t size, bool allowHalf)
{
    const int32_t count = list.GetCount();
    if (count == 0)
        return nullptr;
    int32_t chosen = count - 1;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t width = list.GetImage(i)->PeekBitmap().GetWidth();
        // Takes the first image that is at most two pixels narrower than asked. With widths 32, 64
        // and 128 and a size of 66, 32 is too small and 64 just fits. If none fits, the last one
        // is used.
        if (width <= 7 || (i != count - 1 && width + 2 < size))
            continue;
        chosen = i;
        break;
    }
    RImage* image = list.GetImage(chosen);
    const RBitmap& peek = image->PeekBitmap();
    // Applies only to the first image: at width 64 and size 30 a half of 32 is made. It goes to
    // the front of the list, so the next call for that size finds it there.
    if (allowHalf && chosen == 0 && peek.GetWidth() % 2 == 0 && peek.GetHeight() % 2 == 0 &&
        peek.GetWidth() / 2 + 2 >= size) {
        auto half = std::make_unique<RImage>();
        if (!image->DecodeHalved(half->PeekBitmap()))
            half->PeekBitmap().CreateHalfSize(image->GetBitmap());
        // The half has no source to decode from, so it must count as loaded or GetBitmap would
        // look for one.
        half->MarkLoaded();
        // The full size is drawn only where the half is too small: its pixels go until then (an
        // image it cannot decode again keeps them).
        image->ReleasePixels();
        RImage* made = half.release();
        list.Insert(0, made, true);
        return &made->PeekBitmap();
    }
    return &image->GetBitmap();
}
