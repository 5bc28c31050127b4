// The style description reader: the built-in style as the build makes it, zoom, the element
// records from small descriptions, the image adjustments against a numpy model, and the failures.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RStyleElement.h"
#include "gui/styles/RStyleImages.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RWindows.h"
#include "io/RResourceLibrary.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using namespace RStyleTest;

namespace {

// Eight hex digits with alpha last, so a colour given without alpha, such as "112233", compares as
// "112233FF".
std::string Hex(RColor color)
{
    return FormatColorHex(color).ToUTF8String();
}

// A style read from a library, at a Resize of the test's choice (global scale 1).
struct LoadedStyle : FontLibraryHold, RTexturedStyle {
    // FontLibraryHold is the first base, so it is constructed before the style and destroyed after
    // it, and it is in place for as long as the style's fonts exist.
    explicit LoadedStyle(std::unique_ptr<RResourceLibrary> library, double resize = 1.0)
    {
        // Resize has to be set while the library is still owned here: SetResources takes it over
        // and leaves this pointer null. At 1.0 nothing is written, so the description is read as
        // it was handed in.
        if (resize != 1.0)
            library->SetAttribute("Resize", RVariant()).SetDouble(resize);
        SetResources(std::move(library));
        LoadDescription(nullptr);
    }
};

using RTest::ReadXml;
using RTest::Xml;

// An uncompressed 32-bit TGA, top row first.
std::string Tga(int32_t width, int32_t height, const std::vector<RColor>& pixels)
{
    // The header is 18 zero bytes of which a few are then filled in: type 2 is uncompressed true
    // colour, sizes are 16-bit little-endian (a width of 300 is stored as 44, 1), the depth is 32
    // bits, and 0x28 means 8 alpha bits with the top row first.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 255), bytes[13] = char(width >> 8);
    bytes[14] = char(height & 255), bytes[15] = char(height >> 8);
    bytes[16] = 32, bytes[17] = 0x28;
    // TGA keeps a pixel as blue, green, red, alpha. Writing the channels in RGBA order would swap
    // red and blue in each image the tests read back.
    for (const RColor& p : pixels)
        bytes += {char(p.blue), char(p.green), char(p.red), char(p.alpha)};
    return bytes;
}

// A test pattern: every channel a different function of the position (fixed, no randomness).
std::vector<RColor> Pattern(int32_t width, int32_t height)
{
    // The casts wrap modulo 256, so larger positions still give valid bytes: red at (7, 0) is 259
    // and becomes 3. Since a pixel depends on its position alone, images of different sizes agree
    // wherever their coordinates overlap.
    std::vector<RColor> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(RColor::FromRGB(uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 53 + 20),
                                             uint8_t(200 - x * 13 + y * 7), uint8_t(x * 31 + y * 17 + 9)));
    return pixels;
}

// A description whose resources hold images of the given sizes ("img<w>x<h>") and the pattern.
std::unique_ptr<RResourceLibrary> WithImages(std::unique_ptr<RResourceLibrary> library,
                                             std::initializer_list<std::pair<int, int>> sizes)
{
    // The id is built from the size, so an element asks for the 40 x 20 picture as "img40x20". The
    // library is passed in and returned by unique_ptr, which lets the call be nested in the
    // construction of a style.
    for (const auto& [w, h] : sizes) {
        const std::string tga = Tga(w, h, Pattern(w, h));
        const std::string id = "img" + std::to_string(w) + "x" + std::to_string(h);
        library->AddResource(Text(id), tga.data(), int64_t(tga.size()), true);
    }
    return library;
}

// Four numbers per pixel in the order red, green, blue, alpha, row by row from the top. The numpy
// model reads and writes the same order, so its answer can be compared with this directly.
std::vector<int> Channels(const RBitmap& bitmap)
{
    std::vector<int> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const RColor p = bitmap.PixelAt(x, y);
            out.insert(out.end(), {p.red, p.green, p.blue, p.alpha});
        }
    return out;
}

// Plain decimal text separated by spaces, the form in which Model hands pixels to the script and
// parses them back.
std::string Joined(const std::vector<int>& values)
{
    std::ostringstream text;
    for (int v : values)
        text << v << ' ';
    return text.str();
}

// The numpy model's answer for the pixels.
std::vector<int> Model(const std::vector<std::string>& operation, const std::vector<int>& pixels)
{
    // The operation and its parameters follow the script path as command-line arguments, while the
    // pixels travel separately as the tool's input.
    std::vector<std::string> argv = {RTest::kPython,
                                     RTest::SourcePath("tests/gui/styles/style_image_model.py")};
    argv.insert(argv.end(), operation.begin(), operation.end());
    const RTest::RToolResult result = RTest::RunTool(argv, Joined(pixels));
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void. After a
    // failing run the function still returns whatever numbers it could parse, and the caller
    // compares those.
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<int> out;
    std::istringstream text(result.output);
    // Extraction ends at the first token that is not a number or at the end of the output, so an
    // empty answer gives an empty vector.
    for (int v; text >> v;)
        out.push_back(v);
    return out;
}

}  // namespace

// ---- The built-in style

TEST(BuiltInStyleTest, ColoursMetricsElementTableAndFontsAtScaleOne)
{
    // Set before the style is loaded, so the description is read at scale 1 whatever an earlier
    // test left behind.
    RWindows::Get().SetGlobalScale(1.0);
    LoadedStyle style(BuiltInLibrary());
    EXPECT_EQ(style.GetZoom(), 1.0);
    EXPECT_EQ(Hex(style.Colors[0]), "FFFFFFFF");
    EXPECT_EQ(Hex(style.Colors[1]), "FFFFFFFF");
    EXPECT_EQ(Hex(style.Colors[5]), "000000FF");
    EXPECT_EQ(Hex(style.Colors[6]), "000000FF");
    // Slots 2 to 4 are paired with the slots five further on: the brightest channel is 255 in slot
    // 2 and 128 in slot 7. The checks pin the brightness and leave the hue open.
    for (int32_t i = 2; i <= 4; ++i) {
        const RColor c = style.Colors[i], k = style.Colors[i + 5];
        EXPECT_EQ(std::max({c.red, c.green, c.blue}), 255) << i;
        EXPECT_EQ(std::max({k.red, k.green, k.blue}), 128) << i;
    }
    // 0.1 has no exact binary form, so the comparison allows the few units of rounding that
    // EXPECT_FLOAT_EQ accepts.
    EXPECT_FLOAT_EQ(style.DisabledAlpha, 0.1f);

    // Defaults everywhere but the values the built-in description sets.
    const int32_t metrics[RStyle::kMetricCount] = {
        4, 2,   2,   0,   1,  8,  1,   0,   14, 8,   14,  8,   12,  12,  0, 4,   4,
        0, 16,  16,  48,  48, 6,  6,   3,   3,  0,   170, 0,   0,   160, 0, 255, 32,
        0, 200, 100, 255, 70, 35, 140, 230, 25, 255, 255, 255, 255, 0,   0, 0};
    for (int32_t i = 0; i < RStyle::kMetricCount; ++i)
        EXPECT_EQ(style.GetMetric(i), metrics[i]) << GetStyleMetricKeywords().GetName(i);

    // One expected row per element type. The first two points are compared with the style's
    // ElementTable, the third with DefaultLayoutBorders.
    struct Entry {
        RStyleElementType type;
        RPoint borders, offset, layoutBorder;
    };
    using T = RStyleElementType;
    // Oversampled images divide their element's borders (button 9, 7 and tracker 4, 1 at factor
    // 2); the check box adds (18 + 4 + 1) / 2 for its check image and content space.
    const Entry entries[] = {
        {T::Empty, {0, 0}, {0, 0}, {0, 0}},      {T::NoBackground, {0, 0}, {0, 0}, {0, 0}},
        {T::Window, {10, 10}, {0, 0}, {0, 0}},   {T::Panel, {8, 8}, {0, 0}, {4, 4}},
        {T::Control, {8, 8}, {0, 0}, {4, 4}},    {T::Display, {8, 8}, {0, 0}, {4, 4}},
        {T::Editor, {8, 8}, {0, 0}, {4, 4}},     {T::Static, {0, 0}, {0, 0}, {0, 0}},
        {T::Button, {4, 3}, {0, 0}, {0, 0}},     {T::CaptionButton, {5, 1}, {0, 0}, {0, 0}},
        {T::CheckBox, {15, 1}, {11, 0}, {0, 0}}, {T::Tracker, {2, 0}, {0, 0}, {0, 0}},
        {T::VTracker, {0, 2}, {0, 0}, {0, 0}},   {T::Rotator, {0, 0}, {0, 0}, {0, 0}},
        {T::Knob, {0, 0}, {0, 0}, {0, 0}},       {T::HScrollBar, {2, 2}, {0, 0}, {0, 0}},
        {T::VScrollBar, {2, 2}, {0, 0}, {0, 0}}, {T::Edit, {4, 3}, {0, 0}, {0, 0}},
        {T::Switcher, {1, 1}, {0, 0}, {0, 0}},   {T::Value, {1, 1}, {0, 0}, {0, 0}},
        {T::Selector, {1, 1}, {0, 0}, {0, 0}},   {T::ProgressBar, {15, 14}, {0, 1}, {0, 0}},
        {T::TabSet, {4, 4}, {0, 0}, {0, 6}},     {T::Menu, {6, 6}, {0, 0}, {0, 0}},
        {T::MenuBar, {2, 4}, {0, 0}, {0, 0}},
    };
    // A newly added element type makes the counts differ and stops the test here, before the loop
    // could pass without covering it.
    ASSERT_EQ(std::size(entries), size_t(RStyle::kElementTypeCount));
    for (const Entry& e : entries) {
        // The style's tables are indexed by the type's value, not by the row's place in the list,
        // so the rows may stand in any order.
        const int32_t i = int32_t(e.type);
        SCOPED_TRACE(i);
        EXPECT_EQ(style.ElementTable[i].borders, e.borders);
        EXPECT_EQ(style.ElementTable[i].contentOffset, e.offset);
        EXPECT_EQ(style.DefaultLayoutBorders[i], e.layoutBorder);
        // Just these three types have nothing to paint. Zero borders alone do not mean that: the
        // rotator and the knob have zero borders as well, yet an element is expected for them.
        const bool none = e.type == T::Empty || e.type == T::NoBackground || e.type == T::Static;
        EXPECT_EQ(style.ElementTable[i].element == nullptr, none);
    }
    // No editor element: the editor is drawn as a control; the value and tracker types paint
    // their value buttons.
    EXPECT_EQ(style.EditorElement, &style.ControlElement);
    // The table holds addresses of records inside the style. Comparing pointers therefore tells
    // which record paints a type, which a comparison of contents could not do for two records that
    // look alike.
    EXPECT_EQ(style.ElementTable[int32_t(T::Editor)].element, &style.ControlElement.image);
    EXPECT_EQ(style.ElementTable[int32_t(T::Tracker)].element, &style.Tracker.valueButton);
    EXPECT_EQ(style.ElementTable[int32_t(T::Knob)].element, &style.Knob.valueButton);
    EXPECT_EQ(style.ElementTable[int32_t(T::TabSet)].element, &style.TabSet.selectedItem);
    EXPECT_DOUBLE_EQ(style.Knob.selectorRatio, 0.4448742747);
    // The knobs' dial, value ring and pointer.
    EXPECT_TRUE(style.Knob.hasArc && style.Knob.hasBackground && style.Knob.enablePointer);
    EXPECT_TRUE(style.Rotator.hasArc && style.Rotator.hasBackground && style.Rotator.enablePointer);
    // GetKnobSide answers through its two reference arguments and reports success as its result.
    // The side is what is checked here; the unscaled value is needed just for the call.
    int32_t unscaled = 0, side = 0;
    EXPECT_TRUE(style.GetKnobSide(style.Knob, unscaled, side));
    EXPECT_EQ(side, 40);
    EXPECT_TRUE(style.GetKnobSide(style.Rotator, unscaled, side));
    EXPECT_EQ(side, 48);
    // This variant slot has no knob record of its own in use, so it points at the plain knob. Code
    // reading KnobVariants gets a usable record without testing whether the variant was enabled.
    EXPECT_EQ(style.KnobVariants[1], &style.Knob);
    EXPECT_EQ(style.HScrollBar.arrowSize, (RPoint{0, 0}));
    EXPECT_EQ(style.CheckMarkAlpha, 200);
    EXPECT_EQ(style.CheckMarks[0].GetWidth(), 8);
    EXPECT_EQ(style.TreeParentCrossOffset, 2);
    EXPECT_EQ(style.GetCaptionHeight(int32_t(T::Window), 1, false), 31);
    EXPECT_EQ(style.GetCaptionHeight(int32_t(T::Panel), 1, false), 26);
    EXPECT_EQ(style.GetCaptionHeight(int32_t(T::Panel), 2, false), 28);
    EXPECT_EQ(style.GetStandardBitmap(0).GetWidth(), 64);

    // Every font from the embedded Roboto files, at its height; large4 moved up by 3.
    const double heights[RStyle::kFontCount] = {11, 12, 11, 9, 16, 19, 21, 58};
    for (int32_t k = 0; k < RStyle::kFontCount; ++k) {
        SCOPED_TRACE(k);
        // Fatal on purpose: the lines below dereference the face.
        ASSERT_NE(style.Fonts[k].GetFace(), nullptr);
        EXPECT_FALSE(style.Fonts[k].GetFace()->IsCached());  // a face of its own, from the resources
        EXPECT_DOUBLE_EQ(style.Fonts[k].GetFace()->GetHeight(), heights[k]);
    }
    EXPECT_EQ(style.Fonts[7].verticalShift, 3);
    EXPECT_EQ(style.Fonts[0].GetFace()->Face.ToUTF8String(), "Roboto");
    EXPECT_TRUE(style.Fonts[1].GetFace()->bold);
    EXPECT_TRUE(style.Fonts[2].GetFace()->italic);
}

// Loads the same built-in description at four sizes and compares it with expected values, some
// listed per case and some computed with the rounding of the scale lambda.
TEST(BuiltInStyleTest, ZoomScalesMetricsBitmapsIconsAndFramedBorders)
{
    struct Case {
        double resize;
        int32_t iconSize;
        bool largeIcons;
        int32_t bitmapSize;  // the 64-pixel standard bitmaps
        int32_t checkWidth;  // the check image: 36 at Oversampling 2
    };
    // Halves go to the even neighbour: an icon of 13 at 1.5 is 19.5 and becomes 20, the check
    // image of 36 / 2 = 18 at 1.25 is 22.5 and becomes 22. The standard bitmaps do not follow the
    // zoom at 1.25 but stay at 64, and the large icon set is in use from the 1.5 case on.
    const Case cases[] = {{1.0, 13, false, 64, 18},
                          {1.25, 16, false, 64, 22},
                          {1.5, 20, true, 96, 27},
                          {2.0, 26, true, 128, 36}};
    RWindows::Get().SetGlobalScale(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resize);
        LoadedStyle style(BuiltInLibrary(), c.resize);
        EXPECT_DOUBLE_EQ(style.GetZoom(), c.resize);
        // In the default rounding mode nearbyint rounds halves to even, so scale(2) at 1.25 is 2,
        // not 3, and scale(11) at 1.5 is 16. Using std::round here would make the expectations
        // differ from the style at such values.
        auto scale = [&](int32_t v) { return int32_t(std::nearbyint(v * c.resize)); };
        EXPECT_EQ(style.GetMetric(int32_t(RStyleMetric::XSpaceInRContent)), scale(4));
        // Not all metrics are zoomed: this one and the list box item height below keep their
        // values at each of the four zooms, while their neighbours are scaled.
        EXPECT_EQ(style.GetMetric(int32_t(RStyleMetric::YSpaceInRContent)), 2);
        EXPECT_EQ(style.GetMetric(int32_t(RStyleMetric::MaxStdIconSizeY)), scale(16));
        EXPECT_EQ(style.GetMetric(int32_t(RStyleMetric::DefaultListBoxItemHeight)), 14);
        // The space of 1 grows by as many pixels as a length of 2 gains: 1 at zoom 1.25 (2.5
        // rounds to 2), 2 at zoom 1.5 and 3 at zoom 2.
        EXPECT_EQ(style.GetMetric(int32_t(RStyleMetric::DefLayoutSpace)), 1 + scale(2) - 2);
        EXPECT_EQ(style.IconSize[1], c.iconSize);
        EXPECT_EQ(style.IconSet, &GetStandardIconSet(c.largeIcons));
        EXPECT_EQ(style.GetIcon(82).GetWidth(), c.iconSize);
        for (int32_t n = 0; n < RStyle::kStandardBitmapCount; ++n)
            EXPECT_EQ(style.GetStandardBitmap(n).GetWidth(), c.bitmapSize) << n;
        // Framed types drawn at their pixel size grow their frames once the zoom makes 8 more.
        const int32_t grow = scale(8) - 8;
        for (RStyleElementType type : {RStyleElementType::Window, RStyleElementType::Panel,
                                       RStyleElementType::Display, RStyleElementType::Menu}) {
            // The borders at zoom 1, the same numbers the element table test expects. The growth
            // is added to them rather than multiplied in, so a window at 1.5 has 10 + 4 = 14, not
            // 15.
            const int32_t base = type == RStyleElementType::Window ? 10
                                 : type == RStyleElementType::Menu ? 6
                                                                   : 8;
            EXPECT_EQ(style.ElementTable[int32_t(type)].borders, (RPoint{base + grow, base + grow}))
                << int(type);
        }
        EXPECT_EQ(style.CheckBox.on.Normal().width, c.checkWidth);
        // Integer division drops the half: at zoom 1 (18 + 5) / 2 is 11, at 1.25 (22 + 5) / 2 is
        // 13. The total border adds a fixed 4, which gives the 15 listed for the check box at
        // scale one. Neither 4 grows with the zoom; just the image width does.
        const int32_t d = (c.checkWidth + 4 + 1) / 2;
        EXPECT_EQ(style.ElementTable[int32_t(RStyleElementType::CheckBox)].borders.x, 4 + d);
        EXPECT_EQ(style.ElementTable[int32_t(RStyleElementType::CheckBox)].contentOffset.x, d);
        // The check marks always follow the zoom.
        EXPECT_EQ(style.CheckMarks[0].GetWidth(), scale(8));
        EXPECT_EQ(style.Fonts[0].GetFace()->GetHeight(), scale(11));
    }
}

// Checks the container with an independent reader, so an error shared by the program's own writer
// and reader would still show up.
TEST(BuiltInStyleTest, TheContainerReadsBackWithPythonAndHoldsEveryIdTheDescriptionNames)
{
    R_REQUIRE_PYTHON("zlib", "xml.etree.ElementTree");
    // A library is three little-endian 32-bit numbers (zero, the length of the compressed
    // description, the length of the data), then the zlib-packed XML, then the resource data that
    // the XML addresses by offset and size. The style is itself such a library stored as a
    // resource of the framework library, which is why library() runs twice. The script then
    // collects the ids that images, fonts, check marks and standard bitmaps use, and tests the
    // leading bytes of each against its kind.
    const char* script = R"(
import struct, sys, zlib, xml.etree.ElementTree as ET
def library(b):
    zero, d, n = struct.unpack('<iii', b[:12])
    assert zero == 0 and len(b) == 12 + d + n, (zero, d, n, len(b))
    text = zlib.decompress(b[12:12 + d])
    assert text.startswith(b'<?xml version="1.0" encoding="utf-8"?>')
    root = ET.fromstring(text)
    data, out = b[12 + d:], {}
    for r in root.find('resources').findall('resource'):
        o, s = int(r.get('offset')), int(r.get('size'))
        assert o + s <= n
        blob = data[o:o + s]
        out[r.get('id')] = zlib.decompress(blob) if r.get('compressed') == '1' else blob
    return root, out
_, framework = library(open(sys.argv[1], 'rb').read())
root, res = library(framework['rstyle'])
assert root.tag == 'rstyle' and root.find('editor') is None
named = {e.get('id') for e in root.iter('image') if e.get('id')} | {f.get('id') for f in root.find('fonts')}
c = root.find('controlcheckbox')
named |= {c.get('iconon'), c.get('iconoff'), c.get('icongrayed')}
named |= {'bitmap' + n for n in ('yes', 'no', 'notice', 'question', 'exclamation')}
missing = sorted(named - set(res))
assert not missing, missing
for n in named:
    b = res[n]
    if n.startswith('font'):
        assert b[:4] in (b'\x00\x01\x00\x00', b'true'), n
    elif b[:4] == b'MASK':
        assert struct.unpack('<ii', b[4:12]) == (8, 8), n
    else:
        assert b[2] == 2 and b[16] == 32 and b[17] & 0x20, n
        w, h = struct.unpack('<HH', b[12:16])
        assert len(b) == 18 + 4 * w * h, n
print(len(res))
)";
    // Reads the file the build wrote, so the styles resource has to be built before this test
    // runs.
    const RTest::RToolResult result = RTest::RunTool(
        {RTest::kPython, "-c", script, std::string(CADMIRA_BINARY_DIR) + "/styles/FrameworkResources.bin"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The script's asserts find ids without a resource but not resources without an id. The exact
    // count covers that other direction, so it has to be changed whenever a resource is added or
    // removed.
    EXPECT_EQ(result.output, "41\n");  // 38 images and masks, 3 fonts
}

// ---- Elements from small descriptions

struct ElementFixture : testing::Test {
    // A style on a small description with images, at the zoom.
    std::unique_ptr<LoadedStyle> Style(double resize = 1.0)
    {
        // Elements in these tests can name img8x4, img40x20, img20x40 and img4x12. A misspelt id
        // does not fail the load but gives a 1 x 1 transparent bitmap, so a wrong size in a
        // failing check may come from the id.
        return std::make_unique<LoadedStyle>(
            WithImages(MakeDescription(), {{8, 4}, {40, 20}, {20, 40}, {4, 12}}), resize);
    }
};

// A value is looked for on the variant first, then on the element, and then falls back to a fixed
// default. The empty element shows the last level, the second description the other two.
TEST_F(ElementFixture, ThreeDefaultLevelsAndTheAlwaysPresentNormalVariant)
{
    auto style = Style();
    RStyleElement element;
    element.Load(*Xml("<e/>"), *style, 0);
    EXPECT_TRUE(element.Normal().present);
    EXPECT_EQ(element.borderX, 2);
    EXPECT_EQ(element.borderY, 2);
    for (int32_t v = 0; v < RStyleElement::kVariantCount; ++v)
        EXPECT_EQ(element.alphas[v], 255);
    // Starts at 1 because variant 0 is the normal one, which is present even when the description
    // has no child for it.
    for (int32_t v = 1; v < RStyleElement::kVariantCount; ++v)
        EXPECT_FALSE(element.variants[v].present);
    EXPECT_EQ(element.Normal().gradient, 16);
    EXPECT_EQ(element.Normal().cornerType, 1);

    // The same object is loaded a second time, so the checks that follow also show that values of
    // the second description take the place of the defaults from the first.
    element.Load(*Xml(R"(<e color="112233" gradient="4" hlalpha="77" borderx="5">
        <normal/><hl color="44556680" gradienttype=""/><disabled op="Alphablend" fill="Nonsense"/></e>)"),
                 *style, 0);
    // The highlighted variant mixes the levels: its colour is its own, while the gradient of 4
    // comes from the element because the variant does not give one.
    const RStyleElementState& hl = element.GetVariant(RStyleVariant::Highlighted);
    EXPECT_EQ(Hex(element.Normal().color), "112233FF");  // the element's own attribute
    EXPECT_EQ(element.Normal().gradient, 4);
    EXPECT_EQ(Hex(hl.color), "44556680");  // the variant's
    EXPECT_EQ(hl.gradient, 4);
    EXPECT_EQ(hl.gradientType, 2);  // empty: the reader's fixed value
    EXPECT_EQ(element.alphas[2], 77);
    EXPECT_EQ(element.borderX, 5);
    EXPECT_EQ(element.GetVariant(RStyleVariant::Disabled).op, 1);
    // An unknown keyword raises no error; the fill reads as 0.
    EXPECT_EQ(element.GetVariant(RStyleVariant::Disabled).fill, 0);
    EXPECT_FALSE(element.GetVariant(RStyleVariant::Clicked).present);
}

// The state alone decides the alpha, while the variant also depends on which ones the description
// has. The two can therefore belong to different variants, and the table checks them side by side.
TEST_F(ElementFixture, PaintStateAndPresentVariantsChooseTheVariantAndAlpha)
{
    auto style = Style();
    // Alphas 10 .. 70 by variant, so the alpha tells which one the state asked for.
    const std::string alphas =
        R"( normalalpha="10" focusedalpha="20" hlalpha="30" focusedhlalpha="40" clickedalpha="50" clickedhlalpha="60" disabledalpha="70")";
    struct Case {
        const char* children;
        uint8_t state;
        RStyleVariant variant;
        uint8_t alpha;
    };
    constexpr uint8_t E = PaintStateEnabled, F = PaintStateFocused, H = PaintStateHighlighted,
                      C = PaintStateClicked;
    using V = RStyleVariant;
    // Without the enabled bit the other bits do not matter: a highlighted but disabled element
    // still gets alpha 70. With it, a missing variant is replaced by a less specific one: clicked
    // and highlighted with just <hl/> present paints Highlighted at alpha 60. Focused is preferred
    // to Highlighted, and Clicked to FocusedHighlighted. A more specific variant does not stand in
    // for a simpler state, so <clickedhl/> is passed over when the state is merely clicked.
    const Case cases[] = {
        {"", 0, V::Normal, 70},
        {"<disabled/>", 0, V::Disabled, 70},
        {"<disabled/>", H, V::Disabled, 70},
        {"", E, V::Normal, 10},
        {"<hl/>", E | H, V::Highlighted, 30},
        {"", E | H, V::Normal, 30},
        {"<hl/>", E | C | H, V::Highlighted, 60},
        {"<clicked/>", E | C | H, V::Clicked, 60},
        {"<clicked/><clickedhl/>", E | C | H, V::ClickedHighlighted, 60},
        {"<clickedhl/>", E | C, V::Normal, 50},
        {"<focused/>", E | F | C, V::Focused, 50},
        {"<focused/><hl/>", E | F | H, V::Focused, 40},
        {"<hl/>", E | F | H, V::Highlighted, 40},
        {"<focused/><focusedhl/>", E | F | H, V::FocusedHighlighted, 40},
        {"<focused/>", E | F, V::Focused, 20},
        {"<hl/>", E | F, V::Normal, 20},
        {"<clicked/><focusedhl/>", E | F | C | H, V::Clicked, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.children << " state " << int(c.state));
        RStyleElement element;
        element.Load(*Xml("<e" + alphas + "><normal/>" + c.children + "</e>"), *style, 0);
        uint8_t alpha = 0;
        const RStyleElementState& chosen = element.ChooseVariant(c.state, alpha);
        // Compares addresses: ChooseVariant has to return a reference into the element itself, not
        // an equal record from elsewhere. Normal and a variant without attributes could have equal
        // contents.
        EXPECT_EQ(&chosen, &element.GetVariant(c.variant));
        EXPECT_EQ(alpha, c.alpha);
    }
}

// Covers the three ways an element treats its images at load time, then the two operations applied
// afterwards: a quarter turn and the reduction to factor 1.
TEST_F(ElementFixture, ImageModesDivideByTheOversamplingAndTurnAndReduce)
{
    struct Case {
        int32_t mode;
        int32_t oversampling;
        int32_t width, height;  // of the 40 x 20 image at zoom 1.5
        int32_t hcorner;        // of 6
        int32_t border;         // of 8
        int32_t lineWidth;      // of 2
    };
    // Mode 0 applies the zoom to oversampled images alone, mode 1 applies it to any image, and
    // mode -1 keeps the bitmap and its corners as stored. The border is divided by the factor in
    // mode 0 but not in mode -1: 8 x 1.5 = 12, halved to 6, against a plain 8.
    const Case cases[] = {
        {0, 2, 30, 15, 4, 6, 3},   // ScaleX(20), ScaleX(6 / 2) = 4.5 to even, ScaleX(8) / 2
        {0, 1, 40, 20, 6, 8, 2},   // native size, nothing zoomed
        {1, 1, 60, 30, 9, 8, 3},   // everything zoomed; borders as read (factor 1)
        {-1, 2, 40, 20, 6, 8, 3},  // lengths zoomed, images left to the caller
        {0, 0, 40, 20, 6, 8, 2},   // a damaged oversampling reads as 1
        {0, -3, 40, 20, 6, 8, 2},
    };
    auto style = Style(1.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " oversampling " << c.oversampling);
        RStyleElement element;
        element.Load(
            *Xml(
                R"(<e borderx="8" bordery="8" linewidth="2"><normal><image id="img40x20" hcorner="6" Oversampling=")" +
                std::to_string(c.oversampling) + R"("/></normal></e>)"),
            *style, c.mode);
        const RStyleImage& image = element.Normal().images[0];
        EXPECT_EQ(image.bitmap.GetWidth(), c.width);
        EXPECT_EQ(image.bitmap.GetHeight(), c.height);
        EXPECT_EQ(image.hcorner, c.hcorner);
        EXPECT_EQ(element.borderX, c.border);
        EXPECT_EQ(element.Normal().lineWidth, c.lineWidth);
        // The factor serves as a divisor, so the values 0 and -3 from the description must not
        // survive the load.
        EXPECT_GE(image.oversampling, 1);
        // The recorded width is that of the bitmap after scaling, not of the stored image: 30 in
        // the first case, not 40.
        EXPECT_EQ(element.Normal().firstImageWidth, c.width);
    }

    // Two quarter turns: the picture half a turn round, every pair back in its order.
    auto plain = Style();
    // Loaded at zoom 1 with different numbers in the horizontal and vertical member of most pairs,
    // so a pair that was not exchanged shows up as a wrong value.
    RStyleElement turned;
    turned.Load(*Xml(R"(<e borderx="3" bordery="5" contentoffsetx="1" contentoffsety="2" deflayoutborderx="4">
        <normal width="7" height="9" minw="1" minh="2" hfill="Pattern" rectangleborderx="2" rectangleofsy="6">
        <image id="img8x4" hcorner="1" vcorner="0" minw="5"/></normal><hl/></e>)"),
                *plain, 0);
    // Taken before the first turn, because Rotate changes the element's own bitmap and both pixel
    // checks below need the unturned picture.
    const RBitmap original(turned.Normal().images[0].bitmap);
    // One turn exchanges the horizontal and vertical member of each pair checked here: borders 3
    // and 5 become 5 and 3, the pattern fill moves from hfill to vfill, and the 8 x 4 picture
    // becomes 4 wide.
    turned.Rotate();
    EXPECT_EQ(turned.borderX, 5);
    EXPECT_EQ(turned.contentOffsetY, 1);
    EXPECT_EQ(turned.defLayoutBorderY, 4);
    EXPECT_EQ(turned.Normal().width, 9);
    EXPECT_EQ(turned.Normal().vfill, 3);
    EXPECT_EQ(turned.Normal().rectangleBorderY, 2);
    EXPECT_EQ(turned.Normal().images[0].bitmap.GetWidth(), 4);
    EXPECT_EQ(turned.Normal().images[0].vcorner, 1);
    // Clockwise: the pixel at (x, y) of an h-row picture goes to (h - 1 - y, x).
    EXPECT_EQ(turned.Normal().images[0].bitmap.PixelAt(4 - 1 - 1, 6), original.PixelAt(6, 1));
    turned.Rotate();
    EXPECT_EQ(turned.borderX, 3);
    EXPECT_EQ(turned.borderY, 5);
    EXPECT_EQ(turned.contentOffsetX, 1);
    EXPECT_EQ(turned.defLayoutBorderX, 4);
    EXPECT_EQ(turned.Normal().width, 8);  // 7, raised to the image's width
    EXPECT_EQ(turned.Normal().hfill, 3);
    EXPECT_EQ(turned.Normal().rectangleOfsY, 6);
    EXPECT_EQ(turned.Normal().minw, 1);
    const RStyleImage& back = turned.Normal().images[0];
    EXPECT_EQ(back.minw, 5);
    EXPECT_EQ(back.hcorner, 1);
    // Half a turn sends (x, y) to (7 - x, 3 - y) in the 8 x 4 picture, so two turns do not restore
    // the pixels although they restore the pairs. The fatal check stops at the first wrong pixel
    // instead of reporting up to 32.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(back.bitmap.PixelAt(x, y), original.PixelAt(7 - x, 3 - y)) << x << "," << y;

    // Reducing brings oversampled images to factor 1 without the zoom.
    RStyleElement reduced;
    // Mode -1 leaves the image at 40 x 20 with its factor of 2, which gives ReduceOversampling
    // something to do.
    reduced.Load(*Xml(R"(<e><normal><image id="img40x20" Oversampling="2" hcorner="6" minw="30"/>
        <image id="img8x4"/></normal></e>)"),
                 *style, -1);
    // Divides by the factor alone: 40 becomes 20, the corner 6 becomes 3 and the minimal width 30
    // becomes 15, although the style's zoom is 1.5. The second image already has factor 1 and
    // keeps its width of 8.
    reduced.ReduceOversampling();
    const RStyleElementState& normal = reduced.Normal();
    EXPECT_EQ(normal.images[0].bitmap.GetWidth(), 20);
    EXPECT_EQ(normal.images[0].hcorner, 3);
    EXPECT_EQ(normal.images[0].minw, 15);
    EXPECT_EQ(normal.images[0].oversampling, 1);
    EXPECT_EQ(normal.firstImageWidth, 20);
    EXPECT_EQ(normal.images[1].bitmap.GetWidth(), 8);
}

TEST_F(ElementFixture, TrackersButtonsScrollBarsCaptionsAndKnobs)
{
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        auto style = Style(zoom);
        const int32_t z = int32_t(zoom);
        // A value button is at least 60 pixels (times the zoom); pointer keys need enablepointer.
        RStyleTracker tracker;
        // Both the width of 20 and the image's minimal width of 30 are below the minimum and are
        // raised to 60, or 120 at zoom 2. The description has a pointer and resizepointerx="0" but
        // no enablepointer, so neither is read and resizePointerX stays at 1.
        tracker.Load(*Xml(R"(<t enablevaluebutton="1" resizepointerx="0"><valuebutton><normal width="20">
            <image id="img8x4" minw="30"/></normal></valuebutton><pointer><normal><image id="img8x4"/></normal></pointer></t>)"),
                     *style);
        EXPECT_EQ(tracker.valueButton.Normal().width, 60 * z);
        EXPECT_EQ(tracker.valueButton.Normal().images[0].minw, 60 * z);
        EXPECT_EQ(tracker.resizePointerX, 1);
        EXPECT_FALSE(tracker.pointer.Normal().present);
        RStyleTracker wide;
        wide.Load(*Xml(R"(<t enablevaluebutton="1"><valuebutton><normal width="80"/></valuebutton></t>)"),
                  *style);
        // Already above the minimum, so it is just zoomed: 80, or 160 at zoom 2.
        EXPECT_EQ(wide.valueButton.Normal().width, 80 * z);
    }

    auto style = Style();
    // The dark scroll-bar parts are deep copies of the plain ones.
    RStyleScrollBar bar;
    bar.Load(*Xml(R"(<s><locator><normal><image id="img4x12"/></normal></locator></s>)"), style.operator*());
    // The 4 x 12 locator image is smaller than the lower limit of 16 in both directions. The 20 x
    // 40 image further down exceeds it and sets the size itself.
    EXPECT_EQ(bar.minLocatorSize, (RPoint{16, 16}));
    EXPECT_EQ(bar.arrowSize, (RPoint{16, 16}));
    ASSERT_EQ(bar.locatorDark.Normal().images.GetCount(), 1);
    EXPECT_NE(&bar.locatorDark.Normal().images[0], &bar.locator.Normal().images[0]);
    EXPECT_EQ(Channels(bar.locatorDark.Normal().images[0].bitmap),
              Channels(bar.locator.Normal().images[0].bitmap));
    // Different addresses would not rule out two images sharing one pixel buffer. Clearing the
    // plain locator's pixels and finding the dark one unchanged does.
    bar.locator.Normal().images[0].bitmap.Fill(RColor{});
    EXPECT_NE(Channels(bar.locatorDark.Normal().images[0].bitmap),
              Channels(bar.locator.Normal().images[0].bitmap));
    RStyleScrollBar tall;
    tall.Load(*Xml(R"(<s><locator><normal><image id="img20x40"/></normal></locator></s>)"), *style);
    EXPECT_EQ(tall.minLocatorSize, (RPoint{20, 40}));

    // An empty vtracker is the tracker turned a quarter; the value button is not turned.
    auto description = WithImages(MakeDescription(), {{40, 20}});
    // The description has to be complete before it is moved into the style, since the vertical
    // tracker is derived from the tracker while loading.
    ReadXml(
        *description->GetOrAddSubItem(RTextRef("tracker")),
        R"(<tracker enablevaluebutton="1"><image borderx="6" bordery="2"><normal><image id="img40x20"/></normal></image>
               <valuebutton><normal width="70"/></valuebutton></tracker>)");
    description->GetOrAddSubItem(RTextRef("vtracker"));
    LoadedStyle withTracker(std::move(description));
    const RStyleTracker& vertical = withTracker.VTracker;
    EXPECT_TRUE(vertical.vertical);
    EXPECT_EQ(vertical.image.Normal().images[0].bitmap.GetWidth(), 20);
    EXPECT_EQ(vertical.image.borderX, 2);
    EXPECT_EQ(vertical.valueButton.Normal().width, 70);
    // The table holds the borders after the turn: 6 and 2 in the description, 2 and 6 here.
    EXPECT_EQ(withTracker.ElementTable[int32_t(RStyleElementType::VTracker)].borders, (RPoint{2, 6}));

    // The panel's small caption at zoom 2.
    auto zoomed = Style(2.0);
    RStyleCaption caption;
    // The zoom does not apply evenly. The top border doubles from 8 to 16, the content's top and
    // bottom borders keep 3 and 4, and the caption and its image both end at 51 although they are
    // given as 26 and 29.
    caption.Load(*Xml(R"(<smallcaption captionheight="26" captionimageheight="29" contenttopborder="3"
        contentbottomborder="4" contentleftborder="10" contentrightborder="8" resizerightborder="0" topborder="8"
        rectangleborderx="7" rectangleofsx="1"/>)"),
                 *zoomed, 1);
    EXPECT_EQ(caption.contentLeftBorder, 12);
    EXPECT_EQ(caption.contentRightBorder, 8);
    EXPECT_EQ(caption.captionImageHeight, 51);
    EXPECT_EQ(caption.captionHeight, 51);
    EXPECT_EQ(caption.topBorder, 16);
    EXPECT_EQ(caption.contentTopBorder, 3);
    EXPECT_EQ(caption.contentBottomBorder, 4);
    RStyleCaption oversampled;
    oversampled.Load(*Xml(R"(<c captionheight="62" captionfont="LARGE2"/>)"), *style, 2);
    // At zoom 1 the given height of 62 is halved. The caption of the call above was loaded with 1
    // as its last argument, this one with 2.
    EXPECT_EQ(oversampled.captionHeight, 31);
    // The keyword is found in capitals too and gives an index into the style's fonts, where large4
    // is slot 7.
    EXPECT_EQ(oversampled.captionFont, 5);

    // Knob variants are read only when enabled; a knob reads its arc only with hasarc.
    auto knobs = WithImages(MakeDescription(), {{8, 4}});
    // Gives the same base angle as the enabled variant below but no enabled attribute, so it is
    // not used and its slot keeps pointing at the plain knob.
    ReadXml(*knobs->GetOrAddSubItem(RTextRef("knobindisplay")), R"(<knobindisplay baseangle="1"/>)");
    ReadXml(*knobs->GetOrAddSubItem(RTextRef("knobincontrol")),
            R"(<knobincontrol enabled="1" baseangle="1"/>)");
    ReadXml(*knobs->GetOrAddSubItem(RTextRef("rotator")),
            R"(<rotator fontlabel=""><imagearc><normal><image id="img8x4"/></normal></imagearc></rotator>)");
    LoadedStyle knobStyle(std::move(knobs));
    EXPECT_EQ(knobStyle.KnobVariants[0], &knobStyle.KnobRecords[0]);
    EXPECT_DOUBLE_EQ(knobStyle.KnobVariants[0]->baseAngle, 1.0);
    EXPECT_EQ(knobStyle.KnobVariants[1], &knobStyle.Knob);
    EXPECT_EQ(knobStyle.KnobVariants[2], &knobStyle.Knob);
    EXPECT_EQ(knobStyle.Knob.fontLabel, 1);
    // An attribute that is present but empty reads as 0, unlike the plain knob's 1 above.
    EXPECT_EQ(knobStyle.Rotator.fontLabel, 0);
    // The description does contain an arc image, but without hasarc it is not loaded, so not even
    // the normal variant is marked present.
    EXPECT_FALSE(knobStyle.Rotator.imageArc.Normal().present);
}

// ---- Image adjustments against the numpy model

TEST_F(ElementFixture, ImageAdjustmentsMatchTheNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    const int32_t w = 6, h = 18;  // three square frames
    const std::vector<RColor> pixels = Pattern(w, h);
    const std::string tga = Tga(w, h, pixels);
    // One alpha byte per pixel, 108 in all. The values wrap at 256: number 9 is 264 and becomes 8.
    std::string plane;
    for (int32_t i = 0; i < w * h; ++i)
        plane += char((i * 29 + 3) & 255);
    // The strip and its alpha plane (both stored compressed).
    auto library = [&] {
        auto description = MakeDescription();
        description->AddResource(Text("strip"), tga.data(), int64_t(tga.size()), true);
        // The element names just "strip"; the alpha plane is found under the image's id with
        // "alpha" added.
        description->AddResource(Text("stripalpha"), plane.data(), int64_t(plane.size()), true);
        return description;
    };
    std::vector<int> source;
    for (const RColor& p : pixels)
        source.insert(source.end(), {p.red, p.green, p.blue, p.alpha});

    struct Case {
        const char* attributes;
        std::vector<std::string> model;
        bool invert = false;
    };
    // The model gets the frame width and then the whole plane as arguments, since its input
    // carries the pixels.
    std::vector<std::string> alphaModel = {"alpha", std::to_string(w)};
    for (unsigned char c : plane)
        alphaModel.push_back(std::to_string(c));
    // Pairs an image attribute with the model operation that should give the same pixels.
    // Inversion has no attribute here: it is switched on for the whole style.
    const Case cases[] = {
        {R"(changecontrast="1.5")", {"contrast", "1.5", "0"}},
        {R"(changecontrast="0.7" changebrightness="-0.2")", {"contrast", "0.7", "-0.2"}},
        {R"(changesaturation="40.9" multiplysaturation="0.5")", {"saturation", "40.9", "0.5"}},
        {R"(changecolortomain3="200")", {"colorize", "0", "127", "125", "255", "200"}},
        {R"(knobcompression="1")", {"deltas", std::to_string(w)}},
        {R"(knobcompression="2")", alphaModel},
        {"", {"invert"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto description = library();
        // Has to be set before the style is constructed, because images are adjusted as they are
        // loaded and the description is moved away below.
        if (c.invert)
            SetText(*description, "InvertColors", "1");
        LoadedStyle style(std::move(description));
        RStyleElement element;
        element.Load(*Xml(std::string("<e><normal><image id=\"strip\" ") + c.attributes + "/></normal></e>"),
                     style, 0);
        const RBitmap& bitmap = element.Normal().images[0].bitmap;
        ASSERT_EQ(bitmap.GetWidth(), w);
        // Exact equality for all channels, alpha included, so the model has to round and clamp in
        // the same way as the style code.
        EXPECT_EQ(Channels(bitmap), Model(c.model, source));
    }

    // The model's own check of the stated example: contrast 1.5 maps 200 to 236 and 0 to 0.
    EXPECT_EQ(Model({"contrast", "1.5", "0"}, {200, 0, 127, 255}), (std::vector<int>{236, 0, 127, 255}));
    // Inversion is not a complement of each channel: 255, 127, 0 turns into black, not into 0,
    // 128, 255. Black turns white, and the alpha stays as it was.
    EXPECT_EQ(Model({"invert"}, {255, 127, 0, 255, 0, 0, 0, 255}),
              (std::vector<int>{0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST_F(ElementFixture, MinimalSizesFromCornersAndTheNearestNeighbourMark)
{
    auto style = Style();
    RStyleElement element;
    // With minimalsizebycorners an image needs both corners and one pixel between them: 2 x 9 + 1
    // = 19 wide and 2 x 2 + 1 = 5 high. The variant then takes the largest need of its images, 19
    // from the first and 21 from the second, and the given width of 99 is not kept.
    element.Load(
        *Xml(R"(<e><normal minimalsizebycorners="1" width="99"><image id="img8x4" hcorner="9" vcorner="2"/>
        <image id="img8x4" minw="11" minh="21"/></normal></e>)"),
        *style, 0);
    EXPECT_EQ(element.Normal().images[0].minw, 19);
    EXPECT_EQ(element.Normal().images[0].minh, 5);
    EXPECT_EQ(element.Normal().width, 19);
    EXPECT_EQ(element.Normal().height, 21);
    RStyleElement bare;
    bare.Load(*Xml(R"(<e><normal><image id="img8x4"/></normal></e>)"), *style, 0);
    EXPECT_EQ(bare.Normal().images[0].minw, 1);
    EXPECT_EQ(bare.Normal().width, 8);  // raised to the image

    struct Case {
        double zoom;
        const char* image;
        bool sharp;
    };
    // A single plain image is marked once the zoom is far enough from 1: 1.2 and 0.8 are, 1.1 and
    // 0.9 are not. A corner, a pattern fill or a second image prevents the mark even at zoom 2.
    const Case cases[] = {{1.25, R"(<image id="img8x4"/>)", true},
                          {1.2, R"(<image id="img8x4"/>)", true},
                          {1.1, R"(<image id="img8x4"/>)", false},
                          {0.8, R"(<image id="img8x4"/>)", true},
                          {0.9, R"(<image id="img8x4"/>)", false},
                          {2.0, R"(<image id="img8x4" hcorner="1"/>)", false},
                          {2.0, R"(<image id="img8x4" fill="Pattern"/>)", false},
                          {2.0, R"(<image id="img8x4"/><image id="img8x4"/>)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.image);
        auto zoomed = Style(c.zoom);
        RStyleElement e;
        e.Load(*Xml(std::string("<e><normal>") + c.image + "</normal></e>"), *zoomed, 0);
        // Other flags may be set as well, so the one bit is masked out instead of comparing the
        // whole value.
        const uint8_t flags = e.Normal().images[0].bitmap.GetFlags();
        EXPECT_EQ((flags & RBitmapBase::kFlagSharpEnlargement) != 0, c.sharp);
    }
}

// ---- Failures

TEST(StyleDescriptionFailuresTest, MissingFontsMarksAndImagesAndAnEmptyFontList)
{
    // The failing styles below are plain RTexturedStyle objects without the hold that LoadedStyle
    // brings along, so the test keeps one itself.
    FontLibraryHold fonts;
    struct Case {
        const char* what;
        std::function<void(RResourceLibrary&)> damage;
        const char* message;
    };
    // Each case damages one thing in an otherwise loadable description, so the message can be
    // traced to that damage. The texts are compared in full, and rewording one in the reader means
    // changing it here.
    const Case cases[] = {
        {"no fonts", [](RResourceLibrary& d) { d.RemoveSubItems(RTextRef("fonts")); },
         "Could not find required subitem (fonts)."},
        {"no large3",
         [](RResourceLibrary& d) { d.GetSubItem(RTextRef("fonts"))->RemoveSubItems(RTextRef("large3")); },
         "Could not find required subitem (large3)."},
        {"no check mark",
         [](RResourceLibrary& d) { d.GetSubItem(RTextRef("controlcheckbox"))->RemoveAttribute("iconoff"); },
         "Could not find required attribute (iconoff)."},
        {"image without id",
         [](RResourceLibrary& d) {
             ReadXml(*d.GetOrAddSubItem(RTextRef("edit")),
                     "<edit><image><normal><image/></normal></image></edit>");
         },
         "Could not find required attribute (id)."},
        {"huge image",
         [](RResourceLibrary& d) {
             // Keeps the first 12 header bytes of a 1 x 1 picture and replaces the size by 8192 x
             // 8192, which would need 256 MiB of pixels. The explicit length of 4 is needed
             // because the literal starts with a zero byte and would otherwise be taken as empty.
             // No pixels follow the header, so the refusal has to come from the stated size.
             const std::string tga =
                 Tga(1, 1, {RColor{}}).substr(0, 12) + std::string("\x00\x20\x00\x20", 4) + "\x20\x28";
             d.AddResource(Text("huge"), tga.data(), int64_t(tga.size()), true);
             ReadXml(*d.GetOrAddSubItem(RTextRef("edit")),
                     R"(<edit><image><normal><image id="huge"/></normal></image></edit>)");
         },
         "Style image is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto description = MakeDescription();
        c.damage(*description);
        // Constructed and given its resources outside the try block, so the expected exception can
        // come from LoadDescription alone.
        RTexturedStyle style;
        style.SetResources(std::move(description));
        try {
            style.LoadDescription(nullptr);
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessage().ToUTF8String(), c.message);
        }
    }

    // An id the resources lack: a 1 x 1 transparent bitmap.
    LoadedStyle style(MakeDescription());
    RStyleElement element;
    // An id that is given but unknown is tolerated, unlike the missing id attribute above, which
    // throws.
    element.Load(*Xml(R"(<e><normal><image id="nowhere"/></normal></e>)"), style, 0);
    const RBitmap& missing = element.Normal().images[0].bitmap;
    EXPECT_EQ(missing.GetWidth(), 1);
    EXPECT_EQ(missing.GetHeight(), 1);
    EXPECT_EQ(missing.PixelAt(0, 0), RColor{});

    // Slots without faces or files, in a sandbox whose system has no fonts.
    RTest::RTestSandbox sandbox;
    // Drops the list of system fonts built so far, so that the next lookup happens inside the
    // sandbox. It has to come after the sandbox is set up and before the load.
    RFont::FreeSystemFontList();
    auto bare = MakeDescription();
    // Takes the id from the slots but leaves the slots themselves, since removing one would end in
    // the missing subitem error tested above.
    for (RXmlElement* slot = bare->GetSubItem(RTextRef("fonts"))->GetFirstChild(); slot;
         slot = slot->GetNextSibling())
        slot->RemoveAttribute("id");
    RTexturedStyle fontless;
    fontless.SetResources(std::move(bare));
    try {
        fontless.LoadDescription(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessage().ToUTF8String(), "No fonts are available on the system.");
    }
    // Dropped once more, so that later tests in the same process build their own list instead of
    // finding the sandbox's empty one.
    RFont::FreeSystemFontList();
}
