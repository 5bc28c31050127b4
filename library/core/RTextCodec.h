#pragma once

// Text codecs: conversions between the framework's UTF-16 text and bytes in a named encoding.
//
// One codec object exists per encoding, for the life of the library: "ascii" (bytes are Latin-1
// characters), "utf8", "utf16" (little-endian) and 28 single-byte code pages ("KOI8-R",
// "ISO-8859-2", "windows-1252", "IBM850", "Apple Roman", ...). GetTextCodec finds one by name.
// A codec decodes and encodes whole byte blocks, reads and writes a byte-order header, and reads
// and writes text line by line through an RTextReader / RBufferedWriter that the caller owns.
// The XML reader and writer use them for a document's declared encoding, the HTTP stream for its
// header lines.
//
// Codecs keep no per-call state and may be used from any thread. A code page builds its reverse
// (character to byte) map on its first encoding use, and GetTextCodec its name map on its first
// look-up of a code-page name; both are built once, safely under concurrent first use.

#include <cstdint>

#include "core/RBuffer.h"
#include "core/RString.h"

class RBufferedWriter;
class RStream;

// The reading side of a stream for the codecs' ReadLine: a buffer of bytes read ahead. The owner
// chooses the size: 1024 bytes for documents, 1 byte where nothing may be read beyond the
// current line. The reader does not own the stream.
struct RTextReader
{
    // Owns a buffer of `capacity` bytes (at least 1).
    RTextReader(RStream* stream, int64_t capacity);
    // Borrows `buffer`, which must outlive the reader.
    RTextReader(RStream* stream, uint8_t* buffer, int64_t capacity);
    RTextReader(const RTextReader&) = delete;
    RTextReader& operator=(const RTextReader&) = delete;

    // Makes a byte available: when every byte read so far has been used, reads up to the
    // capacity from the stream. Raises "No more data in source stream." (code 256) when the
    // stream delivers nothing.
    void Refill();
    // The next byte (Refill first).
    uint8_t NextByte()
    {
        Refill();
        return buffer.GetData()[position++];
    }

    RStream* stream;
    RBuffer buffer;        // data, capacity (the buffer's size), borrowed flag
    int32_t filled = 0;    // valid bytes in the buffer
    int32_t position = 0;  // next byte to use
};

class RTextCodec
{
public:
    RTextCodec() = default;
    // Codecs live as long as the library; nothing deletes one through this interface.
    virtual ~RTextCodec() = default;
    RTextCodec(const RTextCodec&) = delete;
    RTextCodec& operator=(const RTextCodec&) = delete;

    // The codec's name ("utf8", "KOI8-R", ...), a literal string: nothing is copied.
    virtual RString GetName() const = 0;
    // The text of a whole byte block.
    virtual RString Decode(const uint8_t* bytes, int64_t size) const = 0;
    RString Decode(const RBuffer& bytes) const { return Decode(bytes.GetData(), bytes.GetSize()); }
    // The bytes of a whole text, an owned buffer exactly as long as its contents; with
    // `terminate`, a zero character in the encoding's width follows.
    virtual RBuffer Encode(const RString& text, bool terminate) const = 0;
    // Reads and checks the encoding's byte-order header at the start of a stream (only UTF-16
    // has one).
    virtual void ReadHeader(RStream& stream) const = 0;
    virtual void WriteHeader(RStream& stream) const = 0;
    // Reads one line: CR is dropped, LF or a zero character ends it. Returns true for a line,
    // also an empty one. When the stream ends (or fails) the characters read so far form the
    // line: true when there are any, else false.
    virtual bool ReadLine(RTextReader& reader, RString& line) const = 0;
    // Writes the text's bytes (no terminator) into the writer.
    virtual void WriteText(RBufferedWriter& writer, const RString& text) const = 0;
    // WriteText of the text followed by one LF (never CR LF).
    virtual void WriteLine(RBufferedWriter& writer, const RString& text) const;
};

// The codec of an encoding name, never null. An empty name gives "ascii"; "utf8", "utf-8",
// "utf16" and "utf-16" (any case) give the Unicode codecs; other names are looked up among the
// code pages' names ignoring case. Raises "No codec found for encoding {0}." (code 0).
RTextCodec* GetTextCodec(RTextRef name);

RTextCodec& GetASCIICodec();
RTextCodec& GetUTF8Codec();
RTextCodec& GetUTF16Codec();

// Raises "No more data in source stream." (code 256).
[[noreturn]] void ThrowNoMoreData();

// The UTF-8 codec's decoding of a byte block, for callers that hold bare bytes: a leading or
// embedded byte-order mark is dropped, a zero byte ends the text, a broken sequence becomes
// U+0001 and stray bytes are skipped. Never raises. Text from files and the network.
RString DecodeUTF8Text(const uint8_t* bytes, int64_t size);

// Decodes bytes from the system (file names, environment, program arguments) so that
// RString::ToUTF8 gives back exactly the same bytes: well-formed UTF-8 becomes its characters,
// and every byte of a malformed, overlong or surrogate sequence is carried as its raw-byte
// escape (see kRawByteEscapeHigh in RString.h). Zero bytes are kept as characters.
RString DecodeUTF8Lossless(const uint8_t* bytes, int64_t size);
