/*
 * Exercises IsParentNamed on a plug-in that has no host, a named host or an unnamed one, with
 * SetHostingPlugin making the link before each hosted query.
 */
#include "plugin/RAudioPlugin.h"

#include <gtest/gtest.h>

namespace {

// A module's test of its host's class name: accents folded, letter case and length counting.
TEST(RAudioPluginParentNameTest, ComparesTheWholeNameWithAccentsFoldedAndCaseKept)
{
    // Its own name equals the first query, so a match here would mean the plug-in had compared
    // itself instead of a host.
    RAudioPlugin alone;
    alone.SetPluginName(RString("RSaturatorMB"), RString());
    EXPECT_FALSE(alone.IsParentNamed(RString("RSaturatorMB")));
    EXPECT_FALSE(alone.IsParentNamed(RString()));

    RAudioPlugin parent;
    parent.SetPluginName(RString("RSaturatorMB"), RString());
    RAudioPlugin child;
    child.SetHostingPlugin(&parent);
    const struct
    {
        const char16_t* name;
        bool matches;
    } cases[] = {{u"RSaturatorMB", true},  {u"RSätüratorMB", true}, {u"rsaturatormb", false},
                 {u"RSaturator", false},   {u"RSaturatorMBX", false}, {u"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(child.IsParentNamed(RString(c.name)), c.matches) << RString(c.name).ToUTF8String();

    // An empty query is a real comparison: it matches an empty host name, but fails above where no
    // host exists.
    RAudioPlugin unnamed;
    unnamed.SetPluginName(RString(), RString());
    RAudioPlugin hosted;
    hosted.SetHostingPlugin(&unnamed);
    EXPECT_TRUE(hosted.IsParentNamed(RString()));
}

}  // namespace
