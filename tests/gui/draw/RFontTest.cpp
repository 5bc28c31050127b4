#include "gui/draw/RFont.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/RModule.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/draw/RTextLayout.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using RTest::RFontFixture;

RFontRequest FontRequest(const char* name, double height, bool bold = false, bool italic = false, bool fallback = false)
{
    RFontRequest request;
    request.name = RString(name);
    request.height = height;
    request.bold = bold;
    request.italic = italic;
    request.styleFallback = fallback;
    return request;
}

class RFontTest : public RFontFixture
{
};

TEST_F(RFontTest, FontsOfTheSameFaceStylesAndSizeShareOneFace)
{
    RFont a, b, near, far;
    a.SetFace(FontRequest("DejaVu Sans Book", 12));
    b.SetFace(FontRequest("dejavu sans book", 12));
    near.SetFace(FontRequest("DejaVu Sans Book", 12 + 5e-5));
    far.SetFace(FontRequest("DejaVu Sans Book", 12 + 1e-3));
    ASSERT_NE(a.GetFace(), nullptr);
    EXPECT_EQ(a.GetFace(), b.GetFace());
    EXPECT_EQ(a.GetFace(), near.GetFace());
    EXPECT_NE(a.GetFace(), far.GetFace());
    EXPECT_EQ(a.GetFace()->GetRefCount(), 3);
    far.Clear();
    b.Clear();
    EXPECT_EQ(a.GetFace()->GetRefCount(), 2);
}

TEST_F(RFontTest, MissingStylesAreSynthesisedByShearAndWidening)
{
    struct Case
    {
        bool bold, italic;
        FT_Fixed xx, xy;
    };
    for (Case c : {Case{false, true, 0x10000, 0x4000}, Case{true, false, 0x14000, 0}, Case{true, true, 0x14000, 0x4000}}) {
        SCOPED_TRACE(std::to_string(c.bold) + std::to_string(c.italic));
        RFont font;
        font.SetFace(FontRequest("DejaVu Sans Mono Book", 10, c.bold, c.italic, true));
        RFontFace* face = font.GetFace();
        EXPECT_EQ(face->italic, c.italic);
        EXPECT_EQ(face->bold, c.bold);
        FT_Matrix matrix;
        FT_Vector delta;
        FT_Get_Transform(face->GetFTFace(), &matrix, &delta);
        EXPECT_EQ(matrix.xx, c.xx);
        EXPECT_EQ(matrix.xy, c.xy);
        EXPECT_EQ(matrix.yx, 0);
        EXPECT_EQ(matrix.yy, 0x10000);
    }
}

TEST_F(RFontTest, FaceNamesAgreeWithFontconfig)
{
    if (!RTest::HasTool("fc-query"))
        GTEST_SKIP() << "fc-query is not installed";
    RFont::EnsureSystemFonts();
    ASSERT_EQ(RFont::GetSystemFonts().size(), FontFiles().size());
    for (const auto& entry : RFont::GetSystemFonts()) {
        const std::string path = entry->Path.ToUTF8String();
        SCOPED_TRACE(path);
        RTest::RToolResult query = RTest::RunTool({"fc-query", "-f", "%{family[0]}|%{style[0]}", path});
        ASSERT_EQ(query.exitCode, 0);
        const std::string family = query.output.substr(0, query.output.find('|'));
        const std::string style = query.output.substr(query.output.find('|') + 1);
        std::string expected = family;
        if (style != "Regular" && style != "Italic" && style != "Bold")
            expected += " " + style;
        EXPECT_EQ(entry->Face.ToUTF8String(), expected);
    }
}

TEST_F(RFontTest, LookUpErrorsAndTheStyleFallback)
{
    RFont font;
    EXPECT_EQ(RTest::ExpectRaises([&] { font.SetFace(FontRequest("Nope Sans", 10)); }),
              "Font Nope Sans was not found in the system.");
    // "DejaVu Serif" names the italic and the bold files, not a bold italic one.
    EXPECT_EQ(RTest::ExpectRaises([&] { font.SetFace(FontRequest("DejaVu Serif", 10, true, true)); }),
              "Font DejaVu Serif was not found in the system with correct styles.");
    RFontDescription found;
    RFont::FindSystemFont(RString("dejavu serif"), true, true, true, found);
    EXPECT_EQ(std::filesystem::path(found.Path.ToUTF8String()).filename(), "DejaVuSerif-Bold.ttf");
    RFont::FindSystemFont(RString("DejaVu Serif"), false, true, false, found);
    EXPECT_EQ(std::filesystem::path(found.Path.ToUTF8String()).filename(), "DejaVuSerif-Italic.ttf");

    // A size FreeType refuses is retried at 90 % steps; the face keeps the size it accepted.
    font.SetFace(FontRequest("DejaVu Sans Book", 100000));
    double accepted = 100000;
    for (int step = 0; step < 5; ++step)
        accepted *= 0.9f;
    EXPECT_DOUBLE_EQ(font.GetFace()->GetHeight(), accepted);
}

TEST_F(RFontTest, AFailedRequestKeepsTheFontAndIsTriedAgain)
{
    RFont font;
    font.SetFace(FontRequest("DejaVu Sans Book", 10));
    RFontFace* before = font.GetFace();
    EXPECT_FALSE(RTest::ExpectRaises([&] { font.SetFace(FontRequest("Nope Sans", 10)); }).empty());
    EXPECT_EQ(font.GetFace(), before);
    EXPECT_EQ(font.GetRequest().name.ToUTF8String(), "DejaVu Sans Book");
    // The same failing request is not taken for done.
    EXPECT_FALSE(RTest::ExpectRaises([&] { font.SetFace(FontRequest("Nope Sans", 10)); }).empty());
}

TEST_F(RFontTest, TheFontCacheIsWrittenOnceAndForgetsRemovedFiles)
{
    RFont::EnsureSystemFonts();
    const int32_t openedFirst = RFont::GetOpenedFontFileCount();
    const std::filesystem::path cache = CachePath();
    ASSERT_TRUE(std::filesystem::exists(cache));

    RXmlElement tree;
    tree.LoadFromFile(RString(cache.string().c_str()));
    EXPECT_EQ(tree.GetName().ToUTF8String(), "RSystemFontCacheAll");
    std::map<std::string, std::string> attributes;  // file name -> attribute names
    for (RXmlElement* font = tree.GetFirstChild(); font; font = font->GetNextSibling()) {
        EXPECT_EQ(font->GetName().ToUTF8String(), "Font");
        const std::string path = font->GetAttributeText("Path").ToUTF8String();
        std::string names;
        for (const char* name : {"Path", "Face"})
            if (font->HasAttribute(name))
                names += name;
        // The style attributes are written only when set, as the 8-bit value 1.
        for (const char* name : {"I", "B"})
            if (font->HasAttribute(name))
                names += font->GetCachedAttribute().GetInt32() == 1 ? name : "?";
        attributes[std::filesystem::path(path).filename()] = names;
    }
    EXPECT_EQ(attributes.size(), FontFiles().size());
    EXPECT_EQ(attributes["DejaVuSerif.ttf"], "PathFace");
    EXPECT_EQ(attributes["DejaVuSerif-Italic.ttf"], "PathFaceI");
    EXPECT_EQ(attributes["DejaVuSerif-Bold.ttf"], "PathFaceB");
    EXPECT_EQ(attributes["DejaVuSerif-BoldItalic.ttf"], "PathFaceIB");

    // A second run reads the cache: no font file opened, the cache left alone.
    const auto written = std::filesystem::last_write_time(cache);
    const std::string bytes = RTest::ReadWholeFile(cache);
    RFont::FreeSystemFontList();
    RFont::EnsureSystemFonts();
    EXPECT_EQ(RFont::GetOpenedFontFileCount(), openedFirst);
    EXPECT_EQ(RFont::GetSystemFonts().size(), FontFiles().size());
    EXPECT_EQ(std::filesystem::last_write_time(cache), written);
    EXPECT_EQ(RTest::ReadWholeFile(cache), bytes);

    // A removed file drops out of the list.
    std::filesystem::remove(FontFolder() / "DejaVuSerif-Italic.ttf");
    RFont::FreeSystemFontList();
    RFont::EnsureSystemFonts();
    EXPECT_EQ(RFont::GetOpenedFontFileCount(), openedFirst);
    EXPECT_EQ(RFont::GetSystemFonts().size(), FontFiles().size() - 1);
    RFontDescription found;
    RFont::FindSystemFont(RString("DejaVu Serif"), false, true, true, found);
    EXPECT_FALSE(found.italic);
}

TEST_F(RFontTest, FilesWhosePathsLeaveThe8BitRangeAreUsed)
{
    std::filesystem::copy_file(FontFolder() / "DejaVuSansMono.ttf", FontFolder() / "\xd0\xa8\xd1\x80\xd0\xb8\xd1\x84\xd1\x82 \xe6\x96\x87.ttf");
    RFont::EnsureSystemFonts();
    EXPECT_EQ(RFont::GetSystemFonts().size(), FontFiles().size() + 1);
    RFont font;
    RFontRequest request = FontRequest("DejaVu Sans Mono Book", 10);
    font.SetFace(request);
    EXPECT_NE(font.GetFace(), nullptr);
}

// A bitmap font renders one bit per pixel: its glyphs become byte masks of 0 and 255, read
// within their rows (the 1-bit rows are shorter than the glyph is wide). The font is the fuzz
// target's seed, a three-glyph BDF file.
TEST_F(RFontTest, BitmapFontGlyphsBecomeByteMasks)
{
    const std::string seed = RTest::ReadWholeFile(std::string(CADMIRA_SOURCE_DIR) + "/tools/fuzz/seeds/font/fuzz8.bdf");
    ASSERT_GT(seed.size(), 1u);
    RMemoryStream stream;
    stream.AttachData(seed.data() + 1, static_cast<int64_t>(seed.size() - 1));
    RFont font;
    font.LoadFromStream(stream, false, false, 8, 0);
    ASSERT_NE(font.GetFace(), nullptr);
    const RGlyph* a = font.GetFace()->GetGlyph('A');
    ASSERT_TRUE(a->mask);
    ASSERT_EQ(a->mask->GetWidth(), 5);
    ASSERT_EQ(a->mask->GetHeight(), 7);
    // The BDF rows: 20 50 88 F8 88 88 88 (the top five bits of each byte).
    const uint8_t rows[7] = {0x20, 0x50, 0x88, 0xF8, 0x88, 0x88, 0x88};
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(a->mask->GetBytes()[y * 5 + x], (rows[y] >> (7 - x)) & 1 ? 255 : 0) << x << "," << y;
    if (const RAlphaMask* blank = font.GetFace()->GetGlyph(' ')->mask.get()) {
        EXPECT_EQ(blank->GetBytes()[0], 0);
    }
}

TEST_F(RFontTest, Measuring)
{
    RFont mono;
    mono.SetFace(FontRequest("DejaVu Sans Mono Book", 12));
    const int32_t a = mono.GetAdvance('a');
    ASSERT_GT(a, 0);
    int32_t width = -1;
    EXPECT_EQ(mono.GetLineWidth(RString("ab\ncd"), 1000, &width), 2);
    EXPECT_EQ(width, 2 * a);
    EXPECT_EQ(mono.GetLineWidth(RString("abcdef"), 3 * a + 1, &width), 3);
    EXPECT_EQ(mono.GetWrappedLength(RString("abcde fghij"), 8 * a, &width), 6);
    EXPECT_EQ(width, 5 * a);
    // The end of the text, or no blank: as far as the walk got.
    EXPECT_EQ(mono.GetWrappedLength(RString("abcdefghij"), 8 * a, &width), 8);
    EXPECT_EQ(mono.GetWrappedLength(RString("abc de"), 8 * a, &width), 6);

    RFont sans;
    sans.SetFace(FontRequest("DejaVu Sans Book", 12));
    const int32_t lower = sans.GetTextWidth(RString("abc"));
    sans.upperCase = true;
    EXPECT_EQ(sans.GetTextWidth(RString("abc")), sans.GetTextWidth(RString("ABC")));
    EXPECT_NE(sans.GetTextWidth(RString("abc")), lower);
    sans.letterSpacing = 64 * 2;
    EXPECT_EQ(sans.GetAdvance('A'), (sans.GetFace()->GetGlyph('A')->advanceX + 128) / 64);

    RFontFace* face = sans.GetFace();
    EXPECT_EQ(face->GetTableCount(), 0);
    RGlyph* y = face->GetGlyph(255);
    EXPECT_EQ(face->GetTableCount(), 0);
    EXPECT_NE(y->mask, nullptr);
    RGlyph* aMacron = face->GetGlyph(256);
    EXPECT_EQ(face->GetTableCount(), 1);
    EXPECT_EQ(face->GetGlyph(256), aMacron);
    for (uint16_t code = 300; code < 400; ++code)
        face->GetGlyph(code);
    EXPECT_EQ(face->GetTableCount(), 101);
    EXPECT_EQ(face->GetGlyph(256), aMacron);
    EXPECT_EQ(face->GetGlyph(399), face->GetGlyph(399));
    // A control character without a glyph: a valid record, no advance, no mask.
    RGlyph* none = face->GetGlyph(7);
    EXPECT_TRUE(none->valid);
    EXPECT_EQ(none->glyphIndex, 0u);
    EXPECT_EQ(none->mask, nullptr);
    EXPECT_EQ(none->advanceX, 0);
}

namespace {

// The files fontconfig (not our font list) names as having the character.
std::vector<std::string> FilesWith(uint32_t code)
{
    char pattern[32];
    snprintf(pattern, sizeof pattern, ":charset=%x", code);
    const RTest::RToolResult listed = RTest::RunTool({"fc-list", pattern, "file"});
    std::vector<std::string> files;
    size_t at = 0;
    while (at < listed.output.size()) {
        const size_t end = listed.output.find('\n', at);
        std::string line = listed.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (const size_t colon = line.rfind(':'); colon != std::string::npos)
            line.resize(colon);
        if (!line.empty())
            files.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return files;
}

bool SameGlyph(const RGlyph& a, const RGlyph& b)
{
    if (a.advanceX != b.advanceX || a.left != b.left || a.top != b.top || !a.mask || !b.mask ||
        a.mask->GetWidth() != b.mask->GetWidth() || a.mask->GetHeight() != b.mask->GetHeight())
        return false;
    return std::memcmp(a.mask->GetBytes(), b.mask->GetBytes(),
                       size_t(a.mask->GetWidth()) * size_t(a.mask->GetHeight())) == 0;
}

// The pixels a text's layout draws and how far it advances.
struct RLaidOut {
    int32_t inked = 0;
    int32_t width = 0;
};

RLaidOut LayOut(RFont& font, const RString& text)
{
    RStringTextSource source(text, &font);
    RTextLayout layout;
    layout.Start(RRect{0, 0, 999, 99}, source, kTextSingleLine);
    RLaidOut result{0, layout.GetMaxLineWidth()};
    RTextLayoutItem item;
    while (layout.NextLine(item))
        if (item.mask)
            for (int32_t i = 0; i < item.mask->GetWidth() * item.mask->GetHeight(); ++i)
                result.inked += item.mask->GetBytes()[i] > 64 ? 1 : 0;
    return result;
}

}  // namespace

// Characters Roboto lacks: CJK comes from the system font that has it, an emoji (beyond U+FFFF,
// a surrogate pair in the text) as well; each glyph is exactly the one that font draws at the
// size, for a font fontconfig names as having it. A private-use character no font has shows
// Roboto's missing-glyph box with its advance; joiners and variation selectors stay invisible.
// The stand-in is found once: the record is kept.
TEST(RFontFallbackTest, CharactersTheFaceLacksComeFromASystemFontThatHasThemOrShowTheMissingBox)
{
    R_REQUIRE_TOOL("fc-list");
    const std::string robotoFile = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
    if (!std::filesystem::exists(robotoFile))
        GTEST_SKIP() << "fonts-roboto-unhinted is not installed";
    // The system's fonts (the framework's own font folder is empty), with Roboto as the style
    // loads it: a face of its own read from a stream.
    RTest::RTestSandbox sandbox;
    std::filesystem::create_directories(sandbox.Path("usr/share"));
    std::filesystem::create_directory_symlink("/usr/share/fonts", sandbox.Path("usr/share/fonts"));
    RFont::InitLibrary();
    RFont::FreeSystemFontList();
    struct RStop {
        ~RStop()
        {
            RFont::FreeSystemFontList();
            RFont::DoneLibrary();
        }
    } stop;
    const std::string bytes = RTest::ReadWholeFile(robotoFile);
    RMemoryStream stream;
    stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
    RFont roboto;
    roboto.LoadFromStream(stream, false, false, 16, 0);
    RFontFace* face = roboto.GetFace();
    ASSERT_NE(face, nullptr);
    for (const uint32_t code : {0x4E2Du, 0x6587u, 0x1F600u}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(FT_Get_Char_Index(face->GetFTFace(), code), 0u) << "Roboto has it after all";
        const std::vector<std::string> files = FilesWith(code);
        ASSERT_FALSE(files.empty()) << "no system font has the character (tools/install-deps)";
        const RGlyph* glyph = face->GetGlyph(code);
        ASSERT_NE(glyph->mask, nullptr);
        EXPECT_GT(glyph->advanceX, 0);
        EXPECT_EQ(face->GetGlyph(code), glyph);
        bool matched = false;
        for (const std::string& file : files) {
            RFontFace other;
            other.LoadFromFile(RString(file.c_str()));
            other.SetSize(16, 0);
            if (FT_Get_Char_Index(other.GetFTFace(), code) != 0 && SameGlyph(*other.GetGlyph(code), *glyph))
                matched = true;
        }
        EXPECT_TRUE(matched) << "the glyph is none of the fonts that have the character";
    }

    const RGlyph* box = face->GetGlyph(0xE000);
    ASSERT_NE(box->mask, nullptr);
    EXPECT_GT(box->advanceX, 0);
    EXPECT_EQ(box->glyphIndex, 0u);
    for (const uint32_t code : {0x200Du, 0xFE0Fu, 0xFEFFu}) {
        EXPECT_EQ(face->GetGlyph(code)->mask, nullptr) << code;
        EXPECT_EQ(face->GetGlyph(code)->advanceX, 0) << code;
    }

    // Texts: each run inks pixels and advances; the pair of the emoji is one character.
    const RString emoji(u"\U0001F600");
    ASSERT_EQ(emoji.GetLength(), 2);
    EXPECT_EQ(roboto.GetTextWidth(emoji), roboto.GetAdvance(0x1F600));
    EXPECT_EQ(MeasureText(roboto, emoji).width, roboto.GetAdvance(0x1F600));
    for (const RString& text : {RString(u"\u4E2D\u6587"), emoji, RString(u"\uE000"), RString(u"G\U0001F600\u200D")}) {
        const RLaidOut laid = LayOut(roboto, text);
        EXPECT_GT(laid.inked, 10) << text.ToUTF8String();
        EXPECT_EQ(laid.width, roboto.GetTextWidth(text)) << text.ToUTF8String();
        EXPECT_GT(laid.width, 0);
    }
    EXPECT_EQ(LayOut(roboto, RString(u"\u4E2D\u6587")).width, 2 * roboto.GetAdvance(0x4E2D));
}

// A font of a few hundred bytes whose every ASCII character is one square 2,000 ems on a side
// (units per em 16, the square 32,000 units): its glyphs are refused before they are rasterised
// (each would be a 22,000-pixel square at 11 pixels, half a gigabyte), they draw nothing and
// advance by the bounded amount, so a caption costs what any caption costs. Glyphs of an
// ordinary face stay as they are, even at 300 pixels. The font is written by the generator that
// made the font fuzz target's seed.
TEST_F(RFontTest, GlyphsManyEmsLargeAreNeverRasterised)
{
    R_REQUIRE_PYTHON();
    const std::string path = sandbox.Path("huge.ttf").string();
    const RTest::RToolResult made =
        RTest::RunTool({RTest::kPython, RTest::SourcePath("tests/gui/draw/data/huge_glyph_font.py"), path});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    const std::string bytes = RTest::ReadWholeFile(path);
    EXPECT_EQ(bytes, RTest::ReadWholeFile(RTest::SourcePath("tools/fuzz/seeds/font/huge_glyph.ttf")).substr(1));
    RMemoryStream stream;
    stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
    RFont huge;
    huge.LoadFromStream(stream, false, false, 11, 0);
    ASSERT_NE(huge.GetFace(), nullptr);
    const int32_t limit = huge.GetFace()->GetGlyphSizeLimit();
    EXPECT_EQ(limit, RFontFace::kMaxGlyphEms * 11 + RFontFace::kGlyphSizeSlack);
    for (const char code : std::string("Gain")) {
        const RGlyph* glyph = huge.GetFace()->GetGlyph(uint16_t(code));
        EXPECT_NE(glyph->glyphIndex, 0u) << code;
        EXPECT_EQ(glyph->mask, nullptr) << code;
        EXPECT_EQ(glyph->advanceX, limit * 64) << code;
    }
    EXPECT_EQ(MeasureText(huge, RString("Gain")).width, 4 * limit);
    RAlphaMask turned;
    RAlphaMask::RenderText(huge, RString("Gain"), turned, false);
    EXPECT_EQ(turned.GetHeight(), 4 * limit);

    // A face of its own, cleared while the font still exists (the fixture clears its fonts after
    // the test, when this one is gone).
    RFont large;
    RFontRequest request;
    request.name = RString("DejaVu Sans Book");
    request.height = 300;
    large.SetFace(request);
    const struct RClearAtEnd {
        RFont& font;
        ~RClearAtEnd() { font.Clear(); }
    } clearAtEnd{large};
    ASSERT_NE(large.GetFace(), nullptr);
    const RGlyph* w = large.GetFace()->GetGlyph('W');
    ASSERT_NE(w->mask, nullptr);
    EXPECT_GT(w->mask->GetWidth(), 250);
    EXPECT_GT(w->advanceX, 250 * 64);
}

}  // namespace
