#include "core/RStringSplit.h"

#include "core/RStringArray.h"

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
