#pragma once

// RTextSearch: finds one word in many texts. The word is prepared once (accent-folded, lowered
// when the search ignores case, held as one byte per character, with a shift table), then each
// text is scanned with the quick-search variant of Boyer-Moore (Sunday's algorithm), which looks
// at the character just behind the window to move by up to the word's length + 1.
//
// Accents never matter (a word "é" matches "e" and "è"); the case of A-Z matters only in a
// case-sensitive search. A word character from U+0100 up without an accent base keeps only its
// low byte, so such a word never matches that character itself.
//
// Find allocates nothing, so one prepared word can run over many texts cheaply. One thread at a
// time per object.

#include <cstdint>

#include "core/RBuffer.h"
#include "core/RString.h"

class RTextSearch
{
public:
    RTextSearch() = default;
    RTextSearch(const RString& word, bool caseSensitive) { SetWord(word, caseSensitive); }

    // Prepares the search; the previous word is released.
    void SetWord(const RString& word, bool caseSensitive);
    // Index of the first occurrence of the word in the text at or after start, or -1. An empty
    // word is found at start when start <= the text's length. A negative start counts as 0.
    int32_t Find(RTextRef text, int32_t start = 0) const;

    bool IsCaseSensitive() const { return caseSensitive; }
    const RBuffer& GetWord() const { return word; }
    int32_t GetShift(uint8_t byte) const { return shift[byte]; }

private:
    template <typename Unit>
    int32_t FindIn(const Unit* text, int32_t length, int32_t start) const;

    bool caseSensitive = false;
    RBuffer word;
    int32_t shift[256] = {};
};
