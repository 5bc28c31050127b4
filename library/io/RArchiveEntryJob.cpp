#include "io/RArchiveEntryJob.h"

#include "core/RException.h"
#include "core/RLock.h"
#include "core/RVariant.h"
#include "io/RBZIP2Stream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

namespace {

constexpr int64_t kCopyAll = INT64_MAX;

} // namespace

RArchiveEntryJob::RArchiveEntryJob(RXmlElement* entry, std::unique_ptr<RStream> source,
                                   int32_t flags, RStream* archive, RLock* archiveLock,
                                   int64_t dataStart)
    : entry(entry),
      source(std::move(source)),
      flags(flags),
      archive(archive),
      archiveLock(archiveLock),
      dataStart(dataStart)
{
}

RArchiveEntryJob::~RArchiveEntryJob() = default;

void RArchiveEntryJob::Compress(int64_t& sourceBytes)
{
    if ((flags & kCompress) == 0)
    {
        sourceBytes = CopyStream(*source, buffer, kCopyAll);
        return;
    }
    if ((flags & kUseBZIP2) != 0)
    {
        RBZIP2Stream bzip2;
        bzip2.Initialize(&buffer, true, 100);
        sourceBytes = CopyStream(*source, bzip2, kCopyAll);
        bzip2.FinishCompress();
        bzip2.Terminate();
        return;
    }
    RZLIBStream zlib;
    zlib.Initialize(&buffer, true, 100);
    zlib.SetScramble((flags & kScramble) != 0);
    sourceBytes = CopyStream(*source, zlib, kCopyAll);
    zlib.FinishDeflate();
    zlib.Terminate();
}

void RArchiveEntryJob::Execute(RThreadPool&, RPoolWorker&)
{
    // The source and the compressed bytes go when the run ends, also when it fails: a failed
    // entry is reported through the error text, and its data is not kept around.
    struct RRunEnd
    {
        RArchiveEntryJob& job;
        ~RRunEnd()
        {
            job.source.reset();
            job.buffer.Clear();
        }
    } runEnd{*this};

    if (source == nullptr || archive == nullptr || entry == nullptr)
        throw RException("Archive entry job has nothing to write.");

    // The size recorded is the number of bytes actually taken from the source, which is the
    // uncompressed length of the bytes stored, also for a source whose size cannot be asked.
    int64_t sourceBytes = 0;
    Compress(sourceBytes);

    RLockGuard guard(archiveLock);
    const int64_t start = archive->GetPosition();
    buffer.Seek(0, RStream::kSeekFromStart);
    CopyStream(buffer, *archive, kCopyAll);

    static const RAttributeKey kFileStart = RAttributeKey::Literal("filestart");
    static const RAttributeKey kFileSize = RAttributeKey::Literal("filesize");
    RVariant value;
    value.SetInt64(start - dataStart);
    entry->SetAttribute(kFileStart, value);
    value.SetInt64(sourceBytes);
    entry->SetAttribute(kFileSize, value);
}
