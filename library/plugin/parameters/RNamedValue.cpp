/*
 * Keeps an index into a fixed name table and converts it to and from the name. Texts from
 * definitions and from typing go through one lookup that answers with the kind's fallback instead
 * of failing, so callers get an index for any text. The classes at the end add no behaviour: they
 * only choose the table, the number of names, the fallback and the kind.
 */
#include "plugin/parameters/RNamedValue.h"

#include "gui/draw/RGuiKeywordTables.h"
#include "io/RXmlElement.h"

using namespace RValueMath;

// ---- RNamedValue

int32_t RNamedValue::IndexOfName(RTextRef text) const
{
    if (text.length == 0)
        return fallback;
    // `find` was made in the constructor for the table's own size, which `lookup` no longer shows
    // as a plain pointer; the two must stay a pair.
    const int32_t found = find(lookup, text);
    return found < 0 ? fallback : found;
}

void RNamedValue::LoadDefinition(RXmlElement& definition)
{
    static const RAttributeKey kId = RAttributeKey::Literal("id");
    static const RAttributeKey kDefault = RAttributeKey::Literal("default");
    static const RAttributeKey kValue = RAttributeKey::Literal("value");
    // GetCachedAttribute reads what the HasAttribute just before it found, so no other lookup may
    // come between them.
    if (definition.HasAttribute(kId))
        name = definition.GetCachedAttribute().GetString();
    const bool hasDefault = definition.HasAttribute(kDefault);
    if (hasDefault) {
        defaultIndex = IndexOfName(RTextRef(definition.GetCachedAttribute().GetString()));
        // The default also becomes the current index, which "value" then replaces if present.
        // "default" as "ok" with "value" as "no" leaves "no" selected and "ok" as the default.
        SetIndexRaw(defaultIndex);
    }
    if (definition.HasAttribute(kValue)) {
        const int32_t index = IndexOfName(RTextRef(definition.GetCachedAttribute().GetString()));
        SetIndexRaw(index);
        if (!hasDefault)
            defaultIndex = index;
    }
    Clamp();
}

RString RNamedValue::FormatValue() const
{
    const char* text = GetChoiceName(GetIndex());
    return text ? RString::Literal(text) : RString();
}

bool RNamedValue::ParseValue(const RString& text)
{
    const int32_t found = IndexOfName(RTextRef(text));
    // Compared before the index is overwritten. True does not mean that the text was known: an
    // unlisted name returns true when it moves the index to the fallback.
    const bool differs = found != GetIndex();
    SetIndexRaw(found);
    return differs;
}

bool RNamedValue::StepBy(int32_t steps, int32_t)
{
    if (steps == 0)
        return false;
    const int32_t before = GetIndex();
    // The sum is taken in double, where two 32-bit integers cannot overflow, then Clamp holds it
    // in the table. With 3 names, 5 steps from index 1 end at 2 and return true; one more returns
    // false.
    SetIndexRaw(SaturateToInt32(static_cast<double>(before) + steps));
    Clamp();
    return GetIndex() != before;
}

RString RNamedValue::FormatNormalized(double normalized) const
{
    const char* text = GetChoiceName(IndexOfPosition(normalized));
    return text ? RString::Literal(text) : RString();
}

double RNamedValue::ParseNormalized(const RString& text) const
{
    return IndexOfName(RTextRef(text));
}

bool RNamedValue::SetIndex(int32_t newIndex)
{
    const bool differs = newIndex != GetIndex();
    SetIndexRaw(newIndex);
    return differs;
}

// ---- The kinds

namespace {
// Value objects keep the address of their kind, so these constants must outlive them and cannot be
// temporaries.
const RValueKind kStdIconKind{"stdicon"};
const RValueKind kStdBitmapKind{"stdbitmap"};
const RValueKind kStdCursorKind{"stdcursor"};
const RValueKind kStdFontKind{"stdfont"};
const RValueKind kStdColorKind{"stdcolor"};
const RValueKind kHorizontalObjectLayoutKind{"horizontalobjectlayout"};
const RValueKind kVerticalObjectLayoutKind{"verticalobjectlayout"};
const RValueKind kLanguageKind{"language"};
const RValueKind kCountryKind{"country"};
const RValueKind kThreadPriorityKind{"threadpriority"};
const RValueKind kControlTypeKind{"controltype"};
const RValueKind kCaptionTypeKind{"captiontype"};
const RValueKind kModalResultKind{"modalvalue"};
const RValueKind kCheckBoxStateKind{"checkboxstate"};
}  // namespace

// The numbers are the name count and the fallback index. The count is given apart from the table's
// own size, so a change to a table must be carried over here.
RStdIconValue::RStdIconValue() : RNamedValue(GetStdIconKeywords(), 138, 0, kStdIconKind) {}
RStdBitmapValue::RStdBitmapValue() : RNamedValue(GetContentImageKeywords(), 5, 0, kStdBitmapKind) {}
RStdCursorValue::RStdCursorValue() : RNamedValue(GetStdCursorKeywords(), 16, 0, kStdCursorKind) {}
RStdFontValue::RStdFontValue() : RNamedValue(GetContentFontKeywords(), 8, 0, kStdFontKind) {}
RStdColorValue::RStdColorValue() : RNamedValue(GetStdColorKeywords(), 5, 1, kStdColorKind) {}
RHorizontalObjectLayoutValue::RHorizontalObjectLayoutValue()
    : RNamedValue(GetAlignmentKeywords(), 3, 1, kHorizontalObjectLayoutKind)
{
}
RVerticalObjectLayoutValue::RVerticalObjectLayoutValue()
    : RNamedValue(GetVerticalAlignmentKeywords(), 3, 1, kVerticalObjectLayoutKind)
{
}
// The fallback is a place in the shared table: a name inserted before index 31 would turn it into
// another language.
RLanguageValue::RLanguageValue() : RNamedValue(GetLanguageKeywords(), 142, 31, kLanguageKind) {}
RCountryValue::RCountryValue() : RNamedValue(GetCountryKeywords(), 241, 0, kCountryKind) {}
RThreadPriorityValue::RThreadPriorityValue()
    : RNamedValue(GetThreadPriorityKeywords(), 7, 3, kThreadPriorityKind)
{
}
RControlTypeValue::RControlTypeValue() : RNamedValue(GetControlTypeKeywords(), 25, 2, kControlTypeKind)
{
}
RCaptionTypeValue::RCaptionTypeValue() : RNamedValue(GetCaptionTypeKeywords(), 4, 0, kCaptionTypeKind) {}
// The fallback is also the index of "none", so an unlisted result name reads the same as "none".
RModalResultValue::RModalResultValue() : RNamedValue(GetModalResultKeywords(), 5, 0, kModalResultKind) {}
RCheckBoxStateValue::RCheckBoxStateValue() : RNamedValue(GetThreeStateKeywords(), 3, 0, kCheckBoxStateKind) {}
