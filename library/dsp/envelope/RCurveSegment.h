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

#include "core/RCurveFitting.h"
#include "core/RInlineArray.h"
#include "dsp/envelope/REnvelopePoint.h"

class REnvelope;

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

// A segment without a closed-form slope: the slopes are one-sided differences over 1e-10.
class RCurveSegmentDifferenceSlopes : public RCurveSegment {
public:
    using RCurveSegment::RCurveSegment;
    double SlopeLeft(double x) const override;
    double SlopeRight(double x) const override;

protected:
    ~RCurveSegmentDifferenceSlopes() = default;
};

// A segment made of flat pieces: its slope is 0 everywhere.
class RCurveSegmentFlatPieces : public RCurveSegment {
public:
    using RCurveSegment::RCurveSegment;
    double SlopeLeft(double) const override { return 0.0; }
    double SlopeRight(double) const override { return 0.0; }

protected:
    ~RCurveSegmentFlatPieces() = default;
};

// Declares the render overrides of a kind (the bodies hand the coefficient record to the
// matching primitive).
#define R_CURVE_SEGMENT_RENDERS                                                                    \
    double Value(double x) const override;                                                         \
    void RenderRamp(float* out, double xStart, double xStep, int32_t count) const override;        \
    void RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const override; \
    void RenderAt(float* out, const float* x, int32_t count) const override;                       \
    void RenderAtDouble(double* out, const double* x, int32_t count) const override;

// n steps of height StepHeight from Y0; the renderers read the record from EndX.
class RCurveSegmentStairs final : public RCurveSegmentFlatPieces {
public:
    RCurveSegmentStairs(double x0, double y0, double x1, double y1, double n);
    R_CURVE_SEGMENT_RENDERS

    double X0, Y0, StepWidth, StepsPerUnit, StepHeight;
};

// 2n half periods alternating between Level0 and Level1; record from EndX.
class RCurveSegmentPulses final : public RCurveSegmentFlatPieces {
public:
    RCurveSegmentPulses(double endX, double x0, double level0, double level1, double halfPeriod);
    R_CURVE_SEGMENT_RENDERS

    double X0, Level0, Level1, HalfPeriod, PulsesPerUnit;
};

// Teeth rising from Base to Base + Height, K per unit of x; record from EndX.
class RCurveSegmentSaw final : public RCurveSegmentDifferenceSlopes {
public:
    RCurveSegmentSaw(double endX, double x0, double base, double height, double k)
        : RCurveSegmentDifferenceSlopes(endX), X0(x0), Base(base), Height(height), K(k)
    {
    }
    R_CURVE_SEGMENT_RENDERS

    double X0, Base, Height, K;
};

// The record shared by Triangles and Sines: from EndX, with one field the renderers skip before
// the rate.
class RCurveSegmentWave : public RCurveSegmentDifferenceSlopes {
public:
    RCurveSegmentWave(double endX, double x0, double level, double height, double rate)
        : RCurveSegmentDifferenceSlopes(endX), X0(x0), Level(level), Height(height), Rate(rate)
    {
    }

    double X0, Level, Height;
    double Unused = 0.0;
    double Rate;

protected:
    ~RCurveSegmentWave() = default;
};

// Triangles from Level (the base) up to Level + Height, Rate = (n - 1/2) per unit of x.
class RCurveSegmentTriangles final : public RCurveSegmentWave {
public:
    using RCurveSegmentWave::RCurveSegmentWave;
    R_CURVE_SEGMENT_RENDERS
};

// Level + Height sin((x - X0) Rate - pi/2): Level is the centre, Height the amplitude.
class RCurveSegmentSines final : public RCurveSegmentWave {
public:
    using RCurveSegmentWave::RCurveSegmentWave;
    R_CURVE_SEGMENT_RENDERS
};

// (A2 x + A1) x + A0; record from A2.
class RCurveSegmentMode1 final : public RCurveSegment {
public:
    // The "Mode 1" shape y0 + dy ((1 - c) t + c t^2) from (x0, y0) to (x1, y1).
    RCurveSegmentMode1(double x0, double y0, double x1, double y1, double c);
    R_CURVE_SEGMENT_RENDERS
    double SlopeLeft(double x) const override { return 2.0 * A2 * x + A1; }
    double SlopeRight(double x) const override { return 2.0 * A2 * x + A1; }

    double A2, A1, A0;
};

// The quartic of u = x + Shift; record from Shift.
struct RMode2Record {
    double Shift, A4, A3, A2, A1, A0;

    // The "Mode 2" shape with curvature c from (x0, y0) to (x1, y1), shaped over a width of at
    // least 1e-5.
    void Set(double x0, double y0, double x1, double y1, double c);
    double Value(double x) const;
};

class RCurveSegmentMode2 final : public RCurveSegment {
public:
    RCurveSegmentMode2(double x0, double y0, double x1, double y1, double c);
    R_CURVE_SEGMENT_RENDERS
    double SlopeLeft(double x) const override;
    double SlopeRight(double x) const override { return SlopeLeft(x); }

    RMode2Record Record;
};

// Two "Mode 2" halves meeting at BreakX, the second with the opposite curvature.
class RCurveSegmentDouble1 final : public RCurveSegmentDifferenceSlopes {
public:
    RCurveSegmentDouble1(double x0, double y0, double x1, double y1, double c);
    R_CURVE_SEGMENT_RENDERS

    RMode2Record First, Second;
    double BreakX;
};

// Y0 + DY (1 - max(0, 1 - ((x + Shift) Scale)^E)^(1/E)); record from Shift.
struct RMode3Record {
    double Shift, Scale, Y0, DY, E, InverseE;

    void Set(double x0, double y0, double x1, double y1, double e);
    double Value(double x) const;
};

class RCurveSegmentMode3 final : public RCurveSegmentDifferenceSlopes {
public:
    RCurveSegmentMode3(double x0, double y0, double x1, double y1, double c);
    R_CURVE_SEGMENT_RENDERS

    RMode3Record Record;
};

// Two "Mode 3" halves meeting at BreakX, bent by exponents from (1 + c)/2 and (1 - c)/2.
class RCurveSegmentDouble2 final : public RCurveSegmentDifferenceSlopes {
public:
    RCurveSegmentDouble2(double x0, double y0, double x1, double y1, double c);
    R_CURVE_SEGMENT_RENDERS

    RMode3Record First, Second;
    double BreakX;
};

// A quadratic Bezier from (x0, y0) through the control point (xc, yc) to (x1, y1). When the
// control lies in the middle in X, x is linear in the Bezier parameter and the polynomial is
// kept in x (XIsLinear, rendered as "Mode 1"); otherwise t = XOffset + sqrt(XRootBase + XQuad x)
// / XQuad. Record from A2, with one field the renderers skip after the flag.
class RCurveSegmentFree1 final : public RCurveSegmentDifferenceSlopes {
public:
    RCurveSegmentFree1(double x0, double y0, double xc, double yc, double x1, double y1);
    R_CURVE_SEGMENT_RENDERS

    double A2, A1, A0;
    int64_t XIsLinear;  // 0 or 1 in the low 32 bits
    double Unused = 0.0;
    double XOffset, XRootBase, XQuad, InverseXQuad;
};

// ((A3 x + A2) x + A1) x + A0; record from A3.
class RCurveSegmentSmooth final : public RCurveSegment {
public:
    // The Hermite cubic from (x0, y0) with slope s0 to (x1, y1) with slope s1 (x1 != x0).
    RCurveSegmentSmooth(double x0, double y0, double s0, double x1, double y1, double s1);
    R_CURVE_SEGMENT_RENDERS
    double SlopeLeft(double x) const override { return (3.0 * A3 * x + 2.0 * A2) * x + A1; }
    double SlopeRight(double x) const override { return SlopeLeft(x); }

    double A3, A2, A1, A0;
};

#undef R_CURVE_SEGMENT_RENDERS

// One slot of the segment array: room for the virtual table, EndX and thirteen coefficients.
struct alignas(8) RCurveSegmentSlot {
    unsigned char bytes[120];
};

// A smooth segment waiting for its fit: its slot, its type (6 or 7) and the points before the
// segment, at its ends and after it.
struct RSmoothFit {
    int32_t Slot = 0;
    int32_t Type = 0;
    RCurvePoint Points[4];
};

// The evaluated form of one envelope for one user. REnvelope::BuildSegments fills it (under the
// envelope's lock); GetValue and RenderRamp read it without any lock and allocate nothing. The
// arrays only grow: emptying keeps their storage, so rebuilding an envelope no larger than any
// before allocates nothing.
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
        CheckKind<T>();
        return *new (AddSegment()) T(arguments...);
    }
    // Constructs a segment of kind T in a new slot at index; later segments move up.
    template <typename T, typename... Arguments>
    T& Insert(int32_t index, Arguments... arguments)
    {
        CheckKind<T>();
        return *new (InsertSegment(index)) T(arguments...);
    }
    // Replaces the segment at index by a new one of kind T.
    template <typename T, typename... Arguments>
    T& Replace(int32_t index, Arguments... arguments)
    {
        CheckKind<T>();
        return *new (Segments[index].bytes) T(arguments...);
    }

    // Appends an uninitialised slot and returns its bytes; the caller constructs a segment in it.
    void* AddSegment();
    // The same at index, moving the later slots up by one.
    void* InsertSegment(int32_t index);

    int32_t GetCount() const { return Segments.GetCount(); }
    const RCurveSegment& operator[](int32_t index) const
    {
        return *std::launder(reinterpret_cast<const RCurveSegment*>(Segments[index].bytes));
    }
    RCurveSegment& operator[](int32_t index)
    {
        return *std::launder(reinterpret_cast<RCurveSegment*>(Segments[index].bytes));
    }

    // Forgets the built envelope (the next build runs) and frees the three arrays.
    void Clear();
    // Grows the three arrays so that the build of an envelope of up to `points` points allocates
    // nothing (one segment per point and the two ends, one smoothing zone per point).
    void Reserve(int32_t points);
    // Whether the build of an envelope of up to `points` points allocates nothing.
    bool HasRoomFor(int32_t points) const;
    // Copies the lookup hint, the range, ZeroFrom and the segments byte for byte, and forgets the
    // built envelope so that the copy rebuilds at its next build. Points and SmoothFits stay.
    void CopyFrom(const RCurveSegments& other);

    // The curve at x. Walks from the last position evaluated, so rising or slowly moving x costs
    // constant time. Audio thread: no lock, no allocation.
    double GetValue(double x);
    // out[i] = the curve at xStart + i xStep, one segment ramp per run of samples in a segment;
    // zeros before the first build.
    void RenderRamp(float* out, double xStart, double xStep, int32_t count);

    // The smoothing zone [left, right] of point pointIndex of Points.
    void ComputeSmoothingZone(int32_t pointIndex, double& left, double& right) const;
    // Stable sort of Points by X (equal within 1e-10), points fixed in X and Y first.
    void SortPoints();

    RInlineArray<RCurveSegmentSlot, 8, 32> Segments;
    RInlineArray<REnvelopePoint, 8, 32> Points;
    RInlineArray<RSmoothFit, 8, 32> SmoothFits;
    int32_t BuiltChangeCount = -1;
    const REnvelope* BuiltEnvelope = nullptr;
    double LastX = 0.0;        // the lookup hint: the last x evaluated
    int32_t CurrentIndex = 0;  // and the index of its segment
    double MinX = 0.0;
    double MaxX = 1.0;
    double ZeroFrom = 1.7e308;  // from here to the end the curve is zero; 1.7e308 when not

private:
    template <typename T>
    static constexpr void CheckKind()
    {
        static_assert(std::is_base_of_v<RCurveSegment, T> && sizeof(T) <= sizeof(RCurveSegmentSlot) &&
                      alignof(T) <= alignof(RCurveSegmentSlot));
    }
};
