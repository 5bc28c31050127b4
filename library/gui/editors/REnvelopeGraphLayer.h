#pragma once

// REnvelopeGraphLayer: the graph layer that shows and edits one envelope inside a graph editor:
// the evaluated curve with its optional fill, the control points, their smoothing bars, the
// curvature handles, the rubber band and the value hint; editing by mouse, touch, wheel and keys
// with one drag state per pointer (the mouse and 15 touch contacts). Owners that configure the
// layer without a window use its fields (the shown envelope, ValueHint). As an REnvelopeHolder it
// is the preset target of the shown envelope (preview, save with range, load rescaled).
//
// The layer starts with an empty envelope of its own; SetEnvelope shows an owner's envelope
// instead. Every access to the envelope holds the envelope's lock (read for painting, hit tests
// and copies, write for changes); change reports are made after it is released.
//
// Threads: the user-interface thread; the audio thread shares only the envelope's lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "core/RString.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/envelope/REnvelopeHolder.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RGraphLayer.h"
#include "io/RPresetable.h"

class RContentRef;

// Words the point (x, y) into text (the hint shown while a point is edited); null: the editor's
// tooltip text of the point's position.
using RValueHintFunction = void (*)(RString& text, double x, double y);

// The drag state of one pointer (index 0 the mouse, 1 to 15 touch contacts).
struct REnvelopePointerState {
    int32_t PointIndex = -1;  // the grabbed point or segment; -1 none (0 in Mode 0)
    int32_t Mode = 1;         // REnvelopeGraphLayer::kMode...
    bool ChangePending = false;
    int32_t LastX = 0, LastY = 0;  // the last pointer position, control coordinates
    bool CursorHeld = false;       // a fine drag holds the mouse cursor at LastX, LastY
};

class REnvelopeGraphLayer;
// Opens the envelope graph menu of the layer at a position for the target points (general:
// not opened on a point or on the selection that holds it).
using REnvelopeMenuOpener = void (*)(RGraphEditor& editor, REnvelopeGraphLayer& layer, RPoint position,
                                     const std::vector<int32_t>& targets, bool general);

class REnvelopeGraphLayer : public RGraphLayer, public REnvelopeHolder, public RPresetable {
public:
    // Options bits.
    static constexpr uint8_t kOwnsEnvelope = 0x01;
    static constexpr uint8_t kReportAtOnce = 0x04;  // else one report at the end of the gesture
    static constexpr uint8_t kFillArea = 0x10;
    // Pointer modes.
    static constexpr int32_t kModeRubberBand = 0, kModePoint = 1, kModeSelection = 2, kModeCurvature = 3,
                             kModeSegment = 4, kModeSmoothLeft = 5, kModeSmoothRight = 6;
    static constexpr int32_t kPointerCount = 16;
    static constexpr RColor kSelectedColour = RColor::FromRGB(0, 255, 0, 255);
    static constexpr RColor kFixedColour = RColor::FromRGB(255, 0, 0, 255);

    // An empty envelope of its own, Flags 0x73, Options 0x3E (and 0x01), both own axes 0 to 10.
    REnvelopeGraphLayer();
    // Deletes an owned envelope; the base detaches the layer from its editor.
    ~REnvelopeGraphLayer() override;

    // Shows envelope (null: none); with owned the layer deletes it when it is replaced or the
    // layer dies.
    void SetEnvelope(REnvelope* envelope, bool owned = false);
    // Shows a new empty envelope of the layer's own.
    void CreateOwnEnvelope();

    // ---- REnvelopeHolder
    REnvelope* GetEnvelope() override { return envelope; }
    // The shown envelope's lock, or null when none is shown.
    RLock* GetLock() override;
    // Reports a change of the whole envelope (NotifyChange).
    void OnEnvelopeLoaded() override;
    // The preset list's preview of the envelope stored in element (REnvelopeHolder::MakePreview).
    bool MakePreview(RXmlElement& element, RContentRef& content, RControl* control);

    // ---- RPresetable: the envelope's presets ("renvelope", SetEnvelopePresetTarget)
    // A preset is unpacked before it is described.
    bool ReturnZero() override { return true; }
    // Stores the envelope with its range; the preset manager asks for the name.
    bool AskNewPresetName(RXmlElement& element, RString&, bool) override
    {
        return SaveEnvelopeAndRange(*this, element);
    }
    bool LoadPreset(RXmlElement& element) override { return LoadEnvelope(*this, element); }

    // ---- RGraphLayer
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override;
    void Paint(RGraphEditor& editor, RDrawer& drawer) override;
    int32_t HandleEvent(RGraphEditor& editor, RControlEvent& event) override;
    int32_t GetCursor(RGraphEditor& editor, RPoint point) override;
    void AddHelpItems(RXmlElement& element) override;
    void AddSubWindowsDoc(RGraphEditor& editor, void* writer) override;
    // UpdateTransform, then UpdateAxes.
    void UpdateMapping(RGraphEditor& editor) override;
    // The envelope itself (REnvelope::Store).
    bool SaveState(RXmlElement& element) override;
    void LoadState(RXmlElement& element) override;

    // ---- View
    // The view transform (the base's Offset, Scale, InvScale and Origin fields) and InvRange.
    void UpdateTransform(RGraphEditor& editor);
    // The own axes as the editor's overrides while the envelope overrides its units (3 to 100).
    void UpdateAxes(RGraphEditor& editor);
    // The part of the envelope's ranges that the view shows.
    void GetVisibleRange(double& x0, double& y0, double& x1, double& y1, RGraphEditor& editor) const;
    // Where the curvature handle of segment i sits (segments built from the envelope).
    static void GetCurvatureHandlePosition(const REnvelope& envelope, RCurveSegments& segments, int32_t i,
                                           double& x, double& y);
    // The two ends of point i's smoothing bar.
    static void GetSmoothingExtent(const REnvelope& envelope, int32_t i, double& left, double& right);
    // The editor's tooltip text of a pixel position.
    void FormatGraphPosition(RGraphEditor& editor, RString& text, double pixelX, double pixelY) const;

    // ---- Hit tests (pixel positions in control coordinates; touch doubles the tolerances)
    int32_t HitTestPoint(RGraphEditor& editor, bool touch, int32_t x, int32_t y);
    int32_t HitTestCurvatureHandle(RGraphEditor& editor, bool touch, int32_t x, int32_t y);
    int32_t HitTestSegment(RGraphEditor& editor, bool touch, int32_t x, int32_t y);
    int32_t HitTestSmoothing(RGraphEditor& editor, bool touch, int32_t x, int32_t y, bool& leftSide);
    // The value of a pixel, snapped to the editor's grid when asked.
    double PixelToX(RGraphEditor& editor, double x, bool snap);
    double PixelToY(RGraphEditor& editor, double y, bool snap);

    // ---- Editing
    void InsertPointAt(RGraphEditor& editor, REnvelopePointerState& pointer, int32_t x, int32_t y,
                       int32_t direction, bool onCurve);
    bool DeletePointAt(RGraphEditor& editor, REnvelopePointerState& pointer, int32_t x, int32_t y,
                       bool touch);
    void DrawAt(RGraphEditor& editor, REnvelopePointerState& pointer, int32_t x, int32_t y, int32_t lastX);
    void ErasePointsAt(RGraphEditor& editor, REnvelopePointerState& pointer, int32_t x, int32_t lastX);
    // The selected points, or every point when none is selected, in envelope order.
    void GetTargetPoints(std::vector<int32_t>& targets);
    // Hands the request to MenuOpener (nothing without one).
    void OpenMenu(RGraphEditor& editor, RPoint position, const std::vector<int32_t>& targets, bool general);

    // ---- Change reports (made after the envelope's lock is released)
    void NotifyChange();
    void NotifyPointChange(int32_t index);
    void NotifyPointerChange(REnvelopePointerState& pointer);

    // Pixel of a value through the view transform.
    double PixelOfX(double x) const { return (x + OffsetX) * ScaleX + OriginX; }
    double PixelOfY(double y) const { return (y + OffsetY) * ScaleY + OriginY; }
    double ValueOfX(double pixel) const { return (pixel - OriginX) * InvScaleX - OffsetX; }
    double ValueOfY(double pixel) const { return (pixel - OriginY) * InvScaleY - OffsetY; }

    double InvRangeX = 0.0, InvRangeY = 0.0;
    REnvelopePointerState Pointers[kPointerCount];
    double SelectionRect[4] = {0, 0, 0, 0};  // X1, Y1, X2, Y2 in envelope units
    int32_t MinPoints = 0;
    int32_t MaxPoints = 2147483647;
    RValueHintFunction ValueHint = nullptr;
    REnvelopeMenuOpener MenuOpener = nullptr;
    RCurveSegments Segments;
    int32_t StepCount = -1;
    double StepValues[32] = {};
    RCriticalSection AxisLock;
    RGraphAxis AxisX, AxisY;
    RPointFArray PolyPoints;
    uint8_t Options = 0x3E;
    // The extent the owner's window shows (used by the owners that configure the layer without
    // a window).
    double AxisMinX = 0.0;
    double AxisMaxX = 10.0;
    double AxisMinY = 0.0;
    double AxisMaxY = 10.0;

private:
    int32_t Scale(RGraphEditor& editor, int32_t units) const;
    void ResetPointers();
    // Runs on a press of the left button.
    int32_t OnLeftPress(RGraphEditor& editor, REnvelopePointerState& s, RPoint p, uint8_t keys, bool touch);
    int32_t OnMove(RGraphEditor& editor, REnvelopePointerState& s, RControlEvent& event, RPoint p,
                   bool touch);
    void MovePoints(RGraphEditor& editor, REnvelopePointerState& s, RPoint p, uint8_t keys);
    void ReportPending(REnvelopePointerState& s);
    // Builds Segments from the envelope when they are out of date (the lock is held).
    void RefreshSegments();
    // The text of point i of envelope (ValueHint or the editor's tooltip text).
    void PointText(RGraphEditor& editor, const REnvelope& source, int32_t i, RString& text);

    REnvelope* envelope = nullptr;
    std::unique_ptr<REnvelope> ownedEnvelope;
    // Kept between paints: the copy drawn from and the samples of the curve.
    REnvelope paintCopy;
    std::vector<double> samples;
};
