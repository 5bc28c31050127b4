#include "dsp/multiband/RCrossover.h"

#include <algorithm>
#include <cstring>

#include "dsp/filters/ROversampler.h"
#include "dsp/primitives/RPrimitives.h"

// ---- RCrossoverState

void RCrossoverState::Prepare(int32_t bands)
{
    if (bands == bandCount && states.GetCount() == 4 * bands * bands)
        return;
    const int32_t n = 4 * bands * bands;
    if (states.GetCapacity() < n)
        states.Resize(n);
    states.SetCount(0);
    states.SetCount(n);
    if (n > 0)
        std::memset(static_cast<void*>(states.Data()), 0, sizeof(RCascadeState) * static_cast<size_t>(n));
    bandCount = bands;
}

void RCrossoverState::Reserve(int32_t blockLength)
{
    if (blockLength > scratch.Capacity())
        scratch.Resize(blockLength);
}

void RCrossoverState::Clear()
{
    if (states.GetCount() > 0)
        std::memset(static_cast<void*>(states.Data()), 0, sizeof(RCascadeState) * static_cast<size_t>(states.GetCount()));
    states.SetCount(0);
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
float* ScratchFor(RCrossoverState& state, int32_t count)
{
    if (state.scratch.Capacity() < count)
        state.scratch.Resize(count);
    return state.scratch.Data();
}
} // namespace

void RCrossover::Setup(RCrossover& c, int32_t bands, const double* frequencies, double sampleRate, int32_t newOrder)
{
    bands = std::max(bands, 1);
    newOrder = std::clamp(newOrder, 0, kCrossoverMaxOrder);
    c.bandCount = bands;
    c.order = newOrder;
    ResizeCascades(c.highPass, bands - 1);
    ResizeCascades(c.lowPass, bands - 1);
    ResizeCascades(c.allPass, bands);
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
            SetupSection(hp, 0, kBiquadHighPass, f, sampleRate, 0.5);
            SetupSection(lp, 0, kBiquadLowPass, f, sampleRate, 0.5);
            SetupSection(ap, 0, kBiquadAllPass1, f, sampleRate, 0.5);
            MatchAllPassToPair(ap.sections[0]);
            hp.sectionCount = lp.sectionCount = ap.sectionCount = 1;
        }
        else
        {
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
    c.sectionList.resize(std::max(longest, static_cast<size_t>(kCrossoverCascadeSections) * static_cast<size_t>(bands)));
    c.stateList.resize(c.sectionList.size());
}

int32_t RCrossover::CollectBandPath(RCrossoverState& state, int32_t band)
{
    const int32_t b = bandCount;
    const int32_t passes = order >= 3 ? 2 : 1;
    int32_t n = 0;
    auto add = [&](RFilterCascade& cascade, int32_t split) {
        for (int32_t pass = 0; pass < passes; ++pass)
        {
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

void RCrossover::ProcessBand(RCrossover& c, RCrossoverState& state, int32_t band, const float* in, float* out,
                             int32_t count)
{
    if (count <= 0)
        return;
    state.Prepare(c.bandCount);
    const int32_t b = c.bandCount;
    if (b < 2 || band < 0 || band >= b)
    {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (c.order <= 1)
    {
        // A serial chain: the signal above split v - 1 runs on to band v in the scratch.
        if (band == 0)
        {
            FilterCascadeProcess(c.lowPass[0].sections, state.Slot(0, 0).sections, c.lowPass[0].sectionCount, in, out,
                                 count, true);
            return;
        }
        float* rest = ScratchFor(state, count);
        const RFilterCascade& hp = c.highPass[static_cast<size_t>(band - 1)];
        FilterCascadeProcess(hp.sections, state.Slot(band, band - 1).sections, hp.sectionCount, band == 1 ? in : rest,
                             rest, count, true);
        if (band + 1 < b)
        {
            const RFilterCascade& lp = c.lowPass[static_cast<size_t>(band)];
            FilterCascadeProcess(lp.sections, state.Slot(band, band).sections, lp.sectionCount, rest, out, count, true);
        }
        else
        {
            std::memcpy(out, rest, sizeof(float) * static_cast<size_t>(count));
        }
        return;
    }
    const float* x = in;
    if (band >= 2)
    {
        float* compensated = ScratchFor(state, count);
        const RFilterCascade& ap = c.allPass[static_cast<size_t>(band - 2)];
        FilterCascadeProcess(ap.sections, state.Slot(band, 2 * b + band - 2).sections, ap.sectionCount,
                             band == 2 ? in : compensated, compensated, count, true);
        x = compensated;
    }
    const int32_t n = c.CollectBandPath(state, band);
    FilterCascadeProcessIndirect(c.sectionList.data(), c.stateList.data(), n, x, out, count, true);
    if (c.order == 2 && (band & 1))
        VectorNegateInPlace(out, count);
}

void RCrossover::ProcessAllPass(RCrossover& c, RCrossoverState& state, int32_t channelIndex, const float* in,
                                float* out, int32_t count)
{
    if (count <= 0)
        return;
    if (c.order < 2 || c.bandCount < 2)
    {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    state.Prepare(c.bandCount);
    const int32_t b = c.bandCount;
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

void RCrossover::RenderBand(RCrossover& c, RCrossoverState& state, int32_t band, const float* in, float* out,
                            int32_t count)
{
    if (count <= 0)
        return;
    state.Prepare(c.bandCount);
    if (c.bandCount < 2 || band < 0 || band >= c.bandCount)
    {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    const int32_t n = c.CollectBandPath(state, band);
    FilterCascadeProcessIndirect(c.sectionList.data(), c.stateList.data(), n, in, out, count, true);
    if (c.order == 2 && (band & 1))
        VectorNegateInPlace(out, count);
}
