// The preset window on a private Xvfb, through the real window service, painted by the built-in
// style: a click sent as an X event on an envelope editor's "Presets" button opens it over the
// kind's library, typing into its search field filters the list, a double click on a row loads
// that preset into the envelope, and asking for the window again closes it. The window's picture is kept
// under test-artefacts/gui/plugin and checked at chosen pixels. Rows dragged by X events move
// within the list and onto a folder of the tree, as the library file shows.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RTimer.h"
#include "dsp/envelope/REnvelope.h"
#include "gui/editors/REnvelopeEditDialog.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetWindow.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RStyleTest;

namespace {

// The steps of a test run from a timer while the test pumps the display, so the real windows
// handle X events between one step and the next. A step that returns false is tried again on the
// next tick, which is how the tests wait for a window, a filtered list or a loaded preset. Input
// goes out through xdotool in screen coordinates, worked out from a control's place in its native
// window. Results are read back from the envelope, the manager, the captured picture or the
// library file rather than from the input calls. The Escape test has no timer steps and pumps
// between its own actions instead.
RPlatform::RNativeWindow NativeOf(RControl* window)
{
    RWin32WindowData* data = window ? RWin32WindowSystemX11::FindData(window) : nullptr;
    return data ? data->window : 0;
}

// Made for polling: a null control, a window not yet created and a window whose origin cannot be
// read all give false, so a caller can ask again on the next tick. The display is synchronised
// before the update area is queried, so that the answer takes in requests already sent.
bool ShownAndPainted(RControl* window)
{
    const RPlatform::RNativeWindow native = NativeOf(window);
    int32_t x = 0, y = 0;
    if (!native || !RPlatform::GetNativeWindowOrigin(native, x, y))
        return false;
    RPlatform::SyncNativeDisplay();
    return !RPlatform::HasNativeUpdateRect(native);
}

// A point of a control (control coordinates) on the screen.
RPoint OnScreen(RControl* control, RPoint at)
{
    // Both stay 0 when the origin cannot be read, so the callers first wait until the window is
    // shown. With the window at (900, 20), a control at (10, 30) in it and the point (5, 5), the
    // result is (915, 55).
    int32_t x = 0, y = 0;
    RPlatform::GetNativeWindowOrigin(NativeOf(control->Window), x, y);
    return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
}

// Runs xdotool as a process of its own and turns its exit code into the result. Returned from a
// step, a failed call is therefore repeated on the next tick. The sync afterwards comes before the
// caller goes on to look at the window.
bool XDo(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bool ran = RTest::RunTool(argv).exitCode == 0;
    RPlatform::SyncNativeDisplay();
    return ran;
}

// The move and the click go out in one xdotool call, so the button is pressed where the pointer
// has just been put. Two clicks with 60 ms between them are what the list takes as a double click.
bool ClickAt(RControl* control, RPoint at, int clicks = 1)
{
    const RPoint p = OnScreen(control, at);
    return XDo({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat",
                std::to_string(clicks), "--delay", "60", "1"});
}

bool ClickOn(RControl* control)
{
    return ClickAt(control, {control->Size.x / 2, control->Size.y / 2});
}

// Runs the steps from the GUI tick while the test pumps with the windows open; past the time
// limit it ends the open windows so that a failing test does not hang.
struct ModalDriver : RTimer {
    // The time limit runs from construction, not from the moment a window appears, so it covers
    // opening the windows too. The steps may refer to the driver being built here, because they
    // are called from later ticks and not from the constructor.
    explicit ModalDriver(std::vector<std::function<bool()>> list) : steps(std::move(list))
    {
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(RTest::kGuiWaitSeconds));
        Start(10);
    }
    void OnTimer() override
    {
        // At most one step runs in a tick, and control then returns to the pump. The events a step
        // has caused can so be handled before the following step looks at their effect.
        if (next < steps.size() && steps[next]())
            ++next;
        // The flag makes this happen once, although the timer keeps running and the current step
        // is still tried afterwards. Ending the windows lets a modal pump return; the test then
        // fails on Finished().
        if (next < steps.size() && std::chrono::steady_clock::now() > deadline && !timedOut) {
            timedOut = true;
            for (RControl* window : ends)
                if (window)
                    window->EndModal(2);
        }
    }
    bool Finished() const { return next == steps.size(); }

    std::vector<std::function<bool()>> steps;
    // Ended from front to back, so a window opened over another has to come before it. The steps
    // insert the preset window at the front for that reason. The pointers are not owned.
    std::vector<RControl*> ends;
    // Index of the step to run next. It equals the number of steps once the last one has returned
    // true, and otherwise names the step that held the test up.
    size_t next = 0;
    bool timedOut = false;
    std::chrono::steady_clock::time_point deadline;
};

// Supplies a styled screen and a shown owner window for the preset windows to open over. The
// drawing settings it changes are global to the process, so they are set before the screen is
// built and written again in TearDown.
class PresetWindowX11 : public testing::Test {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        screen = std::make_unique<StyledScreen>(sandbox.Path("plugin"), BuiltInLibrary(1.0));
        root.Set(RControl::IsRoot, true);
        owner = std::make_unique<RControl>(&root, RString("Editor"));
        owner->ControlType = int32_t(RStyleElementType::Window);
        owner->Context = &screen->module;
        // Both flags are cleared before the window is created, which leaves the position and size
        // given below as the ones in force.
        owner->Set(RControl::MoveToScreenCenter, false);
        owner->Set(RControl::AutoSaveState, false);
        owner->CreateWindowWithOwner(RString("Editor"), true, {900, 20}, {200, 120}, nullptr, false);
        owner->Position = {900, 20};
        owner->Size = {200, 120};
        owner->Set(RControl::Visible, true);
        owner->Set(RControl::LayoutEnabled, true);
        owner->RelayoutWindow();
        screen->attached.service.Show(owner.get());
        // The tests work out screen points from real window origins, so the owner has to be on the
        // display before a test body starts.
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(owner.get())));
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        // The owner goes first because its Context points at the module inside the screen.
        owner.reset();
        screen.reset();
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }

    RTest::RTestSandbox sandbox;
    std::unique_ptr<StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> owner;
    bool ready = false;
    int32_t savedEnable = 0;
};

}  // namespace

// The steps share the locals below by reference, and the checks after the pump judge what they
// recorded. The row wanted is found by its point count, which no other stored preset has.
TEST_F(PresetWindowX11, OpensFromTheEnvelopeEditorFiltersAndLoadsARow)
{
    RTest::RInstalledPresetManager presets;
    REnvelope envelope;
    envelope.MinX = 0.0;
    envelope.MaxX = 1.0;
    envelope.MinY = 0.0;
    envelope.MaxY = 1.0;
    REnvelopeEditDialog dialog(owner.get(), RString("EnvelopeEditor"), RString("Envelope"), &envelope);
    dialog.Set(RControl::AutoSaveState, false);
    auto* manager = dynamic_cast<RPresetManager*>(dialog.PresetManager.get());
    ASSERT_NE(manager, nullptr);

    // The kind's library: presets of one to four points; "Warm pad" has three.
    const struct {
        const char* name;
        int32_t points;
    } stored[] = {{"Cold lead", 1}, {"Warm bass", 2}, {"Warm pad", 3}, {"Dark drone", 4}};
    for (const auto& s : stored) {
        // CreatePreset stores the envelope as it is at that moment, so the points are rebuilt for
        // each preset. For four points x runs 0.125, 0.375, 0.625, 0.875 and y alternates between
        // 0.25 and 0.5, all inside the range set above.
        envelope.DeletePoints();
        for (int32_t i = 0; i < s.points; ++i)
            envelope.AddPoint(new REnvelopePoint((i + 0.5) / 4.0, 0.25 * (i % 2 + 1), 0.0));
        manager->CreatePreset(&dialog, RString(s.name));
    }
    // The loop ends with four points in the envelope. Starting from a single one instead, a count
    // of 3 can come only from loading "Warm pad".
    envelope.DeletePoints();
    envelope.AddPoint(new REnvelopePoint(0.5, 0.5, 0.0));

    RPresetWindow* window = nullptr;
    // None of the checks at the end accepts -1, so a step that was never reached shows up as a
    // failed value too.
    int32_t listedAtOpen = -1, filtered = -1, loadedPoints = -1, firstRowInk = -1, emptyRowInk = -1;
    RTest::RWindowImage image;
    // Sending input and checking its effect are separate steps on purpose. A check that is not yet
    // met is repeated each tick, and a click in the same step would be sent again along with it.
    ModalDriver driver({
        [&] { return ShownAndPainted(&dialog) && manager->PresetsButton && manager->PresetsButton->button; },
        [&] { return ClickOn(manager->PresetsButton->button); },
        [&] {
            // Read from the manager again on each try, since the window exists only after the
            // click of the step before has been handled.
            window = static_cast<RPresetWindow*>(manager->PresetWindow.get());
            if (!window || !ShownAndPainted(window))
                return false;
            driver.ends.insert(driver.ends.begin(), window);
            listedAtOpen = window->GetList()->GetCount();
            return true;
        },
        [&] { return ClickOn(window->SearchField); },
        [&] {
            return XDo({"type", "--delay", "30", "warm"});
        },
        [&] {
            // Both conditions are needed. Of the four names only the two "Warm" ones contain a
            // "w", so the list can be down to two rows after the first key; the text comparison
            // waits until the whole word has arrived.
            GetGlobalEventSender().ExecutePendingEvents();
            if (window->SearchField->GetText() != RString("warm") || window->GetList()->GetCount() != 2)
                return false;
            filtered = window->GetList()->GetCount();
            return true;
        },
        [&] {
            if (!ShownAndPainted(window))
                return false;
            std::string error;
            EXPECT_TRUE(RTest::CaptureWindow(NativeOf(window), image, error)) << error;
            EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/plugin", "presetwindow"));
            RListBox* list = window->GetList();
            // The picture starts at the window's corner while item rectangles start at the list's,
            // so this offset is added to every pixel that is read.
            const RPoint at = list->WindowPosition;
            // Counts the pixels that differ from the one just inside the row's top left corner,
            // which is taken as the row's ground. Right and bottom belong to the rectangle, hence
            // the >= in the bounds test. A rectangle that is empty or reaches outside the picture
            // gives -1, which neither pixel check accepts.
            auto inked = [&](const RRect& rect) {
                if (rect.IsEmpty() || at.x + rect.right >= image.width || at.y + rect.bottom >= image.height)
                    return -1;
                const uint32_t ground = image.At(at.x + rect.left + 1, at.y + rect.top + 1);
                int32_t count = 0;
                for (int32_t y = rect.top; y <= rect.bottom; ++y)
                    for (int32_t x = rect.left; x <= rect.right; ++x)
                        count += image.At(at.x + x, at.y + y) != ground;
                return count;
            };
            const RRect first = list->GetItemRect(0);
            firstRowInk = inked(first);
            RRect below = first;
            // Row edges are inclusive, so a height is bottom - top + 1. A first row from 0 to 19
            // puts this one at 60 to 79, the place of a fourth row, which must be bare when two
            // are listed.
            below.top = first.top + 3 * (first.bottom - first.top + 1);
            below.bottom = below.top + (first.bottom - first.top);
            emptyRowInk = inked(below);
            return true;
        },
        [&] {
            const RRect row = window->GetList()->GetItemRect(1);  // "Warm pad"
            return ClickAt(window->GetList(), {(row.left + row.right) / 2, (row.top + row.bottom) / 2}, 2);
        },
        [&] {
            GetGlobalEventSender().ExecutePendingEvents();
            if (envelope.GetPointCount() != 3)
                return false;
            loadedPoints = envelope.GetPointCount();
            return true;
        },
        [&] {
            // Asking for the window while it is shown closes it. Over a dialog it is modeless,
            // so it is deleted at once.
            EXPECT_EQ(manager->OpenPresetWindow(&dialog, 0), 0);
            // The window this pointed to has been deleted by the call above.
            window = nullptr;
            return manager->PresetWindow == nullptr;
        },
        [&] {
            // Read a second time after the preset window is gone, so the final check also shows
            // that closing it leaves the loaded points in the envelope.
            loadedPoints = envelope.GetPointCount();
            dialog.EndModal(1);
            return true;
        },
    });
    // Added at the back; the step that finds the preset window puts that one in front, so on a
    // timeout it is ended before the dialog under it.
    driver.ends.push_back(&dialog);
    RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { dialog.ShowModal(done); });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_EQ(listedAtOpen, 4);
    EXPECT_EQ(filtered, 2);
    EXPECT_EQ(loadedPoints, 3);
    EXPECT_EQ(manager->CurrentPresetName.ToUTF8String(), "Warm pad");

    // Chosen pixels: the list shows its two rows' captions and nothing below them.
    EXPECT_GT(firstRowInk, 20) << "the first row shows its caption";
    EXPECT_EQ(emptyRowInk, 0) << "nothing is listed past the filtered rows";
}

namespace {

// Accepts any preset without reading it. The dragging and Escape tests need a target for the
// manager, but look at the library and the window and not at loaded values.
class RNamedOwner : public RPresetable {
public:
    bool LoadPreset(RXmlElement&) override { return true; }
};

// The library file's top level and its folder "Target", as "name name [Target](name )".
std::string StoredOrder(const RString& path)
{
    // A fresh element is filled from the file, so the text shows what was written to disk and not
    // what the manager holds in memory.
    RXmlElement stored;
    stored.LoadFromFile(path);
    std::string text;
    for (RXmlElement* child = stored.GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->GetName() == RString("Directory")) {
            // Folders carry their caption in "Name" and presets in "name". A folder without
            // presets still appears, as "[Target]()", and one level of nesting is followed.
            text += "[" + child->GetAttributeText("Name").ToUTF8String() + "](";
            for (RXmlElement* inner = child->GetFirstChild(); inner; inner = inner->GetNextSibling())
                text += inner->GetAttributeText("name").ToUTF8String() + " ";
            text += ")";
        } else {
            text += child->GetAttributeText("name").ToUTF8String() + " ";
        }
    }
    return text;
}

}  // namespace

// Rows dragged by X events: within the list a row goes to the place of the row it is dragged
// onto, and dropped onto a folder of the tree its preset moves into that folder, both written to
// the library file at once.
TEST_F(PresetWindowX11, RowsDraggedWithinTheListAndOntoAFolderMoveTheirPresets)
{
    RTest::RInstalledPresetManager presets;
    RNamedOwner named;
    RPresetManager manager;
    manager.SetTarget(&named, "RTestDrag", nullptr, RString());
    manager.UpdatePresetList();
    RXmlElement& library = manager.GetLibrary();
    // The parent passed to the constructor puts the element into the library, and the order of
    // creation is the order in the file: the folder, then Alpha, Beta and Gamma.
    auto* folder = new RXmlElement(RTextRef("Directory"), &library);
    folder->SetAttribute("Name", RVariant()).SetString(RString("Target"));
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        (new RXmlElement(RTextRef("preset"), &library))->SetAttribute("name", RVariant()).SetString(RString(name));
    manager.SaveLibrary();

    RPresetWindow* window = nullptr;
    std::string afterListDrag, afterDrop;
    auto rowCentre = [](RListBox* list, int32_t row) {
        const RRect r = list->GetItemRect(row);
        return RPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    auto at = [](RControl* control, RPoint p) {
        const RPoint s = OnScreen(control, p);
        return std::vector<std::string>{"mousemove", std::to_string(s.x), std::to_string(s.y)};
    };
    // Lets the events queued by the drop run before the library file is read.
    auto pumped = [] {
        GetGlobalEventSender().ExecutePendingEvents();
        return true;
    };
    ModalDriver driver({
        [&] {
            window = static_cast<RPresetWindow*>(manager.PresetWindow.get());
            if (!window || !ShownAndPainted(window) || window->GetList()->GetCount() != 3)
                return false;
            driver.ends.insert(driver.ends.begin(), window);
            return true;
        },
        // "Gamma" (row 2) dragged onto "Alpha" (row 0).
        [&] { return XDo(at(window->GetList(), rowCentre(window->GetList(), 2))); },
        [&] { return XDo({"mousedown", "1"}); },
        [&] {
            // With the button held, the pointer first moves 4 pixels inside the row and then on
            // over Beta to Alpha, one move a tick. The list so receives motion between press and
            // release, not a single jump.
            RPoint p = rowCentre(window->GetList(), 2);
            p.x += 4;
            return XDo(at(window->GetList(), p));
        },
        [&] { return XDo(at(window->GetList(), rowCentre(window->GetList(), 1))); },
        [&] { return XDo(at(window->GetList(), rowCentre(window->GetList(), 0))); },
        [&] { return XDo({"mouseup", "1"}); },
        [&] {
            pumped();
            afterListDrag = StoredOrder(manager.LibraryPath);
            return true;
        },
        // "Beta" (now row 2) dropped onto the tree's "Target" (row 1, below the root).
        [&] { return XDo(at(window->GetList(), rowCentre(window->GetList(), 2))); },
        [&] { return XDo({"mousedown", "1"}); },
        [&] {
            RPoint p = rowCentre(window->GetList(), 2);
            p.x -= 4;
            return XDo(at(window->GetList(), p));
        },
        [&] {
            RPresetFolderTree* tree = window->GetTree();
            // Half a row below the top of the second row: with a RowHeight of 20 this is 30 below
            // the top of the tree, the middle of "Target".
            const RPoint target{tree->ClientRect.left + 40,
                                tree->ClientRect.top + tree->RowHeight + tree->RowHeight / 2};
            return XDo(at(tree, target));
        },
        [&] { return XDo({"mouseup", "1"}); },
        [&] {
            pumped();
            afterDrop = StoredOrder(manager.LibraryPath);
            window->EndModal(1);
            return true;
        },
    });
    // The call returns with the window open, so the test does the pumping itself. No step has run
    // before this, as the ticks arrive while pumping.
    manager.OpenPresetWindow(owner.get(), 0);
    // Watching timedOut as well lets a stuck step end the wait and be reported by its number.
    RTest::RX11Window::PumpUntil([&] { return driver.Finished() || driver.timedOut; });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    // Gamma takes place 0 and the two rows it passed move down by one, which puts Beta in row 2
    // for the second drag. That drag takes Beta out of the top level and leaves the order of the
    // others alone.
    EXPECT_EQ(afterListDrag, "[Target]()Gamma Alpha Beta ");
    EXPECT_EQ(afterDrop, "[Target](Beta )Gamma Alpha ");
}

// Escape closes the preset window as it closes the other dialogs, with the focus on its list or
// on its search field.
TEST_F(PresetWindowX11, EscapeClosesTheWindow)
{
    RTest::RInstalledPresetManager presets;
    RNamedOwner named;
    RPresetManager manager;
    manager.SetTarget(&named, "RTestEscape", nullptr, RString());
    manager.UpdatePresetList();
    for (const char* name : {"Alpha", "Beta"})
        (new RXmlElement(RTextRef("preset"), &manager.GetLibrary()))
            ->SetAttribute("name", RVariant())
            .SetString(RString(name));
    manager.SaveLibrary();
    // The window is opened afresh for each place of the focus, so the second round also shows that
    // it can be opened again after Escape.
    for (const bool onSearch : {true, false}) {
        SCOPED_TRACE(onSearch ? "search field" : "list");
        ASSERT_EQ(manager.OpenPresetWindow(owner.get(), 1), 0);
        auto* window = static_cast<RPresetWindow*>(manager.PresetWindow.get());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] { return ShownAndPainted(window); }));
        // The cast gives both branches a common type; pointers to two different control classes
        // would not combine in the conditional.
        RControl* focus = onSearch ? static_cast<RControl*>(window->SearchField) : window->GetList();
        ASSERT_TRUE(ClickOn(focus));
        // A key goes to whatever has the focus, so Escape is sent only after the click has moved
        // the focus to the control being tested.
        ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] { return focus->IsFocused(); }));
        ASSERT_TRUE(XDo({"key", "Escape"}));
        // Dropped by the manager, hidden, or without a native window: each counts as closed. The
        // manager's pointer is tested first, so the local one is not used once the manager has let
        // go of the window.
        EXPECT_TRUE(RTest::RX11Window::PumpUntil([&] {
            return !manager.PresetWindow || !manager.PresetWindow->IsVisible() || !NativeOf(window);
        })) << "the window stays open";
        // Escape may leave a hidden window with the manager. This call clears it away before the
        // next round opens one.
        manager.ClosePresetWindow();
    }
}
