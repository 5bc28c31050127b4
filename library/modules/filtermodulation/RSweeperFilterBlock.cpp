/*
 * Turns sweep settings into biquad coefficients and runs those sections over one channel's memory,
 * sample by sample or in buffers. Setup fills the sections and, where their number depends on the
 * filter, the section count; the processing methods then pair section k with biquadStates[k], so
 * Setup has to come first. The series blocks pass the signal from section to section, while the
 * parallel ones give every section the same input and add the results. Fades, peak series and pass
 * filters differ only in how Setup fills the series. The remaining functions size the delay line
 * that the channel state carries.
 */
#include "modules/filtermodulation/RSweeperFilterBlock.h"

#include "dsp/filters/ROversampler.h"
#include "dsp/primitives/RPrimitives.h"
#include "platform/RPlatformVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {


// Multiplied by a Q of 0.7071 this gives 1, so at the default Q setting the first section keeps
// its plain Butterworth Q.
constexpr double kSqrt2 = 1.4142135623730951;
// The fades scale their first Q by this slightly shorter root of two.
constexpr double kSqrt2Fade = 1.41421356234619;
// exp(dB * kDbToLinear) equals 10^(dB / 20); 20 dB gives a factor of 10.
constexpr double kDbToLinear = 0.11512925464970228; // ln(10) / 20

// Stays just under half the sample rate, the upper limit for peak frequencies: 22005.9 Hz at 44100
// Hz.
double Nyquist(double sampleRate)
{
    return 0.499 * sampleRate;
}

// Scales the numerator of a section (its gain) by factor.
void ScaleNumerator(RBiquad& s, double factor)
{
    // Only the feedforward terms change. The feedback terms keep the poles, and so the shape of
    // the response, as designed.
    s.b0 *= factor;
    s.b1 *= factor;
    s.b2 *= factor;
}

} // namespace

double SweeperButterworthQ(int32_t n, int32_t j)
{
    // Row n - 1 belongs to n sections, so n has to be at least 1.
    return kButterworthQ[n - 1].q[j];
}

int32_t SweeperDelayNeed(int32_t factor, double sampleRate)
{
    // One 20 Hz period lasts 0.05 s. It is rounded up to whole samples before the multiplication:
    // at 44100 Hz factor 1 gives 2205 and factor 8 gives 17640.
    return factor * static_cast<int32_t>(std::ceil(0.05 * sampleRate));
}

int32_t SweeperDelayLineLength(int32_t need)
{
    // A need of zero or less counts as 1, which yields a length of 8.
    const int32_t n = std::max(need, 1);
    int32_t length = 1;
    // The test is <=, so the length ends strictly above n + 4: a need of 2205 gives 4096, and one
    // of 17640 gives 32768.
    while (length <= n + 4)
        length <<= 1;
    return length;
}

void RSweeperChannelState::ReserveDelayLine(double sampleRate)
{
    // The longest line is the one of factor 8 ("Diffuser 8"); a length change may rotate the old
    // ring through twice its length.
    const int32_t longest = SweeperDelayLineLength(SweeperDelayNeed(8, sampleRate));
    // The current length counts too, because after a drop in sample rate the line in use can be
    // longer than the new maximum: going from 96000 to 44100 Hz, 65536 against 32768.
    delayLine.Reserve(2 * std::max(longest, delayLine.GetLength()));
}

// --- Single section -------------------------------------------------------------------------

void RSweeperBiquadBlock::Setup(const RSweeperFilterSettings& s)
{
    RBiquad::Setup(section, sectionType, s.gain, s.frequency, s.sampleRate, s.q);
}

float RSweeperBiquadBlock::ProcessSample(RSweeperChannelState& state, const float* input)
{
    return static_cast<float>(SweeperSectionStep(section, state.biquadStates[0], *input, 100000.0));
}

float RSweeperBiquadBlock::ProcessSampleLimited(RSweeperChannelState& state, const float* input)
{
    return static_cast<float>(SweeperSectionStep(section, state.biquadStates[0], *input, 10.0));
}

void RSweeperBiquadBlock::ProcessBlock(RSweeperChannelState& state, const float* input, float* output, int32_t count)
{
    BiquadProcess(section, state.biquadStates[0], input, output, count);
}

void RSweeperBiquadBlock::ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output,
                                              int32_t count)
{
    BiquadProcessLimited(section, state.biquadStates[0], input, output, count);
}

// --- Sections in series ---------------------------------------------------------------------

float RSweeperCascadeShapedBlock::RunSections(RSweeperChannelState& state, double x, double limit)
{
    // Each section's clamped output is the next one's input. With a count of 0 the sample passes
    // through unchanged.
    for (int32_t k = 0; k < sectionCount; ++k)
        x = SweeperSectionStep(sections[k], state.biquadStates[k], x, limit);
    return static_cast<float>(x);
}

float RSweeperCascadeShapedBlock::ProcessSample(RSweeperChannelState& state, const float* input)
{
    return RunSections(state, *input, 100000.0);
}

float RSweeperCascadeShapedBlock::ProcessSampleLimited(RSweeperChannelState& state, const float* input)
{
    return RunSections(state, *input, 10.0);
}

void RSweeperCascadeShapedBlock::ProcessBlock(RSweeperChannelState& state, const float* input, float* output,
                                              int32_t count)
{
    FilterCascadeProcess(sections, state.biquadStates, sectionCount, input, output, count, true);
}

void RSweeperCascadeShapedBlock::ProcessBlockLimited(RSweeperChannelState& state, const float* input,
                                                     float* output, int32_t count)
{
    // With no sections the block must still deliver its input, as RunSections does. memmove allows
    // the two buffers to overlap.
    if (sectionCount <= 0)
    {
        if (input != output && count > 0)
            std::memmove(output, input, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    // The first section carries the signal from input to output; the others then work in place on
    // output. Running whole buffers one section at a time matches the sample-by-sample order,
    // since each section depends only on its own state and its input.
    BiquadProcessLimited(sections[0], state.biquadStates[0], input, output, count);
    for (int32_t k = 1; k < sectionCount; ++k)
        BiquadProcessLimited(sections[k], state.biquadStates[k], output, output, count);
}

void RSweeperCascadeShapedBlock::SetupButterworth(int32_t first, int32_t type, int32_t n, double gain,
                                                  const RSweeperFilterSettings& s, double qScale)
{
    // Only this section follows the user's Q; the others keep their table values, so resonance
    // comes from one section. The caller must keep first + n within the 12 sections.
    RBiquad::Setup(sections[first], type, gain, s.frequency, s.sampleRate, s.q * qScale * kButterworthQ[n - 1].q[0]);
    for (int32_t j = 1; j < n; ++j)
        RBiquad::Setup(sections[first + j], type, gain, s.frequency, s.sampleRate, kButterworthQ[n - 1].q[j]);
}

void RSweeperCascadeShapedBlock::SetupPeakSeries(int32_t first, double h, double g, double q, double decay,
                                                 double nyq, bool linear, double sampleRate)
{
    double frequency = h;
    double gain = g;
    double quality = q;
    RBiquad::Setup(sections[first], kBiquadPeak, gain, frequency, sampleRate, quality);
    // Sections up to 9 are always written, even when their peak falls out of range, so no
    // coefficients of an earlier Setup remain in the series.
    for (int32_t k = first + 1; k < 10; ++k)
    {
        const double wanted = linear ? (k + 1) * h : 2.0 * frequency;
        // Once a peak reaches nyq its gain becomes 0 dB, and it stays 0 for the rest because later
        // frequencies are no lower. With h = 8000 at 44100 Hz the octave series has peaks at 8000
        // and 16000; the next would be 32000 and is parked at 22005.9 without effect.
        if (wanted < nyq)
        {
            gain *= decay;
            // The linear series moves Q towards 20, where 0.9 * 20 + 2 is 20 again: from 1 it goes
            // to 2.9, then 4.61. The octave series only lifts a low Q to 2.
            quality = linear ? std::max(0.9 * quality + 2.0, 2.0) : std::max(quality, 2.0);
        }
        else
            gain = 0.0;
        frequency = std::min(wanted, nyq);
        RBiquad::Setup(sections[k], kBiquadPeak, gain, frequency, sampleRate, quality);
    }
    sectionCount = 10;
}

void RSweeperCascadeBlock::Setup(const RSweeperFilterSettings& s)
{
    SetupButterworth(0, sectionType, orderIndex, s.gain, s, kSqrt2);
    sectionCount = orderIndex;
}

// --- Fades ------------------------------------------------------------------------------------

void RSweeperFadeBlock::AddBlendedPart(int32_t type, double weight, const RSweeperFilterSettings& s)
{
    // The new part goes behind the sections already appended, so the parts of a fade run in
    // series.
    const int32_t first = sectionCount;
    SetupButterworth(first, type, orderIndex, 0.0, s, kSqrt2Fade);
    const double rest = 1.0 - weight;
    for (int32_t j = 0; j < orderIndex; ++j)
    {
        RBiquad& section = sections[first + j];
        // weight * H + rest over H's own denominator: rest times (1, a1, a2) is added to the
        // numerator, and the minus signs arise because the section stores a1 and a2 negated. At
        // weight 0 the numerator equals the denominator and the section passes the signal
        // unchanged.
        section.b0 = weight * section.b0 + rest;
        section.b1 = weight * section.b1 - rest * section.negA1;
        section.b2 = weight * section.b2 - rest * section.negA2;
    }
    sectionCount = first + orderIndex;
}

void RSweeperFadeBlock::Setup(const RSweeperFilterSettings& s)
{
    // AddBlendedPart appends at sectionCount, so without this reset each Setup would add to the
    // last one and run past the array. Two parts fit only while orderIndex is at most 6.
    sectionCount = 0;
    AddBlendedPart(sectionType, 1.0 - s.character, s);
    AddBlendedPart(secondType, s.character, s);
}

void RSweeperFadeThreeBlock::Setup(const RSweeperFilterSettings& s)
{
    const double c = s.character;
    // The outer weights reach 0 at the middle, and the second filter takes what the larger one
    // leaves: c = 0.25 gives 0.5, 0.5, 0 and c = 0.5 gives 0, 1, 0. Three parts fit only while
    // orderIndex is at most 4.
    const double w1 = std::max(1.0 - 2.0 * c, 0.0);
    const double w3 = std::max(2.0 * c - 1.0, 0.0);
    const double w2 = 1.0 - std::max(w1, w3);
    sectionCount = 0;
    AddBlendedPart(sectionType, w1, s);
    AddBlendedPart(secondType, w2, s);
    AddBlendedPart(thirdType, w3, s);
}

// --- Peak series --------------------------------------------------------------------------------

void RSweeperHarmonicsBlock::Setup(const RSweeperFilterSettings& s)
{
    // The factor from one peak's dB gain to the next. A character of 0.25 and a gain of 12 dB give
    // 12, 6, 3 dB, and with the negative step 12, -6, 3 dB.
    double step = std::sqrt(std::fabs(s.character));
    if (variant == 58 || variant == 60)
        step = -step;
    SetupPeakSeries(0, s.frequency, s.gain, s.q, step, Nyquist(s.sampleRate), linear, s.sampleRate);
}

void RSweeperSubXBlock::Setup(const RSweeperFilterSettings& s)
{
    const int32_t n = orderIndex;
    const double c = s.character;
    // The lowest peak moves from f / 2 at character 0 down to f / 4 at character 1.
    const double h = s.frequency / (2.0 + 2.0 * c);
    if (kind == Kind::Band)
    {
        // The low-pass takes sections 0 to n - 1, one high-pass an octave below the sweep
        // frequency takes section n, and the peaks fill the rest up to section 9. SetupPeakSeries
        // comes last because it sets the section count.
        SetupButterworth(0, kBiquadLowPass, n, 0.0, s, kSqrt2);
        RBiquad::Setup(sections[n], kBiquadHighPass, 0.0, 0.5 * s.frequency, s.sampleRate, s.q);
        SetupPeakSeries(n + 1, h, s.gain, s.q, 1.0 - 0.3 * c, Nyquist(s.sampleRate), false, s.sampleRate);
        return;
    }
    SetupButterworth(0, sectionType, n, 0.0, s, kSqrt2);
    // The peaks' dB gain stays level at character 0 and shrinks to 0.7 of the previous one at
    // character 1.
    SetupPeakSeries(n, h, s.gain, s.q, 1.0 - 0.3 * c, Nyquist(s.sampleRate), kind == Kind::Linear, s.sampleRate);
}

// --- Parallel sections -----------------------------------------------------------------------

template <int32_t N>
float RSweeperParallelBlock<N>::Sum(RSweeperChannelState& state, double x, double limit)
{
    double sum = 0.0;
    for (int32_t k = 0; k < N; ++k)
        sum += SweeperSectionStep(sections[k], state.biquadStates[k], x, limit);
    return static_cast<float>(sum);
}

template <int32_t N>
float RSweeperParallelBlock<N>::ProcessSample(RSweeperChannelState& state, const float* input)
{
    return Sum(state, *input, 100000.0);
}

template <int32_t N>
float RSweeperParallelBlock<N>::ProcessSampleLimited(RSweeperChannelState& state, const float* input)
{
    return Sum(state, *input, 10.0);
}

// Section 0 into the output, the further sections into a scratch buffer added to it. The input is
// copied first, chunk by chunk, so that the output may be the input buffer.
template <int32_t N>
void RSweeperParallelBlock<N>::Run(RSweeperChannelState& state, const float* input, float* output, int32_t count,
                                   bool limited)
{
    constexpr int32_t kChunk = 256;
    alignas(32) float source[kChunk];
    alignas(32) float scratch[kChunk];
    for (int32_t done = 0; done < count; done += kChunk)
    {
        // The last chunk may be shorter: 600 samples run as 256, 256 and 88. The filter memory in
        // state carries over from chunk to chunk.
        const int32_t n = std::min(kChunk, count - done);
        std::memcpy(source, input + done, static_cast<size_t>(n) * sizeof(float));
        for (int32_t k = 0; k < N; ++k)
        {
            float* target = k == 0 ? output + done : scratch;
            if (limited)
                BiquadProcessLimited(sections[k], state.biquadStates[k], source, target, n);
            else
                BiquadProcess(sections[k], state.biquadStates[k], source, target, n);
            if (k > 0)
                RPlatform::VectorAddInPlace(output + done, scratch, n);
        }
    }
}

template <int32_t N>
void RSweeperParallelBlock<N>::ProcessBlock(RSweeperChannelState& state, const float* input, float* output,
                                            int32_t count)
{
    Run(state, input, output, count, false);
}

template <int32_t N>
void RSweeperParallelBlock<N>::ProcessBlockLimited(RSweeperChannelState& state, const float* input, float* output,
                                                   int32_t count)
{
    Run(state, input, output, count, true);
}

// The template's bodies are in this source file, so a block with another N needs its own
// instantiation here to link.
template class RSweeperParallelBlock<2>;
template class RSweeperParallelBlock<3>;

// --- Formants -------------------------------------------------------------------------------------

void RSweeperFormantBlock::Setup(const RSweeperFilterSettings& s)
{
    // 2.9957 is ln 20, so this is baseFrequency * (f / 20)^trackingExponent: the base itself at 20
    // Hz, and ten times the base at 2000 Hz with an exponent of 0.5. The frequency must be
    // positive.
    const double first = baseFrequency * std::exp((std::log(s.frequency) - 2.995732273553991) * trackingExponent);
    RBiquad::Setup(sections[0], kBiquadBandPass, 0.0, first, s.sampleRate, s.q);
    // Character shifts the second formant from 0.8 to 1.2 times its nominal ratio; 0.5 leaves the
    // ratio as given.
    RBiquad::Setup(sections[1], kBiquadBandPass, 0.0, first * formantRatio * (0.8 + 0.4 * s.character),
                   s.sampleRate, s.q);
    const double m = std::max(s.q, 0.7071067811865476);
    // Scaling has to follow RBiquad::Setup, which writes the coefficients anew. The gain setting
    // raises only the first formant, so it alters the balance between the two.
    ScaleNumerator(sections[0], m * std::exp(s.gain * kDbToLinear));
    ScaleNumerator(sections[1], m);
}





namespace {

// Formant pairs (value at 20 Hz, value at 20 kHz) of the vowels A, E, I, O, U.
constexpr double kVowelFormants[5][3][2] = {
    {{743, 1002}, {1278, 1549}, {2483, 2959}},
    {{588, 672}, {1745, 2242}, {2566, 3018}},
    {{297, 361}, {2150, 2583}, {2925, 3378}},
    {{580, 715}, {947, 1073}, {2525, 2981}},
    {{345, 461}, {799, 763}, {2351, 2902}},
};

} // namespace

void RSweeperVowelBlock::Setup(const RSweeperFilterSettings& s)
{
    // A character outside 0..1 (or NaN) must not index beyond the vowel table.
    double x = 4.0 * s.character;
    // The comparison is false for NaN, which therefore lands on 0, the first vowel.
    x = x > 0.0 ? std::min(x, 4.0) : 0.0;
    // Capped at 3 so that row i + 1 exists. Character 1 gives i = 3 and t = 1, exactly the last
    // vowel; 0.375 gives i = 1 and t = 0.5, halfway between E and I.
    const int32_t i = std::min(static_cast<int32_t>(x), 3);
    const double t = x - i;
    // Position of the frequency on a logarithmic scale, 0 at 20 Hz and 1 at 20 kHz, held at the
    // ends outside that range.
    const double a = std::clamp(std::log(s.frequency) * 0.14476482730108395 - 0.4336766652213271, 0.0, 1.0);
    for (int32_t j = 0; j < 3; ++j)
    {
        const double low = kVowelFormants[i][j][0] + (kVowelFormants[i + 1][j][0] - kVowelFormants[i][j][0]) * t;
        const double high = kVowelFormants[i][j][1] + (kVowelFormants[i + 1][j][1] - kVowelFormants[i][j][1]) * t;
        RBiquad::Setup(sections[j], kBiquadBandPass, 0.0, low + (high - low) * a, s.sampleRate, s.q);
    }
    const double L = std::log(s.q);
    // A makeup gain given as a polynomial in ln Q, shared by all three formants; at Q = 1 it is
    // 2.33. Q must be positive for the logarithm.
    const double m = 2.32997557457 + 1.97209724113 * L + 0.70609875694 * L * L + 0.057354371417 * L * L * L -
                     0.0158970100757 * L * L * L * L - 0.00236427085649 * L * L * L * L * L -
                     0.0000885471210328 * L * L * L * L * L * L;
    for (RBiquad& section : sections)
        ScaleNumerator(section, m);
}




