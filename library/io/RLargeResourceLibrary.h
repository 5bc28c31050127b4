#pragma once

// The large resource library: an archive file of stored files followed by a definition tree that
// says where each one lies, protected by an MD5 digest of the definition. Preset backups are
// written and restored with it.
//
// File layout (little-endian):
//   the stored entries, one contiguous run of bytes each, in any order
//   the definition as stored: the tree's compressed binary form (SaveRBX), compressed once more
//     by the archive when flag bit 1 is set
//   16 bytes  MD5 of the SaveRBX bytes (the definition after undoing the archive's compression)
//   8 bytes   S, the stored definition's size (int64); at most kMaxDefinitionSize
//   4 bytes   flags (int32), stored exactly as the writer was given them
// Every element that got an entry carries "filestart" (the entry's first stored byte, counted
// from the start of the file) and "filesize" (its length before compression), both int64. The
// compressed length is not recorded: a reader inflates from "filestart" until "filesize" bytes
// have come out.
//
// Archives are outside input: a short trailer raises "Could not read the required data from
// stream.", an oversized definition "Invalid large resource library format (incorrect definition
// size {0}).", a digest mismatch "Resource library file is corrupt.", an entry outside the file
// "Resource library entry lies outside the file." and an entry whose data end early "Resource
// library entry is truncated." when it is read. Nothing is ever read outside the file.

#include <cstdint>
#include <memory>

#include "core/RLock.h"
#include "core/RString.h"
#include "core/RThreadPool.h"
#include "io/RBZIP2Stream.h"
#include "io/RMappedFile.h"
#include "io/RMemoryStream.h"
#include "io/RSizeStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

class RStringArray;

// Flag bits of an archive.
enum RLargeResourceFlags : int32_t
{
    kLargeResourceCompressEntries = 1,     // entries are stored compressed
    kLargeResourceCompressDefinition = 2,  // the archive compresses the definition once more
    kLargeResourceBZIP2 = 4,               // the method is bzip2, else zlib (entries and definition)
    kLargeResourceSequential = 8,          // compressed entries are written on the calling thread
    kLargeResourceScramble = 16            // zlib bytes are scrambled (no effect with bzip2)
};

// Where the writer gets each entry's bytes from.
class RResourceSourceProvider
{
public:
    virtual ~RResourceSourceProvider() = default;
    // A new stream over the element's bytes, which the writer deletes after use, or null to
    // leave the element without an entry. Runs on the writer's calling thread.
    virtual RStream* OpenSource(const RString& context, RXmlElement& element) = 0;
};

// Files named by the definition's "file" elements: the "srcpath" attribute when present, else
// the required "path", joined to the context folder. Every other element (the root, "dir") gets
// no entry.
class RFileResourceSource final : public RResourceSourceProvider
{
public:
    RStream* OpenSource(const RString& context, RXmlElement& element) override;
};

// One entry of the parallel writer: compresses its source into memory on a pool worker, then
// appends the bytes to the output and records where they went, under the writer's lock.
class RLargeResourceWriteJob final : public RJob
{
public:
    RLargeResourceWriteJob(RXmlElement& element, std::unique_ptr<RStream> source, int32_t flags,
                           RStream& output, RCriticalSection& lock);
    void Execute(RThreadPool& pool, RPoolWorker& worker) override;

    RXmlElement& GetElement() const { return element; }

private:
    RXmlElement& element;
    std::unique_ptr<RStream> source;
    RMemoryStream compressed;
    int32_t flags;
    RStream& output;
    RCriticalSection& lock;
};

// A stream of exactly one entry's bytes: a size window that refuses to seek and raises "Resource
// library entry is truncated." when the bytes under it end before the window does.
class RLargeResourceEntryStream final : public RSizeStream
{
public:
    int64_t Read(void* data, int64_t count) override;
};

// One opened entry, owned by the caller and destroyed before its archive. Read the entry through
// GetStream. Each reader has its own streams, so entries of a mapped archive may be read on
// several threads at once; entries of an archive read through a plain stream share that stream's
// position and are read one at a time.
class RLargeResourceEntryReader
{
public:
    // Compression kinds of Attach.
    static constexpr int32_t kStored = 0;
    static constexpr int32_t kZLIB = 1;
    static constexpr int32_t kBZIP2 = 2;

    RLargeResourceEntryReader() = default;
    RLargeResourceEntryReader(const RLargeResourceEntryReader&) = delete;
    RLargeResourceEntryReader& operator=(const RLargeResourceEntryReader&) = delete;

    // Ends any previous use, then reads `size` bytes starting at `start`: from the view (its bytes
    // from start to viewEnd) when there is one, else from the archive stream sought to start;
    // through the decompressor that `compression` names (zlib unscrambled when asked).
    void Attach(const uint8_t* view, RStream* archive, int64_t start, int64_t size, int64_t viewEnd,
                int32_t compression, bool scramble);

    RSizeStream& GetStream() { return sizeStream; }

private:
    RMemoryStream memoryStream;
    RBZIP2Stream bzip2Stream;
    RZLIBStream zlibStream;
    RLargeResourceEntryStream sizeStream;
};

// The archive reader (its tree is the loaded definition) and, through static members, the
// writer. A reader is opened once and serves OpenEntry while it lives; one thread at a time uses
// the object itself.
class RLargeResourceLibrary : public RXmlElement
{
public:
    static constexpr int64_t kMaxDefinitionSize = 0x200000;
    static constexpr int32_t kTrailerSize = 28;

    RLargeResourceLibrary() = default;
    RLargeResourceLibrary(const RLargeResourceLibrary&) = delete;
    RLargeResourceLibrary& operator=(const RLargeResourceLibrary&) = delete;

    // Writes a complete archive at the output's position: one entry for every element of the
    // definition (root first, depth first) for which the provider opens a source, then the
    // definition and the trailer. Positions are recorded from the start of the output, so write
    // into a fresh stream to get an archive that lies at the start of its file. Entries are
    // compressed on the framework's worker pool when flags ask for compression without
    // kLargeResourceSequential (batches of 65 jobs); the calling thread then waits for them and
    // must not be a pool worker. Any failure raises after the jobs have ended, leaving the output
    // with what was written so far. The definition keeps the attributes that were written.
    static void Write(const RString& context, RXmlElement& definition, RStream& output,
                      RResourceSourceProvider& provider, int32_t flags);
    // Writes the definition and the trailer: the last step of Write.
    static void WriteDefinition(const RXmlElement& definition, RStream& output, int32_t flags);

    // Appends a "dir" child (for an existing folder) or a "file" child to parent, with "path".
    static void AddPath(const RString& path, RXmlElement& parent);
    static void AddPaths(const RStringArray& paths, RXmlElement& parent);

    // Maps the file read-only (the mapping's errors pass on) and reads its definition. The
    // previous file is closed first: entry readers of it must be gone, and after a failure the
    // object has no file until the next successful Open.
    void Open(const RString& path);
    // Reads the trailer and the definition from the stream, which must outlive the object's
    // entry readers and stay unchanged (entries of a memory stream are read from its block in
    // place); afterwards the tree is the definition and GetArchiveFlags the trailer's flags. A
    // failure leaves the tree as it was.
    void ReadDefinition(RStream& stream);
    // A new reader over the element's entry. Raises "Resource library file is not open." before a
    // successful Open or ReadDefinition, "Could not find required attribute (...)."
    // without "filestart" or "filesize" and "Resource library entry lies outside the file." for a
    // range that does not lie inside the archive's entry region.
    std::unique_ptr<RLargeResourceEntryReader> OpenEntry(RXmlElement& element);

    int32_t GetArchiveFlags() const { return archiveFlags; }

private:
    RMappedFile mappedFile;
    RStream* source = nullptr;   // not owned: the mapped file or the stream ReadDefinition read
    const uint8_t* view = nullptr;  // the source's bytes when they lie in memory
    int64_t entriesEnd = 0;      // where the stored definition begins
    int32_t archiveFlags = 0;
};
