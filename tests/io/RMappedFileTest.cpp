/*
 * Exercises a memory-mapped read stream on files that the tests create in a sandbox directory. The
 * usual path is to write a file, open the stream by its path text, then seek and read while
 * checking the returned counts and positions. Size and position live apart from the mapping, so
 * the tests also check what remains after a close, a second open or a failed open.
 */
#include "io/RMappedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/RException.h"
#include "RStreamTestSupport.h"
#include "support/RTestSandbox.h"

using RStreamTest::ExpectRException;

namespace {

RString PathText(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

TEST(RMappedFileTest, ReadsSeeksAndEndsOnATenByteFile)
{
    RTest::RTestSandbox sandbox;
    const auto path = sandbox.WriteFile("ten.bin", "0123456789");
    RMappedFile file;
    EXPECT_FALSE(file.IsOpen());
    file.Open(PathText(path));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.GetName().ToUTF8String(), path.string());

    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Seek returns the new position: 10 - 2 = 8. Only two bytes follow it, so the next request for
    // four yields "89" and a count of 2.
    EXPECT_EQ(file.Seek(-2, RStream::kSeekFromEnd), 8);
    EXPECT_EQ(file.Read(buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.Read(buffer, 4), 0);
    EXPECT_TRUE(file.IsEnd());
    EXPECT_EQ(file.Seek(-5, RStream::kSeekFromStart), 0);
    EXPECT_FALSE(file.IsEnd());
    EXPECT_EQ(file.Seek(100, RStream::kSeekFromCurrent), 10);
    EXPECT_EQ(file.GetPosition(), 10);
    // 10 + INT64_MAX does not fit in int64_t, so the clamp has to be decided without forming the
    // plain sum first.
    EXPECT_EQ(file.Seek(INT64_MAX, RStream::kSeekFromEnd), 10);
    EXPECT_EQ(file.Seek(INT64_MIN, RStream::kSeekFromCurrent), 0);

    ExpectRException([&] { file.Read(buffer, -1); }, "Trying to read a block of negative size.",
                     kExceptionGeneral);
    ExpectRException([&] { file.Seek(0, 3); }, "Invalid seek origin.",
                     kExceptionInvalidArgument);

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.GetName().IsEmpty());
    // Size and position stay after Close, but nothing is read from the unmapped view.
    EXPECT_EQ(file.GetSize(), 10);
    // Moving to the start makes sure that the zero count below comes from the missing view, not
    // from standing at the end.
    file.Seek(0, RStream::kSeekFromStart);
    EXPECT_EQ(file.Read(buffer, 4), 0);
}

TEST(RMappedFileTest, TwoObjectsMapOneFileAndReopenKeepsThePosition)
{
    RTest::RTestSandbox sandbox;
    // The filler puts "end" at offset 10000 and makes the file 10003 bytes long, the length that
    // memcmp compares below.
    const auto a = sandbox.WriteFile("a.bin", std::string(10000, 'a') + "end");
    const auto b = sandbox.WriteFile("b.bin", "bbbb");
    RMappedFile first, second;
    first.Open(PathText(a));
    second.Open(PathText(a));
    first.Seek(10000, RStream::kSeekFromStart);
    char buffer[3];
    ASSERT_EQ(first.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "end");
    EXPECT_EQ(std::memcmp(first.GetView(), second.GetView(), 10003), 0);

    second.Seek(2, RStream::kSeekFromStart);
    // Opening another file on an open stream swaps the mapping but does not rewind. Position 2 in
    // the four-byte file leaves two bytes, so a request for three returns 2.
    second.Open(PathText(b));
    EXPECT_EQ(second.GetPosition(), 2);
    EXPECT_EQ(second.Read(buffer, 3), 2);
}

TEST(RMappedFileTest, OpenFailuresNameThePathAndTheSystemError)
{
    RTest::RTestSandbox sandbox;
    const std::string missing = sandbox.Path("no/such.bin").string();
    const auto empty = sandbox.WriteFile("empty.bin", "");
    const std::string folder = sandbox.Root().string();

    struct FailCase
    {
        std::string path;
        std::string message;
    };
    // The missing path and the folder fail in the open step, while the empty file fails one step
    // later, since a mapping of length zero is rejected with EINVAL.
    const FailCase cases[] = {
        {missing, "Could not open file " + missing + " for mapping. Error: " + std::strerror(ENOENT)},
        {empty.string(), "Could not create file mapping for " + empty.string() + ". Error: " +
                             std::strerror(EINVAL)},
        {folder, "Could not open file " + folder + " for mapping. Error: " + std::strerror(EISDIR)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A fresh object per case keeps a size or position from an earlier case out of the checks.
        RMappedFile file;
        ExpectRException([&] { file.Open(RString(c.path.c_str())); }, c.message,
                         kExceptionGeneral);
        EXPECT_FALSE(file.IsOpen());
        // Nothing mapped (an empty file cannot be): the stream is at its end at once.
        EXPECT_TRUE(file.IsEnd());
        EXPECT_EQ(file.GetSize(), 0);
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), 0);
    }
}

TEST(RMappedFileTest, WritingKeepsTheStreamDefault)
{
    RTest::RTestSandbox sandbox;
    RMappedFile file;
    file.Open(PathText(sandbox.WriteFile("x.bin", "xyz")));
    EXPECT_THROW(file.Write("a", 1), RException);
    EXPECT_THROW(file.Truncate(), RException);
}

} // namespace
