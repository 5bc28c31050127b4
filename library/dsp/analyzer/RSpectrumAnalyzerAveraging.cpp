// The spectrum analyzer's long-term averaging, which spectrum captures read: the feed of a
// running capture, the average's reset and read-out, the spectral smoothing of a captured
// spectrum and the binary form in which captures are kept with a module's settings.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/RException.h"
#include "core/RScratchBuffer.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

// SetupAveraging reserves the mixing scratch for this many floats and FeedAnalysis borrows exactly
// that amount, so both sizes follow this one constant.
constexpr int32_t kChunk = 1024;

}  // namespace

bool RSpectrumAnalyzer::HasChannels() const
{
    return std::any_of(std::begin(ChannelEnabled), std::end(ChannelEnabled), [](bool on) { return on; });
}

// Picks the averaged signal from AnalyzerChannelMode and pushes it under the averaging lock. The
// cheap checks come first, so a frozen analyzer or an empty block returns without touching the
// lock.
void RSpectrumAnalyzer::FeedAnalysis(const float* const* channels, int32_t n, int32_t channelCount, bool force)
{
    if (Freeze || (!force && !HasChannels()))
        return;
    if (channels == nullptr || channels[0] == nullptr || n <= 0 || channelCount < 1)
        return;
    if (!Averaging.Lock.Lock(false))
        return;  // a capture is being started or read out: this block is not averaged
    if (AnalyzerChannelMode == 1 && channelCount >= 2 && channels[1] != nullptr) {
        Averaging.Push(channels[1], n);
    } else if (AnalyzerChannelMode != 2 || channelCount < 2) {
        // Modes 0 and 3 land here, and so does a mono block in either remaining mode, since there
        // is nothing to mix or no second channel to pick.
        Averaging.Push(channels[0], n);
    } else {
        RScratchScope scratch(averagingMix, static_cast<int64_t>(kChunk) * static_cast<int64_t>(sizeof(float)));
        float* mix = scratch.As<float>();
        // The divisor counts null channels too, so they act as silence: with four channels, one of
        // them null, the other three still enter at 0.25.
        const float share = 1.0f / static_cast<float>(channelCount);
        // A block of 2500 samples goes through as 1024, 1024 and 452, which keeps the mix within
        // its reservation.
        for (int32_t done = 0; done < n; done += kChunk) {
            const int32_t m = std::min(kChunk, n - done);
            VectorMultiplyAdd(mix, channels[0] + done, m, share, 0.0f);
            for (int32_t c = 1; c < channelCount; ++c)
                if (channels[c] != nullptr)
                    VectorMultiplyAccumulate(mix, channels[c] + done, m, share);
            Averaging.Push(mix, m);
        }
    }
    // The lock was taken by hand, and the three branches above fall through to this line. An early
    // return added between would leave it held.
    Averaging.Lock.Unlock();
}

void RSpectrumAnalyzer::ResetAverages()
{
    RLockGuard guard(Averaging.Lock);
    Averaging.Reset();
}

void RSpectrumAnalyzer::GetAverageSpectrum(float* out)
{
    RLockGuard guard(Averaging.Lock);
    Averaging.GetAverage(out);
}

void RSpectrumAnalyzer::SetupAveraging(double sampleRate)
{
    RLockGuard guard(Averaging.Lock);
    Averaging.Setup(sampleRate);
    averagingMix.Reserve(static_cast<int64_t>(kChunk) * static_cast<int64_t>(sizeof(float)));
}

void RSpectrumAnalyzer::SmoothSpectrum(const float* in, float* out, int32_t count)
{
    // The bank must take its widths from the current Smoothness before it processes, so the caller
    // needs the analyzer lock that UpdateSmoothing expects.
    UpdateSmoothing();
    Smoothing.ProcessAverage(in, out, count, true);
}

void RSpectrumAnalyzer::SkipSamples(int32_t count)
{
    if (count <= 0 || !(Enabled || SecondEnable))
        return;
    if (!EnableWhenHidden && (!HasChannels() || Freeze))
        return;
    if (!Averaging.Lock.Lock(false))
        return;
    Averaging.Skip(count);
    Averaging.Lock.Unlock();
}

void RSpectrumAnalyzer::ResampleSpectrum(const float* in, int32_t from, float* out, int32_t to)
{
    // Interpolation needs two neighbours. A single value is spread over the whole output, and no
    // values give zeros.
    if (from <= 1) {
        std::fill(out, out + to, from == 1 ? in[0] : 0.0f);
        return;
    }
    for (int32_t j = 0; j < to; ++j) {
        const double x = to > 1 ? static_cast<double>(j) * (from - 1) / (to - 1) : 0.0;
        // Capping k keeps in[k + 1] inside the input at the right end. From 3 values to 5, j = 3
        // gives x = 1.5, the midpoint of in[1] and in[2]; j = 4 gives x = 2, so k is held at 1 and
        // t = 1 selects in[2].
        const auto k = std::min(static_cast<int32_t>(x), from - 2);
        const double t = x - k;
        out[j] = static_cast<float>(in[k] * (1.0 - t) + in[k + 1] * t);
    }
}

void RSpectrumAnalyzer::StoreSpectrum(float* spectrum, const RStorer& storer)
{
    constexpr int32_t kCount = kCurvePoints;
    if (storer.IsStoring()) {
        uint8_t bytes[kCount * 4];
        for (int32_t i = 0; i < kCount; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &spectrum[i], 4);
            // Shifting the bits out fixes the byte order whatever the machine's own: 1.0f,
            // 0x3F800000, is kept as 00 00 80 3F.
            for (int32_t b = 0; b < 4; ++b)
                bytes[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
        }
        storer.element->SetValueData(bytes, sizeof bytes, false);
        return;
    }
    RMemoryStream stream;
    storer.element->WriteValueData(stream, true);
    const int64_t size = stream.GetSize();
    if (size < 4)
        return;
    // Whole division drops a partial trailing value: 4099 bytes still count as 1024 floats.
    const int64_t count = size / 4;
    std::vector<uint8_t> bytes(static_cast<size_t>(count * 4));
    // A short read throws before the spectrum is written, so the caller's values survive a failed
    // load.
    if (stream.Read(bytes.data(), count * 4) != count * 4)
        throw RException("Stream read error.");
    std::vector<float> values(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        for (int32_t b = 0; b < 4; ++b)
            bits |= static_cast<uint32_t>(bytes[static_cast<size_t>(4 * i + b)]) << (8 * b);
        std::memcpy(&values[static_cast<size_t>(i)], &bits, 4);
    }
    if (count == kCount)
        std::memcpy(spectrum, values.data(), sizeof(float) * kCount);
    else
        ResampleSpectrum(values.data(), static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)), spectrum, kCount);
}
