// The side-chain equalizer's user-interface-side work and the gain-curve lookup of the audio
// thread: rebuilding the flat filter list of 6 bands with 16 harmonics each and both cut filters
// at their steepest slope; the shape graph's response over 1000 pixel columns against a direct
// std::complex evaluation of the same sections (the bound); and the static gain over rising and
// falling sweeps of 512 levels against a binary search over the segment ends.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/dynamics/RDynamicsProcessor.h"
#include "modules/dynamics/EqShapeGraph.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RSideChainEqualizer.h"
#include "plugin/parameters/RDiscreteParameters.h"

namespace {

// BusyEqualizer passes the entry count as a literal 12 and selects index 11, so the table, that
// count and that index have to change together.
const char* const kSlopes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};

// Shared by the rebuild and response benchmarks so that they work on identical sections. The
// equalizer is handed the addresses of this object's own members, so build it in place and don't
// copy or move it.
struct BusyEqualizer {
    RSideChainEqualizer eq;
    // Both corners are log10 of hertz, despite the names: 40 Hz is about 1.602 and 15 kHz about
    // 4.176.
    double highHz = std::log10(40.0);
    double lowHz = std::log10(15000.0);
    REnumParameter highSlope, lowSlope;

    BusyEqualizer()
    {
        eq.BandCount = 6;
        eq.Parameters.Create(&eq, RString());
        eq.ResetBands(true);
        // The bands get types 0, 1, 2, 3, 0, 1, frequencies from 60 to 185 Hz and gains from 3 to
        // 8. Even the sixteenth multiple of 185 Hz is 2960 Hz, far below the 24 kHz Nyquist limit.
        for (int32_t i = 0; i < 6; ++i) {
            REqBandPoint& p = eq.GetPoint(i);
            p.Enabled = true;
            p.Type = i % 4;
            p.Frequency = std::log10(60.0 + 25.0 * i);
            p.Gain = 3.0 + i;
            p.HarmonicsDepth = 0.95;
            p.HarmonicsLinear = true;  // 16 harmonics below Nyquist
            p.Snapshot();
        }
        for (REnumParameter* slope : {&highSlope, &lowSlope}) {
            slope->GetValue().SetChoices(kSlopes, 12);
            slope->GetValue().SetIndexRaw(11);
        }
        eq.HighPass = {&highHz, &highSlope};
        eq.LowPass = {&lowHz, &lowSlope};
        eq.SampleRate = 48000.0;
        // Comes last, once bands, cut filters and sample rate are all set. The std::complex
        // benchmark reads the filter list and cascades without a rebuild of its own.
        eq.UpdateFilters();
    }
};

void UpdateFilters(benchmark::State& state)
{
    BusyEqualizer e;
    for (auto _ : state) {
        e.eq.UpdateFilters();
        benchmark::DoNotOptimize(e.eq.FilterCount);
    }
    state.counters["sections"] = e.eq.FilterCount + e.eq.HighPassCascade.Count + e.eq.LowPassCascade.Count;
}
BENCHMARK(UpdateFilters)->Name("UpdateFilters, 6 bands x 16 harmonics, both cut filters at slope 11");

constexpr int32_t kColumns = 1000;

void ResponseColumns(benchmark::State& state)
{
    BusyEqualizer e;
    EqShapeGraph<REqBandPoint> graph;
    graph.core = &e.eq;
    // Painted once outside the timed loop, so its cost stays out of the column figures. The graph
    // holds a pointer to the equalizer, which must outlive it.
    graph.Paint();
    for (auto _ : state) {
        double sum = 0.0;
        // Columns are evenly spaced in log10 of hertz, from 1.3 (about 20 Hz) to 4.297 (about 19.8
        // kHz). The std::complex peer uses the same formula.
        for (int32_t i = 0; i < kColumns; ++i)
            sum += graph.GetResponse(1.3 + 3.0 * i / kColumns);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(ResponseColumns)->Name("GetResponse over 1000 columns");

void ResponseColumnsStdComplex(benchmark::State& state)
{
    BusyEqualizer e;
    // These point into the equalizer's own storage, so no rebuild may happen between collecting
    // them and the end of the loop.
    std::vector<const RBiquad*> sections;
    for (int32_t i = 0; i < e.eq.FilterCount; ++i)
        sections.push_back(&e.eq.Filters[static_cast<size_t>(i)].Section);
    for (const RCutCascade* c : {&e.eq.HighPassCascade, &e.eq.LowPassCascade})
        for (int32_t i = 0; i < c->Count; ++i)
            sections.push_back(&c->Sections[i]);
    for (auto _ : state) {
        double sum = 0.0;
        for (int32_t i = 0; i < kColumns; ++i) {
            // Turns the column into radians per sample: column 900 is 10^4.0 = 10000 Hz, which
            // gives 2 * pi * 10000 / 48000, about 1.309.
            const double w = 2.0 * M_PI * std::pow(10.0, 1.3 + 3.0 * i / kColumns) / 48000.0;
            const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
            double a = 1.0;
            // Sections run in series, so their magnitudes multiply. The feedback coefficients are
            // stored already negated, hence the minus signs in the denominator.
            for (const RBiquad* s : sections)
                a *= std::abs((s->b0 + s->b1 * z1 + s->b2 * z2) / (1.0 - s->negA1 * z1 - s->negA2 * z2));
            // The floor of 1e-10 keeps the logarithm away from zero and limits the result to -200
            // dB.
            sum += 20.0 * std::log10(std::max(a, 1e-10));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(ResponseColumnsStdComplex)->Name("GetResponse over 1000 columns, direct std::complex bound");

// Returns 1024 levels, 0.001 up to 4.0 and back down. Each step is a constant ratio of about
// 1.016, or 0.14 dB, and the peak appears twice in a row.
std::vector<double> Sweep()
{
    std::vector<double> levels;
    for (int32_t i = 0; i < 512; ++i)
        levels.push_back(0.001 * std::pow(4000.0, i / 511.0));
    for (int32_t i = 511; i >= 0; --i)
        levels.push_back(levels[static_cast<size_t>(i)]);
    return levels;
}

// One curve for both gain benchmarks, with its points in ascending level. The sweep reaches well
// below the first point and above the last.
RDynamicsSettings CurveSettings()
{
    RDynamicsSettings settings;
    settings.SampleRate = 48000.0;
    RDynamicsShapePoint points[3];
    points[0].Level = 0.05;
    points[0].Ratio = 2.0;
    points[1].Level = 0.2;
    points[1].Ratio = 4.0;
    points[2].Level = 0.7;
    points[2].Ratio = 10.0;
    BuildDynamicsCurve(points, 3, nullptr, settings.TransferCurve, 0.0, true);
    return settings;
}

void CurveGainSweeps(benchmark::State& state)
{
    RDynamicsSettings settings = CurveSettings();
    RDynamicsProcessor processor;
    processor.SetSampleRate(48000.0);
    processor.Configure(settings);
    const std::vector<double> levels = Sweep();
    // Neighbouring levels are close together, so successive calls mostly land on the same part of
    // the curve. Shuffling the list would measure a different access pattern.
    for (auto _ : state) {
        double sum = 0.0;
        for (const double x : levels)
            sum += processor.StaticGain(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.size()));
}
BENCHMARK(CurveGainSweeps)->Name("CurveGainCallback over rising and falling sweeps of 512 levels");

void CurveGainBinarySearch(benchmark::State& state)
{
    RDynamicsSettings settings = CurveSettings();
    RCurveSegments segments;
    settings.TransferCurve.BuildSegments(segments, false, true);
    std::vector<double> ends;
    for (int32_t i = 0; i < segments.GetCount(); ++i)
        ends.push_back(segments[i].EndX);
    const std::vector<double> levels = Sweep();
    for (auto _ : state) {
        double sum = 0.0;
        for (const double x : levels) {
            // Finds the first end greater than x, so a level equal to an end belongs to the next
            // segment. With ends 0.1 and 0.5, x = 0.1 gives index 1, while x = 2 gives 2 and is
            // cut back to 1, the last segment.
            const size_t i = std::min<size_t>(std::upper_bound(ends.begin(), ends.end(), x) - ends.begin(), ends.size() - 1);
            // The segment yields an output level, and dividing by the input turns it into a gain.
            // The sweep starts at 0.001, so x is never zero.
            sum += segments[static_cast<int32_t>(i)].Value(x) / x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(levels.size()));
}
BENCHMARK(CurveGainBinarySearch)->Name("CurveGainCallback sweeps, binary search over the segment ends");

}  // namespace
