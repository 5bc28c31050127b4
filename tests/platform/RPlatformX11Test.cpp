// The X11 layer's pure pieces (decoding a dropped text/uri-list), the life of its connection,
// and on a private Xvfb, without a window manager and with openbox, what the layer tells window
// managers of its windows: the roles (override-redirect menus, typed dialogs offering neither
// minimise nor maximise), the stacking of a shown menu, and the place a framed window asked for,
// which its WM_MOVE reports.

#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RWindowManager.h"
#include "support/RXvfb.h"

// Last: its macros (None, Status) would rename the framework's words.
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

// The handlers a host installs: each records the displays of the errors it is given and, like a
// well-behaved toolkit's, hands on nothing.
std::vector<Display*> hostErrors, laterErrors;
int HostHandler(Display* display, XErrorEvent*)
{
    hostErrors.push_back(display);
    return 0;
}
int LaterHandler(Display* display, XErrorEvent*)
{
    laterErrors.push_back(display);
    return 0;
}
XErrorHandler beneathLater = nullptr;
int ChainingLaterHandler(Display* display, XErrorEvent* event)
{
    laterErrors.push_back(display);
    return beneathLater(display, event);
}

// A request the server refuses: a window id that no client has.
void Provoke(Display* display)
{
    XMapWindow(display, ::Window(0x1F00001));
    XSync(display, False);
}

// The process has one error handler, and Xlib's default ends the process. Ours takes the errors
// of our connection and hands every other to the handler that was there before it; at the close
// it gives the place back, unless a handler came above it, which then stays (and may still call
// ours, which still takes our connection's errors when it opens again).
// A timer whose handling takes longer than its period is due again whenever the queue is looked
// at (so is the editor's DPI poll when a paint on a loaded core outlasts its 200 ms): the queue
// never empties, and the GUI tests' waits, a drain of what waits included, still end at their
// limit instead of dispatching for ever.
int64_t SlowTimer(RNativeWindow, uint32_t message, uint64_t, int64_t)
{
    if (message == WM_TIMER)
        SleepMilliseconds(3);
    return 0;
}

TEST(RPlatformX11Test, TheGuiWaitsEndAtTheirLimitWhenATimerIsAlwaysDue)
{
    R_REQUIRE_XVFB();
    const RNativeWindow window = CreateNativeWindow("RTest", "slow timer", 0, 0, 32, 32, &SlowTimer, nullptr);
    ASSERT_NE(window, 0u);
    SetNativeTimer(window, 1, 1);
    SleepMilliseconds(5);  // due from the first look on
    const int64_t start = GetMillisecondClock();
    EXPECT_FALSE(RTest::PumpNativePending(0.2));
    EXPECT_FALSE(RTest::PumpNativeUntil([] { return false; }, 0.2));
    EXPECT_FALSE(RTest::PumpUntilShownAndPainted(window, 0.2));
    // Each wait ends within its limit and a last message's 3 ms; a generous bound for a loaded core.
    EXPECT_LT(GetMillisecondClock() - start, 20000);
    KillNativeTimer(window, 1);
    DestroyNativeWindow(window);
}

TEST(RPlatformX11Test, OurErrorHandlerTakesOurConnectionsErrorsAndHandsOnEveryOther)
{
    R_REQUIRE_XVFB();
    ASSERT_NE(GetX11Display(), nullptr);
    ASSERT_TRUE(CloseX11DisplayWhenUnused());
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    const XErrorHandler original = XSetErrorHandler(&HostHandler);
    hostErrors.clear();
    laterErrors.clear();

    Display* ours = GetX11Display();
    ASSERT_NE(ours, nullptr);
    uint64_t counted = GetX11ErrorCount();
    Provoke(ours);
    EXPECT_EQ(GetX11ErrorCount(), counted + 1);
    EXPECT_TRUE(hostErrors.empty());
    Provoke(host);
    EXPECT_EQ(hostErrors, std::vector<Display*>{host});
    EXPECT_EQ(GetX11ErrorCount(), counted + 1);

    ASSERT_TRUE(CloseX11DisplayWhenUnused());
    EXPECT_EQ(XSetErrorHandler(&HostHandler), &HostHandler) << "the host's handler was not given back";

    // A handler installed above ours that chains to it: it stays at the close; when our
    // connection opens again ours goes above it, and a host's error passes each handler once.
    ours = GetX11Display();
    ASSERT_NE(ours, nullptr);
    beneathLater = XSetErrorHandler(&ChainingLaterHandler);
    ASSERT_NE(beneathLater, &HostHandler);
    ASSERT_TRUE(CloseX11DisplayWhenUnused());
    EXPECT_EQ(XSetErrorHandler(&ChainingLaterHandler), &ChainingLaterHandler)
        << "a later handler was removed";
    ours = GetX11Display();
    ASSERT_NE(ours, nullptr);
    counted = GetX11ErrorCount();
    hostErrors.clear();
    Provoke(ours);
    EXPECT_EQ(GetX11ErrorCount(), counted + 1);
    EXPECT_TRUE(laterErrors.empty());
    Provoke(host);
    EXPECT_EQ(hostErrors, std::vector<Display*>{host});
    EXPECT_EQ(laterErrors, std::vector<Display*>{host});

    // One installed later that does not chain gets our errors too, as it asked to.
    const XErrorHandler beneath = XSetErrorHandler(&LaterHandler);
    laterErrors.clear();
    Provoke(ours);
    EXPECT_EQ(laterErrors, std::vector<Display*>{ours});

    // The process's handlers as they were: ours on top of Xlib's default.
    XSetErrorHandler(beneath);
    ASSERT_TRUE(CloseX11DisplayWhenUnused());
    EXPECT_EQ(XSetErrorHandler(original), &ChainingLaterHandler);
    XCloseDisplay(host);
    ASSERT_NE(GetX11Display(), nullptr);
    counted = GetX11ErrorCount();
    Provoke(GetX11Display());
    EXPECT_EQ(GetX11ErrorCount(), counted + 1);
}

std::vector<RNativeMessage> moves;
int64_t RecordMoves(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (message == WM_MOVE)
        moves.push_back({window, message, wParam, lParam});
    return 0;
}

bool OverrideRedirect(RNativeWindow window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(static_cast<Display*>(GetX11Display()), Window(window), &attributes);
    return attributes.override_redirect;
}

TEST(RPlatformX11Test, ARoleTellsWindowManagersWhatAWindowIs)
{
    R_REQUIRE_XVFB();
    ASSERT_NE(GetX11Display(), nullptr);
    const RNativeWindow window = CreateNativeWindow("Roles", "Roles", 10, 10, 100, 80, &RecordMoves, nullptr);
    ASSERT_NE(window, 0u);
    const struct {
        RNativeWindowRole role;
        bool resizable;
        bool overrideRedirect;
        std::vector<std::string> type;
        std::vector<long> motif;  // flags, functions and decorations; empty: none
    } cases[] = {
        {RNativeWindowRole::PopupMenu, false, true, {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, {}},
        {RNativeWindowRole::DropDownMenu, false, true, {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}, {}},
        // Move and close, resize when resizable: neither minimise (8) nor maximise (16); a border
        // (2) and no title bar (8).
        {RNativeWindowRole::Dialog, false, false, {"_NET_WM_WINDOW_TYPE_DIALOG"}, {1 | 2, 4 | 32, 2}},
        {RNativeWindowRole::Dialog, true, false, {"_NET_WM_WINDOW_TYPE_DIALOG"}, {1 | 2, 2 | 4 | 32, 2}},
        {RNativeWindowRole::Normal, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int32_t(c.role) * 2 + c.resizable);
        SetNativeWindowRole(window, c.role, c.resizable);
        SyncNativeDisplay();
        EXPECT_EQ(GetNativeWindowRole(window), c.role);
        EXPECT_EQ(OverrideRedirect(window), c.overrideRedirect);
        EXPECT_EQ(RTest::AtomListProperty(window, "_NET_WM_WINDOW_TYPE"), c.type);
        std::vector<long> motif = RTest::LongListProperty(window, "_MOTIF_WM_HINTS");
        if (motif.size() > 3)
            motif.resize(3);
        EXPECT_EQ(motif, c.motif);
    }
    DestroyNativeWindow(window);
}

// A menu made before a framed window and shown after it lies above it; the framed window lands
// where it was put (its frame around it) and its WM_MOVE says so, not where it sits in the frame.
class RPlatformX11Desktop : public testing::TestWithParam<bool> {};

TEST_P(RPlatformX11Desktop, AMenuShowsAboveAndAFramedWindowLandsWhereItWasPut)
{
    R_REQUIRE_XVFB();
    ASSERT_NE(GetX11Display(), nullptr);
    std::unique_ptr<RTest::ROpenbox> manager;
    if (GetParam()) {
        manager = std::make_unique<RTest::ROpenbox>();
        if (!manager->Running())
            GTEST_SKIP() << "openbox missing or did not start";
    }
    const RNativeWindow menu = CreateNativeWindow("Menu", "", 250, 200, 120, 90, &RecordMoves, nullptr);
    const RNativeWindow framed =
        CreateNativeWindow("Framed", "Framed", 200, 150, 300, 200, &RecordMoves, nullptr);
    SetNativeWindowRole(menu, RNativeWindowRole::PopupMenu, false);
    moves.clear();
    ShowNativeWindow(framed, true);
    ASSERT_TRUE(RTest::PumpNativeUntil([&] { return IsNativeWindowShown(framed); }));
    if (GetParam()) {  // openbox took it on and framed it
        ASSERT_TRUE(RTest::PumpNativeUntil([&] { return GetNativeParent(framed) != 0; }));
    }
    ShowNativeWindow(menu, true);
    ASSERT_TRUE(RTest::PumpNativeUntil([&] { return IsNativeWindowShown(menu); }));
    RTest::PumpNativeUntil([] { return false; }, 0.3);  // what the manager does after the map

    EXPECT_GT(RTest::StackingIndex(menu), RTest::StackingIndex(framed));
    EXPECT_EQ(GetNativeParent(menu), 0u) << "a window manager framed the menu";
    EXPECT_EQ(GetNativeParent(framed) != 0, GetParam());
    int32_t x = 0, y = 0;
    ASSERT_TRUE(GetNativeWindowOrigin(framed, x, y));
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    ASSERT_TRUE(GetNativeWindowOrigin(menu, x, y));
    EXPECT_EQ(x, 250);
    EXPECT_EQ(y, 200);
    int32_t last = -1;
    for (size_t i = 0; i < moves.size(); ++i)
        if (moves[i].window == framed)
            last = int32_t(i);
    if (GetParam()) {
        ASSERT_GE(last, 0) << "openbox's frame moved the window without a word";
        EXPECT_EQ(PointParamX(moves[size_t(last)].lParam), 200);
        EXPECT_EQ(PointParamY(moves[size_t(last)].lParam), 150);
    }
    DestroyNativeWindow(menu);
    DestroyNativeWindow(framed);
}

INSTANTIATE_TEST_SUITE_P(Managers, RPlatformX11Desktop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Openbox" : "NoManager");
                         });

}  // namespace
