#include "core/RTextCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RStringCompare.h"
#include "core/RStringMap.h"
#include "io/RBufferedWriter.h"
#include "io/RStream.h"

namespace {

constexpr char16_t kBrokenSequence = 0x0001;
constexpr char16_t kByteOrderMark = 0xFEFF;

// ---- Collecting a line

// Lines are gathered in a local buffer of 64 characters and appended to the line in pieces, so a
// long line does not grow the string one character at a time.
class RLineCollector
{
public:
    explicit RLineCollector(RString& line) : line(line) { line.Clear(); }
    void Put(char16_t c)
    {
        if (used == kRoom)
            Flush();
        pending[used++] = c;
    }
    void Flush()
    {
        if (used > 0)
            line.Append(RTextRef(pending, used));
        used = 0;
    }

private:
    static constexpr int32_t kRoom = 64;
    RString& line;
    char16_t pending[kRoom];
    int32_t used = 0;
};

// Reads one line of units: `next` writes the next 0, 1 or 2 units to its argument and returns
// how many. CR is dropped; LF or a 0 unit ends the line. The end of the data (or a failing
// stream) ends the last line; false when nothing was read.
template <typename NextUnits>
bool ReadUnitLine(RString& line, NextUnits next)
{
    RLineCollector collector(line);
    try
    {
        for (;;)
        {
            char16_t units[2];
            const int32_t n = next(units);
            for (int32_t i = 0; i < n; ++i)
            {
                const char16_t c = units[i];
                if (c == u'\r')
                    continue;
                if (c == u'\n' || c == 0)
                {
                    collector.Flush();
                    return true;
                }
                collector.Put(c);
            }
        }
    }
    catch (const RException&)
    {
        // End of data or a failing stream: what was read so far is the last line.
    }
    collector.Flush();
    return !line.IsEmpty();
}

// The byte-by-byte line reading shared by the single-byte codecs and UTF-8. `decode` turns one
// byte into 0, 1 or 2 units (written to its out argument) and returns how many.
template <typename DecodeByte>
bool ReadByteLine(RTextReader& reader, RString& line, DecodeByte decode)
{
    return ReadUnitLine(line, [&](char16_t* units) { return decode(reader.NextByte(), units); });
}

// ---- UTF-8 decoding of the codec (lenient, never fails)

class RUTF8Decoder
{
public:
    static constexpr int32_t kEndOfText = -1;

    // Feeds one byte; returns the number of units written to out (0 to 2), or kEndOfText for a
    // zero byte outside a sequence.
    int32_t Feed(uint8_t byte, char16_t* out)
    {
        if (pending == 0)
        {
            if (byte == 0)
                return kEndOfText;
            if (byte < 0x80)
            {
                out[0] = byte;
                return 1;
            }
            if (byte >= 0xC0 && byte <= 0xDF)
                Start(byte & 0x1F, 1);
            else if (byte >= 0xE0 && byte <= 0xEF)
                Start(byte & 0x0F, 2);
            else if (byte >= 0xF0 && byte <= 0xF7)
                Start(byte & 0x07, 3);
            // Any other byte here (a stray continuation byte, 0xF8-0xFF) is skipped.
            return 0;
        }
        if (byte < 0x80 || byte > 0xBF)
        {
            // The sequence is broken: a marker takes its place and this byte goes with it.
            pending = 0;
            out[0] = kBrokenSequence;
            return 1;
        }
        codePoint = codePoint << 6 | (byte & 0x3Fu);
        if (--pending > 0)
            return 0;
        if (codePoint == kByteOrderMark)
            return 0;
        if (codePoint < 0x10000)
        {
            out[0] = static_cast<char16_t>(codePoint);
            return 1;
        }
        if (codePoint > 0x10FFFF)
        {
            // F4-F7 leads reach past Unicode; no surrogate pair can carry such a value.
            out[0] = kBrokenSequence;
            return 1;
        }
        out[0] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        return 2;
    }

private:
    void Start(uint32_t bits, int32_t continuations)
    {
        codePoint = bits;
        pending = continuations;
    }

    uint32_t codePoint = 0;
    int32_t pending = 0;
};

// A string with room for `units` characters to be written directly.
char16_t* PrepareText(RString& text, int64_t units)
{
    const int64_t room = std::max<int64_t>(units, 1);
    if (room > std::numeric_limits<int32_t>::max() / 2)
        throw RException("Text too long to be decoded.", kExceptionGeneral);
    text.Reserve(static_cast<int32_t>(room));
    return text.GetWritableText();
}

// Number of bytes before the first zero byte (a zero byte ends the text of single-byte codecs).
int64_t BytesBeforeZero(const uint8_t* bytes, int64_t size)
{
    if (bytes == nullptr || size <= 0)
        return 0;
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(size));
    return zero != nullptr ? static_cast<const uint8_t*>(zero) - bytes : size;
}

// ---- The ASCII codec: bytes are the characters U+0000 to U+00FF

class RASCIICodec final : public RTextCodec
{
public:
    RString GetName() const override { return RString::Literal("ascii"); }

    RString Decode(const uint8_t* bytes, int64_t size) const override
    {
        const int64_t n = BytesBeforeZero(bytes, size);
        RString text;
        if (n <= 0)
            return text;
        char16_t* out = PrepareText(text, n);
        for (int64_t i = 0; i < n; ++i)
            out[i] = bytes[i];
        text.SetLength(static_cast<int32_t>(n));
        return text;
    }

    RBuffer Encode(const RString& text, bool terminate) const override
    {
        RBuffer out;
        text.ToBuffer8(out, terminate);
        return out;
    }

    void ReadHeader(RStream&) const override {}
    void WriteHeader(RStream&) const override {}

    bool ReadLine(RTextReader& reader, RString& line) const override
    {
        return ReadByteLine(reader, line, [](uint8_t byte, char16_t* out) {
            out[0] = byte;
            return 1;
        });
    }

    void WriteText(RBufferedWriter& writer, const RString& text) const override
    {
        const RTextRef units(text);
        for (int32_t i = 0; i < units.length; ++i)
            writer.PutByte(static_cast<uint8_t>(units[i]));  // low eight bits, no folding
    }
};

// ---- The UTF-8 codec

class RUTF8Codec final : public RTextCodec
{
public:
    RString GetName() const override { return RString::Literal("utf8"); }

    RString Decode(const uint8_t* bytes, int64_t size) const override
    {
        return DecodeUTF8Text(bytes, size);
    }

    RBuffer Encode(const RString& text, bool terminate) const override
    {
        RBuffer out;
        text.ToUTF8(out, terminate);
        return out;
    }

    void ReadHeader(RStream&) const override {}
    void WriteHeader(RStream&) const override {}

    bool ReadLine(RTextReader& reader, RString& line) const override
    {
        RUTF8Decoder decoder;
        return ReadByteLine(reader, line, [&decoder](uint8_t byte, char16_t* out) {
            const int32_t n = decoder.Feed(byte, out);
            if (n == RUTF8Decoder::kEndOfText)
            {
                out[0] = 0;
                return 1;
            }
            return n;
        });
    }

    void WriteText(RBufferedWriter& writer, const RString& text) const override
    {
        // Converted in pieces through a local buffer; a piece never ends between the two halves
        // of a surrogate pair.
        constexpr int32_t kPiece = 256;
        uint8_t bytes[3 * kPiece];
        const RTextRef units(text);
        for (int32_t start = 0; start < units.length;)
        {
            int32_t n = std::min(kPiece, units.length - start);
            size_t produced;
            if (units.wide)
            {
                const char16_t* wide = static_cast<const char16_t*>(units.text) + start;
                if (start + n < units.length && n > 1 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
                    --n;
                produced = EncodeUTF8(wide, static_cast<size_t>(n), bytes);
            }
            else
            {
                produced = EncodeUTF8(static_cast<const char*>(units.text) + start,
                                      static_cast<size_t>(n), bytes);
            }
            writer.PutBytes(bytes, static_cast<int64_t>(produced));
            start += n;
        }
    }
};

// ---- The UTF-16 codec (little-endian)

class RUTF16Codec final : public RTextCodec
{
public:
    RString GetName() const override { return RString::Literal("utf16"); }

    RString Decode(const uint8_t* bytes, int64_t size) const override
    {
        RString text;
        const int64_t units = bytes == nullptr ? 0 : size / 2;
        int64_t n = 0;
        while (n < units && (bytes[2 * n] | bytes[2 * n + 1]) != 0)
            ++n;
        if (n == 0)
            return text;
        char16_t* out = PrepareText(text, n);
        for (int64_t i = 0; i < n; ++i)
            out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        text.SetLength(static_cast<int32_t>(n));
        return text;
    }

    RBuffer Encode(const RString& text, bool terminate) const override
    {
        RBuffer out;
        text.ToBuffer16(out, terminate);
        return out;
    }

    void ReadHeader(RStream& stream) const override
    {
        uint8_t first = 0;
        uint8_t second = 0;
        if (stream.Read(&first, 1) != 1)
            ThrowReadError();
        if (stream.Read(&second, 1) != 1)
            ThrowReadError();
        if (first != 0xFF || second != 0xFE)
            throw RException("Invalid UTF8 header.", kExceptionGeneral);
    }

    void WriteHeader(RStream& stream) const override
    {
        const uint8_t first = 0xFF;
        const uint8_t second = 0xFE;
        stream.Write(&first, 1);
        stream.Write(&second, 1);
    }

    bool ReadLine(RTextReader& reader, RString& line) const override
    {
        // Byte by byte, so that even a one-byte reader takes whole units and never reads past
        // the line end; an odd byte at the end of the data is dropped.
        return ReadUnitLine(line, [&](char16_t* units) {
            const uint8_t low = reader.NextByte();
            const uint8_t high = reader.NextByte();
            units[0] = static_cast<char16_t>(low | high << 8);
            return 1;
        });
    }

    void WriteText(RBufferedWriter& writer, const RString& text) const override
    {
        const RTextRef units(text);
        for (int32_t i = 0; i < units.length; ++i)
            writer.PutValue<uint16_t>(units[i]);
    }
};

// ---- Code pages

// Character-to-byte map of one code page: 32 buckets chosen by the character's lowest five
// bits, each a sorted array of (character, byte) pairs with room for 4 inside the bucket.
class RCharByteMap
{
public:
    RCharByteMap() = default;
    RCharByteMap(const RCharByteMap&) = delete;
    RCharByteMap& operator=(const RCharByteMap&) = delete;
    ~RCharByteMap()
    {
        for (Bucket& b : buckets)
            delete[] b.heap;
    }

    // Inserts after any pairs of the same character, so the first byte of a repeated character
    // (U+FFFD) is the one found.
    void Insert(char16_t c, uint8_t byte)
    {
        Bucket& b = buckets[c & 31];
        if (b.count == b.Capacity())
            b.Grow();
        Pair* pairs = b.Pairs();
        int32_t at = b.count;
        while (at > 0 && pairs[at - 1].character > c)
        {
            pairs[at] = pairs[at - 1];
            --at;
        }
        pairs[at] = Pair{c, byte};
        ++b.count;
    }

    // The byte of `c`, or -1 when the page has none.
    int32_t Find(char16_t c) const
    {
        const Bucket& b = buckets[c & 31];
        const Pair* pairs = b.Pairs();
        int32_t low = 0;
        int32_t high = b.count;
        while (low < high)
        {
            const int32_t mid = (low + high) / 2;
            if (pairs[mid].character < c)
                low = mid + 1;
            else
                high = mid;
        }
        return low < b.count && pairs[low].character == c ? pairs[low].byte : -1;
    }

private:
    struct Pair
    {
        char16_t character;
        uint8_t byte;
    };
    struct Bucket
    {
        static constexpr int32_t kInline = 4;
        int32_t count = 0;
        int32_t heapCapacity = 0;
        Pair inlinePairs[kInline];
        Pair* heap = nullptr;

        int32_t Capacity() const { return heap != nullptr ? heapCapacity : kInline; }
        Pair* Pairs() { return heap != nullptr ? heap : inlinePairs; }
        const Pair* Pairs() const { return heap != nullptr ? heap : inlinePairs; }
        // Above the inline room: the next power of two above the count.
        void Grow()
        {
            int32_t capacity = 1;
            while (capacity <= count)
                capacity <<= 1;
            Pair* grown = new Pair[capacity];
            std::copy(Pairs(), Pairs() + count, grown);
            delete[] heap;
            heap = grown;
            heapCapacity = capacity;
        }
    };
    Bucket buckets[32];
};

struct RCodePage
{
    const char* names[7];  // the first is the codec name; null behind the last
    uint16_t table[128];   // the character of each byte 0x80..0xFF
};

const RCodePage kCodePages[] = {
#include "core/RCodePageTables.inc"
};

constexpr int32_t kCodePageCount = static_cast<int32_t>(std::size(kCodePages));
static_assert(kCodePageCount == 28);

class RCodePageCodec final : public RTextCodec
{
public:
    RCodePageCodec() = default;
    void SetPage(const RCodePage* p) { page = p; }

    RString GetName() const override { return RString::Literal(page->names[0]); }

    RString Decode(const uint8_t* bytes, int64_t size) const override
    {
        const int64_t n = BytesBeforeZero(bytes, size);
        RString text;
        if (n <= 0)
            return text;
        char16_t* out = PrepareText(text, n);
        for (int64_t i = 0; i < n; ++i)
            out[i] = DecodeByte(bytes[i]);
        text.SetLength(static_cast<int32_t>(n));
        return text;
    }

    RBuffer Encode(const RString& text, bool terminate) const override
    {
        const RCharByteMap& map = ReverseMap();
        const RTextRef units(text);
        RBuffer out(static_cast<int64_t>(units.length) + (terminate ? 1 : 0));
        uint8_t* bytes = out.GetData();
        int64_t produced = 0;
        for (int32_t i = 0; i < units.length; ++i)
        {
            const int32_t byte = EncodeUnit(map, units[i]);
            if (byte >= 0)
                bytes[produced++] = static_cast<uint8_t>(byte);
        }
        if (terminate)
            bytes[produced++] = 0;
        out.Resize(produced);
        return out;
    }

    void ReadHeader(RStream&) const override {}
    void WriteHeader(RStream&) const override {}

    bool ReadLine(RTextReader& reader, RString& line) const override
    {
        return ReadByteLine(reader, line, [this](uint8_t byte, char16_t* out) {
            out[0] = DecodeByte(byte);
            return 1;
        });
    }

    void WriteText(RBufferedWriter& writer, const RString& text) const override
    {
        const RCharByteMap& map = ReverseMap();
        const RTextRef units(text);
        for (int32_t i = 0; i < units.length; ++i)
        {
            const int32_t byte = EncodeUnit(map, units[i]);
            if (byte >= 0)
                writer.PutByte(static_cast<uint8_t>(byte));
        }
    }

private:
    char16_t DecodeByte(uint8_t byte) const
    {
        return byte < 0x80 ? byte : static_cast<char16_t>(page->table[byte - 0x80]);
    }

    // The byte of one character, or -1 when the page cannot hold it (it is then left out).
    static int32_t EncodeUnit(const RCharByteMap& map, char16_t c)
    {
        return c < 0x80 ? c : map.Find(c);
    }

    const RCharByteMap& ReverseMap() const
    {
        std::call_once(reverseBuilt, [this] {
            for (int32_t byte = 0x80; byte <= 0xFF; ++byte)
                reverse.Insert(page->table[byte - 0x80], static_cast<uint8_t>(byte));
        });
        return reverse;
    }

    const RCodePage* page = nullptr;
    mutable std::once_flag reverseBuilt;
    mutable RCharByteMap reverse;
};

struct RCodecSet
{
    RCodecSet()
    {
        for (int32_t i = 0; i < kCodePageCount; ++i)
            pages[i].SetPage(&kCodePages[i]);
    }
    RASCIICodec ascii;
    RUTF8Codec utf8;
    RUTF16Codec utf16;
    RCodePageCodec pages[kCodePageCount];
};

RCodecSet& Codecs()
{
    static RCodecSet codecs;
    return codecs;
}

// Every name of every code page, in table order, mapped to its codec. The map does not own the
// codecs: they live as long as the library.
class RCodePageNames
{
public:
    RCodePageNames()
    {
        RCodecSet& codecs = Codecs();
        for (int32_t i = 0; i < kCodePageCount; ++i)
            for (const char* name : kCodePages[i].names)
                if (name != nullptr)
                    map.Set(RString::Literal(name), &codecs.pages[i]);
    }
    ~RCodePageNames() { map.Clear(true); }
    RTextCodec* Find(RTextRef name) const { return map.Find(name); }

private:
    RStringMap<RTextCodec*> map;
};

const RCodePageNames& CodePageNames()
{
    static const RCodePageNames names;  // built once, on the first look-up of a page name
    return names;
}

}  // namespace

// ---- RTextReader

RTextReader::RTextReader(RStream* stream, int64_t capacity)
    : stream(stream), buffer(std::max<int64_t>(capacity, 1))
{
}

RTextReader::RTextReader(RStream* stream, uint8_t* data, int64_t capacity) : stream(stream)
{
    buffer.Attach(data, capacity);
}

void RTextReader::Refill()
{
    if (position < filled)
        return;
    const int64_t capacity =
        std::min<int64_t>(buffer.GetSize(), std::numeric_limits<int32_t>::max());
    const int64_t read = stream != nullptr && capacity > 0 ? stream->Read(buffer.GetData(), capacity) : 0;
    position = 0;
    filled = static_cast<int32_t>(std::clamp<int64_t>(read, 0, capacity));
    if (filled < 1)
        ThrowNoMoreData();
}

// ---- RTextCodec

void RTextCodec::WriteLine(RBufferedWriter& writer, const RString& text) const
{
    // Written as two pieces rather than text + LF: a dangling high surrogate at the end of the
    // text would otherwise swallow the line end in the UTF-8 encoder.
    WriteText(writer, text);
    WriteText(writer, RString::Literal("\n"));
}

RTextCodec& GetASCIICodec()
{
    return Codecs().ascii;
}

RTextCodec& GetUTF8Codec()
{
    return Codecs().utf8;
}

RTextCodec& GetUTF16Codec()
{
    return Codecs().utf16;
}

RTextCodec* GetTextCodec(RTextRef name)
{
    if (name.length == 0)
        return &GetASCIICodec();
    if (CompareFolded(name, "utf8") == 0 || CompareFolded(name, "utf-8") == 0)
        return &GetUTF8Codec();
    if (CompareFolded(name, "utf16") == 0 || CompareFolded(name, "utf-16") == 0)
        return &GetUTF16Codec();
    if (RTextCodec* codec = CodePageNames().Find(name))
        return codec;
    RFormatter message("No codec found for encoding {0}.");
    message.AddString(name);
    throw RException::FromFormatter(RString(), message, kExceptionGeneral);
}

void ThrowNoMoreData()
{
    throw RException("No more data in source stream.", kExceptionStreamContent);
}

RString DecodeUTF8Text(const uint8_t* bytes, int64_t size)
{
    RString text;
    if (bytes == nullptr || size <= 0)
        return text;
    // Every byte gives at most one unit (a 4-byte sequence gives two).
    char16_t* out = PrepareText(text, size);
    int32_t n = 0;
    RUTF8Decoder decoder;
    for (int64_t i = 0; i < size; ++i)
    {
        const int32_t produced = decoder.Feed(bytes[i], out + n);
        if (produced == RUTF8Decoder::kEndOfText)
            break;
        n += produced;
    }
    text.SetLength(n);
    return text;
}

RString DecodeUTF8Lossless(const uint8_t* bytes, int64_t size)
{
    RString text;
    if (bytes == nullptr || size <= 0)
        return text;
    // An escaped byte takes two units, so two per byte is the worst case.
    char16_t* out = PrepareText(text, 2 * size);
    int32_t n = 0;
    int64_t i = 0;
    while (i < size)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            out[n++] = lead;
            ++i;
            continue;
        }
        // Well-formed sequences only: no overlong forms, no surrogates, nothing past U+10FFFF.
        int32_t length = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        bool valid = length > 0 && i + length <= size;
        if (valid)
            valid = bytes[i + 1] >= low && bytes[i + 1] <= high;
        for (int32_t k = 2; valid && k < length; ++k)
            valid = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xBF;
        uint32_t codePoint = 0;
        if (valid)
        {
            codePoint = lead & (0xFFu >> (length + 1));
            for (int32_t k = 1; k < length; ++k)
                codePoint = codePoint << 6 | (bytes[i + k] & 0x3Fu);
            // The escape range itself would come back from ToUTF8 as single raw bytes.
            if (codePoint >= kRawByteEscapeFirst && codePoint <= kRawByteEscapeLast)
                valid = false;
        }
        if (!valid)
        {
            // Only the lead byte is escaped here; the bytes after it are looked at on their own.
            EscapeRawByte(lead, out + n);
            n += 2;
            ++i;
            continue;
        }
        if (codePoint < 0x10000)
        {
            out[n++] = static_cast<char16_t>(codePoint);
        }
        else
        {
            out[n++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
        i += length;
    }
    text.SetLength(n);
    return text;
}
