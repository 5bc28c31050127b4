/*
 * Checks the break points that the curve builder produces for compressor, expander, extended,
 * empty and floored shapes. The helpers state thresholds in decibels, build a curve and read its
 * points back as linear input and output levels, which the tests compare with values worked out by
 * hand.
 */
#include "modules/dynamics/RDynamicsCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/envelope/REnvelope.h"

namespace {

double Lin(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

struct Point { double x, y; };

std::vector<Point> Build(std::vector<RDynamicsShapePoint> shape, double top, bool extend, double* lowest = nullptr)
{
    REnvelope curve;
    const double result = BuildDynamicsCurve(shape.data(), static_cast<int32_t>(shape.size()), nullptr, curve, top, extend);
    if (lowest)
        *lowest = result;
    std::vector<Point> points;
    for (int i = 0; i < curve.GetPointCount(); ++i) {
        points.push_back({curve.GetPoint(i).X, curve.GetPoint(i).Y});
        if (i > 0) {
            // The small allowance lets two neighbouring points share the same x, but x must not
            // run backwards.
            EXPECT_LT(points[i - 1].x, points[i].x + 1e-12);
        }
    }
    EXPECT_TRUE(curve.GetPoint(0).Flags & REnvelopePoint::kFixedX);
    EXPECT_TRUE(curve.GetPoint(curve.GetPointCount() - 1).Flags & REnvelopePoint::kFixedX);
    return points;
}

void ExpectPoints(const std::vector<Point>& actual, const std::vector<Point>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // The tolerance is absolute up to 1 and relative above it, so large extended levels are
        // not held to 1e-9.
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9 * std::max(1.0, expected[i].x)) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9 * std::max(1.0, expected[i].y)) << "point " << i;
    }
}

RDynamicsShapePoint Compressor(double db, double ratio, double range = 96.0)
{
    RDynamicsShapePoint p;
    p.Level = Lin(db);
    p.Ratio = ratio;
    p.Range = range;
    return p;
}

TEST(DynamicsCurveTest, CompressorRatiosAndRange)
{
    // From -20 to 0 dB the input rises 20 dB and at 4 : 1 the output rises 5, to -15 dB.
    ExpectPoints(Build({Compressor(-20, 4)}, 0.0, false), {{0, 0}, {0.1, 0.1}, {1, Lin(-15)}});
    // Ratio 20 counts as infinite: the output stays at 0.1, where a true 20 : 1 would end at -19
    // dB.
    ExpectPoints(Build({Compressor(-20, 20)}, 0.0, false), {{0, 0}, {0.1, 0.1}, {1, 0.1}});
    // Above its 6 dB range the slope returns to 1.
    ExpectPoints(Build({Compressor(-20, 4, 6)}, 0.0, false),
                 {{0, 0}, {0.1, 0.1}, {Lin(-14), Lin(-18.5)}, {1, Lin(-4.5)}});
}

TEST(DynamicsCurveTest, ExpanderRestartsWhereItsLineCrossesTheFloor)
{
    RDynamicsShapePoint expander = Compressor(-40, 2);
    expander.Compressor = false;
    // At -90 dB the 1 : 2 line has fallen to -40 - 2 * 50 = -140 dB, and the output is 0 from
    // there down.
    ExpectPoints(Build({expander}, 0.0, false), {{0, 0}, {Lin(-90), 0}, {0.01, 0.01}, {1, 1}});
}

TEST(DynamicsCurveTest, ExtendContinuesTheLastSegment)
{
    // The added point lies at 64 dB, 44 dB above the top, so the output gains another 11 dB and
    // reaches 1 dB.
    ExpectPoints(Build({Compressor(-20, 4)}, 20.0, true),
                 {{0, 0}, {0.1, 0.1}, {10, Lin(-20 + 40.0 / 4)}, {1584.893192461113, Lin(-20 + 40.0 / 4 + 44.0 / 4)}});
}

TEST(DynamicsCurveTest, NoShapePointsGiveUnityGain)
{
    double lowest = 0.0;
    ExpectPoints(Build({}, -6.0, false, &lowest), {{0, 0}, {Lin(-6), Lin(-6)}});
    // With no shape points the lowest level is a huge number, so any real threshold compares below
    // it.
    EXPECT_EQ(lowest, 1.7e308);
    Build({Compressor(-30, 2), Compressor(-10, 8)}, 0.0, false, &lowest);
    EXPECT_NEAR(lowest, Lin(-30), 1e-12);
}

TEST(DynamicsCurveTest, FloorHoldsTheOutputBelowItsWidth)
{
    RDynamicsShapePoint point = Compressor(-20, 4);
    RDynamicsCurveFloor floor{Lin(-60), 0.0, 10.0, Lin(-100)};
    REnvelope curve;
    BuildDynamicsCurve(&point, 1, &floor, curve, 0.0, false);
    std::vector<Point> p;
    for (int i = 0; i < curve.GetPointCount(); ++i)
        p.push_back({curve.GetPoint(i).X, curve.GetPoint(i).Y});
    // The floor's width of 10 dB puts its lower point at -70 dB, where the output is the -100 dB
    // floor level.
    ExpectPoints(p, {{0, 0}, {Lin(-70), Lin(-100)}, {Lin(-60), Lin(-60)}, {0.1, 0.1}, {1, Lin(-15)}});
}

}  // namespace
