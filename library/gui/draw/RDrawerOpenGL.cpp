// The OpenGL drawer's context, paint cycle, clip rectangle, screenshot and the process-wide GL
// objects (the global context, the texture-deletion queue, the texture limits).

#include "gui/draw/RDrawerOpenGL.h"

#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RLibraryGlobals.h"
#include "core/RLock.h"
#include "gui/draw/RImage.h"
#include "gui/draw/ROpenGLTexture.h"
#include "gui/window/RControl.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "platform/RPlatformGL.h"
#include "platform/RPlatformX11.h"

namespace {

int32_t maxTextureSize = INT32_MAX;
bool nonPowerOfTwo = true;

// Names of destroyed texture records, deleted in one call at the next paint cycle. Kept until the
// library's end: the images a host's never-released instance still holds when its process ends
// go with the library's globals, after the other statics, and each queues its texture here.
struct PendingDeletions
{
    RCriticalSection lock;
    std::vector<GLuint> names;
};
PendingDeletions& Pending()
{
    return KeepUntilLibraryEnd([] { return new PendingDeletions(); });
}

[[noreturn]] void Fail(const char* message, const char* reason)
{
    throw RException(RString(message) + RString(reason));
}

// The library, the visual, the hidden window and the global context, made once; raises with
// the step that failed. What was made before a failing step stays for the next attempt.
void EnsureGlobalObjects()
{
    if (!RPlatformGL::OpenLibrary())
        Fail("Error opening OpenGL library. ", "The X display has no GLX extension.");
    switch (RPlatformGL::EnsureGlobalContext()) {
        case RPlatformGL::RGLGlobalFailure::Ready:
            break;
        case RPlatformGL::RGLGlobalFailure::NoHiddenWindow:
            Fail("Error creating global device context. ", "The hidden window could not be created.");
        case RPlatformGL::RGLGlobalFailure::NoVisual:
            Fail("Error retrieving OpenGL pixel format. ",
                 "No double-buffered RGBA visual with a depth buffer.");
        case RPlatformGL::RGLGlobalFailure::NoContext:
            Fail("Error creating global OpenGL context. ", "glXCreateContext failed.");
    }
}

}  // namespace

template <typename T>
T* RDrawerOpenGL::WorkArray<T>::Size(int32_t n)
{
    if (n > capacity) {
        const auto grown = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(n)));
        const size_t bytes = (sizeof(T) * static_cast<size_t>(grown) + 31) / 32 * 32;
        T* block = static_cast<T*>(std::aligned_alloc(32, bytes));
        if (block == nullptr)
            throw RException("Out of memory.");
        std::free(data);
        data = block;
        capacity = grown;
    }
    count = n;
    return data;
}
template struct RDrawerOpenGL::WorkArray<double>;
template struct RDrawerOpenGL::WorkArray<float>;
template struct RDrawerOpenGL::WorkArray<RPointF>;
template struct RDrawerOpenGL::WorkArray<uint32_t>;

RDrawerOpenGL::RDrawerOpenGL()
{
    clip = RRect{0, 0, -1, -1};
}

RDrawerOpenGL::~RDrawerOpenGL()
{
    ReleaseContext();
    lastError = RString();
}

bool RDrawerOpenGL::GetWindowVisual(RPlatform::RNativeVisual& visual, RString& error)
{
    error = RString();
    return RunGuarded(
        "RDrawerOpenGL::GetWindowVisual",
        [&] {
            EnsureGlobalObjects();
            if (!RPlatformGL::GetWindowVisual(visual))
                Fail("Error retrieving OpenGL pixel format. ", "No visual was chosen.");
        },
        [&](const RException& failure) { error = failure.GetMessage(); });
}

int32_t RDrawerOpenGL::GetMaxTextureSize()
{
    return maxTextureSize;
}
void RDrawerOpenGL::SetMaxTextureSize(int32_t size)
{
    maxTextureSize = size;
}
bool RDrawerOpenGL::GetNonPowerOfTwo()
{
    return nonPowerOfTwo;
}
void RDrawerOpenGL::SetNonPowerOfTwo(bool allowed)
{
    nonPowerOfTwo = allowed;
}

bool RDrawerOpenGL::CreateContext(unsigned long newWindow)
{
    // A drawer serves one window at a time: an earlier context is given up, not leaked.
    ReleaseContext();
    lastError = RString();
    return RunGuarded(
        "RDrawerOpenGL::CreateContext",
        [&] {
            EnsureGlobalObjects();
            // A GL window's visual is fixed when the window is made: one made without it cannot
            // take the format now.
            if (!RPlatformGL::HasGLVisual(newWindow))
                Fail("Error initializing OpenGL pixel format. ", "The window was not created with the GL visual.");
            RGLContext created = RPlatformGL::CreateContext(true);
            if (created == nullptr) {
                RGLContext alone = RPlatformGL::CreateContext(false);
                if (alone == nullptr)
                    Fail("Error creating OpenGL context. ", "glXCreateContext failed.");
                RPlatformGL::DestroyContext(alone);
                Fail("Error joining OpenGL context to global. ", "The context cannot share with the global one.");
            }
            window = newWindow;
            context = created;
        },
        [&](const RException& failure) {
            lastError = failure.GetMessage();
            // The window keeps nothing of a failed attempt, so it stays on the software drawer.
            window = 0;
            context = nullptr;
        });
}

void RDrawerOpenGL::ReleaseContext()
{
    if (context != nullptr) {
        RPlatformGL::MakeNoneCurrent();
        RPlatformGL::DestroyContext(context);
    }
    context = nullptr;
    window = 0;
    pixelWidth = pixelHeight = 0;
    shownWidth = shownHeight = 0;
    connectedLineCount = 0;
    framebuffer = framebufferTexture = 0;
    framebufferWidth = framebufferHeight = 0;
    framebufferHoldsFrame = false;
}

void RDrawerOpenGL::SetUpWindow(RControl* windowControl, int32_t gpuMode)
{
    root = windowControl;
    const auto repaintAll = [&](bool on) {
        if (root != nullptr)
            root->Set(RControl::RepaintAll, on);
    };
    RunGuarded("RDrawerOpenGL::SetUpWindow", [&] {
        if (context != nullptr)
            RPlatformGL::MakeCurrent(window, context);
        DeletePendingTextures();
        GLint limit = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
        maxTextureSize = limit;
        if (limit <= 2048)
            nonPowerOfTwo = false;
        if (!RPlatformGL::InitExtensions()) {
            nonPowerOfTwo = true;
            repaintAll(true);
        } else {
            repaintAll(true);
            if (limit >= 4097 && RPlatformGL::HasFramebufferObjects() && gpuMode != 2) {
                while (glGetError() != GL_NO_ERROR) {
                }
                GLuint name = 0;
                glGenFramebuffers(1, &name);
                if (glGetError() == GL_NO_ERROR && name != 0) {
                    framebuffer = name;
                    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                    GLuint texture = 0;
                    glGenTextures(1, &texture);
                    if (glGetError() != GL_NO_ERROR) {
                        glBindFramebuffer(GL_FRAMEBUFFER, 0);
                        glDeleteFramebuffers(1, &name);
                        framebuffer = 0;
                    } else {
                        framebufferTexture = texture;
                        glBindTexture(GL_TEXTURE_2D, framebufferTexture);
                        repaintAll(EnsureFramebufferSize() == 0);
                        glBindTexture(GL_TEXTURE_2D, 0);
                    }
                }
            }
        }
        if (framebuffer != 0)
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
    });
    RPlatformGL::MakeNoneCurrent();
}

int32_t RDrawerOpenGL::EnsureFramebufferSize()
{
    if (framebuffer == 0)
        return 0;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    int32_t width = logicalWidth, height = logicalHeight;
    if (root != nullptr && width <= 0 && height <= 0) {
        width = root->Size.x;
        height = root->Size.y;
    }
    if (!nonPowerOfTwo) {
        const auto side = [](int32_t s) {
            const auto p = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(s < 1 ? 1 : s)));
            return p < 64 ? 64 : p;
        };
        width = side(width);
        height = side(height);
    }
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    if (width == framebufferWidth && height == framebufferHeight)
        return 1;
    framebufferWidth = width;
    framebufferHeight = height;
    framebufferHoldsFrame = false;
    glBindTexture(GL_TEXTURE_2D, framebufferTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, framebufferTexture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        return 2;
    // An incomplete framebuffer is given up for the rest of the window's life; its names are
    // forgotten, not deleted, as the context still owns them.
    framebuffer = framebufferTexture = 0;
    framebufferWidth = framebufferHeight = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
}

void RDrawerOpenGL::BeginPaint(RPoint logicalSize, double newScaleX, double newScaleY)
{
    RPlatformGL::MakeCurrent(window, context);
    DeletePendingTextures();
    ForgetStates();
    logicalWidth = logicalSize.x;
    logicalHeight = logicalSize.y;
    scaleX = newScaleX;
    scaleY = newScaleY;
    scaled = std::fabs(scaleX - 1.0) >= 1e-10 || std::fabs(scaleY - 1.0) >= 1e-10;
    pixelWidth = static_cast<int32_t>(std::lround(logicalWidth * scaleX));
    pixelHeight = static_cast<int32_t>(std::lround(logicalHeight * scaleY));
    if ((pixelWidth != shownWidth || pixelHeight != shownHeight) && RPlatformGL::GetHiddenWindow() != 0) {
        // The window changed size since its last frame (or has none yet). A driver may keep the
        // window's buffer at the size it found when the context was last bound to it, until the
        // next swap: this frame would be drawn into a buffer of the old size, shifted by the
        // difference. Binding the hidden window and this one again has the driver look again.
        RPlatformGL::MakeCurrent(0, context);
        RPlatformGL::MakeCurrent(window, context);
    }
    // Partial repaint only over a kept frame: a framebuffer that was just (re)sized, here or by
    // the window's set-up, holds nothing yet, and every control must paint. So must they when
    // the window was in the full-repaint regime until now: its invalidations left no dirty
    // rectangles to paint by. EndPaint opens the partial regime once the frame is kept.
    const int32_t sized = EnsureFramebufferSize();
    if (root != nullptr)
        root->Set(RControl::RepaintAll,
                  sized != 1 || !framebufferHoldsFrame || root->Has(RControl::RepaintAll));
    clip = RRect{0, 0, logicalWidth - 1, logicalHeight - 1};
    scissorChanged = false;
    const int32_t targetWidth = framebuffer != 0 ? logicalWidth : pixelWidth;
    const int32_t targetHeight = framebuffer != 0 ? logicalHeight : pixelHeight;
    glViewport(0, 0, targetWidth, targetHeight);
    glScissor(0, 0, targetWidth, targetHeight);
    stateChanges += 2;
    if (framebuffer == 0) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++stateChanges;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, logicalWidth, logicalHeight, 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.5f, 0.5f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The two matrices (six calls) and the eleven switches and hints above.
    stateChanges += 17;
    UseColorArray(false);
    // Straight colours and the modulating environment until a mode asks otherwise.
    form = ColorForm::Straight;
    UseTextureEnvironment(false);
}

void RDrawerOpenGL::EndPaint()
{
    if (connectedLineCount != 0) {
        // A LineTo strip left open: GL takes no other call inside it.
        connectedLineCount = 0;
        glEnd();
    }
    if (framebuffer != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, pixelWidth, pixelHeight);
        clip = RRect{0, 0, pixelWidth - 1, pixelHeight - 1};
        glLoadIdentity();
        UseBlend(GL_ONE, GL_ZERO, GL_FUNC_ADD);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        stateChanges += 5;
        form = ColorForm::Straight;
        UseTextureEnvironment(false);
        UseColor(0xFFFFFFFFu);
        UseTexture(framebufferTexture);
        const GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        stateChanges += 2;
        const float w = static_cast<float>(logicalWidth) / static_cast<float>(framebufferWidth);
        const float h = static_cast<float>(logicalHeight) / static_cast<float>(framebufferHeight);
        const float right = static_cast<float>(logicalWidth), bottom = static_cast<float>(logicalHeight);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, h);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(w, h);
        glVertex2f(right, 0.0f);
        glTexCoord2f(w, 0.0f);
        glVertex2f(right, bottom);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(0.0f, bottom);
        glEnd();
        UseTexture(0);
        // The framebuffer keeps this frame: from now on only invalid areas repaint.
        framebufferHoldsFrame = true;
        if (root != nullptr)
            root->Set(RControl::RepaintAll, false);
    }
    if (root != nullptr) {
        const bool inactive =
            !root->Has(RControl::Active) &&
            (RGlobalGUISettings::enablePluginKeyboardInput || !root->Has(RControl::ChildWindow));
        if (inactive || root->FindVisibleModalWindow() != nullptr) {
            glEnable(GL_SCISSOR_TEST);
            glEnable(GL_BLEND);
            stateChanges += 2;
            const RColor overlay = root->GetStyles().GetHalfAlphaBaseColor(*root);
            if (overlay.alpha != 0) {
                // The veil covers the whole window, whatever clip the last control left; the
                // copy of the framebuffer dropped the half-pixel shift that fills expect.
                RRect all{0, 0, pixelWidth - 1, pixelHeight - 1};
                if (framebuffer != 0) {
                    glTranslatef(0.5f, 0.5f, 0.0f);
                    ++stateChanges;
                }
                clip = all;
                scissorChanged = true;
                FillRectangle(all, overlay, DrawingMode::AlphaBlend);
            }
        }
    }
    glFlush();
    RPlatformGL::SwapBuffers(window);
    shownWidth = pixelWidth;
    shownHeight = pixelHeight;
    RPlatformGL::MakeNoneCurrent();
}

void RDrawerOpenGL::GetScreenShot(RBitmap& out)
{
    RunGuarded("RDrawerOpenGL::GetScreenShot", [&] {
        out.Create(pixelWidth, pixelHeight);
        if (context != nullptr)
            RPlatformGL::MakeCurrent(window, context);
        DeletePendingTextures();
        // The window's own buffer, which holds the frame (and any overlay) after EndPaint.
        if (out.GetPixels() != nullptr) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, pixelWidth, pixelHeight, GL_BGRA, GL_UNSIGNED_BYTE, out.GetPixels());
        }
        if (framebuffer != 0)
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        RPlatformGL::MakeNoneCurrent();
        out.SetAlpha(255);
        out.FlipVertical();
    });
}

void RDrawerOpenGL::SetClipRect(const RRect& rect)
{
    if (rect.left == clip.left && rect.top == clip.top && rect.right == clip.right && rect.bottom == clip.bottom)
        return;
    clip = rect;
    scissorChanged = true;
}

void RDrawerOpenGL::ClearToFrameStart(const RRect& rect)
{
    RunGuarded("RDrawerOpenGL::ClearToFrameStart", [&] {
        ApplyScissorWithin(rect);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ++stateChanges;
    });
}

void RDrawerOpenGL::ApplyScissor()
{
    if (!scissorChanged)
        return;
    scissorChanged = false;
    SetScissorBox(clip.left, clip.top, clip.right, clip.bottom);
}

void RDrawerOpenGL::ApplyScissorWithin(const RRect& limit)
{
    const RRect cut = clip.Intersected(limit);
    // An empty cut draws nothing: a zero box.
    if (cut.IsEmpty())
        SetScissorBox(0, 0, -1, -1);
    else
        SetScissorBox(cut.left, cut.top, cut.right, cut.bottom);
    scissorChanged = true;
}

void RDrawerOpenGL::SetScissorBox(double left, double top, double right, double bottom)
{
    ++stateChanges;
    if (framebuffer == 0 && scaled) {
        left = std::round(left * scaleX);
        right = std::round(right * scaleX);
        top = std::round(top * scaleY);
        bottom = std::round(bottom * scaleY);
    }
    const double height = framebuffer != 0 ? logicalHeight : pixelHeight;
    const int32_t width = static_cast<int32_t>(right - left + 1), tall = static_cast<int32_t>(bottom - top + 1);
    glScissor(static_cast<GLint>(left), static_cast<GLint>(height - 1 - bottom), width < 0 ? 0 : width,
              tall < 0 ? 0 : tall);
}

void RDrawerOpenGL::QueueTextureDeletion(uint32_t name)
{
    if (name == 0 || RPlatformGL::GetGlobalContext() == nullptr)
        return;
    PendingDeletions& pending = Pending();
    RLockGuard guard(pending.lock);
    pending.names.push_back(name);
}

int32_t RDrawerOpenGL::GetPendingTextureCount()
{
    PendingDeletions& pending = Pending();
    RLockGuard guard(pending.lock);
    return static_cast<int32_t>(pending.names.size());
}

void RDrawerOpenGL::DeletePendingTextures()
{
    PendingDeletions& pending = Pending();
    RLockGuard guard(pending.lock);
    if (pending.names.empty())
        return;
    glDeleteTextures(static_cast<GLsizei>(pending.names.size()), pending.names.data());
    pending.names.clear();
}

void RDrawerOpenGL::ReleaseGlobalOpenGL()
{
    RLibraryGlobals& globals = GetLibraryGlobals();
    globals.images.ForEach([](const auto& entry) {
        auto* image = dynamic_cast<RImage*>(entry.value);
        if (image != nullptr && image->IsLoaded())
            image->GetBitmap().SetTextureRecord(nullptr);
    });
    while (!globals.glTextures.empty()) {
        ROpenGLTexture* record = globals.glTextures.back();
        // A sub-texture's owner is its bitmap, whose main record takes the sub-texture along.
        auto* owner = const_cast<RBitmapBase*>(record->owner);
        if (owner != nullptr && owner->GetTextureRecord() != nullptr)
            owner->SetTextureRecord(nullptr);
        else
            delete record;
    }
    if (RPlatformGL::GetGlobalContext() != nullptr) {
        RPlatformGL::MakeCurrent(0, RPlatformGL::GetGlobalContext());
        DeletePendingTextures();
        RPlatformGL::MakeNoneCurrent();
    }
    RPlatformGL::ReleaseGlobal();
}

// ---- The state cache

void RDrawerOpenGL::ForgetStates()
{
    states = States{};
}

void RDrawerOpenGL::UseBlend(uint32_t source, uint32_t dest, uint32_t equation)
{
    if (source != states.blendSource || dest != states.blendDest) {
        glBlendFunc(source, dest);
        states.blendSource = source;
        states.blendDest = dest;
        ++stateChanges;
    }
    if (equation != states.blendEquation) {
        glBlendEquation(equation);
        states.blendEquation = equation;
        ++stateChanges;
    }
}

void RDrawerOpenGL::UseColor(uint32_t rgba)
{
    if (states.colorKnown && rgba == states.color)
        return;
    glColor4ub(static_cast<GLubyte>(rgba), static_cast<GLubyte>(rgba >> 8), static_cast<GLubyte>(rgba >> 16),
               static_cast<GLubyte>(rgba >> 24));
    states.color = rgba;
    states.colorKnown = true;
    ++stateChanges;
}

void RDrawerOpenGL::UseTexture(uint32_t name)
{
    if (name == states.texture)
        return;
    glBindTexture(GL_TEXTURE_2D, name);
    states.texture = name;
    ++stateChanges;
}

void RDrawerOpenGL::UseFilter(ROpenGLTexture& texture, int32_t filter)
{
    if (texture.filter == filter)
        return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    texture.filter = filter;
    stateChanges += 2;
}

void RDrawerOpenGL::UseLineWidth(float width)
{
    if (width == states.lineWidth)
        return;
    glLineWidth(width);
    states.lineWidth = width;
    ++stateChanges;
}

void RDrawerOpenGL::UseColorArray(bool on)
{
    if (static_cast<int32_t>(on) == states.colorArray)
        return;
    if (on)
        glEnableClientState(GL_COLOR_ARRAY);
    else
        glDisableClientState(GL_COLOR_ARRAY);
    states.colorArray = on ? 1 : 0;
    ++stateChanges;
}

void RDrawerOpenGL::UseTextureEnvironment(bool alphaTexture)
{
    // One environment per colour form and texture kind. The fixed-function combiner forms the
    // fragment the blend function of the mode expects from the colour (already in its form) and
    // the texture: an alpha texture is the coverage of a mask, an RGBA texture a picture.
    const int32_t key = static_cast<int32_t>(form) * 2 + (alphaTexture ? 1 : 0);
    const int32_t environment = form == ColorForm::Straight ? 0 : key;
    if (environment == states.environment)
        return;
    states.environment = environment;
    if (environment == 0) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        ++stateChanges;
        return;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // Alpha: the colour's alpha times the texture's, in every form.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    stateChanges += 6;
    if (form == ColorForm::TowardWhite) {
        // The colour mixed towards white by the coverage (a mask) or by the opacity (a picture,
        // whose own colour is mixed).
        static const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, alphaTexture ? GL_PRIMARY_COLOR : GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_CONSTANT);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, alphaTexture ? GL_TEXTURE : GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
        stateChanges += 8;
        return;
    }
    // The premultiplied forms: a mask scales the (premultiplied) colour by its coverage; a
    // picture's colour is scaled by the premultiplied opacity (its alpha for Coverage).
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB,
              alphaTexture || form == ColorForm::Coverage ? GL_SRC_ALPHA : GL_SRC_COLOR);
    stateChanges += 5;
}

void RDrawerOpenGL::BindForDrawing(ROpenGLTexture& texture, double sourceWidth, double sourceHeight,
                                   double destWidth, double destHeight)
{
    UseTexture(texture.name);
    UseTextureEnvironment((texture.flags & ROpenGLTexture::kAlphaTexture) != 0);
    // Nearest only where a sharp-enlargement picture is enlarged both ways.
    const bool sharp = (texture.flags & ROpenGLTexture::kSharpEnlargement) != 0 && sourceWidth < destWidth &&
                       sourceHeight < destHeight;
    UseFilter(texture, sharp ? GL_NEAREST : GL_LINEAR);
}
