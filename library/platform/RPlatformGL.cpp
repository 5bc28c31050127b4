#include "platform/RPlatformGL.h"

#include "platform/RPlatformX11.h"

#include <GL/glxew.h>

namespace RPlatformGL {
namespace {

// The process's one display connection, shared with the window service; null again once the
// connection closed (ReleaseForClose).
Display* display = nullptr;
XVisualInfo* visual = nullptr;
Colormap colormap = 0;
Window hiddenWindow = 0;
GLXContext globalContext = nullptr;
bool failShare = false;
// Contexts and windows made here for callers (the global context and the hidden window not
// counted): while any lives the connection must stay open.
int32_t liveContexts = 0;
int32_t liveWindows = 0;

// Runs an X call and reports whether the server refused it. The X layer's error handler takes
// the refusal (Xlib's default would end the process) and counts it; no handler of the process is
// swapped meanwhile, which would also swallow the errors of a host's connections on other threads.
template <typename Call>
bool Trapped(Call call)
{
    XSync(display, False);
    const uint64_t before = RPlatform::GetX11ErrorCount();
    call();
    XSync(display, False);
    return RPlatform::GetX11ErrorCount() == before;
}

// The screen's default visual when GL can draw to it in the format every window uses
// (double-buffered RGBA, 8 bits a colour, a depth buffer). Its windows take the root's own
// colormap, as software windows do. glXChooseVisual may pick a visual GLX added instead, whose
// windows need a colormap of their own; with no window manager to install it, a dialog or menu
// made with it over the editor read from the screen (xwd -root) as a black rectangle.
XVisualInfo* DefaultVisualIfItServes()
{
    XVisualInfo wanted{};
    wanted.screen = DefaultScreen(display);
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, wanted.screen));
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
    if (found == nullptr)
        return nullptr;
    const auto value = [&](int attribute) {
        int v = 0;
        return glXGetConfig(display, found, attribute, &v) == 0 ? v : 0;
    };
    if (count >= 1 && found->c_class == TrueColor && value(GLX_USE_GL) && value(GLX_RGBA) &&
        value(GLX_DOUBLEBUFFER) && value(GLX_RED_SIZE) >= 8 && value(GLX_GREEN_SIZE) >= 8 &&
        value(GLX_BLUE_SIZE) >= 8 && value(GLX_DEPTH_SIZE) >= 16 && value(GLX_LEVEL) == 0)
        return found;
    XFree(found);
    return nullptr;
}

Window MakeWindow(RNativeWindow parent, int32_t width, int32_t height, bool mapped)
{
    if (display == nullptr || visual == nullptr || width <= 0 || height <= 0)
        return 0;
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    Window window = 0;
    const Window under = parent != 0 ? parent : RootWindow(display, visual->screen);
    if (!Trapped([&] {
            window = XCreateWindow(display, under, 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, visual->depth, InputOutput,
                                   visual->visual, CWColormap | CWBorderPixel | CWBackPixmap, &attributes);
        }))
        return 0;
    if (mapped) {
        XMapWindow(display, window);
        XSync(display, False);
    }
    return window;
}

// Runs before the X layer closes the connection. Destroying the global context and closing
// the display is what lets Mesa go: its screen on the display (the driver, and with llvmpipe
// its rasteriser threads) is torn down when the display closes. GLEW keeps nothing of its own
// to give back: its entry points and extension flags are reloaded by the next InitExtensions.
bool ReleaseForClose()
{
    if (display == nullptr)
        return true;
    if (liveContexts > 0 || liveWindows > 0)
        return false;
    ReleaseGlobal();
    if (colormap != 0 && visual != nullptr && colormap != DefaultColormap(display, visual->screen))
        XFreeColormap(display, colormap);
    colormap = 0;
    if (visual != nullptr)
        XFree(visual);
    visual = nullptr;
    display = nullptr;
    return true;
}

}  // namespace

bool OpenLibrary()
{
    if (display == nullptr) {
        display = RPlatform::GetX11Display();
        if (display != nullptr)
            RPlatform::AddX11DisplayCloseHook(&ReleaseForClose);
    }
    if (display == nullptr)
        return false;
    int errorBase = 0, eventBase = 0;
    return glXQueryExtension(display, &errorBase, &eventBase) != False;
}

void* GetDisplay()
{
    return display;
}

RGLGlobalFailure EnsureGlobalContext()
{
    if (globalContext != nullptr)
        return RGLGlobalFailure::Ready;
    if (display == nullptr)
        return RGLGlobalFailure::NoHiddenWindow;
    if (visual == nullptr) {
        visual = DefaultVisualIfItServes();
        int attributes[] = {GLX_RGBA,       GLX_DOUBLEBUFFER, GLX_RED_SIZE,   8, GLX_GREEN_SIZE, 8,
                            GLX_BLUE_SIZE, 8,                GLX_DEPTH_SIZE, 16, None};
        if (visual == nullptr)
            visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (visual == nullptr)
            return RGLGlobalFailure::NoVisual;
        colormap =
            visual->visual == DefaultVisual(display, visual->screen)
                ? DefaultColormap(display, visual->screen)
                : XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
    }
    if (hiddenWindow == 0) {
        hiddenWindow = MakeWindow(0, 1, 1, false);
        if (hiddenWindow == 0)
            return RGLGlobalFailure::NoHiddenWindow;
    }
    Trapped([] { globalContext = glXCreateContext(display, visual, nullptr, True); });
    return globalContext != nullptr ? RGLGlobalFailure::Ready : RGLGlobalFailure::NoContext;
}

RNativeWindow GetHiddenWindow()
{
    return hiddenWindow;
}

RGLContext GetGlobalContext()
{
    return globalContext;
}

void ReleaseGlobal()
{
    if (display == nullptr)
        return;
    if (globalContext != nullptr) {
        glXMakeCurrent(display, None, nullptr);
        glXDestroyContext(display, globalContext);
        globalContext = nullptr;
    }
    if (hiddenWindow != 0) {
        XDestroyWindow(display, hiddenWindow);
        hiddenWindow = 0;
    }
    XSync(display, False);
}

bool GetWindowVisual(RPlatform::RNativeVisual& out)
{
    if (display == nullptr || visual == nullptr)
        return false;
    out.visual = visual->visual;
    out.depth = visual->depth;
    out.colormap = colormap;
    return true;
}

RNativeWindow CreateGLWindow(RNativeWindow parent, int32_t width, int32_t height, bool mapped)
{
    const Window window = MakeWindow(parent, width, height, mapped);
    liveWindows += window != 0;
    return window;
}

void DestroyGLWindow(RNativeWindow window)
{
    if (display != nullptr && window != 0) {
        Trapped([&] { XDestroyWindow(display, window); });
        liveWindows -= liveWindows > 0;
    }
}

void ResizeGLWindow(RNativeWindow window, int32_t width, int32_t height)
{
    if (display != nullptr && window != 0 && width > 0 && height > 0)
        Trapped([&] { XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height)); });
}

bool HasGLVisual(RNativeWindow window)
{
    if (display == nullptr || visual == nullptr || window == 0)
        return false;
    XWindowAttributes attributes{};
    Status status = 0;
    if (!Trapped([&] { status = XGetWindowAttributes(display, window, &attributes); }) || status == 0)
        return false;
    return attributes.visual != nullptr && XVisualIDFromVisual(attributes.visual) == visual->visualid;
}

RGLContext CreateContext(bool share)
{
    if (display == nullptr || visual == nullptr || (share && (globalContext == nullptr || failShare)))
        return nullptr;
    GLXContext context = nullptr;
    Trapped([&] { context = glXCreateContext(display, visual, share ? globalContext : nullptr, True); });
    liveContexts += context != nullptr;
    return context;
}

void DestroyContext(RGLContext context)
{
    if (display != nullptr && context != nullptr) {
        glXDestroyContext(display, static_cast<GLXContext>(context));
        liveContexts -= liveContexts > 0;
    }
}

bool MakeCurrent(RNativeWindow window, RGLContext context)
{
    if (display == nullptr || context == nullptr)
        return false;
    const Window target = window != 0 ? window : hiddenWindow;
    return glXMakeCurrent(display, target, static_cast<GLXContext>(context)) != False;
}

void MakeNoneCurrent()
{
    if (display != nullptr)
        glXMakeCurrent(display, None, nullptr);
}

void SwapBuffers(RNativeWindow window)
{
    if (display != nullptr && window != 0)
        glXSwapBuffers(display, window);
}

bool InitExtensions()
{
    // glewInit loads the GL entry points for the current context and then GLX's.
    return glewInit() == GLEW_OK;
}

bool HasFramebufferObjects()
{
    return GLEW_ARB_framebuffer_object != 0 && glGenFramebuffers != nullptr;
}

void SetShareFailureForTest(bool fail)
{
    failShare = fail;
}

}  // namespace RPlatformGL
