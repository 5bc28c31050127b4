/*
 * Folds a search word and builds its shift table in SetWord, then lets Find choose the text's unit
 * type for FindIn, which folds each text character it reads in the same way.
 */
#include "core/RTextSearch.h"

namespace {

inline char16_t FoldForSearch(char16_t c, bool caseSensitive)
{
    c = FoldAccent(c);
    if (!caseSensitive && c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c + 32);
    return c;
}

}  // namespace

void RTextSearch::SetWord(const RString& newWord, bool newCaseSensitive)
{
    caseSensitive = newCaseSensitive;
    RString prepared = newWord;
    prepared.FoldAccents();
    if (!caseSensitive)
        prepared.MakeLower();
    word.Clear();
    prepared.ToBuffer8(word, false);

    // A byte's shift is the distance from its last occurrence to just past the word: for "abca",
    // absent bytes give 5, b 3, c 2, and a first 4, then 1, as later positions overwrite earlier
    // ones.
    const int32_t n = static_cast<int32_t>(word.GetSize());
    for (int32_t& s : shift)
        s = n + 1;
    const uint8_t* w = word.GetData();
    for (int32_t i = 0; i < n; ++i)
        shift[w[i]] = n - i;
}

template <typename Unit>
int32_t RTextSearch::FindIn(const Unit* text, int32_t m, int32_t start) const
{
    const int32_t n = static_cast<int32_t>(word.GetSize());
    if (start > m - n)
        return -1;
    if (n == 0)
        return start;
    const uint8_t* w = word.GetData();
    int32_t pos = start;
    while (pos <= m - n)
    {
        int32_t i = 0;
        while (i < n && FoldForSearch(static_cast<char16_t>(text[pos + i]), caseSensitive) == w[i])
            ++i;
        if (i == n)
            return pos;
        // The character behind the window; at the end of the text it reads as the terminator.
        const char16_t behind =
            pos + n < m ? FoldForSearch(static_cast<char16_t>(text[pos + n]), caseSensitive) : 0;
        // Different wide characters can share a low byte; that only shortens the move, so no match
        // is skipped.
        pos += shift[behind & 0xFF];
    }
    return -1;
}

int32_t RTextSearch::Find(RTextRef text, int32_t start) const
{
    if (start < 0)
        start = 0;
    if (text.wide)
        return FindIn(static_cast<const char16_t*>(text.text), text.length, start);
    return FindIn(static_cast<const unsigned char*>(text.text), text.length, start);
}
