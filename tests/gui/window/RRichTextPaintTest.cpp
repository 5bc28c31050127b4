// Layout and painting of rich-text documents, measured through the recording drawer with the
// DejaVu test fonts: paragraph heights and widths, justification, highlighted and inverted text,
// explicit colours against a Python model, row shares, indicators and lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gui/draw/RFontTestFixture.h"
#include "gui/draw/RRecordingDrawer.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RRichTextDocument.h"
#include "support/RTestTools.h"

namespace {

using RTest::RRecordingDrawer;

constexpr RColor kText = RColor::FromRGB(40, 50, 60);
constexpr RColor kShape = RColor::FromRGB(120, 120, 120);

class RRichTextPaintTest : public RTest::RFontFixture {
protected:
    void SetUp() override
    {
        RFontFixture::SetUp();
        if (IsSkipped())
            return;
        UseFace(font, "DejaVu Sans Book", 12);
        RFontRequest request;
        request.name = RString("DejaVu Sans");
        request.bold = true;
        request.height = 12;
        bold.SetFace(request);
        fontsToClear.push_back(&bold);
        drawer.styleFont = &font;
        drawer.styleFonts[1] = &bold;
        drawer.styleColors[0] = kText;
        drawer.styleColors[1] = kShape;
    }

    RRichTextDocument& Parse(const char* markup)
    {
        document = std::make_unique<RRichTextDocument>();
        document->Parse(RString(markup));
        return *document;
    }
    void Paint(int32_t width, int32_t height)
    {
        drawer.log.clear();
        document->Paint(drawer, RRect{0, 0, width - 1, height - 1}, false, 0, RColor{});
    }
    // The log lines that begin with the operation's name.
    std::vector<std::string> Calls(const std::string& operation) const
    {
        std::vector<std::string> found;
        for (const std::string& line : drawer.log)
            if (line.rfind(operation + " ", 0) == 0)
                found.push_back(line);
        return found;
    }
    // The rectangle of a logged call, "(l,t,r,b)" after the name.
    static RRect RectOf(const std::string& line)
    {
        RRect r;
        std::sscanf(line.c_str() + line.find('('), "(%d,%d,%d,%d)", &r.left, &r.top, &r.right, &r.bottom);
        return r;
    }
    // The colour of a logged AlphaMask or FillRectangle call.
    static std::string ColourOf(const std::string& line)
    {
        const size_t hash = line.rfind('#');
        return line.substr(hash, 9);
    }
    int32_t LineHeight(RFont& f) const { return f.GetFace()->GetLineHeight(); }

    RFont font;
    RFont bold;
    RRecordingDrawer drawer{400, 300};
    std::unique_ptr<RRichTextDocument> document;
};

TEST_F(RRichTextPaintTest, ParagraphHeightsAndWidths)
{
    // An empty paragraph is one line of its first run's font; "<b>" restyles the second one's run.
    RRichTextDocument& empty = Parse("<p></p><p><b></p>");
    int32_t w = 0;
    ASSERT_EQ(empty.GetElementCount(), 2);
    EXPECT_EQ(empty.GetElementHeightForWidth(0, drawer, 0, 100, w), LineHeight(font));
    EXPECT_EQ(empty.GetElementHeightForWidth(1, drawer, 0, 100, w), LineHeight(bold));
    Paint(100, 100);
    EXPECT_EQ(empty.GetBody().children[0]->height, LineHeight(font));
    EXPECT_EQ(empty.GetBody().height, LineHeight(font) + LineHeight(bold));

    // A single-line paragraph never wraps; its minimum width is its whole text.
    const char* words = "several short words in a row";
    const int32_t whole = font.GetTextWidth(RString(words));
    RRichTextDocument& single = Parse((std::string("<p singleline=1>") + words).c_str());
    EXPECT_EQ(single.GetElementHeightForWidth(0, drawer, 0, 30, w), LineHeight(font));
    EXPECT_EQ(single.GetElementMinWidth(0, drawer, 0), whole);
    EXPECT_FALSE(single.IsMultiLine());
    // Wrapping text: its longest word, several lines at a narrow width.
    RRichTextDocument& wrapping = Parse(words);
    EXPECT_EQ(wrapping.GetElementMinWidth(0, drawer, 0), font.GetTextWidth(RString("several")));
    EXPECT_GT(wrapping.GetElementHeightForWidth(0, drawer, 0, whole / 2, w), LineHeight(font));
    int32_t natural = 0, height = 0;
    wrapping.GetElementSize(0, drawer, 0, natural, height);
    EXPECT_EQ(natural, whole);
    EXPECT_EQ(height, LineHeight(font));
}

TEST_F(RRichTextPaintTest, JustifiedLinesSpreadAsTheTextLayoutDoes)
{
    // Two runs of one font, so that the plain layout of the same text is the reference.
    const std::string text = "justified text spreads the free width over the gaps of every line but the last";
    Parse("<justify>justified text spreads <cd>the free width over the gaps of every line</cd> but the last");
    const int32_t width = 180;
    Paint(width, 200);
    const std::vector<std::string> glyphs = Calls("AlphaMask");

    RString plain(text.c_str());
    RStringTextSource source(plain, &font);
    RTextLayout layout;
    layout.Start(RRect{0, 0, width - 1, 199}, source, kTextJustify);
    ASSERT_GT(layout.GetLineCount(), 2);
    std::vector<RRect> expected;
    RTextLayoutItem item;
    while (layout.NextLine(item))
        if (item.mask)
            expected.push_back(RRect{item.maskX, item.maskY, item.maskX + item.mask->GetWidth() - 1,
                                     item.maskY + item.mask->GetHeight() - 1});
    ASSERT_EQ(glyphs.size(), expected.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RTest::Text(RectOf(glyphs[i])), RTest::Text(expected[i]));
    }
    // The last line stays left: its words are one space apart.
    const RRect last = RectOf(glyphs[glyphs.size() - 7]);  // "but the last": 'b' of "but"
    const RRect the = RectOf(glyphs[glyphs.size() - 4]);   // 't' of "the"
    EXPECT_LE(the.left - last.left, font.GetTextWidth(RString("but ")) + 2);
}

TEST_F(RRichTextPaintTest, HighlightedRunsAndInvertedCells)
{
    const std::string flipped = "#AAD4FFFF";  // the contrast flip of the dark "text" colour: brighter
    const std::string text = RTest::Text(kText);
    const std::string inverted =
        RTest::Text(RColor::FromRGB(255 - kText.red, 255 - kText.green, 255 - kText.blue));

    Parse("<ci>ab</ci>");
    Paint(200, 40);
    const std::vector<std::string> boxes = Calls("FillRectangle");
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string& box : boxes)
        EXPECT_EQ(ColourOf(box), text);
    for (const std::string& glyph : Calls("AlphaMask"))
        EXPECT_EQ(ColourOf(glyph), flipped);
    // The boxes are the pieces' cells: one line high, side by side.
    EXPECT_EQ(RectOf(boxes[0]).bottom - RectOf(boxes[0]).top + 1, LineHeight(font));
    EXPECT_EQ(RectOf(boxes[1]).left, RectOf(boxes[0]).right + 1);

    // Inside an inverted cell the highlighted text keeps its colour on boxes of the inverted
    // "text" colour; the plain text beside it is flipped.
    Parse("<tr><td invert=1><ci>a</ci>b</td></tr>");
    Paint(200, 40);
    const std::vector<std::string> inside = Calls("FillRectangle");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(ColourOf(inside[0]), inverted);
    const std::vector<std::string> glyphs = Calls("AlphaMask");
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(ColourOf(glyphs[0]), text);
    EXPECT_EQ(ColourOf(glyphs[1]), flipped);
    // The cell's fill: the "text" colour, top row first.
    const std::vector<std::string> fills = Calls("FillRectangleGradient");
    ASSERT_FALSE(fills.empty());
    EXPECT_NE(fills[0].find(text), std::string::npos);
}

TEST_F(RRichTextPaintTest, ExplicitColoursTakeTheBrightnessOfTheStyle)
{
    R_REQUIRE_PYTHON("sys");
    struct Case {
        RColor styleText;
        const char* markup;
        RColor explicitColour;
        uint8_t alpha;
    };
    const Case cases[] = {
        {RColor::FromRGB(30, 30, 30), "<c color=FFFF0000>R", RColor::FromRGB(255, 0, 0), 255},
        {RColor::FromRGB(225, 225, 225), "<c color=FFFF0000>R", RColor::FromRGB(255, 0, 0), 255},
        {RColor::FromRGB(225, 200, 100), "<alpha value=120><c color=80FF8040>R",
         RColor::FromRGB(255, 128, 64, 128), 120},
        {RColor::FromRGB(90, 10, 10), "<c color=FF000000>R", RColor::FromRGB(0, 0, 0), 255},
        {RColor::FromRGB(90, 10, 10, 200), "<alpha value=60>R", RColor{}, 60},
    };
    std::ostringstream input;
    std::vector<std::string> drawn;
    for (const Case& c : cases) {
        drawer.styleColors[0] = c.styleText;
        Parse(c.markup);
        Paint(100, 30);
        const std::vector<std::string> glyphs = Calls("AlphaMask");
        ASSERT_EQ(glyphs.size(), 1u) << c.markup;
        drawn.push_back(ColourOf(glyphs[0]));
        // "c" runs take the "text" colour as their base; the last case has the default colour,
        // which is the "text" colour too.
        input << int(c.styleText.red) << ' ' << int(c.styleText.green) << ' ' << int(c.styleText.blue) << ' '
              << int(c.styleText.alpha) << ' ' << int(c.alpha) << ' ' << int(c.explicitColour.red) << ' '
              << int(c.explicitColour.green) << ' ' << int(c.explicitColour.blue) << ' '
              << int(c.explicitColour.alpha) << '\n';
    }
    const RTest::RToolResult model = RTest::RunTool(
        {RTest::kPython, RTest::SourcePath("tests/gui/window/rich_text_colour_model.py")}, input.str());
    ASSERT_EQ(model.exitCode, 0) << model.errors;
    std::istringstream lines(model.output);
    for (size_t i = 0; i < drawn.size(); ++i) {
        int r = 0, g = 0, b = 0, a = 0;
        lines >> r >> g >> b >> a;
        EXPECT_EQ(drawn[i], RTest::Text(RColor::FromRGB(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a))))
            << cases[i].markup;
    }
    // Opaque red in a light and a dark style: a dark and a bright red.
    EXPECT_EQ(drawn[0], "#1E0000FF");
    EXPECT_EQ(drawn[1], "#E10000FF");
}

TEST_F(RRichTextPaintTest, RowsShareTheirWidth)
{
    // Two 0 % cells and one 50 % cell: 25 % each, kept after the first layout.
    RRichTextDocument& shares =
        Parse("<tr><td fillalpha=1>a</td><td width=50% fillalpha=1>b</td><td fillalpha=1>c</td></tr>");
    auto* row = dynamic_cast<RRichTextRow*>(shares.GetBody().children[0].get());
    ASSERT_NE(row, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        Paint(400, 100);
        EXPECT_EQ(row->Cell(0).width.value, 25);
        EXPECT_EQ(row->Cell(2).width.value, 25);
        EXPECT_EQ(row->Cell(0).computedWidth, 100);
        EXPECT_EQ(row->Cell(1).computedWidth, 200);
        EXPECT_EQ(row->Cell(2).computedWidth, 100);
    }

    // Three 0 % cells with 10 pixels between them fit their rectangle.
    Parse("<tr cellspaces=10><td fillalpha=1>a</td><td fillalpha=1>b</td><td fillalpha=1>c</td></tr>");
    Paint(300, 100);
    std::vector<RRect> cells;
    for (const std::string& line : Calls("FillRectangleGradient"))
        if (RectOf(line).top == 0)
            cells.push_back(RectOf(line));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].left, 0);
    EXPECT_EQ(cells[1].left, cells[0].right + 11);
    EXPECT_EQ(cells[2].left, cells[1].right + 11);
    EXPECT_LE(cells[2].right, 299);
    EXPECT_GE(cells[2].right, 297);

    // A cell left with no share (the others have 100 %) neither divides by zero nor widens the row.
    RRichTextDocument& full = Parse("<tr><td width=100%>wide</td><td>none</td></tr>");
    int32_t w = 0;
    EXPECT_EQ(full.GetElementHeightForWidth(0, drawer, 0, 200, w), LineHeight(font) + 4);
    EXPECT_EQ(w, font.GetTextWidth(RString("wide")) + 4);
    EXPECT_EQ(full.GetElementMinWidth(0, drawer, 0), font.GetTextWidth(RString("wide")) + 4);

    // An autosize cell is as wide as its contents (plus its padding twice more).
    RRichTextDocument& auto_ = Parse("<tr><td autosize=1 padding=1>ab</td><td>rest</td></tr>");
    Paint(300, 100);
    auto* autoRow = dynamic_cast<RRichTextRow*>(auto_.GetBody().children[0].get());
    EXPECT_EQ(autoRow->Cell(0).computedWidth, font.GetTextWidth(RString("ab")) + 4);
    EXPECT_EQ(autoRow->Cell(1).computedWidth, 300 - autoRow->Cell(0).computedWidth);
}

// Negative paddings and borders count as none, so a cell never claims less room than its text;
// measured at the unbounded width (the natural size) such a cell once overflowed int32, as did a
// centred line of one character without width and a line whose spacing reaches past int32.
TEST_F(RRichTextPaintTest, MeasuresHoldAtTheUnboundedWidth)
{
    int32_t w = 0, h = 0, plainW = 0, plainH = 0;
    Parse("<tr><td padding=0>word</td></tr>").GetElementSize(0, drawer, 0, plainW, plainH);
    const struct {
        const char* markup;
    } cases[] = {{"<tr><td padding=-3>word</td></tr>"},
                 {"<tr padding=-7 border=-2><td padding=-3 border=-1>word</td></tr>"},
                 {"<tr><td padding=-3 autosize=1>word</td></tr>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        RRichTextDocument& cell = Parse(c.markup);
        cell.GetElementSize(0, drawer, 0, w, h);
        EXPECT_EQ(w, plainW);
        EXPECT_EQ(h, plainH);
        EXPECT_EQ(cell.GetElementHeightForWidth(0, drawer, 0, INT32_MAX, w), plainH);
        EXPECT_EQ(cell.GetElementMinWidth(0, drawer, 0), font.GetTextWidth(RString("word")));
        Paint(200, 50);
    }
    document = std::make_unique<RRichTextDocument>();
    document->Parse(RString(u"<center>\u009f</center>"));
    RRichTextDocument& lone = *document;
    lone.GetElementSize(0, drawer, 0, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, LineHeight(font));
    EXPECT_EQ(lone.GetElementHeightForWidth(0, drawer, 0, INT32_MAX, w), LineHeight(font));
    RRichTextDocument& line = Parse("<hline hspace=2000000000 vspace=2000000000 size=2000000000>");
    line.GetElementSize(0, drawer, 0, w, h);
    EXPECT_EQ(w, INT32_MAX);
    EXPECT_EQ(h, INT32_MAX);
    Paint(200, 50);
    document->Paint(drawer, RRect{10, 10, 209, 59}, false, 0, RColor{});
}

// A row whose fixed cells are wider than the row leaves its share cells a negative width, down to
// the int32 limit: measuring them holds every width and height to the range as the layout does.
TEST_F(RRichTextPaintTest, RowsWiderThanTheirRoomMeasureWithinRange)
{
    for (const char* markup : {"<li>o<td autosize=1><hline hspace=2000000000>",
                               "<tr><td width=5000%>o<td width=2000000000>x"}) {
        Parse(markup);
        for (const int32_t width : {1, 640, 2000}) {
            SCOPED_TRACE(std::string(markup) + " at " + std::to_string(width));
            for (int32_t i = 0; i < document->GetElementCount(); ++i) {
                int32_t w = -1, h = -1;
                const int32_t height = document->GetElementHeightForWidth(i, drawer, 0, width, w);
                EXPECT_GE(height, 0);
                EXPECT_GE(w, 0);
                EXPECT_GE(document->GetElementMinWidth(i, drawer, 0), 0);
                document->GetElementSize(i, drawer, 0, w, h);
                EXPECT_GE(w, 0);
                EXPECT_GE(h, 0);
            }
            Paint(width, 50);
        }
    }
}

TEST_F(RRichTextPaintTest, IndicatorsAndLines)
{
    // A value above "max" draws the bar to the right edge.
    Parse("<indicator value=5 max=1 width=100 height=10 bordercolor=00000000>");
    Paint(200, 50);
    std::vector<std::string> bars = Calls("FillRectangleGradient");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(RectOf(bars[0]).left, 0);
    EXPECT_EQ(RectOf(bars[0]).right, 99);
    EXPECT_EQ(RectOf(bars[0]).top, 1);
    EXPECT_EQ(RectOf(bars[1]).bottom, 8);

    // "min" equal to "max": both positions at the left edge, the mark included.
    Parse("<indicator value=3 min=3 max=3 middle=7 width=50 height=10>");
    Paint(200, 50);
    bars = Calls("FillRectangleGradient");
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(RectOf(bars[0]).left, 0);
    EXPECT_EQ(RectOf(bars[0]).right, 0);
    const std::vector<std::string> marks = Calls("FillRectangle");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(RTest::Text(RectOf(marks[0])), "(-1,2,1,7)");

    // A line in a 200-pixel document: x 6 to 193, in the middle of its 13-pixel box, in the
    // "shape" colour at alpha 200.
    Parse("<hline>");
    Paint(200, 50);
    EXPECT_EQ(document->GetBody().children[0]->height, 13);
    const std::vector<std::string> lines = Calls("FillRectangle");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(RTest::Text(RectOf(lines[0])), "(6,6,193,6)");
    EXPECT_EQ(ColourOf(lines[0]), "#787878C8");
}

}  // namespace
