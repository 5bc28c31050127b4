#pragma once

// A window manager (Debian's openbox) on the test's Xvfb for as long as the object lives: GUI tests
// where a window manager matters run once without and once with it, with each drawer. With it
// what such tests read of a window on the server (its EWMH words, place, frame and stacking).
// Header only: the including test links the X11 layer.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/draw/RRect.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"

// Last: its macros (None, Status) would rename the framework's words.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace RTest {

// The settings a GUI test where the manager matters runs in: every drawer, without and with
// openbox.
struct RDrawerAndManager {
    int32_t drawer;   // 0 software, 1 OpenGL
    int32_t openbox;  // 1: under openbox
};

inline std::string DrawerAndManagerName(const testing::TestParamInfo<RDrawerAndManager>& info)
{
    return std::string(info.param.drawer ? "OpenGL" : "Software") +
           (info.param.openbox ? "Openbox" : "NoManager");
}

inline auto EveryDrawerAndManager()
{
    return testing::Values(RDrawerAndManager{0, false}, RDrawerAndManager{1, false}, RDrawerAndManager{0, true},
                           RDrawerAndManager{1, true});
}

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

// A window's top-level window's place in the root's stacking order, bottom first (the frame a
// manager put it into stands for it); -1 when it is not there.
inline int32_t StackingIndex(RPlatform::RNativeWindow window)
{
    Display* display = static_cast<Display*>(RPlatform::GetX11Display());
    const RPlatform::RNativeWindow top = RPlatform::GetTopLevelAncestor(window);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int32_t index = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == top)
                index = int32_t(i);
    if (children)
        XFree(children);
    return index;
}

// What the server says of a window that shows.
struct RWindowFacts {
    bool overrideRedirect = false;
    bool parentIsRoot = false;
    std::vector<long> frameExtents;
    std::vector<std::string> type;  // _NET_WM_WINDOW_TYPE
    RPoint origin;                  // on the root
    RPoint size;
    int32_t stacking = -1;  // of its top-level window (a frame of the manager's) on the root
};

inline RWindowFacts ReadWindowFacts(RPlatform::RNativeWindow window)
{
    Display* display = static_cast<Display*>(RPlatform::GetX11Display());
    RWindowFacts facts;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, Window(window), &attributes);
    facts.overrideRedirect = attributes.override_redirect;
    facts.size = {attributes.width, attributes.height};
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, Window(window), &root, &parent, &children, &count))
        facts.parentIsRoot = parent == root;
    if (children)
        XFree(children);
    Window child = 0;
    XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), 0, 0, &facts.origin.x,
                          &facts.origin.y, &child);
    facts.frameExtents = LongListProperty(window, "_NET_FRAME_EXTENTS");
    facts.type = AtomListProperty(window, "_NET_WM_WINDOW_TYPE");
    facts.stacking = StackingIndex(window);
    return facts;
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
