// The preset window's backup, restore, export and import buttons, their dialogs answered by a
// script: what each asks, what it reports, and that the library is saved and the tree rebuilt.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RVariant.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetTransfer.h"
#include "gui/plugin/RPresetWindow.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

class RNamedOwner : public RPresetable {
public:
    bool LoadPreset(RXmlElement&) override { return true; }
};

// Answers every dialog from its fields and records what was shown.
class RScriptedDialogs : public RPresetTransferDialogs {
public:
    void ChooseFile(RPresetWindow&, const RString& key, bool save, const RString& title, const RString&,
                    const RString& extension, bool withInfo, RFileChosen chosen) override
    {
        log.push_back("file " + Utf8(key) + (save ? " save " : " open ") + Utf8(title) + " ." +
                      Utf8(extension));
        chosen(RString(file.c_str()), withInfo && !file.empty() ? RString(infoText.c_str()) : RString());
    }
    void ChooseFolder(RPresetWindow&, const RString& key, const RString& title,
                      std::function<void(const RString&)> chosen) override
    {
        log.push_back("folder " + Utf8(key) + " " + Utf8(title));
        chosen(RString(folder.c_str()));
    }
    void Ask(RPresetWindow&, const RString& text, std::function<void(bool)> answered) override
    {
        log.push_back("ask " + Utf8(text));
        answered(yes);
    }
    void AskImportChoice(RPresetWindow&, std::function<void(int32_t)> answered) override
    {
        log.push_back("choice");
        answered(choice);
    }
    void Report(RPresetWindow&, const RString& title, const RString& text) override
    {
        log.push_back("report " + Utf8(title) + ": " + Utf8(text));
    }
    void Inform(RPresetWindow&, const RString& text) override { log.push_back("inform " + Utf8(text)); }
    void Error(RPresetWindow&, const RString& text) override { log.push_back("error " + Utf8(text)); }

    std::string file, folder, infoText;
    bool yes = true;
    int32_t choice = 2;
    std::vector<std::string> log;
};

RXmlElement* AddFolder(RXmlElement& parent, const char* name)
{
    auto* folder = new RXmlElement(RTextRef("Directory"), &parent);
    folder->SetAttribute("Name", RVariant()).SetString(RString(name));
    return folder;
}

RXmlElement* AddPreset(RXmlElement& parent, const char* name)
{
    auto* preset = new RXmlElement(RTextRef("preset"), &parent);
    preset->SetAttribute("name", RVariant()).SetString(RString(name));
    return preset;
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

struct PresetTransferWindowTest : testing::Test {
    PresetTransferWindowTest()
    {
        SetPresetTransferDialogs(&dialogs);
        manager.SetTarget(&owner, "RTest", nullptr, RString());
        manager.UpdatePresetList();
    }
    ~PresetTransferWindowTest() override
    {
        SetPresetTransferDialogs(nullptr);
        PresetToolsEnabled = false;
    }
    std::unique_ptr<RPresetWindow> Open()
    {
        manager.SaveLibrary();
        return std::make_unique<RPresetWindow>(manager, screen.owner.get());
    }
    void Select(RPresetWindow& window, const char* name)
    {
        window.GetTree()->SetCurrentItem(FindFolder(*window.GetRootItem(), name));
        window.Actualise();
    }
    static void Press(RButton* button)
    {
        ASSERT_NE(button, nullptr);
        RControlPayload payload;
        payload.control = button;
        button->clickEvent.ExecuteImmediately(payload);
    }
    static void PressCaption(RPresetWindow& window, const char* name)
    {
        for (const auto& item : window.CaptionItems)
            if (item->name == RString(name)) {
                RControlPayload payload;
                payload.control = &window;
                item->action.ExecuteImmediately(payload);
                return;
            }
        ADD_FAILURE() << "no caption button " << name;
    }
    std::string Path(const char* relative) const { return sandbox.Path(relative).string(); }
    std::string StoredLibrary()
    {
        RXmlElement stored;
        stored.LoadFromFile(manager.GetLibraryPath(false));
        std::string names;
        RXmlTreeIterator it;
        it.Start(&stored);
        while (it.Next())
            if (it.GetCurrent()->FindAttribute("name") || it.GetCurrent()->FindAttribute("Name"))
                names += Utf8(it.GetCurrent()->GetAttributeText(
                             it.GetCurrent()->FindAttribute("name") ? "name" : "Name")) +
                         " ";
        return names;
    }

    RTest::RTestSandbox sandbox;
    RTest::RMenuScreen screen;
    RNamedOwner owner;
    RPresetManager manager;
    RScriptedDialogs dialogs;
};

}  // namespace

// Export writes the selected folder; Import with Replace puts it into another folder, reports,
// saves and rebuilds the tree (the top folder selected again).
TEST_F(PresetTransferWindowTest, ExportThenImportWithReplace)
{
    RXmlElement* mine = AddFolder(manager.GetLibrary(), "Mine");
    AddPreset(*mine, "a");
    AddPreset(*AddFolder(*mine, "Sub"), "b");
    AddPreset(*AddFolder(manager.GetLibrary(), "Target"), "old");
    auto window = Open();
    Select(*window, "Mine");
    dialogs.file = Path("mine.rpresets");
    Press(window->FolderExport);
    ASSERT_EQ(dialogs.log,
              std::vector<std::string>{"file ExportPresets save Export a preset directory .rpresets"});

    Select(*window, "Target");
    dialogs.log.clear();
    dialogs.infoText = "By Ann ";
    Press(window->FolderImport);
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{
                               "file ExportPresets open Import a preset directory .rpresets", "choice",
                               "inform The contents have been replaced with 2 new presets."}));
    EXPECT_EQ(StoredLibrary(), "Mine a Sub b Target a Sub b ");
    EXPECT_EQ(window->GetTree()->GetCurrentFolder(), window->GetRootItem());
    RXmlElement* target = manager.GetLibrary().GetFirstChild()->GetNextSibling();
    EXPECT_EQ(Utf8(target->GetFirstChild()->GetAttributeText("info")), "By Ann");

    // Cancelling the question changes nothing.
    Select(*window, "Target");
    dialogs.log.clear();
    dialogs.choice = 3;
    Press(window->FolderImport);
    EXPECT_EQ(dialogs.log.back(), "choice");
    EXPECT_EQ(StoredLibrary(), "Mine a Sub b Target a Sub b ");
}

// A file that does not load shows its error and the library as stored.
TEST_F(PresetTransferWindowTest, ImportOfABrokenFileShowsTheErrorAndReloads)
{
    AddFolder(manager.GetLibrary(), "Target");
    auto window = Open();
    sandbox.WriteFile("broken.rpresets", "neither binary nor XML");
    dialogs.file = Path("broken.rpresets");
    Select(*window, "Target");
    AddPreset(manager.GetLibrary(), "unsaved");
    Press(window->FolderImport);
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[1].rfind("error ", 0), 0u);
    EXPECT_EQ(StoredLibrary(), "Target ");
    EXPECT_EQ(manager.GetLibrary().CountSubItemsRecursive(RTextRef("preset")), 0);
}

// "Import all" after a cancelled folder dialog imports nothing, shows no report, and still saves
// the library and rebuilds the tree.
TEST_F(PresetTransferWindowTest, ImportAllStillSavesAfterACancelledFolderDialog)
{
    PresetToolsEnabled = true;
    AddFolder(manager.GetLibrary(), "Target");
    auto window = Open();
    Select(*window, "Target");
    AddPreset(manager.GetLibrary(), "kept");
    Press(window->FolderImportAll);
    EXPECT_EQ(dialogs.log,
              std::vector<std::string>{"folder ImportAllFiles Import all files from a directory"});
    EXPECT_EQ(StoredLibrary(), "Target kept ");
    EXPECT_EQ(window->GetTree()->GetCurrentFolder(), window->GetRootItem());
}

// Backup and restore through the caption buttons over the sandbox's data folder, where the
// manager keeps its library: the restored preset is back in the window's library.
TEST_F(PresetTransferWindowTest, BackupAndRestoreThroughTheCaptionButtons)
{
    AddPreset(manager.GetLibrary(), "Saved");
    auto window = Open();
    dialogs.file = Path("all.presetbackup");
    PressCaption(*window, "Backup");
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[0],
              "file BackupPresets save Backup presets for all Tessaro software .presetbackup");
    EXPECT_EQ(dialogs.log[1],
              "report Backup: Backup has been successful, processed 1 preset files:\n\nRTest.presets");

    // "No" ends the restore without reloading.
    manager.GetLibrary().RemoveAllSubItems();
    manager.SaveLibrary();
    dialogs.log.clear();
    dialogs.yes = false;
    PressCaption(*window, "Restore");
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[1],
              "ask Are you sure you want to replace all preset files for every Tessaro software "
              "with the contents of the backup?");
    EXPECT_EQ(StoredLibrary(), "");

    dialogs.log.clear();
    dialogs.yes = true;
    PressCaption(*window, "Restore");
    ASSERT_EQ(dialogs.log.size(), 3u);
    EXPECT_EQ(dialogs.log[2],
              "report Restore from backup: Restore has been successful, processed 1 preset "
              "files:\n\nRTest.presets");
    EXPECT_EQ(StoredLibrary(), "Saved ");
    EXPECT_EQ(manager.GetLibrary().CountSubItemsRecursive(RTextRef("preset")), 1);

    // A cancelled file dialog only reloads the library.
    dialogs.log.clear();
    dialogs.file.clear();
    manager.GetLibrary().RemoveAllSubItems();
    PressCaption(*window, "Restore");
    EXPECT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(manager.GetLibrary().CountSubItemsRecursive(RTextRef("preset")), 1);
}

// A library damaged on disk is reported once and kept aside; the preset window then opens on an
// empty library, and restoring the backup through it mends the library.
TEST_F(PresetTransferWindowTest, OverADamagedLibraryTheWindowOpensAndRestoreMendsIt)
{
    AddPreset(manager.GetLibrary(), "Saved");
    {
        auto window = Open();
        dialogs.file = Path("all.presetbackup");
        PressCaption(*window, "Backup");
    }
    const std::string path = Utf8(manager.GetLibraryPath(false));
    const std::string cut = RTest::ReadWholeFile(path).substr(0, 9);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cut;

    RPresetManager damaged;
    damaged.SetTarget(&owner, "RTest", nullptr, RString());
    EXPECT_THROW(damaged.UpdatePresetList(), RException);
    EXPECT_EQ(RTest::ReadWholeFile(path + ".unreadable"), cut);
    std::unique_ptr<RPresetWindow> window;
    ASSERT_NO_THROW(window = std::make_unique<RPresetWindow>(damaged, screen.owner.get()));
    dialogs.log.clear();
    PressCaption(*window, "Restore");
    ASSERT_FALSE(dialogs.log.empty());
    EXPECT_EQ(dialogs.log.back(),
              "report Restore from backup: Restore has been successful, processed 1 preset "
              "files:\n\nRTest.presets");
    EXPECT_EQ(damaged.GetLibrary().CountSubItemsRecursive(RTextRef("preset")), 1);
    EXPECT_EQ(StoredLibrary(), "Saved ");
}
