#pragma once

// The system clipboard (the CLIPBOARD selection on X11) and the copy and paste of settings trees
// through it, as readable XML or in the compact "$" + Base64 form. Every failure raises RException.
// Threads: the GUI thread (a read pumps the X connection for a bounded time while another client
// answers).

#include <cstdint>

#include "core/RBuffer.h"
#include "core/RString.h"

class RXmlElement;

// Clipboard formats: NUL-terminated UTF-16 text, and 8-bit (Latin-1) text.
constexpr int32_t kClipboardUnicodeText = 13;
constexpr int32_t kClipboardText = 1;

// Replaces the clipboard's contents with the block; an empty block changes nothing.
void SetClipboardBuffer(int32_t format, const RBuffer& block);
// The clipboard's data in that format. Raises "No data present in clipboard. " and the reason
// when it holds no text.
void GetClipboardBuffer(int32_t format, RBuffer& block);
void CopyTextToClipboard(const RString& text);
// The clipboard's text: carriage returns become line feeds, and control characters other than
// tab and line feed are dropped.
RString GetClipboardText();
// The tree as indented XML, or in the compact form.
void CopyXmlToClipboard(const RXmlElement& tree, bool compact);
// Replaces the tree by the one on the clipboard; an empty clipboard text empties it. With
// `maxBytes` of 0 or more, a text longer than that is refused before it is read, and one whose
// tree inflates past it as soon as it does (RXmlElement::Load), both with code
// kExceptionOverBudget.
void PasteXmlFromClipboard(RXmlElement& tree, int64_t maxBytes = -1);
