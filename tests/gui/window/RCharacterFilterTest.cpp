/*
 * Runs each predefined character filter over all 65536 UTF-16 code units and compares the answer
 * with a listed set, so a wrongly accepted character is caught as well as a refused one.
 */
#include "gui/window/RCharacterFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RCharacterFilterTest, EachFilterAcceptsExactlyItsCharacters)
{
    const std::u16string digits = u"0123456789";
    const std::u16string letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const struct {
        const RCharacterFilter* filter;
        std::u16string accepted;  // empty: every character
        int32_t pages;
    } cases[] = {{&AnyCharacterFilter, u"", 23},
                 {&AlphanumericFilter, digits + letters, 3},
                 {&IntegerFilter, u"-" + digits, 2},
                 {&FloatFilter, u",-." + digits, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        EXPECT_EQ(c.filter->GetKeyboardPages(), c.pages);
        int32_t mismatches = 0;
        // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
        // loop.
        for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
            const char16_t character = static_cast<char16_t>(unit);
            const bool expected = c.accepted.empty() || c.accepted.find(character) != std::u16string::npos;
            // Every mismatch is counted, but just the first three are reported.
            if (c.filter->Accepts(character) != expected && ++mismatches <= 3)
                ADD_FAILURE() << "character " << unit;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
