/*
 * Checks values that pick one entry from a fixed table of names: stepping, positions, texts,
 * parsing, storing and allocation. An index maps to a position by dividing it by the last index,
 * and text maps back to an index through a name lookup that ignores case and has a fallback for
 * unlisted names. Several tests rely on the difference between the returned result, which tells
 * whether the index moved, and the changed flag, which is set even when it did not.
 */
#include "plugin/parameters/RNamedValue.h"

#include <gtest/gtest.h>

#include "RParameterTestTools.h"
#include "support/RAllocationCounter.h"

using namespace RParameterTest;

namespace {

TEST(RNamedValueTest, StepsHoldAtTheEnds)
{
    RModalResultValue modal;
    modal.SetIndexRaw(1);
    // The step stops at index 0 instead of wrapping round.
    EXPECT_TRUE(modal.StepBy(-5, 0));
    EXPECT_EQ(modal.GetIndex(), 0);
    modal.SetIndexRaw(4);
    modal.SetChanged(false);
    EXPECT_FALSE(modal.StepBy(1, 3));  // the shift plays no part
    EXPECT_EQ(modal.GetIndex(), 4);
    // The flag is set although the index stayed at 4 and the call returned false.
    EXPECT_TRUE(modal.IsChanged());
    EXPECT_TRUE(modal.StepBy(-1, 30));
    EXPECT_EQ(modal.GetIndex(), 3);

    RStdFontValue font;
    // The count is not an index offset: from index 3, a count of 9 ends at 5 and -3 at 2. Large
    // counts stop at the ends, 0 and 7.
    const struct {
        int32_t count, index;
        bool changed;
    } steps[] = {{9, 5, true}, {-3, 2, true}, {0, 3, false}, {-40, 0, true}, {400, 7, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.count);
        font.SetIndexRaw(3);
        EXPECT_EQ(font.Step(s.count), s.changed);
        EXPECT_EQ(font.GetIndex(), s.index);
    }
}

TEST(RNamedValueTest, PositionsAndTexts)
{
    RCheckBoxStateValue check;
    EXPECT_TRUE(check.SetNormalized(0.5));
    EXPECT_EQ(Utf8(check.FormatValue()), "on");
    EXPECT_EQ(check.GetNormalized(), 0.5);
    for (int32_t i = 0; i < 3; ++i) {
        check.SetIndexRaw(i);
        // Going from index to position and back must land on the same entry, or repeated round
        // trips would drift.
        check.SetNormalized(check.GetNormalized());
        EXPECT_EQ(check.GetIndex(), i);
    }
    EXPECT_EQ(Utf8(check.FormatNormalized(1.0)), "grayed");
    // Positions below 0 take the first entry, and those above 1 the last.
    EXPECT_EQ(Utf8(check.FormatNormalized(-3.0)), "off");
    check.SetNormalized(7.0);
    EXPECT_EQ(check.GetIndex(), 2);

    RCountryValue country;
    country.SetIndexRaw(240);
    EXPECT_EQ(country.GetNormalized(), 1.0);
    EXPECT_EQ(Utf8(country.FormatValue()), "Zimbabwe");
    // 241 names make 240 the last index, so the middle one sits at 120 / 240 = 0.5.
    country.SetIndexRaw(120);
    EXPECT_EQ(country.GetNormalized(), 0.5);

    RLanguageValue language;
    EXPECT_EQ(language.GetValueCount(), 142);
    EXPECT_EQ(Utf8(language.FormatIndexContent(141)->GetText()), "Nynorsk");
    EXPECT_EQ(language.FormatIndexContent(141)->GetOptions(), 24);
    // The result here is the index itself, not a fraction between 0 and 1.
    EXPECT_EQ(language.ParseNormalized(RString("nynorsk")), 141.0);
    // An unlisted name gives this type's fallback index, 31.
    EXPECT_EQ(language.ParseNormalized(RString("Klingon")), 31.0);
    EXPECT_EQ(language.GetReferenceNormalized(), 0.0);
    EXPECT_EQ(&language.GetCharFilter(), &AnyCharacterFilter);
    EXPECT_EQ(language.GetChoiceColumns(), 0);

    RStdCursorValue cursor;
    cursor.SetIndexRaw(15);
    // Index 15 lies inside the table, but its name is empty.
    EXPECT_EQ(Utf8(cursor.FormatValue()), "");
    EXPECT_EQ(cursor.GetValueCount(), 16);
    EXPECT_EQ(Utf8(cursor.FormatNormalized(1.0)), "");
    EXPECT_TRUE(cursor.ParseValue(RString("")));  // an empty text gives F
    EXPECT_EQ(cursor.GetIndex(), 0);
    EXPECT_EQ(cursor.ParseNormalized(RString("arrowlr")), 12.0);
}

TEST(RNamedValueTest, ParsingFallsBackAndMarksTheChange)
{
    RHorizontalObjectLayoutValue layout;
    layout.SetIndexRaw(2);
    layout.SetChanged(false);
    // Case is ignored, so this finds index 2 again and reports no move.
    EXPECT_FALSE(layout.ParseValue(RString("RIGHT")));
    EXPECT_TRUE(layout.IsChanged()) << "the same name still marks a change";
    EXPECT_TRUE(layout.ParseValue(RString("diagonal")));
    EXPECT_EQ(layout.GetIndex(), 1);
    EXPECT_TRUE(layout.ParseValue(RString("left")));
    // The text comes from the table, in its own spelling, not from what was typed.
    EXPECT_EQ(Utf8(layout.ToText()), "Left");
    EXPECT_TRUE(layout.ParseValue(RString(u"L\u00E9ft")));  // no accent folding: unlisted, F
    EXPECT_EQ(layout.GetIndex(), 1);

    RStdFontValue font;
    // The default is set to 1 to show that an unlisted name goes to the fallback 0, not to the
    // default.
    font.defaultIndex = 1;
    font.SetIndexRaw(1);
    font.FromText(RString("large"));  // a caption type, not a font
    EXPECT_EQ(font.GetIndex(), 0);
}

// SetIndex stores what it is given; the texts of an index outside the table are empty until
// the next Clamp brings it back.
TEST(RNamedValueTest, AnIndexOutsideTheTableHasNoText)
{
    RStdBitmapValue bitmap;
    for (int32_t outside : {5, -1, 1000000}) {
        SCOPED_TRACE(outside);
        EXPECT_TRUE(bitmap.SetIndex(outside));
        EXPECT_EQ(bitmap.GetIndex(), outside);
        EXPECT_EQ(Utf8(bitmap.FormatValue()), "");
        EXPECT_EQ(Utf8(bitmap.GetDisplayContent()->GetText()), "");
        EXPECT_EQ(Utf8(bitmap.FormatIndexContent(outside)->GetText()), "");
        bitmap.Clamp();
        // The table has five entries, so indexes that are too high come back to 4.
        EXPECT_EQ(bitmap.GetIndex(), outside < 0 ? 0 : 4);
    }
}

TEST(RNamedValueTest, StoredByNameAndResetWhenAbsent)
{
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx}) {
        RThreadPriorityValue priority;
        priority.SetName(RString("Priority"));
        RXmlElement tree(RTextRef("state"));
        // The default has to be in place first, as the next check expects nothing to be written
        // for it.
        priority.ResetToDefault();
        // Mode 1 writes into the tree; mode 0, used further down, reads from it.
        priority.Store(RStorer{1, &tree});
        EXPECT_EQ(tree.GetAttributeCount(), 0) << "the default writes nothing";
        priority.ParseValue(RString("highest"));
        priority.Store(RStorer{1, &tree});
        EXPECT_EQ(AttributeText(tree, "Priority"), "Highest");

        auto loaded = RoundTrip(tree, form);
        RThreadPriorityValue back;
        back.SetName(RString("Priority"));
        back.Store(RStorer{0, loaded.get()});
        EXPECT_EQ(back.GetIndex(), 5);
        RXmlElement empty(RTextRef("state"));
        // Loading from a tree without the attribute replaces the 5 just loaded with the default 3.
        back.Store(RStorer{0, &empty});
        EXPECT_EQ(back.GetIndex(), 3);
    }
}

// Texts of named values refer to the static names: painting a value allocates nothing.
TEST(RNamedValueTest, TextsAllocateNothing)
{
    RCountryValue country;
    country.SetIndexRaw(197);
    // Formatted once before the counter exists, so that any one-time setup stays out of the count.
    RString warm = country.FormatValue();
    RTest::RAllocationCounter counter;
    RString text = country.FormatValue();
    RString other = country.FormatNormalized(0.25);
    const double position = country.GetNormalized();
    // Read before the texts are converted for comparison, which may allocate.
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(Utf8(text), "Spain");
    // 0.25 * 240 = 60 is the index of this name.
    EXPECT_EQ(Utf8(other), "Dominica");
    EXPECT_NEAR(position, 197.0 / 240.0, 1e-15);
}

}  // namespace
