/*
 * Checks the path GetSystemFolderPath returns for each folder index while an RTestSandbox supplies
 * the root. A test creates the sandbox first, writes files below its home folder where a case
 * needs them, then compares the returned path or the exception text with one built from the
 * sandbox root. The lookup takes no root argument, so the sandbox has to be alive whenever a path
 * is requested.
 */
#include "core/RSystemFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/RException.h"
#include "support/RTestSandbox.h"

namespace {

std::string Entry(int32_t index)
{
    return GetSystemFolderPath(index).ToUTF8String();
}

}  // namespace

TEST(RSystemFoldersTest, EveryFolderLiesBelowTheOverrideRoot)
{
    RTest::RTestSandbox sandbox;
    const std::string root = sandbox.Root().string();
    const std::string home = root + "/home";
    struct FolderCase {
        int32_t index;
        std::string expected;
    };
    // An empty expected string means the index is valid but has no folder here, unlike a bad
    // index, which throws. The all-users and per-user document folders share one path.
    const FolderCase cases[] = {
        {kSystemFolderAllUsersData, root + "/usr/local/share/Parvane"},
        {kSystemFolderUserData, home + "/.local/share/Parvane"},
        {kSystemFolderHome, home},
        {kSystemFolderAllUsersDocuments, home + "/Documents"},
        {kSystemFolderDocuments, home + "/Documents"},
        {kSystemFolderPrograms, root + "/opt"},
        {kSystemFolderCommonPrograms, root + "/usr/local/lib"},
        {kSystemFolderAllUsersStartMenu, root + "/usr/local/share/applications"},
        {kSystemFolderUserStartMenu, home + "/.local/share/applications"},
        {kSystemFolderAllUsersProgramsMenu, root + "/usr/local/share/applications"},
        {kSystemFolderUserProgramsMenu, home + "/.local/share/applications"},
        {kSystemFolderAllUsersDesktop, ""},
        {kSystemFolderDesktop, home + "/Desktop"},
        {kSystemFolderSystem, ""},
        {kSystemFolderLibrary, root + "/usr/local/share/Parvane/LIB"},
        {kSystemFolderFonts, root + "/usr/share/fonts"},
        {kSystemFolderDownloads, home + "/Downloads"},
        {kSystemFolderMusic, home + "/Music"},
        {kSystemFolderVideos, home + "/Videos"},
        {kSystemFolderPictures, home + "/Pictures"},
        {kSystemFolderTemp, root + "/tmp"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Entry(c.index), c.expected);
    }
    // Asking creates nothing, except the private temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.Root()));
    // Kept out of the table and requested after the emptiness check, because this request creates
    // directories below the root.
    EXPECT_EQ(Entry(kSystemFolderPrivateTemp), home + "/.local/share/Parvane/!temp");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/Parvane/!temp"));
    // Removes just the last, empty directory and leaves its parents, so the next request has to
    // make that one level again.
    std::filesystem::remove(home + "/.local/share/Parvane/!temp");
    Entry(kSystemFolderPrivateTemp);  // made again on every request
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/Parvane/!temp"));
}

TEST(RSystemFoldersTest, UserFoldersFollowUserDirsInTheSandbox)
{
    RTest::RTestSandbox sandbox;
    sandbox.WriteFile("home/.config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                      "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    const std::string home = sandbox.Root().string() + "/home";
    EXPECT_EQ(Entry(kSystemFolderDesktop), home + "/Schreibtisch");
    EXPECT_EQ(Entry(kSystemFolderMusic), home + "/Musik");
    // The file written above has no documents entry, so this folder keeps its default name.
    EXPECT_EQ(Entry(kSystemFolderDocuments), home + "/Documents");
}

TEST(RSystemFoldersTest, ANewOverrideRootFillsTheTableAgain)
{
    std::string first;
    {
        // The inner scope destroys this sandbox before the second one exists. A table still
        // holding the old root would fail both checks at the end.
        RTest::RTestSandbox sandbox;
        first = Entry(kSystemFolderHome);
        EXPECT_EQ(first, sandbox.Root().string() + "/home");
    }
    RTest::RTestSandbox other;
    EXPECT_EQ(Entry(kSystemFolderHome), other.Root().string() + "/home");
    EXPECT_NE(Entry(kSystemFolderHome), first);
}

TEST(RSystemFoldersTest, PrivateTempFailureAndBadIndex)
{
    RTest::RTestSandbox sandbox;
    // A regular file blocks the parent directory, so creation stops one level early and the
    // message names Parvane without the !temp part.
    sandbox.WriteFile("home/.local/share/Parvane", "a file where the folder belongs");
    try {
        GetSystemFolderPath(kSystemFolderPrivateTemp);
        FAIL() << "no exception";
    } catch (const RException& e) {
        EXPECT_EQ(e.GetMessageUTF8(), "Could not create path \"" + sandbox.Root().string() +
                                          "/home/.local/share/Parvane\". File exists");
    }
    // The first test covers 22 valid indexes, 21 in its table plus the private temporary folder,
    // and 22 itself must be refused.
    for (int32_t index : {-1, 22, 1000}) {
        SCOPED_TRACE(index);
        try {
            GetSystemFolderPath(index);
            ADD_FAILURE() << "no exception";
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessageUTF8(), "Index out of range.");
        }
    }
}
