#pragma once

// REnvelopePoint: one control point of an envelope, and the table of the thirteen curve types
// a point can give the segment that starts at it.
//
// A point is a plain value. Its envelope owns it (one heap object per point, so that sorting
// moves pointers); evaluation copies points by value. Any thread; no lock of its own.

#include <cstdint>

#include "core/RString.h"

struct RStorer;

// Curve type codes of REnvelopePoint::Type.
enum REnvelopeCurveType : int32_t {
    kCurveMode1 = 0,
    kCurveMode2 = 1,
    kCurveMode3 = 2,
    kCurveFree1 = 3,
    kCurveDouble1 = 4,
    kCurveDouble2 = 5,
    kCurveSmooth1 = 6,
    kCurveSmooth2 = 7,
    kCurveStairs = 8,
    kCurvePulses = 9,
    kCurveSaw = 10,
    kCurveTriangles = 11,
    kCurveSines = 12,
};

inline constexpr int32_t kCurveTypeCount = 13;

// One row of the curve-type table: the menu description and the flags.
struct RCurveTypeInfo {
    static constexpr uint8_t kUsesCurvatureX = 0x01;  // curved when CurvatureX is not zero
    static constexpr uint8_t kUsesCurvature = 0x02;   // curved when Curvature is not zero
    static constexpr uint8_t kHandleOnCurve = 0x04;   // the editor's handle sits on the curve

    const char* Description;
    uint8_t Flags;
};

// The row of a type code 0 to 12 (the caller checks the range).
const RCurveTypeInfo& GetCurveTypeInfo(int32_t type);
// The name a type is shown and stored under ("Mode 1" .. "Sines"), or null outside 0 to 12.
const char* GetCurveTypeName(int32_t type);

class REnvelopePoint {
public:
    // Flag bits.
    static constexpr uint8_t kFixedX = 0x01;
    static constexpr uint8_t kFixedY = 0x02;
    static constexpr uint8_t kLockSides = 0x04;     // SmoothX1 serves both sides
    static constexpr uint8_t kProportional = 0x08;  // the zone is sized by the smaller side
    static constexpr uint8_t kSelected = 0x10;
    static constexpr uint8_t kLocked = 0x40;             // constrained like FixedX; editors leave it
    static constexpr uint8_t kIntegralCurvature = 0x80;  // periodic types use whole periods
    static constexpr uint8_t kDefaultFlags = kLockSides | kProportional | kIntegralCurvature;

    REnvelopePoint() = default;
    REnvelopePoint(double x, double y, double curvature) : X(x), Y(y), Curvature(curvature) {}

    // Copies the type, the smoothing type and the flags LockSides, Proportional and
    // IntegralCurvature; everything else stays.
    void CopyCurveSettings(const REnvelopePoint& from);

    // Saves or loads the point in the storer's element. Loading sets every field.
    void Store(const RStorer& storer);

    // The short text shown beside the point: "25%", "10% x -40%", "16 stairs", "1 wave", or
    // empty for the smooth types.
    RString GetCurvatureText() const;

    // The number of periods of the periodic types: 64 c^2, whole (at least 1) with
    // IntegralCurvature, else at least 0.5.
    double GetPeriodCount() const;

    double X = 0.0;
    double Y = 0.0;
    uint8_t Flags = kDefaultFlags;
    double CurvatureX = 0.0;
    double Curvature = 0.0;
    double SmoothX1 = 0.0;
    double SmoothX2 = 0.0;
    int32_t Type = kCurveMode2;
    int32_t SmoothingType = 0;  // 0 normal, 1 faster
};
