#pragma once

// Reading ";"-separated argument fields of the leaf nodes. The first field starts the text; each
// further field is taken only when a ";" follows the previous one and text follows that ";", so
// "1;" has one field and "1;;2" three (the empty middle one reads as 0). Fields after the last one
// read keep the node's defaults.

#include <cstdint>

#include "core/RString.h"

struct RAlgoFields {
    static constexpr int32_t kMost = 8;
    RString field[kMost];
    int32_t count = 0;

    RAlgoFields(const RString& text, int32_t most)
    {
        if (most > kMost)
            most = kMost;
        int32_t start = 0;
        while (count < most) {
            const int32_t separator = text.FindChar(u';', start);
            const int32_t end = separator < 0 ? text.GetLength() : separator;
            field[count++] = text.Mid(start, end - start);
            if (separator < 0 || separator + 1 >= text.GetLength())
                break;
            start = separator + 1;
        }
    }

    bool Has(int32_t index) const { return index < count; }
    // An optional "-" and decimal digits from the start of the text; reading stops at the first
    // other character, and no digits give 0. Magnitudes are capped at 1000000.
    static int32_t Integer(const RString& text)
    {
        int32_t i = 0;
        const bool negative = text.GetLength() > 0 && text[0] == u'-';
        if (negative)
            i = 1;
        int32_t value = 0;
        for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = value >= 100000 ? 1000000 : value * 10 + (text[i] - u'0');
        return negative ? -value : value;
    }
    double Number(int32_t index) const { return field[index].ToDouble(); }
};
