#pragma once

// The system's DejaVu faces for the GUI benchmarks, which measure with real glyphs.

#include <cstdint>
#include <string>

#include "core/RString.h"
#include "gui/draw/RFont.h"
#include "io/RFileStream.h"

// Loads a DejaVu file ("DejaVuSans.ttf", ...) of the system's font folder into the font at the
// height; false when it is missing or unreadable (the font then has no face).
inline bool LoadDejaVu(RFont& font, const char* file = "DejaVuSans.ttf", int32_t height = 12)
{
    try {
        RFileStream stream(RString((std::string("/usr/share/fonts/truetype/dejavu/") + file).c_str()),
                           RFileStream::kOpenRead);
        font.LoadFromStream(stream, false, false, height, 0);
    } catch (...) {
    }
    return font.GetFace() != nullptr;
}
