// The preset window's teardown, alone and with the manager that owns it: the folder tree's items
// and the list's rows go with the window (the address and leak sanitizers check it), while the
// library's folders and presets they borrowed stay, and the owner's window forgets the window.

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/controls/RListTestSupport.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetWindow.h"
#include "io/RPresetable.h"
#include "support/RTestSandbox.h"

namespace {

struct RNoOwner : RPresetable {
    bool LoadPreset(RXmlElement&) override { return true; }
};

// A library of two folders with three presets each (the last folder nested in the first).
void FillLibrary(RXmlElement& library)
{
    RXmlElement* parent = &library;
    for (const char* folderName : {"Pads", "Soft"}) {
        auto* folder = new RXmlElement(RTextRef("Directory"), parent);
        folder->SetAttribute("Name", RVariant()).SetString(RString(folderName));
        for (const char* name : {"a", "b", "c"})
            (new RXmlElement(RTextRef("preset"), folder))
                ->SetAttribute("name", RVariant())
                .SetString(RString(name));
        parent = folder;
    }
}

int32_t CountPresets(const RXmlElement& library)
{
    return library.CountSubItemsRecursive(RTextRef("preset"));
}

bool Lists(const std::vector<RControl*>& windows, const RControl* window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

TEST(PresetWindowTeardownTest, TheWindowGoesAloneOrWithItsManagerAndTheLibraryStays)
{
    RTest::RTestSandbox sandbox;
    RTest::RMenuScreen screen;
    RNoOwner owner;
    for (bool managerFirst : {false, true}) {
        SCOPED_TRACE(managerFirst);
        auto manager = std::make_unique<RPresetManager>();
        manager->SetTarget(&owner, "RTeardown", nullptr, RString());
        manager->UpdatePresetList();
        FillLibrary(manager->GetLibrary());
        manager->SaveLibrary();
        manager->OpenPresetWindow(screen.owner.get(), 1);
        auto* window = dynamic_cast<RPresetWindow*>(manager->PresetWindow.get());
        ASSERT_NE(window, nullptr);
        // Every folder shown and the nested one's presets listed.
        window->GetTree()->SetExpanded(nullptr, true, true);
        RXmlElement* pads = manager->GetLibrary().FindSubItem(RTextRef("Directory"));
        ASSERT_NE(pads, nullptr);
        RPresetFolderItem* soft = window->GetRootItem()->FindByData(pads->FindSubItem(RTextRef("Directory")));
        ASSERT_NE(soft, nullptr);
        window->GetTree()->SetCurrentItem(soft);
        window->Actualise();
        ASSERT_EQ(window->GetList()->GetCount(), 3);
        window->GetList()->SetCurrent(1, true);

        if (managerFirst) {
            manager.reset();
        } else {
            manager->ClosePresetWindow();
            EXPECT_EQ(manager->PresetWindow, nullptr);
            EXPECT_EQ(CountPresets(manager->GetLibrary()), 6);
            // The manager opens a fresh window over the same library.
            manager->OpenPresetWindow(screen.owner.get(), 1);
            ASSERT_NE(manager->PresetWindow, nullptr);
            EXPECT_EQ(CountPresets(manager->GetLibrary()), 6);
            window = static_cast<RPresetWindow*>(manager->PresetWindow.get());
            manager.reset();
        }
        EXPECT_FALSE(Lists(screen.owner->SubWindows, window));
        EXPECT_FALSE(Lists(screen.owner->Children, window));
    }
}

}  // namespace
