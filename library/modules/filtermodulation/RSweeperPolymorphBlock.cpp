/*
 * Builds a filter cascade from a number sequence seeded by the character and, for the comb
 * variants, draws a set of taps to run in front of it. Each setup reseeds and rebuilds the
 * sections in the order low-pass, high-pass, peaks, closing peaks. Selections and draws share one
 * sequence, so adding, dropping or reordering a draw changes what the later ones yield for the
 * same character. The comb setup builds the cascade first, then draws from a second generator;
 * processing feeds each sample through the comb and then the sections.
 */
#include "modules/filtermodulation/RSweeperPolymorphBlock.h"

#include <algorithm>
#include <cmath>

namespace {

// Tap ratios the embedded comb draws from (times a random base of 0.5 .. 1.5).
constexpr double kPolymorphRatios[8] = {1.0, 3.0 / 2.0, 2.0 / 3.0, 5.0 / 3.0, 7.0 / 5.0, 11.0 / 7.0, 13.0 / 7.0, 13.0 / 11.0};

constexpr double kSqrt2 = 1.4142135623730951;

} // namespace

void RSweeperPolymorphBlock::Setup(const RSweeperFilterSettings& s)
{
    SetupCascade(s);
}

void RSweeperPolymorphBlock::SetupCascade(const RSweeperFilterSettings& s)
{
    const double f = s.frequency;
    const double fs = s.sampleRate;
    const double g = s.gain;
    const double q = s.q;
    RSweeperPolymorphRandom random = RSweeperPolymorphRandom::FromCharacter(s.character, 32767.0);
    sectionCount = 0;
    auto add = [&](int32_t type, double gain, double frequency, double quality) {
        RBiquad::Setup(sections[sectionCount], type, gain, frequency, fs, quality);
        ++sectionCount;
    };

    // 1. Low-pass part.
    switch (random.Next() & 7)
    {
    case 1: add(kBiquadLowPass, 0.0, f, q); break;
    case 2: add(kBiquadLowPass, 0.0, std::min(2.0 * f, 0.4999 * fs), q); break;
    case 3: {
        const double u = random.Draw();
        add(kBiquadLowPass, 0.0, std::min((1.0 + 3.0 * u) * f, 0.4999 * fs), q);
        break;
    }
    case 4: add(kBiquadLowPass6, 0.0, f, 0.7071067811865476); break;
    case 5:
    case 6:
    case 7: {
        // Reads the selection again from the current state without advancing, so 5, 6 and 7 give
        // 1, 2 and 3 sections. Character 0 seeds 0: the first state is 2531011, 2531011 >> 16 = 38
        // and 38 & 7 = 6, so n = 2.
        const int32_t n = static_cast<int32_t>(random.state >> 16 & 7) - 4;
        SetupButterworth(sectionCount, kBiquadLowPass, n, 0.0, s, kSqrt2);
        sectionCount += n;
        break;
    }
    default: break;
    }

    // 2. High-pass part.
    switch (random.Next() & 7)
    {
    case 0: {
        const double u = random.Draw();
        add(kBiquadHighPass, 0.0, std::max(f / (1.0 + 3.0 * u), 20.0), q);
        break;
    }
    case 1: add(kBiquadHighPass, 0.0, 0.5 * f, q); break;
    case 2: add(kBiquadHighPass6, 0.0, 0.5 * f, q); break;
    case 3: add(kBiquadHighPass, 0.0, 0.25 * f, q); break;
    default: break;
    }

    // 3. Peaks: a selection falls through to the peaks of the next one.
    const uint32_t peaks = random.Next() & 7;
    if (peaks != 0)
    {
        // Selection 2 gives four peaks, 3 gives three, 4 gives two, and 1, 5, 6 or 7 only the last
        // one.
        if (peaks == 2)
            add(kBiquadPeak, (2.0 * random.Draw() - 1.0) * g, 0.66666666 * f, q);
        if (peaks == 2 || peaks == 3)
            add(kBiquadPeak, (2.0 * random.Draw() - 1.0) * g, 0.5 * f, q);
        if (peaks >= 2 && peaks <= 4)
            add(kBiquadPeak, (2.0 * random.Draw() - 1.0) * g, 0.33333333 * f, q);
        // Separate statements fix the order of the draws, frequency before gain; within one call's
        // arguments the order would be unspecified.
        const double u1 = random.Draw();
        const double u2 = random.Draw();
        add(kBiquadPeak, (2.0 * u2 - 1.0) * g, f / (1.0 + 3.0 * u1), q);
    }

    // 4. A closing peak or peak series.
    const uint32_t series = random.Next() & 3;
    if (series == 3)
        add(kBiquadPeak, g, f, q);
    else if (series != 0)
    {
        const double decay = 1.0 - 0.3 * random.Draw();
        const double h = f / (1.0 + 3.0 * random.Draw());
        SetupPeakSeries(sectionCount, h, g, q, decay, 0.499 * fs, series == 2, fs);
    }
}

RSweeperPolymorphCombBlock::RSweeperPolymorphCombBlock(int32_t type)
    : comb(ratios, gains, type == 116 ? 1 : type == 117 ? 2 : 4, 3)
{
    variant = type;
}

void RSweeperPolymorphCombBlock::Setup(const RSweeperFilterSettings& s)
{
    SetupCascade(s);
    const int32_t taps = comb.tapCount;
    // Equals 32767 / taps. With one tap the seed is the cascade's own, so both generators run
    // through the same numbers.
    const double seedScale = taps == 1 ? 32767.0 : taps == 2 ? 16383.5 : 8191.75;
    RSweeperPolymorphRandom random = RSweeperPolymorphRandom::FromCharacter(s.character, seedScale);
    const double base = 0.5 + random.Draw();
    for (int32_t i = 0; i < taps; ++i)
    {
        // Character 0: base = 0.5 + 38 / 32767 = 0.501; the next number, 7719, selects 7719 & 7 =
        // 7, so the ratio is 13 / 11 x 0.501 = 0.592. Two taps may draw the same ratio.
        ratios[i] = kPolymorphRatios[random.Next() & 7] * base;
        gains[i] = 2.0 * random.Draw() - 1.0;
    }
    double frequency = s.frequency;
    switch (random.Next() & 3)
    {
    case 3: frequency = std::max(s.frequency * random.Draw(), 20.0); break;
    case 2: frequency = std::max(0.5 * s.frequency, 20.0); break;
    case 1: frequency = std::max(0.25 * s.frequency, 20.0); break;
    default: break;
    }
    // The division shares a range of -0.995 to 0.995 among the taps: with four, the feedback stays
    // within 0.24875 either way.
    comb.feedback = (1.99 * random.Draw() - 0.995) / taps;
    comb.SetupTaps(s.sampleRate, frequency);
    comb.outputGain = 1.0 / std::sqrt(static_cast<double>(taps));
}

void RSweeperPolymorphCombBlock::PrepareState(RSweeperChannelState& state)
{
    comb.PrepareState(state);
}

float RSweeperPolymorphCombBlock::ProcessSample(RSweeperChannelState& state, const float* input)
{
    return RunSections(state, comb.ProcessSample(state, input), 100000.0);
}

float RSweeperPolymorphCombBlock::ProcessSampleLimited(RSweeperChannelState& state, const float* input)
{
    // The comb runs as in ProcessSample; only the value handed to the sections differs, 10 instead
    // of 100000.
    return RunSections(state, comb.ProcessSample(state, input), 10.0);
}

void RSweeperPolymorphCombBlock::ProcessBlock(RSweeperChannelState& state, const float* input, float* output,
                                              int32_t count)
{
    ProcessSampleBySample(*this, state, input, output, count, false);
}

void RSweeperPolymorphCombBlock::ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output,
                                                     int32_t count)
{
    ProcessSampleBySample(*this, state, input, output, count, true);
}
