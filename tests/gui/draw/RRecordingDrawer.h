/*
 * Stands in for a real drawer so that a test can run drawing code and compare the resulting text.
 * The Text overloads, A and Size format the arguments, and Log appends the finished line, so the
 * order of the log is the order of the calls. No pixels are produced, and the clip rectangle is
 * only stored and handed back; it does not shorten or drop an operation. LineTo, LineToF and
 * EndLineTo share the open strip, so a strip reaches the finished list only after EndLineTo.
 */
#pragma once

// A drawer that records every operation and its arguments as one line of text, for tests of
// the code that draws through RDrawer. It keeps the contract a back end keeps: BitBlt and
// AlphaMask cut the caller's rectangle to the source, and LineTo groups its points into strips
// that EndLineTo closes. Style queries answer from small tables a test fills.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RDrawer.h"

namespace RTest {

// Prints left, top, right, bottom, with right and bottom as stored: the default 200 x 100 clip
// reads (0,0,199,99).
inline std::string Text(const RRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
inline std::string Text(const RPoint& p)
{
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}
// Prints red, green, blue, alpha in hex, so opaque red is #FF0000FF. That takes 10 bytes with the
// terminator, within the buffer's 16.
inline std::string Text(const RColor& c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", c.red, c.green, c.blue, c.alpha);
    return buffer;
}
// The mode appears as its enum number, so renumbering DrawingMode changes the expected strings of
// tests.
inline std::string Text(DrawingMode mode)
{
    return "m" + std::to_string(static_cast<int>(mode));
}
inline std::string Text(const RPen& pen)
{
    return "pen" + Text(pen.color) + "w" + std::to_string(pen.width) + Text(pen.mode);
}

// An override hides the base class's other overloads of the same name. The using declarations
// below bring those back, so they can still be called on this type.
class RRecordingDrawer : public RDrawer
{
public:
    RRecordingDrawer(int32_t width = 200, int32_t height = 100) : width(width), height(height)
    {
        // The edges are inclusive, hence the - 1. Assigning the field directly, not through
        // SetClipRect, leaves the log empty at the start.
        clip = RRect{0, 0, width - 1, height - 1};
    }

    // Nothing in this class empties the log; a test interested only in later operations clears it
    // itself.
    std::vector<std::string> log;
    // Finished LineTo strips (the open one is in `strip`).
    std::vector<std::vector<RPoint>> strips;
    // Points gathered since the last EndLineTo, from LineTo and LineToF alike.
    std::vector<RPoint> strip;
    // A colour index without an entry reads as a default RColor, and a metric without one as 0.
    std::map<int32_t, RColor> styleColors;
    std::map<int32_t, int32_t> styleMetrics;
    // This pointer and those in the maps below are not owned: the test keeps the objects alive
    // while the drawer may return them.
    RFont* styleFont = nullptr;
    // Fonts, icons and standard bitmaps by number; a font number not here gets styleFont.
    std::map<int32_t, RFont*> styleFonts;
    std::map<int32_t, RAlphaMask*> styleIcons;
    std::map<int32_t, RBitmap*> styleBitmaps;

    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    RFont* GetStyleFont(int32_t number) override
    {
        // Looking up with find, not operator[], keeps a query from adding an entry. A number
        // mapped to null returns null; only an absent number falls back to styleFont.
        auto found = styleFonts.find(number);
        return found == styleFonts.end() ? styleFont : found->second;
    }
    RAlphaMask* GetStyleBitmap(int32_t index) override
    {
        auto found = styleIcons.find(index);
        return found == styleIcons.end() ? nullptr : found->second;
    }
    RBitmap* GetStyleElement(int32_t index) override
    {
        auto found = styleBitmaps.find(index);
        return found == styleBitmaps.end() ? nullptr : found->second;
    }
    RColor& GetStyleColor(RColor& out, int32_t index) override
    {
        auto found = styleColors.find(index);
        // The conditional is evaluated first, then assigned to out, and the returned reference is
        // to the caller's object, not to the table entry.
        return out = found == styleColors.end() ? RColor{} : found->second;
    }
    // The two unnamed arguments are ignored, so a metric has one answer whatever they are.
    int32_t GetStyleMetric(int32_t metric, int32_t, int32_t) override
    {
        auto found = styleMetrics.find(metric);
        return found == styleMetrics.end() ? 0 : found->second;
    }
    // The caller receives a copy; changing it has no effect on the drawer until it is passed to
    // SetClipRect.
    RRect& GetClipRect(RRect& out) override { return out = clip; }
    void SetClipRect(const RRect& rect) override
    {
        // The rectangle replaces the old clip as given, without being intersected with it or with
        // the surface.
        clip = rect;
        Log("SetClipRect " + Text(rect));
    }

    using RDrawer::AlignedTextOut;
    using RDrawer::AlphaMask;
    using RDrawer::BitBlt;
    using RDrawer::StretchBlt;
    void PatBlt(RRect& dest, RBitmap& pattern, RRect& part, uint8_t alpha, DrawingMode mode) override
    {
        Log("PatBlt " + Text(dest) + Size(pattern) + Text(part) + A(alpha) + Text(mode));
    }
    void BitBlt(RRect& dest, RBitmap& source, RPoint position, uint8_t alpha, DrawingMode mode) override
    {
        // The cut comes before Log, so the line shows the rectangle that remains, not the one
        // passed in.
        CutToSource(dest, source.GetWidth(), source.GetHeight(), position);
        // A whole 10x10 bitmap at the origin with alpha 255 and mode number 0 logs as: BitBlt
        // (0,0,9,9) [10x10](0,0) a255 m0
        Log("BitBlt " + Text(dest) + Size(source) + Text(position) + A(alpha) + Text(mode));
    }
    void AlphaMask(RRect& dest, RAlphaMask& mask, const RPoint& position, const RColor& color,
                   DrawingMode mode) override
    {
        CutToSource(dest, mask.GetWidth(), mask.GetHeight(), position);
        Log("AlphaMask " + Text(dest) + Size(mask) + Text(position) + Text(color) + Text(mode));
    }
    // Destination and part may differ in size when scaling, so both are logged uncut.
    void StretchBlt(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override
    {
        Log("StretchBlt " + Text(dest) + Size(source) + Text(part) + A(alpha) + Text(mode));
    }
    void StretchBltH(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override
    {
        Log("StretchBltH " + Text(dest) + Size(source) + Text(part) + A(alpha) + Text(mode));
    }
    void StretchBltV(RRect& dest, RBitmap& source, RRect& part, uint8_t alpha, DrawingMode mode) override
    {
        Log("StretchBltV " + Text(dest) + Size(source) + Text(part) + A(alpha) + Text(mode));
    }
    void RotatedBlt(RRect& dest, RBitmap& source, RRect& part, float angle, uint8_t alpha, DrawingMode mode) override
    {
        // std::to_string writes six decimals: an angle of 45 reads 45.000000, and smaller
        // differences vanish from the log.
        Log("RotatedBlt " + Text(dest) + Size(source) + Text(part) + " " + std::to_string(angle) + A(alpha) +
            Text(mode));
    }
    void StretchBltArc(RRect& dest, RBitmap& source, RRect& part, double a1, double a2, uint8_t alpha,
                       DrawingMode mode) override
    {
        Log("StretchBltArc " + Text(dest) + Size(source) + Text(part) + " " + std::to_string(a1) + " " +
            std::to_string(a2) + A(alpha) + Text(mode));
    }
    // The font is not logged, so the line cannot tell which one was used. The text is quoted
    // without escaping, and the alignment follows the letter f.
    void AlignedTextOut(RFont&, const RRect& rect, const RString& text, uint8_t alignment, const RColor& color,
                        DrawingMode mode) override
    {
        Log("AlignedTextOut " + Text(rect) + " \"" + text.ToUTF8String() + "\" f" + std::to_string(alignment) + " " +
            Text(color) + Text(mode));
    }
    void LineTo(const RPoint& point, const RPen& pen) override
    {
        strip.push_back(point);
        Log("LineTo " + Text(point) + " " + Text(pen));
    }
    // A separate segment: it neither joins nor ends the open strip.
    void Line(const RPoint& from, const RPoint& to, const RPen& pen) override
    {
        Log("Line " + Text(from) + Text(to) + " " + Text(pen));
    }
    void LineToF(const RPointF& point, const RPen& pen) override
    {
        // The cast drops the fraction towards zero, so 2.9 is stored as 2 and -0.5 as 0, while the
        // log line keeps the decimals. Coordinates must fit int32_t, as the cast is undefined
        // beyond it.
        strip.push_back(RPoint{static_cast<int32_t>(point.x), static_cast<int32_t>(point.y)});
        Log("LineToF " + std::to_string(point.x) + "," + std::to_string(point.y) + " " + Text(pen));
    }
    void LineF(const RPointF& from, const RPointF& to, const RPen& pen) override
    {
        Log("LineF " + std::to_string(from.x) + "," + std::to_string(from.y) + " " + std::to_string(to.x) + "," +
            std::to_string(to.y) + " " + Text(pen));
    }
    void EndLineTo() override
    {
        // Closing with no points adds no strip, yet the call is still logged, so two calls in a
        // row give two lines but at most one strip.
        if (!strip.empty())
            strips.push_back(strip);
        // The finished list holds a copy, so clearing here only makes the next point start a new
        // strip.
        strip.clear();
        Log("EndLineTo");
    }
    void Rectangle(RRect& rect, const RColor& color, DrawingMode mode) override
    {
        Log("Rectangle " + Text(rect) + " " + Text(color) + Text(mode));
    }
    void FillRectangle(RRect& rect, const RColor& color, DrawingMode mode) override
    {
        Log("FillRectangle " + Text(rect) + " " + Text(color) + Text(mode));
    }
    void FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                               DrawingMode mode) override
    {
        Log("FillRectangleGradient " + Text(rect) + " " + Text(first) + " " + Text(second) + " d" +
            std::to_string(direction) + Text(mode));
    }
    void RoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) override
    {
        Log("RoundRectangle " + Text(rect) + " r" + std::to_string(radius) + " " + Text(color) + Text(mode));
    }
    void FillRoundRectangle(RRect& rect, int32_t radius, const RColor& color, DrawingMode mode) override
    {
        Log("FillRoundRectangle " + Text(rect) + " r" + std::to_string(radius) + " " + Text(color) + Text(mode));
    }
    void Circle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) override
    {
        Log("Circle " + Text(centre) + " r" + std::to_string(radius) + " " + Text(color) + Text(mode));
    }
    void FillCircle(RPoint centre, int32_t radius, const RColor& color, DrawingMode mode) override
    {
        Log("FillCircle " + Text(centre) + " r" + std::to_string(radius) + " " + Text(color) + Text(mode));
    }
    // Corners are logged in argument order, so the same triangle given from another corner yields
    // a different line.
    void FillTriangle(RPoint a, RPoint b, RPoint c, const RColor& color, DrawingMode mode) override
    {
        Log("FillTriangle " + Text(a) + Text(b) + Text(c) + " " + Text(color) + Text(mode));
    }
    // Only the number of points is logged, here and in the other point-array operations; two
    // shapes with equal counts and different coordinates can give the same line.
    void PolyLine(const RPointArray& points, const RPen& pen, const RPoint& offset) override
    {
        Log("PolyLine n" + std::to_string(points.count) + " " + Text(pen) + Text(offset));
    }
    void PolyLineF(const RPointFArray& points, const RPen& pen, const RPoint& offset) override
    {
        Log("PolyLineF n" + std::to_string(points.GetCount()) + " " + Text(pen) + Text(offset));
    }
    void FillPolygon(const RPointArray& points, const RColor& color, DrawingMode mode, const RPoint& offset) override
    {
        Log("FillPolygon n" + std::to_string(points.count) + " " + Text(color) + Text(mode) + Text(offset));
    }
    void FillPolygonF(const RPointFArray& points, const RColor& color, DrawingMode mode,
                      const RPoint& offset) override
    {
        Log("FillPolygonF n" + std::to_string(points.GetCount()) + " " + Text(color) + Text(mode) + Text(offset));
    }
    void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) override
    {
        Log("PaintHorizontalPolyLine n" + std::to_string(points.GetCount()) + " " + Text(pen) + Text(offset));
    }
    // The graph colours are left out of the line, so the log cannot show a difference in them.
    void PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors&, DrawingMode mode,
                              const RPoint& offset) override
    {
        Log("PaintHorizontalGraph n" + std::to_string(points.GetCount()) + " b" + std::to_string(baseLine) + Text(mode) +
            Text(offset));
    }
    void PaintHorizontalIntervalGraph(RPointFArray& upper, const RPointFArray& lower, const RColor& color,
                                      DrawingMode mode, const RPoint& offset) override
    {
        // Upper count first, then lower: n5/4 means five upper and four lower points. Unequal
        // counts are recorded, not rejected.
        Log("PaintHorizontalIntervalGraph n" + std::to_string(upper.GetCount()) + "/" + std::to_string(lower.GetCount()) +
            " " + Text(color) + Text(mode) + Text(offset));
    }
    // Points outside the clip or the surface are logged too.
    void SetPixel(const RPoint& point, const RColor& color) override
    {
        Log("SetPixel " + Text(point) + " " + Text(color));
    }

private:
    // Carries its own space on both sides, so callers add none around it.
    static std::string A(uint8_t alpha) { return " a" + std::to_string(alpha) + " "; }
    // Taking the common base lets bitmaps and alpha masks share it. It has a leading space but no
    // trailing one.
    static std::string Size(const RBitmapBase& b)
    {
        return " [" + std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()) + "]";
    }
    void Log(std::string line) { log.push_back(std::move(line)); }

    int32_t width;
    int32_t height;
    RRect clip;
};

}  // namespace RTest
