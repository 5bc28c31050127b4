/*
 * Raises a block to a multiple of its sample rate and brings it back, in two variants.
 * ROversampler zero-stuffs the input and filters in both directions with one shared design, a
 * Butterworth cascade or an FFT-based FIR; Upsample leaves ch.output zeroed for the caller to fill
 * before Downsample reads it. RLightOversampler interpolates linearly on the way up and filters
 * only on the way down. Setup comes first, since the factor and sections it stores drive the other
 * calls, while the channel objects hold the running state.
 */
#include "dsp/filters/ROversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/primitives/RPrimitives.h"

// Row n - 1 holds the Q values of n second-order sections that together form a Butterworth
// low-pass of order 2n: 1 / (2 sin((2k - 1) pi / 4n)) for k from 1 to n. For n = 2 that gives
// 1.3066 and 0.5412.
const RButterworthRow kButterworthQ[10] = {
    {1, {0.7071067811865476}},
    {2, {1.3065629648763766, 0.541196100146197}},
    {3, {1.9318516525781368, 0.7071067811865476, 0.5176380902050415}},
    {4, {2.5629154477415064, 0.8999762231364158, 0.6013448869350453, 0.5097955791041592}},
    {5, {3.196226610749831, 1.1013446322926335, 0.7071067811865476, 0.5611631188171804, 0.5062325628940014}},
    {6,
     {3.830648787770195, 1.3065629648763766, 0.8213398158522908, 0.6302362070051323, 0.541196100146197,
      0.5043144802900764}},
    {7,
     {4.465702135190253, 1.513871321542845, 0.9397929599938074, 0.7071067811865476, 0.590511054787033,
      0.5297264862561453, 0.503163788290089}},
    {8,
     {5.101148618689164, 1.7224470982383342, 1.0606776859903475, 0.7881546234512502, 0.6468217833599901,
      0.5669440348163578, 0.5224986149396889, 0.5024192861881558}},
    {9,
     {5.736856622834928, 1.9318516525781368, 1.1831007915762493, 0.8717233978105491, 0.7071067811865476,
      0.6103872943807281, 0.5516889594812459, 0.5176380902050416, 0.5019099187716737}},
    {10,
     {6.372747421591187, 2.141828784865593, 1.3065629648763766, 0.9569404277154715, 0.7698845216111831,
      0.6575434999453925, 0.5864138483070045, 0.541196100146197, 0.5142075968326043, 0.5015460992414128}},
};

namespace
{
// 20 kHz at 44.1 kHz: the standard-mode corner follows the host rate.
constexpr double kCornerPerHostRate = 20000.0 / 44100.0;
constexpr double kLightCorner = 20000.0;

int32_t PowerOfTwoAtOrAbove(int32_t n)
{
    // Values below 3 come back unchanged, zero and negatives included; above that, 5 gives 8 and 8
    // stays 8.
    if (n < 3)
        return n;
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

ROversampler::ROversampler()
{
    // Setup returns early when its arguments match the member defaults, so those need their design
    // here.
    DesignFilters();
}

// Returns true when the settings changed. Channel histories are not touched; clearing them is left
// to ResetChannel.
bool ROversampler::Setup(double rate, int32_t newFactor, bool newHq)
{
    if (std::fabs(rate - baseRate) < 1e-10 && newFactor == factor && newHq == hq)
        return false;
    baseRate = rate;
    factor = newFactor;
    hq = newHq;
    DesignFilters();
    return true;
}

void ROversampler::DesignFilters()
{
    if (factor < 2)
        return;
    const double raisedRate = factor * baseRate;
    if (!hq)
    {
        sectionCount = 10;
        for (int i = 0; i < 10; ++i)
            RBiquad::Setup(sections[i], kBiquadLowPass, 0.0, baseRate * kCornerPerHostRate, raisedRate,
                           kButterworthQ[9].q[i]);
        sections[0].pairing = true;
        return;
    }
    // About 1/187.5 of the raised rate in taps, snapped to the nearer of the two neighbouring
    // powers of two (a tie takes the shorter).
    const int32_t c = static_cast<int32_t>(std::lround(raisedRate * 0.005333333333333333));
    const int32_t a = PowerOfTwoAtOrAbove(c);
    const int32_t h = a / 2;
    // At 4x from 44.1 kHz, 176400 Hz gives c = 941, a = 1024 and h = 512; 1024 is nearer, so it
    // becomes the length.
    const int32_t length = std::abs(a - c) < std::abs(h - c) ? a : h;
    RFFTFilter::DesignLowPass(filter, 0.49 * baseRate, raisedRate, length, -1.0, true);
    RFFTFilter::Prepare(filter);
}

void ROversampler::ResetChannel(ROversamplerChannel& ch)
{
    if (factor < 2)
        return;
    // Only the active mode's histories are cleared, so after a mode switch this has to run after
    // Setup, not before.
    if (hq)
    {
        ch.upFIR.Reset();
        ch.downFIR.Reset();
        return;
    }
    for (int i = 0; i < 10; ++i)
    {
        ch.upIIR[i] = BiquadState();
        ch.downIIR[i] = BiquadState();
    }
}

int32_t ROversampler::GetLatency() const
{
    if (factor < 2 || !hq)
        return 0;
    return ((filter.length + filter.fftSize) & ~1) / factor;
}

int32_t ROversampler::GetTailLength() const
{
    if (factor < 2)
        return 0;
    // The FIR tail is its length in host samples, 256 for 1024 taps at 4x. The recursive cascade
    // has no exact end, so it reports a fixed 1024.
    return hq ? filter.length / factor : 1024;
}

// Leaves the raised block in ch.upsampled. A null in gives silence and leaves the filter histories
// where they were.
void ROversampler::Upsample(ROversamplerChannel& ch, const float* in, int32_t count)
{
    if (count < 0)
        count = 0;
    const int32_t n = count * factor;
    ch.upsampled.Resize(n);
    ch.output.Resize(n);
    ch.upsampled.Zero();
    float* up = ch.upsampled.Data();
    if (!in)
    {
        ch.output.Zero();
        return;
    }
    if (factor < 2)
    {
        // No design exists below a factor of 2: the buffers just carry the block.
        if (n > 0)
            std::memcpy(up, in, static_cast<size_t>(n) * sizeof(float));
        ch.output.Zero();
        return;
    }
    // Zero-stuffing; the gain of factor makes up for the inserted zeros.
    const float gain = static_cast<float>(factor);
    for (int32_t i = 0; i < count; ++i)
        up[i * factor] = in[i] * gain;
    if (hq)
        RFFTFilter::Process(filter, ch.upFIR, up, up, n);
    else
        FilterCascadeProcess(sections, ch.upIIR, sectionCount, up, up, n, true);
    ch.output.Zero();
}

// Gives Downsample a buffer of the size it checks for, without running the upsampling filter or
// touching ch.upsampled.
void ROversampler::PrepareSilentChannel(ROversamplerChannel& ch, int32_t count)
{
    ch.output.Resize(count > 0 ? count * factor : 0);
    ch.output.Zero();
}

void ROversampler::Downsample(ROversamplerChannel& ch, float* out, int32_t count, bool accumulate)
{
    const int32_t n = count * factor;
    // A block longer than the one last prepared leaves out untouched instead of reading past the
    // end of ch.output.
    if (count <= 0 || ch.output.Size() < n)
        return;
    float* raised = ch.output.Data();
    if (factor >= 2)
    {
        // Filtering happens in place, so a second call on the same block would filter it twice.
        if (hq)
            RFFTFilter::Process(filter, ch.downFIR, raised, raised, n);
        else
            FilterCascadeProcess(sections, ch.downIIR, sectionCount, raised, raised, n, true);
    }
    if (accumulate)
        DecimateByPowerOfTwoAccumulate(out, raised, count, factor);
    else
        DecimateByPowerOfTwo(out, raised, count, factor);
}

bool RLightOversampler::Setup(double rate, int32_t newFactor, int32_t order)
{
    factor = newFactor;
    baseRate = rate;
    if (newFactor < 2)
        return false;
    const double raisedRate = newFactor * rate;
    if (order <= 0)
    {
        sectionCount = 0;
    }
    else if (order == 1)
    {
        RBiquad::Setup(sections[0], kBiquadLowPass6, 0.0, kLightCorner, raisedRate, 0.7071067811865476);
        sectionCount = 1;
    }
    else
    {
        // The table ends at ten sections (a 20th-order low-pass); higher orders get that.
        const int32_t count = order - 1 < 10 ? order - 1 : 10;
        // Here order is not the filter's own order: 2 gives one section, 3 gives two, and 11 or
        // more gives ten.
        const RButterworthRow& row = kButterworthQ[count - 1];
        for (int32_t i = 0; i < count; ++i)
            RBiquad::Setup(sections[i], kBiquadLowPass, 0.0, kLightCorner, raisedRate, row.q[i]);
        sectionCount = count;
    }
    return true;
}

// Puts in[i] at out[F * i + F - 1]; the F - 1 slots before in[0] bridge from the previous block's
// last sample. With F = 4, previous 0 and in = {4, 8}, out is 1, 2, 3 and so on up to 8. Above a
// factor of 1 the buffers must not overlap, because out is written while in is still being read.
void RLightOversampler::Upsample(RLightOversamplerChannel& ch, const float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t F = factor;
    if (F <= 1)
    {
        std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    const float first = in[0];
    for (int32_t k = 1; k < F; ++k)
    {
        const float t = static_cast<float>(static_cast<double>(k) / F);
        out[k - 1] = ch.previous + (first - ch.previous) * t;
    }
    // Stored after the bridge has used the old value, and before the early return so that
    // one-sample blocks update it too.
    ch.previous = in[count - 1];
    out[F - 1] = first;
    if (count == 1)
        return;
    const int32_t m = F * (count - 1);
    const double step = 1.0 / F;
    double p = 0.0;
    for (int32_t j = 1; j < m; ++j)
    {
        p += step;
        int32_t b = static_cast<int32_t>(p);
        // The accumulated position can never reach the last input, but a drifting sum must not
        // read past it either.
        if (b > count - 2)
            b = count - 2;
        const double lo = in[b];
        out[F - 1 + j] = static_cast<float>(lo + (p - b) * (in[b + 1] - lo));
    }
    out[F - 1 + m] = in[count - 1];
}

// Writes the raised samples for inputs first to first + count - 1 of a block of total samples. in
// points to the start of the whole block, yet nothing below in[first] is read, so before must hold
// the value of in[first - 1]. The piece with first 0 must run before the last one, which replaces
// ch.previous.
void RLightOversampler::UpsamplePiece(RLightOversamplerChannel& ch, const float* in, float before, float* out,
                                      int32_t first, int32_t count, int32_t total)
{
    if (count <= 0)
        return;
    const int32_t F = factor;
    if (F <= 1)
    {
        std::memmove(out, in + first, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    // out[0] is position first x F of the whole block's raised samples; position F - 1 + j, j
    // from 1 to m - 1, interpolates as Upsample's loop does at its j-th step.
    const int32_t at = F - 1 - first * F;  // out[j + at] holds position F - 1 + j
    const bool last = first + count == total;
    int32_t j = 1;
    if (first == 0)
    {
        const float head = in[0];
        for (int32_t k = 1; k < F; ++k)
        {
            const float t = static_cast<float>(static_cast<double>(k) / F);
            out[k - 1] = ch.previous + (head - ch.previous) * t;
        }
        out[F - 1] = head;
    }
    else
        j = (first - 1) * F + 1;
    if (last)
        ch.previous = in[total - 1];
    if (total == 1)
        return;
    const int32_t m = F * (total - 1);
    // With F = 4, total 4, first 2 and count 2, at is -5, j starts at 5, split is 8 and end is 12.
    // Steps 5 to 7 start from before, 8 to 11 from in[2], and the final input goes to out[7].
    const int32_t end = std::min((first + count - 1) * F + 1, m);
    const double step = 1.0 / F;
    // The sums Upsample accumulates are exact here: each is j / F, a multiple of a power of two.
    double p = (j - 1) * step;
    // The steps between the previous piece's last sample and this piece's first.
    const int32_t split = std::min(end, first * F);
    for (; j < split; ++j)
    {
        p += step;
        const int32_t b = static_cast<int32_t>(p);
        const double lo = before;
        out[j + at] = static_cast<float>(lo + (p - b) * (in[b + 1] - lo));
    }
    for (; j < end; ++j)
    {
        p += step;
        int32_t b = static_cast<int32_t>(p);
        if (b > total - 2)
            b = total - 2;
        const double lo = in[b];
        out[j + at] = static_cast<float>(lo + (p - b) * (in[b + 1] - lo));
    }
    if (last)
        out[m + at] = in[total - 1];
}

void RLightOversampler::Downsample(RLightOversamplerChannel& ch, float* in, float* out, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t F = factor;
    if (F <= 1)
    {
        std::memmove(out, in, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    // The caller's in buffer is overwritten by the filtered signal.
    FilterCascadeProcess(sections, ch.states, sectionCount, in, in, count * F, true);
    // The offset F - 1 lines up with the slots where Upsample puts the original samples: 3, 7, 11
    // at 4x.
    DecimateByPowerOfTwo(out, in + F - 1, count, F);
}
