#pragma once

// RXYPadBase: edits two values at once on a rectangle, the first along x and the second along y
// (growing upwards), with a handle at the pair. Besides the plain pad it knows N weighted points:
// four are the corners with bilinear weights, any other number lie on the inscribed circle with
// inverse-distance weights (the handle is then kept inside the disc). The multi-parameter engine
// blends its banks with the same weights (ComputeWeights is RMultiParameter::ComputeXYWeights),
// and the pad paints a line from every point to the handle whose opacity follows its weight.
// RXYPad is the plain pad of the layout language on the base; the image-based pad of the
// skinned controls derives from the base and replaces the painting.
// Threads: the user-interface thread; ComputeWeights and ComputePointPositions have no state and
// may run on the audio thread.

#include <cstdint>
#include <vector>

#include "gui/controls/RValueControl.h"
#include "gui/draw/RAlphaMask.h"

class RDrawer;

class RXYPadBase : public RValueControl {
public:
    static constexpr int32_t kMaxPoints = 128;

    // stateFlags
    static constexpr uint8_t kDragging = 0x01;
    static constexpr uint8_t kOnlySecond = 0x02;
    static constexpr uint8_t kOnlyFirst = 0x04;
    static constexpr uint8_t kShowValueText = 0x08;
    static constexpr uint8_t kValueTextNames = 0x10;
    static constexpr uint8_t kShowAxisLabels = 0x20;
    static constexpr uint8_t kLabelsOutside = 0x40;
    static constexpr uint8_t kShowCornerLabels = 0x80;
    // shapeFlags
    static constexpr uint8_t kDrawAxes = 0x01;
    static constexpr uint8_t kYUpwards = 0x02;
    static constexpr uint8_t kDisc = 0x04;

    // The first value is owned when `flags` holds kOwnsValue; the second when ownsSecond.
    RXYPadBase(RControl* parent, const RString& name, const RString& xLabel, RNumericValue* first,
               const RString& yLabel, RNumericValue* second, uint8_t flags, bool ownsSecond,
               int32_t pointCount);
    ~RXYPadBase() override;

    // N points: disc mode when N is not 4, labels resized (new ones empty), colours at hue i / N.
    void SetPointCount(int32_t count);
    // N points without value text and axes, with corner labels; the owner fills the labels.
    void SetMultiPointLayout(int32_t count);
    int32_t GetPointCount() const { return int32_t(pointLabels.size()); }

    // The normalised pair the handle shows: y from the top, pulled onto the circle in disc mode.
    // False without both values.
    bool GetNormalizedPosition(double& x, double& y) const;
    // The handle in pixels; (-1, -1) without both values.
    RPointF GetHandlePosition();
    // Paints axes, grid, labels, circle, points, weight lines, handle and value text in colour c;
    // returns the handle's pixel position ((0, 0) when nothing is painted).
    RPoint PaintPad(RDrawer& drawer, RColor c, bool usePointColors, bool drawHandle);

    // The points of N (as (x, y) pairs, 0..1 with y downwards).
    static void ComputePointPositions(int32_t count, double* positions);
    // One weight per point for the pad position (x, y), summing to 1; positions as above when
    // not null. No allocation; up to kMaxPoints points.
    static void ComputeWeights(int32_t count, double x, double y, double* weights, double* positions,
                               double exponent);

    // ---- RControl
    void ReleaseWindowResources() override;
    void PaintContent() override;
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    int32_t GetCursor(RPoint point, const void** styleCursor) override;

    // ---- Own operations
    virtual RString GetAxisLabel(int32_t index) const { return index == 0 ? xLabel : yLabel; }
    virtual RRect GetPadRect();
    virtual int32_t ScaleSize(int32_t pixels);
    virtual void PaintGrid(RDrawer& drawer, RColor c, const RRect& rect);

    RString xLabel, yLabel;
    RAlphaMask yLabelImage;
    bool yLabelImageReady = false;
    std::vector<RContentRef> pointLabels;
    std::vector<RColor> pointColors;
    double ownExponent = 3.0;
    // The inverse-distance power; the owner points it at its own setting when N is not 4.
    double* exponent = &ownExponent;
    double axisOrigin[2] = {0.0, 0.0};
    RPoint dragReference;
    double dragStart[2] = {0.0, 0.0};
    uint8_t stateFlags = kShowValueText | kValueTextNames | kShowAxisLabels;
    uint8_t shapeFlags = kDrawAxes | kYUpwards;

private:
    bool HasValues() const { return value && maxValue; }
    // True for a point (control coordinates) in the upper/left half: the second value's.
    bool InUpperLeftHalf(RPoint point);
    void EndDrag();
    void PullIntoDisc(double& x, double& y) const;
};

// The plain XY pad; ScaleValue is the value scaling of the pad's integer read-outs.
class RXYPad : public RXYPadBase {
public:
    RXYPad(RControl* parent, const RString& name, const RString& xLabel = RString(),
           RNumericValue* first = nullptr, const RString& yLabel = RString(), RNumericValue* second = nullptr,
           uint8_t flags = 0, bool ownsSecond = false, int32_t pointCount = 4)
        : RXYPadBase(parent, name, xLabel, first, yLabel, second, flags, ownsSecond, pointCount)
    {
    }

    // The value times ScaleFactor, to the nearest integer (ties to even); held to the int32
    // range, and 0 for a value that is not a number.
    int32_t ScaleValue(double value) const;

    double ScaleFactor = 1.0;
};
