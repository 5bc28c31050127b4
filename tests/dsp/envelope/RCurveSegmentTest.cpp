/*
 * Checks the curve segments of an envelope against a Python model that computes the same shapes
 * independently. Each case becomes a two-point envelope, whose segments are then evaluated by
 * single lookup, by ramp and at given positions, in float and double. The positions of all cases
 * go to the model in one stream, and its answers are matched to them purely by order. The later
 * tests need no model: they compare ramps with single values and check the lookup hint, copying
 * and rebuilding.
 */
#include "dsp/envelope/RCurveSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/envelope/REnvelope.h"
#include "support/RTestTools.h"

namespace {

// The curve of one pair of points, written from the shape of each curve type in terms of
// t = (x - x0)/dx (never from the segments' coefficients), flat before x0 and from x1 on.
// Input: per case a header [type, x0, y0, x1, y1, c, cx, integral, count] and count positions.
// Output: per position the value and 1 where the curve jumps within float reach of it.
const char* const kPairModel = R"PY(
import math
out = []
i = 0
def mode2(t, c):
    u = t if c > 0 else 1 - t
    return t + c * (u**4 - u)
def mode3(t, e):
    return 1 - max(0.0, 1 - t**e) ** (1 / e)
def half_exponent(f):
    return math.log(2) / max(math.log(1 / max(f, 1e-10)), 1e-10)
while i < len(data):
    typ, x0, y0, x1, y1, c, cx, integral, count = data[i:i + 9]
    typ = int(typ); count = int(count)
    xs = data[i + 9:i + 9 + count]
    i += 9 + count
    dx = x1 - x0; dy = y1 - y0
    n = 64 * c * c
    n = max(math.floor(n + 0.5), 1) if integral else max(n, 0.5)
    for x in xs:
        edge = abs(x - x0) < 1e-6 * dx or abs(x - x1) < 1e-6 * dx
        if x < x0:
            out += [y0, edge]; continue
        if x >= x1:
            out += [y1, edge]; continue
        t = (x - x0) / dx
        if typ == 0:
            y = y0 + dy * ((1 - c) * t + c * t * t)
        elif typ == 1:
            y = y0 + dy * mode2(t, c)
        elif typ == 2:
            y = y0 + dy * mode3(t, math.exp(3 * c))
        elif typ == 3:
            xc = x0 + (1 + cx) / 2 * dx; yc = y0 + (1 + c) / 2 * dy
            lo, hi = 0.0, 1.0
            for _ in range(100):
                s = (lo + hi) / 2
                if x0 * (1 - s)**2 + 2 * xc * s * (1 - s) + x1 * s * s < x: lo = s
                else: hi = s
            s = (lo + hi) / 2
            y = y0 * (1 - s)**2 + 2 * yc * s * (1 - s) + y1 * s * s
        elif typ in (4, 5):
            ym = (y0 + y1) / 2
            if t < 0.5:
                th = 2 * t; a, b = y0, ym - y0
                f = mode2(th, c) if typ == 4 else mode3(th, half_exponent(c / 2 + 0.5))
            else:
                th = 2 * t - 1; a, b = ym, y1 - ym
                f = mode2(th, -c) if typ == 4 else mode3(th, half_exponent(0.5 - c / 2))
            y = a + b * f
        elif typ == 8:
            p = t * n
            y = y0 if n <= 1 else y0 + math.trunc(p) * dy / n
            edge = edge or (n > 1 and abs(p - round(p)) < 1e-5)
        elif typ == 9:
            p = t * 2 * n
            lo_, hi_ = (y0, y1) if c <= 1e-10 else (y1, y0)
            y = lo_ if math.trunc(p) % 2 == 0 else hi_
            edge = edge or abs(p - round(p)) < 1e-5
        else:
            base, height = (y0, dy) if c >= -1e-10 else (y1, y0 - y1)
            if typ == 10:
                p = t * n
                y = base + (p - math.floor(p)) * height
                edge = edge or abs(p - round(p)) < 1e-5
            elif typ == 11:
                p = t * (n - 0.5)
                y = base + (1 - abs(2 * (p - math.floor(p)) - 1)) * height
            else:
                amp = dy / 2 if c >= -1e-10 else (y0 - y1) / 2
                y = (y0 + y1) / 2 + amp * math.sin(t * (2 * math.pi * n - math.pi) - math.pi / 2)
        out += [y, edge]
emit(out)
)PY";

// One pair of points. The type goes to the script as a bare number, and the script tests for
// literal values, so renumbering the curve types means changing the script too. Only the free
// curve uses cx. The integral flag matters only for the repeating shapes: it rounds their count of
// 64 c², so c = 0.3 gives 6 repeats with it and 5.76 without.
struct CurveCase {
    int32_t type;
    double x0, y0, x1, y1, c, cx;
    bool integral;
};

// Most types appear with both signs of curvature and with rising and falling levels, because the
// shapes choose their base level or mirror themselves by sign. The repeating types also appear
// with a fractional count, where the last repeat is cut off at x1.
const CurveCase kCurveCases[] = {
    {kCurveMode1, 0.1, 0.0, 0.85, 1.0, 0.7, 0, true},
    {kCurveMode1, 0.2, 0.8, 0.9, 0.1, -0.5, 0, true},
    {kCurveMode2, 0.1, 0.0, 0.85, 1.0, 1.0, 0, true},
    {kCurveMode2, 0.1, 0.0, 0.85, 1.0, -1.0, 0, true},
    {kCurveMode2, 0.05, 0.9, 0.6, 0.2, 0.3, 0, true},
    {kCurveMode2, 0.3, -2.0, 0.7, 3.0, -0.6, 0, true},
    {kCurveMode3, 0.1, 0.0, 0.85, 1.0, 0.5, 0, true},
    {kCurveMode3, 0.2, 1.0, 0.8, 0.25, -0.8, 0, true},
    {kCurveFree1, 0.1, 0.0, 0.85, 1.0, 0.6, 0.0, true},  // x linear in the Bezier parameter
    {kCurveFree1, 0.1, 0.0, 0.85, 1.0, 0.6, 0.5, true},
    {kCurveFree1, 0.2, 0.9, 0.95, 0.1, -0.4, -0.9, true},
    {kCurveFree1, 0.2, 0.9, 0.95, 0.1, 0.0, 0.7, true},  // curved by the X control alone
    {kCurveDouble1, 0.1, 0.0, 0.85, 1.0, 0.7, 0, true},
    {kCurveDouble1, 0.3, 0.9, 0.6, 0.2, -0.5, 0, true},
    {kCurveDouble2, 0.1, 0.0, 0.85, 1.0, 0.6, 0, true},
    {kCurveDouble2, 0.3, 0.9, 0.6, 0.2, -0.9, 0, true},
    {kCurveMode1, 0.1, 0.0, 0.85, 1.0, 0.0, 0, true},     // no curvature: straight
    {kCurveDouble2, 0.1, 0.3, 0.85, 0.3, 0.5, 0, true},   // equal levels: flat
    {kCurveStairs, 0.1, 0.0, 0.85, 1.0, 0.5, 0, true},    // 16 steps
    {kCurveStairs, 0.1, 0.0, 0.85, 1.0, 0.125, 0, true},  // one step: flat at the left level
    {kCurveStairs, 0.0, 1.0, 1.0, 0.0, 0.3, 0, false},    // 5.76 steps
    {kCurvePulses, 0.1, 0.2, 0.85, 0.9, 0.3, 0, true},
    {kCurvePulses, 0.1, 0.2, 0.85, 0.9, -0.3, 0, true},
    {kCurvePulses, 0.0, 0.0, 1.0, 1.0, 0.25, 0, false},
    {kCurveSaw, 0.1, 0.2, 0.85, 0.9, 0.4, 0, true},
    {kCurveSaw, 0.1, 0.2, 0.85, 0.9, -0.4, 0, true},
    {kCurveSaw, 0.0, 0.0, 1.0, 1.0, 0.33, 0, false},
    {kCurveTriangles, 0.1, 0.2, 0.85, 0.9, 0.35, 0, true},
    {kCurveTriangles, 0.1, 0.9, 0.85, 0.2, -0.35, 0, false},
    {kCurveSines, 0.1, 0.0, 0.85, 1.0, 0.5, 0, true},
    {kCurveSines, 0.1, 0.0, 0.85, 1.0, -0.5, 0, true},
    {kCurveSines, 0.0, 0.3, 1.0, 0.8, 0.3, 0, false},
    {kCurveSines, 0.1, 0.4, 0.85, 0.4, 0.4, 0, true},  // equal levels: flat
};

void BuildPair(REnvelope& envelope, const CurveCase& k)
{
    // The left point carries the shape of the whole pair; the right one only gives the end
    // position and level. Both are handed to the envelope and not deleted here.
    auto* p = new REnvelopePoint(k.x0, k.y0, k.c);
    p->CurvatureX = k.cx;
    p->Type = k.type;
    // The flag is set on a new point, so only the fractional cases have to clear it, leaving the
    // other bits alone.
    if (!k.integral)
        p->Flags &= static_cast<uint8_t>(~REnvelopePoint::kIntegralCurvature);
    // The range is widened before the points go in, since one case runs from -2 to 3.
    envelope.MinY = -5.0;
    envelope.MaxY = 5.0;
    envelope.AddPoint(p);
    envelope.AddPoint(new REnvelopePoint(k.x1, k.y1, 0.0));
}

// Positions per case: across the pair with the flat ends, a ramp inside the pair, and the
// positions of the whole-curve float ramp.
struct CasePositions {
    std::vector<double> across;  // 0.05 beyond both ends, also the points themselves
    std::vector<double> inside;  // x0 + i step, 256 of them
    double rampStart, rampStep;  // the whole-curve ramp, 300 samples
};

CasePositions PositionsOf(const CurveCase& k)
{
    CasePositions p;
    const double from = k.x0 - 0.05, to = k.x1 + 0.05;
    for (int32_t i = 0; i <= 200; ++i)
        p.across.push_back(from + (to - from) * i / 200.0);
    // These two come after the far end, so the lookup has to jump back to the left. The model
    // flags both as edges, which leaves them out of the comparison with it, but the backward walk
    // in the test still has to reproduce their values exactly.
    p.across.push_back(k.x0);
    p.across.push_back(k.x1);
    const double step = (k.x1 - k.x0) / 256.0;
    // The last position is x0 + 255 steps, one step short of x1, so each one belongs to the pair's
    // own segment and can be passed to it directly.
    for (int32_t i = 0; i < 256; ++i)
        p.inside.push_back(k.x0 + i * step);
    p.rampStart = from;
    // 300 samples with this step stop one step before the right end. For x0 = 0.1 and x1 = 0.85
    // the ramp starts at 0.05 and moves by 0.85 / 300, about 0.00283.
    p.rampStep = (to - from) / 300.0;
    return p;
}

// The two vectors run in parallel, one entry per position. An edge entry marks a place where
// rounding may put the sample on either side of a jump.
struct Expected {
    std::vector<double> value;
    std::vector<bool> edge;
};

// Runs the model once for every case and every list of positions.
std::vector<std::vector<Expected>> ModelAll(const std::vector<std::vector<std::vector<double>>>& lists)
{
    // The stream has no separators: each list is nine header numbers followed by its positions,
    // and the count in the header tells the script where the next one begins. The 203 positions of
    // the first list take 212 numbers and bring back 406.
    std::vector<double> input;
    for (size_t i = 0; i < lists.size(); ++i) {
        const CurveCase& k = kCurveCases[i];
        for (const auto& xs : lists[i]) {
            // The order must match the unpacking at the top of the script's loop, with the count
            // last.
            input.insert(input.end(), {double(k.type), k.x0, k.y0, k.x1, k.y1, k.c, k.cx, double(k.integral),
                                       double(xs.size())});
            input.insert(input.end(), xs.begin(), xs.end());
        }
    }
    const std::vector<double> output = RTest::RunNumpy(kPairModel, input);
    std::vector<std::vector<Expected>> all(lists.size());
    size_t at = 0;
    // The answers carry no headers, so this has to visit cases and lists in the order in which
    // they were written above.
    for (size_t i = 0; i < lists.size(); ++i)
        for (const auto& xs : lists[i]) {
            Expected e;
            // If the script returns too little, the loop stops at the end of the output. The list
            // then stays short and the size check in ExpectNear fails.
            for (size_t j = 0; j < xs.size() && at + 1 < output.size(); ++j, at += 2) {
                e.value.push_back(output[at]);
                e.edge.push_back(output[at + 1] != 0.0);
            }
            all[i].push_back(e);
        }
    return all;
}

template <typename T>
void ExpectNear(const std::vector<T>& actual, const Expected& expected, double tolerance, const char* form)
{
    // A size mismatch ends this function before the loop can read past the shorter vector. The
    // caller carries on with the next form.
    ASSERT_EQ(actual.size(), expected.value.size()) << form;
    for (size_t i = 0; i < actual.size(); ++i)
        if (!expected.edge[i]) {
            ASSERT_NEAR(actual[i], expected.value[i], tolerance) << form << " at sample " << i;
        }
}

}  // namespace

TEST(RCurveSegmentTest, EveryCurveTypeFollowsItsShapeInEveryForm)
{
    R_REQUIRE_PYTHON("numpy");
    const size_t caseCount = std::size(kCurveCases);
    std::vector<CasePositions> positions;
    std::vector<std::vector<std::vector<double>>> lists;
    for (const CurveCase& k : kCurveCases) {
        positions.push_back(PositionsOf(k));
        const CasePositions& p = positions.back();
        std::vector<double> ramp;
        for (int32_t i = 0; i < 300; ++i)
            ramp.push_back(p.rampStart + i * p.rampStep);
        // The place in this list is the index used on the expected values below: 0 for single
        // lookups, 1 for the pair's own renderers and 2 for the ramp over the whole curve. That
        // ramp must be built from the same start and step as the RenderRamp call it is compared
        // with.
        lists.push_back({p.across, p.inside, ramp});
    }
    const auto expected = ModelAll(lists);
    ASSERT_EQ(expected.size(), caseCount);

    for (size_t i = 0; i < caseCount; ++i) {
        const CurveCase& k = kCurveCases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ", type " + GetCurveTypeName(k.type));
        REnvelope envelope;
        BuildPair(envelope, k);
        RCurveSegments segments;
        ASSERT_TRUE(envelope.BuildSegments(segments, false, false));
        // A flat piece before the first point, the pair itself and a flat piece after the last
        // one. The pair is therefore segment 1, also where equal levels make it flat.
        ASSERT_EQ(segments.GetCount(), 3);
        const CasePositions& p = positions[i];
        // Tolerances grow with the largest level but never fall below those for a level of 1. For
        // the case from -2 to 3 the scale is 3, so lookups may be off by 3e-9 and most float
        // renderers by 1.5e-4.
        const double scale = std::max({std::fabs(k.y0), std::fabs(k.y1), 1.0});
        // Single-precision power of the Mode 3 renderers is steep where the bend ends.
        const bool power = k.type == kCurveMode3 || k.type == kCurveDouble2;
        const double floatTolerance = (power ? 3e-3 : 5e-5) * scale;

        std::vector<double> values;
        for (double x : p.across)
            values.push_back(segments.GetValue(x));
        ExpectNear(values, expected[i][0], 1e-9 * scale, "GetValue");
        // Walking backwards finds the same segments.
        for (size_t j = p.across.size(); j-- > 0;)
            ASSERT_EQ(segments.GetValue(p.across[j]), values[j]) << "falling x at " << j;

        const RCurveSegment& pair = segments[1];
        const int32_t n = static_cast<int32_t>(p.inside.size());
        const double step = p.inside[1] - p.inside[0];
        std::vector<double> rampDouble(n), atDouble(n);
        // Narrowing a position to float can move it across a jump or just below x0. The model's
        // edge flag covers a wider distance than this rounding, so such samples are not compared.
        std::vector<float> rampFloat(n), atFloat(n), xFloat(p.inside.begin(), p.inside.end());
        pair.RenderRampDouble(rampDouble.data(), k.x0, step, n);
        pair.RenderRamp(rampFloat.data(), k.x0, step, n);
        pair.RenderAtDouble(atDouble.data(), p.inside.data(), n);
        pair.RenderAt(atFloat.data(), xFloat.data(), n);
        ExpectNear(rampDouble, expected[i][1], 1e-9 * scale, "RenderRampDouble");
        ExpectNear(atDouble, expected[i][1], 1e-9 * scale, "RenderAtDouble");
        ExpectNear(rampFloat, expected[i][1], floatTolerance, "RenderRamp");
        ExpectNear(atFloat, expected[i][1], floatTolerance, "RenderAt");

        std::vector<float> whole(300);
        // Unlike the calls on the pair, this ramp starts before the first point and ends after the
        // last, so it has to pass from segment to segment on its own.
        segments.RenderRamp(whole.data(), p.rampStart, p.rampStep, 300);
        ExpectNear(whole, expected[i][2], floatTolerance, "RCurveSegments::RenderRamp");
    }
}

TEST(RCurveSegmentTest, SplitRampsMatchValuesOnBothSidesOfTheBreakInBothDirections)
{
    // Both types join two half curves at the middle, here at x = 0.5, and a ramp has to change its
    // formula there. The segments are added directly, without an envelope.
    for (int32_t type : {kCurveDouble1, kCurveDouble2}) {
        SCOPED_TRACE(GetCurveTypeName(type));
        RCurveSegments segments;
        if (type == kCurveDouble1)
            segments.Add<RCurveSegmentDouble1>(0.0, 0.0, 1.0, 1.0, 0.6);
        else
            segments.Add<RCurveSegmentDouble2>(0.0, 0.0, 1.0, 1.0, 0.6);
        const RCurveSegment& segment = segments[0];
        // Rising across the break, falling across it, a still ramp on each side, a ramp that
        // starts exactly on the break.
        const struct {
            // With 60 samples the first ramp runs from 0 to about 0.92 and the second from 0.99
            // down to about 0.07, so both cross 0.5. A step of 0 must give one constant value from
            // the correct half.
            double start, step;
        } ramps[] = {{0.0, 1.0 / 64}, {0.99, -1.0 / 64}, {0.25, 0.0}, {0.75, 0.0}, {0.5, 1.0 / 128}};
        for (const auto& r : ramps) {
            std::vector<double> out(60);
            segment.RenderRampDouble(out.data(), r.start, r.step, 60);
            for (int32_t i = 0; i < 60; ++i) {
                const double x = r.start + i * r.step;
                // The segment covers its start but not its end, so a sample at 1.0 or beyond would
                // not be its own.
                if (x < 0.0 || x >= 1.0)
                    continue;
                // The reference is the segment's own single value, which the first test compares
                // with the model through GetValue.
                ASSERT_NEAR(out[i], segment.Value(x), 1e-12) << "start " << r.start << " sample " << i;
            }
        }
    }
}

TEST(RCurveSegmentTest, CurveRampRunsBackwardsAndLeavesAUsableLookupHint)
{
    REnvelope envelope;
    envelope.ResetToLine(0.0, 1.0);
    auto* middle = new REnvelopePoint(0.5, 0.2, 0.0);
    // The new point is appended behind the line's end point at x = 1, so the points have to be
    // sorted before segments are built from them.
    envelope.Points.Add(middle);
    envelope.SortPoints();
    RCurveSegments segments;
    envelope.BuildSegments(segments, false, true);

    std::vector<float> falling(101);
    // The ramp falls from 1.2 to -0.2 and so covers both flat ends as well as the two lines
    // between them.
    segments.RenderRamp(falling.data(), 1.2, -0.014, 101);
    for (int32_t i = 0; i < 101; ++i) {
        const double x = 1.2 - 0.014 * i;
        // A new copy for each x keeps one lookup from starting where the previous one ended.
        RCurveSegments fresh(segments);
        ASSERT_NEAR(falling[i], fresh.GetValue(x), 1e-6) << "x " << x;
    }
    // After evaluating far right, a ramp over the start must not leave the hint pointing there.
    segments.GetValue(0.9);
    std::vector<float> ramp(10);
    segments.RenderRamp(ramp.data(), 0.0, 0.01, 10);
    // x = 0.3 lies on the first line, from (0, 0) to (0.5, 0.2), which gives 0.12. A hint left on
    // the second line would give another value.
    EXPECT_NEAR(segments.GetValue(0.3), 0.2 * 0.3 / 0.5, 1e-12);
}

TEST(RCurveSegmentTest, CopyKeepsTheCurveAndRebuildsAtTheNextBuild)
{
    REnvelope envelope;
    envelope.ResetToLine(0.0, 1.0);
    RCurveSegments segments;
    ASSERT_TRUE(envelope.BuildSegments(segments, false, false));
    // BuildSegments returns true when it built something and false when the segments already match
    // the envelope, as here on the second call.
    ASSERT_FALSE(envelope.BuildSegments(segments, false, false));
    RCurveSegments copy;
    // Twenty constants of level 7 fill the target first, so the copy has to replace old segments
    // and not add to them.
    for (int32_t i = 0; i < 20; ++i)
        copy.Add<RCurveSegmentConstant>(i, 7.0);
    copy.CopyFrom(segments);
    EXPECT_EQ(copy.GetCount(), segments.GetCount());
    EXPECT_DOUBLE_EQ(copy.GetValue(0.25), 0.25);
    // A copy is not tied to the envelope its segments came from, so the next build does the work
    // again although the envelope has not changed.
    EXPECT_EQ(copy.BuiltEnvelope, nullptr);
    EXPECT_TRUE(envelope.BuildSegments(copy, false, false));
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_EQ(copy.GetValue(0.5), 0.0);
    // Clear also drops the tie to the envelope. Otherwise this build would take the emptied
    // segments for current and leave them empty.
    EXPECT_TRUE(envelope.BuildSegments(copy, false, false));
}
