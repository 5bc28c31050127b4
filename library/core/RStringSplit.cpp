/*
 * Cuts strings into lists of parts and puts such lists back together. Splitting works either at
 * one separator character or at runs of ASCII letters and digits. Both splitters append to the
 * caller's list without emptying it first, so earlier items stay in front.
 */
#include "core/RStringSplit.h"

#include "core/RStringArray.h"

// A separator met where an item would start yields emptyItem, while one that ends an item is
// skipped with it. So "a,,b" gives a, emptyItem, b; "a," gives just a, and an empty text adds
// nothing.
void SplitString(const RString& text, char16_t separator, RStringArray& list, const RString& emptyItem)
{
    const int32_t length = text.GetLength();
    int32_t position = 0;
    while (position < length) {
        if (text.CharAt(position) == separator) {
            list.Append(emptyItem);
            ++position;
            continue;
        }
        int32_t end = text.FindChar(separator, position);
        if (end < 0)
            end = length;
        list.Append(text.Mid(position, end - position));
        position = end + 1;
    }
}

RString JoinStrings(const RStringArray& array, RTextRef separator)
{
    // Characters are gathered in a small buffer and appended whenever it fills, so the result
    // grows in few steps however many short parts there are.
    constexpr int32_t kChunk = 255;
    char16_t chunk[kChunk];
    int32_t used = 0;
    RString result;
    auto add = [&](RTextRef text) {
        for (int32_t i = 0; i < text.length; ++i) {
            // Flushing before the write keeps used within the buffer; whatever remains after the
            // last part is appended at the end.
            if (used == kChunk) {
                result.Append(RTextRef(chunk, used));
                used = 0;
            }
            chunk[used++] = text[i];
        }
    };
    for (int32_t i = 0; i < array.GetCount(); ++i) {
        if (i > 0)
            add(separator);
        add(RTextRef(array[i]));
    }
    if (used > 0)
        result.Append(RTextRef(chunk, used));
    return result;
}

namespace {

// Accented letters fall outside these ranges, so they separate words just as spaces do.
bool IsWordUnit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

void RString::SplitWords(RStringArray& words, bool joinNumbers) const
{
    const int32_t length = GetLength();
    int32_t position = 0;
    // The next run of word units at or after position: [start, end); false at the end.
    auto nextRun = [&](int32_t from, int32_t& start, int32_t& end) {
        start = from;
        while (start < length && !IsWordUnit(CharAt(start)))
            ++start;
        end = start;
        while (end < length && IsWordUnit(CharAt(end)))
            ++end;
        return start < length;
    };
    int32_t start = 0, end = 0;
    while (nextRun(position, start, end))
    {
        RString word = Mid(start, end - start);
        position = end;
        int32_t nextStart = 0, nextEnd = 0;
        while (joinNumbers && nextRun(position, nextStart, nextEnd))
        {
            bool digitsOnly = true;
            for (int32_t i = nextStart; i < nextEnd && digitsOnly; ++i)
                digitsOnly = CharAt(i) >= u'0' && CharAt(i) <= u'9';
            // position still stands before this run, so the outer loop reads it again as the next
            // word: "Track 10-20 mix" gives "Track 10 20" and "mix".
            if (!digitsOnly)
                break;
            word.Append(u' ');
            word.Append(Mid(nextStart, nextEnd - nextStart));
            position = nextEnd;
        }
        words.Append(std::move(word));
    }
}
