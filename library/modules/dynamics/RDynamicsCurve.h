#pragma once

// BuildDynamicsCurve: turns a few shape points (thresholds with ratios, knees and ranges) into
// the transfer curve a dynamics processor evaluates: an envelope mapping linear input level to
// linear output level, laid out in decibels as straight segments between -140 dB and a top
// level, with the knees carried as the points' smoothing zones. Owners rebuild the curve
// whenever a shape parameter changes (not on the audio thread: it allocates).

#include <cstdint>
#include <vector>

class REnvelope;

struct RDynamicsShapePoint
{
    double Level = 1.0;   // threshold, linear, above 0
    double Ratio = 1.0;   // 20 means infinite
    double Knee = 0.0;    // smoothing given to the curve points made from this point
    double Range = 96.0;  // dB; 96 means unlimited
    bool Compressor = true;  // false: the ratio applies below the level (expander)
};

// An optional floor: below Level - Width dB the output stays at OutputLevel.
struct RDynamicsCurveFloor
{
    double Level = 0.0;
    double Knee = 0.0;
    double Width = 0.0;
    double OutputLevel = 0.0;
};

// One entry of the working list, in dB: level L, ratio A above the entry (-1 for none), divisor
// S (the segment above rises 1/S dB per dB), knee K, range R, output Y.
struct RCurveWorkEntry
{
    double L, A, S, K, R, Y;
};

// Stable sort by level; levels within 1e-10 of each other keep their order.
void SortCurvePoints(std::vector<RCurveWorkEntry>& entries);

// Appends the curve's points to `curve` (which the caller passes empty) and returns the lowest
// shape-point level (linear), or 1.7e308 without shape points. `top` is the highest level in
// dB; with `extend` the last segment is continued to +64 dB.
double BuildDynamicsCurve(const RDynamicsShapePoint* points, int32_t count, const RDynamicsCurveFloor* floor,
                          REnvelope& curve, double top, bool extend);
