// Curve-segment renderers of the envelope model, in single and double precision, compiled once
// per instruction-set level. Each kind evaluates its coefficient record at positions x: a ramp
// form at x_i = xStart + i xStep, an at form at x[i]. The single-precision forms keep the
// periodic and power kinds in single precision and compute the polynomial kinds in double.

#include <cmath>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RSimdLanes.h"

namespace RPrimitives::R_ISA_NS {

using lanes::TruncInt;

namespace {

constexpr float kHalfPiF = 1.5707964f;
constexpr double kHalfPi = 1.5707963267948966;

// Each kind: F(x) is the single-precision at form of one position, D(x) the double form.
struct Mode1 {
    const double* r;
    float F(float x) const
    {
        const float a = static_cast<float>(r[0]), b = static_cast<float>(r[1]), c = static_cast<float>(r[2]);
        return (a * x + b) * x + c;
    }
    double D(double x) const { return (r[0] * x + r[1]) * x + r[2]; }
};

struct Free1 {
    const double* r;  // a, b, c, plain flag, unused, u0, v, w, s
    double D(double x) const
    {
        const double radicand = r[6] + r[7] * x;
        const double u = r[5] + r[8] * std::sqrt(radicand > 0.0 ? radicand : 0.0);
        return (r[0] * u + r[1]) * u + r[2];
    }
    float F(float x) const { return static_cast<float>(D(x)); }
};

struct Smooth {
    const double* r;
    double D(double x) const { return ((r[0] * x + r[1]) * x + r[2]) * x + r[3]; }
    float F(float x) const { return static_cast<float>(D(x)); }
};

inline double Mode2Value(const double* r, double x)
{
    const double t = x + r[0];
    const double t2 = t * t;
    return (r[1] * t2 + r[2] * t + r[3]) * t2 + r[4] * t + r[5];
}

struct Mode2 {
    const double* r;  // shift, c4, c3, c2, c1, c0
    double D(double x) const { return Mode2Value(r, x); }
    float F(float x) const { return static_cast<float>(D(x)); }
};

struct Double1 {
    const double* r;  // first half, second half, breakX
    double D(double x) const { return Mode2Value(x < r[12] ? r : r + 6, x); }
    float F(float x) const { return static_cast<float>(D(x)); }
};

inline double Mode3Value(const double* r, double x)
{
    const double t = std::pow((x + r[0]) * r[1], r[4]);
    const double u = 1.0 - t > 0.0 ? 1.0 - t : 0.0;
    return r[2] + (1.0 - std::pow(u, r[5])) * r[3];
}

struct Mode3 {
    const double* r;  // shift, scale, y0, dy, e1, e2
    float F(float x) const
    {
        const float t =
            powf((x + static_cast<float>(r[0])) * static_cast<float>(r[1]), static_cast<float>(r[4]));
        const float u = 1.0f - t > 0.0f ? 1.0f - t : 0.0f;
        return static_cast<float>(r[2]) +
               (1.0f - powf(u, static_cast<float>(r[5]))) * static_cast<float>(r[3]);
    }
    double D(double x) const { return Mode3Value(r, x); }
};

struct Double2 {
    const double* r;
    double D(double x) const { return Mode3Value(x < r[12] ? r : r + 6, x); }
    float F(float x) const { return static_cast<float>(D(x)); }
};

struct Stairs {
    const double* r;  // endX, x0, y0, stairWidth, stairsPerUnit, stepHeight
    float F(float x) const
    {
        const int32_t k = TruncInt((x - static_cast<float>(r[1])) * static_cast<float>(r[4]));
        return static_cast<float>(r[2]) + static_cast<float>(k) * static_cast<float>(r[5]);
    }
    double D(double x) const
    {
        const int32_t k = TruncInt((x - r[1]) * r[4]);
        return r[2] + static_cast<double>(k) * r[5];
    }
};

struct Pulses {
    const double* r;  // endX, x0, levelEven, levelOdd, halfPeriod, pulsesPerUnit
    float F(float x) const
    {
        const int32_t k = TruncInt((x - static_cast<float>(r[1])) * static_cast<float>(r[5]));
        return static_cast<float>((k & 1) ? r[3] : r[2]);
    }
    double D(double x) const
    {
        const int32_t k = TruncInt((x - r[1]) * r[5]);
        return (k & 1) ? r[3] : r[2];
    }
};

struct Saw {
    const double* r;  // endX, x0, base, amplitude, cyclesPerUnit
    float F(float x) const
    {
        const float t = (x - static_cast<float>(r[1])) * static_cast<float>(r[4]);
        return static_cast<float>(r[2]) + (t - floorf(t)) * static_cast<float>(r[3]);
    }
    double D(double x) const
    {
        const double t = (x - r[1]) * r[4];
        return r[2] + (t - std::floor(t)) * r[3];
    }
};

struct Triangles {
    const double* r;  // endX, x0, base, amplitude, unused, cyclesPerUnit
    float F(float x) const
    {
        const float t = (x - static_cast<float>(r[1])) * static_cast<float>(r[5]);
        const float f = t - floorf(t);
        return static_cast<float>(r[2]) + (1.0f - fabsf(2.0f * f - 1.0f)) * static_cast<float>(r[3]);
    }
    double D(double x) const
    {
        const double t = (x - r[1]) * r[5];
        const double f = t - std::floor(t);
        return r[2] + (1.0 - std::fabs(2.0 * f - 1.0)) * r[3];
    }
};

struct Sines {
    const double* r;  // endX, x0, centre, amplitude, unused, angularRate
    float F(float x) const
    {
        const float angle = (x - static_cast<float>(r[1])) * static_cast<float>(r[5]) - kHalfPiF;
        return static_cast<float>(r[2]) + sinf(angle) * static_cast<float>(r[3]);
    }
    double D(double x) const { return r[2] + std::sin((x - r[1]) * r[5] - kHalfPi) * r[3]; }
};

template <typename Kind>
void AtFloat(Kind kind, float* out, const float* x, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = kind.F(x[i]);
}

template <typename Kind>
void AtDouble(Kind kind, double* out, const double* x, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = kind.D(x[i]);
}

// Ramp with single-precision arithmetic: x_i summed in double, rounded to float per sample.
template <typename Kind>
void RampFloatSingle(Kind kind, float* out, double xStart, double xStep, int32_t count)
{
    double x = xStart;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = kind.F(static_cast<float>(x));
        x += xStep;
    }
}

// Ramp with double arithmetic stored as float.
template <typename Kind>
void RampFloatDouble(Kind kind, float* out, double xStart, double xStep, int32_t count)
{
    double x = xStart;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(kind.D(x));
        x += xStep;
    }
}

template <typename Kind>
void RampDouble(Kind kind, double* out, double xStart, double xStep, int32_t count)
{
    double x = xStart;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = kind.D(x);
        x += xStep;
    }
}

// Ramp whose positions are first laid into out (one position when the step is too small to move),
// then transformed in place.
template <typename Kind>
void RampFloatPositions(Kind kind, float* out, double xStart, double xStep, int32_t count)
{
    if (count <= 0)
        return;
    if (std::fabs(xStep) < 1e-10)
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(xStart);
    else
        FillLinearRamp(out, count, xStart, xStep);
    AtFloat(kind, out, out, count);
}

template <typename Kind>
void RampDoublePositions(Kind kind, double* out, double xStart, double xStep, int32_t count)
{
    if (count <= 0)
        return;
    if (std::fabs(xStep) < 1e-10)
        for (int32_t i = 0; i < count; ++i)
            out[i] = xStart;
    else
        FillLinearRampDouble(out, count, xStart, xStep);
    AtDouble(kind, out, out, count);
}

}  // namespace

// --- Linear: the ramp steps its value, the at forms are a multiply-add -------------------------

void RenderLinearSegmentRamp(RSegmentRecord record, float* out, double xStart, double xStep, int32_t count)
{
    double y = xStart * record[2] + record[1];
    const double dy = xStep * record[2];
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(y);
        y += dy;
    }
}

void RenderLinearSegmentAt(RSegmentRecord record, float* out, const float* x, int32_t count)
{
    VectorMultiplyAdd(out, x, count, static_cast<float>(record[2]), static_cast<float>(record[1]));
}

void RenderLinearSegmentRampDouble(RSegmentRecord record, double* out, double xStart, double xStep,
                                   int32_t count)
{
    double y = xStart * record[2] + record[1];
    const double dy = xStep * record[2];
    for (int32_t i = 0; i < count; ++i) {
        out[i] = y;
        y += dy;
    }
}

void RenderLinearSegmentAtDouble(RSegmentRecord record, double* out, const double* x, int32_t count)
{
    VectorMultiplyAddDouble(out, x, count, record[2], record[1]);
}

// --- The other kinds ---------------------------------------------------------------------------

#define R_SEGMENT_ENTRIES(Kind, FloatRamp, DoubleRamp)                                                     \
    void Render##Kind##SegmentAt(RSegmentRecord record, float* out, const float* x, int32_t count)         \
    {                                                                                                      \
        AtFloat(Kind{record}, out, x, count);                                                              \
    }                                                                                                      \
    void Render##Kind##SegmentAtDouble(RSegmentRecord record, double* out, const double* x, int32_t count) \
    {                                                                                                      \
        AtDouble(Kind{record}, out, x, count);                                                             \
    }                                                                                                      \
    void Render##Kind##SegmentRamp(RSegmentRecord record, float* out, double xStart, double xStep,         \
                                   int32_t count)                                                          \
    {                                                                                                      \
        FloatRamp(Kind{record}, out, xStart, xStep, count);                                                \
    }                                                                                                      \
    void Render##Kind##SegmentRampDouble(RSegmentRecord record, double* out, double xStart, double xStep,  \
                                         int32_t count)                                                    \
    {                                                                                                      \
        DoubleRamp(Kind{record}, out, xStart, xStep, count);                                               \
    }

// Records of the periodic kinds start at the segment's end X; the others after it.
R_SEGMENT_ENTRIES(Mode1, RampFloatSingle, RampDouble)
R_SEGMENT_ENTRIES(Free1, RampFloatDouble, RampDouble)
R_SEGMENT_ENTRIES(Smooth, RampFloatDouble, RampDouble)
R_SEGMENT_ENTRIES(Mode2, RampFloatDouble, RampDouble)
R_SEGMENT_ENTRIES(Mode3, RampFloatPositions, RampDoublePositions)
R_SEGMENT_ENTRIES(Stairs, RampFloatPositions, RampDoublePositions)
R_SEGMENT_ENTRIES(Pulses, RampFloatSingle, RampDouble)
R_SEGMENT_ENTRIES(Saw, RampFloatSingle, RampDouble)
R_SEGMENT_ENTRIES(Triangles, RampFloatSingle, RampDouble)
R_SEGMENT_ENTRIES(Sines, RampFloatPositions, RampDoublePositions)
#undef R_SEGMENT_ENTRIES

// The two-half kinds have at forms only: their segments run each half through the Mode 2 or
// Mode 3 ramp entries.
void RenderDouble1SegmentAt(RSegmentRecord record, float* out, const float* x, int32_t count)
{
    AtFloat(Double1{record}, out, x, count);
}

void RenderDouble1SegmentAtDouble(RSegmentRecord record, double* out, const double* x, int32_t count)
{
    AtDouble(Double1{record}, out, x, count);
}

void RenderDouble2SegmentAt(RSegmentRecord record, float* out, const float* x, int32_t count)
{
    AtFloat(Double2{record}, out, x, count);
}

void RenderDouble2SegmentAtDouble(RSegmentRecord record, double* out, const double* x, int32_t count)
{
    AtDouble(Double2{record}, out, x, count);
}

}  // namespace RPrimitives::R_ISA_NS
