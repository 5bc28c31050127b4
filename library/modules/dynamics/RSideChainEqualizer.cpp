#include "modules/dynamics/RSideChainEqualizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RKeywordTable.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/dynamics/RSettingsKeys.h"

using namespace RSettingsKeys;

namespace {

const RAttributeKey kAutoListen = RAttributeKey::Literal("AutoListenEnabled");
const RAttributeKey kHighPassF = RAttributeKey::Literal("HighPassF");
const RAttributeKey kHighPassType = RAttributeKey::Literal("HighPassType");
const RAttributeKey kLowPassF = RAttributeKey::Literal("LowPassF");
const RAttributeKey kLowPassType = RAttributeKey::Literal("LowPassType");

const char* const kHighPassNames[] = {"Off",   "HP 6",  "HP 12", "HP 24", "HP 36",  "HP 48",
                                      "HP 60", "HP 72", "HP 84", "HP 96", "HP 108", "HP 120"};
const char* const kLowPassNames[] = {"Off",   "LP 6",  "LP 12", "LP 24", "LP 36",  "LP 48",
                                     "LP 60", "LP 72", "LP 84", "LP 96", "LP 108", "LP 120"};

void StorePassSection(const RStorer& storer, REqPassSection& section, const RAttributeKey& frequencyKey,
                      const RAttributeKey& typeKey, const RKeywordTable<12>& names, double usual)
{
    if (!section.IsPresent())
        return;
    StoreReal(storer, frequencyKey, *section.Frequency, usual);
    RChoiceValue& slope = section.Slope->GetValue();
    int32_t index = slope.GetIndex();
    StoreChoice(storer, typeKey, index, names, -1, 2, -1);
    if (storer.IsLoading())
        slope.SetIndexRaw(index);
}

constexpr int32_t kSlice = 1024;

// A loaded number held in its range; one that is no number takes the minimum.
double ClampLoaded(double x, double minimum, double maximum)
{
    return x >= minimum ? (x <= maximum ? x : maximum) : minimum;
}

}  // namespace

void RSideChainEqualizer::ResetBands(bool force)
{
    const int32_t n = BandCount < 1 ? 1 : BandCount;
    if (force || GetPointCount() != n) {
        while (GetPointCount() < n)
            Points.push_back(std::make_unique<REqBandPoint>());
        Points.resize(static_cast<size_t>(n));
        Records.assign(static_cast<size_t>(n), REqBandRecord{});
        Sections.resize(static_cast<size_t>(n));
        SectionEnables.assign(static_cast<size_t>(2 * n), 1);
        if (n == 3) {
            const double frequencies[3] = {2.3010299956639813, 0.5 * 2.3010299956639813 + 2.0, 4.0};
            const double gains[3] = {-3.0, 3.0, -3.0};
            const int32_t types[3] = {2, 0, 3};
            for (int32_t j = 0; j < 3; ++j) {
                REqBandPoint& p = GetPoint(j);
                p.Enabled = false;
                p.Q = 0.9;
                p.Frequency = frequencies[j];
                p.Gain = gains[j];
                p.Type = types[j];
            }
        } else {
            for (int32_t j = 0; j < n; ++j) {
                REqBandPoint& p = GetPoint(j);
                p.Q = REqBandPoint::kDefaultQ;
                p.HarmonicsDepth = 0.0;
                p.HarmonicsMaxCount = 16;
                p.HarmonicsSemitones = 12.0;
                std::fill(std::begin(p.Harmonics), std::end(p.Harmonics), true);
                p.HarmonicsLinear = false;
                p.State[0] = 1;
                p.State[1] = 1;
                p.State[2] = 0;
                p.Self = &p;
                p.Enabled = j == n / 2;
                p.Gain = 0.0;
                p.Frequency = kLowestFrequency + (j + 1) * (kHighestFrequency - kLowestFrequency) / (n + 1);
                p.Type = 0;
            }
            GetPoint(0).Type = 2;
            GetPoint(n - 1).Type = 3;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        REqBandPoint& p = GetPoint(j);
        p.Record = &Records[static_cast<size_t>(j)];
        p.Equalizer = this;
        p.Snapshot();
    }
    Parameters.Bind();
}

void RSideChainEqualizer::RebuildFilters()
{
    if (SampleRate < 1.0)
        return;
    const int32_t n = std::min(GetPointCount(), static_cast<int32_t>(Sections.size()));
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
        REqBandPoint& p = GetPoint(j);
        REqBandRecord& record = Records[static_cast<size_t>(j)];
        if (!p.Enabled || p.Mute) {
            record.Section = -1;
            continue;
        }
        // A band above the usable range would make an unstable section: it is designed at the
        // highest usable frequency instead.
        const double hz = std::min(std::pow(10.0, p.Frequency), 0.499 * SampleRate);
        const int32_t type = p.Type >= 0 && p.Type < kSideChainBandTypeCount ? p.Type : 0;
        RBiquad::Setup(Sections[static_cast<size_t>(count)], type, p.Gain, hz, SampleRate, p.GetFilterQ());
        SectionEnables[static_cast<size_t>(2 * count)] = 1;
        SectionEnables[static_cast<size_t>(2 * count + 1)] = 1;
        record.Section = count++;
    }
    SectionCount = count;
}

void RSideChainEqualizer::ProcessChannel(int32_t channel, RSideChainEqualizerChannel& state, const float* in,
                                         float* out, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t sections = SectionCount;
    if (state.Bands.GetCount() != sections) {
        const int32_t before = state.Bands.GetCount();
        if (state.Bands.GetCapacity() < sections)
            state.Bands.Resize(InlineArrayCapacityFor(sections, 4));
        state.Bands.SetCount(sections);
        for (int32_t s = before; s < sections; ++s)
            state.Bands[s] = BiquadState{};
    }
    const int32_t side = channel & 1;
    if (sections == 0 || !Active) {
        if (out != in)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (Option != 0 && Mode != 0) {
        const float scale = Mode == 2 ? 1.0f : 1.0f / static_cast<float>(sections);
        for (int32_t offset = 0; offset < count; offset += kSlice) {
            const int32_t m = std::min(kSlice, count - offset);
            float sum[kSlice];
            float band[kSlice];
            std::memset(sum, 0, sizeof(float) * static_cast<size_t>(m));
            for (int32_t s = 0; s < sections; ++s) {
                if (SectionEnables[static_cast<size_t>(2 * s + side)] != 0) {
                    BiquadProcess(Sections[static_cast<size_t>(s)], state.Bands[s], in + offset, band, m);
                    VectorAdd(sum, band, m);
                } else {
                    VectorAdd(sum, in + offset, m);
                }
            }
            VectorMultiplyAdd(out + offset, sum, m, Mode == 2 ? 1.0f : scale, 0.0f);
        }
        return;
    }
    const float* source = in;
    for (int32_t s = 0; s < sections; ++s) {
        if (SectionEnables[static_cast<size_t>(2 * s + side)] == 0)
            continue;
        BiquadProcess(Sections[static_cast<size_t>(s)], state.Bands[s], source, out, count);
        source = out;
    }
    if (source != out)
        std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
}

int32_t StoreSubElementList(const RStorer& storer, std::vector<std::unique_ptr<REqBandPoint>>& points,
                            RTextRef itemName)
{
    RXmlElement* element = storer.element;
    if (storer.IsStoring()) {
        element->RemoveAllSubItems();
        for (const std::unique_ptr<REqBandPoint>& point : points)
            point->Store(storer.With(new RXmlElement(itemName, element)));
        return static_cast<int32_t>(points.size());
    }
    int32_t loaded = 0;
    RSubItemIterator items(element, itemName);
    while (loaded < static_cast<int32_t>(points.size()) && items.Next())
        points[static_cast<size_t>(loaded++)]->Store(storer.With(items.GetCurrent()));
    return loaded;
}

void RSideChainEqualizer::StoreGraph(const RStorer& storer)
{
    const int32_t loaded = StoreSubElementList(storer, Points, "point");
    if (storer.IsStoring())
        return;
    for (int32_t j = loaded; j < GetPointCount(); ++j)
        GetPoint(j).Enabled = false;
    for (const std::unique_ptr<REqBandPoint>& p : Points) {
        p->Frequency = ClampLoaded(p->Frequency, MinimumFrequency, MaximumFrequency);
        p->Gain = ClampLoaded(p->Gain, MinimumGain, MaximumGain);
    }
}

void RSideChainEqualizer::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    if (storer.IsLoading()) {
        ResetBands(true);
        for (const std::unique_ptr<REqBandPoint>& p : Points)
            p->Enabled = false;
    }
    StoreGraph(storer.With(element->GetOrAddSubItem("Graph")));
    Areas.Store(storer.With(element->GetOrAddSubItem("Areas")));
    ResetBands(false);
    StoreSwitch(storer, kAutoListen, AutoListen, false);
    static const RKeywordTable<12> highPassNames(kHighPassNames);
    static const RKeywordTable<12> lowPassNames(kLowPassNames);
    StorePassSection(storer, HighPass, kHighPassF, kHighPassType, highPassNames, kLowestFrequency);
    StorePassSection(storer, LowPass, kLowPassF, kLowPassType, lowPassNames, kHighestFrequency);
    if (storer.IsLoading()) {
        for (const std::unique_ptr<REqBandPoint>& p : Points)
            p->Snapshot();
        Changed.store(1, std::memory_order_release);
    }
}
