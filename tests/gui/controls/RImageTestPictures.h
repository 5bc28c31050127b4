#pragma once

// The pictures the image-control tests draw for themselves: any picture by a function of the
// pixel position, and film strips whose frame k is FrameColour(k), so that a frame on the
// screen tells which one was drawn.

#include <cstdint>
#include <functional>

#include "gui/draw/RImage.h"

namespace RTest {

inline RColor FrameColour(int32_t k)
{
    return RColor::FromRGB(uint8_t(k * 2), uint8_t(255 - k * 2), 90, 255);
}

// A decoded picture of the library under the name.
inline void AddImage(RImageMap& library, const char* name, int32_t width, int32_t height,
                     const std::function<RColor(int32_t, int32_t)>& pixel)
{
    auto* image = new RImage;
    RBitmap& bitmap = image->PeekBitmap();
    bitmap.Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.PixelAt(x, y) = pixel(x, y);
    image->MarkLoaded();
    library.Set(RString(name), image);
}

// A vertical strip of `frames` frames of the given height.
inline void AddStrip(RImageMap& library, const char* name, int32_t width, int32_t frameHeight, int32_t frames)
{
    AddImage(library, name, width, frameHeight * frames,
             [=](int32_t, int32_t y) { return FrameColour(y / frameHeight); });
}

}  // namespace RTest
