/*
 * Captures an X window by running xwd and decoding its dump, and writes such captures as PNG files
 * through python. CaptureWindow checks the header and the total size before it touches a pixel,
 * and fills the image only after those checks, so a failed call leaves the caller's image as it
 * was.
 */
#include "support/RWindowCapture.h"

#include <cstdio>
#include <string>

#include "support/RTestTools.h"

namespace RTest {

bool CaptureWindow(uint64_t window, RWindowImage& image, std::string& error)
{
    char id[32];
    snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(window));
    const RToolResult dump = RunTool({"xwd", "-silent", "-id", id});
    if (dump.exitCode != 0) {
        error = "xwd failed: " + dump.errors;
        return false;
    }
    // The dump: a header of big-endian 32-bit fields, the colour map (12 bytes an entry), rows.
    const auto* bytes = reinterpret_cast<const uint8_t*>(dump.output.data());
    const size_t size = dump.output.size();
    // Assembles the bytes by shifts, so the host's own byte order does not matter. The caller must
    // know that the header is there.
    const auto field = [&](size_t index) {
        const uint8_t* p = bytes + index * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    // 32 bits a pixel, or 24 (packed rows: dumps of the root window over GLX windows).
    if (size < 100 || (field(11) != 32 && field(11) != 24)) {
        error = "not a 24- or 32-bit-per-pixel dump (" + std::to_string(size) + " bytes, " +
                (size < 100 ? std::string("no header") : std::to_string(field(11)) + " bits a pixel") + ")";
        return false;
    }
    const uint32_t width = field(4), height = field(5), stride = field(12), littleEndian = field(7) == 0;
    // Pixels follow the header and the colour map: a header of 104 bytes with 256 entries puts
    // them at 104 + 3072 = 3176.
    const size_t start = size_t(field(0)) + size_t(field(19)) * 12;
    const uint32_t pixelBytes = field(11) / 8;
    // Rows may be padded, so stride can exceed the pixel bytes but not fall below them.
    if (width == 0 || height == 0 || stride < width * pixelBytes || start + size_t(stride) * height > size) {
        error = "truncated dump";
        return false;
    }
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.pixels.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = bytes + start + size_t(y) * stride + size_t(x) * pixelBytes;
            // Starts at the blue byte and steps towards red. Little-endian 33 22 11 00 and
            // big-endian 00 11 22 33 both give 0x112233; the fourth byte is ignored.
            const uint8_t* low = littleEndian ? p : p + pixelBytes - 1;
            const int32_t step = littleEndian ? 1 : -1;
            image.pixels[size_t(y) * width + x] =
                uint32_t(low[0]) | uint32_t(low[step]) << 8 | uint32_t(low[2 * step]) << 16;
        }
    return true;
}

bool SaveWindowImagePng(const RWindowImage& image, const std::string& path)
{
    std::string raw;
    raw.reserve(image.pixels.size() * 3);
    for (uint32_t pixel : image.pixels) {
        raw.push_back(char(pixel >> 16));
        raw.push_back(char(pixel >> 8));
        raw.push_back(char(pixel));
    }
    // The raw bytes carry no dimensions, so width and height go as arguments.
    const RToolResult result = RunPython(
        "import sys\nfrom PIL import Image\n"
        "w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
        "Image.frombytes('RGB', (w, h), sys.stdin.buffer.read()).save(path)\n",
        {std::to_string(image.width), std::to_string(image.height), path}, raw);
    return result.exitCode == 0;
}

}  // namespace RTest
