#pragma once

// RDrawer: the one drawing interface. Controls, style painters, captions and graphs draw through
// a pointer to an RDrawer and never learn which back end is behind it (the software back end
// into an RBitmap, or OpenGL into a window). Forwarding drawers hold an inner drawer and an
// origin and pass each operation on with its coordinates moved by the origin; the style queries
// (GetStyleBitmap .. SetPaintState) forward to the inner drawer unless a per-control drawer
// answers them itself.
//
// Contract of every implementation: no operation throws to its caller (a back end runs each
// drawing operation under the exception guard and abandons only that operation), a bitmap or
// mask without pixels draws nothing, and the interface takes no locks: a drawer belongs to one
// painting pass on the GUI thread.
//
// Coordinates are pixels, x to the right and y downwards; an RRect's edges are inclusive.

#include <cstdint>

#include "core/RColor.h"
#include "core/RInlineArray.h"
#include "core/RString.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawingMode.h"
#include "gui/draw/RRect.h"

class RAlphaMask;
class RFont;

// One byte per control and paint.
enum PaintState : uint8_t {
    PaintStateEnabled = 1,
    PaintStateFocused = 2,
    PaintStateHighlighted = 4,
    PaintStateClicked = 8,
};

// What the line operations draw with.
struct RPen
{
    RColor color;
    int32_t width = 1;
    DrawingMode mode = DrawingMode::AlphaBlend;
};

// An array of integer points; the drawers read `count` points from `data` and never change it.
template <typename Point>
struct RPointArrayOf
{
    Point* data = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};
using RPointArray = RPointArrayOf<RPoint>;

// The points of a curve, with room for 32 inside the array; above 32 the capacity is the
// smallest power of two that holds the count. The graph operations append to the caller's array
// while they run and cut it back before they return, so pointers into it do not survive them.
class RPointFArray : public RInlineArray<RPointF, 32, 32>
{
public:
    // Cuts the array to n points (0 for a negative n) when it holds at least n, and fits the
    // capacity to the count. Never fails: when the smaller heap block cannot be had, the larger
    // one stays.
    void Truncate(int32_t n) noexcept;
};

// The colour source of PaintHorizontalGraph.
class RGraphColors
{
public:
    virtual ~RGraphColors() = default;
    // Both colours are the same.
    virtual bool IsUniform() = 0;
    // The colour of the curve at a relative position, 0 at the first point towards 1.
    virtual RColor& GetColorAt(RColor& out, float position) = 0;
    // The single colour to use where only one colour can be used.
    virtual RColor& GetFlatColor(RColor& out, double position) = 0;
    // Multiplies the alpha of both colours by the factor, clamped to 0 .. 255.
    virtual void ScaleAlpha(float factor) = 0;
};

// The framework's colour source: a curve colour and a flat colour; positions are ignored.
class RSolidColorSource : public RGraphColors
{
public:
    RSolidColorSource(RColor curve, RColor flat) : curve(curve), flat(flat) {}
    bool IsUniform() override { return curve == flat; }
    RColor& GetColorAt(RColor& out, float) override { return out = curve; }
    RColor& GetFlatColor(RColor& out, double) override { return out = flat; }
    void ScaleAlpha(float factor) override;

private:
    RColor curve;
    RColor flat;
};

class RDrawer
{
public:
    RDrawer() = default;
    RDrawer(const RDrawer&) = delete;
    RDrawer& operator=(const RDrawer&) = delete;
    virtual ~RDrawer() = default;

    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;

    // Style queries: the base forwards each to the inner drawer (and answers null, zero or the
    // unchanged argument when there is none). A per-control drawer answers them from its
    // control's style and paint state; fontNumber -1 asks for the control's own font.
    // Standard icon n of the style (a coverage mask painted in a colour), and standard bitmap n
    // ("yes", "no", "notice", "question", "exclamation").
    virtual RAlphaMask* GetStyleBitmap(int32_t index);
    virtual RBitmap* GetStyleElement(int32_t index);
    virtual RFont* GetStyleFont(int32_t fontNumber);
    virtual RColor& GetStyleColor(RColor& out, int32_t index);
    virtual RColor& AdjustStyleColor(RColor& out, const RColor& color);
    virtual int32_t GetStyleMetric(int32_t metric, int32_t value, int32_t flags);
    virtual int32_t ScaleX(int32_t value, int32_t metric, int32_t flags);
    virtual int32_t ScaleY(int32_t value, int32_t metric, int32_t flags);
    virtual PaintState& GetPaintState(PaintState& out);
    virtual void SetPaintState(PaintState state);

    virtual RRect& GetClipRect(RRect& out) = 0;
    // Every later drawing operation is limited to the rectangle.
    virtual void SetClipRect(const RRect& clip) = 0;

    // Fills dest with the pattern part repeated both ways from dest's top-left pixel.
    virtual void PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode) = 0;
    // Copies 1:1 from the source position. Cuts the caller's dest first where the source ends
    // (CutToSource).
    virtual void BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha, DrawingMode mode) = 0;
    // Paints the colour through the mask (coverage = mask value x colour alpha); cuts dest to
    // the mask as BitBlt does.
    virtual void AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                           DrawingMode mode) = 0;
    virtual void StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) = 0;
    // Rounds each edge to the nearest integer, halves to even, and draws with the integer form.
    virtual void StretchBlt(RRectF& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode);
    // Value forms: they draw through copies, so the caller's rectangle and colour are never
    // changed. A const or temporary rectangle picks these; a plain RRect variable picks the
    // cutting forms above.
    virtual void AlphaMask(const RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, RColor color,
                           DrawingMode mode);
    virtual void BitBlt(const RRect& dest, RBitmap& source, const RPoint& sourcePosition, uint8_t alpha,
                        DrawingMode mode);
    // Scales the part's width to dest's and repeats it vertically at its own height.
    virtual void StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) = 0;
    // Scales the part's height to dest's and repeats it horizontally at its own width.
    virtual void StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) = 0;
    // Rotated about dest's centre by angle radians.
    virtual void RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha,
                            DrawingMode mode) = 0;
    // The part of the stretched source inside the pie sector between the two angles.
    virtual void StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double angle1, double angle2,
                               uint8_t alpha, DrawingMode mode) = 0;
    // Lays the text out in the rectangle and draws it; nothing when the font has no face. The
    // rectangle is taken as given: the front end TextOut adds the origin before it calls this.
    virtual void AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                                const RColor& color, DrawingMode mode) = 0;
    // The first call after construction or EndLineTo starts a connected line at the point;
    // every later call extends it.
    virtual void LineTo(const RPoint& point, const RPen& pen) = 0;
    virtual void Line(const RPoint& from, const RPoint& to, const RPen& pen) = 0;
    virtual void LineToF(const RPointF& point, const RPen& pen) = 0;
    virtual void LineF(const RPointF& from, const RPointF& to, const RPen& pen) = 0;
    virtual void EndLineTo() = 0;
    // One-pixel outline of the rectangle's outer pixels.
    virtual void Rectangle(RRect& rect, const RColor& color, DrawingMode mode) = 0;
    virtual void FillRectangle(RRect& rect, const RColor& color, DrawingMode mode) = 0;
    // direction 1: left edge first to right edge second; any other value: top to bottom.
    virtual void FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                                       DrawingMode mode) = 0;
    virtual void RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) = 0;
    virtual void FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) = 0;
    virtual void Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) = 0;
    virtual void FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) = 0;
    virtual void FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode) = 0;
    // Connected line through the points, each moved by offset.
    virtual void PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset) = 0;
    virtual void PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset) = 0;
    // The last point connects to the first.
    virtual void FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode,
                             const RPoint& offset) = 0;
    virtual void FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                              const RPoint& offset) = 0;
    // A curve whose x grows from point to point, the pen's width measured vertically.
    virtual void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) = 0;
    // Fills between the curve and the horizontal line at baseLine (both moved by offset). May
    // append to the array while it runs; leaves it with the caller's count and contents.
    virtual void PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors, DrawingMode mode,
                                      const RPoint& offset) = 0;
    // Fills the band between two curves: along the upper one and back along the lower one. The
    // curves are meant to share their x positions but may differ in length; lower may be the
    // same array as upper. Appends to upper while it runs; leaves it with the caller's count and
    // contents.
    virtual void PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower, const RColor& color,
                                              DrawingMode mode, const RPoint& offset) = 0;
    virtual void SetPixel(const RPoint& point, const RColor& color) = 0;

    // The source part of the mask (or, with a size whose width is not negative, the mask at that
    // size) painted in the colour into dest, shrunk to fit keeping its proportions. Sizes are
    // measured as right - left and bottom - top. Flags 0x01 / 0x02 put it at the left / right
    // and 0x04 stretches it to dest's width; 0x08 / 0x10 put it at the top / bottom and 0x20
    // stretches it to dest's height; without a flag of an axis it is centred there. Unscaled it
    // goes through AlphaMask; scaled, the mask's coloured bitmap (built once per colour and kept
    // in the mask) is stretched with StretchBlt. Returns where it was drawn; (0, 0, -1, -1) when
    // the source or dest is empty and nothing was drawn.
    RRect DrawAlphaMaskFitted(const RRect& dest, RAlphaMask& mask, const RRect& source, uint8_t flags, RColor color,
                              DrawingMode mode, RPoint size = RPoint{-1, -1});

    // The front end through which every text reaches the drawer: adds this drawer's origin to
    // rect (the caller's rectangle changes) and draws with the text operation above. With a
    // text shadow, a face of line height 11 or more and (alpha + 1) x shadow of at least 256, the
    // text is first drawn one pixel right and down in the inverted colour at alpha (that
    // product) / 256. Nothing for a transparent colour or a font without a face. Never raises;
    // returns whether it drew.
    bool AlignedTextOut(RFont& font, RRect& rect, const RString& text, uint8_t flags, const RColor& color,
                        DrawingMode mode);

    // The gradient behind FillRectangleGradient, for back ends without one of their own, and the
    // frames' gradient strips: one FillRectangle call per column (direction 1, first colour at
    // the left edge) or row (any other value, first colour at the top), from the clip
    // rectangle's first line inside rect. Inner lines mix the colour channels over 256 and the
    // alpha over 255 (rounded): two opaque colours give opaque lines throughout.
    void FillRectangleGradientLines(const RRect& rect, const RColor& first, const RColor& second,
                                    int32_t direction, DrawingMode mode);

    // Cuts dest so that it ends where the source (width x height, read from sourcePosition)
    // ends: what BitBlt and AlphaMask do to the caller's rectangle.
    static void CutToSource(RRect& dest, int32_t sourceWidth, int32_t sourceHeight, RPoint sourcePosition);

    RDrawer* GetInner() const { return inner; }
    void SetInner(RDrawer* drawer) { inner = drawer; }
    const RPoint& GetOrigin() const { return origin; }
    void SetOrigin(RPoint point) { origin = point; }
    uint8_t GetTextShadow() const { return textShadow; }
    void SetTextShadow(uint8_t strength) { textShadow = strength; }

protected:
    // Not owned; null for a back end.
    RDrawer* inner = nullptr;
    // This drawer's coordinate space inside the inner drawer's.
    RPoint origin;
    // How strongly the text front end draws a shadow under text; 0 = none.
    uint8_t textShadow = 0;
};

// A drawer that forwards every operation to its inner drawer with coordinates moved by its
// origin. Its width and height are its own when given a size, otherwise the inner drawer's
// minus the origin; the clip rectangle is translated both ways. Rectangles the inner drawer
// cuts (BitBlt, AlphaMask) come back cut in this drawer's coordinates.
class ROffsetDrawer : public RDrawer
{
public:
    ROffsetDrawer(RDrawer& target, RPoint offset);

    // A size of its own (width or height below 0: the inner drawer's minus the origin).
    void SetSize(int32_t newWidth, int32_t newHeight)
    {
        width = newWidth;
        height = newHeight;
    }

    int32_t GetWidth() override;
    int32_t GetHeight() override;
    RRect& GetClipRect(RRect& out) override;
    void SetClipRect(const RRect& clip) override;
    using RDrawer::AlignedTextOut;
    using RDrawer::AlphaMask;
    using RDrawer::BitBlt;
    using RDrawer::StretchBlt;
    void PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode) override;
    void BitBlt(RRect& dest, RBitmap& source, RPoint sourcePosition, uint8_t alpha, DrawingMode mode) override;
    void AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& sourcePosition, const RColor& color,
                   DrawingMode mode) override;
    void StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override;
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

private:
    RRect Moved(const RRect& rect) const;
    // Held to the int32 range, as the layout holds positions and sizes.
    RPoint Moved(RPoint point) const;
    RPointF Moved(RPointF point) const { return RPointF{point.x + origin.x, point.y + origin.y}; }
    // Forwards a rectangle-taking operation and brings back whatever the inner drawer did to it.
    template <typename Call>
    void ForwardRect(RRect& rect, Call call);

    int32_t width = -1;
    int32_t height = -1;
};
