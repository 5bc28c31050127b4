// Truevision TGA: uncompressed and run-length encoded images with 8-bit grey, 16-, 24- and 32-bit
// pixels, and colour-mapped images with 8-bit indices, which stay indexed with their palette.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDeviceContext.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"
#include "io/RStream.h"

namespace {

[[noreturn]] void ThrowCorrupt()
{
    throw RException("TGA image file is corrupt.", kExceptionGeneral);
}

void ReadExact(RStream& stream, void* data, int64_t count)
{
    if (stream.Read(data, count) < count)
        ThrowReadError();
}

uint8_t ReadByte(RStream& stream)
{
    uint8_t value = 0;
    ReadExact(stream, &value, 1);
    return value;
}

// One stored pixel of `bytes` bytes (1, 2, 3 or 4) as a colour.
RColor DecodePixel(const uint8_t* p, int32_t bytes)
{
    switch (bytes)
    {
    case 4:
        return RColor::FromRGB(p[2], p[1], p[0], p[3]);
    case 3:
        return RColor::FromRGB(p[2], p[1], p[0]);
    case 2:
    {
        const int32_t v = p[0] | (p[1] << 8);
        return RColor::FromRGB(static_cast<uint8_t>((v >> 7) & 0xF8), static_cast<uint8_t>((v >> 2) & 0xF8),
                               static_cast<uint8_t>((v * 8) & 0xF8), static_cast<uint8_t>((v >> 8) & 0x80));
    }
    default:
        return RColor::FromRGB(p[0], p[0], p[0]);
    }
}

// Decodes run-length packets of `unitBytes`-byte units into `count` units at out (cut at the
// end of the image). A raw packet of one-byte units is read in one request.
template <typename Store>
void DecodePackets(RStream& stream, int64_t count, int32_t unitBytes, Store store)
{
    uint8_t unit[4];
    std::vector<uint8_t> raw;
    int64_t written = 0;
    while (written < count)
    {
        const uint8_t header = ReadByte(stream);
        const int64_t length = std::min<int64_t>((header & 0x7F) + 1, count - written);
        if (header >= 128)
        {
            ReadExact(stream, unit, unitBytes);
            for (int64_t i = 0; i < length; ++i)
                store(written++, unit);
        }
        else if (unitBytes == 1)
        {
            raw.resize(static_cast<size_t>((header & 0x7F) + 1));
            if (stream.Read(raw.data(), static_cast<int64_t>(raw.size())) < static_cast<int64_t>(raw.size()))
                ThrowCorrupt();
            for (int64_t i = 0; i < length; ++i)
                store(written++, &raw[static_cast<size_t>(i)]);
        }
        else
        {
            // The packet's pixels beyond the image are read too, so the stream stays in step.
            for (int64_t i = 0; i < (header & 0x7F) + 1; ++i)
            {
                ReadExact(stream, unit, unitBytes);
                if (i < length)
                    store(written++, unit);
            }
        }
    }
}

}  // namespace

void RBitmap::LoadTGA(RStream& stream)
{
    Free();
    uint8_t header[18];
    if (stream.Read(header, 18) < 18)
        throw RException("Invalid file contents. No TGA header present.", kExceptionStreamContent);
    const int32_t idLength = header[0];
    const bool colorMapped = header[1] != 0;
    const bool runLength = (header[2] & 8) != 0;
    const int32_t mapLength = header[5] | (header[6] << 8);
    const int32_t entrySize = static_cast<int8_t>(header[7]);
    const int32_t newWidth = header[12] | (header[13] << 8);
    const int32_t newHeight = header[14] | (header[15] << 8);
    const int32_t depth = header[16];
    const bool topFirst = (header[17] & 0x20) != 0;

    uint8_t skipped[255];
    ReadExact(stream, skipped, idLength);
    const int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    if (count > kMaxPixelCount)
        ThrowCorrupt();
    if (colorMapped && (mapLength > 256 || entrySize < 24))
        throw RException("Invalid file contents. Invalid TGA header.", kExceptionStreamContent);
    if (newWidth == 0 || newHeight == 0)
        return;
    // A depth without pixel data would make an image of the header's size from nothing.
    if (!colorMapped && !(depth == 8 || depth == 16 || depth == 24 || depth == 32))
        throw RException("Invalid file contents. Invalid TGA header.", kExceptionStreamContent);

    // The image is allocated only when the stream holds the bytes it needs: the packets of a
    // run-length image hold at most 128 units each.
    const int32_t unitBytes = colorMapped ? 1 : depth / 8;
    const int64_t needed = (colorMapped ? static_cast<int64_t>(mapLength) * ((entrySize + 7) / 8) : 0) +
                           (runLength ? (count + 127) / 128 * (1 + unitBytes) : count * unitBytes);
    RMemoryStream staged;
    RStream& source = SizedStream(stream, staged);
    if (GetRemainingSize(source) < needed)
        ThrowCorrupt();

    if (colorMapped)
    {
        RColor palette[256];
        std::fill_n(palette, 256, RColor::FromRGB(255, 255, 255, 255));
        const int32_t entryBytes = (entrySize + 7) / 8;
        for (int32_t i = 0; i < mapLength; ++i)
        {
            uint8_t entry[16];
            ReadExact(source, entry, entryBytes);
            // Entries of other sizes are skipped whole, so the indices are read from where they are.
            if (entrySize == 32)
                palette[i] = RColor::FromRGB(entry[2], entry[1], entry[0], entry[3]);
            else if (entrySize == 24)
                palette[i] = RColor::FromRGB(entry[2], entry[1], entry[0]);
        }
        CreateIndexedSystemBitmap(newWidth, newHeight, palette);
        uint8_t* indices = GetIndices();
        if (runLength)
            DecodePackets(source, count, 1, [indices](int64_t i, const uint8_t* unit) { indices[i] = unit[0]; });
        else if (source.Read(indices, count) < count)
            ThrowCorrupt();
    }
    else
    {
        Create(newWidth, newHeight);
        RColor* out = GetPixels();
        const int32_t bytes = depth / 8;
        if (runLength)
            DecodePackets(source, count, bytes,
                          [out, bytes](int64_t i, const uint8_t* unit) { out[i] = DecodePixel(unit, bytes); });
        else if (depth == 32)
        {
            if (source.Read(out, count * 4) < count * 4)
                ThrowCorrupt();
        }
        else
        {
            std::vector<uint8_t> row(static_cast<size_t>(newWidth) * static_cast<size_t>(bytes));
            for (int32_t y = 0; y < newHeight; ++y)
            {
                ReadExact(source, row.data(), static_cast<int64_t>(row.size()));
                RColor* line = GetRow(y);
                for (int32_t x = 0; x < newWidth; ++x)
                    line[x] = DecodePixel(&row[static_cast<size_t>(x) * static_cast<size_t>(bytes)], bytes);
            }
        }
    }
    if (!topFirst)
        FlipVertical();
    SetWholeClip();
    if (gdiBitmap)
        gdiBitmap->rectangle = clip;
}

void RBitmap::LoadTGAResource(RResource& resource)
{
    RStream* stream = resource.GetStream();
    LoadTGA(*stream);
}
