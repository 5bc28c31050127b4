/*
 * Resamples whole buffers and applies gains or segmented curves to bare float arrays.
 * RSampleBuffer::Resample fills a temporary buffer, through ResampleSinc with its shared kernel
 * table or through ResampleChannels with cubic blocks on the stack, and then takes over that
 * buffer's channels. ChangeSampleRate turns the new rate into a length, calls Resample and stores
 * the rate last. ApplyGainRamp and MapThroughBreakpoints cut their array into runs, so that each
 * run is handled by one gain rule or one curve segment.
 */
#include "io/audio/RSampleArrays.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/audio/RSampleBuffer.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kKernelTaps = 18;  // source samples on either side of the position
// Table points per source sample: 19 samples at 128 points plus the end point make the 2433
// entries of kResampleKernelSize.
constexpr int32_t kKernelStepsPerSample = 128;

bool NearOne(float gain)
{
    // Floats next to 1 are about 6e-8 or more apart, so in practice only a gain of exactly 1
    // passes.
    return std::fabs(gain - 1.0f) < 1e-10f;
}

void MultiplyConstant(float* samples, int32_t count, float gain)
{
    for (int32_t i = 0; i < count; ++i)
        samples[i] *= gain;
}

// A Kaiser-windowed sinc with its pass band at about 0.83 of the input's Nyquist frequency,
// reaching 19 input samples to either side.
std::array<double, kResampleKernelSize> MakeKernel()
{
    // Taps one sample apart over a sinc of cutoff c sum to about 1 / c, so a gain close to kCutoff
    // keeps a constant signal at its level.
    constexpr double kGain = 0.8314723729548406;
    constexpr double kCutoff = 0.8314706885204304;
    constexpr double kBeta = 10.08;
    // Slightly wider than the 19 samples tabulated, so r stays below 1 and the square root in
    // MakeKernel never sees a negative number.
    constexpr double kHalfWidth = 19.234375;
    constexpr double kPi = 3.141592653589793;
    const double norm = std::cyl_bessel_i(0.0, kBeta);
    std::array<double, kResampleKernelSize> table{};
    for (int32_t i = 0; i < kResampleKernelSize; ++i) {
        const double d = static_cast<double>(i) / kKernelStepsPerSample;
        const double arg = kPi * kCutoff * d;
        const double sinc = i == 0 ? 1.0 : std::sin(arg) / arg;
        const double r = d / kHalfWidth;
        const double window = std::cyl_bessel_i(0.0, kBeta * std::sqrt(1.0 - r * r)) / norm;
        table[static_cast<size_t>(i)] = kGain * sinc * window;
    }
    return table;
}

// The kernel at a distance d in 0 .. 19 samples, interpolated linearly between table points.
inline double KernelAt(const double* table, double d)
{
    // For d = 1.255 scaled is 160.64, which blends 36% of point 160 with 64% of point 161. Point
    // index + 1 is read as well, so d has to stay below 19.
    const double scaled = d * kKernelStepsPerSample;
    const int32_t index = static_cast<int32_t>(scaled);
    return table[index] + (scaled - index) * (table[index + 1] - table[index]);
}

// One channel of the high-quality path. Outputs whose position lies past the source stay as the
// caller left them.
void ResampleSinc(float* out, int32_t outLength, const float* source, int32_t sourceLength, double ratio)
{
    const double* table = GetResampleKernel();
    double position = 0.0;
    for (int32_t n = 0; n < outLength; ++n, position += ratio) {
        if (!(position < sourceLength))
            break;
        // At position 20.25, c is 20 and f is 0.25: the left neighbour, source[19], lies 1.25
        // samples away and the right one, source[21], 0.75. That is why the left taps use k + f
        // and the right taps k - f.
        const int32_t c = static_cast<int32_t>(position);
        const double f = position - c;
        double sum;
        if (c >= kKernelTaps && c + kKernelTaps < sourceLength) {
            // Inside the source every tap is a sample; only the edges need the zero padding.
            const float* x = source + c;
            sum = KernelAt(table, f) * x[0];
            for (int32_t k = 1; k <= kKernelTaps; ++k)
                sum += KernelAt(table, k + f) * x[-k] + KernelAt(table, k - f) * x[k];
        } else {
            auto at = [&](int32_t index) {
                return index >= 0 && index < sourceLength ? source[index] : 0.0f;
            };
            sum = KernelAt(table, f) * at(c);
            for (int32_t k = 1; k <= kKernelTaps; ++k)
                sum += KernelAt(table, k + f) * at(c - k) + KernelAt(table, k - f) * at(c + k);
        }
        out[n] = static_cast<float>(sum);
    }
}

}  // namespace

const double* GetResampleKernel()
{
    // Built on the first call and kept until the program ends; the language makes this
    // initialization happen once even when several threads arrive together.
    static const std::array<double, kResampleKernelSize> table = MakeKernel();
    return table.data();
}

void ApplyGainRamp(float* samples, int32_t count, int32_t startIndex, float startGain, int32_t endIndex,
                   float endGain, float depth)
{
    if (count <= 0 || endIndex <= startIndex || std::fabs(depth) < 1e-10f)
        return;
    // The depth blends every gain toward 1, also where the ramp lies wholly outside the block.
    if (depth != 1.0f) {
        // A gain of 0.5 at depth 0.5 becomes 0.25 + 0.5 = 0.75.
        startGain = startGain * depth + (1.0f - depth);
        endGain = endGain * depth + (1.0f - depth);
    }
    if (endIndex < 0) {
        if (!NearOne(endGain))
            MultiplyConstant(samples, count, endGain);
        return;
    }
    if (startIndex >= count) {
        if (!NearOne(startGain))
            MultiplyConstant(samples, count, startGain);
        return;
    }
    int32_t first = startIndex > 0 ? startIndex : 0;
    if (first > count - 1)
        first = count - 1;
    // The part of the ramp inside the block, both ends included. With startIndex -2, endIndex 6,
    // count 4 and gains 0 to 1, first is 0 and last is 3, and gainAt gives 2/8 = 0.25 and 5/8 =
    // 0.625 there.
    const int32_t last = endIndex < count - 1 ? endIndex : count - 1;
    // Subtracted in 64 bits because indices far apart, such as a large negative start and a large
    // positive end, would overflow 32.
    const float inverseSpan = 1.0f / static_cast<float>(static_cast<int64_t>(endIndex) - startIndex);
    auto gainAt = [&](int32_t k) {
        return startGain + (endGain - startGain) *
                               (static_cast<float>(static_cast<int64_t>(k) - startIndex) * inverseSpan);
    };
    if (first > 0 && !NearOne(startGain))
        MultiplyConstant(samples, first, startGain);
    // A single ramp sample is handled apart, since the step below divides by last - first.
    if (last == first)
        samples[first] *= gainAt(last);
    else {
        const float from = gainAt(first);
        // For gains 0.25 and 0.625 at samples 0 and 3 the step is 0.125 per sample. Below 1e-10
        // the ramp counts as flat and one constant gain does.
        const double step = (static_cast<double>(gainAt(last)) - from) / (last - first);
        if (std::fabs(step) >= 1e-10)
            VectorMultiplyByRamp(samples + first, samples + first, last - first + 1, from, step);
        else if (!NearOne(from))
            MultiplyConstant(samples + first, last - first + 1, from);
    }
    if (last < count - 1 && !NearOne(endGain))
        MultiplyConstant(samples + last + 1, count - 1 - last, endGain);
}

void ScaleInto(float* destination, const float* source, int32_t count, float gain, bool accumulate)
{
    if (count <= 0)
        return;
    if (accumulate)
        VectorMultiplyAccumulate(destination, source, count, gain);
    else
        for (int32_t i = 0; i < count; ++i)
            destination[i] = source[i] * gain;
}

double ResampleChannels(RSampleBuffer& destination, int32_t destinationOffset, int32_t count,
                        const RSampleBuffer& source, double position, double step, float gain)
{
    if (count <= 0)
        return position;
    // Larger requests run in pieces that fit the scratch array, each starting at the position the
    // previous one returned, so the pieces join without a gap.
    if (count > kBlock) {
        for (int32_t done = 0; done < count; done += kBlock) {
            const int32_t chunk = count - done < kBlock ? count - done : kBlock;
            position =
                ResampleChannels(destination, destinationOffset + done, chunk, source, position, step, gain);
        }
        return position;
    }
    const double available =
        std::floor((static_cast<double>(static_cast<float>(source.length)) - 1.0 - position) / step);
    // Outputs the source can still supply. With 100 source samples, position 0 and step 2,
    // available is floor(99 / 2) = 49, so a request for 64 renders 49 samples and clears the other
    // 15.
    int32_t usable = 0;
    if (available >= 1.0)  // false for NaN as well
        usable = available < count ? static_cast<int32_t>(available) : count;
    // Without source channels the modulo below would divide by zero; with usable at 0 the
    // destination is only cleared.
    if (source.channels <= 0)
        usable = 0;
    float scratch[kBlock];
    for (int32_t k = 0; k < destination.channels; ++k) {
        float* out = destination.channelData[k] + destinationOffset;
        if (usable > 0) {
            ResampleCubic(scratch, usable, source.channelData[k % source.channels], source.length - 2,
                          position, step);
            ScaleInto(out, scratch, usable, gain, false);
        }
        std::memset(out + usable, 0, sizeof(float) * static_cast<size_t>(count - usable));
    }
    // Advances by the rendered samples only; the cleared tail does not move the position.
    return position + step * usable;
}

void MapThroughBreakpoints(const RCurveSegments& segments, float* output, const float* input, int32_t count)
{
    const int32_t segmentCount = segments.GetCount();
    if (segmentCount <= 0)
        return;
    // k is kept from run to run, so slowly moving input finds its segment in few steps, while a
    // jump in either direction walks there one segment at a time.
    int32_t k = 0;
    int32_t i = 0;
    while (i < count) {
        const double x = input[i];
        // A segment covers the positions from the previous EndX up to, but not including, its own.
        // With ends at 0.5 and 1.0, an input of 0.5 belongs to the second segment.
        while (k > 0 && x < segments[k - 1].EndX)
            --k;
        // The last segment takes whatever is left (NaN included), so the walk never leaves the array.
        while (k < segmentCount - 1 && !(x < segments[k].EndX))
            ++k;
        const double lower = k > 0 ? segments[k - 1].EndX : -1.7e308;
        const double upper = k < segmentCount - 1 ? segments[k].EndX : HUGE_VAL;
        // The run grows while inputs stay in segment k: with ends at 0.5 and 1.0, the inputs 0.2,
        // 0.4, 0.7 give a run of two and then a run of one. Starting at i + 1 guarantees progress
        // even for NaN, which fails both tests.
        int32_t end = i + 1;
        while (end < count) {
            const double next = input[end];
            if (!(next < upper) || (k > 0 && !(next >= lower)))
                break;
            ++end;
        }
        // The run is measured before it is rendered, and output past end is still untouched, so
        // the next input is intact when both arrays are the same.
        segments[k].RenderAt(output + i, input + i, end - i);
        i = end;
    }
}

void RSampleBuffer::Resample(int32_t newLength, bool highQuality, bool keepLevel)
{
    if (newLength == length)
        return;
    if (newLength < 0)
        throw RException("Invalid sample buffer size.", kExceptionGeneral);
    // Source samples per output sample. A newLength of 0 makes this infinite, but both paths then
    // have no output to compute.
    const double ratio = static_cast<double>(length) / newLength;
    // Going from 1000 to 500 samples gives a ratio of 2, and keepLevel then doubles every sample.
    const float gain = keepLevel ? static_cast<float>(ratio) : 1.0f;
    RSampleBuffer resampled;
    // Cleared, so that an output the sinc path does not reach (its accumulated position may pass
    // the end one sample early) is silence rather than whatever the allocation held.
    resampled.Configure(channels, sampleRate, newLength, true);
    if (highQuality) {
        for (int32_t c = 0; c < channels; ++c) {
            ResampleSinc(resampled.channelData[c], newLength, channelData[c], length, ratio);
            if (keepLevel)
                MultiplyConstant(resampled.channelData[c], newLength, gain);
        }
    } else
        ResampleChannels(resampled, 0, newLength, *this, 0.0, ratio, gain);
    // Has to come last: the loops above still read this buffer's own channels, which are released
    // here together with its custom chunks.
    TakeChannelsFrom(resampled);
}

void RSampleBuffer::ChangeSampleRate(double newRate, bool highQuality, bool keepLevel)
{
    // Rates that round to the same whole number count as equal, so going from 44100 to 44100.2
    // changes nothing.
    if (std::nearbyint(newRate) == std::nearbyint(sampleRate))
        return;
    if (length > 0) {
        // 1000 samples taken from 44100 to 48000 give 1088.4, cut to 1088.
        const double newLength = std::trunc(static_cast<double>(length) * newRate / sampleRate);
        // Written as a negation so that NaN is rejected too, before the cast to int32_t.
        if (!(newLength >= 0.0 && newLength <= 2147483647.0))
            throw RException("Invalid sample rate.", kExceptionGeneral);
        Resample(static_cast<int32_t>(newLength), highQuality, keepLevel);
        // Stored after Resample, so an exception thrown there leaves the old rate in place.
        sampleRate = newRate;
    }
}
