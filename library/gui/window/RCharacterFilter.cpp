/*
 * Provides four stateless filters that judge one UTF-16 unit at a time and report the keyboard
 * pages that go with them. Other code reaches them through base-class references, while the
 * concrete types stay local.
 */
#include "gui/window/RCharacterFilter.h"

namespace {

constexpr bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

class RAnyCharacterFilter final : public RCharacterFilter {
public:
    bool Accepts(char16_t) const override { return true; }
    int32_t GetKeyboardPages() const override { return 23; }
};

class RAlphanumericFilter final : public RCharacterFilter {
public:
    bool Accepts(char16_t c) const override
    {
        // Only the unaccented Latin letters pass; é, for example, is refused.
        return IsDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    }
    int32_t GetKeyboardPages() const override { return 3; }
};

class RIntegerFilter final : public RCharacterFilter {
public:
    bool Accepts(char16_t c) const override { return c == u'-' || IsDigit(c); }
    int32_t GetKeyboardPages() const override { return 2; }
};

class RFloatFilter final : public RCharacterFilter {
public:
    // Position and number of signs are not checked, so the characters of "1-2,,3" all pass;
    // whether the text is a number must be decided elsewhere.
    bool Accepts(char16_t c) const override { return c == u',' || c == u'-' || c == u'.' || IsDigit(c); }
    int32_t GetKeyboardPages() const override { return 6; }
};

// Constant-initialised: the filters exist before any static initialiser can ask for them.
constinit const RAnyCharacterFilter anyFilter;
constinit const RAlphanumericFilter alphanumericFilter;
constinit const RIntegerFilter integerFilter;
constinit const RFloatFilter floatFilter;

}  // namespace

const RCharacterFilter& AnyCharacterFilter = anyFilter;
const RCharacterFilter& AlphanumericFilter = alphanumericFilter;
const RCharacterFilter& IntegerFilter = integerFilter;
const RCharacterFilter& FloatFilter = floatFilter;
