/*
 * Reads and writes disk files through C stream handles, and builds the console stream, file
 * copying and folder copying on top. A stream opened to create a file works on a replacement
 * object, and closing either commits that object over the old file or abandons it; the other modes
 * work directly on the named file. Write, Flush and Truncate record a failure in a shared flag
 * that closing consults, so a save stays doomed after its first error. Reads, writes and
 * positioning also share a note of the last access, because one C handle serves both directions.
 * Copying relies on these rules: an error while copying unwinds through the destination stream and
 * leaves the old target in place.
 */
#include "io/RFileStream.h"

#include <errno.h>

#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RStringArray.h"
#include "core/RStringCompare.h"
#include "core/RSystemPath.h"
#include "io/RFileFinder.h"
#include "platform/RPlatformFile.h"

RString GetCRTErrorText()
{
    return FromSystemPath(RPlatform::GetErrorText(RPlatform::GetLastFileError()));
}

namespace {

// The format receives the name as {0} and the system's text for the last file error as {1}, so a
// caller must have that error stored before it comes here.
[[noreturn]] void ThrowWithName(const char* format, const RString& name, int32_t code)
{
    // Taken first, before the formatting work below has a chance to change the last file error.
    const RString errorText = GetCRTErrorText();
    RFormatter formatter{RTextRef(format)};
    formatter.AddString(name).AddString(errorText);
    throw RException::FromFormatter(RString(), formatter, code);
}

}  // namespace

// ---- RFileStream

RFileStream::RFileStream() = default;

RFileStream::RFileStream(const RString& name, uint8_t flags, const RString& linkRoot)
{
    Open(name, flags, linkRoot);
}

// Used for handles opened elsewhere. No replacement is attached, and without an output handle the
// stream counts as read-only, which makes Flush do nothing.
RFileStream::RFileStream(FILE* input, FILE* output)
    : readHandle(input), writeHandle(output), writable(output != nullptr)
{
}

// Leaving the scope normally commits an open save; leaving it through an exception abandons it,
// because CloseHandles compares the exception counts.
RFileStream::~RFileStream()
{
    try {
        CloseHandles(true);
    } catch (...) {
        // A destructor cannot report; Close tells the caller who asks.
    }
}

// Reports the stored file name with the last file error. Errors that come from C stream calls live
// in errno, so those callers copy errno over with SetLastFileError first.
void RFileStream::ThrowStreamError(const char* format) const
{
    ThrowWithName(format, fileName, kExceptionStreamContent);
}

void RFileStream::CheckOpen() const
{
    if (readHandle == nullptr && writeHandle == nullptr)
        throw RException("File stream is not initialized.", kExceptionNotInitialized);
}

void RFileStream::RemoveStaleSaveFiles(const RString& path)
{
    std::string systemPath;
    // A path without a system form is skipped silently, as nothing could have been saved under it.
    if (ToSystemPath(path, systemPath))
        RPlatform::RemoveStaleTemporaryFiles(systemPath.c_str());
}

int64_t RFileStream::Open(const RString& name, uint8_t flags, const RString& linkRoot)
{
    // Closing first commits a save still open on this object. If that commit raises, neither the
    // stored name nor the new file has been touched.
    Close();
    if (!name.IsEmpty())
        fileName = name;
    if (fileName.IsEmpty())
        throw RException("Empty filename cannot be created. This is an internal error.", kExceptionGeneral);

    // Creating needs both bits. Flags 6 give create; flags 5 lack the write bit, so they open an
    // existing file for reading; flags 4 alone match no mode and end as EINVAL below.
    const bool create = (flags & kOpenReadWrite) != 0 && (flags & kOpenCreate) != 0;
    std::string systemPath;
    FILE* file = nullptr;
    // A name that has no system form leaves file null and so ends in the same open errors as a
    // refused open.
    if (ToSystemPath(fileName, systemPath)) {
        if (create) {
            std::string systemRoot;
            const bool confined = !linkRoot.IsEmpty();
            auto save = std::make_unique<RPlatform::RFileReplacement>();
            if (confined && !ToSystemPath(linkRoot, systemRoot))
                RPlatform::SetLastFileError(EINVAL);  // a root the system cannot name holds nothing
            else
                file = save->Begin(systemPath.c_str(), confined ? systemRoot.c_str() : nullptr);
            if (file != nullptr) {
                // The replacement is stored only once it has delivered a handle, so a failed open
                // leaves no half-started save for Close to find.
                replacement = std::move(save);
                saveFailed = false;
                // Remembered so that a save made by cleanup code during unwinding can still
                // succeed: opened at count 1 and closed at count 1 it commits, while a further
                // exception makes the count 2 and the save is abandoned.
                uncaughtAtOpen = std::uncaught_exceptions();
            } else if (save->IsOutsideRoot()) {
                RFormatter formatter{
                    RTextRef("File \"{0}\" was not saved: it leads through a symbolic link to \"{1}\", "
                             "outside \"{2}\".")};
                formatter.AddString(fileName)
                    .AddString(FromSystemPath(save->GetRefusedPath()))
                    .AddString(linkRoot);
                throw RException::FromFormatter(RString(), formatter, kExceptionOpenFailure);
            }
        } else if ((flags & kOpenReadWrite) != 0)
            file = RPlatform::OpenFile(systemPath.c_str(), "r+b");
        else if ((flags & kOpenRead) != 0)
            file = RPlatform::OpenFile(systemPath.c_str(), "rb");
        else
            RPlatform::SetLastFileError(EINVAL);  // neither read nor write asked for
    }
    if (file == nullptr) {
        if (create)
            ThrowWithName(
                "File \"{0}\" could not be created. Make sure there is no write-protected "
                "file already existing.\nError: \"{1}\".",
                fileName, kExceptionOpenFailure);
        ThrowWithName("File \"{0}\" could not be opened. Make sure that it exists.\nError: \"{1}\".",
                      fileName, kExceptionOpenFailure);
    }
    // Both members hold the same handle here. PrepareRead, PrepareWrite and CloseHandles compare
    // them to recognise this case.
    readHandle = file;
    writeHandle = file;
    lastAccess = LastAccess::None;
    writable = (flags & kOpenReadWrite) != 0;
    // Must follow the handle assignments, because GetSize checks that the stream is open. The
    // value stays fixed until the next open, and IsEnd measures against it.
    sizeAtOpen = GetSize();
    return sizeAtOpen;
}

// Ends a save by commit or abandon, or else closes plain handles. In both branches the members are
// cleared before anything can raise, so a second Close or the destructor finds nothing left to do.
void RFileStream::CloseHandles(bool commit)
{
    if (replacement) {
        std::unique_ptr<RPlatform::RFileReplacement> save = std::move(replacement);
        // The handle came from the replacement object, so it is left to that object and not passed
        // to fclose here.
        readHandle = nullptr;
        writeHandle = nullptr;
        // A save that an exception is unwinding through is incomplete: the old file stays.
        if (!commit || saveFailed || std::uncaught_exceptions() > uncaughtAtOpen) {
            save->Abandon();
            return;
        }
        if (!save->Commit())
            ThrowStreamError("Error writing to file \"{0}\", error \"{1}\".");
        return;
    }
    FILE* read = readHandle;
    FILE* write = writeHandle;
    readHandle = nullptr;
    writeHandle = nullptr;
    bool failed = false;
    // Closing flushes buffered bytes, so a failure matters for a stream that was written; on a
    // read-only stream nothing can be lost and the result is ignored.
    if (read != nullptr)
        failed = std::fclose(read) != 0 && writable;
    // A shared handle must be closed once only. The fclose call stands first in the expression so
    // that an earlier failure cannot skip it.
    if (write != nullptr && write != read)
        failed = (std::fclose(write) != 0) || failed;
    if (failed && commit) {
        RPlatform::SetLastFileError(errno);
        ThrowStreamError("Error writing to file \"{0}\", error \"{1}\".");
    }
}

void RFileStream::Close()
{
    CloseHandles(true);
}

void RFileStream::PrepareRead()
{
    // A C stream must be flushed or positioned between writing and reading.
    if (lastAccess == LastAccess::Write && readHandle == writeHandle)
        std::fflush(writeHandle);
    // Recorded even when no flush was needed, so that the next write knows it has to reposition.
    lastAccess = LastAccess::Read;
}

void RFileStream::PrepareWrite()
{
    // Seeking by zero from the current place leaves the position alone but counts as the
    // positioning call that C demands between a read and a write. Separate handles, as on the
    // console, do not need it.
    if (lastAccess == LastAccess::Read && readHandle == writeHandle)
        RPlatform::SeekFile(writeHandle, 0, SEEK_CUR);
    lastAccess = LastAccess::Write;
}

void RFileStream::Write(const void* data, int64_t count)
{
    CheckOpen();
    if (count <= 0)
        return;
    PrepareWrite();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        // If 60 of 100 bytes are taken and no error is flagged, the pointer moves on by 60 and the
        // loop asks for the remaining 40.
        const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(count), writeHandle);
        // A short count from a C stream means an error (the bytes it reports may sit in its
        // buffer and never reach the file), so only a short count without one is retried.
        if (written == 0 || (static_cast<int64_t>(written) < count && std::ferror(writeHandle))) {
            RPlatform::SetLastFileError(errno);
            // Cleared so that the old error indicator does not make a later operation look failed;
            // errno has already been copied.
            std::clearerr(writeHandle);
            // Stays set until the next create open. A caller that catches the exception and keeps
            // writing still cannot commit a file with a gap in it.
            saveFailed = true;
            ThrowStreamError("Error writing to file \"{0}\", error \"{1}\".");
        }
        bytes += written;
        count -= static_cast<int64_t>(written);
    }
}

int64_t RFileStream::Read(void* data, int64_t count)
{
    CheckOpen();
    if (count <= 0)
        return 0;
    PrepareRead();
    const size_t got = std::fread(data, 1, static_cast<size_t>(count), readHandle);
    // A short count at the end of the file is a normal result, and 0 means nothing was left. Only
    // a short count with the error indicator set and no end of file raises.
    if (static_cast<int64_t>(got) < count && std::ferror(readHandle) && !std::feof(readHandle)) {
        RPlatform::SetLastFileError(errno);
        std::clearerr(readHandle);
        ThrowStreamError("Error reading from file \"{0}\", error \"{1}\".");
    }
    return static_cast<int64_t>(got);
}

int64_t RFileStream::Seek(int64_t offset, int32_t origin)
{
    CheckOpen();
    if (!RPlatform::SeekFile(readHandle, offset, origin))
        ThrowStreamError("Error performing seek \"{0}\", error \"{1}\".");
    // The seek itself separates reading from writing, so the next access needs no flush or extra
    // positioning.
    lastAccess = LastAccess::None;
    return RPlatform::TellFile(readHandle);
}

int64_t RFileStream::GetPosition()
{
    CheckOpen();
    return RPlatform::TellFile(readHandle);
}

void RFileStream::Flush()
{
    CheckOpen();
    // Flushing a read-only C stream would drop what it has read ahead; there is nothing to hand
    // on anyway.
    if (!writable)
        return;
    if (std::fflush(writeHandle) != 0) {
        RPlatform::SetLastFileError(errno);
        // Bytes the C stream had accepted may be lost at this point, so the open save must not be
        // committed.
        saveFailed = true;
        ThrowStreamError("Error writing to file \"{0}\", error \"{1}\".");
    }
}

bool RFileStream::IsEnd()
{
    // Growth does not move the limit: a file of 100 bytes extended to 120 is at its end from
    // position 100 on. A file that was empty when opened is at its end at once.
    return GetPosition() >= sizeAtOpen;
}

void RFileStream::Truncate()
{
    CheckOpen();
    const int64_t position = GetPosition();
    if (!RPlatform::TruncateFile(writeHandle, position)) {
        saveFailed = true;
        ThrowStreamError("Error writing to file \"{0}\", error \"{1}\".");
    }
}

// Measures by seeking to the end, reading the position there and seeking back. With the position
// at 10 in a file of 50 bytes it returns 50 and leaves the position at 10.
int64_t RFileStream::GetSize()
{
    CheckOpen();
    const int64_t position = RPlatform::TellFile(readHandle);
    if (position < 0 || !RPlatform::SeekFile(readHandle, 0, SEEK_END))
        ThrowStreamError("Error performing seek \"{0}\", error \"{1}\".");
    const int64_t size = RPlatform::TellFile(readHandle);
    if (!RPlatform::SeekFile(readHandle, position, SEEK_SET))
        ThrowStreamError("Error performing seek \"{0}\", error \"{1}\".");
    lastAccess = LastAccess::None;
    return size;
}

bool RFileStream::IsOpen()
{
    return readHandle != nullptr || writeHandle != nullptr;
}

// ---- RConsoleStream

RConsoleStream::RConsoleStream() : RFileStream(stdin, stdout) {}

RConsoleStream::RConsoleStream(FILE* input, FILE* output) : RFileStream(input, output) {}

// Runs before the base destructor, which would otherwise close the handles; with both cleared, its
// CloseHandles call finds nothing.
RConsoleStream::~RConsoleStream()
{
    // The console's handles belong to the process.
    readHandle = nullptr;
    writeHandle = nullptr;
}

// Needs no PrepareWrite, since input and output are separate handles. A count of zero or less
// writes nothing.
void RConsoleStream::Write(const void* data, int64_t count)
{
    CheckOpen();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int64_t i = 0; i < count; ++i)
        if (std::fputc(bytes[i], writeHandle) == EOF) {
            RPlatform::SetLastFileError(errno);
            std::clearerr(writeHandle);
            ThrowStreamError("Error writing to file \"{0}\", error \"{1}\".");
        }
}

int64_t RConsoleStream::Read(void* data, int64_t count)
{
    CheckOpen();
    uint8_t* bytes = static_cast<uint8_t*>(data);
    int64_t got = 0;
    while (got < count) {
        // Kept as an int because EOF lies outside the byte range 0 to 255; narrowing it first
        // would make a real byte look like the end.
        const int c = std::fgetc(readHandle);
        if (c == EOF)
            break;
        bytes[got++] = static_cast<uint8_t>(c);
    }
    return got;
}

int32_t RConsoleStream::ReadLine(char* buffer, int64_t capacity)
{
    CheckOpen();
    // A line needs room for one character and the terminator. With capacity 1 the buffer becomes
    // an empty string, and with 0 it is not touched.
    if (capacity < 2) {
        if (capacity == 1)
            buffer[0] = 0;
        return kReadLineNoData;
    }
    // fgets takes an int, so a larger capacity is limited instead of wrapping to a wrong or
    // negative size.
    const int size = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    if (std::fgets(buffer, size, readHandle) == nullptr) {
        buffer[0] = 0;
        return kReadLineNoData;
    }
    // For "ab", CR, LF the cut at the CR already ends the text, so the search for LF finds none;
    // for "ab", LF the second cut does the work. With capacity 4, "abcdef" arrives as "abc" and
    // then "def" in two calls.
    if (char* cr = std::strrchr(buffer, '\r'))
        *cr = 0;
    if (char* lf = std::strrchr(buffer, '\n'))
        *lf = 0;
    return kReadLineDone;
}

void RConsoleStream::WriteString(const RString& text)
{
    CheckOpen();
    RBuffer bytes;
    text.ToUTF8(bytes, false);
    if (bytes.GetSize() > 0)
        Write(bytes.GetData(), bytes.GetSize());
}

void RConsoleStream::WriteLine(const RString& text)
{
    WriteString(text);
    // Sent as a byte of its own, so an empty text still produces a line end.
    const uint8_t lineFeed = 10;
    Write(&lineFeed, 1);
}

// ---- RFile over the file stream

int64_t RFile::GetFileSize(const RString& path)
{
    // Every failure to open or measure becomes -1, which keeps it apart from the 0 of an empty
    // file.
    try {
        RFileStream stream(path, RFileStream::kOpenRead);
        return stream.GetSize();
    } catch (const RException&) {
        return -1;
    }
}

void RFile::CopyFile(const RString& from, const RString& to, const RString& linkRoot)
{
    constexpr int64_t kBlock = 65536;
    // The source is opened first, so a missing source raises before any save of the destination
    // begins.
    RFileStream source(from, RFileStream::kOpenRead);
    RFileStream destination(to, RFileStream::kOpenWriteNew, linkRoot);
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
    for (;;) {
        const int64_t got = source.Read(block.get(), kBlock);
        if (got <= 0)
            break;
        destination.Write(block.get(), got);
        // A short block means the end. A file of 100000 bytes takes blocks of 65536 and 34464 and
        // stops here; one of exactly 65536 bytes needs a second read that returns 0.
        if (got < kBlock)
            break;
    }
    // Closed explicitly so that a failed commit reaches the caller; the destructor would swallow
    // it.
    destination.Close();
    source.Close();
}

namespace {

struct RCopyIdentity {
    uint64_t device;
    uint64_t inode;
};

// The chain holds just the folders between the starting folder and this one. A folder linked from
// two separate places is therefore copied twice, while a link back to an ancestor stops the
// descent.
void CopyRecursed(const RString& source, const RString& destination, std::vector<RCopyIdentity>& chain)
{
    if (!RFile::DirectoryExists(source)) {
        RFile::CopyFile(source, destination);
        return;
    }
    // A folder reached again through a link inside itself is not copied again (the copy would
    // never end).
    std::string systemSource;
    RCopyIdentity identity{};
    const bool known = ToSystemPath(source, systemSource) &&
                       RPlatform::GetFileIdentity(systemSource.c_str(), identity.device, identity.inode);
    if (known) {
        // With a link inside a folder that leads back to that folder, the identities match and the
        // call returns before CreatePath, so not even an empty folder appears in the copy.
        for (const RCopyIdentity& open : chain)
            if (open.device == identity.device && open.inode == identity.inode)
                return;
        chain.push_back(identity);
    }
    RFile::CreatePath(destination);
    // Every item, ".a" and "..b" included (a listing for the user leaves those out).
    RStringArray names;
    {
        // The names are collected and the finder is gone before the recursion starts, so nested
        // levels do not each keep a listing in use.
        RFileFinder finder(source, true, true, nullptr, true);
        RFileFinderEntry entry;
        while (finder.Next(entry))
            names.Append(entry.name);
    }
    names.Sort(CompareNaturalStrings);
    for (const RString& name : names)
        CopyRecursed(RFile::CombinePath(source, name), RFile::CombinePath(destination, name), chain);
    // Only what this call pushed is removed. An exception skips this, which does no harm because
    // the chain belongs to the one CopyFileOrFolder call that is then ending.
    if (known)
        chain.pop_back();
}

}  // namespace

void RFile::CopyFileOrFolder(const RString& source, const RString& destination)
{
    if (DirectoryExists(source)) {
        // A folder copied into itself would copy its own copy again and again.
        const RString from = NormalizePath(source);
        const RString to = NormalizePath(destination);
        // Checking for the slash separates inside from merely alike: from "/a/b", the target
        // "/a/b/c" is refused but "/a/bc" is allowed. The root needs its own test, because in "/x"
        // the character after "/" is no slash.
        if (to == from || (to.StartsWith(from) && to.GetLength() > from.GetLength() &&
                           (to.CharAt(from.GetLength()) == u'/' || from == RString("/")))) {
            RPlatform::SetLastFileError(EINVAL);
            ThrowFileError("Could not copy \"{0}\" into itself.", source);
        }
    }
    std::vector<RCopyIdentity> chain;
    CopyRecursed(source, destination, chain);
}
