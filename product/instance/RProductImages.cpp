/*
 * Reads a block's table of named images into the process-wide image map and keeps the names, so
 * that later calls can free or measure just those images. RegisterProductImages feeds the embedded
 * block to RegisterImageBlock once; releasing and measuring then look each recorded name up in the
 * map. None of this takes a lock, so the calls belong on one thread.
 */
#include "RProductImages.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RLibraryGlobals.h"
#include "gui/draw/RImage.h"
#include "platform/REmbeddedData.h"

R_EMBEDDED_DATA_DECLARE(kProductImagesData);

namespace {

[[noreturn]] void Corrupt()
{
    throw RException("RIMG file is corrupt.", kExceptionGeneral);
}

uint32_t ReadUInt32(std::span<const unsigned char> block, size_t at)
{
    if (at + 4 > block.size())
        Corrupt();
    // Assembles the number lowest byte first, whatever the machine's byte order or the alignment:
    // bytes 16, 2, 0, 0 give 16 + 2 * 256 = 528.
    return uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
           uint32_t(block[at + 3]) << 24;
}

// The names registered from blocks, in their order.
std::vector<std::string>& RegisteredNames()
{
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void RegisterImageBlock(std::span<const unsigned char> block)
{
    if (block.size() < 8 || std::memcmp(block.data(), "RPI1", 4) != 0)
        Corrupt();
    const uint32_t count = ReadUInt32(block, 4);
    // Entries follow the 8-byte head: a length byte, the name, then offset and size. A 5-letter
    // name in the first entry fills bytes 9 to 13, its numbers start at 14 and 18, and the next
    // entry at 22.
    size_t at = 8;
    RImageMap& map = GetLibraryGlobals().images;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= block.size())
            Corrupt();
        const size_t length = block[at++];
        // Covers the name and both numbers, so the name is not read past the block.
        if (at + length + 8 > block.size())
            Corrupt();
        const std::string name(reinterpret_cast<const char*>(block.data() + at), length);
        at += length;
        const uint32_t offset = ReadUInt32(block, at);
        const uint32_t size = ReadUInt32(block, at + 4);
        at += 8;
        // Offsets count from the block's start. Subtracting after the offset test cannot wrap: in
        // a 100-byte block, offset 90 leaves 10 bytes, so size 20 is refused.
        if (offset > block.size() || size > block.size() - offset)
            Corrupt();
        // Only the header is read: the pixels are decoded when a control first draws the image,
        // and a strip's frames one by one at the size they are drawn.
        RImage::AddEmbedded(map, RString(name.c_str()), block.data() + offset, int32_t(size));
        RegisteredNames().push_back(name);
    }
}

void ReleaseProductImagePixels()
{
    RImageMap& map = GetLibraryGlobals().images;
    for (const std::string& name : RegisteredNames())
        if (RImage* image = RImage::Find(map, RString(name.c_str())))
            image->ReleasePixels();
}

int64_t GetProductImageDecodedBytes()
{
    int64_t bytes = 0;
    RImageMap& map = GetLibraryGlobals().images;
    for (const std::string& name : RegisteredNames())
        if (RImage* image = RImage::Find(map, RString(name.c_str())))
            bytes += image->GetDecodedBytes();
    return bytes;
}

void RegisterProductImages()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    RegisterImageBlock(R_EMBEDDED_DATA(kProductImagesData));
}
