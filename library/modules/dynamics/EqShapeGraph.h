#pragma once

// EqShapeGraph: the graph layer that evaluates an equalizer's magnitude response. Its paint takes
// a snapshot of the core's filter list and cut cascades under the core's lock (running a pending
// rebuild first); GetResponse then answers from the snapshot alone, once per pixel column,
// without touching the core. With a solo band the snapshot holds only that band's sections.
//
// One snapshot serves every equalizer: REqualizerShapeSource<Point> says what the core of a
// point type is and how its filters are copied (the side-chain equalizer's REqualizerCore here;
// the band equalizer engine specialises it beside its graph layers). A source copies sections
// through ClearSnapshot, AddSection and SetCascades, always for the layer's channel, so the
// response is the product of the copied sections' magnitudes whatever the core's layout.
//
// Threads: Paint and GetResponse run on the user-interface thread only. The records keep their
// storage between snapshots (they only grow), so a repaint allocates nothing once warm.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "gui/editors/RGraphLayer.h"
#include "modules/dynamics/REqualizerCore.h"

// A complex number with the division the response evaluation uses.
struct RComplex {
    double re = 0.0;
    double im = 0.0;

    // numerator /= divisor by Smith's method (no overflow for large parts); returns numerator.
    // Raises "Complex division by zero." when the divisor is zero or not a number.
    static RComplex& Divide(RComplex& numerator, const RComplex& divisor);
    // |numerator|^2 / |divisor|^2, with the division's error for a zero divisor.
    static double SquaredRatio(const RComplex& numerator, const RComplex& divisor);
};

template <class Point>
class EqShapeGraph;

// The side-chain form: a flat list of single sections, each on the left, the right or both
// channels, and the core's cut cascades; parallel combinations with the core's Option.
template <class Point>
struct REqualizerShapeSource {
    using Core = REqualizerCore<Point>;

    static double GetSampleRate(const Core& core) { return core.SampleRate; }
    static void GetLevelRange(const Core* core, double& lo, double& hi)
    {
        lo = core ? core->MinimumGain : -24.0;
        hi = core ? core->MaximumGain : 24.0;
    }
    // Under nothing: takes the core's lock itself.
    static void Snapshot(EqShapeGraph<Point>& graph, Core& core);
};

template <class Point>
class EqShapeGraph : public RGraphLayer {
public:
    using Source = REqualizerShapeSource<Point>;
    using Core = typename Source::Core;

    // log10 20 .. log10 20000 Hz across, the core's gain range up.
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override
    {
        xMin = 1.3010299956639813;
        xMax = 4.301029995663981;
        GetLevelRange(yMin, yMax);
    }
    void GetLevelRange(double& lo, double& hi) const { Source::GetLevelRange(core, lo, hi); }

    using RGraphLayer::Paint;
    // Takes the snapshot (the editor draws nothing here; the curve layer draws from it).
    void Paint()
    {
        if (core == nullptr || Source::GetSampleRate(*core) < 1.0)
            return;
        sampleRate = Source::GetSampleRate(*core);
        log10Nyquist = std::log10(sampleRate * 0.5);
        RunGuarded(
            "EqShapeGraph::Paint", [&] { Source::Snapshot(*this, *core); }, [](const RException&) {});
    }

    // The gain in dB of the last snapshot at 10^log10Frequency Hz; never below -200 dB, and
    // -200 dB at and above the Nyquist frequency.
    double GetResponse(double log10Frequency) const
    {
        if (soloBand != nullptr && recordCount == 0)
            return 0.0;
        if (!(log10Frequency < log10Nyquist))
            return -200.0;
        double a2 = 1.0;
        if (recordCount > 0 || hasCascades) {
            const double w = 2.0 * M_PI * std::exp(log10Frequency * M_LN10) / sampleRate;
            const double c = std::cos(w), s = std::sin(w);
            RComplex z1{1.0, 0.0};
            RComplex::Divide(z1, RComplex{c, s});
            RComplex z2{1.0, 0.0};
            RComplex::Divide(z2, RComplex{c * c - s * s, 2.0 * s * c});
            if (recordCount > 0) {
                const bool right = (channel & 1) != 0;
                if (mode != 0) {
                    RComplex sum;
                    for (int32_t i = 0; i < recordCount; ++i) {
                        const RBandFilter<Point>& r = records[static_cast<size_t>(i)];
                        const RComplex h =
                            (right ? r.Right : r.Left) ? Section(r.Section, z1, z2) : RComplex{1.0, 0.0};
                        sum.re += h.re;
                        sum.im += h.im;
                    }
                    double a = std::hypot(sum.re, sum.im);
                    if (mode != 2)
                        a /= recordCount;
                    for (const RCutCascade* cut :
                         {hasHighPass ? &highPass : nullptr, hasLowPass ? &lowPass : nullptr})
                        if (cut)
                            a *= Cascade(*cut, z1, z2);
                    return std::log(a > 1e-10 ? a : 1e-10) * 8.685889638065037;
                }
                // In series the magnitude is the product of the sections' magnitudes: their
                // squares multiply without a square root or a complex division per section.
                for (int32_t i = 0; i < recordCount; ++i) {
                    const RBandFilter<Point>& r = records[static_cast<size_t>(i)];
                    if (right ? r.Right : r.Left)
                        a2 *= SquaredMagnitude(r.Section, z1, z2);
                }
            }
            if (hasHighPass)
                for (int32_t i = 0; i < highPass.Count; ++i)
                    a2 *= SquaredMagnitude(highPass.Sections[i], z1, z2);
            if (hasLowPass)
                for (int32_t i = 0; i < lowPass.Count; ++i)
                    a2 *= SquaredMagnitude(lowPass.Sections[i], z1, z2);
        }
        // 20 log10 max(|H|, 1e-10) = 10 log10 max(|H|^2, 1e-20).
        return std::log(a2 > 1e-20 ? a2 : 1e-20) * 4.342944819032518;
    }

    Core* core = nullptr;       // set by the owner before the first paint
    int32_t channel = 0;        // 0 reads the sections' left switches, 1 the right ones
    Point* soloBand = nullptr;  // when set, only this band's sections
    double sampleRate = 0.0;
    double log10Nyquist = 0.0;
    int32_t recordCount = 0;
    int32_t mode = 0;  // 0 series, 1 parallel averaged, 2 parallel summed (the core's Option set)
    bool hasHighPass = false;
    bool hasLowPass = false;
    bool hasCascades = false;

private:
    static RComplex Section(const RBiquad& b, const RComplex& z1, const RComplex& z2)
    {
        RComplex num{b.b0 + b.b1 * z1.re + b.b2 * z2.re, b.b1 * z1.im + b.b2 * z2.im};
        const RComplex den{1.0 - b.negA1 * z1.re - b.negA2 * z2.re, -b.negA1 * z1.im - b.negA2 * z2.im};
        return RComplex::Divide(num, den);
    }

    static double SquaredMagnitude(const RBiquad& b, const RComplex& z1, const RComplex& z2)
    {
        const RComplex num{b.b0 + b.b1 * z1.re + b.b2 * z2.re, b.b1 * z1.im + b.b2 * z2.im};
        const RComplex den{1.0 - b.negA1 * z1.re - b.negA2 * z2.re, -b.negA1 * z1.im - b.negA2 * z2.im};
        return RComplex::SquaredRatio(num, den);
    }

    static double Cascade(const RCutCascade& cascade, const RComplex& z1, const RComplex& z2)
    {
        RComplex p{1.0, 0.0};
        for (int32_t i = 0; i < cascade.Count; ++i) {
            const RComplex h = Section(cascade.Sections[i], z1, z2);
            p = RComplex{p.re * h.re - p.im * h.im, p.re * h.im + p.im * h.re};
        }
        return std::hypot(p.re, p.im);
    }

public:
    // ---- For the sources: a snapshot is ClearSnapshot, then AddSection for every section shown on
    // the layer's channel, then SetCascades. Records keep their storage (they only grow).

    void ClearSnapshot() { recordCount = 0; }
    void AddSection(const RBiquad& section, bool left, bool right, Point* owner)
    {
        if (records.size() <= static_cast<size_t>(recordCount))
            records.resize(std::max<size_t>(16, records.size() * 2));
        RBandFilter<Point>& r = records[static_cast<size_t>(recordCount++)];
        r.Section = section;
        r.Section.changed = true;
        r.Left = left;
        r.Right = right;
        r.Owner = owner;
    }
    // The master cascades (count 0: none); none at all with a solo band.
    void SetCascades(const RBiquad* high, int32_t highCount, const RBiquad* low, int32_t lowCount)
    {
        hasHighPass = soloBand == nullptr && highCount > 0;
        hasLowPass = soloBand == nullptr && lowCount > 0;
        if (hasHighPass)
            CopyCascade(highPass, high, highCount);
        if (hasLowPass)
            CopyCascade(lowPass, low, lowCount);
        hasCascades = hasHighPass || hasLowPass;
    }

private:
    static void CopyCascade(RCutCascade& to, const RBiquad* from, int32_t count)
    {
        to.Count = std::min(count, RCutCascade::kMaxSections);
        for (int32_t i = 0; i < to.Count; ++i) {
            to.Sections[i] = from[i];
            to.Sections[i].changed = true;
        }
    }

    std::vector<RBandFilter<Point>> records;
    RCutCascade highPass;
    RCutCascade lowPass;
};

template <class Point>
void REqualizerShapeSource<Point>::Snapshot(EqShapeGraph<Point>& graph, Core& core)
{
    RLockGuard guard(core.Lock);
    if (core.RebuildPending) {
        core.RebuildPending = false;
        core.RebuildFilters();
    }
    const int32_t available = std::min(core.FilterCount, static_cast<int32_t>(core.Filters.size()));
    graph.ClearSnapshot();
    Point* const solo = graph.soloBand;
    const bool soloOn = solo != nullptr && solo->Enabled && !solo->Mute;
    for (int32_t i = 0; i < available; ++i) {
        const RBandFilter<Point>& f = core.Filters[static_cast<size_t>(i)];
        const bool take =
            solo != nullptr ? (soloOn && f.Owner == solo) : (f.Owner != nullptr && !f.Owner->Mute);
        if (take)
            graph.AddSection(f.Section, f.Left, f.Right, f.Owner);
    }
    graph.mode = core.Option != 0 ? core.Mode : 0;
    graph.SetCascades(core.HighPassCascade.Sections, core.HighPassActive ? core.HighPassCascade.Count : 0,
                      core.LowPassCascade.Sections, core.LowPassActive ? core.LowPassCascade.Count : 0);
}
