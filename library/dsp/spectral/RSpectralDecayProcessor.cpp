/*
 * Replaces a channel's spectrum with a smoothed one of random phase.
 * BuildSpectralDecayCoefficients turns times and shelf settings into factors per frame for each
 * bin, and OnSpectrum applies them to the states that ResetBins sized. Both arrays must cover half
 * the frame before OnSpectrum changes anything, so a larger frame needs both rebuilt; a new hop or
 * sample rate changes the factors too.
 */
#include "dsp/spectral/RSpectralDecayProcessor.h"

#include "core/RRandom48.h"
#include "dsp/filters/RBiquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// 0.001^(1 / frames): the factor per frame that falls 60 dB over that many frames.
double SixtyDecibelFactor(double frames)
{
    // Ten frames give about 0.501 per frame. Near zero frames the division would blow up, so the
    // factor is 0 and the level jumps at once.
    return frames < 1e-10 ? 0.0 : std::pow(0.001, 1.0 / frames);
}

// Evaluates the biquad's transfer function at w radians per sample, z being one sample of delay.
// The feedback coefficients are stored negated, hence the minus signs in the denominator.
double ShelfMagnitude(const RBiquad& s, double w)
{
    const std::complex<double> z = std::polar(1.0, -w);
    return std::abs((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 - s.negA1 * z - s.negA2 * z * z));
}

}  // namespace

void BuildSpectralDecayCoefficients(RAlignedArray<RSpectralDecayCoefficient>& coefficients,
                                    const RSpectralDecayDesign& d, int32_t frameSize, int32_t hop)
{
    const int32_t half = std::max(frameSize, 0) / 2;
    if (coefficients.GetCapacity() < half)
        coefficients.Resize(
            InlineArrayCapacityFor(half, RAlignedArray<RSpectralDecayCoefficient>::kInlineRoom));
    coefficients.SetCount(0);
    coefficients.SetCount(half);
    if (half < 1 || hop < 1)
        return;
    const double framesPerSecond = d.sampleRate / hop;
    RBiquad lowShelf;
    RBiquad highShelf;
    // The shelves scale the decay time and never filter the sound: a gain of 2 dB is set up as 6
    // dB and roughly doubles the time at full boost. The 0.499 limit keeps the corner below
    // Nyquist.
    if (d.lowShelfOn)
        RBiquad::Setup(lowShelf, kBiquadLowShelf, 3 * d.lowShelfGain,
                       std::min(d.lowShelfFrequency, 0.499 * d.sampleRate), d.sampleRate, d.lowShelfQ);
    if (d.highShelfOn)
        RBiquad::Setup(highShelf, kBiquadHighShelf, 3 * d.highShelfGain,
                       std::min(d.highShelfFrequency, 0.499 * d.sampleRate), d.sampleRate, d.highShelfQ);
    const double rise = SixtyDecibelFactor(d.riseTime * framesPerSecond);
    const double hold = SixtyDecibelFactor(d.holdTime * framesPerSecond);
    for (int32_t j = 0; j < half; ++j) {
        double time = d.decayTime;
        const double w = kTwoPi * j / frameSize;
        if (d.lowShelfOn)
            time *= ShelfMagnitude(lowShelf, w);
        if (d.highShelfOn)
            time *= ShelfMagnitude(highShelf, w);
        coefficients[j] = {rise, SixtyDecibelFactor(time * framesPerSecond), hold};
    }
}

RSpectralDecayProcessor::RSpectralDecayProcessor()
{
    windowType = kWindowBlackman;
    synthesisWindow = false;
}

void RSpectralDecayProcessor::ResetBins()
{
    const int32_t half = std::max(frameSize, 0) / 2;
    if (bins.GetCapacity() < half)
        bins.Resize(InlineArrayCapacityFor(half, RAlignedArray<RSpectralDecayBinState>::kInlineRoom));
    bins.SetCount(0);
    bins.SetCount(half);
}

void RSpectralDecayProcessor::OnSpectrum(int32_t length, float* spectrum)
{
    const int32_t half = length / 2;
    if (!coefficients || coefficients->GetCount() < half || bins.GetCount() < half)
        return;
    const RSpectralDecayCoefficient* c = coefficients->Data();
    RSpectralDecayBinState* state = bins.Data();
    for (int32_t j = 0; j < half; ++j) {
        // The DC and Nyquist pair is treated like any bin.
        const double re = spectrum[2 * j];
        const double im = spectrum[2 * j + 1];
        RSpectralDecayBinState& s = state[j];
        s.held = std::max(re * re + im * im, s.held * c[j].hold);
        const double a = std::sqrt(s.held);
        // The factor is the share of the gap to a that remains after this frame: with rise 0.4, a
        // step from 0 to 1 first reaches 0.6.
        s.smoothed = a + (s.smoothed - a) * (s.smoothed < a ? c[j].rise : c[j].release);
        const uint32_t x = RRandom48::Next();
        // The largest draw would give a full turn; mapping it to 0 keeps the phase below 2 pi.
        const double phase = kTwoPi * (x == 0xFFFFFFFFu ? 0.0 : x / 4294967295.0);
        spectrum[2 * j] = static_cast<float>(s.smoothed * std::cos(phase));
        spectrum[2 * j + 1] = static_cast<float>(s.smoothed * std::sin(phase));
    }
}
