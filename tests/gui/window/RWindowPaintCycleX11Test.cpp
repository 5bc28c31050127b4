// What a window puts on the screen, on a private Xvfb through the X11 window service, with both
// drawers (software and OpenGL): nothing while it does not show (its host unmaps or covers the
// window it is embedded in, or it is hidden itself), however often it is invalidated; nothing
// either while it shows and nothing changed; one frame for a change; and, once it shows again,
// one whole repaint with what changed meanwhile.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/RColor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros (None, Status, ...) would rename the framework's words.
#include <X11/Xlib.h>

using RTest::ToRgb;

namespace {

constexpr int32_t kTicks = 20;
constexpr RPoint kSize{160, 90};

// The whole window in one colour; counts its paints.
struct Plain : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        RRect all{0, 0, Size.x - 1, Size.y - 1};
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
            drawer->FillRectangle(all, colour, DrawingMode::Copy);
        ++paints;
    }
    RColor colour = RColor::FromRGB(200, 40, 40, 255);
    int32_t paints = 0;
};

// How the window stops showing.
enum class Hiding { HostUnmapsItsWindow, HostWindowCovered, WindowHidden };

struct Case {
    int32_t drawer;  // 0 software, 1 OpenGL
    Hiding hiding;
};

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    static const char* const names[] = {"HostUnmapsItsWindow", "HostWindowCovered", "WindowHidden"};
    return std::string(info.param.drawer ? "OpenGL" : "Software") + names[int(info.param.hiding)];
}

// The window embedded in a window of another client (a host's, on a connection of its own), as
// an editor is.
struct WindowPaintCycleX11 : testing::TestWithParam<Case>, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 40, 40, kSize.x, kSize.y, 0, 0, 0);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        Attach(GetParam().drawer);
        RWindows::Get().suppressionDeadline = 0;
        CreateWindow(std::make_unique<Plain>(&root, RString("Plain")), style, "Paint cycle", {0, 0}, kSize);
        plain = static_cast<Plain*>(window.get());
        window->EmbedInHost(reinterpret_cast<void*>(uintptr_t(hostWindow)));
        ShowWindow(false);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
        Settle();
    }
    void TearDown() override
    {
        Detach();
        if (host)
            XCloseDisplay(host);
    }

    uint64_t Presents() { return RWin32WindowSystemX11::FindData(window.get())->presents; }
    // GUI ticks as a host's idle calls run them, the server's events in between.
    void Ticks(int32_t count, bool invalidate = false)
    {
        for (int32_t i = 0; i < count; ++i) {
            if (invalidate)
                plain->Invalidate();
            RPlatform::SyncNativeDisplay();
            PumpOnce();
            RPlatform::SleepMilliseconds(2);
        }
    }
    // Lets the paints that the mapping asked for (expose areas may come late) finish.
    void Settle()
    {
        for (uint64_t before = ~uint64_t(0), tries = 0; before != Presents() && tries < 10; ++tries) {
            before = Presents();
            Ticks(5);
        }
    }
    void Hide()
    {
        switch (GetParam().hiding) {
        case Hiding::HostUnmapsItsWindow:
            XUnmapWindow(host, hostWindow);
            break;
        case Hiding::HostWindowCovered: {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            cover = XCreateWindow(host, DefaultRootWindow(host), 20, 20, kSize.x + 40, kSize.y + 40, 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
            XMapRaised(host, cover);
            break;
        }
        case Hiding::WindowHidden:
            service.Hide(window.get());
            break;
        }
        XSync(host, False);
    }
    void ShowAgain()
    {
        switch (GetParam().hiding) {
        case Hiding::HostUnmapsItsWindow:
            XMapWindow(host, hostWindow);
            break;
        case Hiding::HostWindowCovered:
            XDestroyWindow(host, cover);
            break;
        case Hiding::WindowHidden:
            service.Show(window.get());
            break;
        }
        XSync(host, False);
    }
    void ExpectColour(RColor colour)
    {
        RPlatform::SyncNativeDisplay();
        RTest::RWindowImage image;
        std::string error;
        ASSERT_TRUE(RTest::CaptureWindow(Native(), image, error)) << error;
        ASSERT_EQ(image.width, kSize.x);
        ASSERT_EQ(image.height, kSize.y);
        for (const RPoint at : {RPoint{0, 0}, RPoint{kSize.x / 2, kSize.y / 2}, RPoint{kSize.x - 1, kSize.y - 1}})
            EXPECT_EQ(image.At(at.x, at.y), ToRgb(colour)) << at.x << ", " << at.y;
    }

    RStyleTest::ReadyStyle style;
    Plain* plain = nullptr;
    Display* host = nullptr;
    Window hostWindow = 0, cover = 0;
};

TEST_P(WindowPaintCycleX11, NothingIsDrawnWhileHiddenOrUnchangedAndAChangeIsOneFrame)
{
    ExpectColour(plain->colour);
    // Shown, nothing changed: no frame.
    uint64_t presents = Presents();
    int32_t paints = plain->paints;
    Ticks(kTicks);
    EXPECT_EQ(Presents(), presents);
    EXPECT_EQ(plain->paints, paints);

    // A change, however often invalidated before the next tick, is one frame.
    plain->colour = RColor::FromRGB(40, 200, 40, 255);
    for (int i = 0; i < 5; ++i)
        plain->Invalidate();
    Ticks(kTicks);
    EXPECT_EQ(Presents(), presents + 1);
    EXPECT_EQ(plain->paints, paints + 1);
    ExpectColour(plain->colour);

    // Hidden: invalidated at every tick, nothing is drawn or put on the screen.
    Hide();
    ASSERT_TRUE(RTest::PumpNativeUntil([&] {
        RPlatform::SyncNativeDisplay();
        return !RPlatform::IsNativeWindowShown(Native());
    }));
    presents = Presents();
    paints = plain->paints;
    plain->colour = RColor::FromRGB(40, 40, 200, 255);
    Ticks(kTicks, true);
    EXPECT_EQ(Presents(), presents);
    EXPECT_EQ(plain->paints, paints);
    window->UpdateNow();  // an immediate paint waits too
    EXPECT_EQ(Presents(), presents);

    // Shown again: the change made meanwhile is on the screen, then nothing more.
    ShowAgain();
    ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    Settle();
    EXPECT_GE(Presents(), presents + 1);
    ExpectColour(plain->colour);
    presents = Presents();
    Ticks(kTicks);
    EXPECT_EQ(Presents(), presents);
}

INSTANTIATE_TEST_SUITE_P(Drawers, WindowPaintCycleX11,
                         testing::Values(Case{0, Hiding::HostUnmapsItsWindow}, Case{0, Hiding::HostWindowCovered},
                                         Case{0, Hiding::WindowHidden}, Case{1, Hiding::HostUnmapsItsWindow},
                                         Case{1, Hiding::HostWindowCovered}, Case{1, Hiding::WindowHidden}),
                         CaseName);

}  // namespace
