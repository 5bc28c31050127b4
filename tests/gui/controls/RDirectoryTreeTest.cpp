/*
 * Runs a folder tree, a file selector and a file list against real folders and files written to a
 * sandbox for each test. The fixture builds one small tree on disk; tests then look nodes up by
 * path, select, open, rename or delete them, and compare the control's answer with the disk. Nodes
 * read their folder on demand, so a listing is scanned before its names are compared. Event counts
 * are read after Drain(). Tests that rename or delete first install dialog hooks, which are shared
 * with the controls, and set them back to null at their end.
 */
#include "gui/controls/RDirectoryTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/RFile.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "core/RSystemFolders.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/window/RButton.h"
#include "io/RFileFilter.h"
#include "io/RXmlElement.h"

using namespace RTest;

namespace {

RString Text(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

// A folder tree in the screen's sandbox:
//   tree/10, tree/9, tree/Beta (one.wav, two.wav, notes.txt, Inner/deep), tree/.hidden, tree/a.txt
struct DirectoryTreeTest : testing::Test {
    DirectoryTreeTest()
    {
        // The row height that the ItemHeight checks later in this file build on: 16 without folder
        // settings, raised to 18 with them.
        screen.style->metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
        // Folders exist here only because a file is written below them. The "x" in "9" and "10"
        // also gives those folders a file but no sub-folder, which the HasChildren check needs.
        for (const char* file :
             {"tree/10/x", "tree/9/x", "tree/Beta/one.wav", "tree/Beta/two.wav", "tree/Beta/notes.txt",
              "tree/Beta/Inner/deep/x", "tree/.hidden/x", "tree/a.txt"})
            screen.sandbox.WriteFile(file, "x");
        rootText = Text(screen.sandbox.Path("tree"));
    }
    // Makes a tree rooted at the sandbox's "tree" folder, with its size set before the layout. The
    // tree is created under screen.owner and the tests do not delete it. Trees made in one test
    // all report to the same selections counter.
    RDirectoryTree* NewTree(bool includeFiles = false, bool loadSettings = false)
    {
        auto* tree = new RDirectoryTree(screen.owner.get(), RString("Tree"), rootText, includeFiles, loadSettings);
        tree->Size = {200, 300};
        tree->Layout();
        tree->OnSelectionChange.Connect(&selections, &RCounter<RControlPayload>::On);
        return tree;
    }
    // Joins the names of a node's direct children with single spaces, in listing order, so one
    // string checks content and order together. A node without children gives an empty string.
    static std::string Children(RDirectoryNode& node)
    {
        // Children can be empty simply because the folder has not been read, or was closed, so the
        // scan has to come before the loop.
        node.EnsureScanned();
        std::string names;
        for (size_t i = 0; i < node.Children.size(); ++i)
            names += (i ? " " : "") + node.GetChild(i)->Name.ToUTF8String();
        return names;
    }

    RMenuScreen screen;
    RString rootText;
    RCounter<RControlPayload> selections;
};

}  // namespace

TEST_F(DirectoryTreeTest, ListsFoldersNaturallyAndSkipsDotFolders)
{
    RDirectoryTree* tree = NewTree();
    // Digits compare as numbers, so 9 comes before 10, where a plain character order would give
    // "10 9 Beta". The file a.txt and the folder .hidden are both left out.
    EXPECT_EQ(Children(*tree->GetRootNode()), "9 10 Beta");
    // With files, a folder's files come before its sub-folders.
    RDirectoryTree* withFiles = NewTree(true);
    EXPECT_EQ(Children(*withFiles->GetRootNode()), "a.txt 9 10 Beta");
    // The root row shows "Root" in italics; a folder answers whether it has sub-folders.
    EXPECT_TRUE(tree->GetItemContent(*tree->GetRootNode(), 0)->text == RString("Root"));
    EXPECT_EQ(tree->GetItemContent(*tree->GetRootNode(), 0)->font, 2);
    RDirectoryNode* beta = tree->FindNode(RString("Beta"), false);
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->HasChildren());
    // "9" does hold the file x, so this also shows that files do not count as children of a tree
    // that lists folders only.
    EXPECT_FALSE(tree->FindNode(RString("9"), false)->HasChildren());
}

TEST_F(DirectoryTreeTest, FindsPathsIgnoringCaseAndStopsAtTheDeepestExistingFolder)
{
    RDirectoryTree* tree = NewTree();
    struct Case {
        const char* path;
        bool bestEffort;
        const char* found;  // display path, or null
    };
    // The empty path means the root, either slash separates names, and a trailing slash adds
    // nothing. "09" finds "9" because digits compare by value. "Beta/Missing/deep" matches Beta
    // and fails at Missing: with bestEffort the answer is Beta, without it null. A match carries
    // the spelling on disk, so "beta/inner" comes back as "Beta/Inner".
    const Case cases[] = {{"", false, ""},
                          {"beta/inner", false, "Beta/Inner"},
                          {"Beta\\Inner\\deep", false, "Beta/Inner/deep"},
                          {"Beta/Missing/deep", false, nullptr},
                          {"Beta/Missing/deep", true, "Beta"},
                          {"Beta/", false, "Beta"},
                          {"09", false, "9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RDirectoryNode* node = tree->FindNode(RString(c.path), c.bestEffort);
        // The null cases end here, since the checks below read from the node.
        if (!c.found) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        // The display path is relative to the tree's root while GetPath is the full path. For the
        // root itself the display path is empty and the combined path must equal the root's own.
        EXPECT_EQ(node->GetDisplayPath().ToUTF8String(), c.found);
        EXPECT_EQ(node->GetPath().ToUTF8String(),
                  RFile::CombinePath(rootText, RString(c.found)).ToUTF8String());
    }
}

TEST_F(DirectoryTreeTest, SelectingOpensTheWayAndClosingMovesTheSelectionUp)
{
    RDirectoryTree* tree = NewTree();
    tree->SelectPath(RString("Beta/Inner/deep"), true);
    Drain();
    // One event for the whole selection, although Beta and Inner had to be opened on the way to
    // "deep".
    EXPECT_EQ(selections.count, 1);
    ASSERT_NE(tree->GetCurrentNode(), nullptr);
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Beta/Inner/deep");
    RDirectoryNode* beta = tree->FindNode(RString("Beta"), false);
    EXPECT_TRUE(beta->IsOpen());
    // A row of 0 or more means the node is in the visible rows, which requires each folder above
    // it to be open.
    EXPECT_GE(tree->FindRow(tree->GetCurrentNode()), 0);

    // Closing Beta moves the selection to it and forgets its listing: a folder made meanwhile
    // shows when it is opened again.
    tree->ToggleOpen(beta);
    Drain();
    EXPECT_EQ(tree->GetCurrentNode(), beta);
    EXPECT_TRUE(beta->Children.empty());
    std::filesystem::create_directories(screen.sandbox.Path("tree/Beta/Added"));
    tree->ToggleOpen(beta);
    Drain();
    // Opening again reads the disk anew, so "Added" appears. The files in Beta stay out because
    // this tree was made without files.
    EXPECT_EQ(Children(*beta), "Added Inner");
}

TEST_F(DirectoryTreeTest, StateReopensTheStoredFolderIgnoringCase)
{
    RXmlElement state(RString("state"));
    {
        RDirectoryTree* tree = NewTree();
        tree->SelectPath(RString("Beta/Inner/deep"), false);
        tree->SaveWindowState(state);
    }
    RXmlElement* selected = state.FindSubItem("selected");
    ASSERT_NE(selected, nullptr);
    // The path is stored as a flat run of "item" elements under "selected", one for each level
    // below the root. Each id gets a slash after it, hence the trailing one in the expected text.
    std::string ids;
    RSubItemIterator it(selected, "item");
    while (it.Next())
        ids += it.GetCurrent()->GetAttributeText("id").ToUTF8String() + "/";
    EXPECT_EQ(ids, "Beta/Inner/deep/");

    struct Case {
        const char* rename;  // a folder renamed before restoring, or null
        const char* expected;
    };
    // The order of the cases matters: the second one renames Inner on disk and does not undo it,
    // so the case that needs the full path has to run first. With Inner gone, restoring stops at
    // Beta, the deepest stored folder that still exists.
    for (const Case c : {Case{nullptr, "Beta/Inner/deep"}, Case{"Beta/Inner", "Beta"}}) {
        SCOPED_TRACE(c.expected);
        if (c.rename)
            std::filesystem::rename(screen.sandbox.Path("tree/Beta/Inner"),
                                    screen.sandbox.Path("tree/Beta/Other"));
        // Each pass changes the ids in its own copy, so the saved state stays as it was written
        // for the next pass.
        RXmlElement copy(RString("state"));
        copy.CopyFrom(state);
        // Stored in other letter case.
        for (RSubItemIterator item(copy.FindSubItem("selected"), "item"); item.Next();) {
            RString text = item.GetCurrent()->GetAttributeText("id");
            // The ids become "BETA", "INNER" and "DEEP", yet the expected display path has the
            // spelling on disk, so restoring must match names without regard to case and not take
            // over the stored text.
            text.MakeUpperAscii();
            RVariant upper;
            upper.SetString(text);
            item.GetCurrent()->SetAttribute("id", upper);
        }
        RDirectoryTree* tree = NewTree();
        tree->RestoreWindowState(copy);
        ASSERT_NE(tree->GetCurrentNode(), nullptr);
        EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), c.expected);
    }
}

TEST_F(DirectoryTreeTest, UnrootedTreeListsTheRootDriveThenTheSystemFolders)
{
    RDirectoryTree tree(screen.owner.get(), RString("All"));
    RDirectoryNode& root = *tree.GetRootNode();
    root.EnsureScanned();
    // The drive "/" and at least one system folder are needed for the checks below to mean
    // anything.
    ASSERT_GE(root.Children.size(), 2u);
    EXPECT_EQ(root.GetChild(0)->Name.ToUTF8String(), "/");
    for (size_t i = 1; i < root.Children.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(root.GetChild(i)->NameIsFullPath);
        // Ordered by their full paths, each showing its last name.
        if (i > 1) {
            EXPECT_LE(CompareNaturalStrings(root.GetChild(i - 1)->Name, root.GetChild(i)->Name), 0);
        }
        EXPECT_TRUE(root.GetChild(i)->GetText() == RFile::GetFileName(root.GetChild(i)->Name));
    }
    // An absolute path goes through the "/" drive.
    RDirectoryNode* node = tree.FindNode(rootText, false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetPath().ToUTF8String(), rootText.ToUTF8String());
    // Below the drive the display path is the full path itself. Joining the drive's name and the
    // next one must not double the slash: "/a/b" has to stay "/a/b", not "//a/b".
    EXPECT_EQ(node->GetDisplayPath().ToUTF8String(), rootText.ToUTF8String());
}

// ---- The file selector

TEST_F(DirectoryTreeTest, SelectorListsTheFoldersFilesThroughItsFilter)
{
    RFileFilterList audio;
    audio.Add(RString("Audio files"), RString("wav"));
    RFileFilterList text;
    text.Add(RString("Text"), RString("txt"));
    // The selector is given the filter's address. Both filter lists are declared before it and so
    // are destroyed after it.
    RFileSelector selector(screen.owner.get(), RString("Files"), rootText, &audio, 0);
    selector.Size = {400, 300};
    selector.Layout();
    RCounter<RControlPayload> chosen, changes;
    selector.FileChosenEvent.Connect(&chosen, &RCounter<RControlPayload>::On);
    selector.ChangeEvent.Connect(&changes, &RCounter<RControlPayload>::On);
    // Reads the list anew at each call, so the same helper serves after every change of folder or
    // filter.
    auto names = [&] {
        std::string listed;
        for (int32_t i = 0; i < selector.List->GetCount(); ++i)
            listed += (i ? " " : "") + selector.List->GetEntry(i)->Name.ToUTF8String();
        return listed;
    };
    // The root holds no audio file.
    EXPECT_EQ(names(), "");
    // Folder and file are both matched ignoring case: "beta" finds Beta and "TWO.WAV" selects
    // two.wav, at index 1 of the two audio files. The filter keeps notes.txt out of the count.
    selector.GoToFolder(RString("beta"), RString("TWO.WAV"));
    EXPECT_EQ(names(), "one.wav two.wav");
    EXPECT_EQ(selector.List->GetCurrent(), 1);
    RStringArray paths;
    selector.GetSelectedPaths(paths);
    ASSERT_EQ(paths.GetCount(), 1);
    EXPECT_EQ(paths[0].ToUTF8String(), screen.sandbox.Path("tree/Beta/two.wav").string());

    // Stepping stops at the ends and still reports; a filter change keeps a still-listed file.
    for (const int32_t step : {1, -1, -1}) {
        SCOPED_TRACE(step);
        selector.Step(step);
    }
    Drain();
    EXPECT_EQ(selector.List->GetCurrent(), 0);
    EXPECT_EQ(chosen.count, 3);
    EXPECT_EQ(changes.count, 3);
    selector.SetFilter(&text);
    EXPECT_EQ(names(), "notes.txt");
    // Random needs two entries.
    const uint64_t seed = RRandom48::GetSeed();
    selector.ChooseRandom();
    EXPECT_EQ(RRandom48::GetSeed(), seed);

    // A folder that went away disables the list.
    std::filesystem::remove_all(screen.sandbox.Path("tree/Beta"));
    selector.Refresh(RString());
    EXPECT_FALSE(selector.List->IsEnabled());
    EXPECT_EQ(selector.List->GetCount(), 0);
}

TEST_F(DirectoryTreeTest, SelectorStateBringsBackFolderAndFile)
{
    RXmlElement state(RString("state"));
    {
        RFileSelector selector(screen.owner.get(), RString("Files"), rootText, nullptr, 0);
        selector.GoToFolder(RString("Beta"), RString("two.wav"));
        // The flag is set on the saving selector and on the restoring one, each time before the
        // state call. Both selectors also have the same id, "Files".
        selector.Set(RControl::SaveSubControlState, true);
        selector.SaveWindowState(state);
    }
    RFileSelector selector(screen.owner.get(), RString("Files"), rootText, nullptr, 0);
    selector.Set(RControl::SaveSubControlState, true);
    selector.RestoreWindowState(state);
    EXPECT_EQ(selector.Tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Beta");
    ASSERT_NE(selector.List->GetCurrentEntry(), nullptr);
    EXPECT_EQ(selector.List->GetCurrentEntry()->Name.ToUTF8String(), "two.wav");
}

TEST_F(DirectoryTreeTest, SelectorImagesAndFolderSettingsFollowTheOptions)
{
    RFileFilterList one, two;
    one.Add(RString("Settings"), RString("settings"));
    // One filter entry with two extensions. The image rule below depends on the number of
    // extensions, not on the number of entries, so this list and the one above differ although
    // both hold one entry.
    two.Add(RString("Tables"), RString("csv;txt"));
    struct Case {
        int32_t options;
        const RFileFilterList* filter;
        bool images;
    };
    // Bit 0x10 turns images on, and 0x20 turns them off again when the filter has exactly one
    // extension; 0x20 alone gives none. So 0x30 with "settings" shows no images, while 0x30 with
    // "csv;txt" or with no filter does. The value 62 is 0x20 + 0x10 + 0x08 + 0x04 + 0x02: it
    // follows the same image rule and is the one that also has the folder settings bit.
    const Case cases[] = {{0x10, &one, true},
                          {0x30, &one, false},
                          {0x30, &two, true},
                          {0x30, nullptr, true},
                          {0x20, &two, false},
                          {62, &one, false},
                          {62, &two, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RFileSelector selector(screen.owner.get(), RString("Files"), rootText, c.filter, c.options);
        EXPECT_EQ(selector.List->ShowImages, c.images);
        EXPECT_FALSE(selector.List->MultiSelect);
        // Option 8: the tree reads folder settings and its rows are at least 18 pixels high.
        const bool settings = (c.options & 0x08) != 0;
        EXPECT_EQ((selector.Tree->GetRootNode()->Options & RDirectoryNode::kLoadSettings) != 0, settings);
        EXPECT_EQ(selector.Tree->ItemHeight, settings ? 18 : 16);
    }
}

namespace {

// Looks through the direct children only and returns the first with this id, or null. The tests
// use the null to show that a button was not made.
RControl* ChildNamed(RControl& parent, const char* id)
{
    for (RControl* child : parent.Children)
        if (child->Id == RString(id))
            return child;
    return nullptr;
}

}  // namespace

TEST_F(DirectoryTreeTest, FolderPanelCreatesRenamesAndDeletesOnDisk)
{
    // Static, so that the lambdas below can use them without a capture.
    static int32_t answer = 1;
    static std::string lastError;
    // Answers the confirmation in place of a dialog. With the answer 1 the deletions below go
    // ahead, so the hook has to be in place before the first of them.
    GetDialogHooks().question = [](RControl*, const RString&) { return answer; };
    GetDialogHooks().error = [](RControl*, const RString& text) { lastError = text.ToUTF8String(); };
    RDirectoryTree* tree = NewTree();
    tree->AddFolderPanel();
    for (const char* name : {"create", "rename", "delete"})
        EXPECT_NE(ChildNamed(*tree, name), nullptr) << name;
    // A rooted tree has no place buttons.
    EXPECT_TRUE(tree->PlaceButtons.empty());

    tree->SelectPath(RString("Beta"), false);
    // The new folder goes into the selected one, loses the blanks around its name and becomes the
    // selection, so the rename that follows acts on it.
    tree->CreateFolder(RString("  Fresh  "));
    EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree/Beta/Fresh")));
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Beta/Fresh");

    tree->RenameFolder(RString("Renamed"));
    EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree/Beta/Renamed")));
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Beta/Renamed");

    // The renamed folder keeps its row before "Inner": deleting "Inner" selects it.
    tree->SelectPath(RString("Beta/Inner"), false);
    // Beta's rows are Renamed, then Inner. Deleting index 1 selects index 0. Had the rename sorted
    // the rows again, Inner would be first and the selection would go to Beta instead.
    tree->DeleteFolder();
    EXPECT_FALSE(std::filesystem::exists(screen.sandbox.Path("tree/Beta/Inner")));
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Beta/Renamed");
    // The first of several siblings: the selection goes to the parent.
    tree->SelectPath(RString("9"), false);
    tree->DeleteFolder();
    EXPECT_EQ(tree->GetCurrentNode(), tree->GetRootNode());
    EXPECT_EQ(Children(*tree->GetRootNode()), "10 Beta");

    // A failing rename shows the file system's message and keeps the name.
    tree->SelectPath(RString("10"), false);
    lastError.clear();
    // Beta already exists and is not empty, so the file system refuses to rename "10" onto it. The
    // message was cleared just before, so text found now comes from this attempt.
    tree->RenameFolder(RString("Beta"));
    EXPECT_FALSE(lastError.empty());
    EXPECT_EQ(tree->GetCurrentNode()->Name.ToUTF8String(), "10");
    // The hooks outlive this test; null keeps later tests from being answered by these lambdas.
    GetDialogHooks().question = nullptr;
    GetDialogHooks().error = nullptr;
}

TEST_F(DirectoryTreeTest, PlaceButtonsReRootTheWholeFileSystemTree)
{
    // Every place is offered where its folder exists.
    for (const int32_t folder : {kSystemFolderDesktop, kSystemFolderDocuments, kSystemFolderDownloads})
        std::filesystem::create_directories(GetSystemFolderPath(folder).ToUTF8String());
    RDirectoryTree tree(screen.owner.get(), RString("All"));
    tree.AddFolderPanel();
    ASSERT_EQ(tree.PlaceButtons.size(), 5u);
    EXPECT_TRUE(tree.PlaceButtons[3]->Id == RString("Documents"));
    EXPECT_NE(ChildNamed(tree, "Drives"), nullptr);
    tree.ChoosePlace(3);
    EXPECT_EQ(tree.GetRootNode()->GetPath().ToUTF8String(),
              GetSystemFolderPath(kSystemFolderDocuments).ToUTF8String());
    // A tree rooted at a place shows that place's full path in its root row. Going back to place 0
    // empties the root's path and brings back the text "Root".
    EXPECT_TRUE(tree.GetItemContent(*tree.GetRootNode(), 0)->text == tree.GetRootNode()->GetPath());
    tree.ChoosePlace(0);
    EXPECT_TRUE(tree.GetRootNode()->GetPath().IsEmpty());
    EXPECT_TRUE(tree.GetItemContent(*tree.GetRootNode(), 0)->text == RString("Root"));
}

// A home without Desktop, Documents or Downloads: the panel offers only the places that exist,
// and each button still roots the tree at its own place.
TEST_F(DirectoryTreeTest, OnlyPlacesThatExistAreOffered)
{
    // Clears what an earlier test may have created, so the result does not depend on the order of
    // tests. Downloads is made again afterwards and must come after this loop.
    for (const int32_t folder : {kSystemFolderDesktop, kSystemFolderDocuments, kSystemFolderDownloads})
        std::filesystem::remove_all(GetSystemFolderPath(folder).ToUTF8String());
    std::filesystem::create_directories(GetSystemFolderPath(kSystemFolderHome).ToUTF8String());
    std::filesystem::create_directories(GetSystemFolderPath(kSystemFolderDownloads).ToUTF8String());
    RDirectoryTree tree(screen.owner.get(), RString("All"));
    tree.AddFolderPanel();
    std::string offered;
    for (RButton* button : tree.PlaceButtons)
        offered += button->Id.ToUTF8String() + " ";
    EXPECT_EQ(offered, "Root Home Downloads ");
    ASSERT_EQ(tree.PlacePaths.GetCount(), 3);
    // Buttons and paths are numbered by what is offered, not by the full set of places. Without
    // Desktop and Documents, Downloads moves up to index 2, and PlacePaths has to shrink along
    // with the buttons for this to reach it.
    tree.ChoosePlace(2);
    EXPECT_EQ(tree.GetRootNode()->GetPath().ToUTF8String(),
              GetSystemFolderPath(kSystemFolderDownloads).ToUTF8String());
    EXPECT_EQ(ChildNamed(tree, "Desktop"), nullptr);
    // The whole file system's tree lists the same: the root, then the user's folders that exist.
    tree.ChoosePlace(0);
    EXPECT_EQ(Children(*tree.GetRootNode()), "/ " + GetSystemFolderPath(kSystemFolderHome).ToUTF8String() + " " +
                                                 GetSystemFolderPath(kSystemFolderDownloads).ToUTF8String());
}

TEST_F(DirectoryTreeTest, FileListShowsOneExtensionFiltersWithoutItAndRenamesAndDeletesFiles)
{
    static std::string lastError;
    GetDialogHooks().question = [](RControl*, const RString&) { return 1; };
    GetDialogHooks().error = [](RControl*, const RString& text) { lastError = text.ToUTF8String(); };
    screen.sandbox.WriteFile("tree/Beta/Kick.wav", "k");
    RFileFilterList audio, two;
    audio.Add(RString("Audio"), RString("wav"));
    two.Add(RString("Audio"), RString("wav;txt"));
    RFileListBox list(screen.owner.get(), RString("FileList"));
    list.AddRenameDeleteButtons(false);
    EXPECT_NE(ChildNamed(list, "rename"), nullptr);
    EXPECT_NE(ChildNamed(list, "delete"), nullptr);
    const RString folder = Text(screen.sandbox.Path("tree/Beta"));
    auto shown = [&] {
        std::string names;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            names += list.GetEntry(i)->GetText().ToUTF8String() + " ";
        return names;
    };
    // With two extensions in the filter the names keep theirs, since "Kick" alone would not tell a
    // wav from a txt. The one-extension filter below makes the ending redundant and it is dropped
    // from the shown text.
    list.SetFolder(folder, &two);
    EXPECT_EQ(shown(), "Kick.wav notes.txt one.wav two.wav ");
    list.SetFolder(folder, &audio);
    EXPECT_EQ(shown(), "Kick one two ");

    // FindName takes the full file name, although the row shows just "Kick" under this filter.
    list.Select(list.FindName(RString("Kick.wav")), false);
    // The typed name is trimmed and gets the hidden extension back, so "  Snare " becomes
    // Snare.wav on disk.
    list.RenameCurrentFile(RString("  Snare "));
    EXPECT_TRUE(std::filesystem::exists(screen.sandbox.Path("tree/Beta/Snare.wav")));
    // The row moves to its sorted place, ignoring case: in plain character order the capital S
    // would come before "one". The selection follows the renamed file.
    EXPECT_EQ(shown(), "one Snare two ");
    ASSERT_NE(list.GetCurrentEntry(), nullptr);
    EXPECT_EQ(list.GetCurrentEntry()->Name.ToUTF8String(), "Snare.wav");

    list.DeleteSelected();
    EXPECT_FALSE(std::filesystem::exists(screen.sandbox.Path("tree/Beta/Snare.wav")));
    EXPECT_EQ(shown(), "one two ");
    // A file gone behind the list's back: the error is shown and the entry stays.
    list.Select(0, false);
    std::filesystem::remove(screen.sandbox.Path("tree/Beta/one.wav"));
    lastError.clear();
    // The removal fails because one.wav is already gone. The list is not read again after the
    // failure, so "one" is still shown.
    list.DeleteSelected();
    EXPECT_FALSE(lastError.empty());
    EXPECT_EQ(shown(), "one two ");
    GetDialogHooks().question = nullptr;
    GetDialogHooks().error = nullptr;
}
