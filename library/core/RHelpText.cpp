/*
 * Turns a help string into the text to show. A string shaped like a key is looked up in the shared
 * table and its references are expanded recursively; any other string passes through unchanged.
 */
#include "core/RHelpText.h"

#include "core/RLibraryGlobals.h"

namespace {

// Cycles are the registering code's error, but a text table is data: far beyond any real
// nesting a reference expands to nothing, so a cycle ends instead of exhausting the stack.
constexpr int32_t kMaxReferenceDepth = 64;

RString ExpandHelpText(const RString& key, int32_t depth)
{
    const RString* text = GetLibraryGlobals().textTable.FindText(key);
    if (!text || depth > kMaxReferenceDepth)
        return RString();
    RString result = *text;
    int32_t position = 0;
    for (;;)
    {
        const int32_t begin = result.FindNoCase("{{{", position);
        if (begin < 0)
            break;
        // An opening marker without a closing one ends the search and stays in the text as
        // written.
        const int32_t end = result.FindNoCase("}}}", begin + 3);
        if (end < 0)
            break;
        const RString name = result.Mid(begin + 3, end - begin - 3);
        result.Delete(begin, end + 3 - begin);
        result.Insert(begin, ExpandHelpText(name, depth + 1));
        // The search resumes at the start of the inserted text, so a marker completed only by the
        // joining is still found.
        position = begin;
    }
    return result;
}

}  // namespace

RString GetHelpText(const RString& key) { return ExpandHelpText(key, 0); }

bool IsHelpTextKey(const RString& text)
{
    const int32_t length = text.GetLength();
    if (length < 3 || length > 64)
        return false;
    bool underscore = false;
    for (int32_t i = 0; i < length; ++i)
    {
        const char16_t c = text[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        if (i == 0 && !letter)
            return false;
        if (c == u'_')
            underscore = true;
        else if (!letter && !(c >= u'0' && c <= u'9'))
            return false;
    }
    // "D_Attack" passes; "Attack" has no underscore and "Dry_" ends in one, so both count as plain
    // text.
    return underscore && text[length - 1] != u'_';
}

RString ResolveHelpText(const RString& textOrKey)
{
    return IsHelpTextKey(textOrKey) ? GetHelpText(textOrKey) : textOrKey;
}
