/*
 * Drives a path selector and its folder chooser without a real screen. A change of the selector is
 * posted to the global event queue, so the tests call ExecutePendingEvents before they compare
 * counts. Choose opens a modal chooser that the fake service hands to its answer callback, where
 * the test acts as the user. The field holds a path relative to the root folder, while GetFolder
 * gives the full one.
 */
#include "gui/controls/RPathSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../window/RModalFakeService.h"
#include "gui/window/REdit.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

struct ChangeCounter : REventReceiver {
    void On(const RControlPayload& payload)
    {
        ++count;
        control = payload.control;
    }
    int32_t count = 0;
    RControl* control = nullptr;
};

TEST(PathSelectorTest, RestoredStateIsAnnouncedOnTheNextTick)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    auto* selector = new RPathSelector(window.get(), RString("Path"));
    ChangeCounter counter;
    selector->ChangeEvent.Connect(&counter, &ChangeCounter::On);

    // The state has no content, so the announcement cannot depend on a stored value.
    RXmlElement state(RString("ControlState"));
    selector->RestoreWindowState(state);
    EXPECT_EQ(counter.count, 0);  // posted, not run
    EXPECT_EQ(selector->ChangeEvent.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.control, selector);
}

}  // namespace

namespace {

class PathSelectorFixture : public ::testing::Test {
protected:
    PathSelectorFixture()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->InitWindow(nullptr, RString("Main"), true, {0, 0}, {300, 200}, false);
        window->Set(RControl::AutoSaveState, false);
        // Writing the file also gives the tests the folders presets and presets/a to choose from.
        sandbox.WriteFile("presets/a/x.txt", "x");
        rootText = RString(sandbox.Root().string().c_str());
        selector = new RPathSelector(window.get(), RString("Folder"), rootText);
        selector->ChangeEvent.Connect(&counter, &ChangeCounter::On);
    }

    // Members are destroyed in reverse order, so the window goes while its root and the service
    // still exist.
    RModalFakeService service;
    RTest::RTestSandbox sandbox;
    RControl root;
    std::unique_ptr<RControl> window;
    RString rootText;
    RPathSelector* selector;
    ChangeCounter counter;
};

}  // namespace

TEST_F(PathSelectorFixture, ChoosingTheRootWritesAnEmptyTextAndCancelChangesNothing)
{
    selector->field->SetText(RString("presets/a"));
    GetGlobalEventSender().ExecutePendingEvents();
    // Taken after the queue has run, so the change from SetText above is not blamed on the
    // cancelled dialog.
    const int32_t before = counter.count;
    std::string startedAt;
    // Captures locals by reference, so it may only be called while this test body runs.
    service.answer = [&](RControl* dialog) {
        auto* chooser = static_cast<RDirectorySelectorWindow*>(dialog);
        startedAt = chooser->tree->GetFolderNode()->GetDisplayPath().ToUTF8String();
        // Result 2 cancels: the field keeps its text and no change is posted. Result 1 below
        // accepts the selection.
        chooser->EndModal(2);
        return 0;
    };
    selector->Choose();
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(startedAt, "presets/a");
    EXPECT_EQ(selector->field->GetText().ToUTF8String(), "presets/a");
    EXPECT_EQ(counter.count, before);

    service.answer = [&](RControl* dialog) {
        auto* chooser = static_cast<RDirectorySelectorWindow*>(dialog);
        // The empty path stands for the root itself, which is why the field ends up empty.
        chooser->SelectPath(RString(""));
        chooser->EndModal(1);
        return 0;
    };
    selector->Choose();
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(selector->field->GetText().ToUTF8String(), "");
    EXPECT_GT(counter.count, before);
}

TEST_F(PathSelectorFixture, ChooserFromTheFieldIgnoresTheRememberedFolder)
{
    RXmlElement remembered(RString("ControlState"));
    {
        // The inner scope ends this dialog before the next one opens, so the folder travels only
        // through the remembered element.
        RDirectorySelectorWindow direct(window.get(), RString("Folder"), RString("Select path"), rootText,
                                        true);
        ASSERT_TRUE(direct.SelectPath(RString("presets/a")));
        direct.SaveWindowState(remembered);
    }
    // Opened directly, the key's memory applies.
    RDirectorySelectorWindow direct(window.get(), RString("Folder"), RString("Select path"), rootText, true);
    direct.RestoreWindowState(remembered);
    EXPECT_EQ(direct.tree->GetFolderNode()->GetDisplayPath().ToUTF8String(), "presets/a");

    // Opened from the field, the field's folder stands.
    selector->field->SetText(RString("presets"));
    std::string shown;
    service.answer = [&](RControl* dialog) {
        auto* chooser = static_cast<RDirectorySelectorWindow*>(dialog);
        // The remembered state says presets/a and the field says presets, so the folder shown
        // tells which of the two won.
        chooser->RestoreWindowState(remembered);
        shown = chooser->tree->GetFolderNode()->GetDisplayPath().ToUTF8String();
        return 0;
    };
    selector->Choose();
    EXPECT_EQ(shown, "presets");
}

TEST_F(PathSelectorFixture, TypedTextStaysUnderTheRoot)
{
    selector->field->SetText(RString("presets/a"));
    EXPECT_EQ(selector->GetFolder().ToUTF8String(), sandbox.Path("presets/a").string());
    // A path that climbs out of the root gives an empty folder, not one cut back to the root; an
    // absolute path does the same.
    selector->field->SetText(RString("../../etc"));
    EXPECT_EQ(selector->GetFolder().ToUTF8String(), "");
    selector->field->SetText(RString("/etc"));
    EXPECT_EQ(selector->GetFolder().ToUTF8String(), "");
}
