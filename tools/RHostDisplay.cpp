/*
 * Gives a host plain X11 windows to open an editor in, and ways to see what appeared there: a
 * count of child windows, a cheap look for pixels that are not black, and a PNG of the contents.
 * These functions share one connection, which Open makes and Close drops; without it they do
 * nothing or report failure. ShowBareGLXFrame stands apart: it opens its own connection and draws
 * one OpenGL frame, which shows whether the server can display any.
 */
#include "RHostDisplay.h"

#include <zlib.h>

#include <chrono>
#include <vector>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* display = nullptr;

void PutBigEndian(std::vector<unsigned char>& out, uint32_t value)
{
    // The cast keeps the low 8 bits of each shift, so 0x00000100 is written as 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// Appends one PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, so start is taken after the length is written. An empty IEND
// chunk thus takes 12 bytes.
void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    PutBigEndian(out, static_cast<uint32_t>(crc));
}

}  // namespace

namespace RHostDisplay {

bool Open(std::string& error)
{
    // A second call keeps the open connection; error is written only on failure.
    if (display)
        return true;
    display = XOpenDisplay(nullptr);
    if (!display)
        error = "no X display to open the editor on (set DISPLAY, or run the host under xvfb-run)";
    return display != nullptr;
}

void Close()
{
    if (display)
        XCloseDisplay(display);
    // Null again, so that a second Close does nothing and Open can connect anew.
    display = nullptr;
}

// Returns 0 on failure, which is no valid window id; DestroyWindow and ResizeWindow ignore it.
uint64_t CreateWindow(int32_t width, int32_t height)
{
    if (!display || width <= 0 || height <= 0)
        return 0;
    const int screen = DefaultScreen(display);
    // The black background matters to HasContent, which takes any other colour for something
    // drawn.
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "cadmira-host");
    XMapWindow(display, window);
    // Xlib buffers requests. After the sync the server has handled them, so another connection can
    // use the window's id; False keeps queued events.
    XSync(display, False);
    return window;
}

void DestroyWindow(uint64_t window)
{
    if (display && window) {
        XDestroyWindow(display, Window(window));
        XSync(display, False);
    }
}

void ResizeWindow(uint64_t window, int32_t width, int32_t height)
{
    // Sizes of zero or less are dropped: X refuses a zero size, and a negative one would turn huge
    // as unsigned. The request may wait in Xlib's buffer until a later call, such as Sync, sends
    // it.
    if (display && window && width > 0 && height > 0)
        XResizeWindow(display, Window(window), unsigned(width), unsigned(height));
}

// Counts direct children only, whichever client made them. -1 means that the question failed, 0
// that there are none.
int32_t CountChildren(uint64_t window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!display || !XQueryTree(display, Window(window), &root, &parent, &children, &count))
        return -1;
    if (children)
        XFree(children);
    return int32_t(count);
}

void Sync()
{
    if (display)
        XSync(display, False);
}

bool HasContent(uint64_t window, int32_t width, int32_t height)
{
    if (!display || width <= 0 || height <= 0)
        return false;
    // The middle row and the middle column: a first frame comes whole, and reading the whole
    // window at every poll would load the server the frame is waiting for.
    const struct {
        // For 800 x 600 these are the row at y = 300 and the column at x = 400: 1400 pixels
        // instead of 480000.
        int32_t x, y, width, height;
    } strips[] = {{0, height / 2, width, 1}, {width / 2, 0, 1, height}};
    for (const auto& strip : strips) {
        XImage* image = XGetImage(display, Window(window), strip.x, strip.y, unsigned(strip.width),
                                  unsigned(strip.height), AllPlanes, ZPixmap);
        // A strip that cannot be read counts as empty, and the other one is still tried.
        if (!image)
            continue;
        bool content = false;
        for (int32_t y = 0; y < strip.height && !content; ++y)
            for (int32_t x = 0; x < strip.width && !content; ++x)
                content = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(image);
        if (content)
            return true;
    }
    return false;
}

// Returns true once a drawn pixel has been read back from the server, not merely when the GL calls
// are done. The error handler set here is process-wide, so it also covers the shared connection
// and stays in place after the return.
bool ShowBareGLXFrame(int32_t width, int32_t height, std::string& error)
{
    Display* own = XOpenDisplay(nullptr);
    // Reading the window before the server maps it is refused; Xlib's default handler would end
    // the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (!own) {
        error = "no X display";
        return false;
    }
    int errorBase = 0, eventBase = 0;
    // The first two names are flags standing alone; each size is followed by its minimum in bits,
    // and None ends the list.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        None};
    XVisualInfo* visual = glXQueryExtension(own, &errorBase, &eventBase)
                              ? glXChooseVisual(own, DefaultScreen(own), attributes)
                              : nullptr;
    if (!visual) {
        error = "the X server has no GLX visual";
        return false;
    }
    XSetWindowAttributes set{};
    // The visual can differ from the root window's. A window then needs its own colormap and
    // border pixel, or the server refuses it with BadMatch.
    set.colormap = XCreateColormap(own, RootWindow(own, visual->screen), visual->visual, AllocNone);
    set.border_pixel = 0;
    const Window window =
        XCreateWindow(own, RootWindow(own, visual->screen), 0, 0, unsigned(width), unsigned(height), 0,
                      visual->depth, InputOutput, visual->visual, CWColormap | CWBorderPixel, &set);
    XMapWindow(own, window);
    GLXContext context = glXCreateContext(own, visual, nullptr, True);
    if (!context || !glXMakeCurrent(own, window, context)) {
        error = "no GLX context could be made";
        return false;
    }
    // The least a 2-D drawer draws: a clear and one textured, alpha-blended quad (which makes the
    // driver compile a shader, as any picture does).
    const std::vector<uint32_t> texels(64 * 64, 0x80FFFFFFu);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // The quad covers the window's centre: white at alpha 0x80 over the 0.5 grey gives about 0.75,
    // well clear of the black that the loop below takes for no frame.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(1, 0), glVertex2f(0.5f, -0.5f);
    glTexCoord2f(1, 1), glVertex2f(0.5f, 0.5f);
    glTexCoord2f(0, 1), glVertex2f(-0.5f, 0.5f);
    glEnd();
    glXSwapBuffers(own, window);
    glFinish();
    // Shown once the window's centre holds the grey (the server may map it a little later).
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until;) {
        XSync(own, False);
        // One pixel is enough. A refused read gives null and is simply tried again until the time
        // is up.
        if (XImage* image = XGetImage(own, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap)) {
            const bool grey = (XGetPixel(image, 0, 0) & 0xFFFFFF) != 0;
            XDestroyImage(image);
            if (grey)
                return true;
        }
        glXSwapBuffers(own, window);
    }
    error = "no frame showed within 10 s";
    return false;
}

// Packs the window's pixels as a PNG: rows to raw, raw through zlib, the result into chunks. png
// is replaced only on success; a failure leaves it as it was and fills error.
bool GrabPNG(uint64_t window, int32_t width, int32_t height, std::vector<unsigned char>& png,
             std::string& error)
{
    XImage* image = display ? XGetImage(display, Window(window), 0, 0, unsigned(width), unsigned(height),
                                        AllPlanes, ZPixmap)
                            : nullptr;
    if (!image) {
        error = "the editor's window could not be read from the X server";
        return false;
    }
    // Rows of filter byte 0 and RGB triples.
    std::vector<unsigned char> raw;
    // Each row takes one filter byte and three bytes a pixel, so a 2 x 2 image needs 14.
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int32_t x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
            raw.push_back(static_cast<unsigned char>(pixel >> 16));
            raw.push_back(static_cast<unsigned char>(pixel >> 8));
            raw.push_back(static_cast<unsigned char>(pixel));
        }
    }
    XDestroyImage(image);
    // compressBound gives the worst case to allocate; compress2 then overwrites packedSize with
    // the bytes used, and the resize cuts off the rest.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) {
        error = "the screenshot could not be compressed";
        return false;
    }
    packed.resize(packedSize);
    png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(header, uint32_t(width));
    PutBigEndian(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    // PNG requires IHDR first and IEND last.
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return true;
}

}  // namespace RHostDisplay
