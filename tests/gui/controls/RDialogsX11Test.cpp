// The dialogs opened modal on a private Xvfb and pumped as a host pumps the editor, painted by the built-in style at zoom 1
// and 1.5: xdotool types a file name into the file selection window and presses "Ok", answers a
// message box with its second button, and changes the colour of a colour select button live
// before "Cancel" puts it back. The first paint of each window is compared with a kept reference
// (tests/gui/controls/data/<dialog>-zoom<N>.png, CADMIRA_UPDATE_REFERENCES=1 rewrites them) and
// kept under test-artefacts/gui/controls.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/RFile.h"
#include "core/RTimer.h"
#include "gui/controls/RCaptionEnableSwitch.h"
#include "gui/controls/RColorEditor.h"
#include "gui/controls/RColorSelectButton.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/draw/RBitmap.h"
#include "gui/editors/REnvelopeEditDialog.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindows.h"
#include "io/RFileFilter.h"
#include "platform/RPlatformX11.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RStyleTest;

namespace {

RString Text(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

RPlatform::RNativeWindow NativeOf(RControl* window)
{
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    return data ? data->window : 0;
}

// Runs a test's steps from the GUI tick while the test pumps with a dialog open: each tick runs
// the current step until it answers true, then the next one. Past the GUI tests' time limit it ends
// the dialog with "Cancel" so that a failing test does not hang in the loop.
struct ModalDriver : RTimer {
    explicit ModalDriver(std::vector<std::function<bool()>> list) : steps(std::move(list))
    {
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(RTest::kGuiWaitSeconds));
        Start(10);
    }
    void OnTimer() override
    {
        if (next < steps.size()) {
            if (steps[next]())
                ++next;
        }
        if (next < steps.size() && std::chrono::steady_clock::now() > deadline && dialog && !timedOut) {
            // A dialog the steps did not expect (a question over the dialog) ends first.
            RControl* deepest = dialog;
            while (RControl* above = deepest->FindVisibleModalWindow())
                deepest = above;
            if (deepest != dialog) {
                deepest->EndModal(2);
                return;
            }
            timedOut = true;
            dialog->EndModal(2);
        }
    }
    bool Finished() const { return next == steps.size(); }

    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    RControl* dialog = nullptr;
    bool timedOut = false;
    std::chrono::steady_clock::time_point deadline;
};

// The window is mapped and the paint its mapping asked for is done.
// Shown, and painted: nothing waits to be painted, or two frames are on the screen. A focused
// field's caret blinks every 200 ms and a software-drawn window repaints whole; where a whole
// paint takes longer (a large dialog under the thread checker), an update always waits.
bool ShownAndPainted(RControl* window)
{
    const RPlatform::RNativeWindow native = window ? NativeOf(window) : 0;
    int32_t x = 0, y = 0;
    if (!native || !RPlatform::GetNativeWindowOrigin(native, x, y))
        return false;
    RPlatform::SyncNativeDisplay();
    if (!RPlatform::HasNativeUpdateRect(native))
        return true;
    const RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    return data && data->presents >= 2;
}

// A control's centre in screen coordinates.
RPoint Centre(RControl* control)
{
    int32_t x = 0, y = 0;
    RPlatform::GetNativeWindowOrigin(NativeOf(control->Window), x, y);
    return {x + control->WindowPosition.x + control->Size.x / 2,
            y + control->WindowPosition.y + control->Size.y / 2};
}

bool XDo(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bool ran = RTest::RunTool(argv).exitCode == 0;
    RPlatform::SyncNativeDisplay();
    return ran;
}

bool ClickOn(RControl* control)
{
    const RPoint at = Centre(control);
    return XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
}

RButton* FindButton(RControl* parent, const char* caption)
{
    for (RControl* child : parent->Children) {
        if (auto* button = dynamic_cast<RButton*>(child);
            button && button->content && button->content->text == RString(caption))
            return button;
        if (RButton* found = FindButton(child, caption))
            return found;
    }
    return nullptr;
}

// Zoom 1 or 1.5, drawn by the software drawer (0) or OpenGL (1).
class DialogsX11 : public testing::TestWithParam<std::tuple<double, int32_t>> {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = Drawer();
        RGlobalGUISettings::hdpi = false;
        screen = std::make_unique<StyledScreen>(sandbox.Path("plugin"), BuiltInLibrary(Scale()));
        root.Set(RControl::IsRoot, true);
        owner = std::make_unique<RControl>(&root, RString("Editor"));
        owner->ControlType = int32_t(RStyleElementType::Window);
        owner->Context = &screen->module;
        owner->Set(RControl::MoveToScreenCenter, false);
        owner->Set(RControl::NoResizabilityClamp, true);
        owner->Set(RControl::AutoSaveState, false);
        owner->CreateWindowWithOwner(RString("Editor"), true, {900, 20}, {200, 120}, nullptr, false);
        owner->Position = {900, 20};
        owner->Size = {200, 120};
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        owner.reset();
        screen.reset();
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    void ShowOwner()
    {
        owner->Set(RControl::Visible, true);
        owner->Set(RControl::LayoutEnabled, true);
        owner->RelayoutWindow();
        screen->attached.service.Show(owner.get());
        owner->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(owner.get())));
    }
    double Scale() const { return std::get<0>(GetParam()); }
    int32_t Drawer() const { return std::get<1>(GetParam()); }
    std::string Zoom() const { return Scale() == 1.0 ? "1" : "1.5"; }
    // The artefact's name: OpenGL's screenshots are kept beside the software drawer's.
    std::string Artefact(const std::string& name) const { return name + "-zoom" + Zoom() + (Drawer() ? "-gl" : ""); }

    // A step: once the window is mapped and painted, capture it, keep it and compare it with the
    // reference (a few pixels may differ where a caret blinks).
    std::function<bool()> Capture(RControl*& window, const std::string& name)
    {
        return [this, &window, name] {
            if (!ShownAndPainted(window))
                return false;
            RTest::RWindowImage image;
            std::string error;
            EXPECT_TRUE(RTest::CaptureWindow(NativeOf(window), image, error)) << error;
            const std::string file = "tests/gui/controls/data/" + name + "-zoom" + Zoom() + ".png";
            EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact(name)));
            if (Drawer() == 0) {
                EXPECT_LE(RTest::CountOffReference(image, file, 2), 120) << file;
                return true;
            }
            // OpenGL against the software drawer's reference: its text and anti-aliased edges
            // differ a little, so at most 40 pixels more than 48 steps off (caret included). Its
            // first frames may still be black: the step waits for the painted frame.
            if (const char* update = std::getenv("CADMIRA_UPDATE_REFERENCES"); update && *update == '1')
                return true;  // the references are the software drawer's
            return RTest::CountOffReference(image, file, 48) <= 40;
        };
    }

    RTest::RTestSandbox sandbox;
    std::unique_ptr<StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> owner;
    bool ready = false;
    int32_t savedEnable = 0;
};

TEST_P(DialogsX11, TypedFileNameAndOkReturnTheSavePath)
{
    for (const char* file :
         {"files/Presets/Bright.settings", "files/Presets/Warm.settings", "files/Backups/x"})
        sandbox.WriteFile(file, "x");
    ShowOwner();
    RFileFilterList filters;
    filters.Add(RString("Settings"), RString("settings"));
    filters.Add(RString("Tables"), RString("csv;txt"));
    // The root row reads "Root" (no option bit 3), so the image does not hold the sandbox's path.
    RFileSelectorWindow window(owner.get(), RString("Typed"), true, RString("Save settings"), &filters,
                               Text(sandbox.Path("files")), 0x36);
    window.SetFolder(RString("Presets"), true);
    RControl* shown = &window;
    ModalDriver driver({Capture(shown, "filewindow"), [&] { return ClickOn(window.fileNameField); },
                        [&] { return window.fileNameField->IsFocused(); },
                        [&] {
                            return XDo({"type", "--delay", "20", "Typed"});
                        },
                        [&] { return window.fileNameField->GetText() == RString("Typed"); },
                        [&] { return ClickOn(window.okButton); }});
    driver.dialog = &window;
    const int32_t result = RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { window.ShowModal(done); });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(window.GetFullSelectedPath().ToUTF8String(),
              sandbox.Path("files/Presets/Typed.settings").string());
}

// The save dialog over the whole file system, as "Save screenshot" shows it. A bare name typed
// and confirmed with the folder tree on its root, where no folder is shown, would be read against
// the host's working folder: the window asks for a folder and stays open. With a folder typed
// into "Path" the same name saves into that folder.
TEST_P(DialogsX11, ABareNameSavesIntoTheShownFolderAndTheTreesRootAsksForAFolder)
{
    const std::filesystem::path folder = sandbox.Path("shots");
    std::filesystem::create_directories(folder);
    const std::filesystem::path stray = std::filesystem::current_path() / "shot.png";
    ShowOwner();
    auto filters = std::make_unique<RFileFilterList>();
    filters->Add(RString("PNG files"), RString("png"));
    RFileSelectorWindow* window = nullptr;
    RControl* asking = nullptr;  // the information window with its page
    std::string asked;
    auto alive = [&](RControl* control) {
        for (RControl* shown : RWindows::Get().GetWindows())
            if (shown == control)
                return true;
        return false;
    };
    auto rootRow = [&] {
        RTreeControl* tree = window->selector->Tree;
        int32_t x = 0, y = 0;
        RPlatform::GetNativeWindowOrigin(NativeOf(window), x, y);
        x += tree->WindowPosition.x + tree->ClientRect.left + 40;
        y += tree->WindowPosition.y + tree->ClientRect.top + tree->RowHeight / 2 - tree->GetScrollPosition();
        return XDo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    };
    ModalDriver driver(
        {[&] {
             for (RControl* shown : RWindows::Get().GetWindows())
                 if (auto* found = dynamic_cast<RFileSelectorWindow*>(shown))
                     window = found;
             driver.dialog = window;
             return window && ShownAndPainted(window);
         },
         rootRow, [&] { return window->GetCurrentFolderPath().IsEmpty(); },
         [&] { return ClickOn(window->fileNameField); }, [&] { return window->fileNameField->IsFocused(); },
         [&] {
             return XDo({"type", "--delay", "20", "shot"});
         },
         [&] {
             return window->fileNameField->GetText() == RString("shot") && XDo({"key", "Return"});
         },
         [&] {
             for (RControl* shown : RWindows::Get().GetWindows())
                 if (shown != window && shown->Id == RString("help") && NativeOf(shown))
                     asking = shown;
             if (!asking)
                 return false;
             driver.dialog = asking;
             if (auto* page = dynamic_cast<RMarkupText*>(asking->ClientControl))
                 asked = page->Markup.ToUTF8String();
             if (!ShownAndPainted(asking))
                 return false;
             RTest::RWindowImage image;
             std::string error;
             EXPECT_TRUE(RTest::CaptureWindow(NativeOf(asking), image, error)) << error;
             EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("filewindow-asks-folder")));
             return true;
         },
         [&] { return ClickOn(FindButton(asking, "Close")); },
         [&] {
             if (alive(asking))
                 return false;
             driver.dialog = window;
             return true;
         },
         [&] { return ClickOn(window->pathField); }, [&] { return window->pathField->IsFocused(); },
         [&] {
             return XDo({"key", "ctrl+a", "type", "--delay", "10", folder.string()});
         },
         [&] {
             return window->pathField->GetText() == Text(folder) && XDo({"key", "Return"});
         },
         [&] { return window->GetCurrentFolderPath() == Text(folder); },
         [&] { return ClickOn(window->fileNameField); },
         [&] {
             return window->fileNameField->IsFocused() && XDo({"key", "Return"});
         }});
    RString path;
    SystemFileDialog(owner.get(), true, RString("Save screenshot"), std::move(filters),
                     [&](const RString& chosen) { path = chosen; });
    RTest::RX11Window::PumpUntil([&] { return !path.IsEmpty() || driver.timedOut; });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_EQ(asked, "You have to select a folder.");
    EXPECT_EQ(path.ToUTF8String(), (folder / "shot.png").string());
    RBitmap picture;
    picture.Create(4, 4);
    picture.SavePNGFile(path);  // as "Save screenshot" writes the path the dialog gave
    EXPECT_TRUE(std::filesystem::exists(folder / "shot.png"));
    EXPECT_FALSE(std::filesystem::exists(stray)) << "written into the working folder";
}

// A save that fails while the file window is open ("Save screenshot" into a folder that went
// away) shows its error over the window and leaves it open with the name as typed; another folder
// then takes the same name.
TEST_P(DialogsX11, AFailedSaveShowsItsErrorAndKeepsTheFileWindowOpen)
{
    const std::filesystem::path gone = sandbox.Path("gone"), kept = sandbox.Path("kept");
    std::filesystem::create_directories(gone);
    std::filesystem::create_directories(kept);
    ShowOwner();
    auto filters = std::make_unique<RFileFilterList>();
    filters->Add(RString("PNG files"), RString("png"));
    RFileSelectorWindow* window = nullptr;
    RMessageBox* error = nullptr;
    std::string shownError;
    int32_t checks = 0;
    auto alive = [&](RControl* control) {
        for (RControl* shown : RWindows::Get().GetWindows())
            if (shown == control)
                return true;
        return false;
    };
    auto typeFolder = [&](const std::filesystem::path& folder) {
        return std::vector<std::function<bool()>>{
            [&] { return ClickOn(window->pathField); }, [&] { return window->pathField->IsFocused(); },
            [&, folder] { return XDo({"key", "ctrl+a", "type", "--delay", "10", folder.string()}); },
            [&, folder] { return window->pathField->GetText() == Text(folder) && XDo({"key", "Return"}); },
            [&, folder] { return window->GetCurrentFolderPath() == Text(folder); }};
    };
    ModalDriver* driving = nullptr;  // ends the file window if the test stalls
    std::vector<std::function<bool()>> steps{[&] {
        for (RControl* shown : RWindows::Get().GetWindows())
            if (auto* found = dynamic_cast<RFileSelectorWindow*>(shown))
                window = found;
        if (driving)
            driving->dialog = window;
        return window && ShownAndPainted(window);
    }};
    for (auto& step : typeFolder(gone))
        steps.push_back(step);
    steps.push_back([&] { return ClickOn(window->fileNameField); });
    steps.push_back([&] { return window->fileNameField->IsFocused() && XDo({"type", "--delay", "20", "shot"}); });
    steps.push_back([&] {
        if (window->fileNameField->GetText() != RString("shot"))
            return false;
        std::filesystem::remove_all(gone);  // the folder goes while the window shows it
        return ClickOn(window->okButton);
    });
    steps.push_back([&] {
        for (RControl* shown : RWindows::Get().GetWindows())
            if (auto* found = dynamic_cast<RMessageBox*>(shown); found && NativeOf(found))
                error = found;
        if (!error || !ShownAndPainted(error))
            return false;
        if (error->text && error->text->content)
            shownError = error->text->content->text.ToUTF8String();
        return true;
    });
    steps.push_back([&] { return ClickOn(error->buttons[0]); });
    steps.push_back([&] { return !alive(error); });
    steps.push_back([&] {
        // Still open, the name as typed.
        EXPECT_TRUE(alive(window));
        EXPECT_EQ(window->fileNameField->GetText().ToUTF8String(), "shot");
        return true;
    });
    for (auto& step : typeFolder(kept))
        steps.push_back(step);
    steps.push_back([&] { return window->fileNameField->GetText() == RString("shot") && ClickOn(window->okButton); });
    ModalDriver driver(std::move(steps));
    driving = &driver;
    RString path;
    SystemFileDialog(
        owner.get(), true, RString("Save screenshot"), std::move(filters), [&](const RString& chosen) { path = chosen; },
        [&](const RString& chosen) {
            ++checks;
            RBitmap picture;
            picture.Create(4, 4);
            picture.SavePNGFile(chosen);
        });
    RTest::RX11Window::PumpUntil([&] { return !path.IsEmpty() || driver.timedOut; });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_EQ(checks, 2);
    EXPECT_NE(shownError.find("No such file or directory"), std::string::npos) << shownError;
    EXPECT_EQ(path.ToUTF8String(), (kept / "shot.png").string());
    EXPECT_TRUE(std::filesystem::exists(kept / "shot.png"));
}

// The prompts the file window opens ("Enter new directory name" from the folder panel's Create)
// open centred over the file window, not over the button that asked, which they covered.
TEST_P(DialogsX11, TheFileWindowsPromptsOpenCentredOverIt)
{
    sandbox.WriteFile("files/Presets/x", "x");
    ShowOwner();
    RFileFilterList filters;
    filters.Add(RString("Settings"), RString("settings"));
    RFileSelectorWindow window(owner.get(), RString("Prompted"), true, RString("Save settings"), &filters,
                               Text(sandbox.Path("files")), 0x36);
    window.SetFolder(RString("Presets"), true);
    REditDialog* prompt = nullptr;
    int32_t dx = INT32_MAX, dy = INT32_MAX;
    auto centre = [](RControl* shown, int32_t& x, int32_t& y) {
        int32_t left = 0, top = 0, width = 0, height = 0;
        if (!RPlatform::GetNativeWindowGeometry(NativeOf(shown), left, top, width, height))
            return false;
        x = left + width / 2;
        y = top + height / 2;
        return true;
    };
    ModalDriver driver({[&] { return ShownAndPainted(&window); },
                        [&] { return ClickOn(FindButton(&window, "Create")); },
                        [&] {
                            for (RControl* shown : RWindows::Get().GetWindows())
                                if (auto* found = dynamic_cast<REditDialog*>(shown); found && NativeOf(found))
                                    prompt = found;
                            if (!prompt || !ShownAndPainted(prompt))
                                return false;
                            driver.dialog = prompt;
                            int32_t px = 0, py = 0, wx = 0, wy = 0;
                            if (!centre(prompt, px, py) || !centre(&window, wx, wy))
                                return false;
                            dx = px - wx;
                            dy = py - wy;
                            return true;
                        },
                        [&] { return ClickOn(FindButton(prompt, "Cancel")); },
                        [&] {
                            driver.dialog = &window;
                            for (RControl* shown : RWindows::Get().GetWindows())
                                if (shown == prompt)
                                    return false;
                            return true;
                        },
                        [&] { return ClickOn(window.cancelButton); }});
    driver.dialog = &window;
    RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { window.ShowModal(done); });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    // Half a pixel of each size's rounding either way.
    EXPECT_LE(std::abs(dx), 2) << "prompt centre off the file window's by " << dx;
    EXPECT_LE(std::abs(dy), 2) << "prompt centre off the file window's by " << dy;
}

TEST_P(DialogsX11, MessageBoxAnswersWithTheClickedButton)
{
    ShowOwner();
    RMessageBox box(owner.get(), RString("Question"),
                    RContentRef::MakeText(RString("Do you want to replace the file?"),
                                          RControlContent::kValueTextOptions),
                    RContentRef::OfStyleImage(3, 0), 2, 0);
    box.SetButton(0, RString("Yes"), 3);
    box.SetButton(1, RString("No"), 4);
    RControl* shown = &box;
    ModalDriver driver({Capture(shown, "messagebox"), [&] { return ClickOn(box.buttons[1]); }});
    driver.dialog = &box;
    EXPECT_EQ(RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { box.ShowModal(done); }), 4);
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
}

// The question of QuestionDialog: its default "No" focused, and Escape does not end it: a click on
// "Yes" after the key still answers true. Its first paint is compared with the reference.
TEST_P(DialogsX11, QuestionDialogIgnoresEscape)
{
    ShowOwner();
    RMessageBox* box = nullptr;
    auto alive = [&] {
        for (RControl* window : RWindows::Get().GetWindows())
            if (window == box)
                return true;
        return false;
    };
    ModalDriver driver({[&] {
                            for (RControl* window : RWindows::Get().GetWindows())
                                if (auto* found = dynamic_cast<RMessageBox*>(window); found && NativeOf(found))
                                    box = found;
                            driver.dialog = box;
                            return box != nullptr;
                        },
                        [&] {
                            RControl* shown = box;
                            return Capture(shown, "questiondialog")();
                        },
                        [&] { return box->buttons[1]->IsFocused() && XDo({"key", "Escape"}); },
                        // Had Escape ended the loop, the box would be gone (or the click after
                        // the key would find no window).
                        [&] { return !alive() || ClickOn(box->buttons[0]); }});
    bool answer = false;
    RTest::RX11Window::ShowModalAndPump([&](RModalDone done) {
        QuestionDialog(owner.get(),
                       RContentRef::MakeText(RString("Delete the preset folder?"), RControlContent::kValueTextOptions),
                       false, RString(), [&answer, done](bool yes) {
                           answer = yes;
                           done(yes);
                       });
    });
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_TRUE(answer);
}

TEST_P(DialogsX11, ColourWindowShowsChangesLiveAndCancelRestores)
{
    // The editor's preset bar comes from the installed preset manager.
    RTest::RInstalledPresetManager presets;
    auto* button = new RLayoutColorSelectButton(owner.get(), RString("Colour"));
    button->Position = {10, 10};
    button->Size = {64, 32};
    const RColor start = RColor::FromRGB(200, 40, 40, 255);
    button->SetColor(start);
    int32_t changes = 0;
    struct Counter : REventReceiver {
        int32_t* count;
        void On(const RControlPayload&) { ++*count; }
    } counter;
    counter.count = &changes;
    button->ChangeEvent.Connect(&counter, &Counter::On);
    ShowOwner();

    RControl* editor = nullptr;
    RControl* swatch = nullptr;
    ModalDriver driver({[&] {
                            for (RControl* window : RWindows::Get().GetWindows())
                                if (window->Id == RString("ColorEditor") && NativeOf(window))
                                    editor = window;
                            driver.dialog = editor;
                            return editor != nullptr;
                        },
                        Capture(editor, "coloreditor"),
                        [&] {
                            // The first grey swatch is black.
                            swatch = static_cast<RColorEditor*>(editor)->swatches.front();
                            return ClickOn(swatch);
                        },
                        [&] { return button->Color == RColor::FromRGB(0, 0, 0, 255); },
                        [&] { return ClickOn(FindButton(editor, "Cancel")); }});
    // The click opens the window, which this pump then serves.
    const RPoint at = Centre(button);
    ASSERT_TRUE(XDo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}));
    // Done when the steps are and the window has gone (it is deleted at the tick after its end).
    auto editorOpen = [&] {
        for (RControl* window : RWindows::Get().GetWindows())
            if (window == editor)
                return true;
        return false;
    };
    ASSERT_TRUE(
        RTest::RX11Window::PumpUntil([&] { return (driver.Finished() && !editorOpen()) || driver.timedOut; }));
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    EXPECT_TRUE(button->Color == start);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_GE(changes, 2);  // the live change and the closing
}

TEST_P(DialogsX11, LongMessageWrapsInAWindowOfEightHundredUnits)
{
    ShowOwner();
    std::string words;
    for (int32_t i = 0; i < 40; ++i)
        words += "The preset folder could not be read. ";
    struct Case {
        std::string message;
        bool wraps;
    };
    for (const Case& c : {Case{"Saved.", false}, Case{words, true}}) {
        SCOPED_TRACE(c.wraps);
        RMessageBox box(owner.get(), RString("Error"),
                        RContentRef::MakeText(RString(c.message.c_str()), RControlContent::kValueTextOptions),
                        RContentRef::OfStyleImage(4, 0), 1, 0);
        box.SetButton(0, RString("Close"), 1);
        int32_t textWidth = 0, textHeight = 0;
        ModalDriver driver({[&] {
                                if (!ShownAndPainted(&box))
                                    return false;
                                textWidth = box.text->Size.x;
                                textHeight = box.text->Size.y;
                                return true;
                            },
                            [&] { return ClickOn(box.buttons[0]); }});
        driver.dialog = &box;
        EXPECT_EQ(RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { box.ShowModal(done); }), 1);
        EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
        const int32_t limit = box.GetStyles().ScaleX(800);
        const int32_t lineHeight = box.GetStyles().GetFont(0, box.text).GetFace()->GetLineHeight();
        if (c.wraps) {
            // The text fills the client: 800 units, give or take the window's own rounding.
            EXPECT_GE(textWidth, limit);
            EXPECT_LE(textWidth, limit + limit / 32);
            EXPECT_GT(textHeight, 3 * lineHeight);
        } else {
            EXPECT_GE(textWidth, 150);
            EXPECT_LT(textWidth, limit);
            EXPECT_LT(textHeight, 2 * lineHeight);
        }
    }
}

// A message box is as large as its text needs: the text wraps at the width limit, and the box's
// height is that of the wrapped lines, the caption, the buttons and the margins. One, two and ten
// lines (a two-line error as a failed save gives it) grow in height line by line, and the
// two-line box stays smaller than an editor.
TEST_P(DialogsX11, MessageBoxesAreAsLargeAsTheirLines)
{
    ShowOwner();
    const std::string path = "The file \"/home/user/Desktop/x.png\" could not be created. Make sure there is no "
                             "write-protected file already existing.";
    std::string ten;
    for (int32_t i = 0; i < 10; ++i)
        ten += (i ? "\n" : "") + std::string("Line ") + std::to_string(i + 1);
    const std::string messages[] = {"Saved.", path + "\nNo such file or directory", ten};
    int32_t lineHeight = 0;
    std::vector<RPoint> sizes;
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        RMessageBox box(owner.get(), RString("Error"),
                        RContentRef::MakeText(RString(message.c_str()), RControlContent::kValueTextOptions),
                        RContentRef::OfStyleImage(4, 0), 1, 0);
        box.SetButton(0, RString("Close"), 1);
        RPoint size, text;
        ModalDriver driver({[&] {
                                if (!ShownAndPainted(&box))
                                    return false;
                                int32_t x = 0, y = 0;
                                RPlatform::GetNativeWindowGeometry(NativeOf(&box), x, y, size.x, size.y);
                                text = box.text->Size;
                                return true;
                            },
                            [&] { return ClickOn(box.buttons[0]); }});
        driver.dialog = &box;
        EXPECT_EQ(RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { box.ShowModal(done); }), 1);
        EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
        lineHeight = box.GetStyles().GetFont(0, box.text).GetFace()->GetLineHeight();
        // The text control holds no more than its wrapped lines (and its borders).
        EXPECT_LE(text.y, 12 * lineHeight) << "text " << text.x << " x " << text.y;
        EXPECT_LE(size.x, box.GetStyles().ScaleX(800) + box.GetStyles().ScaleX(200)) << size.x;
        sizes.push_back(size);
    }
    ASSERT_EQ(sizes.size(), 3u);
    // One line to two (the path wraps once or twice more) to ten: each taller, by its lines only.
    EXPECT_LT(sizes[0].y, sizes[1].y);
    EXPECT_LT(sizes[1].y, sizes[2].y);
    EXPECT_LE(sizes[1].y - sizes[0].y, 4 * lineHeight);
    EXPECT_LE(sizes[2].y - sizes[0].y, 10 * lineHeight);
    // An editor at this zoom is 600 x 624.
    EXPECT_LT(double(sizes[1].x) * sizes[1].y, 600 * 624 * Scale() * Scale() / 4);
    EXPECT_LT(sizes[1].y, 624 * Scale() / 4);
}

// The envelope window in its loop: the graph editor paints its frame and percent axes over the
// envelope layer (whose own drawing is the layer's, so the image is kept, not compared), and
// "Cancel" ends it with 2, the envelope intact.
TEST_P(DialogsX11, EnvelopeWindowShowsItsGraphAndCancelEndsIt)
{
    ShowOwner();
    REnvelope envelope;
    envelope.MinX = 0.0;
    envelope.MaxX = 1.0;
    envelope.MinY = -1.0;
    envelope.MaxY = 1.0;
    REnvelopeEditDialog window(owner.get(), RString("EnvelopeEditor"), RString("Edit the signal shape"),
                               &envelope);
    window.Set(RControl::AutoSaveState, false);
    int64_t painted = 0, all = 0;
    ModalDriver driver(
        {[&] {
             if (!ShownAndPainted(&window))
                 return false;
             RTest::RWindowImage image;
             std::string error;
             EXPECT_TRUE(RTest::CaptureWindow(NativeOf(&window), image, error)) << error;
             EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("envelopewindow")));
             // Inside the graph, pixels that differ from its top-left corner: grid,
             // frame and axis captions.
             const RControl* graph = window.GraphEditor;
             const RPoint at = graph->WindowPosition;
             const uint32_t ground = image.At(at.x + 2, at.y + 2);
             int64_t shown = 0, pixels = 0;
             for (int32_t gy = 0; gy < graph->Size.y; ++gy)
                 for (int32_t gx = 0; gx < graph->Size.x; ++gx) {
                     ++pixels;
                     shown += image.At(at.x + gx, at.y + gy) != ground;
                 }
             // OpenGL's first frames may still be black: wait for the painted one.
             if (Drawer() == 1 && shown * 100 <= pixels)
                 return false;
             painted = shown;
             all = pixels;
             return true;
         },
         [&] { return ClickOn(FindButton(&window, "Cancel")); }});
    driver.dialog = &window;
    EXPECT_EQ(RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { window.ShowModal(done); }), 2);
    EXPECT_TRUE(driver.Finished()) << "stopped at step " << driver.next;
    ASSERT_GT(all, 0);
    EXPECT_GT(painted * 100, all) << painted << " of " << all;
    EXPECT_EQ(envelope.MinY, -1.0);
}

// The caption enable switch in a real panel's caption bar: a click on its button disables the
// panel's contents and a second one enables them again; the caption stays usable.
TEST_P(DialogsX11, CaptionSwitchClickTogglesThePanelsContents)
{
    auto* panel = new RPanel(owner.get(), RString("Panel"), true);
    panel->SetCaption(RString("Shape"), 1);
    auto* inner = new RControl(panel, RString("Inner"));
    inner->MinimalClientSize = {40, 20};
    panel->SetClientControl(inner);
    owner->SetClientControl(panel);
    bool setting = true;
    auto* enable =
        new RCaptionEnableSwitch(*panel, &setting, true, panel, true,
                                 RContentRef::MakeText(RString("On"), RControlContent::kValueTextOptions));
    ShowOwner();
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] { return enable->Item->button != nullptr; }));
    RControl* button = enable->Item->button;
    for (const bool expected : {false, true}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(ClickOn(button));
        EXPECT_TRUE(RTest::RX11Window::PumpUntil([&] { return setting == expected; }));
        EXPECT_EQ(inner->IsEnabled(), expected);
        EXPECT_TRUE(button->IsEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, DialogsX11, testing::Combine(testing::Values(1.0, 1.5), testing::Values(0, 1)),
                         [](const testing::TestParamInfo<std::tuple<double, int32_t>>& info) {
                             return std::string(std::get<0>(info.param) == 1.0 ? "Zoom1" : "Zoom15") +
                                    (std::get<1>(info.param) ? "OpenGL" : "Software");
                         });

}  // namespace
