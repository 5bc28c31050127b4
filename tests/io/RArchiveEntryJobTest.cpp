/*
 * Runs archive entry jobs on a four-thread pool and checks what they leave in one shared memory
 * archive. Each job takes over a source stream, appends its stored form to the archive under a
 * common lock and records its position and size on an XML element. Jobs are queued first and
 * waited for before a result is read. The first test works out where each entry ends from the
 * sorted start positions and restores the slices to compare them with the input. The second makes
 * a source and an archive throw, then checks that the errors come back as text and the lock is
 * usable again.
 */
#include "io/RArchiveEntryJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RLock.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"
#include "RStreamTestSupport.h"
#include "support/RTestTools.h"

namespace {

// A memory source that notes its destruction.
class RTrackedSource : public RMemoryStream
{
public:
    RTrackedSource(const std::vector<uint8_t>& bytes, std::atomic<int>* destroyed)
        : destroyed(destroyed)
    {
        Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing leaves the position at the end, so without the rewind a job would read nothing.
        Seek(0, kSeekFromStart);
    }
    ~RTrackedSource() override
    {
        // The counter is optional: the last job of the failure test passes null.
        if (destroyed != nullptr)
            ++*destroyed;
    }
    std::atomic<int>* destroyed;
};

// Throws on the first read, so a job using it never gets a byte to store.
class RBrokenSource : public RStream
{
public:
    int64_t Read(void*, int64_t) override { throw RException("Source broke.", 256); }
};

class RBrokenArchive : public RMemoryStream
{
public:
    void Write(const void*, int64_t) override { throw RException("Disk full.", 256); }
};

struct EntryCase
{
    size_t size;
    int32_t flags;
};

// Flag 1 alone is restored with zlib below and 1 with 4 with bzip2, so 5 means bzip2. Size 0
// appears with and without flag 1, because an empty compressed entry still stores bytes while an
// empty plain one stores none.
const EntryCase kEntries[] = {
    {0, 1},     {0, 0},      {1, 1},       {1000, 0},   {70000, 1},   {65536, 5},
    {3000, 5},  {200000, 1}, {131072, 0},  {5000, 17},  {0, 5},       {100000, 17},
};

class RArchiveEntryJobTest : public testing::Test
{
protected:
    void SetUp() override { pool.SetThreadCount(4); }
    void TearDown() override { pool.StopWorkers(); }

    RThreadPool pool;
};

TEST_F(RArchiveEntryJobTest, JobsAppendWholeEntriesWithTheirPositions)
{
    R_REQUIRE_PYTHON("zlib", "bz2");
    RMemoryStream archive;
    const std::string header = "HEADER----";
    archive.Write(header.data(), static_cast<int64_t>(header.size()));
    // This is 10, the length of the header. Jobs record positions relative to it, so the first
    // entry has filestart 0 and not 10.
    const int64_t dataStart = archive.GetPosition();
    RCriticalSection lock;
    RXmlElement root("resources");
    std::atomic<int> destroyed{0};

    std::vector<std::vector<uint8_t>> data;
    std::vector<std::unique_ptr<RArchiveEntryJob>> jobs;
    for (size_t i = 0; i < std::size(kEntries); ++i)
    {
        // The index is the seed, so entries differ in content and a slice credited to the wrong
        // entry would not match.
        data.push_back(RStreamTest::RandomBytes(kEntries[i].size, static_cast<uint32_t>(i), 6));
        auto* entry = new RXmlElement("resource", &root);
        jobs.push_back(std::make_unique<RArchiveEntryJob>(
            entry, std::make_unique<RTrackedSource>(data.back(), &destroyed), kEntries[i].flags,
            &archive, &lock, dataStart));
    }
    for (auto& job : jobs)
        ASSERT_TRUE(pool.QueueJob(*job, 2, false));
    for (auto& job : jobs)
        job->Wait();
    // The job objects are still alive here, so the count proves that a job destroys its source by
    // the time Wait returns and not in its own destructor.
    EXPECT_EQ(destroyed.load(), static_cast<int>(jobs.size()));

    // The entries tile the data area without gaps or overlaps, in the order the jobs took the lock.
    struct Placed
    {
        int64_t start;
        int64_t end;
        size_t index;
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_TRUE(jobs[i]->GetErrorText().IsEmpty()) << jobs[i]->GetErrorText();
        RXmlElement* entry = jobs[i]->GetEntry();
        ASSERT_TRUE(entry->HasAttribute("filestart"));
        ASSERT_TRUE(entry->HasAttribute("filesize"));
        // The recorded size is the length before compression, so it cannot tell where a compressed
        // entry ends in the archive.
        EXPECT_EQ(entry->GetAttribute("filesize").GetInt64(), static_cast<int64_t>(kEntries[i].size));
        placed.push_back({entry->GetAttribute("filestart").GetInt64(), 0, i});
    }
    // An empty uncopied entry stores nothing and shares its start with the next entry.
    const auto storesNothing = [](const Placed& p) {
        return kEntries[p.index].size == 0 && (kEntries[p.index].flags & 1) == 0;
    };
    // The tie rule matters when the empty plain entry and the next one both start at, say, 500.
    // With the empty one first, it gets the range 500 to 500 and the other keeps its full range.
    // The other way round, the entry with data would be given an empty slice.
    std::sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        return a.start != b.start ? a.start < b.start : storesNothing(a) > storesNothing(b);
    });
    const int64_t total = archive.GetSize() - dataStart;
    for (size_t k = 0; k < placed.size(); ++k)
        placed[k].end = k + 1 < placed.size() ? placed[k + 1].start : total;
    EXPECT_EQ(placed.front().start, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive.GetData()), header.size()), header);

    // Each slice is the complete stored form of its entry: python's zlib and bz2 restore the data
    // of compressed entries; scrambled ones go through the scrambling reader first.
    std::ostringstream script;
    // The arguments come in triples of start, end and flags. One line with hash and length is
    // printed per triple in argument order, which the loop over the checked indices relies on.
    script << "import sys, zlib, bz2, hashlib\n"
              "data = sys.stdin.buffer.read()\n"
              "args = sys.argv[1:]\n"
              "for i in range(0, len(args), 3):\n"
              "    s, e, f = int(args[i]), int(args[i + 1]), int(args[i + 2])\n"
              "    b = data[s:e]\n"
              "    if f & 1 and f & 4: b = bz2.decompress(b)\n"
              "    elif f & 1: b = zlib.decompress(b)\n"
              "    print(hashlib.md5(b).hexdigest(), len(b))\n";
    std::vector<std::string> arguments;
    std::vector<size_t> checked;
    for (const auto& p : placed)
    {
        if (storesNothing(p))
        {
            EXPECT_EQ(p.end, p.start) << "entry " << p.index;
            continue;
        }
        EXPECT_GT(p.end, p.start) << "entry " << p.index << " stored no bytes";
        const int32_t flags = kEntries[p.index].flags;
        if ((flags & RArchiveEntryJob::kScramble) != 0)
        {
            RMemoryStream slice;
            slice.AttachData(archive.GetData() + dataStart + p.start, p.end - p.start);
            RZLIBStream reader;
            reader.Initialize(&slice, false, 100);
            reader.SetScramble(true);
            // The 16 spare bytes let a stream that decodes to too much show up as a longer result
            // instead of being cut to the expected size.
            std::vector<uint8_t> out(kEntries[p.index].size + 16);
            const int64_t got = reader.Read(out.data(), static_cast<int64_t>(out.size()));
            out.resize(static_cast<size_t>(got));
            EXPECT_EQ(out, data[p.index]) << "entry " << p.index;
            continue;
        }
        // Python receives the whole archive including the header, so the relative start has to be
        // shifted: 0 becomes 10.
        arguments.push_back(std::to_string(dataStart + p.start));
        arguments.push_back(std::to_string(dataStart + p.end));
        arguments.push_back(std::to_string(flags));
        checked.push_back(p.index);
    }
    const auto result = RTest::RunPython(
        script.str(), arguments,
        std::string(reinterpret_cast<const char*>(archive.GetData()),
                    static_cast<size_t>(archive.GetSize())));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::istringstream lines(result.output);
    for (size_t index : checked)
    {
        std::string md5;
        size_t length = 0;
        ASSERT_TRUE(lines >> md5 >> length);
        EXPECT_EQ(length, data[index].size()) << "entry " << index;
        const auto expected = RTest::RunPython(
            "import sys, hashlib; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())", {},
            RStreamTest::Text(data[index]));
        // Extracting with >> drops the line end, while the other output still has the one from
        // print, so it is added back.
        EXPECT_EQ(md5 + "\n", expected.output) << "entry " << index;
    }
}

TEST_F(RArchiveEntryJobTest, FailuresAreReportedAndReleaseTheLock)
{
    RMemoryStream archive;
    RCriticalSection lock;
    RXmlElement root("resources");
    auto* failingEntry = new RXmlElement("resource", &root);
    RArchiveEntryJob brokenSource(failingEntry, std::make_unique<RBrokenSource>(), 1, &archive,
                                  &lock, 0);

    RBrokenArchive brokenArchive;
    auto* secondEntry = new RXmlElement("resource", &root);
    std::atomic<int> destroyed{0};
    RArchiveEntryJob brokenTarget(
        secondEntry, std::make_unique<RTrackedSource>(RStreamTest::Bytes("abc"), &destroyed), 0,
        &brokenArchive, &lock, 0);

    // The two jobs fail at different ends, one reading its source and one writing its archive, and
    // share the lock that the checks below take again.
    pool.QueueJob(brokenSource, 2, false);
    pool.QueueJob(brokenTarget, 2, false);
    brokenSource.Wait();
    brokenTarget.Wait();

    EXPECT_NE(brokenSource.GetErrorText().ToUTF8String().find("Source broke."), std::string::npos)
        << brokenSource.GetErrorText();
    EXPECT_NE(brokenTarget.GetErrorText().ToUTF8String().find("Disk full."), std::string::npos)
        << brokenTarget.GetErrorText();
    // A failed job leaves its element without a position, so no entry points at data that was not
    // stored.
    EXPECT_FALSE(failingEntry->HasAttribute("filestart"));
    EXPECT_FALSE(secondEntry->HasAttribute("filestart"));
    EXPECT_EQ(archive.GetSize(), 0);
    // Only the second job has a counted source; it is destroyed although the write failed.
    EXPECT_EQ(destroyed.load(), 1);

    // The lock is free again, and a later job still appends.
    ASSERT_TRUE(lock.Lock(false));
    // The next job runs on a pool thread and needs this lock, so keeping it here would make Wait
    // hang.
    lock.Unlock();
    auto* goodEntry = new RXmlElement("resource", &root);
    RArchiveEntryJob good(goodEntry,
                          std::make_unique<RTrackedSource>(RStreamTest::Bytes("xyz"), nullptr), 0,
                          &archive, &lock, 0);
    pool.QueueJob(good, 2, false);
    good.Wait();
    EXPECT_TRUE(good.GetErrorText().IsEmpty()) << good.GetErrorText();
    EXPECT_EQ(goodEntry->GetAttribute("filesize").GetInt64(), 3);
    EXPECT_EQ(archive.GetSize(), 3);
}

} // namespace
