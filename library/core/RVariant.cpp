/*
 * Holds one value whose kind is told by type: numbers lie as raw bytes in number, text in text,
 * and binary data in a record borrowed from RBufferPool, with number then serving as the
 * compressed flag. Setters of text and bytes build the new content first, then call Reset and
 * install it. Getters convert from the stored kind to the requested one without changing the
 * variant. Binary values become Base64 text in GetString, and WriteBufferToStream turns either
 * form back into bytes. The stream helpers at the end do bounded copying and write texts with a
 * length in front.
 */
#include "core/RVariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/RBase64.h"
#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RStringCompare.h"
#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"

namespace {

// Also the measure by which CopyStream recognizes the end of a source.
constexpr int64_t kCopyPiece = 65536;
// The largest count that still fits a signed 16-bit field.
constexpr int32_t kLengthPrefixLimit = 32767;

// Rounds to the nearest integer, ties to even, whatever the thread's rounding mode; saturates at
// [low, high]; not-a-number gives 0.
int64_t RoundHalfEven(double value, int64_t low, int64_t high)
{
    if (std::isnan(value))
        return 0;
    // Both ends are tested before the conversion, because casting an unrepresentable double to an
    // integer is undefined. The 64-bit maximum becomes 2^63 as a double, so >= catches that value
    // too.
    if (value <= static_cast<double>(low))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    double whole = std::floor(value);
    const double fraction = value - whole;
    // After floor the fraction is never negative, which makes one rule enough for both signs: 2.5
    // stays 2, 3.5 becomes 4, and -2.5 has floor -3, which is odd, and becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return std::clamp(static_cast<int64_t>(whole), low, high);
}

// An optional '-' and then decimal digits, accumulated with wrap-around; the sign is applied
// last. No white space is skipped and '+' is not accepted.
uint64_t ParseTextInteger(RTextRef text)
{
    int32_t i = 0;
    bool negative = false;
    if (text.length > 0 && text[0] == u'-')
    {
        negative = true;
        i = 1;
    }
    uint64_t value = 0;
    // Parsing ends at the first other character, so "12.9" gives 12 and a text without leading
    // digits gives 0.
    for (; i < text.length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i] - u'0');
    return negative ? 0 - value : value;
}

// Differences up to 1e-10 count as equal. A not-a-number difference fails both tests and gives 0
// as well, which is also what two equal infinities produce.
int32_t CompareReals(double difference)
{
    if (difference < -1e-10)
        return -1;
    if (difference > 1e-10)
        return 1;
    return 0;
}

}  // namespace

// ---- Life cycle

RVariant::RVariant(const RVariant& other)
{
    Assign(other);
}

RVariant::RVariant(RVariant&& other) noexcept
    : type(other.type), number(other.number), text(std::move(other.text)), buffer(other.buffer)
{
    // The record now belongs to this variant. The source becomes a text variant without a record,
    // so its destructor does not release the same one again.
    other.type = kText;
    other.number = 0;
    other.buffer = nullptr;
}

RVariant& RVariant::operator=(RVariant&& other) noexcept
{
    if (this != &other)
    {
        // The old record must go back to the pool before its pointer is overwritten. The self-test
        // above matters here: moving onto itself would release the very record about to be taken
        // over.
        ReleaseBuffer();
        type = other.type;
        number = other.number;
        text = std::move(other.text);
        buffer = other.buffer;
        other.type = kText;
        other.number = 0;
        other.buffer = nullptr;
    }
    return *this;
}

RVariant::~RVariant()
{
    ReleaseBuffer();
}

// Records come from the pool and are returned to it, not deleted. Clearing the pointer makes a
// second call harmless.
void RVariant::ReleaseBuffer()
{
    if (buffer != nullptr)
    {
        RBufferPool::Instance().Release(buffer);
        buffer = nullptr;
    }
}

// Leaves an empty text, the state on which the setters build. They rely on number being 0 and on
// no record being held.
void RVariant::Reset()
{
    ReleaseBuffer();
    type = kText;
    number = 0;
    text.Clear();
}

void RVariant::Assign(const RVariant& other)
{
    if (this == &other)
        return;
    RBuffer* copy = nullptr;
    if (other.buffer != nullptr)
    {
        // Each variant owns a record of its own; copying the pointer alone would make two
        // destructors release the same one.
        copy = RBufferPool::Instance().Acquire();
        copy->CopyConstruct(*other.buffer);
    }
    Reset();
    type = other.type;
    number = other.number;
    if (other.type == kText)
        text = other.text;
    buffer = copy;
}

// ---- Setting

void RVariant::SetNumber(int32_t newType, const void* value, size_t size)
{
    Reset();
    type = newType;
    // Reset has zeroed number, so a narrow value leaves the remaining bytes 0. In little-endian
    // order the value fills the low bytes, which the casts in GetInt64 read back.
    std::memcpy(&number, value, size);
}

void RVariant::SetInt64(int64_t value)
{
    SetNumber(kInt64, &value, sizeof value);
}

void RVariant::SetInt32(int32_t value)
{
    SetNumber(kInt32, &value, sizeof value);
}

void RVariant::SetInt16(int16_t value)
{
    SetNumber(kInt16, &value, sizeof value);
}

void RVariant::SetInt8(int8_t value)
{
    SetNumber(kInt8, &value, sizeof value);
}

void RVariant::SetFloat(float value)
{
    SetNumber(kFloat, &value, sizeof value);
}

void RVariant::SetDouble(double value)
{
    SetNumber(kDouble, &value, sizeof value);
}

void RVariant::SetString(const RString& value)
{
    // Copied before Reset clears the current text, so the argument may refer to this variant's own
    // content. Reset already sets the text type.
    RShortString copy(value);
    Reset();
    text = std::move(copy);
}

void RVariant::SetText(RTextRef value)
{
    RShortString copy(value);
    Reset();
    text = std::move(copy);
}

void RVariant::SetBuffer(const void* data, int64_t length, bool compress)
{
    // No bytes means an empty text variant, not an empty binary one; SetStoredBytes keeps the
    // binary type in that case.
    if (length < 1)
    {
        Reset();
        return;
    }
    // The bytes are prepared before the old value goes, so `data` may point into it.
    RMemoryStream collected;
    if (compress)
    {
        RZLIBStream deflater;
        deflater.Initialize(&collected, true, 100);
        deflater.Write(data, length);
        // The compressor holds back data until it is finished, so this must come before the
        // collected bytes are detached, or the end of the zlib data would be missing.
        deflater.FinishDeflate();
        deflater.Terminate();
    }
    else
    {
        collected.Write(data, length);
    }
    RBuffer block;
    collected.Detach(block);  // shrunk to exactly the data
    // Taken from the pool only after the bytes are ready, so a failure while compressing leaves no
    // record to give back and the old value intact.
    RBuffer* record = RBufferPool::Instance().Acquire();
    *record = std::move(block);
    Reset();
    type = kBinary;
    number = compress ? 1 : 0;
    buffer = record;
}

// Takes bytes that are already in their stored form: the flag is recorded as given and nothing is
// compressed here. The copy is complete before Reset, so the source may lie in the current record.
void RVariant::SetStoredBytes(const void* data, int64_t length, bool compressed)
{
    RBuffer* record = RBufferPool::Instance().Acquire();
    if (length > 0)
    {
        try
        {
            record->Resize(length);
        }
        catch (...)
        {
            // Until the last assignment the variant does not own the record, so a failed Resize
            // has to return it here.
            RBufferPool::Instance().Release(record);
            throw;
        }
        std::memcpy(record->GetData(), data, static_cast<size_t>(length));
    }
    Reset();
    type = kBinary;
    number = compressed ? 1 : 0;
    buffer = record;
}

void RVariant::AppendText(const RString& value)
{
    // A number or binary value is replaced, not converted: appending "a" to the number 5 gives
    // "a".
    if (type != kText)
    {
        SetString(value);
        return;
    }
    // An empty piece leaves the text as it is, still shared or literal.
    if (value.IsEmpty())
        return;
    text.Append(RTextRef(value));
}

// ---- Reading

bool RVariant::IsEmpty() const
{
    if (type == kText)
        return text.IsEmpty();
    if (type == kBinary)
        return buffer == nullptr || buffer->GetSize() == 0;
    // A number is a value even when it is 0.
    return false;
}

int64_t RVariant::RoundedReal() const
{
    const double value = GetDouble();
    return RoundHalfEven(value, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max());
}

bool RVariant::GetBool() const
{
    switch (type)
    {
    case kInt64:
    case kInt32:
    case kInt16:
    case kInt8:
        return GetInt64() != 0;
    case kFloat:
    case kDouble:
        // The same tolerance as in CompareReals: a real that compares equal to zero is false,
        // apart from the exact limit.
        return std::fabs(GetDouble()) >= 1e-10;
    case kText:
        // Only the leading integer counts, so the text "0.5" is false although the real 0.5 is
        // true.
        return ParseTextInteger(RTextRef(text)) != 0;
    default:
        return false;
    }
}

int64_t RVariant::GetInt64() const
{
    switch (type)
    {
    case kInt64:
        return static_cast<int64_t>(number);
    case kInt32:
        // The cast to the stored width and then to the signed type restores the sign: an 8-bit -1
        // lies in number as 255 and comes back as -1.
        return static_cast<int32_t>(static_cast<uint32_t>(number));
    case kInt16:
        return static_cast<int16_t>(static_cast<uint16_t>(number));
    case kInt8:
        return static_cast<int8_t>(static_cast<uint8_t>(number));
    case kFloat:
    case kDouble:
        return RoundedReal();
    case kText:
        return static_cast<int64_t>(ParseTextInteger(RTextRef(text)));
    default:
        return 0;
    }
}

int32_t RVariant::GetInt32() const
{
    // Reals saturate at the 32-bit range, whereas integers lose their upper bits: 3000000000 gives
    // 2147483647 as a double but -1294967296 as a 64-bit integer.
    if (type == kFloat || type == kDouble)
        return static_cast<int32_t>(RoundHalfEven(GetDouble(), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(GetInt64());  // low 32 bits
}

int16_t RVariant::GetInt16() const
{
    // Reals saturate at 32 bits only, so 40000.0 wraps to -25536.
    return static_cast<int16_t>(GetInt32());  // low 16 bits
}

double RVariant::GetDouble() const
{
    switch (type)
    {
    case kInt64:
    case kInt32:
    case kInt16:
    case kInt8:
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        return static_cast<double>(GetInt64());
    case kFloat:
    {
        float value;
        std::memcpy(&value, &number, sizeof value);
        return value;
    }
    case kDouble:
    {
        double value;
        std::memcpy(&value, &number, sizeof value);
        return value;
    }
    case kText:
        return text.ToDouble();
    default:
        return 0.0;
    }
}

float RVariant::GetFloat() const
{
    if (type == kFloat)
    {
        float value;
        std::memcpy(&value, &number, sizeof value);
        return value;
    }
    return static_cast<float>(GetDouble());
}

RString RVariant::GetString() const
{
    switch (type)
    {
    case kInt64:
    case kInt32:
    case kInt16:
    case kInt8:
        return RString::FromInteger(GetInt64(), 10, 0, u' ');
    case kFloat:
    {
        const double value = GetFloat();
        // Magnitudes below 1e-6 are written as zero; 6e-7 would otherwise round up to 1 in the
        // sixth decimal.
        return RString::FromDouble(std::fabs(value) < 1e-6 ? 0.0 : value, 6);
    }
    case kDouble:
        return RString::FromDouble(GetDouble(), 12);
    case kText:
        return RString(text);
    case kBinary:
    {
        // The stored bytes are encoded as they are, so compressed data stays compressed and the
        // text does not tell. This is the loss that tryInflate makes up for in
        // WriteBufferToStream.
        RString out;
        RMemoryStream view;
        if (buffer != nullptr && buffer->GetSize() > 0)
            view.AttachBuffer(*buffer);
        EncodeStreamBase64(view, out, true, true);
        return out;
    }
    default:
        return RString();
    }
}

// Returns the number of bytes written, at most maxCount. For compressed data the limit applies to
// the inflated bytes. tryInflate and textForm matter for text values only, since a binary value
// carries its own flag.
int64_t RVariant::WriteBufferToStream(RStream& stream, bool tryInflate, bool textForm,
                                      int64_t maxCount) const
{
    if (type >= kInt64 && type <= kDouble)
        throw RException("Not a buffer variant.", kExceptionGeneral);
    if (maxCount < 1)
        return 0;

    if (type == kBinary)
    {
        if (buffer == nullptr || buffer->GetSize() == 0)
            return 0;
        if (!IsCompressed())
        {
            const int64_t n = std::min(buffer->GetSize(), maxCount);
            stream.Write(buffer->GetData(), n);
            return n;
        }
        RMemoryStream view;
        view.AttachBuffer(*buffer);
        RZLIBStream inflater;
        inflater.Initialize(&view, false, 100);
        return CopyStream(inflater, stream, maxCount);
    }

    if (type != kText)
        return 0;

    RMemoryStream decoded;
    DecodeBase64ToStream(decoded, RTextRef(text), textForm);
    // Decoding leaves the position behind the last byte written; reading has to start at the
    // front.
    decoded.Seek(0, RStream::kSeekFromStart);
    if (tryInflate && decoded.GetSize() > 0)
    {
        // Values written as text lose the compressed flag: try the bytes as zlib data first and
        // fall back to the bytes as decoded. Only the inflating is tried; an error of the
        // target stream passes on.
        RMemoryStream inflated;
        bool inflatedWhole = false;
        try
        {
            RZLIBStream inflater;
            inflater.Initialize(&decoded, false, 100);
            // Inflated into memory, not into the target, so a failure halfway leaves nothing
            // partial in the target before the fallback writes.
            CopyStream(inflater, inflated, maxCount);
            inflatedWhole = true;
        }
        catch (const RException&)
        {
        }
        if (inflatedWhole)
        {
            const int64_t n = inflated.GetSize();
            if (n > 0)
                stream.Write(inflated.GetData(), n);
            return n;
        }
        // The failed attempt may have consumed part of the bytes, so the fallback starts again
        // from the front.
        decoded.Seek(0, RStream::kSeekFromStart);
    }
    return CopyStream(decoded, stream, maxCount);
}

int32_t RVariant::Compare(const RVariant& other) const
{
    if (type == other.type)
    {
        switch (type)
        {
        case kInt64:
        case kInt32:
        case kInt16:
        case kInt8:
        {
            const int64_t a = GetInt64();
            const int64_t b = other.GetInt64();
            // Compared directly because the difference of two 64-bit values can overflow.
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case kFloat:
        {
            const float difference = GetFloat() - other.GetFloat();
            return CompareReals(difference);
        }
        case kDouble:
            return CompareReals(GetDouble() - other.GetDouble());
        case kText:
            return CompareUnaccented(RTextRef(text), RTextRef(other.text));
        case kBinary:
        {
            // The shorter value sorts first, whatever its bytes; equal lengths are decided byte by
            // byte. The bytes are compared as stored, without inflating.
            const int64_t sizeA = buffer != nullptr ? buffer->GetSize() : 0;
            const int64_t sizeB = other.buffer != nullptr ? other.buffer->GetSize() : 0;
            if (sizeA != sizeB)
                return sizeA < sizeB ? -1 : 1;
            if (sizeA == 0)
                return 0;
            // memcmp may return any positive or negative number, so only the sign of the result
            // has meaning.
            return std::memcmp(buffer->GetData(), other.buffer->GetData(),
                               static_cast<size_t>(sizeA));
        }
        default:
            return 0;
        }
    }
    // The range tests need the numeric kinds to stay consecutive from kInt64 to kDouble.
    const bool numeric = type >= kInt64 && type <= kDouble;
    const bool otherNumeric = other.type >= kInt64 && other.type <= kDouble;
    // As soon as one side is not a number both are compared as texts, so the number 10 sorts
    // against the text "9" by characters.
    if (!numeric || !otherNumeric)
        return CompareUnaccented(RTextRef(GetString()), RTextRef(other.GetString()));
    return CompareReals(GetDouble() - other.GetDouble());
}

// ---- Stream helpers

int64_t CopyStream(RStream& source, RStream& target, int64_t count)
{
    if (count < 1)
        return 0;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kCopyPiece]);
    int64_t total = 0;
    int64_t remaining = count;
    while (remaining > 0)
    {
        // The last request is cut to what is left: a count of 100000 reads 65536 and then 34464
        // bytes.
        const int64_t read = source.Read(piece.get(), std::min(remaining, kCopyPiece));
        if (read > 0)
        {
            target.Write(piece.get(), read);
            total += read;
            remaining -= read;
        }
        // A short read is taken as the end of the source, and zero or negative results end the
        // loop here too.
        if (read < kCopyPiece)
            break;
    }
    return total;
}

void WriteLengthPrefixedText(const RString& text, RStream& stream)
{
    // Declared outside the branch because bytes may point into it until the final write.
    RBuffer utf8;
    const void* bytes;
    int64_t count;
    if (text.Is8Bit())
    {
        bytes = text.GetText8();
        count = text.GetLength();
    }
    else
    {
        text.ToUTF8(utf8, false);
        bytes = utf8.GetData();
        count = utf8.GetSize();
    }
    // A longer text would need a count the 16-bit field cannot hold; writing it anyway would
    // make the reader take the wrong number of bytes and lose its place in the stream.
    if (count > kLengthPrefixLimit)
        throw RException("Text too long for a length-prefixed field.", kExceptionGeneral);
    // The count is in bytes, not characters, low byte first: 300 is written as 44, 1. An empty
    // text is the prefix 0, 0 alone.
    const uint8_t prefix[2] = {static_cast<uint8_t>(count & 0xFF),
                               static_cast<uint8_t>(count >> 8 & 0xFF)};
    stream.Write(prefix, 2);
    if (count > 0)
        stream.Write(bytes, count);
}
