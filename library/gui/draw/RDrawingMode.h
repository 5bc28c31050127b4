#pragma once

// DrawingMode: how a drawing operation lays its colour or source pixels onto the target. Every
// drawer operation takes one as an int32; 0 and values outside 1 .. 26 draw nothing. The pixel
// arithmetic of each mode is in RBlendKernels.h.

#include <cstdint>

enum class DrawingMode : int32_t {
    None = 0,
    AlphaBlend = 1,
    Combine = 2,
    Modulate = 3,
    Screen = 4,
    ModulateScreen = 5,
    ScreenModulate = 6,
    Color = 7,
    ColorWithSaturation = 8,
    ColorMulSaturation = 9,
    CopyS = 10,
    CopyV = 11,
    Copy = 12,
    Overlay = 13,
    Invert = 14,
    Add = 15,
    Subtract = 16,
    Average = 17,
    Min = 18,
    Max = 19,
    Lighten = 20,
    Darken = 21,
    Difference = 22,
    IncContrast = 23,
    DecContrast = 24,
    LightenByContrast = 25,
    DarkenByContrast = 26,
};
