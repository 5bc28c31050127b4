// Rich menu rows: the row markup as the markup engine reads it, and the state of list items.

#include <gtest/gtest.h>

#include "gui/controls/RControlMenus.h"
#include "gui/controls/RListItem.h"
#include "gui/window/RPopupRowMarkup.h"

namespace {

TEST(RPopupRowMarkupTest, BuildsTheRowTemplate)
{
    // Icon 93 becomes "checkboxon", 92 "checkboxoff", and -1 leaves the centred cell empty but
    // present. Entities are decoded in the caption, so &quot; turns into a plain quote, while the
    // description goes in as written and keeps its &amp;. The paragraph and alpha tags are there
    // even when the description is empty.
    const struct {
        const char* caption;
        const char* description;
        int32_t icon;
        const char* markup;
    } cases[] = {
        {"Maximum value", "Displays maximum value instead of current temporary maximum", 93,
         "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 "
         "padding=3>"
         "<center><img icon=checkboxon align=center valign=center></center></td><td valign=center autosize=1>"
         "<left><b>Maximum value</b><p><alpha value=128>Displays maximum value instead of current temporary "
         "maximum</td></tr>"},
        {"Say &quot;hi&quot;", "", -1,
         "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 "
         "padding=3>"
         "<center></center></td><td valign=center autosize=1><left><b>Say \"hi\"</b><p><alpha "
         "value=128></td></tr>"},
        {"Off", "&amp; stays", 92,
         "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 "
         "padding=3>"
         "<center><img icon=checkboxoff align=center valign=center></center></td><td valign=center "
         "autosize=1>"
         "<left><b>Off</b><p><alpha value=128>&amp; stays</td></tr>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(BuildPopupRowMarkup(RString(c.caption), RString(c.description), c.icon).ToUTF8String(),
                  c.markup);
    }
}

TEST(RPopupRowMarkupTest, APopupItemShowsItsRowAsRichText)
{
    const RPopupMenuItem item(RString("Maximum value"), RString("Displays"), 93, 1000);
    // The two texts and the icon go into the row's markup, while the command is kept as given and
    // the description also serves as the hint.
    EXPECT_EQ(item.command, 1000);
    EXPECT_EQ(item.icon, -1);  // the icon is in the row
    EXPECT_EQ(item.hint, RString("Displays"));
    // Stops the test on a null content, which the next line would dereference.
    ASSERT_TRUE(item.content);
    EXPECT_TRUE(item.content->flags & RControlContent::kRichText);
}

TEST(RPopupRowMarkupTest, ListItemStateBits)
{
    RListItem item;
    // 36 is 4 for the first flag plus 32 for the fourth; the state byte adds its part in the two
    // lowest bits.
    EXPECT_EQ(item.GetStateBits(), 36);  // state byte 0, first and fourth flags
    EXPECT_TRUE(item.GetFourthStateFlag());
    item.SetFourthStateFlag(false);
    EXPECT_EQ(item.GetStateBits(), 4);
    item.SetStateByte(0xFF);
    // The byte is kept whole and read back as signed, but only its two lowest bits reach the state
    // bits: 0xFF gives 3, and 6 (binary 110) gives 2.
    EXPECT_EQ(item.GetStateByte(), -1);  // sign-extended
    EXPECT_EQ(item.GetStateBits(), 4 + 3);
    item.SetStateByte(6);
    EXPECT_EQ(item.GetStateBits(), 4 + 2);
}

}  // namespace

// A menu entry's caption: the icon column is reserved also without an icon, entities are
// decoded (and what would start markup is escaped again), bold puts "<b>" in front.
TEST(RPopupRowMarkupTest, BuildsTheMenuItemRow)
{
    // Only the part that differs between rows is listed; the opening of the row and its closing
    // tags are added in the comparison below. Icon 42 becomes "directory" and 44 "drive".
    const struct {
        const char* text;
        int32_t icon;
        bool bold;
        const char* cells;
    } cases[] = {
        {"Open", -1, false, "<center></center></td><td valign=center><left>Open"},
        {"Salt &amp; pepper", 42, false,
         "<center><img icon=directory align=center valign=center></center></td><td valign=center><left>Salt &amp; "
         "pepper"},
        {"Drive <C:>", 44, true,
         "<center><img icon=drive align=center valign=center></center></td><td valign=center><left><b>Drive "
         "&lt;C:&gt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Unlike the row with a description, the text cell here has no autosize and no paragraph
        // after the caption. The text is decoded and then escaped, so "&amp;" comes out unchanged
        // and "<C:>" becomes "&lt;C:&gt;".
        EXPECT_EQ(BuildMenuItemMarkup(RString(c.text), c.icon, c.bold).ToUTF8String(),
                  std::string("<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX "
                              "fillalpha=50 padding=3>") +
                      c.cells + "</td></tr>");
    }
}
