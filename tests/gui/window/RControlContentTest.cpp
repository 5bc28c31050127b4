#include "gui/window/RControlContent.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/RVariant.h"
#include "gui/draw/RFontTestFixture.h"
#include "gui/draw/RRecordingDrawer.h"
#include "gui/draw/RTextLayout.h"
#include "io/RXmlElement.h"

namespace {

using RTest::RRecordingDrawer;
using Log = std::vector<std::string>;

// The per-control drawer stand-in: forwards drawing with its origin and answers the style
// queries from a small test style.
class RTestControlDrawer : public ROffsetDrawer
{
public:
    // The font is borrowed: the fixture member it points to outlives the drawers made inside the
    // test bodies.
    RTestControlDrawer(RDrawer& target, RPoint offset, RFont* font) : ROffsetDrawer(target, offset), font(font) {}
    RFont* GetStyleFont(int32_t) override { return font; }
    RColor& GetStyleColor(RColor& out, int32_t index) override
    {
        return out = index == 0 ? RColor::FromRGB(10, 20, 30) : RColor::FromRGB(200, 100, 50, 255);
    }
    int32_t GetStyleMetric(int32_t metric, int32_t, int32_t) override
    {
        const int32_t metrics[4] = {3, 5, 7, 2};  // side-by-side and stacked spacing, borders x and y
        // A number outside the table answers 0, so an unexpected query adds no spacing. With the
        // borders 7 and 2 a measured size grows by 14 in width and 4 in height, which is where
        // those numbers in the tests come from.
        return metric >= 0 && metric < 4 ? metrics[metric] : 0;
    }
    RAlphaMask* GetStyleBitmap(int32_t) override { return nullptr; }

    RFont* font;
};

// A rich text stand-in whose elements have fixed sizes.
class RFixedRichText : public RRichText
{
public:
    struct Element
    {
        int32_t width, height, minWidth;
    };
    // Stacked at natural size these are max(60, 40) = 60 wide and 10 + 12 = 22 high; the larger of
    // the two minimum widths is 30. The layout test relies on these sums.
    std::vector<Element> elements{{60, 10, 20}, {40, 12, 30}};
    std::string markup;
    bool singleLine = false;

    std::unique_ptr<RRichText> Clone() const override { return std::make_unique<RFixedRichText>(*this); }
    void SetMarkup(const RString& text) override { markup = text.ToUTF8String(); }
    void SetSingleLine(bool value) override { singleLine = value; }
    bool IsMultiLine() const override { return !singleLine; }
    int32_t GetElementCount() const override { return static_cast<int32_t>(elements.size()); }
    void GetElementSize(int32_t i, RDrawer&, int32_t, int32_t& w, int32_t& h) override
    {
        w = elements[i].width;
        h = elements[i].height;
    }
    int32_t GetElementMinWidth(int32_t i, RDrawer&, int32_t) override { return elements[i].minWidth; }
    // Narrower than natural: the element wraps into as many rows as it needs.
    int32_t GetElementHeightForWidth(int32_t i, RDrawer&, int32_t, int32_t width, int32_t& outWidth) override
    {
        const Element& e = elements[i];
        // Raising the width to the minimum also keeps the divisor below above zero, as the
        // minimums here are 20 and 30.
        const int32_t w = std::max(width, e.minWidth);
        outWidth = std::min(w, e.width);
        // Rounds the row count up. For the 60 wide, 10 high element at width 25: (60 + 24) / 25 =
        // 3 rows, height 30. At 60 or more the quotient is 1, so the natural height comes back.
        return e.height * ((e.width + w - 1) / w);
    }
    void PaintElement(int32_t, RDrawer& drawer, const RRect& rect, int32_t, RColor color) override
    {
        // The copy keeps the caller's rectangle unchanged, whatever FillRectangle does with its
        // argument.
        RRect r = rect;
        drawer.FillRectangle(r, color, DrawingMode::AlphaBlend);
    }
};

class RControlContentTest : public RTest::RFontFixture
{
protected:
    void SetUp() override
    {
        RFontFixture::SetUp();
        // A skip in the base SetUp ends just that function, so the flag is tested before the font
        // face is used.
        if (!IsSkipped())
            UseFace(font, "DejaVu Sans Book", 12);
    }
    RFont font;
};

TEST_F(RControlContentTest, TextColourAndPaintAlpha)
{
    RRecordingDrawer back;
    RTestControlDrawer drawer(back, RPoint{100, 50}, &font);
    RContentRef ref = RContentRef::MakeText(RString("Hi"), 0);
    RControlContent& content = ref.Write();
    // With -1 here the content's own colour is painted: 1, 2, 3, 128 appears in the log as
    // #01020380 instead of one of the style colours.
    content.textColor = -1;
    content.color = RColor::FromRGB(1, 2, 3, 128);
    // Rectangles include their right and bottom edges. The origin (100, 50) turns 0..99 by 0..19
    // into 100..199 by 50..69, and the text runs from 0 + 7 + 100 = 107 to 99 - 7 + 100 = 192.
    content.Paint(ref, drawer, RRect{0, 0, 99, 19}, nullptr, 255);
    // Clip to the rectangle, the text inside the borders (7, 2) moved by the origin, the clip back.
    EXPECT_EQ(back.log, (Log{"SetClipRect (100,50,199,69)", "AlignedTextOut (107,52,192,67) \"Hi\" f0 #01020380m1",
                             "SetClipRect (0,0,199,99)"}));
    back.log.clear();
    // Alpha 0 drops the text but still sets and restores the clip, so the two clip lines stay in
    // the log.
    content.Paint(ref, drawer, RRect{0, 0, 99, 19}, nullptr, 0);
    EXPECT_EQ(back.log, (Log{"SetClipRect (100,50,199,69)", "SetClipRect (0,0,199,99)"}));
    // An empty clip paints nothing at all.
    back.log.clear();
    // Moved by the origin the rectangle starts at 600, right of the clip's edge at 199, and
    // painting stops before it touches the clip.
    content.Paint(ref, drawer, RRect{500, 0, 599, 19}, nullptr, 255);
    EXPECT_TRUE(back.log.empty());
}

// The fonts are named after their line height, not their point size. The shadow appears at line
// height 11 and is missing at 10, with text, colour and rectangle equal.
TEST_F(RControlContentTest, TextShadowNeedsALineHeightOf11)
{
    RFont eleven, ten;
    // DejaVu Sans at 8 and 8.5625 points: line heights 10 and 11.
    RFontRequest selected;
    selected.name = RString("DejaVu Sans Book");
    selected.height = 8;
    ten.SetFace(selected);
    selected.height = 8.5625;
    eleven.SetFace(selected);
    // Asserted, because the log expected below means nothing if the font gives other line heights.
    ASSERT_EQ(eleven.GetFace()->GetLineHeight(), 11);
    ASSERT_EQ(ten.GetFace()->GetLineHeight(), 10);
    RRecordingDrawer drawer;
    drawer.SetTextShadow(255);
    RRect rect{0, 0, 49, 19};
    EXPECT_TRUE(drawer.AlignedTextOut(eleven, rect, RString("x"), 0, RColor::FromRGB(200, 100, 0), DrawingMode::AlphaBlend));
    // Set again so that the second call starts from the same coordinates, whatever the first left
    // in the rectangle.
    rect = RRect{0, 0, 49, 19};
    drawer.AlignedTextOut(ten, rect, RString("x"), 0, RColor::FromRGB(200, 100, 0), DrawingMode::AlphaBlend);
    // The shadow is logged first, so the text lands on top of it. It sits one pixel right and down
    // and has the inverted colour: 255 - 200 = 0x37, 255 - 100 = 0x9B, 255 - 0 = 0xFF.
    EXPECT_EQ(drawer.log, (Log{"AlignedTextOut (1,1,50,20) \"x\" f0 #379BFFFFm1", "AlignedTextOut (0,0,49,19) \"x\" f0 #C86400FFm1",
                               "AlignedTextOut (0,0,49,19) \"x\" f0 #C86400FFm1"}));
    // No face or a transparent colour: nothing.
    RFont none;
    EXPECT_FALSE(drawer.AlignedTextOut(none, rect, RString("x"), 0, RColor::FromRGB(1, 1, 1), DrawingMode::AlphaBlend));
    EXPECT_EQ(drawer.log.size(), 3u);
}

TEST_F(RControlContentTest, MeasuringTextSeparatorsAndEmptyText)
{
    RRecordingDrawer back;
    RTestControlDrawer drawer(back, RPoint{0, 0}, &font);
    RContentRef ref = RContentRef::MakeText(RString("ab # cd"), 0);
    int32_t w = 0, h = 0;
    ref.Write().GetSize(ref, drawer, w, h);
    // The separator and one of the blanks around it drop out before measuring, so the text counts
    // as "ab cd".
    const RTextSize plain = MeasureText(font, RString("ab cd"));
    EXPECT_EQ(w, plain.width + 14);
    EXPECT_EQ(h, plain.height + 4);
    ref.Write().Paint(ref, drawer, RRect{0, 0, 99, 19}, nullptr, 255);
    // Entry 0 is the clip, entry 1 the text. The 34 characters stop after the closing quote, which
    // leaves flags and colour out of the comparison.
    EXPECT_EQ(back.log[1].substr(0, 34), "AlignedTextOut (7,2,92,17) \"ab cd\"");

    RContentRef empty = RContentRef::MakeText(RString(), 0);
    empty.Write().GetSize(empty, drawer, w, h);
    // Empty text has no width, not even its borders, yet keeps the height of one line plus
    // borders.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, font.GetFace()->GetLineHeight() + 4);

    // Height for a width wraps the text; width for a height unwraps it.
    RContentRef words = RContentRef::MakeText(RString("aaa bbb"), 0);
    // The wider word decides, so either one fits on its line and the text breaks once.
    const int32_t word = std::max(font.GetTextWidth(RString("aaa")), font.GetTextWidth(RString("bbb")));
    int32_t widest = 0;
    const int32_t line = font.GetFace()->GetLineHeight();
    // The width passed in includes both borders, which leaves room for exactly one word: two lines
    // and 4 border pixels.
    EXPECT_EQ(words.Write().GetHeightForWidth(words, drawer, word + 14, &widest), 2 * line + 4);
    EXPECT_EQ(widest, word + 14);
    EXPECT_EQ(words.Write().GetWidth(words, drawer, line + 4), font.GetTextWidth(RString("aaa bbb")) + 14);
    // The natural width follows the widest word, not the unbroken line.
    EXPECT_EQ(words.Write().GetNaturalWidth(words, drawer), word + 14);
}

TEST_F(RControlContentTest, TextBesideAnImage)
{
    RRecordingDrawer back;
    RTestControlDrawer drawer(back, RPoint{0, 0}, &font);
    RBitmap icon(16, 10);
    RContentRef ref = RContentRef::MakeText(RString("Go"), 0);
    RControlContent& content = ref.Write();
    content.SetBitmap(&icon);
    content.imageSpacing = 4;
    // Explicit zeros replace the style's 7 and 2, so the coordinates below hold just image, gap
    // and text.
    content.SetBorders(0, 0);
    content.Paint(ref, drawer, RRect{0, 0, 99, 19}, nullptr, 255);
    ASSERT_EQ(back.log.size(), 4u);
    // Spacing 4 beats the style's 3.
    EXPECT_EQ(back.log[1].substr(0, 32), "AlignedTextOut (20,0,99,19) \"Go\"");
    // The image is centred in the height: (20 - 10) / 2 = 5, ending at 5 + 10 - 1 = 14. The text
    // beside it starts at 16 + 4 = 20.
    EXPECT_EQ(back.log[2], "BitBlt (0,5,15,14) [16x10](0,0) a255 m1");

    int32_t w = 0, h = 0;
    content.GetSize(ref, drawer, w, h);
    EXPECT_EQ(w, 16 + 4 + font.GetTextWidth(RString("Go")));
    EXPECT_EQ(h, std::max(10, font.GetFace()->GetLineHeight()));
    content.imagePosition = RControlContent::kImageBelow;
    content.GetSize(ref, drawer, w, h);
    // With imageSpacing still 4, the stacked gap is the style's 5.
    EXPECT_EQ(h, 10 + 5 + font.GetFace()->GetLineHeight());
    EXPECT_EQ(content.GetHeightForWidth(ref, drawer, 200, nullptr), h);
    EXPECT_EQ(content.GetHeight(ref, drawer), h);

    // Alignment 0 centres the measured content.
    back.log.clear();
    content.imagePosition = RControlContent::kImageLeft;
    // The alignment goes in by pointer, so the value 0 differs from the null of the earlier call,
    // which left the image at x 0.
    const uint8_t centre = 0;
    content.Paint(ref, drawer, RRect{0, 0, 199, 99}, &centre, 255);
    const int32_t width = content.GetWidth(ref, drawer, content.GetHeightForWidth(ref, drawer, 200, nullptr));
    EXPECT_EQ(back.log[0], "SetClipRect (0,0,199,99)");
    // The prefix ends in the comma, so a left edge of 8 can't match 80, and the vertical position
    // stays out of the check.
    const std::string left = "BitBlt (" + std::to_string((200 - width) / 2) + ",";
    EXPECT_EQ(back.log[2].substr(0, left.size()), left);
}

TEST_F(RControlContentTest, HandlesCopyOnWriteAndCopiesMovePictures)
{
    RContentRef a = RContentRef::MakeText(RString("one"), 24);
    RContentRef b = a;
    EXPECT_EQ(a.GetShareCount(), 2);
    // Changing the text through one of two handles gives that handle its own content first. The
    // other keeps "one" and becomes sole owner, and the options 24 come along in the copy.
    b.SetText(RString("two"));
    EXPECT_EQ(a->GetText().ToUTF8String(), "one");
    EXPECT_EQ(b->GetText().ToUTF8String(), "two");
    EXPECT_EQ(a.GetShareCount(), 1);
    EXPECT_EQ(b->GetOptions(), 24);

    auto* first = new RControlContent();
    first->SetPicture(new RBitmap(3, 3));
    RBitmap* picture = first->GetPicture();
    // Copying hands the same bitmap over and takes ownership from the source, so deleting the
    // source leaves the picture alive and it is freed once, with the copy.
    auto* copy = new RControlContent(*first);
    EXPECT_TRUE(copy->OwnsPicture());
    EXPECT_FALSE(first->OwnsPicture());
    delete first;
    EXPECT_EQ(copy->GetPicture()->GetWidth(), 3);  // still alive (ASan checks the rest)
    EXPECT_EQ(copy->GetPicture(), picture);
    delete copy;

    RControlContent cleared;
    cleared.SetText(RString("x"));
    cleared.SetIcon(3);
    cleared.SetBorders(4, 5);
    cleared.alignment = 9;
    // Clearing drops the text and image flags but leaves borders and alignment as they were set.
    cleared.Clear();
    EXPECT_EQ(cleared.flags & (RControlContent::kText | RControlContent::kImage), 0);
    EXPECT_EQ(cleared.borderX, 4);
    EXPECT_EQ(cleared.alignment, 9);
}

TEST_F(RControlContentTest, BuildersSetOnlyTheirOwnFlags)
{
    const RControlContent defaults;
    RContentRef text = RContentRef::MakeText(RString(), 24);
    // The flag is set even for an empty string: having text and having characters are separate
    // things.
    EXPECT_TRUE(text->flags & RControlContent::kText);
    EXPECT_TRUE(text->GetText().IsEmpty());
    EXPECT_EQ(text->textFlags, 24);
    EXPECT_EQ(text->imageFlags, defaults.imageFlags);

    RContentRef icon = RContentRef::FromIcon(7, 0x09);
    EXPECT_EQ(icon->GetImageNumber(), 7);
    EXPECT_EQ(icon->imageFlags, 0x09);
    EXPECT_EQ(icon->textFlags, defaults.textFlags);

    RVariant value;
    value.SetDouble(2.5);
    RContentRef shown = RContentRef::FromVariant(value, 16);
    EXPECT_EQ(shown->GetText(), value.GetString());
    EXPECT_EQ(shown->textFlags, 16);

    // Two handles of one builder result share it until one changes its flags.
    RContentRef copy = icon;
    EXPECT_EQ(icon.GetShareCount(), 2);
    // Write() separates the two handles before the flags change, so icon keeps 0x09.
    copy.Write().imageFlags = 0x02;
    EXPECT_EQ(icon.GetShareCount(), 1);
    EXPECT_EQ(icon->imageFlags, 0x09);
    EXPECT_EQ(copy->imageFlags, 0x02);

    EXPECT_EQ(RContentRef::FromControl(nullptr)->GetRichText(), nullptr);
}

// Counts how often the content that owns it is destroyed.
struct RDestructionCounter : RContentPainter {
    // The counter belongs to the test and is held by reference, so it can still be read once the
    // painter is gone.
    explicit RDestructionCounter(int32_t& count) : count(count) {}
    ~RDestructionCounter() override { ++count; }
    RContentPainter* Clone() const override { return new RDestructionCounter(count); }
    void Paint(const RContentRef&, RDrawer&, const RRect&, uint8_t) override {}
    void GetSize(const RContentRef&, RDrawer&, int32_t& w, int32_t& h) override { w = h = 0; }
    bool IsMultiLine(int32_t) override { return false; }
    int32_t GetWidth(const RContentRef&, RDrawer&, int32_t) override { return 0; }
    int32_t GetHeightForWidth(const RContentRef&, RDrawer&, int32_t, int32_t*) override { return 0; }
    int32_t GetNaturalWidth(const RContentRef&, RDrawer&) override { return 0; }
    int32_t GetHeight(const RContentRef&, RDrawer&) override { return 0; }
    int32_t& count;
};

TEST_F(RControlContentTest, TheLastOfThreeHandlesDestroysTheContentOnce)
{
    int32_t destroyed = 0;
    // Two handles live on the heap so that the test decides when each one dies.
    auto first = std::make_unique<RContentRef>();
    // Write() on a default handle creates its content. Passing true gives the painter to the
    // content, so the painter's destructor reveals the content's end.
    first->Write().SetPainter(new RDestructionCounter(destroyed), true);
    auto second = std::make_unique<RContentRef>(*first);
    RContentRef third = *second;
    EXPECT_EQ(third.GetShareCount(), 3);
    first.reset();
    second.reset();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(third.GetShareCount(), 1);
    third = RContentRef();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(third);
}

std::unique_ptr<RRichText> MakeFixedRichText()
{
    return std::make_unique<RFixedRichText>();
}

TEST_F(RControlContentTest, LoadingFromALayoutElement)
{
    // The factory is shared by all contents; the call returns the earlier one, which the last line
    // of the test puts back.
    const auto previousFactory = RControlContent::SetRichTextFactory(&MakeFixedRichText);
    RRecordingDrawer back;
    RTestControlDrawer drawer(back, RPoint{0, 0}, &font);
    RXmlElement element(RTextRef("button"));
    auto set = [&element](const char* key, const char* value) {
        RVariant v;
        v.SetString(RString(value));
        element.SetAttribute(key, v);
    };
    set("text", "plain");
    set("stml", "<b>rich</b>");
    set("borderx", "4");
    set("alignment", "right,bottom");
    set("font", "large2");
    RControlContent content;
    content.textFlags = 0x10;
    content.Load(element);
    // With both attributes present the rich text wins and the plain text flag stays clear.
    EXPECT_EQ(content.flags & (RControlContent::kText | RControlContent::kRichText), RControlContent::kRichText);
    auto* rich = static_cast<RFixedRichText*>(content.GetRichText());
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->markup, "<b>rich</b>");
    EXPECT_TRUE(rich->singleLine);
    EXPECT_EQ(content.GetBorderX(drawer), 4);
    // No vertical border was given, so the style's 2 applies, while the loaded 4 replaces the
    // style's 7.
    EXPECT_EQ(content.GetBorderY(drawer), 2);
    EXPECT_EQ(content.alignment, 10);
    EXPECT_EQ(content.font, 5);

    // Rich text measures: elements stacked; the width for a height searches between the widest
    // word and the widest element.
    RContentRef ref;
    int32_t w = 0, h = 0;
    content.GetSize(ref, drawer, w, h);
    EXPECT_EQ(h, 22 + 4);
    EXPECT_EQ(w, 60 + 8);
    EXPECT_EQ(content.GetNaturalWidth(ref, drawer), 30 + 8);

    RXmlElement icons(RTextRef("icon"));
    RVariant v;
    // An unknown name still makes this an icon, with number 0; loading does not fall back to the
    // valid "bitmap" name.
    v.SetString(RString("no-such-icon"));
    icons.SetAttribute("icon", v);
    v.SetString(RString("question"));
    icons.SetAttribute("bitmap", v);
    RControlContent iconContent;
    iconContent.SetStyleImage(4);
    iconContent.Load(icons);
    EXPECT_EQ(iconContent.imageKind, RControlContent::kImageIcon);  // "icon" wins over "bitmap"
    EXPECT_EQ(iconContent.GetImageNumber(), 0);
    v.SetString(RString("stepsequencer"));
    icons.SetAttribute("icon", v);
    iconContent.Load(icons);
    EXPECT_EQ(iconContent.GetImageNumber(), 137);
    RControlContent::SetRichTextFactory(previousFactory);
}

}  // namespace
