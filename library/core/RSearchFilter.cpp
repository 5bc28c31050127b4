/*
 * Turns a typed query into groups of words and tests texts against them: one group whose words are
 * all found is enough. SetText builds the groups, Matches reads them, and CountFilteredElements
 * runs the test over an XML tree.
 */
#include "core/RSearchFilter.h"

#include "core/RStringArray.h"
#include "core/RStringCompare.h"
#include "core/RStringSplit.h"
#include "io/RXmlElement.h"

void RSearchFilter::SetText(const RString& query)
{
    Clear(false, true);
    RStringArray parts;
    SplitString(query, u'|', parts, RString());
    for (const RString& part : parts)
    {
        RStringArray words;
        SplitString(part, u'&', words, RString());
        // A part without words adds no group; an empty group would make Matches accept every text.
        if (words.IsEmpty())
            continue;
        Group* group = new Group();
        groups.Append(group);
        for (const RString& word : words)
            group->Append(new RTextSearch(word, false));
    }
}

bool RSearchFilter::Matches(RTextRef text) const
{
    if (groups.GetCount() == 0)
        return true;
    // For "a&b|c" a text with only "c" fails the first group at "a" and passes by the second.
    for (const Group* group : groups)
    {
        bool all = true;
        for (const RTextSearch* word : *group)
        {
            if (word->Find(text, 0) < 0)
            {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

void RSearchFilter::Clear(bool forgetOnly, bool freeArrays)
{
    for (Group* group : groups)
    {
        if (!forgetOnly)
        {
            // The words go before the group that lists them.
            group->Clear(false, freeArrays);
            delete group;
        }
    }
    groups.Clear(true, freeArrays);
}

int32_t CountFilteredElements(RXmlElement& element, RTextRef elementName, const RString& firstKey,
                              const RString& secondKey, const RSearchFilter& filter)
{
    const RAttributeKey first(firstKey);
    const RAttributeKey second(secondKey);
    int32_t count = 0;
    // A walk along parent links instead of recursion: a crafted preset tree may nest deeply.
    RXmlTreeIterator walk;
    walk.Start(&element);
    walk.Next();  // the element itself is not tested
    while (walk.Next())
    {
        RXmlElement* child = walk.GetCurrent();
        if (CompareFolded(RTextRef(child->GetName()), elementName) != 0)
            continue;
        // Both attributes form one text, so a query word holding a blank can match across the
        // join.
        RString text = child->GetAttributeText(first);
        text.Append(u' ');
        text.Append(child->GetAttributeText(second));
        if (filter.Matches(text))
            ++count;
    }
    return count;
}
