/*
 * Checks the style classes from the neutral base up to the textured style: colours, fonts, frames,
 * icons, cursors, settings, style files and display-scale variants. Most tests walk a table of
 * cases, set the style's public fields directly and compare with values worked out by hand.
 * Settings travel in two steps: LoadStyle puts the keys on the resource root, then LoadDescription
 * turns the root into the fields that the getters use, so an expectation on a field needs both
 * calls in that order. The global scale and the colour scheme loader are shared by the whole
 * process, and the tests that change them set them back at their end.
 */
#include "gui/styles/RTexturedStyle.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "core/RException.h"
#include "core/RStringArray.h"
#include "gui/draw/RDrawer.h"
#include "gui/styles/RStyleColors.h"
#include "gui/styles/RStyleImages.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RWindows.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using namespace RStyleTest;

namespace {

// Colours are compared as RRGGBBAA text so that a failed check prints readable channels; red 100
// with full alpha reads 640000FF.
std::string Hex(RColor color)
{
    return FormatColorHex(color).ToUTF8String();
}

std::string Message(const RException& e)
{
    return e.GetMessage().ToUTF8String();
}

// A style with a table the test can fill.
struct TableStyle : RStyle {
    // The type indexes the table as it stands, so callers pass one inside it; the range check
    // under test is the one in GetElementByte.
    void SetElementByte(int32_t type, uint8_t value) { elementBytes[type] = value; }
};

// ---- The operation table on each level

TEST(StyleLevelsTest, NeutralBodiesDescriptorAndMissingResources)
{
    TableStyle neutral;
    neutral.SetElementByte(5, 0x2A);
    RControl control;
    control.ControlType = 5;
    EXPECT_EQ(neutral.GetElementByte(control), 0x2A);
    // Types outside the table on either side must read as 0, and so must entry 0, which nothing
    // here has filled.
    for (const int32_t type : {-1, 0, RStyle::kElementCount, 1000}) {
        control.ControlType = type;
        EXPECT_EQ(neutral.GetElementByte(control), 0) << type;
    }
    control.ControlType = 3;
    EXPECT_EQ(&neutral.GetScaledStyle(control), &neutral);
    EXPECT_EQ(neutral.GetDescriptor(), nullptr);
    // The colour starts with four different nonzero channels so that a getter which leaves it
    // alone cannot pass for one that clears it. AdjustColor then has to hand its input through
    // unchanged, and that result is the nonzero start for the value button check.
    RColor color = RColor::FromRGB(1, 2, 3, 4);
    neutral.GetColor(color, 1, &control, 1);
    EXPECT_EQ(color, RColor{});
    neutral.AdjustColor(color, RColor::FromRGB(9, 8, 7, 6), &control, 1);
    EXPECT_EQ(color, RColor::FromRGB(9, 8, 7, 6));
    neutral.GetValueButtonColor(color, control, 1);
    EXPECT_EQ(color, RColor{});
    EXPECT_EQ(neutral.GetTextShadowAlpha(control), 255);
    EXPECT_EQ(neutral.GetMetric(24), 0);
    EXPECT_EQ(neutral.GetIcon(82).GetWidth(), 0);
    EXPECT_EQ(neutral.GetCursorImage(0, &control, 1), nullptr);
    EXPECT_EQ(neutral.GetZoom(), 1.0);
    EXPECT_EQ(neutral.ScaleX(7), 7);
    EXPECT_EQ(neutral.CreateSettingsPanel(&control), nullptr);
    // Nonzero starts again: an untouched pair would add up to 16, and a half-written one to 7 or
    // 9.
    int32_t first = 7, second = 9;
    neutral.GetZeroPair(first, second);
    EXPECT_EQ(first + second, 0);

    // GetHalfAlphaBaseColor builds on the virtual GetBaseColor, so overriding only that one feeds
    // it any alpha the cases need.
    struct AlphaStyle : RStyle {
        uint8_t alpha = 0;
        RColor GetBaseColor(const RControl&) const override { return RColor::FromRGB(1, 2, 3, alpha); }
    } alphaStyle;
    // Halves round up, as (alpha + 1) / 2 in whole numbers: 255 gives 128, 3 gives 2, 2 gives 1.
    // Alpha 1 stays 1, so a faint colour does not vanish, while 0 stays 0.
    for (const auto& [alpha, half] : {std::pair{255, 128}, {0, 0}, {1, 1}, {2, 1}, {3, 2}}) {
        alphaStyle.alpha = static_cast<uint8_t>(alpha);
        EXPECT_EQ(alphaStyle.GetHalfAlphaBaseColor(control).alpha, half) << alpha;
    }

    RTexturedStyle textured;
    const RStyleDescriptor* descriptor = textured.GetDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->kind, 0);
    EXPECT_EQ(descriptor->flags, 1);
    EXPECT_EQ(descriptor->className, RString("RTexturedStyle"));
    EXPECT_EQ(descriptor->description, RString("Universal textured style using XML definition"));

    // Every reader and writer of the resources, on both levels, without resources.
    RXmlElement settings;
    RMemoryStream stream;
    // The last entry names RBaseStyle explicitly to reach the base version of LoadStyle. The
    // textured override would look for style files first and end in loaded resources or in a
    // different message.
    const std::function<void()> calls[] = {
        [&] { neutral.GetResources(); },          [&] { neutral.SaveResources(stream); },
        [&] { textured.GetResources(); },         [&] { textured.SaveResources(stream); },
        [&] { textured.SaveSettings(settings); }, [&] { textured.RBaseStyle::LoadStyle(settings); },
    };
    for (const auto& call : calls) {
        // EXPECT_THROW would check only the type; catching by hand also pins the text. ADD_FAILURE
        // does not leave the loop by default, so one silent call does not hide the results of the
        // others.
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const RException& e) {
            EXPECT_EQ(Message(e), "Style resources have not been loaded.");
        }
    }
    try {
        // Should CloneStyle return after all, the delete frees the object before the failure is
        // recorded.
        delete neutral.CloneStyle();
        ADD_FAILURE();
    } catch (const RException& e) {
        EXPECT_EQ(Message(e), "Service \"Clone style\" is not implemented.");
    }
    // A clone of a style on its own resources is a default style without any.
    std::unique_ptr<RStyle> clone(textured.CloneStyle());
    // The dynamic cast proves the type and the ASSERT ends the test if it is wrong, which the
    // static cast on the next line depends on.
    ASSERT_NE(dynamic_cast<RTexturedStyle*>(clone.get()), nullptr);
    EXPECT_FALSE(static_cast<RTexturedStyle*>(clone.get())->HasResources());
}

// ---- Colours

TEST(StyleColorsTest, GetColorMultipliesClampsAndTruncatesTheStateAlphas)
{
    ReadyStyle style;
    style.Colors[1] = RColor::FromRGB(10, 20, 30, 201);
    style.Colors[6] = RColor::FromRGB(1, 2, 3, 100);
    style.DisabledAlpha = 0.5f;
    style.FocusedAlpha = 0.8f;
    style.HighlightedAlpha = 0.9f;
    style.ClickedAlpha = 1.5f;
    // Type 8 takes the contrast entry while it is clicked. Entry 6 has alpha 100, so a clicked
    // alpha of 1.5 gives 150, within range, where entry 1 with 201 has to be clamped.
    style.ElementTable[8].invertOnClick = true;
    struct Case {
        int32_t n;
        bool withControl, inverted, ownInvert;
        int32_t type;
        uint8_t paintState;
        RColor expected;
    };
    // The contrast variant of entry n stands at n + 5, here 1 and 6. That is why asking for entry
    // 6 with a control gives an empty colour: its own variant would be 11, in a table of ten.
    const RColor entry = style.Colors[1], contrast = style.Colors[6];
    auto alpha = [](RColor c, uint8_t a) {
        c.alpha = a;
        return c;
    };
    // The paint state bits are 1 enabled, 2 focused, 4 highlighted and 8 clicked; a missing 1
    // brings in the disabled alpha. Factors multiply and the fraction is dropped: 201 x 0.8 =
    // 160.8 gives 160, and focused with highlighted but not enabled is 201 x 0.36 = 72.36, so 72.
    const Case cases[] = {
        {1, false, false, false, 4, 0, entry},             // without a control: the entry as it is
        {6, false, false, false, 4, 0, contrast},          // contrast variants are asked without one
        {1, true, false, false, 4, 0, alpha(entry, 100)},  // disabled: 100.5 truncated
        {1, true, false, false, 4, 1, entry},
        {1, true, false, false, 4, 1 | 2, alpha(entry, 160)},
        {1, true, false, false, 4, 1 | 4, alpha(entry, 180)},
        {1, true, false, false, 4, 1 | 8, alpha(entry, 255)},     // 301.5 clamped
        {1, true, false, false, 4, 2 | 4, alpha(entry, 72)},      // 201 x 0.5 x 0.8 x 0.9
        {1, true, true, false, 4, 1, contrast},                   // light background
        {1, true, true, true, 4, 1, entry},                       // inverted twice
        {1, true, false, false, 8, 1 | 8, alpha(contrast, 150)},  // a button inverts while clicked
        {1, true, false, false, 8, 1, entry},
        {6, true, false, false, 4, 1, RColor{}},  // would read past the table
        {10, false, false, false, 4, 1, RColor{}},
        {-1, false, false, false, 4, 1, RColor{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " state " << int(c.paintState) << " type " << c.type);
        RControl control;
        control.ControlType = c.type;
        control.Set(RControl::InvertColors, c.inverted);
        control.Set(RControl::InvertOwnColors, c.ownInvert);
        // A start value that no case expects shows up a path that returns without writing, even
        // where the expected result is the empty colour.
        RColor out = RColor::FromRGB(9, 9, 9, 9);
        style.GetColor(out, c.n, c.withControl ? &control : nullptr, c.paintState);
        EXPECT_EQ(Hex(out), Hex(c.expected));
    }
}

TEST(StyleColorsTest, AdjustColorRebuildsColoursTooFarFromTheBackground)
{
    ReadyStyle style;
    style.DisabledAlpha = 0.5f;
    const RColor white = RColor::FromRGB(255, 255, 255, 255), dark = RColor::FromRGB(20, 20, 20, 255);
    struct Case {
        RColor shape;
        bool control, inverted;
        uint8_t paintState;
        RColor in, expected;
    };
    // The rebuilt colour keeps its hue, takes the new value and has its saturation cut to 128 of
    // 255. Pure red at value 255 so gets 255 x (1 - 128 / 255) = 127 in green and blue, and at
    // value 96 it gets 48. Greys have no saturation and stay grey. The rows at 115 and 116, and at
    // 139 and 140, sit on the two thresholds.
    const Case cases[] = {
        // Shape colour bright (value 129 or more): colours at value 115 and less go to 255.
        {white, false, false, 1, RColor::FromRGB(100, 0, 0, 255), RColor::FromRGB(255, 127, 127, 255)},
        {white, false, false, 1, RColor::FromRGB(115, 0, 0, 255), RColor::FromRGB(255, 127, 127, 255)},
        {white, false, false, 1, RColor::FromRGB(116, 0, 0, 255), RColor::FromRGB(116, 0, 0, 255)},
        {RColor::FromRGB(129, 0, 0, 255), false, false, 1, RColor::FromRGB(0, 0, 0, 7),
         RColor::FromRGB(255, 255, 255, 7)},
        // Shape colour dark: colours at value 140 and more go to 96, saturation at most 128.
        {dark, false, false, 1, white, RColor::FromRGB(96, 96, 96, 255)},
        {dark, false, false, 1, RColor::FromRGB(139, 139, 139, 255), RColor::FromRGB(139, 139, 139, 255)},
        {RColor::FromRGB(128, 128, 128, 255), false, false, 1, RColor::FromRGB(140, 0, 0, 255),
         RColor::FromRGB(96, 48, 48, 255)},
        // A control drawn inverted turns the target round; its PaintState scales the alpha.
        {white, true, true, 1, RColor::FromRGB(255, 255, 255, 200), RColor::FromRGB(96, 96, 96, 200)},
        {white, true, false, 0, RColor::FromRGB(0, 0, 0, 200), RColor::FromRGB(255, 255, 255, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.in) + " on " + Hex(c.shape));
        style.Colors[1] = c.shape;
        RControl control;
        control.Set(RControl::InvertColors, c.inverted);
        RColor out;
        style.AdjustColor(out, c.in, c.control ? &control : nullptr, c.paintState);
        EXPECT_EQ(Hex(out), Hex(c.expected));
    }
}

TEST(StyleColorsTest, MainColoursGiveTheTextShapeAndSignalColours)
{
    // Inversion in brightness.
    const std::pair<const char*, const char*> inverted[] = {{"617C8AFF", "526975FF"},
                                                            {"171717FF", "E8E8E8FF"},
                                                            {"FFFFFFFF", "000000FF"},
                                                            {"00000080", "FFFFFF80"}};
    // The brightest channel v becomes 255 - v and the others follow in proportion, which keeps the
    // hue. For 617C8A v is 138 and turns into 117, and red 97 x 117 / 138 = 82, hex 52. Black has
    // no hue and becomes white; alpha is left alone.
    for (const auto& [in, out] : inverted)
        EXPECT_EQ(Hex(InvertMainColor(ParseHex(RString(in)))), out) << in;

    struct Case {
        const char* mainColor2;
        bool noColor2;
        const char* text;      // entries 0 and 1
        const char* contrast;  // entries 5 and 6
    };
    // Value 128 divides the cases. Below it the colour itself becomes the contrast form and the
    // text is its copy raised to 255: 405060 has value 96, so 64 x 255 / 96 = 170, hex AA. From
    // 128 up the colour serves as text and the contrast is black. A missing colour 2 is treated
    // like black, giving white on black.
    const Case cases[] = {
        {"405060FF", false, "AAD4FFFF", "405060FF"},  // value 96: the bright form
        {"FFFFFFFF", false, "FFFFFFFF", "000000FF"},
        {"80402080", false, "80402080", "00000080"},  // value 128: itself, dark form keeps alpha
        {"000000FF", false, "FFFFFFFF", "000000FF"},  // value 0: white
        {"405060FF", true, "FFFFFFFF", "000000FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainColor2);
        RColor table[10];
        const uint8_t reference =
            DeriveTextAndShapeColors(c.noColor2, ParseHex(RString(c.mainColor2)), table);
        EXPECT_EQ(Hex(table[0]), c.text);
        EXPECT_EQ(Hex(table[1]), c.text);
        EXPECT_EQ(Hex(table[5]), c.contrast);
        EXPECT_EQ(Hex(table[6]), c.contrast);
        // The returned reference is the brightest channel of the text colour: 255 for AAD4FF, 128
        // for 804020. The signal colours are later raised to this value, so they are as bright as
        // the text beside them.
        EXPECT_EQ(reference, std::max({table[0].red, table[0].green, table[0].blue}));
    }

    // Through the description: main colour 2 405060FF, the signal colours at the reference value
    // (255 here) and their contrast variants at 128, alphas from "colors".
    ReadyStyle style(MakeDescription("builtin", "405060FF"));
    EXPECT_EQ(Hex(style.Colors[0]), "AAD4FFFF");
    EXPECT_EQ(Hex(style.Colors[5]), "405060FF");
    const int32_t signals[] = {2, 3, 4, 7, 8, 9};
    for (const int32_t n : signals) {
        const RColor c = style.Colors[n];
        // Entries 2 to 4 have their contrast variants at 7 to 9, the same distance of five as text
        // and shape entries 0 and 1 have from 5 and 6.
        EXPECT_EQ(std::max({c.red, c.green, c.blue}), n < 5 ? 255 : 128) << n;
    }
    EXPECT_EQ(Hex(style.Colors[2]), "FF3A3AFF");
    EXPECT_FLOAT_EQ(style.DisabledAlpha, 0.1f);
    EXPECT_FLOAT_EQ(style.ClickedAlpha, 1.0f);
    // A description without "colors": black signal colours become greys of the reference value.
    auto bare = MakeDescription();
    // The item must go before the description is moved into the style, because the style has read
    // its colours by the time its constructor returns.
    bare->RemoveSubItems(RTextRef("colors"));
    ReadyStyle grey(std::move(bare));
    EXPECT_EQ(Hex(grey.Colors[3]), "FFFFFFFF");
    EXPECT_EQ(Hex(grey.Colors[8]), "808080FF");
    // A missing main colour 4 is main colour 3 without alpha.
    RXmlElement element;
    SetText(element, "MainColor3", "11223344");
    RColor main[5];
    ReadMainColors(element, main);
    // A main colour that is missing altogether falls back to an opaque middle grey, 7F7F7FFF, and
    // not to the empty colour.
    EXPECT_EQ(Hex(main[0]), "7F7F7FFF");
    EXPECT_EQ(Hex(main[4]), "11223300");
}

TEST(StyleColorsTest, ValueButtonListValueButtonAndBarMeterColours)
{
    ReadyStyle style;
    style.Colors[1] = RColor::FromRGB(255, 0, 0, 255);
    style.MainColors[3] = RColor::FromRGB(128, 128, 128, 255);
    style.Metrics[int32_t(RStyleMetric::ValueButtonAlpha)] = 100;
    style.Metrics[int32_t(RStyleMetric::ValueButtonColorize)] = 128;
    struct Case {
        int16_t amount, alphaOverride;
        RColor colorize;
        RColor value, list;
    };
    const RColor tinted = RColor::FromRGB(254, 127, 127, 255);
    auto alpha = [](RColor c, uint8_t a) {
        c.alpha = a;
        return c;
    };
    // An amount or alpha of -1 means that the control sets none, so the metrics 128 and 100 step
    // in and the first two rows agree. In the last row the control's tint brings its own strength
    // in its alpha, 128. Its grey 9 gives the same result as the style's grey 128, since both are
    // first raised to the shape's value 255.
    const Case cases[] = {
        // Half-strength grey main colour 3 at the shape's value, mixed over red; alpha x 100 / 256.
        {128, 100, RColor{}, alpha(tinted, 100), alpha(tinted, 100)},
        {-1, -1, RColor{}, alpha(tinted, 100), alpha(tinted, 100)},    // both from the metrics
        {0, 0, RColor{}, style.Colors[1], alpha(style.Colors[1], 0)},  // 0: no change, or alpha 0 for lists
        {0, 256, RColor::FromRGB(9, 9, 9, 128), tinted, tinted},       // the control's own tint
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " / " << c.alphaOverride);
        RControl control;
        control.ColorizeAmount = c.amount;
        control.AlphaOverride = c.alphaOverride;
        control.Colorize = c.colorize;
        RColor out;
        style.GetValueButtonColor(out, control, 1);
        EXPECT_EQ(Hex(out), Hex(c.value));
        style.GetListValueButtonColor(out, control, 1);
        EXPECT_EQ(Hex(out), Hex(c.list));
    }

    RControl meter;
    style.Colors[1] = RColor::FromRGB(100, 0, 0, 255);
    RColor out;
    style.GetBarMeterColor(out, meter);
    EXPECT_EQ(Hex(out), "640000FF");  // BarMeterColorize 0: the shape colour
    style.Metrics[int32_t(RStyleMetric::BarMeterColorize)] = 128;
    // The minimum lightness lifts the shape colour from value 100 to 200 before the mixing. The
    // grey 50 of main colour 0 is brought to the same value, and half of its 200 is the 100, hex
    // 64, in green and blue.
    style.Metrics[int32_t(RStyleMetric::BarMeterMinLightness)] = 200;
    style.MainColors[0] = RColor::FromRGB(50, 50, 50, 255);
    style.GetBarMeterColor(out, meter);
    EXPECT_EQ(Hex(out), "C76464FF");  // red raised to value 200, grey at 200 mixed in at 128
}

// ---- Fonts, zoom and frames

TEST(StyleFontsAndZoomTest, UpperCaseRuleAndScaling)
{
    ReadyStyle style;
    RControl plain, keeps;
    keeps.Set(RControl::UpperCase, false);
    ASSERT_TRUE(plain.Has(RControl::UpperCase));  // on for a fresh control
    // Upper case needs both switches, the style's and the control's flag. Without a control the
    // style's switch decides alone.
    for (const bool on : {false, true}) {
        style.EnableUpperCase = on;
        EXPECT_EQ(style.GetFont(0, nullptr).upperCase, on);
        EXPECT_EQ(style.GetFont(2, &plain).upperCase, on);
        EXPECT_FALSE(style.GetFont(2, &keeps).upperCase);
    }
    // A font number the style does not have is answered with the neutral style's font 0. The
    // addresses are compared, so an equal copy would not pass.
    EXPECT_EQ(&style.GetFont(8, nullptr), &RStyle::GetNeutral().GetFont(0, nullptr));

    struct Case {
        double resize, global;
        int32_t units, pixels;
    };
    // Units are multiplied by resize and global scale together: 1 x 1.25 x 2 = 2.5 gives 2 pixels.
    // The halves in these rows come out at the lower number, 10.5 as 10 and 4.5 as 4. A resize of
    // 0.05 is below 0.1 and counts as 1, so 7 stays 7.
    const Case cases[] = {{1.005, 1, 7, 7}, {1.5, 1, 7, 10}, {1.5, 1, 3, 4}, {1.25, 2, 1, 2},
                          {0.05, 1, 7, 7},  {2, 1, -5, -10}, {1.2, 1, 5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resize);
        // The scale has to be set before the style is built, which takes it over as its Scale.
        RWindows::Get().SetGlobalScale(c.global);
        auto description = MakeDescription();
        description->SetAttribute("Resize", RVariant()).SetDouble(c.resize);
        ReadyStyle zoomed(std::move(description));
        EXPECT_EQ(zoomed.ScaleX(c.units), c.pixels);
        EXPECT_EQ(zoomed.ScaleY(c.units), c.pixels);
        EXPECT_DOUBLE_EQ(zoomed.Resize, c.resize < 0.1 ? 1.0 : c.resize);
        EXPECT_DOUBLE_EQ(zoomed.Scale, c.global);
    }
    // Without this, styles built by later tests in the same process would scale their sizes by the
    // last case's factor.
    RWindows::Get().SetGlobalScale(1.0);
}

TEST(StyleFramesTest, RectanglesCaptionsOverhangAndSizes)
{
    ReadyStyle style;
    const int32_t panel = int32_t(RStyleElementType::Panel);
    style.ElementTable[panel].borders = {4, 3};
    style.PanelElement.GetCaption(2).captionHeight = 20;
    style.PanelElement.GetCaption(2).topBorder = 5;
    style.Metrics[int32_t(RStyleMetric::WindowBorderSizeX)] = 6;
    style.Metrics[int32_t(RStyleMetric::WindowBorderSizeY)] = 7;
    style.DefaultLayoutBorders[panel] = {2, 1};
    struct Case {
        int32_t caption;
        bool outer;
        RRect content;
        bool inCaptionAt24, inCaptionAt2;
        RPoint captionSize, total;
    };
    // Rectangles include their last pixel, so 100 wide with borders of 4 runs from 4 to 95. With a
    // caption the top is 20 + 5 = 25 and the total height for 40 of content is 25 + 40 + 3 = 68.
    // The outer frame uses the window borders 6 and 7 and leaves out the 5: 20 + 40 + 7 = 67.
    // Without a caption the caption size holds both horizontal borders, 3 + 3 or 7 + 7.
    const Case cases[] = {
        {2, false, {4, 25, 95, 76}, true, true, {0, 25}, {58, 68}},
        {2, true, {6, 20, 93, 72}, true, true, {0, 20}, {62, 67}},  // window borders, no top border
        {0, false, {4, 3, 95, 76}, false, true, {0, 6}, {58, 46}},
        {0, true, {6, 7, 93, 72}, false, true, {0, 14}, {62, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caption << c.outer);
        RControl control;
        control.ControlType = panel;
        control.CaptionType = c.caption;
        control.Set(RControl::OuterFrame, c.outer);
        control.Size = {100, 80};
        RRect content, client;
        style.GetClientRects(control, content, client);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(client, c.content);  // the element table has one border pair for both sets
        EXPECT_EQ(style.IsInCaption(control, {0, 24}), c.inCaptionAt24);
        EXPECT_EQ(style.IsInCaption(control, {0, 2}), c.inCaptionAt2);
        // The caption area counts height and top border, 20 + 5 rows, for the outer frame as well,
        // so row 24 is inside and row 25 is the first outside. Without a caption only the top
        // border counts, which still takes in row 2.
        EXPECT_FALSE(style.IsInCaption(control, {0, 25}));
        EXPECT_EQ(style.GetCaptionSize(control), c.captionSize);
        EXPECT_EQ(style.GetTotalSize(control, {50, 40}), c.total);
        // AddBorders and GetClientExtent undo each other along an axis: 50 + 4 + 4 = 58, and 58
        // leads back to 50.
        EXPECT_EQ(style.AddBorders(control, 0, 50), c.total.x);
        EXPECT_EQ(style.GetClientExtent(control, 0, c.total.x), 50);
        EXPECT_EQ(style.GetLayoutBorder(control), (RPoint{2, 1}));
    }
    // Type 7 and caption number 4 give height 0. Passing true for the outer frame leaves out the
    // top border, so 20 remains of 25.
    EXPECT_EQ(style.GetCaptionHeight(7, 2, false), 0);
    EXPECT_EQ(style.GetCaptionHeight(panel, 4, false), 0);
    EXPECT_EQ(style.GetCaptionHeight(panel, 2, true), 20);
    EXPECT_EQ(style.GetCaptionRecord(int32_t(RStyleElementType::Edit), 3), &style.EditElement.GetCaption(3));

    RControl reaching;
    reaching.ControlType = panel;
    // A negative border means that the element reaches outside its control. Both sides add up, 2 +
    // 2 = 4, while the positive vertical border of 3 reaches nowhere and gives 0.
    style.ElementTable[panel].borders = {-2, 3};
    EXPECT_EQ(style.GetBorderOverhang(reaching), (RPoint{4, 0}));
    reaching.ControlType = 25;
    EXPECT_EQ(style.GetBorderOverhang(reaching), (RPoint{}));
    EXPECT_EQ(style.GetLayoutBorder(reaching), (RPoint{}));
    EXPECT_EQ(style.GetTextShadowAlpha(reaching), 255);
    EXPECT_EQ(style.GetMetric(50), 0);
    reaching.Size = {10, 10};
    reaching.MinimalSize = {10, 10};
    // Only the vertical extent is cleared, and in both fields; the width of 10 has to survive.
    style.ResetWindowExtent(reaching);
    EXPECT_EQ(reaching.Size, (RPoint{10, 0}));
    EXPECT_EQ(reaching.MinimalSize, (RPoint{10, 0}));
}

// ---- Icons and cursors

std::string MaskBytes(RAlphaMask& mask)
{
    // A mask has one byte per pixel and no padding between rows, so width x height covers it. The
    // mask must already be decoded, since an empty one has null bytes.
    return std::string(reinterpret_cast<const char*>(mask.GetBytes()),
                       size_t(mask.GetWidth()) * mask.GetHeight());
}

// The icon as python's zlib reads it from the block the build embedded.
std::string IconFromPython(int32_t icon, bool large)
{
    // The block has a little-endian icon count at byte 4 and from byte 12 on pairs of offset and
    // size, 8 bytes each, the small set first and the large set after it. Small icon 82 therefore
    // has its pair at 12 + 82 x 8 = 668. The inflated data begins with MASK, and the pixels follow
    // a header of 20 bytes. Output goes through hex so that binary bytes survive as text.
    const std::string script =
        "import struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "n=struct.unpack_from('<I',d,4)[0]\n"
        "o,s=struct.unpack_from('<II',d,12+(int(sys.argv[3])*n+int(sys.argv[2]))*8)\n"
        "m=zlib.decompress(d[o:o+s])\n"
        "assert m[:4]==b'MASK'\n"
        "sys.stdout.write(m[20:].hex())\n";
    const RTest::RToolResult result = RTest::RunTool(
        {"/usr/bin/python3", "-c", script, std::string(CADMIRA_BINARY_DIR) + "/styles/StyleImages.bin",
         std::to_string(icon), large ? "1" : "0"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string bytes;
    // Two hex digits make one byte. Testing i + 1 keeps substr on whole pairs, so a single
    // character left at the end is not taken for a byte.
    for (size_t i = 0; i + 1 < result.output.size(); i += 2)
        bytes += static_cast<char>(std::stoi(result.output.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(StyleImagesTest, EveryStyleStartsWith138EmptyIconMasks)
{
    ReadyStyle style(MakeDescription());
    ASSERT_EQ(std::size(style.Icons), size_t(138));
    for (const RAlphaMask& icon : style.Icons) {
        EXPECT_EQ(icon.GetWidth(), 0);
        EXPECT_EQ(icon.GetHeight(), 0);
        EXPECT_EQ(icon.GetBytes(), nullptr);
    }
}

TEST(StyleImagesTest, IconsDecodeOnRequestFromTheSetOfTheSizeAndAgainAfterAFailure)
{
    struct Case {
        double resize;
        int32_t size;
        bool large;
    };
    // The base size is 13: 13 x 1.2 = 15.6 gives 16 and 13 x 1.4 = 18.2 gives 18. Only 13 and 26
    // are sizes of the embedded sets, so only those are compared byte for byte below; the sizes
    // between are resampled.
    const Case cases[] = {{1.0, 13, false}, {2.0, 26, true}, {1.2, 16, false}, {1.4, 18, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resize);
        auto description = MakeDescription();
        description->SetAttribute("Resize", RVariant()).SetDouble(c.resize);
        ReadyStyle style(std::move(description));
        EXPECT_EQ(style.Icons[82].GetWidth(), 0);  // nothing decoded before the first request
        RAlphaMask& zoomIn = style.GetIcon(82);
        ASSERT_EQ(zoomIn.GetWidth(), c.size);
        ASSERT_EQ(zoomIn.GetHeight(), c.size);
        if (c.size == 13 || c.size == 26) {
            EXPECT_EQ(MaskBytes(zoomIn), IconFromPython(82, c.large));
        }
        EXPECT_EQ(&style.GetIcon(82), &zoomIn);
    }

    ReadyStyle style;
    // The valid numbers are 0 to 137, so 138 is the first one past the end and yields the neutral
    // style's empty icon itself, compared by address.
    EXPECT_EQ(&style.GetIcon(138), &RStyle::GetNeutral().GetIcon(0));
    EXPECT_EQ(style.GetIcon(-1).GetWidth(), 0);
    // A block that does not inflate leaves the icon empty; the next request tries again.
    static const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    RStyleIconSet broken;
    for (RStyleImageData& icon : broken.icons)
        icon = {garbage, int32_t(sizeof garbage)};
    // The style holds its set by pointer, so the real one is remembered and put back. The failed
    // request must leave no mark on icon 9; if the failure were kept, the second request would
    // still answer with width 0 instead of 13.
    const RStyleIconSet* real = style.IconSet;
    style.IconSet = &broken;
    EXPECT_EQ(style.GetIcon(9).GetWidth(), 0);
    style.IconSet = real;
    EXPECT_EQ(style.GetIcon(9).GetWidth(), 13);
    // Reading the description again drops the decoded icons.
    style.LoadDescription(nullptr);
    EXPECT_EQ(style.Icons[9].GetWidth(), 0);
}

TEST(StyleImagesTest, CursorsDecodeWithTheirHotSpots)
{
    ReadyStyle style;
    const std::pair<int32_t, RPoint> spots[] = {{0, {1, 1}},    {5, {25, 18}}, {9, {35, 33}},
                                                {12, {36, 16}}, {14, {1, 1}},  {15, {1, 1}}};
    for (const auto& [n, spot] : spots) {
        RStyleCursorImage* cursor = style.GetCursorImage(n, nullptr, 1);
        ASSERT_NE(cursor, nullptr);
        ASSERT_NE(cursor->bitmap, nullptr) << n;
        EXPECT_EQ(cursor->bitmap->GetWidth(), 64);
        EXPECT_EQ((RPoint{cursor->hotSpotX, cursor->hotSpotY}), spot) << n;
        EXPECT_EQ(cursor->state, 50);
        // The hot spot has to reach the window service's cursor unchanged, because that is the one
        // the system shows.
        EXPECT_EQ(RStyle::GetServiceCursor(cursor)->hotX, spot.x);
        // The first attachment carries the cursor's number as a pointer-sized integer, not an
        // address to follow.
        EXPECT_EQ(reinterpret_cast<intptr_t>(cursor->attachments[0].value), n);
    }
    // 14 and 15 share one image.
    RBitmap& accept = *style.GetCursorImage(14, nullptr, 1)->bitmap;
    RBitmap& refuse = *style.GetCursorImage(15, nullptr, 1)->bitmap;
    // Equal pixels alone would also be found in two blank images. Each comparison adds 0 or 1, and
    // more than 50 of the 4096 pixels must be covered for the match to mean something.
    int32_t covered = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(accept.PixelAt(x, y), refuse.PixelAt(x, y));
            covered += accept.PixelAt(x, y).alpha > 0;
        }
    EXPECT_GT(covered, 50);
    EXPECT_EQ(style.GetCursorImage(16, nullptr, 1), nullptr);
    EXPECT_EQ(style.GetCursorImage(-1, nullptr, 1), nullptr);
    // The next description reading decodes them again.
    ASSERT_NE(style.GetCursorImage(3, nullptr, 1)->bitmap, nullptr);
    style.LoadDescription(nullptr);
    // The array is read directly here, since GetCursorImage would decode the cursor again and hide
    // that the bitmap was dropped.
    EXPECT_EQ(style.CursorImages[3].bitmap, nullptr);
    EXPECT_NE(style.GetCursorImage(3, nullptr, 1)->bitmap, nullptr);
}

// ---- Settings

TEST(StyleSettingsTest, TheBaseLoadStyleWritesTheKeysOntoTheRoot)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        const char* resize;
        int32_t invert, upper, scheme;
        const char* mainColor1;
    };
    // ColorScheme is read as the number at the start of the text: 12abc gives 12, and x gives 0. A
    // missing key gives 0 too, so the field leaves its start value of -1 in each row.
    const Case cases[] = {
        {{}, "1", 0, 0, 0, "171717FF"},
        {{{"Resize", "1.5"}, {"InvertColors", "1"}, {"EnableUpperCase", "1"}, {"MainColor1", "00FF00FF"}},
         "1.5",
         1,
         1,
         0,
         "00FF00FF"},
        {{{"ColorScheme", "12abc"}}, "1", 0, 0, 12, "171717FF"},
        {{{"ColorScheme", "-3"}}, "1", 0, 0, -3, "171717FF"},
        {{{"ColorScheme", "x"}}, "1", 0, 0, 0, "171717FF"},
    };
    for (const Case& c : cases) {
        ReadyStyle style;
        EXPECT_EQ(style.ColorScheme, -1);
        RXmlElement settings;
        for (const auto& [key, value] : c.settings)
            SetText(settings, key, value);
        // The explicit base call keeps the search for style files out of this test; only the
        // copying of keys onto the root is checked.
        style.RBaseStyle::LoadStyle(settings);
        RResourceLibrary& root = style.GetResources();
        EXPECT_EQ(root.GetAttributeText("Resize").ToUTF8String(), c.resize);
        EXPECT_EQ(root.GetAttribute("InvertColors").GetInt32(), c.invert);
        EXPECT_EQ(root.GetAttribute("EnableUpperCase").GetInt32(), c.upper);
        EXPECT_EQ(root.GetAttributeText("MainColor1").ToUTF8String(), c.mainColor1);
        EXPECT_EQ(root.GetAttributeText("MainColor0").ToUTF8String(), "617C8AFF");
        EXPECT_EQ(style.ColorScheme, c.scheme);
    }
}

TEST(StyleSettingsTest, HandedOverResourcesTakeTheSettingsAndSaveLoadSaveIsStable)
{
    RTest::RTestSandbox sandbox;
    ModuleInFolder module(sandbox.Root());  // an empty styles folder: no file named
    ReadyStyle style;
    style.module = &module;
    RXmlElement settings;
    SetText(settings, "MainColor1", "171717FF");
    SetText(settings, "InvertColors", "1");
    SetText(settings, "Resize", "1.5");
    style.LoadStyle(settings);
    style.LoadDescription(&module);
    EXPECT_TRUE(style.ResourcesGiven);
    // SetMainColors keeps the colours as they were set, and MainColors holds the ones used for
    // drawing after inversion: 23 becomes 255 - 23 = 232, hex E8. Saving takes the set ones. If
    // the inverted ones were saved next to InvertColors, each load and save would turn them round
    // once more.
    EXPECT_EQ(Hex(style.SetMainColors[1]), "171717FF");
    EXPECT_EQ(Hex(style.MainColors[1]), "E8E8E8FF");
    EXPECT_EQ(Hex(style.MainColors[0]), "526975FF");
    EXPECT_DOUBLE_EQ(style.GetZoom(), 1.5);

    RXmlElement first(RString("StyleConfiguration"));
    style.SaveSettings(first);
    EXPECT_EQ(first.GetAttributeText("MainColor1").ToUTF8String(), "171717FF");
    EXPECT_EQ(first.GetAttributeText("Style").ToUTF8String(), "");
    ReadyStyle other;
    other.module = &module;
    other.LoadStyle(first);
    other.LoadDescription(&module);
    RXmlElement second(RString("StyleConfiguration"));
    other.SaveSettings(second);
    RMemoryStream a, b;
    first.SaveXML(a, false, false);
    second.SaveXML(b, false, false);
    // After writing, the position is the length of the text. The ASSERT comes first so that both
    // strings have the same size, and both streams must go back to their start before they are
    // read.
    ASSERT_EQ(a.GetPosition(), b.GetPosition());
    std::string textA(size_t(a.GetPosition()), '\0'), textB(size_t(b.GetPosition()), '\0');
    a.Seek(0, 0);
    b.Seek(0, 0);
    a.Read(textA.data(), int64_t(textA.size()));
    b.Read(textB.data(), int64_t(textB.size()));
    EXPECT_EQ(textA, textB);
}

TEST(StyleSettingsTest, MatchesSettingsComparesTheStyleNameAndThePresentKeys)
{
    ReadyStyle style;
    style.StyleName = RString("Neon");
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        bool matches;
    };
    // The name is compared without regard to case and a key that is absent is not compared at all.
    // One differing key is enough to fail, even when the name fits.
    const Case cases[] = {
        {{{"Resize", "1"}}, false},  // no "Style": an unnamed style only
        {{{"Style", "neon"}}, true},
        {{{"Style", "NEON"}, {"Resize", "1"}, {"MainColor0", "617C8AFF"}}, true},
        {{{"Style", "neon"}, {"Resize", "1.5"}}, false},
        {{{"Style", "neon"}, {"InvertColors", "1"}}, false},
        {{{"Style", "neon"}, {"EnableUpperCase", "1"}}, false},
        {{{"Style", "neon"}, {"MainColor2", "FFFFFF00"}}, false},
        {{{"Style", "Other"}}, false},
    };
    for (const Case& c : cases) {
        RXmlElement settings;
        std::string trace;
        for (const auto& [key, value] : c.settings) {
            SetText(settings, key, value);
            trace += std::string(key) + "=" + value + " ";
        }
        EXPECT_EQ(style.MatchesSettings(settings), c.matches) << trace;
    }
    // The same settings that failed in the first row match once the style has no name, as a
    // missing Style key stands for the unnamed style.
    style.StyleName = RString();
    RXmlElement resizeOnly;
    SetText(resizeOnly, "Resize", "1");
    EXPECT_TRUE(style.MatchesSettings(resizeOnly));
}

// A settings file asks for any size; the style takes the sizes its configuration offers (60 % to
// 300 %) and counts one below 0.1 as 100 %. The 41-byte file that once made every bitmap of the
// built-in style 60 times its size now gives the largest offered size.
TEST(StyleSettingsTest, AResizeOutsideTheOfferedSizesIsHeldAtTheNearestOne)
{
    RTest::RTestSandbox sandbox;
    const std::string file =
        sandbox.WriteFile("StyleSettingsV13.cfg", "<StyleConfiguration Resize=\"60\"/>\n").string();
    RXmlElement fromFile;
    {
        RFileStream stream(Text(file), RFileStream::kOpenRead);
        fromFile.Load(stream);
    }
    ModuleInFolder module(sandbox.Root());  // no style files: the built-in description stays
    ReadyStyle style(BuiltInLibrary());
    style.module = &module;
    style.LoadStyle(fromFile);
    style.LoadDescription(&module);
    EXPECT_DOUBLE_EQ(style.Resize, 3.0);
    EXPECT_EQ(style.IconSize[1], 39);  // 13 at 300 %
    // The settings still say 60 while the style holds 3.0. The asked size must pass through the
    // same bounds before the comparison, or this file would count as changed each time it is
    // compared.
    EXPECT_TRUE(style.MatchesSettings(fromFile));
    RXmlElement saved(RString("StyleConfiguration"));
    style.SaveSettings(saved);
    EXPECT_DOUBLE_EQ(saved.GetAttribute("Resize").GetDouble(), 3.0);

    struct Case {
        const char* asked;
        double resize;
    };
    // The lower limit of 0.1 is tested before the range: 0.09 becomes 1.0, but 0.1 passes and is
    // raised to 0.6. Negative sizes and text that is no number end at 1.0. NaN needs care because
    // its comparisons are false, so a plain clamp may let it through.
    const Case cases[] = {{"60", 3.0},  {"3", 3.0},   {"3.01", 3.0}, {"1e308", 3.0}, {"inf", 3.0},
                          {"1.5", 1.5}, {"0.6", 0.6}, {"0.59", 0.6}, {"0.1", 0.6},   {"0.09", 1.0},
                          {"0", 1.0},   {"-60", 1.0}, {"nan", 1.0},  {"x", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        RXmlElement settings;
        SetText(settings, "Resize", c.asked);
        ReadyStyle small;
        small.LoadStyle(settings);
        small.LoadDescription(nullptr);
        EXPECT_DOUBLE_EQ(small.Resize, c.resize);
        EXPECT_DOUBLE_EQ(small.GetZoom(), c.resize);
        EXPECT_TRUE(small.MatchesSettings(settings));
        // BoundResize is asked directly as well, so loading and matching cannot agree with each
        // other on a wrong rule.
        EXPECT_DOUBLE_EQ(RStyle::BoundResize(settings.GetAttribute("Resize").GetDouble()), c.resize);
    }
}

// A description's own "Resize", read without settings (a style file's root, handed-over
// resources), is held to the same sizes, and saved as held; a display-scale variant reads the
// held size times its scale.
TEST(StyleSettingsTest, ADescriptionsOwnResizeIsHeldAtTheOfferedSizes)
{
    const struct {
        const char* described;
        double resize;
    } cases[] = {{"60", 3.0}, {"1e308", 3.0}, {"1.25", 1.25}, {"0.59", 0.6}, {"0.05", 1.0}, {"nan", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.described);
        auto description = MakeDescription();
        SetText(*description, "Resize", c.described);
        // No LoadStyle call comes before this, so the size can only be bounded while the
        // description is read.
        ReadyStyle style(std::move(description));
        EXPECT_DOUBLE_EQ(style.Resize, c.resize);
        EXPECT_DOUBLE_EQ(style.GetZoom(), c.resize);
        RXmlElement saved(RString("StyleConfiguration"));
        style.SaveSettings(saved);
        EXPECT_DOUBLE_EQ(saved.GetAttribute("Resize").GetDouble(), c.resize);
        EXPECT_TRUE(style.MatchesSettings(saved));
    }

    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    // Declared after the root and the service, so the window is destroyed before its parent and
    // before the service it is open on.
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    service.Open(window.get());
    service.dpiScale = 2.0;
    // The bounds apply to the description's size and not to the product: 60 becomes 3.0 and then
    // 3.0 x 2 = 6.0, above the largest offered size. In the same way 0.5 first becomes 0.6 and
    // then 1.2.
    for (const auto& [described, zoom] : {std::pair{"60", 6.0}, std::pair{"3", 6.0}, std::pair{"0.5", 1.2}}) {
        SCOPED_TRACE(described);
        auto description = MakeDescription();
        SetText(*description, "Resize", described);
        ReadyStyle style(std::move(description));
        EXPECT_DOUBLE_EQ(style.GetScaledStyle(*window).GetZoom(), zoom);
    }
}

TEST(StyleSettingsTest, AColourSchemeReplacesTheColourKeysOrRemovesThem)
{
    // The loader below captures nothing, so it can reach this variable only because it is static.
    static int32_t asked = -1;
    RBaseStyle::SetColorSchemeLoader([](const RString& name, int32_t index, RXmlElement& preset) {
        EXPECT_EQ(name.ToUTF8String(), "Neon");
        asked = index;
        if (index != 2)
            throw RException("Preset hasn't been found.");
        SetText(preset, "MainColor1", "123456FF");
        SetText(preset, "InvertColors", "1");
    });
    struct Case {
        const char* scheme;
        const char* setDefault;
        const char* mainColor1;  // on the root after LoadStyle
        int32_t invert;
    };
    // The scheme is used only if a ColorScheme is given and SetDefaultColors is 1. In that case
    // the settings' own ABCDEFFF is ignored even when the preset is missing: scheme 5 falls to the
    // description's 171717FF.
    const Case cases[] = {
        {"2", "1", "123456FF", 1},  // the scheme's keys win
        {"5", "1", "171717FF", 0},  // no such preset: the description's colours
        {"2", "0", "ABCDEFFF", 0},  // not asked for: the settings' own keys
        {nullptr, "1", "ABCDEFFF", 0},
    };
    for (const Case& c : cases) {
        ReadyStyle style;
        RXmlElement settings;
        SetText(settings, "MainColor1", "ABCDEFFF");
        SetText(settings, "SetDefaultColors", c.setDefault);
        if (c.scheme)
            SetText(settings, "ColorScheme", c.scheme);
        style.RBaseStyle::LoadStyle(settings);
        EXPECT_EQ(style.GetResources().GetAttributeText("MainColor1").ToUTF8String(), c.mainColor1)
            << c.scheme;
        EXPECT_EQ(style.GetResources().GetAttribute("InvertColors").GetInt32(), c.invert);
    }
    // The last index asked for is 5, from the second row, which proves that the two rows after it
    // did not call the loader.
    EXPECT_EQ(asked, 5);
    // The loader belongs to the class and not to a style, so it would otherwise answer for styles
    // in later tests and fail their name check.
    RBaseStyle::SetColorSchemeLoader(nullptr);
}

// ---- Style files

TEST(StyleFilesTest, TheNamedFileThenNeonThenTheFirstStyleThenTheFirstResourceFile)
{
    struct Case {
        std::vector<std::string> files;  // written with the file name as marker
        const char* wanted;
        const char* styleName;  // empty: raises
    };
    // A file that exists but cannot be read is passed over like a missing one, so Broken leads to
    // Neon. An empty name goes straight to Neon. A resource file is taken only when there is no
    // style file, which is why Only wins over Extra.
    const Case cases[] = {
        {{"Dark.rstyle", "Neon.rstyle"}, "Dark", "Dark"},
        {{"Dark.rstyle", "Neon.rstyle"}, "Missing", "Neon"},
        {{"Broken.rstyle", "Neon.rstyle"}, "Broken", "Neon"},
        {{"Neon.rstyle"}, "", "Neon"},
        {{"Only.rstyle", "Extra.rrf"}, "Missing", "Only"},
        {{"Extra.rrf"}, "Missing", "Extra"},
        {{}, "Missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        RTest::RTestSandbox sandbox;
        for (const std::string& file : c.files) {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for the prefix.
            if (file.rfind("Broken", 0) == 0)
                sandbox.WriteFile("styles/" + file, "not a library");
            else
                WriteStyleFile(sandbox.Path("styles/" + file), *MakeDescription(file));
        }
        // The row without files needs the folder as well, so that it tests an empty folder; where
        // the folder exists already the call does nothing.
        std::filesystem::create_directories(sandbox.Path("styles"));
        ModuleInFolder module(sandbox.Path("styles"));
        // A plain textured style starts without resources, so it must find a file or raise. A
        // ReadyStyle would keep the library it was given and never reach the fallbacks.
        RTexturedStyle style;
        style.module = &module;
        RXmlElement settings;
        SetText(settings, "Style", c.wanted);
        SetText(settings, "MainColor2", "405060FF");
        if (!*c.styleName) {
            try {
                style.LoadStyle(settings);
                ADD_FAILURE();
            } catch (const RException& e) {
                EXPECT_EQ(Message(e), "No styles are available. Please reinstall the software.");
            }
            continue;
        }
        style.LoadStyle(settings);
        EXPECT_EQ(style.StyleName.ToUTF8String(), c.styleName);
        EXPECT_FALSE(style.ResourcesGiven);
        // The marker is the file name with its ending, so the part before the dot is compared:
        // Neon.rstyle gives Neon.
        const std::string marker = Marker(style.GetResources());
        EXPECT_EQ(marker.substr(0, marker.find('.')), c.styleName);
        EXPECT_EQ(style.GetResources().GetAttributeText("MainColor2").ToUTF8String(), "405060FF");
        // The stored settings keep the name that was asked for, even when another file was loaded
        // in its place.
        EXPECT_EQ(style.Settings.GetAttributeText("Style").ToUTF8String(), c.wanted);
        RStringArray listed;
        style.ListStyles(listed);
        // The list goes by file name alone: Broken.rstyle is counted although it cannot be loaded,
        // and Extra.rrf is left out.
        EXPECT_EQ(listed.GetCount(),
                  int32_t(std::count_if(c.files.begin(), c.files.end(), [](const std::string& f) {
                      return f.find(".rstyle") != std::string::npos;
                  })));
    }
}

TEST(StyleFilesTest, OnHandedOverResourcesOnlyAnExistingNamedFileReplacesThem)
{
    RTest::RTestSandbox sandbox;
    WriteStyleFile(sandbox.Path("Dark.rstyle"), *MakeDescription("Dark"));
    ModuleInFolder module(sandbox.Root());
    for (const char* wanted : {"", "Missing", "Dark"}) {
        ReadyStyle style;
        style.module = &module;
        RXmlElement settings;
        SetText(settings, "Style", wanted);
        SetText(settings, "MainColor3", "FF0000FF");
        style.LoadStyle(settings);
        // Missing does not fall back to Dark, though Dark is the only file in the folder. With
        // resources at hand the search stops after the named file, and the settings are written
        // onto whichever root results.
        const bool file = std::string(wanted) == "Dark";
        EXPECT_EQ(Marker(style.GetResources()), file ? "Dark" : "builtin") << wanted;
        EXPECT_EQ(style.ResourcesGiven, !file);
        EXPECT_EQ(style.GetResources().GetAttributeText("MainColor3").ToUTF8String(), "FF0000FF");
    }
}

TEST(StyleFilesTest, ACloneOfAStyleOnHandedOverResourcesHasItsOwnLibrary)
{
    ReadyStyle style;
    RXmlElement settings;
    SetText(settings, "MainColor1", "445566FF");
    style.LoadStyle(settings);
    style.LoadDescription(nullptr);
    std::unique_ptr<RStyle> clone(style.CloneStyle());
    auto& copy = static_cast<RTexturedStyle&>(*clone);
    ASSERT_TRUE(copy.HasResources());
    EXPECT_TRUE(copy.ResourcesGiven);
    // The clone must not share the library: LoadStyle writes onto the root, so a shared one would
    // carry the copy's colour change below into the original.
    EXPECT_NE(&copy.GetResources(), &style.GetResources());
    EXPECT_EQ(copy.GetResources().GetAttributeText("MainColor1").ToUTF8String(), "445566FF");
    EXPECT_EQ(Marker(copy.GetResources()), "builtin");
    // The copy's settings change its own root only.
    RXmlElement change;
    SetText(change, "MainColor1", "FF00FFFF");
    copy.LoadStyle(change);
    copy.LoadDescription(nullptr);
    EXPECT_EQ(Hex(copy.SetMainColors[1]), "FF00FFFF");
    EXPECT_EQ(style.GetResources().GetAttributeText("MainColor1").ToUTF8String(), "445566FF");
}

// ---- Display-scale variants

TEST(StyleVariantsTest, OneVariantPerDisplayScaleAtScaleTimesResize)
{
    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    auto description = MakeDescription();
    description->SetAttribute("Resize", RVariant()).SetDouble(1.25);
    ReadyStyle style(std::move(description));

    // Without a native window, or on the style's own scale, the style itself.
    service.dpiScale = 2.0;
    // The window has not been opened on the service yet, so the display scale of 2.0 has no effect
    // and no variant may be built.
    EXPECT_EQ(&style.GetScaledStyle(*window), &style);
    service.Open(window.get());
    service.dpiScale = 1.0;
    EXPECT_EQ(&style.GetScaledStyle(*window), &style);
    EXPECT_TRUE(style.ScaledVariants.empty());

    service.dpiScale = 2.0;
    RStyle& scaled = style.GetScaledStyle(*window);
    ASSERT_NE(&scaled, &style);
    EXPECT_DOUBLE_EQ(scaled.GetZoom(), 2.5);
    EXPECT_EQ(static_cast<RTexturedStyle&>(scaled).Resources, style.Resources);  // shared library
    EXPECT_EQ(style.GetResources().GetAttribute("Resize").GetDouble(), 1.25);    // set back
    EXPECT_EQ(&style.GetScaledStyle(*window), &scaled);
    service.dpiScale = 1.5;
    // The new zoom starts from the style's own 1.25: 1.5 x 1.25 = 1.875. Had the first variant
    // left its 2.5 on the shared root, this one would come out at 3.75.
    EXPECT_DOUBLE_EQ(style.GetScaledStyle(*window).GetZoom(), 1.875);
    EXPECT_EQ(style.ScaledVariants.size(), 2u);
    // NaN equals nothing, not even itself, so it could never match an existing variant. It is
    // answered with the style itself.
    service.dpiScale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(&style.GetScaledStyle(*window), &style);
    // Reading the description again drops the variants.
    style.LoadDescription(nullptr);
    EXPECT_TRUE(style.ScaledVariants.empty());

    // A style on its own file: a variant whose file has gone cannot be built; the style answers.
    RTest::RTestSandbox sandbox;
    WriteStyleFile(sandbox.Path("Neon.rstyle"), *MakeDescription("Neon"));
    ModuleInFolder module(sandbox.Root());
    RTexturedStyle own;
    own.module = &module;
    RXmlElement settings;
    SetText(settings, "Resize", "1.5");
    own.LoadStyle(settings);
    own.LoadDescription(&module);
    service.dpiScale = 2.0;
    RStyle& fromFile = own.GetScaledStyle(*window);
    EXPECT_DOUBLE_EQ(fromFile.GetZoom(), 3.0);
    // The variant is built with a resize of its own, 1.5 x 2 = 3.0, but the style's stored
    // settings must still read 1.5, or the next variant would start from the wrong size.
    EXPECT_EQ(own.Settings.GetAttributeText("Resize").ToUTF8String(), "1.5");
    std::filesystem::remove(sandbox.Path("Neon.rstyle"));
    service.dpiScale = 1.25;
    EXPECT_EQ(&own.GetScaledStyle(*window), &own);
    // The failed scale of 1.25 leaves no entry behind; the one variant is that of scale 2.0, built
    // while the file was there. The settings checked next must be restored on this failing path as
    // well.
    EXPECT_EQ(own.ScaledVariants.size(), 1u);
    EXPECT_EQ(own.Settings.GetAttributeText("Resize").ToUTF8String(), "1.5");
}

}  // namespace
