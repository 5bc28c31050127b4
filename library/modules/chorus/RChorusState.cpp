/*
 * Builds the working memory of a chorus and turns its parameters into per-voice tables. Prepare
 * has to come first: it sizes and clears the lines, filter histories and buffers, and leaves no
 * voice active. SetupVoices then fills the tables, taking voice 0 from the parameters and walking
 * on from voice to voice by a step, so it relies on the channel count and reserved lengths that
 * Prepare left. The LFO phases carry over from one SetupVoices call to the next, except where the
 * voices share one rate. ClearFeedback empties the feedback path alone.
 */
#include "modules/chorus/RChorusState.h"

#include <algorithm>
#include <cmath>

#include "modules/chorus/RChorusPlugin.h"

namespace {

// Where each voice's rate sits between the slowest and the fastest, as a fraction of the spread
// 16^"Rate variability": irregular steps, so that no two voices beat in a simple ratio.
constexpr double kRateSpread[RChorusState::kMaxVoices] = {
    0.0, 0.102803738317757, 0.18446601941747573, 0.2911392405063291, 0.3872832369942196,
    0.48314606741573035, 0.6058394160583942, 0.6949152542372882, 0.8072289156626506, 0.9726027397260274};
constexpr double kLn16 = 2.772588722239781;
// Indexed by the distance of the spread mode from kSpreadHaas2ms. The last entry must stay the
// longest, because Prepare reserves the Haas lines from it.
constexpr double kHaasSeconds[5] = {0.002, 0.004, 0.008, 0.016, 0.032};

template <typename T>
void ResizeOwned(std::vector<std::unique_ptr<T>>& list, int32_t count)
{
    // Objects already in the list survive a change of count; shrinking destroys the surplus ones,
    // and growing leaves null slots that the loop below fills.
    list.resize(static_cast<size_t>(count));
    for (auto& item : list)
        if (!item)
            item = std::make_unique<T>();
}

// Doubles from 1 until n fits: 1039 gives 2048, and an n of 1 or less gives 1. n must not exceed
// 2^30, the largest power of two an int32_t holds.
int32_t NextPowerOfTwo(int32_t n)
{
    int32_t size = 1;
    while (size < n)
        size *= 2;
    return size;
}

// A voice's spread of range or delay from the first voice on: the first voice's value v (from
// the parameter, in samples) and the step between voices, so that the last voice stays within
// [0, limit]. spread < 0 runs the voices downwards.
void Distribute(double& value, double& step, double limit, double spread, int32_t steps)
{
    // A single voice has no step (and nothing to divide by).
    if (spread >= 0.0)
    {
        // The start gives way before the step does. With limit 100, spread 20 and 3 steps the
        // start is capped at 40 and the last voice lands on 100; with spread 50 the start drops to
        // 0 and the step shrinks to 33.3.
        value = std::min(value, std::max(limit - spread * steps, 0.0));
        step = steps > 0 ? std::min((limit - value) / steps, spread) : 0.0;
    }
    else
    {
        // The mirror case lifts the start to leave room below it: limit 100, spread -20, 3 steps
        // and a value of 10 start at 60 and end at 0.
        value = std::max(value, std::min(limit, -steps * spread));
        step = steps > 0 ? std::max(-value / steps, spread) : 0.0;
    }
}

// A factor of 0 gives the identity matrix from the first branch. Otherwise one row is split and
// the other stays untouched: 0.25 gives LL 0.75 and LR 0.25, while -0.25 gives RR 0.75 and RL
// 0.25, so the split pair still adds up to 1.
void SetMatrix(RChorusState& state, int32_t v, double factor)
{
    const auto f = [](double x) { return static_cast<double>(static_cast<float>(x)); };
    if (factor >= 0.0)
    {
        state.panLL[v] = f(1.0 - factor);
        state.panRL[v] = 0.0;
        state.panLR[v] = f(factor);
        state.panRR[v] = 1.0;
    }
    else
    {
        state.panLL[v] = 1.0;
        state.panRL[v] = f(-factor);
        state.panLR[v] = 0.0;
        state.panRR[v] = f(1.0 + factor);
    }
}

// The sign of pan picks the side, so at most one line of the pair is delayed: pan 0.5 with
// haasLength 384 gives 192 samples on the first line and 0 on the second. A haasLength of 0
// switches both off whatever pan is.
void SetHaas(RChorusState& state, int32_t v, double pan, int32_t haasLength)
{
    state.haasLines[2 * v].SetDelay(static_cast<int32_t>(std::max(pan * haasLength, 0.0)));
    state.haasLines[2 * v + 1].SetDelay(static_cast<int32_t>(std::max(-pan * haasLength, 0.0)));
}

}  // namespace

RChorusState::RChorusState()
{
    saturationShaper.Setup(0, 0.0, true, false);
}

RChorusState::~RChorusState() = default;

void RChorusState::Prepare(const RChorusPlugin& plugin)
{
    const int32_t channels = std::max(plugin.GetChannelCount(), 0);
    const double rate = plugin.GetSampleRate();
    const bool highQuality = plugin.IsHighQuality();
    const int32_t longestBlock = std::max(plugin.GetMaxBlockSize(), 1);

    voiceCount = 0;
    channelPhaseStep = 0.0;
    feedbackRunning = false;
    // This is also where the LFO phases return to 0; SetupVoices does not restart them.
    for (auto* table : {&phases, &phaseOffsets, &phaseSteps, &ranges, &delays, &panLL, &panRL, &panLR, &panRR,
                        &voiceGains})
        table->fill(0.0);

    // GetChannelCount reads the size of delayLines, so the other per-channel lists have to be
    // given the same count here.
    ResizeOwned(delayLines, channels);
    ResizeOwned(dryDelays, channels);
    ResizeOwned(feedbackLines, channels);
    highCutStates.assign(static_cast<size_t>(channels), BiquadState{});
    lowCutStates.assign(static_cast<size_t>(channels), BiquadState{});
    limiterStates.assign(static_cast<size_t>(channels), {0.0, 0.0});
    shaperStates.assign(static_cast<size_t>(channels), WaveshaperState{0.0, 0.0, 0.0});

    // The voices' read of the feedback line and of the Haas lines may lengthen them from the
    // reset on the audio thread: room for their longest lengths now (twice, for the rotation a
    // length change makes).
    const int32_t longestFeedback = static_cast<int32_t>(std::rint(rate)) + 1;
    const int32_t longestHaas = static_cast<int32_t>(kHaasSeconds[4] * rate) + 1;
    for (auto& line : feedbackLines)
    {
        // The reserve covers a feedback delay of up to one second, which is the longest
        // SetupVoices may be given without outgrowing it.
        line->Reserve(2 * longestFeedback);
        // The kernels read every line at its position: never an empty one.
        if (line->GetLength() < 1)
            line->SetDelay(1);
        line->Clear();
    }

    saturationShaper.evenWeight = 1.0f;
    saturationShaper.Setup(5, 0.0, true, false);

    const int32_t margin = highQuality ? kSincMargin : kCubicMargin;
    // The margin is added before rounding up, so the longest delay still fits beside the
    // interpolation's neighbours: 3000 samples plus 39 give a ring of 4096.
    const int32_t size = NextPowerOfTwo(std::max(plugin.delayBufferLength, 1) + margin);
    for (int32_t c = 0; c < channels; ++c)
    {
        RDelayBuffer& line = *delayLines[static_cast<size_t>(c)];
        line.SetSize(size);
        line.Clear();
        line.interpolationMargin = margin;
        line.maximumDelay = line.size - margin;
        line.flag = highQuality;
        line.sizeAsDouble = line.size;
        // Reads wrap at the ring size, so this amounts to a short distance behind the write
        // position: with size 4096 and margin 39 it is 4096 - 39 + 19 = 4076, or 20 samples back.
        // Half the margin thus lies on the newer side of the read.
        line.baseReadOffset = line.size - margin + margin / 2;
        RDelayBuffer& dry = *dryDelays[static_cast<size_t>(c)];
        dry.SetSize(highQuality ? kSincDryDelay : kCubicDryDelay);
        dry.Clear();
    }

    // Runs over kMaxVoices rather than the voices in use, because SetupVoices may raise the voice
    // count later without allocating.
    for (int32_t v = 0; v < kMaxVoices; ++v)
    {
        renderStates[v].Resize(channels, rate);
        auto& buffers = modulationBuffers[v];
        buffers.resize(static_cast<size_t>(channels));
        for (auto& buffer : buffers)
        {
            // Sized for the longest block here, so the renderers never grow them while processing.
            buffer.Resize(InlineArrayCapacityFor(longestBlock, 2));
            buffer.SetCount(longestBlock);
            std::fill(buffer.begin(), buffer.end(), 0.0f);
        }
        for (int32_t side = 0; side < 2; ++side)
        {
            RDelayLine& haas = haasLines[2 * v + side];
            haas.Reserve(2 * longestHaas);
            if (haas.GetLength() < 1)
                haas.SetDelay(1);
            haas.Clear();
        }
    }
}

void RChorusState::ClearFeedback()
{
    // The limiter histories describe the signal held in these lines, so both are emptied together.
    for (auto& line : feedbackLines)
        line->Clear();
    for (auto& limiter : limiterStates)
        limiter = {0.0, 0.0};
}

// Needs a completed Prepare. The order inside matters too: Distribute first settles start and step
// for range and delay, then voice 0 is written, and the loop derives the later voices from voice 0
// and the running values.
void RChorusState::SetupVoices(const RChorusPlugin& plugin, double rateHz, double rangeSeconds,
                               double delaySeconds, double spread, double feedbackDelaySeconds)
{
    const double fs = plugin.GetSampleRate();
    const int32_t channels = GetChannelCount();
    const int32_t voices = std::clamp(plugin.voicesParam.GetValue().GetValue(), 1, kMaxVoices);
    const int32_t steps = voices - 1;
    const double maxRange = plugin.maxRangeSamples;
    const double maxDelay = plugin.maxDelaySamples;
    voiceCount = voices;

    const double rangeVariability = plugin.rangeVariabilityParam.GetAppliedValue();
    double range = rangeSeconds * fs;
    double rangeStep = 0.0;
    // Cubing keeps the sign and makes small settings gentle: a variability of 0.5 with a maximum
    // range of 1000 asks for 62.5 samples between voices, and a negative one runs the ranges
    // downwards.
    Distribute(range, rangeStep, maxRange, 0.5 * maxRange * rangeVariability * rangeVariability * rangeVariability,
               steps);
    const double delayVariability = plugin.delayVariabilityParam.GetAppliedValue();
    double delay = delaySeconds * fs;
    double delayStep = 0.0;
    // Full variability asks for half a second between neighbouring voices; Distribute reduces that
    // until the last voice fits within maxDelay.
    Distribute(delay, delayStep, maxDelay, 0.5 * fs * delayVariability * delayVariability * delayVariability, steps);
    const double rateVariability = plugin.rateVariabilityParam.GetAppliedValue();
    const double depthVariability = plugin.depthVariabilityParam.GetAppliedValue();

    for (auto& line : feedbackLines)
        line->SetDelay(static_cast<int32_t>(std::rint(feedbackDelaySeconds * fs)));

    const bool stereo = channels == 2;
    double pan = 0.0;
    double matrix = 0.0;
    int32_t haasLength = 0;
    if (stereo)
    {
        const int32_t mode = plugin.spreadModeParam.GetValue().GetIndex();
        // Cleared first, since a step left over from the phase mode would otherwise go on shifting
        // the right channel in the other modes.
        channelPhaseStep = 0.0;
        // pan acts only through SetHaas, which multiplies it by haasLength, so it has no effect in
        // modes that leave haasLength at 0.
        pan = spread;
        if (mode == RChorusPlugin::kSpreadPanorama)
        {
            matrix = spread;
        }
        else if (mode == RChorusPlugin::kSpreadPhase)
        {
            // A spread of 1 puts the two channels half a cycle apart, the furthest two LFOs can
            // be.
            channelPhaseStep = spread / 2.0;
            pan = 0.0;
        }
        else if (mode >= RChorusPlugin::kSpreadHaas2ms && mode < RChorusPlugin::kSpreadHaas2ms + 5)
        {
            matrix = spread / 2.0;
            haasLength = static_cast<int32_t>(kHaasSeconds[mode - RChorusPlugin::kSpreadHaas2ms] * fs);
        }
    }
    else
    {
        // The channels share out the spread evenly around the cycle: 4 channels at full spread are
        // 0.25 cycles apart.
        channelPhaseStep = channels > 0 ? spread / channels : 0.0;
    }

    // Each voice beyond the first is louder by J than the one before; with J <= 0 all are at 1.
    const double levelStep = depthVariability * depthVariability * depthVariability / voices;
    phaseSteps[0] = rateHz / fs;
    ranges[0] = std::max(std::min(maxRange, range), 0.1);
    delays[0] = -std::max(std::min(maxDelay, delay), 0.0);
    // Sets the LFO back by the part of a cycle that passes during the voice's delay: 100 samples
    // at 0.001 cycles per sample give 1 - 0.1 = 0.9. No delay gives 1.0, a whole cycle, which is
    // the same phase as 0.
    phaseOffsets[0] = 1.0 - std::fmod(-delays[0] * phaseSteps[0], 1.0);
    // Starting this far down brings the last voice to exactly 1: with 4 voices and full
    // variability the step is 0.25 and the gains are 0.25, 0.5, 0.75 and 1.
    voiceGains[0] = levelStep > 0.0 ? 1.0 - steps * levelStep : 1.0;
    if (stereo)
    {
        SetHaas(*this, 0, pan, haasLength);
        SetMatrix(*this, 0, matrix);
        pan = -pan;
        matrix = -matrix;
    }
    for (int32_t v = 1; v < voices; ++v)
    {
        // The integer index spreads any voice count over the ten-entry table: voices 1, 2 and 3 of
        // 4 use entries 2, 5 and 7.
        phaseSteps[v] = phaseSteps[0] * std::exp(kRateSpread[10 * v / voices] * rateVariability * kLn16);
        // With equal rates the voices would keep whatever phase distance an earlier setting left
        // between them, so they are brought back to voice 0.
        if (std::fabs(4.0 * rateVariability) < 1e-10)
            phases[v] = phases[0];
        // The running value is stepped without the 0.1 floor applied to the stored one, so the
        // floor never shifts the voices that follow.
        range += rangeStep;
        ranges[v] = std::max(std::min(maxRange, range), 0.1);
        delay += delayStep;
        delays[v] = -std::max(std::min(maxDelay, delay), 0.0);
        phaseOffsets[v] = 1.0 - std::fmod(-delays[v] * phaseSteps[v], 1.0);
        if (stereo)
        {
            SetHaas(*this, v, pan, haasLength);
            SetMatrix(*this, v, matrix);
            // The factors run +1, -1, +0.9, -0.9, +0.81, ... times the starting value.
            const double factor = (v & 1) ? -0.9 : -1.0;
            pan *= factor;
            matrix *= factor;
        }
        voiceGains[v] = voiceGains[v - 1] + levelStep;
    }
    // With other channel counts the voice starts carry no delay offset, so what the loop computed
    // is dropped here.
    if (!stereo)
        phaseOffsets.fill(0.0);
}
