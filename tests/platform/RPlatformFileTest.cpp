#include "platform/RPlatformFile.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/RTestSandbox.h"

using RPlatform::RXdgFolders;

namespace {

RXdgFolders Resolve(const std::map<std::string, std::string>& variables,
                    const std::map<std::string, std::string>& files = {},
                    const std::string& homeFallback = "/home/fallback", const std::string& prefix = "")
{
    auto environment = [&](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
    auto readFile = [&](const std::string& path, std::string& contents) {
        auto found = files.find(path);
        if (found == files.end())
            return false;
        contents = found->second;
        return true;
    };
    return RPlatform::ResolveXdgFolders(environment, readFile, homeFallback, prefix);
}

}  // namespace

TEST(RPlatformFileTest, XdgDefaultsBelowHome)
{
    const RXdgFolders f = Resolve({{"HOME", "/home/ann/"}});
    EXPECT_EQ(f.home, "/home/ann");
    EXPECT_EQ(f.dataHome, "/home/ann/.local/share");
    EXPECT_EQ(f.configHome, "/home/ann/.config");
    EXPECT_EQ(f.systemData, "/usr/local/share");
    EXPECT_EQ(f.desktop, "/home/ann/Desktop");
    EXPECT_EQ(f.documents, "/home/ann/Documents");
    EXPECT_EQ(f.downloads, "/home/ann/Downloads");
    EXPECT_EQ(f.music, "/home/ann/Music");
    EXPECT_EQ(f.videos, "/home/ann/Videos");
    EXPECT_EQ(f.pictures, "/home/ann/Pictures");
    EXPECT_EQ(f.programs, "/opt");
    EXPECT_EQ(f.commonPrograms, "/usr/local/lib");
    EXPECT_EQ(f.fonts, "/usr/share/fonts");
    EXPECT_EQ(f.temp, "/tmp");
}

TEST(RPlatformFileTest, XdgVariablesWinAndRelativeOnesAreIgnored)
{
    const RXdgFolders f = Resolve({{"HOME", "relative/home"},
                                   {"XDG_DATA_HOME", "/data"},
                                   {"XDG_CONFIG_HOME", "cfg"},
                                   {"XDG_DATA_DIRS", "rel:/opt/share/:/usr/share"},
                                   {"XDG_MUSIC_DIR", "/media/music/"},
                                   {"XDG_DOCUMENTS_DIR", "docs"},
                                   {"TMPDIR", "/var/tmp"}});
    EXPECT_EQ(f.home, "/home/fallback");
    EXPECT_EQ(f.dataHome, "/data");
    EXPECT_EQ(f.configHome, "/home/fallback/.config");
    EXPECT_EQ(f.systemData, "/opt/share");
    EXPECT_EQ(f.music, "/media/music");
    EXPECT_EQ(f.documents, "/home/fallback/Documents");
    EXPECT_EQ(f.temp, "/var/tmp");
}

TEST(RPlatformFileTest, UserDirsFile)
{
    const std::string userDirs =
        "# comment XDG_DESKTOP_DIR=\"/nope\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n"
        "XDG_MUSIC_DIR=\"relative\"\n"
        "XDG_VIDEOS_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
        "  XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n";
    const RXdgFolders f =
        Resolve({{"HOME", "/h"}, {"XDG_DOWNLOAD_DIR", "/env/dl"}}, {{"/h/.config/user-dirs.dirs", userDirs}});
    EXPECT_EQ(f.desktop, "/h/Bureau");
    EXPECT_EQ(f.downloads, "/env/dl");  // the variable comes first
    EXPECT_EQ(f.music, "/h/Music");
    EXPECT_EQ(f.videos, "/h");
    EXPECT_EQ(f.pictures, "/h/My \"Pics\"");
    EXPECT_EQ(f.documents, "/h/Documents");
}

TEST(RPlatformFileTest, NoHomeGivesNoUserFolders)
{
    const RXdgFolders f = Resolve({}, {}, "", "/root-prefix");
    EXPECT_EQ(f.home, "");
    EXPECT_EQ(f.dataHome, "");
    EXPECT_EQ(f.documents, "");
    EXPECT_EQ(f.systemData, "/root-prefix/usr/local/share");
    EXPECT_EQ(f.temp, "/root-prefix/tmp");
}

TEST(RPlatformFileTest, ErrorTexts)
{
    EXPECT_EQ(RPlatform::GetErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(RPlatform::GetErrorText(987654), "");
}

TEST(RPlatformFileTest, ReplacementCommitsOrLeavesTheTargetAlone)
{
    RTest::RTestSandbox sandbox;
    const std::string target = sandbox.WriteFile("t.txt", "old").string();
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    {
        RPlatform::RFileReplacement save;
        FILE* file = save.Begin(target.c_str());
        ASSERT_NE(file, nullptr);
        std::fputs("new", file);
        EXPECT_EQ(RTest::ReadWholeFile(target), "old");
        save.Abandon();
    }
    EXPECT_EQ(RTest::ReadWholeFile(target), "old");
    {
        RPlatform::RFileReplacement save;
        FILE* file = save.Begin(target.c_str());
        ASSERT_NE(file, nullptr);
        std::fputs("new", file);
        EXPECT_TRUE(save.Commit());
    }
    EXPECT_EQ(RTest::ReadWholeFile(target), "new");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    // Nothing else is left in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.Root()))
        entries += entry.is_regular_file() ? 1 : 100;
    EXPECT_EQ(entries, 1);
}

TEST(RPlatformFileTest, ReplacementThroughALinkKeepsTheLink)
{
    RTest::RTestSandbox sandbox;
    const std::string real = sandbox.WriteFile("real/file.txt", "old").string();
    const std::string link = sandbox.Path("link.txt").string();
    std::filesystem::create_symlink(real, link);
    RPlatform::RFileReplacement save;
    FILE* file = save.Begin(link.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    ASSERT_TRUE(save.Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(RTest::ReadWholeFile(real), "new");
}

TEST(RPlatformFileTest, SpawnRunsWithoutAShell)
{
    EXPECT_EQ(RPlatform::SpawnProgram({"true"}, true), 0);
    EXPECT_EQ(RPlatform::SpawnProgram({"false"}, true), 1);
    // The argument reaches the program as one word; no shell expands or splits it.
    RTest::RTestSandbox sandbox;
    const std::string marker = sandbox.Path("x; touch injected").string();
    EXPECT_EQ(RPlatform::SpawnProgram({"touch", marker}, true), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists("injected"));
    EXPECT_EQ(RPlatform::SpawnProgram({"no-such-program-anywhere"}, true), -1);
    EXPECT_EQ(RPlatform::GetLastFileError(), ENOENT);
    EXPECT_GT(RPlatform::SpawnProgram({"true"}, false), 0);
}

TEST(RPlatformFileTest, FileTimesAreUtc)
{
    RTest::RTestSandbox sandbox;
    const std::string path = sandbox.WriteFile("t", "x").string();
    // 2024-01-29 13:05:09 UTC, whatever the machine's time zone.
    const std::filesystem::file_time_type when = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1706533509)));
    std::filesystem::last_write_time(path, when);
    RPlatform::RFileTimes times;
    ASSERT_TRUE(RPlatform::GetFileTimes(path.c_str(), times));
    const RPlatform::RUtcTime& m = times.modification;
    EXPECT_EQ(std::vector<int>({m.year, m.month, m.day, m.hour, m.minute, m.second}),
              std::vector<int>({2024, 1, 29, 13, 5, 9}));
    EXPECT_GE(times.creation.year, 2024);
    EXPECT_FALSE(RPlatform::GetFileTimes(sandbox.Path("missing").c_str(), times));
    EXPECT_EQ(RPlatform::GetLastFileError(), ENOENT);
}
