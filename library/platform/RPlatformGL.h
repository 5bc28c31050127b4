#pragma once

// RPlatformGL: OpenGL on X11 through GLX (Mesa) with GLEW's entry points. The OpenGL drawer
// reaches the window system only through these calls; the GL API itself comes from GLEW's
// header below, so that framebuffer objects and the other extensions are callable directly.
//
// One hidden, never-mapped window holds the process's global context; every window context is
// created sharing its textures and display lists with that one, so a texture uploaded while one
// window paints is valid in all of them. A GL window must be created with the visual chosen
// here (double-buffered RGBA, 24 colour bits, 16 depth bits): an X window cannot change its
// visual later, so CreateGLWindow is the way to make one.
//
// The X layer closes the connection only once this layer lets it (RPlatform::
// CloseX11DisplayWhenUnused): while a context or a window made here lives it stays open;
// otherwise the global context, the hidden window and the visual go first, and the next
// OpenLibrary starts on the new connection.
//
// Everything here runs on the GUI thread. X errors of the calls below are taken by the X layer's
// error handler, which counts them instead of ending the process.

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstdint>

// An X window id (0 = none).
using RNativeWindow = unsigned long;
// A GLX rendering context (null = none).
using RGLContext = void*;

namespace RPlatform {
struct RNativeVisual;
}

namespace RPlatformGL {

// Why setting up the global context failed.
enum class RGLGlobalFailure {
    Ready,           // the global context exists
    NoHiddenWindow,  // the hidden window could not be made
    NoVisual,        // no visual of the descriptor on this display
    NoContext,       // the global context could not be made
};

// Opens the X display (once per process; DISPLAY names it) and checks that it has GLX. False
// when there is no display or no GLX extension.
bool OpenLibrary();
// The display connection (an X `Display*`), null before OpenLibrary succeeded.
void* GetDisplay();

// Makes the visual, the hidden window and the global context once; later calls return None at
// once (Ready). What was made before a failing step stays for the next attempt.
RGLGlobalFailure EnsureGlobalContext();
RNativeWindow GetHiddenWindow();
RGLContext GetGlobalContext();
// Deletes the global context and the hidden window. The display stays open (and the visual
// chosen on it).
void ReleaseGlobal();

// The GL visual for a window of the X11 layer (RPlatform::CreateNativeWindow); false until
// EnsureGlobalContext has chosen it.
bool GetWindowVisual(RPlatform::RNativeVisual& out);

// A window with the GL visual, a child of parent (0: the root window), not mapped unless asked.
// 0 on failure.
RNativeWindow CreateGLWindow(RNativeWindow parent, int32_t width, int32_t height, bool mapped);
void DestroyGLWindow(RNativeWindow window);
// Sets a window's size (after a paint's size change the window must match it).
void ResizeGLWindow(RNativeWindow window, int32_t width, int32_t height);
// True when the window exists and was created with the GL visual.
bool HasGLVisual(RNativeWindow window);

// A new context that shares with the global one (share) or stands alone. Null on failure.
RGLContext CreateContext(bool share);
void DestroyContext(RGLContext context);
// With window 0 the hidden window is used.
bool MakeCurrent(RNativeWindow window, RGLContext context);
void MakeNoneCurrent();
void SwapBuffers(RNativeWindow window);

// Loads the GL and GLX extension entry points for the current context. False on failure.
bool InitExtensions();
bool HasFramebufferObjects();

// Test hook: the next CreateContext(true) calls fail as a refused share does.
void SetShareFailureForTest(bool fail);

}  // namespace RPlatformGL
