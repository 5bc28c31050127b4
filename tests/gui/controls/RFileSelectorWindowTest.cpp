/*
 * Tests the file selector window, and the audio and system file dialogs that use it, against real
 * files in a sandbox folder. The window tests open one themselves, set its folder, name field or
 * filter, press OK and read ModalResult or the selected path. The dialog functions create their
 * own window, so their tests give RModalFakeService a callback that receives this window and plays
 * the user. Message dialogs go through global hooks that store into static members of the fixture,
 * so `answer` is set before an action and the recorded text or count is read after it.
 */
#include "gui/controls/RFileSelectorWindow.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>

#include "../window/RModalFakeService.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/REdit.h"
#include "io/RXmlElement.h"
#include "io/audio/RSampleBuffer.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

RString Native(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

// The sandbox and the parent window are new for each test, but the static members outlive it:
// `answer`, `informations` and `lastQuestion` keep what the previous test left. A test that
// depends on one of them sets it first.
class FileWindowFixture : public ::testing::Test {
protected:
    FileWindowFixture()
    {
        root.Set(RControl::IsRoot, true);
        parent = std::make_unique<RControl>(&root, RString("Editor"));
        parent->InitWindow(nullptr, RString("Editor"), true, {0, 0}, {400, 300}, false);
        parent->Set(RControl::AutoSaveState, false);
        // The upper-case extension shows that a filter for "settings" ignores letter case. c.txt
        // and d.csv belong to the second filter some tests add, and e.settings one level down is
        // the file the overwrite test runs into.
        sandbox.WriteFile("presets/B.SETTINGS", "b");
        sandbox.WriteFile("presets/c.txt", "c");
        sandbox.WriteFile("presets/d.csv", "d");
        sandbox.WriteFile("presets/sub/e.settings", "e");
        // The hook lambdas capture nothing, so they can reach the fixture only through its static
        // members.
        GetDialogHooks().question = [](RControl*, const RString& text) {
            lastQuestion = text.ToUTF8String();
            return answer;
        };
        GetDialogHooks().information = [](RControl*, RControl*, const RString&) { ++informations; };
    }
    ~FileWindowFixture() override
    {
        // The hooks are global and would still be called in the next test. Resetting the whole set
        // also drops the error hook that the audio test adds on its own.
        GetDialogHooks() = RDialogHooks();
        // The parent was created under `root`, so it goes while `root` still exists.
        parent.reset();
    }
    // The window is rooted at the sandbox, so a relative name given to SetFolder counts from
    // there. The filter list is passed as a plain pointer; the tests declare it before the window
    // so that it outlives it.
    std::unique_ptr<RFileSelectorWindow> Open(const char* key, bool save, const RFileFilterList* filters,
                                              int32_t options = 62)
    {
        return std::make_unique<RFileSelectorWindow>(parent.get(), RString(key), save, RString("Save"),
                                                     filters, Native(sandbox.Root()), options);
    }
    static int32_t Focus(RFileSelectorWindow& window, const char* name)
    {
        return window.FocusEntry(RString(name));
    }
    // Gives the name as the window would return it, with the filter's extension added but without
    // the folder. GetFullSelectedPath is the call that includes the folder.
    static std::string Selected(const RFileSelectorWindow& window)
    {
        RString name;
        window.GetSelectedPath(name);
        return name.ToUTF8String();
    }

    // 1 stands for Yes and 0 for No in the question hook.
    static inline int32_t answer = 1;
    static inline int32_t informations = 0;
    // Holds the last question's text; the audio test also stores error messages here.
    static inline std::string lastQuestion;
    // Takes the place of the modal loop. Its `answer` callback, not to be confused with the static
    // `answer` above, gets the dialog a function under test has opened.
    RModalFakeService service;
    RTest::RTestSandbox sandbox;
    RControl root;
    std::unique_ptr<RControl> parent;
};

}  // namespace

TEST_F(FileWindowFixture, OneExtensionFilterIsAppendedOnceAndInTheFiltersSpelling)
{
    RFileFilterList settings;
    settings.Add(RString("Settings"), RString("settings"));
    auto window = Open("Settings", true, &settings);
    // One filter leaves nothing to choose, so no button is built; with two filters the button
    // exists.
    EXPECT_EQ(window->filterButton, nullptr);
    window->SetFolder(RString("presets"), true);
    // Only the filter's files are listed; the folders are the tree's.
    RFileListBox& list = *window->selector->List;
    // Of B.SETTINGS, c.txt, d.csv and the folder sub, just the first is left, which shows that the
    // extension is compared without regard to letter case.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetEntry(0)->Name.ToUTF8String(), "B.SETTINGS");

    struct Case {
        const char* typed;
        const char* returned;
    };
    // "a" has no extension and gets one. "a.settings" and "a.SETTINGS" already end in it, in
    // whichever case, and stay as typed. "a.set" ends in something else, so the full extension is
    // added after it.
    for (const Case c : {Case{"a", "a.settings"}, Case{"a.settings", "a.settings"},
                         Case{"a.SETTINGS", "a.SETTINGS"}, Case{"a.set", "a.set.settings"}}) {
        SCOPED_TRACE(c.typed);
        window->fileNameField->SetText(RString(c.typed));
        EXPECT_EQ(Selected(*window), c.returned);
    }
    // Picking a file puts its name in the field without the extension, and reading it back adds
    // the filter's own spelling: B.SETTINGS becomes B, then B.settings.
    window->SelectFileName(RString("B.SETTINGS"), false);
    EXPECT_EQ(window->fileNameField->GetText().ToUTF8String(), "B");
    EXPECT_EQ(Selected(*window), "B.settings");
}

// With two extensions in one filter there is no single one to add or strip, so both a picked and a
// typed name come back unchanged.
TEST_F(FileWindowFixture, TwoExtensionFilterLeavesNamesAlone)
{
    RFileFilterList tables;
    tables.Add(RString("CSV files"), RString("csv;txt"));
    auto window = Open("Tables", true, &tables);
    window->SetFolder(RString("presets"), true);
    window->SelectFileName(RString("c.txt"), false);
    EXPECT_EQ(window->fileNameField->GetText().ToUTF8String(), "c.txt");
    window->fileNameField->SetText(RString("table"));
    EXPECT_EQ(Selected(*window), "table");
    EXPECT_EQ(window->GetFilterLabel(0).ToUTF8String(), "CSV files (csv;txt)");
}

TEST_F(FileWindowFixture, SavingOverAFileAsksWithItsPathAndNoKeepsTheWindowOpen)
{
    RFileFilterList settings;
    settings.Add(RString("Settings"), RString("settings"));
    auto window = Open("Settings", true, &settings);
    window->SetFolder(RString("presets/sub"), true);
    // The filter completes "e" to e.settings, a file that exists in this folder, so OK has
    // something to ask about.
    window->fileNameField->SetText(RString("e"));
    answer = 0;
    // -1 is a marker: an accepted OK replaces it with 1, so finding it unchanged means that the
    // window is still open.
    window->ModalResult = -1;
    window->PressOk();
    EXPECT_NE(lastQuestion.find(Native(sandbox.Path("presets/sub/e.settings")).ToUTF8String()),
              std::string::npos);
    EXPECT_EQ(window->ModalResult, -1);
    // The same window is pressed again without any reset, so a refused overwrite has to leave it
    // usable.
    answer = 1;
    window->PressOk();
    EXPECT_EQ(window->ModalResult, 1);
}

TEST_F(FileWindowFixture, OkWithoutAFileShowsTheMessageAndStays)
{
    auto window = Open("Load", false, &GetAudioFileFilterList());
    window->SetFolder(RString("presets"), true);
    // No entry in presets can be taken under the audio filter, so OK has no file to return. One
    // information message appears and the marker stays.
    window->ModalResult = -1;
    informations = 0;
    window->PressOk();
    EXPECT_EQ(informations, 1);
    EXPECT_EQ(window->ModalResult, -1);
}

// The tree over the whole file system shows no folder at its root: a bare or relative name asks
// for a folder there, a full path names its own.
TEST_F(FileWindowFixture, AtTheWholeFileSystemsRootOnlyAFullPathIsTaken)
{
    RFileFilterList png;
    png.Add(RString("PNG files"), RString("png"));
    // Built directly because Open passes the sandbox as the root. The default-constructed string
    // gives no root folder, and the tree then covers the whole file system.
    RFileSelectorWindow window(parent.get(), RString("WholeRoot"), true, RString("Save"), &png, RString(),
                               62);
    ASSERT_TRUE(window.GetCurrentFolderPath().IsEmpty());
    for (const char* name : {"shot", "sub/shot", ""}) {
        SCOPED_TRACE(name);
        window.ModalResult = -1;
        informations = 0;
        window.fileNameField->SetText(RString(name));
        window.PressOk();
        EXPECT_EQ(informations, 1);
        EXPECT_EQ(window.ModalResult, -1);
    }
    // No file named shot exists, which is fine for saving: the full path is accepted as typed and
    // gets the filter's extension, so it ends in shot.png.
    const std::string full = Native(sandbox.Path("shot")).ToUTF8String();
    window.fileNameField->SetText(RString(full.c_str()));
    window.PressOk();
    EXPECT_EQ(window.ModalResult, 1);
    EXPECT_EQ(window.GetFullSelectedPath().ToUTF8String(), full + ".png");
}

TEST_F(FileWindowFixture, TheKeyRemembersFilterFolderAndNameAndABadIndexIsIgnored)
{
    RFileFilterList two;
    two.Add(RString("Settings"), RString("settings"));
    two.Add(RString("Tables"), RString("csv;txt"));
    RXmlElement state("state");
    {
        // This window is destroyed at the end of the block, before a second one with the same key
        // reads `state`.
        auto window = Open("Remember", true, &two);
        ASSERT_NE(window->filterButton, nullptr);
        // The filter is set before the name, because d.csv is not among the files that filter 0
        // lists.
        window->SetFilterIndex(1);
        window->SetFolder(RString("presets"), false);
        window->SelectFileName(RString("d.csv"), false);
        window->SaveWindowState(state);
    }
    auto again = Open("Remember", true, &two);
    again->RestoreWindowState(state);
    EXPECT_EQ(again->GetFilterIndex(), 1);
    EXPECT_EQ(again->GetFolder().ToUTF8String(), "presets");
    EXPECT_EQ(Selected(*again), "d.csv");
    // Another key is another window name, so the window system keeps another state for it.
    EXPECT_NE(again->Id.ToUTF8String(), Open("Other", true, &two)->Id.ToUTF8String());

    // With two filters the valid indexes are 0 and 1. "2" is one past the end, "-1" is below the
    // range and "x" is no number; all three leave the window at filter 0.
    for (const char* stored : {"2", "-1", "x"}) {
        SCOPED_TRACE(stored);
        RXmlElement bad("state");
        RVariant v;
        v.SetString(RString(stored));
        bad.SetAttribute("filterindex", v);
        auto window = Open("Remember", true, &two);
        window->RestoreWindowState(bad);
        EXPECT_EQ(window->GetFilterIndex(), 0);
    }
}

TEST_F(FileWindowFixture, CompactOptionHidesThePathRow)
{
    // The bit 0x40 is not part of Open's default 62. With it the locate button is not created at
    // all, while the path field still exists and is merely not visible.
    auto compact = Open("Compact", false, nullptr, 62 | 0x40);
    EXPECT_EQ(compact->locateButton, nullptr);
    EXPECT_FALSE(compact->pathField->Has(RControl::Visible));
    auto full = Open("Full", false, nullptr);
    EXPECT_NE(full->locateButton, nullptr);
}

TEST_F(FileWindowFixture, TypedPathsStayUnderTheRoot)
{
    const std::string rootText = sandbox.Root().string();
    struct Case {
        std::string typed;
        bool accepted;
        const char* relative;
    };
    // What counts is where a path ends up after its dots are resolved. "presets/../presets" goes
    // up to the root and back, so it is accepted; "presets/../../x" climbs one level above it and
    // is refused. "./" is the root itself and gives an empty relative path. A full path has to lie
    // under the root, and a backslash works as a separator.
    const Case cases[] = {{"presets/sub", true, "presets/sub"},
                          {"presets/../presets", true, "presets"},
                          {"./", true, ""},
                          {"..", false, ""},
                          {"presets/../../x", false, ""},
                          {rootText + "/presets", true, "presets"},
                          {"/etc", false, ""},
                          {"presets\\sub", true, "presets/sub"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        RString relative("unchanged");
        EXPECT_EQ(ResolvePathUnderRoot(RString(rootText.c_str()), RString(c.typed.c_str()), relative),
                  c.accepted);
        // After a refusal just the return value is checked, not what became of `relative`.
        if (c.accepted) {
            EXPECT_EQ(relative.ToUTF8String(), c.relative);
        }
    }
    // The path field: a climb out of the root changes nothing.
    auto window = Open("Typed", false, nullptr);
    window->SetFolder(RString("presets"), false);
    window->pathField->SetText(RString("../.."));
    RControlPayload payload;
    // Runs the field's enter handler at once, so the folder can be checked on the next line
    // without waiting for an event queue.
    window->pathField->enterEvent.ExecuteImmediately(payload);
    EXPECT_EQ(window->GetFolder().ToUTF8String(), "presets");
    // The current folder is presets here, yet the result is presets/sub and not
    // presets/presets/sub: typed paths count from the root.
    window->pathField->SetText(RString("presets/sub"));
    window->pathField->enterEvent.ExecuteImmediately(payload);
    EXPECT_EQ(window->GetFolder().ToUTF8String(), "presets/sub");
}

// The filter menu is a real popup menu of the module's GUI.
TEST(FileWindowMenuTest, FilterMenuListsTheFiltersAndItsChoiceAppliesOne)
{
    // RMenuScreen brings its own sandbox and owner control, so this test does without the fixture
    // and writes its files again.
    RTest::RMenuScreen screen;
    screen.sandbox.WriteFile("presets/B.SETTINGS", "b");
    screen.sandbox.WriteFile("presets/c.txt", "c");
    screen.sandbox.WriteFile("presets/d.csv", "d");
    RFileFilterList two;
    two.Add(RString("Settings"), RString("settings"));
    two.Add(RString("Tables"), RString("csv;txt"));
    auto window = std::make_unique<RFileSelectorWindow>(
        screen.owner.get(), RString("Menu"), true, RString("Save"), &two, Native(screen.sandbox.Root()), 62);
    window->SetFolder(RString("presets"), true);
    window->ShowFilterMenu();
    ASSERT_NE(window->filterMenu, nullptr);
    EXPECT_TRUE(window->filterMenu->Id == RString("FilterMenu"));
    ASSERT_EQ(window->filterMenu->GetCount(), 2);
    EXPECT_EQ(window->filterMenu->GetMenuItem(1)->GetText().ToUTF8String(), "Tables (csv;txt)");
    // The menu closes with its second item chosen.
    window->filterMenu->ChosenItem = window->filterMenu->GetMenuItem(1);
    // The item and the result are filled in by hand and the close handler is called directly.
    // Index 1 names the same filter in the menu, in the result and in the window.
    window->filterMenu->ResultId = 1;
    window->FilterMenuClosed(RControlPayload());
    EXPECT_EQ(window->GetFilterIndex(), 1);
    EXPECT_EQ(window->filterButton->content->text.ToUTF8String(), "Tables (csv;txt)");
    // The choice alone refills the list, without another SetFolder: B.SETTINGS is gone and the two
    // files of the second filter are there.
    std::string listed;
    for (int32_t i = 0; i < window->selector->List->GetCount(); ++i)
        listed += window->selector->List->GetEntry(i)->Name.ToUTF8String() + " ";
    EXPECT_EQ(listed, "c.txt d.csv ");
    // Closed without a choice, nothing changes.
    window->ShowFilterMenu();
    // Filter 1 has to survive, so a menu closed without a choice must not fall back to the first
    // filter.
    window->FilterMenuClosed(RControlPayload());
    EXPECT_EQ(window->GetFilterIndex(), 1);
}

// ---- Audio files and the system dialog

TEST_F(FileWindowFixture, LoadAudioFileLoadsSoxFilesAndReportsOthersWithTheirPath)
{
    R_REQUIRE_TOOL("sox");
    R_REQUIRE_TOOL("flac");
    const std::string wav = sandbox.Path("audio/tone.wav").string();
    const std::string flacFile = sandbox.Path("audio/tone.flac").string();
    std::filesystem::create_directories(sandbox.Path("audio"));
    // A tone of 0.1 seconds at 44100 samples per second has 4410 samples per channel. This length
    // and the two channels are what the loaded buffer is compared with.
    ASSERT_EQ(RTest::RunTool(
                  {"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "0.1", "sine", "440"})
                  .exitCode,
              0);
    // FLAC is lossless, so the same length and channel count hold for both files.
    ASSERT_EQ(RTest::RunTool({"flac", "-s", "-f", "-o", flacFile, wav}).exitCode, 0);
    // The name passes the audio filter while the content cannot be decoded, so the failure comes
    // from loading and not from choosing.
    sandbox.WriteFile("audio/notes.wav", "just some text, not audio at all");

    std::string shownTitle, shownId;
    const char* pick = nullptr;
    // Runs inside LoadAudioFileDialog, so capturing the test's locals by reference is fine.
    // Without a `pick` it returns before PressOk, as a user who cancels would.
    service.answer = [&](RControl* dialog) {
        auto* window = static_cast<RFileSelectorWindow*>(dialog);
        shownTitle = window->CaptionText.ToUTF8String();
        shownId = window->Id.ToUTF8String();
        window->SetFolder(RString("audio"), true);
        if (!pick)
            return 2;
        Focus(*window, pick);
        window->PressOk();
        return 0;
    };
    std::string error;
    // Replaces just the error hook; the fixture's destructor removes it again.
    GetDialogHooks().error = [](RControl*, const RString& text) { lastQuestion = text.ToUTF8String(); };

    for (const char* name : {"tone.wav", "tone.flac"}) {
        SCOPED_TRACE(name);
        pick = name;
        RSampleBuffer buffer;
        RString path;
        bool loaded = false;
        LoadAudioFileDialog(
            parent.get(), buffer,
            [&](const RString& chosen) {
                loaded = true;
                path = chosen;
            },
            RString(), RString(), Native(sandbox.Root()));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(shownTitle, "Load audio file");
        EXPECT_EQ(shownId, "File_LoadAudio");
        EXPECT_EQ(buffer.channels, 2);
        EXPECT_EQ(buffer.length, 4410);
        EXPECT_EQ(buffer.name.ToUTF8String(),
                  Native(sandbox.Path(std::string("audio/") + name)).ToUTF8String());
        EXPECT_TRUE(path == buffer.name);
    }

    pick = "notes.wav";
    RSampleBuffer buffer;
    // A name set beforehand shows that a failed load leaves it alone.
    buffer.name = RString("kept");
    lastQuestion.clear();
    bool loaded = false;
    LoadAudioFileDialog(
        parent.get(), buffer, [&](const RString&) { loaded = true; }, RString("Load IR"), RString("LoadIR"),
        Native(sandbox.Root()));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(lastQuestion,
              "Error loading file \"" + Native(sandbox.Path("audio/notes.wav")).ToUTF8String() + "\".");
    EXPECT_EQ(buffer.name.ToUTF8String(), "kept");
    // The key given by the caller becomes the window name with "File_" in front.
    EXPECT_EQ(shownId, "File_LoadIR");

    pick = nullptr;
    LoadAudioFileDialog(
        parent.get(), buffer, [&](const RString&) { loaded = true; }, RString(), RString(), Native(sandbox.Root()));
    EXPECT_FALSE(loaded);
}

TEST_F(FileWindowFixture, SystemFileDialogOpensOnlyExistingFilesAndAsksBeforeOverwriting)
{
    // The dialog keeps its filters: each call hands it a list of its own.
    auto settings = [] {
        auto list = std::make_unique<RFileFilterList>();
        list->Add(RString("XML files"), RString("xml"));
        return list;
    };
    // What the dialog hands on; empty when it ends without a choice.
    auto chosenPath = [&](bool save, const char* title) {
        std::string path;
        // The callback writes to a local variable, which works because the choice is handed on
        // before SystemFileDialog returns.
        SystemFileDialog(parent.get(), save, RString(title), settings(),
                         [&](const RString& chosen) { path = chosen.ToUTF8String(); });
        return path;
    };
    sandbox.WriteFile("old.xml", "<x/>");
    const std::string folder = sandbox.Root().string();
    std::string typed = "old";
    service.answer = [&](RControl* dialog) {
        auto* window = static_cast<RFileSelectorWindow*>(dialog);
        EXPECT_EQ(window->Id.ToUTF8String(), window->fileNameField ? "File_SystemSave" : "File_SystemOpen");
        // A full path is needed here, since the caller gives this dialog no root folder in the
        // sandbox.
        window->SetFolder(RString(folder.c_str()), true);
        if (window->fileNameField) {
            window->fileNameField->SetText(RString(typed.c_str()));
        } else {
            Focus(*window, "old.xml");
            // The list keeps a focused entry; a file gone since it was listed is not taken.
            if (typed != "old.xml")
                std::filesystem::remove(sandbox.Path("old.xml"));
        }
        window->PressOk();
        // The value is 0 for an accepted and for a refused OK alike, so the outcome has to come
        // from the window itself.
        return 0;
    };
    const std::string old = Native(sandbox.Path("old.xml")).ToUTF8String();
    answer = 1;
    EXPECT_EQ(chosenPath(true, "Save plugin settings"), old);
    EXPECT_NE(lastQuestion.find(old), std::string::npos);
    answer = 0;
    EXPECT_EQ(chosenPath(true, "Save plugin settings"), "");

    typed = "old.xml";
    EXPECT_EQ(chosenPath(false, "Open"), old);
    // An open dialog has no name field to put this in. Here the text merely makes the callback
    // delete old.xml after it has been focused.
    typed = "missing.xml";
    informations = 0;
    EXPECT_EQ(chosenPath(false, "Open"), "");
    EXPECT_EQ(informations, 1);
}
