/*
 * Writes resource archives, reads them back and damages them on purpose. An archive holds the
 * entries' bytes, then the definition tree, then a 28-byte trailer with a 16-byte digest, an
 * 8-byte stored size and 4 bytes of flags. Write asks a source provider for each element's stream
 * and records filestart and filesize in the tree. ReadDefinition or Open restores the tree from
 * the end of the file, and OpenEntry uses those two attributes to reach the bytes. The sources
 * come from memory, from disk or from a stream that breaks midway.
 */
#include "io/RLargeResourceLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "core/RStringArray.h"
#include "io/RBZIP2Stream.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using RTest::BytesOf;
using RTest::ExpectRaises;

RString PathText(const std::filesystem::path& path) { return RString(path.string().c_str()); }

// Reads to the end in blocks of 70000 bytes. A Read that returns less than it was asked for ends
// the loop, so this suits streams that come up short only at their end. A text of exactly 70000
// bytes takes a second Read, which returns 0.
std::string ReadAll(RStream& stream)
{
    std::string text;
    std::vector<char> buffer(70000);
    for (;;)
    {
        const int64_t got = stream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        text.append(buffer.data(), static_cast<size_t>(got));
        if (got < static_cast<int64_t>(buffer.size()))
            return text;
    }
}

// Some text that compresses, then noise that does not.
std::string MakeContent(uint32_t seed, size_t size)
{
    // The fixed seed gives the same bytes on each run. For size 4 the result is "ab" and two
    // random bytes; the noisy half keeps compressed entries from shrinking to almost nothing.
    std::mt19937 random(seed);
    std::string content;
    for (size_t i = 0; i < size; ++i)
        content += i < size / 2 ? static_cast<char>('a' + i % 7) : static_cast<char>(random());
    return content;
}

// Sources from memory: every "file" element's "path" names a text of the map.
class RMemorySource final : public RResourceSourceProvider
{
public:
    std::map<std::string, std::string> contents;
    // The context of each OpenSource call in call order, including calls for elements that have no
    // source.
    std::vector<std::string> contexts;

    RStream* OpenSource(const RString& context, RXmlElement& element) override
    {
        contexts.push_back(context.ToUTF8String());
        // Null means that the element has no bytes of its own, as with folders and the root, and
        // Write goes on without an entry for it.
        if (element.GetName() != RString("file"))
            return nullptr;
        // Handed out as a raw pointer and not kept here, so the caller has to delete it. The map
        // must know the path, or contents.at throws.
        auto* stream = new RMemoryStream;
        const std::string& content = contents.at(element.GetAttributeText("path").ToUTF8String());
        stream->Write(content.data(), static_cast<int64_t>(content.size()));
        stream->Seek(0, RStream::kSeekFromStart);
        return stream;
    }
};

// A source that fails after its first piece.
class RBrokenStream final : public RStream
{
public:
    int64_t Read(void* data, int64_t count) override
    {
        // The first Read fills the whole request, so the failure comes when part of the entry has
        // already been taken.
        if (reads++ > 0)
            throw RException("The disk went away.", kExceptionStreamContent);
        std::memset(data, 'x', static_cast<size_t>(count));
        return count;
    }
    // The size is 1 MiB, so a writer that reads in smaller pieces has to come back for more and
    // meets the failure.
    int64_t GetSize() override { return 1 << 20; }

private:
    int32_t reads = 0;
};

class RBrokenSource final : public RResourceSourceProvider
{
public:
    RStream* OpenSource(const RString&, RXmlElement& element) override
    {
        if (element.GetName() != RString("file"))
            return nullptr;
        // Just the path "broken" gets the failing stream. Other files hold four good bytes, so the
        // failure sits among entries that work.
        if (element.GetAttributeText("path") == RString("broken"))
            return new RBrokenStream;
        auto* stream = new RMemoryStream;
        stream->Write("fine", 4);
        stream->Seek(0, RStream::kSeekFromStart);
        return stream;
    }
};

RXmlElement* AddFile(RXmlElement& parent, const std::string& path)
{
    // The constructor links the element under its parent, so nothing is deleted here. The pointer
    // is returned for callers that add more attributes.
    auto* file = new RXmlElement("file", &parent);
    RVariant value;
    value.SetText(RTextRef(path.c_str()));
    file->SetAttribute("path", value);
    return file;
}

// Every "file" element of the opened archive reads back to the source's content.
void ExpectEntries(RLargeResourceLibrary& archive, const std::map<std::string, std::string>& contents)
{
    // Counted because the loop checks just the elements it finds: an archive that had lost a file
    // would pass without the comparison at the end.
    size_t seen = 0;
    RSubItemIterator files(&archive, "file");
    while (files.Next())
    {
        const std::string path = files.GetCurrent()->GetAttributeText("path").ToUTF8String();
        SCOPED_TRACE(path);
        std::unique_ptr<RLargeResourceEntryReader> reader = archive.OpenEntry(*files.GetCurrent());
        EXPECT_EQ(ReadAll(reader->GetStream()), contents.at(path));
        ++seen;
    }
    EXPECT_EQ(seen, contents.size());
}

// Python checks the trailer and the digest on its own: the stored size, the flags, the definition
// undone with zlib or bz2 and hashed with hashlib, and the tree's compressed binary form inside.
// A scrambled definition must not be readable as zlib data.
const char* kCheckArchive = R"(
import bz2, hashlib, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
digest, size, flags = struct.unpack('<16sqi', data[-28:])
assert flags == int(sys.argv[2]), flags
stored = data[len(data) - 28 - size:len(data) - 28]
if flags & 2:
    if flags & 4:
        definition = bz2.decompress(stored)
    elif flags & 16:
        try:
            zlib.decompress(stored)
        except zlib.error:
            print('scrambled')
            sys.exit(0)
        raise SystemExit('scrambled definition reads as zlib')
    else:
        definition = zlib.decompress(stored)
else:
    definition = stored
assert hashlib.md5(definition).digest() == digest, 'digest'
assert zlib.decompress(definition)[:4] == b'\x00RBX', 'tree form'
print('ok')
)";

TEST(LargeResourceLibrary, AddPathTellsFoldersFromFiles)
{
    RTest::RTestSandbox sandbox;
    const auto file = sandbox.WriteFile("presets/a.preset", "A");
    std::filesystem::create_directories(sandbox.Path("presets/empty"));
    RXmlElement root("backup");
    // Three paths give three elements in the same order. The folder is not expanded, so what lies
    // below it adds nothing, and a path that doesn't exist is taken for a file.
    RStringArray paths;
    paths.Append(PathText(sandbox.Path("presets")));
    paths.Append(PathText(file));
    paths.Append(PathText(sandbox.Path("presets/missing")));
    RLargeResourceLibrary::AddPaths(paths, root);
    ASSERT_EQ(root.GetSubItemCount(), 3);
    const char* names[] = {"dir", "file", "file"};
    int32_t i = 0;
    for (RXmlElement* child = root.GetFirstChild(); child; child = child->GetNextSibling(), ++i)
    {
        EXPECT_EQ(child->GetName(), RString(names[i]));
        EXPECT_EQ(child->GetAttributeText("path"), paths[i]);
    }
}

struct FlagCase
{
    int32_t flags;
    const char* what;
};

// The flags are a sum of bits: 1 compresses the entries, 2 the definition, 4 picks bzip2 over
// zlib, 8 keeps the work on the calling thread and 16 scrambles. So 27 is 16 + 8 + 2 + 1, a
// scrambled zlib archive written without the pool. 0x103 is 3 plus a bit outside that set, which
// must come back from the file unchanged.
const FlagCase kFlagCases[] = {
    {0, "stored"},
    {1, "zlib entries on the pool"},
    {2, "zlib definition"},
    {3, "zlib entries and definition on the pool"},
    {5, "bzip2 entries on the pool"},
    {7, "bzip2 entries and definition on the pool"},
    {9, "zlib entries on the calling thread"},
    {11, "zlib entries and definition on the calling thread"},
    {15, "bzip2 on the calling thread"},
    {19, "scrambled zlib on the pool"},
    {27, "scrambled zlib on the calling thread"},
    {0x103, "unknown bits are kept"},
};

class LargeResourceFlagsTest : public testing::TestWithParam<FlagCase>
{
};

TEST_P(LargeResourceFlagsTest, FilesReadBackWithTheSameDefinitionAndBytes)
{
    const FlagCase& c = GetParam();
    RTest::RTestSandbox sandbox;
    std::map<std::string, std::string> contents;
    RXmlElement definition("backup");
    new RXmlElement("dir", &definition);
    int index = 0;
    // 0 and 1 are the smallest entries, and 65536 and 65537 lie on both sides of 64 KiB, a common
    // buffer size.
    for (size_t size : {size_t{0}, size_t{1}, size_t{5000}, size_t{65536}, size_t{65537}, size_t{300000}})
    {
        const std::string path = "presets/p" + std::to_string(index) + ".preset";
        contents[path] = MakeContent(static_cast<uint32_t>(index), size);
        sandbox.WriteFile(path, contents[path]);
        AddFile(definition, path);
        ++index;
    }
    // "srcpath" wins over "path"; both join the context folder.
    sandbox.WriteFile("elsewhere/real.preset", "the real source");
    RXmlElement* redirected = AddFile(definition, "shown.preset");
    RVariant source;
    source.SetText(RTextRef("elsewhere/real.preset"));
    redirected->SetAttribute("srcpath", source);
    contents["shown.preset"] = "the real source";

    const RString archivePath = PathText(sandbox.Path("backup.rlr"));
    {
        RFileStream output(archivePath, RFileStream::kOpenWriteNew);
        RFileResourceSource files;
        RLargeResourceLibrary::Write(PathText(sandbox.Root()), definition, output, files, c.flags);
        output.Close();
    }
    EXPECT_FALSE(definition.HasAttribute("filestart")) << "the root stays without an entry";
    EXPECT_FALSE(definition.GetFirstChild()->HasAttribute("filestart")) << "folders stay without an entry";

    RLargeResourceLibrary archive;
    archive.Open(archivePath);
    EXPECT_EQ(archive.GetArchiveFlags(), c.flags);
    // Compare returns 0 for equal trees. Write put filestart and filesize into definition itself,
    // so the positions are compared as well.
    EXPECT_EQ(archive.Compare(definition), 0);
    ExpectEntries(archive, contents);

    if (RTest::HasPythonModules({"zlib", "bz2", "hashlib"}))
    {
        const RTest::RToolResult result =
            RTest::RunPython(kCheckArchive, {sandbox.Path("backup.rlr").string(), std::to_string(c.flags)});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        // 18 is 16 + 2: the script sees a scrambled definition only when it is compressed too.
        // Flags 19 keep both bits and expect "scrambled"; flags 3 keep just the 2 and expect "ok".
        EXPECT_EQ(result.output, (c.flags & 18) == 18 ? "scrambled\n" : "ok\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, LargeResourceFlagsTest, testing::ValuesIn(kFlagCases));

TEST(LargeResourceLibrary, StoredArchiveHoldsTheSourcesByteForByte)
{
    RMemorySource source;
    source.contents = {{"one", "first file"}, {"two", "second"}};
    RXmlElement definition("backup");
    AddFile(definition, "one");
    new RXmlElement("dir", &definition);
    AddFile(definition, "two");
    RMemoryStream output;
    RLargeResourceLibrary::Write(RString("context"), definition, output, source, 0);
    // With flags 0 the entries are plain bytes in tree order with nothing between them: the 10
    // characters of "first file" and the 6 of "second" make 16.
    EXPECT_EQ(BytesOf(output).substr(0, 16), "first filesecond");
    EXPECT_EQ(source.contexts, std::vector<std::string>(4, "context")) << "root, one, dir, two";

    RLargeResourceLibrary archive;
    archive.ReadDefinition(output);
    ExpectEntries(archive, source.contents);
}

TEST(LargeResourceLibrary, TwoHundredParallelEntriesGetDistinctRuns)
{
    for (int32_t flags : {1, 5})
    {
        SCOPED_TRACE(flags);
        RMemorySource source;
        RXmlElement definition("backup");
        for (int i = 0; i < 200; ++i)
        {
            const std::string name = "preset" + std::to_string(i);
            // The sizes stay below 9000 and don't rise steadily: entry 0 is empty, and entry 25
            // has 9325 % 9000 = 325 bytes.
            source.contents[name] = MakeContent(static_cast<uint32_t>(1000 + i), static_cast<size_t>(i * 373 % 9000));
            AddFile(definition, name);
        }
        RMemoryStream output;
        RLargeResourceLibrary::Write(RString(), definition, output, source, flags);

        struct Run
        {
            int64_t start;
            std::string name;
        };
        std::vector<Run> runs;
        for (RXmlElement* file = definition.GetFirstChild(); file; file = file->GetNextSibling())
        {
            ASSERT_TRUE(file->HasAttribute("filestart"));
            runs.push_back({file->GetAttribute("filestart").GetInt64(), file->GetAttributeText("path").ToUTF8String()});
            // filesize is the length before compression, so it can't tell where a run ends. That
            // is taken from the start of the next run below.
            EXPECT_EQ(file->GetAttribute("filesize").GetInt64(),
                      static_cast<int64_t>(source.contents[runs.back().name].size()));
        }
        // Sorted by position, since entries compressed on the pool needn't be stored in the order
        // of the tree.
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
        EXPECT_EQ(runs.front().start, 0);

        RLargeResourceLibrary archive;
        archive.ReadDefinition(output);
        // The definition starts at the end of the file minus 28 trailer bytes minus its stored
        // size. That size sits 12 bytes before the end, in front of the 4 flag bytes. With 1000
        // bytes in all and a stored size of 200, this gives 1000 - 28 - 200 = 772.
        int64_t definitionStart = output.GetSize() - 28;
        int64_t storedSize;
        std::memcpy(&storedSize, output.GetData() + output.GetSize() - 12, 8);
        definitionStart -= storedSize;
        // Each run, cut off where the next begins, holds one whole compressed stream of exactly
        // its content: the runs are distinct and do not overlap.
        for (size_t i = 0; i < runs.size(); ++i)
        {
            SCOPED_TRACE(runs[i].name);
            const int64_t end = i + 1 < runs.size() ? runs[i + 1].start : definitionStart;
            // Strictly less, even for the empty entry, as a compressed stream of nothing still has
            // bytes of its own.
            ASSERT_LT(runs[i].start, end);
            RMemoryStream run;
            run.AttachData(output.GetData() + runs[i].start, end - runs[i].start);
            std::unique_ptr<RStream> decoder;
            if (flags & 4)
            {
                auto bzip2 = std::make_unique<RBZIP2Stream>();
                bzip2->Initialize(&run, false, 100);
                decoder = std::move(bzip2);
            }
            else
            {
                auto zlib = std::make_unique<RZLIBStream>();
                zlib->Initialize(&run, false, 100);
                decoder = std::move(zlib);
            }
            EXPECT_EQ(ReadAll(*decoder), source.contents[runs[i].name]);
            // The content alone could match in a run whose tail was cut off; this asks that the
            // compressed stream has reached its end as well.
            EXPECT_TRUE(decoder->IsEnd());
        }
        ExpectEntries(archive, source.contents);
    }
}

TEST(LargeResourceLibrary, SourceFailuresRaiseInEveryWriterForm)
{
    // The three forms are stored, compressed on the pool and compressed on the calling thread.
    // With the pool, too, the source's exception has to reach the caller of Write with its text
    // intact.
    for (int32_t flags : {0, 1, 9})
    {
        SCOPED_TRACE(flags);
        RXmlElement definition("backup");
        // Entry 40 of 70 breaks, so there are good entries both before and after it.
        for (int i = 0; i < 70; ++i)
            AddFile(definition, i == 40 ? "broken" : "fine" + std::to_string(i));
        RMemoryStream output;
        RBrokenSource source;
        EXPECT_EQ(ExpectRaises([&] { RLargeResourceLibrary::Write(RString(), definition, output, source, flags); }),
                  "The disk went away.");
    }
}

TEST(LargeResourceLibrary, ArchiveAfterAPrefixReadsFromItsFile)
{
    RMemorySource source;
    source.contents = {{"a", "alpha"}, {"b", std::string(70000, 'b')}};
    RXmlElement definition("backup");
    AddFile(definition, "a");
    AddFile(definition, "b");
    // The same tree goes through three writes, so each must replace the filestart and filesize
    // left by the one before.
    for (int32_t flags : {0, 3, 9})
    {
        SCOPED_TRACE(flags);
        RMemoryStream output;
        // These 30 bytes are no part of the archive. Reading starts from the trailer at the end
        // and so doesn't depend on them, but the first entry no longer lies at offset 0.
        output.Write("some header before the archive", 30);
        RLargeResourceLibrary::Write(RString(), definition, output, source, flags);
        RLargeResourceLibrary archive;
        archive.ReadDefinition(output);
        ExpectEntries(archive, source.contents);
    }
}

// A trailer over `definitionSize` bytes of zeros.
std::vector<uint8_t> MakeTrailerFile(uint64_t storedSize, size_t zeros)
{
    // The zeros stand for the definition and the 16 digest bytes. The size follows with its low
    // byte first, then four flag bytes of 0. 2097153 is 0x200001 and is written as 01 00 20 and
    // five zero bytes.
    std::vector<uint8_t> bytes(zeros + 16, 0);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<uint8_t>(storedSize >> (8 * i)));
    bytes.insert(bytes.end(), 4, 0);
    return bytes;
}

TEST(LargeResourceLibrary, TrailerChecks)
{
    struct Case
    {
        uint64_t storedSize;
        size_t zeros;
        const char* message;
    };
    // The largest stored size accepted is 2097152, or 2 MiB; one more is refused for its size and
    // not for the missing bytes. The second value has all bits set and is reported as an unsigned
    // number, not as -1. With 100 and 50 the file has 50 + 28 = 78 bytes, too few for a definition
    // of 100.
    const Case cases[] = {
        {2097153, 0, "Invalid large resource library format (incorrect definition size 2097153)."},
        {~0ull, 0, "Invalid large resource library format (incorrect definition size 18446744073709551615)."},
        {2097152, 2097152, "Resource library file is corrupt."},  // passes the size check
        {100, 50, "Could not read the required data from stream."},
        {0, 0, "Resource library file is corrupt."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.storedSize);
        const std::vector<uint8_t> bytes = MakeTrailerFile(c.storedSize, c.zeros);
        RMemoryStream stream;
        stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
        RLargeResourceLibrary archive;
        EXPECT_EQ(ExpectRaises([&] { archive.ReadDefinition(stream); }), c.message);
    }

    RTest::RTestSandbox sandbox;
    for (size_t size = 1; size < 28; ++size)
    {
        SCOPED_TRACE(size);
        const auto path = sandbox.WriteFile("short.rlr", std::string(size, '\x01'));
        RLargeResourceLibrary archive;
        EXPECT_EQ(ExpectRaises([&] { archive.Open(PathText(path)); }),
                  "Could not read the required data from stream.");
    }
}

TEST(LargeResourceLibrary, DigestMismatchLeavesTheTreeAlone)
{
    RMemorySource source;
    source.contents = {{"a", "alpha"}};
    RXmlElement definition("backup");
    AddFile(definition, "a");
    RMemoryStream output;
    RLargeResourceLibrary::Write(RString(), definition, output, source, 0);
    std::vector<uint8_t> bytes(output.GetData(), output.GetData() + output.GetSize());
    // The digest opens the 28-byte trailer and takes the bytes from 28 to 13 before the end, so 20
    // before the end falls within it.
    bytes[bytes.size() - 20] ^= 1;  // inside the digest

    RLargeResourceLibrary archive;
    // A child from before the call. It has to survive, so the digest must be checked before the
    // tree is replaced.
    new RXmlElement("before", &archive);
    RMemoryStream damaged;
    damaged.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ExpectRaises([&] { archive.ReadDefinition(damaged); }), "Resource library file is corrupt.");
    ASSERT_EQ(archive.GetSubItemCount(), 1);
    EXPECT_EQ(archive.GetFirstChild()->GetName(), RString("before"));
}

TEST(LargeResourceLibrary, EntriesOutsideTheFileRaise)
{
    struct Case
    {
        int32_t flags;
        const char* start;  // null: attribute missing
        const char* size;
        const char* message;  // null: opens; reading raises readMessage
        const char* readMessage;
    };
    // A stored entry must end no later than the definition starts. With flags 0 that is offset 8:
    // 3 + 5 = 8 fits, 3 + 6 = 9 does not, and an empty entry at 8 is still allowed. With
    // 9223372036854775807 and 1 a plain sum would overflow. For compressed entries filesize tells
    // the unpacked length, so a claim of 4 bytes for a run that inflates to 3 is found only while
    // reading.
    const Case cases[] = {
        {0, "-1", "1", "Resource library entry lies outside the file.", nullptr},
        {0, "0", "-1", "Resource library entry lies outside the file.", nullptr},
        {0, "8", "1", "Resource library entry lies outside the file.", nullptr},
        {0, "3", "6", "Resource library entry lies outside the file.", nullptr},
        {0, "9223372036854775807", "1", "Resource library entry lies outside the file.", nullptr},
        {1, "100", "1", "Resource library entry lies outside the file.", nullptr},
        {1, "end", "1", "Resource library entry lies outside the file.", nullptr},
        {0, nullptr, "1", "Could not find required attribute (filestart).", nullptr},
        {0, "0", nullptr, "Could not find required attribute (filesize).", nullptr},
        {0, "3", "5", nullptr, nullptr},
        {0, "8", "0", nullptr, nullptr},
        // Compressed: raw bytes are no zlib stream; a claimed size beyond the inflated data.
        {1, "0", "4", nullptr, "Source compressed stream has invalid content."},
        {1, "8", "4", nullptr, "Resource library entry is truncated."},
        {5, "8", "4", nullptr, "Resource library entry is truncated."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags) + " " + (c.start ? c.start : "-") + " " + (c.size ? c.size : "-"));
        RMemoryStream output;
        // Just eight of the nine characters are written, so the packed run begins at offset 8.
        output.Write("raw bytes", 8);
        // An honest compressed run at 8 that inflates to 3 bytes.
        RMemoryStream packed;
        if (c.flags & 4)
        {
            RBZIP2Stream compressor;
            compressor.Initialize(&packed, true, 100);
            compressor.Write("tin", 3);
            compressor.FinishCompress();
            compressor.Terminate();
        }
        else
        {
            RZLIBStream compressor;
            compressor.Initialize(&packed, true, 100);
            compressor.Write("tin", 3);
            compressor.FinishDeflate();
            compressor.Terminate();
        }
        if (c.flags != 0)
            output.Write(packed.GetData(), packed.GetSize());
        RXmlElement definition("backup");
        RXmlElement* file = AddFile(definition, "x");
        RVariant value;
        if (c.start)
        {
            // "end" stands for the offset where the definition will start. It depends on the
            // packed size and so is known only at this point.
            const std::string end = std::to_string(output.GetSize());
            value.SetText(RTextRef(std::string(c.start) == "end" ? end.c_str() : c.start));
            file->SetAttribute("filestart", value);
        }
        if (c.size)
        {
            value.SetText(RTextRef(c.size));
            file->SetAttribute("filesize", value);
        }
        // WriteDefinition adds the definition and the trailer alone, so the positions set by hand
        // go into the file as they are, where Write would record its own.
        RLargeResourceLibrary::WriteDefinition(definition, output, c.flags);

        RLargeResourceLibrary archive;
        archive.ReadDefinition(output);
        RXmlElement* entry = archive.GetFirstChild();
        if (c.message)
        {
            EXPECT_EQ(ExpectRaises([&] { archive.OpenEntry(*entry); }), c.message);
            continue;
        }
        // Opening succeeds here even where the compressed data is bad; that error comes while
        // reading through the stream.
        std::unique_ptr<RLargeResourceEntryReader> reader = archive.OpenEntry(*entry);
        if (c.readMessage)
            EXPECT_EQ(ExpectRaises([&] { ReadAll(reader->GetStream()); }), c.readMessage);
        else
            EXPECT_EQ(ReadAll(reader->GetStream()).size(), std::stoul(c.size));
    }
}

// Outside input: every truncation of a real archive raises; every flipped byte either raises or,
// inside the entries, gives entries that read or raise, never a read outside the file.
TEST(LargeResourceLibrary, TruncatedAndFlippedArchivesNeverReadOutside)
{
    RMemorySource source;
    source.contents = {{"a", "alpha alpha alpha"}, {"b", MakeContent(7, 300)}};
    // Plain, zlib, bzip2 and scrambled archives. The last three have a compressed definition too,
    // so damage there meets a decoder or the digest check.
    for (int32_t flags : {0, 3, 7, 19})
    {
        SCOPED_TRACE(flags);
        RXmlElement definition("backup");
        AddFile(definition, "a");
        AddFile(definition, "b");
        RMemoryStream output;
        RLargeResourceLibrary::Write(RString(), definition, output, source, flags);
        const std::vector<uint8_t> archiveBytes(output.GetData(), output.GetData() + output.GetSize());
        int64_t storedSize;
        std::memcpy(&storedSize, archiveBytes.data() + archiveBytes.size() - 12, 8);
        const size_t entriesEnd = archiveBytes.size() - 28 - static_cast<size_t>(storedSize);

        // Returns whether the definition was accepted. An RException from a single entry is
        // swallowed, since a damaged entry may raise; an exception of another type would still
        // fail the test.
        auto tryOpen = [](const std::vector<uint8_t>& bytes) {
            // An exact-size heap copy, so a read past its end is caught by the sanitizers.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
            if (!bytes.empty())
                std::memcpy(exact.get(), bytes.data(), bytes.size());
            RMemoryStream stream;
            stream.AttachData(exact.get(), static_cast<int64_t>(bytes.size()));
            RLargeResourceLibrary archive;
            try
            {
                archive.ReadDefinition(stream);
            }
            catch (const RException&)
            {
                return false;
            }
            RSubItemIterator files(&archive, "file");
            while (files.Next())
            {
                try
                {
                    // The reader is a temporary that lives until the whole expression is done, so
                    // its stream stays valid while ReadAll uses it.
                    ReadAll(archive.OpenEntry(*files.GetCurrent())->GetStream());
                }
                catch (const RException&)
                {
                }
            }
            return true;
        };
        // Tries each shorter length, from no bytes up to all but the last. Cutting the end shifts
        // the trailer, so digest, size and flags are taken from the wrong bytes.
        for (size_t length = 0; length < archiveBytes.size(); ++length)
        {
            SCOPED_TRACE(length);
            EXPECT_FALSE(tryOpen(std::vector<uint8_t>(archiveBytes.begin(),
                                                      archiveBytes.begin() + static_cast<std::ptrdiff_t>(length))));
        }
        for (size_t at = 0; at < archiveBytes.size(); ++at)
        {
            SCOPED_TRACE(at);
            std::vector<uint8_t> flipped = archiveBytes;
            flipped[at] ^= 0x41;
            const bool opened = tryOpen(flipped);
            // The flags word is the only trailer byte range a change may pass through unnoticed
            // (an unknown bit, say); the definition and the digest are covered by the digest.
            if (at >= entriesEnd && at < archiveBytes.size() - 4)
            {
                EXPECT_FALSE(opened);
            }
        }
    }
}

TEST(LargeResourceLibrary, MappedEntriesReadOnSeveralThreadsAtOnce)
{
    RTest::RTestSandbox sandbox;
    RMemorySource source;
    RXmlElement definition("backup");
    for (int i = 0; i < 8; ++i)
    {
        source.contents["f" + std::to_string(i)] = MakeContent(static_cast<uint32_t>(i), 200000);
        AddFile(definition, "f" + std::to_string(i));
    }
    const RString path = PathText(sandbox.Path("threads.rlr"));
    {
        RFileStream output(path, RFileStream::kOpenWriteNew);
        RLargeResourceLibrary::Write(RString(), definition, output, source, 3);
        output.Close();
    }
    RLargeResourceLibrary archive;
    archive.Open(path);
    std::vector<std::unique_ptr<RLargeResourceEntryReader>> readers;
    std::vector<std::string> names;
    RSubItemIterator files(&archive, "file");
    while (files.Next())
    {
        readers.push_back(archive.OpenEntry(*files.GetCurrent()));
        names.push_back(files.GetCurrent()->GetAttributeText("path").ToUTF8String());
    }
    // Sized before the threads start, so each thread writes to its own slot and the vector doesn't
    // move while they run. The readers were opened one after another above; only the reading is
    // parallel.
    std::vector<std::string> results(readers.size());
    std::vector<std::thread> threads;
    // i is captured by value, because the loop goes on changing it while the threads run. The
    // joins below must come before results is read.
    for (size_t i = 0; i < readers.size(); ++i)
        threads.emplace_back([&, i] { results[i] = ReadAll(readers[i]->GetStream()); });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < readers.size(); ++i)
        EXPECT_EQ(results[i], source.contents[names[i]]) << names[i];
}

TEST(LargeResourceLibrary, FailedReopenLeavesNoFileBehind)
{
    RTest::RTestSandbox sandbox;
    RMemorySource source;
    source.contents = {{"a", "alpha"}};
    RXmlElement definition("backup");
    AddFile(definition, "a");
    const RString good = PathText(sandbox.Path("good.rlr"));
    {
        RFileStream output(good, RFileStream::kOpenWriteNew);
        RLargeResourceLibrary::Write(RString(), definition, output, source, 3);
        output.Close();
    }
    const std::string bytes = RTest::ReadWholeFile(sandbox.Path("good.rlr"));
    const auto damaged = sandbox.WriteFile("damaged.rlr", bytes.substr(0, bytes.size() - 1));

    RLargeResourceLibrary archive;
    // Without an earlier Open there is an element to pass but no file to read from, and OpenEntry
    // has to say so.
    EXPECT_EQ(ExpectRaises([&] { archive.OpenEntry(definition); }), "Resource library file is not open.");
    archive.Open(good);
    ExpectEntries(archive, source.contents);
    EXPECT_THROW(archive.Open(PathText(damaged)), RException);
    // The tree still lists the first archive's entries, but their bytes are gone with its mapping.
    EXPECT_EQ(ExpectRaises([&] { archive.OpenEntry(*archive.GetFirstChild()); }),
              "Resource library file is not open.");
}

}  // namespace
