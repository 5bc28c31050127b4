#pragma once

// RDrawerOpenGL: the drawer that paints a window with OpenGL 1.x (GLX). Each framework window
// record holds one; window creation asks it for a context (CreateContext), the per-window set-up
// completes that context (SetUpWindow: extensions, texture limits, an off-screen framebuffer),
// and every repaint is one paint cycle: BeginPaint, the controls' drawing through the RDrawer
// operations, EndPaint.
//
// With a framebuffer the frame is kept between paints, so a window repaints only its invalid
// parts (the window's RepaintAll flag is cleared); without one every paint starts from black
// and repaints all. Thin lines use GL's smoothed lines; thick lines and graphs are triangle
// strips with a one-pixel feathered edge; small rounded shapes come from anti-aliased masks
// rendered once per radius.
//
// The drawing modes with a blend function of their own (Copy, Add, Subtract, Modulate, Invert,
// Screen, Average, Min, Max) give the software drawer's pixels, the source's alpha and a mask's
// coverage included; the modes that mix by hue, value or contrast are alpha blended. Filled
// polygons take the software drawer's spans (non-zero winding), so non-convex and
// self-intersecting outlines fill as the software drawer fills them, pixel for pixel.
//
// Every GL state the drawing sets goes through a cache, so a state equal to the one set last is
// not set again; GetStateChangeCount counts the calls that reached GL.
//
// Threads: the GUI thread only. No context is current between paint cycles; every entry point
// that touches GL makes its own context current first. The work arrays only grow, so nothing
// is allocated per draw once they are large enough.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RPolygonEdge.h"

class RControl;
class ROpenGLTexture;
namespace RPlatform {
struct RNativeVisual;
}

class RDrawerOpenGL : public RDrawer
{
public:
    // A 32-byte aligned array that grows to the next power of two and never shrinks.
    template <typename T>
    struct WorkArray
    {
        T* data = nullptr;
        int32_t capacity = 0;
        int32_t count = 0;
        ~WorkArray() { std::free(data); }
        // Makes room for n entries (contents are not kept) and sets the count.
        T* Size(int32_t n);
    };

    RDrawerOpenGL();
    ~RDrawerOpenGL() override;

    // ---- Context and paint cycle
    bool Create(unsigned long window) { return CreateContext(window); }
    // True when the window has a context sharing with the global one; false with the reason in
    // the last error, and then the drawer holds nothing of the window (it stays software drawn).
    bool CreateContext(unsigned long window);
    void ReleaseContext();
    bool HasContext() const { return context != nullptr; }
    const RString& GetLastError() const { return lastError; }
    // The visual a window must be created with to take a context (made with the process-wide GL
    // objects on first call). False with the reason, in CreateContext's texts, when OpenGL
    // cannot be had.
    static bool GetWindowVisual(RPlatform::RNativeVisual& visual, RString& error);

    // The per-window set-up after a successful CreateContext: stores the window control, loads
    // the extensions, reads the texture limit and, unless gpuMode is 2, makes the framebuffer.
    // Sets or clears the window's RepaintAll. Errors only choose the full-repaint regime.
    void SetUpWindow(RControl* window, int32_t gpuMode);
    // 0 no framebuffer, 1 framebuffer kept at its size, 2 framebuffer (re)sized.
    int32_t EnsureFramebufferSize();
    void BeginPaint(RPoint logicalSize, double scaleX, double scaleY);
    void EndPaint();
    // Inside a paint cycle: the rectangle (window coordinates, cut to the clip) made opaque black,
    // what a frame starts from, by a clear; it sets no drawing state (no blend or shader).
    void ClearToFrameStart(const RRect& rect);
    // The window's pixels, top row first, every alpha 255.
    void GetScreenShot(RBitmap& out);

    static void DeletePendingTextures();
    // Queues a texture name for deletion at the next paint cycle; any thread, no context needed.
    // Without a global context the name died with it and is dropped.
    static void QueueTextureDeletion(uint32_t name);
    // Names waiting for deletion.
    static int32_t GetPendingTextureCount();
    // GUI shut-down: every texture record, the global context and the hidden window.
    static void ReleaseGlobalOpenGL();
    static int32_t GetMaxTextureSize();
    static void SetMaxTextureSize(int32_t size);
    static bool GetNonPowerOfTwo();
    static void SetNonPowerOfTwo(bool allowed);

    RControl* GetRootControl() const { return root; }
    uint32_t GetFramebuffer() const { return framebuffer; }
    RPoint GetFramebufferTextureSize() const { return RPoint{framebufferWidth, framebufferHeight}; }
    // The arc tables, filled by ComputeQuarterArc.
    const WorkArray<double>& GetArcX() const { return arcX; }
    const WorkArray<double>& GetArcY() const { return arcY; }
    // The mask kept for radius r (1..64), corner masks and circle masks.
    const RAlphaMask& GetCornerMask(int32_t r) const { return cornerMasks[r - 1]; }
    const RAlphaMask& GetCircleMask(int32_t r) const { return circleMasks[r - 1]; }
    // The bytes the six work arrays hold; they only grow.
    int64_t GetWorkArrayBytes() const
    {
        return int64_t(arcX.capacity) * 8 + int64_t(arcY.capacity) * 8 + int64_t(normals.capacity) * 16 +
               int64_t(vertices.capacity) * 4 + int64_t(secondVertices.capacity) * 4 +
               int64_t(vertexColors.capacity) * 4;
    }
    // The number of vertices of the last outline or strip drawn from the vertex array.
    int32_t GetLastVertexCount() const { return vertices.count / 2; }
    // The GL state calls made so far (blend function and equation, colour, bound texture, texture
    // environment and filter, line width, client arrays, scissor, and the fixed states of a paint
    // cycle); a state equal to the one set last is never set again.
    int64_t GetStateChangeCount() const { return stateChanges; }

    // ---- RDrawer
    int32_t GetWidth() override { return pixelWidth; }
    int32_t GetHeight() override { return pixelHeight; }
    RRect& GetClipRect(RRect& out) override { return out = clip; }
    void SetClipRect(const RRect& rect) override;

    using RDrawer::AlignedTextOut;
    using RDrawer::AlphaMask;
    using RDrawer::BitBlt;
    using RDrawer::StretchBlt;
    void PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha, DrawingMode mode) override;
    void AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                   DrawingMode mode) override;
    void StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void StretchBlt(RRectF& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha, DrawingMode mode) override;
    void StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2, uint8_t alpha,
                       DrawingMode mode) override;
    void AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment, const RColor& color,
                        DrawingMode mode) override;
    void LineTo(const RPoint& point, const RPen& pen) override;
    void Line(const RPoint& from, const RPoint& to, const RPen& pen) override;
    void LineToF(const RPointF& point, const RPen& pen) override;
    void LineF(const RPointF& from, const RPointF& to, const RPen& pen) override;
    void EndLineTo() override;
    void Rectangle(RRect& rect, const RColor& color, DrawingMode mode) override;
    void FillRectangle(RRect& rect, const RColor& color, DrawingMode mode) override;
    void FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                               DrawingMode mode) override;
    void RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) override;
    void FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) override;
    void Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) override;
    void FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) override;
    void FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode) override;
    void PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset) override;
    void PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset) override;
    void FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode, const RPoint& offset) override;
    void FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                      const RPoint& offset) override;
    void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) override;
    void PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors, DrawingMode mode,
                              const RPoint& offset) override;
    void PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower, const RColor& color,
                                      DrawingMode mode, const RPoint& offset) override;
    void SetPixel(const RPoint& point, const RColor& color) override;

    // How a mode's colour reaches GL: as it is, premultiplied by its alpha (halved for Average),
    // as its alpha alone (Invert), or mixed towards white by its alpha (Min).
    enum class ColorForm : uint8_t { Straight, Premultiplied, PremultipliedHalf, Coverage, TowardWhite };

    // ---- Internal operations, public for their tests
    // Sets the blend function and equation of a mode and makes its colour form current.
    void SetGLBlendMode(DrawingMode mode);
    // RGBA bytes (red first) of a colour with the given alpha in the current colour form.
    uint32_t FormColor(const RColor& color, uint8_t alpha) const;
    void PaintGLTexture(const RRect& dest, const RRect& source, ROpenGLTexture* texture, DrawingMode mode);
    void PaintGLTextureF(const RRectF& dest, const RRect& source, ROpenGLTexture* texture, DrawingMode mode);
    // One unit normal per point (scaled when scale differs from 1) into the normals array.
    void ComputePolylineNormals(const RPointFArray& points, double scale);
    // The first n entries of the arc tables: angles (i + 1) x (pi / 2) / (n + 1).
    void ComputeQuarterArc(double radius, int32_t n, bool inverted);
    const WorkArray<RPointF>& GetNormals() const { return normals; }

private:
    // Sets the scissor box from a changed clip rectangle.
    void ApplyScissor();
    // Sets the scissor box to the clip rectangle cut to limit (window coordinates); the next
    // operation sets the plain clip again.
    void ApplyScissorWithin(const RRect& limit);
    void SetScissorBox(double left, double top, double right, double bottom);
    // The cached GL states; each sets GL only when the value differs from the one set last.
    void UseBlend(uint32_t source, uint32_t dest, uint32_t equation);
    void UseColor(uint32_t rgba);
    void UseTexture(uint32_t name);
    // The texture environment for a texture (alpha-only or RGBA) in the current colour form.
    void UseTextureEnvironment(bool alphaTexture);
    void UseFilter(ROpenGLTexture& texture, int32_t filter);
    void UseLineWidth(float width);
    void UseColorArray(bool on);
    // Forgets every cached state (a new paint cycle may meet another context's state).
    void ForgetStates();
    // The texture cache's record of a bitmap part or a whole mask (null: nothing to draw).
    ROpenGLTexture* TextureOf(RBitmap& bitmap, RRect& part, uint8_t repeat);
    ROpenGLTexture* MaskTexture(RAlphaMask& mask);
    // Binds a texture record for drawing with the filter its scale asks for.
    void BindForDrawing(ROpenGLTexture& texture, double sourceWidth, double sourceHeight, double destWidth,
                        double destHeight);
    // Fills the outline (integer or double points plus the offset) as the software drawer does.
    template <typename Point>
    void FillOutline(const Point* points, int32_t count, const RPoint& offset);
    // The frame of a drawing operation: scissor, blend mode and colour, and no texture for an
    // untextured one.
    void Prepare(const RColor& color, DrawingMode mode, bool textured = false);
    // Starts the LineTo strip (scissor, colour, mode, width) or gives its next point the pen's
    // colour, and counts the point.
    void ContinueLine(const RPen& pen);
    void DrawVertexArray(uint32_t primitive, int32_t count, bool withColors);
    void ThickPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset);
    void ThickGraphLine(const RPointFArray& points, const RPen& pen, const RPoint& offset);

    unsigned long window = 0;
    void* context = nullptr;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t logicalWidth = 0;
    int32_t logicalHeight = 0;
    // The window's size in pixels when its last frame went on screen (0 before the first).
    int32_t shownWidth = 0;
    int32_t shownHeight = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    bool scaled = false;
    RControl* root = nullptr;
    RRect clip;
    bool scissorChanged = false;
    int32_t connectedLineCount = 0;
    uint32_t framebuffer = 0;
    uint32_t framebufferTexture = 0;
    int32_t framebufferWidth = 0;
    int32_t framebufferHeight = 0;
    // The framebuffer holds the last frame: it was painted in full since it was (re)sized.
    bool framebufferHoldsFrame = false;
    WorkArray<double> arcX;
    WorkArray<double> arcY;
    WorkArray<RPointF> normals;
    WorkArray<float> vertices;  // pairs
    WorkArray<float> secondVertices;
    WorkArray<uint32_t> vertexColors;
    RAlphaMask cornerMasks[64];
    RAlphaMask circleMasks[64];
    RString lastError;

    // The states set last (kUnknown: not known, set on next use).
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    struct States {
        uint32_t blendSource = kUnknown, blendDest = kUnknown, blendEquation = kUnknown;
        uint32_t color = kUnknown;
        bool colorKnown = false;
        uint32_t texture = kUnknown;
        int32_t environment = -1;
        float lineWidth = -1.0f;
        int32_t colorArray = -1;
    } states;
    int64_t stateChanges = 0;
    ColorForm form = ColorForm::Straight;
    // The edges of the polygon being filled and the quads of its spans; both only grow.
    RPolygonEdgeArray polygonEdges;
    std::vector<float> spanVertices;
};
