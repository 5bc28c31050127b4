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
    double Number(int32_t index) const { return field[index].ToDouble(); }
};
