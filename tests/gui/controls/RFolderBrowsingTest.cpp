// The directory tree's disk side: sub-folder probes, ".dirsettings", the folder actions' guards,
// favourite folders in "FavouritePaths.xml", and the file selector's drops and file list.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/RFile.h"
#include "core/RModule.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFolderIcons.h"
#include "gui/window/RButton.h"
#include "io/RFileFilter.h"
#include "io/RXmlElement.h"
#include "support/RTestTools.h"

using namespace RTest;

namespace {

RString Text(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

// The dialogs answered by the test: every question gets `answer`, the texts are kept.
struct DialogLog {
    // The hook lambdas capture nothing and find the log through this pointer. It holds one log at
    // a time: a second one would take over, and its destructor would leave the pointer null.
    static DialogLog*& Current()
    {
        static DialogLog* current = nullptr;
        return current;
    }
    DialogLog()
    {
        // Set before the hooks are installed, so that no hook can meet a null pointer.
        Current() = this;
        GetDialogHooks().question = [](RControl*, const RString& text) {
            Current()->questions.push_back(text.ToUTF8String());
            return Current()->answer;
        };
        GetDialogHooks().error = [](RControl*, const RString& text) {
            Current()->errors.push_back(text.ToUTF8String());
        };
        // This is the hook with a separate title argument, not the `information` hook used by the
        // file window's tests. The favourites report through it.
        GetDialogHooks().informationMessage = [](RControl*, const RString& text, const RString&) {
            Current()->informations.push_back(text.ToUTF8String());
        };
    }
    ~DialogLog()
    {
        // The hooks go first and the pointer last, the reverse of the constructor. Just the three
        // hooks set there are cleared.
        GetDialogHooks().question = nullptr;
        GetDialogHooks().error = nullptr;
        GetDialogHooks().informationMessage = nullptr;
        Current() = nullptr;
    }
    int32_t answer = 1;
    std::vector<std::string> questions, errors, informations;
};

// Member order matters: `dialogs` is declared last and so destroyed first, which removes the hooks
// before the screen goes down.
struct FolderBrowsingTest : testing::Test {
    FolderBrowsingTest()
    {
        // 16 is less than the 18 that a tree with folder settings must reach, so that later check
        // cannot pass on the style's height alone.
        screen.style->metrics[int32_t(RStyleMetric::DefaultTreeItemHeight)] = 16;
        // Writing the files creates the folders. Beta is the one with a sub-folder, and Empty
        // holds nothing but a dot-file.
        for (const char* file : {"tree/Alpha/x", "tree/Beta/Inner/x", "tree/Gamma/x", "tree/Empty/.keep"})
            screen.sandbox.WriteFile(file, "x");
        rootText = Text(screen.sandbox.Path("tree"));
    }
    // The tree is created under the screen's owner and the tests do not delete it. Size and layout
    // are set right away, so that it can be painted or have a node selected at once.
    RDirectoryTree* NewTree(const RString& root, bool loadSettings = false)
    {
        auto* tree = new RDirectoryTree(screen.owner.get(), RString("Tree"), root, false, loadSettings);
        tree->Size = {200, 300};
        tree->Layout();
        return tree;
    }
    // Not a pure read: EnsureScanned lists the folder if that has not happened yet, so a test that
    // checks an unlisted node must not call this on it. The names come in the tree's own order,
    // joined by single spaces.
    static std::string Children(RDirectoryNode& node)
    {
        node.EnsureScanned();
        std::string names;
        for (size_t i = 0; i < node.Children.size(); ++i)
            names += (i ? " " : "") + node.GetChild(i)->Name.ToUTF8String();
        return names;
    }

    RMenuScreen screen;
    RString rootText;
    DialogLog dialogs;
};

}  // namespace

// ---- Probes and listing

TEST_F(FolderBrowsingTest, RowsAreProbedForSubFoldersOnceWithoutListingThem)
{
    RDirectoryTree* tree = NewTree(rootText);
    RDirectoryNode& root = *tree->GetRootNode();
    // Listing the root creates the child nodes fetched below, in the order 0 Alpha, 1 Beta, 2
    // Empty, 3 Gamma.
    ASSERT_EQ(Children(root), "Alpha Beta Empty Gamma");
    RDirectoryNode* beta = root.GetChild(1);
    RDirectoryNode* alpha = root.GetChild(0);
    // Painting asks every row; the answer comes from a look that lists nothing.
    screen.Paint(tree);
    EXPECT_FALSE(beta->IsLeaf());
    EXPECT_TRUE(alpha->IsLeaf());
    EXPECT_TRUE(root.GetChild(2)->IsLeaf());  // only a dot-file inside
    EXPECT_TRUE(beta->Children.empty());
    // Beta was probed and has a sub-folder, so one flag is set. Alpha holds just a file and
    // carries the second flag too, which is what makes it a leaf. Neither has been listed.
    EXPECT_EQ(beta->ScanFlags, RDirectoryNode::kProbed);
    EXPECT_EQ(alpha->ScanFlags, RDirectoryNode::kProbed | RDirectoryNode::kNoSubFolder);
    // The disk is looked at once until the node is discarded.
    std::filesystem::create_directories(screen.sandbox.Path("tree/Alpha/Later"));
    screen.Paint(tree);
    EXPECT_TRUE(alpha->IsLeaf());
    tree->ResetNode(&root);
    // The child is fetched again from the root, because `alpha` belonged to the listing that has
    // just been discarded.
    EXPECT_FALSE(root.GetChild(0)->IsLeaf());
    // A folder that is gone answers "not a leaf" without a message.
    std::filesystem::remove_all(screen.sandbox.Path("tree/Gamma"));
    // Gamma is still in the listing made before its folder was removed, and this is the first
    // probe of its new node.
    EXPECT_FALSE(root.GetChild(3)->IsLeaf());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(FolderBrowsingTest, ClosingAFolderDropsItsListingAndTheSelectionMovesUp)
{
    RDirectoryTree* tree = NewTree(rootText);
    tree->SelectPath(RString("Beta/Inner"), false);
    RDirectoryNode* beta = tree->FindNode(RString("Beta"), false);
    // Selecting Beta/Inner has opened Beta on the way, which the toggle below relies on to close
    // it.
    ASSERT_TRUE(beta->IsOpen());
    tree->ToggleOpen(beta);
    // Inner was current and its node disappears with the listing, so the selection has to move to
    // a node that remains.
    EXPECT_EQ(tree->GetCurrentNode(), beta);
    EXPECT_TRUE(beta->Children.empty());
    EXPECT_EQ(beta->ScanFlags & RDirectoryNode::kScanned, 0);
    // Collapsing a subtree drops the listings below it; expanding lists every folder.
    tree->SetSubtreeExpanded(nullptr, true);
    // The null node stands for the whole tree. Inner counts as open even though it has no folder
    // below it.
    EXPECT_TRUE(tree->FindNode(RString("Beta/Inner"), false)->IsOpen());
    tree->SetSubtreeExpanded(nullptr, false);
    // Collapsing drops Beta's listing but not Beta itself, so the pointer taken earlier can still
    // be used.
    EXPECT_TRUE(beta->Children.empty());
    EXPECT_FALSE(beta->IsOpen());
}

TEST_F(FolderBrowsingTest, SortingThousandsOfNodesOnTheHeapKeepsTheNaturalOrder)
{
    // Enough entries that the sort's scratch goes to the heap.
    const std::filesystem::path big = screen.sandbox.Path("big");
    std::filesystem::create_directories(big);
    // The number in a name equals the index expected after sorting. Plain text order would put
    // "Take 10" before "Take 2"; natural order compares the numbers by value.
    for (int i = 0; i < 3000; ++i)
        std::filesystem::create_directory(big / ("Take " + std::to_string(i)));
    RDirectoryTree* tree = NewTree(Text(big));
    RDirectoryNode& root = *tree->GetRootNode();
    root.EnsureScanned();
    ASSERT_EQ(root.Children.size(), 3000u);
    for (size_t i = 0; i < root.Children.size(); ++i)
        ASSERT_EQ(root.GetChild(i)->Name.ToUTF8String(), "Take " + std::to_string(i));
    // The sibling chain follows the sorted order.
    EXPECT_EQ(root.GetChild(0)->PreviousSibling, nullptr);
    // The chain is checked at both ends and between the first two nodes: no predecessor at index
    // 0, no successor at 2999.
    EXPECT_EQ(root.GetChild(1)->PreviousSibling, root.GetChild(0));
    EXPECT_EQ(root.GetChild(2999)->NextSibling, nullptr);
}

// The window state of a folder tree: the selection and the open folders, read back by python
// and restored from disk in a new tree.
TEST_F(FolderBrowsingTest, TheWindowStateKeepsTheOpenFoldersAndReopensThemFromDisk)
{
    RXmlElement state(RString("ControlState"));
    {
        RDirectoryTree* tree = NewTree(rootText);
        // Selecting Inner also opens Beta, so the saved state has both a selection and an open
        // folder in it.
        tree->SelectPath(RString("Beta/Inner"), false);
        tree->SaveWindowState(state);
    }
    const std::string path = screen.sandbox.Path("Tree.winstate").string();
    state.SaveXMLToFile(RString(path.c_str()), false);
    // The script prints two lines: the ids below `selected` joined by slashes, and the ids of the
    // items with an `open` attribute, marked with a plus. Reading the file with another XML parser
    // shows that it is well-formed and not just readable by its own writer.
    const RToolResult read = RunPython(
        "import sys, xml.etree.ElementTree as T\n"
        "r = T.parse(sys.argv[1]).getroot()\n"
        "print('/'.join(i.get('id') for i in r.find('selected').findall('item')))\n"
        "print(','.join(i.get('id') + ('+' if i.get('open') else '') for i in r.iter('item') if i.get('open')))\n",
        {path});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, "Beta/Inner\nBeta+\n");

    // Added appears after the state was saved. Finding it under the reopened Beta shows that the
    // children come from disk and not from the file.
    std::filesystem::create_directories(screen.sandbox.Path("tree/Beta/Added"));
    RDirectoryTree* tree = NewTree(rootText);
    RXmlElement loaded{RString()};
    loaded.LoadFromFile(RString(path.c_str()));
    tree->RestoreWindowState(loaded);
    ASSERT_NE(tree->GetCurrentNode(), nullptr);
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Beta/Inner");
    RDirectoryNode* beta = tree->FindNode(RString("Beta"), false);
    EXPECT_TRUE(beta->IsOpen());
    EXPECT_EQ(Children(*beta), "Added Inner");
}

// ---- ".dirsettings"

TEST_F(FolderBrowsingTest, FolderSettingsSetFontAndPriorityInEveryStoredForm)
{
    struct Case {
        const char* folder;
        const char* xml;  // the settings as XML text
        // -1 means that the root element has no font attribute. An attribute with an unknown or
        // empty name gives 0. In "First" the font belongs to a child element and is ignored, so -1
        // stays.
        int32_t font;
        // Examples from the table: 300 is 256 + 44 and gives 44; "-3x" stops at the first
        // character that is no digit and gives -3; "+5" and "abc" do not start with a digit or a
        // minus and give 0.
        int8_t priority;
    };
    // Priorities: text digits after an optional '-', modulo 256 as a signed byte.
    const Case cases[] = {{"Bold", R"(<s font="BOLD"/>)", 1, 0},
                          {"Large", R"(<s font="large3" priority="2"/>)", 6, 2},
                          {"Unknown", R"(<s font="fancy"/>)", 0, 0},
                          {"EmptyFont", R"(<s font=""/>)", 0, 0},
                          {"First", R"(<settings priority="-1"><child font="bold"/></settings>)", -1, -1},
                          {"Wrapped", R"(<s priority="300"/>)", -1, 44},
                          {"Plus", R"(<s priority="+5"/>)", -1, 0},
                          {"Words", R"(<s priority="abc" font="italic"/>)", 2, 0},
                          {"Digits", R"(<s priority="-3x"/>)", -1, -3}};
    for (const Case& c : cases)
        screen.sandbox.WriteFile(std::string("tree/") + c.folder + "/.dirsettings", c.xml);
    // The "$" Base64 line of an XML text, made by python.
    std::filesystem::create_directories(screen.sandbox.Path("tree/Base64"));
    const RToolResult made = RunPython(
        "import base64, sys\n"
        "open(sys.argv[1], 'w').write('$' + base64.b64encode(b'<s font=\"Small\" priority=\"-7\"/>').decode())\n",
        {screen.sandbox.Path("tree/Base64/.dirsettings").string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // The binary form: an 8-bit number as it is, wider numbers as 1 when not zero.
    struct Binary {
        const char* folder;
        int8_t priority;
    };
    for (const Binary b : {Binary{"Int8", -4}, Binary{"Int32", 1}, Binary{"Zero", 0}}) {
        RXmlElement settings{RString("s")};
        RVariant value;
        // -4 is stored as an 8-bit number and comes back as it is. 900 is stored with 32 bits and
        // has to become 1; cut down to a signed byte it would be -124 instead.
        if (b.folder == std::string("Int8"))
            value.SetInt8(-4);
        else
            value.SetInt32(b.folder == std::string("Int32") ? 900 : 0);
        settings.SetAttribute("priority", value);
        std::filesystem::create_directories(screen.sandbox.Path(std::string("tree/") + b.folder));
        settings.SaveToFile(Text(screen.sandbox.Path(std::string("tree/") + b.folder + "/.dirsettings")), false);
    }

    // The tree is created after the settings files are written, and the second argument turns on
    // reading them.
    RDirectoryTree* tree = NewTree(rootText, true);
    EXPECT_GE(tree->ItemHeight, 18);
    auto node = [&](const char* name) { return tree->FindNode(RString(name), false); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_NE(node(c.folder), nullptr);
        EXPECT_EQ(node(c.folder)->FontIndex, c.font);
        EXPECT_EQ(node(c.folder)->Priority, c.priority);
        // The row content carries the font.
        if (c.font >= 0) {
            EXPECT_EQ(tree->GetItemContent(*node(c.folder), 0)->font, c.font);
        }
    }
    // The file says "Small" with a capital, and "BOLD" above is all capitals; both are recognized,
    // so letter case does not matter in font names.
    EXPECT_EQ(node("Base64")->FontIndex, 3);
    EXPECT_EQ(node("Base64")->Priority, -7);
    EXPECT_EQ(node("Int8")->Priority, -4);
    EXPECT_EQ(node("Int32")->Priority, 1);
    // With these values the order below reads -7 Base64, -4 Int8, -3 Digits, -1 First, then the
    // folders with 0 by name, then 1 Int32, 2 Large and 44 Wrapped. Within the zeros, folders
    // without a settings file mix with the others.
    EXPECT_EQ(node("Zero")->Priority, 0);
    // Lower priorities first, then naturally by name.
    EXPECT_EQ(Children(*tree->GetRootNode()),
              "Base64 Int8 Digits First Alpha Beta Bold Empty EmptyFont Gamma Plus Unknown Words Zero Int32 "
              "Large Wrapped");
}

TEST_F(FolderBrowsingTest, DamagedFolderSettingsLeaveTheDefaults)
{
    // The binary entry is given with its length, because it contains a zero byte at which a plain
    // C string would end.
    const std::string damaged[] = {
        "not a settings tree",
        "<s font=\"bo",                         // cut in the middle of an attribute
        "$!!!!",                                // a "$" line that is no Base64
        std::string("RBX\0\x7f\xff\xff\xff", 8),  // a binary header with nonsense after it
        "",
    };
    for (size_t i = 0; i < std::size(damaged); ++i)
        screen.sandbox.WriteFile("tree/Bad" + std::to_string(i) + "/.dirsettings", damaged[i]);
    // A folder whose settings file is itself a folder.
    std::filesystem::create_directories(screen.sandbox.Path("tree/Odd/.dirsettings"));
    RDirectoryTree* tree = NewTree(rootText, true);
    for (size_t i = 0; i < std::size(damaged); ++i) {
        SCOPED_TRACE(i);
        RDirectoryNode* node = tree->FindNode(RString(("Bad" + std::to_string(i)).c_str()), false);
        ASSERT_NE(node, nullptr);
        // -1 and 0 are the values of a folder without any settings file, so nothing half-read may
        // remain in the node.
        EXPECT_EQ(node->FontIndex, -1);
        EXPECT_EQ(node->Priority, 0);
    }
    EXPECT_EQ(tree->FindNode(RString("Odd"), false)->FontIndex, -1);
    // Damaged settings are passed over in silence: browsing past such a folder must not bring up a
    // message.
    EXPECT_TRUE(dialogs.errors.empty());
    // Without the settings option nothing is read.
    screen.sandbox.WriteFile("tree/Alpha/.dirsettings", "<s priority=\"-5\" font=\"bold\"/>");
    // Alpha's file is valid this time, so the defaults below can only come from the option being
    // off.
    RDirectoryTree* plain = NewTree(rootText, false);
    EXPECT_EQ(plain->FindNode(RString("Alpha"), false)->Priority, 0);
    EXPECT_EQ(plain->FindNode(RString("Alpha"), false)->FontIndex, -1);
}

// ---- Folder actions

TEST_F(FolderBrowsingTest, CreateMakesNestedFoldersAndRefusesNamesThatLeaveTheFolder)
{
    RDirectoryTree* tree = NewTree(rootText);
    tree->SelectPath(RString("Alpha"), false);
    // The blanks around the name are trimmed, both levels are created, and the deepest new folder
    // becomes the current one.
    tree->CreateFolder(RString(" a/b "));
    EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree/Alpha/a/b")));
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Alpha/a/b");

    // A name may have several levels but must stay below the current folder. "a/../../Escaped"
    // starts inside Alpha and ends beside it, so looking at the first part alone would not be
    // enough. A backslash is refused as well. Each name gives one error and leaves Alpha selected.
    for (const char* name : {"../Escaped", "a/../../Escaped", "/tmp/Escaped", "x\\y", ".."}) {
        SCOPED_TRACE(name);
        dialogs.errors.clear();
        tree->SelectPath(RString("Alpha"), false);
        tree->CreateFolder(RString(name));
        EXPECT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Alpha");
    }
    // Seen from Alpha, "../Escaped" and "a/../../Escaped" both lead to tree/Escaped; the level
    // above is checked too.
    EXPECT_FALSE(std::filesystem::exists(screen.sandbox.Path("Escaped")));
    EXPECT_FALSE(std::filesystem::exists(screen.sandbox.Path("tree/Escaped")));

    // A rename stays in the folder too.
    tree->SelectPath(RString("Gamma"), false);
    // A rename is stricter than a create: "sub/Gamma2" would stay below the parent folder and is
    // refused all the same, because the new name has to be a single one.
    for (const char* name : {"../Gamma2", "sub/Gamma2", ".", ".."}) {
        SCOPED_TRACE(name);
        dialogs.errors.clear();
        tree->RenameFolder(RString(name));
        EXPECT_EQ(dialogs.errors.size(), 1u);
        EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree/Gamma")));
    }
    // Only the letter case: the disk keeps the folder, the tree shows the new spelling.
    tree->RenameFolder(RString("GAMMA"));
    // Either spelling on disk is accepted here, while the tree has to show exactly the new one.
    EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree/GAMMA")) ||
                std::filesystem::is_directory(screen.sandbox.Path("tree/Gamma")));
    EXPECT_EQ(tree->GetCurrentNode()->GetText().ToUTF8String(), "GAMMA");
    // A failing create reaches the error dialog with the file layer's message and selects what
    // exists.
    screen.sandbox.WriteFile("tree/Alpha/file", "x");
    tree->SelectPath(RString("Alpha"), false);
    dialogs.errors.clear();
    // "file" is a plain file, so no folder can be created below it. Alpha is then the deepest
    // folder that exists on the way.
    tree->CreateFolder(RString("file/below"));
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("Could not create path"), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), "Alpha");
}

TEST_F(FolderBrowsingTest, DeleteAndRenameLeaveTheRootDrivesAndSpecialFoldersAlone)
{
    // A rooted tree's root, and every first-level node of the whole file system.
    RDirectoryTree* rooted = NewTree(rootText);
    // The actions work on the current node, so the root has to be made current before delete and
    // rename are tried on it.
    rooted->SetCurrentItem(rooted->GetRootNode());
    rooted->DeleteFolder();
    rooted->RenameFolder(RString("Other"));
    EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree")));
    EXPECT_FALSE(rooted->CanChangeOnDisk(rooted->GetRootNode()));

    RDirectoryTree* all = NewTree(RString());
    RDirectoryNode& root = *all->GetRootNode();
    root.EnsureScanned();
    // Stops the test here if nothing was listed, since the loop below would then pass without
    // checking a single node.
    ASSERT_FALSE(root.Children.empty());
    EXPECT_FALSE(all->CanChangeOnDisk(&root));
    for (size_t i = 0; i < root.Children.size(); ++i) {
        SCOPED_TRACE(root.GetChild(i)->Name.ToUTF8String());
        EXPECT_FALSE(all->CanChangeOnDisk(root.GetChild(i)));
    }
    // The buttons do not even ask.
    all->AddFolderPanel();
    all->SetCurrentItem(root.GetChild(0));
    // The panel's buttons are children of the tree and are found by their id, so AddFolderPanel
    // has to run first.
    for (const char* name : {"delete", "rename"})
        for (RControl* child : all->Children)
            if (child->Id == RString(name))
                static_cast<RButton*>(child)->Click({0, 0});
    // Delivers what the clicks have queued; looking at the questions earlier could miss one that
    // is still to come.
    Drain();
    EXPECT_TRUE(dialogs.questions.empty());
    // A folder below the sandbox in the same tree is fine.
    EXPECT_TRUE(all->CanChangeOnDisk(all->FindNode(rootText + RString("/Alpha"), false)));
}

TEST_F(FolderBrowsingTest, DeleteAsksWithTheEscapedNameAndAFailureKeepsTheNode)
{
    // The name contains markup characters and also text that already looks like an escaped
    // ampersand, so both missing and incomplete escaping would show.
    std::filesystem::create_directories(screen.sandbox.Path("tree/<b>&amp;"));
    RDirectoryTree* tree = NewTree(rootText);
    tree->AddFolderPanel();
    tree->SelectPath(RString("<b>&amp;"), false);
    ASSERT_EQ(tree->GetCurrentNode()->Name.ToUTF8String(), "<b>&amp;");
    // With No as the answer the folder has to survive, which is checked at the end of this part.
    dialogs.answer = 0;
    for (RControl* child : tree->Children)
        if (child->Id == RString("delete"))
            static_cast<RButton*>(child)->Click({0, 0});
    Drain();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    // The message is markup itself, so the name is escaped in it: `<b>` becomes `&lt;b&gt;`, and
    // the literal `&amp;` becomes `&amp;amp;`, which displays as the original name.
    EXPECT_EQ(dialogs.questions[0],
              "Are you sure you want to delete directory<p><p singleline=1><cred>&lt;b&gt;&amp;amp;</cred><p><p>and "
              "all subdirectories?");
    EXPECT_TRUE(std::filesystem::exists(screen.sandbox.Path("tree/<b>&amp;")));

    // A file that cannot be deleted (its folder is read-only) stops the delete with the file
    // layer's message; the node stays. (Root may delete it all the same.)
    if (::geteuid() == 0)
        return;
    screen.sandbox.WriteFile("tree/Alpha/locked/f", "x");
    // Deleting a file needs write permission on its folder, not on the file. Read and execute stay
    // set, so the folder can still be listed and entered.
    std::filesystem::permissions(screen.sandbox.Path("tree/Alpha/locked"), std::filesystem::perms::owner_read |
                                                                              std::filesystem::perms::owner_exec);
    tree->SelectPath(RString("Alpha/locked"), false);
    // `dialogs.answer` is still 0, yet the delete is attempted and fails: the question belongs to
    // the button, and DeleteFolder itself goes ahead without one.
    tree->DeleteFolder();
    // Restored before the checks, so that the folder can be removed again even if an assertion
    // ends the test early.
    std::filesystem::permissions(screen.sandbox.Path("tree/Alpha/locked"), std::filesystem::perms::owner_all);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("Could not"), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(tree->GetCurrentNode()->Name.ToUTF8String(), "locked");
}

// ---- Favourites

TEST_F(FolderBrowsingTest, FavouritesAreAddedOnceRemovedByExactPathAndReadByPython)
{
    const RString file = RDirectoryTree::GetFavouritesPath();
    // Finding the sandbox path at position 0 means that the file lies inside it, so the test does
    // not touch the favourites of the user who runs it.
    ASSERT_TRUE(file.ToUTF8String().rfind(screen.sandbox.Root().string(), 0) == 0) << file.ToUTF8String();
    EXPECT_FALSE(RFile::FileExists(file));
    RDirectoryTree* tree = NewTree(rootText);
    tree->SelectPath(RString("Beta"), false);
    const RString beta = tree->GetCurrentNode()->GetPath();
    // Add and Remove are special ids of the same method that takes a position in the menu's list.
    tree->ChooseFavourite(RDirectoryTree::kAddFavourite);
    tree->SelectPath(RString("Alpha"), false);
    tree->ChooseFavourite(RDirectoryTree::kAddFavourite);
    // The file keeps the order in which the folders were added, Beta before Alpha; sorting is left
    // to the menu.
    const RToolResult read = RunPython(
        "import sys, xml.etree.ElementTree as T\n"
        "r = T.parse(sys.argv[1]).getroot()\n"
        "print(r.tag)\n"
        "for p in r.findall('Path'): print(p.text.strip())\n",
        {file.ToUTF8String()});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, "FavouritePaths\n" + beta.ToUTF8String() + "\n" + rootText.ToUTF8String() + "/Alpha\n");

    // The menu sorts them and knows them: a second Add, also in other letter case, is refused.
    struct Case {
        const char* path;
        bool upper;
    };
    for (const Case c : {Case{"Beta", false}, Case{"Beta", true}}) {
        SCOPED_TRACE(c.upper);
        tree->BuildFavouritesMenu();
        ASSERT_EQ(tree->MenuPaths.GetCount(), 2);
        EXPECT_TRUE(tree->MenuPaths[0].ToUTF8String().find("/Alpha") != std::string::npos);
        if (c.upper) {
            // Changes the menu's copy of the path, not the folder. Add then compares the real path
            // with an upper-case entry and still has to find it; the message shows the folder's
            // own spelling.
            RString upper = tree->MenuPaths[1];
            upper.MakeUpperAscii();
            tree->MenuPaths[1] = upper;
        }
        tree->SelectPath(RString(c.path), false);
        dialogs.informations.clear();
        tree->ChooseFavourite(RDirectoryTree::kAddFavourite);
        ASSERT_EQ(dialogs.informations.size(), 1u);
        EXPECT_EQ(dialogs.informations[0], "Directory '" + beta.ToUTF8String() + "' already is in the Favourites.");
    }
    // Remove matches the letter case exactly.
    tree->SelectPath(RString("Gamma"), false);
    dialogs.informations.clear();
    // Gamma was not added, so there is nothing to remove and the message says so.
    tree->ChooseFavourite(RDirectoryTree::kRemoveFavourite);
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0], "Directory '" + rootText.ToUTF8String() +
                                           "/Gamma' is not present in the Favourites.");
    tree->SelectPath(RString("Beta"), false);
    tree->ChooseFavourite(RDirectoryTree::kRemoveFavourite);
    // Read back from disk rather than from the menu: of the two stored folders one is left.
    RXmlElement stored{RString()};
    stored.LoadFromFile(file);
    EXPECT_EQ(stored.GetSubItemCount(), 1);
}

TEST_F(FolderBrowsingTest, AFavouriteReRootsTheTreeAndAGoneOneIsOfferedForRemoval)
{
    // Two entries for one folder that is gone, one that exists, and an entry the menu ignores.
    const RString gone = rootText + RString("/Gone");
    const std::string xml = "<FavouritePaths><Path>" + gone.ToUTF8String() + "</Path><Other/><Path>" +
                            rootText.ToUTF8String() + "/Beta/Inner</Path><Path>" + gone.ToUTF8String() +
                            "</Path></FavouritePaths>";
    const RString file = RDirectoryTree::GetFavouritesPath();
    // fopen does not create folders, so the one for the favourites file has to exist first.
    RFile::CreatePath(RFile::GetParentPath(file));
    {
        std::FILE* f = std::fopen(file.ToUTF8String().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
    }
    RDirectoryTree* tree = NewTree(rootText);
    tree->BuildFavouritesMenu();
    // Both entries for the missing folder count, as does Beta/Inner; the `Other` element is left
    // out.
    ASSERT_EQ(tree->MenuPaths.GetCount(), 3);
    // Sorted: ".../Beta/Inner" before ".../Gone".
    tree->ChooseFavourite(0);
    // The tree was rooted at `rootText` and now has an empty root path, which means the whole file
    // system. That way a favourite can be shown even when it lies outside the folder the tree
    // started with.
    EXPECT_TRUE(tree->GetRootNode()->GetPath().IsEmpty());
    ASSERT_NE(tree->GetCurrentNode(), nullptr);
    EXPECT_EQ(tree->GetCurrentNode()->GetPath().ToUTF8String(), rootText.ToUTF8String() + "/Beta/Inner");

    // Yes to the removal; entry 1 is the first of the two for the missing folder.
    dialogs.answer = 1;
    tree->ChooseFavourite(1);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0],
              "Directory '" + gone.ToUTF8String() + "' doesn't exist. Do you want to remove it from the favourites?");
    RXmlElement stored{RString()};
    stored.LoadFromFile(file);
    // Only the first match went; the other child survives the rewrite.
    std::string left;
    for (RSubItemIterator it(&stored, "Path"); it.Next();)
        left += it.GetCurrent()->GetValue().GetString().ToUTF8String() + ";";
    // The file had Gone, Other, Inner, Gone. Without the first entry the paths read Inner, Gone;
    // had the last one been removed, it would be Gone, Inner.
    EXPECT_EQ(left, rootText.ToUTF8String() + "/Beta/Inner;" + gone.ToUTF8String() + ";");
    EXPECT_NE(stored.FindSubItem("Other"), nullptr);
    // Ids past the list, and negative ones, do nothing.
    tree->ChooseFavourite(7);
    tree->ChooseFavourite(-1);
    EXPECT_EQ(dialogs.questions.size(), 1u);
}

TEST_F(FolderBrowsingTest, ACorruptFavouritesFileGivesAnEmptyMenuAndAddStartsAfresh)
{
    const RString file = RDirectoryTree::GetFavouritesPath();
    RFile::CreatePath(RFile::GetParentPath(file));
    {
        std::FILE* f = std::fopen(file.ToUTF8String().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The elements are not closed, so the file cannot be parsed.
        std::fputs("<FavouritePaths><Path>unterminated", f);
        std::fclose(f);
    }
    RDirectoryTree* tree = NewTree(rootText);
    tree->BuildFavouritesMenu();
    EXPECT_EQ(tree->MenuPaths.GetCount(), 0);
    // Remove reports the unreadable file.
    tree->ChooseFavourite(RDirectoryTree::kRemoveFavourite);
    // One error in total also means that building the menu from the same file reported none.
    EXPECT_EQ(dialogs.errors.size(), 1u);
    tree->ChooseFavourite(RDirectoryTree::kAddFavourite);
    RXmlElement stored{RString()};
    stored.LoadFromFile(file);
    // Add has replaced the unreadable content with a new root element and a single entry.
    EXPECT_TRUE(stored.GetName() == RString("FavouritePaths"));
    EXPECT_EQ(stored.GetSubItemCount(), 1);
}

// ---- File selector: drops, stepping and the file list

TEST_F(FolderBrowsingTest, DropsShowTheFirstPathWhenTheSelectorIsEnabled)
{
    screen.sandbox.WriteFile("tree/Beta/Kick.wav", "k");
    screen.sandbox.WriteFile("tree/Beta/Snare.wav", "s");
    RFileSelector selector(screen.owner.get(), RString("Files"), rootText, nullptr, 0);
    EXPECT_TRUE(selector.Has(RControl::AcceptFiles));
    struct Case {
        std::vector<std::string> dropped;
        int32_t handled;
        const char* folder;
        const char* file;  // the current entry's name (a folder shows its first file current)
    };
    // The cases run on one selector and build on each other: the empty drop at the end expects
    // what the case before it left. A dropped folder is opened with its first file current, a
    // dropped file opens its folder and becomes current itself, and further paths are ignored.
    const Case cases[] = {
        {{"tree/Beta"}, 1, "Beta", "Kick.wav"},
        {{"tree/Beta/Snare.wav"}, 1, "Beta", "Snare.wav"},
        {{"tree/Alpha", "tree/Beta/Kick.wav"}, 1, "Alpha", "x"},
        {{"tree/Beta/Kick.wav", "tree/Alpha"}, 1, "Beta", "Kick.wav"},
        {{}, 0, "Beta", "Kick.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped.empty() ? "none" : c.dropped[0]);
        std::vector<RString> paths;
        for (const std::string& p : c.dropped)
            paths.push_back(Text(screen.sandbox.Path(p)));
        // The result is 1 even for two dropped paths, so it tells whether the drop was taken and
        // is no count.
        EXPECT_EQ(selector.FilesDropped(paths), c.handled);
        EXPECT_EQ(selector.Tree->GetCurrentNode()->GetDisplayPath().ToUTF8String(), c.folder);
        const RFileListItem* entry = selector.List->GetCurrentEntry();
        EXPECT_EQ(entry ? entry->Name.ToUTF8String() : "", c.file);
    }
    // A disabled selector (or parent) takes nothing.
    screen.owner->SetEnabled(false);
    // The selector itself was not disabled, just its owner, and that is enough to refuse the drop.
    EXPECT_EQ(selector.FilesDropped({Text(screen.sandbox.Path("tree/Alpha"))}), 0);
    screen.owner->SetEnabled(true);
}

TEST_F(FolderBrowsingTest, StepsClampAtTheEndsAndRandomUsesTheSharedGenerator)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        screen.sandbox.WriteFile(std::string("tree/Steps/") + name, "x");
    RFileSelector selector(screen.owner.get(), RString("Files"), rootText, nullptr, RFileSelector::kStepButtons);
    ASSERT_NE(selector.NextButton, nullptr);
    // The buttons sit inside the file list and not beside it in the selector.
    EXPECT_EQ(selector.NextButton->Parent, selector.List);
    selector.GoToFolder(RString("Steps"), RString());
    // Connected after GoToFolder, so the counters see the button presses alone and not the change
    // of folder.
    RCounter<RControlPayload> chosen, changes;
    selector.FileChosenEvent.Connect(&chosen, &RCounter<RControlPayload>::On);
    selector.ChangeEvent.Connect(&changes, &RCounter<RControlPayload>::On);
    struct Case {
        RButton* button;
        int32_t current;
    };
    // The first entry is current once the folder is listed: Previous stays there.
    const Case cases[] = {{selector.PreviousButton, 0}, {selector.NextButton, 1}, {selector.NextButton, 2},
                          {selector.NextButton, 2},     {selector.PreviousButton, 1}};
    int32_t presses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(presses);
        c.button->Click({0, 0});
        Drain();
        ++presses;
        // Three files give the positions 0 to 2. A press at either end leaves the position as it
        // is but still raises both events, so the counts follow the presses and not the moves.
        EXPECT_EQ(selector.List->GetCurrent(), c.current);
        EXPECT_EQ(chosen.count, presses);
        EXPECT_EQ(changes.count, presses);
    }
    // Random: bits 16 to 47 of the next 48-bit state, modulo the count.
    RRandom48::SetSeed(0x123456789ABCull);
    // The product can exceed 64 bits. Unsigned arithmetic then wraps modulo 2 to the 64th, which
    // leaves the lower 48 bits correct, and the mask keeps exactly those.
    const uint64_t next = (0x123456789ABCull * 25214903917ull + 11) & ((uint64_t(1) << 48) - 1);
    selector.RandomButton->Click({0, 0});
    Drain();
    // The shift leaves the upper 32 of the 48 bits. The remainder is taken unsigned, so the
    // position is between 0 and 2 and cannot turn negative.
    EXPECT_EQ(selector.List->GetCurrent(), int32_t(uint32_t(next >> 16) % 3u));
}

TEST_F(FolderBrowsingTest, FileListPutsFilesBeforeFoldersAndLeavesFolderEntriesAlone)
{
    for (const char* name : {"Track 10.wav", "Track 2.wav", "b.wav", "B.txt"})
        screen.sandbox.WriteFile(std::string("tree/Beta/") + name, "x");
    std::filesystem::create_directories(screen.sandbox.Path("tree/Beta/Folder 10"));
    std::filesystem::create_directories(screen.sandbox.Path("tree/Beta/Folder 9"));
    RFileListBox list(screen.owner.get(), RString("FileList"), true, true);
    EXPECT_EQ(list.ItemHeight, 18);
    // A null filter lists all the files, whatever their extension.
    list.SetFolder(Text(screen.sandbox.Path("tree/Beta")), nullptr);
    std::string shown;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        shown += list.GetEntry(i)->GetText().ToUTF8String() + ";";
    // Files come first, then folders, each group in natural order without regard to letter case:
    // B.txt before b.wav, Track 2 before Track 10, Folder 9 before Folder 10.
    EXPECT_EQ(shown, "B.txt;b.wav;Track 2.wav;Track 10.wav;Folder 9;Folder 10;Inner;");
    // A folder entry shows the folder icon and is no selected file.
    const int32_t folder = list.FindName(RString("Folder 9"));
    EXPECT_EQ(list.GetEntry(folder)->Image, GetBuiltInFolderIcon(RFolderIconKind::Folder));
    list.Select(folder, false);
    EXPECT_TRUE(list.GetSelectedPath().IsEmpty());
    // The log's answer is 1, so a question would have been confirmed and the folder deleted. That
    // none was asked shows that both calls stop before that.
    list.DeleteSelected();
    list.RenameCurrentFile(RString("x"));
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(std::filesystem::is_directory(screen.sandbox.Path("tree/Beta/Folder 9")));

    // A read-only file is deleted; a rename with a separator is refused.
    const int32_t kick = list.FindName(RString("b.wav"));
    list.Select(kick, false);
    list.RenameCurrentFile(RString("../b.wav"));
    // This is the first error of the test, so the attempts on the folder entry above were dropped
    // without a message.
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(screen.sandbox.Path("tree/Beta/b.wav")));
    // Read-only applies to the file's content; whether it can be deleted depends on its folder,
    // which is still writable.
    std::filesystem::permissions(screen.sandbox.Path("tree/Beta/b.wav"), std::filesystem::perms::owner_read);
    list.DeleteSelected();
    EXPECT_FALSE(std::filesystem::exists(screen.sandbox.Path("tree/Beta/b.wav")));
    // -1 means not found: the entry has left the list together with the file.
    EXPECT_EQ(list.FindName(RString("b.wav")), -1);
}

// ---- Folder icons and the selector's own change event

// The tree's nodes (with the load-settings option) and the file list's entries take their icons
// from GetFolderIcon: a folder's own ".directoryicon" picture, else the built-in icon of its kind.
TEST_F(FolderBrowsingTest, TreeNodesAndFileEntriesShowTheFolderIcons)
{
    RBitmap picture;
    picture.Create(32, 32);
    // One flat colour lets a single pixel in the middle identify the picture later on.
    picture.Fill(RColor::FromRGB(220, 30, 120, 255));
    std::filesystem::create_directories(screen.sandbox.Path("tree/Own"));
    // Written before the tree below is created, which looks for the icon while it lists the
    // folder.
    picture.SavePNGFile(Text(screen.sandbox.Path("tree/Own/.directoryicon")));
    screen.sandbox.WriteFile("tree/Alpha/song.wav", "x");

    RDirectoryTree* tree = NewTree(rootText, true);
    RDirectoryNode& root = *tree->GetRootNode();
    EXPECT_EQ(Children(root), "Alpha Beta Empty Gamma Own");
    RBitmap* const folder = GetBuiltInFolderIcon(RFolderIconKind::Folder);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(root.FindChildByName(RString("Alpha"))->Icon, folder);
    RBitmap* own = root.FindChildByName(RString("Own"))->Icon;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, folder);
    EXPECT_EQ(own->PixelAt(16, 16), RColor::FromRGB(220, 30, 120, 255));
    // Without the option no node asks.
    RDirectoryNode& plain = *NewTree(rootText)->GetRootNode();
    // The nodes have to be listed before Alpha can be found; its icon then stays null because this
    // tree was made without the option.
    plain.EnsureScanned();
    EXPECT_EQ(plain.FindChildByName(RString("Alpha"))->Icon, nullptr);

    // The file list: every folder entry has its icon, files only with images on.
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images);
        RFileListBox list(screen.owner.get(), RString("FileList"), true, images);
        list.SetFolder(rootText, nullptr);
        // The same bitmap object as in the tree is expected, not an equal copy, so the picture is
        // shared between the two controls.
        EXPECT_EQ(list.GetEntry(list.FindName(RString("Own")))->Image, own);
        list.SetFolder(Text(screen.sandbox.Path("tree/Alpha")), nullptr);
        // Turning images off affects files alone: the folder entry checked above has its icon in
        // both rounds.
        EXPECT_EQ(list.GetEntry(list.FindName(RString("song.wav")))->Image,
                  images ? GetBuiltInFolderIcon(RFolderIconKind::AudioFile) : nullptr);
    }
}

// Besides its folder and selection events the selector posts its own change event
// (PostWindowEvent) on every selection change of the tree or the list.
TEST_F(FolderBrowsingTest, SelectionChangesPostTheSelectorsOwnChangeEvent)
{
    for (const char* name : {"a.wav", "b.wav"})
        screen.sandbox.WriteFile(std::string("tree/Beta/") + name, "x");
    RFileSelector selector(screen.owner.get(), RString("Files"), rootText, nullptr, 0);
    selector.Tree->Size = {200, 300};
    selector.Tree->Layout();
    // Delivers what building the selector has queued before the counters are connected, so that
    // they start from a quiet state.
    Drain();
    RCounter<RControlPayload> changes, folders, selections;
    selector.ChangeEvent.Connect(&changes, &RCounter<RControlPayload>::On);
    selector.FolderChangedEvent.Connect(&folders, &RCounter<RControlPayload>::On);
    selector.SelectionChangedEvent.Connect(&selections, &RCounter<RControlPayload>::On);

    selector.Tree->SelectPath(RString("Beta"), true);
    Drain();
    EXPECT_EQ(folders.count, 1);
    EXPECT_EQ(changes.count, 1);
    ASSERT_EQ(selector.List->GetCount(), 2);
    // A new listing makes entry 0 current, so entry 1 is a real change of selection.
    selector.List->Select(1, true);
    Drain();
    // One, not two: opening Beta made its first file current without raising a selection event.
    EXPECT_EQ(selections.count, 1);
    EXPECT_EQ(changes.count, 2);
    // Without notification nothing is posted.
    selector.List->Select(0, false);
    Drain();
    EXPECT_EQ(changes.count, 2);
}
