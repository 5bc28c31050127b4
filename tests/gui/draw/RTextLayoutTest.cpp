#include "gui/draw/RTextLayout.h"

#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/draw/RFontTestFixture.h"
#include "support/RAllocationCounter.h"

namespace {

// A rich text stand-in: characters of one font mixed with objects of fixed sizes ('#' in the
// pattern is an object).
class RFixedObjectSource : public RTextSource
{
public:
    RFixedObjectSource(const char* pattern, RFont* font, int32_t width, int32_t height)
        : pattern(pattern), font(font), width(width), height(height)
    {
    }
    bool IsEnd() override { return pattern[position] == 0; }
    bool IsCharacter() override { return pattern[position] != '#'; }
    RFont* GetChar(uint16_t& code) override
    {
        code = static_cast<uint8_t>(pattern[position++]);
        return font;
    }
    void GetObjectSize(int32_t& w, int32_t& h) override
    {
        w = width;
        h = height;
        ++position;
    }
    void Seek(int32_t p) override { position = p; }

private:
    const char* pattern;
    RFont* font;
    int32_t width, height;
    int32_t position = 0;
};

struct Line
{
    int32_t top;
    std::vector<int32_t> lefts;
};

std::vector<Line> Lay(RTextSource& source, const RRect& rect, uint8_t flags)
{
    RTextLayout layout;
    layout.Start(rect, source, flags);
    std::vector<Line> lines;
    RTextLayoutItem item;
    while (layout.NextLine(item)) {
        if (lines.empty() || lines.back().top != item.cell.top)
            lines.push_back(Line{item.cell.top, {}});
        lines.back().lefts.push_back(item.cell.left);
    }
    return lines;
}

class RTextLayoutTest : public RTest::RFontFixture
{
protected:
    void SetUp() override
    {
        RFontFixture::SetUp();
        if (IsSkipped())
            return;
        UseFace(mono, "DejaVu Sans Mono Book", 12);
        a = mono.GetAdvance('a');
        lineHeight = mono.GetFace()->GetLineHeight();
    }
    RFont mono;
    int32_t a = 0;
    int32_t lineHeight = 0;
};

TEST_F(RTextLayoutTest, LinesBreakAtBlanksAndCutLongWords)
{
    RString empty;
    RStringTextSource none(empty, &mono);
    RTextLayout layout;
    layout.Start(RRect{0, 0, 99, 99}, none, 0);
    EXPECT_EQ(layout.GetLineCount(), 0);
    EXPECT_EQ(layout.GetTotalHeight(), 0);
    RTextLayoutItem item;
    EXPECT_FALSE(layout.NextLine(item));

    RString words("aaa bbb ccc");
    RStringTextSource wordSource(words, &mono);
    std::vector<Line> lines = Lay(wordSource, RRect{0, 0, 8 * a - 1, 999}, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].lefts.size(), 7u);  // the blank it broke at is not drawn
    EXPECT_EQ(lines[1].lefts, (std::vector<int32_t>{0, a, 2 * a}));
    EXPECT_EQ(lines[1].top, lineHeight);

    RString longWord("abcdefghij");
    RStringTextSource longSource(longWord, &mono);
    lines = Lay(longSource, RRect{0, 0, 4 * a - 1, 999}, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].lefts.size(), 4u);
    EXPECT_EQ(lines[2].lefts.size(), 2u);

    // Only lines that begin inside the rectangle are handed out.
    lines = Lay(longSource, RRect{0, 0, 4 * a - 1, lineHeight - 1}, 0);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(RTextLayoutTest, SingleLineStopsAtTheLineFeed)
{
    RString text("a\nb");
    RStringTextSource source(text, &mono);
    std::vector<Line> lines = Lay(source, RRect{0, 0, 999, 999}, kTextSingleLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].lefts.size(), 1u);
    EXPECT_EQ(MeasureText(mono, text).height, 2 * lineHeight);
    EXPECT_EQ(MeasureText(mono, text).width, a);
}

TEST_F(RTextLayoutTest, JustifiedLinesShareTheSpareWidth)
{
    RString text("aa bb cc");
    RStringTextSource source(text, &mono);
    const int32_t width = 7 * a + 5;
    std::vector<Line> lines = Lay(source, RRect{0, 0, width - 1, 999}, kTextJustify);
    ASSERT_EQ(lines.size(), 2u);
    // "aa bb" and the blank it broke at: 6 items, so the spare is spread as a gap after each of
    // the 5 drawn ones and the rest goes to the inner blank.
    const int32_t spare = width - 5 * a;
    const int32_t gap = spare / 5;
    const int32_t rest = spare - 5 * gap;
    EXPECT_EQ(lines[0].lefts,
              (std::vector<int32_t>{0, a + gap, 2 * (a + gap), 3 * (a + gap) + rest, 4 * (a + gap) + rest}));
    // The last line stays left aligned.
    EXPECT_EQ(lines[1].lefts, (std::vector<int32_t>{0, a}));
}

TEST_F(RTextLayoutTest, AlignmentAndObjects)
{
    RString text("ab");
    RStringTextSource source(text, &mono);
    std::vector<Line> centred = Lay(source, RRect{10, 20, 10 + 2 * a + 10, 20 + lineHeight + 9}, kTextCenter | kTextBottom);
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_EQ(centred[0].lefts[0], 16);  // 10 + (11 + 1) / 2
    EXPECT_EQ(centred[0].top, 30);
    std::vector<Line> right = Lay(source, RRect{0, 0, 2 * a + 6, 99}, kTextRight | kTextVCenter);
    EXPECT_EQ(right[0].lefts[0], 7);
    EXPECT_EQ(right[0].top, (100 - lineHeight) / 2);

    // An object wider than the rectangle on an empty line takes the whole width, and a line of
    // objects is as tall as they are: the next line starts below them.
    RFixedObjectSource objects("#a#", &mono, 3 * a, 40);
    RTextLayout layout;
    layout.Start(RRect{0, 0, 2 * a - 1, 999}, objects, 0);
    EXPECT_EQ(layout.GetLineCount(), 3);
    EXPECT_EQ(layout.GetMaxLineWidth(), 2 * a);
    EXPECT_EQ(layout.GetTotalHeight(), 40 + lineHeight + 40);
    std::vector<Line> stacked = Lay(objects, RRect{0, 0, 2 * a - 1, 999}, 0);
    ASSERT_EQ(stacked.size(), 3u);
    EXPECT_EQ(stacked[1].top, 40);
    EXPECT_EQ(stacked[2].top, 40 + lineHeight);
    EXPECT_EQ(MeasureLongestWord(objects), 7 * a);
    RFixedObjectSource words("aa #a aaa", &mono, 10, 5);
    EXPECT_EQ(MeasureLongestWord(words), std::max(10 + a, 3 * a));
    EXPECT_EQ(MeasureTextWidth(words, kTextSingleLine), 8 * a + 10);
}

// Measuring lays text out in rectangles that reach to the largest int32: a centred line whose only
// character has no width (U+009F) is placed half that width in, objects as wide as int32 allows
// saturate the line instead of wrapping it round, and a rectangle from far left to far right
// measures as the widest there is. (Each of these overflowed int32 before; the sanitizer build
// reports any that comes back.)
TEST_F(RTextLayoutTest, UnboundedRectanglesHoldToTheInt32Range)
{
    const RString control(u"\u009f");
    RStringTextSource lone(control, &mono);
    int32_t width = -1;
    EXPECT_EQ(MeasureTextHeight(lone, INT32_MAX, width, kTextCenter), lineHeight);
    EXPECT_EQ(width, 0);
    std::vector<Line> centred = Lay(lone, RRect{0, 0, INT32_MAX - 1, 99}, kTextCenter);
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_EQ(centred[0].lefts, std::vector<int32_t>{1 << 30});
    RTextLayout layout;
    layout.Start(RRect{0, 0, INT32_MAX - 1, 99}, lone, kTextCenter | kTextSingleLine);
    EXPECT_EQ(layout.GetMaxLineWidth(), 0);

    RFixedObjectSource wide("##a", &mono, INT32_MAX, 10);
    EXPECT_EQ(MeasureTextWidth(wide, kTextSingleLine), INT32_MAX);
    EXPECT_EQ(MeasureLongestWord(wide), INT32_MAX);
    layout.Start(RRect{0, 0, INT32_MAX - 1, INT32_MAX - 1}, wide, kTextRight);
    EXPECT_EQ(layout.GetLineCount(), 3);
    EXPECT_EQ(layout.GetMaxLineWidth(), INT32_MAX);

    const RString text("ab");
    RStringTextSource ab(text, &mono);
    std::vector<Line> spanning = Lay(ab, RRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, kTextRight | kTextBottom);
    ASSERT_EQ(spanning.size(), 1u);
    EXPECT_EQ(spanning[0].lefts[0], INT32_MIN + INT32_MAX - 2 * a);
}

// Drawn into a mask just as wide as it measures, a text keeps its word space and its last glyph
// at every size up to 300 pixels: the widest empty run of columns inside "Warm Pad" is wider
// than inside "WarmPad" by about the space's advance, and ink reaches into the last glyph's cell.
TEST_F(RTextLayoutTest, WordSpacesAndLastGlyphsAreDrawnAtEverySize)
{
    const double sizes[] = {11.0, 33.0, 100.0, 300.0};
    RFont fonts[4];
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(sizes[i]);
        RFont& sans = fonts[i];
        RFontRequest request;
        request.name = RString("DejaVu Sans Book");
        request.height = sizes[i];
        sans.SetFace(request);  // released with the font, before the library stops
        auto draw = [&](const char* text, int32_t& widestGap, int32_t& inkRight) {
            const RString string(text);
            const RTextSize measured = MeasureText(sans, string);
            RAlphaMask mask;
            mask.SetBytes(measured.width, measured.height);
            mask.Fill(0);
            mask.DrawText(RRect{0, 0, measured.width - 1, measured.height - 1}, string, sans,
                          kTextSingleLine | kTextVCenter | kTextCenter, 255);
            std::vector<int32_t> ink(size_t(measured.width), 0);
            for (int32_t y = 0; y < measured.height; ++y)
                for (int32_t x = 0; x < measured.width; ++x)
                    ink[size_t(x)] += mask.GetBytes()[y * measured.width + x];
            int32_t first = -1, run = 0;
            widestGap = 0;
            inkRight = -1;
            for (int32_t x = 0; x < measured.width; ++x) {
                if (ink[size_t(x)] != 0) {
                    if (first < 0)
                        first = x;
                    inkRight = x;
                    run = 0;
                } else if (first >= 0) {
                    widestGap = std::max(widestGap, ++run);
                }
            }
            return measured.width;
        };
        int32_t spaced = 0, joined = 0, right = 0, unused = 0;
        const int32_t width = draw("Warm Pad", spaced, right);
        draw("WarmPad", joined, unused);
        const int32_t space = sans.GetAdvance(' ');
        EXPECT_GE(spaced, joined + space - 1);
        EXPECT_GE(right, width - sans.GetAdvance('d'));
    }
}

TEST_F(RTextLayoutTest, WidthForHeightIsTheNarrowestThatFits)
{
    RString text("aa bb cc dd");
    RStringTextSource source(text, &mono);
    EXPECT_EQ(MeasureWidthForHeight(source, 2 * lineHeight, 0), 5 * a);
    EXPECT_EQ(MeasureWidthForHeight(source, 100 * lineHeight, 0), 2 * a);
    EXPECT_EQ(MeasureWidthForHeight(source, lineHeight, 0), 11 * a);
    int32_t widest = 0;
    EXPECT_EQ(MeasureTextHeight(source, 5 * a, widest, 0), 2 * lineHeight);
    EXPECT_EQ(widest, 5 * a);
}

TEST_F(RTextLayoutTest, LayingOutAndMeasuringAllocateNothingOnceGlyphsAreCached)
{
    // Lines of several widths, justified, with a word longer than the rectangle: every branch
    // of the line breaker runs.
    RString text("The quick brown fox jumps over the lazy dog\nsupercalifragilisticexpialidocious "
                 "and a justified line or two more");
    RStringTextSource source(text, &mono);
    auto layOutAndMeasure = [&] {
        int32_t total = 0;
        for (uint8_t flags : {uint8_t(0), uint8_t(kTextJustify), uint8_t(kTextSingleLine)}) {
            RTextLayout layout;
            layout.Start(RRect{0, 0, 12 * a - 1, 999}, source, flags);
            RTextLayoutItem item;
            while (layout.NextLine(item))
                total += item.cell.left;
            int32_t widest = 0;
            total += MeasureTextHeight(source, 12 * a, widest, flags) + widest;
            total += MeasureTextWidth(source, flags);
        }
        total += MeasureWidthForHeight(source, 3 * lineHeight, 0);
        RTextSize size = MeasureText(mono, text);
        int32_t width = 0;
        total += size.width + mono.GetLineWidth(text, 10 * a, &width) + width;
        total += mono.GetWrappedLength(text, 10 * a, &width) + width;
        return total;
    };
    const int32_t warm = layOutAndMeasure();  // renders and caches the glyphs

    RTest::RAllocationCounter counter;
    EXPECT_EQ(layOutAndMeasure(), warm);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST_F(RTextLayoutTest, MasksAddSaturateAndTurn)
{
    RAlphaMask glyph;
    glyph.SetBytes(2, 1);
    glyph.GetBytes()[0] = 200;
    glyph.GetBytes()[1] = 100;
    RAlphaMask target;
    target.SetBytes(4, 2);
    target.Fill(0);
    target.AddMask(RRect{1, 1, 2, 1}, glyph, RPoint{0, 0}, 255, false);
    target.AddMask(RRect{1, 1, 2, 1}, glyph, RPoint{0, 0}, 255, false);
    EXPECT_EQ(target.GetBytes()[5], 255);
    EXPECT_EQ(target.GetBytes()[6], 200);
    target.AddMask(RRect{0, 0, 1, 0}, glyph, RPoint{0, 0}, 127, true);  // (128 x 55) / 256, (128 x 155) / 256
    EXPECT_EQ(target.GetBytes()[0], 27);
    EXPECT_EQ(target.GetBytes()[1], 77);

    RAlphaMask turned;
    RAlphaMask::RenderText(mono, RString(), turned, true);
    EXPECT_EQ(turned.GetWidth(), 0);
    EXPECT_EQ(turned.GetHeight(), 0);

    RAlphaMask::RenderText(mono, RString("Hi\nthere"), turned, true);
    EXPECT_EQ(turned.GetWidth(), 2 * lineHeight);
    EXPECT_EQ(turned.GetHeight(), 5 * a);
    RAlphaMask back;
    turned.RotateRight(back);
    RAlphaMask flat;
    flat.SetBytes(5 * a, 2 * lineHeight);
    flat.Fill(0);
    flat.DrawText(RRect{0, 0, 5 * a - 1, 2 * lineHeight - 1}, RString("Hi\nthere"), mono, 0x19, 255);
    ASSERT_EQ(back.GetWidth(), flat.GetWidth());
    EXPECT_EQ(0, std::memcmp(back.GetBytes(), flat.GetBytes(), static_cast<size_t>(flat.GetWidth()) * flat.GetHeight()));
    int32_t inked = 0;
    for (int32_t i = 0; i < flat.GetWidth() * flat.GetHeight(); ++i)
        inked += flat.GetBytes()[i] != 0;
    EXPECT_GT(inked, 10);
    // The left turn: the first source row becomes the first result column, read upwards.
    EXPECT_EQ(turned.GetBytes()[(turned.GetHeight() - 1) * turned.GetWidth()], flat.GetBytes()[0]);
}

TEST(RBitmapClipTest, ClipBlitRectMovesTheSourceWithTheEdges)
{
    struct Case
    {
        RRect rect;
        RPoint point;
        RRect expectedRect;
        RPoint expectedPoint;
        bool empty;
    };
    // Clip (2, 2, 9, 9); source 6 x 5.
    const Case cases[] = {
        {{-1, 2, 5, 4}, {0, 0}, {2, 2, 4, 4}, {3, 0}, false},   // 3 left of the clip
        {{2, 2, 9, 9}, {-2, -1}, {4, 3, 9, 7}, {0, 0}, false},  // negative source point
        {{2, 2, 9, 9}, {1, 1}, {2, 2, 6, 5}, {1, 1}, false},    // source ends first
        {{5, 5, 4, 9}, {0, 0}, {5, 5, 4, 9}, {0, 0}, true},
        {{2, 2, 9, 9}, {6, 0}, {2, 2, 1, 6}, {6, 0}, true},
    };
    RBitmap target(12, 12);
    target.SetClipRect(RRect{2, 2, 9, 9});
    RAlphaMask source;
    source.SetBytes(6, 5);
    for (const Case& c : cases) {
        RRect rect = c.rect;
        RPoint point = c.point;
        EXPECT_EQ(target.ClipBlitRect(rect, source, point), c.empty);
        EXPECT_EQ(rect, c.expectedRect);
        EXPECT_EQ(point.x, c.expectedPoint.x);
        EXPECT_EQ(point.y, c.expectedPoint.y);
    }
    RRect rect{0, 5, 20, 6};
    EXPECT_FALSE(target.ClipRect(rect));
    EXPECT_EQ(rect, (RRect{2, 5, 9, 6}));
}

}  // namespace
