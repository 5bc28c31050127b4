/*
 * Lists small folder trees made in a sandbox and compares the names and flags that come out with
 * the expected ones. The helpers call Next until it returns false, and a finder that has reached
 * its end stays there, so each listing takes a new finder. An empty path selects a special listing
 * of the root and the standard folders instead of a folder's contents. A path that cannot be
 * listed makes the constructor raise.
 */
#include "io/RFileFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RFileTestSupport.h"
#include "core/RFile.h"
#include "core/RSystemFolders.h"
#include "support/RTestSandbox.h"

using namespace RFileTest;
namespace fs = std::filesystem;

namespace {

// Copies the fields of an entry, since ListAll lets Next refill one and the same entry object. The
// defaulted comparison allows whole listings to be checked at once.
struct Found {
    std::string name;
    bool isFolder;
    bool isFullPath;
    bool isStandardFolder;
    bool operator==(const Found&) const = default;
};

std::vector<Found> ListAll(RFileFinder& finder)
{
    std::vector<Found> found;
    RFileFinderEntry entry;
    while (finder.Next(entry))
        found.push_back(
            {entry.name.ToUTF8String(), entry.isFolder, entry.isFullPath, entry.isStandardFolder});
    return found;
}

// The file system decides the order in which a folder's entries arrive, so the names are sorted
// before they are compared.
std::vector<std::string> SortedNames(RFileFinder& finder)
{
    std::vector<std::string> names;
    for (const Found& f : ListAll(finder))
        names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(RFileFinderTest, SkipsOnlyTheDotNamesOfTheRule)
{
    RTest::RTestSandbox sandbox;
    for (const char* name : {".a", "..b", ".ab", "c", "...", ".cache"})
        sandbox.WriteFile(name, "x");
    // The two flags ask for folders and for files, in this order, and a null filter refuses
    // nothing. A leading dot alone does not hide a name: .ab and .cache are listed, while .a, ..b
    // and ... are left out.
    RFileFinder finder(Text(sandbox.Root()), true, true, nullptr);
    EXPECT_EQ(SortedNames(finder), (std::vector<std::string>{".ab", ".cache", "c"}));
    // The expectation name[0] != 0 is true for all these names except the empty one, which does
    // not count as skipped.
    for (const char* name : {".", "..", ".a", "..b", "...", ""})
        EXPECT_EQ(RFileFinder::IsSkippedName(name), name[0] != 0) << name;
}

TEST(RFileFinderTest, FoldersFilesAndTheFilter)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("song.wav", "x");
    sandbox.WriteFile("notes.txt", "x");
    // A folder whose name ends in .wav must still be missing from the list of files, and the link
    // to it must be listed as a folder.
    fs::create_directory(sandbox.Path("folder.wav"));
    fs::create_directory_symlink(sandbox.Path("folder.wav"), sandbox.Path("linked"));

    class RWavOnly : public RFileNameFilter {
    public:
        bool Accept(const RString& name) const override
        {
            names.push_back(name.ToUTF8String());
            return RFile::GetFileExtension(name).ToUTF8String() == "wav";
        }
        // Mutable because Accept is const; it records which names the finder asked about.
        mutable std::vector<std::string> names;
    } filter;

    RFileFinder files(Text(sandbox.Root()), false, true, &filter);
    EXPECT_EQ(SortedNames(files), (std::vector<std::string>{"song.wav"}));
    // The filter sees bare names of files only.
    std::sort(filter.names.begin(), filter.names.end());
    EXPECT_EQ(filter.names, (std::vector<std::string>{"notes.txt", "song.wav"}));

    RFileFinder folders(Text(sandbox.Root()), true, false, &filter);
    std::vector<Found> found = ListAll(folders);
    // Found has only an equality comparison, so sorting needs its own rule.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    EXPECT_EQ(found,
              (std::vector<Found>{{"folder.wav", true, false, false}, {"linked", true, false, false}}));
}

TEST(RFileFinderTest, AnInaccessiblePathRaises)
{
    RTest::RTestSandbox sandbox;
    const std::string file = sandbox.WriteFile("plain.txt", "x").string();
    for (const std::string& path : {sandbox.Path("missing").string(), file, std::string("Q:/x")}) {
        SCOPED_TRACE(path);
        // The constructor itself raises, so a finder for such a path never comes into being.
        const RException e = Raised([&] { RFileFinder finder(Text(path), true, true, nullptr); });
        EXPECT_EQ(e.GetCode(), 0);
        // rfind with position 0 only tests whether the message begins with this text; the system's
        // reason behind it may differ among the three paths.
        EXPECT_EQ(e.GetMessageUTF8().rfind("Could not access path \"" + path + "\" to get file list. ", 0),
                  0u)
            << e.GetMessageUTF8();
    }
}

// The root, then the standard folders that exist (this home has no Downloads folder).
TEST(RFileFinderTest, DriveModeListsTheRootThenTheStandardFolders)
{
    RTest::RTestSandbox sandbox;
    // The listing is expected to give this folder as the user's home, so the test depends on the
    // sandbox directing the home lookup here.
    const std::string home = sandbox.Root().string() + "/home";
    fs::create_directories(home + "/Desktop");
    fs::create_directories(home + "/Documents");
    // Does nothing if the folder is not there, so the listing lacks Downloads either way.
    fs::remove_all(home + "/Downloads");
    RFileFinder finder("", true, true, nullptr);
    // The order is part of the expectation here, so nothing is sorted. The root is a folder but is
    // marked neither as a full path nor as a standard folder.
    EXPECT_EQ(ListAll(finder), (std::vector<Found>{{"/", true, false, false},
                                                   {home, true, true, true},
                                                   {home + "/Desktop", true, true, true},
                                                   {home + "/Documents", true, true, true}}));
    // Everything in this special listing is a folder, so asking for files only leaves nothing.
    RFileFinder filesOnly("", false, true, nullptr);
    EXPECT_TRUE(ListAll(filesOnly).empty());
}

TEST(RFileFinderTest, EntriesAreReusedAndSubclassesSeeTheRecord)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("real.txt", "x");
    fs::create_symlink(sandbox.Path("real.txt"), sandbox.Path("link.txt"));

    // Next passes the record of each entry to this virtual method, so an entry type can gather
    // more from it, here the number of links.
    struct RLinkEntry : RFileFinderEntry {
        void SetEntryAttributes(const RFileFindRecord& record) override
        {
            RFileFinderEntry::SetEntryAttributes(record);
            links += record.isLink ? 1 : 0;
        }
        int links = 0;
    } entry;
    entry.isStandardFolder = true;  // Next never clears it
    RFileFinder finder(Text(sandbox.Root()), true, true, nullptr);
    int count = 0;
    while (finder.Next(entry)) {
        ++count;
        // The link leads to a file, so it is not reported as a folder either.
        EXPECT_FALSE(entry.isFolder);
        EXPECT_TRUE(entry.isStandardFolder);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(entry.links, 1);
    EXPECT_FALSE(finder.Next(entry));
}
