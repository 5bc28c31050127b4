/*
 * Checks that an index becomes the hue 255 - 47 * index, wrapped to a byte, at full alpha.
 */
#include "gui/draw/RIndexedHueColor.h"

#include <gtest/gtest.h>

namespace {

RColor Hue(uint8_t hue)
{
    RColor out;
    HSVToRGB(out, hue, 128, 128);
    out.alpha = 255;
    return out;
}

TEST(RIndexedHueColorTest, SuccessiveIndicesStepTheHueBackBy47)
{
    // Index 6 gives 255 - 282 = -27, which wraps to 229; negative indices get the hue of index 0.
    const struct {
        int32_t index;
        uint8_t hue;
    } cases[] = {{0, 255}, {1, 208}, {2, 161}, {6, 229}, {-1, 255}, {-100, 255}};
    for (const auto& c : cases) {
        const RColor colour = MakeIndexedHueColor(c.index, 128, 128);
        EXPECT_EQ(colour.ToARGB(), Hue(c.hue).ToARGB()) << c.index;
        EXPECT_EQ(colour.alpha, 255);
    }
    EXPECT_NE(MakeIndexedHueColor(0, 128, 128).ToARGB(), MakeIndexedHueColor(1, 128, 128).ToARGB());
}

}  // namespace
