#pragma once

// RStream: the byte-stream interface that every reader and writer of the framework works on
// (files, settings trees, compressed and hashed data, archives, images, audio, network data).
//
// A stream class overrides the operations it supports and inherits the defaults below for the
// others. Most defaults raise an RException "Service \"...\" is not implemented." (code 1) that
// names the missing operation, so a caller learns at once which operation a stream lacks.
// WriteZeros, ReadLine, WriteString, WriteLine and Seek have working defaults built on Write,
// Read, GetPosition and GetSize.
//
// Streams take no locks: one thread at a time uses a stream object. The defaults allocate
// nothing except WriteString/WriteLine, which convert text to UTF-8.

#include <cstdint>

class RString;

class RStream
{
public:
    RStream() = default;
    RStream(const RStream&) = delete;
    RStream& operator=(const RStream&) = delete;
    virtual ~RStream();

    // The stream this one reads from or writes to (filters and windows). Not owned.
    virtual RStream* GetSubStream();

    // Writes `count` bytes at the position and advances it.
    virtual void Write(const void* data, int64_t count);

    // Writes `count` zero bytes through Write, at most 1024 bytes per call. A count of 0 or less
    // writes nothing.
    virtual void WriteZeros(int64_t count);

    // Reads up to `count` bytes at the position and advances it. Returns the number of bytes
    // read: fewer than asked at the end of the data, 0 when nothing is left.
    virtual int64_t Read(void* data, int64_t count);

    // Reads one line as 8-bit text followed by a terminating zero byte into `buffer`, which has
    // room for `capacity` bytes. A CR byte is dropped; LF or a zero byte ends the line.
    // Returns kReadLineDone when a line was read, kReadLineFull when the buffer filled before
    // the line ended (the next call reads the rest) and kReadLineNoData when the stream had no
    // more data. At most capacity - 1 characters are stored.
    virtual int32_t ReadLine(char* buffer, int64_t capacity);

    // Writes the text without a terminator: 16-bit text as UTF-8 (RString::ToUTF8), an 8-bit
    // literal as its bytes.
    virtual void WriteString(const RString& text);

    // WriteString, then the two bytes 0D 0A.
    virtual void WriteLine(const RString& text);

    // Moves the position; origin kSeekFromStart, kSeekFromCurrent or kSeekFromEnd. Returns the
    // new position. The default moves forward only, by reading and discarding; it returns -1 for
    // kSeekFromCurrent, where it never asks for the position.
    virtual int64_t Seek(int64_t offset, int32_t origin);

    virtual int64_t GetPosition();

    // Hands buffered data on.
    virtual void Flush();

    // True when nothing is left to read.
    virtual bool IsEnd();

    // Ends the stream at the position.
    virtual void Truncate();

    virtual int64_t GetSize();

    // Whether the stream has something to work on. The default is true.
    virtual bool IsOpen();

    static constexpr int32_t kSeekFromStart = 0;
    static constexpr int32_t kSeekFromCurrent = 1;
    static constexpr int32_t kSeekFromEnd = 2;

    static constexpr int32_t kReadLineDone = 0;
    static constexpr int32_t kReadLineFull = 1;
    static constexpr int32_t kReadLineNoData = 2;
};

// Raises "Service \"<service>\" is not implemented." (code 1). `service` is an 8-bit text
// such as "read from stream".
[[noreturn]] void ThrowServiceNotImplemented(const char* service);

// Raises "Could not read the required data from stream." (code 256). Readers of fixed-size
// records call it when Read delivers fewer bytes than the record needs.
[[noreturn]] void ThrowReadError();

// The bytes from the stream's position to its end, or -1 when the stream cannot tell (a filter
// stream). Loaders of outside input check the sizes a header claims against it before they
// allocate for them.
int64_t GetRemainingSize(RStream& stream);

// Reads one whole line of any length (pieces of 255 bytes through ReadLine), each byte becoming
// the character of the same code. Returns false only when the stream had no more data and
// nothing was read.
bool ReadStreamLine(RStream& stream, RString& out);

// ReadStreamLine; raises "Could not load a line from stream." (code 256) when it returns false.
RString ReadLineOrThrow(RStream& stream);

// Reads up to `count` lines; each is appended after a line feed, so the text begins with one.
// The first line that cannot be read ends the loop without an error.
void ReadStreamLines(RStream& stream, RString& out, int32_t count);

// Reads the rest of the stream (all of it when `fromStart`) as 8-bit text: a zero byte becomes a
// line feed, and the control characters other than tab and line feed are removed.
RString& ReadStreamText(RStream& stream, RString& out, bool fromStart);

// Appends two upper-case hexadecimal digits per byte of the rest of the stream (all of it when
// `fromStart`), high nibble first.
RString& EncodeStreamHex(RStream& stream, RString& out, bool fromStart);
