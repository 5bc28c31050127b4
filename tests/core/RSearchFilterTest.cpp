/*
 * Checks how search queries are split into groups of words, how a text is tested against them, and
 * how XML elements that pass are counted. The '|' sign separates alternative groups and '&' joins
 * words that must all occur, in any order, with case and accents ignored. The first two tests
 * drive the filter directly; the last hands temporary filters to CountFilteredElements over a
 * small tree whose text comes from two attributes.
 */
#include "core/RSearchFilter.h"

#include <gtest/gtest.h>

#include "io/RXmlElement.h"

namespace {

RVariant TextValue(const char* latin1)
{
    RVariant value;
    value.SetText(RTextRef(latin1));
    return value;
}

}  // namespace

TEST(SearchFilter, Queries)
{
    struct Case
    {
        const char16_t* query;
        const char16_t* text;
        bool passes;
    };
    // '&' binds tighter than '|': "kick&snare|hat" means (kick and snare) or hat. So "open hat"
    // passes through the second group alone, while "kick" fails both groups.
    const Case cases[] = {
        {u"drum", u"big drum", true},
        {u"drum", u"Big Drum", true},
        {u"drum", u"drüm loop", true},
        {u"drum", u"bass", false},
        {u"kick&snare", u"snare and kick", true},
        {u"kick&snare", u"kick only", false},
        {u"kick|snare", u"snare", true},
        {u"kick|snare", u"kick", true},
        {u"kick|snare", u"hat", false},
        {u"kick&snare|hat", u"open hat", true},
        {u"kick&snare|hat", u"kick snare", true},
        {u"kick&snare|hat", u"kick", false},
        // Blanks belong to the word.
        {u"big drum", u"big drum", true},
        {u"big drum", u"big  drum", false},
        {u"big drum", u"drum big", false},
        // No groups: everything passes.
        {u"", u"anything", true},
        {u"|", u"anything", true},
        {u"||", u"", true},
        // The empty word is found everywhere.
        {u"&", u"anything", true},
        {u"a&&b", u"b a", true},
        {u"a&&b", u"a", false},
        // A separator at the start or twice in a row adds nothing that fails.
        {u"|kick", u"kick", true},
        {u"|kick", u"hat", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(RString(c.query).ToUTF8String() + " on " + RString(c.text).ToUTF8String());
        RSearchFilter filter(RString(c.query));
        EXPECT_EQ(filter.Matches(RString(c.text)), c.passes);
    }
}

TEST(SearchFilter, Groups)
{
    RSearchFilter filter;
    filter.SetText(RString(u"kick&snare|hat|"));
    // The trailing '|' opens no third group. The first group holds kick and snare, the second only
    // hat.
    ASSERT_EQ(filter.GetGroupCount(), 2);
    EXPECT_EQ(filter.GetGroup(0).GetCount(), 2);
    EXPECT_EQ(filter.GetGroup(1).GetCount(), 1);
    for (const char16_t* query : {u"", u"|", u"||"})
    {
        filter.SetText(RString(query));
        EXPECT_EQ(filter.GetGroupCount(), 0);
    }
    // SetText replaces what was there.
    filter.SetText(RString(u"a"));
    filter.SetText(RString(u"b"));
    EXPECT_FALSE(filter.Matches(RString(u"a")));
    EXPECT_TRUE(filter.Matches(RString(u"b")));
    // Without groups the filter passes everything, so "a", which the query "b" rejected just
    // above, matches again.
    filter.Clear(false, true);
    EXPECT_EQ(filter.GetGroupCount(), 0);
    EXPECT_TRUE(filter.Matches(RString(u"a")));
}

TEST(SearchFilter, CountFilteredElements)
{
    RXmlElement root(RTextRef("presets"));
    // A null name or info leaves that attribute off the element, so the count also meets elements
    // with only one of the two.
    auto preset = [](RXmlElement* parent, const char* name, const char* info) {
        RXmlElement* e = new RXmlElement(RTextRef("preset"), parent);
        if (name)
            e->SetAttribute(RAttributeKey("name"), TextValue(name));
        if (info)
            e->SetAttribute(RAttributeKey("info"), TextValue(info));
        return e;
    };
    RXmlElement* outer = preset(&root, "Drum room", "wide");
    preset(outer, "Drum plate", nullptr);  // nested match: counts too
    preset(outer, "Vocal", "warm");
    RXmlElement* folder = new RXmlElement(RTextRef("folder"), &root);
    folder->SetAttribute(RAttributeKey("name"), TextValue("drum folder"));  // not a preset
    preset(folder, "Snare", "drum bus");  // found through the info text
    RXmlElement* other = new RXmlElement(RTextRef(u"PRÉSET"), folder);  // name folded equal
    other->SetAttribute(RAttributeKey("name"), TextValue("drum"));

    const RString name("name"), info("info");
    // The four are Drum room, Drum plate inside it, Snare by its info, and the accented element.
    // The folder's own name matches but its tag does not; its children are still visited.
    EXPECT_EQ(CountFilteredElements(root, RTextRef("preset"), name, info, RSearchFilter(RString("drum"))), 4);
    // The text is "name info": a word may span the blank between them.
    EXPECT_EQ(CountFilteredElements(root, RTextRef("preset"), name, info, RSearchFilter(RString("room wide"))), 1);
    // Vocal passes through vocal&warm and Drum plate through plate.
    EXPECT_EQ(CountFilteredElements(root, RTextRef("preset"), name, info, RSearchFilter(RString("vocal&warm|plate"))), 2);
    // An empty query counts every element with a matching tag, at any depth: five here.
    EXPECT_EQ(CountFilteredElements(root, RTextRef("preset"), name, info, RSearchFilter(RString(""))), 5);
    // The element itself is not tested.
    EXPECT_EQ(CountFilteredElements(*other, RTextRef("preset"), name, info, RSearchFilter(RString("drum"))), 0);
}
