/*
 * Turns band points, two cut sections and the listening choice into a flat list of biquads and
 * runs audio through a private copy of that list. ResetBands must size the lists first, and
 * nothing is built below a sample rate of 1 Hz. BuildFilters writes the built list and raises
 * builtGeneration, CopyToPlaying takes the list over at the start of a block, and ProcessChannel
 * filters with the copy alone. Loading ends by raising Changed, so the filters follow at the next
 * block and not inside Store.
 */
#include "modules/dynamics/RSideChainEqualizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RKeywordTable.h"
#include "core/RLock.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RSettingsKeys.h"
#include "modules/equalizer/REqualizerBandFilter.h"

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
    // Must come first, as Frequency and Slope are dereferenced below. A section the equalizer
    // lacks neither reads nor writes its keys.
    if (!section.IsPresent())
        return;
    StoreReal(storer, frequencyKey, *section.Frequency, usual);
    RChoiceValue& slope = section.Slope->GetValue();
    int32_t index = slope.GetIndex();
    StoreChoice(storer, typeKey, index, names, -1, 2, -1);
    if (storer.IsLoading())
        slope.SetIndexRaw(index);
}

// Bounds the two stack buffers of the parallel path to 1024 floats each, 8 KB together. A block of
// 2500 samples is worked as 1024, 1024 and 452.
constexpr int32_t kSlice = 1024;

// A loaded number held in its range; one that is no number takes the minimum.
double ClampLoaded(double x, double minimum, double maximum)
{
    // Comparisons with NaN are false, so testing x >= minimum first is what sends NaN to the
    // minimum. A test for x < minimum would let it fall through to the other branch.
    return x >= minimum ? (x <= maximum ? x : maximum) : minimum;
}

}  // namespace

// Points are kept as objects even when forced: the vector grows or is cut at its end, and each
// point sits behind its own pointer, so the addresses of the remaining ones stay good. Records may
// move when it is assigned, which is why the closing loop hands out the record pointers again,
// whether or not the layout changed.
void RSideChainEqualizer::ResetBands(bool force)
{
    // At least one point is made even for a BandCount of 0, so GetPoint(0) and GetPoint(n - 1)
    // below exist.
    const int32_t n = BandCount < 1 ? 1 : BandCount;
    if (force || GetPointCount() != n) {
        while (GetPointCount() < n)
            Points.push_back(std::make_unique<REqBandPoint>());
        Points.resize(static_cast<size_t>(n));
        Records.assign(static_cast<size_t>(n), REqBandRecord{});
        // Room for every stage of every band and the listening filter, so that a rebuild
        // (possibly on the audio thread) never allocates.
        Filters.resize(static_cast<size_t>(n * kMaxBandStages + 1));
        // The entries still describe the old layout, so none of them may count until the next
        // build.
        FilterCount = 0;
        // Set-up path: no block of this equalizer runs now.
        playing.Filters.resize(Filters.size());
        playing.Count = 0;
        // Makes the number differ from playing.Generation, so the next block copies the list again
        // even if no edit raised Changed.
        builtGeneration.fetch_add(1, std::memory_order_release);
        if (n == 3) {
            // Frequencies are held as log10 of hertz: 2.30103 is 200 Hz, 4.0 is 10 kHz, and the
            // middle one is their mean, 3.1505, about 1414 Hz.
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
                p.Reset();
                p.State[0] = 1;
                p.State[1] = 1;
                p.State[2] = 0;
                p.Self = &p;
                // Six bands switch on index 3, the fourth one.
                p.Enabled = j == n / 2;
                p.Gain = 0.0;
                // Spreads the bands evenly on the logarithmic scale and off its ends: six bands
                // sit at 1/7 to 6/7 of the range.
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

namespace {

constexpr double kDefaultQ = 0.7071067811865476;

// The band gain bent by the gain-curve shape s: 0 and +-24 dB map to themselves.
double ShapeGain(double gain, double s)
{
    if (s == 0.0)
        return gain;
    // For 12 dB, t is 0.5. A shape of 0.5 gives p = 0.5 * 0.0625 + 0.5 * 0.5 = 0.28125, so 6.75
    // dB; a shape of -0.5 gives 0.71875, so 17.25 dB. The negative branch is the positive curve
    // turned about its middle point.
    const double t = std::fabs(gain) / 24.0;
    const double t4 = t * t * t * t;
    const double p = s > 0.0 ? s * t4 + (1.0 - s) * t
                             : s * t4 - 4.0 * s * t * t * t + 6.0 * s * t * t + (1.0 - 3.0 * s) * t;
    // Puts back the sign that fabs removed, so cuts bend exactly like boosts: -12 dB with a shape
    // of 0.5 becomes -6.75 dB.
    return std::copysign(24.0 * p, gain);
}

// Builds a cut cascade at frequency f from its slope choice: 0 none, 1 one one-pole section,
// 2..11 the Butterworth sections of order 2(s - 1). A slope outside 0..11 (modulated, or read
// from a stored state) is held in that range.
void SetupCutCascade(RCutCascade& cascade, int32_t slope, int onePoleType, int type, double f, double rate)
{
    slope = std::clamp(slope, 0, 11);
    if (slope == 0) {
        // The cascade may still be marked active; with no sections it passes the signal unchanged.
        cascade.Count = 0;
    } else if (slope == 1) {
        RBiquad::Setup(cascade.Sections[0], onePoleType, 0.0, f, rate, kDefaultQ);
        cascade.Count = 1;
    } else {
        // Slope 4, named "HP 36" or "LP 36", gives row 2 and the sections 0 to 2: three
        // second-order sections of 12 dB per octave each.
        const int32_t row = ClampButterworthRow(slope - 2);
        for (int32_t k = 0; k <= row; ++k)
            RBiquad::Setup(cascade.Sections[k], type, 0.0, f, rate, ButterworthSectionRow(row)[k]);
        cascade.Count = row + 1;
    }
}

int32_t SlopeOf(const REqPassSection& section)
{
    return section.Slope->GetValue().GetIndex();
}

}  // namespace

void RSideChainEqualizer::Setup(int32_t channelCount, double sampleRate)
{
    ChannelCount = channelCount;
    SampleRate = sampleRate;
    for (const std::unique_ptr<REqBandPoint>& p : Points)
        p->Snapshot();
    RebuildPending = true;
}

// Frequency, gain and Q are taken from the Reference values, not from the directly edited fields.
// The count behind used grows only for sections really written, and Filters is shared with the
// other thread's builds, so the owner's lock must be held.
void RSideChainEqualizer::AppendBandFilters(REqBandPoint& band, int32_t* used, float gainScale)
{
    const double fs = SampleRate;
    const double nyquist = 0.5 * fs;
    const double q0 = WidthToFilterQ(band.ReferenceQ);
    // A stored 3.0 is 1000 Hz before FrequencyFactor. At 44100 Hz a stored 4.4, about 25119 Hz, is
    // held at 22049 Hz. The lower limit is applied last, so it wins if the two ever cross.
    const double f0 = std::max(std::min(std::pow(10.0, band.ReferenceFrequency) * FrequencyFactor, nyquist - 1.0), 20.0);
    const double g = ShapeGain(band.ReferenceGain, GainCurveShape) * gainScale;
    const int32_t type = band.Type;
    // Counts the sections wanted, main filter included: an Order of 3 gives 4, an Order of 40 is
    // held at 17. A type outside 0 to 10 leaves it at 0 and the band adds nothing.
    int32_t n = 0;
    if (type >= 4 && type <= 10)
        n = std::min(band.Order, kMaxBandStages - 1) + 1;  // a stored order is not validated
    else if (type >= 0 && type <= 3)
        n = std::min(band.HarmonicsMaxCount, 16) + 1;
    const int32_t capacity = static_cast<int32_t>(Filters.size());
    auto append = [&](int filterType, double gain, double frequency, double q) -> RBiquad* {
        // A full list drops the section and leaves the count alone, so callers that touch the
        // result must test it for null.
        if (*used >= capacity)
            return nullptr;
        RBandFilter<REqBandPoint>& record = Filters[static_cast<size_t>((*used)++)];
        RBiquad::Setup(record.Section, filterType, gain, frequency, fs, q);
        record.Left = band.Left;
        record.Right = band.Right;
        record.Owner = &band;
        return &record.Section;
    };

    // Must stay the same test as in BuildFilters, which narrows the build to the selected band on
    // it. If the two differed, normal sections could be built for a lone listened band, or
    // listening sections for all of them.
    const bool listening = (AutoListen != 0 || ListenFlag) && SelectedBand >= 0;
    if (listening) {
        if (type < 0 || type > 10)
            return;
        // For a peak of 6 dB the linear gain is 1.995; adding 1 gives 2.995, or 9.53 dB. Once 1 is
        // subtracted from the response, 1.995 is left at the centre, which is the 6 dB asked for.
        if (type <= 3 || type >= 9) {
            // The section passes only what the band adds: H - 1.
            const double boosted = 20.0 * std::log10(std::pow(10.0, g / 20.0) + 1.0);
            if (RBiquad* s = append(type, std::fabs(boosted), f0, q0)) {
                // Subtracting 1 from the response subtracts the denominator from the numerator.
                // Its first coefficient is 1, and the other two are stored negated, hence the
                // additions.
                s->b0 -= 1.0;
                s->b1 += s->negA1;
                s->b2 += s->negA2;
            }
            return;
        }
        // Only types 4 to 8 get here, so type - 4 stays within the five entries. The chosen
        // section is repeated for all n stages, whatever the Harmonics switches say.
        static const int kComplement[5] = {kBiquadHighPass, kBiquadLowPass, kBiquadHighPass6, kBiquadLowPass6,
                                           kBiquadBandPass};
        for (int32_t k = 0; k < n; ++k)
            append(kComplement[type - 4], std::fabs(g), f0, q0);
        return;
    }
    if (n <= 0)
        return;
    append(type, g, f0, q0);
    if (type >= 4) {
        // The Harmonics switches govern the extra stages of these types as well: an Order of 3
        // with Harmonics[1] off leaves the main filter and two more.
        for (int32_t k = 0; k < n - 1; ++k)
            if (band.Harmonics[k])
                append(type, g, f0, q0);
        return;
    }
    // Twelve semitones get the exact ratio 2 and exponent 1, free of rounding. From 1000 Hz the
    // linear series is then 2000, 3000, 4000 Hz and the other one 2000, 4000, 8000 Hz.
    const bool twelve = std::fabs(band.HarmonicsSemitones - 12.0) < 1e-10;
    const double ratio = twelve ? 2.0 : std::exp2(band.HarmonicsSemitones / 12.0);
    const double exponent = twelve ? 1.0 : ratio / 2.0;
    const bool folding = Option != 0 && Mode != 0;
    double gain = g;
    double f = f0;
    double q = q0;
    for (int32_t k = 0; k < n - 1; ++k) {
        // Gain, frequency and Q move on before the switch of this harmonic is tested, so one that
        // is off still shapes those after it. A depth of 0.5 turns 6 dB into 3, 1.5, 0.75 and so
        // on, until less than 0.001 dB is left.
        gain *= band.HarmonicsDepth;
        if (std::fabs(gain) < 0.001)
            break;
        if (band.HarmonicsLinear) {
            f = f0 * std::pow(static_cast<double>(k + 2), exponent);
            // Narrows each further harmonic towards a Q of 20, where 20 * 0.9 + 2 stays put: a Q
            // of 1 goes to 2.9, then 4.61.
            q = q * 0.9 + 2.0;
        } else {
            f *= ratio;
        }
        if (folding) {
            // Summed in parallel, a harmonic past the top folds into the octave 32..64 Hz.
            if (f >= 22050.0) {
                // Keeps the place within the octave and moves it to the one starting at 2^5: 30000
                // Hz is 1.831 times 2^14, so it becomes 32 * 1.831, about 58.6 Hz. Without the
                // linear option the next harmonic goes on from there.
                const double octave = std::log2(f);
                f = std::exp2(octave - std::floor(octave) + 5.0);
            }
            // Ends the series once a harmonic lands back on the main filter's frequency.
            if (std::fabs(f - f0) < 10.0)
                break;
        } else if (f >= nyquist) {
            break;
        }
        if (band.Harmonics[k])
            append(type, gain, f, q);
    }
}

void RSideChainEqualizer::UpdateFilters()
{
    if (SampleRate < 1.0)
        return;
    RLockGuard guard(Lock);
    BuildFilters();
    // Released before posting, so that the owner's lock is not held while PostFiltersChanged waits
    // for the global one.
    guard.Release();
    PostFiltersChanged(true);
}

void RSideChainEqualizer::RebuildIfChanged()
{
    const bool changed = Changed.load(std::memory_order_acquire) != 0 && SampleRate >= 1.0;
    // Work is due for two reasons: an edit raised Changed, or UpdateFilters or ResetBands raised
    // the generation on another thread. While the sample rate is below 1 Hz, Changed stays raised
    // and is honoured once a rate is set.
    if (!changed && builtGeneration.load(std::memory_order_acquire) == playing.Generation)
        return;
    if (Lock != nullptr && !Lock->Lock(false))
        return;  // busy: the playing list stays, and the next block tries again
    if (changed) {
        // Cleared before the build, so an edit that arrives meanwhile raises it again and the next
        // block rebuilds. Cleared afterwards, that edit would be lost.
        Changed.store(0, std::memory_order_release);
        BuildFilters();
    }
    CopyToPlaying();
    if (Lock != nullptr)
        Lock->Unlock();
    // Posted after the unlock and without waiting. When only the copy was due, the thread that
    // built the list does its own posting.
    if (changed)
        PostFiltersChanged(false);
}

void RSideChainEqualizer::CopyToPlaying()
{
    // Fills entries that exist already, so nothing is allocated here; the smaller size bounds the
    // copy.
    const int32_t count = std::min(FilterCount, static_cast<int32_t>(playing.Filters.size()));
    for (int32_t i = 0; i < count; ++i) {
        const RBandFilter<REqBandPoint>& from = Filters[static_cast<size_t>(i)];
        RBandFilter<REqBandPoint>& to = playing.Filters[static_cast<size_t>(i)];
        to.Section = from.Section;
        to.Section.changed = true;
        to.Left = from.Left;
        to.Right = from.Right;
        to.Owner = from.Owner;
    }
    playing.Count = count;
    playing.HighPassActive = HighPassActive;
    if (HighPassActive)
        playing.HighPass = HighPassCascade;
    playing.LowPassActive = LowPassActive;
    if (LowPassActive)
        playing.LowPass = LowPassCascade;
    // Relaxed order is enough, as the lock held by the caller already orders this read after the
    // build.
    playing.Generation = builtGeneration.load(std::memory_order_relaxed);
}

void RSideChainEqualizer::PostFiltersChanged(bool wait)
{
    // An occurrence still in the queue stands for later builds too: ten rebuilds before the queue
    // is emptied post one event.
    if (FiltersChanged.GetSubscriberCount() == 0)
        return;
    if (!wait) {
        // The audio thread only tries the global lock: a busy lock skips this occurrence. The
        // queue is looked at under it, as the owner's thread empties it under it.
        const bool active = globalLockActive.load(std::memory_order_acquire);
        // While the global lock is inactive the post goes ahead without it, and the unlock below
        // must then be skipped as well.
        if (active && !GetGlobalLock().Lock(false))
            return;
        if (FiltersChanged.GetQueuedCount() == 0)
            FiltersChanged.PostPending(&GetGlobalEventSender(), RBandChange{}, false);
        if (active)
            GetGlobalLock().Unlock();
        return;
    }
    RGlobalLockGuard guard;
    if (FiltersChanged.GetQueuedCount() == 0)
        FiltersChanged.PostPending(&GetGlobalEventSender(), RBandChange{});
}

void RSideChainEqualizer::BuildFilters()
{
    const double rate = SampleRate;
    const bool listening = (AutoListen != 0 || ListenFlag) && SelectedBand >= 0;
    HighPassActive = false;
    LowPassActive = false;
    // While a band or the listening filter is being heard, both cuts stay off so that they do not
    // colour it.
    if (!listening && !ListenFilterActive) {
        if (HighPass.IsPresent()) {
            const double f = std::pow(10.0, *HighPass.Frequency);
            // Below 21 Hz the high-pass counts as switched off. The upper limit keeps the design
            // under half the sample rate: 22005.9 Hz at 44100 Hz.
            if (f >= 21.0 && f <= 0.499 * rate) {
                HighPassActive = true;
                SetupCutCascade(HighPassCascade, SlopeOf(HighPass), kBiquadHighPass6, kBiquadHighPass, f, rate);
            }
        }
        if (LowPass.IsPresent()) {
            const double f = std::pow(10.0, *LowPass.Frequency);
            // Above 19999 Hz the low-pass counts as switched off. At a rate of 22050 Hz one set to
            // 12000 Hz is left out too, as the limit is then about 11003 Hz.
            if (f <= 19999.0 && f <= 0.499 * rate) {
                LowPassActive = true;
                SetupCutCascade(LowPassCascade, SlopeOf(LowPass), kBiquadLowPass6, kBiquadLowPass, f, rate);
            }
        }
    }

    // BandCount can differ from the number of points until ResetBands runs; the smaller one keeps
    // GetPoint in range.
    const int32_t bands = std::min(GetPointCount(), BandCount);
    int32_t first = 0;
    int32_t last = bands - 1;
    if (listening)
        first = last = std::max(0, std::min(SelectedBand, bands - 1));
    int32_t used = 0;
    if (ListenFilterActive && !Filters.empty()) {
        RBandFilter<REqBandPoint>& record = Filters[0];
        RBiquad::Setup(record.Section, kBiquadBandPass, 0.0, std::min(0.499 * rate, ListenFrequency), rate,
                       WidthToFilterQ(ListenWidth));
        record.Left = record.Right = true;
        record.Owner = nullptr;
        used = 1;
        // Leaves the band loop nothing to do, so the listening filter is the only section. Its
        // null Owner tells it from a band's section.
        last = first - 1;
    }
    for (REqBandRecord& record : Records)
        record.Section = -1;
    bool singleChannel = false;
    if (GainScale > 1e-10f) {
        for (int32_t j = first; j <= last; ++j) {
            REqBandPoint& p = GetPoint(j);
            if (!p.Enabled || p.Mute)
                continue;
            if (ChannelCount >= 2 && !(p.Left && p.Right))
                singleChannel = true;
            // Taken before the append, so it is the index of the band's first section: after a
            // band with a main filter and two harmonics at 0 to 2, the next band gets 3. Bands
            // that are skipped keep -1.
            if (j < static_cast<int32_t>(Records.size()))
                Records[static_cast<size_t>(j)].Section = used;
            AppendBandFilters(p, &used, GainScale);
        }
    }
    FilterCount = used;
    DisplayDirty = true;
    if (ReportSingleChannelBands)
        SingleChannelBands = singleChannel;
    // Raised after the list is complete; the release order pairs with the acquire load in
    // RebuildIfChanged.
    builtGeneration.fetch_add(1, std::memory_order_release);
}

void RSideChainEqualizer::ProcessChannel(int32_t channel, RSideChainEqualizerChannel& state, const float* in,
                                         float* out, int32_t count)
{
    if (count <= 0)
        return;
    RebuildIfChanged();
    const int32_t sections = playing.Count;
    // Sections that remain carry on from their memories and only added ones start from zero: going
    // from 3 to 5 clears 3 and 4. Allocation happens only when the count outgrows the capacity.
    if (state.Bands.GetCount() != sections) {
        const int32_t before = state.Bands.GetCount();
        if (state.Bands.GetCapacity() < sections)
            state.Bands.Resize(InlineArrayCapacityFor(sections, 4));
        state.Bands.SetCount(sections);
        for (int32_t s = before; s < sections; ++s)
            state.Bands[s] = BiquadState{};
    }
    const bool left = (channel & 1) == 0;
    auto acts = [&](int32_t s) {
        const RBandFilter<REqBandPoint>& f = playing.Filters[static_cast<size_t>(s)];
        return left ? f.Left : f.Right;
    };
    // Tested after the refresh above, so the playing list and the memories keep up with edits
    // while the equalizer is bypassed.
    if (!Active) {
        if (out != in)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    const float* source = in;
    if (sections > 0 && Option != 0 && Mode != 0) {
        // Mode 2 keeps the plain sum; otherwise the sections are averaged, so four of them get
        // 0.25 each.
        const float scale = Mode == 2 ? 1.0f : 1.0f / static_cast<float>(sections);
        for (int32_t offset = 0; offset < count; offset += kSlice) {
            const int32_t m = std::min(kSlice, count - offset);
            float sum[kSlice];
            float band[kSlice];
            std::memset(sum, 0, sizeof(float) * static_cast<size_t>(m));
            for (int32_t s = 0; s < sections; ++s) {
                if (acts(s)) {
                    BiquadProcess(playing.Filters[static_cast<size_t>(s)].Section, state.Bands[s], in + offset, band, m);
                    VectorAdd(sum, band, m);
                } else {
                    // A section that does not act on this channel adds the dry input, so that the
                    // divisor still fits the number of terms.
                    VectorAdd(sum, in + offset, m);
                }
            }
            // Written only after all sections have read this slice of the input, which is what
            // lets in and out be the same buffer.
            VectorMultiplyAdd(out + offset, sum, m, scale, 0.0f);
        }
        source = out;
    } else {
        for (int32_t s = 0; s < sections; ++s) {
            if (!acts(s))
                continue;
            BiquadProcess(playing.Filters[static_cast<size_t>(s)].Section, state.Bands[s], source, out, count);
            // The first acting section reads the input and the later ones work in place on its
            // output. If none acts, source still points to the input.
            source = out;
        }
    }
    const RCutCascade* cascades[2] = {playing.HighPassActive ? &playing.HighPass : nullptr,
                                      playing.LowPassActive ? &playing.LowPass : nullptr};
    BiquadState* memories[2] = {state.HighPass, state.LowPass};
    for (int32_t c = 0; c < 2; ++c) {
        if (cascades[c] == nullptr)
            continue;
        for (int32_t s = 0; s < cascades[c]->Count; ++s) {
            BiquadProcess(cascades[c]->Sections[s], memories[c][s], source, out, count);
            source = out;
        }
    }
    // Reached only when no section ran at all and the buffers differ; the input is then passed on
    // as it is.
    if (source != out)
        std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
}

int32_t StoreSubElementList(const RStorer& storer, std::vector<std::unique_ptr<REqBandPoint>>& points,
                            RTextRef itemName)
{
    RXmlElement* element = storer.element;
    if (storer.IsStoring()) {
        // Drops every child whatever its name, so the element must belong to this list alone.
        element->RemoveAllSubItems();
        for (const std::unique_ptr<REqBandPoint>& point : points)
            point->Store(storer.With(new RXmlElement(itemName, element)));
        return static_cast<int32_t>(points.size());
    }
    int32_t loaded = 0;
    RSubItemIterator items(element, itemName);
    // With six points, three saved children fill the first three and return 3; eight children fill
    // six and the rest are ignored.
    while (loaded < static_cast<int32_t>(points.size()) && items.Next())
        points[static_cast<size_t>(loaded++)]->Store(storer.With(items.GetCurrent()));
    return loaded;
}

void RSideChainEqualizer::StoreGraph(const RStorer& storer)
{
    const int32_t loaded = StoreSubElementList(storer, Points, "point");
    if (storer.IsStoring())
        return;
    // Points without a saved child are switched off, or the default layout would show through.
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
        // Gives the points a known layout before loading, whatever they held, so that values
        // absent from the settings do not survive from an earlier state.
        ResetBands(true);
        for (const std::unique_ptr<REqBandPoint>& p : Points)
            p->Enabled = false;
    }
    // Settings without this child get an empty one, which loads no points and so leaves all bands
    // off.
    StoreGraph(storer.With(element->GetOrAddSubItem("Graph")));
    Areas.Store(storer.With(element->GetOrAddSubItem("Areas")));
    // The point count is right by now, so the layout stays and only the record pointers, snapshots
    // and parameter bindings are renewed.
    ResetBands(false);
    StoreSwitch(storer, kAutoListen, AutoListen, false);
    static const RKeywordTable<12> highPassNames(kHighPassNames);
    static const RKeywordTable<12> lowPassNames(kLowPassNames);
    StorePassSection(storer, HighPass, kHighPassF, kHighPassType, highPassNames, kLowestFrequency);
    StorePassSection(storer, LowPass, kLowPassF, kLowPassType, lowPassNames, kHighestFrequency);
    if (storer.IsLoading()) {
        for (const std::unique_ptr<REqBandPoint>& p : Points)
            p->Snapshot();
        // Raised last with release order, so the block that sees it builds from the loaded values.
        Changed.store(1, std::memory_order_release);
    }
}

void RSideChainEqualizer::Init(RAudioPlugin* owner)
{
    Owner = owner;
    BandCount = 6;
    Option = 0;
    // Init may run again: the parameter groups are made once and kept. They must exist before
    // ResetBands, which ends by binding them.
    if (Parameters.GetGroupCount() == 0)
        Parameters.Create(this, RString());
    ResetBands(false);
    for (std::vector<double>& state : ChannelStates)
        std::fill(state.begin(), state.end(), 0.0);
    StateFlag = false;
}

void RSideChainEqualizer::Prepare(double rate)
{
    Setup(1, rate);
    // RebuildIfChanged looks at Changed and not at the RebuildPending raised by Setup, so without
    // this the next block could play filters built for the old rate.
    Changed.store(1, std::memory_order_release);
}

std::unique_ptr<RSideChainEqualizerMemory> RSideChainEqualizer::CreateMemory() const
{
    return std::make_unique<RSideChainEqualizerChannel>();
}

void RSideChainEqualizer::ResetMemory(RSideChainEqualizerMemory& memory) const
{
    RSideChainEqualizerChannel& eq = static_cast<RSideChainEqualizerChannel&>(memory);
    // Clears the contents but keeps the count and capacity, so the next block need not allocate
    // again.
    for (int32_t i = 0; i < eq.Bands.GetCount(); ++i)
        eq.Bands[i] = BiquadState{};
    std::fill(std::begin(eq.HighPass), std::end(eq.HighPass), BiquadState{});
    std::fill(std::begin(eq.LowPass), std::end(eq.LowPass), BiquadState{});
}

void RSideChainEqualizer::Process(RSideChainEqualizerMemory& memory, const float* in, float* out,
                                  int32_t count)
{
    // Channel 0 is even and so counts as left: a band with Left off does not act here.
    ProcessChannel(0, static_cast<RSideChainEqualizerChannel&>(memory), in, out, count);
}

RSideChainEqualizer* GetSideChainEqualizer(RSideChainFilter& filter)
{
    // Gives null both for a filter without an equalizer and for one whose stage is of another
    // type.
    return dynamic_cast<RSideChainEqualizer*>(filter.Equalizer.get());
}

std::unique_ptr<RSideChainEqualizerStage> CreateSideChainEqualizer()
{
    return std::make_unique<RSideChainEqualizer>();
}
