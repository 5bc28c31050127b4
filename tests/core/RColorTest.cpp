#include "core/RColor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/RTestTools.h"

namespace {

::testing::AssertionResult SameColor(RColor actual, RColor expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << FormatColorHex(actual).ToUTF8String() << ", expected "
                                         << FormatColorHex(expected).ToUTF8String();
}

TEST(RColorTest, HexTextRoundTrip)
{
    const RColor orange = RColor::FromRGB(255, 128, 0, 255);
    EXPECT_EQ(FormatColorHex(orange).ToUTF8String(), "FF8000FF");
    EXPECT_EQ(FormatColorHex(RColor::FromRGB(0, 0, 0, 255)).ToUTF8String(), "000000FF");
    EXPECT_EQ(FormatColorHex(RColor::FromRGB(1, 0xAB, 0x0C, 0)).ToUTF8String(), "01AB0C00");
    EXPECT_TRUE(SameColor(ParseHex(RString("FF8000FF")), orange));
    EXPECT_EQ(orange.ToARGB(), 0xFFFF8000u);
}

TEST(RColorTest, ParseHexLengthRuleAndStops)
{
    const struct { const char* text; RColor expected; } cases[] = {
        {"FF8000", RColor::FromRGB(255, 128, 0, 255)},
        {"ff8000", RColor::FromRGB(255, 128, 0, 255)},
        {"#FF8000", RColor::FromRGB(0, 0, 0, 255)},
        {"FF8000zz", RColor::FromRGB(0, 255, 128, 0)},
        {"000000FF", RColor::FromRGB(0, 0, 0, 255)},
        {"", RColor::FromRGB(0, 0, 0, 255)},
        {"12", RColor::FromRGB(0, 0, 0x12, 255)},
        // More digits than a colour has: the low bytes count.
        {"123456789ABCDEF0F", RColor::FromRGB(0xCD, 0xEF, 0x0F, 255)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SameColor(ParseHex(RString(c.text)), c.expected)) << c.text;
}

TEST(RColorTest, RGBToHSVCases)
{
    const struct { RColor color; int h, s, v; } cases[] = {
        {RColor::FromRGB(255, 0, 0), 0, 255, 255},   {RColor::FromRGB(0, 255, 0), 85, 255, 255},
        {RColor::FromRGB(0, 0, 255), 170, 255, 255}, {RColor::FromRGB(90, 90, 90), 0, 0, 90},
        {RColor::FromRGB(255, 0, 10), 255, 255, 255}, // -2550 / 1530 truncates to -1, wraps to 255
        {RColor::FromRGB(100, 50, 25), 14, 191, 100},
    };
    for (const auto& c : cases)
    {
        uint8_t h = 1, s = 1, v = 1;
        RGBToHSV(c.color, h, s, v);
        EXPECT_EQ(h, c.h) << FormatColorHex(c.color).ToUTF8String();
        EXPECT_EQ(s, c.s) << FormatColorHex(c.color).ToUTF8String();
        EXPECT_EQ(v, c.v) << FormatColorHex(c.color).ToUTF8String();
    }
}

TEST(RColorTest, HSVToRGBKeepsAlphaAndRoundTrips)
{
    RColor c = RColor::FromRGB(1, 2, 3, 77);
    HSVToRGB(c, 0, 255, 255);
    EXPECT_TRUE(SameColor(c, RColor::FromRGB(255, 0, 0, 77)));
    HSVToRGB(c, 123, 0, 200);
    EXPECT_TRUE(SameColor(c, RColor::FromRGB(200, 200, 200, 77)));

    // 8-bit hue steps are coarse: every colour comes back within a few steps.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
            {
                const RColor in = RColor::FromRGB(r, g, b);
                uint8_t h, s, v;
                RGBToHSV(in, h, s, v);
                RColor out = in;
                HSVToRGB(out, h, s, v);
                EXPECT_NEAR(out.red, r, 10) << r << " " << g << " " << b;
                EXPECT_NEAR(out.green, g, 10) << r << " " << g << " " << b;
                EXPECT_NEAR(out.blue, b, 10) << r << " " << g << " " << b;
            }
}

TEST(RColorTest, HSVToRGBFloatAgreesWithColorsys)
{
    R_REQUIRE_PYTHON("colorsys");
    // Palettes as the system builds them, and a grid; python rounds halves to even as well.
    std::ostringstream script;
    script << "import colorsys,sys\n"
              "for line in sys.stdin:\n"
              "  h,s,v=map(float,line.split())\n"
              "  print(' '.join(str(round(255*x)) for x in colorsys.hsv_to_rgb(h,s,v)))\n";
    std::ostringstream input;
    struct Triple { float h, s, v; };
    std::vector<Triple> triples;
    for (int n : {3, 7, 12})
        for (int i = 0; i < n; ++i)
            triples.push_back({static_cast<float>(i) / n, 0.5f, 0.5f});
    for (float h = 0; h < 1.0f; h += 0.0625f)
        for (float s : {0.0f, 0.25f, 1.0f})
            triples.push_back({h, s, 0.75f});
    for (const Triple& t : triples)
        input << t.h << " " << t.s << " " << t.v << "\n";
    const RTest::RToolResult result = RTest::RunPython(script.str(), {}, input.str());
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream lines(result.output);
    for (const Triple& t : triples)
    {
        int r, g, b;
        ASSERT_TRUE(lines >> r >> g >> b);
        RColor c = RColor::FromRGB(9, 9, 9, 42);
        HSVToRGBFloat(c, t.h, t.s, t.v);
        // The float arithmetic may land a half on the other side: one step at most.
        EXPECT_NEAR(c.red, r, 1) << t.h << " " << t.s << " " << t.v;
        EXPECT_NEAR(c.green, g, 1) << t.h << " " << t.s << " " << t.v;
        EXPECT_NEAR(c.blue, b, 1) << t.h << " " << t.s << " " << t.v;
        EXPECT_EQ(c.alpha, 42);
    }
}

TEST(RColorTest, HSVToRGBFloatEdges)
{
    RColor c = RColor::FromRGB(1, 2, 3, 4);
    HSVToRGBFloat(c, 1.0f, 0.5f, 0.5f);
    EXPECT_TRUE(SameColor(c, RColor::FromRGB(1, 2, 3, 4)));
    HSVToRGBFloat(c, 0.3f, 0.0f, 0.5f);
    EXPECT_TRUE(SameColor(c, RColor::FromRGB(127, 127, 127, 4)));
    HSVToRGBFloat(c, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(SameColor(c, RColor::FromRGB(255, 0, 0, 4)));
}

TEST(RColorTest, ColorizeCases)
{
    const RColor base = RColor::FromRGB(200, 100, 50, 33);
    // A target alpha of 0 leaves the colour alone whatever the flags and mode.
    for (int mode = 0; mode < 4; ++mode)
        for (int flags = 0; flags < 4; ++flags)
        {
            RColor c = base;
            c.Colorize(RColor::FromRGB(0, 255, 0, 0), flags & 1, flags & 2, mode);
            EXPECT_TRUE(SameColor(c, base)) << mode << " " << flags;
        }

    // Worked by hand: base V 200, S 191; target pure green: H 85, S 255, V 255, so sector 1
    // with f 254 and (red, green, blue) = (q, v, p).
    const struct { bool keep, bright; int mode, alpha; RColor expected; } cases[] = {
        // S = (192 x 255) >> 8 = 191: p = (64 x 201) >> 8 = 50, q = ((255 - 190) x 201) >> 8 = 51.
        {false, false, 0, 255, RColor::FromRGB(51, 200, 50, 33)},
        // keep: S 255 gives p = 0 and q = (1 x 201) >> 8 = 0.
        {true, false, 0, 255, RColor::FromRGB(0, 200, 0, 33)},
        // mode 0, Vt 255: V = 255 - ((56 x 1) >> 8) = 255, q = (1 x 256) >> 8 = 1.
        {true, true, 0, 255, RColor::FromRGB(1, 255, 0, 33)},
        // mode 1: V = clamp(455, 128, 383) - 128 = 255.
        {true, true, 1, 255, RColor::FromRGB(1, 255, 0, 33)},
        // mode 2: V = clamp(200 + 191^2 x 127 / 32768, 0, 255) = 255.
        {true, true, 2, 255, RColor::FromRGB(1, 255, 0, 33)},
        // other modes keep V.
        {true, true, 7, 255, RColor::FromRGB(0, 200, 0, 33)},
        // half tint of (51, 200, 50): (200 x 127 + 51 x 128) >> 8 = 124, (100 x 127 + 200 x 128) >> 8 = 149.
        {false, false, 0, 128, RColor::FromRGB(124, 149, 49, 33)},
    };
    for (const auto& c : cases)
    {
        RColor x = base;
        x.Colorize(RColor::FromRGB(0, 255, 0, c.alpha), c.keep, c.bright, c.mode);
        EXPECT_TRUE(SameColor(x, c.expected)) << c.keep << c.bright << " mode " << c.mode << " alpha " << c.alpha;
    }

    // Mode 0 darkens with a dark target: Vt 64 gives ((200 + 1) x 129) >> 8 = 101.
    RColor x = base;
    x.Colorize(RColor::FromRGB(64, 0, 0, 255), true, true, 0);
    EXPECT_TRUE(SameColor(x, RColor::FromRGB(101, 0, 0, 33)));
    // Mode 2 darkens with truncation toward zero: 191^2 x (64 - 128) / 32768 = -71.25 gives -71.
    x = base;
    x.Colorize(RColor::FromRGB(0, 64, 0, 255), true, true, 2);
    EXPECT_TRUE(SameColor(x, RColor::FromRGB(0, 129, 0, 33)));
    // Mode 2 of a grey changes nothing: its saturation is 0.
    RColor grey = RColor::FromRGB(90, 90, 90, 1);
    grey.Colorize(RColor::FromRGB(0, 0, 0, 255), true, true, 2);
    EXPECT_TRUE(SameColor(grey, RColor::FromRGB(90, 90, 90, 1)));
}

TEST(RColorTest, CategoryColors)
{
    const struct { const char* name; RColor expected; } cases[] = {
        {"dynamics", RColor::FromRGB(127, 93, 0)},   {"DISTORTION", RColor::FromRGB(127, 0, 0)},
        {"Stereo", RColor::FromRGB(0, 127, 125)},    {"Spectral", RColor::FromRGB(127, 0, 50)},
        {"Stomps FX", RColor::FromRGB(127, 93, 0)},  {"Stomps Main", RColor::FromRGB(0, 127, 27)},
        {"Vintage Delay", RColor::FromRGB(114, 127, 0)}, {"EQ & filters", RColor::FromRGB(0, 127, 27)},
        {"Reverb & delay", RColor::FromRGB(114, 127, 0)}, {"Special FX", RColor::FromRGB(127, 0, 0)},
        {"Compressor", kDefaultCategoryColor},       {"", kDefaultCategoryColor},
        {"Pitch shifting", RColor::FromRGB(127, 0, 50)}, {"Limiters", RColor::FromRGB(127, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SameColor(GetCategoryColor(RString(c.name)), c.expected)) << c.name;
    EXPECT_EQ(kDefaultCategoryColor.ToARGB(), 0xFF4F6C7Fu);
    // Whole names fold accents as well: "Stéréo" is "Stereo".
    EXPECT_TRUE(SameColor(GetCategoryColor(RString(u"St\u00E9r\u00E9o")), RColor::FromRGB(0, 127, 125)));
}

}  // namespace
