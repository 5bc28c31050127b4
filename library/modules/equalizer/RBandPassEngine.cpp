/*
 * Runs audio through a high-pass and then a low-pass cascade of biquad sections; each filter has
 * one set of coefficients shared by the channels and a separate history per channel. Setup sizes
 * and clears the histories but designs nothing, so Reset has to follow it; Reset is also where the
 * on/off switches are taken over. Process compares the settings with the values the previous block
 * ended on: equal values run the stored sections over the whole block, differing ones go through
 * Design for every sample. Frequencies travel as log10 Hz until Design converts them.
 */
#include "modules/equalizer/RBandPassEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RInlineArray.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/equalizer/REqualizerBandFilter.h"

namespace {
constexpr double kSingleSectionQ = 0.7071067811865476;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kOutputLimit = 100000.0;
constexpr double kTwoPi = 6.283185307179586;

int32_t ClampSlope(int32_t slope)
{
    return std::clamp(slope, 0, RBandPassEngine::kSlopeCodeCount - 1);
}
}  // namespace

RBandPassEngine::RBandPassEngine()
{
    const RBandPassSettings defaults;
    // Left at 0.0, the remembered frequency would mean 1 Hz, and the first block would sweep up
    // from there.
    Filters[0].LastFrequency = defaults.HighPass.Frequency;
    Filters[1].LastFrequency = defaults.LowPass.Frequency;
    Filters[1].LowPass = true;
}

void RBandPassEngine::Setup(int32_t channelCount, double sampleRate)
{
    ChannelCount = std::max(channelCount, 0);
    SampleRate = sampleRate;
    for (Filter& filter : Filters) {
        const size_t capacity = static_cast<size_t>(InlineArrayCapacityFor(ChannelCount, 2));
        if (filter.States.capacity() < capacity)
            filter.States.reserve(capacity);
        filter.States.assign(static_cast<size_t>(ChannelCount), ChannelHistory{});
    }
}

void RBandPassEngine::Reset(const RBandPassSettings& settings)
{
    const RBandPassFilterSettings* given[2] = {&settings.HighPass, &settings.LowPass};
    for (int32_t i = 0; i < 2; ++i) {
        Filter& filter = Filters[i];
        // The histories, LastFrequency and LastQ are left alone, so a cut-off changed before a
        // reset still glides from the remembered value in the next Process.
        filter.Enabled = given[i]->Enabled;
        if (filter.Enabled)
            Design(filter, given[i]->Frequency, given[i]->Q, given[i]->Slope, false);
    }
}

void RBandPassEngine::Design(Filter& filter, double frequency, double q, int32_t slope, bool plainFirstQ)
{
    // A value of 3.0 gives 1000 Hz. The cap holds the cut-off just below half the sample rate
    // (22005.9 Hz at 44100), which keeps the sine below positive and alpha above zero.
    const double hz = std::min(std::pow(10.0, frequency), 0.499 * SampleRate);
    slope = ClampSlope(slope);
    if (slope == 0) {
        filter.Count = 0;
        return;
    }
    // A first-order section has no resonance to set, so q is ignored for this slope.
    if (slope == 1) {
        RBiquad::Setup(filter.Sections[0], filter.LowPass ? kBiquadLowPass6 : kBiquadHighPass6, 0.0, hz,
                       SampleRate, kSingleSectionQ);
        filter.Count = 1;
        return;
    }
    const int32_t type = filter.LowPass ? kBiquadLowPass : kBiquadHighPass;
    if (slope == 2) {
        RBiquad::Setup(filter.Sections[0], type, 0.0, hz, SampleRate, q);
        filter.Count = 1;
        return;
    }
    // The sections share their frequency: one cosine and sine for the whole cascade, which is
    // what the moving path pays per sample. The coefficients equal those of RBiquad::Setup.
    const int32_t row = slope - 2;
    // Row r supplies r + 1 section Qs: slope 3 uses row 1 and two sections, slope 11 uses row 9
    // and ten sections, which fills kMaxSections exactly.
    const double* qs = ButterworthSectionRow(row);
    const double omega = hz * kTwoPi / SampleRate;
    const double cosOmega = std::cos(omega);
    const double sinOmega = std::sin(omega);
    for (int32_t i = 0; i <= row; ++i) {
        // At a q of 0.7071 the factor q * kSqrt2 is 1 and the row's own Q results; a q of 1.4142
        // doubles it. Later sections keep their Butterworth values whatever q is.
        const double sectionQ = i > 0 || plainFirstQ ? qs[i] : q * kSqrt2 * qs[0];
        RBiquad& section = filter.Sections[i];
        section.type = type;
        section.gainDb = 0.0;
        section.frequency = hz;
        section.sampleRate = SampleRate;
        section.q = sectionQ;
        section.omega = omega;
        section.cosOmega = cosOmega;
        section.alpha = sinOmega / (sectionQ + sectionQ);
        RBiquad::ComputeCoefficients(section, 1.0);
    }
    filter.Count = row + 1;
}

void RBandPassEngine::ProcessFilter(Filter& filter, const RBandPassFilterSettings& settings,
                                    const float* const* inputs, float* const* outputs, int32_t sampleCount)
{
    const double frequency = settings.Frequency;
    const double q = settings.Q;
    const bool frequencyMoves = std::fabs(frequency - filter.LastFrequency) >= 1e-10;
    const bool qMoves = std::fabs(q - filter.LastQ) >= 1e-10;
    // A changed slope alone does not count as movement: this branch runs the sections as last
    // designed, so a new slope waits for Reset or for a moving frequency or Q.
    if (!frequencyMoves && !qMoves) {
        for (int32_t c = 0; c < ChannelCount; ++c)
            FilterCascadeProcess(filter.Sections, filter.States[static_cast<size_t>(c)].Sections,
                                 filter.Count, inputs[c], outputs[c], sampleCount, true);
        return;
    }

    const double startFrequency = filter.LastFrequency;
    const double startQ = filter.LastQ;
    // Process has already returned for counts of zero or less, so the division holds. From 2.0 to
    // 3.0 over 100 samples the step is 0.01: sample 50 is designed at 2.5 (about 316 Hz) and
    // sample 99 at 2.99 (about 977 Hz), a glide that is even in pitch, not in Hz.
    const double frequencyStep = (frequency - startFrequency) / sampleCount;
    const double qStep = (q - startQ) / sampleCount;
    const int32_t slope = ClampSlope(settings.Slope);
    const bool plainFirstQ = !qMoves && std::fabs(q - kSingleSectionQ) < 0.001;
    // Samples form the outer loop so that one design serves every channel at that instant.
    for (int32_t m = 0; m < sampleCount; ++m) {
        Design(filter, startFrequency + m * frequencyStep, startQ + m * qStep, slope, plainFirstQ);
        for (int32_t c = 0; c < ChannelCount; ++c) {
            BiquadState* states = filter.States[static_cast<size_t>(c)].Sections;
            double x = inputs[c][m];
            for (int32_t i = 0; i < filter.Count; ++i) {
                const RBiquad& s = filter.Sections[i];
                BiquadState& st = states[i];
                double y = s.b0 * x + s.b1 * st.x1 + s.b2 * st.x2 + s.negA1 * st.y1 + s.negA2 * st.y2;
                // Limiting happens before the value enters the history, so a section cannot feed
                // ever larger outputs back into itself.
                y = std::clamp(y, -kOutputLimit, kOutputLimit);
                // The older values move first; storing x or y earlier would overwrite the sample
                // that belongs in x2 or y2.
                st.x2 = st.x1;
                st.y2 = st.y1;
                st.x1 = x;
                st.y1 = y;
                x = y;
            }
            outputs[c][m] = static_cast<float>(x);
        }
    }
    // The last sample was filtered one step short of the new values; the following steady
    // blocks run at the values themselves.
    Arrive(filter, settings);
}

void RBandPassEngine::Arrive(Filter& filter, const RBandPassFilterSettings& settings)
{
    Design(filter, settings.Frequency, settings.Q, ClampSlope(settings.Slope), false);
    // Remembering the exact targets makes the next unchanged block compare equal and take the
    // steady path.
    filter.LastFrequency = settings.Frequency;
    filter.LastQ = settings.Q;
}

void RBandPassEngine::FollowWhileOff(const RBandPassSettings& settings)
{
    const RBandPassFilterSettings* given[2] = {&settings.HighPass, &settings.LowPass};
    // The switch tested is the one Reset captured, not the one in settings, so a filter that is
    // still running keeps the starting point of its glide.
    for (int32_t i = 0; i < 2; ++i)
        if (!Filters[i].Enabled) {
            Filters[i].LastFrequency = given[i]->Frequency;
            Filters[i].LastQ = given[i]->Q;
        }
}

void RBandPassEngine::Skip(const RBandPassSettings& settings)
{
    FollowWhileOff(settings);
    const RBandPassFilterSettings* given[2] = {&settings.HighPass, &settings.LowPass};
    for (int32_t i = 0; i < 2; ++i) {
        Filter& filter = Filters[i];
        if (filter.Enabled && (std::fabs(given[i]->Frequency - filter.LastFrequency) >= 1e-10 ||
                               std::fabs(given[i]->Q - filter.LastQ) >= 1e-10))
            Arrive(filter, *given[i]);
    }
}

void RBandPassEngine::Process(const float* const* inputs, float* const* outputs, int32_t sampleCount,
                              const RBandPassSettings& settings)
{
    if (sampleCount <= 0)
        return;
    Filter& highPass = Filters[0];
    Filter& lowPass = Filters[1];
    FollowWhileOff(settings);
    if (!highPass.Enabled && !lowPass.Enabled) {
        for (int32_t c = 0; c < ChannelCount; ++c)
            if (inputs[c] != outputs[c])
                std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(sampleCount));
        return;
    }
    if (highPass.Enabled)
        ProcessFilter(highPass, settings.HighPass, inputs, outputs, sampleCount);
    if (lowPass.Enabled)
        ProcessFilter(lowPass, settings.LowPass, highPass.Enabled ? outputs : inputs, outputs, sampleCount);
}
