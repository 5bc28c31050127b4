/*
 * Parses the embedded image block once into a fixed set of tables and hands out references into
 * them. The first call of either getter runs the parse, which checks the header and then walks the
 * records in file order: small icons, large icons, cursors. The entries point into the block
 * instead of copying it, and the image bytes stay compressed. A block whose header does not match
 * yields tables of empty entries.
 */
#include "gui/styles/RStyleImages.h"

#include <cstring>
#include <span>

#include "platform/REmbeddedData.h"

R_EMBEDDED_DATA_DECLARE(kStyleImagesData);

namespace {

constexpr int32_t kCursorCount = 16;

struct RStyleImageTables {
    RStyleIconSet sets[2];
    RStyleCursorData cursors[kCursorCount];
};

// Builds the value byte by byte, so neither alignment nor host byte order matters: 01 02 00 00
// gives 513.
uint32_t ReadUInt32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t ReadInt16(const uint8_t* p)
{
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// An entry whose range lies outside the block stays empty, so decoding it fails like a broken
// image instead of reading past the block.
RStyleImageData Entry(std::span<const unsigned char> block, const uint8_t* record)
{
    const uint64_t offset = ReadUInt32(record);
    const uint64_t size = ReadUInt32(record + 4);
    // Checking the offset first keeps the subtraction from wrapping.
    if (offset > block.size() || size > block.size() - offset || size > 0x7FFFFFFF)
        return {};
    return {block.data() + offset, static_cast<int32_t>(size)};
}

RStyleImageTables ReadTables()
{
    RStyleImageTables tables;
    const std::span<const unsigned char> block = R_EMBEDDED_DATA(kStyleImagesData);
    // Two sets of 8-byte icon records plus 12-byte cursor records: 12 + 138 * 16 + 16 * 12 = 2412
    // bytes.
    constexpr size_t kHeader = 12 + RStyleIconSet::kIconCount * 16 + kCursorCount * 12;
    if (block.size() < kHeader || std::memcmp(block.data(), "RSI1", 4) != 0 ||
        ReadUInt32(block.data() + 4) != RStyleIconSet::kIconCount ||
        ReadUInt32(block.data() + 8) != kCursorCount)
        return tables;
    const uint8_t* record = block.data() + 12;
    for (RStyleIconSet& set : tables.sets)
        for (RStyleImageData& icon : set.icons) {
            icon = Entry(block, record);
            record += 8;
        }
    for (RStyleCursorData& cursor : tables.cursors) {
        cursor.hotSpotX = ReadInt16(record);
        cursor.hotSpotY = ReadInt16(record + 2);
        cursor.image = Entry(block, record + 4);
        record += 12;
    }
    return tables;
}

const RStyleImageTables& GetTables()
{
    static const RStyleImageTables tables = ReadTables();
    return tables;
}

}  // namespace

const RStyleIconSet& GetStandardIconSet(bool large)
{
    return GetTables().sets[large ? 1 : 0];
}

const RStyleCursorData& GetStandardCursor(int32_t number)
{
    static const RStyleCursorData none;
    return number >= 0 && number < kCursorCount ? GetTables().cursors[number] : none;
}
