/*
 * Builds and reads archives whose index lies at the end. Writing copies or compresses each source
 * the provider opens, notes its start and unpacked size on its element, and saves the tree last,
 * because the tree must already carry those numbers. Reading runs backwards: the fixed-size
 * trailer gives the definition's size, flags and digest, the definition is found by counting back
 * from it, and the tree is loaded once the digest matches. From then on the remembered source,
 * view, entry region end and flags let an element's two attributes be turned into a chain of
 * streams over its bytes.
 */
#include "io/RLargeResourceLibrary.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RStringArray.h"
#include "core/RStringCompare.h"
#include "core/RVariant.h"
#include "io/RFileStream.h"
#include "io/RHashStream.h"

namespace {

// A limit beyond the length of real sources, so that CopyStream stops at the source's end and not
// at the count.
constexpr int64_t kCopyAll = std::numeric_limits<int64_t>::max();
// Also sets how closely the inflated size is watched: DecodeDefinition checks it after a full
// piece, so the output can pass the limit by at most one piece.
constexpr int64_t kPiece = 65536;
// The pool runs at most this many entries (with their compressed bytes in memory) at once.
constexpr size_t kBatchSize = 65;
// The stored definition is already deflated, so compressing it once more hardly changes its
// size: an archive definition that inflates to more than this is damage (or a decompression
// bomb), not a tree.
constexpr int64_t kMaxInflatedDefinition = 64 * RLargeResourceLibrary::kMaxDefinitionSize;

// The key is built on the first call. C++ makes that initialisation of a local static thread-safe,
// which matters because pool workers reach it through Execute.
const RAttributeKey& FileStartKey()
{
    static const RAttributeKey key = RAttributeKey::Literal("filestart");
    return key;
}

const RAttributeKey& FileSizeKey()
{
    static const RAttributeKey key = RAttributeKey::Literal("filesize");
    return key;
}

[[noreturn]] void ThrowCorrupt()
{
    throw RException("Resource library file is corrupt.", kExceptionGeneral);
}

// Copies everything the source delivers into the target, compressed as the flags say when
// `compress` is set (every compressed run a complete stream with a fresh scramble key). Returns
// the number of bytes taken from the source.
int64_t CopyEncoded(RStream& source, RStream& target, int32_t flags, bool compress)
{
    // Without compression the flags play no part, and the bytes go straight through.
    if (!compress)
        return CopyStream(source, target, kCopyAll);
    int64_t copied = 0;
    // The compressors carry their buffers inside (up to 20 KB): kept off pool workers' stacks.
    if ((flags & kLargeResourceBZIP2) != 0)
    {
        auto compressor = std::make_unique<RBZIP2Stream>();
        compressor->Initialize(&target, true, 100);
        // Counts what went into the compressor, not what came out: callers store this number as
        // "filesize".
        copied = CopyStream(source, *compressor, kCopyAll);
        // The compressor still holds back data at this point. Without the finishing call the
        // stored stream would lack its end and could not be fully unpacked.
        compressor->FinishCompress();
        compressor->Terminate();
    }
    else
    {
        auto compressor = std::make_unique<RZLIBStream>();
        compressor->Initialize(&target, true, 100);
        // Set after Initialize and before the first byte, the same order as on the reading side in
        // DecodeDefinition and Attach.
        compressor->SetScramble((flags & kLargeResourceScramble) != 0);
        copied = CopyStream(source, *compressor, kCopyAll);
        compressor->FinishDeflate();
        compressor->Terminate();
    }
    return copied;
}

// The whole decompressed form of an archive-compressed definition.
void DecodeDefinition(RStream& stored, RMemoryStream& out, int32_t flags)
{
    // Both owners are declared outside the branches so that the chosen decoder outlives them;
    // `decoder` only borrows it.
    std::unique_ptr<RBZIP2Stream> bzip2;
    std::unique_ptr<RZLIBStream> zlib;
    RStream* decoder;
    if ((flags & kLargeResourceBZIP2) != 0)
    {
        bzip2 = std::make_unique<RBZIP2Stream>();
        bzip2->Initialize(&stored, false, 100);
        decoder = bzip2.get();
    }
    else
    {
        zlib = std::make_unique<RZLIBStream>();
        zlib->Initialize(&stored, false, 100);
        zlib->SetScramble((flags & kLargeResourceScramble) != 0);
        decoder = zlib.get();
    }
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
    for (;;)
    {
        // A short read is taken as the end. For 150000 bytes the reads give 65536, 65536 and
        // 18928, and the loop stops; for exactly 131072 a third read, giving 0, ends it.
        const int64_t got = decoder->Read(piece.get(), kPiece);
        if (got > 0)
            out.Write(piece.get(), got);
        if (got < kPiece)
            break;
        if (out.GetSize() > kMaxInflatedDefinition)
            ThrowCorrupt();
    }
    // Rewound for the caller, which loads the tree from the current position.
    out.Seek(0, RStream::kSeekFromStart);
}

// Works on the stream's whole block and ignores its position, so it gives the same result after
// the stream has been read to its end, as WriteDefinition does. An empty stream yields the digest
// of zero bytes.
void ComputeMD5(RMemoryStream& bytes, uint8_t digest[16])
{
    RMD5Stream md5;
    md5.Initialize();
    if (bytes.GetSize() > 0)
        md5.Write(bytes.GetData(), bytes.GetSize());
    md5.Finalize();
    RMemoryStream out;
    md5.WriteDigest(out);
    std::memcpy(digest, out.GetData(), 16);
}

void SetInt64Attribute(RXmlElement& element, const RAttributeKey& key, int64_t value)
{
    RVariant variant;
    variant.SetInt64(value);
    element.SetAttribute(key, variant);
}

// Shifts take the lowest byte first, so the result does not depend on the machine's byte order:
// 300 in 4 bytes becomes 2C 01 00 00. `bytes` must not exceed 8, the size of the buffer.
void WriteLittleEndian(RStream& stream, uint64_t value, int32_t bytes)
{
    uint8_t buffer[8];
    for (int32_t i = 0; i < bytes; ++i)
        buffer[i] = static_cast<uint8_t>(value >> (8 * i));
    stream.Write(buffer, bytes);
}

// The reverse of WriteLittleEndian, with the same limit of 8 bytes: 2C 01 00 00 gives 44 + (1 <<
// 8) = 300. Each byte is widened to 64 bits before the shift, since shifting a 32-bit value by 32
// or more is undefined.
uint64_t ReadLittleEndian(RStream& stream, int32_t bytes)
{
    uint8_t buffer[8];
    if (stream.Read(buffer, bytes) < bytes)
        ThrowReadError();
    uint64_t value = 0;
    for (int32_t i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(buffer[i]) << (8 * i);
    return value;
}

// Queues a batch of jobs on the pool and returns once every one of them has ended, also when
// queueing fails: the jobs must not be destroyed while a worker still runs them.
void RunBatch(RThreadPool& pool, std::vector<std::unique_ptr<RLargeResourceWriteJob>>& batch,
              RString& firstError)
{
    // Grows only after QueueJob has returned. If the third call raises, it is 2, and the handler
    // waits for just the first two jobs before passing the exception on.
    size_t queued = 0;
    try
    {
        for (; queued < batch.size(); ++queued)
            pool.QueueJob(*batch[queued], 2, false);
    }
    catch (...)
    {
        for (size_t i = 0; i < queued; ++i)
            batch[i]->Wait();
        throw;
    }
    for (auto& job : batch)
        job->Wait();
    // Texts are read after all jobs have ended. The error kept is the first in batch order, not
    // the first in time, and an earlier one is not overwritten.
    for (auto& job : batch)
        if (firstError.IsEmpty() && !job->GetErrorText().IsEmpty())
            firstError = job->GetErrorText();
    batch.clear();
}

}  // namespace

// ---- RFileResourceSource

RStream* RFileResourceSource::OpenSource(const RString& context, RXmlElement& element)
{
    static const RAttributeKey kSourcePath = RAttributeKey::Literal("srcpath");
    static const RAttributeKey kPath = RAttributeKey::Literal("path");
    // An element without a parent is the root and gets no source, even when it is named "file".
    if (!element.GetParent() || CompareFolded(RTextRef(element.GetName()), RTextRef("file")) != 0)
        return nullptr;
    // GetCachedAttribute relies on the HasAttribute call just before it, so no other lookup may
    // come between the two.
    const RString path = element.HasAttribute(kSourcePath) ? element.GetCachedAttribute().GetString()
                                                           : element.GetAttribute(kPath).GetString();
    return new RFileStream(RFile::CombinePath(context, path), RFileStream::kOpenRead);
}

// ---- RLargeResourceWriteJob

RLargeResourceWriteJob::RLargeResourceWriteJob(RXmlElement& element, std::unique_ptr<RStream> source,
                                               int32_t flags, RStream& output, RCriticalSection& lock)
    : element(element), source(std::move(source)), flags(flags), output(output), lock(lock)
{
}

// The slow part, reading and compressing, runs outside the lock so that jobs overlap; only the
// append is serialised. Entries therefore land in the order in which jobs finish, which is
// harmless because each element records its own start.
void RLargeResourceWriteJob::Execute(RThreadPool&, RPoolWorker&)
{
    const int64_t sourceSize = CopyEncoded(*source, compressed, flags, true);
    {
        RLockGuard guard(lock);
        // The position must be taken under the same lock as the write. Otherwise another job could
        // append in between, and this start would point at that job's bytes.
        const int64_t start = output.GetPosition();
        if (compressed.GetSize() > 0)
            output.Write(compressed.GetData(), compressed.GetSize());
        SetInt64Attribute(element, FileStartKey(), start);
        SetInt64Attribute(element, FileSizeKey(), sourceSize);
    }
    // Closes the source now; otherwise it would stay open until the whole batch has ended and is
    // cleared.
    source.reset();
    compressed.Clear();
}

// ---- Entry readers

int64_t RLargeResourceEntryStream::Read(void* data, int64_t count)
{
    // A short read is normal at the window's end. With a size of 100 and position 60, asking for
    // 70 gives 40 and reaches 100, so nothing is raised; if only 10 arrive, the position is 70 and
    // the entry counts as truncated.
    const int64_t got = RSizeStream::Read(data, count);
    // A window that is not used up but gets nothing more: the entry's bytes end early.
    if (got < count && GetPosition() < GetSize())
        throw RException("Resource library entry is truncated.", kExceptionStreamContent);
    return got;
}

void RLargeResourceEntryReader::Attach(const uint8_t* view, RStream* archive, int64_t start,
                                       int64_t size, int64_t viewEnd, int32_t compression,
                                       bool scramble)
{
    // Readers never need finishing, so ending them cannot raise.
    bzip2Stream.Terminate();
    // The old chain is taken down before memoryStream is cleared, because the decompressors may
    // still point at it.
    zlibStream.Terminate();
    memoryStream.Clear();

    if (!view && !archive)
        throw RException("Resource library file is not open.", kExceptionGeneral);
    RStream* bytes = archive;
    // An empty stored entry may start exactly at viewEnd. No bytes are left in the view then, so
    // it takes the archive branch below.
    if (view && viewEnd > start)
    {
        // Attaches the bytes in place, so the mapping or memory block must outlive this reader.
        // The range runs to viewEnd and not to start + size, because `size` is the unpacked length
        // and says nothing about where compressed bytes end.
        memoryStream.AttachData(view + start, viewEnd - start);
        bytes = &memoryStream;
    }
    else
    {
        archive->Seek(start, RStream::kSeekFromStart);
    }
    RStream* target = bytes;
    if (compression == kBZIP2)
    {
        bzip2Stream.Initialize(bytes, false, 100);
        target = &bzip2Stream;
    }
    else if (compression == kZLIB)
    {
        zlibStream.Initialize(bytes, false, 100);
        zlibStream.SetScramble(scramble);
        target = &zlibStream;
    }
    // The window is the outermost stream and so counts unpacked bytes. For a stored entry it is
    // also what keeps a read from running on into the next entry.
    sizeStream.Initialize(target, size);
}

// ---- RLargeResourceLibrary: writing

void RLargeResourceLibrary::Write(const RString& context, RXmlElement& definition, RStream& output,
                                  RResourceSourceProvider& provider, int32_t flags)
{
    const bool compress = (flags & kLargeResourceCompressEntries) != 0;
    RXmlTreeIterator walk;
    walk.Start(&definition);

    // Plain copies stay on the calling thread whatever the sequential flag says; the pool serves
    // compression only.
    if (!compress || (flags & kLargeResourceSequential) != 0)
    {
        while (walk.Next())
        {
            RXmlElement& element = *walk.GetCurrent();
            std::unique_ptr<RStream> source(provider.OpenSource(context, element));
            if (!source)
                continue;
            // Taken before the copy, which moves the position on.
            const int64_t start = output.GetPosition();
            // The bytes actually stored, which is the source's size unless it changed while it
            // was copied: a reader must find exactly what was written.
            const int64_t sourceSize = CopyEncoded(*source, output, flags, compress);
            SetInt64Attribute(element, FileStartKey(), start);
            SetInt64Attribute(element, FileSizeKey(), sourceSize);
        }
    }
    else
    {
        RThreadPool& pool = GetThreadPool();
        pool.SetThreadCount(-1);
        // Declared before `batch`, so it is destroyed after it: the jobs hold references to this
        // lock.
        RCriticalSection lock;
        std::vector<std::unique_ptr<RLargeResourceWriteJob>> batch;
        batch.reserve(kBatchSize);
        RString firstError;
        // The error is tested first, so no further source is opened once a batch has failed.
        while (firstError.IsEmpty() && walk.Next())
        {
            RXmlElement& element = *walk.GetCurrent();
            std::unique_ptr<RStream> source(provider.OpenSource(context, element));
            if (!source)
                continue;
            batch.push_back(
                std::make_unique<RLargeResourceWriteJob>(element, std::move(source), flags, output, lock));
            // With 150 entries, batches of 65 and 65 run here and the last 20 run after the loop.
            // Up to 65 sources are open at the same time.
            if (batch.size() == kBatchSize)
                RunBatch(pool, batch, firstError);
        }
        if (firstError.IsEmpty())
            RunBatch(pool, batch, firstError);
        // A job's failure would otherwise leave an archive that silently lacks the entry.
        if (!firstError.IsEmpty())
            throw RException(firstError, kExceptionGeneral);
    }
    walk.Clear();
    // Must follow the last batch: the saved tree has to contain the "filestart" and "filesize"
    // values that the jobs set.
    WriteDefinition(definition, output, flags);
}

void RLargeResourceLibrary::WriteDefinition(const RXmlElement& definition, RStream& output, int32_t flags)
{
    RMemoryStream tree;
    definition.SaveRBX(tree, true);
    // Saving leaves the position at the end, and CopyEncoded reads from the current position.
    tree.Seek(0, RStream::kSeekFromStart);
    const int64_t start = output.GetPosition();
    CopyEncoded(tree, output, flags, (flags & kLargeResourceCompressDefinition) != 0);
    // Measured on the output because CopyEncoded returns the size before compression, while the
    // reader needs the stored size to count back to the start.
    const int64_t storedSize = output.GetPosition() - start;
    uint8_t digest[16];
    ComputeMD5(tree, digest);
    // The trailer's 16 + 8 + 4 bytes must add up to kTrailerSize and keep the order in which
    // ReadDefinition takes them.
    output.Write(digest, 16);
    WriteLittleEndian(output, static_cast<uint64_t>(storedSize), 8);
    WriteLittleEndian(output, static_cast<uint32_t>(flags), 4);
}

// The folder test is made now, on the path as given, so a path that does not exist becomes a
// "file" child. The context folder is joined only later, in OpenSource.
void RLargeResourceLibrary::AddPath(const RString& path, RXmlElement& parent)
{
    static const RAttributeKey kPath = RAttributeKey::Literal("path");
    auto* child = new RXmlElement(RFile::DirectoryExists(path) ? "dir" : "file", &parent);
    RVariant value;
    value.SetString(path);
    child->SetAttribute(kPath, value);
}

void RLargeResourceLibrary::AddPaths(const RStringArray& paths, RXmlElement& parent)
{
    for (int32_t i = 0; i < paths.GetCount(); ++i)
        AddPath(paths[i], parent);
}

// ---- RLargeResourceLibrary: reading

void RLargeResourceLibrary::Open(const RString& path)
{
    // Mapping another file unmaps the current one: nothing may point into it from here on, also
    // when the new file turns out to be damaged.
    source = nullptr;
    // Cleared before the mapping changes, so that if anything below raises, OpenEntry reports that
    // no file is open and does not use old pointers.
    view = nullptr;
    entriesEnd = 0;
    mappedFile.Open(path);
    mappedFile.Seek(0, RStream::kSeekFromStart);
    ReadDefinition(mappedFile);
}

void RLargeResourceLibrary::ReadDefinition(RStream& stream)
{
    const int64_t fileSize = stream.GetSize();
    // Also keeps the seek below from going before the start of the file.
    if (fileSize < kTrailerSize)
        ThrowReadError();
    stream.Seek(fileSize - kTrailerSize, RStream::kSeekFromStart);
    uint8_t storedDigest[16];
    if (stream.Read(storedDigest, 16) < 16)
        ThrowReadError();
    // Kept unsigned so that a damaged, negative size shows up as a huge number and fails the limit
    // check: eight FF bytes give 2^64 - 1.
    const uint64_t storedSize = ReadLittleEndian(stream, 8);
    const auto flags = static_cast<int32_t>(ReadLittleEndian(stream, 4));

    if (storedSize > static_cast<uint64_t>(kMaxDefinitionSize))
    {
        // The largest 64-bit value has 20 digits, so the conversion always fits.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof(digits), storedSize);
        RFormatter formatter("Invalid large resource library format (incorrect definition size {0}).");
        formatter.AddString(RTextRef(digits, static_cast<int32_t>(result.ptr - digits)));
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
    const auto definitionSize = static_cast<int64_t>(storedSize);
    // In a file of 1000 bytes at most 972 can belong to the definition. A stored size of 200 puts
    // its start at 772, and the entries lie in bytes 0 to 771.
    if (definitionSize > fileSize - kTrailerSize)
        ThrowReadError();
    const int64_t definitionStart = fileSize - kTrailerSize - definitionSize;

    RMemoryStream stored;
    stream.Seek(definitionStart, RStream::kSeekFromStart);
    if (definitionSize > 0 && CopyStream(stream, stored, definitionSize) < definitionSize)
        ThrowReadError();
    // Needed on both paths: the decoder, or Load when the definition was not compressed again,
    // starts at the current position.
    stored.Seek(0, RStream::kSeekFromStart);

    RMemoryStream decoded;
    RMemoryStream* tree = &stored;
    if ((flags & kLargeResourceCompressDefinition) != 0)
    {
        DecodeDefinition(stored, decoded, flags);
        tree = &decoded;
    }
    uint8_t digest[16];
    ComputeMD5(*tree, digest);
    // Checked before Load, so damaged bytes do not reach the tree parser and the present tree
    // stays untouched.
    if (std::memcmp(digest, storedDigest, 16) != 0)
        ThrowCorrupt();
    RXmlElement::Load(*tree);

    // The members change only after the checks and the load have succeeded, so a failure up to
    // here leaves the earlier source in use.
    source = &stream;
    view = nullptr;
    // For any other kind of stream the view stays null, and entries are read by seeking in the
    // stream itself.
    if (&stream == &mappedFile)
        view = mappedFile.GetView();
    else if (auto* memory = dynamic_cast<RMemoryStream*>(&stream))
        view = memory->GetData();
    entriesEnd = definitionStart;
    archiveFlags = flags;
}

std::unique_ptr<RLargeResourceEntryReader> RLargeResourceLibrary::OpenEntry(RXmlElement& element)
{
    if (!source)
        throw RException("Resource library file is not open.", kExceptionGeneral);
    const int64_t start = element.GetAttribute(FileStartKey()).GetInt64();
    const int64_t size = element.GetAttribute(FileSizeKey()).GetInt64();
    // The method comes from the archive's flags and so is the same for all entries.
    int32_t compression = RLargeResourceEntryReader::kStored;
    if ((archiveFlags & kLargeResourceCompressEntries) != 0)
        compression = (archiveFlags & kLargeResourceBZIP2) != 0 ? RLargeResourceEntryReader::kBZIP2
                                                                : RLargeResourceEntryReader::kZLIB;
    // Stored bytes must lie in the entry region; compressed ones at least start inside it (every
    // compressed stream has bytes), and the decompressor's view ends where the definition begins.
    const bool stored = compression == RLargeResourceEntryReader::kStored;
    // The test start > entriesEnd comes first, so the subtraction cannot go negative, and start +
    // size, which could overflow, is not formed. With entriesEnd 772 and start 700, a stored size
    // of 72 passes and 73 fails. At start 772 a stored entry of size 0 passes, but a compressed
    // one fails. A compressed entry's size is not compared, since unpacked data may well be longer
    // than the region.
    const bool outside = start < 0 || size < 0 || start > entriesEnd ||
                         (stored ? size > entriesEnd - start : start == entriesEnd);
    if (outside)
        throw RException("Resource library entry lies outside the file.", kExceptionStreamContent);
    auto reader = std::make_unique<RLargeResourceEntryReader>();
    reader->Attach(view, source, start, size, entriesEnd, compression,
                   (archiveFlags & kLargeResourceScramble) != 0);
    return reader;
}
