#include "core/RFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/RException.h"
#include "core/RTextCodec.h"
#include "platform/RPlatformFile.h"
#include "support/RTestSandbox.h"

namespace {

RString Text(const std::string& utf8)
{
    return DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(utf8.data()),
                              static_cast<int64_t>(utf8.size()));
}

RString Text(const std::filesystem::path& path)
{
    return Text(path.string());
}

struct PathCase {
    const char* input;
    const char* expected;
};

// Runs with the process's current folder set to a folder and back again.
class RCurrentFolder {
public:
    explicit RCurrentFolder(const std::filesystem::path& folder) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~RCurrentFolder() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

}  // namespace

TEST(RFileTest, NormalizePathAgainstADriveFolder)
{
    // The drive and server rules are text rules: they hold whatever system runs them.
    const PathCase cases[] = {
        {"", ""},
        {"D:\\Audio\\", "D:/Audio"},
        {"D:/", "D:"},
        {"sub\\file.txt", "D:/Work/sub/file.txt"},
        {"\\\\server\\share\\x", "//server/share/x"},
        // A leading '/' is absolute here, so two of them are left as they are.
        {"//server/share/x", "//server/share/x"},
        {"/", "/"},
        {"//", "/"},
        {"/usr/lib/", "/usr/lib"},
        {"/a/./b/../c", "/a/./b/../c"},
        {"a//b/", "D:/Work/a//b"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(RFile::NormalizePathFrom(c.input, "D:\\Work").ToUTF8String(), c.expected);
    }
    EXPECT_EQ(RFile::NormalizePathFrom("x", "/").ToUTF8String(), "/x");
    EXPECT_EQ(RFile::NormalizePathFrom("x/", "/home/u/").ToUTF8String(), "/home/u/x");
    // Without a known current folder a relative path stays relative rather than landing at the
    // root.
    EXPECT_EQ(RFile::NormalizePathFrom("x\\y", "").ToUTF8String(), "x/y");
}

TEST(RFileTest, NormalizePathUsesTheCurrentFolder)
{
    RTest::RTestSandbox sandbox;
    const std::filesystem::path folder = std::filesystem::canonical(sandbox.Root());
    RCurrentFolder current(folder);
    EXPECT_EQ(RFile::NormalizePath("sub\\file.txt").ToUTF8String(), (folder / "sub/file.txt").string());
    EXPECT_EQ(RFile::NormalizePath("/abs/").ToUTF8String(), "/abs");
}

TEST(RFileTest, CombinePath)
{
    struct CombineCase {
        const char* a;
        const char* b;
        const char* expected;
    };
    const CombineCase cases[] = {
        {"D:/a", "b", "D:/a/b"},
        {"D:/a/", "/b", "D:/a/b"},
        {"", "b", "b"},
        {"\\", "b", "b"},
        {"D:/a", "", "D:/a"},
        {"D:/a", "/", "D:/a"},
        {"D:/a", "\\", "D:/a"},
        {"D:/a/b", "../c", "D:/a/c"},
        {"D:/a", "..", "D:/"},
        {"D:/a", "../../c", "c"},
        {"../", "../x", "../../x"},
        {"x/../", "../y", "x/../../y"},
        // The root is a folder like any other and is never stripped.
        {"/", "b", "/b"},
        {"/", "/b", "/b"},
        {"/a", "..", "/"},
        {"/a/b", "../../c", "/c"},
        {"/a", "../../c", "/../c"},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " + " + c.b);
        EXPECT_EQ(RFile::CombinePath(c.a, c.b).ToUTF8String(), c.expected);
    }
}

TEST(RFileTest, ExtensionsAndNames)
{
    EXPECT_EQ(RFile::GetFileNameWithoutExtension("D:/x/song.final.wav").ToUTF8String(), "song.final");
    EXPECT_EQ(RFile::GetFileNameWithoutExtension("/x/.hidden").ToUTF8String(), "");
    EXPECT_EQ(RFile::GetFileNameWithoutExtension("/x.y/noext").ToUTF8String(), "noext");
    EXPECT_EQ(RFile::ChangeExtension("D:/x.y/lib", "rrf").ToUTF8String(), "D:/x.y/lib.rrf");
    EXPECT_EQ(RFile::ChangeExtension("D:/x/lib.dll", "rrf").ToUTF8String(), "D:/x/lib.rrf");
    EXPECT_EQ(RFile::ChangeExtension("lib.dll", "rrf").ToUTF8String(), "lib.rrf");
    EXPECT_EQ(RFile::ChangeExtension("lib", "rrf").ToUTF8String(), "lib.rrf");
    EXPECT_EQ(RFile::ChangeExtension("a.b\\c", "d").ToUTF8String(), "a.b\\c.d");
}

TEST(RFileTest, FileExists)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("f.txt", "x");
    std::filesystem::create_symlink(sandbox.Path("missing"), sandbox.Path("dangling"));
    EXPECT_TRUE(RFile::FileExists(""));
    EXPECT_TRUE(RFile::FileExists(Text(sandbox.Root())));
    EXPECT_TRUE(RFile::FileExists(Text(sandbox.Path("f.txt"))));
    EXPECT_TRUE(RFile::FileExists(Text(sandbox.Path("dangling"))));
    EXPECT_FALSE(RFile::FileExists(Text(sandbox.Path("missing"))));
    // A zero character would cut the name short at the system: never the same file.
    RString withZero = Text(sandbox.Path("f.txt"));
    withZero.Append(u'\0');
    withZero.Append("x");
    EXPECT_FALSE(RFile::FileExists(withZero));
}

TEST(RFileTest, CreatePathMakesEveryLevel)
{
    RTest::RTestSandbox sandbox;
    const RString deep = Text(sandbox.Path("a/b/c"));
    RFile::CreatePath(deep);
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("a/b/c")));
    RFile::CreatePath(deep);  // already there: nothing to do
    RFile::CreatePath(Text(sandbox.Path("a//d")));
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("a/d")));
}

TEST(RFileTest, CreatePathFailsAtTheFirstLevelItCannotMake)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("file", "x");
    const RString blocked = Text(sandbox.Path("file/sub/deeper"));
    try {
        RFile::CreatePath(blocked);
        FAIL() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetCode(), 0);
        EXPECT_TRUE(e.GetContext().IsEmpty());
        EXPECT_EQ(e.GetMessageUTF8(),
                  "Could not create path \"" + sandbox.Path("file").string() + "\". File exists");
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("file/sub")));
}

TEST(RFileTest, LastErrorText)
{
    RTest::RTestSandbox sandbox;
    EXPECT_FALSE(RFile::IsFile(Text(sandbox.Path("missing"))));
    EXPECT_EQ(GetLastErrorText().ToUTF8String(), "No such file or directory");
    RPlatform::SetLastFileError(123456);  // a number the system has no text for
    EXPECT_EQ(GetLastErrorText().ToUTF8String(), "No error description available.");
}
