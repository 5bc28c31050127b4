#include "dsp/envelope/RCurveSegment.h"

#include "dsp/primitives/RPrimitives.h"

double RCurveSegmentConstant::Value(double) const
{
    return Level;
}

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
