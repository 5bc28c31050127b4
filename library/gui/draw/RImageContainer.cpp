/*
 * Decodes RIMG containers into bitmaps: the header alone for the size, or the whole picture as
 * deflated pixels, a JPEG, or a JPEG followed by a deflated alpha plane. A full load checks the
 * header against the bytes left in the stream before it allocates pixels, then branches on the
 * type. Strips may store later frames as differences; the load undoes these for the alpha plane of
 * type 2, while the two RBitmap methods undo them on a bitmap that already has its size.
 */
#include "gui/draw/RImageContainer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"
#include "io/RMemoryStream.h"
#include "io/RSizeStream.h"
#include "io/RStream.h"
#include "io/RZLIBStream.h"

namespace {

// The fields stand in the order they have after the four-byte tag, and ReadHeader fills them by
// position, so reordering them would mix up values.
struct ContainerHeader
{
    int32_t width;
    int32_t height;
    int32_t frameHeight;
    int32_t type;
    int32_t firstPartSize;
    int32_t alphaPartSize;
};

// Little-endian: 00 01 00 00 gives 256. Widening to unsigned first keeps a high byte of 0x80 or
// more from overflowing a signed shift; FF FF FF FF gives -1.
int32_t ReadInt32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Only the tag and the two sides are checked here. Zero sides pass, and frame height, type and
// part sizes come back as stored, for the callers to test.
ContainerHeader ReadHeader(RStream& stream)
{
    uint8_t raw[kImageContainerHeaderBytes];
    if (stream.Read(raw, kImageContainerHeaderBytes) < kImageContainerHeaderBytes)
        ThrowReadError();
    const ContainerHeader header{ReadInt32(raw + 4),  ReadInt32(raw + 8),  ReadInt32(raw + 12),
                                 ReadInt32(raw + 16), ReadInt32(raw + 20), ReadInt32(raw + 24)};
    if (std::memcmp(raw, "RIMG", 4) != 0 || header.width < 0 || header.width > kImageContainerMaxSide ||
        header.height < 0 || header.height > kImageContainerMaxSide)
        throw RException("RIMG file is corrupt.", kExceptionGeneral);
    return header;
}

// A picture too large for a bitmap cannot be in a real container.
void CheckPixelCount(const ContainerHeader& header)
{
    if (static_cast<int64_t>(header.width) * header.height > RBitmap::kMaxPixelCount)
        throw RException("RIMG file is corrupt.", kExceptionGeneral);
}

// Reads `count` bytes in blocks of at most 4096 and hands each block to consume(offset, bytes, n).
template <typename Consume>
void ReadInBlocks(RStream& stream, int64_t count, Consume consume)
{
    // A count of 10000 arrives as 4096, 4096 and 1808 bytes at offsets 0, 4096 and 8192. A short
    // read raises after the earlier blocks were already consumed.
    uint8_t block[4096];
    for (int64_t done = 0; done < count;)
    {
        const int64_t wanted = std::min<int64_t>(count - done, sizeof(block));
        if (stream.Read(block, wanted) < wanted)
            ThrowReadError();
        consume(done, block, wanted);
        done += wanted;
    }
}

// Undoes the alpha coding against the first P pixels (every frame against the first frame).
void DecodeAlphaAgainstFirstFrame(RColor* pixels, int64_t begin, int64_t end, int64_t framePixels)
{
    // The sum wraps at 256, so a stored 128 means no difference: 138 against a first-frame alpha
    // of 200 gives 466 - 256 = 210. begin must be at least framePixels, since the first frame is
    // the plain reference.
    for (int64_t i = begin; i < end; ++i)
        pixels[i].alpha = static_cast<uint8_t>(pixels[i].alpha + pixels[i % framePixels].alpha + 128);
}

}  // namespace

int32_t ReadImageContainerHeader(RBitmap& bitmap, RStream& stream)
{
    const ContainerHeader header = ReadHeader(stream);
    bitmap.SetHeaderSize(header.width, header.height);
    return header.frameHeight;
}

void LoadImageContainer(RBitmap& bitmap, RStream& given)
{
    // Declared before the reference, which may refer to it, so that it lives until decoding ends.
    RMemoryStream staged;
    RStream& stream = SizedStream(given, staged);
    const ContainerHeader header = ReadHeader(stream);
    // Unknown types skip this check and reach the switch's own error, which asks for an update
    // instead of reporting corruption.
    if (header.type >= 0 && header.type <= 2)
        CheckPixelCount(header);
    // The parts must be in the stream before anything is allocated for them; deflated pixels
    // take at least one byte per 1032.
    const int64_t remaining = GetRemainingSize(stream);
    // For 1000 x 1000 pixels, 4000000 bytes, at least 3813 bytes must remain; the 65536 of slack
    // lets pictures up to 128 x 128 through whatever remains.
    const double pixelBytes = 4.0 * header.width * static_cast<double>(header.height);
    if ((header.type == 0 && pixelBytes > 1032.0 * static_cast<double>(remaining) + 65536.0) ||
        (header.type == 2 &&
         (header.firstPartSize < 0 || header.alphaPartSize < 0 ||
          static_cast<int64_t>(header.firstPartSize) + header.alphaPartSize > remaining)))
        throw RException("RIMG file is corrupt.", kExceptionGeneral);
    switch (header.type)
    {
    case 0:
    {
        bitmap.Create(header.width, header.height);
        if (bitmap.IsEmpty())
            return;
        RZLIBStream inflater;
        inflater.Initialize(&stream, false, 100);
        const int64_t bytes = static_cast<int64_t>(header.width) * header.height * 4;
        if (inflater.Read(bitmap.GetPixels(), bytes) < bytes)
            ThrowReadError();
        inflater.Terminate();
        return;
    }
    case 1:
        bitmap.LoadJPEG(stream);
        return;
    case 2:
    {
        // Both parts share one stream, so the JPEG has to be read before the alpha part; each size
        // stream limits its reader to its own part.
        RSizeStream jpegPart(&stream, header.firstPartSize);
        bitmap.LoadJPEG(jpegPart);
        RSizeStream alphaPart(&stream, header.alphaPartSize);
        RZLIBStream inflater;
        inflater.Initialize(&alphaPart, false, 100);
        // Must precede GetPixels, as the alpha bytes are written into RColor pixels.
        bitmap.ConvertToRGBA();
        RColor* pixels = bitmap.GetPixels();
        // The plane has the bitmap's pixel count; a JPEG part whose size differs from the
        // header's is read by its own size, and the delta coding keeps to the pixels inside.
        const int64_t count = static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight();
        ReadInBlocks(inflater, count, [pixels](int64_t offset, const uint8_t* block, int64_t n) {
            for (int64_t k = 0; k < n; ++k)
                pixels[offset + k].alpha = block[k];
        });
        // A 16 x 64 strip with frames 16 high has 256 pixels per frame, so pixels 256 to 1023 are
        // decoded. A frame height of 0 or the full height means plain alpha, and the test for
        // framePixels above 0 also keeps the modulo from dividing by zero.
        const int64_t framePixels = static_cast<int64_t>(header.frameHeight) * header.width;
        const int64_t headerPixels = static_cast<int64_t>(header.width) * header.height;
        if (header.frameHeight > 0 && framePixels < headerPixels && framePixels > 0)
            DecodeAlphaAgainstFirstFrame(pixels, framePixels, std::min(headerPixels, count), framePixels);
        inflater.Terminate();
        return;
    }
    default:
        throw RException("Unknown RIMG file type. Please update the software.", kExceptionGeneral);
    }
}

// Unlike the alpha coding, each frame builds on the one just before it, in all four channels. The
// loop must run upwards so that the earlier frame is already decoded: stored bytes 100, 130, 130
// become 100, 102, 104.
void RBitmap::DecodeFrameDeltas(int32_t frameHeight)
{
    ConvertToRGBA();
    const int64_t framePixels = static_cast<int64_t>(frameHeight) * width;
    const int64_t count = static_cast<int64_t>(width) * height;
    if (framePixels <= 0 || framePixels >= count)
        return;
    auto* bytes = reinterpret_cast<uint8_t*>(GetPixels());
    const int64_t frameBytes = framePixels * 4;
    for (int64_t j = frameBytes; j < count * 4; ++j)
        bytes[j] = static_cast<uint8_t>(bytes[j] + bytes[j - frameBytes] + 128);
    SetChanged();
}

// Expects the plane already inflated, one byte per pixel of the bitmap's present size. Differences
// are undone only after the whole plane is in, and a frame height of 0 or at least the picture's
// leaves it as read.
void RBitmap::ReadFrameDeltaAlpha(int32_t frameHeight, RStream& stream)
{
    ConvertToRGBA();
    RColor* out = GetPixels();
    const int64_t count = static_cast<int64_t>(width) * height;
    ReadInBlocks(stream, count, [out](int64_t offset, const uint8_t* block, int64_t n) {
        for (int64_t k = 0; k < n; ++k)
            out[offset + k].alpha = block[k];
    });
    const int64_t framePixels = static_cast<int64_t>(frameHeight) * width;
    if (frameHeight < height && framePixels > 0)
        DecodeAlphaAgainstFirstFrame(out, framePixels, count, framePixels);
    SetChanged();
}
