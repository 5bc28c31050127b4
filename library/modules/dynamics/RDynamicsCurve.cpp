/*
 * Builds the transfer curve as a work list in dB and converts it to linear envelope points only at
 * the end. The shape points are sorted together with an anchor at -140 dB and one at `top`; a walk
 * upwards then derives outputs from the entry below, while an expander reaches back and shifts or
 * replaces the entries beneath it. After that the part under -140 dB is clipped and the optional
 * floor replaces the low end. Both of these interpolate between outputs, so they must follow the
 * walk.
 */
#include "modules/dynamics/RDynamicsCurve.h"

#include <algorithm>
#include <cmath>

#include "dsp/envelope/REnvelope.h"

namespace {

constexpr double kFloorDb = -140.0;

// The factor is 20 / ln 10. A level of 0 would give minus infinity, so callers pass values above
// 0.
double Decibels(double level)
{
    return std::log(level) * 8.685889638065037;
}

double Linear(double decibels)
{
    return std::exp(decibels * 0.11512925464970228);
}

void Insert(std::vector<RCurveWorkEntry>& w, int32_t index, const RCurveWorkEntry& entry)
{
    w.insert(w.begin() + index, entry);
}

// Removes the entries from index 1 up to last (inclusive).
void RemoveFromOne(std::vector<RCurveWorkEntry>& w, int32_t last)
{
    if (last >= 1)
        w.erase(w.begin() + 1, w.begin() + last + 1);
}

}  // namespace

void SortCurvePoints(std::vector<RCurveWorkEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RCurveWorkEntry& a, const RCurveWorkEntry& b) { return a.L < b.L - 1e-10; });
}

double BuildDynamicsCurve(const RDynamicsShapePoint* points, int32_t count, const RDynamicsCurveFloor* floor,
                          REnvelope& curve, double top, bool extend)
{
    auto* origin = new REnvelopePoint(0.0, 0.0, 0.0);
    origin->Flags &= static_cast<uint8_t>(~(REnvelopePoint::kFixedX | REnvelopePoint::kFixedY));
    curve.AddPoint(origin);

    std::vector<RCurveWorkEntry> w;
    w.reserve(static_cast<size_t>(2 * (count > 0 ? count : 0) + 8));
    w.push_back({kFloorDb, -1.0, 1.0, 0.0, 96.0, kFloorDb});
    double lowest = 1.7e308;
    for (int32_t p = 0; p < count; ++p) {
        const RDynamicsShapePoint& point = points[p];
        lowest = std::min(lowest, point.Level);
        // A ratio of 20 becomes a divisor so large that 1/S is practically 0, which holds a
        // compressor's output flat above its threshold.
        const double r = std::fabs(point.Ratio - 20.0) < 1e-10 ? 1.7e308 : point.Ratio;
        if (point.Compressor)
            w.push_back({Decibels(point.Level), -1.0, r, point.Knee, point.Range, 0.0});
        else
            w.push_back({Decibels(point.Level), r, 1.0, point.Knee, point.Range, 0.0});
    }
    w.push_back({top, -1.0, 1.0, 0.0, 96.0, 0.0});
    SortCurvePoints(w);

    // Every pass advances or restarts behind a removed prefix; the guard only stops a shape that
    // is not allowed (a ratio or level that is no number) from looping.
    int32_t guard = 16 * (count + 4) * (count + 4);
    for (int32_t i = 1; i < static_cast<int32_t>(w.size()) && guard-- > 0;) {
        const double x0 = w[i - 1].L;
        const double s = w[i - 1].S;
        const double y0 = w[i - 1].Y;
        const double x1 = w[i].L;
        const double a = w[i].A;
        const double dy = (x1 - x0) / s;
        const double y1 = y0 + dy;
        w[i].Y = y1;
        // With level and output at -40, ratio 4, range 20 and top 0, the output reaches -35 at
        // level -20; the entry inserted there restores slope s, so after a 1:1 slope the curve
        // ends at -15. Its y1 is provisional: the next pass recomputes it.
        if (a <= 0.0) {
            // Above its range a compressor gives way to the slope below it.
            if (w[i].S > 0.0 && i < static_cast<int32_t>(w.size()) - 1 && x1 + w[i].R < w[i + 1].L - 1e-10)
                Insert(w, i + 1, {x1 + w[i].R, -1.0, s, w[i].K, 96.0, y1});
            ++i;
            continue;
        }
        const double f = std::fabs(w[i].R - 96.0) >= 1e-10 ? x1 - w[i].R : kFloorDb;
        // An expander whose range ends above the previous entry, or that follows a slope other
        // than 1:1, gets its own lower corner at lo, at most halfway down to that entry. Otherwise
        // its slope runs all the way there.
        if (x0 < f - 1e-10 || std::fabs(s - 1.0) >= 1e-10) {
            const double lo = std::max(f, (x0 + x1) / 2.0);
            const double yLo = y1 + (lo - x1) * a;
            if (yLo > kFloorDb) {
                w[i].S = s;
                const double shift = std::min(yLo - (y0 + dy / 2.0), 0.0);
                const RCurveWorkEntry added{lo, a, a, w[i].K, 96.0, yLo};
                Insert(w, i, added);
                for (int32_t j = 0; j < i; ++j)
                    w[j].Y += shift;
                i += 2;
            } else {
                // Copied because removing and inserting move the entries. The list then starts
                // with anchor, floor crossing and expander, so the walk resumes at index 3.
                const RCurveWorkEntry expander = w[i];
                RemoveFromOne(w, i - 1);
                Insert(w, 1, {x1 + (kFloorDb - y1) / a, a, expander.S, expander.K, 96.0, kFloorDb});
                i = 3;
            }
        } else {
            const double y0Moved = y1 - (x1 - x0) * a;
            if (y0Moved >= kFloorDb) {
                w[i - 1].S = a;
                for (int32_t j = 0; j < i; ++j)
                    w[j].Y += y0Moved - y0;
                ++i;
            } else {
                // The slope meets -140 dB before the previous entry: level and output -40 with
                // ratio 4 cross at -40 + (-140 + 40) / 4 = -65. The entries between the anchor and
                // the crossing are dropped.
                Insert(w, i, {x1 + (kFloorDb - y1) / a, a, a, w[i].K, w[i].R, kFloorDb});
                RemoveFromOne(w, i - 1);
                i = 3;
            }
        }
    }

    const int32_t n0 = static_cast<int32_t>(w.size());
    int32_t u = 0;
    while (u < n0 && !(w[u].Y + 1e-10 >= kFloorDb))
        ++u;
    if (u > 0 && u < n0) {
        RCurveWorkEntry& below = w[u - 1];
        // Moves the last entry under the floor to where its segment crosses -140 dB: from (-100,
        // -160) to (-60, -120) that is level -80. This needs the old below.Y, so the outputs are
        // overwritten afterwards.
        below.L = below.L + (w[u].L - below.L) * (kFloorDb - below.Y) / (w[u].Y - below.Y);
        for (int32_t j = 0; j <= u - 1; ++j)
            w[j].Y = kFloorDb;
    }

    if (floor != nullptr) {
        const double ld = Decibels(floor->Level);
        const double lo = Decibels(std::max(floor->OutputLevel, 1e-40));
        const int32_t n = static_cast<int32_t>(w.size());
        int32_t j = n - 1;
        for (int32_t k = 1; k <= n - 2; ++k) {
            if (ld <= w[k].L + 1e-10) {
                j = k;
                break;
            }
        }
        // Taken before the lower entries are removed, so that the new corner at ld lies on the
        // existing curve.
        const double yd = w[j - 1].Y + (ld - w[j - 1].L) * (w[j].Y - w[j - 1].Y) / (w[j].L - w[j - 1].L);
        RemoveFromOne(w, j - 1);
        Insert(w, 1, {ld, -1.0, 1.0, floor->Knee, 96.0, yd});
        Insert(w, 1, {ld - floor->Width, -1.0, 1.0, floor->Knee, 96.0, lo});
        w[0].Y = std::min(w[0].Y, lo);
    }

    for (const RCurveWorkEntry& entry : w) {
        // The bottom of the dB scale becomes exactly 0, not 1e-7.
        const double x = entry.L > -139.9999999999 ? Linear(entry.L) : 0.0;
        const double y = entry.Y > -139.9999999999 ? Linear(entry.Y) : 0.0;
        auto* point = new REnvelopePoint(x, y, 0.0);
        point->SmoothX1 = entry.K;
        point->SmoothX2 = entry.K;
        curve.AddPoint(point);
    }
    const int32_t n = static_cast<int32_t>(w.size());
    // Two last entries at the same level have no slope to continue. From (-20, -20) to (0, -15)
    // the slope is 0.25, which gives +1 dB at +64 dB.
    if (extend && n >= 2 && std::fabs(w[n - 1].L - w[n - 2].L) >= 1e-10) {
        const double y = w[n - 1].Y + (64.0 - w[n - 1].L) * (w[n - 1].Y - w[n - 2].Y) / (w[n - 1].L - w[n - 2].L);
        curve.AddPoint(new REnvelopePoint(1584.893192461113, Linear(y), 0.0));
    }
    curve.SortPoints();
    curve.RemoveDuplicatePoints();
    if (curve.GetPointCount() > 0) {
        curve.GetPoint(0).Flags |= REnvelopePoint::kFixedX;
        curve.GetPoint(curve.GetPointCount() - 1).Flags |= REnvelopePoint::kFixedX;
    }
    return lowest;
}
