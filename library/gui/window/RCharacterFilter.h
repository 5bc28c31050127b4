#pragma once

// RCharacterFilter: which characters a text entry accepts, and which pages of the on-screen
// keyboard suit it. A filter judges one character at a time: where a minus sign stands or how
// many decimal separators a text holds is for the reader of the text to decide.
//
// Four shared filters exist for the whole process; values, edit fields and the on-screen keyboard
// refer to them and never own or delete them. They are constant objects: any thread.

#include <cstdint>

class RCharacterFilter {
public:
    virtual bool Accepts(char16_t character) const = 0;
    // The bit set of on-screen keyboard pages that suits the filter.
    virtual int32_t GetKeyboardPages() const = 0;

protected:
    constexpr RCharacterFilter() = default;
    ~RCharacterFilter() = default;
};

// Every character (keyboard pages 23).
extern const RCharacterFilter& AnyCharacterFilter;
// "0" to "9", "A" to "Z" and "a" to "z" (pages 3).
extern const RCharacterFilter& AlphanumericFilter;
// "-" and "0" to "9" (pages 2): the integer values.
extern const RCharacterFilter& IntegerFilter;
// ",", "-", "." and "0" to "9" (pages 6): the real values.
extern const RCharacterFilter& FloatFilter;
