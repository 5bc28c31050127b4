/*
 * Carries text between the program's strings and the platform's UTF-8 clipboard text, and settings
 * trees over the same route. Copies end in SetClipboardBuffer and pastes start in
 * GetClipboardBuffer; both convert according to the format number. The tree functions only turn
 * XML into text or back and leave the clipboard work to the text functions. Nothing is cached
 * here, so a read asks the platform again.
 */
#include "gui/window/RClipboard.h"

#include <cstring>
#include <string>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RTextCodec.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformX11.h"

namespace {

const char* const kNoData = "No data present in clipboard. ";

}  // namespace

void SetClipboardBuffer(int32_t format, const RBuffer& block)
{
    // A one-byte block in the Unicode format passes this test but holds 0 whole units, so it sets
    // an empty text.
    if (block.GetSize() < 1)
        return;
    const auto* bytes = static_cast<const uint8_t*>(block.GetData());
    RString text;
    if (format == kClipboardUnicodeText) {
        // UTF-16 units up to the first NUL (or the end).
        const int64_t units = block.GetSize() / 2;
        int64_t length = 0;
        const auto* source = reinterpret_cast<const char16_t*>(bytes);
        while (length < units && source[length] != 0)
            ++length;
        text = RString(source, int32_t(length));
    } else {
        // The block's size bounds the scan, so 8-bit text needs no terminating NUL.
        const int64_t length = int64_t(strnlen(reinterpret_cast<const char*>(bytes), size_t(block.GetSize())));
        text = RString(reinterpret_cast<const char*>(bytes), int32_t(length));
    }
    if (!RPlatform::SetClipboardText(text.ToUTF8String()))
        throw RException("Error opening system clipboard. There is no display to hold the clipboard.");
}

void GetClipboardBuffer(int32_t format, RBuffer& block)
{
    std::string utf8;
    if (!RPlatform::GetClipboardText(utf8))
        throw RException(RString(kNoData) + RString("The clipboard holds no text."));
    const RString text = DecodeUTF8Text(reinterpret_cast<const uint8_t*>(utf8.data()), int64_t(utf8.size()));
    if (format == kClipboardUnicodeText) {
        text.ToBuffer16(block, true);
        return;
    }
    // 8-bit text: Latin-1, characters beyond it as '?'.
    block = RBuffer(text.GetLength() + 1);
    auto* out = static_cast<uint8_t*>(block.GetData());
    // For example, U+00E9 is stored as the byte 0xE9, while U+20AC becomes '?'.
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out[i] = text[i] < 0x100 ? uint8_t(text[i]) : uint8_t('?');
}

void CopyTextToClipboard(const RString& text)
{
    RBuffer block;
    text.ToBuffer16(block, true);
    SetClipboardBuffer(kClipboardUnicodeText, block);
}

RString GetClipboardText()
{
    RBuffer block;
    RString text;
    try {
        GetClipboardBuffer(kClipboardUnicodeText, block);
        const auto* units = reinterpret_cast<const char16_t*>(block.GetData());
        int64_t length = 0;
        while (length < block.GetSize() / 2 && units[length] != 0)
            ++length;
        text = RString(units, int32_t(length));
    } catch (const RException&) {
        // This second attempt stands outside the try block, so if it finds no text either, its
        // exception reaches the caller.
        GetClipboardBuffer(kClipboardText, block);
        const auto* bytes = reinterpret_cast<const char*>(block.GetData());
        text = RString(bytes, int32_t(strnlen(bytes, size_t(block.GetSize()))));
    }
    // Must come before the control characters are removed: a carriage return is one of them, and
    // its line break would be lost.
    text.ReplaceChar(u'\r', u'\n');
    text.RemoveControlCharacters();
    return text;
}

void CopyXmlToClipboard(const RXmlElement& tree, bool compact)
{
    if (compact) {
        CopyTextToClipboard(tree.ToClipboardText());
        return;
    }
    // The XML is UTF-8: decoded as such, names and values beyond ASCII survive the round trip.
    RMemoryStream stream;
    tree.SaveXML(stream, false, false);
    RBuffer bytes;
    stream.Detach(bytes);
    CopyTextToClipboard(DecodeUTF8Text(static_cast<const uint8_t*>(bytes.GetData()), bytes.GetSize()));
}

void PasteXmlFromClipboard(RXmlElement& tree, int64_t maxBytes)
{
    const RString text = GetClipboardText();
    // The text has already been stripped, so one made up only of dropped control characters also
    // clears the tree.
    if (text.IsEmpty()) {
        tree.Clear();
        return;
    }
    const std::string utf8 = text.ToUTF8String();
    // The limit counts UTF-8 bytes of the cleaned text and is inclusive: with 100, a text of 100
    // bytes passes and one of 101 raises. A negative limit skips the test.
    if (maxBytes >= 0 && int64_t(utf8.size()) > maxBytes) {
        RFormatter message(
            RTextRef("The clipboard's text is {0} bytes long, more than the {1} bytes its settings hold."));
        message.AddInteger(int64_t(utf8.size())).AddInteger(maxBytes);
        throw RException(message.GetText(), kExceptionOverBudget);
    }
    RMemoryStream stream;
    stream.Write(utf8.data(), int64_t(utf8.size()));
    // Writing leaves the position at the end, so the stream is rewound for Load to read from the
    // start.
    stream.Seek(0, 0);
    tree.Load(stream, maxBytes);
}
