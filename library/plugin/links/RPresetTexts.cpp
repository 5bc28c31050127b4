/*
 * String clean-up done by scanning and editing text: one function returns a recased copy of a
 * name, the others change their argument in place. Both rich-text converters turn line-break tags
 * into line feeds first, and the fuller one then strips tags before it decodes entities.
 */
#include "plugin/links/RPresetTexts.h"

#include "io/RXmlText.h"

void ReplaceAllNoCase(RString& text, RTextRef from, RTextRef to)
{
    // Stepping past the inserted text keeps a `to` that contains `from` from matching itself
    // endlessly.
    for (int32_t at = text.FindNoCase(from); at >= 0; at = text.FindNoCase(from, at + to.length))
        text.Replace(at, from.length, to);
}

RString NormalizeNameCase(const RString& text)
{
    RString trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty())
        return trimmed;
    RString first = trimmed.Left(1);
    first.MakeUpperAscii();
    RString rest = trimmed.Mid(1, trimmed.GetLength());
    // Blanks and punctuation are skipped until a letter or digit decides: "X-ray" stays, "DARK
    // room" becomes "Dark room".
    for (int32_t i = 0; i < rest.GetLength(); ++i)
    {
        const char16_t c = rest.CharAt(i);
        if (c >= u'a' && c <= u'z')
            return first + rest;  // already mixed case
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            break;
    }
    rest.MakeLower();
    return first + rest;
}

namespace
{

void ReplaceLineBreakTags(RString& text)
{
    for (const char* tag : {"<br />", "<br/>", "<br>"})
        ReplaceAllNoCase(text, RTextRef(tag), RTextRef("\n"));
}

void ReplaceNonBreakingSpaces(RString& text)
{
    for (int32_t at = text.Find(RTextRef("&nbsp;")); at >= 0; at = text.Find(RTextRef("&nbsp;"), at + 1))
        text.Replace(at, 6, RTextRef(" "));
}

}  // namespace

void HtmlToPlainText(RString& text)
{
    ReplaceLineBreakTags(text);
    ReplaceNonBreakingSpaces(text);
}

void RichTextToPlainText(RString& text)
{
    ReplaceLineBreakTags(text);
    for (;;)
    {
        const int32_t open = text.FindChar(u'<');
        const int32_t close = open >= 0 ? text.FindChar(u'>', open) : -1;
        if (close < 0)
            break;
        text.Delete(open, close - open + 1);
    }
    text.ReplaceAll(u'>', RTextRef(""));
    // Decoding comes after the tag removal, so an escaped "&lt;b&gt;" survives as visible text.
    static const RXmlEntityTable entities;
    text = entities.Decode(text);
    ReplaceNonBreakingSpaces(text);
}
