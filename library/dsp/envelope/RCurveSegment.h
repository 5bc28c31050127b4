#pragma once

// The evaluated form of an envelope: RCurveSegment is one piece of the curve between two control
// points, RCurveSegments the ordered list of pieces that covers every position.
//
// A segment applies from the previous segment's EndX (inclusive) up to its own EndX (exclusive);
// the last one ends at 1.7e308, so every finite position falls into a segment. Segments are
// plain values without owned memory, stored side by side in fixed-size slots of one array, so
// copying the slots copies the curve. The render operations run on the audio thread: they
// allocate nothing and take no lock.

#include <cstdint>
#include <new>
#include <type_traits>

#include "core/RInlineArray.h"

class RCurveSegment {
public:
    explicit RCurveSegment(double endX) : EndX(endX) {}

    // The curve at x.
    virtual double Value(double x) const = 0;
    // out[i] = Value(xStart + i xStep), computed in double and stored as float (or double).
    virtual void RenderRamp(float* out, double xStart, double xStep, int32_t count) const = 0;
    virtual void RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const = 0;
    // out[i] = Value(x[i]); out may be the same array as x.
    virtual void RenderAt(float* out, const float* x, int32_t count) const = 0;
    virtual void RenderAtDouble(double* out, const double* x, int32_t count) const = 0;
    // The slope just left and just right of x.
    virtual double SlopeLeft(double x) const = 0;
    virtual double SlopeRight(double x) const = 0;

    double EndX;

protected:
    ~RCurveSegment() = default;
};

// A flat segment.
class RCurveSegmentConstant final : public RCurveSegment {
public:
    RCurveSegmentConstant(double endX, double level) : RCurveSegment(endX), Level(level) {}

    double Value(double x) const override;
    void RenderRamp(float* out, double xStart, double xStep, int32_t count) const override;
    void RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const override;
    void RenderAt(float* out, const float* x, int32_t count) const override;
    void RenderAtDouble(double* out, const double* x, int32_t count) const override;
    double SlopeLeft(double x) const override;
    double SlopeRight(double x) const override;

    double Level;
};

// A straight segment: Slope x + Offset. The linear renderers of the primitive table read the
// record {EndX, Offset, Slope} from the address of EndX, so the two fields follow it directly.
class RCurveSegmentLinear final : public RCurveSegment {
public:
    RCurveSegmentLinear(double endX, double offset, double slope)
        : RCurveSegment(endX), Offset(offset), Slope(slope)
    {
    }

    double Value(double x) const override;
    void RenderRamp(float* out, double xStart, double xStep, int32_t count) const override;
    void RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const override;
    void RenderAt(float* out, const float* x, int32_t count) const override;
    void RenderAtDouble(double* out, const double* x, int32_t count) const override;
    double SlopeLeft(double x) const override;
    double SlopeRight(double x) const override;

    double Offset;
    double Slope;
};

// One slot of the segment array: room for the virtual table, EndX and thirteen coefficients.
struct alignas(8) RCurveSegmentSlot {
    unsigned char bytes[120];
};

class RCurveSegments {
public:
    RCurveSegments() = default;
    RCurveSegments(const RCurveSegments& other) { CopyFrom(other); }
    RCurveSegments& operator=(const RCurveSegments& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    // Constructs a segment of kind T in a new slot at the end and returns it. May allocate.
    template <typename T, typename... Arguments>
    T& Add(Arguments... arguments)
    {
        static_assert(std::is_base_of_v<RCurveSegment, T> && sizeof(T) <= sizeof(RCurveSegmentSlot));
        Segments.Add(RCurveSegmentSlot{});
        return *new (Segments[Segments.GetCount() - 1].bytes) T(arguments...);
    }

    int32_t GetCount() const { return Segments.GetCount(); }
    const RCurveSegment& operator[](int32_t index) const
    {
        return *std::launder(reinterpret_cast<const RCurveSegment*>(Segments[index].bytes));
    }
    // Forgets every segment and frees the storage.
    void Clear() { Segments.Resize(0); }
    // Copies the segments byte for byte, and the lookup hint.
    void CopyFrom(const RCurveSegments& other)
    {
        Segments = other.Segments;
        LastX = other.LastX;
        CurrentIndex = other.CurrentIndex;
    }

    RInlineArray<RCurveSegmentSlot, 8, 32> Segments;
    double LastX = 0.0;        // the lookup hint: the last x evaluated
    int32_t CurrentIndex = 0;  // and the index of its segment
};
