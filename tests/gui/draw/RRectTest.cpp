// The floating-point line clip against a reference written the other way round (Liang-Barsky:
// the segment's parameter interval cut by each edge) on random segments, and its documented cases.

#include "gui/draw/RRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The visible part of p-q in the rectangle as a parameter interval; false when empty.
bool LiangBarsky(double l, double t, double r, double b, RPointF p, RPointF q, RPointF& a, RPointF& z)
{
    const double dx = q.x - p.x, dy = q.y - p.y;
    double t0 = 0.0, t1 = 1.0;
    const double ps[4] = {-dx, dx, -dy, dy};
    const double qs[4] = {p.x - l, r - p.x, p.y - t, b - p.y};
    for (int i = 0; i < 4; ++i) {
        if (ps[i] == 0.0) {
            if (qs[i] < 0.0)
                return false;
            continue;
        }
        const double u = qs[i] / ps[i];
        if (ps[i] < 0.0)
            t0 = std::max(t0, u);
        else
            t1 = std::min(t1, u);
    }
    if (t0 > t1)
        return false;
    a = RPointF{p.x + t0 * dx, p.y + t0 * dy};
    z = RPointF{p.x + t1 * dx, p.y + t1 * dy};
    if (a.x > z.x)
        std::swap(a, z);
    return true;
}

TEST(RRectTest, LineClipMatchesTheParameterIntervalReferenceOnRandomSegments)
{
    std::mt19937 random(137);
    std::uniform_real_distribution<double> coordinate(-60.0, 160.0), edge(0.0, 100.0);
    int accepted = 0, rejected = 0;
    for (int i = 0; i < 200000; ++i) {
        double l = edge(random), r = edge(random), t = edge(random), b = edge(random);
        if (l > r)
            std::swap(l, r);
        if (t > b)
            std::swap(t, b);
        if (r - l < 1e-6 || b - t < 1e-6)
            continue;
        RPointF p{coordinate(random), coordinate(random)}, q{coordinate(random), coordinate(random)};
        if (i % 7 == 0)
            q.y = p.y;  // horizontal
        if (i % 11 == 0)
            q.x = p.x;  // vertical
        RPointF a, z, first = p, second = q;
        const bool expected = LiangBarsky(l, t, r, b, p, q, a, z);
        const bool got = ClipLineToRect(l, t, r, b, first, second);
        // Segments that only graze a corner or an edge may go either way within rounding.
        if (expected && std::hypot(z.x - a.x, z.y - a.y) < 1e-7)
            continue;
        ASSERT_EQ(got, expected) << "segment " << p.x << "," << p.y << " " << q.x << "," << q.y << " in " << l
                                 << "," << t << "," << r << "," << b;
        if (!got) {
            ++rejected;
            continue;
        }
        ++accepted;
        EXPECT_LE(first.x, second.x);
        const double scale = 1e-9 * (1.0 + std::fabs(p.x) + std::fabs(q.x) + std::fabs(p.y) + std::fabs(q.y));
        ASSERT_NEAR(first.x, a.x, scale);
        ASSERT_NEAR(first.y, a.y, scale);
        ASSERT_NEAR(second.x, z.x, scale);
        ASSERT_NEAR(second.y, z.y, scale);
    }
    EXPECT_GT(accepted, 30000);
    EXPECT_GT(rejected, 20000);
}

TEST(RRectTest, LineClipDocumentedCases)
{
    // A rectangle empty within 1e-10 rejects everything, even a segment along it.
    for (const double width : {0.0, 1e-10, 0.5e-10}) {
        RPointF a{5, -5}, b{5, 50};
        EXPECT_FALSE(ClipLineToRect(5, 0, 5 + width, 20, a, b)) << width;
        RPointF c{-5, 5}, d{50, 5};
        EXPECT_FALSE(ClipLineToRect(0, 5, 20, 5 + width, c, d)) << width;
    }
    // Ends ordered by x and moved onto the edges.
    RPointF a{10, 5}, b{-10, 5};
    ASSERT_TRUE(ClipLineToRect(0, 0, 20, 20, a, b));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 5);
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 5);
    // Wholly above: rejected by the codes.
    RPointF c{-5, -3}, d{30, -1};
    EXPECT_FALSE(ClipLineToRect(0, 0, 20, 20, c, d));
    // Crossing the top and the bottom: one end on each.
    RPointF e{4, -10}, f{12, 30};
    ASSERT_TRUE(ClipLineToRect(0, 0, 20, 20, e, f));
    EXPECT_DOUBLE_EQ(e.y, 0.0);
    EXPECT_DOUBLE_EQ(e.x, 6.0);
    EXPECT_DOUBLE_EQ(f.y, 20.0);
    EXPECT_DOUBLE_EQ(f.x, 10.0);
    // An end that is not a number is never visible, whichever the other end.
    const double nan = std::nan("");
    for (const RPointF& other : {RPointF{-1, 5}, RPointF{5, 5}, RPointF{30, 30}, RPointF{5, nan}}) {
        for (const RPointF& odd : {RPointF{nan, 5}, RPointF{5, nan}, RPointF{nan, nan}}) {
            RPointF g = odd, h = other;
            EXPECT_FALSE(ClipLineToRect(0, 0, 20, 20, g, h)) << other.x << "," << other.y;
            g = odd;
            h = other;
            EXPECT_FALSE(ClipLineToRect(0, 0, 20, 20, h, g)) << other.x << "," << other.y;
        }
    }
}

}  // namespace
