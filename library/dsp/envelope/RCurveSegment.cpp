/*
 * Evaluates an envelope piece by piece. The segment constructors turn end points and a shape
 * parameter into coefficients; Value evaluates them one x at a time, while most render calls hand
 * the address of the coefficient record to a block primitive, so field order in those types is
 * part of the interface. RCurveSegments keeps the pieces in x order in equal slots, finds the one
 * that holds a position and forwards to it by virtual call. GetValue and RenderRamp share the hint
 * LastX and CurrentIndex, which both of them write. Points must be sorted before smoothing zones
 * are computed, since neighbours are taken by index.
 */
#include "dsp/envelope/RCurveSegment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RStringCompare.h"
#include "dsp/primitives/RPrimitives.h"

double RCurveSegmentConstant::Value(double) const
{
    return Level;
}

// Start and step are ignored because the level does not depend on x; it is narrowed to float once,
// ahead of the loop.
void RCurveSegmentConstant::RenderRamp(float* out, double, double, int32_t count) const
{
    const float level = static_cast<float>(Level);
    for (int32_t i = 0; i < count; ++i)
        out[i] = level;
}

void RCurveSegmentConstant::RenderRampDouble(double* out, double, double, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = Level;
}

// The positions are never read, so the ramp form serves with a dummy start and step of 0.
void RCurveSegmentConstant::RenderAt(float* out, const float*, int32_t count) const
{
    RenderRamp(out, 0.0, 0.0, count);
}

void RCurveSegmentConstant::RenderAtDouble(double* out, const double*, int32_t count) const
{
    RenderRampDouble(out, 0.0, 0.0, count);
}

double RCurveSegmentConstant::SlopeLeft(double) const
{
    return 0.0;
}

double RCurveSegmentConstant::SlopeRight(double) const
{
    return 0.0;
}

// x is the absolute position, not the distance from the segment's start, so Offset is the line's
// value at x = 0. A line through (1, 3) and (3, 7) has Slope 2 and Offset 1.
double RCurveSegmentLinear::Value(double x) const
{
    return Slope * x + Offset;
}

void RCurveSegmentLinear::RenderRamp(float* out, double xStart, double xStep, int32_t count) const
{
    RenderLinearSegmentRamp(&EndX, out, xStart, xStep, count);
}

void RCurveSegmentLinear::RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const
{
    RenderLinearSegmentRampDouble(&EndX, out, xStart, xStep, count);
}

void RCurveSegmentLinear::RenderAt(float* out, const float* x, int32_t count) const
{
    RenderLinearSegmentAt(&EndX, out, x, count);
}

void RCurveSegmentLinear::RenderAtDouble(double* out, const double* x, int32_t count) const
{
    RenderLinearSegmentAtDouble(&EndX, out, x, count);
}

double RCurveSegmentLinear::SlopeLeft(double) const
{
    return Slope;
}

double RCurveSegmentLinear::SlopeRight(double) const
{
    return Slope;
}

// Evaluates this segment's own formula on both sides of the difference, even when x - 1e-10 lies
// before the segment begins; a neighbour's curve never enters. With values near 1, rounding of
// about 1e-16 is scaled up to about 1e-6 in the slope.
double RCurveSegmentDifferenceSlopes::SlopeLeft(double x) const
{
    return (Value(x) - Value(x - 1e-10)) * 1e10;
}

// The mirror of SlopeLeft: it looks forward from x, so at a corner inside the shape the two can
// differ.
double RCurveSegmentDifferenceSlopes::SlopeRight(double x) const
{
    return (Value(x + 1e-10) - Value(x)) * 1e10;
}

// The four render calls of a kind whose record starts at `record`.
#define R_CURVE_SEGMENT_RENDERS_VIA(Kind, Primitive, record)                                   \
    void Kind::RenderRamp(float* out, double xStart, double xStep, int32_t count) const        \
    {                                                                                          \
        Render##Primitive##SegmentRamp(record, out, xStart, xStep, count);                     \
    }                                                                                          \
    void Kind::RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const \
    {                                                                                          \
        Render##Primitive##SegmentRampDouble(record, out, xStart, xStep, count);               \
    }                                                                                          \
    void Kind::RenderAt(float* out, const float* x, int32_t count) const                       \
    {                                                                                          \
        Render##Primitive##SegmentAt(record, out, x, count);                                   \
    }                                                                                          \
    void Kind::RenderAtDouble(double* out, const double* x, int32_t count) const               \
    {                                                                                          \
        Render##Primitive##SegmentAtDouble(record, out, x, count);                             \
    }

// ---- Periodic kinds

RCurveSegmentStairs::RCurveSegmentStairs(double x0, double y0, double x1, double y1, double n)
    : RCurveSegmentFlatPieces(x1),
      X0(x0),
      Y0(y0),
      StepWidth((x1 - x0) / n),
      StepsPerUnit(1.0 / StepWidth),
      StepHeight((y1 - y0) / n)
{
}

double RCurveSegmentStairs::Value(double x) const
{
    return Y0 + std::trunc((x - X0) * StepsPerUnit) * StepHeight;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentStairs, Stairs, &EndX)

RCurveSegmentPulses::RCurveSegmentPulses(double endX, double x0, double level0, double level1,
                                         double halfPeriod)
    : RCurveSegmentFlatPieces(endX),
      X0(x0),
      Level0(level0),
      Level1(level1),
      HalfPeriod(halfPeriod),
      PulsesPerUnit(1.0 / halfPeriod)
{
}

double RCurveSegmentPulses::Value(double x) const
{
    // Parity of the truncated count as a two's-complement integer (-1 is odd), as the renderers.
    const double k = std::trunc((x - X0) * PulsesPerUnit);
    return (static_cast<int64_t>(k) & 1) != 0 ? Level1 : Level0;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentPulses, Pulses, &EndX)

double RCurveSegmentSaw::Value(double x) const
{
    // t counts teeth since X0. Subtracting floor rather than truncating keeps the phase in 0..1
    // for x below X0 too; the level drops back to Base at each whole t.
    const double t = (x - X0) * K;
    return Base + (t - std::floor(t)) * Height;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentSaw, Saw, &EndX)

double RCurveSegmentTriangles::Value(double x) const
{
    // The phase f in 0..1 is folded by 1 - |2f - 1|: f = 0 gives 0, f = 0.25 gives 0.5 and f = 0.5
    // gives the peak of 1, so the wave starts at Level and returns to it once per period.
    const double t = (x - X0) * Rate;
    return Level + (1.0 - std::fabs(2.0 * (t - std::floor(t)) - 1.0)) * Height;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentTriangles, Triangles, &EndX)

double RCurveSegmentSines::Value(double x) const
{
    // The shift by a quarter turn makes the wave start at its trough: at x = X0 the sine is -1 and
    // the value is Level - Height.
    return Level + Height * std::sin((x - X0) * Rate - 1.5707963267948966);
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentSines, Sines, &EndX)

// ---- Polynomial and power kinds

RCurveSegmentMode1::RCurveSegmentMode1(double x0, double y0, double x1, double y1, double c)
    : RCurveSegment(x1)
{
    // x0 and x1 must differ, because dx divides both the start slope and A2.
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    // s0 is the slope at x0, and A2 takes up the rise that this slope leaves over at x1. A1 and A0
    // then re-expand the parabola around x = 0, so that Value needs no subtraction of x0. From (1,
    // 0) to (3, 4) with c = 0.5: s0 = 1, A2 = 0.5, A1 = 0, A0 = -0.5, and Value(3) = 4.5 - 0.5 =
    // 4.
    const double s0 = (1.0 - c) * dy / dx;
    A2 = (dy - s0 * dx) / (dx * dx);
    A1 = s0 - 2.0 * A2 * x0;
    A0 = y0 - (s0 - A2 * x0) * x0;
}

double RCurveSegmentMode1::Value(double x) const
{
    return (A2 * x + A1) * x + A0;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentMode1, Mode1, &A2)

void RMode2Record::Set(double x0, double y0, double x1, double y1, double c)
{
    // y0 + dy (t + c (u^4 - u)) with u = t for c > 0 and u = 1 - t otherwise, expanded in t.
    RQuarticShape shape;
    shape.q4 = c;
    // Either branch gives coefficients that sum to 1, so the unit shape ends at 1 when t = 1. For
    // c = -0.5 they are q4 = -0.5, q3 = 2, q2 = -3 and q1 = 2.5. For c > 0 only q4 and q1 are
    // assigned; the others keep the values a new shape starts with.
    if (c > 0.0)
        shape.q1 = 1.0 - c;
    else {
        shape.q3 = -4.0 * c;
        shape.q2 = 6.0 * c;
        shape.q1 = 1.0 - 3.0 * c;
    }
    RCurvePoint p0{x0, y0};
    RCurvePoint p1{x1, y1};
    // The coefficients are read back only after this call, which turns the unit shape into one for
    // the box between the two points; the offset it leaves becomes Shift.
    ScaleQuarticToBox(shape, p0, p1);
    Shift = shape.offset;
    A4 = shape.q4;
    A3 = shape.q3;
    A2 = shape.q2;
    A1 = shape.q1;
    A0 = shape.q0;
}

// Horner evaluation in the shifted variable u. The coefficients are valid only together with their
// Shift, so the six fields must be replaced as a set.
double RMode2Record::Value(double x) const
{
    const double u = x + Shift;
    return (((A4 * u + A3) * u + A2) * u + A1) * u + A0;
}

RCurveSegmentMode2::RCurveSegmentMode2(double x0, double y0, double x1, double y1, double c)
    : RCurveSegment(x1)
{
    Record.Set(x0, y0, x1, y1, c);
}

double RCurveSegmentMode2::Value(double x) const
{
    return Record.Value(x);
}

// The derivative of the quartic, again by Horner. Shift is a constant, so differentiating by u is
// the same as by x, and the polynomial has no corners, which lets SlopeRight reuse this result.
double RCurveSegmentMode2::SlopeLeft(double x) const
{
    const double u = x + Record.Shift;
    return ((4.0 * Record.A4 * u + 3.0 * Record.A3) * u + 2.0 * Record.A2) * u + Record.A1;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentMode2, Mode2, &Record.Shift)

namespace {

// Renders a ramp over a segment of two halves meeting at breakX: rising, the samples up to the
// first one at or past breakX come from the first half; falling, the samples at or above breakX
// come from the second half.
template <typename T, typename Render>
void RenderSplitRamp(double breakX, const double* first, const double* second, T* out, double xStart,
                     double xStep, int32_t count, Render render)
{
    if (count <= 0)
        return;
    // Falling ramps meet the second half first. With breakX = 0.5, xStart = 1 and xStep = -0.25,
    // floor(2) + 1 = 3 samples (1, 0.75, 0.5) come from the second half and the rest from the
    // first.
    if (xStep < 0.0) {
        int32_t high = 0;
        if (xStart >= breakX) {
            const double steps = std::floor((xStart - breakX) / -xStep) + 1.0;
            // The comparison is made in double before the cast, since a tiny step can give a
            // sample count far beyond the range of int32_t.
            high = steps < count ? static_cast<int32_t>(steps) : count;
        }
        render(second, out, xStart, xStep, high);
        // The second run's start is computed from the sample index, not summed step by step, so
        // rounding errors do not pile up. Either run may have a count of 0.
        render(first, out + high, xStart + high * xStep, xStep, count - high);
        return;
    }
    int32_t low = 0;
    if (xStart < breakX) {
        // A still ramp (xStep = 0) below breakX stays wholly in the first half; from breakX
        // upwards low is 0 and the second half renders it all.
        low = count;
        if (xStep > 0.0) {
            // With breakX = 0.5, xStart = 0 and xStep = 0.25 this gives 3, so the sample exactly
            // on breakX is rendered by the first half, although Value takes the second there. The
            // halves are set up to share that point.
            const double steps = std::trunc((breakX - xStart) / xStep) + 1.0;
            low = steps < count ? static_cast<int32_t>(steps) : count;
        }
    }
    render(first, out, xStart, xStep, low);
    render(second, out + low, xStart + low * xStep, xStep, count - low);
}

}  // namespace

RCurveSegmentDouble1::RCurveSegmentDouble1(double x0, double y0, double x1, double y1, double c)
    : RCurveSegmentDifferenceSlopes(x1), BreakX((x0 + x1) / 2.0)
{
    // Both halves share the midpoint (BreakX, ym), which joins them. Negating c for the second
    // half turns the bend round and gives an S shape; c = 0 leaves two pieces of one straight
    // line.
    const double ym = (y0 + y1) / 2.0;
    First.Set(x0, y0, BreakX, ym, c);
    Second.Set(BreakX, ym, x1, y1, -c);
}

// Value and the renders of a kind made of two halves: ramps run the halves through the half
// kind's ramp entry, the at forms have an entry of their own.
#define R_SPLIT_SEGMENT_RENDERS_VIA(Kind, HalfPrimitive, Primitive)                            \
    double Kind::Value(double x) const                                                         \
    {                                                                                          \
        return x >= BreakX ? Second.Value(x) : First.Value(x);                                 \
    }                                                                                          \
    void Kind::RenderRamp(float* out, double xStart, double xStep, int32_t count) const        \
    {                                                                                          \
        RenderSplitRamp(BreakX, &First.Shift, &Second.Shift, out, xStart, xStep, count,        \
                        Render##HalfPrimitive##SegmentRamp);                                   \
    }                                                                                          \
    void Kind::RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const \
    {                                                                                          \
        RenderSplitRamp(BreakX, &First.Shift, &Second.Shift, out, xStart, xStep, count,        \
                        Render##HalfPrimitive##SegmentRampDouble);                             \
    }                                                                                          \
    void Kind::RenderAt(float* out, const float* x, int32_t count) const                       \
    {                                                                                          \
        Render##Primitive##SegmentAt(&First.Shift, out, x, count);                             \
    }                                                                                          \
    void Kind::RenderAtDouble(double* out, const double* x, int32_t count) const               \
    {                                                                                          \
        Render##Primitive##SegmentAtDouble(&First.Shift, out, x, count);                       \
    }

// The at renderers receive only the address of First.Shift, so Second and BreakX must stay
// directly behind First in the class.
R_SPLIT_SEGMENT_RENDERS_VIA(RCurveSegmentDouble1, Mode2, Double1)

void RMode3Record::Set(double x0, double y0, double x1, double y1, double e)
{
    // Width and exponent are stored as reciprocals to spare divisions in Value, so x1 must differ
    // from x0 and e must not be 0.
    Shift = -x0;
    Scale = 1.0 / (x1 - x0);
    Y0 = y0;
    DY = y1 - y0;
    E = e;
    InverseE = 1.0 / e;
}

double RMode3Record::Value(double x) const
{
    // With s the position scaled to 0..1, the curve is 1 - (1 - s^E)^(1/E). E = 1 gives a straight
    // line; for E = 2, s = 0.6 gives 1 - sqrt(0.64) = 0.2. Rounding can push s just past 1 and t
    // below 0, where a fractional power would be NaN, hence the clamp to 0.
    const double t = 1.0 - std::pow((x + Shift) * Scale, E);
    return Y0 + DY * (1.0 - std::pow(t > 0.0 ? t : 0.0, InverseE));
}

RCurveSegmentMode3::RCurveSegmentMode3(double x0, double y0, double x1, double y1, double c)
    : RCurveSegmentDifferenceSlopes(x1)
{
    // The exponential keeps the exponent above 0 for either sign of c: c = 0 gives 1, a straight
    // line, a positive c sags below the line and a negative c bulges above it on a rising segment.
    Record.Set(x0, y0, x1, y1, std::exp(3.0 * c));
}

double RCurveSegmentMode3::Value(double x) const
{
    return Record.Value(x);
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentMode3, Mode3, &Record.Shift)

namespace {

// The exponent that bends a "Mode 3" half so that it passes its middle at level `fraction`.
double HalfExponent(double fraction)
{
    const double ln2 = 0.6931471805599453;
    // Solves 0.5^(1/E) = fraction, so the unit curve passes through (fraction, 1 - fraction): 0.5
    // gives E = 1, and 0.25 gives E = 0.5 and the point (0.25, 0.75). The inner limit keeps a
    // fraction of 0 or less out of the division; the outer one does so for the logarithm of 1,
    // which is 0, and for fractions above 1.
    return ln2 / std::max(std::log(1.0 / std::max(fraction, 1e-10)), 1e-10);
}

}  // namespace

RCurveSegmentDouble2::RCurveSegmentDouble2(double x0, double y0, double x1, double y1, double c)
    : RCurveSegmentDifferenceSlopes(x1), BreakX((x0 + x1) / 2.0)
{
    // The two fractions add up to 1, so the halves bend in opposite directions. c = 0 gives 0.5
    // twice, hence exponent 1 and a straight line; c = 0.5 gives 0.75 and 0.25, hence exponents of
    // about 2.41 and 0.5.
    const double ym = (y0 + y1) / 2.0;
    First.Set(x0, y0, BreakX, ym, HalfExponent(c / 2.0 + 0.5));
    Second.Set(BreakX, ym, x1, y1, HalfExponent(0.5 - c / 2.0));
}

R_SPLIT_SEGMENT_RENDERS_VIA(RCurveSegmentDouble2, Mode3, Double2)

#undef R_SPLIT_SEGMENT_RENDERS_VIA

RCurveSegmentFree1::RCurveSegmentFree1(double x0, double y0, double xc, double yc, double x1, double y1)
    : RCurveSegmentDifferenceSlopes(x1)
{
    RQuadraticBezierSegment bezier;
    SetQuadraticBezier(bezier, x0, y0, xc, yc, x1, y1);
    A2 = bezier.a2;
    A1 = bezier.a1;
    A0 = bezier.a0;
    // The flag decides what A2, A1 and A0 are polynomials of: x itself when it is set, the curve
    // parameter t when it is 0. Value and the four renders must therefore test it before using
    // them.
    XIsLinear = bezier.mode;
    XOffset = bezier.tOffset;
    XRootBase = bezier.rootBase;
    XQuad = bezier.g;
    InverseXQuad = bezier.gInverse;
}

double RCurveSegmentFree1::Value(double x) const
{
    double t = x;
    if (XIsLinear == 0) {
        // Inverts the quadratic x(t) to find the parameter for x. Near the curve's turning point
        // in x, rounding can make the radicand slightly negative; it is held at 0 so that the
        // square root does not return NaN.
        const double radicand = x * XQuad + XRootBase;
        t = std::sqrt(radicand > 0.0 ? radicand : 0.0) * InverseXQuad + XOffset;
    }
    return (A2 * t + A1) * t + A0;
}

void RCurveSegmentFree1::RenderRamp(float* out, double xStart, double xStep, int32_t count) const
{
    // In the linear case the first three fields, A2, A1 and A0, are exactly a "Mode 1" record, so
    // that cheaper renderer can read them from the same address.
    if (XIsLinear != 0)
        RenderMode1SegmentRamp(&A2, out, xStart, xStep, count);
    else
        RenderFree1SegmentRamp(&A2, out, xStart, xStep, count);
}

void RCurveSegmentFree1::RenderRampDouble(double* out, double xStart, double xStep, int32_t count) const
{
    if (XIsLinear != 0)
        RenderMode1SegmentRampDouble(&A2, out, xStart, xStep, count);
    else
        RenderFree1SegmentRampDouble(&A2, out, xStart, xStep, count);
}

void RCurveSegmentFree1::RenderAt(float* out, const float* x, int32_t count) const
{
    if (XIsLinear != 0)
        RenderMode1SegmentAt(&A2, out, x, count);
    else
        RenderFree1SegmentAt(&A2, out, x, count);
}

void RCurveSegmentFree1::RenderAtDouble(double* out, const double* x, int32_t count) const
{
    if (XIsLinear != 0)
        RenderMode1SegmentAtDouble(&A2, out, x, count);
    else
        RenderFree1SegmentAtDouble(&A2, out, x, count);
}

RCurveSegmentSmooth::RCurveSegmentSmooth(double x0, double y0, double s0, double x1, double y1, double s1)
    : RCurveSegment(x1)
{
    RCubicSegment cubic;
    // The cubic comes back expanded in absolute x, so Value and the slopes in the header apply it
    // without knowing x0.
    cubic.SetHermite(x0, y0, s0, x1, y1, s1);
    A3 = cubic.c3;
    A2 = cubic.c2;
    A1 = cubic.c1;
    A0 = cubic.c0;
}

double RCurveSegmentSmooth::Value(double x) const
{
    return ((A3 * x + A2) * x + A1) * x + A0;
}

R_CURVE_SEGMENT_RENDERS_VIA(RCurveSegmentSmooth, Smooth, &A3)

#undef R_CURVE_SEGMENT_RENDERS_VIA

// ---- The segment list

void* RCurveSegments::AddSegment()
{
    // The new slot holds zero bytes, not a segment: one must be constructed in it before anything
    // calls through it. The address points into the array, so do not keep it, or a reference from
    // Add, across a later addition that may move the storage.
    Segments.Add(RCurveSegmentSlot{});
    return Segments[Segments.GetCount() - 1].bytes;
}

void* RCurveSegments::InsertSegment(int32_t index)
{
    AddSegment();
    // The data pointer is fetched after AddSegment, which may have moved the array.
    RCurveSegmentSlot* slots = Segments.Data();
    // The ranges overlap, so memmove is needed. Inserting at 1 into four segments makes the count
    // 5 and moves three slots; inserting at the old end moves none. The slot at index keeps its
    // old bytes until the caller constructs the new segment there.
    std::memmove(static_cast<void*>(slots + index + 1), static_cast<const void*>(slots + index),
                 sizeof(RCurveSegmentSlot) * static_cast<size_t>(Segments.GetCount() - 1 - index));
    return slots[index].bytes;
}

void RCurveSegments::Reserve(int32_t points)
{
    // A negative count is treated as 0, which still asks for two segment slots. Five points ask
    // for 12 segments, 5 points and 10 fits; an array that already has the capacity is left alone.
    if (points < 0)
        points = 0;
    if (Segments.GetCapacity() < 2 * points + 2)
        Segments.Resize(2 * points + 2);
    if (Points.GetCapacity() < points)
        Points.Resize(points);
    if (SmoothFits.GetCapacity() < 2 * points)
        SmoothFits.Resize(2 * points);
}

bool RCurveSegments::HasRoomFor(int32_t points) const
{
    // An array grows into its inline room without the heap.
    const auto fits = [](const auto& array, int32_t count) {
        return count <= std::max(array.GetCapacity(), array.kInlineRoom);
    };
    // These three sizes must match those in Reserve, or a build reported as free of allocation
    // could allocate.
    return fits(Segments, 2 * points + 2) && fits(Points, points) && fits(SmoothFits, 2 * points);
}

void RCurveSegments::Clear()
{
    // A change count of -1 with no envelope marks the list as not built. The lookup hint is left
    // as it is; GetValue copes with an index beyond the new end.
    BuiltEnvelope = nullptr;
    BuiltChangeCount = -1;
    Segments.Resize(0);
    Points.Resize(0);
    SmoothFits.Resize(0);
}

void RCurveSegments::CopyFrom(const RCurveSegments& other)
{
    if (this == &other)
        return;
    LastX = other.LastX;
    CurrentIndex = other.CurrentIndex;
    MinX = other.MinX;
    MaxX = other.MaxX;
    ZeroFrom = other.ZeroFrom;
    // The copy must not count as built, because Points and SmoothFits are not taken over and so do
    // not belong to the copied segments.
    BuiltChangeCount = -1;
    BuiltEnvelope = nullptr;
    const int32_t count = other.Segments.GetCount();
    const int32_t wanted = InlineArrayCapacityFor(count, 8);
    if (Segments.GetCapacity() < wanted)
        Segments.Resize(wanted);
    Segments.SetCount(0);
    Segments.SetCount(count);
    // Copying bytes also copies the virtual table pointers, which is what makes the slots usable
    // as segments here. It works only while no segment kind owns memory or points into itself.
    if (count > 0)
        std::memcpy(static_cast<void*>(Segments.Data()), static_cast<const void*>(other.Segments.Data()),
                    sizeof(RCurveSegmentSlot) * static_cast<size_t>(count));
}

double RCurveSegments::GetValue(double x)
{
    const int32_t count = Segments.GetCount();
    if (count == 0)
        return 0.0;
    const RCurveSegments& self = *this;
    // The hint may be left from a longer list, so it is limited to the last segment before use.
    int32_t index = CurrentIndex < count ? CurrentIndex : count - 1;
    // Going back, the walk stops at the nearest earlier segment that ends at or before x; the one
    // after it holds x. With ends 1, 2 and 1.7e308, hint 2 and x = 0.5, n runs down to -1 and
    // index becomes 0. When x is not below LastX this walk is skipped, so CurrentIndex must never
    // lie beyond the segment of LastX.
    if (x < LastX) {
        int32_t n = index - 1;
        while (n >= 0 && !(x >= self[n].EndX))
            --n;
        index = n + 1;
    }
    // x equal to an end belongs to the next segment, and the loop also steps over segments of zero
    // width. The last segment takes whatever remains, whatever its EndX.
    while (index < count - 1 && x >= self[index].EndX)
        ++index;
    CurrentIndex = index;
    LastX = x;
    return self[index].Value(x);
}

void RCurveSegments::RenderRamp(float* out, double xStart, double xStep, int32_t count)
{
    const int32_t segmentCount = Segments.GetCount();
    if (count <= 0)
        return;
    if (segmentCount == 0) {
        // Never built: silence rather than whatever the buffer held.
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    const RCurveSegments& self = *this;
    // The start segment is searched from the front and not from the hint, so the cost of a call
    // grows with the number of segments before xStart.
    int32_t k = 0;
    while (k < segmentCount - 1 && !(xStart < self[k].EndX))
        ++k;
    int32_t done = 0;
    int32_t last = k;
    while (done < count) {
        // The position is recomputed from the sample index for each run, so errors do not add up
        // over a long block.
        const double x = xStart + done * xStep;
        int32_t run = count - done;
        // Samples that stay inside segment k: below its end when rising, at or above the end of
        // the segment before it when falling. A still ramp stays in one segment.
        double steps = run;
        // Rising with end 1, x = 0 and step 0.25 gives 4 samples, and the one at 1 goes to the
        // next segment. Falling towards a previous end of 1 from 1.5 gives floor(2) + 1 = 3
        // samples, the one at 1 included. Both follow the rule that a segment starts at the
        // previous end.
        if (xStep > 0.0 && k < segmentCount - 1)
            steps = std::ceil((self[k].EndX - x) / xStep);
        else if (xStep < 0.0 && k > 0)
            steps = std::floor((x - self[k - 1].EndX) / -xStep) + 1.0;
        // steps is compared as a double before the cast, as the last end of 1.7e308 or a tiny step
        // would not fit an int32_t. A result of 0 or less means the ramp has jumped over this
        // segment: nothing is rendered and k moves on.
        if (steps < run)
            run = steps > 0.0 ? static_cast<int32_t>(steps) : 0;
        if (run > 0) {
            self[k].RenderRamp(out + done, x, xStep, run);
            done += run;
            last = k;
        }
        // k cannot leave the list: at the last segment when rising, and at the first when falling,
        // the run is not shortened, so the block is finished there.
        if (done < count)
            k += xStep > 0.0 ? 1 : -1;
    }
    // The hint names the last sample's segment, so a later lookup from it walks the right way.
    LastX = xStart + (count - 1) * xStep;
    CurrentIndex = last;
}

void RCurveSegments::ComputeSmoothingZone(int32_t pointIndex, double& left, double& right) const
{
    const int32_t count = Points.GetCount();
    const REnvelopePoint& point = Points[pointIndex];
    const double x = point.X;
    const bool hasLeft = pointIndex > 0;
    const bool hasRight = pointIndex < count - 1;
    double l;
    double r;
    // A proportional point gets the same reach on both sides, half the smaller gap. For points at
    // X = 0, 4 and 6 the middle one gets h = min(2, 1) = 1, so limits 3 and 5; without the flag
    // they are the midpoints 2 and 5.
    if ((point.Flags & REnvelopePoint::kProportional) != 0) {
        double h = 1.7e308;
        if (hasLeft)
            h = std::min(h, (x - Points[pointIndex - 1].X) / 2.0);
        if (hasRight)
            h = std::min(h, (Points[pointIndex + 1].X - x) / 2.0);
        // A lone point has no gap to halve, so the huge starting value is replaced by 0 and the
        // zone shrinks to the point.
        if (!hasLeft && !hasRight)
            h = 0.0;
        l = x - h;
        r = x + h;
    } else {
        if (hasLeft)
            l = (Points[pointIndex - 1].X + x) / 2.0;
        if (hasRight)
            r = (x + Points[pointIndex + 1].X) / 2.0;
        // An end point mirrors the reach of its only neighbour: for points at 0 and 4, the first
        // has r = 2 and l = -2. The order matters, since l uses r only when a right neighbour has
        // set it, and the same holds for r; a lone point gets x for both.
        if (!hasLeft)
            l = hasRight ? 2.0 * x - r : x;
        if (!hasRight)
            r = hasLeft ? 2.0 * x - l : x;
    }
    // The widths are fractions: held to 0..1 so that a zone never reaches past the midpoints to
    // its neighbours, whatever a loaded point carries.
    const auto fraction = [](double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; };
    const double s1 = fraction(point.SmoothX1);
    const double s2 =
        fraction((point.Flags & REnvelopePoint::kLockSides) != 0 ? point.SmoothX1 : point.SmoothX2);
    // Each side is scaled on its own. With x = 4, limits 2 and 5, and widths 0.5 and 1, the zone
    // is 3 to 5. A width of 0 puts that edge on the point itself, and so does NaN, because it
    // fails the test v > 0.
    left = x - s1 * (x - l);
    right = x + s2 * (r - x);
}

void RCurveSegments::SortPoints()
{
    // The flags are passed along with X because they decide the order of points that share a
    // position.
    SortEnvelopePoints(
        Points.Data(), Points.GetCount(), [](const REnvelopePoint& p) { return p.X; },
        [](const REnvelopePoint& p) { return p.Flags; });
}
