#include "gui/draw/RGraphConstants.h"

namespace {

struct CurveColors {
    CurveColors()
    {
        // Hue, saturation and value (0 .. 255) of each entry.
        static constexpr uint8_t kHsv[kCurveColorCount][3] = {
            {192, 255, 120}, {160, 255, 60},  {128, 255, 120}, {96, 255, 60},   {64, 255, 120},
            {32, 255, 60},   {255, 255, 120}, {224, 255, 60},  {192, 255, 120}, {160, 255, 60}};
        for (int32_t i = 0; i < kCurveColorCount; ++i) {
            HSVToRGB(colors[i], kHsv[i][0], kHsv[i][1], kHsv[i][2]);
            colors[i].alpha = 255;
        }
    }
    RColor colors[kCurveColorCount];
};

// Filled when the library is loaded; nothing to release.
const CurveColors curveColors;

}  // namespace

const RColor& GetCurveColor(int32_t index)
{
    const int32_t i = index % kCurveColorCount;
    return curveColors.colors[i < 0 ? i + kCurveColorCount : i];
}
