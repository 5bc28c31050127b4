#pragma once

// RDrawerToRBitmap: the software back end of RDrawer. It draws into a target RBitmap that it
// points at and never owns (the window's back buffer, or any bitmap a test or an off-screen
// painter hands it) and keeps the clip rectangle in that bitmap.
//
// Every drawing operation runs under the exception guard: an RException ends it silently, any
// other exception is reported as "SYSTEM EXCEPTION! RDrawerToRBitmap::<operation>" and ends it
// too; pixels already written stay. A mode outside 1 .. 26 draws nothing. The operation picks
// the per-mode member of the target bitmap once (RBitmap::Line<Mode> and its siblings), so no
// pixel tests the mode. Without a target, or with a target that has no 32-bit pixels (empty or
// indexed), every drawing operation draws nothing.
//
// Rectangle, FillRectangle and FillRectangleGradient put reversed corners of the caller's
// rectangle in order in place, also when they draw nothing; the blits work on copies.
//
// One drawer belongs to one painting thread (the GUI thread); it takes no locks.

#include "gui/draw/RDrawer.h"

class RDrawerToRBitmap : public RDrawer {
public:
    RDrawerToRBitmap() = default;
    explicit RDrawerToRBitmap(RBitmap* target) : target(target) {}

    RBitmap* GetTarget() const { return target; }
    void SetTarget(RBitmap* bitmap) { target = bitmap; }
    // The LineTo / LineToF strip: 0 or less means the next call only stores its point.
    int32_t GetLineCount() const { return lineCount; }

    int32_t GetWidth() override;
    int32_t GetHeight() override;
    RRect& GetClipRect(RRect& out) override;
    // Cut to the target's bounds; an empty result makes every operation draw nothing.
    void SetClipRect(const RRect& clip) override;

    using RDrawer::AlphaMask;
    using RDrawer::BitBlt;
    using RDrawer::StretchBlt;
    void PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha,
                DrawingMode mode) override;
    void AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                   DrawingMode mode) override;
    void StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha,
                    DrawingMode mode) override;
    void StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2, uint8_t alpha,
                       DrawingMode mode) override;
    void AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                        const RColor& color, DrawingMode mode) override;

    // The first call of a strip stores the point; later calls draw from the stored point to this
    // one and store it (as given, not as clipped). A call to the stored point itself, or with an
    // invalid mode, draws nothing and keeps the stored point; every completed call counts. The
    // integer and floating-point strips share the count but not their points, which start at
    // (0, 0) in every bitmap.
    void LineTo(const RPoint& point, const RPen& pen) override;
    void Line(const RPoint& from, const RPoint& to, const RPen& pen) override;
    // As LineTo; a point within 1e-10 of the stored one in both coordinates counts as the same.
    void LineToF(const RPointF& point, const RPen& pen) override;
    void LineF(const RPointF& from, const RPointF& to, const RPen& pen) override;
    // Ends either kind of strip.
    void EndLineTo() override;

    void Rectangle(RRect& rect, const RColor& color, DrawingMode mode) override;
    // Copy, and AlphaBlend with an opaque colour, store all four bytes through the region fill
    // and set the target's changed bit; every other mode blends and leaves the bit alone.
    void FillRectangle(RRect& rect, const RColor& color, DrawingMode mode) override;
    // One FillRectangle call per column (direction 1) or row (any other value).
    void FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                               DrawingMode mode) override;

    void RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) override;
    void FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) override;
    void Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) override;
    void FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) override;
    // The fills paint, without anti-aliasing, every pixel whose centre lies inside the outline
    // (non-zero winding) or on it, each once. FillPolygonF truncates each point plus offset toward
    // zero, saturated to +-2^22; an outline with a point that is not a number draws nothing.
    void FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode) override;
    // Each segment with the line family of the pen's mode (the width is not read); points equal
    // to the last drawn one are skipped (within 1e-10 for PolyLineF). The target's integer or
    // floating line position ends at the last point drawn to; the LineTo count is not touched.
    void PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset) override;
    void PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset) override;
    void FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode,
                     const RPoint& offset) override;
    void FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                      const RPoint& offset) override;
    void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) override;
    // The graph areas fill through this drawer's own FillPolygonF, so an override is obeyed.
    void PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors, DrawingMode mode,
                              const RPoint& offset) override;
    void PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower, const RColor& color,
                                      DrawingMode mode, const RPoint& offset) override;
    // Stores the colour unblended when the point lies inside the clip rectangle.
    void SetPixel(const RPoint& point, const RColor& color) override;

protected:
    // The target when it has 32-bit pixels to draw into, else null.
    RBitmap* Drawable() const;

    RBitmap* target = nullptr;
    int32_t lineCount = 0;
};
