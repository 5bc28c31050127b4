/*
 * Keeps the GL textures of images in step with their pixels. Get and GetAlphaMask go through
 * CreateDescriptor, which finds or makes the image's main record and tells whether its pixels
 * changed; Upload or UploadAlphaMask then fills the texture, and SetParameters checks for errors,
 * sets filter and wrapping and unbinds it. Parts needing their own texture are copied out and kept
 * in the main record's subTextures, which are dropped when the image changes. Where a texture is
 * larger than its picture, fractionU and fractionV hold the share the picture fills.
 */
#include "gui/draw/ROpenGLTexture.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "platform/RPlatformGL.h"

namespace {

// Counted when an upload begins, so one that fails later is included and a retry with padding is
// not counted twice.
int64_t uploads = 0;

// Sides of 1 and 2 stay; larger ones go up to the next power of two.
int32_t NextPowerOfTwo(int32_t side)
{
    // bit_ceil leaves a power of two as it is: 64 stays 64, 65 becomes 128.
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(side)));
}

// The start of every upload: the record holds the image's pixels from now on and samples them as
// sharply as the image asks.
void BeginUpload(ROpenGLTexture& record, const RBitmapBase& image)
{
    ++uploads;
    record.flags |= ROpenGLTexture::kUploaded;
    // The texture stays bound for the caller's glTexImage2D; SetParameters unbinds it.
    glBindTexture(GL_TEXTURE_2D, record.name);
    const bool sharp = (image.GetFlags() & RBitmapBase::kFlagSharpEnlargement) != 0;
    record.flags = static_cast<uint8_t>((record.flags & ~ROpenGLTexture::kSharpEnlargement) |
                                        (sharp ? ROpenGLTexture::kSharpEnlargement : 0));
}

// Orders by left, then top, right and bottom. FindSubTexture and InsertSubTexture must share this
// order, or the binary search misses entries.
bool RectLess(const RRect& a, const RRect& b)
{
    if (a.left != b.left)
        return a.left < b.left;
    if (a.top != b.top)
        return a.top < b.top;
    if (a.right != b.right)
        return a.right < b.right;
    return a.bottom < b.bottom;
}

bool RectEqual(const RRect& a, const RRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Rows past the picture repeat its last row, columns past it the row's last pixel, so that
// linear filtering at the right and bottom edges meets no foreign colour.
template <typename T>
void PadInto(T* out, int32_t outWidth, int32_t outHeight, const T* in, int32_t width, int32_t height)
{
    // Needs a picture of at least 1 x 1 and an output no smaller than it. A row a b c padded to
    // width 4 becomes a b c c.
    for (int32_t y = 0; y < outHeight; ++y) {
        const T* row = in + static_cast<int64_t>(std::min(y, height - 1)) * width;
        T* target = out + static_cast<int64_t>(y) * outWidth;
        std::memcpy(target, row, sizeof(T) * static_cast<size_t>(width));
        for (int32_t x = width; x < outWidth; ++x)
            target[x] = row[width - 1];
    }
}

}  // namespace

ROpenGLTexture::ROpenGLTexture()
{
    GLuint generated = 0;
    glGenTextures(1, &generated);
    name = generated;
    GetLibraryGlobals().glTextures.push_back(this);
}

ROpenGLTexture::~ROpenGLTexture()
{
    auto& list = GetLibraryGlobals().glTextures;
    // Searched from the back, so a recently made record is found quickly. The base of the iterator
    // after the found one points at the found element itself, which is what erase needs.
    auto found = std::find(list.rbegin(), list.rend(), this);
    if (found != list.rend())
        list.erase(std::next(found).base());
    // Queued instead of deleted here, because no GL context need be current when an image dies.
    RDrawerOpenGL::QueueTextureDeletion(name);
    subTextures.clear();
}

int64_t ROpenGLTexture::GetUploadCount()
{
    return uploads;
}

ROpenGLTexture* ROpenGLTexture::GetMainRecord(const RBitmapBase& image)
{
    // The cast relies on the slot holding nothing but the ROpenGLTexture that CreateDescriptor
    // puts there.
    return static_cast<ROpenGLTexture*>(image.GetTextureRecord());
}

bool ROpenGLTexture::CreateDescriptor(RBitmapBase& image, RDrawerOpenGL&, ROpenGLTexture*& record)
{
    // Leaves record untouched for an empty image, so callers set it to null beforehand.
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return false;
    ROpenGLTexture* main = GetMainRecord(image);
    // An unchanged image keeps its record, but that record may never have been uploaded itself:
    // Get can use it just to hold sub-textures. CreateTexture therefore tests kUploaded as well.
    if (!image.IsChanged() && main != nullptr) {
        record = main;
        return false;
    }
    image.ClearChanged();
    if (main == nullptr) {
        auto created = std::make_unique<ROpenGLTexture>();
        created->owner = &image;
        main = created.get();
        image.SetTextureRecord(std::move(created));
    }
    record = main;
    // Inclusive edges: a 100 x 60 image gives (0, 0, 99, 59).
    main->source = RRect{0, 0, image.GetWidth() - 1, image.GetHeight() - 1};
    main->flags &= static_cast<uint8_t>(~kUploaded);
    // The sub-textures hold copies of the old pixels, so they go with the change; Get makes them
    // again on demand.
    main->subTextures.clear();
    return true;
}

ROpenGLTexture* ROpenGLTexture::CreateTexture(RBitmap& bitmap, RDrawerOpenGL& drawer, uint8_t repeat)
{
    ROpenGLTexture* record = nullptr;
    const bool upload = CreateDescriptor(bitmap, drawer, record);
    if (record == nullptr)
        return nullptr;
    if (!upload && (record->flags & kUploaded) != 0)
        return record;
    record->owner = &bitmap;
    RunGuarded("ROpenGLTexture::Get (create texture)", [&] { Upload(*record, bitmap, repeat); });
    return record;
}

ROpenGLTexture* ROpenGLTexture::Get(RBitmap& bitmap, RRect& part, RDrawerOpenGL& drawer, uint8_t repeat)
{
    ROpenGLTexture* result = nullptr;
    RunGuarded("ROpenGLTexture::Get", [&] {
        if (bitmap.IsEmpty() || bitmap.GetPixels() == nullptr)
            return;
        const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
        // The whole picture can use the main texture even when repeated, since wrapping then
        // repeats exactly that picture.
        if (part.left == 0 && part.top == 0 && part.right == width - 1 && part.bottom == height - 1) {
            result = CreateTexture(bitmap, drawer, repeat);
            return;
        }
        const int32_t limit = RDrawerOpenGL::GetMaxTextureSize();
        // Without a repeat, a part can be drawn straight from the full texture, so part keeps its
        // bitmap coordinates.
        if (repeat == 0 && width <= limit && height <= limit) {
            result = CreateTexture(bitmap, drawer, 0);
            return;
        }
        ROpenGLTexture* main = nullptr;
        // The result is not needed: the main record serves here as the holder of the sub-textures,
        // already emptied if the bitmap changed.
        CreateDescriptor(bitmap, drawer, main);
        if (main == nullptr)
            return;
        const int32_t index = main->FindSubTexture(part);
        ROpenGLTexture* sub = index >= 0 ? main->subTextures[static_cast<size_t>(index)].get() : nullptr;
        if (sub == nullptr) {
            const int32_t partWidth = part.right - part.left + 1, partHeight = part.bottom - part.top + 1;
            if (partWidth <= 0 || partHeight <= 0)
                return;
            auto created = std::make_unique<ROpenGLTexture>();
            created->owner = &bitmap;
            // Must be set before InsertSubTexture, which sorts by it.
            created->source = part;
            sub = main->InsertSubTexture(std::move(created));
            // Upload takes a whole bitmap, so the part is first copied into one of its own size.
            RBitmap temporary;
            temporary.Create(partWidth, partHeight);
            RRect all{0, 0, partWidth - 1, partHeight - 1};
            temporary.CopyRect(all, bitmap, RPoint{part.left, part.top});
            Upload(*sub, temporary, repeat);
        }
        // The sub-texture starts at the part's corner: (10, 20, 41, 51) becomes (0, 0, 31, 31). A
        // repeated part keeps its original coordinates.
        if (repeat == 0)
            part = RRect{0, 0, sub->imageWidth - 1, sub->imageHeight - 1};
        result = sub;
    });
    return result;
}

ROpenGLTexture* ROpenGLTexture::GetAlphaMask(RAlphaMask& mask, RDrawerOpenGL& drawer)
{
    ROpenGLTexture* record = nullptr;
    if (mask.GetBytes() == nullptr)
        return nullptr;
    // False with a record means that the mask is unchanged and its texture is reused.
    if (CreateDescriptor(mask, drawer, record) && record != nullptr) {
        record->owner = &mask;
        RunGuarded("ROpenGLTexture::Get (create texture alphamask)", [&] { UploadAlphaMask(*record, mask); });
    }
    return record;
}

void ROpenGLTexture::Upload(ROpenGLTexture& record, const RBitmap& bitmap, uint8_t repeat)
{
    BeginUpload(record, bitmap);
    record.flags &= static_cast<uint8_t>(~kAlphaTexture);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    record.imageWidth = record.textureWidth = width;
    record.imageHeight = record.textureHeight = height;
    record.fractionU = record.fractionV = 1.0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (RDrawerOpenGL::GetNonPowerOfTwo()) {
        // Empties the queue of older errors, so that the test after glTexImage2D sees this
        // upload's error alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bitmap.GetPixels());
        if (glGetError() == GL_NO_ERROR) {
            SetParameters(record, repeat);
            return;
        }
        // The driver refused a side that is not a power of two: pad from now on.
        RDrawerOpenGL::SetNonPowerOfTwo(false);
    }
    const int32_t textureWidth = NextPowerOfTwo(width), textureHeight = NextPowerOfTwo(height);
    record.textureWidth = textureWidth;
    record.textureHeight = textureHeight;
    RBitmap temporary;
    if (repeat != 0) {
        // Wrapping must repeat the whole picture, so it is stretched over the whole texture.
        temporary.ResampleFrom(bitmap, textureWidth, textureHeight, 1);
    } else {
        temporary.Create(textureWidth, textureHeight);
        PadInto(temporary.GetPixels(), textureWidth, textureHeight, bitmap.GetPixels(), width, height);
        // A 100 x 60 picture in a 128 x 64 texture gives 0.78125 and 0.9375. The stretched picture
        // above fills its texture, so its fractions stay 1.0.
        record.fractionU = static_cast<double>(width) / textureWidth;
        record.fractionV = static_cast<double>(height) / textureHeight;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 temporary.GetPixels());
    SetParameters(record, repeat);
}

void ROpenGLTexture::UploadAlphaMask(ROpenGLTexture& record, const RAlphaMask& mask)
{
    BeginUpload(record, mask);
    record.flags |= kAlphaTexture;
    const int32_t width = mask.GetWidth(), height = mask.GetHeight();
    record.imageWidth = width;
    record.imageHeight = height;
    // Masks are padded to powers of two without trying their own size first, and to at least 4 a
    // side: 3 x 5 becomes 4 x 8, with fractions 0.75 and 0.625.
    record.textureWidth = std::max(4, width > 2 ? NextPowerOfTwo(width) : width);
    record.textureHeight = std::max(4, height > 2 ? NextPowerOfTwo(height) : height);
    record.fractionU = static_cast<double>(width) / record.textureWidth;
    record.fractionV = static_cast<double>(height) / record.textureHeight;
    const size_t bytes = static_cast<size_t>(record.textureWidth) * static_cast<size_t>(record.textureHeight);
    // aligned_alloc wants a size that is a multiple of the alignment, so 4 x 4 = 16 bytes are
    // rounded up to 32.
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
        static_cast<uint8_t*>(std::aligned_alloc(32, (bytes + 31) / 32 * 32)), &std::free);
    if (!buffer)
        throw RException("Out of memory.");
    PadInto(buffer.get(), record.textureWidth, record.textureHeight, mask.GetBytes(), width, height);
    // Mask rows are one byte per pixel with no gap between them. The alignment of 4 is put back
    // after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, record.textureWidth, record.textureHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, buffer.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    SetParameters(record, 0);
}

void ROpenGLTexture::SetParameters(ROpenGLTexture& record, uint8_t repeat)
{
    // Picks up an error of the glTexImage2D just before. The texture is unbound before the throw
    // too, so no later GL call changes it by accident.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        glBindTexture(GL_TEXTURE_2D, 0);
        throw RException(RString("Error loading OpenGL texture: ") +
                         RString(reinterpret_cast<const char*>(gluErrorString(error))));
    }
    const GLint wrap = repeat != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Kept equal to the filter set on the texture, so it must change together with the two calls
    // above.
    record.filter = GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
}

int32_t ROpenGLTexture::FindSubTexture(const RRect& part) const
{
    size_t low = 0, high = subTextures.size();
    // A match, if there is one, lies in low .. high - 1. The equality test comes first because the
    // else branch drops middle from the range.
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const RRect& probe = subTextures[middle]->source;
        if (RectEqual(probe, part))
            return static_cast<int32_t>(middle);
        if (RectLess(probe, part))
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

ROpenGLTexture* ROpenGLTexture::InsertSubTexture(std::unique_ptr<ROpenGLTexture> record)
{
    const auto position = std::upper_bound(subTextures.begin(), subTextures.end(), record->source,
                                           [](const RRect& part, const std::unique_ptr<ROpenGLTexture>& entry) {
                                               return RectLess(part, entry->source);
                                           });
    // Taken before the move empties record. The pointer outlives later insertions, since the
    // vector moves its unique_ptrs and not the records; it ends when subTextures is cleared.
    ROpenGLTexture* borrowed = record.get();
    subTextures.insert(position, std::move(record));
    return borrowed;
}
