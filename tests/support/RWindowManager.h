#pragma once

// A window manager (Debian's openbox) on the test's Xvfb for as long as the object lives: GUI tests
// where a window manager matters run once without and once with it. Header only: the including
// test links the X11 layer.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"

// Last: its macros (None, Status) would rename the framework's words.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace RTest {

// The EWMH words of window managers, read from the server.
inline std::vector<std::string> AtomListProperty(RPlatform::RNativeWindow window, const char* name)
{
    Display* display = static_cast<Display*>(RPlatform::GetX11Display());
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, name, False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            if (char* atom = XGetAtomName(display, reinterpret_cast<const Atom*>(data)[i])) {
                names.emplace_back(atom);
                XFree(atom);
            }
    if (data)
        XFree(data);
    return names;
}

// A CARDINAL or 32-bit property's values (empty when the window has none).
inline std::vector<long> LongListProperty(RPlatform::RNativeWindow window, const char* name)
{
    Display* display = static_cast<Display*>(RPlatform::GetX11Display());
    std::vector<long> values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, name, False), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    if (data)
        XFree(data);
    return values;
}

class ROpenbox {
public:
    // Starts openbox and waits until it manages the screen: it announces itself on the root with
    // _NET_SUPPORTING_WM_CHECK before it takes windows on, so a probe window is mapped until the
    // manager took it on (gave it WM_STATE). Running() is false when it is missing or did not
    // come up.
    ROpenbox()
    {
        if (!HasTool("openbox") || !RPlatform::GetX11Display())
            return;
        std::vector<char*> argv{const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        if (posix_spawnp(&pid, "openbox", nullptr, nullptr, argv.data(), environ) != 0) {
            pid = 0;
            return;
        }
        const int64_t end = RPlatform::GetMillisecondClock() + 20000;
        Display* display = static_cast<Display*>(RPlatform::GetX11Display());
        while (RPlatform::GetMillisecondClock() < end &&
               LongListProperty(DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK").empty())
            usleep(10000);
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        while (RPlatform::GetMillisecondClock() < end && !running) {
            // A map request the manager got before it was ready is lost: ask again now and then.
            XUnmapWindow(display, probe);
            XMapWindow(display, probe);
            XSync(display, False);
            for (int i = 0; i < 50 && !running; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                running = XGetWindowProperty(display, probe, wmState, 0, 2, False, AnyPropertyType, &type,
                                             &format, &count, &after, &data) == Success &&
                          type != 0;
                if (data)
                    XFree(data);
                if (!running)
                    usleep(10000);
            }
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    ~ROpenbox()
    {
        if (!pid)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // The root keeps the manager's words; a later test without a manager must not read them.
        Display* display = static_cast<Display*>(RPlatform::GetX11Display());
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA", "_NET_SUPPORTED"})
            XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False));
        XSync(display, False);
    }
    ROpenbox(const ROpenbox&) = delete;
    ROpenbox& operator=(const ROpenbox&) = delete;

    bool Running() const { return running; }

private:
    pid_t pid = 0;
    bool running = false;
};

}  // namespace RTest
