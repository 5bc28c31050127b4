/*
 * Splits a signal into bands with cascades of biquads whose coefficients live in RCrossover and
 * whose histories live in RCrossoverState. Setup designs a high-pass, a low-pass and an all-pass
 * cascade per split; the processing calls then pick the cascades a band needs and pair each with
 * its own history slot. Orders 0 and 1 peel the bands off a serial chain, while higher orders
 * filter each band separately and use the all-passes to align phases. ProcessBand hands a running
 * signal from band to band through the state's scratch, so every channel needs its own state. The
 * section and state lists belong to the crossover and are rewritten per call, so two threads must
 * not process through the same one at once.
 */
#include "dsp/multiband/RCrossover.h"

#include <algorithm>
#include <cstring>

#include "dsp/filters/ROversampler.h"
#include "dsp/primitives/RPrimitives.h"

// ---- RCrossoverState

void RCrossoverState::Prepare(int32_t bands)
{
    // An unchanged band count returns here, which is what lets the filter histories run on from
    // block to block; a new count starts all of them from silence. Each band has 4 x bands slots,
    // so 3 bands need 36 states. Slots 0 to bands - 1 serve the first pass of each split, the next
    // group the second pass, and those from 2 x bands on the all-passes.
    if (bands == bandCount && states.GetCount() == 4 * bands * bands)
        return;
    const int32_t n = 4 * bands * bands;
    // Storage grows only when the capacity is too small, so going back to fewer bands allocates
    // nothing here.
    if (states.GetCapacity() < n)
        states.Resize(n);
    states.SetCount(0);
    states.SetCount(n);
    if (n > 0)
        std::memset(static_cast<void*>(states.Data()), 0, sizeof(RCascadeState) * static_cast<size_t>(n));
    bandCount = bands;
}

// Called ahead with the longest block, this keeps ScratchFor from allocating during processing.
// Both sample types are covered and neither buffer shrinks.
void RCrossoverState::Reserve(int32_t blockLength)
{
    if (blockLength > scratch.Capacity())
        scratch.Resize(blockLength);
    if (blockLength > static_cast<int32_t>(scratchDouble.size()))
        scratchDouble.resize(static_cast<size_t>(blockLength));
}

void RCrossoverState::Clear()
{
    if (states.GetCount() > 0)
        std::memset(static_cast<void*>(states.Data()), 0, sizeof(RCascadeState) * static_cast<size_t>(states.GetCount()));
    states.SetCount(0);
    // A band count of 0 makes the next Prepare for a real crossover miss its early return and set
    // up the slots again.
    bandCount = 0;
    scratch.Zero();
}

// ---- RCrossover

namespace
{
void SetupSection(RFilterCascade& cascade, int32_t index, int32_t type, double frequency, double sampleRate, double q)
{
    RBiquad::Setup(cascade.sections[index], type, 0.0, frequency, sampleRate, q);
}

// The low-pass minus the high-pass of a Q 0.5 pair is the bilinear first-order all-pass with
// the pole (1 - tan(w/2)) / (1 + tan(w/2)); the first-order all-pass type has the pole e^-w,
// which drifts from it as the split rises (0.007 dB of ripple in the band sum with a split at
// 13 kHz). Give the compensation the pair's own pole so that the sum stays flat.
void MatchAllPassToPair(RBiquad& section)
{
    RBiquad bilinear;
    RBiquad::Setup(bilinear, kBiquadLowPassBilinear1, 0.0, section.frequency, section.sampleRate, 0.5);
    // This has to follow the section's own Setup, which supplies the frequency and sample rate
    // read above and would otherwise overwrite the pole. The same value goes into b0 and negA1
    // because an all-pass keeps its flat magnitude only while numerator and denominator mirror
    // each other.
    section.b0 = bilinear.negA1;
    section.negA1 = bilinear.negA1;
    section.changed = true;
}

// Grows, never below the current capacity, or truncates; new cascades are all zero with the full
// section count.
void ResizeCascades(std::vector<RFilterCascade>& cascades, int32_t count)
{
    if (count < 0)
        count = 0;
    cascades.resize(static_cast<size_t>(count));
}

// Grows a scratch that a block longer than any reserved one needs (allocates, once per length).
template <typename T>
T* ScratchFor(RCrossoverState& state, int32_t count);

template <>
float* ScratchFor<float>(RCrossoverState& state, int32_t count)
{
    if (state.scratch.Capacity() < count)
        state.scratch.Resize(count);
    return state.scratch.Data();
}

template <>
double* ScratchFor<double>(RCrossoverState& state, int32_t count)
{
    if (static_cast<int32_t>(state.scratchDouble.size()) < count)
        state.scratchDouble.resize(static_cast<size_t>(count));
    return state.scratchDouble.data();
}

// The sample-type forms of the cascade primitives, so that one body serves float and double.
void Cascade(const RFilterCascade& cascade, RCascadeState& state, const float* in, float* out, int32_t count)
{
    FilterCascadeProcess(cascade.sections, state.sections, cascade.sectionCount, in, out, count, true);
}

void Cascade(const RFilterCascade& cascade, RCascadeState& state, const double* in, double* out, int32_t count)
{
    FilterCascadeProcessDouble(cascade.sections, state.sections, cascade.sectionCount, in, out, count, true);
}

void CascadeIndirect(RBiquad* const* sections, BiquadState* const* states, int32_t n, const float* in, float* out,
                     int32_t count)
{
    FilterCascadeProcessIndirect(sections, states, n, in, out, count, true);
}

void CascadeIndirect(RBiquad* const* sections, BiquadState* const* states, int32_t n, const double* in, double* out,
                     int32_t count)
{
    FilterCascadeProcessIndirectDouble(sections, states, n, in, out, count, true);
}

void Negate(float* v, int32_t count) { VectorNegateInPlace(v, count); }
void Negate(double* v, int32_t count) { VectorNegateInPlaceDouble(v, count); }

template <typename T>
void Pass(const T* in, T* out, int32_t count)
{
    if (in != out)
        std::memmove(out, in, sizeof(T) * static_cast<size_t>(count));
}
} // namespace

// Reads bands - 1 split frequencies and resizes vectors, so it may allocate and must not overlap a
// processing call on the same crossover. Histories are untouched: they are cleared only when the
// next processing call finds a different band count.
void RCrossover::Setup(RCrossover& c, int32_t bands, const double* frequencies, double sampleRate, int32_t newOrder)
{
    bands = std::max(bands, 1);
    newOrder = std::clamp(newOrder, 0, kCrossoverMaxOrder);
    c.bandCount = bands;
    c.order = newOrder;
    ResizeCascades(c.highPass, bands - 1);
    ResizeCascades(c.lowPass, bands - 1);
    ResizeCascades(c.allPass, bands);
    // Keeps each split below half the sample rate, where the filter design would break down. At 32
    // kHz the limit is 15680 Hz, so a split at 18 kHz is set up there.
    const double highest = 0.49 * sampleRate;
    for (int32_t i = 0; i + 1 < bands; ++i)
    {
        const double f = std::min(frequencies[i], highest);
        RFilterCascade& hp = c.highPass[static_cast<size_t>(i)];
        RFilterCascade& lp = c.lowPass[static_cast<size_t>(i)];
        RFilterCascade& ap = c.allPass[static_cast<size_t>(i)];
        if (newOrder <= 1)
        {
            SetupSection(hp, 0, newOrder == 0 ? kBiquadHighPassBilinear1 : kBiquadHighPassZero1, f, sampleRate, 0.5);
            SetupSection(lp, 0, newOrder == 0 ? kBiquadLowPassBilinear1 : kBiquadLowPassZero1, f, sampleRate, 0.5);
            hp.sectionCount = 1;
            lp.sectionCount = 1;
            ap.sectionCount = 0;
        }
        else if (newOrder == 2)
        {
            // At Q 0.5 the low-pass and high-pass are in opposite phase at the split and would
            // cancel if simply added, hence the sign flip of odd bands during processing.
            SetupSection(hp, 0, kBiquadHighPass, f, sampleRate, 0.5);
            SetupSection(lp, 0, kBiquadLowPass, f, sampleRate, 0.5);
            SetupSection(ap, 0, kBiquadAllPass1, f, sampleRate, 0.5);
            MatchAllPassToPair(ap.sections[0]);
            hp.sectionCount = lp.sectionCount = ap.sectionCount = 1;
        }
        else
        {
            // Order 3 uses table row 0 with one section, order 5 row 2 with three. The high-pass
            // and low-pass run twice in processing, so order 3 gives fourth-order slopes; the
            // all-pass with the same Q values runs once, matching the phase of the summed pair.
            // The clamp of the order above keeps the row inside the table.
            const int32_t row = newOrder - 3;
            const int32_t n = row + 1;
            for (int32_t k = 0; k < n; ++k)
            {
                const double q = kButterworthQ[row].q[k];
                SetupSection(hp, k, kBiquadHighPass, f, sampleRate, q);
                SetupSection(lp, k, kBiquadLowPass, f, sampleRate, q);
                SetupSection(ap, k, kBiquadAllPass, f, sampleRate, q);
            }
            hp.sectionCount = lp.sectionCount = ap.sectionCount = n;
        }
    }
    // Two passes of every split's high-pass and low-pass cascade at most.
    const size_t longest = static_cast<size_t>(2 * std::max(bands - 1, 0) * kCrossoverCascadeSections);
    // Sized here so that collecting sections only overwrites entries. A band path crosses at most
    // bands - 1 cascades, each twice; the second term keeps the lists non-empty for a single band.
    c.sectionList.resize(std::max(longest, static_cast<size_t>(kCrossoverCascadeSections) * static_cast<size_t>(bands)));
    c.stateList.resize(c.sectionList.size());
}

// Fills the two lists in parallel and returns the number of sections. The path is the high-pass of
// the split just below the band, then the low-pass of every split above it: band 1 of 4 takes
// high-pass 0, low-pass 1 and low-pass 2. The state must already be prepared for this band count,
// since the entries point into its slots.
int32_t RCrossover::CollectBandPath(RCrossoverState& state, int32_t band)
{
    const int32_t b = bandCount;
    const int32_t passes = order >= 3 ? 2 : 1;
    int32_t n = 0;
    auto add = [&](RFilterCascade& cascade, int32_t split) {
        for (int32_t pass = 0; pass < passes; ++pass)
        {
            // The second pass repeats the coefficients but needs a history of its own, or the two
            // runs would corrupt each other. With 4 bands, split 2 uses slot 2 and then slot 6.
            RCascadeState& s = state.Slot(band, pass * b + split);
            for (int32_t k = 0; k < cascade.sectionCount; ++k)
            {
                sectionList[static_cast<size_t>(n)] = &cascade.sections[k];
                stateList[static_cast<size_t>(n)] = &s.sections[k];
                ++n;
            }
        }
    };
    if (band >= 1)
        add(highPass[static_cast<size_t>(band - 1)], band - 1);
    for (int32_t k = band; k + 1 < b; ++k)
        add(lowPass[static_cast<size_t>(k)], k);
    return n;
}

// One body for ProcessBand and ComputeBand: the same stages in the same order, so their results
// agree to the last bit. Where ProcessBand takes the running signal that the calls for the bands
// below left in the scratch, ComputeBand (alone set) runs those bands' shared stages itself, in
// out and on the band's own otherwise unused slots.
template <typename T>
void RCrossover::Band(RCrossover& c, RCrossoverState& state, int32_t band, const T* in, T* out, int32_t count,
                      bool alone)
{
    if (count <= 0)
        return;
    state.Prepare(c.bandCount);
    const int32_t b = c.bandCount;
    if (b < 2 || band < 0 || band >= b)
    {
        Pass(in, out, count);
        return;
    }
    if (c.order <= 1)
    {
        // A serial chain: the signal above split v - 1 runs on to band v.
        if (band == 0)
        {
            Cascade(c.lowPass[0], state.Slot(0, 0), in, out, count);
            return;
        }
        // The scratch holds the signal above the previous split. Band 2 in sequence only runs
        // high-pass 1 over it, while the alone form starts from in and runs high-passes 0 and 1
        // through out.
        T* rest = alone ? out : ScratchFor<T>(state, count);
        const T* x = alone || band == 1 ? in : rest;
        for (int32_t split = alone ? 0 : band - 1; split < band; ++split, x = rest)
            Cascade(c.highPass[static_cast<size_t>(split)], state.Slot(band, split), x, rest, count);
        // The last band has no split above it, so what remains of the chain is its output.
        if (band + 1 < b)
            Cascade(c.lowPass[static_cast<size_t>(band)], state.Slot(band, band), rest, out, count);
        else if (rest != out)
            std::memcpy(out, rest, sizeof(T) * static_cast<size_t>(count));
        return;
    }
    const T* x = in;
    if (band >= 2)
    {
        // Lower bands have passed splits that this band's own path skips, so their phase turn is
        // added by all-passes 0 to band - 2. In sequence band 4 adds only all-pass 2 to the
        // scratch, which already carries 0 and 1; alone it runs all three. The band path then
        // writes to out, leaving the scratch intact for the next band.
        T* compensated = alone ? out : ScratchFor<T>(state, count);
        x = band == 2 || alone ? in : compensated;
        for (int32_t split = alone ? 0 : band - 2; split <= band - 2; ++split, x = compensated)
            Cascade(c.allPass[static_cast<size_t>(split)], state.Slot(band, 2 * b + split), x, compensated, count);
    }
    const int32_t n = c.CollectBandPath(state, band);
    CascadeIndirect(c.sectionList.data(), c.stateList.data(), n, x, out, count);
    if (c.order == 2 && (band & 1))
        Negate(out, count);
}

// Call once per block for each band in rising order with the same count, and leave the input
// unchanged until band 2 has read it, as bands 0 to 2 start from it rather than from the scratch.
template <typename T>
void RCrossover::ProcessBand(RCrossover& c, RCrossoverState& state, int32_t band, const T* in, T* out,
                             int32_t count)
{
    Band(c, state, band, in, out, count, false);
}

// Bands may be computed in any order or singly, at the cost of repeating the shared stages. It
// advances slots that ProcessBand also uses, so a band should go through only one of the two on a
// given state.
template <typename T>
void RCrossover::ComputeBand(RCrossover& c, RCrossoverState& state, int32_t band, const T* in, T* out,
                             int32_t count)
{
    Band(c, state, band, in, out, count, true);
}

// The template bodies are visible only here, so these instantiations are what other sources link
// against; a further sample type needs its own lines.
template void RCrossover::ProcessBand<float>(RCrossover&, RCrossoverState&, int32_t, const float*, float*, int32_t);
template void RCrossover::ProcessBand<double>(RCrossover&, RCrossoverState&, int32_t, const double*, double*,
                                              int32_t);
template void RCrossover::ComputeBand<float>(RCrossover&, RCrossoverState&, int32_t, const float*, float*, int32_t);
template void RCrossover::ComputeBand<double>(RCrossover&, RCrossoverState&, int32_t, const double*, double*,
                                              int32_t);

// Runs the signal through the all-passes of all splits in series, turning its phase without
// separating bands. Orders 0 and 1 have no all-pass sections and pass the signal through.
void RCrossover::ProcessAllPass(RCrossover& c, RCrossoverState& state, int32_t channelIndex, const float* in,
                                float* out, int32_t count)
{
    if (count <= 0)
        return;
    if (c.order < 2 || c.bandCount < 2)
    {
        Pass(in, out, count);
        return;
    }
    state.Prepare(c.bandCount);
    const int32_t b = c.bandCount;
    // The channel picks whose all-pass slots hold the history. Band processing leaves those of
    // bands 0 and 1 alone but uses them from band 2 on, so higher channels need a state not shared
    // with it. Indices past the last band fall onto the last band's slots.
    const int32_t slotBand = std::clamp(channelIndex, 0, b - 1);
    int32_t n = 0;
    for (int32_t split = 0; split + 1 < b; ++split)
    {
        RFilterCascade& ap = c.allPass[static_cast<size_t>(split)];
        RCascadeState& s = state.Slot(slotBand, 2 * b + split);
        for (int32_t k = 0; k < ap.sectionCount; ++k)
        {
            c.sectionList[static_cast<size_t>(n)] = &ap.sections[k];
            c.stateList[static_cast<size_t>(n)] = &s.sections[k];
            ++n;
        }
    }
    FilterCascadeProcessIndirect(c.sectionList.data(), c.stateList.data(), n, in, out, count, true);
}

// Filters one band by its path alone, without the all-passes for lower splits, so from order 2 on
// it matches ProcessBand in magnitude but not in phase from band 2 upwards. For orders 0 and 1 it
// also differs from the serial chain: band 0 of 3 runs low-passes 0 and 1 here, but only low-pass
// 0 there. It shares slots with the other band calls, so it needs its own state when used beside
// them.
void RCrossover::RenderBand(RCrossover& c, RCrossoverState& state, int32_t band, const float* in, float* out,
                            int32_t count)
{
    if (count <= 0)
        return;
    state.Prepare(c.bandCount);
    if (c.bandCount < 2 || band < 0 || band >= c.bandCount)
    {
        Pass(in, out, count);
        return;
    }
    const int32_t n = c.CollectBandPath(state, band);
    FilterCascadeProcessIndirect(c.sectionList.data(), c.stateList.data(), n, in, out, count, true);
    if (c.order == 2 && (band & 1))
        VectorNegateInPlace(out, count);
}
