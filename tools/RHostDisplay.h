#pragma once

// The command-line host's own X11 side: its display connection, the plain window it gives a
// plug-in's editor as the parent, a screenshot of that window (with the editor in it) as a PNG
// file, and the tree facts it reports. Apart from the host's main file so that Xlib's macros
// stay out of it.

#include <cstdint>
#include <string>
#include <vector>

namespace RHostDisplay {

// Opens $DISPLAY; false (with the reason) when there is none.
bool Open(std::string& error);
void Close();
// A mapped top-level window at (0, 0); 0 on failure.
uint64_t CreateWindow(int32_t width, int32_t height);
void DestroyWindow(uint64_t window);
void ResizeWindow(uint64_t window, int32_t width, int32_t height);
// The window's children (the editor's window, once attached); -1 on failure.
int32_t CountChildren(uint64_t window);
// Waits until the server has handled every request so far.
void Sync();
// Whether a pixel of the window's middle row or column (children included) is not black: the
// editor has painted.
bool HasContent(uint64_t window, int32_t width, int32_t height);
// The window's pixels as the server holds them, children included, as the bytes of an 8-bit RGB
// PNG file.
bool GrabPNG(uint64_t window, int32_t width, int32_t height, std::vector<unsigned char>& png,
             std::string& error);

// The least a GLX program pays for its first frame, the baseline of an OpenGL editor's open: on a
// connection of its own, a mapped top-level window of this size with a double-buffered RGBA
// visual, a direct context made current, one frame cleared to grey with a textured, blended quad
// drawn over it and swapped, then waits (at most 10 s) until the server shows it. Leaves
// everything in place (it runs in a child process that ends right after). False (with the
// reason) when there is no GLX or no frame showed.
bool ShowBareGLXFrame(int32_t width, int32_t height, std::string& error);

}  // namespace RHostDisplay
