// The X11 layer: the display connection, the message queue and the translator from Xlib events.

#include "platform/RPlatformX11.h"
#include "platform/RPlatformX11Touch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/RPlatformTime.h"

namespace RPlatform {
namespace {

constexpr size_t kQueueCapacity = 16384;
constexpr int64_t kDoubleClickTime = 500;  // ms, server time
constexpr int32_t kDoubleClickDistance = 4;
constexpr int32_t kClipboardWait = 1000;  // ms another client gets to answer
constexpr long kXdndVersion = 5;
constexpr long kMaxDropBytes = 1 << 20;  // a larger text/uri-list is refused whole
constexpr size_t kMaxDropFiles = 4096;
constexpr size_t kMaxDropPath = 4096;     // bytes of one decoded path
constexpr unsigned long kMaxDropTypes = 64;

struct RTimer {
    RNativeWindow window;
    uint64_t id;
    uint32_t period;
    int64_t due;
};

struct RWindowRecord {
    RNativeWindowProc procedure = nullptr;
    void* userData = nullptr;
    bool visible = false;
    // What the server last told of the window: viewable (it and every ancestor mapped) and not
    // fully covered. A window that does not show gets no paint; its update area waits, and it is
    // painted whole once it shows again.
    bool viewable = false;
    bool obscured = false;
    int32_t cursorKind = -1;  // none set yet
    RNativeWindowRole role = RNativeWindowRole::Normal;
    int32_t roleResizable = -1;  // the role's resizability as last set; -1 before the first
    // A child of the root, as made (ReparentNativeWindow into another window clears it): a window
    // manager may have put it into a frame of its own since.
    bool topLevel = true;
    // The parent as last set by ReparentNativeWindow (0: the root), and whether it is another
    // client's window (a host's) rather than one of ours.
    RNativeWindow parent = 0;
    bool inForeignParent = false;
    // Where a top-level window was put and how large (x, y on the root, width, height), by us or,
    // as the server reported, by a window manager. Until it shows, this is its geometry: a
    // manager answers the requests to place a window that is not override-redirect late, and
    // the server's geometry lags behind them meanwhile.
    int32_t placed[4] = {0, 0, 0, 0};
    bool acceptsFiles = false;  // has the XdndAware property
    // Pending update area, exclusive edges; empty when right <= left.
    int32_t update[4] = {0, 0, 0, 0};
    // The request number of our last change of the window's geometry. The server reports a
    // geometry for each change, late: a report from before that request is stale, and a window
    // that took one for its size would lay itself out at it and ask for it again, so that two
    // sizes chased each other for ever.
    unsigned long configureSerial = 0;
};

struct RLastPress {
    RNativeWindow window = 0;
    unsigned int button = 0;
    Time time = 0;
    int32_t x = 0, y = 0;
    bool valid = false;
};

struct RConnection {
    Display* display = nullptr;
    bool tried = false;
    std::mutex queueLock;  // the ring, any thread
    std::vector<RNativeMessage> ring;
    size_t head = 0, count = 0;
    std::unordered_map<RNativeWindow, RWindowRecord> windows;  // GUI thread
    std::vector<RNativeWindow> paintOrder;                     // showing windows with an update area
    // Other clients' windows above ours (a host's) whose mapping we follow: unmapping any of
    // them hides our windows inside.
    std::vector<Window> watchedAncestors;
    std::vector<RTimer> timers;
    RLastPress lastPress;
    Atom wmDeleteWindow = 0, wmProtocols = 0, clipboard = 0, utf8String = 0, targets = 0, property = 0,
         netWorkArea = 0;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriList = 0, dropProperty = 0;
    // The one drag in progress over our windows (XDND allows one at a time per display).
    struct RDrop {
        Window source = 0;
        RNativeWindow target = 0;
        long version = 0;
        bool offersUris = false;
        bool converting = false;  // the drop came; waiting for the source's SelectionNotify
        uint64_t handle = 0;      // non-zero while WM_DROPFILES for it is queued or being handled
        std::vector<std::string> paths;
    } drop;
    uint64_t lastDropHandle = 0;
    // The pointer facts of the mouse message being dispatched (hasPointer false: none).
    RNativeMessage dispatchedPointer;
    RNativeWindow grabWindow = 0;  // our window holding the pointer grab
    RNativeWindow popupGrab = 0;   // the popup that takes presses outside our windows
    GC invertGC = nullptr;         // focus frames inverted on the root, through every window
    int xiOpcode = -1;          // the XInput extension's major opcode; -1 without XInput 2.2
    bool touchDevice = false;   // a direct-touch device exists: windows select touch events
    Window clipboardOwner = 0;  // our hidden window that owns CLIPBOARD
    std::string clipboardText;
    Cursor fontCursors[16] = {};
    // The X key events behind queued key messages, so forwarding can resend the real event.
    unsigned int lastKeyState = 0;
    GC gc = nullptr;
    XImage* image = nullptr;  // wraps the caller's pixels during one put
};

// The connection's state lives in storage that no static destructor ends: a window or cursor a
// host still holds while the library's statics go (its process ends with an instance it never
// released) still finds it. Closing the connection starts it afresh (CloseX11DisplayWhenUnused).
alignas(RConnection) unsigned char connectionStorage[sizeof(RConnection)];

RConnection& Connection()
{
    static RConnection* const connection = new (connectionStorage) RConnection;
    return *connection;
}

// What runs before the connection closes (AddX11DisplayCloseHook), under OpenLock.
constexpr int32_t kMaxCloseHooks = 4;
bool (*closeHooks[kMaxCloseHooks])() = {};
int32_t closeHookCount = 0;

std::mutex& OpenLock()
{
    static std::mutex lock;
    return lock;
}

Display* TheDisplay()
{
    return GetX11Display();
}

// ---- X errors
// Xlib has one error handler for the whole process, and its default ends the process. Ours takes
// the errors of our own connection (a request that names a window another client destroyed
// meanwhile, such as a host's window an editor was in, is refused and nothing more) and hands
// every other to the handler that was there before it, so a host's connections keep their own
// handling. It goes on top whenever our connection opens (a host or another plug-in may have put
// its own above it since) and is taken out when the connection closes, if it is still the one
// Xlib calls; a handler installed above it may call it still, and the library then stays loaded
// (PinLibrary), so that such a call never lands in unmapped code.
std::atomic<Display*> ownErrorDisplay{nullptr};
std::atomic<XErrorHandler> chainedErrorHandler{nullptr};
// Where an error goes that came back to us from the handler we chained to (one that was installed
// above ours, chains to it, and was covered again when our connection reopened): on to what we
// chained to before.
std::atomic<XErrorHandler> underneathErrorHandler{nullptr};
std::atomic<uint64_t> ownErrorCount{0};
bool errorHandlerInstalled = false;  // under OpenLock
thread_local int32_t errorChainDepth = 0;

int HandleXError(Display* display, XErrorEvent* event)
{
    if (display && display == ownErrorDisplay.load(std::memory_order_acquire)) {
        ownErrorCount.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const XErrorHandler next = errorChainDepth == 0   ? chainedErrorHandler.load(std::memory_order_acquire)
                               : errorChainDepth == 1 ? underneathErrorHandler.load(std::memory_order_acquire)
                                                      : nullptr;
    if (!next || next == &HandleXError)
        return 0;
    ++errorChainDepth;
    const int result = next(display, event);
    --errorChainDepth;
    return result;
}

void PinLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HandleXError), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Under OpenLock, with the connection just opened.
void InstallErrorHandler(Display* display)
{
    ownErrorDisplay.store(display, std::memory_order_release);
    // Xlib answers its default handler when none was set, so there is always one to chain to.
    const XErrorHandler current = XSetErrorHandler(&HandleXError);
    if (current != &HandleXError) {
        underneathErrorHandler.store(errorHandlerInstalled ? chainedErrorHandler.load() : current,
                                     std::memory_order_release);
        chainedErrorHandler.store(current, std::memory_order_release);
    }
    errorHandlerInstalled = true;
}

// Under OpenLock, before the connection closes.
void RemoveErrorHandler()
{
    ownErrorDisplay.store(nullptr, std::memory_order_release);
    if (!errorHandlerInstalled)
        return;
    const XErrorHandler current = XSetErrorHandler(chainedErrorHandler.load(std::memory_order_acquire));
    if (current == &HandleXError) {
        errorHandlerInstalled = false;
        return;
    }
    // Another handler came after ours and may chain to it: it stays, and so does the library.
    XSetErrorHandler(current);
    PinLibrary();
}

bool PushLocked(RConnection& c, const RNativeMessage& message)
{
    if (c.count == c.ring.size())
        return false;
    c.ring[(c.head + c.count) % c.ring.size()] = message;
    ++c.count;
    return true;
}

uint64_t MouseFlags(unsigned int state)
{
    uint64_t flags = 0;
    if (state & Button1Mask)
        flags |= MK_LBUTTON;
    if (state & Button2Mask)
        flags |= MK_MBUTTON;
    if (state & Button3Mask)
        flags |= MK_RBUTTON;
    if (state & ControlMask)
        flags |= MK_CONTROL;
    if (state & ShiftMask)
        flags |= MK_SHIFT;
    if (state & Mod1Mask)
        flags |= MK_ALT;
    return flags;
}

// The key-state byte of QueryNativePointer from an X modifier-and-button state.
uint8_t KeyStateByte(unsigned int mask)
{
    return uint8_t(((mask & Button1Mask) ? 0x01 : 0) | ((mask & Button2Mask) ? 0x02 : 0) |
                   ((mask & Button3Mask) ? 0x04 : 0) | ((mask & ControlMask) ? 0x10 : 0) |
                   ((mask & Mod1Mask) ? 0x20 : 0) | ((mask & ShiftMask) ? 0x40 : 0));
}

// A mouse message with the pointer facts of the X event it comes from; `mask` is the button and
// modifier state after the event.
RNativeMessage PointerMessage(RNativeWindow window, uint32_t number, uint64_t wParam, int64_t lParam, int rootX,
                              int rootY, int x, int y, unsigned int mask)
{
    RNativeMessage message{window, number, wParam, lParam};
    message.hasPointer = true;
    message.rootX = rootX, message.rootY = rootY;
    message.originX = rootX - x, message.originY = rootY - y;
    message.keys = KeyStateByte(mask);
    return message;
}

uint64_t ButtonFlag(unsigned int button)
{
    return button == 1 ? MK_LBUTTON : button == 2 ? MK_MBUTTON : button == 3 ? MK_RBUTTON : 0;
}

void AddUpdate(RConnection& c, RNativeWindow window, RWindowRecord& record, int32_t left, int32_t top, int32_t right,
               int32_t bottom)
{
    if (right <= left || bottom <= top)
        return;
    int32_t* u = record.update;
    if (u[2] <= u[0] || u[3] <= u[1]) {
        u[0] = left, u[1] = top, u[2] = right, u[3] = bottom;
    } else {
        u[0] = std::min(u[0], left), u[1] = std::min(u[1], top);
        u[2] = std::max(u[2], right), u[3] = std::max(u[3], bottom);
    }
    // A window that does not show keeps its update area for when it shows again.
    if (record.viewable && !record.obscured &&
        std::find(c.paintOrder.begin(), c.paintOrder.end(), window) == c.paintOrder.end())
        c.paintOrder.push_back(window);
}

// Unicode of a KeySym: Latin-1 directly, the 0x01000000 range, and the few keys that type control
// characters.
uint16_t KeySymToCharacter(KeySym sym)
{
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
        return uint16_t(sym);
    if ((sym & 0xFF000000) == 0x01000000 && (sym & 0x00FFFFFF) <= 0xFFFF)
        return uint16_t(sym & 0xFFFF);
    switch (sym) {
    case XK_BackSpace:
        return 8;
    case XK_Tab:
        return 9;
    case XK_Return:
    case XK_KP_Enter:
        return 13;
    case XK_Escape:
        return 27;
    default:
        return 0;
    }
}

void ServeSelectionRequest(RConnection& c, const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == c.clipboard && request.owner == c.clipboardOwner) {
        if (request.target == c.targets) {
            const Atom offered[3] = {c.targets, c.utf8String, XA_STRING};
            XChangeProperty(c.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.property = property;
        } else if (request.target == c.utf8String || request.target == XA_STRING) {
            // STRING is Latin-1: characters beyond it become '?'.
            std::string latin;
            const std::string* text = &c.clipboardText;
            if (request.target == XA_STRING) {
                const std::string& s = c.clipboardText;
                for (size_t i = 0; i < s.size();) {
                    const unsigned char b = uint8_t(s[i]);
                    uint32_t code = b;
                    size_t length = 1;
                    if (b >= 0xC0 && b < 0xE0 && i + 1 < s.size())
                        code = (b & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3Fu), length = 2;
                    else if (b >= 0xE0 && b < 0xF0)
                        code = 0x100, length = 3;
                    else if (b >= 0xF0)
                        code = 0x100, length = 4;
                    latin.push_back(code < 0x100 ? char(code) : '?');
                    i += length;
                }
                text = &latin;
            }
            XChangeProperty(c.display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text->data()), int(text->size()));
            reply.property = property;
        }
    }
    XSendEvent(c.display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
}

void SendXdnd(RConnection& c, Window to, Atom type, long l1, long l2, long l3, long l4, RNativeWindow from)
{
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.display = c.display;
    message.window = to;
    message.message_type = type;
    message.format = 32;
    message.data.l[0] = long(from);
    message.data.l[1] = l1;
    message.data.l[2] = l2;
    message.data.l[3] = l3;
    message.data.l[4] = l4;
    // The other client's window may be gone by now: the connection's error handler takes the
    // refusal.
    XSendEvent(c.display, to, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
    XFlush(c.display);
}

void FinishDrop(RConnection& c, bool accepted)
{
    if (c.drop.source && c.drop.version >= 2)
        SendXdnd(c, c.drop.source, c.xdndFinished, accepted ? 1 : 0, accepted ? long(c.xdndActionCopy) : 0, 0, 0,
                 c.drop.target);
    c.drop = RConnection::RDrop{};
}

// The XDND client messages sent to one of our windows by a drag source; true when it was one.
bool TranslateXdnd(RConnection& c, const XClientMessageEvent& message, const RWindowRecord& record)
{
    const Window source = Window(message.data.l[0]);
    if (message.message_type == c.xdndEnter) {
        if (c.drop.handle)
            FinishDrop(c, false);  // a drop whose message never reached a window procedure
        c.drop = RConnection::RDrop{};
        c.drop.source = source;
        c.drop.target = message.window;
        c.drop.version = std::min(kXdndVersion, (message.data.l[1] >> 24) & 0xFF);
        if (message.data.l[1] & 1) {
            // More than three types: the full list is on the source window.
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(c.display, source, c.xdndTypeList, 0, long(kMaxDropTypes), False, XA_ATOM, &type,
                                   &format, &items, &after, &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < items; ++i)
                    c.drop.offersUris |= reinterpret_cast<const Atom*>(data)[i] == c.uriList;
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                c.drop.offersUris |= Atom(message.data.l[i]) == c.uriList;
        }
        return true;
    }
    if (source != c.drop.source || message.window != c.drop.target || c.drop.handle)
        return message.message_type == c.xdndPosition || message.message_type == c.xdndLeave ||
               message.message_type == c.xdndDrop;
    const bool accept = c.drop.offersUris && record.acceptsFiles;
    if (message.message_type == c.xdndPosition) {
        SendXdnd(c, source, c.xdndStatus, accept ? 1 : 0, 0, 0, accept ? long(c.xdndActionCopy) : 0, message.window);
        return true;
    }
    if (message.message_type == c.xdndLeave) {
        c.drop = RConnection::RDrop{};
        return true;
    }
    if (message.message_type == c.xdndDrop) {
        if (!accept) {
            FinishDrop(c, false);
            return true;
        }
        const Time time = c.drop.version >= 1 ? Time(message.data.l[2]) : CurrentTime;
        XDeleteProperty(c.display, message.window, c.dropProperty);
        XConvertSelection(c.display, c.xdndSelection, c.uriList, c.dropProperty, message.window, time);
        c.drop.converting = true;
        return true;
    }
    return false;
}

// The source's answer to our request for the dropped text/uri-list: the paths, then WM_DROPFILES.
void TranslateDropData(RConnection& c, const XSelectionEvent& event)
{
    c.drop.converting = false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (event.property == None ||
        XGetWindowProperty(c.display, event.requestor, event.property, 0, kMaxDropBytes / 4, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) != Success)
        data = nullptr;
    // An incremental transfer, a wider format or a list over the bound is refused whole rather
    // than taken in part.
    if (data && format == 8 && type == c.uriList && after == 0)
        DecodeFileUriList(reinterpret_cast<const char*>(data), items, kMaxDropFiles, c.drop.paths);
    if (data)
        XFree(data);
    if (event.property != None)
        XDeleteProperty(c.display, event.requestor, event.property);
    if (c.drop.paths.empty()) {
        FinishDrop(c, false);
        return;
    }
    c.drop.handle = ++c.lastDropHandle;
    std::lock_guard<std::mutex> guard(c.queueLock);
    if (!PushLocked(c, {event.requestor, WM_DROPFILES, c.drop.handle, 0}))
        FinishDrop(c, false);
}

// Looks for a touch screen once, when the connection opens.
void FindTouchDevice(RConnection& c)
{
    int event = 0, error = 0;
    if (!XQueryExtension(c.display, "XInputExtension", &c.xiOpcode, &event, &error)) {
        c.xiOpcode = -1;
        return;
    }
    int major = 2, minor = 2;  // touch events came with XInput 2.2
    if (XIQueryVersion(c.display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        c.xiOpcode = -1;
        return;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(c.display, XIAllDevices, &count);
    for (int i = 0; devices && i < count && !c.touchDevice; ++i)
        for (int k = 0; k < devices[i].num_classes; ++k) {
            const XIAnyClassInfo* info = devices[i].classes[k];
            if (info->type == XITouchClass && reinterpret_cast<const XITouchClassInfo*>(info)->mode == XIDirectTouch)
                c.touchDevice = true;
        }
    if (devices)
        XIFreeDeviceInfo(devices);
}

void SelectTouchEvents(RConnection& c, Window window)
{
    if (!c.touchDevice)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_TouchBegin);  // the three only come together
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(c.display, window, &mask, 1);
}

// An XInput2 event: touches on our windows become pointer messages.
void TranslateGeneric(RConnection& c, XEvent& event)
{
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.extension != c.xiOpcode || !XGetEventData(c.display, &cookie))
        return;
    RNativeMessage message;
    if (TouchEventToMessage(*static_cast<const XIDeviceEvent*>(cookie.data), message) &&
        c.windows.count(message.window)) {
        std::lock_guard<std::mutex> guard(c.queueLock);
        PushLocked(c, message);
    }
    XFreeEventData(c.display, &cookie);
}

// True when the keyboard focus is on the window now (asked of the server).
bool FocusIsOn(RConnection& c, RNativeWindow window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c.display, &focus, &revert);
    return focus == Window(window);
}

// The grab of an open popup: our own windows keep their pointer events (owner events: the window
// procedure decides what a press on one of them means while the popup is open), every press
// elsewhere on the screen comes to the popup, outside its rectangle.
bool GrabForPopup(Display* display, RNativeWindow window)
{
    return XGrabPointer(display, Window(window), True, PointerMotionMask | ButtonPressMask | ButtonReleaseMask,
                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
}

// A window's change between showing and not showing (viewable and not fully covered) reaches its
// procedure as WM_SHOWWINDOW (wParam 1 shown, 0 hidden). A window that shows again gets its whole
// area to paint: it missed every paint while it did not show. Queue lock held.
void SetShownLocked(RConnection& c, RNativeWindow window, RWindowRecord& record, bool viewable, bool obscured,
                    int32_t width, int32_t height)
{
    const bool was = record.viewable && !record.obscured;
    record.viewable = viewable;
    record.obscured = obscured;
    const bool now = viewable && !obscured;
    if (was == now)
        return;
    if (!now) {
        c.paintOrder.erase(std::remove(c.paintOrder.begin(), c.paintOrder.end(), window), c.paintOrder.end());
        PushLocked(c, {window, WM_SHOWWINDOW, 0, 0});
        return;
    }
    PushLocked(c, {window, WM_SHOWWINDOW, 1, 0});
    AddUpdate(c, window, record, 0, 0, width, height);
}

// Follows the mapping of every window of other clients above ours: a host hides an editor by
// unmapping a window of its own, of which ours hears nothing.
void WatchAncestors(RConnection& c, Window window)
{
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(c.display, window, &root, &parent, &children, &count))
            return;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return;
        if (!c.windows.count(parent) &&
            std::find(c.watchedAncestors.begin(), c.watchedAncestors.end(), parent) == c.watchedAncestors.end()) {
            XSelectInput(c.display, parent, StructureNotifyMask);
            c.watchedAncestors.push_back(parent);
        }
        window = parent;
    }
}

// Asks the server which of our windows are viewable now, after a map, unmap or reparent of one of
// them or of a watched ancestor (a few requests each; these events are rare).
void RefreshViewable(RConnection& c)
{
    for (auto& [window, record] : c.windows) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(c.display, Window(window), &attributes))
            continue;
        WatchAncestors(c, Window(window));
        const bool viewable = attributes.map_state == IsViewable;
        // A top-level window that begins to show has the place a window manager gave it (its
        // reports of the place were ignored while it did not show).
        int32_t x = 0, y = 0;
        Window child = 0;
        const bool placedNow = viewable && !record.viewable && record.topLevel &&
                               XTranslateCoordinates(c.display, Window(window), DefaultRootWindow(c.display),
                                                     0, 0, &x, &y, &child);
        std::lock_guard<std::mutex> guard(c.queueLock);
        if (placedNow) {
            record.placed[0] = x, record.placed[1] = y, record.placed[2] = attributes.width,
            record.placed[3] = attributes.height;
            PushLocked(c,
                       {window, WM_SIZE, SIZE_RESTORED,
                        int64_t(uint32_t(attributes.height) << 16 | (uint32_t(attributes.width) & 0xFFFF))});
            PushLocked(c, {window, WM_MOVE, 0, MakePointParam(x, y)});
        }
        SetShownLocked(c, window, record, viewable, record.obscured, attributes.width, attributes.height);
    }
}

// Turns one X event into queued messages (none for events the framework does not use).
void Translate(RConnection& c, XEvent& event)
{
    if (event.type == GenericEvent) {
        TranslateGeneric(c, event);
        return;
    }
    if (event.type == SelectionRequest) {
        ServeSelectionRequest(c, event.xselectionrequest);
        return;
    }
    if (event.type == SelectionClear) {
        // A clear may be stale (we took the selection back since): only a real loss drops the text.
        if (event.xselectionclear.window == c.clipboardOwner &&
            XGetSelectionOwner(c.display, c.clipboard) != c.clipboardOwner)
            c.clipboardText.clear();
        return;
    }
    const RNativeWindow window = event.xany.window;
    auto found = c.windows.find(window);
    const bool mapping = event.type == MapNotify || event.type == UnmapNotify || event.type == ReparentNotify;
    if (found == c.windows.end()) {
        const auto watched = std::find(c.watchedAncestors.begin(), c.watchedAncestors.end(), Window(window));
        if (watched == c.watchedAncestors.end())
            return;
        // The server hands a gone window's id out again: watch a window of that id anew.
        if (event.type == DestroyNotify)
            c.watchedAncestors.erase(watched);
        else if (mapping)
            RefreshViewable(c);
        return;
    }
    RWindowRecord& record = found->second;
    if (mapping) {
        {
            std::lock_guard<std::mutex> guard(c.queueLock);
            if (event.type == UnmapNotify && window == c.grabWindow) {
                // The server ends the grab of an unmapped window.
                c.grabWindow = 0;
                PushLocked(c, {window, WM_CAPTURECHANGED, 0, 0});
            }
            if (event.type == UnmapNotify && window == c.popupGrab)
                c.popupGrab = 0;
            // A window manager maps a popup late: its grab is taken once it can be.
            if (event.type == MapNotify && window == c.popupGrab && !c.grabWindow)
                GrabForPopup(c.display, window);
        }
        RefreshViewable(c);
        return;
    }
    if (event.type == VisibilityNotify) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(c.display, Window(window), &attributes))
            return;
        std::lock_guard<std::mutex> guard(c.queueLock);
        SetShownLocked(c, window, record, record.viewable, event.xvisibility.state == VisibilityFullyObscured,
                       attributes.width, attributes.height);
        return;
    }
    if (event.type == ClientMessage && TranslateXdnd(c, event.xclient, record))
        return;
    if (event.type == SelectionNotify) {
        if (c.drop.converting && event.xselection.requestor == c.drop.target &&
            event.xselection.selection == c.xdndSelection)
            TranslateDropData(c, event.xselection);
        return;
    }
    if (event.type == ConfigureNotify) {
        // Serials grow (and wrap) with the connection's requests.
        if (long(event.xconfigure.serial - record.configureSerial) < 0)
            return;
        // A top-level window that does not show is where it was last put: a window manager
        // answers each request to place it (it is not override-redirect) late, in an event whose
        // serial is no older than our last request, so an earlier place would be taken for news.
        if (record.topLevel && !record.viewable)
            return;
        int x = event.xconfigure.x, y = event.xconfigure.y;
        // A top-level window that a window manager put into a frame hears the server tell its
        // place in the frame (and the manager tell its place on the root, in an event of its
        // own): WM_MOVE carries the place on the root.
        if (record.topLevel && !event.xconfigure.send_event) {
            Window child = 0;
            XTranslateCoordinates(c.display, Window(window), DefaultRootWindow(c.display), 0, 0, &x, &y,
                                  &child);
        }
        if (record.topLevel)
            record.placed[0] = x, record.placed[1] = y, record.placed[2] = event.xconfigure.width,
            record.placed[3] = event.xconfigure.height;
        std::lock_guard<std::mutex> guard(c.queueLock);
        PushLocked(c, {window, WM_SIZE, SIZE_RESTORED,
                       int64_t(uint32_t(event.xconfigure.height) << 16 |
                               (uint32_t(event.xconfigure.width) & 0xFFFF))});
        PushLocked(c, {window, WM_MOVE, 0, MakePointParam(x, y)});
        return;
    }
    std::lock_guard<std::mutex> guard(c.queueLock);
    switch (event.type) {
    case Expose:
        AddUpdate(c, window, record, event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                  event.xexpose.y + event.xexpose.height);
        break;
    case FocusIn:
    case FocusOut: {
        // Grabs move no focus. A window the pointer is in hears of focus changes on its ancestors
        // or the root with detail NotifyPointer(Root) (the keyboard may reach it through the
        // pointer): the focus itself was never on it, as when a host moves its focus between its
        // own windows under an editor that only had the pointer.
        const XFocusChangeEvent& f = event.xfocus;
        if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyPointer ||
            f.detail == NotifyPointerRoot)
            break;
        // A focus change that a later one already undid is stale: taken as news it would set the
        // focus back, and two windows activated in a row would hand it to and fro for ever.
        const bool on = FocusIsOn(c, window);
        if (event.type == FocusIn && on)
            PushLocked(c, {window, WM_SETFOCUS, 0, 0});
        else if (event.type == FocusOut && !on)
            PushLocked(c, {window, WM_KILLFOCUS, 0, 0});
        break;
    }
    case LeaveNotify:
        if (event.xcrossing.mode == NotifyNormal)
            PushLocked(c, {window, WM_MOUSELEAVE, 0, 0});
        // A grab we did not release ourselves ended (its window or an ancestor became unviewable).
        if (event.xcrossing.mode == NotifyUngrab && window == c.grabWindow) {
            c.grabWindow = 0;
            PushLocked(c, {window, WM_CAPTURECHANGED, 0, 0});
        }
        break;
    case MotionNotify: {
        const XMotionEvent& m = event.xmotion;
        PushLocked(c, PointerMessage(window, WM_MOUSEMOVE, MouseFlags(m.state), MakePointParam(m.x, m.y), m.x_root,
                                     m.y_root, m.x, m.y, m.state));
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        if (b.button >= 4 && b.button <= 5) {
            if (event.type == ButtonPress) {
                const int64_t delta = b.button == 4 ? 120 : -120;
                PushLocked(c, PointerMessage(window, WM_MOUSEWHEEL,
                                             (uint64_t(uint16_t(int16_t(delta))) << 16) | MouseFlags(b.state),
                                             MakePointParam(b.x_root, b.y_root), b.x_root, b.y_root, b.x, b.y,
                                             b.state));
            }
            break;
        }
        // The state of a button event is the one before it.
        const unsigned int buttonMask = Button1Mask << (b.button - 1);
        const unsigned int after = event.type == ButtonPress ? (b.state | buttonMask) : (b.state & ~buttonMask);
        if (b.button > 3)
            break;
        const int index = b.button == 1 ? 0 : b.button == 3 ? 1 : 2;  // left, right, middle
        const int64_t point = MakePointParam(b.x, b.y);
        if (event.type == ButtonRelease) {
            PushLocked(c, PointerMessage(window, uint32_t(WM_LBUTTONUP + 3 * index),
                                         MouseFlags(b.state) & ~ButtonFlag(b.button), point, b.x_root, b.y_root, b.x,
                                         b.y, after));
            break;
        }
        // Double clicks are timed here (500 ms, 4 pixels): a press of the same button in the same
        // window close to the last one; the pair is then forgotten, so a third click starts anew.
        RLastPress& last = c.lastPress;
        const bool isDouble = last.valid && last.window == window && last.button == b.button &&
                              b.time - last.time <= Time(kDoubleClickTime) &&
                              std::abs(b.x - last.x) <= kDoubleClickDistance &&
                              std::abs(b.y - last.y) <= kDoubleClickDistance;
        if (isDouble)
            last.valid = false;
        else
            last = RLastPress{window, b.button, b.time, b.x, b.y, true};
        PushLocked(c, PointerMessage(window, uint32_t((isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) + 3 * index),
                                     MouseFlags(b.state) | ButtonFlag(b.button), point, b.x_root, b.y_root, b.x, b.y,
                                     after));
        break;
    }
    case KeyPress:
    case KeyRelease: {
        XKeyEvent& k = event.xkey;
        char buffer[8];
        KeySym sym = 0;
        XLookupString(&k, buffer, sizeof buffer, &sym, nullptr);
        // The X key code and modifier state ride in lParam (where Windows keeps the scan code), so
        // an unhandled key can be sent on as the very event it came from.
        const int64_t lParam = int64_t(k.keycode & 0xFF) << 16 | int64_t(k.state & 0xFFFF) << 32;
        const int32_t virtualKey = KeySymToVirtualKey(XLookupKeysym(&k, 0));
        const bool alt = (k.state & Mod1Mask) != 0;
        if (event.type == KeyPress) {
            PushLocked(c, {window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, uint64_t(virtualKey), lParam});
            if (!(k.state & (ControlMask | Mod1Mask)))
                if (const uint16_t character = KeySymToCharacter(sym))
                    PushLocked(c, {window, WM_CHAR, character, lParam});
        } else {
            PushLocked(c, {window, alt ? WM_SYSKEYUP : WM_KEYUP, uint64_t(virtualKey), lParam});
        }
        break;
    }
    case ClientMessage:
        if (event.xclient.message_type == c.wmProtocols && Atom(event.xclient.data.l[0]) == c.wmDeleteWindow)
            PushLocked(c, {window, WM_CLOSE, 0, 0});
        break;
    default:
        break;
    }
}

void TranslatePending(RConnection& c)
{
    if (!c.display)
        return;
    while (XEventsQueued(c.display, QueuedAfterFlush) > 0) {
        {
            std::lock_guard<std::mutex> guard(c.queueLock);
            if (c.count + 2 > c.ring.size())
                return;  // leave the rest with Xlib until the queue drains
        }
        XEvent event;
        XNextEvent(c.display, &event);
        Translate(c, event);
    }
}

}  // namespace

_XDisplay* GetX11Display()
{
    RConnection& c = Connection();
    std::lock_guard<std::mutex> guard(OpenLock());
    if (c.tried)
        return c.display;
    c.tried = true;
    c.ring.resize(kQueueCapacity);
    c.windows.reserve(64);
    c.paintOrder.reserve(64);
    c.timers.reserve(16);
    XInitThreads();
    c.display = XOpenDisplay(nullptr);
    if (!c.display)
        return nullptr;
    InstallErrorHandler(c.display);
    c.wmDeleteWindow = XInternAtom(c.display, "WM_DELETE_WINDOW", False);
    c.wmProtocols = XInternAtom(c.display, "WM_PROTOCOLS", False);
    c.clipboard = XInternAtom(c.display, "CLIPBOARD", False);
    c.utf8String = XInternAtom(c.display, "UTF8_STRING", False);
    c.targets = XInternAtom(c.display, "TARGETS", False);
    c.property = XInternAtom(c.display, "CADMIRA_SELECTION", False);
    c.netWorkArea = XInternAtom(c.display, "_NET_WORKAREA", False);
    c.xdndAware = XInternAtom(c.display, "XdndAware", False);
    c.xdndEnter = XInternAtom(c.display, "XdndEnter", False);
    c.xdndPosition = XInternAtom(c.display, "XdndPosition", False);
    c.xdndStatus = XInternAtom(c.display, "XdndStatus", False);
    c.xdndLeave = XInternAtom(c.display, "XdndLeave", False);
    c.xdndDrop = XInternAtom(c.display, "XdndDrop", False);
    c.xdndFinished = XInternAtom(c.display, "XdndFinished", False);
    c.xdndSelection = XInternAtom(c.display, "XdndSelection", False);
    c.xdndTypeList = XInternAtom(c.display, "XdndTypeList", False);
    c.xdndActionCopy = XInternAtom(c.display, "XdndActionCopy", False);
    c.uriList = XInternAtom(c.display, "text/uri-list", False);
    c.dropProperty = XInternAtom(c.display, "CADMIRA_DROP", False);
    FindTouchDevice(c);
    c.gc = XCreateGC(c.display, DefaultRootWindow(c.display), 0, nullptr);
    return c.display;
}

bool AddX11DisplayCloseHook(bool (*hook)())
{
    std::lock_guard<std::mutex> guard(OpenLock());
    for (int32_t i = 0; i < closeHookCount; ++i)
        if (closeHooks[i] == hook)
            return true;
    if (closeHookCount == kMaxCloseHooks)
        return false;
    closeHooks[closeHookCount++] = hook;
    return true;
}

namespace {

// Whether the server has closed our connection (it ended, as a test's server does at exit before
// the library's last static goes): a request then would reach Xlib's I/O error handler, whose
// default ends the process.
bool ServerHungUp(Display* display)
{
    pollfd peer{ConnectionNumber(display), POLLIN, 0};
    if (::poll(&peer, 1, 0) <= 0)
        return false;
    if (peer.revents & (POLLHUP | POLLERR))
        return true;
    char byte = 0;
    return ::recv(peer.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

bool CloseX11DisplayWhenUnused()
{
    RConnection& c = Connection();
    std::lock_guard<std::mutex> guard(OpenLock());
    if (c.display) {
        if (!c.windows.empty() || ServerHungUp(c.display))
            return false;
        for (int32_t i = closeHookCount - 1; i >= 0; --i)
            if (!closeHooks[i]())
                return false;
        for (Cursor& cursor : c.fontCursors)
            if (cursor)
                XFreeCursor(c.display, cursor);
        // The graphics contexts' client side is ours to free; the server forgets the rest (the
        // clipboard's window, and with it the selection) when the connection closes.
        if (c.invertGC)
            XFreeGC(c.display, c.invertGC);
        if (c.gc)
            XFreeGC(c.display, c.gc);
        XSync(c.display, False);  // what the server refuses now is still ours
        RemoveErrorHandler();
        XCloseDisplay(c.display);
    }
    // With no window left nothing posts (posts are for windows), so the queue's lock may go too.
    c.~RConnection();
    new (&c) RConnection;
    return true;
}

uint64_t GetX11ErrorCount()
{
    return ownErrorCount.load(std::memory_order_relaxed);
}

int GetX11ConnectionFd()
{
    Display* display = TheDisplay();
    return display ? ConnectionNumber(display) : -1;
}

int64_t GetNextTimerDeadline()
{
    int64_t next = -1;
    for (const RTimer& timer : Connection().timers)
        if (next < 0 || timer.due < next)
            next = timer.due;
    return next;
}

bool PeekNativeMessage(RNativeMessage& message)
{
    RConnection& c = Connection();
    if (!TheDisplay() && c.ring.empty())
        c.ring.resize(kQueueCapacity);
    {
        std::lock_guard<std::mutex> guard(c.queueLock);
        if (c.count == 0) {
            c.queueLock.unlock();
            TranslatePending(c);
            c.queueLock.lock();
        }
        if (c.count > 0) {
            message = c.ring[c.head];
            c.head = (c.head + 1) % c.ring.size();
            --c.count;
            return true;
        }
        while (!c.paintOrder.empty()) {
            const RNativeWindow window = c.paintOrder.front();
            c.paintOrder.erase(c.paintOrder.begin());
            auto found = c.windows.find(window);
            if (found == c.windows.end() || !found->second.viewable || found->second.obscured)
                continue;
            int32_t* u = found->second.update;
            message = RNativeMessage{window, WM_PAINT, 0,
                                     int64_t(uint16_t(u[0])) | int64_t(uint16_t(u[1])) << 16 |
                                         int64_t(uint16_t(u[2])) << 32 | int64_t(uint16_t(u[3])) << 48};
            u[0] = u[1] = u[2] = u[3] = 0;
            return true;
        }
    }
    const int64_t now = GetMillisecondClock();
    for (RTimer& timer : c.timers)
        if (timer.due <= now) {
            timer.due = now + timer.period;
            message = RNativeMessage{timer.window, WM_TIMER, timer.id, 0};
            return true;
        }
    return false;
}

void WaitNativeMessage(int32_t timeoutMilliseconds)
{
    RConnection& c = Connection();
    {
        std::lock_guard<std::mutex> guard(c.queueLock);
        if (c.count > 0 || !c.paintOrder.empty())
            return;
    }
    const int64_t deadline = GetNextTimerDeadline();
    int32_t wait = timeoutMilliseconds;
    if (deadline >= 0) {
        const int64_t untilTimer = std::max<int64_t>(0, deadline - GetMillisecondClock());
        wait = wait < 0 ? int32_t(untilTimer) : int32_t(std::min<int64_t>(wait, untilTimer));
    }
    Display* display = TheDisplay();
    if (!display) {
        if (wait > 0)
            poll(nullptr, 0, wait);
        return;
    }
    if (XPending(display) > 0)
        return;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // Posts from other threads do not wake the poll; a bounded slice keeps them from waiting long.
    poll(&fd, 1, wait < 0 ? 50 : std::min(wait, 50));
}

bool GetNativeMessage(RNativeMessage& message)
{
    while (!PeekNativeMessage(message))
        WaitNativeMessage(-1);
    return message.message != WM_QUIT;
}

int64_t DispatchNativeMessage(const RNativeMessage& message)
{
    RConnection& c = Connection();
    auto found = c.windows.find(message.window);
    if (found == c.windows.end() || !found->second.procedure)
        return 0;
    // The facts hold while this message is handled; a nested loop's messages replace them, and once
    // the outermost returns the server is asked again.
    c.dispatchedPointer = message;
    const int64_t result = found->second.procedure(message.window, message.message, message.wParam, message.lParam);
    c.dispatchedPointer.hasPointer = false;
    return result;
}

bool PostNativeMessage(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    RConnection& c = Connection();
    std::lock_guard<std::mutex> guard(c.queueLock);
    if (c.ring.empty())
        c.ring.resize(kQueueCapacity);
    return PushLocked(c, RNativeMessage{window, message, wParam, lParam});
}

void PostNativeQuitMessage(int32_t code)
{
    PostNativeMessage(0, WM_QUIT, uint64_t(code), 0);
}

int32_t RemoveNativeMessages(uint32_t message)
{
    RConnection& c = Connection();
    TranslatePending(c);
    std::lock_guard<std::mutex> guard(c.queueLock);
    size_t kept = 0;
    int32_t removed = 0;
    for (size_t i = 0; i < c.count; ++i) {
        const RNativeMessage m = c.ring[(c.head + i) % c.ring.size()];
        if (m.message == message)
            ++removed;
        else
            c.ring[(c.head + kept++) % c.ring.size()] = m;
    }
    c.count = kept;
    return removed;
}

void ClearNativeMessages()
{
    RConnection& c = Connection();
    if (Display* display = TheDisplay())
        XSync(display, False);
    TranslatePending(c);
    std::lock_guard<std::mutex> guard(c.queueLock);
    c.count = 0;
    c.head = 0;
    for (RNativeWindow window : c.paintOrder) {
        auto found = c.windows.find(window);
        if (found != c.windows.end())
            std::fill(found->second.update, found->second.update + 4, 0);
    }
    c.paintOrder.clear();
}

void SyncNativeDisplay()
{
    RConnection& c = Connection();
    if (Display* display = TheDisplay()) {
        XSync(display, False);
        TranslatePending(c);
    }
}

bool PumpNativeOnce()
{
    RNativeMessage message;
    if (!PeekNativeMessage(message))
        return false;
    DispatchNativeMessage(message);
    return true;
}

int64_t SendNativeMessage(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return DispatchNativeMessage(RNativeMessage{window, message, wParam, lParam});
}

RNativeWindow CreateNativeWindow(const char* className, const std::string& captionUtf8, int32_t x, int32_t y,
                                 int32_t width, int32_t height, RNativeWindowProc procedure, void* userData,
                                 const RNativeVisual* visual)
{
    Display* display = TheDisplay();
    if (!display || width <= 0 || height <= 0)
        return 0;
    RConnection& c = Connection();
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // never erased: the paint covers it
    attributes.event_mask = ExposureMask | StructureNotifyMask | VisibilityChangeMask | FocusChangeMask |
                            PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                            KeyReleaseMask | LeaveWindowMask;
    attributes.bit_gravity = NorthWestGravity;
    unsigned long mask = CWBackPixmap | CWEventMask | CWBitGravity;
    int depth = CopyFromParent;
    Visual* chosen = nullptr;  // CopyFromParent
    if (visual && visual->visual) {
        // A visual other than the parent's needs its own colormap and border pixel.
        chosen = static_cast<Visual*>(visual->visual);
        depth = visual->depth;
        attributes.colormap = visual->colormap;
        attributes.border_pixel = 0;
        mask |= CWColormap | CWBorderPixel;
    }
    const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                                        unsigned(height), 0, depth, InputOutput, chosen, mask, &attributes);
    if (!window)
        return 0;
    XClassHint hint;
    hint.res_name = const_cast<char*>(className);
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(display, window, &hint);
    XSetWMProtocols(display, window, &c.wmDeleteWindow, 1);
    SetNativeWindowText(window, captionUtf8);
    SelectTouchEvents(c, window);
    RWindowRecord record;
    record.procedure = procedure;
    record.userData = userData;
    record.placed[0] = x, record.placed[1] = y, record.placed[2] = width, record.placed[3] = height;
    c.windows[window] = record;
    XFlush(display);
    return window;
}

void DestroyNativeWindow(RNativeWindow window)
{
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    if (found == c.windows.end())
        return;
    c.windows.erase(found);
    {
        std::lock_guard<std::mutex> guard(c.queueLock);
        c.paintOrder.erase(std::remove(c.paintOrder.begin(), c.paintOrder.end(), window), c.paintOrder.end());
    }
    c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(), [&](const RTimer& t) { return t.window == window; }),
                   c.timers.end());
    if (c.lastPress.window == window)
        c.lastPress.valid = false;
    if (c.grabWindow == window)
        c.grabWindow = 0;
    if (c.popupGrab == window)
        c.popupGrab = 0;
    if (Display* display = TheDisplay()) {
        XDestroyWindow(display, Window(window));
        XFlush(display);
    }
}

bool IsNativeWindow(RNativeWindow window)
{
    return Connection().windows.count(window) != 0;
}

void SetNativeUserData(RNativeWindow window, void* userData)
{
    auto found = Connection().windows.find(window);
    if (found != Connection().windows.end())
        found->second.userData = userData;
}

void* GetNativeUserData(RNativeWindow window)
{
    auto found = Connection().windows.find(window);
    return found != Connection().windows.end() ? found->second.userData : nullptr;
}

RNativeWindowProc GetNativeWindowProc(RNativeWindow window)
{
    auto found = Connection().windows.find(window);
    return found != Connection().windows.end() ? found->second.procedure : nullptr;
}

bool ReparentNativeWindow(RNativeWindow window, RNativeWindow parent, int32_t x, int32_t y)
{
    Connection().dispatchedPointer.hasPointer = false;  // the event's facts no longer hold
    Display* display = TheDisplay();
    if (!display || !window)
        return false;
    bool leavesHost = false;
    if (auto found = Connection().windows.find(window); found != Connection().windows.end()) {
        RWindowRecord& record = found->second;
        leavesHost = record.inForeignParent && parent != record.parent;
        // Unmapped first: a mapped window reparented to the root is mapped there again, where a
        // window manager frames it and it shows for a moment as a window of its own.
        if (leavesHost && parent == 0 && record.visible)
            ShowNativeWindow(window, false);
        record.parent = parent;
        record.inForeignParent = parent != 0 && Connection().windows.count(parent) == 0;
        record.topLevel = parent == 0;
        Window root = 0;
        int gx = 0, gy = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (record.topLevel &&
            XGetGeometry(display, Window(window), &root, &gx, &gy, &width, &height, &border, &depth))
            record.placed[0] = x, record.placed[1] = y, record.placed[2] = int32_t(width),
            record.placed[3] = int32_t(height);
    }
    XReparentWindow(display, Window(window), parent ? Window(parent) : DefaultRootWindow(display), x, y);
    if (leavesHost) {
        // The parent was another client's (a host's editor window), which it may destroy the
        // moment we return, and our window with it: the server takes the reparent first, so no
        // later request of ours names a window that went with the host's.
        XSync(display, False);
    } else {
        XFlush(display);
    }
    return true;
}

RNativeWindow GetNativeParent(RNativeWindow window)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, Window(window), &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent == root ? 0 : parent;
}

namespace {

// Walks from the window up to the ancestor just below the root, showing each window on the way
// (the window itself first) to `visit`; returns that ancestor, 0 on failure.
template <typename Visit>
Window ClimbToTopLevel(Display* display, Window current, Visit&& visit)
{
    for (int depth = 0; depth < 64; ++depth) {
        visit(current);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    return 0;
}

}  // namespace

RNativeWindow GetTopLevelAncestor(RNativeWindow window)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return 0;
    return ClimbToTopLevel(display, Window(window), [](Window) {});
}

namespace {

bool IsMenuRole(RNativeWindowRole role)
{
    return role == RNativeWindowRole::PopupMenu || role == RNativeWindowRole::DropDownMenu;
}

// Asks the window manager to keep a framed top-level window where and as large as it is now:
// without it a manager places a window by its own rules (openbox: the screen's top-left corner or
// the middle of the window it is transient for). Static gravity puts the window itself there, its
// frame around it.
void HoldPlacement(Display* display, Window window, const RWindowRecord& record)
{
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
    hints.x = record.placed[0], hints.y = record.placed[1];
    hints.width = record.placed[2], hints.height = record.placed[3];
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(display, window, &hints);
}

// The geometry that holds for a top-level window that does not show yet (placed), else none.
const RWindowRecord* PlacedRecord(RNativeWindow window)
{
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    if (found == c.windows.end() || !found->second.topLevel)
        return nullptr;
    std::lock_guard<std::mutex> guard(c.queueLock);
    return found->second.viewable ? nullptr : &found->second;
}

}  // namespace

void SetNativeWindowRole(RNativeWindow window, RNativeWindowRole role, bool resizable)
{
    Display* display = TheDisplay();
    auto found = Connection().windows.find(window);
    if (!display || found == Connection().windows.end())
        return;
    if (found->second.role == role && found->second.roleResizable == int32_t(resizable))
        return;
    found->second.role = role;
    found->second.roleResizable = int32_t(resizable);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = IsMenuRole(role) ? True : False;
    XChangeWindowAttributes(display, Window(window), CWOverrideRedirect, &attributes);
    const Atom typeProperty = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const char* type = role == RNativeWindowRole::Dialog         ? "_NET_WM_WINDOW_TYPE_DIALOG"
                       : role == RNativeWindowRole::PopupMenu    ? "_NET_WM_WINDOW_TYPE_POPUP_MENU"
                       : role == RNativeWindowRole::DropDownMenu ? "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"
                                                                 : nullptr;
    if (type) {
        const Atom value = XInternAtom(display, type, False);
        XChangeProperty(display, Window(window), typeProperty, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    } else {
        XDeleteProperty(display, Window(window), typeProperty);
    }
    // Motif's hints: flags, functions, decorations, input mode, status. A dialog offers moving and
    // closing (and resizing) but neither minimising nor maximising; most managers leave the
    // buttons of what a window does not offer out of its title bar. openbox keeps minimise and
    // maximise whatever the functions say and drops them only with the whole title bar: the
    // dialog gets a border alone and shows its own caption, as a window of the framework does
    // on Windows.
    constexpr long kFunctionsGiven = 1, kDecorationsGiven = 2, kResize = 2, kMove = 4, kClose = 32,
                   kBorder = 2;
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    if (role == RNativeWindowRole::Dialog) {
        const long hints[5] = {kFunctionsGiven | kDecorationsGiven,
                               kMove | kClose | (resizable ? kResize : 0), kBorder, 0, 0};
        XChangeProperty(display, Window(window), motif, motif, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hints), 5);
    } else {
        XDeleteProperty(display, Window(window), motif);
    }
    XFlush(display);
}

RNativeWindowRole GetNativeWindowRole(RNativeWindow window)
{
    auto found = Connection().windows.find(window);
    return found != Connection().windows.end() ? found->second.role : RNativeWindowRole::Normal;
}

namespace {

// The first values of a 32-bit property (at most `capacity`); how many were read.
unsigned long ReadLongs(Display* display, Window window, const char* name, long* values,
                        unsigned long capacity)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, long(capacity), False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
        !data || format != 32)
        count = 0;
    count = std::min(count, capacity);
    for (unsigned long i = 0; i < count; ++i)
        values[i] = reinterpret_cast<const long*>(data)[i];
    if (data)
        XFree(data);
    return count;
}

// A window manager runs that moves windows on request: the root names its check window and that
// names itself (a manager that quit leaves the root's name behind, its window gone), and the
// manager lists _NET_WM_MOVERESIZE among what it supports.
bool ManagerMovesOnRequest(Display* display)
{
    const Window root = DefaultRootWindow(display);
    long check = 0, own = 0;
    if (!ReadLongs(display, root, "_NET_SUPPORTING_WM_CHECK", &check, 1) || !check)
        return false;
    // The check window is the manager's, maybe gone: the connection's error handler takes the
    // refusal, and nothing is read.
    if (!ReadLongs(display, Window(check), "_NET_SUPPORTING_WM_CHECK", &own, 1) || own != check)
        return false;
    const Atom moveResize = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    std::vector<long> supported(1024);
    const unsigned long count =
        ReadLongs(display, root, "_NET_SUPPORTED", supported.data(), supported.size());
    return std::find(supported.begin(), supported.begin() + long(count), long(moveResize)) !=
           supported.begin() + long(count);
}

}  // namespace

bool StartNativeWindowMove(RNativeWindow window, int32_t rootX, int32_t rootY)
{
    Display* display = TheDisplay();
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    if (!display || found == c.windows.end() || !found->second.topLevel || IsMenuRole(found->second.role) ||
        c.popupGrab)
        return false;
    long state = 0;
    if (!ReadLongs(display, Window(window), "WM_STATE", &state, 1) || !ManagerMovesOnRequest(display))
        return false;  // no manager has the window
    // A manager that starts a move after the release would wait for a release that never comes.
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask) ||
        !(mask & Button1Mask))
        return false;
    c.grabWindow = 0;
    XUngrabPointer(display, CurrentTime);
    constexpr long kMove = 8, kLeftButton = 1, kFromApplication = 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = rootX;
    event.xclient.data.l[1] = rootY;
    event.xclient.data.l[2] = kMove;
    event.xclient.data.l[3] = kLeftButton;
    event.xclient.data.l[4] = kFromApplication;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
    return true;
}

void ShowNativeWindow(RNativeWindow window, bool show)
{
    Display* display = TheDisplay();
    auto found = Connection().windows.find(window);
    if (!display || found == Connection().windows.end())
        return;
    const bool wasVisible = found->second.visible;
    found->second.visible = show;
    if (!show && window == Connection().popupGrab)
        Connection().popupGrab = 0;  // the server ends the grab with the mapping
    if (!show) {
        // Paints stop now; a show waits for the server's word that the window is viewable.
        std::lock_guard<std::mutex> guard(Connection().queueLock);
        SetShownLocked(Connection(), window, found->second, false, found->second.obscured, 0, 0);
    }
    if (show && IsMenuRole(found->second.role)) {
        // Nobody stacks a menu but us: it goes above the windows it was opened over.
        XMapRaised(display, Window(window));
    } else if (show) {
        if (!wasVisible && found->second.topLevel)
            HoldPlacement(display, Window(window), found->second);
        XMapWindow(display, Window(window));
    } else {
        XUnmapWindow(display, Window(window));
    }
    XFlush(display);
}

bool IsNativeWindowVisible(RNativeWindow window)
{
    auto found = Connection().windows.find(window);
    return found != Connection().windows.end() && found->second.visible;
}

bool IsNativeWindowShown(RNativeWindow window)
{
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    std::lock_guard<std::mutex> guard(c.queueLock);
    return found != c.windows.end() && found->second.viewable && !found->second.obscured;
}

void SetNativeWindowText(RNativeWindow window, const std::string& captionUtf8)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return;
    RConnection& c = Connection();
    XChangeProperty(display, Window(window), XInternAtom(display, "_NET_WM_NAME", False), c.utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(captionUtf8.data()),
                    int(captionUtf8.size()));
    XStoreName(display, Window(window), captionUtf8.c_str());
}

void MoveNativeWindow(RNativeWindow window, int32_t x, int32_t y, int32_t width, int32_t height, bool move)
{
    Connection().dispatchedPointer.hasPointer = false;  // the event's facts no longer hold
    Display* display = TheDisplay();
    if (!display || !window)
        return;
    XWindowChanges changes{};
    unsigned int mask = 0;
    if (move)
        changes.x = x, changes.y = y, mask |= CWX | CWY;
    if (width > 0)
        changes.width = width, mask |= CWWidth;
    if (height > 0)
        changes.height = height, mask |= CWHeight;
    RConnection& c = Connection();
    if (auto found = c.windows.find(window); found != c.windows.end()) {
        RWindowRecord& record = found->second;
        record.configureSerial = NextRequest(display);
        if (move)
            record.placed[0] = x, record.placed[1] = y;
        if (width > 0)
            record.placed[2] = width;
        if (height > 0)
            record.placed[3] = height;
    }
    XConfigureWindow(display, Window(window), mask, &changes);
    XFlush(display);
}

bool GetNativeWindowGeometry(RNativeWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return false;
    if (const RWindowRecord* record = PlacedRecord(window)) {
        x = record->placed[0], y = record->placed[1], width = record->placed[2], height = record->placed[3];
        return true;
    }
    Window root = 0;
    int gx = 0, gy = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, Window(window), &root, &gx, &gy, &w, &h, &border, &depth))
        return false;
    x = gx, y = gy, width = int32_t(w), height = int32_t(h);
    return true;
}

bool GetNativeWindowOrigin(RNativeWindow window, int32_t& x, int32_t& y)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return false;
    const RNativeMessage& dispatched = Connection().dispatchedPointer;
    if (dispatched.hasPointer && dispatched.window == window) {
        x = dispatched.originX, y = dispatched.originY;
        return true;
    }
    if (const RWindowRecord* record = PlacedRecord(window)) {
        x = record->placed[0], y = record->placed[1];
        return true;
    }
    Window child = 0;
    int rx = 0, ry = 0;
    if (!XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), 0, 0, &rx, &ry, &child))
        return false;
    x = rx, y = ry;
    return true;
}

void InvalidateNativeRect(RNativeWindow window, const int32_t* rect)
{
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    if (found == c.windows.end())
        return;
    int32_t whole[4] = {0, 0, 0, 0};
    if (!rect) {
        int32_t x = 0, y = 0;
        if (!GetNativeWindowGeometry(window, x, y, whole[2], whole[3]))
            return;
        rect = whole;
    }
    std::lock_guard<std::mutex> guard(c.queueLock);
    AddUpdate(c, window, found->second, std::max(rect[0], 0), std::max(rect[1], 0), rect[2], rect[3]);
}

bool HasNativeUpdateRect(RNativeWindow window)
{
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    std::lock_guard<std::mutex> guard(c.queueLock);
    return found != c.windows.end() && found->second.update[2] > found->second.update[0] &&
           found->second.update[3] > found->second.update[1];
}

void PutNativeImage(RNativeWindow window, const void* pixels, int32_t width, int32_t height, int32_t stride,
                    int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Display* display = TheDisplay();
    if (!display || !window || !pixels)
        return;
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, width), bottom = std::min(bottom, height);
    if (right <= left || bottom <= top)
        return;
    RConnection& c = Connection();
    // The XImage only borrows the back buffer; it is rebuilt per put (a header, no pixel copy).
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = static_cast<char*>(const_cast<void*>(pixels));
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = DefaultDepth(display, DefaultScreen(display));
    image.bytes_per_line = stride;
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0xFF00;
    image.blue_mask = 0xFF;
    if (!XInitImage(&image))
        return;
    XPutImage(display, Window(window), c.gc, &image, left, top, left, top, unsigned(right - left),
              unsigned(bottom - top));
    XFlush(display);
}

void SetNativeTimer(RNativeWindow window, uint64_t id, uint32_t period)
{
    RConnection& c = Connection();
    const int64_t due = GetMillisecondClock() + period;
    for (RTimer& timer : c.timers)
        if (timer.window == window && timer.id == id) {
            timer.period = period, timer.due = due;
            return;
        }
    c.timers.push_back(RTimer{window, id, period, due});
}

void KillNativeTimer(RNativeWindow window, uint64_t id)
{
    RConnection& c = Connection();
    c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(),
                                  [&](const RTimer& t) { return t.window == window && t.id == id; }),
                   c.timers.end());
}

void FocusNativeWindow(RNativeWindow window)
{
    Display* display = TheDisplay();
    if (!display || !window || !IsNativeWindowVisible(window))
        return;
    // The server refuses the focus for a window that is not viewable yet (a window manager may
    // still be taking it on); the connection's error handler takes the refusal.
    XSetInputFocus(display, Window(window), RevertToParent, CurrentTime);
    XFlush(display);
}

void RaiseNativeWindow(RNativeWindow window)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return;
    XRaiseWindow(display, Window(window));
    XFlush(display);
}

void SetNativeTransientFor(RNativeWindow window, RNativeWindow owner)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return;
    if (owner)
        XSetTransientForHint(display, Window(window), Window(owner));
    else
        XDeleteProperty(display, Window(window), XA_WM_TRANSIENT_FOR);
    XFlush(display);
}

RNativeWindow GetClientTopLevel(RNativeWindow window)
{
    Display* display = TheDisplay();
    if (!display || !window)
        return 0;
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Window managed = 0;
    const Window top = ClimbToTopLevel(display, Window(window), [&](Window current) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, current, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            type != 0)
            managed = current;
        if (data)
            XFree(data);
    });
    return top && managed ? managed : top;
}

bool GrabNativePointer(RNativeWindow window, bool grab)
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    RConnection& c = Connection();
    if (!grab) {
        // Released on purpose: the crossing events that follow are no loss. An open popup takes
        // its own grab back.
        c.grabWindow = 0;
        if (!c.popupGrab || !GrabForPopup(display, c.popupGrab))
            XUngrabPointer(display, CurrentTime);
        XFlush(display);
        return true;
    }
    const RNativeWindow previous = c.grabWindow;
    const bool taken = XGrabPointer(display, Window(window), False,
                                    PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!taken)
        return false;
    c.grabWindow = window;
    if (previous && previous != window)  // another of our windows took the grab
        PostNativeMessage(previous, WM_CAPTURECHANGED, 0, int64_t(window));
    return true;
}

bool IsNativePointerButtonDown()
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

RNativeWindow GetNativePopupGrab()
{
    return Connection().popupGrab;
}

bool SetNativePopupGrab(RNativeWindow window)
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    RConnection& c = Connection();
    const RNativeWindow previous = c.popupGrab;
    c.popupGrab = window && c.windows.count(window) ? window : 0;
    bool taken = true;
    if (!c.grabWindow) {  // a capture holds the pointer: its release takes the popup's grab
        if (c.popupGrab)
            taken = GrabForPopup(display, c.popupGrab);
        else if (previous)
            XUngrabPointer(display, CurrentTime);
    }
    XFlush(display);
    return taken && (c.popupGrab != 0) == (window != 0);
}

void DrawNativeFocusFrame(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Display* display = TheDisplay();
    if (!display || width <= 0 || height <= 0)
        return;
    RConnection& c = Connection();
    if (!c.invertGC) {
        XGCValues values{};
        values.function = GXinvert;
        values.plane_mask = AllPlanes;
        values.subwindow_mode = IncludeInferiors;
        c.invertGC = XCreateGC(display, DefaultRootWindow(display), GCFunction | GCPlaneMask | GCSubwindowMode, &values);
    }
    // Four nested one-pixel outlines; X draws no pixel of one rectangle twice, so a second call
    // restores exactly what the first inverted.
    for (int32_t i = 0; i < 4 && 2 * i < width && 2 * i < height; ++i)
        XDrawRectangle(display, DefaultRootWindow(display), c.invertGC, x + i, y + i, unsigned(width - 2 * i),
                       unsigned(height - 2 * i));
    XFlush(display);
}

bool QueryNativePointer(int32_t& rootX, int32_t& rootY, uint8_t& keys)
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    const RNativeMessage& dispatched = Connection().dispatchedPointer;
    if (dispatched.hasPointer) {
        rootX = dispatched.rootX, rootY = dispatched.rootY, keys = dispatched.keys;
        return true;
    }
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    rootX = rx, rootY = ry;
    keys = KeyStateByte(mask);
    return true;
}

void WarpNativePointer(int32_t rootX, int32_t rootY)
{
    Connection().dispatchedPointer.hasPointer = false;  // the event's facts no longer hold
    Display* display = TheDisplay();
    if (!display)
        return;
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, rootX, rootY);
    XFlush(display);
}

void SetNativeCursor(RNativeWindow window, int32_t kind)
{
    Display* display = TheDisplay();
    RConnection& c = Connection();
    auto found = c.windows.find(window);
    if (!display || found == c.windows.end() || kind < 0 || kind > 15)
        return;
    // Hover updates set the cursor on every move: only a change costs a request.
    if (found->second.cursorKind == kind && c.fontCursors[kind])
        return;
    found->second.cursorKind = kind;
    static constexpr unsigned int shapes[16] = {XC_left_ptr, XC_watch, XC_crosshair, XC_xterm,
                                                XC_hand2, XC_X_cursor, XC_left_ptr, XC_left_ptr,
                                                XC_left_ptr, XC_fleur, XC_bottom_right_corner, XC_sb_v_double_arrow,
                                                XC_sb_h_double_arrow, 0, XC_center_ptr, XC_hand2};
    if (!c.fontCursors[kind]) {
        if (kind == 13) {
            // No cursor: an empty 1 × 1 bitmap cursor.
            static const char empty[1] = {0};
            Pixmap blank = XCreateBitmapFromData(display, DefaultRootWindow(display), empty, 1, 1);
            XColor black{};
            c.fontCursors[kind] = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
            XFreePixmap(display, blank);
        } else {
            c.fontCursors[kind] = XCreateFontCursor(display, shapes[kind]);
        }
    }
    XDefineCursor(display, Window(window), c.fontCursors[kind]);
    XFlush(display);
}

int32_t GetNativeCursorKind(RNativeWindow window)
{
    auto found = Connection().windows.find(window);
    return found != Connection().windows.end() ? found->second.cursorKind : -1;
}

uint64_t CreateNativeCursor(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY)
{
    Display* display = TheDisplay();
    if (!display || width <= 0 || height <= 0)
        return 0;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (!image)
        return 0;
    image->xhot = unsigned(std::clamp(hotX, 0, width - 1));
    image->yhot = unsigned(std::clamp(hotY, 0, height - 1));
    std::memcpy(image->pixels, argb, size_t(width) * size_t(height) * 4);
    const Cursor cursor = XcursorImageLoadCursor(display, image);
    XcursorImageDestroy(image);
    return cursor;
}

void SetNativeCursorHandle(RNativeWindow window, uint64_t cursor)
{
    Display* display = TheDisplay();
    auto found = Connection().windows.find(window);
    if (!display || found == Connection().windows.end())
        return;
    found->second.cursorKind = 16;
    XDefineCursor(display, Window(window), Cursor(cursor));
    XFlush(display);
}

void FreeNativeCursor(uint64_t cursor)
{
    if (Display* display = TheDisplay(); display && cursor)
        XFreeCursor(display, Cursor(cursor));
}

void ForwardNativeKey(RNativeWindow target, uint32_t message, uint64_t, int64_t lParam)
{
    Display* display = TheDisplay();
    if (!display || !target)
        return;
    XKeyEvent key{};
    key.type = (message == WM_KEYUP || message == WM_SYSKEYUP) ? KeyRelease : KeyPress;
    key.display = display;
    key.window = Window(target);
    key.root = DefaultRootWindow(display);
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = unsigned((lParam >> 16) & 0xFF);
    key.state = unsigned((lParam >> 32) & 0xFFFF);
    XSendEvent(display, Window(target), True, key.type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&key));
    XFlush(display);
}

int32_t KeySymToVirtualKey(unsigned long sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return int32_t(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z)
        return int32_t(sym);
    if (sym >= XK_0 && sym <= XK_9)
        return int32_t(sym);
    if (sym >= XK_F1 && sym <= XK_F24)
        return int32_t(0x70 + (sym - XK_F1));
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return int32_t(0x60 + (sym - XK_KP_0));
    struct Pair {
        unsigned long sym;
        int32_t key;
    };
    static constexpr Pair table[] = {
        {XK_BackSpace, 0x08}, {XK_Tab, 0x09},      {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},  {XK_KP_Enter, 0x0D},
        {XK_Shift_L, 0x10},   {XK_Shift_R, 0x10},  {XK_Control_L, 0x11},    {XK_Control_R, 0x11}, {XK_Alt_L, 0x12},
        {XK_Alt_R, 0x12},     {XK_Pause, 0x13},    {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},  {XK_space, 0x20},
        {XK_Prior, 0x21},     {XK_Next, 0x22},     {XK_End, 0x23},          {XK_Home, 0x24},    {XK_Left, 0x25},
        {XK_Up, 0x26},        {XK_Right, 0x27},    {XK_Down, 0x28},         {XK_Print, 0x2C},   {XK_Insert, 0x2D},
        {XK_Delete, 0x2E},    {XK_Help, 0x2F},     {XK_Super_L, 0x5B},      {XK_Super_R, 0x5C}, {XK_Menu, 0x5D},
        {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B}, {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D},
        {XK_KP_Decimal, 0x6E}, {XK_KP_Divide, 0x6F}, {XK_Num_Lock, 0x90},   {XK_Scroll_Lock, 0x91},
        {XK_semicolon, 0xBA}, {XK_equal, 0xBB},    {XK_comma, 0xBC},        {XK_minus, 0xBD},   {XK_period, 0xBE},
        {XK_slash, 0xBF},     {XK_grave, 0xC0},    {XK_bracketleft, 0xDB},  {XK_backslash, 0xDC},
        {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE}, {XK_KP_Home, 0x24}, {XK_KP_End, 0x23},
        {XK_KP_Left, 0x25},   {XK_KP_Up, 0x26},    {XK_KP_Right, 0x27},     {XK_KP_Down, 0x28}, {XK_KP_Delete, 0x2E},
        {XK_KP_Insert, 0x2D}, {XK_KP_Prior, 0x21}, {XK_KP_Next, 0x22},
    };
    for (const Pair& pair : table)
        if (pair.sym == sym)
            return pair.key;
    return 0;
}

double GetXftDpi()
{
    Display* display = TheDisplay();
    if (!display)
        return 0;
    const char* resources = XResourceManagerString(display);
    if (!resources)
        return 0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database)
        return 0;
    double dpi = 0;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        // The value is a plain decimal; read it without the locale.
        const char* text = value.addr;
        double whole = 0, fraction = 0, scale = 1;
        bool point = false;
        for (; *text; ++text) {
            if (*text == '.' && !point)
                point = true;
            else if (*text >= '0' && *text <= '9') {
                if (point)
                    scale /= 10, fraction += (*text - '0') * scale;
                else
                    whole = whole * 10 + (*text - '0');
            } else
                break;
        }
        dpi = whole + fraction;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

bool GetNativeWorkArea(const int32_t* rootPoint, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    RConnection& c = Connection();
    const int screen = DefaultScreen(display);
    left = 0, top = 0, right = DisplayWidth(display, screen), bottom = DisplayHeight(display, screen);
    // The monitor holding the point (the first one without a point), from XRandR.
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
        bool chosen = false;
        for (int i = 0; i < resources->ncrtc && !chosen; ++i) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
            if (!crtc)
                continue;
            if (crtc->width > 0 && crtc->height > 0) {
                const bool holds = !rootPoint || (rootPoint[0] >= crtc->x && rootPoint[0] < crtc->x + int(crtc->width) &&
                                                  rootPoint[1] >= crtc->y && rootPoint[1] < crtc->y + int(crtc->height));
                if (holds) {
                    left = crtc->x, top = crtc->y, right = crtc->x + int(crtc->width),
                    bottom = crtc->y + int(crtc->height);
                    chosen = true;
                }
            }
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeScreenResources(resources);
    }
    // A window manager's work area (without panels) narrows it.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), c.netWorkArea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32 && items >= 4) {
        const long* area = reinterpret_cast<const long*>(data);
        left = std::max<int32_t>(left, int32_t(area[0]));
        top = std::max<int32_t>(top, int32_t(area[1]));
        right = std::min<int32_t>(right, int32_t(area[0] + area[2]));
        bottom = std::min<int32_t>(bottom, int32_t(area[1] + area[3]));
    }
    if (data)
        XFree(data);
    return true;
}

bool HasNativeTouchDevice()
{
    return TheDisplay() && Connection().touchDevice;
}

bool TouchEventToMessage(const XIDeviceEvent& event, RNativeMessage& message)
{
    uint32_t number = 0;
    uint64_t flags = kPointerFirstButton | kPointerInContact;
    switch (event.evtype) {
    case XI_TouchBegin:
        number = WM_POINTERDOWN;
        break;
    case XI_TouchUpdate:
        number = WM_POINTERUPDATE;
        break;
    case XI_TouchEnd:
        number = WM_POINTERUP;
        flags = kPointerFirstButton;
        break;
    default:
        return false;
    }
    message.window = event.event;
    message.message = number;
    message.wParam = (uint64_t(event.detail) & 0xFFFF) | flags;
    message.lParam = MakePointParam(int32_t(std::lround(event.root_x)), int32_t(std::lround(event.root_y)));
    return true;
}

void SetNativeAcceptFiles(RNativeWindow window, bool accept)
{
    RConnection& c = Connection();
    Display* display = TheDisplay();
    auto found = c.windows.find(window);
    if (!display || found == c.windows.end() || found->second.acceptsFiles == accept)
        return;
    found->second.acceptsFiles = accept;
    if (accept) {
        const Atom version = Atom(kXdndVersion);
        XChangeProperty(display, Window(window), c.xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
    } else {
        XDeleteProperty(display, Window(window), c.xdndAware);
    }
    XFlush(display);
}

uint32_t GetNativeDropFileCount(uint64_t drop)
{
    RConnection& c = Connection();
    return drop != 0 && drop == c.drop.handle ? uint32_t(c.drop.paths.size()) : 0;
}

bool GetNativeDropFile(uint64_t drop, uint32_t index, std::string& pathUtf8)
{
    RConnection& c = Connection();
    if (drop == 0 || drop != c.drop.handle || index >= c.drop.paths.size())
        return false;
    pathUtf8 = c.drop.paths[index];
    return true;
}

void FinishNativeDrop(uint64_t drop, bool accepted)
{
    RConnection& c = Connection();
    if (drop != 0 && drop == c.drop.handle && c.display)
        FinishDrop(c, accepted);
}

namespace {

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i])
            return false;
    return true;
}

}  // namespace

void DecodeFileUriList(const char* data, size_t size, size_t maxPaths, std::vector<std::string>& paths)
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = 0;
    size_t position = 0;
    while (position < size && paths.size() < maxPaths) {
        size_t end = position;
        while (end < size && data[end] != '\n' && data[end] != '\r' && data[end] != '\0')
            ++end;
        std::string_view line(data + position, end - position);
        position = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || !StartsWithNoCase(line, "file:"))
            continue;
        std::string_view rest = line.substr(5);
        if (rest.substr(0, 2) == "//") {
            // An authority: only this machine's files can be opened.
            rest.remove_prefix(2);
            const size_t slash = rest.find('/');
            if (slash == std::string_view::npos)
                continue;
            const std::string_view authority = rest.substr(0, slash);
            if (!authority.empty() && authority != "localhost" && authority != std::string_view(host))
                continue;
            rest.remove_prefix(slash);
        }
        if (rest.empty() || rest[0] != '/')
            continue;
        rest = rest.substr(0, rest.find_first_of("?#"));  // a '#' or '?' of a file name comes escaped
        std::string path;
        path.reserve(std::min(rest.size(), kMaxDropPath));
        bool valid = true;
        for (size_t i = 0; i < rest.size() && valid; ++i) {
            char ch = rest[i];
            if (ch == '%') {
                const int high = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
                const int low = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
                valid = high >= 0 && low >= 0 && (high | low) != 0;  // %00 would cut the path short
                ch = char(high * 16 + low);
                i += 2;
            }
            path.push_back(ch);
            valid = valid && path.size() <= kMaxDropPath;
        }
        if (valid)
            paths.push_back(std::move(path));
    }
}

bool SetClipboardText(const std::string& utf8)
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    RConnection& c = Connection();
    if (!c.clipboardOwner)
        c.clipboardOwner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    c.clipboardText = utf8;
    XSetSelectionOwner(display, c.clipboard, c.clipboardOwner, CurrentTime);
    XFlush(display);
    return XGetSelectionOwner(display, c.clipboard) == c.clipboardOwner;
}

RNativeWindow GetClipboardOwner()
{
    Display* display = TheDisplay();
    return display ? XGetSelectionOwner(display, Connection().clipboard) : 0;
}

void ReleaseClipboard()
{
    Display* display = TheDisplay();
    RConnection& c = Connection();
    if (!display || !c.clipboardOwner)
        return;
    if (XGetSelectionOwner(display, c.clipboard) == c.clipboardOwner)
        XSetSelectionOwner(display, c.clipboard, None, CurrentTime);
    c.clipboardText.clear();
    XSync(display, False);
}

bool GetClipboardText(std::string& utf8)
{
    Display* display = TheDisplay();
    if (!display)
        return false;
    RConnection& c = Connection();
    const Window owner = XGetSelectionOwner(display, c.clipboard);
    if (owner == None)
        return false;
    if (owner == c.clipboardOwner) {
        utf8 = c.clipboardText;
        return true;
    }
    if (!c.clipboardOwner)
        c.clipboardOwner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    for (Atom target : {c.utf8String, Atom(XA_STRING)}) {
        XDeleteProperty(display, c.clipboardOwner, c.property);
        XConvertSelection(display, c.clipboard, target, c.property, c.clipboardOwner, CurrentTime);
        XFlush(display);
        // A bounded wait for the owner's answer; other events meanwhile go to the queue as usual.
        const int64_t deadline = GetMillisecondClock() + kClipboardWait;
        bool answered = false, converted = false;
        while (!answered && GetMillisecondClock() < deadline) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, c.clipboardOwner, SelectionNotify, &event)) {
                answered = true;
                converted = event.xselection.property != None;
                break;
            }
            if (XPending(display) > 0) {
                XEvent other;
                XPeekEvent(display, &other);
                if (!(other.type == SelectionNotify && other.xany.window == c.clipboardOwner)) {
                    XNextEvent(display, &other);
                    Translate(c, other);
                }
                continue;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
        }
        if (!answered)
            return false;
        if (!converted)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, c.clipboardOwner, c.property, 0, 1 << 24, True, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success)
            return false;
        std::string text(reinterpret_cast<const char*>(data ? data : reinterpret_cast<unsigned char*>(const_cast<char*>(""))),
                         format == 8 ? items : 0);
        if (data)
            XFree(data);
        if (target == XA_STRING) {
            // Latin-1 to UTF-8.
            std::string converted8;
            for (unsigned char ch : text) {
                if (ch < 0x80)
                    converted8.push_back(char(ch));
                else
                    converted8.push_back(char(0xC0 | ch >> 6)), converted8.push_back(char(0x80 | (ch & 0x3F)));
            }
            text.swap(converted8);
        }
        utf8 = text;
        return true;
    }
    return false;
}

int32_t KeyStateOfKeyMessage(int64_t lParam)
{
    if (((lParam >> 16) & 0xFF) == 0)
        return -1;
    return KeyStateByte(unsigned((lParam >> 32) & 0xFFFF));
}

}  // namespace RPlatform
