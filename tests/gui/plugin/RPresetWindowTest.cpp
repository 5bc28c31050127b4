// The preset window over a library in memory: which controls exist and their help texts, the
// folder tree, the list refresh (search, folder counts, unique names, enabled buttons), the list's
// and the folder tree's operations, checked against the library file they write.

#include "gui/plugin/RPresetWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "core/RRandom48.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/REdit.h"
#include "gui/window/RRichTextDocument.h"
#include "io/RXmlAttributes.h"
#include "gui/window/RClipboard.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

class RNamedOwner : public RPresetable {
public:
    bool LoadPreset(RXmlElement& element) override
    {
        loaded = Utf8(element.GetAttributeText("name"));
        return true;
    }
    std::string loaded;
};

RXmlElement* AddFolder(RXmlElement& parent, const char* name)
{
    auto* folder = new RXmlElement(RTextRef("Directory"), &parent);
    folder->SetAttribute("Name", RVariant()).SetString(RString(name));
    return folder;
}

RXmlElement* AddPreset(RXmlElement& parent, const char* name, const char* info = nullptr)
{
    auto* preset = new RXmlElement(RTextRef("preset"), &parent);
    if (name)
        preset->SetAttribute("name", RVariant()).SetString(RString(name));
    if (info)
        preset->SetAttribute("info", RVariant()).SetString(RString(info));
    return preset;
}

// The names of a control's children (recursively) and caption items, in creation order.
void CollectKeys(const RControl& control, std::string& keys)
{
    for (const RControl* child : control.Children) {
        if (dynamic_cast<const RButton*>(child))
            keys += Utf8(child->Id) + " ";
    }
}

std::string CaptionKeys(const RControl& control)
{
    std::string keys;
    for (const auto& item : control.CaptionItems)
        keys += Utf8(item->name) + " ";
    return keys;
}

std::string Rows(RPresetWindow& window)
{
    std::string rows;
    for (int32_t i = 0; i < window.GetList()->GetCount(); ++i)
        rows += Utf8(window.GetList()->GetItem(i)->GetText()) + "|";
    return rows;
}

RPresetFolderItem* FindFolder(RPresetFolderItem& item, const char* name)
{
    if (item.Name == RString(name))
        return &item;
    for (RTreeItem* child : item.Children)
        if (RPresetFolderItem* found = FindFolder(*static_cast<RPresetFolderItem*>(child), name))
            return found;
    return nullptr;
}

void SelectFolder(RPresetWindow& window, const char* name)
{
    window.GetTree()->SetCurrentItem(name ? FindFolder(*window.GetRootItem(), name) : window.GetRootItem());
    window.Actualise();
}

struct PresetWindowTest : testing::Test {
    PresetWindowTest()
    {
        manager.SetTarget(&owner, "RTest", nullptr, RString());
        manager.UpdatePresetList();
    }
    ~PresetWindowTest() override { PresetToolsEnabled = false; }
    RXmlElement& Library() { return manager.GetLibrary(); }
    std::unique_ptr<RPresetWindow> Open()
    {
        manager.SaveLibrary();
        return std::make_unique<RPresetWindow>(manager, screen.owner.get());
    }

    RTest::RTestSandbox sandbox;
    RTest::RMenuScreen screen;
    RNamedOwner owner;
    RPresetManager manager;
};

}  // namespace

// Which controls exist depends on named presets and the preset tools.
TEST_F(PresetWindowTest, ControlsExistUnderTheirConditions)
{
    struct Case {
        bool tools;
        bool named;
        const char* treeButtons;
        const char* listButtons;
        const char* listCaption;
    } cases[] = {
        {false, false, "add rename delete export import ",
         "load add replace delete OnlinePresetExchange OnlinePresetExchange ", "RandomPreset Previous Next "},
        {false, true, "add rename delete export import ",
         "load add rename replace delete OnlinePresetExchange OnlinePresetExchange ",
         "Favourite ShowFavourite Sort RandomPreset Previous Next "},
        {true, true, "add rename delete export import importall authors ",
         "load add add randomrename rename replace delete sort OnlinePresetExchange OnlinePresetExchange ",
         "Favourite ShowFavourite Sort RandomPreset Previous Next "},
        {true, false, "add rename delete export import importall authors ",
         "load add add replace delete OnlinePresetExchange OnlinePresetExchange ",
         "RandomPreset Previous Next "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tools ? "tools " : "") + (c.named ? "named" : "unnamed"));
        PresetToolsEnabled = c.tools;
        Library().Clear();
        if (c.named) {
            AddPreset(Library(), "First");
        } else {
            AddPreset(Library(), nullptr)->SetAttribute("v", RVariant()).SetInt32(1);  // first preset unnamed
            AddPreset(Library(), "Later");
        }
        auto window = Open();
        EXPECT_EQ(window->NamedPresets, c.named);
        EXPECT_EQ(Utf8(window->Id), "Presets_RTest");
        std::string tree, list;
        CollectKeys(*window->GetTree(), tree);
        CollectKeys(*window->GetList(), list);
        EXPECT_EQ(tree, c.treeButtons);
        EXPECT_EQ(list, c.listButtons);
        EXPECT_EQ(CaptionKeys(*window), "Backup Restore ");
        EXPECT_EQ(CaptionKeys(*window->GetTree()), "AutoOpen OpenAll CloseAll ");
        EXPECT_EQ(CaptionKeys(*window->GetList()), c.listCaption);
        EXPECT_EQ(window->SearchField != nullptr, c.named);
        EXPECT_EQ(window->InformationField != nullptr, c.named);
        if (window->InformationField) {
            EXPECT_TRUE(window->InformationField->IsCollapsed());
        }
    }
    // A library without presets is not one of named presets.
    PresetToolsEnabled = false;
    Library().Clear();
    EXPECT_FALSE(Open()->NamedPresets);
}

// The n-th (from 0) button child of the control with that key.
const RControl* ButtonOf(const RControl& control, const char* key, int32_t n)
{
    for (const RControl* child : control.Children)
        if (dynamic_cast<const RButton*>(child) && child->Id == RString(key) && n-- == 0)
            return child;
    return nullptr;
}

const RCaptionItem* CaptionItemOf(const RControl& control, const char* key)
{
    for (const auto& item : control.CaptionItems)
        if (item->name == RString(key))
            return item.get();
    return nullptr;
}

// Every control with the preset tools on and named presets, each with its help text as the
// window's users read it.
TEST_F(PresetWindowTest, EveryControlCarriesItsHelpText)
{
    PresetToolsEnabled = true;
    AddPreset(Library(), "First");
    auto window = Open();
    ASSERT_TRUE(window->NamedPresets);
    RControl& tree = *window->GetTree();
    RControl& list = *window->GetList();
    ASSERT_NE(window->SearchField, nullptr);
    ASSERT_NE(window->InformationField, nullptr);
    // Where a text lives: a control's own help, a caption button's, or a button child's.
    enum Kind { kOwn, kCaption, kButton };
    const struct {
        const char* what;
        const RControl* control;
        Kind kind;
        const char* key;
        int32_t n;
        const char* help;
    } cases[] = {
        {"window", window.get(), kOwn, nullptr, 0,
         "<name>Preset management window</name> provides management for your presets."},
        {"Backup", window.get(), kCaption, "Backup", 0,
         "<name>Backup</name> button lets you backup presets for all Tessaro software into a single file, so "
         "you can transfer it to a different machine and restore the presets there for example."},
        {"Restore from backup", window.get(), kCaption, "Restore", 0,
         "<name>Restore from backup</name> button lets you restore presets for all Tessaro software from a "
         "single file created by the <reference>Backup</reference> button."},
        {"folder tree", &tree, kOwn, nullptr, 0,
         "<name>Folders tree</name> lets you organize your presets into any number of folders. Use the "
         "buttons at the bottom of the window to create, rename or delete sub-folders. Note that these are "
         "not actual files & folders on disk, but are records in the preset database."},
        {"Auto-open", &tree, kCaption, "AutoOpen", 0,
         "<name>Auto-open</name> switch makes the tree automatically open selected items, so that all "
         "sub-folders are visible, whenever you select one. This makes it easier to browse through large "
         "structures containing many folders. The switch also makes the browser show all presets available "
         "in the selected folder including all sub-folders (except when you select the root folder)."},
        {"Open all", &tree, kCaption, "OpenAll", 0,
         "<name>Open all</name> button expands the whole tree, so you can see all of the folders. This may "
         "be handy when editing large preset structures."},
        {"Close all", &tree, kCaption, "CloseAll", 0,
         "<name>Close all</name> button collapses the whole tree except for the root folder. This may be "
         "handy when editing large preset structures."},
        {"folder Add", &tree, kButton, "add", 0, "<name>Add</name> button creates a new folder in the tree"},
        {"folder Rename", &tree, kButton, "rename", 0,
         "<name>Rename</name> button lets you rename the selected folder."},
        {"folder Delete", &tree, kButton, "delete", 0,
         "<name>Delete</name> button deletes the folder including all the presets and subfolders in it."},
        {"Export", &tree, kButton, "export", 0,
         "<name><img icon=export> Export</name> button lets you export the selected folder including all "
         "presets and sub-folders into a file, which you can then transfer to any computer. Or just use as "
         "a back-up."},
        {"Import", &tree, kButton, "import", 0,
         "<name><img icon=import> Import</name> button lets you import a file containing presets and "
         "sub-folders and add it to the selected folder. The importer will ask you whether to destroy the "
         "original contents, so that the new presets replace previous ones, or to keep both."},
        {"Import all", &tree, kButton, "importall", 0,
         "<name><img icon=import> Import all</name> button lets you import all files from the specified "
         "directory and add them to the selected folder."},
        {"Authors", &tree, kButton, "authors", 0,
         "<name><img icon=analyse> Authors</name> displays a report of the authors creating the presets."},
        {"preset list", &list, kOwn, nullptr, 0,
         "<name>Presets list</name> contains all presets available in the selected folder. "
         "<control>Double-click</control> on a preset or use <control>Load</control> button to load a "
         "preset. Use the buttons at the bottom of the list to perform additional changes. Please note that "
         "these are not actual files & folders on disk, but are records in the preset database."},
        {"Favourite", &list, kCaption, "Favourite", 0,
         "<name><img icon=heartfull> Favourite</name> button toggles the 'favourite' indicator for the "
         "selected preset."},
        {"Show", &list, kCaption, "ShowFavourite", 0,
         "<name><img icon=heartfull> Show</name> button shows only the favourite presets and hides the "
         "others."},
        {"Sort (caption)", &list, kCaption, "Sort", 0,
         "<name><img icon=rotate> Sort</name> button shows the presets sorted alphabetically."},
        {"Random (caption)", &list, kCaption, "RandomPreset", 0,
         "<name><img icon=randomize> Random</name> button selects and loads a random preset from the current "
         "folder. This way you can quickly browse the presets in the folder in a completely random order."},
        {"Previous", &list, kCaption, "Previous", 0,
         "<name><img icon=lefttriangle> Previous</name> button selects and loads the previous preset from "
         "the current folder."},
        {"Next", &list, kCaption, "Next", 0,
         "<name><img icon=righttriangle> Next</name> button selects and loads the next preset from the "
         "current folder."},
        {"Submit preset", &list, kButton, "OnlinePresetExchange", 0,
         "<name><img icon=network> Submit preset</name> button submits the selected preset to the online "
         "exchange servers and retrieves all the presets currently in the database. This feature serves as "
         "an online database of presets available for all the user community. Please do not submit garbage "
         "presets."},
        {"Download presets", &list, kButton, "OnlinePresetExchange", 1,
         "<name><img icon=network> Download presets</name> button retrieves all the presets currently in the "
         "database. This feature serves as an online database of presets available for all the user "
         "community. Please consider participating by submitting your presets as well."},
        {"Load", &list, kButton, "load", 0,
         "<name>Load</name> button loads the specified preset. Please note that you can do the same thing by "
         "double-clicking the preset itself or pressing the Enter key."},
        {"preset Add", &list, kButton, "add", 0,
         "<name>Add</name> button creates a new preset using the current settings."},
        {"Random (add)", &list, kButton, "add", 1,
         "<name><img icon=add> Add</name> button saves a new preset with a random name."},
        {"Random (rename)", &list, kButton, "randomrename", 0,
         "<name><img icon=pencil> Random rename</name> button changes the name of the preset to a random "
         "name."},
        {"preset Rename", &list, kButton, "rename", 0,
         "<name>Rename</name> button lets you rename the selected preset."},
        {"Replace", &list, kButton, "replace", 0,
         "<name><img icon=replace> Replace</name> button replaces the selected preset by one with current "
         "settings."},
        {"preset Delete", &list, kButton, "delete", 0, "<name>Delete</name> button deletes the selected preset."},
        {"Sort (button)", &list, kButton, "sort", 0,
         "<name><img icon=rotate> Sort</name> button sorts the presets by name. Please note that this change "
         "is permanent."},
        {"search field", window->SearchField, kOwn, nullptr, 0,
         "<name>Search</name> filters the list of available presets to those containing the keywords in name "
         "or information."},
        {"Clear", window.get(), kButton, "Clear", 0,
         "<name>Clear</name> button deletes all text in the search field."},
        {"information field", window->InformationField, kOwn, nullptr, 0,
         "<name>Preset information</name> field contains optional information about the preset, which you "
         "can edit when creating or renaming the preset."},
        {"Edit", window->InformationField, kCaption, "Edit", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string help;
        if (c.kind == kOwn) {
            help = Utf8(c.control->HelpText);
        } else if (c.kind == kCaption) {
            const RCaptionItem* item = CaptionItemOf(*c.control, c.key);
            ASSERT_NE(item, nullptr);
            help = Utf8(item->helpText);
        } else {
            const RControl* button = ButtonOf(*c.control, c.key, c.n);
            ASSERT_NE(button, nullptr);
            help = Utf8(button->HelpText);
        }
        EXPECT_EQ(help, c.help);
    }
}

// 19 folders start with auto-open off, 20 (at any depth) with it on and the top folders closed.
TEST_F(PresetWindowTest, AutoOpenStartsOnFromTwentyFolders)
{
    for (int32_t count : {19, 20}) {
        SCOPED_TRACE(count);
        Library().Clear();
        RXmlElement* top = AddFolder(Library(), "Top");
        for (int32_t i = 1; i < count; ++i)
            AddFolder(*top, ("F" + std::to_string(i)).c_str());
        AddPreset(Library(), "P");
        auto window = Open();
        EXPECT_EQ(window->AutoOpen, count >= 20);
        RTreeItem* shownTop = window->GetRootItem()->Children.at(0);
        EXPECT_EQ(shownTop->IsOpen(), count < 20);
    }
}

// The tree mirrors the folders, sorted without regard to case, without the randomizer's folders
// at any depth; a folder without a name stops the build.
TEST_F(PresetWindowTest, TheFolderTree)
{
    AddFolder(Library(), "Beta");
    AddFolder(Library(), "alpha");
    RXmlElement* gamma = AddFolder(Library(), "Gamma");
    AddFolder(*AddFolder(*gamma, "randomizer"), "Inner");
    AddFolder(*gamma, "Kept");
    AddFolder(Library(), "Beta");  // equal names keep their order
    RPresetFolderItem root;
    AddPresetFolderItems(root, Library());
    std::string names;
    for (RTreeItem* child : root.Children)
        names += Utf8(static_cast<RPresetFolderItem*>(child)->Name) + " ";
    EXPECT_EQ(names, "alpha Beta Beta Gamma ");
    EXPECT_EQ(root.Children[1]->NextSibling, root.Children[2]);
    EXPECT_EQ(root.Children[0]->PreviousSibling, nullptr);
    EXPECT_EQ(root.Children[3]->Children.size(), 1u);
    EXPECT_EQ(root.FindByData(gamma), root.Children[3]);
    PresetToolsEnabled = true;
    RPresetFolderItem withTools;
    AddPresetFolderItems(withTools, Library());
    EXPECT_EQ(withTools.Children[3]->Children.size(), 2u);
    PresetToolsEnabled = false;

    new RXmlElement(RTextRef("Directory"), gamma);
    RPresetFolderItem broken;
    EXPECT_THROW(AddPresetFolderItems(broken, Library()), RException);
}

// A search needs every word (blank-separated) in name or information, or either side of "|",
// across the selected folder and its sub-folders; the captions count the matches.
TEST_F(PresetWindowTest, SearchFiltersAndCountsAcrossSubFolders)
{
    RXmlElement* pads = AddFolder(Library(), "Pads");
    AddPreset(*pads, "Warm pad");
    AddPreset(*pads, "Cold pad", "warm start");
    AddPreset(*pads, "Warm lead");
    AddPreset(*pads, "Dark drone");
    AddPreset(*pads, "Bright");
    RXmlElement* soft = AddFolder(*pads, "Soft");
    AddPreset(*soft, "Soft warm pad");
    AddPreset(*soft, "Plain");
    AddPreset(Library(), "Top warm pad");
    AddPreset(*AddFolder(Library(), "Randomizer"), "Warm pad R");
    auto window = Open();
    RPresetFolderItem* padsItem = FindFolder(*window->GetRootItem(), "Pads");
    RPresetFolderItem* softItem = FindFolder(*window->GetRootItem(), "Soft");
    EXPECT_EQ(Utf8(window->GetRootItem()->CaptionMarkup), "<p singleline=1>Root <alpha value=120><i>(8)");
    EXPECT_EQ(Utf8(padsItem->CaptionMarkup), "<p singleline=1>Pads <alpha value=120><i>(7)");

    SelectFolder(*window, "Pads");
    window->SearchField->SetText(RString("warm pad"));
    window->Actualise();
    EXPECT_EQ(Rows(*window), "Warm pad|Cold pad|Soft warm pad|");
    EXPECT_EQ(Utf8(padsItem->CaptionMarkup), "<p singleline=1>Pads <alpha value=120><i>(3 of 7)");
    EXPECT_EQ(Utf8(softItem->CaptionMarkup), "<p singleline=1>Soft <alpha value=120><i>(1 of 2)");
    EXPECT_EQ(Utf8(window->GetRootItem()->CaptionMarkup),
              "<p singleline=1>Root <alpha value=120><i>(4 of 8)");
    window->SearchField->SetText(RString("drone|lead"));
    window->Actualise();
    EXPECT_EQ(Rows(*window), "Warm lead|Dark drone|");

    // Without a search only the folder's own presets; with auto-open its sub-folders too.
    window->SearchField->SetText(RString());
    window->Actualise();
    EXPECT_EQ(Rows(*window), "Warm pad|Cold pad|Warm lead|Dark drone|Bright|");
    window->AutoOpen = true;
    window->Actualise();
    EXPECT_EQ(Rows(*window), "Warm pad|Cold pad|Warm lead|Dark drone|Bright|Soft warm pad|Plain|");
    SelectFolder(*window, nullptr);
    EXPECT_EQ(Rows(*window), "Top warm pad|");
}

// Duplicate names in one folder become unique ("Lead", "lead A"; "Keys Y", "Keys Z") and the
// library is saved once.
TEST_F(PresetWindowTest, DuplicateNamesInAFolderBecomeUniqueAndAreSavedOnce)
{
    AddPreset(Library(), "Lead");
    AddPreset(Library(), "lead");
    AddPreset(Library(), "Keys Y");
    AddPreset(Library(), "Keys Y");
    AddPreset(Library(), "Bass Z");
    AddPreset(Library(), "Bass Z");
    AddPreset(Library(), "");
    AddPreset(Library(), "");
    manager.SaveLibrary();
    const int32_t reads = manager.LibraryReads;
    auto window = Open();
    EXPECT_EQ(Rows(*window), "Lead|lead A|Keys Y|Keys Z|Bass Z|Bass Z A|Unnamed preset|X|");
    RXmlElement stored;
    stored.LoadFromFile(manager.LibraryPath);
    std::string names;
    for (RXmlElement* p = stored.GetFirstChild(); p; p = p->GetNextSibling())
        names += Utf8(p->GetAttributeText("name")) + "|";
    EXPECT_EQ(names, "Lead|lead A|Keys Y|Keys Z|Bass Z|Bass Z A||X|");
    window->Actualise();  // nothing left to rename: no further save, no further read
    EXPECT_EQ(manager.LibraryReads, reads);
}

// The current row stays by index and moves to the last row when the folder is shorter; the
// buttons follow the list and the folder.
TEST_F(PresetWindowTest, CurrentRowAndEnabledButtons)
{
    RXmlElement* big = AddFolder(Library(), "Big");
    for (int32_t i = 0; i < 8; ++i)
        AddPreset(*big, ("B" + std::to_string(i)).c_str());
    RXmlElement* small = AddFolder(Library(), "Small");
    for (int32_t i = 0; i < 5; ++i)
        AddPreset(*small, ("S" + std::to_string(i)).c_str());
    AddFolder(Library(), "Empty");
    AddPreset(*AddFolder(Library(), "ONLINE EXCHANGE"), "E");
    AddPreset(Library(), "Top");
    auto window = Open();
    SelectFolder(*window, "Big");
    window->GetList()->SetCurrent(7, false);
    SelectFolder(*window, "Small");
    EXPECT_EQ(window->GetList()->GetCurrent(), 4);
    EXPECT_TRUE(window->PresetLoad->IsEnabledFlag());
    EXPECT_TRUE(window->FolderRename->IsEnabledFlag());

    SelectFolder(*window, "Empty");
    EXPECT_EQ(window->GetList()->GetCount(), 0);
    for (RButton* b : {window->PresetLoad, window->PresetRename, window->PresetReplace, window->PresetDelete,
                       window->PresetSubmit})
        EXPECT_FALSE(b->IsEnabledFlag());
    EXPECT_TRUE(window->FolderAdd->IsEnabledFlag());

    SelectFolder(*window, "ONLINE EXCHANGE");
    EXPECT_FALSE(window->FolderAdd->IsEnabledFlag());
    EXPECT_FALSE(window->FolderImport->IsEnabledFlag());
    EXPECT_TRUE(window->FolderDelete->IsEnabledFlag());

    SelectFolder(*window, nullptr);
    EXPECT_FALSE(window->FolderRename->IsEnabledFlag());
    EXPECT_FALSE(window->FolderDelete->IsEnabledFlag());
}

// The current preset is preselected in its folder; its information shows; loading a row makes
// it current; dropping it on a folder moves it there.
TEST_F(PresetWindowTest, PreselectLoadAndMove)
{
    RXmlElement* synth = AddFolder(Library(), "Synth");
    AddPreset(*synth, "One");
    AddPreset(*synth, "Two", "second");
    AddPreset(Library(), "Top");
    manager.SaveLibrary();
    manager.CurrentPresetId = RString("Synth~Two");
    auto window = Open();
    EXPECT_EQ(window->GetTree()->GetCurrentFolder()->Name, RString("Synth"));
    EXPECT_EQ(window->GetList()->GetCurrent(), 1);
    window->ShowPresetInfo();
    EXPECT_EQ(Utf8(window->InformationField->GetText()), "second");

    window->GetList()->SetCurrent(0, false);
    window->LoadSelectedPreset();
    EXPECT_EQ(owner.loaded, "One");
    EXPECT_EQ(Utf8(manager.CurrentPresetId), "Synth~One");

    window->MovePresetToFolder(window->GetRootItem());
    RXmlElement stored;
    stored.LoadFromFile(manager.LibraryPath);
    EXPECT_EQ(Utf8(stored.GetLastChild()->GetAttributeText("name")), "One");
}

// The switches outlive the window in its state; a saved "AutoOpen" overrides the start value.
TEST_F(PresetWindowTest, TheSwitchesAreKeptInTheWindowState)
{
    AddPreset(Library(), "P");
    RXmlElement state;
    {
        auto window = Open();
        EXPECT_FALSE(window->AutoOpen);
        window->AutoOpen = true;
        window->SortedView = true;
        window->SaveWindowState(state);
    }
    EXPECT_EQ(state.GetAttribute("AutoOpen").GetInt32(), 1);
    EXPECT_EQ(state.GetAttribute("ShowFavourite").GetInt32(), 0);
    EXPECT_EQ(state.GetAttribute("Sort").GetInt32(), 1);
    auto window = Open();
    window->RestoreWindowState(state);
    EXPECT_TRUE(window->AutoOpen);
    EXPECT_TRUE(window->SortedView);
    EXPECT_FALSE(window->FavouritesOnly);
}

namespace {

// A window whose dialogs answer from the test.
class RAnsweringWindow : public RPresetWindow {
public:
    using RPresetWindow::RPresetWindow;
    void AskNameAndInfo(const RString&, const RString&, const RString&,
                        std::function<void(const RString&, const RString&)> done) override
    {
        if (confirm)
            done(RString(newName.c_str()), RString(newInfo.c_str()));
    }
    void AskText(const RString&, const RString&, std::function<void(const RString&)> done) override
    {
        if (confirm)
            done(RString(newInfo.c_str()));
    }
    bool confirm = true;
    std::string newName, newInfo;
};

// An owner whose settings are one number ("value").
class RValueOwner : public RPresetable {
public:
    bool AskNewPresetName(RXmlElement& element, RString& name, bool quiet) override
    {
        if (!RPresetable::AskNewPresetName(element, name, quiet))
            return false;
        element.SetAttribute("value", RVariant()).SetInt32(value);
        return true;
    }
    bool LoadPreset(RXmlElement& element) override
    {
        loaded = Utf8(element.GetAttributeText("name"));
        return true;
    }
    int32_t value = 0;
    std::string loaded;
};

std::string Stored(RPresetManager& manager, RXmlElement* folder = nullptr)
{
    RXmlElement reread;
    reread.LoadFromFile(manager.LibraryPath);
    std::string names;
    RXmlElement* from = folder ? reread.FindSubItemWithAttribute(RTextRef("Directory"), RTextRef("Name"),
                                                                 folder->GetAttribute("Name"))
                               : &reread;
    for (RXmlElement* child = from->GetFirstChild(); child; child = child->GetNextSibling())
        names += Utf8(child->GetAttributeText("name")) + (child->FindAttribute("Favourite") ? "*" : "") + "|";
    return names;
}

int32_t answer = 0;

struct PresetOperationsTest : PresetWindowTest {
    PresetOperationsTest()
    {
        manager.SetTarget(&valued, "RTest", nullptr, RString());
        GetDialogHooks().question = [](RControl*, const RString&) { return answer; };
        GetDialogHooks().error = [](RControl*, const RString&) {};
    }
    ~PresetOperationsTest() override
    {
        GetDialogHooks().question = nullptr;
        GetDialogHooks().error = nullptr;
        SetPresetNamePrompt(nullptr);
    }
    std::unique_ptr<RAnsweringWindow> OpenAnswering()
    {
        manager.SaveLibrary();
        return std::make_unique<RAnsweringWindow>(manager, screen.owner.get());
    }
    RValueOwner valued;
};

}  // namespace

// "Next" on the last row gives row 0, "Previous" on row 0 the last, one row reloads itself; each
// load makes the preset current.
TEST_F(PresetOperationsTest, SteppingThroughTheRows)
{
    for (const char* name : {"A", "B", "C"})
        AddPreset(Library(), name);
    auto window = OpenAnswering();
    window->GetList()->SetCurrent(2, false);
    window->SelectNextPreset();
    EXPECT_EQ(valued.loaded, "A");
    window->SelectPreviousPreset();
    EXPECT_EQ(valued.loaded, "C");
    EXPECT_EQ(Utf8(manager.CurrentPresetId), "C");
    window->GetList()->SetCurrent(-1, false);
    Library().Clear();
    AddPreset(Library(), "Only");
    window = OpenAnswering();
    window->SelectNextPreset();
    window->SelectPreviousPreset();
    EXPECT_EQ(valued.loaded, "Only");
    RRandom48::SetSeed(3);
    window->PickRandomPreset();
    EXPECT_EQ(window->GetList()->GetCurrent(), 0);
}

// Favourite twice leaves no mark; Rename with an emptied information keeps the old one; Edit
// stores an empty one; Replace keeps place, name, information and mark with the new settings.
TEST_F(PresetOperationsTest, FavouriteRenameEditAndReplace)
{
    AddPreset(Library(), "First", "soft");
    AddPreset(Library(), "Second", "bright");
    auto window = OpenAnswering();
    window->GetList()->SetCurrent(1, false);
    window->ToggleFavourite();
    EXPECT_EQ(Stored(manager), "First|Second*|");
    window->ToggleFavourite();
    EXPECT_EQ(Stored(manager), "First|Second|");

    window->newName = "Renamed";
    window->newInfo = "";
    window->RenamePreset();
    RXmlElement reread;
    reread.LoadFromFile(manager.LibraryPath);
    EXPECT_EQ(Utf8(reread.GetLastChild()->GetAttributeText("name")), "Renamed");
    EXPECT_EQ(Utf8(reread.GetLastChild()->GetAttributeText("info")), "bright");
    window->confirm = false;
    window->newName = "Ignored";
    window->RenamePreset();
    EXPECT_EQ(Stored(manager), "First|Renamed|");
    window->confirm = true;
    window->EditPresetInfo();
    reread.LoadFromFile(manager.LibraryPath);
    EXPECT_TRUE(reread.GetLastChild()->FindAttribute("info"));
    EXPECT_EQ(Utf8(reread.GetLastChild()->GetAttributeText("info")), "");

    // Replace: "no" changes nothing; "yes" stores the owner's settings in place.
    window->GetList()->SetCurrent(0, false);
    window->ToggleFavourite();
    valued.value = 42;
    answer = 0;
    window->ReplacePreset();
    RXmlElement content;
    manager.UpdatePresetList();
    RPresetManager::ReadPresetContent(*manager.GetLibrary().GetFirstChild(), content);
    EXPECT_EQ(content.FindAttribute("value"), nullptr);
    answer = 1;
    window->ReplacePreset();
    EXPECT_EQ(Stored(manager), "First*|Renamed|");
    manager.UpdatePresetList();
    RXmlElement& first = *manager.GetLibrary().GetFirstChild();
    EXPECT_EQ(Utf8(first.GetAttributeText("info")), "soft");
    RPresetManager::ReadPresetContent(first, content);
    EXPECT_EQ(Utf8(content.GetAttributeText("value")), "42");
    EXPECT_EQ(Utf8(manager.CurrentPresetName), "First");
}

// Delete asks first; Add stores the owner's settings under the entered name and a cancelled name
// leaves the library alone; Sort orders the folder for good.
TEST_F(PresetOperationsTest, DeleteAddAndSort)
{
    for (const char* name : {"Gamma", "alpha", "Beta"})
        AddPreset(Library(), name);
    auto window = OpenAnswering();
    window->GetList()->SetCurrent(1, false);
    answer = 0;
    window->DeletePreset();
    EXPECT_EQ(Stored(manager), "Gamma|alpha|Beta|");
    answer = 1;
    window->DeletePreset();
    EXPECT_EQ(Stored(manager), "Gamma|Beta|");
    EXPECT_EQ(Rows(*window), "Gamma|Beta|");

    window->confirm = false;
    window->AddPreset();
    EXPECT_EQ(Stored(manager), "Gamma|Beta|");
    EXPECT_EQ(Library().GetSubItemCount(), 2);
    window->confirm = true;
    window->newName = "Delta";
    valued.value = 9;
    window->AddPreset();
    EXPECT_EQ(Stored(manager), "Gamma|Beta|Delta|");
    EXPECT_EQ(Utf8(manager.CurrentPresetId), "Delta");

    auto sorting = OpenAnswering();
    sorting->SortFolderPresets();
    EXPECT_EQ(Stored(manager), "Beta|Delta|Gamma|");
}

// Dragging the second preset of a folder that also holds three sub-folders to the first row
// moves it from child position 4 to 3.
TEST_F(PresetOperationsTest, MovingARowWithinAFolder)
{
    RXmlElement* folder = AddFolder(Library(), "F");
    AddPreset(*folder, "P1");
    AddFolder(*folder, "S1");
    AddPreset(*folder, "P2");
    AddFolder(*folder, "S2");
    AddFolder(*folder, "S3");
    auto window = OpenAnswering();
    SelectFolder(*window, "F");
    window->MovePresetInFolder(1, 0);
    RXmlElement reread;
    reread.LoadFromFile(manager.LibraryPath);
    RXmlElement* stored = reread.GetFirstChild();
    std::string order;
    for (RXmlElement* child = stored->GetFirstChild(); child; child = child->GetNextSibling())
        order += Utf8(child->GetAttributeText("name")) + " ";
    EXPECT_EQ(order, "S1 S2 S3 P2 P1 ");

    // Submit and Download only rebuild: the root is selected afterwards.
    window->GetList()->SetCurrent(0, false);
    window->SubmitPreset();
    EXPECT_EQ(window->GetTree()->GetCurrentItem(), window->GetRootItem());
}

namespace {

// A window whose one-line dialog answers from the test and counts its questions.
class RFolderWindow : public RAnsweringWindow {
public:
    using RAnsweringWindow::RAnsweringWindow;
    void AskLine(const RString& title, const RString& text, std::function<void(const RString&)> done) override
    {
        asked.push_back(Utf8(title) + " [" + Utf8(text) + "]");
        if (confirm)
            done(keepOffered ? text : RString(newName.c_str()));
    }
    std::vector<std::string> asked;
    bool keepOffered = false;
};

std::vector<std::string> questions, errors;

struct PresetFolderTest : PresetOperationsTest {
    PresetFolderTest()
    {
        questions.clear();
        errors.clear();
        GetDialogHooks().question = [](RControl*, const RString& text) {
            questions.push_back(Utf8(text));
            return answer;
        };
        GetDialogHooks().error = [](RControl*, const RString& text) { errors.push_back(Utf8(text)); };
    }
    std::unique_ptr<RFolderWindow> OpenFolders()
    {
        manager.SaveLibrary();
        return std::make_unique<RFolderWindow>(manager, screen.owner.get());
    }
    // The library file's folders and presets as "Name(...)" and "name" words.
    std::string StoredTree()
    {
        RXmlElement reread;
        reread.LoadFromFile(manager.LibraryPath);
        std::string text;
        std::function<void(RXmlElement&)> walk = [&](RXmlElement& folder) {
            for (RXmlElement* child = folder.GetFirstChild(); child; child = child->GetNextSibling()) {
                if (child->GetName() == RString("Directory")) {
                    text += "[" + Utf8(child->GetAttributeText("Name")) + "](";
                    walk(*child);
                    text += ")";
                } else {
                    text += Utf8(child->GetAttributeText("name")) + " ";
                }
            }
        };
        walk(reread);
        return text;
    }
};

}  // namespace

// Add offers "New folder " with its blank and takes the name as typed, an empty one and a
// sibling's too, appending the folder and selecting it; a cancelled Add changes nothing. Rename
// and Delete do nothing on the top folder; Delete asks once and takes everything below.
TEST_F(PresetFolderTest, AddRenameAndDeleteFolders)
{
    RXmlElement* pads = AddFolder(Library(), "Pads");
    AddPreset(*pads, "Soft");
    RXmlElement* inner = AddFolder(*pads, "Inner");
    AddPreset(*inner, "Deep");
    AddPreset(Library(), "Top");
    auto window = OpenFolders();

    window->keepOffered = true;
    window->AddFolder();
    ASSERT_EQ(window->asked, std::vector<std::string>{"Enter the name of the new folder [New folder ]"});
    EXPECT_EQ(StoredTree(), "[Pads](Soft [Inner](Deep ))Top [New folder ]()");
    auto* added = window->GetTree()->GetCurrentFolder();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Utf8(added->Name), "New folder ");
    EXPECT_EQ(added->Parent, window->GetRootItem());
    EXPECT_EQ(added->Flags, RTreeItem::kNewItemFlags);

    window->keepOffered = false;
    for (const char* name : {"", "Inner"}) {
        SelectFolder(*window, "Pads");
        window->newName = name;
        window->AddFolder();
    }
    window->confirm = false;
    SelectFolder(*window, "Pads");
    window->AddFolder();
    window->RenameFolder();
    EXPECT_EQ(StoredTree(), "[Pads](Soft [Inner](Deep )[]()[Inner]())Top [New folder ]()");

    // The top folder: neither asked nor changed.
    window->confirm = true;
    window->asked.clear();
    SelectFolder(*window, nullptr);
    answer = 1;
    window->RenameFolder();
    window->DeleteFolder();
    EXPECT_TRUE(window->asked.empty());
    EXPECT_TRUE(questions.empty());

    SelectFolder(*window, "Pads");
    window->newName = "Strings";
    window->RenameFolder();
    EXPECT_EQ(window->asked.back(), "Enter the new name of the folder [Pads]");
    EXPECT_EQ(StoredTree(), "[Strings](Soft [Inner](Deep )[]()[Inner]())Top [New folder ]()");

    answer = 0;
    window->DeleteFolder();
    EXPECT_EQ(StoredTree(), "[Strings](Soft [Inner](Deep )[]()[Inner]())Top [New folder ]()");
    answer = 1;
    window->DeleteFolder();
    EXPECT_EQ(questions, (std::vector<std::string>(2, "Are you sure you want to delete the selected folder "
                                                      "<cred>Strings</cred> including all its presets and "
                                                      "sub-folders?")));
    EXPECT_EQ(StoredTree(), "Top [New folder ]()");
    EXPECT_EQ(window->GetTree()->GetCurrentFolder(), window->GetRootItem());
    EXPECT_EQ(Rows(*window), "Top|");
    EXPECT_EQ(window->GetRootItem()->Children.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

// A folder change that cannot be written shows the error, and the window shows the library as
// read back, the change in memory gone.
TEST_F(PresetFolderTest, AFailedFolderChangeIsShownAndTheLibraryRead)
{
    AddFolder(Library(), "Pads");
    auto window = OpenFolders();
    const std::string path = Utf8(manager.LibraryPath);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);  // the write fails
    const int32_t reads = manager.LibraryReads;
    window->newName = "Lost";
    window->AddFolder();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_GT(manager.LibraryReads, reads);
    EXPECT_EQ(window->GetTree()->GetCurrentFolder(), window->GetRootItem());
    EXPECT_EQ(FindFolder(*window->GetRootItem(), "Lost"), nullptr);
    EXPECT_EQ(manager.GetLibrary().CountSubItemsRecursive(RTextRef("Directory")), 0);
}

// "Close all" leaves only the top folder open, whatever deeper folders were; "Open all" opens
// every folder.
TEST_F(PresetFolderTest, OpenAllAndCloseAll)
{
    RXmlElement* a = AddFolder(Library(), "A");
    AddFolder(*AddFolder(*a, "A1"), "A11");
    AddFolder(Library(), "B");
    AddPreset(Library(), "P");
    auto window = OpenFolders();
    RPresetFolderTree& tree = *window->GetTree();
    window->OpenAllFolders();
    EXPECT_EQ(tree.GetRowCount(), 5);
    window->GetRootItem()->SetOpen(false);
    window->CloseAllFolders();
    EXPECT_EQ(tree.GetRowCount(), 3);  // the top folder, A and B
    EXPECT_TRUE(window->GetRootItem()->IsOpen());
    EXPECT_FALSE(FindFolder(*window->GetRootItem(), "A")->IsOpen());
    EXPECT_TRUE(FindFolder(*window->GetRootItem(), "A1")->IsOpen());
    window->OpenAllFolders();
    EXPECT_EQ(tree.GetRowCount(), 5);
}

// The authors report: every preset below the folder counts, the name after "Author: " (any
// case) up to the line feed (a carriage return kept), one author for names that differ in case.
TEST_F(PresetFolderTest, TheAuthorsReport)
{
    RXmlElement empty(RTextRef("Directory"));
    EXPECT_EQ(Utf8(RPresetWindow::AuthorsReport(empty)), "Total: 0\nUndefined: 0\n\n");

    RXmlElement* folder = AddFolder(Library(), "F");
    AddPreset(*folder, "1", "Warm.\nauthor: Ann Lee\nmore");
    AddPreset(*folder, "2", "AUTHOR: ann lee");
    AddPreset(*AddFolder(*folder, "Sub"), "3", "Author: bob\r\n");
    AddPreset(*folder, "4", "no author named");
    AddPreset(*folder, "5");
    AddPreset(*folder, "6", "Author: ");
    AddPreset(Library(), "outside", "Author: Zed");
    EXPECT_EQ(Utf8(RPresetWindow::AuthorsReport(*folder)),
              "Total: 6\nUndefined: 2\n\n: 1\nAnn Lee: 2\nbob\r: 1");
}

// The report goes onto the clipboard (read back by xclip) and into the information dialog.
TEST_F(PresetFolderTest, TheAuthorsReportIsCopiedAndShown)
{
    R_REQUIRE_XVFB();
    R_REQUIRE_TOOL("xclip");
    PresetToolsEnabled = true;
    AddPreset(Library(), "1", "Author: Ann");
    auto window = OpenFolders();
    ASSERT_NE(window->FolderAuthors, nullptr);
    static std::string shown;
    GetDialogHooks().informationMessage = [](RControl*, const RString& text, const RString&) {
        shown = Utf8(text);
    };
    window->FolderAuthors->clickEvent.ExecuteImmediately(RControlPayload{});
    GetDialogHooks().informationMessage = nullptr;
    const std::string expected = "Total: 1\nUndefined: 0\n\nAnn: 1";
    EXPECT_EQ(shown, expected);
    // xclip reads it while this side answers from the pump.
    std::atomic<bool> done{false};
    RTest::RToolResult pasted;
    std::thread reader([&] {
        pasted = RTest::RunTool({"xclip", "-o", "-selection", "clipboard"});
        done = true;
    });
    while (!done)
        if (!RPlatform::PumpNativeOnce())
            RPlatform::SleepMilliseconds(2);
    reader.join();
    EXPECT_EQ(pasted.output, expected);
}

// A row moved in a filtered list moves that row's preset to the target row's preset, however
// many presets the filter hides; the questions show a name's line-break tags as line breaks.
namespace {

// The text a folder's caption shows: the runs of its markup's first paragraph.
std::string ShownCaption(const RPresetFolderItem& item)
{
    RRichTextDocument document;
    document.Parse(item.CaptionMarkup);
    std::string shown;
    if (auto* paragraph = dynamic_cast<RRichTextParagraph*>(document.GetBody().children.at(0).get()))
        for (const RRichTextRun& run : paragraph->runs)
            shown += Utf8(run.text);
    return shown;
}

}  // namespace

// Folder names are the user's text wherever they come from (the library file, Add, Rename): a
// name that looks like markup opens the window and is shown as written, in the tree and in the
// delete question.
TEST_F(PresetFolderTest, FolderNamesThatLookLikeMarkupAreShownAsWritten)
{
    const char* const names[] = {"a<b", "Drums <old>", "<b>x</b>"};
    for (const char* name : names)
        AddPreset(*AddFolder(Library(), name), "Kept");
    std::unique_ptr<RFolderWindow> window;
    ASSERT_NO_THROW(window = OpenFolders());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RPresetFolderItem* item = FindFolder(*window->GetRootItem(), name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ShownCaption(*item), std::string(name) + " (1)");
    }

    window->newName = "Pads & <i>leads";
    SelectFolder(*window, nullptr);
    window->AddFolder();
    RPresetFolderItem* added = FindFolder(*window->GetRootItem(), "Pads & <i>leads");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ShownCaption(*added), "Pads & <i>leads (0)");

    SelectFolder(*window, "a<b");
    window->newName = "</p>c";
    window->RenameFolder();
    RPresetFolderItem* renamed = FindFolder(*window->GetRootItem(), "</p>c");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(ShownCaption(*renamed), "</p>c (1)");
    EXPECT_EQ(StoredTree(), "[</p>c](Kept )[Drums <old>](Kept )[<b>x</b>](Kept )[Pads & <i>leads]()");

    // The question shows the name in red as it is written.
    answer = 0;
    window->DeleteFolder();
    ASSERT_EQ(questions.size(), 1u);
    RRichTextDocument question;
    question.Parse(RString(questions[0].c_str()));
    std::string shown;
    for (const auto& element : question.GetBody().children)
        if (auto* paragraph = dynamic_cast<RRichTextParagraph*>(element.get()))
            for (const RRichTextRun& run : paragraph->runs)
                shown += Utf8(run.text);
    EXPECT_NE(shown.find("folder </p>c including"), std::string::npos) << shown;
    EXPECT_TRUE(errors.empty());
}

TEST_F(PresetFolderTest, RowsMoveByTheirPresetsAndQuestionsShowPlainNames)
{
    RXmlElement* folder = AddFolder(Library(), "F");
    for (const char* name : {"A", "B", "C", "D"}) {
        RXmlElement* preset = AddPreset(*folder, name);
        if (*name == 'B' || *name == 'D')
            preset->SetAttribute("Favourite", RVariant()).SetInt8(1);
    }
    auto window = OpenFolders();
    window->FavouritesOnly = true;
    SelectFolder(*window, "F");
    ASSERT_EQ(Rows(*window), "B|D|");
    window->MovePresetInFolder(1, 0);
    EXPECT_EQ(StoredTree(), "[F](A D B C )");
    window->MovePresetInFolder(0, 1);
    EXPECT_EQ(StoredTree(), "[F](A B D C )");

    window->FavouritesOnly = false;
    AddPreset(*folder, "Two<br>lines");
    manager.SaveLibrary();
    window->Actualise();
    window->GetList()->SetCurrent(4, false);
    answer = 0;
    window->DeletePreset();
    window->ReplacePreset();
    EXPECT_EQ(questions,
              (std::vector<std::string>{
                  "Are you sure you want to delete the selected preset <cred>Two<br>lines</cred> ?",
                  "Are you sure you want to replace the selected preset <cred>Two<br>lines</cred> ?"}));
}
