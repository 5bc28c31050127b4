#pragma once

// The X11 layer under the native window service: the one display connection of the process, a
// window-message queue shaped like the framework's Windows messages (the same WM_* numbers, fed
// by a translator from Xlib events), timers and paints that ride on that queue, and the few window,
// cursor, pointer, keyboard, clipboard and screen calls the service makes.
//
// There is no event thread: whoever drives the GUI pumps the queue (the host's editor idle and
// run-loop callbacks, a standalone loop, the tests). For host adapters it exposes the connection's
// file descriptor and the next timer deadline.
//
// Threads: the GUI thread, except GetX11Display (any thread), PostNativeMessage (any thread, never
// blocks on the pump) and the two DPI/clock hooks. Translation and dispatch allocate nothing per
// event: messages live in a ring sized at first use.

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

// ---- Message numbers (the framework's window messages)
constexpr uint32_t WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
                   WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
                   WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020,
                   WM_NCHITTEST = 0x0084, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
                   WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200,
                   WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
                   WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
                   WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209,
                   WM_MOUSEWHEEL = 0x020A, WM_SIZING = 0x0214, WM_CAPTURECHANGED = 0x0215,
                   WM_DROPFILES = 0x0233, WM_POINTERUPDATE = 0x0245, WM_POINTERDOWN = 0x0246,
                   WM_POINTERUP = 0x0247, WM_MOUSELEAVE = 0x02A3, WM_DPICHANGED = 0x02E0, WM_USER = 0x0400;
// Mouse wParam flags; MK_ALT is this layer's own (Windows reads Alt from the keyboard state).
constexpr uint64_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10,
                   MK_ALT = 0x100;
constexpr uint64_t SIZE_RESTORED = 0, SIZE_MAXIMIZED = 2;

// lParam of a point: signed 16-bit x in the low word, y in the next.
constexpr int64_t MakePointParam(int32_t x, int32_t y)
{
    return int64_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)));
}
constexpr int32_t PointParamX(int64_t lParam) { return int16_t(uint16_t(lParam & 0xFFFF)); }
constexpr int32_t PointParamY(int64_t lParam) { return int16_t(uint16_t((lParam >> 16) & 0xFFFF)); }

namespace RPlatform {

using RNativeWindow = uint64_t;  // an X window id; 0 = none

struct RNativeMessage {
    RNativeWindow window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    // Mouse messages translated from X events carry where the pointer was, so that reading the
    // cursor while one is dispatched needs no server round trip: the root point, the window's
    // origin on the root at that moment, and the key-state byte of QueryNativePointer.
    bool hasPointer = false;
    int32_t rootX = 0, rootY = 0, originX = 0, originY = 0;
    uint8_t keys = 0;
};

// The window procedure of a window made here; its result is the message's result.
using RNativeWindowProc = int64_t (*)(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam);

// ---- The connection
// The process's one display connection, opened on first call from $DISPLAY (Xlib made thread-safe
// first), and again on the first call after CloseX11DisplayWhenUnused closed it; null when no
// display can be opened, and then every other call here does nothing. The OpenGL layer uses this
// same connection.
_XDisplay* GetX11Display();
// Closes the connection when nothing is left on it: no window of this layer lives and every
// close hook lets it go. What the layer made there for itself goes with it (its cursors and
// graphics contexts, the clipboard's window and the selection it owns), and so do the queued
// messages; the next GetX11Display opens a new connection. True when no connection is open
// afterwards; false, with nothing closed, while a window lives or a hook refuses, and when the
// server has already closed the connection (nothing can be sent on it then). GUI thread, with
// no window left (so no other thread posts).
bool CloseX11DisplayWhenUnused();
// A layer above that makes objects on the connection registers here how it gives them back
// (at most four; one registered twice runs once). The hooks run before the connection closes,
// the last registered first: each frees what it made and returns true, or returns false while
// any of it is in use, and then the connection stays open.
bool AddX11DisplayCloseHook(bool (*hook)());
// The connection's file descriptor (-1 without a display), for a host's run-loop handler.
int GetX11ConnectionFd();
// How many requests of ours the server has refused since the process began. While our
// connection is open, the process's X error handler takes the errors of our connection (none of
// them ends the process) and hands the others to the handler installed before it. Any thread.
uint64_t GetX11ErrorCount();
// The millisecond time (GetMillisecondClock) at which the next timer is due; -1 without timers.
int64_t GetNextTimerDeadline();

// ---- The message queue
// Takes the next message: posted and translated input first, then a window's pending paint (the
// exclusive paint rectangle in lParam: left | top << 16 | right << 32 | bottom << 48), then a due
// timer (its id in wParam). False when nothing is waiting.
bool PeekNativeMessage(RNativeMessage& message);
// Waits until a message is waiting, at most `timeoutMilliseconds` (negative: no limit).
void WaitNativeMessage(int32_t timeoutMilliseconds);
// Takes the next message, waiting for one; false (with the message filled) for WM_QUIT.
bool GetNativeMessage(RNativeMessage& message);
// Calls the window procedure of the message's window (nothing, 0, for an unknown window).
int64_t DispatchNativeMessage(const RNativeMessage& message);
// Any thread. False when the queue is full (the message is dropped).
bool PostNativeMessage(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam);
void PostNativeQuitMessage(int32_t code);
// Removes every queued message of this number (all windows); returns how many.
int32_t RemoveNativeMessages(uint32_t message);
// Drops everything queued (tests start from an empty queue).
void ClearNativeMessages();
// Waits until the server has handled every request so far and queues the events it sent.
void SyncNativeDisplay();
// One pump step: takes one message and dispatches it; false when there was none.
bool PumpNativeOnce();
// Sends a message straight to a window's procedure (no queue).
int64_t SendNativeMessage(RNativeWindow window, uint32_t message, uint64_t wParam, int64_t lParam);

// ---- Windows
// The visual a window is made with, when not the screen's default (an X window keeps its visual
// for life, so an OpenGL window must be made with the GL layer's): an X `Visual*`, its depth and
// a colormap of it.
struct RNativeVisual {
    void* visual = nullptr;
    int32_t depth = 0;
    unsigned long colormap = 0;
};
// A hidden top-level window at (x, y) of the root: WM_CLASS carries `className`, the title
// `captionUtf8`; with a visual, made with it. A window manager frames and places it as a normal
// window until SetNativeWindowRole says otherwise. Returns 0 when it cannot be made.
RNativeWindow CreateNativeWindow(const char* className, const std::string& captionUtf8, int32_t x, int32_t y,
                                 int32_t width, int32_t height, RNativeWindowProc procedure, void* userData,
                                 const RNativeVisual* visual = nullptr);
void DestroyNativeWindow(RNativeWindow window);
bool IsNativeWindow(RNativeWindow window);
void SetNativeUserData(RNativeWindow window, void* userData);
void* GetNativeUserData(RNativeWindow window);
RNativeWindowProc GetNativeWindowProc(RNativeWindow window);
// Parents the window into `parent` at (x, y); 0 makes it a top-level window again.
bool ReparentNativeWindow(RNativeWindow window, RNativeWindow parent, int32_t x, int32_t y);
RNativeWindow GetNativeParent(RNativeWindow window);  // 0 for a top-level window
// The ancestor just below the root (the window itself when it is top-level); 0 on failure.
RNativeWindow GetTopLevelAncestor(RNativeWindow window);
void ShowNativeWindow(RNativeWindow window, bool show);
// Whether the window was last shown (ShowNativeWindow), whatever its ancestors.
bool IsNativeWindowVisible(RNativeWindow window);
// Whether it shows on the screen as the server last told: mapped with every ancestor (another
// client's too, a host's window) and not fully covered. A window that does not show gets no
// WM_PAINT: its update area waits. Every change comes to the window as WM_SHOWWINDOW (wParam 1
// shown, 0 hidden), and a window that shows again gets its whole area to paint.
bool IsNativeWindowShown(RNativeWindow window);
void SetNativeWindowText(RNativeWindow window, const std::string& captionUtf8);
// Moves and sizes; a width or height of 0 keeps that side, `move` false keeps the position.
void MoveNativeWindow(RNativeWindow window, int32_t x, int32_t y, int32_t width, int32_t height, bool move);
// Position relative to the parent (root coordinates for top-level) and size; false on failure.
bool GetNativeWindowGeometry(RNativeWindow window, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
// The window's origin in root coordinates (while a mouse message of this window from an X event is
// dispatched and the window was not moved since, taken from that event).
bool GetNativeWindowOrigin(RNativeWindow window, int32_t& x, int32_t& y);
// Adds the exclusive rectangle (or the whole window when rect is null) to the window's update area;
// the paint comes as WM_PAINT once nothing else waits and the window shows.
void InvalidateNativeRect(RNativeWindow window, const int32_t* rectLeftTopRightBottom);
bool HasNativeUpdateRect(RNativeWindow window);
// Puts 32-bit BGRA pixels (the back buffer's rows, `stride` bytes apart) clipped to the exclusive
// rectangle, at the same place of the window.
void PutNativeImage(RNativeWindow window, const void* pixels, int32_t width, int32_t height, int32_t stride,
                    int32_t left, int32_t top, int32_t right, int32_t bottom);
void SetNativeTimer(RNativeWindow window, uint64_t id, uint32_t periodMilliseconds);
void KillNativeTimer(RNativeWindow window, uint64_t id);
void FocusNativeWindow(RNativeWindow window);
void RaiseNativeWindow(RNativeWindow window);
// What a top-level window is to a window manager (_NET_WM_WINDOW_TYPE). The two menus are
// override-redirect: no manager frames, places or stacks them, so they show exactly where they
// are put, and showing one raises it above every other window. A dialog offers to move and close
// it (and to resize it when `resizable`) but neither to minimise nor to maximise it, and asks for
// a border without a title bar (_MOTIF_WM_HINTS): it shows its own caption.
enum class RNativeWindowRole : int32_t { Normal = 0, Dialog, PopupMenu, DropDownMenu };
// Managers read the role when they take a window on: set it while the window is not shown (a
// shown window keeps its role until it is hidden). Every shown framed top-level window asks its
// manager to keep the place and size it was given (WM_NORMAL_HINTS, static gravity: the window
// itself, not the frame, lands there).
void SetNativeWindowRole(RNativeWindow window, RNativeWindowRole role, bool resizable);
RNativeWindowRole GetNativeWindowRole(RNativeWindow window);
// Hands the move of a top-level window by the mouse to the window manager that frames it, as
// toolkits do for a caption they draw themselves (_NET_WM_MOVERESIZE): the left button pressed
// at (rootX, rootY) on the root and still down, the manager grabs the pointer and moves the
// window until the button's release, which it keeps (the window hears neither the moves nor the
// release, only its new place). Our pointer grab is released first: the manager's would fail.
// False, and nothing changed, when no running manager moves windows so, when it has not taken
// the window on, or for a menu or a popup's grab: the caller then moves the window itself.
bool StartNativeWindowMove(RNativeWindow window, int32_t rootX, int32_t rootY);
// Marks a top-level window as transient for another (WM_TRANSIENT_FOR; 0 removes the mark), so
// that window managers keep it above that one and treat it as its dialog. Set it before the
// window is first shown: managers read it when they take the window on.
void SetNativeTransientFor(RNativeWindow window, RNativeWindow owner);
// The top-level client window that holds the window (itself, or the window of another client it
// is embedded in): the highest ancestor a window manager took on (it carries WM_STATE), else the
// ancestor just below the root. 0 on failure.
RNativeWindow GetClientTopLevel(RNativeWindow window);
// Takes or releases the pointer grab. A grab lost otherwise (the window or an ancestor unmapped,
// another of our windows grabbing) comes to the losing window as WM_CAPTURECHANGED (lParam: the
// new grab window or 0); a release through this call sends none.
bool GrabNativePointer(RNativeWindow window, bool grab);
// True while the left, middle or right button is held down (asked of the server).
bool IsNativePointerButtonDown();
// While a popup is open (window; 0: none) the pointer is grabbed for it with owner events: our
// own windows keep their pointer events (the window procedure hands a press on a window that is
// no popup to the popup: GetNativePopupGrab) and every press elsewhere on the screen comes to
// the popup, outside its rectangle, so that it can close. Window managers see none of these
// presses. A capture taken meanwhile replaces the grab and its release gives it back; hiding or
// destroying the popup drops it. False when the grab could not be taken (it is taken again when
// the popup is mapped).
bool SetNativePopupGrab(RNativeWindow window);
// The popup the grab is held for now (0 when none).
RNativeWindow GetNativePopupGrab();
// Inverts a 4-pixel frame on the screen from (x, y) to (x + width, y + height) inclusive, over
// every window (rubber-band feedback); drawing the same frame again erases it. Under a compositing
// manager the frame may not be seen.
void DrawNativeFocusFrame(int32_t x, int32_t y, int32_t width, int32_t height);
// Root coordinates of the pointer and the key-state byte (bit 0 left, 1 middle, 2 right, 4 Ctrl,
// 5 Alt, 6 Shift). While a mouse message from an X event is dispatched, the facts of that event
// (no round trip); otherwise asked of the server.
bool QueryNativePointer(int32_t& rootX, int32_t& rootY, uint8_t& keys);
// The key-state byte of a key message's lParam when it came from an X key event (its key code and
// modifier state ride there): the modifiers held when the key went down, which the pointer's
// state a moment later may no longer show. -1 for a message that carries none.
int32_t KeyStateOfKeyMessage(int64_t lParam);
void WarpNativePointer(int32_t rootX, int32_t rootY);
// Cursor kinds 0-15 as X font cursors (13 an empty cursor); the last kind set per window is kept.
void SetNativeCursor(RNativeWindow window, int32_t kind);
int32_t GetNativeCursorKind(RNativeWindow window);
// An ARGB cursor (Xcursor); returns a handle for SetNativeCursorHandle, 0 on failure.
uint64_t CreateNativeCursor(const uint32_t* argbPixels, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
void SetNativeCursorHandle(RNativeWindow window, uint64_t cursor);
void FreeNativeCursor(uint64_t cursor);
// Sends a key message that no one handled to another client's window (XSendEvent of the X key
// event the message came from).
void ForwardNativeKey(RNativeWindow target, uint32_t message, uint64_t wParam, int64_t lParam);
// The framework virtual-key code of an X KeySym (0 when it has none).
int32_t KeySymToVirtualKey(unsigned long keySym);

// ---- Screen
// "Xft.dpi" of the resource database; 0 when it is not set.
double GetXftDpi();
// Work area of the screen holding the point (from XRandR outputs, narrowed by _NET_WORKAREA);
// exclusive right and bottom. False without a display.
bool GetNativeWorkArea(const int32_t* rootPoint, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);

// ---- Dropped files (XDND, text/uri-list)
// Marks the window as a drop target (the XdndAware property) or not; only a change reaches the
// server. A drop onto it comes as WM_DROPFILES with a drop handle in wParam: read the paths with
// GetNativeDropFile, then call FinishNativeDrop once (it answers the drag source).
void SetNativeAcceptFiles(RNativeWindow window, bool accept);
// The number of local files of the drop (0 for a handle that is no longer valid).
uint32_t GetNativeDropFileCount(uint64_t drop);
// The index-th path (UTF-8, absolute); false past the end or for a stale handle.
bool GetNativeDropFile(uint64_t drop, uint32_t index, std::string& pathUtf8);
// Tells the source whether the files were taken and forgets the drop.
void FinishNativeDrop(uint64_t drop, bool accepted);
// Decodes a text/uri-list into local paths: comment lines and URIs that are not local files
// (another host, another scheme, a bad or NUL escape, a relative path) are skipped. At most
// `maxPaths` paths, each at most 4096 bytes, are kept. Outside input: never reads past `size`.
void DecodeFileUriList(const char* data, size_t size, size_t maxPaths, std::vector<std::string>& paths);

// ---- Clipboard (the CLIPBOARD selection)
// Owns the selection with this text; the pump answers other clients (UTF8_STRING, STRING, TARGETS).
bool SetClipboardText(const std::string& utf8);
// The window that owns the selection now (0 when none).
RNativeWindow GetClipboardOwner();
// Gives up the selection when this process owns it (the clipboard is then empty).
void ReleaseClipboard();
// Reads the selection (ours, or another client's within a bounded wait). False when no one owns it
// or it holds no text.
bool GetClipboardText(std::string& utf8);

}  // namespace RPlatform
