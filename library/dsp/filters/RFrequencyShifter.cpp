/*
 * Shifts a signal's spectrum by a fixed number of hertz, one channel at a time. PrepareChannel
 * turns the shift into a phase step per sample and designs the anti-fold filter; ProcessChannel
 * runs a block through that filter, two all-pass chains and a cosine/sine mix, in pieces that fit
 * on the stack. The all-pass coefficients are set once in the constructor and shared by the
 * channels, while histories and phase belong to each channel. PrepareChannel may reallocate the
 * channel list, so it must not overlap with ProcessChannel.
 */
#include "dsp/filters/RFrequencyShifter.h"

#include "dsp/filters/RQuadratureAllpass.h"
#include "dsp/primitives/RPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int32_t kPiece = 512;

}  // namespace

RFrequencyShifter::RFrequencyShifter()
{
    SetupQuadratureAllpasses(quadrature);
}

void RFrequencyShifter::PrepareChannel(int32_t channel, double shift, double sampleRate)
{
    if (channel < 0)
        return;
    if (channel >= GetChannelCount())
        channels.resize(static_cast<size_t>(channel) + 1);
    for (Channel& c : channels) {
        std::fill(std::begin(c.allpassStates), std::end(c.allpassStates), BiquadState{});
        std::fill(std::begin(c.antiFoldStates), std::end(c.antiFoldStates), BiquadState{});
    }
    Channel& c = channels[channel];
    // The negated comparison also catches a NaN rate. Either bad argument gives a shift of zero,
    // so the increment is 0 and the anti-fold filter stays off.
    if (!(sampleRate > 0) || !std::isfinite(shift))
        shift = 0, sampleRate = sampleRate > 0 ? sampleRate : 48000.0;
    // fmod instead of adding turns one by one: a huge negative shift would take that long.
    double increment = std::fmod(kTwoPi * shift / sampleRate, kTwoPi);
    // For example, -100 Hz at 48 kHz gives -0.01309, stored as 6.27010, which lands on the same
    // angles.
    if (increment < 0)
        increment += kTwoPi;
    c.increment = increment;
    c.antiFoldOn = std::fabs(shift) > kAntiFoldShift;
    // For +1000 Hz at 48 kHz the low-pass sits at 23000 Hz; for -1000 Hz the high-pass sits at
    // 1000 Hz.
    if (c.antiFoldOn) {
        // Shifting up by more than half the rate would put the cutoff below zero: it stays at
        // 20 Hz, which leaves (almost) nothing to fold.
        const double frequency = shift >= 0 ? std::min(0.499 * sampleRate, 0.5 * sampleRate - shift)
                                            : std::min(0.499 * sampleRate, -shift);
        RBiquad::Setup(c.antiFold, shift >= 0 ? kBiquadLowPass : kBiquadHighPass, 0.0,
                       std::max(frequency, kAntiFoldShift), sampleRate, 0.7);
    }
}

void RFrequencyShifter::Reset()
{
    for (Channel& c : channels) {
        std::fill(std::begin(c.allpassStates), std::end(c.allpassStates), BiquadState{});
        std::fill(std::begin(c.antiFoldStates), std::end(c.antiFoldStates), BiquadState{});
        c.phase = 0;
        c.increment = 0;
    }
}

void RFrequencyShifter::ProcessChannel(int32_t channel, const float* in, float* out, int32_t count)
{
    if (channel < 0 || channel >= GetChannelCount()) {
        if (in != out && count > 0)
            std::memmove(out, in, sizeof(float) * count);
        return;
    }
    Channel& c = channels[channel];
    alignas(32) float x[kPiece];
    alignas(32) float y[kPiece];
    while (count > 0) {
        const int32_t n = std::min(count, kPiece);
        std::memcpy(x, in, sizeof(float) * n);
        if (c.antiFoldOn)
            for (BiquadState& state : c.antiFoldStates)
                BiquadProcess(c.antiFold, state, x, x, n);
        // Chain B must run first: it reads x and writes y, and chain A then overwrites x in place.
        for (int32_t k = 1; k < 8; k += 2)
            BiquadProcess(quadrature[k], c.allpassStates[k], k == 1 ? x : y, y, n);
        for (int32_t k = 0; k < 8; k += 2)
            BiquadProcess(quadrature[k], c.allpassStates[k], x, x, n);
        // The oscillator in double: a float phase ramp would add phase noise near -70 dB.
        for (int32_t i = 0; i < n; ++i) {
            const double phase = c.phase + i * c.increment;
            out[i] = static_cast<float>(x[i] * std::cos(phase) + y[i] * std::sin(phase));
        }
        c.phase = std::fmod(c.phase + n * c.increment, kTwoPi);
        in += n;
        out += n;
        count -= n;
    }
}
