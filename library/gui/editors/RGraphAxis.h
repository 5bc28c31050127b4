#pragma once

// Graph scales: the marks a graph editor, meter or analyzer shows along one edge. Each mark has a
// position 0..1 along the axis, a caption and an importance level (0 most important). Builders
// fill a scale for one kind of quantity; LayoutMarks measures the captions for a pixel area and a
// visible range and picks the captions that fit without overlapping, the rest becoming grid
// lines. Window-free: captions are measured through an RCaptionMeasurer the caller supplies.
//
// Threads: each scale has its own lock, held by every builder and by LayoutMarks, so a scale may
// be rebuilt on one thread while another lays it out. The layout result belongs to its caller.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"
#include "core/RString.h"
#include "gui/window/RControlContent.h"
#include "gui/draw/RRect.h"

// Measures captions in pixels for a font (-1: the caption's own font). The drawer of a graph
// editor implements it; tests use fixed sizes.
class RCaptionMeasurer {
public:
    virtual ~RCaptionMeasurer() = default;
    virtual void MeasureCaption(const RControlContent& caption, int32_t font, int32_t& width,
                                int32_t& height) = 0;
};

struct RGraphAxisOptions {
    int32_t Gap = 4;             // the least number of pixels between two captions
    uint8_t CaptionsShown = 1;   // 0: nothing is measured, every extent is 0
};

class RGraphAxisLayout;

class RGraphAxis {
public:
    // Text options of every caption: one line, centred vertically.
    static constexpr int32_t kCaptionOptions = 24;

    struct Mark {
        Mark(double position, RContentRef caption, int8_t level);

        RContentRef Caption;
        double Pixel = 0.0;          // layout cache: pixel of the last layout
        double Position = 0.0;       // 0 start of the axis, 1 end
        double ViewPosition = 0.0;   // layout cache: place in the visible range
        int32_t Extent = 0;          // layout cache: caption width or height in pixels
        RRect CaptionRect;           // layout cache, inclusive edges
        int8_t Level = 0;
    };

    RGraphAxis() = default;
    // Runs Setup with the arguments.
    RGraphAxis(double minimum, double maximum, int32_t major, const RString& unit);
    RGraphAxis(const RGraphAxis&) = delete;
    RGraphAxis& operator=(const RGraphAxis&) = delete;
    virtual ~RGraphAxis() = default;

    // Integer marks from minimum to maximum stepping by the finest subdivision of major, with the
    // unit after one space. A range that starts below 0 and ends at or above it lines up with 0.
    void Setup(double minimum, double maximum, int32_t major, const RString& unit);
    // Percent captions "v%" from..to.
    void SetupIntRange(int32_t from, int32_t to, int32_t major);
    // Plain integer captions from..to.
    void SetupIntegers(int32_t from, int32_t to, int32_t major);
    // Step indices from..to - 1 and an empty closing mark at 1.
    void SetupSteps(int32_t from, int32_t to, int32_t major);
    // Seconds from minimum to maximum in steps of step; positions run to end (1.7e308: to the
    // maximum).
    void SetupTime(double minimum, double maximum, double step, double end);

    // The three finer steps of a major step M (M >= s1 >= s2 >= s3 >= 1); s3 steps the integer
    // builders.
    static void SubdivideStep(int32_t major, int32_t& s1, int32_t& s2, int32_t& s3);

    // Lays the marks out over area (orientation 1 horizontal left to right, any other vertical
    // bottom to top) for the visible part viewStart..viewEnd of the axis. Appends the placed
    // marks to layout and replaces its grid lines. True when the scale is informative: the view
    // spans at least 0.2 of the axis or at least four captions are visible. False, with the
    // layout untouched, for a scale without marks.
    virtual bool LayoutMarks(RCaptionMeasurer& measurer, const RRect& area, int32_t orientation,
                             RGraphAxisLayout& layout, const RGraphAxisOptions& options,
                             double viewStart, double viewEnd, int32_t font);

    int32_t GetMarkCount() const { return static_cast<int32_t>(marks.size()); }
    const Mark& GetMark(int32_t index) const { return *marks[static_cast<size_t>(index)]; }
    // Removes every mark; AddMark appends one (both under the scale's lock).
    void ClearMarks();
    void AddMark(double position, const RString& caption, int8_t level = 0);

protected:
    // The caller holds the lock.
    void Append(double position, const RString& caption, int8_t level);
    void SetupIntegerMarks(int32_t from, int32_t to, int32_t major, bool percent);

    RCriticalSection lock;
    std::vector<std::unique_ptr<Mark>> marks;
};

// The result of one layout: the placed marks' copies in order along the axis and the grid lines.
// A layout keeps its storage from one LayoutMarks to the next, so that laying out again at a
// steady size (every repaint of a graph) allocates nothing.
class RGraphAxisLayout {
public:
    struct GridLine {
        double Pixel = 0.0;
        double Position = 0.0;
    };

    // Empties the grid lines and the placed marks; their storage is kept for the next layout.
    void Clear();

    std::vector<std::unique_ptr<RGraphAxis::Mark>> PlacedMarks;
    std::vector<GridLine> GridLines;

private:
    friend class RGraphAxis;
    // A copy of the mark, in the storage of a mark cleared earlier when there is one.
    std::unique_ptr<RGraphAxis::Mark> CopyMark(const RGraphAxis::Mark& mark);

    std::vector<std::unique_ptr<RGraphAxis::Mark>> spareMarks;
    // Working lists of LayoutMarks.
    std::vector<RGraphAxis::Mark*> occupied;
    std::vector<std::unique_ptr<RGraphAxis::Mark>> placed;
    std::vector<double> gridViews;
    std::vector<double> gridPositions;
};

// Decibels on a square-root amplitude scale: "silence" at 0, then -120 dB up to top.
class RDecibelAxis : public RGraphAxis {
public:
    explicit RDecibelAxis(int32_t top);
};

// Decibels linear in amplitude: "silence" at 0, then -90 dB up to top, thinning every 24 dB.
class RAmplitudeDecibelAxis : public RGraphAxis {
public:
    explicit RAmplitudeDecibelAxis(int32_t top);
};

// Logarithmic frequency from lowest to highest Hz with the captions 1, 1.5, 2 .. 20k.
class RFrequencyAxis : public RGraphAxis {
public:
    RFrequencyAxis(int32_t lowest, int32_t highest);
};

// Four bars of four beats: "1", "1.2" .. "4.4" and an empty closing mark.
class RBeatAxis : public RGraphAxis {
public:
    RBeatAxis();
};

// One of nine built-in level scales, picked by Kind (1..9) and built on first use.
class RMeterScale {
public:
    RMeterScale() = default;
    RMeterScale(const RMeterScale&) = delete;
    RMeterScale& operator=(const RMeterScale&) = delete;
    virtual ~RMeterScale() = default;

    // Forwards to the scale of Kind; any other kind returns false and leaves layout alone.
    virtual bool LayoutMarks(RCaptionMeasurer& measurer, const RRect& area, int32_t orientation,
                             RGraphAxisLayout& layout, const RGraphAxisOptions& options,
                             double viewStart, double viewEnd, int32_t font);

    int32_t Kind = 1;

private:
    std::unique_ptr<RGraphAxis> axes[9];
};
