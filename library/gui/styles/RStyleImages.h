#pragma once

// The standard images every style carries, linked into the library: the 138 standard icons in a
// 13-pixel and a 26-pixel set (zlib-compressed "MASK" alpha masks) and the 16 mouse-cursor
// images (zlib-compressed TGA images) with their hot spots. tools/generate_style_images.py
// draws them at build time. The tables are read from the embedded block on first use and are
// constant afterwards: any thread.

#include <cstdint>

// One compressed image inside the embedded block (size 0 when the block lacks it).
struct RStyleImageData {
    const uint8_t* data = nullptr;
    int32_t size = 0;
};

struct RStyleIconSet {
    static constexpr int32_t kIconCount = 138;
    RStyleImageData icons[kIconCount];
};

struct RStyleCursorData {
    int16_t hotSpotX = 0;
    int16_t hotSpotY = 0;
    RStyleImageData image;
};

// The small (13-pixel) or the large (26-pixel) set.
const RStyleIconSet& GetStandardIconSet(bool large);
// Cursor 0 .. 15; an empty entry for any other number.
const RStyleCursorData& GetStandardCursor(int32_t number);
