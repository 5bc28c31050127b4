/*
 * Checks the two text helpers behind the manual through tables of input and expected output.
 * ConvertHelpMarkup returns a new string in which the help tags have become HTML, while
 * RemoveIconTags edits its argument in place and may leave the word "This" where an icon stood.
 * Neither needs a window or other state.
 */
#include "gui/plugin/documentation/RHelpMarkup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RMarkupCase {
    const char* markup;
    const char* html;
};

TEST(HelpMarkupTest, KnownTagsBecomeHtmlInAnyCaseAndOthersStay)
{
    // An opening p becomes a line break and a closing one vanishes. Tags outside the known set,
    // and a tag that is never closed, pass through unchanged.
    const RMarkupCase cases[] = {
        {"plain text, no tags", "plain text, no tags"},
        {"<name>Gain</name> sets", "<span class=\"name\">Gain</span> sets"},
        {"<NAME>Gain</Name>", "<span class=\"name\">Gain</span>"},
        {"a<p>b</p>c<P>", "a<br />bc<br />"},
        {"<shortcutnop>Ctrl</shortcutnop> <shortcut>X</shortcut>",
         "<span class=\"shortcutnop\">Ctrl</span> <span class=\"shortcut\">X</span>"},
        {"<l1>A</l1><l2>B</l2><l3>C</l3><header1>D</header1><header2>E</header2>",
         "<h3>A</h3><h2>B</h2><h2>C</h2><h3>D</h3><h2>E</h2>"},
        {"<cred>r</cred><cblue>b</cblue><cgreen>g</cgreen><module>m</module>",
         "<span class=\"cred\">r</span><span class=\"cblue\">b</span><span class=\"cgreen\">g</span>"
         "<span class=\"module\">m</span>"},
        {"<value>1</value><range>2</range><reference>3</reference><symbol>4</symbol>"
         "<example>5</example><control>6</control>",
         "<span class=\"value\">1</span><span class=\"range\">2</span><span class=\"reference\">3</span>"
         "<span class=\"symbol\">4</span><span class=\"example\">5</span><span class=\"control\">6</span>"},
        {"<b>bold</b><img icon=3><table>", "<b>bold</b><img icon=3><table>"},
        {"<name", "<name"},
    };
    for (const RMarkupCase& c : cases) {
        SCOPED_TRACE(c.markup);
        // The output is converted a second time and must stay the same, so text that is already
        // HTML survives another pass.
        const RString once = ConvertHelpMarkup(RString(c.markup));
        EXPECT_EQ(once.ToUTF8String(), c.html);
        EXPECT_EQ(ConvertHelpMarkup(once).ToUTF8String(), c.html) << "converting again changed it";
    }
}

TEST(HelpMarkupTest, IconTagsLeaveThisBeforeALowerCaseWord)
{
    // What follows decides: a capital or a digit leaves nothing, while a lower-case word, another
    // icon or the end of the text leaves "This". An unclosed tag swallows the rest, so it counts
    // as the end.
    const RMarkupCase cases[] = {
        {"<img icon=\"menu\"> opens the menu.", "This opens the menu."},
        {"Click <IMG ICON=3> Save.", "Click  Save."},
        {"<img icon=1>\n\t 2 steps", "\n\t 2 steps"},
        {"At the end <img icon=1>", "At the end This"},
        {"<img icon=1><img icon=2> starts", "ThisThis starts"},
        {"<img icon=1>  ", "This  "},
        {"no icon here", "no icon here"},
        {"Open <img icon=unclosed and the rest", "Open This"},
    };
    for (const RMarkupCase& c : cases) {
        SCOPED_TRACE(c.markup);
        RString text(c.markup);
        RemoveIconTags(text);
        EXPECT_EQ(text.ToUTF8String(), c.html);
    }
}

}  // namespace
