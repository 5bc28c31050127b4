#include "io/RXmlBinary.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RTextCodec.h"
#include "core/RVariant.h"
#include "io/RBufferedWriter.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

namespace {

std::atomic<bool> rbxDisabled{false};

constexpr uint8_t kCommandElement = 'X';
constexpr uint8_t kCommandAttribute = 'A';
constexpr uint8_t kCommandValue = 'V';
constexpr uint8_t kCommandClose = '/';
constexpr uint8_t kCommandEnd = '~';

// Element names up to this many UTF-16 units are encoded on the stack.
constexpr int32_t kShortNameUnits = 64;

[[noreturn]] void ThrowRange()
{
    throw RException("Data range not available.");
}

// True when `count` bytes starting at `offset` lie inside a body of `size` bytes.
bool InRange(int64_t offset, int64_t count, int64_t size)
{
    return offset >= 0 && count >= 0 && offset <= size && count <= size - offset;
}

template <typename T>
T ReadNumber(const uint8_t* body, int64_t size, int64_t offset)
{
    if (!InRange(offset, sizeof(T), size))
        ThrowRange();
    T result;
    std::memcpy(&result, body + offset, sizeof(T));
    return result;
}

// Text of 8-bit characters, one per byte (U+0000..U+00FF).
RString TextOfBytes(const uint8_t* bytes, int64_t count)
{
    return RString(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(count));
}

// Element names are written as UTF-8 (a literal as its own bytes). Names that are valid UTF-8 are
// decoded so that names beyond ASCII survive a round trip; other bytes are taken one character
// per byte, which is how a literal's Latin-1 bytes were written.
RString ElementNameOfBytes(const uint8_t* bytes, int64_t count)
{
    bool ascii = true;
    for (int64_t i = 0; i < count && ascii; ++i)
        ascii = bytes[i] < 0x80;
    if (ascii)
        return TextOfBytes(bytes, count);
    // Lossless decoding carries every byte that is not well-formed UTF-8 as a raw-byte escape;
    // any escape means the name was not written as UTF-8.
    const RString decoded = DecodeUTF8Lossless(bytes, count);
    for (int32_t i = 0; i + 1 < decoded.GetLength(); ++i)
        if (IsRawByteEscape(decoded.CharAt(i), decoded.CharAt(i + 1)))
            return TextOfBytes(bytes, count);
    return decoded;
}

// The length of the zero-terminated name at `offset`, by the buffer's checked scan.
int64_t NameLength(const uint8_t* body, int64_t size, int64_t offset)
{
    RBuffer view;
    view.Attach(body, size);
    return view.GetStringLength(offset);
}

// A name cut at an embedded zero character would desynchronise nothing (the zero ends it on
// reading too), but write only up to it so the bytes after it do not become commands.
void PutName(RBufferedWriter& writer, const uint8_t* data, int64_t n)
{
    if (data != nullptr)
    {
        const void* zero = std::memchr(data, 0, static_cast<size_t>(n));
        if (zero != nullptr)
            n = static_cast<const uint8_t*>(zero) - data;
        writer.PutBytes(data, n);
    }
    writer.PutByte(0);
}

// The 8-bit bytes of a text, as ToBuffer8 makes them, written as a name. Every attribute name
// and text value passes here, so the bytes go straight into the writer, not through a buffer of
// their own.
void PutName8(RBufferedWriter& writer, const RShortString& text)
{
    const int32_t length = text.GetLength();
    if (text.Is8Bit())
    {
        PutName(writer, reinterpret_cast<const uint8_t*>(text.GetText8()), length);
        return;
    }
    const char16_t* units = text.GetText16();
    for (int32_t i = 0; i < length; ++i)
    {
        const char16_t c = units[i];
        const auto byte = static_cast<uint8_t>(c < 256 ? c : FoldAccent(c) & 0xFF);
        if (byte == 0)
            break;
        writer.PutByte(byte);
    }
    writer.PutByte(0);
}

}  // namespace

void SetRBXDisabled(bool disabled)
{
    rbxDisabled.store(disabled, std::memory_order_relaxed);
}

bool IsRBXDisabled()
{
    return rbxDisabled.load(std::memory_order_relaxed);
}

// ---- Values

void WriteRBXValue(const RVariant& value, RBufferedWriter& writer)
{
    switch (value.GetType())
    {
    case RVariant::kInt64:
    case RVariant::kInt32:
    case RVariant::kInt16:
    case RVariant::kInt8: {
        const int64_t v = value.GetInt64();
        if (v >= -128 && v <= 127)
        {
            writer.PutByte('1');
            writer.PutValue(static_cast<int8_t>(v));
        }
        else if (v >= -32768 && v <= 32767)
        {
            writer.PutByte('2');
            writer.PutValue(static_cast<int16_t>(v));
        }
        else if (v >= -2147483648LL && v <= 2147483647LL)
        {
            writer.PutByte('4');
            writer.PutValue(static_cast<int32_t>(v));
        }
        else
        {
            writer.PutByte('8');
            writer.PutValue(v);
        }
        return;
    }
    case RVariant::kFloat:
        writer.PutByte('f');
        writer.PutValue(value.GetFloat());
        return;
    case RVariant::kDouble:
        writer.PutByte('d');
        writer.PutValue(value.GetDouble());
        return;
    case RVariant::kText: {
        const RShortString& text = value.GetText();
        bool narrow = true;
        if (!text.Is8Bit())
            for (int32_t i = 0; i < text.GetLength() && narrow; ++i)
                narrow = text.CharAt(i) < 256;
        if (narrow)
        {
            writer.PutByte('s');
            PutName8(writer, text);
        }
        else
        {
            RBuffer bytes;
            text.ToUTF8(bytes, false);
            if (bytes.GetSize() > 2147483647)
                throw RException("Text is too long for the RBX form.");
            writer.PutByte('u');
            writer.PutValue(static_cast<int32_t>(bytes.GetSize()));
            if (bytes.GetSize() > 0)
                writer.PutBytes(bytes.GetData(), bytes.GetSize());
        }
        return;
    }
    case RVariant::kBinary: {
        const RBuffer* buffer = value.GetBuffer();
        const int64_t n = buffer != nullptr ? buffer->GetSize() : 0;
        const bool compressed = value.IsCompressed();
        if (n > 2147483647)
        {
            writer.PutByte(compressed ? 'Z' : 'B');
            writer.PutValue(n);
        }
        else
        {
            writer.PutByte(compressed ? 'z' : 'b');
            writer.PutValue(static_cast<int32_t>(n));
        }
        if (n > 0)
            writer.PutBytes(buffer->GetData(), n);
        return;
    }
    default:
        writer.PutByte('!');
        return;
    }
}

int64_t ReadRBXValue(RVariant& value, const uint8_t* body, int64_t size, int64_t offset)
{
    if (!InRange(offset, 1, size))
        ThrowRange();
    const uint8_t tag = body[offset++];
    switch (tag)
    {
    case '1':
        value.SetInt8(ReadNumber<int8_t>(body, size, offset));
        return offset + 1;
    case '2':
        value.SetInt16(ReadNumber<int16_t>(body, size, offset));
        return offset + 2;
    case '4':
        value.SetInt32(ReadNumber<int32_t>(body, size, offset));
        return offset + 4;
    case '8':
        value.SetInt64(ReadNumber<int64_t>(body, size, offset));
        return offset + 8;
    case 'f':
        value.SetFloat(ReadNumber<float>(body, size, offset));
        return offset + 4;
    case 'd':
        value.SetDouble(ReadNumber<double>(body, size, offset));
        return offset + 8;
    case 's': {
        if (!InRange(offset, 0, size))
            ThrowRange();
        const void* zero = std::memchr(body + offset, 0, static_cast<size_t>(size - offset));
        if (zero == nullptr)
            ThrowRange();
        const int64_t n = static_cast<const uint8_t*>(zero) - (body + offset);
        value.SetText(TextOfBytes(body + offset, n));
        return offset + n + 1;
    }
    case 'u': {
        const int64_t n = ReadNumber<int32_t>(body, size, offset);
        offset += 4;
        if (!InRange(offset, n, size))
            ThrowRange();
        // Lossless decoding gives back exactly the text that was written: a byte-order mark, a
        // zero character or a file name's raw bytes survive the round trip.
        value.SetText(DecodeUTF8Lossless(body + offset, n));
        return offset + n;
    }
    case 'b':
    case 'z':
    case 'B':
    case 'Z': {
        int64_t n;
        if (tag == 'b' || tag == 'z')
        {
            n = ReadNumber<int32_t>(body, size, offset);
            offset += 4;
        }
        else
        {
            n = ReadNumber<int64_t>(body, size, offset);
            offset += 8;
        }
        if (!InRange(offset, n, size))
            ThrowRange();
        value.SetStoredBytes(body + offset, n, tag == 'z' || tag == 'Z');
        return offset + n;
    }
    default:
        throw RException("Unknown variant type.");
    }
}

// ---- Writing

void RXmlElement::SaveRBX(RStream& stream, bool compress) const
{
    if (IsRBXDisabled())
    {
        SaveXML(stream, compress, false);
        return;
    }
    if (compress)
    {
        RZLIBStream deflater;
        deflater.Initialize(&stream, true, 100);
        deflater.CapMatchSearch();
        SaveRBX(deflater, false);
        deflater.FinishDeflate();
        deflater.Terminate();
        return;
    }
    RBufferedWriter writer(&stream, 1024);
    writer.PutBytes(kRBXMagic, sizeof(kRBXMagic));
    WriteRBX(writer, 0);
    writer.Detach();
}

void RXmlElement::WriteRBX(RBufferedWriter& writer, int32_t depth) const
{
    writer.PutByte(kCommandElement);
    if (name.Is8Bit())
    {
        PutName(writer, reinterpret_cast<const uint8_t*>(name.GetText8()), name.GetLength());
    }
    else if (name.GetLength() <= kShortNameUnits)
    {
        uint8_t utf8[3 * kShortNameUnits];
        const size_t n = EncodeUTF8(name.GetText16(), static_cast<size_t>(name.GetLength()), utf8);
        PutName(writer, utf8, static_cast<int64_t>(n));
    }
    else
    {
        RBuffer bytes;
        name.ToUTF8(bytes, false);
        PutName(writer, bytes.GetData(), bytes.GetSize());
    }

    for (const RAttributeNode* node = attributes.GetFirst(); node != nullptr; node = node->GetNext())
    {
        writer.PutByte(kCommandAttribute);
        PutName8(writer, node->GetName());
        WriteRBXValue(node->GetValue(), writer);
    }
    if (!value.IsEmpty())
    {
        writer.PutByte(kCommandValue);
        WriteRBXValue(value, writer);
    }
    for (const RXmlElement* child = firstChild; child != nullptr; child = child->next)
        child->WriteRBX(writer, depth + 1);
    writer.PutByte(depth <= 0 ? kCommandEnd : kCommandClose);
}

// ---- Reading

void RXmlElement::LoadRBX(RStream& stream, int64_t maxInflated)
{
    ReadCompressedThenPlain(stream, &RXmlElement::ReadRBX, maxInflated);
}

void RXmlElement::ReadRBX(RStream& stream)
{
    Clear();
    uint8_t magic[4];
    if (stream.Read(magic, 4) < 4 || std::memcmp(magic, kRBXMagic, 4) != 0)
        throw RException("Not an RBX file.");

    RMemoryStream body;
    constexpr int64_t kPiece = 65536;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
    for (;;)
    {
        const int64_t n = stream.Read(piece.get(), kPiece);
        if (n > 0)
            body.Write(piece.get(), n);
        if (n < kPiece)
            break;
    }
    ParseRBX(body.GetData(), body.GetSize(), 0);
}

void RXmlElement::ParseRBX(const uint8_t* body, int64_t size, int64_t offset)
{
    RXmlElement* current = nullptr;
    int32_t depth = 0;
    for (;;)
    {
        if (body == nullptr || offset < 0 || offset >= size)
            throw RException("RBX data ends before its end command.");
        const uint8_t command = body[offset++];
        if (command != kCommandElement && current == nullptr &&
            (command == kCommandAttribute || command == kCommandValue ||
             command == kCommandClose || command == kCommandEnd))
            throw RException("RBX data does not start with an element.");
        switch (command)
        {
        case kCommandElement: {
            const int64_t length = NameLength(body, size, offset);
            RString elementName = ElementNameOfBytes(body + offset, length);
            offset += length + 1;
            if (current == nullptr)
            {
                name = elementName;
                current = this;
            }
            else
            {
                if (depth >= kMaxRBXDepth)
                    throw RException("RBX elements are nested too deeply.");
                RXmlElement* child = new RXmlElement(elementName, current);
                current = child;
                ++depth;
            }
            break;
        }
        case kCommandAttribute: {
            const int64_t length = NameLength(body, size, offset);
            RString attributeName = TextOfBytes(body + offset, length);
            offset += length + 1;
            if (attributeName.FindChar(u' ') >= 0)
                attributeName.RemoveWhitespace();
            RAttributeNode* node = new RAttributeNode;
            try
            {
                node->GetKey().Set(attributeName);
                offset = ReadRBXValue(node->GetValue(), body, size, offset);
            }
            catch (...)
            {
                delete node;
                throw;
            }
            current->attributes.Append(node);
            break;
        }
        case kCommandValue:
            offset = ReadRBXValue(current->value, body, size, offset);
            break;
        case kCommandClose:
            if (current == this)
                throw RException("Incorrect RBX ending.");
            current = current->parent;
            --depth;
            break;
        case kCommandEnd:
            if (current == this)
                return;
            throw RException("Unexpected RBX end.");
        default:
            throw RException("Incorrect RBX command identifier.");
        }
    }
}
