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
// Threads: the GUI thread only. No context is current between paint cycles; every entry point
// that touches GL makes its own context current first. The work arrays only grow, so nothing
// is allocated per draw once they are large enough.

#include <cstdint>
#include <cstdlib>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RDrawer.h"

class RControl;
class ROpenGLTexture;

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

    // The per-window set-up after a successful CreateContext: stores the window control, loads
    // the extensions, reads the texture limit and, unless gpuMode is 2, makes the framebuffer.
    // Sets or clears the window's RepaintAll. Errors only choose the full-repaint regime.
    void SetUpWindow(RControl* window, int32_t gpuMode);
    // 0 no framebuffer, 1 framebuffer kept at its size, 2 framebuffer (re)sized.
    int32_t EnsureFramebufferSize();
    void BeginPaint(RPoint logicalSize, double scaleX, double scaleY);
    void EndPaint();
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

    // ---- Internal operations, public for their tests
    static void SetGLBlendMode(DrawingMode mode);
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
    // The frame of a drawing operation: scissor, colour and blend mode.
    void Prepare(const RColor& color, DrawingMode mode);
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
    WorkArray<double> arcX;
    WorkArray<double> arcY;
    WorkArray<RPointF> normals;
    WorkArray<float> vertices;  // pairs
    WorkArray<float> secondVertices;
    WorkArray<uint32_t> vertexColors;
    RAlphaMask cornerMasks[64];
    RAlphaMask circleMasks[64];
    RString lastError;
};
