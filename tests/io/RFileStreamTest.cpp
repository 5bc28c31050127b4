/*
 * Runs a file stream and the file copying functions against real files in a sandbox, and a console
 * stream against temporary C files. Contents written to a newly created file appear under its path
 * only after Close, or after a destructor that runs without an exception in flight, so an
 * interrupted save keeps the old file. Failures are checked by message and code: here 257 goes
 * with opening, 256 with seeking, writing and flushing, and 258 with using a closed stream.
 */
#include "io/RFileStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RFileTestSupport.h"
#include "core/RFile.h"
#include "support/RTestSandbox.h"

using namespace RFileTest;
namespace fs = std::filesystem;

namespace {

// Compares the entire message, which often includes the system's own error text, so these
// expectations depend on how the C library words its errors.
void ExpectRaise(const std::function<void()>& action, const std::string& message, int32_t code)
{
    const RException e = Raised(action);
    EXPECT_EQ(e.GetMessageUTF8(), message);
    EXPECT_EQ(e.GetCode(), code) << message;
}

// The standard fixes the sequence of mt19937 for a given seed, so every run uses the same bytes.
std::string RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

}  // namespace

TEST(RFileStreamTest, OpeningAMissingFile)
{
    RTest::RTestSandbox sandbox;
    const std::string path = sandbox.Path("missing.bin").string();
    RFileStream stream;
    ExpectRaise(
        [&] { stream.Open(Text(path), RFileStream::kOpenRead); },
        "File \"" + path +
            "\" could not be opened. Make sure that it exists.\nError: \"No such file or directory\".",
        257);
    // A failed Open leaves the stream closed but keeps the name it was given.
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetFileName().ToUTF8String(), path);
    // Opening for reading and writing does not create a missing file either, and with this
    // constructor the failure comes out of the construction itself.
    ExpectRaise(
        [&] { RFileStream(Text(path), RFileStream::kOpenReadWrite); },
        "File \"" + path +
            "\" could not be opened. Make sure that it exists.\nError: \"No such file or directory\".",
        257);
    // Creating a file does not create the folder above it.
    const std::string inMissingFolder = sandbox.Path("no/x.bin").string();
    ExpectRaise([&] { RFileStream(Text(inMissingFolder), RFileStream::kOpenWriteNew); },
                "File \"" + inMissingFolder +
                    "\" could not be created. Make sure there is no write-protected file already existing.\n"
                    "Error: \"No such file or directory\".",
                257);
}

TEST(RFileStreamTest, OpenRefusesFoldersFlagsAndEmptyNames)
{
    RTest::RTestSandbox sandbox;
    // POSIX systems let a folder be opened for reading and fail only at the first read, so the
    // refusal at opening has to be made on purpose.
    const std::string folder = sandbox.Root().string();
    ExpectRaise(
        [&] { RFileStream(Text(folder), RFileStream::kOpenRead); },
        "File \"" + folder + "\" could not be opened. Make sure that it exists.\nError: \"Is a directory\".",
        257);
    ExpectRaise([&] { RFileStream(Text(folder), RFileStream::kOpenWriteNew); },
                "File \"" + folder +
                    "\" could not be created. Make sure there is no write-protected file already existing.\n"
                    "Error: \"Is a directory\".",
                257);
    // Opening a pipe for reading normally waits until somebody writes to it. The stream has to
    // refuse it at once, or this test would hang.
    const std::string pipe = sandbox.Path("pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ExpectRaise(
        [&] { RFileStream(Text(pipe), RFileStream::kOpenRead); },
        "File \"" + pipe +
            "\" could not be opened. Make sure that it exists.\nError: \"No such device or address\".",
        257);
    EXPECT_EQ(RFile::GetFileSize(Text(pipe)), -1);
    const std::string file = sandbox.WriteFile("f", "x").string();
    // Zero selects none of the open modes, so opening fails although the file exists.
    ExpectRaise(
        [&] { RFileStream(Text(file), 0); },
        "File \"" + file + "\" could not be opened. Make sure that it exists.\nError: \"Invalid argument\".",
        257);
    // This stream has never been given a name, so an empty one has nothing to fall back on.
    RFileStream stream;
    ExpectRaise([&] { stream.Open("", RFileStream::kOpenRead); },
                "Empty filename cannot be created. This is an internal error.", 0);
    // An empty name opens the stored one again.
    stream.Open(Text(file), RFileStream::kOpenRead);
    // Close keeps the stored name, which is what the next Open relies on.
    stream.Close();
    EXPECT_EQ(stream.Open("", RFileStream::kOpenRead), 1);
}

TEST(RFileStreamTest, EveryOperationOfAClosedStreamRaises)
{
    RTest::RTestSandbox sandbox;
    RFileStream stream(Text(sandbox.WriteFile("f", "0123456789")), RFileStream::kOpenRead);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    char buffer[4];
    // Held as a list so that one loop can demand the same message and code from each of them; the
    // index in the trace tells which one failed.
    const std::vector<std::function<void()>> operations = {
        [&] { stream.Write("x", 1); }, [&] { stream.Read(buffer, 4); }, [&] { stream.Seek(0, 0); },
        [&] { stream.GetPosition(); }, [&] { stream.Flush(); },         [&] { stream.IsEnd(); },
        [&] { stream.Truncate(); },    [&] { stream.GetSize(); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectRaise(operations[i], "File stream is not initialized.", 258);
    }
    stream.Close();  // closing twice does nothing
}

TEST(RFileStreamTest, ReadingToTheEnd)
{
    RTest::RTestSandbox sandbox;
    RFileStream stream(Text(sandbox.WriteFile("ten", "0123456789")), RFileStream::kOpenRead);
    EXPECT_EQ(stream.GetSizeAtOpen(), 10);
    EXPECT_EQ(stream.Seek(4, RStream::kSeekFromStart), 4);
    // Asking for the size must not move the position, which is still 4 on the next line.
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.GetPosition(), 4);
    // Two back from the end of ten bytes is 8, and eight back from there is 0 again.
    EXPECT_EQ(stream.Seek(-2, RStream::kSeekFromEnd), 8);
    EXPECT_EQ(stream.Seek(-8, RStream::kSeekFromCurrent), 0);
    char buffer[16];
    EXPECT_FALSE(stream.IsEnd());
    // A request for more than is left gives what there is, 10 of 16 bytes, and the next one gives
    // 0 instead of raising.
    EXPECT_EQ(stream.Read(buffer, 16), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    const std::string name = stream.GetFileName().ToUTF8String();
    // A seek to a place before the start raises but leaves the stream open, and the seek and line
    // reading below still work.
    ExpectRaise([&] { stream.Seek(-5, RStream::kSeekFromStart); },
                "Error performing seek \"" + name + "\", error \"Invalid argument\".", 256);
    EXPECT_TRUE(stream.IsOpen());
    // The stream's line and text readers work over it.
    stream.Seek(0, 0);
    char line[8];
    // Seven characters and the ending null fill the 8 bytes before any line end is met, so the
    // result is "full".
    EXPECT_EQ(stream.ReadLine(line, 8), RStream::kReadLineFull);
    EXPECT_STREQ(line, "0123456");
}

TEST(RFileStreamTest, CreatingReplacesTheOldFileOnlyWhenClosed)
{
    RTest::RTestSandbox sandbox;
    const fs::path path = sandbox.WriteFile("settings.xml", "old contents");
    RFileStream stream(Text(path), RFileStream::kOpenWriteNew);
    EXPECT_EQ(stream.GetSizeAtOpen(), 0);
    stream.Write("new", 3);
    stream.Flush();
    // Even after Flush the path still shows the old contents; only Close puts the new ones there.
    EXPECT_EQ(RTest::ReadWholeFile(path), "old contents");
    stream.Close();
    EXPECT_EQ(RTest::ReadWholeFile(path), "new");
    // The only entry is the file itself, so saving leaves no helper file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.Root()), fs::directory_iterator()), 1);

    // Opening with create and closing at once leaves an empty file.
    RFileStream(Text(path), RFileStream::kOpenWriteNew);
    // The unnamed stream above lives only until the end of its statement, so its destructor has
    // already put the empty file in place.
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(RFileStreamTest, ASaveThatAnExceptionInterruptsKeepsTheOldFile)
{
    RTest::RTestSandbox sandbox;
    const fs::path path = sandbox.WriteFile("preset.preset", "the old preset");
    try {
        RFileStream stream(Text(path), RFileStream::kOpenWriteNew);
        stream.Write("half a new pre", 14);
        // Leaving the block destroys the stream while the exception is in flight. Its destructor
        // must then drop the 14 bytes instead of completing the save.
        throw RException("The settings tree could not be stored.");
    } catch (const RException&) {
    }
    EXPECT_EQ(RTest::ReadWholeFile(path), "the old preset");
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.Root()), fs::directory_iterator()), 1);

    // Without an exception the destructor completes the save.
    {
        RFileStream stream(Text(path), RFileStream::kOpenWriteNew);
        stream.Write("the new preset", 14);
    }
    EXPECT_EQ(RTest::ReadWholeFile(path), "the new preset");
}

TEST(RFileStreamTest, WriteSeekTruncate)
{
    RTest::RTestSandbox sandbox;
    const fs::path path = sandbox.Path("t.bin");
    {
        RFileStream stream(Text(path), RFileStream::kOpenWriteNew);
        stream.Write("abcde", 5);
        EXPECT_EQ(stream.GetSize(), 5);
        EXPECT_EQ(stream.GetPosition(), 5);
        // Truncate cuts at the current position, so this seek decides the new size: "abcde"
        // becomes "ab".
        stream.Seek(2, RStream::kSeekFromStart);
        stream.Truncate();
        EXPECT_EQ(stream.GetSize(), 2);
        // Reading back what was written, on the same handle.
        stream.Seek(0, 0);
        char buffer[8] = {};
        EXPECT_EQ(stream.Read(buffer, 8), 2);
        EXPECT_EQ(std::string(buffer, 2), "ab");
        stream.Close();
    }
    EXPECT_EQ(RTest::ReadWholeFile(path), "ab");
}

TEST(RFileStreamTest, ReadWriteInPlaceInterleaves)
{
    RTest::RTestSandbox sandbox;
    const fs::path path = sandbox.WriteFile("rw.bin", "0123456789");
    {
        RFileStream stream(Text(path), RFileStream::kOpenReadWrite);
        char buffer[4] = {};
        // Reads and writes share one position. From "0123456789" this reads 01, AB replaces 23,
        // the next read gives 45, and C replaces 6, which leaves the position at 7.
        EXPECT_EQ(stream.Read(buffer, 2), 2);
        stream.Write("AB", 2);
        EXPECT_EQ(stream.Read(buffer, 2), 2);
        EXPECT_EQ(std::string(buffer, 2), "45");
        stream.Write("C", 1);
        EXPECT_EQ(stream.GetPosition(), 7);
        EXPECT_FALSE(stream.IsEnd());
        stream.Seek(0, RStream::kSeekFromEnd);
        stream.Write("++", 2);
        // The end mark is the size at open.
        EXPECT_TRUE(stream.IsEnd());
        // The file has grown from 10 to 12 bytes and GetSize follows it, while IsEnd goes on
        // measuring against 10.
        EXPECT_EQ(stream.GetSize(), 12);
    }
    EXPECT_EQ(RTest::ReadWholeFile(path), "01AB45C789++");
}

TEST(RFileStreamTest, WriteAndFlushFailuresAreReported)
{
    // /dev/full is a Linux device on which every write fails for lack of space, which gives a real
    // write error without filling a disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "needs /dev/full";
    RFileStream stream("/dev/full", RFileStream::kOpenReadWrite);
    const std::string full = "Error writing to file \"/dev/full\", error \"No space left on device\".";
    stream.Write("x", 1);  // held in the buffer
    ExpectRaise([&] { stream.Flush(); }, full, 256);
    // One mebibyte is more than the stream holds back, so here Write itself has to report the
    // error instead of leaving it to Flush.
    const std::string block(1 << 20, 'x');
    ExpectRaise([&] { stream.Write(block.data(), static_cast<int64_t>(block.size())); }, full, 256);
    EXPECT_TRUE(stream.IsOpen());
}

TEST(RFileStreamTest, FileSizeAndCopies)
{
    RTest::RTestSandbox sandbox;
    EXPECT_EQ(RFile::GetFileSize(Text(sandbox.Path("missing"))), -1);
    EXPECT_EQ(RFile::GetFileSize(Text(sandbox.Root())), -1);

    // Besides an empty and a one-byte file, the sizes lie at 65536 and one to either side of it,
    // where copying in pieces could lose or repeat a byte.
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200000)}) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size));
        const fs::path from = sandbox.WriteFile("from.bin", bytes);
        // The destination already exists and is longer than the two smallest sources, so old bytes
        // left behind would show.
        const fs::path to = sandbox.WriteFile("to.bin", "an older, longer destination file");
        EXPECT_EQ(RFile::GetFileSize(Text(from)), static_cast<int64_t>(size));
        RFile::CopyFile(Text(from), Text(to));
        // Compared inside EXPECT_TRUE so that a failure does not print up to 200000 random bytes.
        EXPECT_TRUE(RTest::ReadWholeFile(to) == bytes);
    }
    // A failing copy leaves the destination as it was.
    const fs::path to = sandbox.WriteFile("kept.bin", "kept");
    // The source is missing, so the code is the one for a failed opening.
    EXPECT_EQ(Raised([&] { RFile::CopyFile(Text(sandbox.Path("missing")), Text(to)); }).GetCode(), 257);
    EXPECT_EQ(RTest::ReadWholeFile(to), "kept");
    // Copying a file onto itself keeps its contents.
    RFile::CopyFile(Text(to), Text(to));
    EXPECT_EQ(RTest::ReadWholeFile(to), "kept");
}

TEST(RFileStreamTest, CopyFileOrFolder)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("src/a.txt", "a");
    sandbox.WriteFile("src/sub/b.txt", "b");
    sandbox.WriteFile("src/sub/deeper/.c", "c");  // a name the user's listings leave out
    // Names such as .c and ..d are skipped by RFileFinder's rule, yet a copy has to include them.
    sandbox.WriteFile("src/..d", "d");
    fs::create_directory(sandbox.Path("src/empty"));
    // Neither dst nor dst/copy exists yet, so the copy also has to make the folders above its
    // destination.
    RFile::CopyFileOrFolder(Text(sandbox.Path("src")), Text(sandbox.Path("dst/copy")));
    EXPECT_EQ(sandbox.ReadFile("dst/copy/a.txt"), "a");
    EXPECT_EQ(sandbox.ReadFile("dst/copy/sub/b.txt"), "b");
    EXPECT_EQ(sandbox.ReadFile("dst/copy/sub/deeper/.c"), "c");
    EXPECT_EQ(sandbox.ReadFile("dst/copy/..d"), "d");
    EXPECT_TRUE(fs::is_directory(sandbox.Path("dst/copy/empty")));
    RFile::CopyFileOrFolder(Text(sandbox.Path("src/a.txt")), Text(sandbox.Path("dst/single.txt")));
    EXPECT_EQ(sandbox.ReadFile("dst/single.txt"), "a");

    // A folder copied into itself would never end.
    const std::string src = sandbox.Path("src").string();
    // Covers the folder itself, a place below it that does not exist yet, and the folder again
    // with a slash at the end.
    for (const char* inside : {"src", "src/sub/x", "src/"}) {
        SCOPED_TRACE(inside);
        EXPECT_EQ(
            Raised([&] { RFile::CopyFileOrFolder(Text(src), Text(sandbox.Path(inside))); }).GetMessageUTF8(),
            "Could not copy \"" + src + "\" into itself. Invalid argument");
    }
    // The refusal comes before anything is created.
    EXPECT_FALSE(fs::exists(sandbox.Path("src/sub/x")));
    // A name that only begins like the source is elsewhere.
    RFile::CopyFileOrFolder(Text(src), Text(sandbox.Path("src2")));
    EXPECT_EQ(sandbox.ReadFile("src2/a.txt"), "a");

    // A link back to the top is not followed round and round.
    fs::create_directory_symlink(sandbox.Path("src"), sandbox.Path("src/sub/up"));
    RFile::CopyFileOrFolder(Text(src), Text(sandbox.Path("looped")));
    EXPECT_EQ(sandbox.ReadFile("looped/sub/b.txt"), "b");
    // Tells only that a second turn through the link does not appear. Whether looped/sub/up itself
    // exists is left open.
    EXPECT_FALSE(fs::exists(sandbox.Path("looped/sub/up/sub/up")));
}

TEST(RFileStreamTest, ConsoleWritesUTF8AndReadsLines)
{
    std::FILE* input = std::tmpfile();
    std::FILE* output = std::tmpfile();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    std::fputs("first\r\nsecond line that is long\nx", input);
    // C requires repositioning between writing and reading on the same file, and the console has
    // to start at the first byte.
    std::rewind(input);
    {
        RConsoleStream console(input, output);
        EXPECT_TRUE(console.IsOpen());
        console.WriteLine("ab");
        console.WriteString(RString(u"\u00e9\u266a"));
        // Write goes by the given count, so the zero byte is stored as well and does not end the
        // text.
        console.Write("\x01\x00", 2);
        char line[12];
        EXPECT_EQ(console.ReadLine(line, 12), RStream::kReadLineDone);
        EXPECT_STREQ(line, "first");
        // The buffer takes 11 characters and the ending null, and "second line" has exactly 11.
        // The console reports "done" although the line goes on, where the file stream reports
        // "full" for a filled buffer.
        EXPECT_EQ(console.ReadLine(line, 12), RStream::kReadLineDone);
        EXPECT_STREQ(line, "second line");
        char bytes[64];
        // The rest of the long line, then the last one without its line end.
        EXPECT_EQ(console.Read(bytes, 64), 15);
        EXPECT_EQ(std::string(bytes, 15), " that is long\nx");
        EXPECT_EQ(console.ReadLine(line, 12), RStream::kReadLineNoData);
    }
    // The console's handles stay open.
    EXPECT_NE(std::fputc('!', output), EOF);
    // Moves to the start and also allows the switch from writing to reading.
    std::rewind(output);
    char written[32] = {};
    const size_t n = std::fread(written, 1, sizeof(written), output);
    // The length of 11 must be given because the text contains a zero byte: 3 for "ab" and its
    // line end, 2 and 3 for the two characters in UTF-8, 2 raw bytes and the final mark.
    EXPECT_EQ(std::string(written, n), std::string("ab\n\xc3\xa9\xe2\x99\xaa\x01\x00!", 11));
    std::fclose(input);
    std::fclose(output);
}

TEST(RFileStreamTest, ErrorTextOfTheLastFailure)
{
    RTest::RTestSandbox sandbox;
    EXPECT_EQ(RFile::GetFileSize(Text(sandbox.Path("missing"))), -1);
    // The text describes the latest failure, so it is fetched before any other file operation can
    // replace it.
    EXPECT_EQ(GetCRTErrorText().ToUTF8String(), "No such file or directory");
}
