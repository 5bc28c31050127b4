#pragma once

// RFileStream: the stream over a file on disk, and RConsoleStream over the process's standard
// input and output.
//
// Open flags: 1 read an existing file, 2 read and write an existing file in place, 6 (2 with 4,
// create) write a new file that replaces the old one. Every file the framework saves whole is
// opened with 6, and such a save is atomic: the bytes go to a temporary file beside the target,
// and only Close renames it over the target (after flushing and syncing it). Until then the old
// file stays as it was, and a save that fails (a write error, an exception that unwinds through
// the stream's owner, a failed commit) leaves it whole. Call Close explicitly to learn whether
// the save succeeded: the destructor commits too, but cannot report. A write-protected file (no
// write bit for its owner, as chmod 444 leaves it; for root too) is never replaced: the open
// raises the create message. A save through a symbolic link replaces the link's target; a save
// given a link root (presets, preset libraries, settings files: the folder the save belongs in)
// refuses a link, of the file or of a folder on its way, that leads out of that folder.
//
// Errors are RException: "File stream is not initialized." (code 258) for any operation on a
// closed stream, the open messages (code 257), and the read, write and seek messages (code 256)
// with the file name and the system's error text. A stream is used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/RString.h"
#include "io/RStream.h"

namespace RPlatform {
class RFileReplacement;
}

// The system's text for the calling thread's last file error (as GetLastErrorText, without the
// fallback text: empty when the system has none).
RString GetCRTErrorText();

class RFileStream : public RStream {
public:
    static constexpr uint8_t kOpenRead = 1;
    static constexpr uint8_t kOpenReadWrite = 2;
    static constexpr uint8_t kOpenCreate = 4;
    static constexpr uint8_t kOpenWriteNew = kOpenReadWrite | kOpenCreate;  // 6

    // A closed stream with no name.
    RFileStream();
    // Opens name with flags; the open's exception leaves the constructor.
    RFileStream(const RString& name, uint8_t flags, const RString& linkRoot = RString());
    // Closes (committing a save); never raises.
    ~RFileStream() override;

    // Closes what is open, then opens the file and returns its size. An empty name reopens the
    // stored one. A failed open leaves the stream closed with the new name stored. With flag 4
    // and a linkRoot, what the save replaces must lie inside that folder with every link
    // resolved; otherwise "File \"{0}\" was not saved: it leads through a symbolic link to
    // \"{1}\", outside \"{2}\"." (code 257) is raised and nothing is written.
    int64_t Open(const RString& name, uint8_t flags, const RString& linkRoot = RString());
    // Closes the handles. For a stream opened with flag 4 this is where the new file replaces
    // the old one; when that fails (or a write failed before) the old file is kept, the new
    // bytes are dropped and "Error writing to file \"{0}\", error \"{1}\"." (code 256) is
    // raised. The name stays.
    void Close();
    // Raises "File stream is not initialized." (code 258) when the stream is closed.
    void CheckOpen() const;
    // Removes what saves of path left behind when their process died (the temporary files of
    // the atomic save whose writer is gone; a living writer's stay). Every save does this for
    // its own target; an owner of a shared file calls it at first use as well. Never raises.
    static void RemoveStaleSaveFiles(const RString& path);

    const RString& GetFileName() const { return fileName; }
    int64_t GetSizeAtOpen() const { return sizeAtOpen; }

    void Write(const void* data, int64_t count) override;
    int64_t Read(void* data, int64_t count) override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override;
    void Flush() override;
    // The position has reached the size the file had when it was opened.
    bool IsEnd() override;
    // Ends the file at the position.
    void Truncate() override;
    // The file's current size; the position stays where it was.
    int64_t GetSize() override;
    bool IsOpen() override;

protected:
    // For RConsoleStream: a stream over two handles that it does not own.
    RFileStream(FILE* readHandle, FILE* writeHandle);

    [[noreturn]] void ThrowStreamError(const char* format) const;
    // Keeps reads and writes on one handle apart, as C streams require.
    void PrepareRead();
    void PrepareWrite();

    RString fileName;
    int64_t sizeAtOpen = 0;
    FILE* readHandle = nullptr;
    FILE* writeHandle = nullptr;

private:
    enum class LastAccess : uint8_t { None, Read, Write };

    void CloseHandles(bool commit);

    std::unique_ptr<RPlatform::RFileReplacement> replacement;  // set while a save is open
    bool saveFailed = false;  // a write of the open save failed: Close keeps the old file
    bool writable = false;    // opened for writing: a failing close is a lost write
    int uncaughtAtOpen = 0;   // exceptions in flight when the save was opened
    LastAccess lastAccess = LastAccess::None;
};

// The console: reads the standard input and writes the standard output (text as UTF-8, line
// ends as a single LF). The module object owns one. Its handles are never closed.
class RConsoleStream : public RFileStream {
public:
    RConsoleStream();
    // Over other handles (tests capture the output this way); not owned.
    RConsoleStream(FILE* input, FILE* output);
    ~RConsoleStream() override;

    // Writes the bytes one at a time to the output.
    void Write(const void* data, int64_t count) override;
    // Reads bytes one at a time until count or the end of the input.
    int64_t Read(void* data, int64_t count) override;
    // Reads at most capacity - 1 bytes up to and including a line feed; kReadLineNoData when
    // nothing could be read, otherwise the text is cut at its last CR, then at its last LF, and
    // kReadLineDone is returned (also when the line did not fit).
    int32_t ReadLine(char* buffer, int64_t capacity) override;
    // The text as UTF-8.
    void WriteString(const RString& text) override;
    // WriteString, then a single LF.
    void WriteLine(const RString& text) override;
};
