/*
 * Converts bytes to Base64 text and back, and also reads plain hexadecimal text. Encoding pulls a
 * stream through a small buffer and appends each encoded piece to a string; decoding collects the
 * bytes in memory and writes them to a stream at the end. A leading '$' links the two directions:
 * the encoder can put it in front, and the decoder, when asked for the text form, takes text
 * without it as hexadecimal.
 */
#include "core/RBase64.h"

#include <algorithm>
#include <memory>

#include "core/RFormatter.h"
#include "io/RStream.h"

// The last character is '-' where standard Base64 has '/', so the decoder treats a '/' as the end
// of the data. The copy in DecodeTable must stay identical, or encoded text no longer reads back.
const char kBase64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

namespace {

// Six-bit value of each character below 256, -1 outside the alphabet.
struct DecodeTable
{
    int8_t value[256];
    constexpr DecodeTable() : value()
    {
        // Every entry is first marked invalid, since value-initialisation leaves 0, which is the
        // valid value of 'A'.
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
};

constexpr DecodeTable kDecode;

// Must stay a multiple of 3, so that a full piece encodes without '=' in the middle of the text.
constexpr int64_t kEncodePiece = 192;  // bytes per read: 256 characters

int64_t DecodeHexToStream(RStream& stream, RTextRef text)
{
    // Bytes are collected and written in pieces; an invalid digit first hands over what was
    // decoded before it, as writing byte by byte would have done.
    uint8_t piece[256];
    int32_t used = 0;
    int64_t pairs = 0;
    // Digits are taken in pairs and an odd last one is ignored: "7F3" yields the single byte 127.
    for (int32_t i = 0; i + 1 < text.length; i += 2)
    {
        int32_t high;
        int32_t low;
        try
        {
            high = HexDigitValue(text[i]);
            low = HexDigitValue(text[i + 1]);
        }
        catch (...)
        {
            if (used > 0)
                stream.Write(piece, used);
            throw;
        }
        piece[used++] = static_cast<uint8_t>(high << 4 | low);
        ++pairs;
        if (used == static_cast<int32_t>(sizeof piece))
        {
            stream.Write(piece, used);
            used = 0;
        }
    }
    if (used > 0)
        stream.Write(piece, used);
    return pairs;
}

}  // namespace

// Writes four characters for every started group of three bytes, without a terminator, so out
// needs (n + 2) / 3 * 4 places. The bytes 77, 97, 110 become "TWFu".
int64_t EncodeBase64Block(const uint8_t* bytes, int64_t n, char* out)
{
    char* start = out;
    int64_t i = 0;
    for (; i + 3 <= n; i += 3)
    {
        const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[group >> 12 & 63];
        *out++ = kBase64Alphabet[group >> 6 & 63];
        *out++ = kBase64Alphabet[group & 63];
    }
    const int64_t rest = n - i;
    if (rest == 1)
    {
        // The missing bytes count as zero bits: 77 alone gives the values 19 and 16, hence "TQ==".
        const uint32_t group = uint32_t{bytes[i]} << 16;
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[group >> 12 & 63];
        *out++ = '=';
        *out++ = '=';
    }
    else if (rest == 2)
    {
        const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8;
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[group >> 12 & 63];
        *out++ = kBase64Alphabet[group >> 6 & 63];
        *out++ = '=';
    }
    return out - start;
}

void EncodeStreamBase64(RStream& stream, RString& out, bool fromStart, bool withDollar)
{
    if (fromStart)
        stream.Seek(0, RStream::kSeekFromStart);
    out.Clear();
    if (withDollar)
        out.Append(u'$');
    uint8_t piece[kEncodePiece];
    char characters[kEncodePiece / 3 * 4];
    for (;;)
    {
        // Reads may fall short of a full piece only at the stream's end, because a short piece can
        // be closed with '=', where decoding stops.
        const int64_t read = stream.Read(piece, kEncodePiece);
        if (read <= 0)
            break;
        const int64_t n = EncodeBase64Block(piece, std::min(read, kEncodePiece), characters);
        out.Append(RTextRef(characters, static_cast<int32_t>(n)));
    }
}

int64_t DecodeBase64ToStream(RStream& stream, RTextRef text, bool textForm)
{
    if (text.length == 0)
        return 0;
    if (textForm && text[0] != u'$')
        return DecodeHexToStream(stream, text);

    const int32_t start = textForm ? 1 : 0;
    // An upper bound that also counts the '$' and line feeds: "$TWFu" reserves 6 bytes and uses 3.
    const int64_t room = (static_cast<int64_t>(text.length) + 3) / 4 * 3;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(room)]);
    int64_t count = 0;
    uint32_t group = 0;
    int32_t pending = 0;
    bool complete = false;  // the data ended at '=' or at the end of the text
    int32_t i = start;
    for (;; ++i)
    {
        if (i >= text.length)
        {
            complete = true;
            break;
        }
        const char16_t c = text[i];
        // Line feeds may stand anywhere, even inside a group; a space or carriage return ends the
        // data.
        if (c == u'\n')
            continue;
        if (c == u'=')
        {
            complete = true;
            break;
        }
        // The table covers only codes below 256, so wider characters are ruled out before the
        // lookup.
        const int32_t v = c < 256 ? kDecode.value[c] : -1;
        if (v < 0)
            break;  // outside the alphabet: the data ends here, an incomplete group is dropped
        group = group << 6 | static_cast<uint32_t>(v);
        if (++pending == 4)
        {
            bytes[count++] = static_cast<uint8_t>(group >> 16);
            bytes[count++] = static_cast<uint8_t>(group >> 8);
            bytes[count++] = static_cast<uint8_t>(group);
            group = 0;
            pending = 0;
        }
    }
    if (complete && pending == 2)
    {
        // Two characters carry 12 bits, of which the low 4 are padding: "TQ" gives 1232, and 1232
        // >> 4 is 77. A single leftover character holds too few bits for a byte and is dropped.
        bytes[count++] = static_cast<uint8_t>(group >> 4);
    }
    else if (complete && pending == 3)
    {
        // Three characters carry 18 bits, the low 2 being padding: "TWE" gives 79236, from which
        // the shifts take 77 and 97.
        bytes[count++] = static_cast<uint8_t>(group >> 10);
        bytes[count++] = static_cast<uint8_t>(group >> 2);
    }
    if (count > 0)
        stream.Write(bytes.get(), count);
    return count;
}
