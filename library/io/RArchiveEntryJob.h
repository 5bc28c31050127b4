#pragma once

// RArchiveEntryJob: one entry of an archive that the resource library's archive writer compresses
// in parallel. The job compresses its entry's data into its own memory stream on a worker-pool
// thread, then, under the archive lock shared by all jobs of the archive, appends the result to
// the archive stream and records where it landed in the entry's element of the archive's
// definition tree: "filestart" (relative to the data area) and "filesize" (before compression).
//
// Entries land in the archive in the order in which the jobs take the lock. A job that fails
// leaves its entry without "filestart" and "filesize", and the pool records its message in the
// job's error text (RJob::GetErrorText), which the writer checks once every job is idle.
//
// Ownership: the writer creates the job, owns it and cancels it before destroying it. The job owns
// its source stream (deleted once the job has run, whether it succeeded or not); the archive
// stream, its lock and the definition tree are borrowed and must outlive the job's run.

#include <cstdint>
#include <memory>

#include "core/RThreadPool.h"
#include "io/RMemoryStream.h"

class RLock;
class RStream;
class RXmlElement;

class RArchiveEntryJob : public RJob
{
public:
    // Flags of the archive writer.
    static constexpr int32_t kCompress = 1;
    static constexpr int32_t kUseBZIP2 = 4;    // with kCompress: bzip2 instead of zlib
    static constexpr int32_t kScramble = 16;   // with kCompress, zlib only

    RArchiveEntryJob(RXmlElement* entry, std::unique_ptr<RStream> source, int32_t flags,
                     RStream* archive, RLock* archiveLock, int64_t dataStart);
    ~RArchiveEntryJob() override;

    // On a worker thread: compresses the source into the buffer, then appends the buffer to the
    // archive under the lock and sets the entry's "filestart" and "filesize".
    void Execute(RThreadPool& pool, RPoolWorker& worker) override;

    RXmlElement* GetEntry() const { return entry; }
    int32_t GetFlags() const { return flags; }

private:
    void Compress(int64_t& sourceBytes);

    RXmlElement* entry;
    std::unique_ptr<RStream> source;
    int32_t flags;
    RStream* archive;
    RLock* archiveLock;
    int64_t dataStart;
    RMemoryStream buffer;
};
