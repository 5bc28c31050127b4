#pragma once

// RSearchFilter: a short query typed by the user as a test of texts. The query lists
// alternatives separated by '|', each a list of words separated by '&'; a text passes when it
// contains every word of at least one alternative (RTextSearch: accents and the case of A-Z
// ignored). Words are used as typed: blanks belong to them, and an empty word is found in every
// text. An empty query (or one of separators only) passes every text.
//
// The preset window filters its list with it. One thread at a time per object.

#include <cstdint>

#include "core/RPointerArray.h"
#include "core/RString.h"
#include "core/RTextSearch.h"

class RXmlElement;

class RSearchFilter
{
public:
    // One alternative: its words in query order, owned. Never empty.
    using Group = RPointerArray<RTextSearch>;

    RSearchFilter() = default;
    explicit RSearchFilter(const RString& query) { SetText(query); }
    RSearchFilter(const RSearchFilter&) = delete;
    RSearchFilter& operator=(const RSearchFilter&) = delete;
    ~RSearchFilter() { Clear(false, true); }

    // Replaces the groups by those of the query.
    void SetText(const RString& query);
    bool Matches(RTextRef text) const;
    // Removes every group; unless forgetOnly each word and group is deleted; with freeArrays the
    // arrays are freed as well.
    void Clear(bool forgetOnly, bool freeArrays);

    int32_t GetGroupCount() const { return groups.GetCount(); }
    const Group& GetGroup(int32_t index) const { return *groups[index]; }

private:
    RPointerArray<Group> groups;
};

// The number of elements below element, at any depth (element itself not tested), whose name
// equals elementName under the folded comparison and whose text - the attribute text of
// firstKey, one blank, the attribute text of secondKey (missing attributes read empty) - passes
// the filter. The preset window counts with "preset", "name" and "info".
int32_t CountFilteredElements(RXmlElement& element, RTextRef elementName, const RString& firstKey,
                              const RString& secondKey, const RSearchFilter& filter);
