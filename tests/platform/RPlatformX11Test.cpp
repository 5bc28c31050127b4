// The X11 layer's pure pieces (decoding a dropped text/uri-list) and the life of its connection.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/RPlatformX11.h"
#include "support/RXvfb.h"

// Xlib last: its macros (None, Bool, Status) would rewrite the declarations above.
#include <X11/Xlib.h>

using namespace RPlatform;

namespace {

std::vector<std::string> Decode(const std::string& list, size_t maxPaths = 100)
{
    std::vector<std::string> paths;
    DecodeFileUriList(list.data(), list.size(), maxPaths, paths);
    return paths;
}

TEST(RPlatformX11Test, DroppedUriListsGiveOnlyLocalFilePaths)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const struct {
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n", {"/tmp/a b.txt", "/tmp/c"}},
        {"file:///x\nFILE://localhost/y\n# comment\nfile:/z", {"/x", "/y", "/z"}},
        {"file://" + std::string(host) + "/h%C3%BC", {"/h\xC3\xBC"}},
        {"file:///a%2", {}},                                  // escape cut short at the end
        {"file:///a%zz\nfile:///a%00b\nfile:///ok", {"/ok"}},  // bad escape, NUL escape
        {"file://otherhost/etc/passwd\nhttp://h/x\nfile:relative\nfile://nopath", {}},
        {"file:///q%3Fx?query#frag", {"/q?x"}},
        {std::string("file:///a\0file:///b", 19), {"/a", "/b"}},  // a NUL ends a line, never the read
        {"file:///" + std::string(5000, 'a') + "\nfile:///short", {"/short"}},
        {"", {}},
        {"\r\n\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.list), c.paths) << c.list.substr(0, 60);
    EXPECT_EQ(Decode("file:///1\nfile:///2\nfile:///3", 2), (std::vector<std::string>{"/1", "/2"}));
}

int64_t IgnoreMessages(RNativeWindow, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// Whether the window still exists, asked on a connection of the test's own.
bool WindowExists(Display* observer, RNativeWindow window)
{
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    const Status found = XGetWindowAttributes(observer, Window(window), &attributes);
    XSync(observer, False);
    XSetErrorHandler(previous);
    return found != 0;
}

bool closeHookLetsGo = false;
int32_t closeHookCalls = 0;
bool CloseHook()
{
    ++closeHookCalls;
    return closeHookLetsGo;
}

// The connection closes only with no window of ours left and every layer above willing; the
// server then forgets what the layer made there for itself (the clipboard's window goes, and
// the selection with it), and the next call opens a connection that works like the first.
TEST(RPlatformX11Test, TheConnectionClosesOnlyWhenNothingIsLeftOnIt)
{
    R_REQUIRE_XVFB();
    Display* first = GetX11Display();
    ASSERT_NE(first, nullptr);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    const RNativeWindow window = CreateNativeWindow("RTest", "close", 0, 0, 32, 32, &IgnoreMessages, nullptr);
    ASSERT_NE(window, 0u);
    SetNativeCursor(window, 2);
    ASSERT_TRUE(SetClipboardText("gone with the connection"));
    const RNativeWindow clipboardWindow = GetClipboardOwner();
    ASSERT_NE(clipboardWindow, 0u);

    EXPECT_FALSE(CloseX11DisplayWhenUnused()) << "closed under a live window";
    EXPECT_EQ(GetX11Display(), first);
    EXPECT_TRUE(IsNativeWindow(window));
    EXPECT_TRUE(WindowExists(observer, window));

    ASSERT_TRUE(AddX11DisplayCloseHook(&CloseHook));
    ASSERT_TRUE(AddX11DisplayCloseHook(&CloseHook));  // once only
    DestroyNativeWindow(window);
    closeHookLetsGo = false;
    EXPECT_FALSE(CloseX11DisplayWhenUnused()) << "closed although a layer above refused";
    EXPECT_EQ(closeHookCalls, 1);
    EXPECT_EQ(GetX11Display(), first);
    EXPECT_TRUE(WindowExists(observer, clipboardWindow));

    closeHookLetsGo = true;
    EXPECT_TRUE(CloseX11DisplayWhenUnused());
    EXPECT_EQ(closeHookCalls, 2);
    EXPECT_FALSE(WindowExists(observer, clipboardWindow)) << "the server kept the closed client's window";
    EXPECT_EQ(XGetSelectionOwner(observer, XInternAtom(observer, "CLIPBOARD", False)), 0u);

    ASSERT_NE(GetX11Display(), nullptr);
    const RNativeWindow again = CreateNativeWindow("RTest", "again", 0, 0, 32, 32, &IgnoreMessages, nullptr);
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(WindowExists(observer, again));
    ASSERT_TRUE(PostNativeMessage(again, WM_USER, 7, 0));
    RNativeMessage message;
    ASSERT_TRUE(PeekNativeMessage(message));
    EXPECT_EQ(message.window, again);
    EXPECT_EQ(message.wParam, 7u);
    DestroyNativeWindow(again);
    EXPECT_TRUE(CloseX11DisplayWhenUnused());
    EXPECT_EQ(closeHookCalls, 3) << "the hook stays registered for the next connection";
    EXPECT_TRUE(CloseX11DisplayWhenUnused()) << "with none open there is nothing to keep";
    EXPECT_EQ(closeHookCalls, 3);
    XCloseDisplay(observer);
}

}  // namespace
