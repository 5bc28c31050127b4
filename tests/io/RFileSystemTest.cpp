// The file-system operations of RFile (io/RFileSystem.cpp).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RFileTestSupport.h"
#include "core/RFile.h"
#include "core/RStringArray.h"
#include "io/RDateTime.h"
#include "platform/RPlatformFile.h"
#include "support/RTestSandbox.h"

using namespace RFileTest;
namespace fs = std::filesystem;

// The extension is what follows the last dot of the name part, without the dot. So ".hidden"
// yields "hidden", "name." yields nothing, and "dir.d/" yields nothing because its name part is
// empty even though the folder has a dot. The separator belongs to neither part, except that the
// parent of "/x" stays "/", while "/" itself has neither parent nor name.
TEST(RFileSystemTest, PathNameParts)
{
    struct PartsCase {
        const char* path;
        const char* parent;
        const char* name;
        const char* extension;
    };
    const PartsCase cases[] = {
        {"D:\\a/b", "D:", "a/b", ""},  // a '\' anywhere wins over a later '/'
        {"name", "", "name", ""},
        {"", "", "", ""},
        {"a.tar.gz", "", "a.tar.gz", "gz"},
        {"noext", "", "noext", ""},
        {"dir.d/", "dir.d", "", ""},
        {".hidden", "", ".hidden", "hidden"},
        {"x/.cfg", "x", ".cfg", "cfg"},
        {"x/name.", "x", "name.", ""},
        {"/home/u/song.wav", "/home/u", "song.wav", "wav"},
        {"/x", "/", "x", ""},
        {"/", "", "", ""},
    };
    for (const PartsCase& c : cases) {
        // A failed EXPECT does not end the loop, so the trace tells which row a failure belongs
        // to.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RFile::GetParentPath(c.path).ToUTF8String(), c.parent);
        EXPECT_EQ(RFile::GetFileName(c.path).ToUTF8String(), c.name);
        EXPECT_EQ(RFile::GetFileExtension(c.path).ToUTF8String(), c.extension);
    }
}

// The leading components that both paths share are dropped, each component left in the base
// becomes "..", and the rest of the path follows. "D:/a/b/c" against "D:/a/x/y" shares "D:/a",
// leaves x and y in the base, and so gives "../../b/c".
TEST(RFileSystemTest, MakeRelativePath)
{
    struct RelativeCase {
        const char16_t* path;
        const char16_t* base;
        const char* expected;
    };
    // Components match regardless of case and accents, so "Café" equals "cafe". Equal paths give
    // an empty result. With a different drive or an empty base there is nothing to be relative to,
    // and the path comes back unchanged. Two paths from "/" share the root, so "/a/b" against
    // "/c/d" still becomes relative.
    const RelativeCase cases[] = {
        {u"D:/a/b/c", u"D:/a/x/y", "../../b/c"},
        {u"D:/a/b", u"D:/a", "b"},
        {u"D:/a", u"D:/a/b", ".."},
        {u"E:/x", u"D:/y", "E:/x"},
        {u"D:/A/b", u"d:/a", "b"},
        {u"D:/Caf\u00e9/x", u"d:/cafe", "x"},
        {u"D:/a", u"D:/A", ""},
        {u"D:/a", u"", "D:/a"},
        {u"/home/u/presets/x", u"/home/u", "presets/x"},
        {u"/a/b", u"/c/d", "../../a/b"},
        {u"/a/b", u"/", "a/b"},
    };
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(RString(c.path).ToUTF8String() + " against " + RString(c.base).ToUTF8String());
        EXPECT_EQ(RFile::MakeRelativePath(c.path, c.base).ToUTF8String(), c.expected);
    }
}

TEST(RFileSystemTest, ExistenceTests)
{
    RTest::RTestSandbox sandbox;
    const RString file = Text(sandbox.WriteFile("f.txt", "x"));
    const RString folder = Text(sandbox.Root());
    // The link's target is a folder, so DirectoryExists must follow the link to answer true
    // further down.
    fs::create_symlink(sandbox.Root(), sandbox.Path("folderlink"));

    // The empty path and a bare drive name count as existing folders and not as files, although
    // neither names an entry on disk. A folder below a drive that is not there fails the
    // ready-drive test.
    EXPECT_TRUE(RFile::DirectoryExists(""));
    EXPECT_TRUE(RFile::DirectoryExists("Q:"));
    EXPECT_FALSE(RFile::IsFile(""));
    EXPECT_FALSE(RFile::IsFile("D:"));
    EXPECT_TRUE(RFile::DirectoryExistsOnReadyDrive(""));
    EXPECT_FALSE(RFile::DirectoryExistsOnReadyDrive("Q:/Samples"));

    EXPECT_TRUE(RFile::IsFile(file));
    EXPECT_FALSE(RFile::DirectoryExists(file));
    EXPECT_FALSE(RFile::IsFile(folder));
    EXPECT_TRUE(RFile::DirectoryExists(folder));
    EXPECT_TRUE(RFile::DirectoryExistsOnReadyDrive(folder));
    EXPECT_TRUE(RFile::DirectoryExists(Text(sandbox.Path("folderlink"))));
    EXPECT_FALSE(RFile::IsFile(Text(sandbox.Path("missing"))));
    EXPECT_FALSE(RFile::DirectoryExists(Text(sandbox.Path("missing"))));
}

// In these rows an entry is hidden when its name begins with a dot or is empty, but only if the
// folder contains a slash: ".x" is hidden in "D:/d" and in "/", yet not in "D" or in the empty
// folder.
TEST(RFileSystemTest, DotEntries)
{
    struct DotCase {
        const char* folder;
        const char* name;
        bool hidden;
    };
    const DotCase cases[] = {
        {"D", ".x", false},   {"", ".x", false}, {"D:/d", ".x", true}, {"D:/d", "", true},
        {"D:/d", "x", false}, {"/", ".x", true}, {"/", "x", false},    {"/home", ".cache", true},
    };
    for (const DotCase& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " / " + c.name);
        EXPECT_EQ(RFile::TestDotEntryAttributes(c.folder, c.name), c.hidden);
    }
}

TEST(RFileSystemTest, FileTimesAreUtcWithoutFractions)
{
    RTest::RTestSandbox sandbox;
    const fs::path path = sandbox.WriteFile("t.txt", "x");
    // 2024-01-29 13:05:09.75 UTC.
    fs::last_write_time(path,
                        fs::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                            std::chrono::milliseconds(1706533509750))));
    RDateTime modification;
    RDateTime creation;
    // Null may be passed for a time the caller does not want.
    RFile::GetFileTimes(Text(path), &creation, &modification, nullptr);
    // The file was stamped at 9.75 seconds. Rounding would show 10, so the expected 09 proves that
    // the fraction is cut off.
    EXPECT_EQ(modification.ToText().ToUTF8String(), "2024-01-29 13:05:09");
    EXPECT_EQ(modification.microsecond, 0);
    // last_write_time sets the modification time alone. The creation time comes from the real
    // clock, so only a lower bound can be checked.
    EXPECT_GE(creation.year, 2024);
    const std::string missing = sandbox.Path("missing").string();
    // The whole message is compared, spacing included, with the system's reason as its last
    // sentence.
    EXPECT_EQ(
        Raised([&] { RFile::GetFileTimes(Text(missing), nullptr, &modification, nullptr); }).GetMessageUTF8(),
        "Cannot retrieve file time of  \"" + missing + "\". No such file or directory");
}

TEST(RFileSystemTest, CreateRemoveAndDeleteWithTheirMessages)
{
    RTest::RTestSandbox sandbox;
    const std::string root = sandbox.Root().string();
    const RString folder = Text(sandbox.Path("new"));
    RFile::CreateDirectory(folder);
    // Creating a folder that already exists is no error, so callers need not test for it first.
    RFile::CreateDirectory(folder);
    EXPECT_TRUE(fs::is_directory(sandbox.Path("new")));
    // Only the last component is created. With "no" missing, the call fails instead of making the
    // parent as well.
    EXPECT_EQ(Raised([&] { RFile::CreateDirectory(Text(sandbox.Path("no/parent"))); }).GetMessageUTF8(),
              "Could not create path \"" + root + "/no/parent\". No such file or directory");

    sandbox.WriteFile("new/inside.txt", "x");
    // RemoveDirectory takes empty folders only. Content makes it raise and stays in place, which
    // is why the file is deleted before the second attempt below.
    const RException notEmpty = Raised([&] { RFile::RemoveDirectory(folder); });
    EXPECT_EQ(notEmpty.GetMessageUTF8(),
              "Could not remove directory \"" + root + "/new\". Directory not empty");
    // The system's failure is reported in the message text alone; the exception's code stays 0.
    EXPECT_EQ(notEmpty.GetCode(), 0);

    RFile::DeleteFile(Text(sandbox.Path("new/inside.txt")));
    RFile::RemoveDirectory(folder);
    EXPECT_FALSE(fs::exists(sandbox.Path("new")));
    EXPECT_EQ(Raised([&] { RFile::DeleteFile(Text(sandbox.Path("gone.txt"))); }).GetMessageUTF8(),
              "Could not delete file \"" + root + "/gone.txt\". No such file or directory");

    // A read-only file is deleted all the same.
    const fs::path readOnly = sandbox.WriteFile("ro.txt", "x");
    // On POSIX systems, removing a name needs write permission on the folder, not on the file.
    fs::permissions(readOnly, fs::perms::owner_read);
    RFile::DeleteFile(Text(readOnly));
    EXPECT_FALSE(fs::exists(readOnly));
}

TEST(RFileSystemTest, RenameNeverReplacesAndIgnoresAccentOnlyChanges)
{
    RTest::RTestSandbox sandbox;
    const std::string root = sandbox.Root().string();
    sandbox.WriteFile("a.txt", "a");
    // A change of case alone is carried out as a real rename. The two checks below need a file
    // system that tells case apart.
    RFile::RenameFile(Text(sandbox.Path("a.txt")), Text(sandbox.Path("A.txt")));
    EXPECT_TRUE(fs::exists(sandbox.Path("A.txt")));
    EXPECT_FALSE(fs::exists(sandbox.Path("a.txt")));

    sandbox.WriteFile("caf\u00e9.txt", "c");
    // Here the names differ by an accent only. The call returns without raising and leaves the
    // file under its old name.
    RFile::RenameFile(Text(sandbox.Path("caf\u00e9.txt")), Text(sandbox.Path("cafe.txt")));
    EXPECT_TRUE(fs::exists(sandbox.Path("caf\u00e9.txt")));
    EXPECT_FALSE(fs::exists(sandbox.Path("cafe.txt")));

    // Renaming onto another file fails and keeps both.
    sandbox.WriteFile("other.txt", "other");
    // The POSIX rename call would silently replace the target, so the refusal has to come from
    // RenameFile. Reading both files afterwards shows that neither content was lost or swapped.
    EXPECT_EQ(Raised([&] {
                  RFile::RenameFile(Text(sandbox.Path("A.txt")), Text(sandbox.Path("other.txt")));
              }).GetMessageUTF8(),
              "Could not rename file \"" + root + "/A.txt\" to \"" + root + "/other.txt\". File exists");
    EXPECT_EQ(sandbox.ReadFile("A.txt"), "a");
    EXPECT_EQ(sandbox.ReadFile("other.txt"), "other");

    // A folder is renamed by the same call and takes its content along.
    sandbox.WriteFile("dir/x", "x");
    RFile::RenameFile(Text(sandbox.Path("dir")), Text(sandbox.Path("moved")));
    EXPECT_EQ(sandbox.ReadFile("moved/x"), "x");
}

// The system's rename cannot cross file systems, so the bytes have to be copied and the source
// removed. The test checks both halves: the content arrives and the source is gone.
TEST(RFileSystemTest, RenameAcrossFileSystemsMovesAFile)
{
    RTest::RTestSandbox sandbox;
    struct stat shm;
    struct stat tmp;
    // The order matters: the device numbers are compared only after both stat calls have filled
    // their structures.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(sandbox.Root().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/shm on another file system than the sandbox";
    // /dev/shm is shared by the whole machine, so the process id keeps parallel test runs from
    // using the same file.
    const fs::path source = fs::path("/dev/shm") / ("cadmira-move-" + std::to_string(::getpid()));
    {
        std::FILE* f = std::fopen(source.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("moved bytes", f);
        // Closing flushes the buffered text; before that, the file on disk could still be empty
        // when it is moved.
        std::fclose(f);
    }
    RFile::RenameFile(Text(source), Text(sandbox.Path("arrived")));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(sandbox.ReadFile("arrived"), "moved bytes");
}

namespace {

// One call of the WalkTree callback, with the path kept as UTF-8 so that it compares directly with
// the sandbox's paths.
struct Visit {
    std::string path;
    bool isFolder;
};

// userData must be the address of a std::vector<Visit>, since the cast is unchecked. Visits are
// appended in call order, which the order checks rely on.
void Record(const RString& itemPath, void* userData, bool isFolder)
{
    static_cast<std::vector<Visit>*>(userData)->push_back({itemPath.ToUTF8String(), isFolder});
}

}  // namespace

// A folder may be reported only after everything inside it, the order a caller needs to remove
// files before their folder. The order of the siblings "a" and "b.txt" is left open.
TEST(RFileSystemTest, WalkTreeVisitsChildrenBeforeTheirFolder)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("top/a/deep.txt", "1");
    sandbox.WriteFile("top/b.txt", "2");
    const std::string top = sandbox.Path("top").string();
    std::vector<Visit> visits;
    RFile::WalkTree(Text(sandbox.Path("top")), Record, &visits, false);
    // The four visits are deep.txt, a, b.txt and top. ASSERT ends the test on a wrong count,
    // before visits[3] is read.
    ASSERT_EQ(visits.size(), 4u);
    // The lambda refers to the vector itself, so it also works on the refilled list after clear().
    // A path that was not visited gives -1.
    auto indexOf = [&](const std::string& path) {
        for (size_t i = 0; i < visits.size(); ++i)
            if (visits[i].path == path)
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_LT(indexOf(top + "/a/deep.txt"), indexOf(top + "/a"));
    EXPECT_EQ(indexOf(top), 3);
    EXPECT_TRUE(visits[3].isFolder);
    EXPECT_FALSE(visits[indexOf(top + "/b.txt")].isFolder);

    visits.clear();
    // With the last argument true the starting folder is not reported, which leaves three of the
    // four visits.
    RFile::WalkTree(Text(sandbox.Path("top")), Record, &visits, true);
    EXPECT_EQ(visits.size(), 3u);
    EXPECT_EQ(indexOf(top), -1);

    visits.clear();
    // The empty path yields no visit and a plain file yields itself, so the two calls together
    // leave exactly one.
    RFile::WalkTree("", Record, &visits, false);
    RFile::WalkTree(Text(sandbox.Path("top/b.txt")), Record, &visits, false);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].path, top + "/b.txt");
}

TEST(RFileSystemTest, DeleteTree)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("tree/x/y/z.txt", "1");
    sandbox.WriteFile("tree/x/w.txt", "2");
    // Dot entries must be found and deleted too: one left behind would keep its folder from being
    // removed, since only empty folders can be.
    sandbox.WriteFile("tree/.hidden", "3");
    sandbox.WriteFile("tree/.h", "3");  // names a listing for the user leaves out
    sandbox.WriteFile("tree/x/..h", "3");
    sandbox.WriteFile("single.txt", "4");
    // An empty path is a quiet no-op, while a path that does not exist raises, as
    // DeleteTreeOfNothingRaises checks.
    RFile::DeleteTree("");
    RFile::DeleteTree(Text(sandbox.Path("single.txt")));
    EXPECT_FALSE(fs::exists(sandbox.Path("single.txt")));
    RFile::DeleteTree(Text(sandbox.Path("tree")));
    EXPECT_FALSE(fs::exists(sandbox.Path("tree")));
    EXPECT_TRUE(fs::exists(sandbox.Root()));
}

// Two places are covered: a link met inside the tree and a link given as the starting path.
// Following either would delete the song in "precious".
TEST(RFileSystemTest, DeleteTreeRemovesLinksNotWhatTheyPointAt)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("precious/song.wav", "keep me");
    sandbox.WriteFile("tree/file.txt", "x");
    fs::create_directory_symlink(sandbox.Path("precious"), sandbox.Path("tree/linked"));
    fs::create_directory_symlink(sandbox.Path("precious"), sandbox.Path("toplink"));
    RFile::DeleteTree(Text(sandbox.Path("tree")));
    RFile::DeleteTree(Text(sandbox.Path("toplink")));
    EXPECT_FALSE(fs::exists(sandbox.Path("tree")));
    // is_symlink looks at the link itself, whereas exists follows it and would also answer false
    // for a link left dangling.
    EXPECT_FALSE(fs::is_symlink(sandbox.Path("toplink")));
    EXPECT_EQ(sandbox.ReadFile("precious/song.wav"), "keep me");
}

// A path that is no folder is handled as a file, so the message is the one DeleteFile gives.
TEST(RFileSystemTest, DeleteTreeOfNothingRaises)
{
    RTest::RTestSandbox sandbox;
    const RException e = Raised([&] { RFile::DeleteTree(Text(sandbox.Path("missing"))); });
    EXPECT_EQ(e.GetMessageUTF8(), "Could not delete file \"" + sandbox.Path("missing").string() +
                                      "\". No such file or directory");
}

namespace {

// Accepts names whose extension equals the given text exactly, so that text is written without a
// dot.
class RExtensionFilter : public RFileNameFilter {
public:
    explicit RExtensionFilter(const char* extension) : extension(extension) {}
    bool Accept(const RString& name) const override
    {
        ++calls;
        return RFile::GetFileExtension(name).ToUTF8String() == extension;
    }
    std::string extension;
    mutable int calls = 0;
};

}  // namespace

// Numbers in names sort by value, so 9 comes before 10, and case is ignored, which puts "Take
// 1.wav" between "notes.txt" and "take 9.wav". The first two flags of GetFileList choose folders
// and files; the third argument is the folder that results are made relative to.
TEST(RFileSystemTest, FileListIsSortedNaturally)
{
    RTest::RTestSandbox sandbox;
    for (const char* name : {"take 10.wav", "take 9.wav", "Take 1.wav", "notes.txt"})
        sandbox.WriteFile(std::string("takes/") + name, "x");
    fs::create_directory(sandbox.Path("takes/sub 2"));
    const RString folder = Text(sandbox.Path("takes"));
    const std::string root = sandbox.Path("takes").string();

    RStringArray names;
    RFile::GetFileList(false, true, folder, folder, false, names, nullptr, nullptr);
    EXPECT_EQ(Items(names),
              (std::vector<std::string>{"notes.txt", "Take 1.wav", "take 9.wav", "take 10.wav"}));

    RStringArray full;
    RExtensionFilter wav("wav");
    // An empty base gives full paths. The filter drops "notes.txt" but not "sub 2", so it applies
    // to files and not to folders.
    RFile::GetFileList(true, true, "", folder, false, full, &wav, nullptr);
    EXPECT_EQ(Items(full), (std::vector<std::string>{root + "/sub 2", root + "/Take 1.wav",
                                                     root + "/take 9.wav", root + "/take 10.wav"}));

    RStringArray relative;
    // With the parent folder as base, each result keeps the "takes/" prefix.
    RFile::GetFileList(false, true, Text(sandbox.Root()), folder, false, relative, &wav, nullptr);
    ASSERT_EQ(relative.GetCount(), 3);
    EXPECT_EQ(relative[0].ToUTF8String(), "takes/Take 1.wav");
}

TEST(RFileSystemTest, RecursiveListIsDepthFirstWithFoldersBeforeTheirContent)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("r/b/x.txt", "1");
    sandbox.WriteFile("r/a.txt", "2");
    sandbox.WriteFile("r/b/c/y.txt", "3");
    const RString folder = Text(sandbox.Path("r"));
    RStringArray list;
    // The items are relative to the third argument, hence "b/c/y.txt". The checks fix only that a
    // folder precedes its content and leave the order of siblings open, unlike the exact lists
    // expected from GetFileList below.
    RFile::GetFileListRecursed(true, true, folder, "", true, list, nullptr, nullptr);
    const std::vector<std::string> items = Items(list);
    auto at = [&](const std::string& item) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == item)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_EQ(items.size(), 5u);
    EXPECT_LT(at("b"), at("b/x.txt"));
    EXPECT_LT(at("b"), at("b/c"));
    EXPECT_LT(at("b/c"), at("b/c/y.txt"));
    EXPECT_GE(at("a.txt"), 0);

    // Folders are entered for recursion even when they are not listed themselves.
    RStringArray filesOnly;
    RFile::GetFileList(false, true, folder, folder, true, filesOnly, nullptr, nullptr);
    EXPECT_EQ(Items(filesOnly), (std::vector<std::string>{"a.txt", "b/c/y.txt", "b/x.txt"}));

    // Turning a folder down keeps the walk out of it: "b/c/y.txt" disappears while its neighbour
    // "b/x.txt" stays. Only the last component is compared, so a folder named "c" is refused at
    // any depth.
    class RSkipC : public RFolderCallback {
    public:
        bool AcceptFolder(const RString& path) override
        {
            return RFile::GetFileName(path).ToUTF8String() != "c";
        }
    } skipC;
    RStringArray withCallback;
    RFile::GetFileList(false, true, folder, folder, true, withCallback, nullptr, &skipC);
    EXPECT_EQ(Items(withCallback), (std::vector<std::string>{"a.txt", "b/x.txt"}));
}

TEST(RFileSystemTest, RecursiveListSurvivesALinkToItsParent)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("r/a/f.txt", "1");
    sandbox.WriteFile("r/b/g.txt", "1");
    // The link points back to the folder being listed. Entering it would produce a/loop/a/loop and
    // so on without end, so "a/loop" is listed but nothing below it.
    fs::create_directory_symlink(sandbox.Path("r"), sandbox.Path("r/a/loop"));
    RStringArray list;
    const RString folder = Text(sandbox.Path("r"));
    RFile::GetFileList(true, true, folder, folder, true, list, nullptr, nullptr);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "a/f.txt", "a/loop", "b", "b/g.txt"}));
}

TEST(RFileSystemTest, FileListOfAFileAndOfNothing)
{
    RTest::RTestSandbox sandbox;
    const RString file = Text(sandbox.WriteFile("one.wav", "x"));
    RExtensionFilter wav("wav");
    RExtensionFilter txt("txt");
    RStringArray list;
    // All five calls fill the same list, and results are appended. A file given in place of a
    // folder lists itself: this call adds its full path, the next one its path relative to the
    // sandbox.
    RFile::GetFileList(false, true, "", file, false, list, &wav, nullptr);
    RFile::GetFileList(false, true, Text(sandbox.Root()), file, false, list, nullptr, nullptr);
    // These three add nothing and raise nothing: the filter rejects the file, files are switched
    // off, and the path does not exist.
    RFile::GetFileList(false, true, "", file, false, list, &txt, nullptr);
    RFile::GetFileList(true, false, "", file, false, list, nullptr, nullptr);
    RFile::GetFileList(true, true, "", Text(sandbox.Path("missing")), true, list, nullptr, nullptr);
    EXPECT_EQ(Items(list), (std::vector<std::string>{file.ToUTF8String(), "one.wav"}));
}

// The bytes ff and fe never occur in valid UTF-8, while c3 a9 is a valid "é". Both must survive
// the conversion to RString and back unchanged, or the listed file could no longer be opened or
// renamed.
TEST(RFileSystemTest, NamesThatAreNotUTF8RoundTrip)
{
    RTest::RTestSandbox sandbox;
    const std::string rawName = std::string("bad\xff\xfe name \xc3\xa9.bin");
    sandbox.WriteFile(rawName, "raw");
    RStringArray list;
    const RString folder = Text(sandbox.Root());
    RFile::GetFileList(false, true, "", folder, false, list, nullptr, nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list[0].ToUTF8String(), sandbox.Path(rawName).string());
    EXPECT_TRUE(RFile::IsFile(list[0]));
    EXPECT_EQ(RFile::GetFileSize(list[0]), 3);
    // Splitting off the name, adding to it and joining it to the folder again sends the odd bytes
    // through the path functions as well.
    const RString renamed = RFile::CombinePath(folder, RFile::GetFileName(list[0]) + RString(".old"));
    RFile::RenameFile(list[0], renamed);
    EXPECT_TRUE(fs::exists(sandbox.Path(rawName + ".old")));
}

TEST(RFileSystemTest, LogicalDrives)
{
    RStringArray list;
    list.Append("kept");
    // Existing items are kept, and "/" is the one drive reported.
    RFile::GetLogicalDrives(list);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"kept", "/"}));
}

// ---- Launching

namespace {

// Replaces the system's opener with a script that writes its arguments, one per line, into a
// file of the sandbox.
class RFakeOpener {
public:
    explicit RFakeOpener(const RTest::RTestSandbox& sandbox)
        : log(sandbox.Path("opened.log")), previous(RPlatform::GetOpenerProgram())
    {
        // The arguments go to a ".part" file that is then renamed to the log. A rename within one
        // folder is atomic, so whoever sees the log sees it complete. The quoted "$@" keeps an
        // argument with spaces on a single line.
        const fs::path script =
            sandbox.WriteFile("fake-opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + log.string() +
                                                 ".part\"\n"
                                                 "mv \"" +
                                                 log.string() + ".part\" \"" + log.string() + "\"\n");
        fs::permissions(script, fs::perms::owner_all);
        RPlatform::SetOpenerProgram(script.string());
    }
    // The opener is a setting of the whole process. Without restoring it, later tests would go on
    // calling this sandbox's script.
    ~RFakeOpener() { RPlatform::SetOpenerProgram(previous); }

    // What the opener received; waits for an opener started without waiting.
    std::string Received() const
    {
        // Polls for at most 500 times 10 ms, five seconds in all, before giving up.
        for (int i = 0; i < 500 && !fs::exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(log))
            return "(not opened)";
        std::string text = RTest::ReadWholeFile(log);
        // Removing the log lets the next call wait for a new launch instead of reading the old one
        // again.
        fs::remove(log);
        return text;
    }
    // Looks once and does not wait, unlike Received.
    bool Opened() const { return fs::exists(log); }

    fs::path log;
    std::string previous;
};

}  // namespace

TEST(RFileSystemTest, ExecuteFileRunsProgramsWithArgumentVectors)
{
    RTest::RTestSandbox sandbox;
    // When the call waits, the result is the program's exit status.
    EXPECT_EQ(RFile::ExecuteFile("true", nullptr, "", true, false), 0);
    RStringArray arguments;
    arguments.Append("-c");
    // "exit 7" has to reach sh as one argument. Split at the space, sh would run a plain "exit"
    // and return 0 instead of 7.
    arguments.Append("exit 7");
    EXPECT_EQ(RFile::ExecuteFile("sh", &arguments, "", true, false), 7);
    // Without waiting, success is a positive number and not the exit status.
    EXPECT_GT(RFile::ExecuteFile("true", nullptr, "", false, false), 0);

    RCurrentFolder keep(fs::current_path());
    // A folder argument changes the current folder of the calling process itself, and the change
    // outlasts the call.
    RFile::ExecuteFile("true", nullptr, Text(sandbox.Root()), true, false);
    EXPECT_EQ(fs::current_path(), sandbox.Root());
}

TEST(RFileSystemTest, ExecuteFileOpensAddressesFilesAndFolders)
{
    RTest::RTestSandbox sandbox;
    RFakeOpener opener(sandbox);
    // The "&" and "$(id)" must arrive literally, which shows that no shell interprets the address
    // on its way to the opener.
    EXPECT_EQ(RFile::ExecuteFile("https://example.com/a?b=1&c=$(id)", nullptr, "", true, true), 0);
    EXPECT_EQ(opener.Received(), "https://example.com/a?b=1&c=$(id)\n");
    // The scheme is recognised in any case, but the address is passed on as written.
    RFile::ExecuteFile("HTTP://example.com", nullptr, "", true, false);
    EXPECT_EQ(opener.Received(), "HTTP://example.com\n");

    // A document that is no program: the spawn fails, the opener shows it, with an absolute path
    // even for a name that looks like an option.
    sandbox.WriteFile("-rf", "not an option");
    // The name "-rf" is relative, so the current folder decides which absolute path the opener
    // receives.
    RCurrentFolder here(sandbox.Root());
    RFile::ExecuteFile("-rf", nullptr, "", true, false);
    EXPECT_EQ(opener.Received(), sandbox.Path("-rf").string() + "\n");
    RFile::ExecuteFile(Text(sandbox.Root()), nullptr, "", true, true);
    EXPECT_EQ(opener.Received(), sandbox.Root().string() + "\n");
}

// An unsupported scheme ends in the same error as a missing file, and the opener must not have
// been started.
TEST(RFileSystemTest, ExecuteFileRefusesOtherSchemes)
{
    RTest::RTestSandbox sandbox;
    RFakeOpener opener(sandbox);
    for (const char* target :
         {"javascript:alert(1)", "file:///etc/passwd", "smb://host/share", "no-such-program-or-file", ""}) {
        SCOPED_TRACE(target);
        const RException e = Raised([&] { RFile::ExecuteFile(target, nullptr, "", true, false); });
        EXPECT_EQ(e.GetMessageUTF8(),
                  "Could not execute file \"" + std::string(target) + "\". No such file or directory");
        EXPECT_FALSE(opener.Opened());
    }
}

TEST(RFileSystemTest, ExecuteWWWAndMail)
{
    RTest::RTestSandbox sandbox;
    RFakeOpener opener(sandbox);
    RFile::ExecuteWWW("https://example.com/manual");
    EXPECT_EQ(opener.Received(), "https://example.com/manual\n");
    RFile::ExecuteMail("support@example.com", "");
    // The whole mail address is a single argument: the subject's space in the next case would
    // otherwise split it over two lines of the log.
    EXPECT_EQ(opener.Received(), "mailto: support@example.com\n");
    RFile::ExecuteMail("support@example.com", "Hi there");
    EXPECT_EQ(opener.Received(), "mailto: support@example.com?subject=Hi there\n");

    // An address is never run as a program: an executable file is only shown.
    const fs::path program = sandbox.WriteFile("program", "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(program, fs::perms::owner_all);
    // Had the script run, it would have left a ".ran" file beside itself.
    RFile::ExecuteWWW(Text(program));
    EXPECT_EQ(opener.Received(), program.string() + "\n");
    EXPECT_FALSE(fs::exists(program.string() + ".ran"));

    // Failures are dropped.
    RFile::ExecuteWWW("");
    RFile::ExecuteWWW("javascript:alert(1)");
    // Empty mail fields are no failure: the bare "mailto: " still reaches the opener. Received
    // then removes that log, so the last check finds none.
    RFile::ExecuteMail("", "");
    EXPECT_EQ(opener.Received(), "mailto: \n");
    EXPECT_FALSE(opener.Opened());
}
