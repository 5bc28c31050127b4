#pragma once

// RGraphEditor: the framework's generic graph view. It shows graph layers (RGraphLayer) over a
// common grid with captions, from the axes its owner sets (RGraphAxis) or from a built-in
// percent scale, and lets the user zoom and scroll the view with two zoomers below and right of
// the graph, the wheel, Alt + drag (rubber band), Ctrl + Alt + drag (grab and move), Alt double
// clicks and the arrow keys. View coordinates are normalised: each axis spans 0..1 and the view
// bounds give its visible part; XRange, YLeftRange and YRightRange give the values at 0 and 1.
// The editor offers its layers grid snapping (the grid lines of the last paint), a hint box and
// the selection-rectangle painter. An owner keeps the zoom with its settings by attaching an
// RGraphViewRange: every gesture then writes the owner's record.
//
// Threads: the user-interface thread. DataLock, when set, is held only while the scales are laid
// out and painted.

#include <cstdint>
#include <vector>

#include "core/RLock.h"
#include "gui/controls/RZoomer.h"
#include "gui/editors/RDocumentedControl.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RGraphLayer.h"

class RFont;
struct RGraphViewRange;

// Caption text of a value on an axis.
using RGraphValueFormatter = void (*)(RString& out, RGraphEditor& editor, double value);
// Tooltip text of the point (x, y) in values.
using RGraphPointFormatter = void (*)(RString& out, RGraphEditor& editor, const double* xy);

// value x 100 with one decimal and "%" (two decimals below 0.01 in magnitude).
void FormatPercent(RString& out, RGraphEditor& editor, double value);
// The X text, a line feed and the left Y text of the point.
void FormatPointDefault(RString& out, RGraphEditor& editor, const double* xy);
// The standard value formatters of graph axes and meters (RGraphValueFormatters.cpp): decibels
// of the squared value (a square-root amplitude scale); "{+0.2} dB"; two decimals and " LU";
// seconds shown in milliseconds.
void FormatSquaredDecibels(RString& out, RGraphEditor& editor, double value);
void FormatSignedDecibels(RString& out, RGraphEditor& editor, double value);
void FormatLoudnessUnits(RString& out, RGraphEditor& editor, double value);
void FormatSecondsValue(RString& out, RGraphEditor& editor, double value);

// A framed, half-transparent text box; the text colour's alpha 0 picks the style's contrast
// colour (written back). The rectangle is left shrunk by 2.
void PaintHintBox(RDrawer& drawer, const RString& text, RColor* textColour, const RColor* frameColour,
                  RFont& font, RRect* rect);
// Fills the ordered rectangle with style colour n at reduced alpha and outlines it.
void PaintSelectionRectangle(RDrawer& drawer, RRect* rect, int32_t colourNumber);

class RGraphEditor : public RDocumentedControl {
public:
    // Option byte 1.
    static constexpr uint8_t kZoomRectDrag = 0x01, kScrollDrag = 0x02, kZoomX = 0x04, kZoomY = 0x08,
                             kCaptionsX = 0x10, kCaptionsYLeft = 0x20, kCaptionsYRight = 0x40,
                             kLeftFollowsView = 0x80;
    // Option byte 2.
    static constexpr uint8_t kRightFollowsView = 0x01, kGridVertical = 0x02, kGridHorizontal = 0x04,
                             kAxisLines = 0x08, kDiagonalRising = 0x10, kDiagonalFalling = 0x20,
                             kValueTooltip = 0x40, kCrosshairVertical = 0x80;
    // Option byte 3.
    static constexpr uint8_t kCrosshairHorizontal = 0x01;
    // Cursor numbers.
    static constexpr int32_t kCursorCross = 2, kCursorMove = 9, kCursorNorthSouth = 11, kCursorWestEast = 12;
    static constexpr int32_t kHintAtMouse = 2147483647;

    RGraphEditor(RControl* parent, const RString& name);
    // Detaches every layer (the editor does not own them).
    ~RGraphEditor() override;

    // ---- RControl
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return 3; }
    void Layout() override;
    void PaintContent() override;
    void Actualise() override;
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;
    bool SaveWindowState(RXmlElement& element) override;
    void RestoreWindowState(RXmlElement& element) override;
    // An interactive control: 1 where the base answers 0.
    int32_t ReservedQuery23() override { return 1; }
    // ---- RDocumentedControl
    void PrepareForDoc() override;
    // The layers' sub-windows one nesting level deeper in the writer (an RDocWriter), unless
    // the export runs in mode 2; then OnAddSubWindowsDoc.
    void AddSubWindowsDoc(void* writer) override;

    // ---- Layers and geometry
    // Appends the layer; with takeRange the first layer's GetRange sets XRange and YLeftRange.
    void AddLayer(RGraphLayer* layer, bool takeRange);
    // Detaches the layer (its destructor calls this).
    void RemoveLayer(RGraphLayer* layer);
    int32_t GetLayerCount() const { return int32_t(Layers.size()); }
    RGraphLayer* GetLayer(int32_t index) const { return Layers[size_t(index)]; }
    void UpdateGeometry();
    void InvalidateLayer(RGraphLayer* layer);
    // Paints the whole editor into the drawer (control coordinates).
    void Paint(RDrawer& drawer);

    // ---- Services for layers
    // The nearest grid position of the last paint (0 and 1 included); x itself without a grid.
    double SnapX(double x);
    double SnapY(double y);
    // The hint box drawn after the layers of this paint; colour null or alpha 0: automatic.
    void SetHint(const RString& text, const RColor* colour);
    void GetHintRect(RRect& rect, RPoint point, RPoint size, bool shiftX, bool shiftY) const;
    void PaintHint(RDrawer& drawer, const RString& text, RColor* colour, const RPoint* pos);

    // ---- Formatters (null: the default)
    void SetXFormatter(RGraphValueFormatter formatter);
    void SetYFormatter(RGraphValueFormatter formatter);
    void SetY2Formatter(RGraphValueFormatter formatter);
    void SetTooltipFormatter(RGraphPointFormatter formatter);

    // ---- View
    // One zoom step at the point (control coordinates) on the axes (bit 0 X, bit 1 Y).
    void ZoomInAt(RPoint point, int32_t axes);
    void ZoomOutAt(RPoint point, int32_t axes);
    // The view bounds from the zoomers, a repaint and every layer's UpdateMapping.
    void SyncViewFromZoomers();
    // A plain graph: both zoomers hidden, without the zoom, caption and axis-line options.
    void HideZoomers();
    // Binds the view bounds and the zoom locks to the owner's record (which must outlive the
    // binding), then lays the editor out so the zoomers show it.
    void AttachViewRange(RGraphViewRange* range);
    // Normalised position under a control point.
    double ToViewX(int32_t x) const;
    double ToViewY(int32_t y) const;

    std::vector<RGraphLayer*> Layers;
    RRect GraphRect{0, 0, -1, -1};
    RRect FrameRect{0, 0, -1, -1};
    RRect LayerArea{0, 0, -1, -1};
    RBindable<double> ViewMinX, ViewMaxX, ViewMinY, ViewMaxY;
    RGraphValueFormatter XFormatter = FormatPercent;
    RGraphValueFormatter YLeftFormatter = FormatPercent;
    RGraphValueFormatter YRightFormatter = FormatPercent;
    RGraphPointFormatter TooltipFormatter = FormatPointDefault;
    RZoomer* ZoomerX = nullptr;
    RZoomer* ZoomerY = nullptr;
    std::vector<double> XSnapValues, YSnapValues;
    bool XSnapPrepared = false, YSnapPrepared = false;
    double ZoomRect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
    REvent<RControlPayload> OnBeforePaint;
    double XRange[2] = {0, 1}, YLeftRange[2] = {0, 1}, YRightRange[2] = {0, 1};
    RPoint MousePos;
    RGraphAxis* XAxis = nullptr;
    RGraphAxis* YLeftAxis = nullptr;
    RGraphAxis* YRightAxis = nullptr;
    RGraphAxis* XAxisOverride = nullptr;
    RGraphAxis* YLeftAxisOverride = nullptr;
    RGraphAxis* YRightAxisOverride = nullptr;
    RLock* DataLock = nullptr;
    int32_t XCaptionSpacing = 60;
    int32_t YCaptionSpacing = 30;
    int32_t XSubdivisions = 4, YSubdivisions = 4;
    RColor AxisColour;
    RColor GridColour;
    RString HintText;
    RColor HintColour;
    RPoint HintPos;
    uint8_t Options[3] = {0xBC, 0x0F, 0x00};

private:
    struct Margins {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    Margins ComputeMargins() const;
    int32_t ScaleMetric(int32_t units) const;
    void OnZoomerChange(const RControlPayload&);
    void TakeViewFromZoomers();
    void UpdateLayers();
    double Snap(std::vector<double>& values, bool& prepared, double x);
    void PaintScales(RDrawer& drawer, const RRect& client, RFont* font, RColor axis, RColor major,
                     RColor minor);
    RPoint ToPixel(double u, double v) const;
    RGraphAxisLayout axisLayout;
    RContentRef captionScratch;  // an axis caption recoloured for painting, this editor's own
};
