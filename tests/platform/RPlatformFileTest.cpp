/*
 * Checks folder lookup, error texts, file replacement, program spawning and file times. The folder
 * tests hand in-memory variables and files to the resolver, so the machine's own settings play no
 * part. The replacement tests work on real files in a sandbox: Begin yields a stream for the new
 * content, the target keeps its old content meanwhile, and Commit or Abandon ends the save.
 * Refusals are told apart by the last file error, which has to be read before another platform
 * call can change it. The tests after the basic ones share helpers that save a fixed text, list a
 * folder and supply the id of an ended process.
 */
#include "platform/RPlatformFile.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using RPlatform::RXdgFolders;

namespace {

// Runs the resolver on two maps, one for environment variables and one for files keyed by their
// full path. The default fallback differs from the homes used in the tests, so a result shows
// whether HOME was accepted or rejected.
RXdgFolders Resolve(const std::map<std::string, std::string>& variables,
                    const std::map<std::string, std::string>& files = {},
                    const std::string& homeFallback = "/home/fallback", const std::string& prefix = "")
{
    auto environment = [&](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        // An unset variable is reported as nullopt, which keeps it distinct from one that is set
        // to an empty text.
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
    auto readFile = [&](const std::string& path, std::string& contents) {
        auto found = files.find(path);
        // A path that is not a key of the map counts as a file that can't be read, and contents
        // stays untouched. The match is exact, so a doubled slash in the path would already miss.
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
    // The slash at the end of HOME has to go before anything is appended: "/home/ann/" becomes
    // "/home/ann", and the data folder then has no double slash.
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
    // A relative value counts as unset and the next source is used. In XDG_DATA_DIRS the first
    // absolute entry wins: "rel" is passed over, "/opt/share/" is taken without its last slash,
    // and "/usr/share" is not reached.
    const RXdgFolders f = Resolve({{"HOME", "relative/home"},
                                   {"XDG_DATA_HOME", "/data"},
                                   {"XDG_CONFIG_HOME", "cfg"},
                                   {"XDG_DATA_DIRS", "rel:/opt/share/:/usr/share"},
                                   {"XDG_MUSIC_DIR", "/media/music/"},
                                   {"XDG_DOCUMENTS_DIR", "docs"},
                                   {"TMPDIR", "/var/tmp"}});
    EXPECT_EQ(f.home, "/home/fallback");
    EXPECT_EQ(f.dataHome, "/data");
    // Two rejections in a row: "cfg" is relative, so the default below home applies, and that home
    // is the fallback because HOME is relative as well.
    EXPECT_EQ(f.configHome, "/home/fallback/.config");
    EXPECT_EQ(f.systemData, "/opt/share");
    EXPECT_EQ(f.music, "/media/music");
    EXPECT_EQ(f.documents, "/home/fallback/Documents");
    EXPECT_EQ(f.temp, "/var/tmp");
}

TEST(RPlatformFileTest, UserDirsFile)
{
    // Each line tries one parsing rule. A commented line doesn't count, $HOME is replaced both
    // alone and before a slash, a relative path leaves the default in place, and \" inside the
    // value stands for a plain quote. $HOMEWORK must not be read as $HOME followed by "WORK", so
    // documents ends up at its default.
    const std::string userDirs =
        "# comment XDG_DESKTOP_DIR=\"/nope\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n"
        "XDG_MUSIC_DIR=\"relative\"\n"
        "XDG_VIDEOS_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
        "  XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n";
    // No XDG_CONFIG_HOME is given, so the file is looked for below the default /h/.config, and the
    // map key has to be that very path.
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
    // With neither HOME nor a fallback, user folders stay empty instead of turning into paths such
    // as "/Documents". The prefix goes in front of system folders only, so it can't make up a home
    // either.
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
    // A number without a known error gives an empty text, so a caller can test for that instead of
    // meeting a generic "unknown error" phrase.
    EXPECT_EQ(RPlatform::GetErrorText(987654), "");
}

TEST(RPlatformFileTest, ReplacementCommitsOrLeavesTheTargetAlone)
{
    RTest::RTestSandbox sandbox;
    const std::string target = sandbox.WriteFile("t.txt", "old").string();
    // Set explicitly so that the check after the commit can show that the new file takes over the
    // target's mode and not a default one.
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    {
        RPlatform::RFileReplacement save;
        FILE* file = save.Begin(target.c_str());
        ASSERT_NE(file, nullptr);
        std::fputs("new", file);
        // The target is read while the save is still open, which shows that Begin neither
        // truncates it nor sends the new text into it.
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
    // The mask leaves just the nine permission bits for the comparison.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    // Nothing else is left in the folder.
    int entries = 0;
    // Anything but a regular file adds 100, so a total of 1 can only mean a single regular file. A
    // leftover temporary file would give 2, a stray folder 101.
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
    // Had the new file been put in place of the link itself, the link would now be a regular file
    // and the real one would still hold "old".
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(RTest::ReadWholeFile(real), "new");
}

namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted, dot names included.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Begin and, when it opened, a commit of "new": the error number of a refused Begin, or 0.
int SaveNew(const std::string& target, const char* linkRoot = nullptr)
{
    // The error number is fetched while forming the return value, before save is destroyed, so
    // nothing its destructor does can alter the result.
    RPlatform::RFileReplacement save;
    FILE* file = save.Begin(target.c_str(), linkRoot);
    if (file == nullptr)
        return RPlatform::GetLastFileError();
    std::fputs("new", file);
    // A failed Commit also returns the recorded error, so a nonzero result may come from either
    // step.
    return save.Commit() ? 0 : RPlatform::GetLastFileError();
}

// A process id that no process has: a child that has ended and been collected.
pid_t DeadProcessId()
{
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing inherited from the test process, which
    // would otherwise run a second time in the child.
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, an ended child remains as a zombie and its id still counts as
    // existing.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

// A file whose owner may not write it stays as it is, whoever saves: the mode decides, so root
// (whom the kernel lets write anything) is refused as well. A file of another owner that the
// saver may not write is refused too, although the rename would need only the folder.
TEST(RPlatformFileTest, ReplacementRefusesWriteProtectedTargets)
{
    RTest::RTestSandbox sandbox;
    struct Case {
        fs::perms mode;
        bool refused;
    };
    // The owner's write bit, 0200, decides: 0444, 0400 and 0555 lack it, 0644 and 0200 have it.
    // The last case also shows that a save doesn't need to read the old file.
    const Case cases[] = {{fs::perms(0444), true},
                          {fs::perms(0400), true},
                          {fs::perms(0555), true},
                          {fs::perms(0644), false},
                          {fs::perms(0200), false}};
    for (const Case& c : cases) {
        // The trace prints the mode in decimal, so 0444 appears as 292.
        SCOPED_TRACE(static_cast<int>(c.mode));
        const std::string target = sandbox.WriteFile("mine.txt", "old").string();
        fs::permissions(target, c.mode);
        EXPECT_EQ(SaveNew(target), c.refused ? EACCES : 0);
        // Gives the owner access again: a committed file may have kept mode 0200, which an
        // ordinary user couldn't read, and the next round writes the same name anew.
        fs::permissions(target, fs::perms(0644));
        EXPECT_EQ(RTest::ReadWholeFile(target), c.refused ? "old" : "new");
        EXPECT_EQ(Names(sandbox.Root()), std::vector<std::string>{"mine.txt"});
    }

    // Stands after the mode cases so that they run whether or not a second user is available.
    R_REQUIRE_OTHER_USER();
    // The other user's own folder: its own read-only file, its own writable one, and a file of
    // root's that it may read but not write.
    const fs::path folder = sandbox.Path("other");
    fs::create_directories(folder);
    const std::string own = sandbox.WriteFile("other/own.txt", "old").string();
    const std::string writable = sandbox.WriteFile("other/writable.txt", "old").string();
    const std::string roots = sandbox.WriteFile("other/roots.txt", "old").string();
    // roots.txt is left out on purpose and keeps its creator as owner. The folder itself is handed
    // over, so that the other user could rename files in it and a refusal must come from the
    // file's own mode.
    for (const std::string& path : {folder.string(), own, writable})
        ASSERT_EQ(::chown(path.c_str(), RTest::kOtherUser, RTest::kOtherUser), 0);
    fs::permissions(own, fs::perms(0444));
    fs::permissions(roots, fs::perms(0644));
    // Each save that goes wrong sets its own bit: 1 for own, 2 for roots, 4 for writable. A result
    // of 6 would mean that the last two misbehaved.
    const int result = RTest::RunAsOtherUser(folder, [&] {
        return (SaveNew(own) == EACCES ? 0 : 1) | (SaveNew(roots) == EACCES ? 0 : 2) |
               (SaveNew(writable) == 0 ? 0 : 4);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(RTest::ReadWholeFile(own), "old");
    EXPECT_EQ(RTest::ReadWholeFile(roots), "old");
    EXPECT_EQ(RTest::ReadWholeFile(writable), "new");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"own.txt", "roots.txt", "writable.txt"}));
}

// With a link root the save replaces only what lies inside it once every link is resolved: a
// link to a file inside is followed, a link (of the file or of a folder on the way) out of it is
// refused with nothing written, and a link to nothing is replaced by the file itself.
TEST(RPlatformFileTest, ReplacementWithALinkRootStaysInsideIt)
{
    RTest::RTestSandbox sandbox;
    const fs::path root = sandbox.Path("presets");
    const std::string outsideFile = sandbox.WriteFile("outside/dotfile", "outside").string();
    sandbox.WriteFile("presets/Sub/Real.preset", "old");
    // A relative link is resolved from the folder that holds it, so "Sub/Real.preset" stays below
    // presets while "../outside/dotfile" leaves it.
    fs::create_symlink("Sub/Real.preset", root / "Inside.preset");
    fs::create_symlink("../outside/dotfile", root / "Cool.preset");
    fs::create_symlink("../outside", root / "Linked");
    fs::create_symlink("Nowhere.preset", root / "Dangling.preset");
    fs::create_symlink("../outside/nothing", root / "DanglingOut.preset");
    // Kept in a named string because the calls below take a plain pointer into it.
    const std::string rootText = root.string();

    EXPECT_EQ(SaveNew((root / "Inside.preset").string(), rootText.c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(root / "Inside.preset"));
    EXPECT_EQ(RTest::ReadWholeFile(root / "Sub/Real.preset"), "new");

    // The first name is itself a link to a file outside. The second passes through a linked folder
    // and names a file that doesn't exist, so the check has to cover the folders on the way too.
    for (const char* name : {"Cool.preset", "Linked/Other.preset"}) {
        SCOPED_TRACE(name);
        RPlatform::RFileReplacement save;
        EXPECT_EQ(save.Begin((root / name).string().c_str(), rootText.c_str()), nullptr);
        EXPECT_EQ(RPlatform::GetLastFileError(), EACCES);
        // EACCES is also the answer for a write-protected target, and this flag tells the two
        // refusals apart.
        EXPECT_TRUE(save.IsOutsideRoot());
        // The refused path is the resolved one, so its parent is the outside folder and not
        // presets/Linked. The expected side is made canonical too, in case the sandbox's own path
        // contains links.
        EXPECT_EQ(fs::path(save.GetRefusedPath()).parent_path(), fs::canonical(sandbox.Path("outside")));
    }
    EXPECT_EQ(RTest::ReadWholeFile(outsideFile), "outside");
    EXPECT_EQ(Names(sandbox.Path("outside")), std::vector<std::string>{"dotfile"});

    for (const char* name : {"Dangling.preset", "DanglingOut.preset"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SaveNew((root / name).string(), rootText.c_str()), 0);
        EXPECT_FALSE(fs::is_symlink(root / name));
        EXPECT_EQ(RTest::ReadWholeFile(root / name), "new");
    }
    // The save made a file under the link's name and did not create the one the link pointed to.
    EXPECT_FALSE(fs::exists(root / "Nowhere.preset"));
    EXPECT_EQ(Names(sandbox.Path("outside")), std::vector<std::string>{"dotfile"});

    // Without a root the link is followed wherever it leads (a command-line output, say).
    EXPECT_EQ(SaveNew((root / "Cool.preset").string()), 0);
    EXPECT_EQ(RTest::ReadWholeFile(outsideFile), "new");
}

// The temporary file's name carries its writer's process id. A save removes those of its own
// target whose writer has died, and keeps a living writer's, another target's, and an earlier
// version's unmarked one unless it is a day old.
TEST(RPlatformFileTest, ASaveRemovesTheTemporaryFilesOfDeadWriters)
{
    RTest::RTestSandbox sandbox;
    const std::string target = sandbox.WriteFile("lib.presets", "old").string();
    const std::string dead = std::to_string(DeadProcessId());
    // The parent process serves as the other living writer: it runs during the test and its id
    // differs from this process's.
    const std::string living = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    sandbox.WriteFile(".lib.presets.tmp" + dead + "-aB3dE6gH", "killed");
    sandbox.WriteFile(".lib.presets.tmp" + living + "-aB3dE6gH", "writing");
    sandbox.WriteFile(".lib.presets.tmp" + own + "-aB3dE6gH", "another thread's");
    sandbox.WriteFile(".other.presets.tmp" + dead + "-aB3dE6gH", "not ours");
    sandbox.WriteFile(".lib.presets.tmpOLDOLD01", "an old crash");
    sandbox.WriteFile(".lib.presets.tmpRECENT01", "an old version writing");
    // 48 hours puts this unmarked file past the one-day limit, while the RECENT01 one keeps the
    // time at which it was just written.
    fs::last_write_time(sandbox.Path(".lib.presets.tmpOLDOLD01"),
                        fs::file_time_type::clock::now() - std::chrono::hours(48));

    RPlatform::RFileReplacement save;
    FILE* file = save.Begin(target.c_str());
    ASSERT_NE(file, nullptr);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(fs::path(save.GetTemporaryPath()).filename().string().rfind(".lib.presets.tmp" + own + "-", 0),
              0u)
        << save.GetTemporaryPath();
    std::fputs("new", file);
    ASSERT_TRUE(save.Commit());
    std::vector<std::string> kept = {".lib.presets.tmp" + living + "-aB3dE6gH",
                                     ".lib.presets.tmp" + own + "-aB3dE6gH", ".lib.presets.tmpRECENT01",
                                     ".other.presets.tmp" + dead + "-aB3dE6gH", "lib.presets"};
    // Names returns a sorted list, and the process ids in these names change their order from run
    // to run.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(sandbox.Root()), kept);
    EXPECT_EQ(RTest::ReadWholeFile(target), "new");
}

TEST(RPlatformFileTest, SpawnRunsWithoutAShell)
{
    EXPECT_EQ(RPlatform::SpawnProgram({"true"}, true), 0);
    EXPECT_EQ(RPlatform::SpawnProgram({"false"}, true), 1);
    // The argument reaches the program as one word; no shell expands or splits it.
    RTest::RTestSandbox sandbox;
    // A shell would cut this name at the semicolon and run "touch injected", leaving that file in
    // the current folder, which is why a relative path is checked below.
    const std::string marker = sandbox.Path("x; touch injected").string();
    EXPECT_EQ(RPlatform::SpawnProgram({"touch", marker}, true), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists("injected"));
    // -1 stands for a program that could not be started, as distinct from the exit code of one
    // that ran.
    EXPECT_EQ(RPlatform::SpawnProgram({"no-such-program-anywhere"}, true), -1);
    EXPECT_EQ(RPlatform::GetLastFileError(), ENOENT);
    // Without waiting, success is a positive number and not the exit code, which for this program
    // would be 0.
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
    // Months count from 1, unlike tm_mon in the C library. Comparing the fields as one vector
    // makes a failure print them all.
    EXPECT_EQ(std::vector<int>({m.year, m.month, m.day, m.hour, m.minute, m.second}),
              std::vector<int>({2024, 1, 29, 13, 5, 9}));
    // Only the year is checked, since setting the write time above doesn't choose a creation time.
    EXPECT_GE(times.creation.year, 2024);
    EXPECT_FALSE(RPlatform::GetFileTimes(sandbox.Path("missing").c_str(), times));
    EXPECT_EQ(RPlatform::GetLastFileError(), ENOENT);
}
