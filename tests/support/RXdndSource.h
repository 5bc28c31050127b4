#pragma once

// A file manager's side of an XDND drag for tests of real windows on the test's Xvfb: a source
// window on its own connection that offers text/uri-list, serves the XdndSelection itself and
// notes the target's answers. Header only: the including test links X11.

#include <string>

#include <X11/Xlib.h>

namespace RTest {

struct RXdndSource {
    RXdndSource() : display(XOpenDisplay(nullptr))
    {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, Intern("XdndSelection"), window, CurrentTime);
        XFlush(display);
    }
    ~RXdndSource()
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    Atom Intern(const char* name) { return XInternAtom(display, name, False); }
    void Send(Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XClientMessageEvent message{};
        message.type = ClientMessage;
        message.window = target;
        message.message_type = Intern(type);
        message.format = 32;
        message.data.l[0] = long(window);
        message.data.l[1] = l1;
        message.data.l[2] = l2;
        message.data.l[3] = l3;
        message.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
        XFlush(display);
    }
    // Answers selection requests with `data` and notes the target's XdndStatus and XdndFinished.
    void Serve(const std::string& data)
    {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.property = request.property;
                reply.time = request.time;
                XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
                XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(display);
            } else if (event.type == ClientMessage && event.xclient.message_type == Intern("XdndStatus")) {
                status = event.xclient.data.l[1] & 1;
            } else if (event.type == ClientMessage && event.xclient.message_type == Intern("XdndFinished")) {
                finished = event.xclient.data.l[1] & 1;
            }
        }
    }
    Display* display;
    Window window = 0;
    int status = -1, finished = -1;  // -1 until the target answered
};


}  // namespace RTest
