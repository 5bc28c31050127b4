/*
 * Turns pointer events into edits of a list of points and paints that list. HandleEvent finds the
 * pointer's record; a press stores the grabbed index and position there, Move turns the distance
 * from that position into value changes under the lock, and the release sends collected changes
 * and clears the record. The hit tests depend on the last mapping and on the pixel radius that
 * Paint stores, so input is judged against what was last drawn. Edits of two or more selected
 * points repeat the change the held point really made, after its clamping. Saving and loading go
 * through the points' own Store.
 */
#pragma once

// RPointEditorLayer: the graph layer that shows the bands of an equalizer as draggable points
// and edits them with the mouse and touch pointers: position (the owner's frequency scale and
// gain), width (horizontal width handles) and, for the point types that have it, a dynamic gain
// (vertical handles). Points are enabled and disabled by double clicks, selected singly, with
// Shift or by a rubber band, and moved together. Every edit is reported through the layer's
// events; the owner's selected-band index and listen flag follow the drag.
//
// The layer is written once over the point type: RPointEditorTraits<Point> says where a point
// keeps its fields (specialise it for a band type whose members are named otherwise). Points are
// those of the owner's list when the owner hands it one (Points), else the layer's own.
//
// Threads: the user-interface thread only. The owner's lock (Lock, may be null) is held while
// band data changes and while the points are painted; the events run after it is released, so
// that subscribers may take it. OnSelectionChanged and OnPointMenu are posted to the global event
// sender and run later on the same thread. A steady paint allocates nothing.

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RClipGuard.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGraphConstants.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RGraphLayer.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "io/RXmlElement.h"

class RPointEditorLayerBase;

// Where a point type keeps what the layer edits. The default reads members of these names.
template <class Point>
struct RPointEditorTraits {
    // The accessors that return references must refer to the live field, since the layer writes
    // through them; a specialisation that returned a reference to a copy would lose the edits.
    // Type and DynamicsEnabled are returned by value because the layer just reads them.
    static double& X(Point& p) { return p.X; }
    static double& Y(Point& p) { return p.Y; }
    static double& Width(Point& p) { return p.Width; }
    static bool& Enabled(Point& p) { return p.Enabled; }
    static bool& Selected(Point& p) { return p.Selected; }
    static int32_t Type(const Point& p) { return p.Type; }
    static bool DynamicsEnabled(const Point& p) { return p.DynamicsEnabled; }
    static double& DynamicGain(Point& p) { return p.DynamicGain; }
    // Back to the defaults before a double click re-enables the point.
    static void Reset(Point& p) { p.Reset(); }
    // Serves both directions: SaveState passes a storer made with 1, LoadState one made with 0.
    static void Store(Point& p, const RStorer& storer) { p.Store(storer); }
};

// Payload of OnPointSelected, OnSelectionChanged, OnPointMenu, OnPointChanged and
// OnPointEnabledChanged.
struct RPointEditorPayload : REventPayload {
    // The index refers to the list at the time of sending. A subscriber of a posted event should
    // compare it with GetPointCount if the list can change in between.
    RPointEditorLayerBase* layer = nullptr;
    int32_t index = -1;
};

// Payload of OnPointPressed, OnWidthHandlePressed and OnDynamicHandlePressed: the point and a copy
// of the input event.
struct RPointPressPayload : REventPayload {
    // There is no layer pointer in this payload, so a subscriber shared by several layers can't
    // tell from it which one was pressed.
    int32_t index = -1;
    RControlEvent event;
};

// What does not depend on the point type: flags, pointer records, events, texts, help, guides.
class RPointEditorLayerBase : public RGraphLayer {
public:
    // handleFlags.
    static constexpr uint8_t kDynamicHandles = 0x01, kUpperDynamicHandle = 0x02, kLowerDynamicHandle = 0x04,
                             kWidthHandles = 0x08, kLeftWidthHandle = 0x10, kRightWidthHandle = 0x20,
                             kSingleDynamicHandle = 0x40, kSingleWidthHandle = 0x80;
    // behaviourFlags.
    static constexpr uint8_t kReportAtOnce = 0x01, kGuideLeft = 0x02, kGuideRight = 0x04, kGuideTop = 0x08,
                             kGuideBottom = 0x10, kSelectionRing = 0x20, kRubberBand = 0x40;
    // This is the inverse of the formula in FormatWidthText: ((20 - 0.7071) / 19.95)^4 is about
    // 0.8746. A double click or a right click on a width handle restores it.
    static constexpr double kDefaultWidth = 0.8746168546108438;  // Q 0.7071
    static constexpr int32_t kPointerCount = 16;
    // Limits the collected changes: ReportChange sets bits below it and LeftRelease tests bits
    // below it, so both must use the same bound.
    static constexpr int32_t kChangedSetSize = 256;

    // Value text of a dragged point: (layer, point index) to text.
    using RValueTextFormatter = RString (*)(RPointEditorLayerBase& layer, int32_t index);

    // What one pointer (0 the mouse, 1 to 15 touch) holds.
    struct RPointerRecord {
        // A press clears the record and then sets at most one of these three indexes. Move looks
        // at the point first, then the width handle, then the dynamic handle.
        int32_t point = -1;
        int32_t widthHandle = -1;
        int32_t dynamicHandle = -1;
        uint8_t direction = 0;  // the side of the last handle hit: 1 left of / above the point
        uint8_t rubberBand = 0;
        RPoint last;
        std::bitset<kChangedSetSize> changed;

        // Everything but the direction flag.
        void Clear()
        {
            // This also drops changes not yet reported, so LeftRelease has to send them before it
            // calls Clear.
            point = widthHandle = dynamicHandle = -1;
            rubberBand = 0;
            last = RPoint{};
            changed.reset();
        }
        bool Holds() const { return point >= 0 || widthHandle >= 0 || dynamicHandle >= 0 || rubberBand != 0; }
    };

    RPointEditorLayerBase();
    ~RPointEditorLayerBase() override = default;

    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;
    void AddHelpItems(RXmlElement& element) override;
    // Draws the guide lines of one point at its pixel position inside the graph rectangle.
    virtual void PaintPointGuides(RGraphEditor& editor, RDrawer& drawer, int32_t index, const RRect& graph,
                                  RPoint at, const RColor& guideColour, const RColor& pointColour);

    // "Q " and 20 - 19.95 width^(1/4) with two decimals.
    static RString FormatWidthText(double width);
    // "Dynamic gain +3.50 dB": the sign always shown, two decimals.
    static RString FormatDynamicText(double decibels);
    // Width handles exist for every type but 6, 7 and 11; dynamic gain for types 0 to 3.
    static bool TypeHasWidthHandles(int32_t type)
    {
        // The range tests come first because a shift by a negative count is undefined. The mask
        // 0x8C0 has bits 6, 7 and 11 set: for type 7 the shift gives 0x11, whose lowest bit is 1,
        // so the result is false. Types outside 0 to 11 count as having handles.
        return type < 0 || type > 11 || ((0x8C0 >> type) & 1) == 0;
    }
    static bool TypeSupportsDynamics(int32_t type) { return type >= 0 && type <= 3; }

    // The index isn't checked; it must lie in 0 to 15.
    const RPointerRecord& GetPointerRecord(int32_t pointer) const { return records[pointer]; }
    virtual int32_t GetPointCount() const = 0;

    // Each minimum must not exceed its maximum, because std::clamp is undefined for reversed
    // bounds.
    double MinX = 0.0, MaxX = 1.0, MinY = 0.0, MaxY = 1.0;
    // What the last right press hit, or -1. It is one value for all pointers, and RightRelease
    // acts on it when the release meets the same item.
    int32_t PressedIndex = -1;
    int32_t PointRadius = 8;    // style units
    // Paint recomputes this from PointRadius. The hit tests read it, so a changed PointRadius
    // affects clicking from the next paint on.
    int32_t PointRadiusPx = 8;  // pixels, from the last paint
    // Used while the point itself is held; a held handle shows its own width or gain text instead.
    // It is called from Paint with Lock held, so it must not wait for another thread that needs
    // the same lock.
    RValueTextFormatter ValueTextFormatter = nullptr;
    // A variable of the owner that must outlive the layer's use of it. It holds the index of the
    // grabbed point, or of the point whose handle is grabbed, and goes back to -1 on the left
    // release, which also reads it to choose a point to report.
    int32_t* GrabbedIndexTarget = nullptr;
    // Set to true while a point is dragged with Alt and Shift together, and to false by other
    // point drags and by the left release.
    bool* ListenTarget = nullptr;
    RLock* Lock = nullptr;
    // The default 0x3F turns on width and dynamic handles on both sides and leaves the two
    // single-handle modes off.
    uint8_t HandleFlags = 0x3F;
    // The default 0x7B sets each of these flags but kGuideRight, so the horizontal guide runs from
    // the left edge to the point and the vertical one across the whole graph.
    uint8_t BehaviourFlags = 0x7B;
    // The rubber band's corners in values.
    double RubberBand[4] = {0, 0, 0, 0};

    // Fired when a left press on a point turns its selection on, not when Shift turns it off or a
    // rubber band picks points.
    REvent<RPointEditorPayload> OnPointSelected;
    // Posted for each left press on a point, even when the point was selected already and the
    // selection stays as it was.
    REvent<RPointEditorPayload> OnSelectionChanged;
    REvent<RPointEditorPayload> OnPointMenu;
    // Also fired by the press on a point, before any movement, so a subscriber must not assume
    // that a value differs.
    REvent<RPointEditorPayload> OnPointChanged;
    // A double click sends this for the point that was hit; other points switched with it are
    // reported as changed points instead.
    REvent<RPointEditorPayload> OnPointEnabledChanged;
    REvent<RPointPressPayload> OnPointPressed;
    REvent<RPointPressPayload> OnWidthHandlePressed;
    REvent<RPointPressPayload> OnDynamicHandlePressed;

protected:
    // The event's pointer record, null for an index outside 0 .. 15.
    RPointerRecord* RecordOf(const RControlEvent& event);
    static RPoint Relative(RGraphEditor& editor, const RControlEvent& event)
    {
        return RPoint{event.x - editor.WindowPosition.x, event.y - editor.WindowPosition.y};
    }
    static bool Inside(RGraphEditor& editor, RPoint p)
    {
        // The right and bottom edges are outside: a width of 100 accepts 0 to 99. Presses, double
        // clicks, the wheel and the right release use this test, while Move doesn't, so a drag may
        // go on beyond the editor.
        return p.x >= 0 && p.y >= 0 && p.x < editor.Size.x && p.y < editor.Size.y;
    }
    static int32_t Scale(RGraphEditor& editor, int32_t units) { return editor.GetStyles().ScaleX(units); }
    // K and M of the handle geometry: the handle distances at the ends of the width range.
    void HandleDistances(RGraphEditor& editor, int32_t& k, int32_t& m) const
    {
        // The shortest distance k belongs to the low end of a value and m to the high end. With a
        // point radius of 8 and no scaling they are 18 and 58 pixels, which leaves 40 pixels of
        // handle travel.
        k = Scale(editor, PointRadius + 10);
        m = Scale(editor, PointRadius + 50);
    }
    // Puts the mouse pointer back to the editor point; never a touch pointer. False when the
    // pointer was not moved.
    static bool PutPointerBack(RGraphEditor& editor, const RControlEvent& event, RPoint at);
    // The owner's grabbed index (and, with clearListen, its listen flag off), under the lock:
    // the owner's filter rebuild reads them.
    void SetGrabbed(int32_t index, bool clearListen = false)
    {
        // Returns before taking the lock when the owner gave no variable that this call would
        // write. Callers that hold a guard for their own edit let its block end before they call
        // this.
        if (!GrabbedIndexTarget && !(clearListen && ListenTarget))
            return;
        RLockGuard guard(Lock);
        if (GrabbedIndexTarget)
            *GrabbedIndexTarget = index;
        if (clearListen && ListenTarget)
            *ListenTarget = false;
    }
    // OnPointChanged now, or a bit in the record's changed set when changes are collected.
    void ReportChange(RPointerRecord& record, int32_t index);
    void Fire(REvent<RPointEditorPayload>& event, int32_t index);
    void Post(REvent<RPointEditorPayload>& event, int32_t index);
    void FirePress(REvent<RPointPressPayload>& event, int32_t index, const RControlEvent& input);
    // Hit tests over the pixel positions (truncated) of the last mapping.
    virtual int32_t HitPoint(int32_t x, int32_t y) const = 0;
    virtual int32_t HitWidthHandle(RGraphEditor& editor, int32_t x, int32_t y,
                                   RPointerRecord* record) const = 0;
    virtual int32_t HitDynamicHandle(RGraphEditor& editor, int32_t x, int32_t y,
                                     RPointerRecord* record) const = 0;
    // The ring mask for a ring of outer radius r around a point of radius inner.
    RAlphaMask& RingMask(int32_t r, int32_t inner);

    // Entry 0 is the mouse. Paint takes the hint and the rubber band from it alone, and Wheel
    // files its changes there.
    RPointerRecord records[kPointerCount];

private:
    // Kept between paints because filling the two discs for each selected point on each paint
    // would be wasted work.
    RAlphaMask ringMask;
};

// Appends the band editor's fifth help item (the right button changes the filter type).
void AddBandEditorHelpItem(RXmlElement& element);

template <class Point, class Traits = RPointEditorTraits<Point>>
class RPointEditorLayer : public RPointEditorLayerBase {
public:
    using PointList = std::vector<std::unique_ptr<Point>>;

    // Storing the address is fine although ownPoints is constructed later. LoadState compares
    // Points with this address to tell the layer's own list from an owner's.
    RPointEditorLayer() : Points(&ownPoints) {}

    int32_t GetPointCount() const override { return static_cast<int32_t>(Points->size()); }
    // There is no range check, so indexes kept from an earlier event must be compared with
    // GetPointCount first, as Move and RightRelease do.
    Point& GetPoint(int32_t index) const { return *(*Points)[static_cast<size_t>(index)]; }
    bool HasWidthHandles(const Point& p) const { return TypeHasWidthHandles(Traits::Type(p)); }
    bool HasDynamics(Point& p) const
    {
        // A disabled point has no dynamic handle to draw or hit, even if its dynamics are switched
        // on.
        return Traits::Enabled(p) && TypeSupportsDynamics(Traits::Type(p)) && Traits::DynamicsEnabled(p);
    }

    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    // One "point" child per point, each stored by the point.
    bool SaveState(RXmlElement& element) override;
    // The layer's own list is replaced by one point per "point" child; an owner's list (whose
    // points others may point at) is loaded in place, point by point, and keeps its length.
    // Positions are clamped into the range afterwards.
    void LoadState(RXmlElement& element) override;

    // The list the layer edits: the owner's, or by default the layer's own.
    PointList* Points;

protected:
    int32_t HitPoint(int32_t x, int32_t y) const override;
    int32_t HitWidthHandle(RGraphEditor& editor, int32_t x, int32_t y, RPointerRecord* record) const override;
    int32_t HitDynamicHandle(RGraphEditor& editor, int32_t x, int32_t y,
                             RPointerRecord* record) const override;

private:
    // This cuts the fraction off where painting rounds, so the two can differ by a pixel: a point
    // at 10.7 is drawn at 11 but tested at 10.
    int32_t PixelX(Point& p) const { return static_cast<int32_t>(ToPixelX(Traits::X(p))); }
    int32_t PixelY(Point& p) const { return static_cast<int32_t>(ToPixelY(Traits::Y(p))); }
    void ClampAll();
    int32_t CountSelected() const;
    // Reports the point and every other selected point.
    void ReportGroup(RPointerRecord& record, int32_t index, bool group);
    bool LeftPress(RGraphEditor& editor, RControlEvent& event, RPointerRecord& record);
    bool LeftDoubleClick(RGraphEditor& editor, RControlEvent& event, RPointerRecord& record, bool group);
    bool Move(RGraphEditor& editor, RControlEvent& event, RPointerRecord& record, bool group);
    bool LeftRelease(RGraphEditor& editor, RPointerRecord& record);
    bool RightRelease(RGraphEditor& editor, RControlEvent& event, RPointerRecord& record, bool group);
    bool Wheel(RGraphEditor& editor, RControlEvent& event, bool group);
    void PaintOne(RGraphEditor& editor, RDrawer& drawer, int32_t index, const RColor& layerColour,
                  int32_t disabledAlpha, const RColor& guideColour, int32_t metric41);
    RString ValueText(RGraphEditor& editor, int32_t index, const RPointerRecord& record);

    PointList ownPoints;
};

// The point editor of an equalizer's bands: the same layer, with the help text about the
// right button.
template <class Point, class Traits = RPointEditorTraits<Point>>
class RBandEditorLayer : public RPointEditorLayer<Point, Traits> {
public:
    void AddHelpItems(RXmlElement& element) override
    {
        RPointEditorLayer<Point, Traits>::AddHelpItems(element);
        AddBandEditorHelpItem(element);
    }
};

// ---- Template bodies

template <class Point, class Traits>
int32_t RPointEditorLayer<Point, Traits>::HitPoint(int32_t x, int32_t y) const
{
    // Half the side of a square hit area, larger than the drawn disc: with a radius of 8 it
    // reaches 12 pixels to each side.
    const int32_t half = (3 * PointRadiusPx) / 2;
    int32_t disabled = -1;
    for (int32_t i = 0; i < GetPointCount(); ++i) {
        Point& p = GetPoint(i);
        if (std::abs(PixelX(p) - x) > half || std::abs(PixelY(p) - y) > half)
            continue;
        // The first enabled point wins at once, so the lowest index is taken. That is also the
        // point drawn on top, because Paint goes through the list backwards.
        if (Traits::Enabled(p))
            return i;
        // A disabled point is just remembered, so that an enabled one further down the list still
        // goes first. Of several disabled points the last is returned.
        disabled = i;
    }
    return disabled;
}

template <class Point, class Traits>
int32_t RPointEditorLayer<Point, Traits>::HitWidthHandle(RGraphEditor& editor, int32_t x, int32_t y,
                                                         RPointerRecord* record) const
{
    int32_t k, m;
    HandleDistances(editor, k, m);
    for (int32_t i = 0; i < GetPointCount(); ++i) {
        Point& p = GetPoint(i);
        if (!Traits::Enabled(p) || !HasWidthHandles(p))
            continue;
        const int32_t px = PixelX(p);
        // The hit area is a strip as tall as the point that reaches m pixels to both sides,
        // whatever the present width. With a radius of 8 and no scaling that is 8 pixels up and
        // down and 58 left and right. The point itself lies inside it, which is why callers try
        // HitPoint first.
        if (std::abs(PixelY(p) - y) > PointRadiusPx || std::abs(px - x) > m)
            continue;
        // In single-handle mode the direction is 1 on either side; otherwise 1 means left of the
        // point and 0 means right of it or level with it.
        if (record)
            record->direction = uint8_t((HandleFlags & kSingleWidthHandle) != 0 || x < px);
        return i;
    }
    return -1;
}

template <class Point, class Traits>
int32_t RPointEditorLayer<Point, Traits>::HitDynamicHandle(RGraphEditor& editor, int32_t x, int32_t y,
                                                           RPointerRecord* record) const
{
    if (!(HandleFlags & kDynamicHandles))
        return -1;
    const bool upper = (HandleFlags & kUpperDynamicHandle) != 0,
               lower = (HandleFlags & kLowerDynamicHandle) != 0;
    if (!upper && !lower)
        return -1;
    int32_t k, m;
    HandleDistances(editor, k, m);
    for (int32_t i = 0; i < GetPointCount(); ++i) {
        Point& p = GetPoint(i);
        if (!HasDynamics(p) || std::abs(PixelX(p) - x) > PointRadiusPx)
            continue;
        const int32_t py = PixelY(p);
        // Pixel y grows downwards, so py - y is positive above the point. With both handles on,
        // the strip reaches m pixels both ways; with one, it covers that side and the point's own
        // row.
        const bool hit = upper && lower ? std::abs(py - y) <= m
                         : upper        ? py - y >= 0 && py - y <= m
                                        : y - py >= 0 && y - py <= m;
        if (!hit)
            continue;
        if (record)
            record->direction = uint8_t((HandleFlags & kSingleDynamicHandle) != 0 || y < py);
        return i;
    }
    return -1;
}

template <class Point, class Traits>
void RPointEditorLayer<Point, Traits>::ClampAll()
{
    // Goes over the whole list, not just the points an edit touched, so positions an owner set
    // outside the bounds are pulled in by the next edit too.
    for (const std::unique_ptr<Point>& p : *Points) {
        Traits::X(*p) = std::clamp(Traits::X(*p), MinX, MaxX);
        Traits::Y(*p) = std::clamp(Traits::Y(*p), MinY, MaxY);
    }
}

template <class Point, class Traits>
int32_t RPointEditorLayer<Point, Traits>::CountSelected() const
{
    int32_t n = 0;
    for (const std::unique_ptr<Point>& p : *Points)
        n += Traits::Selected(*p) ? 1 : 0;
    return n;
}

template <class Point, class Traits>
void RPointEditorLayer<Point, Traits>::ReportGroup(RPointerRecord& record, int32_t index, bool group)
{
    // The held point is reported first and then the other selected ones in list order. The index
    // test keeps it from being reported twice.
    ReportChange(record, index);
    if (!group)
        return;
    for (int32_t i = 0; i < GetPointCount(); ++i)
        if (i != index && Traits::Selected(GetPoint(i)))
            ReportChange(record, i);
}

template <class Point, class Traits>
int32_t RPointEditorLayer<Point, Traits>::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    RPointerRecord* record = RecordOf(event);
    if (!record)
        return 0;
    // Decided once, before the event changes the selection.
    const bool group = CountSelected() >= 2;
    switch (event.type) {
        case kLeftPress:
            return LeftPress(editor, event, *record) ? 1 : 0;
        case kLeftDoubleClick:
            return LeftDoubleClick(editor, event, *record, group) ? 1 : 0;
        case kMouseMove:
            return Move(editor, event, *record, group) ? 1 : 0;
        case kLeftRelease:
            return LeftRelease(editor, *record) ? 1 : 0;
        case kRightPress: {
            record->Clear();
            // Cleared before the Inside test, so that a press outside the editor can't leave an
            // older index for the release to act on.
            PressedIndex = -1;
            const RPoint p = Relative(editor, event);
            if (!Inside(editor, p))
                return 0;
            PressedIndex = HitPoint(p.x, p.y);
            if (PressedIndex < 0)
                PressedIndex = HitWidthHandle(editor, p.x, p.y, record);
            if (PressedIndex < 0)
                PressedIndex = HitDynamicHandle(editor, p.x, p.y, record);
            return PressedIndex >= 0 ? 1 : 0;
        }
        case kRightRelease:
            return RightRelease(editor, event, *record, group) ? 1 : 0;
        case kWheel:
            return Wheel(editor, event, group) ? 1 : 0;
        case kFocusLost:
            // Lost focus ends what each pointer was doing, not just the one named in the event.
            // The result 0 leaves the event unconsumed.
            for (RPointerRecord& r : records)
                r.Clear();
            return 0;
        default:
            return 0;
    }
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::LeftPress(RGraphEditor& editor, RControlEvent& event,
                                                 RPointerRecord& record)
{
    record.Clear();
    const RPoint p = Relative(editor, event);
    if (!Inside(editor, p))
        return false;
    record.last = p;
    const bool shift = (event.keys & kKeyShift) != 0;
    if (const int32_t hit = HitPoint(p.x, p.y); hit >= 0) {
        record.point = hit;
        SetGrabbed(hit);
        Point& point = GetPoint(hit);
        bool newlySelected = false;
        if (shift) {
            // The point is grabbed even if Shift has just removed it from the selection, so the
            // same press can still drag it.
            Traits::Selected(point) = !Traits::Selected(point);
            newlySelected = Traits::Selected(point);
        } else if (!Traits::Selected(point)) {
            // Pressing a point that is selected already skips this loop and keeps the selection;
            // otherwise a group could not be dragged by one of its points.
            for (const std::unique_ptr<Point>& q : *Points)
                Traits::Selected(*q) = false;
            Traits::Selected(point) = true;
            newlySelected = true;
        }
        Post(OnSelectionChanged, hit);
        Fire(OnPointChanged, hit);
        FirePress(OnPointPressed, hit, event);
        if (newlySelected)
            Fire(OnPointSelected, hit);
        editor.Invalidate();
        return true;
    }
    // Width handles are tried before dynamic ones and so win where the two strips cross. The hit
    // test also stores the side in the record, which Move needs to know which way makes the value
    // grow.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t hit = pass == 0 ? HitWidthHandle(editor, p.x, p.y, &record)
                                      : HitDynamicHandle(editor, p.x, p.y, &record);
        if (hit < 0)
            continue;
        (pass == 0 ? record.widthHandle : record.dynamicHandle) = hit;
        SetGrabbed(hit);
        Point& point = GetPoint(hit);
        if (!Traits::Selected(point)) {
            for (const std::unique_ptr<Point>& q : *Points)
                Traits::Selected(*q) = false;
            Traits::Selected(point) = true;
        }
        editor.Invalidate();
        FirePress(pass == 0 ? OnWidthHandlePressed : OnDynamicHandlePressed, hit, event);
        return true;
    }
    // A press on empty space drops the selection even with a modifier key held; the keys just keep
    // a rubber band from starting.
    for (const std::unique_ptr<Point>& q : *Points)
        Traits::Selected(*q) = false;
    if ((BehaviourFlags & kRubberBand) && !(event.keys & (kKeyCtrl | kKeyAlt | kKeyShift))) {
        bool anyEnabled = false;
        for (const std::unique_ptr<Point>& q : *Points)
            anyEnabled |= Traits::Enabled(*q);
        // A band picks enabled points alone, so without one there is nothing to start it for.
        if (anyEnabled) {
            record.rubberBand = 1;
            // The corners are kept as values rather than pixels, so Paint can map them afresh and
            // Move can compare them with the points directly.
            RubberBand[0] = RubberBand[2] = FromPixelX(p.x);
            RubberBand[1] = RubberBand[3] = FromPixelY(p.y);
        }
    }
    editor.Invalidate();
    // The press is reported as unhandled even if a rubber band has begun; the record still makes
    // the following moves count as handled.
    return false;
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::LeftDoubleClick(RGraphEditor& editor, RControlEvent& event,
                                                       RPointerRecord& record, bool group)
{
    record.Clear();
    const RPoint p = Relative(editor, event);
    if (!Inside(editor, p))
        return false;
    if (const int32_t hit = HitPoint(p.x, p.y); hit >= 0) {
        {
            RLockGuard guard(Lock);
            bool& enabled = Traits::Enabled(GetPoint(hit));
            // The other selected points take over the new state instead of flipping their own.
            // With states on, off, on, a double click on the first turns all three off.
            enabled = !enabled;
            if (group)
                for (const std::unique_ptr<Point>& q : *Points)
                    if (Traits::Selected(*q))
                        Traits::Enabled(*q) = enabled;
        }
        // Sent after the guard's block has closed, so a subscriber can take the same lock.
        Fire(OnPointEnabledChanged, hit);
        if (group)
            for (int32_t i = 0; i < GetPointCount(); ++i)
                if (i != hit && Traits::Selected(GetPoint(i)))
                    ReportChange(record, i);
        editor.Invalidate();
        return true;
    }
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t hit = pass == 0 ? HitWidthHandle(editor, p.x, p.y, &record)
                                      : HitDynamicHandle(editor, p.x, p.y, &record);
        if (hit < 0)
            continue;
        {
            // Resets the hit point's value alone: its width goes to the default or its dynamic
            // gain to 0 dB, and selected neighbours keep theirs.
            RLockGuard guard(Lock);
            if (pass == 0)
                Traits::Width(GetPoint(hit)) = kDefaultWidth;
            else
                Traits::DynamicGain(GetPoint(hit)) = 0.0;
        }
        Fire(OnPointChanged, hit);
        editor.Invalidate();
        return true;
    }
    // No point or handle was hit, so the nearest disabled point is brought back at the clicked
    // place, held inside the bounds.
    const double x = std::clamp(FromPixelX(p.x), MinX, MaxX), y = std::clamp(FromPixelY(p.y), MinY, MaxY);
    int32_t nearest = -1;
    double best = 0.0;
    for (int32_t i = 0; i < GetPointCount(); ++i) {
        Point& q = GetPoint(i);
        if (Traits::Enabled(q))
            continue;
        // The distance is measured in values, not pixels, so an axis with a larger range weighs
        // more. If y spans 48 units and x spans 1, the y difference mostly decides. On a tie the
        // lower index stays.
        const double dx = Traits::X(q) - FromPixelX(p.x), dy = Traits::Y(q) - FromPixelY(p.y);
        const double d = dx * dx + dy * dy;
        if (nearest < 0 || d < best)
            nearest = i, best = d;
    }
    if (nearest < 0)
        return false;
    {
        RLockGuard guard(Lock);
        Point& q = GetPoint(nearest);
        // Reset has to run first, since it would otherwise overwrite the enabled state and the
        // position set below.
        Traits::Reset(q);
        Traits::Enabled(q) = true;
        Traits::X(q) = x;
        Traits::Y(q) = y;
    }
    // The revived point counts as grabbed, so moving on with the button still down drags it
    // straight away.
    record.point = nearest;
    record.last = p;
    SetGrabbed(nearest);
    Fire(OnPointEnabledChanged, nearest);
    editor.Invalidate();
    return true;
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::Move(RGraphEditor& editor, RControlEvent& event,
                                            RPointerRecord& record, bool group)
{
    const RPoint p = Relative(editor, event);
    const bool ctrl = (event.keys & kKeyCtrl) != 0, alt = (event.keys & kKeyAlt) != 0,
               shift = (event.keys & kKeyShift) != 0;
    // Share of a handle's full range per pixel: 200 pixels cover it normally and 2000 with Ctrl.
    // For the 48 dB of dynamic gain that is 0.24 dB or 0.024 dB a pixel.
    const double factor = ctrl ? 0.0005 : 0.005;
    // The owner may have shortened its list since the press, so the stored index is checked again
    // on each move.
    if (record.point >= 0 && record.point < GetPointCount()) {
        const int32_t index = record.point;
        {
            RLockGuard guard(Lock);
            Point& point = GetPoint(index);
            // These values are read before the edit because the group step below passes on the
            // difference the point really made.
            const double oldX = Traits::X(point), oldY = Traits::Y(point), oldWidth = Traits::Width(point);
            // For a type without width handles both keys fall to the other branch, where Shift
            // holds x and Alt holds y, so the point stays where it is.
            if (alt && shift && HasWidthHandles(point)) {
                // Here x follows the pointer's absolute position while vertical movement goes to
                // the width, so y keeps its value.
                Traits::X(point) = std::clamp(FromPixelX(p.x), MinX, MaxX);
                // Moving the pointer up widens the point.
                Traits::Width(point) = std::clamp(oldWidth - (p.y - record.last.y) * factor, 0.0, 1.0);
                if (ListenTarget)
                    *ListenTarget = true;
            } else {
                if (ListenTarget)
                    *ListenTarget = false;
                double dx, dy;
                if (ctrl) {
                    // The fine step follows the zoom. With a range of 1 and a view extent of 0.5,
                    // a 10 pixel move changes x by 0.0005 x 0.5 x 10 = 0.0025; without the map
                    // flag the extent counts as 1.
                    const double zx =
                        (Flags & kMapXThroughView) ? editor.ViewMaxX.Get() - editor.ViewMinX.Get() : 1.0;
                    const double zy =
                        (Flags & kMapYThroughView) ? editor.ViewMaxY.Get() - editor.ViewMinY.Get() : 1.0;
                    dx = (MaxX - MinX) * 0.0005 * zx * (p.x - record.last.x);
                    // The subtraction is turned round because pixel y grows downwards: moving up
                    // must give a positive change.
                    dy = (MaxY - MinY) * 0.0005 * zy * (record.last.y - p.y);
                } else {
                    // The pixel distances go in unturned, so the sign for y has to come from
                    // InvScaleY, unlike in the Ctrl branch.
                    dx = (p.x - record.last.x) * InvScaleX;
                    dy = (p.y - record.last.y) * InvScaleY;
                }
                if (!shift)
                    Traits::X(point) = std::clamp(oldX + dx, MinX, MaxX);
                if (!alt)
                    Traits::Y(point) = std::clamp(oldY + dy, MinY, MaxY);
            }
            if (group) {
                // The differences are taken after clamping. If x was 0.9 with a maximum of 1 and
                // the pointer asks for 0.3 more, the point moves by 0.1 and the rest of the group
                // is moved by 0.1 as well.
                const double dx = Traits::X(point) - oldX, dy = Traits::Y(point) - oldY,
                             dw = Traits::Width(point) - oldWidth;
                for (const std::unique_ptr<Point>& q : *Points)
                    if (q.get() != &point && Traits::Selected(*q)) {
                        // Each follower is clamped by itself, so one that reaches a bound stops
                        // there while the others go on, and the spacing inside the group changes.
                        Traits::X(*q) = std::clamp(Traits::X(*q) + dx, MinX, MaxX);
                        Traits::Y(*q) = std::clamp(Traits::Y(*q) + dy, MinY, MaxY);
                        Traits::Width(*q) = std::clamp(Traits::Width(*q) + dw, 0.0, 1.0);
                    }
            }
            ClampAll();
        }
        // Runs after the guard's block has ended, because with kReportAtOnce this calls
        // subscribers directly.
        ReportGroup(record, index, group);
        editor.Invalidate();
        // In a Ctrl drag the mouse is set back to the last position, which therefore stays the
        // reference for the next distance. In all other cases the reference moves to p. Alt with
        // Shift is left out because x follows the absolute pointer there, and putting it back
        // would undo the movement.
        if (!(ctrl && !(alt && shift) && PutPointerBack(editor, event, record.last)))
            record.last = p;
        return true;
    }
    const bool width = record.widthHandle >= 0 && record.widthHandle < GetPointCount();
    const bool dynamic = record.dynamicHandle >= 0 && record.dynamicHandle < GetPointCount();
    if (width || dynamic) {
        const int32_t index = width ? record.widthHandle : record.dynamicHandle;
        {
            RLockGuard guard(Lock);
            Point& point = GetPoint(index);
            if (width) {
                const int32_t dx = p.x - record.last.x;
                // The right handle widens when moved right and the left one when moved left. For
                // the left handle a move of -10 pixels adds 10 x 0.005 = 0.05.
                const bool growRight = (HandleFlags & kSingleWidthHandle) != 0 || record.direction == 0;
                const double old = Traits::Width(point);
                Traits::Width(point) = std::clamp(old + (growRight ? dx : -dx) * factor, 0.0, 1.0);
                // The change after clamping, so the group doesn't run ahead when the held point
                // has reached 0 or 1.
                const double dw = Traits::Width(point) - old;
                if (group)
                    for (const std::unique_ptr<Point>& q : *Points)
                        if (q.get() != &point && Traits::Selected(*q))
                            Traits::Width(*q) = std::clamp(Traits::Width(*q) + dw, 0.0, 1.0);
            } else {
                const int32_t dy = p.y - record.last.y;
                const bool growUp = (HandleFlags & kSingleDynamicHandle) != 0 || record.direction == 1;
                // The gain is handled as a fraction: -24 dB is 0, 0 dB is 0.5 and +24 dB is 1.
                // Dragging the upper handle up 10 pixels from 0 dB gives 0.55, which turns back
                // into 48 x 0.55 - 24 = 2.4 dB.
                const double old = Traits::DynamicGain(point) / 48.0 + 0.5;
                const double f = std::clamp(old + (growUp ? -dy : dy) * factor, 0.0, 1.0);
                Traits::DynamicGain(point) = 48.0 * f - 24.0;
                if (group)
                    for (const std::unique_ptr<Point>& q : *Points)
                        if (q.get() != &point && Traits::Selected(*q)) {
                            // The held point's real change in the fraction is added to each
                            // follower's own fraction, so differences in gain are kept until one
                            // meets a limit.
                            const double g =
                                std::clamp(Traits::DynamicGain(*q) / 48.0 + 0.5 + (f - old), 0.0, 1.0);
                            Traits::DynamicGain(*q) = 48.0 * g - 24.0;
                        }
            }
            ClampAll();
        }
        ReportGroup(record, index, group);
        editor.Invalidate();
        // The handle follows the relative movement while the pointer stays in place.
        if ((p.x != record.last.x || p.y != record.last.y) && !PutPointerBack(editor, event, record.last))
            record.last = p;
        return true;
    }
    if (record.rubberBand) {
        RubberBand[2] = FromPixelX(p.x);
        RubberBand[3] = FromPixelY(p.y);
        // The band can be dragged in any direction, so the corners are sorted first. The small
        // margin keeps a point lying exactly on an edge selected despite rounding.
        const double x0 = std::min(RubberBand[0], RubberBand[2]) - 1e-10,
                     x1 = std::max(RubberBand[0], RubberBand[2]) + 1e-10;
        const double y0 = std::min(RubberBand[1], RubberBand[3]) - 1e-10,
                     y1 = std::max(RubberBand[1], RubberBand[3]) + 1e-10;
        for (const std::unique_ptr<Point>& q : *Points) {
            const double x = Traits::X(*q), y = Traits::Y(*q);
            // The selection is set anew on each move, so a point is dropped again when the band
            // shrinks away from it, and disabled points stay unselected.
            Traits::Selected(*q) = Traits::Enabled(*q) && x >= x0 && x <= x1 && y >= y0 && y <= y1;
        }
        editor.Invalidate();
        record.last = p;
        return true;
    }
    // With nothing held the position is still noted, but the event is left to others.
    record.last = p;
    return false;
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::LeftRelease(RGraphEditor& editor, RPointerRecord& record)
{
    // Read before Clear below wipes the record, since the result and the repaint depend on it.
    const bool held = record.Holds();
    if (held)
        editor.Invalidate();
    bool reported = false;
    // Must be read before SetGrabbed puts it back to -1. The grabbed point gets a closing
    // OnPointChanged through it even if its changes were reported at once during the drag.
    const int32_t grabbed = GrabbedIndexTarget ? *GrabbedIndexTarget : -1;
    // Both limits matter: the list may be shorter than the set, and testing a bit past the end of
    // the set would throw.
    const int32_t n = std::min(GetPointCount(), kChangedSetSize);
    for (int32_t i = 0; i < n; ++i)
        if (record.changed.test(size_t(i)) || i == grabbed) {
            Fire(OnPointChanged, i);
            reported = true;
        }
    // Done after the events, so subscribers called above can still read the grabbed index and the
    // listen flag.
    SetGrabbed(-1, true);
    record.Clear();
    return held || reported;
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::RightRelease(RGraphEditor& editor, RControlEvent& event,
                                                    RPointerRecord& record, bool group)
{
    const RPoint p = Relative(editor, event);
    // The list may have changed since the press, so the stored index is tested against its present
    // length too.
    if (!Inside(editor, p) || PressedIndex < 0 || PressedIndex >= GetPointCount())
        return false;
    const int32_t pressed = PressedIndex;
    // The menu needs press and release on the same point; sliding off before letting go cancels
    // it.
    if (HitPoint(p.x, p.y) == pressed) {
        Post(OnPointMenu, pressed);
        return true;
    }
    const bool width = HitWidthHandle(editor, p.x, p.y, nullptr) == pressed;
    // The release met something other than what was pressed, so nothing is changed, but the event
    // still counts as handled.
    if (!width && HitDynamicHandle(editor, p.x, p.y, nullptr) != pressed)
        return true;
    {
        RLockGuard guard(Lock);
        for (int32_t i = 0; i < GetPointCount(); ++i) {
            Point& q = GetPoint(i);
            // The pressed point is reset whether it is selected or not; the other selected points
            // join in when there were at least two.
            if (i != pressed && !(group && Traits::Selected(q)))
                continue;
            if (width)
                Traits::Width(q) = kDefaultWidth;
            else
                Traits::DynamicGain(q) = 0.0;
        }
        ClampAll();
    }
    // Fired directly instead of through ReportChange, so subscribers hear of a reset at once even
    // when drag changes are being collected.
    Fire(OnPointChanged, pressed);
    if (group)
        for (int32_t i = 0; i < GetPointCount(); ++i)
            if (i != pressed && Traits::Selected(GetPoint(i)))
                Fire(OnPointChanged, i);
    (void)record;
    editor.Invalidate();
    return true;
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::Wheel(RGraphEditor& editor, RControlEvent& event, bool group)
{
    if (event.keys & kKeyAlt)
        return false;
    const RPoint p = Relative(editor, event);
    if (!Inside(editor, p) || GetPointCount() == 0)
        return false;
    const int32_t hit = HitPoint(p.x, p.y);
    if (hit < 0 || !HasWidthHandles(GetPoint(hit)))
        return false;
    const int32_t delta = event.wheel;
    // A wheel notch is 120. A delta of 240 gives 2 steps; one smaller than a notch, as fine wheels
    // send, still counts as one step by its sign, so -30 gives -1, and 0 gives 0.
    const int32_t steps = std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0);
    int32_t k, m;
    HandleDistances(editor, k, m);
    // Without Ctrl one step moves a drawn two-sided handle by about one pixel: with k 18 and m 58
    // it changes the width by 1/40 = 0.025. The lower limit of 1 prevents a division by zero when
    // scaling leaves no travel.
    const double change = (event.keys & kKeyCtrl) ? steps * 0.0005 : double(steps) / std::max(1, m - k);
    {
        RLockGuard guard(Lock);
        Point& point = GetPoint(hit);
        const double old = Traits::Width(point);
        Traits::Width(point) = std::clamp(old + change, 0.0, 1.0);
        const double dw = Traits::Width(point) - old;
        if (group)
            for (const std::unique_ptr<Point>& q : *Points)
                if (q.get() != &point && Traits::Selected(*q))
                    Traits::Width(*q) = std::clamp(Traits::Width(*q) + dw, 0.0, 1.0);
        ClampAll();
    }
    ReportGroup(records[0], hit, group);
    editor.Invalidate();
    return true;
}

template <class Point, class Traits>
RString RPointEditorLayer<Point, Traits>::ValueText(RGraphEditor& editor, int32_t index,
                                                    const RPointerRecord& record)
{
    Point& point = GetPoint(index);
    // A held handle shows just the value it changes. A held point shows its position and then, on
    // new lines, the width and gain its type and the handle flags allow.
    if (record.widthHandle >= 0)
        return FormatWidthText(Traits::Width(point));
    if (record.dynamicHandle >= 0)
        return FormatDynamicText(Traits::DynamicGain(point));
    if (ValueTextFormatter)
        return ValueTextFormatter(*this, index);
    RString text;
    const double xy[2] = {Traits::X(point), Traits::Y(point)};
    editor.TooltipFormatter(text, editor, xy);
    if ((HandleFlags & kWidthHandles) && HasWidthHandles(point)) {
        text.Append(RString::Literal("\n"));
        text.Append(FormatWidthText(Traits::Width(point)));
    }
    if ((HandleFlags & kDynamicHandles) && TypeSupportsDynamics(Traits::Type(point)) &&
        Traits::DynamicsEnabled(point)) {
        text.Append(RString::Literal("\n"));
        text.Append(FormatDynamicText(Traits::DynamicGain(point)));
    }
    return text;
}

template <class Point, class Traits>
void RPointEditorLayer<Point, Traits>::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    if (GetPointCount() == 0)
        return;
    RClipGuard clip(drawer, editor.GraphRect, true);
    if (clip.IsNothingVisible())
        return;
    RColor layerColour;
    GetColor(layerColour, editor, drawer);
    const int32_t a = layerColour.alpha;
    const int32_t metric41 = drawer.GetStyleMetric(41, 0, 0), metric42 = drawer.GetStyleMetric(42, 0, 0);
    // Set before the points are drawn, because PaintOne and the later hit tests both use it; this
    // keeps the clickable size in step with the picture.
    PointRadiusPx = Scale(editor, PointRadius);
    RLockGuard guard(Lock);
    // Disabled points get about a fifth of the opacity: 255 becomes 50.
    const int32_t disabledAlpha = a * 51 / 256;
    RColor guideColour = layerColour;
    // Adding 1 makes full opacity neutral: with an alpha of 255 the result is metric42 itself,
    // limited to 0 to 255.
    guideColour.alpha = uint8_t(std::clamp(((a + 1) * metric42) / 256, 0, 255));
    // Painted from the last to the first, so the lowest index ends on top, matching the enabled
    // point HitPoint prefers.
    for (int32_t i = GetPointCount() - 1; i >= 0; --i)
        PaintOne(editor, drawer, i, layerColour, disabledAlpha, guideColour, metric41);
    const RPointerRecord& mouse = records[0];
    if (mouse.rubberBand) {
        RColor fill;
        drawer.GetStyleColor(fill, 3);
        fill.alpha = uint8_t((fill.alpha * 50 + 50) / 256);
        const int32_t x0 = int32_t(std::lrint(ToPixelX(RubberBand[0]))),
                      x1 = int32_t(std::lrint(ToPixelX(RubberBand[2])));
        const int32_t y0 = int32_t(std::lrint(ToPixelY(RubberBand[1]))),
                      y1 = int32_t(std::lrint(ToPixelY(RubberBand[3])));
        // The second corner may lie left of or above the first, so the edges are sorted for the
        // drawing calls.
        RRect band{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        drawer.FillRectangle(band, fill, DrawingMode::AlphaBlend);
        drawer.Rectangle(band, RColor::FromRGB(3, 0, 0, 255), DrawingMode::AlphaBlend);
    }
    const int32_t held = mouse.point >= 0         ? mouse.point
                         : mouse.widthHandle >= 0 ? mouse.widthHandle
                                                  : mouse.dynamicHandle;
    if (held >= 0 && held < GetPointCount()) {
        // PaintOne stored the dragged point's pixel in HintPos. It is put back after SetHint so
        // the text stays at the point; for a handle the position is left as SetHint leaves it.
        const RPoint at = editor.HintPos;
        editor.SetHint(ValueText(editor, held, mouse), nullptr);
        if (mouse.point >= 0)
            editor.HintPos = at;
    }
}

template <class Point, class Traits>
void RPointEditorLayer<Point, Traits>::PaintOne(RGraphEditor& editor, RDrawer& drawer, int32_t index,
                                                const RColor& layerColour, int32_t disabledAlpha,
                                                const RColor& guideColour, int32_t metric41)
{
    Point& point = GetPoint(index);
    const int32_t a = layerColour.alpha;
    const bool enabled = Traits::Enabled(point);
    const int32_t alpha = enabled ? a : disabledAlpha;
    const int32_t px = int32_t(std::lrint(ToPixelX(Traits::X(point))));
    const int32_t py = int32_t(std::lrint(ToPixelY(Traits::Y(point))));
    if (records[0].point == index)
        editor.HintPos = RPoint{px, py};
    RColor style;
    drawer.GetStyleColor(style, 1);
    // The brightest channel of the style colour sets how bright the points are, kept between 50
    // and 200 so they stay visible on very dark or very light styles.
    const int32_t light = std::clamp(int32_t(std::max({style.red, style.green, style.blue})), 50, 200);
    // The palette wraps, so points beyond the tenth take the colours again from the first.
    const RColor& entry = GetCurveColor(index % kCurveColorCount);
    RColor colour;
    int32_t e;
    if (entry.alpha != 0) {
        // Scales the palette colour so that its strongest channel equals light and the hue stays:
        // (100, 50, 0) with light 200 becomes (200, 100, 0). Black has no channel to scale and
        // would divide by zero, so it becomes a grey of that brightness.
        const int32_t g = std::max({entry.red, entry.green, entry.blue});
        if (g != 0)
            colour = RColor::FromRGB(uint8_t(entry.red * light / g), uint8_t(entry.green * light / g),
                                     uint8_t(entry.blue * light / g), entry.alpha);
        else
            colour = RColor::FromRGB(uint8_t(light), uint8_t(light), uint8_t(light), entry.alpha);
        e = entry.alpha;
    } else {
        // A palette entry with alpha 0 stands for no colour of its own, so the layer's colour is
        // used.
        colour = layerColour;
        e = a;
    }
    // Multiplies three opacities, each full at 255: the palette's, the point's and the style
    // metric. With the other two full, a disabled point's 50 comes out as 50.
    colour.alpha = uint8_t(std::clamp(((e + 1) * ((alpha * (metric41 + 1)) / 256)) / 256, 0, 255));
    const int32_t r = PointRadiusPx;
    // Half thicknesses of the handle's stem and of its end bar: 1 and 3 pixels without scaling.
    const int32_t t1 = Scale(editor, 3) / 2, t2 = Scale(editor, 6) / 2;
    int32_t k, m;
    HandleDistances(editor, k, m);
    auto fill = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        RRect rect{left, top, right, bottom};
        drawer.FillRectangle(rect, colour, DrawingMode::AlphaBlend);
    };
    if (enabled) {
        PaintPointGuides(editor, drawer, index, editor.GraphRect, RPoint{px, py}, guideColour, colour);
        if ((HandleFlags & kWidthHandles) && HasWidthHandles(point)) {
            const double w = Traits::Width(point);
            const bool leftFlag = (HandleFlags & kLeftWidthHandle) != 0,
                       rightFlag = (HandleFlags & kRightWidthHandle) != 0;
            // INT32_MIN marks a handle that isn't drawn. Zero or -1 would not do, since a handle
            // may lie at or beyond the window's edge.
            int32_t left = INT32_MIN, right = INT32_MIN;
            if (!(HandleFlags & kSingleWidthHandle)) {
                // The handle's distance grows evenly from k at width 0 to m at width 1: with 18
                // and 58, a width of 0.5 puts it 38 pixels away.
                const int32_t d = int32_t(std::lrint(w * (m - k) + k));
                if (leftFlag)
                    left = px - d;
                if (rightFlag)
                    right = px + d;
            } else if (leftFlag && rightFlag) {
                // In single-handle mode the side shows which half of the range the width is in:
                // 0.75 draws it 38 pixels to the right and 0.25 draws it 38 pixels to the left,
                // with k 18 and m 58. Around 0.5 there is no side to prefer, so both are drawn at
                // the shortest distance.
                if (std::abs(w - 0.5) < 0.001)
                    left = px - k, right = px + k;
                else if (w >= 0.5)
                    right = px + int32_t(std::lrint((w - 0.5) * 2 * (m - k) + k));
                else
                    left = px - int32_t(std::lrint(m - w * 2 * (m - k)));
            }
            if (left != INT32_MIN) {
                // The stem ends at the disc's edge, px - r, instead of its centre; the colour may
                // be translucent, and an overlap would show as a darker patch.
                fill(left + t1, py - t1, px - r, py + t1);
                fill(left - t1, py - t2, left + t1, py + t2);
            }
            if (right != INT32_MIN) {
                fill(px + r, py - t1, right - t1, py + t1);
                fill(right - t1, py - t2, right + t1, py + t2);
            }
        }
        if ((HandleFlags & kDynamicHandles) && HasDynamics(point)) {
            const double f = Traits::DynamicGain(point) / 48.0;
            const bool upFlag = (HandleFlags & kUpperDynamicHandle) != 0,
                       downFlag = (HandleFlags & kLowerDynamicHandle) != 0;
            int32_t up = INT32_MIN, down = INT32_MIN;
            if (!(HandleFlags & kSingleDynamicHandle)) {
                // A gain of -24 dB puts both handles at k, 0 dB halfway and +24 dB at m, so they
                // move apart as the gain rises.
                const int32_t d = int32_t(std::lrint((f + 0.5) * (m - k) + k));
                if (upFlag)
                    up = py - d;
                if (downFlag)
                    down = py + d;
            } else if (upFlag && downFlag) {
                // The single handle points up for a boost and down for a cut and lengthens with
                // the amount: +12 dB and -12 dB both give 38 pixels with k 18 and m 58. Close to 0
                // dB both stubs are drawn at k.
                if (std::abs(f) < 0.001)
                    up = py - k, down = py + k;
                else if (f >= 0)
                    up = py - int32_t(std::lrint(f * 2 * (m - k) + k));
                else
                    down = py + int32_t(std::lrint(m - (f + 0.5) * 2 * (m - k)));
            }
            if (up != INT32_MIN) {
                fill(px - t1, up + t1, px + t1, py - r);
                fill(px - t2, up - t1, px + t2, up + t1);
            }
            if (down != INT32_MIN) {
                fill(px - t1, py + r, px + t1, down - t1);
                fill(px - t2, down - t1, px + t2, down + t1);
            }
        }
    }
    // The flag governs the disc as well as the ring; without it a point shows just its guides and
    // handles.
    if (!(BehaviourFlags & kSelectionRing))
        return;
    if (Traits::Selected(point)) {
        // The ring reaches 8 scaled units beyond the disc. With a radius of 8 and no scaling it is
        // 16, which needs a mask 33 pixels wide, and the disc drawn last fills the hole.
        const int32_t ring = Scale(editor, 8) + r;
        RColor ringColour = colour;
        ringColour.alpha = uint8_t(((colour.alpha + 1) * 60) / 256);
        drawer.AlphaMask(RRect{px - ring, py - ring, px + ring, py + ring}, RingMask(ring, r), RPoint{0, 0},
                         ringColour, DrawingMode::AlphaBlend);
    }
    drawer.FillCircle(RPoint{px, py}, r, colour, DrawingMode::AlphaBlend);
}

template <class Point, class Traits>
bool RPointEditorLayer<Point, Traits>::SaveState(RXmlElement& element)
{
    const RStorer storer{1, &element};
    // Disabled points are saved too, in list order, because loading matches children to points by
    // their position alone.
    for (const std::unique_ptr<Point>& p : *Points)
        Traits::Store(*p, storer.With(new RXmlElement(RString::Literal("point"), &element)));
    return true;
}

template <class Point, class Traits>
void RPointEditorLayer<Point, Traits>::LoadState(RXmlElement& element)
{
    const RStorer storer{0, &element};
    RSubItemIterator items(&element, "point");
    if (Points == &ownPoints) {
        // The old points are destroyed here, so pointers to the layer's own points must not be
        // kept across a load.
        ownPoints.clear();
        while (items.Next()) {
            auto point = std::make_unique<Point>();
            Traits::Store(*point, storer.With(items.GetCurrent()));
            ownPoints.push_back(std::move(point));
        }
    } else {
        // The index is tested before Next, so no child is taken without a point for it. Surplus
        // children are ignored, and points beyond the last child keep their values.
        for (int32_t i = 0; i < GetPointCount() && items.Next(); ++i)
            Traits::Store(GetPoint(i), storer.With(items.GetCurrent()));
    }
    // Saved positions may come from other bounds, so they are brought into the present ones before
    // anything is drawn.
    ClampAll();
}
