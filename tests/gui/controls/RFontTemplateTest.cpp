// The image controls' text style and the attribute readers they share.

#include "gui/controls/RFontTemplate.h"

#include <gtest/gtest.h>

#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"

namespace {

using RTest::Xml;

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

// The first child of the root named `name`.
RXmlElement& Child(RXmlElement& root, const char* name)
{
    RXmlElement* child = root.FindSubItem(RTextRef(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
}

TEST(RFontTemplateTest, AControlTakesItsStyleFromATemplateSiblingAndOverridesOnlyItsOwnKeys)
{
    // The value "Small" finds the sibling FONTSMALL, so the lookup puts FONT before the name and
    // ignores case. The three child elements cover a template that exists, one that does not, and
    // none at all. Child returns references into this tree, so page has to outlive every use of
    // them.
    auto page = Xml(R"(<page disabledalpha="90">
        <FONTSMALL font="DejaVu Sans" fontheight="11" fontbold="1" color="FF000080" fontlayout="right"
                   fontshift="3;4" fontverticalshift="12px" uppercase="1" disabledalpha="70"/>
        <control fonttemplate="Small" fontheight="14" disabledalpha="5"/>
        <other fonttemplate="Missing" fontheight="9"/>
        <plain/>
    </page>)");
    RFontTemplate style;
    style.Load(Child(*page, "control"));
    EXPECT_EQ(Utf8(style.family), "DejaVu Sans");
    EXPECT_EQ(style.height, 14.0);  // the control's own key
    EXPECT_TRUE(style.bold);
    EXPECT_FALSE(style.italic);
    // Eight hex digits carry the alpha in the last byte: 80 is 128.
    EXPECT_EQ(style.colour.ToARGB(), RColor::FromRGB(255, 0, 0, 128).ToARGB());
    EXPECT_EQ(style.alignment, 10);
    EXPECT_EQ(style.offset, (RPoint{3, 4}));
    EXPECT_EQ(style.verticalShift, 12);  // digits up to the first other character
    EXPECT_TRUE(style.upperCase);
    // With a template the control's own "disabledalpha" does not reach the style.
    EXPECT_EQ(style.disabledAlpha, 70);

    // An unknown template name is no error. The style keeps its defaults, the control's own
    // fontheight still applies, and disabledalpha comes from the page, because no template
    // supplies one.
    RFontTemplate missing;
    missing.Load(Child(*page, "other"));
    EXPECT_EQ(Utf8(missing.family), "Roboto");
    EXPECT_EQ(missing.height, 9.0);
    EXPECT_EQ(missing.alignment, 9);
    EXPECT_EQ(missing.colour.ToARGB(), RColor::FromRGB(0, 0, 0, 255).ToARGB());
    EXPECT_EQ(missing.disabledAlpha, 90);  // the parent's

    RFontTemplate plain;
    plain.Load(Child(*page, "plain"));
    EXPECT_EQ(plain.height, 20.0);
    EXPECT_EQ(plain.width, 0.0);
    EXPECT_EQ(Utf8(plain.spaceChars), " ");
    EXPECT_EQ(plain.offset, (RPoint{0, 0}));
}

TEST(RFontTemplateTest, LayoutsColoursAndPointsReadAsTheirTextsSay)
{
    // Layout words match in any case. An unknown word or an empty text gives 9, the same value as
    // centre.
    struct LayoutCase {
        const char* text;
        uint8_t alignment;
    } layouts[] = {{"left", 8}, {"Center", 9}, {"RIGHT", 10}, {"right", 10}, {"justify", 9}, {"", 9}};
    for (const LayoutCase& c : layouts) {
        SCOPED_TRACE(c.text);
        auto element = Xml(std::string("<c fontlayout=\"") + c.text + "\"/>");
        RFontTemplate style;
        style.Load(*element);
        EXPECT_EQ(style.alignment, c.alignment);
    }

    // Six digits are red, green and blue with full alpha. Shorter texts are read as one number
    // rather than padded on the right: FF00 is 0x00FF00, hence green. Reading stops at the first
    // character that is not a hex digit, so 12zz leaves 0x12, which lands in the blue byte.
    struct ColourCase {
        const char* text;
        RColor colour;
    } colours[] = {{"FF0000", RColor::FromRGB(255, 0, 0, 255)},
                   {"FF000080", RColor::FromRGB(255, 0, 0, 128)},
                   {"FF00", RColor::FromRGB(0, 255, 0, 255)},
                   {"12zz", RColor::FromRGB(0, 0, 0x12, 255)}};
    for (const ColourCase& c : colours) {
        SCOPED_TRACE(c.text);
        auto element = Xml(std::string("<c color=\"") + c.text + "\"/>");
        EXPECT_EQ(ReadColorAttribute(*element, "color", RColor()).ToARGB(), c.colour.ToARGB());
    }
    // Without the attribute the caller's fallback comes back unchanged, its alpha of 4 included.
    auto none = Xml("<c/>");
    EXPECT_EQ(ReadColorAttribute(*none, "color", RColor::FromRGB(1, 2, 3, 4)).ToARGB(),
              RColor::FromRGB(1, 2, 3, 4).ToARGB());

    // Either a semicolon or a comma separates the two numbers, and a missing second number reads
    // as 0. When the first part is not a number, the whole point is zero, so "x,4" does not keep
    // its 4.
    struct PointCase {
        const char* text;
        RPoint point;
    } points[] = {{"5;7", {5, 7}}, {"5,7", {5, 7}},     {"5", {5, 0}},
                  {"", {0, 0}},    {"-3,12", {-3, 12}}, {"x,4", {0, 0}}};
    for (const PointCase& c : points) {
        SCOPED_TRACE(c.text);
        auto element = Xml(std::string("<c size=\"") + c.text + "\"/>");
        // The fallback {9, 9} must not show up here, since an attribute that is present but empty
        // reads as {0, 0}. Only an absent one, checked below, yields the fallback.
        EXPECT_EQ(ReadPointAttribute(*element, "size", RPoint{9, 9}), c.point);
    }
    EXPECT_EQ(ReadPointAttribute(*none, "size", RPoint{9, 8}), (RPoint{9, 8}));

    // AddPoint fills one placeholder with both coordinates, and 5000 gets no thousands separator
    // that could be mistaken for the comma between them.
    RFormatter message(RTextRef("size {0}."));
    AddPoint(message, RPoint{50, 5000});
    EXPECT_EQ(Utf8(message.GetText()), "size 50,5000.");
}

TEST(RFontTemplateTest, AParentsDisabledAlphaReachesEveryChildAndAChildsOwnWins)
{
    auto page = Xml(R"(<page disabledalpha="100"><a/><b disabledalpha="300"/></page>)");
    EXPECT_EQ(ReadDisabledAlpha(Child(*page, "a")), 100);
    // The value is cut to its low byte, not clamped to 255: 300 is 256 + 44, so 44 is expected.
    EXPECT_EQ(ReadDisabledAlpha(Child(*page, "b")), 300 & 255);
    EXPECT_EQ(ReadDisabledAlpha(*page), 100);
    auto lone = Xml("<a/>");
    // With neither an attribute of its own nor a parent to ask, the result is the default of 30.
    EXPECT_EQ(ReadDisabledAlpha(*lone), 30);
}

TEST(RFontTemplateTest, TheTextRulesRewriteTheDisplayText)
{
    // The keys are pasted into the start tag as attributes. The rows with empty keys show that the
    // ^ and # rules work without any being set. Removing decimals alone keeps the unit, so "1.5
    // kHz" becomes "1 kHz", while both keys together reduce "12.50 dB" to "12". A text without a
    // space has no unit to cut. Setting spacechars replaces the default set, which is why the
    // blank in "in/out x" survives.
    struct Case {
        const char* keys;
        const char* text;
        const char* shown;
    } cases[] = {
        {"removedecimals=\"1\"", "1.5 kHz", "1 kHz"},
        {"removedecimals=\"1\"", "12.50", "12"},
        {"removeunits=\"1\"", "100 %", "100"},
        {"removeunits=\"1\" removedecimals=\"1\"", "12.50 dB", "12"},
        {"", "A^B", "A\nB"},
        {"", "Drums # Kick", "Drums Kick"},
        {"", "a # b # c", "a b c"},
        {"uppercase=\"1\"", "gain \xE9", "GAIN \xC3\xA9"},  // Latin-1 in, UTF-8 out: only a-z change
        {"spaceisnewline=\"1\"", "Low Cut", "Low\nCut"},
        {"spaceisnewline=\"1\" spacechars=\"/x\"", "in/out x", "in\nout \n"},
        {"removeunits=\"1\"", "nounit", "nounit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + c.text);
        auto element = Xml(std::string("<c ") + c.keys + "/>");
        RFontTemplate style;
        style.Load(*element);
        EXPECT_EQ(Utf8(style.TransformText(RString(c.text))), c.shown);
    }
    // The text contains a ^, which the transform turns into a line break, so a write through to
    // the argument would show.
    RString text("x^y");
    const RString copy = text;
    RFontTemplate style;
    style.TransformText(text);
    EXPECT_EQ(Utf8(text), Utf8(copy)) << "the argument is a copy";
}

TEST(RFontTemplateTest, ReplaceEachCharCountsEveryReplacement)
{
    RString text("a-b_c-d");
    // The second argument is a set of characters, not a substring. Each "-" or "_" becomes the
    // whole "::", which makes three replacements here. An empty set matches nothing and returns 0.
    EXPECT_EQ(ReplaceEachChar(text, RTextRef("-_"), RTextRef("::")), 3);
    EXPECT_EQ(Utf8(text), "a::b::c::d");
    EXPECT_EQ(ReplaceEachChar(text, RTextRef(""), RTextRef("x")), 0);
}

TEST(RFontTemplateTest, AZoomChangeBelowTheToleranceKeepsTheFaceButRecomputesSpacing)
{
    // Declared before the style so that it is destroyed after it.
    RStyleTest::FontLibraryHold fonts;
    auto element = Xml(R"(<c font="NoSuchFamilyAnywhere" fontheight="10" fontspacebetweenchars="1.5"
                           fontverticalshift="3" fontverticalspace="5"/>)");
    RFontTemplate style;
    style.Load(*element);
    // Everything scales by 2: height 10 to 20, letter spacing 1.5 to 3 pixels, shift 3 to 6 and
    // line space 5 to 10.
    style.UpdateFont(RPointF{2.0, 2.0});
    RFontFace* face = style.font.GetFace();
    ASSERT_NE(face, nullptr) << "an unknown family falls back to Roboto";
    EXPECT_EQ(CompareFolded(RTextRef(style.font.GetRequest().name), RTextRef("Roboto")), 0);
    EXPECT_EQ(style.font.GetRequest().height, 20.0);
    EXPECT_EQ(style.font.letterSpacing, 192);  // 3 pixels in 1/64
    EXPECT_EQ(style.font.verticalShift, 6);
    EXPECT_EQ(style.font.verticalSpace, 10);

    // Zeroed so that the checks below pass only if the next call really writes these fields again;
    // the old values would otherwise satisfy them.
    style.font.letterSpacing = style.font.verticalShift = style.font.verticalSpace = 0;
    style.UpdateFont(RPointF{2.0 + 5e-11, 2.0 - 5e-11});
    EXPECT_EQ(style.font.GetFace(), face);
    // The cached scale stays at exactly 2.0, so a tiny change does not move the value that later
    // scales are compared with.
    EXPECT_EQ(style.cachedScale.x, 2.0);
    EXPECT_EQ(style.font.letterSpacing, 192);
    EXPECT_EQ(style.font.verticalShift, 6);
    EXPECT_EQ(style.font.verticalSpace, 10);

    // 1.25 x 3 = 3.75 shifts and 1.25 x 5 = 6.25 spaces round to the nearest pixel, ties to even.
    style.UpdateFont(RPointF{1.25, 1.25});
    EXPECT_EQ(style.cachedScale.x, 1.25);
    EXPECT_EQ(style.font.GetRequest().height, 12.5);
    EXPECT_EQ(style.font.verticalShift, 4);
    EXPECT_EQ(style.font.verticalSpace, 6);
    // Letter spacing keeps its fraction instead of rounding to whole pixels: 1.5 x 1.25 = 1.875,
    // times 64 is 120.
    EXPECT_EQ(style.font.letterSpacing, 120);
    style.UpdateFont(RPointF{0.5, 0.5});
    EXPECT_EQ(style.font.verticalShift, 2);  // 1.5 rounds to 2
    EXPECT_EQ(style.font.verticalSpace, 2);  // 2.5 rounds to 2
}

TEST(RFontTemplateTest, ADisabledControlDrawsItsDisabledSetOrItsNormalSetDimmed)
{
    RControl owner;
    RImageList normal, disabled;
    EXPECT_EQ(CombineAlpha(255, 77), 77);
    EXPECT_EQ(CombineAlpha(0, 255), 0);
    // The product is scaled back by 255: 128 x 30 / 255 is about 15.06. An alpha of 255 therefore
    // leaves the other one unchanged.
    EXPECT_EQ(CombineAlpha(128, 30), 15);

    RImageSetChoice choice = ChooseImageSet(owner, normal, disabled, 40);
    EXPECT_EQ(choice.set, &normal);
    EXPECT_EQ(choice.alpha, 255);
    owner.SetEnabled(false);
    // The disabled set is still empty, so the normal set stands in for it and the given alpha of
    // 40 does the dimming.
    choice = ChooseImageSet(owner, normal, disabled, 40);
    EXPECT_EQ(choice.set, &normal);
    EXPECT_EQ(choice.alpha, 40);
    // The bitmap is created in memory and marked as loaded, so the set gets a picture of known
    // size without an image file.
    auto* image = new RImage;
    image->PeekBitmap().Create(4, 6);
    image->MarkLoaded();
    disabled.Insert(0, image, true);
    // Now that the disabled set has a picture it is drawn at full alpha, and the 40 is ignored.
    choice = ChooseImageSet(owner, normal, disabled, 40);
    EXPECT_EQ(choice.set, &disabled);
    EXPECT_EQ(choice.alpha, 255);
    EXPECT_EQ(GetImageSetSize(disabled), (RPoint{4, 6}));
    EXPECT_EQ(GetImageSetSize(normal), (RPoint{0, 0}));
    // The owner is still disabled here, so the colour's alpha of 255 combines with 30 to give 30.
    EXPECT_EQ(DimWhenDisabled(owner, RColor::FromRGB(1, 2, 3, 255), 30).alpha, 30);
}

}  // namespace
