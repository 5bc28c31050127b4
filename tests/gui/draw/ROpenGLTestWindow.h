#pragma once

// The OpenGL drawer tests' own X server and windows: each test process starts one Xvfb (depth
// 24, found through -displayfd) on first use and points DISPLAY at it, so the GL tests need no
// window service and no display of the machine. A ROpenGLTestWindow is a mapped GL window with
// its drawer, its window control and the GPU mode ("Enable" 1 with a framebuffer, 2 without).
// The benchmarks use it too, so it needs no GoogleTest (R_REQUIRE_GL expands only in tests).

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui/draw/RDrawerOpenGL.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "platform/RPlatformGL.h"

namespace RTest {

class RXvfbServer
{
public:
    // The running server of this process, started on first call; false when Xvfb cannot run.
    static bool Start()
    {
        static RXvfbServer server;
        return server.display >= 0;
    }

private:
    RXvfbServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            // The server ends with the test process, however that ends, and holds none of its
            // output pipes open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        ssize_t got = 0, n = 0;
        while (got < static_cast<ssize_t>(sizeof text) - 1 && (n = read(fds[0], text + got, 1)) == 1 &&
               text[got] != '\n')
            ++got;
        close(fds[0]);
        if (got == 0)
            return;
        display = std::atoi(text);
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    }
    ~RXvfbServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    int display = -1;
};

class ROpenGLTestWindow
{
public:
    ROpenGLTestWindow(int32_t width, int32_t height, int32_t gpuMode) : gpuMode(gpuMode)
    {
        if (!RXvfbServer::Start() || !RPlatformGL::OpenLibrary() ||
            RPlatformGL::EnsureGlobalContext() != RPlatformGL::RGLGlobalFailure::Ready)
            return;
        window = RPlatformGL::CreateGLWindow(0, width, height, true);
        control.Size = RPoint{width, height};
        control.Set(RControl::Active, true);
        size = RPoint{width, height};
        if (window != 0 && drawer.CreateContext(window)) {
            const int32_t saved = RGlobalGUISettings::enable;
            RGlobalGUISettings::enable = gpuMode;
            control.AttachOpenGLDrawer(drawer);
            RGlobalGUISettings::enable = saved;
        }
    }
    ~ROpenGLTestWindow()
    {
        drawer.ReleaseContext();
        RPlatformGL::DestroyGLWindow(window);
    }

    bool Ready() const { return drawer.HasContext(); }

    // One paint cycle; draw runs between BeginPaint and EndPaint.
    template <typename Draw>
    void Paint(Draw draw)
    {
        drawer.BeginPaint(size, 1.0, 1.0);
        draw(drawer);
        drawer.EndPaint();
    }
    void Resize(int32_t width, int32_t height)
    {
        size = RPoint{width, height};
        control.Size = size;
        RPlatformGL::ResizeGLWindow(window, width, height);
    }
    RBitmap Shot()
    {
        RBitmap out;
        drawer.GetScreenShot(out);
        return out;
    }

    RDrawerOpenGL drawer;
    RControl control;
    RNativeWindow window = 0;
    RPoint size;
    int32_t gpuMode;
};

// Skips the test when no GL window can be had (no Xvfb, or no GLX on it).
#define R_REQUIRE_GL(testWindow)                                                                   \
    if (!(testWindow).Ready())                                                                     \
    GTEST_SKIP() << "no OpenGL window under Xvfb: " << (testWindow).drawer.GetLastError().ToUTF8String()

// A bitmap of one colour, marked changed.
inline void MakeSolid(RBitmap& bitmap, int32_t width, int32_t height, RColor color)
{
    bitmap.Create(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.PixelAt(x, y) = color;
    bitmap.SetChanged();
}

// Fills the drawer's top-left width x height pixels with the colour, replacing what is there.
inline void FillAll(RDrawer& d, int32_t width, int32_t height, RColor color)
{
    RRect all{0, 0, width - 1, height - 1};
    d.FillRectangle(all, color, DrawingMode::Copy);
}

// A temporary rectangle for the operations that may rewrite their rectangle argument.
inline RRect& Mutable(RRect&& rect)
{
    return rect;
}

inline int ChannelDistance(const RColor& a, const RColor& b)
{
    const auto d = [](uint8_t x, uint8_t y) { return x > y ? x - y : y - x; };
    return std::max({d(a.red, b.red), d(a.green, b.green), d(a.blue, b.blue)});
}

}  // namespace RTest
