#pragma once

// RVariant: the tagged value held by every attribute and element of a settings tree, every
// header of the HTTP stream, and every value of the binary tree form.
//
// A variant is one of: int64, int32, int16, int8 (also truth values), float, double, text or a
// byte block (binary, optionally zlib-compressed). A new or reset variant is an empty text.
// Conversions between the kinds never raise: a stored text such as "1", "1.5" or "$YWJj" reads
// back as a number, a truth value or bytes by the rules of the Get functions. Byte blocks live in
// RBuffer records from RBufferPool; a variant always owns its record and the record's block.
//
// A variant is not synchronised: its owner serialises access. Records come from a pool that
// locks itself, so variants may be created and destroyed on any thread.

#include <cstdint>

#include "core/RString.h"

class RBuffer;
class RStream;

class RVariant
{
public:
    // The stored kind. Values outside 0..7 are read as "any other type": false, 0, empty text.
    enum Type : int32_t
    {
        kInt64 = 0,
        kInt32 = 1,
        kInt16 = 2,
        kInt8 = 3,
        kFloat = 4,
        kDouble = 5,
        kText = 6,
        kBinary = 7
    };

    RVariant() = default;
    // A binary value is deep-copied into a fresh pooled record.
    RVariant(const RVariant& other);
    // Takes other's value and record; other becomes an empty text.
    RVariant(RVariant&& other) noexcept;
    RVariant& operator=(const RVariant& other)
    {
        Assign(other);
        return *this;
    }
    RVariant& operator=(RVariant&& other) noexcept;
    ~RVariant();

    // Reset, then a copy of other (a binary value deep-copied).
    void Assign(const RVariant& other);
    // Becomes an empty text; a byte block goes back to the pool.
    void Reset();

    // ---- Setting a value (each drops the former value)

    void SetInt64(int64_t value);
    void SetInt32(int32_t value);
    void SetInt16(int16_t value);
    void SetInt8(int8_t value);
    // An int8 holding 1 or 0.
    void SetBool(bool value) { SetInt8(value ? 1 : 0); }
    void SetFloat(float value);
    void SetDouble(double value);
    // A text by the string copy rule (a literal stays a literal, a long block is shared).
    void SetString(const RString& text);
    // A copy of any text.
    void SetText(RTextRef text);
    // A byte block holding a copy of the bytes, deflated with zlib (level 9) when `compress`.
    // A length below 1 leaves an empty text. Raises the zlib stream's errors.
    void SetBuffer(const void* data, int64_t length, bool compress);
    // A byte block holding a copy of bytes that are stored as they are; `compressed` says that
    // they already are zlib data (the binary tree form reads blocks back this way). A length of
    // 0 gives an empty byte block.
    void SetStoredBytes(const void* data, int64_t length, bool compressed);
    // Makes the variant a text that ends with `text`: a variant that is not a text becomes a copy
    // of `text`; an empty `text` changes nothing; otherwise `text` is appended in place.
    void AppendText(const RString& text);

    // ---- Reading

    int32_t GetType() const { return type; }
    bool IsText() const { return type == kText; }
    bool IsBinary() const { return type == kBinary; }
    // True for an empty text and for a byte block of 0 bytes; false for every number.
    bool IsEmpty() const;
    // The stored text (empty unless the type is text).
    const RShortString& GetText() const { return text; }
    // The byte block (null unless the type is binary).
    const RBuffer* GetBuffer() const { return buffer; }
    // A binary value whose bytes are zlib data.
    bool IsCompressed() const { return type == kBinary && (number & 0xFF) != 0; }

    // Numbers: value != 0 (floats: |value| >= 1e-10); text: its integer != 0; others false.
    bool GetBool() const;
    // Integers are cut to the width (low bits). Reals are rounded to the nearest integer (ties
    // to even, whatever the rounding mode), saturated at the 32-bit range for GetInt32 and
    // GetInt16 (which takes the low 16 bits) and at the 64-bit range for GetInt64; not-a-number
    // gives 0. Text: an optional '-' then decimal digits, no white space
    // and no '+', wrapping in the width. Binary and other types give 0.
    int16_t GetInt16() const;
    int32_t GetInt32() const;
    int64_t GetInt64() const;
    // Numbers converted; text through RString::ToDouble (',' reads as '.'); others 0.
    float GetFloat() const;
    double GetDouble() const;
    // Integers in decimal; float with exactly six decimals ("0.000000" below 1e-6); double in
    // general notation with up to twelve significant digits ("0.1", "1e+20"); text as it is;
    // binary as "$" and Base64 of the stored bytes (compressed bytes stay compressed).
    RString GetString() const;

    // Writes the value's bytes to `stream`, at most `maxCount`, and returns how many were
    // written. A binary value writes its bytes (a compressed one inflated). A text is decoded
    // (DecodeBase64ToStream with `textForm`) and, with `tryInflate`, inflated when it holds zlib
    // data, else written as decoded. Numbers raise "Not a buffer variant." (code 0).
    int64_t WriteBufferToStream(RStream& stream, bool tryInflate, bool textForm,
                                int64_t maxCount) const;

    // Negative, 0 or positive. Same types: integers by value, reals with a tolerance of 1e-10,
    // texts by CompareUnaccented (accents ignored, case significant), byte blocks by length and
    // then bytes. Different types: as texts (GetString) when either is text, binary or another
    // type, else as doubles with the tolerance.
    int32_t Compare(const RVariant& other) const;

private:
    void SetNumber(int32_t newType, const void* value, size_t size);
    void ReleaseBuffer();
    // The real rounded half to even, saturated at the int64 range.
    int64_t RoundedReal() const;

    int32_t type = kText;
    // Types 0..5 in the low bytes; for binary the low byte is the compressed flag.
    uint64_t number = 0;
    RShortString text;
    RBuffer* buffer = nullptr;  // owned pooled record; type binary only
};

// Copies up to `count` bytes from `source` to `target` in pieces of 65536 bytes; stops when a
// read delivers less than a full piece. Returns the number of bytes read (and written).
int64_t CopyStream(RStream& source, RStream& target, int64_t count);

// Writes the text's UTF-8 byte count as a 16-bit little-endian number, then the bytes (a literal
// as its raw bytes and character count). Raises "Text too long for a length-prefixed field."
// (code 0), writing nothing, when the bytes number more than 32767.
void WriteLengthPrefixedText(const RString& text, RStream& stream);
