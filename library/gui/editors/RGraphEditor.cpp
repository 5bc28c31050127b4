/*
 * Shows a stack of graph layers through one shared view and paints axes, grid, captions,
 * crosshair, hint and zoom rectangle around them. The view is four fractions, ViewMinX to
 * ViewMaxY, where 0 to 1 is the whole range; the Y zoomer counts from the top and the view from
 * the bottom, hence the repeated 1 - y. UpdateGeometry derives the rectangles from ClientRect and
 * the option bits and pushes the view into the zoomers, while user input changes a zoomer first
 * and SyncViewFromZoomers carries the result back. Paint rebuilds the snap lists, the mouse
 * position and the hint, so SnapX and SnapY depend on the last paint. Layers[0] is on top: it is
 * asked first for input and painted last within its pass.
 */
#include "gui/editors/RGraphEditor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/RExceptionGuard.h"
#include "core/RValueFormatting.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RTextLayout.h"
#include "gui/window/RDocWriter.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RGraphViewRange.h"
#include "io/RXmlElement.h"

namespace {

// These are the Windows virtual-key codes of the arrow keys, compared directly with event.key.
constexpr int32_t kKeyLeftArrow = 0x25, kKeyUpArrow = 0x26, kKeyRightArrow = 0x27, kKeyDownArrow = 0x28;
// Serves both as the tolerance for comparing snap values and as the smallest zoom rectangle side,
// measured in view fractions.
constexpr double kEpsilon = 1e-10;

const char* const kZoomerItem =
    "<control>Zoomers</control> below and on the right control the zoom amount and position of the view.";
// CollectHelp adds these only when both axes can be zoomed, whereas kZoomerItem needs just one of
// them.
const char* const kMouseItems[] = {
    "<control>Mouse wheel</control> zooms in or out. Hold <control>Shift</control> to move the view "
    "horizontally instead, without zooming. Hold <control>Ctrl</control> to move the view vertically "
    "instead, without zooming. Alternatively you can zoom in using <control>Alt + right button double "
    "click</control> and out using <control>Alt + left button double click</control>. You can also use "
    "keyboard <control>numbers 0 to 9</control> to quickly set the zoom level.",
    "<control>Drag a rectangle using the left mouse button while holding Alt</control> zooms into the "
    "selected rectangle if possible.",
    "<control>Drag using the left mouse button while holding Alt and Ctrl</control> to scroll the view. "
    "This is not possible when zoomed all the way out as there is nothing to scroll.",
};

// A negative amount shrinks the rectangle, which PaintHintBox relies on.
RRect Grown(const RRect& r, int32_t by)
{
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// Right and bottom are inclusive, so left == right is still one pixel wide; only crossed edges
// count as empty.
bool IsEmpty(const RRect& r)
{
    return r.right < r.left || r.bottom < r.top;
}

bool Contains(const RRect& r, RPoint p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The contrast channels of a colour: full white on a dark colour's hue, black on a light one.
RColor Brightened(RColor c)
{
    // The largest channel decides: below 128 the colour is scaled until that channel reaches 255,
    // otherwise k = 0 turns it black. For example (40, 20, 10) has m = 40 and becomes (255, 127,
    // 63). Alpha is left as it was.
    const int32_t m = std::max({c.red, c.green, c.blue});
    const int32_t k = m < 128 ? 255 : 0;
    // Pure black has no hue to scale and would divide by zero; k is 255 here, so it becomes white.
    if (m == 0) {
        c.red = c.green = c.blue = uint8_t(k);
        return c;
    }
    c.red = uint8_t(c.red * k / m);
    c.green = uint8_t(c.green * k / m);
    c.blue = uint8_t(c.blue * k / m);
    return c;
}

// Clamps before narrowing to a byte, so a computed alpha above 255 stays opaque instead of
// wrapping round to a small value.
RColor WithAlphaOf(RColor c, int32_t alpha)
{
    c.alpha = uint8_t(std::clamp(alpha, 0, 255));
    return c;
}

void SetTextAttribute(RXmlElement& element, const char* key, const RString& text)
{
    RVariant v;
    v.SetString(text);
    element.SetAttribute(key, v);
}

// A missing attribute gives an empty string; CollectHelp uses that to skip layers without a name.
RString GetTextAttribute(const RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node ? node->GetValue().GetString() : RString();
}

void AddItem(RXmlElement& element, const char* text)
{
    // The item is constructed with the element as its parent and is neither kept nor freed here.
    RXmlElement* item = new RXmlElement(RString::Literal("controlitem"), &element);
    RVariant v;
    v.SetString(RString::Literal(text));
    item->SetValue(v);
}

// Caption sizes through the drawer's style fonts.
class DrawerMeasurer : public RCaptionMeasurer {
public:
    explicit DrawerMeasurer(RDrawer& drawer) : drawer(drawer) {}
    void MeasureCaption(const RControlContent& caption, int32_t font, int32_t& width,
                        int32_t& height) override
    {
        // A negative font number means the caption's own font. Without a font the caption measures
        // 0 by 0.
        RFont* f = drawer.GetStyleFont(font >= 0 ? font : caption.font);
        if (!f) {
            width = height = 0;
            return;
        }
        // The borders the caption is painted with (its own, or the style's default ones): a
        // rectangle measured without them loses the text's ends when the caption is painted.
        const RTextSize size = MeasureText(*f, caption.text);
        width = size.width + 2 * caption.GetBorderX(drawer);
        height = size.height + 2 * caption.GetBorderY(drawer);
    }

private:
    RDrawer& drawer;
};

// Saves the drawer's clip, narrows it, and gives it back at the end of the scope.
class ClipScope {
public:
    // When the intersection is empty the clip stays as it was, so callers must test empty before
    // drawing or they would paint with the wider clip.
    ClipScope(RDrawer& drawer, const RRect& rect) : drawer(drawer)
    {
        drawer.GetClipRect(saved);
        RRect r = saved.Intersected(rect);
        empty = IsEmpty(r);
        if (!empty)
            drawer.SetClipRect(r);
    }
    ~ClipScope()
    {
        // Restores only what the constructor changed; with empty set, the clip was never narrowed.
        if (!empty)
            drawer.SetClipRect(saved);
    }
    bool empty = false;

private:
    RDrawer& drawer;
    RRect saved;
};

}  // namespace

// The editor argument is unused but gives the function the shape of RGraphValueFormatter, so the
// setters below can install it as the default.
void FormatPercent(RString& out, RGraphEditor&, double value)
{
    out = FormatPercent(value);
}

// Uses the editor's current X and left Y formatters, so the default tooltip shows values in the
// same notation as the captions, X on the first line and Y on the second. The two numbers are in
// range units, not view fractions.
void FormatPointDefault(RString& out, RGraphEditor& editor, const double* xy)
{
    RString x, y;
    editor.XFormatter(x, editor, xy[0]);
    editor.YLeftFormatter(y, editor, xy[1]);
    out = x;
    out += RTextRef(u"\n", 1);
    out += y;
}

// Both pointers are in-out: a text colour with alpha 0 is replaced by one that contrasts with
// style colour 1, and the rectangle comes back two pixels smaller on each side.
void PaintHintBox(RDrawer& drawer, const RString& text, RColor* textColour, const RColor* frameColour,
                  RFont& font, RRect* rect)
{
    if (textColour->alpha == 0) {
        RColor style;
        drawer.GetStyleColor(style, 1);
        *textColour = Brightened(style);
    }
    drawer.Rectangle(*rect, *frameColour, DrawingMode::AlphaBlend);
    *rect = Grown(*rect, -1);
    // The fill takes the frame's colour at about 100/256 of its alpha: 255 gives (25500 + 100) >>
    // 8 = 100. It starts one pixel inside the frame rectangle.
    drawer.FillRectangle(*rect, WithAlphaOf(*frameColour, (frameColour->alpha * 100 + 100) >> 8),
                         DrawingMode::AlphaBlend);
    *rect = Grown(*rect, -1);
    RRect textRect = *rect;
    drawer.AlignedTextOut(font, textRect, text, 0, *textColour, DrawingMode::AlphaBlend);
}

// Accepts the two corners in either order, as a drag can go in any direction, and writes the
// ordered rectangle back.
void PaintSelectionRectangle(RDrawer& drawer, RRect* rect, int32_t colourNumber)
{
    if (rect->left > rect->right)
        std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom)
        std::swap(rect->top, rect->bottom);
    RColor fill;
    drawer.GetStyleColor(fill, colourNumber);
    // Keeps what lies under the selection visible: an opaque style colour is filled with alpha
    // (255 * 50 + 50) >> 8 = 50.
    drawer.FillRectangle(*rect, WithAlphaOf(fill, (fill.alpha * 50 + 50) >> 8), DrawingMode::AlphaBlend);
    drawer.Rectangle(*rect, RColor::FromRGB(uint8_t(colourNumber), 0, 0, 255), DrawingMode::AlphaBlend);
}

// ---- Construction

RGraphEditor::RGraphEditor(RControl* parent, const RString& name) : RDocumentedControl(parent, name)
{
    ControlType = 5;
    // The view starts as the whole range on both axes, matching the 0 to 1 given to the zoomers
    // below.
    ViewMinX.Write(0.0);
    ViewMaxX.Write(1.0);
    ViewMinY.Write(0.0);
    ViewMaxY.Write(1.0);
    const int32_t buttons = RZoomer::kZoomInButton | RZoomer::kZoomOutButton | RZoomer::kZoomDefaultButton |
                            RZoomer::kZoomLockButton;
    ZoomerX = new RZoomer(this, RString("ZoomerX"), 1, 0.0, 1.0, buttons, 1e-8);
    ZoomerY = new RZoomer(this, RString("ZoomerY"), 2, 0.0, 1.0, buttons, 1e-8);
    // One handler serves both zoomers because it reads the state of both again, whichever of them
    // changed.
    ZoomerX->ChangeEvent.Connect(this, &RGraphEditor::OnZoomerChange);
    ZoomerY->ChangeEvent.Connect(this, &RGraphEditor::OnZoomerChange);
    RCornerLayout* corners = new RCornerLayout(this);
    corners->Place(ZoomerX, 7);
    corners->Place(ZoomerY, 6);
}

// Layers are not deleted here. Their back pointers are cleared so that a layer outliving the
// editor does not reach into it, and LayerControl is only forgotten because that control was
// created as a child of the editor.
RGraphEditor::~RGraphEditor()
{
    for (RGraphLayer* layer : Layers) {
        layer->Editor = nullptr;
        layer->LayerControl = nullptr;
    }
    Layers.clear();
}

// ---- Layers and geometry

namespace {

// The child control of a layer that wants its own: paints only that layer.
class RGraphLayerControl : public RControl {
public:
    RGraphLayerControl(RGraphEditor* editor, RGraphLayer* layer)
        : RControl(editor, RString("GraphLayer")), editor(editor), layer(layer)
    {
        // Keeps keyboard focus from stopping at the layer; the editor handles its events anyway.
        Set(TabStop, false);
    }
    // The layer paints in the editor's coordinates, on a drawer as large as the editor's part up
    // to the layer area's far corner (the window's drawer is the whole window's size).
    void PaintContent() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        if (!drawer || !layer)
            return;
        const RRect& area = editor->LayerArea;
        // Moves the top left corner of LayerArea to the child's own origin: with LayerArea.left =
        // 39, what the layer draws at x = 39 lands in the child's column 0.
        ROffsetDrawer shifted(*drawer, {-area.left, -area.top});
        shifted.SetSize(area.right + 1, area.bottom + 1);
        layer->Paint(*editor, shifted);
    }
    // Passing events on keeps zoom drags, wheel and layer order the same over this child. No
    // conversion is needed, since the editor subtracts its own WindowPosition from the event's
    // coordinates.
    int32_t HandleEvent(RControlEvent& event) override { return editor->HandleEvent(event); }

    RGraphEditor* editor;
    RGraphLayer* layer;
};

}  // namespace

// The layer goes to the end of the list and so beneath those added before it. takeRange has an
// effect only for the first layer; later ones leave XRange and YLeftRange alone. The list holds
// plain pointers, and neither RemoveLayer nor the destructor deletes a layer.
void RGraphEditor::AddLayer(RGraphLayer* layer, bool takeRange)
{
    Layers.push_back(layer);
    layer->Editor = this;
    if (takeRange && Layers.size() == 1)
        layer->GetRange(XRange[0], XRange[1], YLeftRange[0], YLeftRange[1]);
    // A layer gets its own child control only while the global setting is 0 and its flag asks for
    // one. Paint then skips the layer, because the child paints it.
    if (RGlobalGUISettings::enable == 0 && (layer->Flags & RGraphLayer::kOwnChildInSoftware) &&
        !layer->LayerControl) {
        RControl* control = new RGraphLayerControl(this, layer);
        // Same placement as in UpdateGeometry, so the child is in place before the next layout.
        // The + 1 accounts for inclusive edges, and the maximum with 0 guards against crossed
        // edges in a very small editor.
        control->Position = {LayerArea.left - ClientRect.left, LayerArea.top - ClientRect.top};
        control->Size = {std::max(0, LayerArea.right - LayerArea.left + 1),
                         std::max(0, LayerArea.bottom - LayerArea.top + 1)};
        layer->LayerControl = control;
    }
    layer->UpdateMapping(*this);
    Invalidate();
}

// An unknown layer is ignored without a repaint. The layer itself stays alive; only its child
// control, if there is one, is deleted.
void RGraphEditor::RemoveLayer(RGraphLayer* layer)
{
    auto it = std::find(Layers.begin(), Layers.end(), layer);
    if (it == Layers.end())
        return;
    Layers.erase(it);
    layer->Editor = nullptr;
    if (layer->LayerControl) {
        RControl* control = layer->LayerControl;
        // The pointer is cleared before the deletion, so code reached while the control is being
        // destroyed cannot find it through the layer.
        layer->LayerControl = nullptr;
        delete control;
    }
    Invalidate();
}

// The horizontal style scale also serves vertical distances, such as the height of the X caption
// row.
int32_t RGraphEditor::ScaleMetric(int32_t units) const
{
    return GetStyles().ScaleX(units);
}

// With neither axis lines nor captions the default Margins are returned. Otherwise each side gets
// 5 pixels plus scaled room for its captions: at a scale of 1, X and left Y captions give left 41,
// bottom 17, top 5 and right 5.
RGraphEditor::Margins RGraphEditor::ComputeMargins() const
{
    Margins m;
    const uint8_t o1 = Options[0];
    if (!(Options[1] & kAxisLines) && !(o1 & (kCaptionsX | kCaptionsYLeft | kCaptionsYRight)))
        return m;
    m.top = 5;
    m.bottom = 5 + ((o1 & kCaptionsX) ? ScaleMetric(12) : 0);
    m.left = 5 + ((o1 & kCaptionsYLeft) ? ScaleMetric(36) : 0);
    m.right = 5 + ((o1 & kCaptionsYRight) ? ScaleMetric(36) : 0);
    return m;
}

// Call this whenever ClientRect, the options or the view have changed. The rectangles must be set
// before the layers update their mapping, because the layers map against this editor's geometry.
void RGraphEditor::UpdateGeometry()
{
    const RRect& c = ClientRect;
    const Margins m = ComputeMargins();
    GraphRect = {c.left + m.left, c.top + m.top, c.right - m.right, c.bottom - m.bottom};
    FrameRect = Grown(GraphRect, 2);
    // Covers the graph with its frame, and also the margins above and to the right; the caption
    // areas on the left and below stay outside.
    LayerArea = {GraphRect.left - 2, c.top, c.right, GraphRect.bottom + 2};
    const bool zoomX = (Options[0] & kZoomX) != 0, zoomY = (Options[0] & kZoomY) != 0;
    // SetVisible is called only on a real change, so repeated layouts do not toggle the zoomers.
    if (ZoomerY->IsVisible() != zoomY)
        ZoomerY->SetVisible(zoomY);
    if (ZoomerX->IsVisible() != zoomX)
        ZoomerX->SetVisible(zoomX);
    if (zoomX)
        ZoomerX->SetRange(0, 1, ViewMinX.Get(), ViewMaxX.Get() - ViewMinX.Get(), false);
    // The zoomer's position is measured from the top: a view from 0.2 to 0.5 becomes position 0.5
    // with page size 0.3. TakeViewFromZoomers does the reverse.
    if (zoomY)
        ZoomerY->SetRange(0, 1, 1 - ViewMaxY.Get(), ViewMaxY.Get() - ViewMinY.Get(), false);
    for (RGraphLayer* layer : Layers) {
        layer->UpdateMapping(*this);
        if (layer->LayerControl) {
            layer->LayerControl->Position = {LayerArea.left - ClientRect.left,
                                             LayerArea.top - ClientRect.top};
            layer->LayerControl->Size = {std::max(0, LayerArea.right - LayerArea.left + 1),
                                         std::max(0, LayerArea.bottom - LayerArea.top + 1)};
            layer->LayerControl->UpdateChildPositions();
        }
    }
}

// Layers lie on top of each other, so the largest minimum counts, not the sum. The graph itself
// gets at least XCaptionSpacing by 30 before the margins are added.
void RGraphEditor::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    int32_t w = 0, h = 0;
    for (RGraphLayer* layer : Layers) {
        int32_t lw = 0, lh = 0;
        layer->GetMinimalSize(lw, lh);
        w = std::max(w, lw);
        h = std::max(h, lh);
    }
    const Margins m = ComputeMargins();
    width = std::max(w, XCaptionSpacing) + m.left + m.right;
    height = m.top + m.bottom + std::max(h, 30);
}

// The base layout comes first, so the geometry is derived from the ClientRect it leaves behind.
void RGraphEditor::Layout()
{
    RControl::Layout();
    UpdateGeometry();
}

void RGraphEditor::Actualise()
{
    Invalidate();
    UpdateGeometry();
}

// A layer without its own child is part of the editor's painting, so the whole editor has to be
// repainted; a null layer does the same.
void RGraphEditor::InvalidateLayer(RGraphLayer* layer)
{
    if (layer && layer->LayerControl)
        layer->LayerControl->Invalidate();
    else
        Invalidate();
}

// ---- Snapping

double RGraphEditor::Snap(std::vector<double>& values, bool& prepared, double x)
{
    // No grid values means no snapping: x comes back unchanged, not moved to 0 or 1.
    if (values.empty())
        return x;
    // Runs once after each paint, on the first call that finds values: the ends 0 and 1 join the
    // grid values and the list is sorted for the search below. Paint clears the flag together with
    // the list; clearing only the list would leave new values unsorted.
    if (!prepared) {
        values.push_back(0.0);
        values.push_back(1.0);
        std::sort(values.begin(), values.end());
        prepared = true;
    }
    const size_t n = values.size();
    size_t i = 0;  // the pair (values[i], values[i + 1])
    if (n > 2) {
        // Outside or at the ends of the list the first or last pair is used, so a value beyond
        // them snaps to a value from that pair.
        if (x < values.front() + kEpsilon)
            i = 0;
        else if (x > values.back() - kEpsilon)
            i = n - 2;
        else {
            // Halves the span between lo and hi until they are neighbours or values[mid] equals x
            // within kEpsilon. With {0, 0.25, 0.5, 1} and x = 0.4, lo goes to 1 and hi to 2,
            // leaving the pair 0.25 and 0.5.
            size_t lo = 0, hi = n - 1;
            while (hi - lo > 1) {
                const size_t mid = (lo + hi) / 2;
                if (std::fabs(values[mid] - x) < kEpsilon) {
                    lo = mid;
                    break;
                }
                if (values[mid] > x + kEpsilon)
                    hi = mid;
                else
                    lo = mid;
            }
            // A hit may leave lo anywhere in the list, so the limit keeps values[i + 1] inside it.
            i = std::min(lo, n - 2);
        }
    }
    const double a = values[i], b = values[i + 1];
    // The nearer neighbour wins and a tie goes to the upper one. For x = 0.4 the distances are
    // 0.15 and 0.1, so the result is 0.5.
    return std::fabs(x - a) < std::fabs(x - b) ? a : b;
}

// PaintScales records snap values only where an axis object laid out the marks and the grid is on.
// The evenly spaced fallback grid records none.
double RGraphEditor::SnapX(double x)
{
    return Snap(XSnapValues, XSnapPrepared, x);
}

double RGraphEditor::SnapY(double y)
{
    return Snap(YSnapValues, YSnapPrepared, y);
}

// ---- Hints

void RGraphEditor::SetHint(const RString& text, const RColor* colour)
{
    // Meant to be called while a layer paints: Paint clears the text just before the layers run
    // and shows what they left afterwards, so a hint set between paints is lost. The position is
    // reset to follow the mouse; a caller wanting a fixed place must set HintPos after this call.
    HintText = text;
    HintColour = colour ? *colour : RColor();
    HintPos = {kHintAtMouse, kHintAtMouse};
}

// Places the box below and to the right of the point, and flips it to the other side where it
// would leave the graph. The shifts keep it clear of the mouse cursor.
void RGraphEditor::GetHintRect(RRect& rect, RPoint point, RPoint size, bool shiftX, bool shiftY) const
{
    const int32_t d = ScaleMetric(20);
    const RRect& g = GraphRect;
    int32_t top = std::max(g.top, point.y) + (shiftY ? d : 0);
    // With the graph from 0 to 200, y = 190, height 30 and d = 20, top would be 210 and the box
    // would end beyond 200, so it becomes 190 - 30 - 1 - 20 = 139. A box taller than the graph
    // starts at its top and sticks out below.
    if (top + size.y > g.bottom)
        top = std::max(g.top, std::min(point.y, g.bottom) - size.y - 1 - (shiftY ? d : 0));
    int32_t left = std::max(g.left, point.x) + (shiftX ? d : 0);
    if (left + size.x > g.right)
        left = std::max(g.left, std::min(point.x, g.right) - size.x - 1 - (shiftX ? d : 0));
    rect = {left, top, left + size.x - 1, top + size.y - 1};
}

void RGraphEditor::PaintHint(RDrawer& drawer, const RString& text, RColor* colour, const RPoint* pos)
{
    RFont* font = drawer.GetStyleFont(-1);
    if (!font)
        return;
    const RTextSize measured = MeasureText(*font, text);
    // The extra 4 pixels are the two per side that PaintHintBox takes off before it draws the
    // text.
    const RPoint size{measured.width + 4, measured.height + 4};
    RRect rect;
    // Only x is checked for the marker; y is then ignored as well.
    if (pos->x == kHintAtMouse)
        GetHintRect(rect, MousePos, size, ScaleMetric(25) != 0, true);
    else
        GetHintRect(rect, *pos, size, false, false);
    // Alpha 0 means automatic. The colour has to be settled here, before the frame's grey is
    // derived from it, and it is written back to the caller.
    if (colour->alpha == 0) {
        RColor style;
        drawer.GetStyleColor(style, 1);
        *colour = Brightened(style);
    }
    const RColor bright = Brightened(*colour);
    // Integer form of the usual luma weights 0.299, 0.587 and 0.114, scaled by 65536. They add up
    // to 65535, so white gives 254, not 255. The frame is therefore a grey as bright as the
    // brightened text colour.
    const uint8_t g = uint8_t((19595 * bright.red + 38469 * bright.green + 7471 * bright.blue) >> 16);
    const RColor frame = RColor::FromRGB(g, g, g, colour->alpha);
    PaintHintBox(drawer, text, colour, &frame, *font, &rect);
}

// ---- Formatters

void RGraphEditor::SetXFormatter(RGraphValueFormatter formatter)
{
    // Null restores the percentage format. The cast picks the three-argument overload, since
    // FormatPercent also exists with one argument. The setters do not repaint, so a new format
    // shows at the next paint.
    XFormatter = formatter ? formatter : static_cast<RGraphValueFormatter>(FormatPercent);
}

void RGraphEditor::SetYFormatter(RGraphValueFormatter formatter)
{
    YLeftFormatter = formatter ? formatter : static_cast<RGraphValueFormatter>(FormatPercent);
}

void RGraphEditor::SetY2Formatter(RGraphValueFormatter formatter)
{
    YRightFormatter = formatter ? formatter : static_cast<RGraphValueFormatter>(FormatPercent);
}

void RGraphEditor::SetTooltipFormatter(RGraphPointFormatter formatter)
{
    // Null restores the two-line default, which itself goes through the X and left Y formatters.
    TooltipFormatter = formatter ? formatter : FormatPointDefault;
}

// ---- View

double RGraphEditor::ToViewX(int32_t x) const
{
    // Maps the left edge to ViewMinX and the right edge to ViewMaxX. With the graph from 100 to
    // 300 and a view from 0.2 to 0.6, pixel 150 gives 0.2 + 0.4 * 0.25 = 0.3. Pixels outside the
    // graph are not clamped, and a width of 0 gives ViewMinX.
    const double w = GraphRect.right - GraphRect.left;
    const double f = w != 0 ? (x - GraphRect.left) / w : 0.0;
    return ViewMinX.Get() + (ViewMaxX.Get() - ViewMinX.Get()) * f;
}

double RGraphEditor::ToViewY(int32_t y) const
{
    // Pixels grow downwards and values upwards, so the fraction is measured from the bottom edge.
    const double h = GraphRect.bottom - GraphRect.top;
    const double f = h != 0 ? (GraphRect.bottom - y) / h : 0.0;
    return ViewMinY.Get() + (ViewMaxY.Get() - ViewMinY.Get()) * f;
}

RPoint RGraphEditor::ToPixel(double u, double v) const
{
    // Inverse of ToViewX and ToViewY. The cast cuts off the fraction, while the zoom rectangle in
    // Paint rounds to the nearest pixel.
    const double wx = ViewMaxX.Get() - ViewMinX.Get(), wy = ViewMaxY.Get() - ViewMinY.Get();
    return {int32_t(GraphRect.left + (u - ViewMinX.Get()) * (GraphRect.right - GraphRect.left) / wx),
            int32_t(GraphRect.bottom - (v - ViewMinY.Get()) * (GraphRect.bottom - GraphRect.top) / wy)};
}

void RGraphEditor::TakeViewFromZoomers()
{
    // The zoomers are read completely before the first write, so nothing set off by a write can
    // change the values still to be read. Position 0.5 with page size 0.3 gives a Y view from 0.2
    // to 0.5.
    const double px = ZoomerX->GetPosition(), sx = ZoomerX->GetPageSize();
    const double py = ZoomerY->GetPosition(), sy = ZoomerY->GetPageSize();
    ViewMinX.Write(px);
    ViewMaxX.Write(px + sx);
    ViewMinY.Write(1 - (py + sy));
    ViewMaxY.Write(1 - py);
}

void RGraphEditor::UpdateLayers()
{
    for (RGraphLayer* layer : Layers)
        layer->UpdateMapping(*this);
}

void RGraphEditor::OnZoomerChange(const RControlPayload&)
{
    SyncViewFromZoomers();
}

// The view must be taken first: Actualise pushes the view into the zoomers, so the other order
// would overwrite their new state with the old view.
void RGraphEditor::SyncViewFromZoomers()
{
    TakeViewFromZoomers();
    Actualise();
    UpdateLayers();
}

// Also switches off the captions and axis lines, which sends ComputeMargins back to the default
// margins.
void RGraphEditor::HideZoomers()
{
    // The options first: a layout on the way keeps the zoomers as the options say.
    Options[0] &= uint8_t(~(kZoomX | kZoomY | kCaptionsX | kCaptionsYLeft | kCaptionsYRight));
    Options[1] &= uint8_t(~kAxisLines);
    for (RZoomer* zoomer : {ZoomerX, ZoomerY})
        if (zoomer)
            zoomer->SetVisible(false);
}

// Bit 1 of axes stands for X and bit 2 for Y. They count only within the graph and its top and
// right surroundings, together with the zoom options; to the left of the graph just Y is zoomed
// and below it just X, whatever axes says.
void RGraphEditor::ZoomInAt(RPoint point, int32_t axes)
{
    if (point.x < GraphRect.left)
        ZoomerY->ZoomInAt(1 - ToViewY(point.y), false, true);
    else if (point.y > GraphRect.bottom)
        ZoomerX->ZoomInAt(ToViewX(point.x), false, true);
    else {
        if ((axes & 1) && (Options[0] & kZoomX))
            ZoomerX->ZoomInAt(ToViewX(point.x), false, false);
        if ((axes & 2) && (Options[0] & kZoomY))
            ZoomerY->ZoomInAt(1 - ToViewY(point.y), false, false);
    }
    SyncViewFromZoomers();
}

// Counterpart of ZoomInAt with the same choice of axis by position.
void RGraphEditor::ZoomOutAt(RPoint point, int32_t axes)
{
    if (point.x < GraphRect.left)
        ZoomerY->ZoomOutAt(1 - ToViewY(point.y), false, true);
    else if (point.y > GraphRect.bottom)
        ZoomerX->ZoomOutAt(ToViewX(point.x), false, true);
    else {
        if ((axes & 1) && (Options[0] & kZoomX))
            ZoomerX->ZoomOutAt(ToViewX(point.x), false, false);
        if ((axes & 2) && (Options[0] & kZoomY))
            ZoomerY->ZoomOutAt(1 - ToViewY(point.y), false, false);
    }
    SyncViewFromZoomers();
}

// Binds the view to the fields of the given range and the zoomers' locks to its lock flags, in
// place of the editor's own values.
void RGraphEditor::AttachViewRange(RGraphViewRange* range)
{
    ViewMinX.Bind(&range->MinX);
    ViewMaxX.Bind(&range->MaxX);
    ViewMinY.Bind(&range->MinY);
    ViewMaxY.Bind(&range->MaxY);
    RBindable<bool> lockX, lockY;
    lockX.Bind(&range->LockX);
    lockY.Bind(&range->LockY);
    ZoomerX->BindLock(lockX, false);
    ZoomerY->BindLock(lockY, false);
    // Brings the zoomers and layers in line with the newly bound view, through UpdateGeometry.
    Layout();
}

// ---- Input

int32_t RGraphEditor::HandleEvent(RControlEvent& event)
{
    // Turns window coordinates into the editor's own for the tests here; layers still receive the
    // original event. The order is zoom gestures, then layers, then wheel and arrow keys, then the
    // base class, and a nonzero result means the event is used up.
    const RPoint p{event.x - WindowPosition.x, event.y - WindowPosition.y};
    const bool ctrl = (event.keys & kKeyCtrl) != 0, alt = (event.keys & kKeyAlt) != 0,
               shift = (event.keys & kKeyShift) != 0;
    const bool onlyAlt = alt && !ctrl && !shift;
    uint8_t& o1 = Options[0];
    if (o1 & (kZoomX | kZoomY)) {
        switch (event.type) {
            case kLeftPress:
                // Alt starts a zoom rectangle and Alt with Ctrl a scroll drag. The start point is
                // kept as view fractions rather than pixels, so it stays attached to the content
                // when the view or size changes.
                if (alt && !shift && Contains(GraphRect, p)) {
                    ZoomRect[0] = ZoomRect[2] = ToViewX(p.x);
                    ZoomRect[1] = ZoomRect[3] = ToViewY(p.y);
                    o1 |= ctrl ? kScrollDrag : kZoomRectDrag;
                    Invalidate();
                    return 1;
                }
                break;
            // The end of a scroll drag goes on to the layers, while the end of a rectangle drag is
            // used up here even if it was too small to zoom.
            case kLeftRelease: {
                Invalidate();
                o1 &= uint8_t(~kScrollDrag);
                if (o1 & kZoomRectDrag) {
                    o1 &= uint8_t(~kZoomRectDrag);
                    double x0 = std::min(ZoomRect[0], ZoomRect[2]), x1 = std::max(ZoomRect[0], ZoomRect[2]);
                    double y0 = std::min(ZoomRect[1], ZoomRect[3]), y1 = std::max(ZoomRect[1], ZoomRect[3]);
                    ZoomRect[0] = x0, ZoomRect[1] = y0, ZoomRect[2] = x1, ZoomRect[3] = y1;
                    // An Alt click without movement gives a rectangle of no size; skipping it
                    // prevents a view of zero width or height, by which ToPixel would divide.
                    if (x1 - x0 >= kEpsilon && y1 - y0 >= kEpsilon) {
                        // The rectangle's span becomes the page size. Dragging from y = 0.7 down
                        // to 0.4 gives page size 0.3 and position 1 - 0.7 = 0.3.
                        ZoomerX->viewPageSize.Write(x1 - x0);
                        ZoomerX->viewPosition.Write(x0);
                        ZoomerX->UpdateScrollBar(false);
                        ZoomerY->viewPageSize.Write(y1 - y0);
                        ZoomerY->viewPosition.Write(1 - y1);
                        ZoomerY->UpdateScrollBar(false);
                        SyncViewFromZoomers();
                    }
                    return 1;
                }
                break;
            }
            case kLeftDoubleClick:
                if (onlyAlt && Contains(GraphRect, p)) {
                    ZoomOutAt(p, 3);
                    return 1;
                }
                break;
            case kRightDoubleClick:
                if (onlyAlt && Contains(GraphRect, p)) {
                    ZoomInAt(p, 3);
                    return 1;
                }
                break;
            case kMouseMove:
                // The crosshair and the value tooltip follow the mouse and are drawn only in
                // Paint, so a move needs a repaint.
                if ((Options[1] & (kValueTooltip | kCrosshairVertical)) ||
                    (Options[2] & kCrosshairHorizontal))
                    Invalidate();
                if (o1 & kScrollDrag) {
                    // The content follows the mouse: grabbed at x = 0.50 and now over 0.45, the
                    // position grows by 0.05. For Y the difference is taken the other way round
                    // because the zoomer counts from the top.
                    const double dx = ZoomRect[0] - ToViewX(p.x), dy = ToViewY(p.y) - ZoomRect[1];
                    ZoomerX->viewPosition.Write(ZoomerX->GetPosition() + dx);
                    ZoomerX->UpdateScrollBar(false);
                    ZoomerY->viewPosition.Write(ZoomerY->GetPosition() + dy);
                    ZoomerY->UpdateScrollBar(false);
                    SyncViewFromZoomers();
                    // The sync changed the view, so the point under the mouse is read again.
                    // Should the zoomer not take the full step, the excess is dropped instead of
                    // adding up.
                    ZoomRect[0] = ToViewX(p.x);
                    ZoomRect[1] = ToViewY(p.y);
                    return 1;
                }
                if (o1 & kZoomRectDrag) {
                    // Just the moving corner changes; the start corner stays in the first two
                    // values until the release sorts them.
                    ZoomRect[2] = ToViewX(p.x);
                    ZoomRect[3] = ToViewY(p.y);
                    Invalidate();
                    return 1;
                }
                break;
            default:
                break;
        }
    }
    // Only layers that are both active and visible take part, from the top one down, and the first
    // nonzero result ends the search.
    if (!IsEmpty(GraphRect))
        for (RGraphLayer* layer : Layers)
            if ((layer->Flags & (RGraphLayer::kActive | RGraphLayer::kVisible)) ==
                (RGraphLayer::kActive | RGraphLayer::kVisible))
                if (const int32_t result = layer->HandleEvent(*this, event))
                    return result;
    if (event.type == kWheel && !alt) {
        const int32_t delta = event.wheel;
        // One wheel notch is 120: 240 gives 2 steps and -120 gives -1. Finer devices send less,
        // and a delta of 30 still counts as one step. Scrolling uses the number of steps, while
        // zooming uses only the direction and goes one step per event.
        const int32_t steps = std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0);
        if (shift)
            ZoomerX->Scroll(steps, true);
        else if (ctrl)
            ZoomerY->Scroll(steps, true);
        else if (delta < 0)
            ZoomOutAt(p, 3);
        else
            ZoomInAt(p, 3);
        return 1;
    }
    if (event.type == kKeyDown || event.type == kKeyUp) {
        RZoomer* zoomer = nullptr;
        int32_t sign = 0;
        switch (event.key) {
            case kKeyLeftArrow:
                zoomer = ZoomerX, sign = -1;
                break;
            case kKeyRightArrow:
                zoomer = ZoomerX, sign = 1;
                break;
            // Up is negative because the Y zoomer's position grows downwards.
            case kKeyUpArrow:
                zoomer = ZoomerY, sign = -1;
                break;
            case kKeyDownArrow:
                zoomer = ZoomerY, sign = 1;
                break;
            default:
                break;
        }
        if (sign != 0) {
            // The release is used up without moving anything, so one press scrolls once and the
            // base class does not see half of the key stroke.
            if (event.type == kKeyUp)
                return 1;
            if (zoomer && zoomer->scrollBar) {
                RScrollBar* bar = zoomer->scrollBar;
                // A sixteenth of the visible page, but at least 1: a page of 1600 moves by 100,
                // and one of 8, where the division gives 0, still moves.
                const int64_t step = std::max<int64_t>(1, bar->pageSize / 16);
                // Computed in 64 bits so that a position near the limit of int32_t cannot overflow
                // before it is clamped.
                const int64_t wanted = int64_t(bar->GetPosition()) + sign * step;
                bar->SetPosition(int32_t(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX)), true);
                return 1;
            }
        }
    }
    return RControl::HandleEvent(event);
}

int32_t RGraphEditor::GetCursor(RPoint point, const void** styleCursor)
{
    // A running drag keeps its cursor even while the mouse is over a layer or outside the graph.
    if (Options[0] & kScrollDrag)
        return kCursorMove;
    if (Options[0] & kZoomRectDrag)
        return kCursorCross;
    for (RGraphLayer* layer : Layers)
        if ((layer->Flags & (RGraphLayer::kActive | RGraphLayer::kVisible)) ==
            (RGraphLayer::kActive | RGraphLayer::kVisible)) {
            // The first layer from the top with an answer decides; -1 means that it has none.
            const int32_t cursor = layer->GetCursor(*this, point);
            if (cursor != -1)
                return cursor;
        }
    // No event is passed in here, so the modifier keys are asked for directly. The cursor then
    // announces what an Alt drag would do: move with Ctrl, cross without it.
    const uint8_t keys = GetMouseKeyState();
    const bool zoomX = (Options[0] & kZoomX) != 0, zoomY = (Options[0] & kZoomY) != 0;
    if ((keys & kKeyAlt) && !(keys & kKeyShift)) {
        const bool ctrl = (keys & kKeyCtrl) != 0;
        if (zoomX) {
            if (ctrl)
                return kCursorMove;
            if (zoomY)
                return kCursorCross;
        } else if (ctrl && zoomY)
            return kCursorMove;
    }
    // Left of the graph and below it zooming affects one axis only, as in ZoomInAt, and the cursor
    // shows which.
    if (point.x < GraphRect.left)
        return kCursorNorthSouth;
    if (point.y > GraphRect.bottom)
        return kCursorWestEast;
    return RControl::GetCursor(point, styleCursor);
}

// ---- Help, documentation and window state

void RGraphEditor::CollectHelp(RXmlElement& element)
{
    // The base class fills the element first, so the texts set next replace its name and
    // description.
    RControl::CollectHelp(element);
    SetTextAttribute(element, "controlname", RString::Literal("Graph editor"));
    SetTextAttribute(element, "control",
                     RString::Literal("Graph editor will show and edit one or more graphs."));
    const bool zoomX = (Options[0] & kZoomX) != 0, zoomY = (Options[0] & kZoomY) != 0;
    if (zoomX || zoomY)
        AddItem(element, kZoomerItem);
    if (zoomX && zoomY)
        for (const char* item : kMouseItems)
            AddItem(element, item);
    RString accumulator;
    for (RGraphLayer* layer : Layers) {
        if (!(layer->Flags & RGraphLayer::kVisible))
            continue;
        // Each visible layer writes into a temporary element, which is then flattened into markup:
        // a header from its name, its description, and a list entry for each control item. A layer
        // that gives no name is left out.
        RXmlElement help;
        layer->AddHelpItems(help);
        const RString name = GetTextAttribute(help, "controlname");
        if (name.IsEmpty())
            continue;
        accumulator += RString::Literal("<header1>");
        accumulator += name;
        accumulator += RString::Literal("</header1>");
        accumulator += GetTextAttribute(help, "control");
        for (RXmlElement* item = help.GetFirstChild(); item; item = item->GetNextSibling())
            if (item->GetName() == RString::Literal("controlitem")) {
                accumulator += RString::Literal("<li>");
                accumulator += item->GetValue().GetString();
                accumulator += RString::Literal("</li>");
            }
    }
    if (!accumulator.IsEmpty()) {
        // Appended to what info already holds, so text from the base class is kept.
        RString info = GetTextAttribute(element, "info");
        info += accumulator;
        SetTextAttribute(element, "info", info);
    }
}

void RGraphEditor::PrepareForDoc()
{
    RDocumentedControl::PrepareForDoc();
    for (RGraphLayer* layer : Layers)
        layer->PrepareForDoc(*this);
}

void RGraphEditor::AddSubWindowsDoc(void* writer)
{
    if (DocExportMode != 2) {
        // Counts the nesting up while the layers write and down again at the end of the scope,
        // even if a layer throws. A null writer is allowed for. The base class call comes after
        // the scope, at the outer level.
        struct Nested {
            RDocWriter* doc;
            explicit Nested(RDocWriter* d) : doc(d)
            {
                if (doc)
                    ++doc->SubWindowNesting;
            }
            ~Nested()
            {
                if (doc)
                    --doc->SubWindowNesting;
            }
        } nested(static_cast<RDocWriter*>(writer));
        for (RGraphLayer* layer : Layers)
            layer->AddSubWindowsDoc(*this, writer);
    }
    RDocumentedControl::AddSubWindowsDoc(writer);
}

bool RGraphEditor::SaveWindowState(RXmlElement& element)
{
    bool result = RControl::SaveWindowState(element);
    // State is stored by position as graph0, graph1 and so on, so it finds its layer again only if
    // the layers are added in the same order.
    for (size_t i = 0; i < Layers.size(); ++i) {
        RString name = RString::Literal("graph");
        name += RString::FromInteger(int64_t(i));
        // The |= on bool does not short-circuit, so the remaining layers are saved even when the
        // result is already true.
        result |= Layers[i]->SaveState(*element.GetOrAddSubItem(name));
    }
    return result;
}

void RGraphEditor::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    for (size_t i = 0; i < Layers.size(); ++i) {
        RString name = RString::Literal("graph");
        name += RString::FromInteger(int64_t(i));
        // A layer without a stored entry keeps its present state.
        if (RXmlElement* child = element.FindSubItem(name))
            Layers[i]->LoadState(*child);
    }
    // Comes last so that the view follows the zoomers as the restore left them.
    SyncViewFromZoomers();
}

// ---- Painting

void RGraphEditor::PaintContent()
{
    if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer())
        Paint(*drawer);
}

// Must run under DataLock, which Paint takes. Each of the three scales prefers an axis object, the
// override before the standard one, and falls back to evenly spaced captions through a formatter
// when there is none or its LayoutMarks fails. axisLayout is shared scratch space and has to be
// cleared before each use.
void RGraphEditor::PaintScales(RDrawer& drawer, const RRect& client, RFont* font, RColor axis, RColor major,
                               RColor minor)
{
    const RRect& g = GraphRect;
    const int32_t width = g.right - g.left + 1, height = g.bottom - g.top + 1;
    const bool axisLines = (Options[1] & kAxisLines) != 0;
    DrawerMeasurer measurer(drawer);
    // Lines are rectangles one pixel thick, since the edges are inclusive.
    auto line = [&](RRect r, RColor c) { drawer.FillRectangle(r, c, DrawingMode::AlphaBlend); };
    // The axis's caption is shared: a plain text is painted through this editor's own content
    // (steady repaints then allocate nothing), anything else through a copy.
    auto caption = [&](const RGraphAxis::Mark& mark, uint8_t alignment, int32_t fontNumber) {
        if (!mark.Caption)
            return;
        const RControlContent& source = *mark.Caption;
        RContentRef copy;
        RContentRef* handle = &captionScratch;
        if ((source.flags & ~RControlContent::kText) == 0) {
            // The scratch content is reused for one caption after another, so a field not copied
            // here would keep its value from the previous caption.
            RControlContent& own = captionScratch.Write();
            own.SetText(source.GetText(mark.Caption));
            own.textFlags = source.textFlags;
            own.textAlpha = source.textAlpha;
            own.font = source.font;
            own.borderX = source.borderX;
            own.borderY = source.borderY;
            own.alignment = source.alignment;
        } else {
            copy = mark.Caption;
            handle = &copy;
        }
        // Colour and font are changed on the editor's own content, so the axis's shared caption
        // keeps its settings. A negative font number leaves the caption's font in place.
        RControlContent& content = handle->Write();
        content.textColor = -1;
        content.color = axis;
        if (fontNumber >= 0)
            content.font = fontNumber;
        content.Paint(*handle, drawer, mark.CaptionRect, &alignment, 255);
    };
    auto text = [&](const RRect& r, const RString& s, uint8_t alignment) {
        if (!font)
            return;
        RRect box = r;
        drawer.AlignedTextOut(*font, box, s, uint8_t(alignment | kTextSingleLine), axis,
                              DrawingMode::AlphaBlend);
    };
    // At least 1, because both are divisors below and a small spacing could scale down to 0.
    const int32_t sx = std::max(1, ScaleMetric(XCaptionSpacing)),
                  sy = std::max(1, ScaleMetric(YCaptionSpacing));
    RString s;

    // X scale below the graph.
    RGraphAxis* xAxis = XAxisOverride ? XAxisOverride : XAxis;
    RGraphAxisOptions options;
    options.Gap = 4;
    options.CaptionsShown = (Options[0] & kCaptionsX) ? 1 : 0;
    axisLayout.Clear();
    if (xAxis && xAxis->LayoutMarks(measurer, {g.left, g.bottom + 1, g.right, client.bottom}, 1, axisLayout,
                                    options, ViewMinX.Get(), ViewMaxX.Get(), 3)) {
        // Takes in the graph as well as the caption row, because the grid lines are painted under
        // the same clip.
        ClipScope clip(drawer, {g.left, g.top, g.right, client.bottom});
        if (!clip.empty) {
            if (Options[0] & kCaptionsX)
                for (const auto& mark : axisLayout.PlacedMarks)
                    caption(*mark, 5, 3);
            if (Options[1] & kGridVertical) {
                const auto& marks = axisLayout.PlacedMarks;
                const size_t n = marks.size();
                for (size_t k = 0; k < n; ++k) {
                    // The axis lines already mark the ends of the graph, so the first and last
                    // marks get no line and no snap value; Snap adds 0 and 1 by itself.
                    if (axisLines && (k == 0 || k + 1 == n))
                        continue;
                    const int32_t x = int32_t(marks[k]->Pixel);
                    line({x, g.top, x, g.bottom}, major);
                    XSnapValues.push_back(marks[k]->Position);
                }
                // The axis's own minor lines are used if it has some. Otherwise the space between
                // neighbouring marks is divided evenly: marks at 100 and 200 with XSubdivisions =
                // 5 give lines at 120, 140, 160 and 180. Each line's position is also recorded for
                // snapping.
                if (!axisLayout.GridLines.empty())
                    for (const auto& grid : axisLayout.GridLines) {
                        const int32_t x = int32_t(grid.Pixel);
                        line({x, g.top, x, g.bottom}, minor);
                        XSnapValues.push_back(grid.Position);
                    }
                else
                    for (size_t k = 1; k < n; ++k) {
                        const int32_t xa = int32_t(marks[k - 1]->Pixel), xb = int32_t(marks[k]->Pixel);
                        const double va = marks[k - 1]->Position, vb = marks[k]->Position;
                        for (int32_t i = 1; i < XSubdivisions; ++i) {
                            const int32_t x = xa + i * (xb - xa) / XSubdivisions;
                            line({x, g.top, x, g.bottom}, minor);
                            XSnapValues.push_back(va + i * (vb - va) / XSubdivisions);
                        }
                    }
            }
        }
    } else {
        // Turns the visible fractions into range values: a range of 0 to 50 viewed from 0.2 to 0.6
        // is labelled 10 to 30.
        const double vl = XRange[0] + (XRange[1] - XRange[0]) * ViewMinX.Get();
        const double vr = XRange[0] + (XRange[1] - XRange[0]) * ViewMaxX.Get();
        if (Options[0] & kCaptionsX) {
            const RRect row{g.left, g.bottom + 1, g.right, client.bottom};
            XFormatter(s, *this, vl);
            text(row, s, kTextVCenter);
            XFormatter(s, *this, vr);
            text(row, s, kTextRight | kTextVCenter);
            // The two end captions are aligned inwards and the others centred on their positions.
            // A width of 400 with sx = 100 gives n = 4 and captions at 1/4, 2/4 and 3/4; below 2
            // the loop adds none.
            const int32_t n = width / sx;
            for (int32_t i = 1; i < n; ++i) {
                const int32_t x = g.left + i * width / n;
                XFormatter(s, *this, vl + i * (vr - vl) / n);
                text({x - XCaptionSpacing, row.top, x + XCaptionSpacing, row.bottom}, s,
                     kTextCenter | kTextVCenter);
            }
        }
        if (Options[1] & kGridVertical) {
            // Width 400, sx = 100, sy = 50 and XSubdivisions = 5 give n = 4 * 5 * 2 = 40, a line
            // every 10 pixels with each fifth one major. In a graph narrower than sx, n is 0 and
            // the loop does not run, so nothing is divided by it.
            const int32_t n = (width / sx) * XSubdivisions * std::max(1, sx / sy);
            for (int32_t k = 1; k < n; ++k) {
                const int32_t x = g.left + k * width / n;
                line({x, g.top, x, g.bottom}, k % XSubdivisions == 0 ? major : minor);
            }
        }
    }

    // Left Y scale.
    RGraphAxis* yAxis = YLeftAxisOverride ? YLeftAxisOverride : YLeftAxis;
    // With the option set the scale shows the zoomed part; without it, the full 0 to 1 regardless
    // of the vertical zoom.
    const bool leftFollows = (Options[0] & kLeftFollowsView) != 0;
    const double y0 = leftFollows ? ViewMinY.Get() : 0.0, y1 = leftFollows ? ViewMaxY.Get() : 1.0;
    options.CaptionsShown = (Options[0] & kCaptionsYLeft) ? 1 : 0;
    axisLayout.Clear();
    if (yAxis && yAxis->LayoutMarks(measurer, {client.left, g.top, g.left - 4, g.bottom}, 2, axisLayout,
                                    options, y0, y1, 3)) {
        ClipScope clip(drawer, {client.left, g.top, g.right, g.bottom});
        if (!clip.empty) {
            if (Options[0] & kCaptionsYLeft)
                for (const auto& mark : axisLayout.PlacedMarks)
                    caption(*mark, 2, 3);
            if (Options[1] & kGridHorizontal) {
                const auto& marks = axisLayout.PlacedMarks;
                const size_t n = marks.size();
                for (size_t k = 0; k < n; ++k) {
                    // Same rule as for X: with axis lines on, the end marks are left to Snap,
                    // which adds 0 and 1.
                    if (axisLines && (k == 0 || k + 1 == n))
                        continue;
                    const int32_t y = int32_t(marks[k]->Pixel);
                    line({g.left, y, g.right, y}, major);
                    YSnapValues.push_back(marks[k]->Position);
                }
                if (!axisLayout.GridLines.empty())
                    for (const auto& grid : axisLayout.GridLines) {
                        const int32_t y = int32_t(grid.Pixel);
                        line({g.left, y, g.right, y}, minor);
                        YSnapValues.push_back(grid.Position);
                    }
                else
                    for (size_t k = 1; k < n; ++k) {
                        const int32_t ya = int32_t(marks[k - 1]->Pixel), yb = int32_t(marks[k]->Pixel);
                        const double va = marks[k - 1]->Position, vb = marks[k]->Position;
                        for (int32_t i = 1; i < YSubdivisions; ++i) {
                            const int32_t y = ya + i * (yb - ya) / YSubdivisions;
                            line({g.left, y, g.right, y}, minor);
                            YSnapValues.push_back(va + i * (vb - va) / YSubdivisions);
                        }
                    }
            }
        }
    } else {
        // vb is the value at the bottom and vt the one at the top, so captions and lines are
        // counted upwards from g.bottom.
        const double vb = YLeftRange[0] + (YLeftRange[1] - YLeftRange[0]) * y0;
        const double vt = YLeftRange[0] + (YLeftRange[1] - YLeftRange[0]) * y1;
        if (Options[0] & kCaptionsYLeft) {
            const RRect column{client.left, g.top, g.left - 4, g.bottom};
            YLeftFormatter(s, *this, vb);
            text(column, s, kTextRight | kTextBottom);
            YLeftFormatter(s, *this, vt);
            text(column, s, kTextRight);
            const int32_t n = height / sy;
            for (int32_t i = 1; i < n; ++i) {
                const int32_t y = g.bottom - i * height / n;
                YLeftFormatter(s, *this, vb + i * (vt - vb) / n);
                // A box reaching 10 pixels above and below y centres the caption on its value.
                text({column.left, y - 10, column.right, y + 10}, s, kTextRight | kTextVCenter);
            }
        }
        if (Options[1] & kGridHorizontal) {
            const int32_t n = (height / sy) * YSubdivisions * std::max(1, sy / sx);
            for (int32_t k = 1; k < n; ++k) {
                const int32_t y = g.bottom - k * height / n;
                line({g.left, y, g.right, y}, k % YSubdivisions == 0 ? major : minor);
            }
        }
    }

    // Right Y scale: captions only.
    RGraphAxis* rAxis = YRightAxisOverride ? YRightAxisOverride : YRightAxis;
    // Works like the left scale's switch but is kept in the second option byte. The marks of this
    // scale are not added to YSnapValues, so SnapY goes by the left scale.
    const bool rightFollows = (Options[1] & kRightFollowsView) != 0;
    const double r0 = rightFollows ? ViewMinY.Get() : 0.0, r1 = rightFollows ? ViewMaxY.Get() : 1.0;
    options.CaptionsShown = 1;
    axisLayout.Clear();
    if (rAxis && rAxis->LayoutMarks(measurer, {g.right + 4, g.top, client.right, g.bottom}, 2, axisLayout,
                                    options, r0, r1, -1)) {
        ClipScope clip(drawer, {g.right, g.top, client.right, g.bottom});
        if (!clip.empty)
            for (const auto& mark : axisLayout.PlacedMarks)
                caption(*mark, 1, 3);
    } else if (Options[0] & kCaptionsYRight) {
        const double vb = YRightRange[0] + (YRightRange[1] - YRightRange[0]) * r0;
        const double vt = YRightRange[0] + (YRightRange[1] - YRightRange[0]) * r1;
        const RRect column{g.right + 4, g.top, client.right, g.bottom};
        YRightFormatter(s, *this, vb);
        text(column, s, kTextBottom);
        YRightFormatter(s, *this, vt);
        text(column, s, 0);
        const int32_t n = height / sy;
        for (int32_t i = 1; i < n; ++i) {
            const int32_t y = g.bottom - i * height / n;
            YRightFormatter(s, *this, vb + i * (vt - vb) / n);
            text({column.left, y - 10, column.right, y + 10}, s, kTextVCenter);
        }
    }
    // Leaves no marks of the axis objects behind once the caller releases DataLock.
    axisLayout.Clear();
}

void RGraphEditor::Paint(RDrawer& drawer)
{
    const RRect& g = GraphRect;
    // Returning here also leaves the snap lists, MousePos and HintText as the previous paint set
    // them.
    if (IsEmpty(g))
        return;
    RControlPayload payload;
    payload.control = this;
    // Handlers run before colours, options and layers are read, so what they change already counts
    // for this paint.
    OnBeforePaint.ExecuteImmediately(payload);

    RColor s1;
    drawer.GetStyleColor(s1, 1);
    const RStyle& style = GetStyles();
    // The + 1 lets >> 8 keep a metric whole for an opaque colour: 80 * 256 >> 8 = 80. With alpha
    // 127 the same metric gives 40.
    const int32_t a1 = s1.alpha + 1;
    // Alpha 0 in AxisColour or GridColour means not set, and the style's colour and metrics are
    // used instead. A grid colour that is set serves for major lines as it is and for minor ones
    // at half its alpha, 200 becoming 100.
    const RColor axis = AxisColour.alpha ? AxisColour : WithAlphaOf(s1, (style.GetMetric(40) * a1) >> 8);
    const RColor contrast = GridColour.alpha ? GridColour : Brightened(s1);
    const RColor major =
        GridColour.alpha ? GridColour : WithAlphaOf(contrast, (style.GetMetric(38) * a1) >> 8);
    const RColor minor = GridColour.alpha ? WithAlphaOf(GridColour, (GridColour.alpha + 1) / 2)
                                          : WithAlphaOf(contrast, (style.GetMetric(39) * a1) >> 8);
    // Captions and scales use plain fonts: the style's upper-case setting is off while they paint.
    struct UpperCaseOff {
        RControl& control;
        const bool saved;
        explicit UpperCaseOff(RControl& c) : control(c), saved(c.Has(UpperCase)) { c.Set(UpperCase, false); }
        ~UpperCaseOff() { control.Set(UpperCase, saved); }
    };
    // Optional, so that the setting can be restored early, before the layers paint, yet also when
    // something throws on the way. It is built in place because the destructor of a temporary
    // would restore the setting at once.
    std::optional<UpperCaseOff> plainFonts(std::in_place, *this);
    RFont* font = drawer.GetStyleFont(3);
    const RRect client = ClientRect;

    if (Options[1] & kAxisLines) {
        const RPen pen{axis, 1, DrawingMode::AlphaBlend};
        drawer.Line({g.left, g.bottom}, {g.right, g.bottom}, pen);
        drawer.Line({g.left, g.top}, {g.left, g.bottom}, pen);
    }
    // The lists are rebuilt with the scales. Clearing the flags makes the next Snap call add the
    // ends and sort again.
    XSnapValues.clear();
    YSnapValues.clear();
    XSnapPrepared = YSnapPrepared = false;
    // An RException from an axis is swallowed here, so the layers are painted even when the scales
    // fail. DataLock is held only for the scales and is released before the layers paint.
    RunGuarded(
        "RGraphEditor::Paint axes",
        [&] {
            RLockGuard guard(DataLock);
            PaintScales(drawer, client, font, axis, major, minor);
        },
        [](const RException&) {});

    auto diagonal = [&](double u0, double v0, double u1, double v1) {
        RPoint a = ToPixel(u0, v0), b = ToPixel(u1, v1);
        // When zoomed in, the ends can lie outside the graph; ClipLine cuts the line to it and
        // nothing is drawn if no part remains.
        if (g.ClipLine(a, b))
            drawer.Line(a, b, RPen{major, 1, DrawingMode::AlphaBlend});
    };
    if (Options[1] & kDiagonalRising)
        diagonal(XRange[0], YLeftRange[0], XRange[1], YLeftRange[1]);
    if (Options[1] & kDiagonalFalling)
        diagonal(XRange[0], YLeftRange[1], XRange[1], YLeftRange[0]);

    // Layers and hints paint with the control's own upper-case setting again.
    plainFonts.reset();

    // Cleared right before the layers paint, so a hint lasts only as long as some layer keeps
    // setting it. The mouse position is refreshed first, so layers and hint use the same point.
    HintText = RString();
    const RPoint cursor = GetCursorPosition();
    MousePos = {cursor.x - WindowPosition.x, cursor.y - WindowPosition.y};

    bool anyAfter = false;
    // Goes from the last layer to the first, so Layers[0] ends up on top. Layers with their own
    // child control are skipped, as the child paints them.
    for (auto it = Layers.rbegin(); it != Layers.rend(); ++it) {
        RGraphLayer* layer = *it;
        anyAfter |= (layer->Flags & RGraphLayer::kPaintAfterOthers) != 0;
        if ((layer->Flags & RGraphLayer::kVisible) && !layer->LayerControl &&
            !(layer->Flags & RGraphLayer::kPaintAfterOthers))
            layer->Paint(*this, drawer);
    }
    // A second pass in the same order puts the layers marked kPaintAfterOthers above the rest; it
    // is left out when there are none.
    if (anyAfter)
        for (auto it = Layers.rbegin(); it != Layers.rend(); ++it) {
            RGraphLayer* layer = *it;
            if ((layer->Flags & RGraphLayer::kVisible) && !layer->LayerControl &&
                (layer->Flags & RGraphLayer::kPaintAfterOthers))
                layer->Paint(*this, drawer);
        }

    const bool inside = Contains(g, MousePos);
    if (((Options[1] & kCrosshairVertical) || (Options[2] & kCrosshairHorizontal)) && inside) {
        // Drawn over the layers and therefore translucent: an opaque style colour gives alpha (255
        // * 80 + 80) >> 8 = 80.
        const RColor c = WithAlphaOf(s1, (s1.alpha * 80 + 80) >> 8);
        if (Options[2] & kCrosshairHorizontal) {
            RRect r{g.left, MousePos.y, g.right, MousePos.y};
            drawer.FillRectangle(r, c, DrawingMode::AlphaBlend);
        }
        if (Options[1] & kCrosshairVertical) {
            RRect r{MousePos.x, g.top, MousePos.x, g.bottom};
            drawer.FillRectangle(r, c, DrawingMode::AlphaBlend);
        }
    }
    // A hint set by a layer takes precedence over the value tooltip and is shown even when the
    // mouse is outside the graph.
    if (!HintText.IsEmpty())
        PaintHint(drawer, HintText, &HintColour, &HintPos);
    else if ((Options[1] & kValueTooltip) && inside) {
        const double u = ToViewX(MousePos.x), v = ToViewY(MousePos.y);
        // Goes from pixel to view fraction to range value, using the left Y range. The formatter
        // gets unrounded numbers.
        const double xy[2] = {XRange[0] + (XRange[1] - XRange[0]) * u,
                              YLeftRange[0] + (YLeftRange[1] - YLeftRange[0]) * v};
        RString text;
        TooltipFormatter(text, *this, xy);
        RColor automatic;
        const RPoint at{kHintAtMouse, kHintAtMouse};
        PaintHint(drawer, text, &automatic, &at);
    }
    if (Options[0] & kZoomRectDrag) {
        // The rectangle is stored in view fractions and projected again at each paint. Corners can
        // arrive crossed, as y grows upwards in the view and downwards in pixels;
        // PaintSelectionRectangle puts them in order.
        const double wx = ViewMaxX.Get() - ViewMinX.Get(), wy = ViewMaxY.Get() - ViewMinY.Get();
        auto px = [&](double u) {
            return int32_t(std::lround(g.left + (u - ViewMinX.Get()) * (g.right - g.left) / wx));
        };
        auto py = [&](double v) {
            return int32_t(std::lround(g.bottom - (v - ViewMinY.Get()) * (g.bottom - g.top) / wy));
        };
        RRect r{px(ZoomRect[0]), py(ZoomRect[1]), px(ZoomRect[2]), py(ZoomRect[3])};
        PaintSelectionRectangle(drawer, &r, 4);
    }
}
