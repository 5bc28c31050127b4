// The edit in a real window on a private Xvfb: xdotool types into it and presses Ctrl+A, Ctrl+C
// and Ctrl+V; xclip reads what the edit copied and offers what it pastes; an empty clipboard shows
// the clipboard's message in the error dialog.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/window/RCharacterFilter.h"
#include "gui/window/RClipboard.h"
#include "gui/window/REdit.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RXvfb.h"

using namespace RPlatform;

namespace {

// Gives the window fixed colours so that it can be drawn without a style being loaded. Index 0
// yields the light grey 230 and any other index the dark grey 90; the control and the last
// argument have no influence.
class RZoomStyle : public RStyle {
public:
    void SetZoom(double value) { zoom = value; }
    void GetColor(RColor& out, int32_t n, const RControl*, uint8_t) const override
    {
        out = n == 0 ? RColor::FromRGB(230, 230, 230) : RColor::FromRGB(90, 90, 90);
    }
};

// The dialog hook is a plain function pointer, so its lambda cannot capture the fixture. This
// function-local static is how the lambda and the tests reach the same list.
std::vector<std::string>& Errors()
{
    static std::vector<std::string> list;
    return list;
}

// Each test first builds its edit, then calls Open, and only after that sends input, because
// clicks and keys need a native window that the server already knows. Xdotool and xclip run as
// separate processes, so their effects become visible only while the test pumps events.
struct EditX11 : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xclip");
        ASSERT_NE(GetX11Display(), nullptr);
        ReleaseClipboard();
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        // Kept so that TearDown can put the hook back; the hook is shared by the whole program and
        // outlives this fixture.
        savedError = GetDialogHooks().error;
        GetDialogHooks().error = [](RControl*, const RString& text) {
            Errors().push_back(text.ToUTF8String());
        };
        // The list is static and would otherwise still hold the messages of the test before.
        Errors().clear();
        window = std::make_unique<RControl>(&root, RString("Editor"));
        window->Context = &module;
        window->Style = &style;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        // Set last. SetUp can return early from its checks, and gtest calls TearDown even then.
        ready = true;
    }
    void TearDown() override
    {
        // After an early return savedError is still null, and writing it back would wipe the real
        // hook.
        if (!ready)
            return;
        // The window goes first, while the service that holds its native window is still
        // registered.
        window.reset();
        GetDialogHooks().error = savedError;
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::hdpi = true;
    }
    // The control's own Position and Size are set to the same values that the native window was
    // created with, then it is laid out and shown. A failed ASSERT in here ends only this
    // function, not the test that called it.
    void Open(RPoint size)
    {
        window->CreateWindowWithOwner(RString("Edit"), true, {40, 40}, size, nullptr, false);
        window->Position = {40, 40};
        window->Size = size;
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        service.Show(window.get());
        window->Set(RControl::Active, true);
        // ClickOn computes screen coordinates from the native origin, so the origin must be
        // readable before any test goes on.
        ASSERT_TRUE(PumpUntil([&] {
            int32_t x = 0, y = 0;
            return GetNativeWindowOrigin(Native(), x, y);
        }));
        SyncNativeDisplay();
    }
    // The looked-up data is dereferenced at once, so this may be called only after Open has
    // created the native window.
    RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    // Runs the window timers before each check, so that work driven by timers advances together
    // with the native events. Waits that concern only the clipboard owner call the RTest function
    // directly.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    // Returns once xdotool has exited, which does not mean that the edit has handled the input.
    // The caller has to follow up with PumpUntil on the state it expects.
    void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        SyncNativeDisplay();
    }
    void ClickOn(RControl* control)
    {
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(Native(), x, y);
        // Aims 5 pixels in from the left edge and halfway down the control. With a native origin
        // of 40,40, a WindowPosition of 10,10 and a height of 24 the click lands on 55,62.
        XDoTool({"mousemove", std::to_string(x + control->WindowPosition.x + 5),
                 std::to_string(y + control->WindowPosition.y + control->Size.y / 2), "click", "1"});
        // Keys sent before the focus has arrived would not reach the control.
        ASSERT_TRUE(PumpUntil([&] { return control->IsFocused(); }));
    }
    // What another client reads; our side answers from the pump meanwhile.
    static std::string ReadThroughXclip()
    {
        // Written by the reader thread and polled by the pump, hence atomic. The plain result is
        // read only after the join, which makes its contents visible here.
        std::atomic<bool> done{false};
        RTest::RToolResult result;
        // RunTool returns only when xclip has its data. Called on this thread, it would wait for
        // an answer that only the pump below can give.
        std::thread reader([&] {
            result = RTest::RunTool({"xclip", "-o", "-selection", "clipboard"});
            done = true;
        });
        RTest::PumpNativeUntil([&] { return done.load(); });
        reader.join();
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output;
    }
    REdit* MakeEdit()
    {
        auto* edit = new REdit(window.get(), RString("Edit"));
        edit->Position = {10, 10};
        edit->Size = {260, 24};
        return edit;
    }

    bool ready = false;
    RTest::RTestSandbox sandbox;
    // Members are destroyed in reverse order, so window, which points at root, style and module,
    // goes before all of them and before the service.
    RWin32WindowSystemX11 service;
    RWindowsModule module;
    RZoomStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
    void (*savedError)(RControl*, const RString&) = nullptr;
};

TEST_F(EditX11, TypedKeysAndTheClipboardGoThroughTheRealWindow)
{
    REdit* edit = MakeEdit();
    Open({300, 60});
    ClickOn(edit);
    XDoTool({"type", "--delay", "20", "Hi there"});
    ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == RString("Hi there"); }))
        << edit->GetText().ToUTF8String();

    XDoTool({"key", "ctrl+a", "ctrl+c"});
    // "Hi there" has 8 characters, so a selection end of 8 means that Ctrl+A took in the whole
    // text.
    ASSERT_TRUE(PumpUntil([&] { return edit->selectionEnd == 8; }));
    ASSERT_TRUE(PumpUntil([&] { return GetClipboardOwner() != 0; }));
    EXPECT_EQ(ReadThroughXclip(), "Hi there");

    // Another client offers a text; Ctrl+V replaces the selection with it.
    const RNativeWindow before = GetClipboardOwner();
    // With -loops 1 xclip serves a single paste from the background and then exits, so Ctrl+V must
    // be the first to read it. The redirect keeps that background process from holding on to the
    // output of the shell.
    ASSERT_EQ(RTest::RunTool({"sh", "-c", "xclip -i -selection clipboard -loops 1 >/dev/null 2>&1"}, "pasted")
                  .exitCode,
              0);
    // Until the owner changes, the clipboard still holds the edit's own "Hi there", and a paste
    // would insert that instead.
    ASSERT_TRUE(RTest::PumpNativeUntil([&] { return GetClipboardOwner() != before; }));
    // The whole text is still selected from Ctrl+A, so the result is "pasted" and not an addition
    // to the old text.
    XDoTool({"key", "ctrl+v"});
    ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == RString("pasted"); }))
        << edit->GetText().ToUTF8String();
    EXPECT_TRUE(Errors().empty());
}

TEST_F(EditX11, PastingFromAnEmptyClipboardShowsTheReason)
{
    REdit* edit = MakeEdit();
    edit->SetText(RString("kept"));
    Open({300, 60});
    ReleaseClipboard();
    // Only an owner of 0 shows that no client offers anything, which is the state the message is
    // about.
    ASSERT_TRUE(RTest::PumpNativeUntil([] { return GetClipboardOwner() == 0; }));
    edit->PasteFromClipboard();
    ASSERT_EQ(Errors().size(), 1u);
    // A search limited to position 0 tests for a prefix; whatever follows it in the message is
    // left open.
    EXPECT_EQ(Errors()[0].rfind("No data present in clipboard. ", 0), 0u) << Errors()[0];
    EXPECT_EQ(edit->GetText().ToUTF8String(), "kept");
}

TEST_F(EditX11, PastesHonourTheLimitAndASingleLineEditFlattensLines)
{
    REdit* edit = MakeEdit();
    Open({300, 60});
    // An end of -1 stands for no selection. In the first case 8 of 10 places are taken, so only
    // "ab" fits. In the second the selection 3 to 6 removes "456", which leaves 7 characters and
    // room for "abc". In the third a line feed, a carriage return and a tab each become one space,
    // so "\r\n" gives two.
    const struct {
        const char* before;
        int32_t maxLength, cursor, anchor, end;
        const char* clipboard;
        const char* after;
    } cases[] = {
        {"12345678", 10, 8, 8, -1, "abcdef", "12345678ab"},
        {"1234567890", 10, 3, 3, 6, "abcdef", "123abc7890"},
        {"", 100, 0, 0, -1, "one\ntwo\r\nthree\tend", "one two  three end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard);
        // The edit is reused for all cases, so text, limit, cursor and selection are all set anew;
        // the text comes first because cursor and selection are positions in it.
        edit->SetText(RString(c.before));
        edit->maxLength = c.maxLength;
        edit->SetCursorPos(c.cursor);
        edit->SetSelection(c.anchor, c.end);
        CopyTextToClipboard(RString(c.clipboard));
        edit->PasteFromClipboard();
        EXPECT_EQ(edit->GetText().ToUTF8String(), c.after);
    }
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
