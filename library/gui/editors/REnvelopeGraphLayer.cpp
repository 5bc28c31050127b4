/*
 * Draws an envelope as a curve with draggable handles and turns mouse, touch, wheel and key events
 * into edits of its points. UpdateMapping has to run first, since painting and hit tests rely on
 * the offsets and scales it stores. HandleEvent starts a gesture on a press, OnMove applies it to
 * the live points under the envelope's lock, and the release ends it. An edit advances the change
 * counter, which makes RefreshSegments rebuild the curve, and its notice goes out at once or at
 * the release. Paint works from a copy taken under the lock.
 */
#include "gui/editors/REnvelopeGraphLayer.h"

#include "gui/editors/REnvelopeGraphMenu.h"

#include <algorithm>
#include <cmath>

#include "core/RValueFormatting.h"
#include "core/RVariant.h"
#include "gui/editors/REnvelopePreview.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RDocWriter.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "io/RXmlElement.h"

namespace {

constexpr int32_t kKeyA = 65, kKeyDelete = 46;
// One of these flags is enough to keep a point from being removed by a double click, by drawing or
// by erasing. IsPinned is narrower: a point fixed in X alone can't be removed this way but can
// still be dragged in Y.
constexpr uint8_t kUnmovable = REnvelopePoint::kFixedX | REnvelopePoint::kFixedY | REnvelopePoint::kLocked;

bool IsEmpty(const RRect& r)
{
    // The edges are inclusive: right equal to left is still one column wide, so only right below
    // left counts as empty. Paint relies on the same rule when it counts R - L + 1 columns.
    return r.right < r.left || r.bottom < r.top;
}

bool Contains(const RRect& r, RPoint p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Locked, or fixed in both axes: never grabbed.
bool IsPinned(const REnvelopePoint& p)
{
    return (p.Flags & REnvelopePoint::kLocked) ||
           (p.Flags & (REnvelopePoint::kFixedX | REnvelopePoint::kFixedY)) ==
               (REnvelopePoint::kFixedX | REnvelopePoint::kFixedY);
}

bool UsesCurvature(const REnvelopePoint& p)
{
    // The type is used as an index into the curve table, so a value outside it is answered here,
    // as a curve without curvature, before the lookup.
    if (p.Type < 0 || p.Type >= kCurveTypeCount)
        return false;
    return (GetCurveTypeInfo(p.Type).Flags &
            (RCurveTypeInfo::kUsesCurvatureX | RCurveTypeInfo::kUsesCurvature)) != 0;
}

int32_t Round(double v)
{
    // Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where lround would give
    // -3. A plain cast would pull positions on both sides of zero towards it.
    return int32_t(std::floor(v + 0.5));
}

// Narrows the drawer's clip to a rectangle for a scope; `empty` when nothing is left.
class ClipScope {
public:
    ClipScope(RDrawer& drawer, const RRect& rect) : drawer(drawer)
    {
        drawer.GetClipRect(saved);
        // Intersecting with the saved clip means that a scope can only narrow the area, also when
        // scopes are nested. When nothing is left the drawer keeps its old clip, so a caller has
        // to test `empty` before it draws.
        const RRect r = saved.Intersected(rect);
        empty = IsEmpty(r);
        if (!empty)
            drawer.SetClipRect(r);
    }
    ~ClipScope()
    {
        if (!empty)
            drawer.SetClipRect(saved);
    }
    // A copy would set the saved clip a second time when it is destroyed, so copying is ruled out.
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
    bool empty = false;

private:
    RDrawer& drawer;
    RRect saved;
};

void SetText(RXmlElement& element, const char* key, const char* text)
{
    RVariant v;
    v.SetString(RString::Literal(text));
    element.SetAttribute(key, v);
}

void AddItem(RXmlElement& element, const char* text)
{
    RXmlElement* item = new RXmlElement(RString::Literal("controlitem"), &element);
    RVariant v;
    v.SetString(RString::Literal(text));
    item->SetValue(v);
}

const char* const kHelpText =
    "Envelope graph provides an extremely advanced way to edit any kind of shape that you can imagine. An "
    "envelope has a potentially unlimited number of points, connected by several types of curves with "
    "adjustable curvature (drag the dot in the middle of each arc) and the surroundings of each point can "
    "also "
    "be automatically smoothed using the smoothness (horizontal pull rod) control. You can also literally "
    "draw "
    "the shape in drawing mode (available via the main context menu).";
const char* const kHelpItems[] = {
    "<control>Left mouse button</control> can be used to select points. If there is a <i>point</i>, you can "
    "move it (or the entire selection) by dragging it. If there is a <i>curvature circle</i>, you can set up "
    "its tension by dragging it. If there is a <i>line</i>, you can drag both edge points of it. If there is "
    "a "
    "<i>smoothing controller</i>, you can drag its size. Hold <control>Shift</control> to drag more "
    "precisely. "
    "Hold <control>Ctrl</control> to create a new point and to remove any points above or below.",
    "<control>Left mouse button double click</control> can be used to create a new point. If there is a "
    "<i>point</i>, it will be removed instead. If there is a <i>curvature circle</i>, zero tension will be "
    "set. If there is a <i>smoothing controller</i>, zero size will be set.",
    "<control>Right mouse button</control> shows a context menu relevant to the object under the cursor or "
    "to "
    "the entire selection. Hold <control>Ctrl</control> to create or remove any points above or below.",
    "<control>Middle mouse button</control> drag creates a new point and removes any points above or below. "
    "It is the same as holding Ctrl and dragging using left mouse button.",
    "<control>Mouse wheel</control> over a point modifies its smoothing controller. If no point is selected, "
    "then all points are modified.",
    "<control>Ctrl+A</control> selects all points. <control>Delete</control> deletes all selected points.",
};

// The full smoothing zone of point i, before its smoothing factors scale it.
void FullSmoothingZone(const REnvelope& e, int32_t i, double& left, double& right)
{
    const int32_t count = e.GetPointCount();
    const REnvelopePoint& p = e.GetPoint(i);
    const double x = p.X;
    const bool hasPrevious = i > 0, hasNext = i + 1 < count;
    // A proportional point reaches equally far to both sides, limited by the nearer neighbour.
    // With points at 0, 0.4 and 1 the midpoints lie at 0.2 and 0.7, so the middle point gets h =
    // min(0.2, 0.3) = 0.2 and the zone 0.2..0.6; without the flag it is 0.2..0.7. The huge start
    // value stands for "no previous neighbour" and loses against a distance to the next one.
    if (p.Flags & REnvelopePoint::kProportional) {
        double h = hasPrevious ? x - (e.GetPoint(i - 1).X + x) / 2 : 1.7e308;
        if (hasNext)
            h = std::min(h, (e.GetPoint(i + 1).X + x) / 2 - x);
        if (h >= 1.7e308)
            h = 0.0;  // a single point has no neighbours to be smoothed towards
        left = x - h;
        right = x + h;
        return;
    }
    left = hasPrevious ? (e.GetPoint(i - 1).X + x) / 2 : x;
    right = hasNext ? (e.GetPoint(i + 1).X + x) / 2 : x;
    // An end point mirrors its one real side: a first point at 0 with the next at 0.4 has right =
    // 0.2 and so left = -0.2. A single point has both sides at x already, and the mirroring leaves
    // the zone empty.
    if (!hasPrevious)
        left = 2 * x - right;
    if (!hasNext)
        right = 2 * x - left;
}

}  // namespace

// ---- Construction and the shown envelope

REnvelopeGraphLayer::REnvelopeGraphLayer()
{
    Flags = 0x73;
    AxisX.SetupSteps(0, 10, 1);
    AxisY.SetupSteps(0, 10, 1);
    MenuOpener = OpenEnvelopeGraphMenu;
    CreateOwnEnvelope();
}

REnvelopeGraphLayer::~REnvelopeGraphLayer()
{
    // The editor may outlive the layer, and UpdateAxes lends it this layer's lock and axes. Each
    // pointer is compared first, so that a lock or axis set by someone else stays in place.
    if (Editor) {
        if (Editor->DataLock == &AxisLock)
            Editor->DataLock = nullptr;
        if (Editor->XAxisOverride == &AxisX)
            Editor->XAxisOverride = nullptr;
        if (Editor->YLeftAxisOverride == &AxisY)
            Editor->YLeftAxisOverride = nullptr;
    }
}

// Ownership follows the pointer more than the argument: passing the envelope that is already owned
// keeps it owned, even with owned = false. A different one deletes the former own envelope, and
// the option bit is then set from what is really held.
void REnvelopeGraphLayer::SetEnvelope(REnvelope* shown, bool owned)
{
    if (ownedEnvelope.get() != shown)
        ownedEnvelope.reset(owned ? shown : nullptr);
    envelope = shown;
    if (ownedEnvelope)
        Options |= kOwnsEnvelope;
    else
        Options &= uint8_t(~kOwnsEnvelope);
    // The segments and the point indices of running gestures belong to the former envelope, so
    // both are dropped.
    Segments.Clear();
    ResetPointers();
}

void REnvelopeGraphLayer::CreateOwnEnvelope()
{
    SetEnvelope(new REnvelope(), true);
}

RLock* REnvelopeGraphLayer::GetLock()
{
    return envelope ? envelope->Lock : nullptr;
}

void REnvelopeGraphLayer::OnEnvelopeLoaded()
{
    NotifyChange();
}

bool REnvelopeGraphLayer::MakePreview(RXmlElement& element, RContentRef& content, RControl* control)
{
    return MakeEnvelopePreview(*this, element, content, control);
}

void REnvelopeGraphLayer::ResetPointers()
{
    for (REnvelopePointerState& s : Pointers)
        s = REnvelopePointerState();
}

int32_t REnvelopeGraphLayer::Scale(RGraphEditor& editor, int32_t units) const
{
    return editor.GetStyles().ScaleX(units);
}

void REnvelopeGraphLayer::RefreshSegments()
{
    // A build, even one that finds nothing to do, starts the lookup hint over at MinX: only a
    // stale build is asked for, so hit tests keep walking from where the last one left off.
    if (!envelope)
        return;
    const int32_t count = envelope->GetChangeCount();
    // A counter of 0 never counts as up to date, so the segments are built anew on each call while
    // it is 0. The method takes no lock itself; its callers hold the envelope's lock, which keeps
    // the points still during the build.
    if (Segments.BuiltEnvelope == envelope && count != 0 && Segments.BuiltChangeCount == count)
        return;
    envelope->BuildSegments(Segments, true, false);
}

// ---- Change reports

void REnvelopeGraphLayer::NotifyPointChange(int32_t index)
{
    if (!envelope)
        return;
    // The counter advances before the notice, so a handler that looks at the envelope already sees
    // the new state. Index -1 stands for the envelope as a whole. The edits in this layer release
    // the lock before they come here, so handlers don't run inside it.
    envelope->BumpChangeCount();
    REnvelopeChange change;
    change.Sender = this;
    change.PointIndex = index;
    envelope->OnChange.ExecuteImmediately(change);
}

void REnvelopeGraphLayer::NotifyChange()
{
    NotifyPointChange(-1);
}

// Without kReportAtOnce a gesture only advances the counter on each step and remembers that a
// notice is due; ReportPending sends it at the release. With the option each step reports at once:
// one notice per selected point if more than one is selected, otherwise one for the gesture's
// point.
void REnvelopeGraphLayer::NotifyPointerChange(REnvelopePointerState& s)
{
    if (!envelope)
        return;
    if (!(Options & kReportAtOnce)) {
        envelope->BumpChangeCount();
        s.ChangePending = true;
        return;
    }
    std::vector<int32_t> selected;
    // The indices are collected under the lock and reported after it is released. With points 2, 5
    // and 7 selected this leads to three notices. Dragging a segment skips the selection, since it
    // moves just its two ends.
    if (s.Mode != kModeSegment) {
        RLockGuard guard(envelope->Lock, true, false);
        if (envelope->CountSelectedPoints() > 1)
            for (int32_t i = 0; i < envelope->GetPointCount(); ++i)
                if (envelope->GetPoint(i).Flags & REnvelopePoint::kSelected)
                    selected.push_back(i);
    }
    if (!selected.empty()) {
        for (int32_t i : selected)
            NotifyPointChange(i);
        return;
    }
    NotifyPointChange(s.PointIndex);
    // A segment is known by its left point, so its right end needs a notice of its own.
    if (s.Mode == kModeSegment)
        NotifyPointChange(s.PointIndex + 1);
}

// The flag is cleared first, so the same change isn't reported twice. When a left release ends a
// gesture, PointIndex is already -1, and the notice then speaks for the whole envelope.
void REnvelopeGraphLayer::ReportPending(REnvelopePointerState& s)
{
    s.ChangePending = false;
    NotifyPointChange(s.PointIndex);
}

// ---- View

void REnvelopeGraphLayer::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    if (!envelope) {
        RGraphLayer::GetRange(xMin, xMax, yMin, yMax);
        return;
    }
    RLockGuard guard(envelope->Lock, true, false);
    xMin = envelope->MinX;
    xMax = envelope->MaxX;
    yMin = envelope->MinY;
    yMax = envelope->MaxY;
}

void REnvelopeGraphLayer::UpdateMapping(RGraphEditor& editor)
{
    UpdateTransform(editor);
    UpdateAxes(editor);
}

void REnvelopeGraphLayer::UpdateTransform(RGraphEditor& editor)
{
    double minX, maxX, minY, maxY;
    GetRange(minX, maxX, minY, maxY);
    const RRect& g = editor.GraphRect;
    const auto axis = [](bool follows, double viewMin, double viewMax, double lo, double hi, double from,
                         double to, double& offset, double& origin, double& scale, double& inverse) {
        double start = lo, end = 1.0;
        if (follows) {
            start = lo + viewMin * (hi - lo);
            end = viewMax;
        }
        offset = -start;
        origin = from;
        const double span = end * (hi - lo) + (lo - start);
        const double pixels = to - from;
        // An empty value range or a graph without size gives 0 here instead of a division by zero;
        // positions then fall together on one place.
        scale = span != 0.0 ? pixels / span : 0.0;
        inverse = pixels != 0.0 ? span / pixels : 0.0;
    };
    axis((Flags & kMapXThroughView) != 0, editor.ViewMinX.Get(), editor.ViewMaxX.Get(), minX, maxX, g.left,
         g.right, OffsetX, OriginX, ScaleX, InvScaleX);
    // The Y axis runs from the bottom to the top, so its pixel length is negative. This is what
    // makes larger values appear higher, although pixel rows count downwards.
    axis((Flags & kMapYThroughView) != 0, editor.ViewMinY.Get(), editor.ViewMaxY.Get(), minY, maxY, g.bottom,
         g.top, OffsetY, OriginY, ScaleY, InvScaleY);
    InvRangeX = maxX != minX ? 1.0 / (maxX - minX) : 0.0;
    InvRangeY = maxY != minY ? 1.0 / (maxY - minY) : 0.0;
}

void REnvelopeGraphLayer::UpdateAxes(RGraphEditor& editor)
{
    int32_t unitsX = 0, unitsY = 0;
    if (envelope) {
        RLockGuard guard(envelope->Lock, true, false);
        // Read under the envelope's lock, which is released before the editor's lock is taken
        // below, so this method doesn't hold the one while it waits for the other.
        unitsX = envelope->OverrideUnitsX;
        unitsY = envelope->OverrideUnitsY;
    }
    // The axes are changed under the editor's data lock, so there has to be one. If the owner set
    // none, the layer lends its own, and the destructor takes it back.
    if (!editor.DataLock)
        editor.DataLock = &AxisLock;
    RLockGuard guard(editor.DataLock);
    // Numbered 1 to units: one grid cell per unit.
    if (unitsX >= 3 && unitsX <= 100) {
        // Four units give steps from 1 to 5, which makes four cells. The limits leave out counts
        // below 3 and above 100; for those the override is removed and the editor's own axis
        // applies again.
        AxisX.SetupSteps(1, unitsX + 1, 1);
        editor.XAxisOverride = &AxisX;
    } else {
        editor.XAxisOverride = nullptr;
    }
    if (unitsY >= 3 && unitsY <= 100) {
        AxisY.SetupSteps(1, unitsY + 1, 1);
        editor.YLeftAxisOverride = &AxisY;
    } else {
        editor.YLeftAxisOverride = nullptr;
    }
}

void REnvelopeGraphLayer::GetVisibleRange(double& x0, double& y0, double& x1, double& y1,
                                          RGraphEditor& editor) const
{
    double minX = 0, maxX = 1, minY = 0, maxY = 1;
    if (envelope) {
        minX = envelope->MinX;
        maxX = envelope->MaxX;
        minY = envelope->MinY;
        maxY = envelope->MaxY;
    }
    const bool fx = (Flags & kMapXThroughView) != 0, fy = (Flags & kMapYThroughView) != 0;
    const double a = fx ? editor.ViewMinX.Get() : 0.0, b = fx ? editor.ViewMaxX.Get() : 1.0;
    const double c = fy ? editor.ViewMinY.Get() : 0.0, d = fy ? editor.ViewMaxY.Get() : 1.0;
    x0 = minX + a * (maxX - minX);
    x1 = minX + b * (maxX - minX);
    y0 = minY + c * (maxY - minY);
    y1 = minY + d * (maxY - minY);
}

// Scales the full zone by the point's two factors. For a point at 0.4 with the zone 0.2..0.7,
// factors 0.5 and 1 give 0.3..0.7. With kLockSides the first factor serves both sides, and the
// right end becomes 0.4 + 0.3 * 0.5 = 0.55.
void REnvelopeGraphLayer::GetSmoothingExtent(const REnvelope& e, int32_t i, double& left, double& right)
{
    double fullLeft, fullRight;
    FullSmoothingZone(e, i, fullLeft, fullRight);
    const REnvelopePoint& p = e.GetPoint(i);
    const double s2 = (p.Flags & REnvelopePoint::kLockSides) ? p.SmoothX1 : p.SmoothX2;
    left = p.X + (fullLeft - p.X) * p.SmoothX1;
    right = p.X + (fullRight - p.X) * s2;
}

// Needs a point after i, and segments built from the same points, since the on-curve case reads
// the curve. Painting and the hit test both use it, which keeps the drawn circle and the place
// where it can be grabbed together.
void REnvelopeGraphLayer::GetCurvatureHandlePosition(const REnvelope& e, RCurveSegments& segments, int32_t i,
                                                     double& x, double& y)
{
    const REnvelopePoint& p0 = e.GetPoint(i);
    const REnvelopePoint& p1 = e.GetPoint(i + 1);
    const bool onCurve = p0.Type >= 0 && p0.Type < kCurveTypeCount &&
                         (GetCurveTypeInfo(p0.Type).Flags & RCurveTypeInfo::kHandleOnCurve);
    if (!onCurve) {
        // Curvature -1..1 slides the handle from the left point to the right one. Between Y = 0
        // and Y = 1 a curvature of 0 puts it at 0.5, and 0.5 puts it at (1.5 * 1 + 0.5 * 0) / 2 =
        // 0.75. OnMove solves the same formula backwards.
        x = ((1 + p0.CurvatureX) * p1.X + (1 - p0.CurvatureX) * p0.X) / 2;
        y = ((1 + p0.Curvature) * p1.Y + (1 - p0.Curvature) * p0.Y) / 2;
    } else if (std::fabs(p0.X - p1.X) >= 1e-5) {
        x = (p0.X + p1.X) / 2;
        y = segments.GetValue(x);
    } else {
        // Two points at practically the same X form a vertical step, where the curve has no single
        // value to put the handle on; halfway in Y is used instead.
        x = p0.X;
        y = (p0.Y + p1.Y) / 2;
    }
}

// Goes from the pixel to a fraction of the graph, through the view to a fraction of the full
// range, and then into the range the axis labels use. Halfway across a view of 0.25..0.75 is 0.5,
// which a label range of 1..5 shows as 3. Y is measured upwards from the bottom.
void REnvelopeGraphLayer::FormatGraphPosition(RGraphEditor& editor, RString& text, double pixelX,
                                              double pixelY) const
{
    const RRect& g = editor.GraphRect;
    const double w = g.right - g.left, h = g.bottom - g.top;
    const double u = editor.ViewMinX.Get() +
                     (editor.ViewMaxX.Get() - editor.ViewMinX.Get()) * (w != 0 ? (pixelX - g.left) / w : 0.0);
    const double v = editor.ViewMinY.Get() + (editor.ViewMaxY.Get() - editor.ViewMinY.Get()) *
                                                 (h != 0 ? (g.bottom - pixelY) / h : 0.0);
    const double xy[2] = {editor.XRange[0] + (editor.XRange[1] - editor.XRange[0]) * u,
                          editor.YLeftRange[0] + (editor.YLeftRange[1] - editor.YLeftRange[0]) * v};
    editor.TooltipFormatter(text, editor, xy);
}

void REnvelopeGraphLayer::PointText(RGraphEditor& editor, const REnvelope& source, int32_t i, RString& text)
{
    const REnvelopePoint& p = source.GetPoint(i);
    if (ValueHint)
        ValueHint(text, p.X, p.Y);
    else
        FormatGraphPosition(editor, text, PixelOfX(p.X), PixelOfY(p.Y));
}

// ---- Painting

void REnvelopeGraphLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (!envelope)
        return;
    ClipScope frame(drawer, editor.FrameRect);
    if (frame.empty)
        return;

    RColor k;
    GetColor(k, editor, drawer);
    const int32_t a = k.alpha;
    RColor curve = k, fill = k;
    // With full alpha 255 the curve gets 256 * 200 / 256 = 200 and the fill 100, so the area stays
    // fainter than the line above it.
    curve.alpha = uint8_t(((a + 1) * 200) >> 8);
    fill.alpha = uint8_t((((a + 1) * 100) >> 8) & 0x7F);
    RColor contrast = curve;
    {
        // Picks the colour for the inside of the curvature handles. A curve whose strongest
        // component is below 128 is brightened until that component is 255: (100, 50, 0) becomes
        // (255, 127, 0). A brighter one gives black. Pure black is treated apart, as it would
        // divide by zero, and becomes white.
        const int32_t m = std::max({curve.red, curve.green, curve.blue});
        const int32_t c = m < 128 ? 255 : 0;
        if (m == 0)
            contrast.red = contrast.green = contrast.blue = uint8_t(c);
        else {
            contrast.red = uint8_t(curve.red * c / m);
            contrast.green = uint8_t(curve.green * c / m);
            contrast.blue = uint8_t(curve.blue * c / m);
        }
    }
    const int32_t handleRadius = Scale(editor, 4), pointRadius = Scale(editor, 3),
                  capHeight = Scale(editor, 10), barThickness = Scale(editor, 3), barHalf = Scale(editor, 8);

    RRect clip;
    drawer.GetClipRect(clip);
    const RRect strip = editor.GraphRect.Intersected(clip);
    const int32_t L = strip.left, T = strip.top, R = strip.right, B = strip.bottom;
    if (R < L || B < T)
        return;

    // The copy drawn from: taken under the envelope's lock with the segments it is drawn through.
    bool drawing = false;
    {
        RLockGuard guard(envelope->Lock, true, false);
        if (envelope->GetPointCount() == 0)
            return;
        // Tries to reuse the storage of the last copy and falls back to a full copy if that is
        // refused. Copy and segments are made under one lock, so the handles drawn below fit the
        // curve, and the drawing itself doesn't hold up other users of the envelope.
        if (!paintCopy.CopyFromInPlace(*envelope))
            paintCopy.CopyFrom(*envelope);
        drawing = envelope->DrawingMode;
        RefreshSegments();
    }
    const REnvelope& e = paintCopy;
    const int32_t count = e.GetPointCount();

    // One sample per column, one ramp call per run of columns in a segment.
    const int32_t n = R - L + 1;
    // The buffer only grows, so repeated paints at the same size need no new memory.
    if (int32_t(samples.size()) < n)
        samples.resize(size_t(n));
    double* sample = samples.data();
    const double x0 = (L - OriginX) * InvScaleX - OffsetX;
    const double step = ((R - OriginX) * InvScaleX - (L - OriginX) * InvScaleX) / n;
    RenderCurveColumns(Segments, sample, x0, step, n);
    // Valid only for columns L to R, as it indexes the samples of the visible strip. The segment
    // loop clamps its columns for this reason.
    const auto sampleY = [&](int32_t column) { return PixelOfY(sample[column - L]); };

    if (Options & kFillArea) {
        ClipScope plot(drawer, strip);
        if (!plot.empty) {
            if (PolyPoints.GetCapacity() < n)
                PolyPoints.Resize(InlineArrayCapacityFor(n, 32));
            PolyPoints.SetCount(n);
            // MinY may lie above MaxY, and std::clamp needs its bounds in order. The area is
            // filled between the curve and the row of DefaultY.
            const double top = std::max(e.MinY, e.MaxY), bottom = std::min(e.MinY, e.MaxY);
            for (int32_t i = 0; i < n; ++i)
                PolyPoints[i] = RPointF{float(L + i), float(PixelOfY(std::clamp(sample[i], bottom, top)))};
            RSolidColorSource colours(fill, fill);
            drawer.PaintHorizontalGraph(PolyPoints, Round(PixelOfY(e.DefaultY)), colours,
                                        DrawingMode::AlphaBlend, RPoint{0, 0});
        }
    }

    const bool active = (Flags & kActive) != 0;
    const RPen pen{curve, drawer.ScaleX(2, 0, 0), DrawingMode::AlphaBlend};
    for (int32_t i = 0; i + 1 < count; ++i) {
        const REnvelopePoint& p0 = e.GetPoint(i);
        const REnvelopePoint& p1 = e.GetPoint(i + 1);
        const int32_t p = Round(PixelOfX(p0.X)), q = Round(PixelOfX(p1.X));
        // Segments that end left of the strip or begin at or beyond the right edge are skipped, so
        // a strongly zoomed view costs only what it shows.
        if (q < L || p >= editor.GraphRect.right)
            continue;
        const int32_t s = std::clamp(p, L, R), end = std::clamp(q, L, R);
        // An active layer starts and ends each segment exactly at its points instead of at the
        // sampled columns, so the line meets the dots even where the curve jumps. A segment that
        // begins outside the strip has to start from a sample.
        if (active && s == p)
            drawer.LineToF(RPointF{float(p), float(PixelOfY(p0.Y))}, pen);
        else
            drawer.LineToF(RPointF{float(s), float(sampleY(s))}, pen);
        for (int32_t c = s + 1; c <= end; ++c)
            drawer.LineToF(RPointF{float(c), float(sampleY(c))}, pen);
        if (active)
            drawer.LineToF(RPointF{float(PixelOfX(p1.X)), float(PixelOfY(p1.Y))}, pen);
        drawer.EndLineTo();
    }
    // A single point forms no segment, so the loop above drew nothing; the curve's samples are
    // drawn over the whole strip instead.
    if (count == 1) {
        drawer.LineToF(RPointF{float(L), float(sampleY(L))}, pen);
        for (int32_t c = L + 1; c <= R; ++c)
            drawer.LineToF(RPointF{float(c), float(sampleY(c))}, pen);
        drawer.EndLineTo();
    }

    if (drawing || !active)
        return;

    // Rubber band and selection box.
    double box[4] = {1, 1, 0, 0};
    for (const REnvelopePointerState& s : Pointers)
        if (s.PointIndex >= 0 && s.Mode == kModeRubberBand) {
            RRect r{Round(PixelOfX(SelectionRect[0])), Round(PixelOfY(SelectionRect[1])),
                    Round(PixelOfX(SelectionRect[2])), Round(PixelOfY(SelectionRect[3]))};
            PaintSelectionRectangle(drawer, &r, 3);
            // The corners are sorted, as the band may be pulled in any direction. Points inside it
            // are coloured as selected while it is being pulled; their flag is set only at the
            // release.
            box[0] = std::min(SelectionRect[0], SelectionRect[2]);
            box[1] = std::min(SelectionRect[1], SelectionRect[3]);
            box[2] = std::max(SelectionRect[0], SelectionRect[2]) + 1e-10;
            box[3] = std::max(SelectionRect[1], SelectionRect[3]) + 1e-10;
            break;
        }
    const auto inBox = [&](const REnvelopePoint& p) {
        return p.X >= box[0] - 1e-10 && p.X <= box[2] + 1e-10 && p.Y >= box[1] - 1e-10 &&
               p.Y <= box[3] + 1e-10;
    };

    {
        ClipScope layer(drawer, editor.LayerArea);
        if (!layer.empty)
            for (int32_t i = 0; i < count; ++i) {
                const REnvelopePoint& pt = e.GetPoint(i);
                const RPoint P{Round(PixelOfX(pt.X)), Round(PixelOfY(pt.Y))};
                if (count >= 2) {
                    double left, right;
                    GetSmoothingExtent(e, i, left, right);
                    // The bar reaches at least 8 scaled units to each side, even with no
                    // smoothing. HitTestSmoothing accepts the same distance, so there is always
                    // something to grab for pulling the smoothing open.
                    const int32_t lo = std::min(Round(PixelOfX(left)), P.x - barHalf);
                    const int32_t hi = std::max(Round(PixelOfX(right)), P.x + barHalf);
                    const int32_t h3 = barThickness / 2, h10 = capHeight / 2;
                    RRect bar{lo, P.y - h3, hi, P.y + h3}, leftCap{lo - h3, P.y - h10, lo + h3, P.y + h10},
                        rightCap{hi - h3, P.y - h10, hi + h3, P.y + h10};
                    drawer.FillRectangle(bar, curve, DrawingMode::AlphaBlend);
                    drawer.FillRectangle(leftCap, curve, DrawingMode::AlphaBlend);
                    drawer.FillRectangle(rightCap, curve, DrawingMode::AlphaBlend);
                }
                RColor colour = curve;
                // Being selected, or lying in the band, takes precedence over being pinned, so a
                // selected pinned point shows the selection colour.
                if ((pt.Flags & REnvelopePoint::kSelected) || inBox(pt))
                    colour = kSelectedColour;
                else if (IsPinned(pt))
                    colour = kFixedColour;
                drawer.FillCircle(P, pointRadius, colour, DrawingMode::AlphaBlend);
            }
    }
    {
        ClipScope handles(drawer, editor.FrameRect);
        if (!handles.empty)
            for (int32_t i = 0; i + 1 < count; ++i) {
                if (!UsesCurvature(e.GetPoint(i)))
                    continue;
                double hx, hy;
                GetCurvatureHandlePosition(e, Segments, i, hx, hy);
                // Truncated in the same way as in HitTestCurvatureHandle, so that the circle sits
                // where the hit test looks for it.
                const RPoint c{int32_t(PixelOfX(hx)), int32_t(PixelOfY(hy))};
                drawer.FillCircle(c, handleRadius, contrast, DrawingMode::AlphaBlend);
                drawer.Circle(c, handleRadius, curve, DrawingMode::AlphaBlend);
            }
    }

    // The hint of the mouse's gesture, or of the point under the mouse.
    const REnvelopePointerState& mouse = Pointers[0];
    RString text;
    // Entry 0 is the mouse; touch contacts show no hint of their own. Its index refers to the live
    // envelope while `e` is the copy, so each case checks the index against the copy's count
    // before using it.
    if (mouse.PointIndex >= 0) {
        const int32_t i = mouse.PointIndex;
        switch (mouse.Mode) {
            case kModeRubberBand: {
                RString x1, y1, x2, y2;
                editor.XFormatter(x1, editor, SelectionRect[0]);
                editor.YLeftFormatter(y1, editor, SelectionRect[1]);
                editor.XFormatter(x2, editor, SelectionRect[2]);
                editor.YLeftFormatter(y2, editor, SelectionRect[3]);
                text = x1 + RString(", ") + y1 + RString("\n") + x2 + RString(", ") + y2;
                break;
            }
            case kModeCurvature:
                if (i < count)
                    text = e.GetPoint(i).GetCurvatureText();
                break;
            case kModeSegment:
                if (i + 1 < count) {
                    RString ta, tb;
                    PointText(editor, e, i, ta);
                    PointText(editor, e, i + 1, tb);
                    text = RString("A = ") + ta + RString("\nB = ") + tb;
                }
                break;
            case kModeSmoothLeft:
            case kModeSmoothRight:
                if (i < count)
                    text = FormatPercent(mouse.Mode == kModeSmoothLeft ? e.GetPoint(i).SmoothX1
                                                                       : e.GetPoint(i).SmoothX2);
                break;
            default:
                if (i < count)
                    PointText(editor, e, i, text);
                break;
        }
    } else {
        const RPoint cursor = editor.GetCursorPosition();
        // The cursor position is given in window coordinates, and the hit test wants it relative
        // to the editor. The test looks at the live points, hence the check against the copy's
        // count afterwards.
        const int32_t hit = HitTestPoint(editor, false, cursor.x - editor.WindowPosition.x,
                                         cursor.y - editor.WindowPosition.y);
        if (hit >= 0 && hit < count)
            PointText(editor, e, hit, text);
    }
    if (!text.IsEmpty())
        editor.SetHint(text, nullptr);
}

// ---- Hit tests

int32_t REnvelopeGraphLayer::HitTestPoint(RGraphEditor& editor, bool touch, int32_t x, int32_t y)
{
    if (!envelope)
        return -1;
    // The grab area is a square of 6 scaled units to each side, doubled for a finger. Where points
    // overlap, the one with the lowest index is found.
    const int32_t tolerance = Scale(editor, 6) * (touch ? 2 : 1);
    // OnLeftPress and DeletePointAt call this while they hold the lock for writing, so the lock
    // has to let the same thread enter again. The hit tests below depend on that too.
    RLockGuard guard(envelope->Lock, true, false);
    for (int32_t i = 0; i < envelope->GetPointCount(); ++i) {
        const REnvelopePoint& p = envelope->GetPoint(i);
        if (std::abs(int32_t(PixelOfX(p.X)) - x) <= tolerance &&
            std::abs(int32_t(PixelOfY(p.Y)) - y) <= tolerance)
            return i;
    }
    return -1;
}

// Finds the left point of the segment whose handle lies under the position. The segments are
// refreshed first, since for some curve types the handle sits on the curve itself. The last point
// starts no segment and is left out.
int32_t REnvelopeGraphLayer::HitTestCurvatureHandle(RGraphEditor& editor, bool touch, int32_t x, int32_t y)
{
    if (!envelope)
        return -1;
    const int32_t tolerance = Scale(editor, 4) * (touch ? 2 : 1);
    RLockGuard guard(envelope->Lock, true, false);
    RefreshSegments();
    for (int32_t i = 0; i + 1 < envelope->GetPointCount(); ++i) {
        if (!UsesCurvature(envelope->GetPoint(i)))
            continue;
        double hx, hy;
        GetCurvatureHandlePosition(*envelope, Segments, i, hx, hy);
        if (std::abs(int32_t(PixelOfX(hx)) - x) <= tolerance &&
            std::abs(int32_t(PixelOfY(hy)) - y) <= tolerance)
            return i;
    }
    return -1;
}

// Measures only the vertical distance to the curve at the pointer's own X, so a steep stretch is
// hit within a narrower band than a flat one.
int32_t REnvelopeGraphLayer::HitTestSegment(RGraphEditor& editor, bool touch, int32_t x, int32_t y)
{
    if (!envelope)
        return -1;
    const int32_t tolerance = Scale(editor, 2) * (touch ? 2 : 1);
    RLockGuard guard(envelope->Lock, true, false);
    if (envelope->GetPointCount() < 2)
        return -1;
    RefreshSegments();
    const double v = ValueOfX(x);
    const double c = Segments.GetValue(v);
    if (std::abs(int32_t(PixelOfY(c)) - y) > tolerance)
        return -1;
    const int32_t index = envelope->GetSegmentIndex(v);
    // Callers use the result + 1 without a check of their own, so only an index that has a point
    // after it may be returned. With 4 points that is 0 to 2.
    return index >= 0 && index <= envelope->GetPointCount() - 2 ? index : -1;
}

// First wants the pointer within 6 scaled units of the point's row, then either near the point or
// anywhere along its bar. It also answers for the point itself, which is why the wheel works over
// a point; on a press HitTestPoint is asked earlier and wins.
int32_t REnvelopeGraphLayer::HitTestSmoothing(RGraphEditor& editor, bool touch, int32_t x, int32_t y,
                                              bool& leftSide)
{
    leftSide = false;
    if (!envelope)
        return -1;
    const int32_t factor = touch ? 2 : 1;
    const int32_t ty = Scale(editor, 6) * factor, tx = Scale(editor, 8) * factor;
    RLockGuard guard(envelope->Lock, true, false);
    if (envelope->GetPointCount() < 2)
        return -1;
    for (int32_t i = 0; i < envelope->GetPointCount(); ++i) {
        const REnvelopePoint& p = envelope->GetPoint(i);
        const int32_t px = int32_t(PixelOfX(p.X));
        if (std::abs(int32_t(PixelOfY(p.Y)) - y) > ty)
            continue;
        double left, right;
        GetSmoothingExtent(*envelope, i, left, right);
        if (std::abs(px - x) <= tx || (int32_t(PixelOfX(left)) <= x && x <= int32_t(PixelOfX(right)))) {
            // Exactly on the point counts as the right side.
            leftSide = x < px;
            return i;
        }
    }
    return -1;
}

double REnvelopeGraphLayer::PixelToX(RGraphEditor& editor, double x, bool snap)
{
    const double u = (x - OriginX) * InvScaleX;
    if (!snap || !envelope)
        return u - OffsetX;
    const double n = (u - (OffsetX + envelope->MinX)) * InvRangeX;
    return envelope->MinX + (envelope->MaxX - envelope->MinX) * editor.SnapX(n);
}

double REnvelopeGraphLayer::PixelToY(RGraphEditor& editor, double y, bool snap)
{
    const double u = (y - OriginY) * InvScaleY;
    if (!snap || !envelope)
        return u - OffsetY;
    // The fraction refers to the envelope's full range, not to the visible part, so the grid keeps
    // its place in the data when the view moves.
    const double n = (u - (OffsetY + envelope->MinY)) * InvRangeY;
    return envelope->MinY + (envelope->MaxY - envelope->MinY) * editor.SnapY(n);
}

// ---- Editing

void REnvelopeGraphLayer::InsertPointAt(RGraphEditor& editor, REnvelopePointerState& s, int32_t x, int32_t y,
                                        int32_t direction, bool onCurve)
{
    if (!envelope)
        return;
    {
        RLockGuard guard(envelope->Lock);
        REnvelope& e = *envelope;
        int32_t count = e.GetPointCount();
        // At the limit nothing is inserted and the pointer state stays as it was.
        if (count >= MaxPoints)
            return;
        const double vx = PixelToX(editor, x, e.SnapToGridX);
        // h is the index of the first point to the right of the new one, or the count when there
        // is none. With points at 0, 0.5 and 1, a click at 0.7 gives h = 2.
        int32_t h = count;
        for (int32_t i = 0; i < count; ++i)
            if (e.GetPoint(i).X > vx) {
                h = i;
                break;
            }
        double vy;
        // A successful hit test has also refreshed the segments, so the curve can be read right
        // after it. A point placed this way leaves the curve's height unchanged at that spot.
        if (onCurve && !e.SnapToGridY && HitTestSegment(editor, false, x, y) >= 0)
            vy = Segments.GetValue(vx);
        else
            vy = PixelToY(editor, y, e.SnapToGridY);
        auto* point = new REnvelopePoint(vx, vy, 0.0);
        // The new point splits the segment of the point before it and takes over that point's
        // curve, so both halves keep the same type. In front of the first point it takes that
        // one's settings.
        if (count > 0)
            point->CopyCurveSettings(e.GetPoint(h > 0 ? h - 1 : 0));
        e.AddPoint(point);
        // Into its place: AddPoint appends.
        for (int32_t i = e.GetPointCount() - 1; i > std::min(h, count); --i)
            std::swap(e.Points[i], e.Points[i - 1]);
        e.Update();
        count = e.GetPointCount();
        // Finds the point by its address, because updating the envelope and removing neighbours
        // can shift its index.
        const auto find = [&] {
            for (int32_t i = 0; i < e.GetPointCount(); ++i)
                if (&e.GetPoint(i) == point)
                    return i;
            return -1;
        };
        s.Mode = kModePoint;
        const int32_t k = find();
        // A point that now lies on the straight line from its neighbour to the pointer is dropped.
        const auto onLine = [&](int32_t middle, int32_t other) {
            const REnvelopePoint& m = e.GetPoint(middle);
            const REnvelopePoint& o = e.GetPoint(other);
            if (m.Flags & kUnmovable)
                return false;
            const double ox = PixelOfX(o.X), oy = PixelOfY(o.Y), mx = PixelOfX(m.X), my = PixelOfY(m.Y);
            if (x == ox)
                return false;
            const double lineY = oy + (y - oy) * (mx - ox) / (x - ox);
            return std::fabs(my - lineY) < 0.5;
        };
        if (k >= 0) {
            // direction is the last column minus the present one, so it is negative while drawing
            // to the right, and then the neighbour on the left is tested. The limits on k make
            // sure that a second neighbour exists. A double click passes 0 and removes nothing.
            if (direction < 0 && k >= 2 && onLine(k - 1, k - 2))
                e.RemovePoint(k - 1, false, false);
            else if (direction > 0 && k <= count - 3 && onLine(k + 1, k + 2))
                e.RemovePoint(k + 1, false, false);
        }
        // Looked up again, since removing the left neighbour moves the new point down by one. With
        // mode and index set, further moves drag this point, unless DrawAt clears the index.
        s.PointIndex = find();
    }
    editor.Invalidate();
    NotifyPointerChange(s);
}

// Returns false, with nothing changed, when there is no point here, the point must stay or the
// envelope is at MinPoints. The double click then goes on to its other meanings.
bool REnvelopeGraphLayer::DeletePointAt(RGraphEditor& editor, REnvelopePointerState& s, int32_t x, int32_t y,
                                        bool touch)
{
    if (!envelope)
        return false;
    {
        RLockGuard guard(envelope->Lock);
        if (envelope->GetPointCount() <= MinPoints)
            return false;
        const int32_t p = HitTestPoint(editor, touch, x, y);
        if (p < 0 || (envelope->GetPoint(p).Flags & kUnmovable))
            return false;
        envelope->RemovePoint(p, false, true);
        envelope->Update();
    }
    NotifyPointerChange(s);
    editor.Invalidate();
    return true;
}

void REnvelopeGraphLayer::DrawAt(RGraphEditor& editor, REnvelopePointerState& s, int32_t x, int32_t y,
                                 int32_t lastX)
{
    if (!envelope)
        return;
    const int32_t d3 = Scale(editor, 3);
    int32_t a, b;
    // The strip to clear runs from just past the last column to 3 scaled units ahead of the
    // pointer. Moving from 100 to 110 at scale 1 gives 101..113, and moving back gives 97..109.
    // Leaving out the last column spares the point drawn there a moment ago.
    if (lastX < x)
        a = lastX + 1, b = x + d3;
    else if (lastX == x)
        a = x - d3, b = x + d3;
    else
        a = x - d3, b = lastX - 1;
    int32_t counted = 0, count = 0;
    {
        RLockGuard guard(envelope->Lock);
        REnvelope& e = *envelope;
        const auto snapped = [&](int32_t pixel) {
            const double position = (ValueOfX(pixel) - e.MinX) * InvRangeX;
            return int32_t(PixelOfX(e.MinX + (e.MaxX - e.MinX) * editor.SnapX(position)));
        };
        // On a grid the strip is widened to the nearest grid columns, plus one pixel on each side
        // for what the truncation to whole pixels may lose.
        if (e.SnapToGridX) {
            a = snapped(a) - 1;
            b = snapped(b) + 1;
        }
        const int32_t lo = Round(PixelOfX(e.MinX)), hi = Round(PixelOfX(e.MaxX));
        a = std::clamp(a, std::min(lo, hi), std::max(lo, hi));
        b = std::clamp(b, std::min(lo, hi), std::max(lo, hi));
        for (int32_t i = 0; i < e.GetPointCount();) {
            REnvelopePoint& p = e.GetPoint(i);
            const int32_t px = int32_t(PixelOfX(p.X));
            if (px < a || px > b) {
                ++i;
                continue;
            }
            // With an X grid the points in the strip stay and only take the new height; without
            // one they make room for the new point. Since a removal moves the next point into
            // place i, the index doesn't advance.
            if (!(p.Flags & kUnmovable) && !e.SnapToGridX) {
                e.RemovePoint(i, false, false);
                continue;
            }
            // Locked points are left as they are, like every other edit leaves them.
            if (!(p.Flags & (REnvelopePoint::kFixedY | REnvelopePoint::kLocked)))
                p.Y = PixelToY(editor, y, e.SnapToGridY);
            // A point that stayed in the strip stands for the drawn position, so no new point is
            // put beside it below.
            ++counted;
            ++i;
        }
        e.Update();
        e.RemoveDuplicatePoints();
        count = e.GetPointCount();
    }
    // Runs after the lock's scope, since InsertPointAt sends its own notice and must not do so
    // under the lock.
    if (counted == 0 && count < MaxPoints) {
        InsertPointAt(editor, s, x, y, lastX - x, false);
        // A valid index would make the next move drag the inserted point. With -1, OnMove comes
        // back to its drawing branch and the stroke goes on.
        s.PointIndex = -1;
    }
    NotifyPointerChange(s);
    editor.Invalidate();
}

void REnvelopeGraphLayer::ErasePointsAt(RGraphEditor& editor, REnvelopePointerState& s, int32_t x,
                                        int32_t lastX)
{
    if (!envelope)
        return;
    const int32_t d3 = Scale(editor, 3);
    int32_t a, b;
    // Follows the direction of movement like DrawAt, so a quick stroke also erases the columns the
    // mouse skipped between two events.
    if (lastX < x)
        a = lastX + 1, b = x + d3;
    else if (lastX == x)
        a = x, b = x + d3;
    else
        a = x - d3, b = lastX - 1;
    bool removed = false;
    {
        RLockGuard guard(envelope->Lock);
        REnvelope& e = *envelope;
        for (int32_t i = 0; i < e.GetPointCount();) {
            const REnvelopePoint& p = e.GetPoint(i);
            const int32_t px = int32_t(PixelOfX(p.X));
            if (px >= a && px <= b && !(p.Flags & kUnmovable)) {
                e.RemovePoint(i, false, false);
                removed = true;
            } else {
                ++i;
            }
        }
        e.Update();
    }
    // Passing over an empty stretch changes nothing and so isn't reported.
    if (removed)
        NotifyPointerChange(s);
    editor.Invalidate();
}

// The selection if there is one, otherwise every point: with 1 and 3 selected the result is {1,
// 3}, and with nothing selected among four points it is 0 to 3. The indices hold only until points
// are added, removed or reordered.
void REnvelopeGraphLayer::GetTargetPoints(std::vector<int32_t>& targets)
{
    targets.clear();
    if (!envelope)
        return;
    RLockGuard guard(envelope->Lock, true, false);
    const bool any = envelope->CountSelectedPoints() > 0;
    for (int32_t i = 0; i < envelope->GetPointCount(); ++i)
        if (!any || (envelope->GetPoint(i).Flags & REnvelopePoint::kSelected))
            targets.push_back(i);
}

void REnvelopeGraphLayer::OpenMenu(RGraphEditor& editor, RPoint position, const std::vector<int32_t>& targets,
                                   bool general)
{
    if (MenuOpener)
        MenuOpener(editor, *this, position, targets, general);
}

// ---- Input

int32_t REnvelopeGraphLayer::OnLeftPress(RGraphEditor& editor, REnvelopePointerState& s, RPoint p,
                                         uint8_t keys, bool touch)
{
    // HandleEvent has already ruled out a null envelope. The lock is held over all the tests, so
    // an index found by one of them still fits when it is used.
    RLockGuard guard(envelope->Lock);
    REnvelope& e = *envelope;
    int32_t hit = HitTestPoint(editor, touch, p.x, p.y);
    // The order of the tests decides what wins where handles overlap: point, curvature, smoothing,
    // segment, and last the rubber band. A pinned point isn't grabbed, but the press can still
    // catch a handle that lies in the same place.
    if (hit >= 0 && !IsPinned(e.GetPoint(hit))) {
        // Grabbing one of several selected points moves them all. Grabbing any other point gives
        // up the selection and moves that point alone.
        if ((e.GetPoint(hit).Flags & REnvelopePoint::kSelected) && e.CountSelectedPoints() > 1)
            s.Mode = kModeSelection;
        else {
            s.Mode = kModePoint;
            e.DeselectAll();
        }
        s.PointIndex = hit;
        return 1;
    }
    hit = HitTestCurvatureHandle(editor, touch, p.x, p.y);
    if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked)) {
        s.Mode = kModeCurvature;
        s.PointIndex = hit;
        return 1;
    }
    bool leftSide = false;
    hit = HitTestSmoothing(editor, touch, p.x, p.y, leftSide);
    if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked)) {
        s.Mode = leftSide ? kModeSmoothLeft : kModeSmoothRight;
        s.PointIndex = hit;
        return 1;
    }
    hit = HitTestSegment(editor, touch, p.x, p.y);
    if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked) &&
        !(e.GetPoint(hit + 1).Flags & REnvelopePoint::kLocked)) {
        s.Mode = kModeSegment;
        s.PointIndex = hit;
        return 1;
    }
    s.Mode = kModeRubberBand;
    // The 0 names no point here. It only marks the gesture as running, since a negative index
    // means that there is none.
    s.PointIndex = 0;
    // Kept as values rather than pixels, so the band stays on the same data if the view changes
    // during the drag.
    SelectionRect[0] = SelectionRect[2] = ValueOfX(p.x);
    SelectionRect[1] = SelectionRect[3] = ValueOfY(p.y);
    if (!(keys & kKeyShift))
        e.DeselectAll();
    editor.Invalidate();
    return 1;
}

void REnvelopeGraphLayer::MovePoints(RGraphEditor& editor, REnvelopePointerState& s, RPoint p, uint8_t keys)
{
    RLockGuard guard(envelope->Lock);
    REnvelope& e = *envelope;
    if (s.PointIndex >= e.GetPointCount())
        return;
    // Held by address, as ConstrainPoints may change the order; the index is found again at the
    // end. If the point is no longer there, the index stays -1 and the drag ends.
    REnvelopePoint* grabbed = &e.GetPoint(s.PointIndex);
    if (IsPinned(*grabbed))
        return;
    std::vector<REnvelopePoint*> moved;
    if (s.Mode == kModePoint)
        moved.push_back(grabbed);
    else
        for (int32_t i = 0; i < e.GetPointCount(); ++i)
            if (e.GetPoint(i).Flags & REnvelopePoint::kSelected)
                moved.push_back(&e.GetPoint(i));
    const bool fixedX = grabbed->Flags & REnvelopePoint::kFixedX,
               fixedY = grabbed->Flags & REnvelopePoint::kFixedY;
    // Moves the chosen points by one common distance, which keeps their shape. Points locked or
    // fixed in this axis stay behind.
    const auto shift = [&](double REnvelopePoint::*axis, double d, uint8_t skip) {
        for (REnvelopePoint* q : moved)
            if (!(q->Flags & skip))
                q->*axis += d;
    };
    if (!(keys & (kKeyCtrl | kKeyShift))) {
        const bool alt = (keys & kKeyAlt) != 0;
        // Alt turns snapping on for both axes, even if the envelope's own settings have it off.
        const bool snapX = alt || e.SnapToGridX, snapY = alt || e.SnapToGridY;
        if (!fixedX) {
            double nx = PixelToX(editor, p.x, snapX);
            if (s.Mode == kModePoint)
                grabbed->X = nx;
            else {
                // The grabbed point is held inside the range before the distance is taken. With it
                // at 0.8, MaxX at 1 and the pointer at 1.3, the selection moves by 0.2 and not by
                // 0.5.
                nx = std::clamp(nx, e.MinX, e.MaxX);
                shift(&REnvelopePoint::X, nx - grabbed->X, REnvelopePoint::kFixedX | REnvelopePoint::kLocked);
            }
        }
        if (!fixedY) {
            double ny = PixelToY(editor, p.y, snapY);
            if (s.Mode == kModePoint)
                grabbed->Y = ny;
            else {
                ny = std::clamp(ny, std::min(e.MinY, e.MaxY), std::max(e.MinY, e.MaxY));
                shift(&REnvelopePoint::Y, ny - grabbed->Y, REnvelopePoint::kFixedY | REnvelopePoint::kLocked);
            }
        }
    } else {
        s.CursorHeld = true;
        double x0, y0, x1, y1;
        GetVisibleRange(x0, y0, x1, y1, editor);
        if (!fixedX) {
            // A fine drag moves by a ten-thousandth of the visible range per pixel: 20 pixels over
            // a visible 0..1 give 0.002. Zooming in thus makes it finer still.
            const double dx = (x1 - x0) * (p.x - s.LastX) * 0.0001;
            const double target = std::clamp(grabbed->X + dx, e.MinX, e.MaxX);
            shift(&REnvelopePoint::X, target - grabbed->X, REnvelopePoint::kFixedX | REnvelopePoint::kLocked);
        }
        if (!fixedY) {
            // The rows are subtracted the other way round than the columns, because moving up
            // lowers the pixel row but should raise the value.
            const double dy = (y1 - y0) * (s.LastY - p.y) * 0.0001;
            const double target =
                std::clamp(grabbed->Y + dy, std::min(e.MinY, e.MaxY), std::max(e.MinY, e.MaxY));
            shift(&REnvelopePoint::Y, target - grabbed->Y, REnvelopePoint::kFixedY | REnvelopePoint::kLocked);
        }
    }
    e.ConstrainPoints();
    s.PointIndex = -1;
    for (int32_t i = 0; i < e.GetPointCount(); ++i)
        if (&e.GetPoint(i) == grabbed)
            s.PointIndex = i;
}

int32_t REnvelopeGraphLayer::OnMove(RGraphEditor& editor, REnvelopePointerState& s, RControlEvent& event,
                                    RPoint p, bool touch)
{
    const uint8_t keys = event.keys;
    const bool ctrl = (keys & kKeyCtrl) != 0, fine = (keys & (kKeyCtrl | kKeyShift)) != 0;
    editor.Invalidate();
    // No index means that nothing was grabbed, so a held button draws or erases. The middle button
    // always draws; the left one needs Ctrl or drawing mode, and the right one needs Ctrl to
    // erase.
    if (s.PointIndex < 0) {
        bool drawingMode;
        {
            RLockGuard guard(envelope->Lock, true, false);
            drawingMode = envelope->DrawingMode;
        }
        if ((keys & kKeyMiddleButton) || ((keys & kKeyLeftButton) && (drawingMode || ctrl)))
            DrawAt(editor, s, p.x, p.y, s.LastX);
        else if ((keys & kKeyRightButton) && ctrl)
            ErasePointsAt(editor, s, p.x, s.LastX);
        else
            return 0;
        s.LastX = p.x;
        s.LastY = p.y;
        return 1;
    }
    // Cleared on every move and set again only by the fine branches, so letting go of the key
    // frees the cursor in the middle of a drag.
    s.CursorHeld = false;
    switch (s.Mode) {
        case kModeRubberBand:
            SelectionRect[2] = ValueOfX(p.x);
            SelectionRect[3] = ValueOfY(p.y);
            break;
        case kModePoint:
        case kModeSelection:
            MovePoints(editor, s, p, keys);
            break;
        case kModeCurvature: {
            RLockGuard guard(envelope->Lock);
            REnvelope& e = *envelope;
            if (s.PointIndex + 1 >= e.GetPointCount())
                break;
            REnvelopePoint& p0 = e.GetPoint(s.PointIndex);
            const REnvelopePoint& p1 = e.GetPoint(s.PointIndex + 1);
            // The type is clamped before the lookup, as it serves as an index into the curve
            // table.
            const uint8_t row = GetCurveTypeInfo(std::clamp(p0.Type, 0, kCurveTypeCount - 1)).Flags;
            const double dx = s.LastX - p.x, dy = s.LastY - p.y;
            const double sign = p1.Y <= p0.Y ? 1.0 : -1.0;
            if (fine || (row & RCurveTypeInfo::kHandleOnCurve)) {
                // Here the change comes from the distance moved, not from the place of the
                // pointer: 20 pixels change the curvature by 0.1, or by 0.01 in a fine drag.
                const double rate = fine ? 0.0005 : 0.005;
                s.CursorHeld = fine;
                if (row & RCurveTypeInfo::kUsesCurvatureX)
                    p0.CurvatureX += dx * rate;
                if (row & RCurveTypeInfo::kUsesCurvature)
                    p0.Curvature += sign * dy * rate;
            } else {
                // Solves GetCurvatureHandlePosition for the curvature, so the handle follows the
                // pointer: a quarter below the top between 0 and 1 is 0.75, which gives 2 * 0.75 -
                // 1 = 0.5. If both ends share the coordinate there is nothing to divide by, and
                // the value stays.
                if ((row & RCurveTypeInfo::kUsesCurvatureX) && p1.X != p0.X)
                    p0.CurvatureX = 2 * (ValueOfX(p.x) - p0.X) / (p1.X - p0.X) - 1;
                if ((row & RCurveTypeInfo::kUsesCurvature) && p1.Y != p0.Y)
                    p0.Curvature = 2 * (ValueOfY(p.y) - p0.Y) / (p1.Y - p0.Y) - 1;
            }
            p0.CurvatureX = std::clamp(p0.CurvatureX, -1.0, 1.0);
            p0.Curvature = std::clamp(p0.Curvature, -1.0, 1.0);
            // Other selected points take the same values, not the same change, so the selection
            // ends up with one common curvature. Locked points are passed over.
            if ((p0.Flags & REnvelopePoint::kSelected) && e.CountSelectedPoints() > 1)
                for (int32_t i = 0; i < e.GetPointCount(); ++i) {
                    REnvelopePoint& q = e.GetPoint(i);
                    if (&q != &p0 && (q.Flags & REnvelopePoint::kSelected) &&
                        !(q.Flags & REnvelopePoint::kLocked)) {
                        q.CurvatureX = p0.CurvatureX;
                        q.Curvature = p0.Curvature;
                    }
                }
            break;
        }
        case kModeSegment: {
            RLockGuard guard(envelope->Lock);
            REnvelope& e = *envelope;
            if (s.PointIndex + 1 >= e.GetPointCount())
                break;
            double d;
            if (!ctrl) {
                // The last step moved the points and advanced the counter, so the curve has to be
                // rebuilt before the distance is measured.
                RefreshSegments();
                const double vx = PixelToX(editor, p.x, e.SnapToGridX);
                // The vertical gap between pointer and curve is added to both ends: a curve at 0.4
                // with the pointer at 0.55 moves both by 0.15. An end fixed in Y or locked stays,
                // and the segment then tilts.
                d = PixelToY(editor, p.y, e.SnapToGridY) - Segments.GetValue(vx);
            } else {
                s.CursorHeld = true;
                double x0, y0, x1, y1;
                GetVisibleRange(x0, y0, x1, y1, editor);
                d = (s.LastY - p.y) * 0.0001 * (y1 - y0);
            }
            for (int32_t i : {s.PointIndex, s.PointIndex + 1}) {
                REnvelopePoint& q = e.GetPoint(i);
                if (!(q.Flags & (REnvelopePoint::kFixedY | REnvelopePoint::kLocked)))
                    q.Y += d;
            }
            e.ConstrainPoints();
            break;
        }
        case kModeSmoothLeft:
        case kModeSmoothRight: {
            RLockGuard guard(envelope->Lock);
            REnvelope& e = *envelope;
            if (s.PointIndex >= e.GetPointCount())
                break;
            REnvelopePoint& q = e.GetPoint(s.PointIndex);
            double left, right;
            FullSmoothingZone(e, s.PointIndex, left, right);
            const double v = ValueOfX(p.x) - q.X;
            const bool lockSides = (q.Flags & REnvelopePoint::kLockSides) != 0;
            if (s.Mode == kModeSmoothLeft) {
                // The share of the full zone that the pointer has reached. For a point at 0.4 with
                // its zone starting at 0.2, a pointer at 0.3 gives -0.1 / -0.2 = 0.5. Crossing to
                // the other side of the point is held at 0, and a zone without width gives 0 too.
                const double amount = left != q.X ? std::clamp(v / (left - q.X), 0.0, 1.0) : 0.0;
                q.SmoothX1 = amount;
                if (lockSides)
                    q.SmoothX2 = amount;
            } else {
                const double amount = right != q.X ? std::clamp(v / (right - q.X), 0.0, 1.0) : 0.0;
                q.SmoothX2 = amount;
                if (lockSides)
                    q.SmoothX1 = amount;
            }
            if ((q.Flags & REnvelopePoint::kSelected) && e.CountSelectedPoints() > 1)
                for (int32_t i = 0; i < e.GetPointCount(); ++i) {
                    REnvelopePoint& o = e.GetPoint(i);
                    if (&o != &q && (o.Flags & REnvelopePoint::kSelected) &&
                        !(o.Flags & REnvelopePoint::kLocked)) {
                        o.SmoothX1 = q.SmoothX1;
                        o.SmoothX2 = q.SmoothX2;
                    }
                }
            break;
        }
        default:
            break;
    }
    // Pulling the rubber band alters no point, so there is nothing to report.
    if (s.Mode != kModeRubberBand)
        NotifyPointerChange(s);
    // A fine drag keeps the mouse cursor where the drag started; a touch contact moves none.
    bool warped = false;
    if (s.CursorHeld && (p.x != s.LastX || p.y != s.LastY) && !touch)
        if (RWin32WindowSystem* service = editor.GetService()) {
            service->SetCursorPosInWindow(
                editor.Window, {s.LastX + editor.WindowPosition.x, s.LastY + editor.WindowPosition.y});
            warped = true;
        }
    // After the cursor was put back, the old position stays the reference, and the next distance
    // is measured from where the cursor really is. The extra move that the reset may cause then
    // has no distance. A touch contact isn't put back, so its position has to follow.
    if (!warped) {
        s.LastX = p.x;
        s.LastY = p.y;
    }
    return 1;
}

int32_t REnvelopeGraphLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    if (!envelope)
        return 0;
    const RPoint p{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
    // Entry 0 belongs to the mouse and the others to touch contacts. An id beyond the array shares
    // the last entry instead of reaching past the end.
    const int32_t id = std::clamp(event.touch, 0, kPointerCount - 1);
    const bool touch = event.touch > 0;
    REnvelopePointerState& s = Pointers[id];
    const uint8_t keys = event.keys;
    const bool ctrl = (keys & kKeyCtrl) != 0;
    const auto drawingMode = [&] {
        RLockGuard guard(envelope->Lock, true, false);
        return envelope->DrawingMode;
    };
    switch (event.type) {
        case kLeftPress:
            // A new press drops what an earlier gesture left behind, even if it falls outside the
            // client area and is refused.
            s = REnvelopePointerState();
            s.LastX = p.x;
            s.LastY = p.y;
            if (!Contains(editor.ClientRect, p))
                return 0;
            if (ctrl || drawingMode()) {
                // Passing the pointer's own column as the last one makes the first strip reach
                // equally far to both sides.
                DrawAt(editor, s, p.x, p.y, p.x);
                return 1;
            }
            return OnLeftPress(editor, s, p, keys, touch);
        case kRightPress:
            s = REnvelopePointerState();
            // Without Ctrl the press is left alone; the menu opens at the release.
            if (!ctrl)
                return 0;
            s.LastX = p.x;
            s.LastY = p.y;
            ErasePointsAt(editor, s, p.x, p.x);
            return 1;
        case kMiddlePress:
            s.LastX = p.x;
            s.LastY = p.y;
            DrawAt(editor, s, p.x, p.y, p.x);
            return 1;
        case kLeftRelease:
            if (s.PointIndex >= 0) {
                // Ends the gesture before the report, which then goes out with index -1 for the
                // whole envelope.
                s.PointIndex = -1;
                if (s.Mode == kModeRubberBand) {
                    RLockGuard guard(envelope->Lock);
                    REnvelope& e = *envelope;
                    // Shift adds the points in the band to the present selection; without it they
                    // replace the selection.
                    if (!(keys & kKeyShift))
                        e.DeselectAll();
                    const double x1 = std::min(SelectionRect[0], SelectionRect[2]),
                                 x2 = std::max(SelectionRect[0], SelectionRect[2]);
                    const double y1 = std::min(SelectionRect[1], SelectionRect[3]),
                                 y2 = std::max(SelectionRect[1], SelectionRect[3]);
                    SelectionRect[0] = x1, SelectionRect[1] = y1, SelectionRect[2] = x2,
                    SelectionRect[3] = y2;
                    for (int32_t i = 0; i < e.GetPointCount(); ++i) {
                        REnvelopePoint& q = e.GetPoint(i);
                        // The small margin keeps points on the edge of the band inside despite
                        // rounding, just as Paint colours them while the band is pulled.
                        if (q.X >= x1 - 1e-10 && q.X <= x2 + 1e-10 && q.Y >= y1 - 1e-10 && q.Y <= y2 + 1e-10)
                            q.Flags |= REnvelopePoint::kSelected;
                    }
                }
                editor.Invalidate();
                if (s.ChangePending)
                    ReportPending(s);
                return 1;
            }
            // A drawing stroke leaves no index, so its pending notice is sent by the same code
            // that ends a middle-button stroke.
            [[fallthrough]];
        case kMiddleRelease:
            if (s.ChangePending) {
                ReportPending(s);
                return 1;
            }
            return 0;
        case kRightRelease: {
            // With Ctrl or Shift held the release ends an erasing stroke and only sends its
            // notice; the menu stays closed.
            if (keys & (kKeyCtrl | kKeyShift)) {
                if (s.ChangePending) {
                    ReportPending(s);
                    return 1;
                }
                return 0;
            }
            std::vector<int32_t> targets;
            bool general = true;
            bool chosen = false;
            if (!drawingMode()) {
                const int32_t point = HitTestPoint(editor, touch, p.x, p.y);
                bool leftSide = false;
                int32_t hit;
                if (point >= 0) {
                    bool inSelection;
                    {
                        RLockGuard guard(envelope->Lock, true, false);
                        inSelection = (envelope->GetPoint(point).Flags & REnvelopePoint::kSelected) &&
                                      envelope->CountSelectedPoints() > 1;
                    }
                    // A click on one of several selected points means the whole selection; on any
                    // other point it means that point alone.
                    if (inSelection)
                        GetTargetPoints(targets);
                    else
                        targets = {point};
                    general = false;
                    chosen = true;
                } else if ((hit = HitTestCurvatureHandle(editor, touch, p.x, p.y)) >= 0) {
                    targets = {hit};
                    chosen = true;
                } else if ((hit = HitTestSmoothing(editor, touch, p.x, p.y, leftSide)) >= 0) {
                    targets = {hit};
                    chosen = true;
                } else if ((hit = HitTestSegment(editor, touch, p.x, p.y)) >= 0) {
                    // The segment test only returns an index with a point after it, so hit + 1
                    // exists.
                    targets = {hit, hit + 1};
                    chosen = true;
                }
            }
            // In drawing mode, or over empty space, the menu applies to the selection or, without
            // one, to all points.
            if (!chosen)
                GetTargetPoints(targets);
            OpenMenu(editor, p, targets, general);
            return 1;
        }
        case kLeftDoubleClick: {
            if (!Contains(editor.ClientRect, p))
                return 0;
            if (DeletePointAt(editor, s, p.x, p.y, touch)) {
                NotifyChange();
                return 1;
            }
            int32_t changed = -1;
            {
                RLockGuard guard(envelope->Lock);
                REnvelope& e = *envelope;
                bool leftSide = false;
                int32_t hit = HitTestCurvatureHandle(editor, touch, p.x, p.y);
                // Double clicks reset what a drag would change, in the same order of handles.
                // `changed` carries the index out of the lock, so the notice is sent after the
                // release of it.
                if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked)) {
                    e.GetPoint(hit).CurvatureX = e.GetPoint(hit).Curvature = 0.0;
                    changed = hit;
                } else if ((hit = HitTestSmoothing(editor, touch, p.x, p.y, leftSide)) >= 0 &&
                           !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked)) {
                    e.GetPoint(hit).SmoothX1 = e.GetPoint(hit).SmoothX2 = 0.0;
                    changed = hit;
                } else {
                    e.DeselectAll();
                }
            }
            if (changed >= 0) {
                editor.Invalidate();
                NotifyPointChange(changed);
                return 1;
            }
            // Reached only if no point, curvature handle or smoothing bar took the click. Close to
            // the line the new point is put on the curve, and holding the button then drags it.
            InsertPointAt(editor, s, p.x, p.y, 0, true);
            return 1;
        }
        case kMouseMove:
            return OnMove(editor, s, event, p, touch);
        case kWheel: {
            if ((keys & (kKeyCtrl | kKeyAlt | kKeyShift)) || drawingMode())
                return 0;
            bool leftSide = false;
            const int32_t hovered = HitTestSmoothing(editor, touch, p.x, p.y, leftSide);
            if (hovered < 0)
                return 0;
            int32_t selected;
            {
                RLockGuard guard(envelope->Lock);
                REnvelope& e = *envelope;
                selected = e.CountSelectedPoints();
                // The whole selection is changed only if the pointer is over one of its points;
                // otherwise just the hovered point is.
                const bool all = selected >= 1 && (e.GetPoint(hovered).Flags & REnvelopePoint::kSelected);
                const int32_t delta = event.wheel;
                // A full wheel notch is 120. A delta of 240 gives 2 steps and adds 0.1, while a
                // finer wheel sending 40 still counts as one step of 0.05 in its direction instead
                // of being lost by the division.
                const int32_t k = std::abs(delta) < 120 ? (delta > 0) - (delta < 0) : delta / 120;
                for (int32_t i = 0; i < e.GetPointCount(); ++i) {
                    REnvelopePoint& q = e.GetPoint(i);
                    if (all ? !(q.Flags & REnvelopePoint::kSelected) : i != hovered)
                        continue;
                    q.SmoothX1 = std::clamp(q.SmoothX1 + 0.05 * k, 0.0, 1.0);
                    // Locked sides take the first value as it is, so two sides that had drifted
                    // apart are made equal again.
                    q.SmoothX2 = (q.Flags & REnvelopePoint::kLockSides)
                                     ? q.SmoothX1
                                     : std::clamp(q.SmoothX2 + 0.05 * k, 0.0, 1.0);
                }
            }
            NotifyPointChange(selected > 1 ? -1 : hovered);
            editor.Invalidate();
            return 1;
        }
        case kKeyUp: {
            bool removed = false;
            {
                RLockGuard guard(envelope->Lock);
                REnvelope& e = *envelope;
                // Selecting all points alters only their flags and sends no notice, unlike Delete.
                // Other keys, and Delete without a selection, return 0 and count as not handled.
                if (event.key == kKeyA && ctrl)
                    e.SelectAll();
                else if (event.key == kKeyDelete && e.CountSelectedPoints() > 0) {
                    e.RemoveSelectedPoints();
                    e.Update();
                    removed = true;
                } else
                    return 0;
            }
            if (removed)
                NotifyChange();
            editor.Invalidate();
            return 1;
        }
        case kFocusLost:
            ResetPointers();
            editor.Invalidate();
            return 0;
        default:
            return 0;
    }
}

int32_t REnvelopeGraphLayer::GetCursor(RGraphEditor& editor, RPoint point)
{
    if (!envelope)
        return -1;
    const REnvelopePointerState& mouse = Pointers[0];
    // During a mouse gesture its mode decides the cursor, wherever the pointer has got to
    // meanwhile, so a quick drag doesn't make it flicker.
    if (mouse.PointIndex >= 0) {
        if (mouse.CursorHeld)
            return 13;
        switch (mouse.Mode) {
            case kModeRubberBand:
                return 0;
            case kModePoint:
            case kModeSelection:
                return 9;
            case kModeCurvature:
                return 4;
            case kModeSegment:
                return 11;
            default:
                return 12;
        }
    }
    // Over the caption column and row the editor's own cursors apply.
    if (!Contains(editor.GraphRect, point))
        return -1;
    const uint8_t keys = editor.GetMouseKeyState();
    if (keys & kKeyAlt)
        return -1;
    RLockGuard guard(envelope->Lock, true, false);
    const REnvelope& e = *envelope;
    if (e.DrawingMode)
        return 6;
    // Same order and same lock checks as in OnLeftPress, so the cursor announces what a press
    // would really grab. A change to one of them has to be made in the other too.
    int32_t hit = HitTestPoint(editor, false, point.x, point.y);
    if (hit >= 0 && !IsPinned(e.GetPoint(hit)))
        return 9;
    hit = HitTestCurvatureHandle(editor, false, point.x, point.y);
    if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked))
        return 4;
    bool leftSide = false;
    hit = HitTestSmoothing(editor, false, point.x, point.y, leftSide);
    if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked))
        return 12;
    hit = HitTestSegment(editor, false, point.x, point.y);
    if (hit >= 0 && !(e.GetPoint(hit).Flags & REnvelopePoint::kLocked) &&
        !(e.GetPoint(hit + 1).Flags & REnvelopePoint::kLocked))
        return 11;
    return (keys & kKeyCtrl) ? 6 : 0;
}

// ---- Help, documentation and window state

void REnvelopeGraphLayer::AddHelpItems(RXmlElement& element)
{
    // Only an active layer reacts to editing, so a layer that is merely shown adds no
    // instructions.
    if (!(Flags & kActive))
        return;
    SetText(element, "controlname", "Envelope graph");
    SetText(element, "control", kHelpText);
    for (const char* item : kHelpItems)
        AddItem(element, item);
}

void REnvelopeGraphLayer::AddSubWindowsDoc(RGraphEditor&, void*)
{
    // The envelope graph menu documents itself here once it exists; in export mode 2 nothing is
    // added in any case.
    if (DocExportMode == 2)
        return;
}

bool REnvelopeGraphLayer::SaveState(RXmlElement& element)
{
    // Without an envelope nothing is written, and false tells the caller so.
    if (!envelope)
        return false;
    envelope->Store(RStorer{1, &element}, false);
    return true;
}

void REnvelopeGraphLayer::LoadState(RXmlElement& element)
{
    if (envelope)
        envelope->Store(RStorer{0, &element}, true);
}
