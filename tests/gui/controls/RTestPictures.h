#pragma once

// Pictures drawn by a test or benchmark into an image map: the product's image library that the
// image controls' elements name their pictures in. Header only, without GoogleTest.

#include <cstdint>
#include <functional>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RImage.h"

namespace RTest {

// Adds a decoded picture of w x h pixels, each from `pixel`, to the map under the name.
inline RImage* AddPicture(RImageMap& map, const char* name, int32_t w, int32_t h,
                          const std::function<RColor(int32_t, int32_t)>& pixel)
{
    auto* image = new RImage;
    RBitmap& bitmap = image->PeekBitmap();
    bitmap.Create(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.PixelAt(x, y) = pixel(x, y);
    image->MarkLoaded();
    map.Set(RString(name), image);
    return image;
}

inline RImage* AddSolidPicture(RImageMap& map, const char* name, int32_t w, int32_t h, RColor colour)
{
    return AddPicture(map, name, w, h, [colour](int32_t, int32_t) { return colour; });
}

}  // namespace RTest
