// The drawing modes' pixel arithmetic: the colour kernels against an integer numpy model
// (blend_model.py) over every channel pair, the blit step and the HSV copies against the colour
// kernels, and the column and row kernels against the colour kernel pixel by pixel.

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui/draw/RBlendKernels.h"
#include "support/RTestTools.h"

namespace {

// The standard fixes the output of mt19937, so a fixed seed gives the same cases on each run.
// Failure messages print it.
constexpr uint32_t kSeed = 20261217;
// 256 * 256: one case for each pair of byte values, which also fills a 256 x 256 bitmap exactly.
constexpr int32_t kBlockSize = 65536;
constexpr int32_t kModes = 26;

using PixelKernel = void (*)(const RColor&, RBitmap&, int32_t, int32_t, uint32_t);
using SourceKernel = void (*)(const RColor&, RBitmap&, int32_t, int32_t, RColor*);

// Expands I = 0 to 25 into the kernels of modes 1 to 26. The null entry in front lets a mode's own
// value index the table without an offset; index 0 must not be called.
template <size_t... I>
constexpr std::array<PixelKernel, kModes + 1> MakePixelKernels(std::index_sequence<I...>)
{
    return {nullptr, &BlendPixel<static_cast<DrawingMode>(I + 1)>...};
}
// Follows the same numbering as the table above, so one loop variable can address both. These
// kernels take a writable source colour instead of a coverage.
template <size_t... I>
constexpr std::array<SourceKernel, kModes + 1> MakeSourceKernels(std::index_sequence<I...>)
{
    return {nullptr, &BlendSourcePixel<static_cast<DrawingMode>(I + 1)>...};
}
constexpr auto kPixelKernels = MakePixelKernels(std::make_index_sequence<kModes>());
constexpr auto kSourceKernels = MakeSourceKernels(std::make_index_sequence<kModes>());

// Each cast keeps the low byte left by its shift: 0xC87F8001 gives alpha 200, red 127, green 128
// and blue 1.
RColor FromARGB(uint32_t v)
{
    return RColor::FromRGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 24));
}

std::string Describe(RColor c)
{
    // The casts to int matter: a uint8_t sent to a stream is printed as a character, not as a
    // number.
    std::ostringstream out;
    out << "(b " << int(c.blue) << ", g " << int(c.green) << ", r " << int(c.red) << ", a " << int(c.alpha)
        << ")";
    return out.str();
}

struct Case {
    RColor colour;
    RColor pixel;
    // Wider than the byte that counts, so that tests can put noise in the upper bits and show that
    // it is ignored.
    uint32_t coverage;
};

std::vector<Case> RandomCases(std::mt19937& random, int32_t count)
{
    std::vector<Case> cases(count);
    // Each case takes three draws in a fixed order, one per statement. Reordering them would
    // change the cases that a seed stands for.
    for (Case& c : cases) {
        c.colour = FromARGB(random());
        c.pixel = FromARGB(random());
        c.coverage = random();
    }
    return cases;
}

// The blocks of blend_model.py: 72 blocks of all (s, d) channel pairs, one per (coverage, colour
// alpha, pixel alpha) combination, then every grey pair, then the random block.
std::vector<Case> MakeBlock(int32_t block, const std::vector<Case>& random)
{
    // Six coverages, six colour alphas and two pixel alphas make the 72 combinations. The levels
    // are the two ends with their neighbours and the two values around the middle, where rounding
    // or a change of formula shows first.
    static const uint8_t kLevels[] = {0, 1, 127, 128, 254, 255};
    static const uint8_t kPixelAlphas[] = {0, 200};
    if (block == 73)
        return random;
    std::vector<Case> cases(kBlockSize);
    for (int32_t i = 0; i < kBlockSize; ++i) {
        const int32_t s = i >> 8, d = i & 255;
        // Block 29, for example, has coverage kLevels[29 / 12] = 127, colour alpha kLevels[14 % 6]
        // = 127 and pixel alpha 200. Block 72 has no combination of its own, so it steps through
        // the 72 from case to case.
        const int32_t combo = block < 72 ? block : i % 72;
        const uint8_t alpha = kLevels[(combo / 2) % 6], pixelAlpha = kPixelAlphas[combo % 2];
        Case& c = cases[i];
        c.coverage = kLevels[combo / 12];
        // Blue carries s and d directly, while red and green carry reordered versions of them.
        // Subtraction from 255, XOR and multiplication by an odd number are one-to-one on bytes,
        // so each channel still meets all 65536 pairs, with different pairs side by side in one
        // pixel.
        if (block < 72) {
            c.colour = RColor::FromRGB(static_cast<uint8_t>(255 - s), static_cast<uint8_t>(s * 7 + 3),
                                       static_cast<uint8_t>(s), alpha);
            c.pixel = RColor::FromRGB(static_cast<uint8_t>(d ^ 0xA5), static_cast<uint8_t>(d * 13 + 5),
                                      static_cast<uint8_t>(d), pixelAlpha);
            c.coverage |= static_cast<uint32_t>(i & 3) << 8;  // only the low byte may count
        } else {
            // With equal channels the maximum minus the minimum is 0, so hue is undefined and a
            // division by that difference has to be avoided.
            c.colour = RColor::FromRGB(static_cast<uint8_t>(s), static_cast<uint8_t>(s),
                                       static_cast<uint8_t>(s), alpha);
            c.pixel = RColor::FromRGB(static_cast<uint8_t>(d), static_cast<uint8_t>(d),
                                      static_cast<uint8_t>(d), pixelAlpha);
        }
    }
    return cases;
}

// Runs every case of a block through the kernel, case i at pixel (i & 255, i >> 8).
void RunBlock(int32_t mode, const std::vector<Case>& cases, RBitmap& bitmap)
{
    // The whole bitmap is loaded before the first kernel runs. If each pixel were loaded just
    // before its own case, the load would hide a stray write made by an earlier one. The bitmap
    // must be 256 pixels wide, so that case 515 falls on (3, 2).
    for (int32_t i = 0; i < kBlockSize; ++i)
        bitmap.GetPixels()[i] = cases[i].pixel;
    for (int32_t i = 0; i < kBlockSize; ++i)
        kPixelKernels[mode](cases[i].colour, bitmap, i & 255, i >> 8, cases[i].coverage);
}

std::string RandomInput(const std::vector<Case>& random)
{
    std::string bytes;
    for (const Case& c : random) {
        // Each case becomes three 32-bit words in the machine's byte order, 12 bytes in all, and
        // the model has to read them in this order.
        const uint32_t words[3] = {c.colour.ToARGB(), c.pixel.ToARGB(), c.coverage};
        bytes.append(reinterpret_cast<const char*>(words), sizeof words);
    }
    return bytes;
}

// The model reports one CRC per mode and block, which avoids passing about 481 MiB of pixels
// between the processes. Full pixels are requested just for a block whose CRC differs, to name the
// case at fault.
TEST(BlendKernelsTest, EveryModeMatchesTheIntegerModel)
{
    R_REQUIRE_PYTHON("numpy");
    std::mt19937 random{kSeed};
    const std::vector<Case> randomBlock = RandomCases(random, kBlockSize);
    // The random cases are drawn here and handed over, so the model does not need the same
    // generator.
    const std::string input = RandomInput(randomBlock);
    const std::string model = RTest::SourcePath("tests/gui/draw/blend_model.py");
    const RTest::RToolResult run = RTest::RunTool({RTest::kPython, model, "crc"}, input);
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    std::istringstream lines(run.output);
    RBitmap bitmap(256, 256);
    int32_t checked = 0, failures = 0;
    int32_t mode = 0, block = 0;
    unsigned long expectedCrc = 0;
    int32_t lastMode = 0;
    // The 74 blocks are built once and reused for each mode, since a block's input does not depend
    // on the mode.
    std::vector<std::vector<Case>> blocks;
    for (int32_t b = 0; b < 74; ++b)
        blocks.push_back(MakeBlock(b, randomBlock));
    // The loop ends at the first line that can't be read, so output that was cut short ends it
    // quietly. The count after the loop is what catches that.
    while (lines >> mode >> block >> expectedCrc) {
        // These numbers come from another process and are about to index two tables, so they are
        // checked first.
        ASSERT_TRUE(mode >= 1 && mode <= kModes && block >= 0 && block < 74);
        lastMode = mode;
        RunBlock(mode, blocks[block], bitmap);
        const auto* bytes = reinterpret_cast<const Bytef*>(bitmap.GetPixels());
        ++checked;
        // The count goes up on a mismatch alone, because || skips its right side when the CRCs
        // agree. The first five mismatches are examined in detail; from the sixth on they are just
        // counted, which keeps a broad failure readable.
        if (crc32(0, bytes, kBlockSize * 4) == expectedCrc || ++failures > 5)
            continue;
        // Ask the model for the block's pixels and name the first case that differs.
        const RTest::RToolResult dump = RTest::RunTool(
            {RTest::kPython, model, "dump", std::to_string(mode), std::to_string(block)}, input);
        // The loop below reads 4 bytes for each of the 65536 cases, so a shorter dump must stop
        // the test here.
        ASSERT_EQ(dump.output.size(), size_t{kBlockSize * 4}) << dump.errors;
        for (int32_t i = 0; i < kBlockSize; ++i) {
            RColor want;
            // The bytes are copied because a string's buffer holds no RColor objects. This relies
            // on the model writing pixels in the memory layout of RColor.
            std::memcpy(&want, dump.output.data() + 4 * i, 4);
            if (want == bitmap.GetPixels()[i])
                continue;
            const Case& c = blocks[block][i];
            // A non-fatal failure lets the remaining modes and blocks still be checked; the break
            // keeps it to one report per block.
            ADD_FAILURE() << "mode " << mode << ", block " << block << ", case " << i << " (seed " << kSeed
                          << "): colour " << Describe(c.colour) << " on " << Describe(c.pixel)
                          << " at coverage " << c.coverage << " gives " << Describe(bitmap.GetPixels()[i])
                          << ", model " << Describe(want);
            break;
        }
    }
    // 26 modes times 74 blocks make 1924 lines.
    EXPECT_EQ(checked, kModes * 74);
    EXPECT_EQ(lastMode, kModes);
    EXPECT_EQ(failures, 0);
}

// Colours are packed words, so a row can be read in hex and the result compared through ToARGB.
struct KnownCase {
    DrawingMode mode;
    uint32_t colour;  // 0xAARRGGBB
    uint32_t pixel;
    uint32_t coverage;
    uint32_t expected;
};

// Values worked out by hand from the formulas, where a slip is most likely.
const KnownCase kKnownCases[] = {
    {DrawingMode::AlphaBlend, 0xFFFFFFFF, 0xC8000000, 128, 0xC87F7F7F},  // a = 128: 255 * 128 >> 8
    {DrawingMode::AlphaBlend, 0xFF000000, 0xC8FFFFFF, 128, 0xC87E7E7E},  // 255 * 127 >> 8
    {DrawingMode::AlphaBlend, 0xFF646464, 0x10646464, 128, 0x10636363},  // towards itself loses a step
    {DrawingMode::AlphaBlend, 0x7F102030, 0x05A0B0C0, 255, 0x05576777},  // full coverage: a = colour alpha
    {DrawingMode::Combine, 0xFFFFFFFF, 0xFF7F807F, 255, 0xFFFEFFFE},     // formulas switch at 128
    {DrawingMode::Modulate, 0xFFFFFFFF, 0xFF01807F, 255, 0xFF01807F},
    {DrawingMode::Screen, 0xFF000000, 0xFF01807F, 255, 0xFF01807F},
    {DrawingMode::Overlay, 0xFF102030, 0xC8000000, 100, 0xFF060C12},  // alpha min(200 + 100, 255)
    {DrawingMode::Overlay, 0x00102030, 0x00FFFFFF, 255, 0x00102030},  // transparent pixel takes the colour
    {DrawingMode::Average, 0x00102030, 0x00FFFFFF, 255, 0x00102030},
    {DrawingMode::Average, 0x00102030, 0x01FFFFFF, 255, 0x01FFFFFF},
    {DrawingMode::Invert, 0xFF123456, 0x7F00FF80, 255, 0x7FFF007F},
    {DrawingMode::Lighten, 0xFFFFFFFF, 0xFF000000, 255, 0xFFFFFFFF},
    {DrawingMode::Lighten, 0xFF404040, 0xFF204080, 255, 0xFF3060C0},  // v 128 -> 193, proportions kept
    {DrawingMode::Darken, 0xFFFFFFFF, 0xFF0A3264, 255, 0xFF0A3264},
    {DrawingMode::Difference, 0xFF0A0A0A, 0xFFC8C8C8, 255, 0xFF000000},  // one-sided, not 190
    {DrawingMode::IncContrast, 0xFF000000, 0xFFFF0000, 255, 0xFFFF0000},
    {DrawingMode::DecContrast, 0xFF000000, 0xFFFF0010, 255, 0xFF7F7F7F},
    {DrawingMode::LightenByContrast, 0xFFFFFFFF, 0xFF000180, 255, 0xFFFFFFFF},
    {DrawingMode::DarkenByContrast, 0xFF000000, 0xFFFFFE80, 255, 0xFF000000},
    {DrawingMode::Copy, 0x80102030, 0xFFFFFFFF, 255, 0x80102030},
    {DrawingMode::Copy, 0x00102030, 0xFFFFFFFF, 255, 0x00102030},
};

// The third AlphaBlend row shows the rounding: 100 blended towards 100 at a = 128 gives (100 * 127
// + 100 * 128) >> 8 = 25500 >> 8 = 99, because the weights sum to 255 while the shift divides by
// 256. The first Overlay row, on a pixel with alpha 200, gives 16 * 100 >> 8 = 6 for red.
TEST(BlendKernelsTest, KnownValues)
{
    for (const KnownCase& k : kKnownCases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int32_t>(k.mode) << ", colour " << std::hex
                                        << k.colour << " on " << k.pixel);
        RBitmap bitmap(1, 1);
        bitmap.PixelAt(0, 0) = FromARGB(k.pixel);
        kPixelKernels[static_cast<int32_t>(k.mode)](FromARGB(k.colour), bitmap, 0, 0, k.coverage);
        EXPECT_EQ(bitmap.PixelAt(0, 0).ToARGB(), k.expected);
    }
}

// At effective alpha 0 a pixel changes only in Copy, and in Overlay and Average when it is
// transparent; every other mode leaves all four bytes.
TEST(BlendKernelsTest, ZeroAlphaChangesOnlyCopyAndTransparentOverlayAverage)
{
    std::mt19937 random{kSeed};
    // One colour has alpha 0 and the other alpha 255, so effective alpha 0 is reached both through
    // the colour and through the coverage.
    const RColor colours[] = {FromARGB(random() & 0x00FFFFFF), FromARGB(random() | 0xFF000000)};
    for (int32_t mode = 1; mode <= kModes; ++mode)
        for (const RColor& colour : colours)
            for (uint32_t pixelAlpha : {0u, 200u}) {
                const RColor pixel = FromARGB((random() & 0x00FFFFFF) | pixelAlpha << 24);
                RBitmap bitmap(1, 1);
                bitmap.PixelAt(0, 0) = pixel;
                // An alpha-0 colour at full coverage, or an opaque colour at coverage 0 (256 as
                // the argument: only its low byte counts).
                kPixelKernels[mode](colour, bitmap, 0, 0, colour.alpha == 0 ? 255 : 256);
                const RColor after = bitmap.PixelAt(0, 0);
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", colour " << Describe(colour)
                                                << " on " << Describe(pixel));
                const bool takesColour =
                    mode == static_cast<int32_t>(DrawingMode::Copy) ||
                    (pixelAlpha == 0 && (mode == static_cast<int32_t>(DrawingMode::Overlay) ||
                                         mode == static_cast<int32_t>(DrawingMode::Average)));
                // A colour that is taken over arrives with the effective alpha. The opaque colour
                // at coverage 0 therefore leaves its channels in the pixel, but alpha 0.
                RColor colourAtZero = colour;
                colourAtZero.alpha = 0;
                EXPECT_EQ(after, takesColour ? colourAtZero : pixel) << Describe(after);
            }
}

// The kernels index the pixel themselves: the eight neighbours of the painted pixel keep every
// byte, in every mode, through the colour kernel and the blit step alike.
TEST(BlendKernelsTest, KernelsTouchOnlyTheirOwnPixel)
{
    std::mt19937 random{kSeed};
    for (int32_t mode = 1; mode <= kModes; ++mode)
        for (bool viaSource : {false, true}) {
            RBitmap bitmap(3, 3);
            for (int32_t i = 0; i < 9; ++i)
                bitmap.GetPixels()[i] = FromARGB(random());
            const RBitmap before(bitmap);
            // Setting the top bit keeps alpha at 128 or more, so the kernel doesn't take its
            // zero-alpha path and actually paints.
            RColor colour = FromARGB(random() | 0x80000000);
            // The modulation colour has alpha 255, which leaves the source alpha as it is: (a + 1)
            // * 255 >> 8 equals a for each byte value.
            if (viaSource)
                kSourceKernels[mode](FromARGB(0xFF000000), bitmap, 1, 1, &colour);
            else
                kPixelKernels[mode](colour, bitmap, 1, 1, 255);
            // Index 4 is the centre (1, 1) of the 3 x 3 bitmap, the one pixel that may change.
            for (int32_t i = 0; i < 9; ++i)
                if (i != 4) {
                    EXPECT_EQ(bitmap.GetPixels()[i], before.GetPixels()[i])
                        << "mode " << mode << ", pixel " << i;
                }
        }
}

TEST(BlendKernelsTest, SourcePixelStepEqualsColourKernelAtOpacity)
{
    std::mt19937 random{kSeed};
    const std::vector<Case> cases = RandomCases(random, 4096);
    for (int32_t mode = 1; mode <= kModes; ++mode)
        for (const Case& c : cases) {
            const uint32_t opacity = c.coverage & 0xFF;
            // Only the modulation colour's alpha byte may be read.
            const RColor modulation = FromARGB(opacity << 24 | (c.coverage >> 8));
            RBitmap viaSource(1, 1), viaColour(1, 1);
            viaSource.PixelAt(0, 0) = c.pixel;
            viaColour.PixelAt(0, 0) = c.pixel;
            // The blit step writes to its source colour, so it gets a copy and the case stays
            // intact for the next mode.
            RColor source = c.colour;
            kSourceKernels[mode](modulation, viaSource, 0, 0, &source);
            kPixelKernels[mode](c.colour, viaColour, 0, 0, opacity);

            RColor expectedSource = c.colour;
            // The step scales the source's alpha in place and leaves its channels alone. Adding 1
            // first keeps full values full: 255 at opacity 255 stays 255, and 100 at opacity 128
            // gives 101 * 128 >> 8 = 50.
            expectedSource.alpha = static_cast<uint8_t>(((c.colour.alpha + 1u) * opacity) >> 8);
            // ASSERT ends the test at the first difference; a broken kernel could otherwise report
            // thousands of them.
            ASSERT_EQ(viaSource.PixelAt(0, 0), viaColour.PixelAt(0, 0))
                << "mode " << mode << ", source " << Describe(c.colour) << " on " << Describe(c.pixel)
                << " at opacity " << opacity << " (seed " << kSeed << ")";
            ASSERT_EQ(source, expectedSource) << "mode " << mode;
        }
}

TEST(BlendKernelsTest, HsvCopiesLeaveAtAlphaZeroAndCopyTheTargetAtFull)
{
    std::mt19937 random{kSeed};
    // Both functions keep the same contract: they blend the pixel by the target's alpha and may
    // write their computed colour to the target.
    for (auto copy : {&BlendColorCopyS, &BlendColorCopyV})
        for (int32_t i = 0; i < 2000; ++i) {
            const RColor pixel = FromARGB(random());
            const RColor colour = FromARGB(random());
            RColor p = pixel, target = colour;
            target.alpha = 0;
            copy(&p, &target);
            ASSERT_EQ(p, pixel) << Describe(pixel);

            // The target is set again because the call above may have changed it. The pixel needs
            // no reset, having just been shown to be unchanged.
            target = colour;
            target.alpha = 255;
            copy(&p, &target);
            // The target now holds the computed colour; the pixel took its channels exactly.
            ASSERT_EQ(p, RColor::FromRGB(target.red, target.green, target.blue, pixel.alpha))
                << Describe(pixel) << " under " << Describe(colour) << " (seed " << kSeed << ")";
        }
}

using ColumnKernel = void (RBitmap::*)(int32_t, int32_t, int32_t, const RColor*);
// Pairs a span kernel with the mode whose colour kernel supplies the expected pixels, so a wrong
// pairing would fail even if both kernels are right.
struct ColumnMember {
    DrawingMode mode;
    ColumnKernel kernel;
};
// Members of this type take the column first, then the two end rows, then the colour.
const ColumnMember kColumnKernels[] = {
    {DrawingMode::Modulate, &RBitmap::BlendColumn<DrawingMode::Modulate>},
    {DrawingMode::Invert, &RBitmap::BlendColumn<DrawingMode::Invert>},
    {DrawingMode::Average, &RBitmap::BlendColumn<DrawingMode::Average>},
    {DrawingMode::Min, &RBitmap::BlendColumn<DrawingMode::Min>},
    {DrawingMode::Max, &RBitmap::BlendColumn<DrawingMode::Max>},
    {DrawingMode::Difference, &RBitmap::BlendColumn<DrawingMode::Difference>},
    {DrawingMode::DecContrast, &RBitmap::BlendColumn<DrawingMode::DecContrast>},
    {DrawingMode::LightenByContrast, &RBitmap::BlendColumn<DrawingMode::LightenByContrast>},
    {DrawingMode::DarkenByContrast, &RBitmap::BlendColumn<DrawingMode::DarkenByContrast>},
    // The bitmap's own Overlay column carries the same arithmetic inline.
    {DrawingMode::Overlay, &RBitmap::BlendVerticalLine},
};

// The painted range is written out in each row, not computed, so the test does not repeat the
// clipping it checks. For example, rows 12 to 30 with clip rows 10 to 20 must paint 12 to 20.
struct SpanCase {
    int32_t at, from, to;  // column (row) and the two end rows (columns), as passed
    RRect clip;
    int32_t first, last;  // the rows (columns) painted; last < first: none
};
// On a 12 x 64 bitmap for columns; rows use the same cases with the axes exchanged.
const SpanCase kSpanCases[] = {
    {3, 5, 2, {0, 0, 11, 63}, 2, 5},                                         // ends in either order
    {3, 3, 3, {0, 0, 11, 63}, 3, 3},                                         // one pixel
    {0, -5, 100, {0, 0, 11, 63}, 0, 63},                                     // cut to the bitmap
    {11, 100, -5, {0, 0, 11, 63}, 0, 63},                                    // last column, reversed
    {4, 0, 63, {5, 10, 9, 20}, 0, -1},                                       // one column left of the clip
    {10, 0, 63, {5, 10, 9, 20}, 0, -1},                                      // one column right of it
    {5, 0, 63, {5, 10, 9, 20}, 10, 20},                                      // cut to the clip rows
    {9, 12, 30, {5, 10, 9, 20}, 12, 20},  {7, 0, 9, {5, 10, 9, 20}, 0, -1},  // ends above the clip
    {7, 21, 40, {5, 10, 9, 20}, 0, -1},                                      // starts below it
    {7, 4, 2, {0, 5, 11, 1}, 0, -1},                                         // empty clip
};

void FillSpanFixture(RBitmap& bitmap, std::mt19937& random)
{
    // Neither width used here, 12 or 64, is a multiple of 5, so the transparent pixels shift from
    // row to row and reach each column.
    for (int32_t i = 0; i < bitmap.GetWidth() * bitmap.GetHeight(); ++i) {
        RColor c = FromARGB(random());
        if (i % 5 == 0)
            c.alpha = 0;  // Average recolours these
        bitmap.GetPixels()[i] = c;
    }
}

TEST(BlendKernelsTest, ColumnAndRowKernelsPaintTheClippedSpanAsTheColourKernel)
{
    std::mt19937 random{kSeed};
    const uint32_t kAlphas[] = {0, 100, 255};
    for (bool row : {false, true})
        for (const ColumnMember& member : kColumnKernels) {
            // DecContrast is the one mode with a row kernel in this test.
            if (row && member.mode != DrawingMode::DecContrast)
                continue;
            for (const SpanCase& span : kSpanCases)
                for (uint32_t alpha : kAlphas) {
                    SCOPED_TRACE(testing::Message()
                                 << (row ? "row" : "column") << ", mode " << static_cast<int32_t>(member.mode)
                                 << ", at " << span.at << ", " << span.from << ".." << span.to << ", alpha "
                                 << alpha);
                    RBitmap bitmap(row ? 64 : 12, row ? 12 : 64);
                    FillSpanFixture(bitmap, random);
                    const RRect& c = span.clip;
                    // Exchanging the axes swaps left with top and right with bottom, so the same
                    // table serves rows and columns.
                    bitmap.SetClipRect(row ? RRect{c.top, c.left, c.bottom, c.right} : c);
                    // Copied after the fixture is drawn and before either side paints, so both
                    // start alike. When last is below first the loop does not run, and the copy
                    // states that nothing may change.
                    RBitmap expected(bitmap);
                    const RColor colour = FromARGB((random() & 0x00FFFFFF) | alpha << 24);
                    // The span kernels take no coverage, so the colour kernel is called with 255,
                    // at which the effective alpha is the colour's own.
                    for (int32_t i = span.first; i <= span.last; ++i)
                        kPixelKernels[static_cast<int32_t>(member.mode)](colour, expected, row ? i : span.at,
                                                                         row ? span.at : i, 255);
                    const RColor passed = colour;
                    // The argument orders differ: the row kernel takes the fixed row between its
                    // two end columns, the column kernels take the fixed column first.
                    if (row)
                        bitmap.BlendRowDecContrast(span.from, span.at, span.to, &passed);
                    else
                        (bitmap.*member.kernel)(span.at, span.from, span.to, &passed);
                    // The colour goes in by pointer and must come back unchanged.
                    EXPECT_EQ(passed, colour);
                    const int32_t count = bitmap.GetWidth() * bitmap.GetHeight();
                    // The whole bitmap is compared, not just the span, so a pixel painted outside
                    // the clip or in the wrong column fails too.
                    for (int32_t i = 0; i < count; ++i)
                        if (!(bitmap.GetPixels()[i] == expected.GetPixels()[i])) {
                            ADD_FAILURE()
                                << "pixel (" << i % bitmap.GetWidth() << ", " << i / bitmap.GetWidth()
                                << ") is " << Describe(bitmap.GetPixels()[i]) << ", want "
                                << Describe(expected.GetPixels()[i]);
                            break;
                        }
                }
        }
}

TEST(BlendKernelsTest, AverageColumnRecoloursTransparentPixelsAtAlphaZero)
{
    RBitmap bitmap(1, 3);
    bitmap.PixelAt(0, 0) = RColor::FromRGB(1, 2, 3, 0);
    bitmap.PixelAt(0, 1) = RColor::FromRGB(4, 5, 6, 9);
    bitmap.PixelAt(0, 2) = RColor::FromRGB(7, 8, 9, 0);
    const RColor colour = RColor::FromRGB(200, 100, 50, 0);
    // Average can't skip the column when the colour's alpha is 0: transparent pixels still take
    // the colour, while the pixel with alpha 9 keeps its bytes.
    bitmap.BlendColumn<DrawingMode::Average>(0, 0, 2, &colour);
    EXPECT_EQ(bitmap.PixelAt(0, 0), colour);
    EXPECT_EQ(bitmap.PixelAt(0, 1), RColor::FromRGB(4, 5, 6, 9));
    EXPECT_EQ(bitmap.PixelAt(0, 2), colour);
}

}  // namespace
