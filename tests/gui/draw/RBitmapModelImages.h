#pragma once

// How the bitmap tests hand images to their numpy models: int32 width, int32 height, then the
// pixels as blue, green, red, alpha bytes, rows from the top (read_image in bitmap_model.py).

#include <cstring>
#include <string>

#include "gui/draw/RBitmap.h"

inline std::string SerializeForModel(const RBitmap& bitmap)
{
    std::string out(8, '\0');
    const int32_t size[2] = {bitmap.GetWidth(), bitmap.GetHeight()};
    std::memcpy(out.data(), size, 8);
    out.append(reinterpret_cast<const char*>(bitmap.GetPixels()),
               static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4);
    return out;
}
