#pragma once

// Text operations of the preset system (the case of a preset's name, the plain form of a
// preset's rich-text description) and of stored names.

#include "core/RString.h"

// Trimmed of blanks, the first character in upper case (a-z only); when the first letter or
// digit after it is not a lower-case letter, everything after the first character in lower case
// (A-Z only): "  mY PRESET  " gives "My preset", "Dark Room" stays.
RString NormalizeNameCase(const RString& text);

// In place: line-break tags ("<br />", "<br/>", "<br>", any case) become line feeds and "&nbsp;"
// a blank; everything else stays.
void HtmlToPlainText(RString& text);

// In place: line-break tags (any case) become line feeds, every other tag and any stray ">" is
// removed, then the XML entities and "&nbsp;" are decoded.
void RichTextToPlainText(RString& text);

// Every occurrence of `from` (A-Z matched without case) replaced by `to`; the search resumes
// behind each replacement.
void ReplaceAllNoCase(RString& text, RTextRef from, RTextRef to);
