#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A window's pixels as the X server holds them, read with xwd (x11-apps), so that a test sees
// what reached the screen, whichever drawer put it there.
namespace RTest {

struct RWindowImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top first

    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads the window (an X window id); false with the reason in error when xwd fails or its dump
// is not a 24- or 32-bit TrueColor image.
bool CaptureWindow(uint64_t window, RWindowImage& image, std::string& error);

// Writes the image as a PNG through python3-PIL (for kept artefacts); false when that fails.
bool SaveWindowImagePng(const RWindowImage& image, const std::string& path);

}  // namespace RTest
