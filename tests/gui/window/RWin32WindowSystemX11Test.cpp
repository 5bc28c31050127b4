// The X11 window service on a private Xvfb: embedding, DPI, input through real X events (xdotool),
// window operations and loops, painting and touch.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "gui/window/RButton.h"
#include "gui/window/RControlAcceptFiles.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformGL.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "support/RAllocationCounter.h"
#include "support/RGuiWait.h"
#include "support/RMessageCapture.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RWindowManager.h"
#include "support/RXvfb.h"

// Last: Xlib's macros (None, Status, ...) would rename the framework's words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/RXdndSource.h"

#include "platform/RPlatformX11Touch.h"

using namespace RPlatform;

namespace {

// A control that records what reaches it and what it paints.
struct Probe : RControl {
    Probe(RControl* parent, const char* id, RPoint position, RPoint size) : RControl(parent, RString(id))
    {
        Position = position;
        Size = size;
    }
    // Events are filtered by the numeric order of the event types, while enters are counted on
    // their own, so a test can count them whatever the filter lets into `events`. The return value
    // is what `handles` answers: 1 tells the framework the event was taken, 0 sends it on its
    // fallback path, such as a press after an untaken double click or a key passed on to the host.
    int32_t HandleEvent(RControlEvent& event) override
    {
        if (event.type <= kWheel)  // the mouse-style events only
            events.push_back(event.type);
        if (event.type == kMouseEnter)
            ++enters;
        return handles(event.type) ? 1 : 0;
    }
    // Counts before doing the real layout, so a test can zero `layouts`, let events run and tell a
    // settled window (0) from one that laid itself out again.
    void Layout() override
    {
        ++layouts;
        RControl::Layout();
    }
    std::vector<int32_t> events;
    int32_t enters = 0;
    // By default everything but the left double click is taken, which is why two quick clicks show
    // up as press, double click, press. The key forwarding test replaces this with a function that
    // refuses everything.
    std::function<bool(int32_t)> handles = [](int32_t type) { return type != kLeftDoubleClick; };
    int32_t layouts = 0;
};

// Records each control painted and its clip.
struct RecordingPainter : RWindowPainter {
    struct Paint {
        RControl* control;
        RRect clip;
    };
    // The base painter is not called, so nothing is drawn and no child's paint code runs.
    // `throwOn` works once: it is cleared before the throw, so the next pass over the same control
    // succeeds and is recorded.
    void PaintControl(RControl* control, const RRect& clip) override
    {
        if (control == throwOn) {
            throwOn = nullptr;
            throw RException("paint failed");
        }
        painted.push_back({control, clip});
    }
    // Looks at every pass since `painted` was last cleared, so a test that cares about one pass
    // clears the list before it.
    bool Painted(RControl* control) const
    {
        return std::any_of(painted.begin(), painted.end(), [&](const Paint& p) { return p.control == control; });
    }
    std::vector<Paint> painted;
    RControl* throwOn = nullptr;
};

// Records the native invalidations the service passes on.
struct CountingService : RWin32WindowSystemX11 {
    // The call is recorded and then passed on, so the native update region is still marked and
    // real paints still follow.
    void InvalidateRect(RControl* control, const RRect& rect) override
    {
        invalidations.push_back(rect);
        RWin32WindowSystemX11::InvalidateRect(control, rect);
    }
    std::vector<RRect> invalidations;
};

// A plain X11 window playing the host: it records the messages it receives.
std::vector<RNativeMessage> hostMessages;
int64_t HostProc(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    hostMessages.push_back({window, message, wParam, lParam});
    return 0;
}

// Once FakeClock is installed through SetMillisecondClock, time stands still until a test adds to
// this value. That makes deadlines and tap intervals exact instead of dependent on the machine's
// speed.
int64_t fakeNow = 0;
int64_t FakeClock()
{
    return fakeNow;
}

// The answer both DPI hooks give, whichever window is asked about. A scale is this value over 96,
// so 144 means 1.5. It keeps its value between tests, so a test sets it before it installs the
// hook.
double dpiAnswer = 96;
double DpiHook(RNativeWindow)
{
    return dpiAnswer;
}

// Lower-case hexadecimal with a 0x prefix and no padding, the form in which xwininfo and xprop
// print window ids, so the result can be searched for directly in their output as well as passed
// to them.
std::string Hex(RNativeWindow window)
{
    char text[32];
    snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
}

// Gives each test its own window service, installed in the process-wide RWindows, and tracks the
// windows and hosts made along the way. Whatever lives in RWindows, RGlobalGUISettings or a static
// outlives the fixture, so a test that changes such a value beyond what SetUp and TearDown put
// back has to restore it itself.
struct X11Fixture : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        ASSERT_NE(GetX11Display(), nullptr);
        RGlobalGUISettings::hdpi = true;
        RGlobalGUISettings::forwardPluginKeyboardInput = true;
        // Software drawing unless a test asks for the GPU.
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        // The message queue is shared by the whole process, so messages an earlier test left
        // behind would otherwise be counted or dispatched here.
        ClearNativeMessages();
        hostMessages.clear();
        // Set last, so that it is true only after a complete set-up. A skip or a failed ASSERT
        // above returns early and leaves it false, and TearDown then leaves everything alone.
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        // Windows go before hosts: X destroys a window's children along with it, so an editor
        // still embedded would lose its native window behind the service's back. They also go
        // while the service is still installed, because their destruction runs through it.
        windows.clear();
        for (RNativeWindow host : hosts)
            RPlatform::DestroyNativeWindow(host);
        ClearNativeMessages();
        // Takes FakeClock out again, so the next test starts on real time.
        SetMillisecondClock(nullptr);
        // The deadline is kept in the RWindows singleton. One taken from the fake clock would
        // otherwise carry over into a test that runs on another clock.
        RWindows::Get().suppressionDeadline = 0;
        // The service is a member of this fixture and dies with it, while RWindows lives on; it
        // must not keep the pointer.
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::hdpi = true;
        RGlobalGUISettings::enable = savedEnable;
    }
    // Builds a window exactly at the given place, since most tests aim the pointer at fixed root
    // coordinates. With a window at (100, 100) and a control at (40, 30) of size 60x40, the
    // control covers root x 140 to 199 and y 130 to 169, so a click at (160, 150) hits it. The
    // fixture owns the window; the returned pointer is good until `windows` is cleared.
    Probe* NewWindow(RPoint position, RPoint size, bool child = false)
    {
        auto window = std::make_unique<Probe>(&root, "Window", position, size);
        window->Context = &module;
        // Centring on the screen would move the window away from `position` and every root
        // coordinate in the tests would miss.
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->CreateWindowWithOwner(RString("Window"), true, position, size, nullptr, child);
        // Set again after creation, so the relayout below starts from the rectangle the test asked
        // for, whatever creation left in these fields.
        window->Position = position;
        window->Size = size;
        window->Set(RControl::Visible, true);  // as Show leaves it; hidden windows lay nothing out
        window->RelayoutWindow();
        windows.push_back(std::move(window));
        return windows.back().get();
    }
    // The handle is kept in `hosts` and destroyed by TearDown in the order of that vector. A
    // window that ends up inside another host must therefore come before it in the vector.
    RNativeWindow NewHost(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        const RNativeWindow host = RPlatform::CreateNativeWindow("Host", "Host", x, y, width, height, &HostProc, nullptr);
        ShowNativeWindow(host, true);
        hosts.push_back(host);
        return host;
    }
    // Looks the handle up afresh on each call and dereferences the record without a check.
    // FindData gives null once the native window is destroyed, so this may be used only while the
    // window has one.
    static RNativeWindow Native(RControl* window)
    {
        return RWin32WindowSystemX11::FindData(window)->window;
    }
    // Pumps until the condition holds or the GUI tests' time limit passed.
    bool PumpUntil(const std::function<bool()>& done) { return RTest::PumpNativeUntil(done); }
    // Pumps for half a second (for events that must not come).
    void PumpAWhile()
    {
        // Runs all 100 rounds of 5 ms and never returns early, so an event that should not come
        // gets time to show itself.
        for (int i = 0; i < 100; ++i) {
            RTest::PumpNativePending();
            SleepMilliseconds(5);
        }
    }
    // Returns void because the ASSERT macros need that. A failed run of the tool ends this helper
    // only; the calling test carries on with the failure recorded.
    static void XDoTool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
    }
    // Shows and activates the window and waits until X has mapped it.
    void ShowAndWait(Probe* window)
    {
        service.Show(window);
        window->Set(RControl::Visible, true);
        window->Set(RControl::Active, true);
        PumpUntil([&] {
            int32_t x = 0, y = 0;
            return GetNativeWindowOrigin(Native(window), x, y);
        });
        SyncNativeDisplay();
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    CountingService service;
    RWindowsModule module;
    RControl root;
    std::vector<std::unique_ptr<Probe>> windows;
    std::vector<RNativeWindow> hosts;
};

// ---- Embedding and life cycle

TEST_F(X11Fixture, AChildWindowSitsAtTheOriginOfItsHostAndLeavesItAgain)
{
    if (!RTest::HasTool("xwininfo") || !RTest::HasTool("xprop"))
        GTEST_SKIP() << "x11-utils missing";
    const RNativeWindow host = NewHost(50, 60, 500, 400);
    // Created away from the origin on purpose: only embedding can bring it to +0+0 inside the
    // host.
    Probe* editor = NewWindow({300, 200}, {200, 100}, true);
    service.EmbedInHostWindow(editor, reinterpret_cast<void*>(uintptr_t(host)));
    service.Show(editor);
    SyncNativeDisplay();

    const RTest::RToolResult tree = RTest::RunTool({"xwininfo", "-tree", "-id", Hex(host)});
    // xwininfo lists each child as its id, its quoted title and then its geometry. The search for
    // 200x100+0+0 starts at this line, so a window listed earlier cannot satisfy it.
    const std::string line = Hex(Native(editor)) + " \"Window\"";
    const size_t at = tree.output.find(line);
    ASSERT_NE(at, std::string::npos) << tree.output;
    EXPECT_NE(tree.output.find("200x100+0+0", at), std::string::npos) << tree.output;
    EXPECT_EQ(GetNativeParent(Native(editor)), host);

    // The window class is "RWindow" and the service's address in upper-case hexadecimal.
    const std::string wmClass = RTest::RunTool({"xprop", "-id", Hex(Native(editor)), "WM_CLASS"}).output;
    char expected[64];
    snprintf(expected, sizeof expected, "\"RWindow%lX\"", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&service)));
    EXPECT_NE(wmClass.find(expected), std::string::npos) << wmClass;

    // Embedding into null is how a window leaves its host: the native parent and the stored host
    // both go back to 0.
    service.EmbedInHostWindow(editor, nullptr);
    EXPECT_EQ(GetNativeParent(Native(editor)), 0u);
    EXPECT_EQ(RWin32WindowSystemX11::FindData(editor)->hostWindow, 0u);

    editor->DestroyNativeWindow();
    EXPECT_EQ(RWin32WindowSystemX11::FindData(editor), nullptr);
    service.DestroyNativeWindow(editor);  // the second time does nothing
    EXPECT_EQ(service.GetNativeHandle(editor), nullptr);
}

namespace {

// Tells whether the window carries the property, whatever its type or content. It asks for one
// 32-bit unit only, since the value itself is of no interest.
bool HasProperty(RNativeWindow window, const char* name)
{
    Display* display = GetX11Display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Success alone proves nothing: XGetWindowProperty also succeeds for a property that does not
    // exist and then reports the type as 0 (None). So the type decides.
    const bool found =
        XGetWindowProperty(display, Window(window), XInternAtom(display, name, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        type != 0;
    // Xlib allocates the buffer, also for an empty value, and leaves it to the caller to free.
    if (data)
        XFree(data);
    return found;
}

}  // namespace

// Without a window manager nothing but the clients stacks the windows; openbox (Debian's) keeps a
// transient window above the one it is transient for, also when that one is raised.
TEST_F(X11Fixture, AnEditorsDialogsAndMenusAreTransientForTheHostsWindowAndStayAboveIt)
{
    if (!RTest::HasTool("xprop"))
        GTEST_SKIP() << "x11-utils missing";
    const RNativeWindow host = NewHost(0, 0, 600, 500);
    Probe* editor = NewWindow({0, 0}, {400, 300}, true);
    // A window the editor owns before it is embedded follows it into the host's window.
    Probe early(&root, "Early", RPoint{100, 100}, RPoint{200, 150});
    early.Context = &module;
    // At this point the editor is not embedded, so the hint cannot name the host yet. The check
    // further down shows that EmbedInHostWindow goes back over windows the editor already owns.
    early.InitWindow(editor, RString("Early"), false, {100, 100}, {200, 150}, false);
    service.EmbedInHostWindow(editor, reinterpret_cast<void*>(uintptr_t(host)));
    ShowAndWait(editor);
    const std::string earlyHint =
        RTest::RunTool({"xprop", "-id", Hex(Native(&early)), "WM_TRANSIENT_FOR"}).output;
    EXPECT_NE(earlyHint.find("window id # " + Hex(host)), std::string::npos) << earlyHint;

    // Runs the same steps with and without a window manager and builds fresh owned windows each
    // time, because hints and stacking are settled when a window is created and shown. `managed`
    // says whether the host may raise itself as well.
    auto check = [&](bool managed) {
        // Keeps the dialog alive while the menu is made, so both are on screen when the stacking
        // is compared.
        std::vector<std::unique_ptr<Probe>> owned;
        for (int32_t type : {2, 23}) {  // a dialog, a menu
            SCOPED_TRACE(type);
            auto window = std::make_unique<Probe>(&root, "Owned", RPoint{100, 100}, RPoint{200, 150});
            window->Context = &module;
            window->ControlType = type;
            window->Set(RControl::MoveToScreenCenter, false);
            window->InitWindow(editor, RString("Owned"), false, {100, 100}, {200, 150}, false);
            const std::string hint =
                RTest::RunTool({"xprop", "-id", Hex(Native(window.get())), "WM_TRANSIENT_FOR"}).output;
            // The hint names the host and not the editor: the editor is a child inside the host,
            // and transient windows are stacked relative to a top-level window.
            EXPECT_NE(hint.find("window id # " + Hex(host)), std::string::npos) << hint;
            window->Show();
            EXPECT_TRUE(PumpUntil([&] { return IsNativeWindowShown(Native(window.get())); }));
            owned.push_back(std::move(window));
        }
        // The editor taken up again, by a call and by a click, raises no window over them; under
        // a window manager neither does the host raising its own window.
        editor->ActivateWindow();
        // This point lies in the editor, which covers 400x300 from the host's corner, but outside
        // the owned windows, which cover x 100 to 299 and y 100 to 249. So the click goes to the
        // editor and not to one of them.
        XDoTool({"mousemove", "380", "280", "click", "1"});
        // Only under a window manager is the raise a request the manager can answer by keeping the
        // transient windows on top. Without one the server carries it out as asked, and the host
        // would cover them.
        if (managed)
            XRaiseWindow(GetX11Display(), Window(host));
        SyncNativeDisplay();
        PumpAWhile();
        // A greater stacking index means higher on the screen.
        for (const auto& window : owned)
            EXPECT_GT(RTest::StackingIndex(Native(window.get())), RTest::StackingIndex(host));
        for (const auto& window : owned)
            window->Close();
    };
    {
        SCOPED_TRACE("no window manager");
        check(false);
    }
    if (!RTest::HasTool("openbox"))
        GTEST_SKIP() << "openbox missing: checked without a window manager only";
    const RTest::ROpenbox manager;
    ASSERT_TRUE(manager.Running()) << "openbox did not come up";
    // A window manager puts WM_STATE on the windows it manages, so its appearance tells that the
    // already mapped host was taken on. Before that a raise would still be unmanaged.
    EXPECT_TRUE(PumpUntil([&] { return HasProperty(host, "WM_STATE"); }))
        << "openbox did not take the host's window on";
    {
        SCOPED_TRACE("openbox");
        check(true);
    }
}

TEST_F(X11Fixture, AFullAttachmentTableRefusesTheWindowRecord)
{
    Probe* window = NewWindow({10, 10}, {50, 50});
    // Destroying the native window first takes its own record out of the attachment table. The
    // sixteen tags then fill the table, so CreateNativeWindow finds no place for a new record and
    // has to throw.
    window->DestroyNativeWindow();
    for (uint32_t tag = 1; tag <= 16; ++tag)
        window->AttachRaw(tag, 0, nullptr);
    EXPECT_THROW(service.CreateNativeWindow(window, RString("Full"), true, {0, 0}, {20, 20}, false), RException);
    // Empties the table again, so the window goes into TearDown without foreign attachments.
    for (uint32_t tag = 1; tag <= 16; ++tag)
        window->Detach(tag);
}

// A global, because the OpenGL set-up hook is a plain function pointer and cannot carry a counter
// of its own.
int32_t gpuAttempts = 0;
// Stands in for the OpenGL set-up and always throws. The exception's text is what the warning
// shows after "Information: ".
std::unique_ptr<RDrawerOpenGL> FailingGpu(RControl*, RNativeWindow)
{
    ++gpuAttempts;
    throw RException("no GLX visual");
}

TEST_F(X11Fixture, OneGpuFailureWarnsOnceAndLaterWindowsDrawInSoftware)
{
    const int32_t enable = RGlobalGUISettings::enable;
    RGlobalGUISettings::enable = 1;
    const auto realSetUp = RWin32WindowSystemX11::openGLSetUp;
    // The hook is static and is put back by hand at the end of the test. The checks in between are
    // EXPECTs, which do not return: an ASSERT that failed here would leave the failing hook in
    // place for the tests that follow.
    RWin32WindowSystemX11::openGLSetUp = &FailingGpu;
    RTest::RMessageCapture capture;
    gpuAttempts = 0;
    Probe* first = NewWindow({10, 10}, {100, 100});
    Probe* second = NewWindow({20, 20}, {100, 100});
    // Two windows but one attempt: the first failure sets `enable` to 0, and the second window
    // then does not ask for OpenGL at all. That is also why the warning appears once.
    EXPECT_EQ(gpuAttempts, 1);
    EXPECT_EQ(RGlobalGUISettings::enable, 0);
    const std::vector<std::string> expected{
        "Sorry, your system is out of GPU resources. The software will switch to CPU emulated mode. Please "
        "consider buying a modern graphics card. If this occurs commonly, use software settings to disable GPU "
        "acceleration permanently.\n\nInformation: no GLX visual"};
    EXPECT_EQ(capture.Texts(), expected);
    EXPECT_EQ(service.GetDrawer(first), &RWin32WindowSystemX11::FindData(first)->softwareDrawer);
    EXPECT_NE(Native(second), 0u);
    RWin32WindowSystemX11::openGLSetUp = realSetUp;
    RGlobalGUISettings::enable = enable;
}

// A control that fills itself with its colour and counts its paints.
struct Filler : Probe {
    Filler(RControl* parent, const char* id, RPoint position, RPoint size, RColor color)
        : Probe(parent, id, position, size), color(color)
    {
    }
    void PaintContent() override
    {
        ++paints;
        // Controls paint in their own coordinates: the painter's drawer adds the position.
        RRect all{0, 0, Size.x - 1, Size.y - 1};
        RWindowPainter::GetCurrentDrawer()->FillRectangle(all, color, DrawingMode::Copy);
    }
    RColor color;
    int32_t paints = 0;
};

// Adds what the OpenGL tests need to check real pixels: a window of two coloured halves, a way to
// read a pixel off the screen and a repaint that can be counted per half.
struct GpuFixture : X11Fixture {
    void SetUp() override
    {
        X11Fixture::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop for
        // itself. A skip further down comes after `ready` was set, and TearDown then cleans up as
        // usual.
        if (!ready)
            return;
        if (!RTest::HasTool("xwd"))
            GTEST_SKIP() << "xwd missing";
        ASSERT_NE(RWin32WindowSystemX11::openGLSetUp, nullptr)
            << "the GUI module registers the OpenGL set-up";
    }
    // A shown window of two halves, red and blue, painted once.
    Probe* NewTwoHalves(int32_t enable)
    {
        // Set before the window is made, because the drawer is chosen at creation. In these tests
        // 1 gives a drawer with a framebuffer of its own and 2 one without.
        RGlobalGUISettings::enable = enable;
        Probe* window = NewWindow({20, 20}, {120, 80});
        // The halves meet at x = 60: the left covers 0 to 59, the right 60 to 119. The tests
        // sample (30, 40) and (90, 40), the middle of each.
        left = new Filler(window, "Left", {0, 0}, {60, 80}, RColor::FromRGB(255, 0, 0));
        right = new Filler(window, "Right", {60, 0}, {60, 80}, RColor::FromRGB(0, 0, 255));
        window->RelayoutWindow();
        ShowAndWait(window);
        EXPECT_TRUE(PumpUntil([&] { return left->paints > 0 && right->paints > 0; }));
        return window;
    }
    // Reads the pixel as 0xRRGGBB from a dump of the window, so it shows what reached the X server
    // and not what a drawer believes it drew. A point outside the dump gives 0xDEAD, which is none
    // of the colours the halves use.
    uint32_t PixelOnScreen(Probe* window, int32_t x, int32_t y)
    {
        // Drawing requests may still be on their way; without the sync the dump could show the
        // frame before.
        SyncNativeDisplay();
        RTest::RWindowImage image;
        std::string error;
        EXPECT_TRUE(RTest::CaptureWindow(Native(window), image, error)) << error;
        return image.width > x && image.height > y ? image.At(x, y) : 0xDEADu;
    }
    // Once the window is painted, turns the right half green and repaints it, counting the
    // halves' paints from there; false when the repaint does not come.
    bool RecolourRightHalf(Probe* window)
    {
        // Waits until no native update is pending. A paint still due from earlier would otherwise
        // run after the counters are zeroed and be taken for part of the repaint under test.
        if (!PumpUntil([&] { return !HasNativeUpdateRect(Native(window)); }))
            return false;
        left->paints = right->paints = 0;
        right->color = RColor::FromRGB(0, 255, 0);
        right->Invalidate();
        window->UpdateNow();
        return PumpUntil([&] { return right->paints > 0; });
    }
    Filler* left = nullptr;
    Filler* right = nullptr;
};

TEST_F(GpuFixture, WithGpuOnAWindowGetsTheGLVisualPaintsThroughOpenGLAndRepaintsOnlyWhatChanged)
{
    RTest::RMessageCapture capture;
    Probe* window = NewTwoHalves(1);
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    ASSERT_TRUE(data->openGLDrawer && data->openGLDrawer->HasContext())
        << ::testing::PrintToString(capture.Texts());
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_TRUE(RPlatformGL::HasGLVisual(Native(window))) << "the window was made with the GL visual";
    EXPECT_EQ(service.GetDrawer(window), data->openGLDrawer.get());
    EXPECT_NE(data->openGLDrawer->GetFramebuffer(), 0u);
    EXPECT_EQ(data->backBuffer.GetWidth(), 0) << "no software back buffer";
    EXPECT_EQ(PixelOnScreen(window, 30, 40), 0xFF0000u);
    // (119, 79) is the last pixel of the 120x80 window, so a present that stops one column or row
    // short fails here.
    EXPECT_EQ(PixelOnScreen(window, 119, 79), 0x0000FFu);
    EXPECT_FALSE(window->Has(RControl::RepaintAll)) << "the kept frame allows partial repaints";

    // One half changes: only it paints again, and the other half stays on screen from the
    // kept framebuffer.
    right->Invalidate();
    window->UpdateNow();
    ASSERT_TRUE(RecolourRightHalf(window));
    EXPECT_EQ(left->paints, 0);
    EXPECT_EQ(PixelOnScreen(window, 30, 40), 0xFF0000u);
    EXPECT_EQ(PixelOnScreen(window, 90, 40), 0x00FF00u);

    RBitmap shot;
    ASSERT_TRUE(service.GetScreenshot(window, shot));
    ASSERT_EQ(shot.GetWidth(), 120);
    EXPECT_EQ(shot.PixelAt(90, 40).green, 255);
    EXPECT_EQ(shot.PixelAt(90, 40).red, 0);
    EXPECT_EQ(shot.PixelAt(90, 40).alpha, 255);
    window->DestroyNativeWindow();
    EXPECT_EQ(RWin32WindowSystemX11::FindData(window), nullptr);
}

TEST_F(GpuFixture, WithoutFramebuffersEveryPaintIsAFullRepaint)
{
    Probe* window = NewTwoHalves(2);
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    ASSERT_TRUE(data->openGLDrawer && data->openGLDrawer->HasContext());
    EXPECT_EQ(data->openGLDrawer->GetFramebuffer(), 0u);
    // Without a framebuffer of its own the drawer has no kept frame: after a buffer swap the
    // contents of OpenGL's back buffer are undefined. A partial repaint could leave garbage around
    // the changed part, so each paint has to cover the whole window.
    EXPECT_TRUE(window->Has(RControl::RepaintAll));
    ASSERT_TRUE(RecolourRightHalf(window));
    EXPECT_GT(left->paints, 0) << "the whole window repaints";
    EXPECT_EQ(PixelOnScreen(window, 30, 40), 0xFF0000u);
    EXPECT_EQ(PixelOnScreen(window, 90, 40), 0x00FF00u);
}

TEST_F(GpuFixture, AFailedGpuSetUpWarnsOnceTurnsEnableOffAndPaintsInSoftware)
{
    RTest::RMessageCapture capture;
    // A process-wide switch: it is on just while the window is created, so the one set-up attempt
    // fails and later tests get OpenGL again.
    RPlatformGL::SetShareFailureForTest(true);
    Probe* window = NewTwoHalves(1);
    RPlatformGL::SetShareFailureForTest(false);
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    // Either form of failure is accepted: no drawer at all, or a drawer without a context. What
    // counts is that drawing falls back to the software drawer, checked below.
    EXPECT_FALSE(data->openGLDrawer && data->openGLDrawer->HasContext());
    EXPECT_EQ(RGlobalGUISettings::enable, 0);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_TRUE(capture.Texts()[0].starts_with("Sorry, your system is out of GPU resources."));
    EXPECT_NE(capture.Texts()[0].find("Information: Error joining OpenGL context to global. "),
              std::string::npos)
        << capture.Texts()[0];
    EXPECT_EQ(service.GetDrawer(window), &data->softwareDrawer);
    EXPECT_EQ(PixelOnScreen(window, 30, 40), 0xFF0000u);
    EXPECT_EQ(PixelOnScreen(window, 90, 40), 0x0000FFu);
    // Later windows do not try again.
    Probe* second = NewWindow({200, 20}, {50, 50});
    EXPECT_FALSE(RWin32WindowSystemX11::FindData(second)->openGLDrawer);
    EXPECT_EQ(capture.Texts().size(), 1u);
}

// ---- DPI

TEST_F(X11Fixture, DpiScalesFollowTheHooksAndTheSetting)
{
    service.monitorDpiHook = &DpiHook;
    service.windowDpiHook = nullptr;

    // Switched off before `off` is attached, since its system scale is read right after Attach.
    // The hook would answer 144, a scale of 1.5, so the 1.0 below shows that the setting wins over
    // the hook.
    RGlobalGUISettings::hdpi = false;
    {
        CountingService off;
        off.monitorDpiHook = &DpiHook;
        dpiAnswer = 144;
        off.Attach(&RWindows::Get());
        EXPECT_EQ(off.systemDpiScale, 1.0);
        RWindows::Get().SetWindowService(&off);
        // The embedded window would start a DPI poll timer if scaling were on. An unchanged next
        // deadline shows that no timer was added.
        const int64_t timersBefore = GetNextTimerDeadline();
        Probe* child = NewWindow({0, 0}, {100, 100}, true);
        EXPECT_EQ(off.GetDpiScale(child), 1.0);
        EXPECT_EQ(GetNextTimerDeadline(), timersBefore);  // no DPI poll
        // `off` dies at the end of this block. Its window must be gone and the fixture's service
        // back in RWindows before that.
        windows.clear();
        RWindows::Get().SetWindowService(&service);
    }
    RGlobalGUISettings::hdpi = true;

    Probe* window = NewWindow({10, 10}, {100, 100}, true);
    EXPECT_GE(GetNextTimerDeadline(), 0);  // the embedded window's DPI poll
    struct Case {
        double dpi;
        bool throughWindow;
        double scale;
    };
    // The expected scale is the DPI over 96, but an answer for the monitor is not allowed below 1:
    // 72 through the monitor hook gives 1.0 and through the window hook 0.75.
    const Case cases[] = {{144, false, 1.5}, {72, false, 1.0}, {72, true, 0.75}, {192, true, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        dpiAnswer = c.dpi;
        // Exactly one hook is set per case, so it is clear which of the two produced the answer.
        service.windowDpiHook = c.throughWindow ? &DpiHook : nullptr;
        service.monitorDpiHook = c.throughWindow ? nullptr : &DpiHook;
        service.RefreshDpiScale(window);
        EXPECT_DOUBLE_EQ(service.GetDpiScale(window), c.scale);
    }

    // A window answer of 0 is ignored; a change below 1e-10 lays nothing out again.
    service.windowDpiHook = &DpiHook;
    dpiAnswer = 0;
    service.RefreshDpiScale(window);
    // Still 2.0, the scale of the last case (192 / 96).
    EXPECT_DOUBLE_EQ(service.GetDpiScale(window), 2.0);
    const int32_t layouts = window->layouts;
    // Gives a scale of 2.00000000005, a change of 5e-11 and so half the threshold. Rounding noise
    // of this kind must not set off a layout.
    dpiAnswer = 192 + 96 * 5e-11;
    service.RefreshDpiScale(window);
    EXPECT_EQ(window->layouts, layouts);
    dpiAnswer = 96;
    service.RefreshDpiScale(window);
    EXPECT_GT(window->layouts, layouts);
    EXPECT_DOUBLE_EQ(service.GetDpiScale(window), 1.0);
}

// ---- Input through real X events

TEST_F(X11Fixture, ClicksReachTheControlUnderThemAndUnhandledDoubleClicksPressAgain)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* button = new Probe(window, "Button", {40, 30}, {60, 40});
    window->RelayoutWindow();
    ShowAndWait(window);

    // Root (160, 150) is (60, 50) in the window, inside the button, which covers x 40 to 99 and y
    // 30 to 69. The release is what the test waits for, as it comes last.
    XDoTool({"mousemove", "--sync", "160", "150", "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return std::count(button->events.begin(), button->events.end(), kLeftRelease) == 1; }));
    EXPECT_EQ(std::count(button->events.begin(), button->events.end(), kLeftPress), 1);

    // Two clicks within 500 ms: the double click no control takes becomes a second press.
    button->events.clear();
    XDoTool({"mousemove", "--sync", "400", "400"});
    XDoTool({"mousemove", "--sync", "160", "150", "click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(PumpUntil([&] { return std::count(button->events.begin(), button->events.end(), kLeftRelease) == 2; }));
    EXPECT_EQ(std::count(button->events.begin(), button->events.end(), kLeftDoubleClick), 1);
    // The first press and the one that follows the refused double click. The probe takes
    // everything but double clicks, so the framework sends the press in its place, and each of the
    // two clicks keeps its own release.
    EXPECT_EQ(std::count(button->events.begin(), button->events.end(), kLeftPress), 2);
}

// The pointer's first move into a window lands on a control: the window and the control each
// get one mouse enter, and so does each control the pointer enters later.
TEST_F(X11Fixture, EachMouseEnterReachesItsControlOnce)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* button = new Probe(window, "Button", {40, 30}, {60, 40});
    auto* other = new Probe(window, "Other", {200, 30}, {60, 40});
    window->RelayoutWindow();
    // Parks the pointer outside before the window appears, so the first move into it is a real
    // entry and not a pointer that was already there.
    XDoTool({"mousemove", "--sync", "600", "600"});
    ShowAndWait(window);
    XDoTool({"mousemove", "--sync", "160", "150"});
    ASSERT_TRUE(PumpUntil([&] { return !button->events.empty(); }));
    // The wait above ends with the first event; pumping on gives a duplicate enter the time to
    // arrive and be counted.
    PumpAWhile();
    EXPECT_EQ(window->enters, 1);
    EXPECT_EQ(button->enters, 1);
    // x 320 is 220 in the window, within the other control's 200 to 259, so the pointer goes from
    // one child to another without leaving the window. That is why the window's own count stays at
    // 1.
    XDoTool({"mousemove", "--sync", "320", "150"});
    ASSERT_TRUE(PumpUntil([&] { return !other->events.empty(); }));
    XDoTool({"mousemove", "--sync", "165", "150"});
    ASSERT_TRUE(PumpUntil([&] { return button->enters >= 2; }));
    PumpAWhile();
    EXPECT_EQ(other->enters, 1);
    EXPECT_EQ(button->enters, 2);
    EXPECT_EQ(window->enters, 1);
}

TEST_F(X11Fixture, AClickJustAfterAWindowWasHiddenIsSwallowedButMovesArrive)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* button = new Probe(window, "Button", {40, 30}, {60, 40});
    window->RelayoutWindow();
    Probe* popup = NewWindow({600, 600}, {50, 50});
    ShowAndWait(window);
    fakeNow = 1000000;
    // Installed before the hide, because the suppression deadline is reckoned from the clock at
    // that moment. With fakeNow standing still, the first click is certain to fall inside it.
    SetMillisecondClock(&FakeClock);
    service.Hide(popup);

    const int64_t press = MakePointParam(50, 40);
    // The swallowed click still answers 1, so the sender sees it as dealt with although no control
    // got it.
    EXPECT_EQ(SendNativeMessage(Native(window), WM_LBUTTONDOWN, MK_LBUTTON, press), 1);
    EXPECT_TRUE(button->events.empty());
    SendNativeMessage(Native(window), WM_MOUSEMOVE, 0, press);
    EXPECT_EQ(std::count(button->events.begin(), button->events.end(), kMouseMove), 1);

    fakeNow += 100;  // the deadline has passed: the next click goes through and ends suppression
    EXPECT_EQ(SendNativeMessage(Native(window), WM_LBUTTONDOWN, MK_LBUTTON, press), 1);
    EXPECT_EQ(std::count(button->events.begin(), button->events.end(), kLeftPress), 1);
    EXPECT_EQ(RWindows::Get().suppressionDeadline, 0);
}

TEST_F(X11Fixture, AnInactiveWindowSeesMovesOnlyWhenItTakesInputWhenBlocked)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* area = new Probe(window, "Area", {0, 0}, {300, 200});
    window->RelayoutWindow();
    ShowAndWait(window);
    // Undoes what ShowAndWait set; everything else about the window stays as for one that gets its
    // moves.
    window->Set(RControl::Active, false);

    XDoTool({"mousemove", "--sync", "150", "150"});
    XDoTool({"mousemove", "--sync", "160", "160"});
    PumpAWhile();
    EXPECT_EQ(std::count(area->events.begin(), area->events.end(), kMouseMove), 0);

    window->Set(RControl::TakesInputWhenBlocked, true);
    XDoTool({"mousemove", "--sync", "170", "170"});
    ASSERT_TRUE(PumpUntil([&] { return std::count(area->events.begin(), area->events.end(), kMouseMove) > 0; }));
}

TEST_F(X11Fixture, UnhandledKeysGoOnToTheHostsTopLevelWindowUnlessForbidden)
{
    const RNativeWindow host = NewHost(0, 0, 600, 500);
    Probe* editor = NewWindow({0, 0}, {300, 200}, true);
    // The editor refuses everything, so the key counts as unhandled, the condition for passing it
    // on to the host.
    editor->handles = [](int32_t) { return false; };
    service.EmbedInHostWindow(editor, reinterpret_cast<void*>(uintptr_t(host)));
    ShowAndWait(editor);

    struct Case {
        const char* name;
        bool forward;
        bool quirk;
        bool delivered;
    };
    // The setting and the host flag are both needed in the right state: forwarding happens with
    // the setting on and the flag off. In the third case the flag blocks it although the setting
    // is on.
    const Case cases[] = {{"forwarded", true, false, true},
                          {"setting off", false, false, false},
                          {"flagged host", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RGlobalGUISettings::forwardPluginKeyboardInput = c.forward;
        RWindows::hostRefusesForwardedKeys = c.quirk;
        hostMessages.clear();
        FocusNativeWindow(Native(editor));
        XDoTool({"key", "--window", std::to_string(Native(editor)), "a"});
        auto keyArrived = [] {
            return std::any_of(hostMessages.begin(), hostMessages.end(),
                               [](const RNativeMessage& m) { return m.message == WM_KEYDOWN; });
        };
        // When no key is expected, the pump runs its full time before the look. An immediate check
        // would pass even if the key was only late.
        if (!c.delivered)
            PumpAWhile();
        const bool got = c.delivered ? PumpUntil(keyArrived) : keyArrived();
        EXPECT_EQ(got, c.delivered);
        for (const RNativeMessage& m : hostMessages)
            if (m.message == WM_KEYDOWN) {
                EXPECT_EQ(m.window, host);
                // A lower-case a arrives as 'A': a key message names the key and not the character
                // typed.
                EXPECT_EQ(m.wParam, uint64_t('A'));
            }
    }
    RGlobalGUISettings::forwardPluginKeyboardInput = true;
    // This flag is static and SetUp does not set it, so a value left behind would change the key
    // tests that run later.
    RWindows::hostRefusesForwardedKeys = false;

    // A top-level editor is its own top-level window: nothing is sent anywhere.
    service.EmbedInHostWindow(editor, nullptr);
    hostMessages.clear();
    XDoTool({"key", "--window", std::to_string(Native(editor)), "b"});
    PumpAWhile();
    EXPECT_FALSE(std::any_of(hostMessages.begin(), hostMessages.end(),
                             [](const RNativeMessage& m) { return m.message == WM_KEYDOWN; }));
}

TEST_F(X11Fixture, KeySymsMapToTheFrameworksKeyCodes)
{
    struct Case {
        unsigned long keySym;
        int32_t key;
    };
    // Letters are folded to upper case: 0x61, an a, gives 'A', while 0x5A, a Z, stays as it is. A
    // symbol without a counterpart, such as 0x1234567, gives 0.
    const Case cases[] = {{0x61, 'A'}, {0x5A, 'Z'}, {0x35, '5'}, {0xFF0D, 0x0D}, {0xFF1B, 0x1B}, {0xFFBE, 0x70},
                          {0xFF51, 0x25}, {0xFFFF, 0x2E}, {0xFFB3, 0x63}, {0xFFE3, 0x11}, {0x1234567, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keySym);
        EXPECT_EQ(KeySymToVirtualKey(c.keySym), c.key);
    }
}

// ---- Operations and loops

TEST_F(X11Fixture, MaximiseThenRestoreGivesBackTheExactRectangle)
{
    Probe* window = NewWindow({123, 77}, {321, 211});
    ShowAndWait(window);
    const RRect before = service.GetWindowRect(window);
    // Right and bottom are inclusive: 123 + 321 - 1 = 443 and 77 + 211 - 1 = 287.
    EXPECT_EQ(before, (RRect{123, 77, 443, 287}));
    service.Maximize(window);
    EXPECT_TRUE(service.IsMaximized(window));
    SyncNativeDisplay();
    EXPECT_EQ(service.GetWindowRect(window), service.GetWorkArea(nullptr));
    // If the second call saved the rectangle again it would save the maximised one, and Restore
    // would then have nothing to go back to.
    service.Maximize(window);  // again: the saved rectangle stays
    service.Restore(window);
    EXPECT_FALSE(service.IsMaximized(window));
    EXPECT_EQ(service.GetWindowRect(window), before);
}

// The server reports each size asked of it, late: a window that took an old report for its size
// laid itself out at it and asked for it again, and two sizes chased each other for ever.
TEST_F(X11Fixture, AWindowSettlesOnTheSizeItLastAskedForAndFollowsOutsideResizes)
{
    Probe* window = NewWindow({60, 50}, {200, 100});
    ShowAndWait(window);
    // Drains the queue, the server's answers included; false when it never ran dry.
    auto settle = [] {
        for (int32_t step = 0; step < 500; ++step) {
            SyncNativeDisplay();
            if (!PumpNativeOnce())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(settle());
    // Two sizes are asked for in a row before any report is read. The report for 16x16 is then out
    // of date when it comes in, and the window must stay at 300x200.
    window->Size = {16, 16};
    window->RelayoutWindow();
    window->Size = {300, 200};
    window->RelayoutWindow();
    // Drops the two layouts asked for above, so any layout counted from here on comes from a
    // report of the server.
    window->layouts = 0;
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->layouts, 0);
    EXPECT_EQ(window->Size, (RPoint{300, 200}));
    EXPECT_EQ(window->Position, (RPoint{60, 50}));
    EXPECT_EQ(service.GetWindowRect(window), (RRect{60, 50, 359, 249}));

    // A resize from outside (a window manager) is laid out once.
    MoveNativeWindow(Native(window), 0, 0, 250, 150, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->layouts, 1);
    EXPECT_EQ(window->Size, (RPoint{250, 150}));
}

// A window owned by another (a settings window opened from an editor) is the origin of its own
// coordinates: placed and clipped from its owner's, its children painted off its buffer and
// clicks on them hit the window behind.
TEST_F(X11Fixture, AnOwnedWindowsControlsArePlacedAndHitInItsOwnCoordinates)
{
    Probe* owner = NewWindow({40, 40}, {120, 80});
    // The owner is also the control's parent here, so a walk up the parents would add the owner's
    // position and clip to its 120x80. The checks below show that both stop at a control with a
    // native window of its own.
    auto owned = std::make_unique<Probe>(owner, "Owned", RPoint{300, 200}, RPoint{200, 150});
    owned->Context = &module;
    owned->Set(RControl::MoveToScreenCenter, false);
    owned->Set(RControl::NoResizabilityClamp, true);
    owned->InitWindow(owner, RString("Owned"), false, {300, 200}, {200, 150}, false);
    owned->Position = {300, 200};
    owned->Size = {200, 150};
    auto* child = new Probe(owned.get(), "Child", {150, 100}, {40, 30});
    owned->Set(RControl::Visible, true);
    owned->RelayoutWindow();
    EXPECT_EQ(owned->WindowPosition, (RPoint{0, 0}));
    EXPECT_EQ(owned->VisibleRect, (RRect{0, 0, 199, 149}));
    EXPECT_EQ(child->WindowPosition, (RPoint{150, 100}));
    // (160, 110) lies within the child's 150 to 189 by 100 to 129, counted from the owned window's
    // own corner.
    EXPECT_EQ(owned->FindControlAt({160, 110}), child);
}

TEST_F(X11Fixture, SetRectOnAnEmbeddedWindowOnlyResizesIt)
{
    const RNativeWindow host = NewHost(10, 10, 600, 500);
    Probe* editor = NewWindow({0, 0}, {200, 100}, true);
    service.EmbedInHostWindow(editor, reinterpret_cast<void*>(uintptr_t(host)));
    // The rectangle is 300x200 (339 - 40 + 1 by 249 - 50 + 1). Its position is dropped, since the
    // host decides where an embedded window sits.
    service.SetRect(editor, RRect{40, 50, 339, 249}, 0);
    // Starting from -1, the 0 expected below can only come from the call.
    int32_t x = -1, y = -1, width = 0, height = 0;
    ASSERT_TRUE(GetNativeWindowGeometry(Native(editor), x, y, width, height));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
}

TEST_F(X11Fixture, ShowFromAWorkerThreadShowsAtTheNextPump)
{
    Probe* window = NewWindow({10, 10}, {100, 100});
    std::thread worker([&] { service.Show(window); });
    // The worker has returned from Show before the check, so the window is still hidden because
    // the call was put off to the pumping thread and not because the worker was slow.
    worker.join();
    EXPECT_FALSE(service.IsVisible(window));
    service.ProcessPendingMessages();
    EXPECT_TRUE(service.IsVisible(window));
}

TEST_F(X11Fixture, AModalWindowReturnsAtOnceEndsOnceAndItsCloseCommandEndsItWithZero)
{
    Probe* dialog = NewWindow({10, 10}, {100, 100});
    std::vector<int32_t> results;
    dialog->ShowModal([&](int32_t result) { results.push_back(result); });
    EXPECT_TRUE(service.IsVisible(dialog));
    EXPECT_TRUE(dialog->Has(RControl::Modal));
    EXPECT_TRUE(results.empty());
    dialog->EndModal(2);
    // The first result stands: a second end is ignored and does not run the callback again.
    dialog->EndModal(1);
    EXPECT_EQ(results, (std::vector<int32_t>{2}));
    EXPECT_FALSE(service.IsVisible(dialog));

    // No loop of its own: a quit posted meanwhile stays for the program's loop, and the window's
    // close command, dispatched by whoever pumps, ends it with 0.
    ClearNativeMessages();
    dialog->ShowModal([&](int32_t result) { results.push_back(result); });
    // The quit is posted ahead of the close on purpose: the loop below sees it first, and the
    // dialog must neither consume it nor be ended by it.
    service.QuitMessageLoop();
    PostNativeMessage(Native(dialog), WM_CLOSE, 0, 0);
    RNativeMessage message;
    bool sawQuit = false;
    while (PeekNativeMessage(message)) {
        sawQuit |= message.message == WM_QUIT;
        if (message.message != WM_QUIT)
            DispatchNativeMessage(message);
    }
    EXPECT_TRUE(sawQuit);
    EXPECT_EQ(results, (std::vector<int32_t>{2, 0}));
}

TEST_F(X11Fixture, ProcessPendingMessagesIsBounded)
{
    Probe* window = NewWindow({10, 10}, {100, 100});
    ClearNativeMessages();
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(PostNativeMessage(Native(window), WM_USER + 100, 0, 0));
    // One call takes at most 1024 messages, so a flood cannot hold the caller for ever. The rest
    // stays in the queue: 5000 - 1024 = 3976.
    EXPECT_EQ(service.ProcessPendingMessages(), 1024);
    int32_t left = 0;
    RNativeMessage message;
    while (PeekNativeMessage(message))
        left += message.message == WM_USER + 100 ? 1 : 0;
    EXPECT_EQ(left, 5000 - 1024);

    // A stream of paints stops the pump after 11 in a row.
    for (int i = 0; i < 30; ++i)
        PostNativeMessage(Native(window), WM_PAINT, 0, 0);
    // Paint messages have a tighter bound than others: 11 of the 30 are taken. The remaining 19
    // are cleared, so they do not count in the next check.
    EXPECT_EQ(service.ProcessPendingMessages(), 11);
    ClearNativeMessages();

    // While a style is being applied the pump does nothing.
    PostNativeMessage(Native(window), WM_USER + 100, 0, 0);
    // `pumpAllowed` is a counter, so the pause is made by subtracting and ended by adding the same
    // amount. The message posted before it is held back and not lost: the last call below
    // processes it.
    RWindows::Get().pumpAllowed.fetch_sub(1);
    EXPECT_EQ(service.ProcessPendingMessages(), 0);
    RWindows::Get().pumpAllowed.fetch_add(1);
    EXPECT_EQ(service.ProcessPendingMessages(), 1);
}

TEST_F(X11Fixture, CursorKindsBecomeXCursors)
{
    Probe* window = NewWindow({10, 10}, {100, 100});
    service.SetCursor(window, 13, nullptr);
    EXPECT_EQ(GetNativeCursorKind(Native(window)), 13);
    service.SetCursor(window, 4, nullptr);
    EXPECT_EQ(GetNativeCursorKind(Native(window)), 4);

    RBitmap image;
    image.Create(8, 8);
    RStyleCursor cursor{&image, 2, 3, 128};
    service.SetCursor(window, 20, &cursor);
    // A cursor made from a bitmap is reported as kind 16 and not as the 20 that was passed in.
    EXPECT_EQ(GetNativeCursorKind(Native(window)), 16);
}

// ---- Painting and invalidation

struct PaintFixture : X11Fixture {
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (!ready)
            return;
        window = NewWindow({10, 10}, {400, 300});
        auto owned = std::make_unique<RecordingPainter>();
        // The window owns the painter from the next line on. This pointer is for looking in and
        // lasts as long as the window's WindowDrawer.
        painter = owned.get();
        window->WindowDrawer = std::move(owned);
        // With this flag set each pass would cover the whole window, and the clips of partial
        // repaints could not be seen.
        window->Set(RControl::RepaintAll, false);
        window->Set(RControl::LayoutEnabled, true);
        window->Set(RControl::Visible, true);
    }
    Probe* window = nullptr;
    RecordingPainter* painter = nullptr;
};

TEST_F(PaintFixture, InvalidationsGatherIntoOneNativeRectanglePerTick)
{
    auto* control = new Probe(window, "Control", {100, 50}, {50, 50});
    window->RelayoutWindow();
    window->Set(RControl::LayoutEnabled, true);
    ASSERT_EQ(control->WindowPosition, (RPoint{100, 50}));
    RWindows::Get().OnTimer();  // the relayout's own invalidation
    service.invalidations.clear();
    control->InvalidateRect(RRect{0, 0, 9, 9});
    control->InvalidateRect(RRect{20, 20, 29, 29});
    // The rectangles are given with inclusive edges in the control's coordinates and gathered with
    // exclusive edges in the window's. The control sits at (100, 50), so the union of 0 to 9 and
    // 20 to 29 becomes 100 to 130 and 50 to 80.
    EXPECT_EQ(window->InvalidRect, (RRect{100, 50, 130, 80}));
    for (int i = 0; i < 50; ++i)
        control->InvalidateRect(RRect{i % 40, 0, i % 40 + 3, 3});
    EXPECT_TRUE(service.invalidations.empty());
    RWindows::Get().OnTimer();
    ASSERT_EQ(service.invalidations.size(), 1u);
    // The loop reaches furthest right at i % 40 = 39, with 39 + 3 = 42, so the right edge is 100 +
    // 42 + 1 = 143. The bottom stays at 80, since the loop only touches rows 0 to 3.
    EXPECT_EQ(service.invalidations[0], (RRect{100, 50, 143, 80}));

    // The full-repaint flush covers the last column and row (exclusive edges).
    service.invalidations.clear();
    window->Set(RControl::RepaintAll, true);
    control->Invalidate();
    RWindows::Get().OnTimer();
    ASSERT_EQ(service.invalidations.size(), 1u);
    EXPECT_EQ(service.invalidations[0], (RRect{0, 0, 400, 300}));
}

TEST_F(PaintFixture, AParentsDirtyAreaRepaintsExactlyThePartOfAChildItCovers)
{
    auto* child = new Probe(window, "Child", {100, 100}, {100, 80});
    auto* empty = new Probe(window, "Empty", {0, 0}, {0, 50});
    auto* hiddenParent = new Probe(window, "Hidden", {0, 0}, {50, 50});
    auto* hiddenChild = new Probe(hiddenParent, "HiddenChild", {0, 0}, {20, 20});
    window->RelayoutWindow();
    window->Set(RControl::LayoutEnabled, true);
    hiddenParent->Set(RControl::Visible, false);
    // Dirt is put on two controls that can show nothing, one without width and one under a hidden
    // parent, to see that neither gets painted for it.
    empty->AddDirtyRect(RRect{0, 0, 5, 5});
    hiddenChild->AddDirtyRect(RRect{0, 0, 5, 5});

    window->PerformPaintDispatch();  // the relayout's own dirt
    painter->painted.clear();
    window->AddDirtyRect(RRect{0, 0, 149, 399});
    window->PerformPaintDispatch();
    const auto found = std::find_if(painter->painted.begin(), painter->painted.end(),
                                    [&](const RecordingPainter::Paint& p) { return p.control == child; });
    ASSERT_NE(found, painter->painted.end());
    // The dirty area ends at x 149, which is 49 in a child that starts at 100. Downwards it
    // reaches past the child, so the clip ends at the child's own last row, 79.
    EXPECT_EQ(found->clip, (RRect{0, 0, 49, 79}));
    EXPECT_FALSE(painter->Painted(empty));
    EXPECT_FALSE(painter->Painted(hiddenChild));
    EXPECT_FALSE(empty->HasDirtyRect);
    EXPECT_TRUE(empty->DirtyRect.IsEmpty());
}

// An OpenGL window whose framebuffer was resized paints one pass in full: the areas marked before
// it are painted with everything else, and marking them again afterwards must reach the native
// window (kept, they swallowed every later invalidation inside them, and the window never painted
// again until its size changed).
TEST_F(PaintFixture, AFullRepaintForgetsTheDirtyAreasSoLaterInvalidationsPaint)
{
    auto* control = new Probe(window, "Control", {100, 50}, {50, 50});
    window->RelayoutWindow();
    window->Set(RControl::LayoutEnabled, true);
    control->InvalidateRect(RRect{0, 0, 49, 49});
    // Hands the gathered rectangle to the native window; the control's dirty area stays set until
    // a paint uses it up.
    RWindows::Get().OnTimer();
    window->Set(RControl::RepaintAll, true);
    window->PerformPaintDispatch();
    EXPECT_TRUE(painter->Painted(control));
    EXPECT_FALSE(control->HasDirtyRect);
    EXPECT_FALSE(window->HasDirtyRect);
    window->Set(RControl::RepaintAll, false);

    service.invalidations.clear();
    painter->painted.clear();
    control->InvalidateRect(RRect{0, 0, 9, 9});
    RWindows::Get().OnTimer();
    ASSERT_EQ(service.invalidations.size(), 1u);
    // 100 + 9 + 1 and 50 + 9 + 1: just the small area marked now, not the 50x50 area marked before
    // the full repaint.
    EXPECT_EQ(service.invalidations[0], (RRect{100, 50, 110, 60}));
    window->PerformPaintDispatch();
    const auto found = std::find_if(painter->painted.begin(), painter->painted.end(),
                                    [&](const RecordingPainter::Paint& p) { return p.control == control; });
    ASSERT_NE(found, painter->painted.end());
    EXPECT_EQ(found->clip, (RRect{0, 0, 9, 9}));
}

TEST_F(PaintFixture, AFailingPaintStopsOnlyThatPass)
{
    window->Set(RControl::RepaintAll, true);
    auto* first = new Probe(window, "First", {0, 0}, {50, 50});
    auto* second = new Probe(window, "Second", {60, 0}, {50, 50});
    window->RelayoutWindow();
    painter->throwOn = first;
    // The exception must not leave PerformPaintDispatch. It ends the pass at the first control, so
    // the second, which comes later in the paint order, is not reached.
    window->PerformPaintDispatch();
    EXPECT_FALSE(painter->Painted(second));
    // The painter has cleared `throwOn` by now, and the next pass gets through both controls.
    window->PerformPaintDispatch();
    EXPECT_TRUE(painter->Painted(first));
    EXPECT_TRUE(painter->Painted(second));
}

TEST_F(X11Fixture, ASoftwareScreenshotIsOpaqueAndControlsWithoutAWindowGiveNothing)
{
    Probe* window = NewWindow({10, 10}, {64, 48});
    RBitmap shot;
    ASSERT_TRUE(service.GetScreenshot(window, shot));
    ASSERT_EQ(shot.GetWidth(), 64);
    ASSERT_EQ(shot.GetHeight(), 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(shot.PixelAt(x, y).alpha, 255);

    // A control with no native window of its own and no parent that has one: the service answers
    // false and null instead of failing.
    RControl loose;
    RBitmap none;
    EXPECT_FALSE(service.GetScreenshot(&loose, none));
    EXPECT_EQ(service.GetDrawer(&loose), nullptr);
}

TEST_F(X11Fixture, PaintsPutTheBackBufferOnTheScreen)
{
    struct Filler : Probe {
        using Probe::Probe;
        void PaintContent() override
        {
            RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, RColor::FromRGB(255, 0, 0), DrawingMode::Copy);
        }
    };
    if (!RTest::HasTool("xwd"))
        GTEST_SKIP() << "xwd missing";
    Probe* window = NewWindow({10, 10}, {40, 30});
    new Filler(window, "Fill", {0, 0}, {40, 30});
    window->RelayoutWindow();
    ShowAndWait(window);
    // The back buffer gets its size when the window is painted, so a width of 40 shows that the
    // paint took place.
    ASSERT_TRUE(PumpUntil([&] { return RWin32WindowSystemX11::FindData(window)->backBuffer.GetWidth() == 40; }));
    SyncNativeDisplay();
    // xwd's dump of the window (big-endian header, then the colour map, then the rows): the
    // bottom-right pixel, the last row and column a stale flush would miss, is the fill colour.
    const RTest::RToolResult dump = RTest::RunTool({"xwd", "-silent", "-id", Hex(Native(window))});
    ASSERT_EQ(dump.exitCode, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(dump.output.data());
    // Reads one 32-bit word of the header. It is put together byte by byte because the header is
    // big-endian whatever the machine is.
    auto field = [&](size_t index) {
        const uint8_t* p = bytes + index * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    ASSERT_GE(dump.output.size(), 100u);
    ASSERT_EQ(field(11), 32u);  // bits per pixel
    // The pixels start after the header, whose length is in word 0, and a colour map of 12-byte
    // entries, whose number is in word 19.
    const size_t start = field(0) + size_t(field(19)) * 12;
    // Row 29 and column 39 are the last of the 40x30 window. Rows are stepped over by the line
    // length in word 12, which may include padding, and a pixel takes the 4 bytes checked above.
    const size_t at = start + size_t(29) * field(12) + size_t(39) * 4;
    ASSERT_LE(at + 4, dump.output.size());
    const uint8_t* p = bytes + at;
    // Word 7 gives the byte order of the pixels. With 0 the lowest byte, blue, comes first;
    // otherwise it comes last. Both branches give 0xRRGGBB.
    const uint32_t pixel = field(7) == 0 ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16)
                                         : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16);
    EXPECT_EQ(pixel, 0xFF0000u);
}

TEST_F(X11Fixture, ALostPointerGrabTellsTheWindowThatHadIt)
{
    const RNativeWindow first = NewHost(10, 10, 50, 50);
    const RNativeWindow second = NewHost(100, 10, 50, 50);
    const RNativeWindow parent = NewHost(200, 10, 80, 80);
    const RNativeWindow child = RPlatform::CreateNativeWindow("Child", "Child", 0, 0, 40, 40, &HostProc, nullptr);
    hosts.insert(hosts.begin(), child);  // destroyed before its parent
    ReparentNativeWindow(child, parent, 5, 5);
    ShowNativeWindow(child, true);
    SyncNativeDisplay();
    // Counts over the whole test, as `hostMessages` is not cleared in between. That is why the
    // count for the first window is still 1 at the end: it comes from the grab it lost, and the
    // deliberate release added nothing.
    auto lost = [&](RNativeWindow window) {
        return std::count_if(hostMessages.begin(), hostMessages.end(), [&](const RNativeMessage& m) {
            return m.window == window && m.message == WM_CAPTURECHANGED;
        });
    };

    ASSERT_TRUE(GrabNativePointer(first, true));
    ASSERT_TRUE(GrabNativePointer(second, true));  // another window grabs
    EXPECT_TRUE(PumpUntil([&] { return lost(first) == 1; }));
    ShowNativeWindow(second, false);  // the grab window unmapped
    EXPECT_TRUE(PumpUntil([&] { return lost(second) == 1; }));
    ASSERT_TRUE(GrabNativePointer(child, true));
    ShowNativeWindow(parent, false);  // an ancestor unmapped
    EXPECT_TRUE(PumpUntil([&] { return lost(child) == 1; }));

    // Released on purpose: no message.
    ASSERT_TRUE(GrabNativePointer(first, true));
    GrabNativePointer(first, false);
    PumpAWhile();
    EXPECT_EQ(lost(first), 1);
    EXPECT_EQ(lost(second), 1);
}

TEST_F(X11Fixture, SizingKeepsTheWindowWithinItsLimits)
{
    Probe* window = NewWindow({100, 100}, {200, 150});
    window->MinimalSize = {100, 80};
    window->MaximalSize = {400, 300};
    window->Set(RControl::ResizableX, true);
    window->Set(RControl::ResizableY, false);  // stays at its minimal height + 1
    // The limits are kept as distance plus 1: starting at 10, the right edge may lie between 10 +
    // 100 + 1 = 111 and 10 + 400 + 1 = 411. The height is fixed, so the bottom is 10 + 80 + 1 = 91
    // whatever was proposed. The third rectangle is within the limits and comes back unchanged.
    const struct {
        int32_t proposed[4], limited[4];
    } cases[] = {
        {{10, 10, 1000, 20}, {10, 10, 411, 91}},
        {{10, 10, 20, 1000}, {10, 10, 111, 91}},
        {{10, 10, 250, 91}, {10, 10, 250, 91}},
    };
    for (const auto& c : cases) {
        int32_t rect[4] = {c.proposed[0], c.proposed[1], c.proposed[2], c.proposed[3]};
        // The message carries the address of `rect`, and the handler corrects the rectangle in
        // place. That works because the message is sent and not posted: it is dealt with before
        // the call returns.
        EXPECT_EQ(SendNativeMessage(Native(window), WM_SIZING, 0, int64_t(reinterpret_cast<intptr_t>(rect))), 0);
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(c.limited, c.limited + 4));
    }
}

TEST_F(X11Fixture, AFocusFrameInvertsFourPixelsAndASecondDrawErasesIt)
{
    Display* display = GetX11Display();
    auto pixel = [&](int x, int y) {
        // Fetching the image is a round trip on the same connection, so drawing requests made
        // before it have been carried out by then.
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    };
    // Three points on the diagonal from each of two opposite corners: the outermost ring, the
    // fourth ring and the first one inside the frame. The corner (360, 340) itself is inverted, so
    // the rectangle's right and bottom edges belong to it.
    const int32_t points[][2] = {{300, 300}, {303, 303}, {304, 304}, {360, 340}, {357, 337}, {356, 336}};
    unsigned long before[6];
    for (int i = 0; i < 6; ++i)
        before[i] = pixel(points[i][0], points[i][1]);
    service.DrawFocusFrame(nullptr, RRect{300, 300, 360, 340});
    for (int i = 0; i < 6; ++i) {
        const bool inFrame = i != 2 && i != 5;  // the fifth ring inwards is untouched
        EXPECT_EQ(pixel(points[i][0], points[i][1]), inFrame ? (before[i] ^ 0xFFFFFF) : before[i]) << i;
    }
    // Inverting twice gives back the old value, so the frame can be taken away without anything
    // being saved or repainted.
    service.DrawFocusFrame(nullptr, RRect{300, 300, 360, 340});
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixel(points[i][0], points[i][1]), before[i]) << i;
}

TEST_F(X11Fixture, AMouseMoveIsRoutedWithoutAskingTheServerWhereThePointerIs)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* button = new Probe(window, "Button", {40, 30}, {60, 40});
    window->RelayoutWindow();
    ShowAndWait(window);
    XDoTool({"mousemove", "--sync", "120", "120"});
    ASSERT_TRUE(PumpUntil([&] { return !window->events.empty(); }));
    XDoTool({"mousemove", "--sync", "160", "150"});  // into the button: the hover path changes
    SyncNativeDisplay();
    RNativeMessage message;
    bool found = false;
    // Takes the move out of the queue without dispatching it, so that the dispatch below can be
    // watched on its own. Messages in front of it are dropped.
    while (!found && PeekNativeMessage(message))
        found = message.message == WM_MOUSEMOVE;
    ASSERT_TRUE(found);
    // The message brings the pointer's root position and the window's origin along: 160 - 100
    // gives the window's x of 60 without a question to the server.
    EXPECT_EQ(message.rootX, 160);
    EXPECT_EQ(message.originX, 100);
    Display* display = GetX11Display();
    // Xlib numbers its requests, and this is the number the next one will get. If it is the same
    // after the dispatch, nothing was sent, not even a request that waits for no answer.
    const unsigned long before = XNextRequest(display);
    button->events.clear();
    DispatchNativeMessage(message);
    EXPECT_EQ(XNextRequest(display), before);  // hover, hit test and cursor position from the event
    EXPECT_EQ(button->events, std::vector<int32_t>{kMouseMove});
    EXPECT_EQ(service.GetCursorPos(), (RPoint{160, 150}));  // asked of the server again
}

TEST_F(X11Fixture, MovesAndPaintsAllocateNothingOnceWarm)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* button = new Probe(window, "Button", {40, 30}, {60, 40});
    window->RelayoutWindow();
    ShowAndWait(window);
    auto moveAndPaint = [&](int x) {
        XDoTool({"mousemove", "--sync", std::to_string(x), "150"});
        SyncNativeDisplay();
        // Starts counting only now, because running the tool and building its arguments allocate
        // memory that has nothing to do with the window.
        RTest::RAllocationCounter counter;
        int32_t rect[4] = {0, 0, 300, 200};
        InvalidateNativeRect(Native(window), rect);
        RTest::PumpNativePending();
        return counter.Allocations();
    };
    moveAndPaint(150);  // warm-up: first hover, first paint, the back buffer
    moveAndPaint(160);
    // The probes store events in vectors, and a vector that grows during the measured run would be
    // counted as an allocation of the window system.
    button->events.reserve(64);  // the probes' own records
    window->events.reserve(64);
    EXPECT_EQ(moveAndPaint(155), 0);
    EXPECT_FALSE(HasNativeUpdateRect(Native(window)));  // the paint was made
    EXPECT_FALSE(button->events.empty());
}

// ---- Dropped files (XDND)

// A control that takes dropped files.
struct FileTarget : Probe {
    using Probe::Probe;
    // The names are copied for the test to read after the drop, and the 1 reports the files as
    // taken, which the source sees as a finished value of 1.
    int32_t FilesDropped(const std::vector<RString>& dropped) override
    {
        files = dropped;
        return 1;
    }
    std::vector<RString> files;
};

// Drops with each drawer (0 software, 1 OpenGL): the paint that makes a window a drop target
// runs through the drawer.
struct DropFixture : X11Fixture, testing::WithParamInterface<int32_t> {
    void SetUp() override
    {
        X11Fixture::SetUp();
        // Comes after the base SetUp, which sets 0, and before a test creates its window, which is
        // when the drawer is chosen.
        RGlobalGUISettings::enable = GetParam();
    }
    // Drags `uriList` onto the window's target control and drops it; the source's view of the answers.
    RTest::RXdndSource& Drop(Probe* window, const std::string& uriList)
    {
        source = std::make_unique<RTest::RXdndSource>();
        const RNativeWindow target = Native(window);
        // The top byte holds the protocol version, 5. The type follows directly in the message,
        // which is enough for up to three types.
        source->Send(target, "XdndEnter", 5L << 24, long(source->Intern("text/uri-list")), 0, 0);
        // The root position is packed with x in the upper and y in the lower 16 bits: (160, 150),
        // the point where the tests put their target.
        source->Send(target, "XdndPosition", 0, 160L << 16 | 150, CurrentTime, long(source->Intern("XdndActionCopy")));
        PumpUntil([&] {
            // The receiver asks the source for the list while it handles the drag, and both live
            // in this thread. Without serving inside the pump the two would wait for each other
            // until the time limit.
            source->Serve(uriList);
            return source->status >= 0;
        });
        // Sent also when the position was refused, which lets a test check that the window turns
        // the drop itself down too.
        source->Send(target, "XdndDrop", 0, CurrentTime, 0, 0);
        PumpUntil([&] {
            source->Serve(uriList);
            return source->finished >= 0;
        });
        return *source;
    }
    // A shown window whose control at root (160, 150) takes files when `accepts`.
    Probe* NewDropWindow(bool accepts)
    {
        Probe* window = NewWindow({100, 100}, {300, 200});
        target = new FileTarget(window, "Files", {40, 30}, {60, 40});
        target->Set(RControl::AcceptFiles, accepts);
        // The flag sits on the control but the native window is the drop target; this call carries
        // it up to the window. It has to follow the flag and come before the paint awaited below.
        window->UpdateAcceptFiles();
        window->RelayoutWindow();
        ShowAndWait(window);
        WarpNativePointer(160, 150);
        PumpUntil([&] { return !HasNativeUpdateRect(Native(window)); });  // the paint sets XdndAware
        return window;
    }
    FileTarget* target = nullptr;
    std::unique_ptr<RTest::RXdndSource> source;
};

TEST_P(DropFixture, DroppedLocalFilesReachTheControlThatTakesFiles)
{
    Probe* window = NewDropWindow(true);
    // Of the three entries two are local files. The http one is left out, the host name localhost
    // is accepted, and percent codes are read as UTF-8 bytes: %20 is a space and %C3%BC is ü.
    RTest::RXdndSource& drag = Drop(window, "file:///tmp/a%20b.txt\r\nhttp://host/x\r\nfile://localhost/tmp/%C3%BC\r\n");
    EXPECT_EQ(drag.status, 1);
    EXPECT_EQ(drag.finished, 1);
    ASSERT_EQ(target->files.size(), 2u);
    EXPECT_EQ(target->files[0], RString(u"/tmp/a b.txt"));
    EXPECT_EQ(target->files[1], RString(u"/tmp/\u00FC"));
}

TEST_P(DropFixture, DropsAreRefusedWithoutATakerOrWithTooLargeAList)
{
    // No control takes files: the window is no drop target and says no.
    Probe* window = NewDropWindow(false);
    RTest::RXdndSource& refused = Drop(window, "file:///tmp/a");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.finished, 0);
    EXPECT_TRUE(target->files.empty());

    // A list over the size bound is refused whole, and the next drop works again.
    window = NewDropWindow(true);
    std::string huge;
    // Each line has 114 bytes, so the loop stops after 9199 lines at 1048686 bytes, just over 1
    // MiB.
    while (huge.size() <= (1u << 20))
        huge += "file:///tmp/" + std::string(100, 'x') + "\r\n";
    EXPECT_EQ(Drop(window, huge).finished, 0);
    EXPECT_TRUE(target->files.empty());
    EXPECT_EQ(Drop(window, "file:///tmp/b").finished, 1);
    EXPECT_EQ(target->files, std::vector<RString>{RString(u"/tmp/b")});
}

// A button that accepts files, as the file fields of the editors are built.
struct DropButtonReceiver : REventReceiver {
    void OnDrop(const RFilesDroppedPayload& payload)
    {
        ++drops;
        // Copies the list out of the payload, so the test can read it once the event is over.
        files = *payload.files;
    }
    int32_t drops = 0;
    std::vector<RString> files;
};

TEST_P(DropFixture, ADropReachesAButtonThatAcceptsFilesAndADisabledOneAnswersNo)
{
    Probe* window = NewWindow({100, 100}, {300, 200});
    auto* button = new RControlAcceptFilesT<RButton>(window, RString("Drop"),
                                                     RContentRef::MakeText(RString("Drop"), 24));
    button->Position = {40, 30};
    button->Size = {60, 40};
    DropButtonReceiver receiver;
    button->DropEvent.Connect(&receiver, &DropButtonReceiver::OnDrop);
    // The test neither sets this flag nor calls UpdateAcceptFiles: creating the button is enough
    // to make its window take files.
    EXPECT_TRUE(window->Has(RControl::AcceptFiles));
    window->RelayoutWindow();
    ShowAndWait(window);
    WarpNativePointer(160, 150);
    PumpUntil([&] { return !HasNativeUpdateRect(Native(window)); });  // the paint sets XdndAware

    RTest::RXdndSource& taken = Drop(window, "file:///tmp/take%201.wav\r\nfile:///tmp/take2.flac\r\n");
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.finished, 1);
    EXPECT_EQ(receiver.drops, 1);
    EXPECT_EQ(receiver.files,
              (std::vector<RString>{RString(u"/tmp/take 1.wav"), RString(u"/tmp/take2.flac")}));

    // The button stays connected and in place; being disabled is enough for the drop to be
    // answered with no and the receiver left alone.
    button->SetEnabled(false);
    EXPECT_EQ(Drop(window, "file:///tmp/again.wav").finished, 0);
    EXPECT_EQ(receiver.drops, 1);
}

INSTANTIATE_TEST_SUITE_P(Drawers, DropFixture, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("Software") : std::string("OpenGL");
                         });

// ---- Touch

struct TouchFixture : X11Fixture {
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (!ready)
            return;
        window = NewWindow({0, 0}, {400, 300});
        pad = new Probe(window, "Pad", {0, 0}, {400, 300});
        window->RelayoutWindow();
        window->Set(RControl::Active, true);
        SyncNativeDisplay();
        fakeNow = 5000000;
        SetMillisecondClock(&FakeClock);
    }
    // A pointer message at window point (x, y) (the window sits at the root's origin).
    void Pointer(uint32_t message, int64_t id, int32_t x, int32_t y)
    {
        // The pointer id takes the low 16 bits of wParam and the flags the bits above. Finger 1
        // going down is 0x140001, finger 2 lifting is 0x100002: the in-contact bit, 0x40000, is
        // gone on release.
        const uint64_t flags = message == WM_POINTERUP ? 0x100000 : 0x140000;  // first button, in contact
        SendNativeMessage(Native(window), message, uint64_t(id) | flags << 0, MakePointParam(x, y));
    }
    Probe* window = nullptr;
    Probe* pad = nullptr;
};

TEST_F(TouchFixture, ASecondFingerBesideAHeldOneIsARightClick)
{
    Pointer(WM_POINTERDOWN, 1, 100, 100);
    fakeNow += 150;
    Pointer(WM_POINTERDOWN, 2, 160, 120);
    Pointer(WM_POINTERUP, 2, 160, 120);  // the second finger delivers nothing more
    Pointer(WM_POINTERUP, 1, 100, 100);
    // The first finger presses at once, before anyone can know that a second follows. When it
    // does, 150 ms later, the left press is closed with a release, then the right click is sent
    // whole. Lifting the fingers adds nothing.
    const std::vector<int32_t> expected{kLeftPress, kLeftRelease, kRightPress, kRightRelease};
    EXPECT_EQ(pad->events, expected);
}

TEST_F(TouchFixture, TapsDoubleClickAndHoveringDeliversNothing)
{
    Pointer(WM_POINTERDOWN, 1, 100, 100);
    Pointer(WM_POINTERUP, 1, 100, 100);
    // 300 ms later and (5, 2) away still counts as the second tap of a pair.
    fakeNow += 300;
    Pointer(WM_POINTERDOWN, 2, 105, 102);  // unhandled double click: a plain press follows
    Pointer(WM_POINTERUP, 2, 105, 102);
    SendNativeMessage(Native(window), WM_POINTERUPDATE, 3, MakePointParam(50, 50));  // not in contact
    // The double click no one takes also goes to the window as a whole (so the pad sees it twice),
    // then comes as a plain press that starts no new tap pair.
    const std::vector<int32_t> expected{kLeftPress, kLeftRelease, kLeftDoubleClick, kLeftDoubleClick,
                                        kLeftPress, kLeftRelease};
    EXPECT_EQ(pad->events, expected);
    // 0 means that no tap is waiting for a partner, so a third tap would start afresh instead of
    // making another double click.
    EXPECT_EQ(RWin32WindowSystemX11::FindData(window)->lastTapTime, 0);
}

TEST_F(TouchFixture, ASixteenthContactFreesTheOtherSlots)
{
    for (int64_t id = 1; id <= 15; ++id) {
        // A second between contacts keeps them from being read as a two-finger right click or a
        // double tap; only the use of the slots is under test.
        fakeNow += 1000;
        Pointer(WM_POINTERDOWN, id, int32_t(10 * id), 10);
    }
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
    // Contacts take the slots in order, so slot 0 holds id 1 and slot 14 holds id 15. None was
    // lifted, so the table is now full.
    for (int32_t slot = 0; slot < kTouchSlots; ++slot)
        EXPECT_EQ(data->touchPointerIds[slot], slot + 1);
    fakeNow += 1000;
    Pointer(WM_POINTERDOWN, 16, 200, 200);
    // With no slot free, the new contact clears the whole table and takes the first slot. The
    // other slots read -1, which marks a free one.
    EXPECT_EQ(data->touchPointerIds[0], 16);
    for (int32_t slot = 1; slot < kTouchSlots; ++slot)
        EXPECT_EQ(data->touchPointerIds[slot], -1);
}

TEST_F(TouchFixture, AControlDestroyedUnderAFingerGetsNoMoreOfIt)
{
    auto* button = new Probe(pad, "Button", {300, 200}, {50, 50});
    window->RelayoutWindow();
    Pointer(WM_POINTERDOWN, 1, 310, 210);
    ASSERT_EQ(button->events, std::vector<int32_t>{kLeftPress});
    // Deleted while the finger is still down, so the window's record holds a pointer to it. The
    // destruction has to clear that pointer; otherwise the update and the release below would go
    // to freed memory.
    delete button;
    Pointer(WM_POINTERUPDATE, 1, 312, 212);
    Pointer(WM_POINTERUP, 1, 312, 212);
    for (RControl* target : RWin32WindowSystemX11::FindData(window)->touchTargets)
        EXPECT_EQ(target, nullptr);
}

TEST_F(TouchFixture, TouchScreenRecordsTakeThePointerMessagePath)
{
    // Xvfb has no touch screen: windows select no XInput2 events at all.
    ASSERT_FALSE(HasNativeTouchDevice());
    int masks = -1;
    // `masks` starts at -1, so the 0 expected next shows that the server was really asked and
    // named no selection.
    XIEventMask* selected = XIGetSelectedEvents(GetX11Display(), Native(window), &masks);
    EXPECT_EQ(masks, 0);
    if (selected)
        XFree(selected);

    // Records as the server sends them for one finger tapping at root (120, 80).
    auto record = [&](int type, int touchId, double x, double y) {
        XIDeviceEvent event{};
        event.type = GenericEvent;
        event.evtype = type;
        event.event = Native(window);
        event.detail = touchId;
        event.root_x = x;
        event.root_y = y;
        return event;
    };
    const XIDeviceEvent records[] = {record(XI_TouchBegin, 0x10007, 120.4, 79.6),
                                     record(XI_TouchUpdate, 0x10007, 121, 80),
                                     record(XI_TouchEnd, 0x10007, 121, 80)};
    const uint32_t expectedMessages[] = {WM_POINTERDOWN, WM_POINTERUPDATE, WM_POINTERUP};
    for (size_t i = 0; i < 3; ++i) {
        RNativeMessage message;
        ASSERT_TRUE(TouchEventToMessage(records[i], message));
        EXPECT_EQ(message.message, expectedMessages[i]);
        // Touch ids from the server can be longer than the 16 bits a pointer message has for them:
        // 0x10007 is cut down to 7. The three records share the id and so stay one contact.
        EXPECT_EQ(message.wParam & 0xFFFF, 7u);
        // Positions are rounded and not cut off: 120.4 gives 120, and the y of 79.6 gives 80.
        EXPECT_EQ(PointParamX(message.lParam), i == 0 ? 120 : 121);
        EXPECT_EQ(PointParamY(message.lParam), 80);
        DispatchNativeMessage(message);
    }
    EXPECT_EQ(pad->events, (std::vector<int32_t>{kLeftPress, kMouseMove, kLeftRelease}));
    RNativeMessage other;
    // An ordinary pointer motion is not a touch record and is left to the normal mouse path.
    EXPECT_FALSE(TouchEventToMessage(record(XI_Motion, 1, 0, 0), other));
}

}  // namespace
