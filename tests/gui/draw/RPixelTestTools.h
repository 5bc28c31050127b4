#pragma once

// Pixel helpers of the drawer tests: random backgrounds and colours that reach every branch of
// the drawing modes, and byte-exact comparison.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "gui/draw/RBitmap.h"

namespace RTest {

inline RColor Colour(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    return RColor::FromRGB(r, g, b, a);
}

inline RColor RandomColour(std::mt19937& rng)
{
    std::uniform_int_distribution<int> byte(0, 255);
    RColor c;
    c.blue = uint8_t(byte(rng));
    c.green = uint8_t(byte(rng));
    c.red = uint8_t(byte(rng));
    const int alphas[] = {0, 1, 128, 254, 255, byte(rng)};
    c.alpha = uint8_t(alphas[rng() % 6]);
    return c;
}

// Random bytes, with every fourth pixel or so transparent (the Overlay and Average rule).
inline void FillRandom(RBitmap& bitmap, std::mt19937& rng)
{
    RColor* p = bitmap.GetPixels();
    for (int64_t i = 0; i < int64_t(bitmap.GetWidth()) * bitmap.GetHeight(); ++i) {
        const uint32_t v = rng();
        p[i] = Colour(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), rng() % 4 == 0 ? 0 : uint8_t(v >> 24));
    }
}

inline bool SamePixels(const RBitmap& a, const RBitmap& b)
{
    return std::memcmp(a.GetPixels(), b.GetPixels(), size_t(a.GetWidth()) * a.GetHeight() * 4) == 0;
}

inline std::string Bytes(const RColor& c)
{
    return std::to_string(c.blue) + "," + std::to_string(c.green) + "," + std::to_string(c.red) + "," +
           std::to_string(c.alpha);
}

}  // namespace RTest
