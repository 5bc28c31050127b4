// The spectrum analyzer's audio side: which blocks reach which source, the decimation and the
// frames of the five resolution bands, each frame's spectrum and its push into the statistics.
// Audio thread, under the feed lock; nothing allocates once the set-up sized the frames.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "dsp/primitives/RPrimitives.h"

namespace {

// Samples handled at once on the stack (mixes, decimation, band steps).
constexpr int32_t kChunk = 1024;

}  // namespace

// Maps the choice onto the signals on offer. With only the side chain, choice 1 becomes code 2;
// with only the input, choices 2 to 5 become code 3. Neither flag would also select the side-chain
// table, so FeedInput and FeedOutput deal with that case before asking.
int32_t RSpectrumAnalyzer::GetSourceCode() const
{
    static constexpr int32_t kInputOnly[6] = {0, 1, 3, 3, 3, 3};
    static constexpr int32_t kSideChainOnly[6] = {1, 2, 5, 1, 1, 1};
    const bool input = (Flags & 0x04) != 0;
    const bool sideChain = (Flags & 0x02) != 0;
    const int32_t choice = std::clamp(Source, 0, 5);
    if (input && sideChain)
        return choice;
    return input ? kInputOnly[choice] : kSideChainOnly[choice];
}

bool RSpectrumAnalyzer::IsFeedWanted(bool input) const
{
    // Only the input side accepts EnableWhenHidden in place of an active curve or sonogram; the
    // output side still needs one of them active.
    const bool shown = CurveActive || SonogramActive || (input && EnableWhenHidden);
    return shown && (EnableWhenHidden || (AttachedDisplays > 0 && !Freeze)) && Fft.size >= 2;
}

void RSpectrumAnalyzer::FeedInput(const float* const* inputs, const float* const* sideChain, int32_t n,
                                  int32_t channels)
{
    if (!IsFeedWanted(true) || !inputs || n <= 0)
        return;
    // An owner without optional signals is analysed from its output alone, which FeedOutput sends
    // to source A.
    if (!(Flags & kOptionalSignalFlags))
        return;
    // FeedChannel takes the same lock again on this thread for blocks with two or more channels,
    // so it has to be re-entrant.
    RLockGuard guard(FeedLock);
    switch (GetSourceCode())
    {
    case 0:
        FeedChannel(inputs, n, channels, -1);
        break;
    case 2:
        FeedChannel(sideChain, n, channels, -1);
        break;
    case 3:
        // Only half of the comparison: the input goes to source A now, and FeedOutput sends the
        // output to B at the end of the owner's block.
        FeedChannel(inputs, n, channels, 0);
        break;
    case 4:
        FeedChannel(inputs, n, channels, 0);
        FeedChannel(sideChain, n, channels, 1);
        break;
    case 5:
        // The output takes source A for this code, so the side chain goes to B here and FeedOutput
        // fills A later.
        FeedChannel(sideChain, n, channels, 1);
        break;
    default:
        break;
    }
}

void RSpectrumAnalyzer::FeedOutput(const float* const* outputs, int32_t n, int32_t channels)
{
    if (!IsFeedWanted(false) || !outputs || n <= 0)
        return;
    RLockGuard guard(FeedLock);
    if (!(Flags & kOptionalSignalFlags))
    {
        FeedChannel(outputs, n, channels, -1);
        return;
    }
    switch (GetSourceCode())
    {
    case 1:
        FeedChannel(outputs, n, channels, -1);
        break;
    case 3:
        FeedChannel(outputs, n, channels, 1);
        break;
    case 5:
        FeedChannel(outputs, n, channels, 0);
        break;
    default:
        break;
    }
}

// Does the work of FeedInput and FeedOutput in one call, so both halves of a comparison are fed
// under one hold of the lock.
void RSpectrumAnalyzer::FeedAudio(const float* const* input, const float* const* sideChain,
                                  const float* const* output, int32_t n, int32_t channels)
{
    const bool shown = CurveActive || SonogramActive || EnableWhenHidden;
    if (!shown || !(EnableWhenHidden || (AttachedDisplays > 0 && !Freeze)) || n <= 0 || Fft.size < 2)
        return;
    if (!FeedLock.Lock(false))
        return;  // the editor is busy with this analyzer: the block is not shown
    // Releases the lock on the several return paths below.
    struct RUnlock {
        RCriticalSection& lock;
        ~RUnlock() { lock.Unlock(); }
    } unlock{FeedLock};
    // These tables repeat those of GetSourceCode and have to stay in step with them, or the two
    // feeding styles would route the same choice differently.
    static constexpr int32_t kInputOnly[6] = {0, 1, 3, 3, 3, 3};
    static constexpr int32_t kSideChainOnly[6] = {1, 2, 5, 1, 1, 1};
    const bool hasInput = (Flags & 0x04) != 0;
    const bool hasSideChain = (Flags & 0x02) != 0;
    if (!hasInput && !hasSideChain) {
        FeedChannel(output, n, channels, -1);
        return;
    }
    // Has to precede the table lookups, which hold six entries. GetSourceCode clamps such a choice
    // instead.
    if (Source < 0 || Source > 5)
        return;
    const int32_t route = hasInput && hasSideChain ? Source
                          : hasInput               ? kInputOnly[Source]
                                                   : kSideChainOnly[Source];
    switch (route) {
        case 0:
            FeedChannel(input, n, channels, -1);
            break;
        case 1:
            FeedChannel(output, n, channels, -1);
            break;
        case 2:
            FeedChannel(sideChain, n, channels, -1);
            break;
        case 3:
            FeedChannel(input, n, channels, 0);
            FeedChannel(output, n, channels, 1);
            break;
        case 4:
            FeedChannel(input, n, channels, 0);
            FeedChannel(sideChain, n, channels, 1);
            break;
        case 5:
            FeedChannel(output, n, channels, 0);
            FeedChannel(sideChain, n, channels, 1);
            break;
        default:
            break;
    }
}

void RSpectrumAnalyzer::FeedChannel(const float* const* channels, int32_t n, int32_t count, int32_t target)
{
    if (!channels || !channels[0] || count < 1)
        return;
    // Targets -1 and 0 both mean source A; they differ only in mode 3, where -1 permits the left
    // and right split.
    RSpectrumSource& source = target == 1 ? SourceB : SourceA;
    // With one usable channel the mode has no meaning, so the samples pass straight on. This path
    // does not take the feed lock itself and relies on the caller holding it.
    if (count < 2 || !channels[1])
    {
        TakeSamples(source, channels[0], n);
        return;
    }
    RLockGuard guard(FeedLock);
    switch (AnalyzerChannelMode)
    {
    case 0:
        TakeSamples(source, channels[0], n);
        return;
    case 1:
        TakeSamples(source, channels[1], n);
        return;
    case 3:
        // The split needs both sources. When the target is 0 or 1 the other source belongs to
        // another signal, so the mode falls through to the mean.
        if (target == -1)
        {
            TakeSamples(SourceA, channels[0], n);
            TakeSamples(SourceB, channels[1], n);
            return;
        }
        break;
    default:
        break;
    }
    // The mean of all channels, a chunk at a time on the stack.
    float mix[kChunk];
    for (int32_t done = 0; done < n; done += kChunk)
    {
        const int32_t m = std::min(kChunk, n - done);
        if (count == 2)
        {
            VectorMultiplyAdd(mix, channels[0] + done, m, 0.5f, 0.0f);
            VectorMultiplyAccumulate(mix, channels[1] + done, m, 0.5f);
        }
        else
        {
            // More than two channels are summed first and divided by their count afterwards. A
            // null channel adds nothing but still counts in the divisor.
            std::memcpy(mix, channels[0] + done, static_cast<size_t>(m) * sizeof(float));
            for (int32_t c = 1; c < count; ++c)
                if (channels[c])
                    VectorAdd(mix, channels[c] + done, m);
            VectorMultiplyAdd(mix, mix, m, 1.0f / static_cast<float>(count), 0.0f);
        }
        TakeSamples(source, mix, m);
    }
}

void RSpectrumAnalyzer::TakeSamples(RSpectrumSource& source, const float* samples, int32_t n)
{
    if (!source.SetUp)
    {
        // A source that was never set up: multi-resolution, logarithmic, every layer.
        const bool all[kChannels] = {true, true, true, true};
        SetupSource(source, true, true, all);
    }
    const int32_t fftSize = Fft.size;
    RSpectrumSource::RBandFrame& stage = source.Frames[0];
    // Frames sized for another FFT length are not filled; the block is dropped until the sizes
    // agree.
    if (fftSize < 2 || static_cast<int32_t>(stage.frame.size()) != fftSize)
        return;
    auto append = [&](const float* in, int32_t m) {
        while (m > 0)
        {
            // Takes no more than the frame has room for. With 4096 points, 4000 filled and 1024
            // samples arriving, 96 complete the frame, ComputeSpectrum sets the fill back to the
            // overlap, and the other 928 follow in the next rounds.
            const int32_t take = std::min(m, fftSize - stage.fill);
            std::memcpy(stage.frame.data() + stage.fill, in, static_cast<size_t>(take) * sizeof(float));
            stage.fill += take;
            in += take;
            m -= take;
            if (stage.fill >= fftSize)
                ComputeSpectrum(source, 0);
        }
    };
    const int32_t d = std::max(Decimation, 1);
    if (d < 2)
    {
        append(samples, n);
        return;
    }
    // Behind the anti-alias low-pass every d-th sample goes on; the count runs on across calls,
    // so blocks of any length keep the same spacing.
    float filtered[kChunk];
    for (int32_t done = 0; done < n; done += kChunk)
    {
        const int32_t m = std::min(kChunk, n - done);
        // The filter must see the samples that are about to be discarded, and its state lives in
        // the source, so it runs on smoothly across chunks and blocks.
        FilterCascadeProcess(DecimationFilters, source.DecimationState, 4, samples + done, filtered, m, true);
        int32_t kept = 0;
        for (int32_t i = 0; i < m; ++i)
        {
            // Compacting in place works because kept never passes i. With d = 2 and phase 0, five
            // samples keep numbers 0, 2 and 4 and leave the phase at 1, so the next block skips
            // its first sample.
            if (source.DecimationPhase == 0)
                filtered[kept++] = filtered[i];
            source.DecimationPhase = (source.DecimationPhase + 1) % d;
        }
        append(filtered, kept);
    }
}

// Expects a full frame. The next band is fed first, because a recursive call uses the same
// feedFrame and feedMagnitudes and would overwrite this band's spectrum; the frame is shifted
// last, since both steps read it.
void RSpectrumAnalyzer::ComputeSpectrum(RSpectrumSource& source, int32_t band)
{
    const int32_t fftSize = Fft.size;
    RSpectrumSource::RBandFrame& stage = source.Frames[band];
    // Staying below the FFT size guarantees that a processed frame has room again, without which
    // the loop in TakeSamples would not advance.
    const int32_t overlap = std::clamp(source.Overlap, 0, fftSize - 1);

    // The next resolution band takes the newest F - u samples at half the rate.
    if (band <= 3 && source.MultiResolution)
    {
        RSpectrumSource::RBandFrame& next = source.Frames[band + 1];
        if (static_cast<int32_t>(next.frame.size()) == fftSize)
        {
            float halved[kChunk];
            // The first overlap samples were kept from the frame before, so only the rest is
            // passed down. With 4096 points and an overlap of 3072, the 1024 newest samples become
            // 512 for the next band.
            const float* in = stage.frame.data() + overlap;
            int32_t remaining = (fftSize - overlap) / 2;
            while (remaining > 0)
            {
                // Three limits apply: the samples left, the room in the next frame, and the stack
                // buffer, which holds two filtered samples for each one kept.
                const int32_t outCount = std::min({remaining, fftSize - next.fill, kChunk / 2});
                FilterCascadeProcess(HalfBandFilters, stage.halfBand, 4, in, halved, 2 * outCount, true);
                for (int32_t i = 0; i < outCount; ++i)
                    next.frame[static_cast<size_t>(next.fill + i)] = halved[2 * i];
                next.fill += outCount;
                in += 2 * outCount;
                remaining -= outCount;
                // The recursive call resets next.fill to the overlap, so this loop goes on with
                // room in the frame. It ends at band 4, which has no successor.
                if (next.fill >= fftSize)
                    ComputeSpectrum(source, band + 1);
            }
        }
    }

    // The windowed frame (zero beyond the window) through the forward FFT.
    const int32_t width = std::min(AnalysisWindow.Size(), fftSize);
    float* frame = feedFrame.data();
    for (int32_t i = 0; i < width; ++i)
        frame[i] = stage.frame[static_cast<size_t>(i)] * AnalysisWindow[i];
    std::fill(frame + width, frame + fftSize, 0.0f);
    Fft.Forward(frame);
    PostProcessSpectrum(source, frame, band);

    // The newest samples move to the front for the next frame. An overlap above half the frame
    // makes the two ranges intersect, hence memmove.
    std::memmove(stage.frame.data(), stage.frame.data() + fftSize - overlap, static_cast<size_t>(overlap) * sizeof(float));
    stage.fill = overlap;
    // Comes after the push has released the source's lock, because the notice can lead to
    // GetChannelCurve on this same thread. Lower bands fed by this frame have been dealt with by
    // then.
    if (band == 0)
        source.NotifyFrame();
}

void RSpectrumAnalyzer::PostProcessSpectrum(RSpectrumSource& source, float* spectrum, int32_t band)
{
    const int32_t h = Fft.size / 2;
    float* m = feedMagnitudes.data();
    spectrum[1] = 0.0f;  // bin 0 is the DC value alone
    m[0] = std::fabs(spectrum[0]) * MagnitudeScale;
    for (int32_t k = 1; k < h; ++k)
        m[k] = std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]) * MagnitudeScale;

    const double p = PeakDetection;
    if (p > 1e-10)
    {
        const float largest = *std::max_element(m, m + h);
        // The threshold is relative to the strongest bin: -40 dB makes it a hundredth of that
        // magnitude.
        const auto threshold = static_cast<float>(largest * std::pow(10.0, PeakDetectionThreshold / 20.0));
        // The factor for bins that are not peaks: about 0.001 at p = 0.5 and a millionth at p = 1.
        const auto attenuation = static_cast<float>(std::exp2(-19.931568569324174 * p));
        int32_t from = 0;  // first bin not yet attenuated
        if (2 * h >= 10)
        {
            // The test looks two bins to either side, so k stays between 2 and h - 3.
            const int32_t end = h < 6 ? 3 : h - 2;
            for (int32_t k = 2; k < end; ++k)
                if (m[k] > threshold && m[k] > m[k - 1] && m[k - 1] > m[k - 2] && m[k] > m[k + 1] &&
                    m[k + 1] > m[k + 2])
                {
                    // Lowers the bins between the last peak and this one while the peak keeps its
                    // level. The next possible peak is at least four bins on and looks back only
                    // two, so lowered values cannot disturb its test.
                    for (int32_t j = from; j < k; ++j)
                        m[j] *= attenuation;
                    from = k + 1;
                }
        }
        // Covers what follows the last peak, or the whole spectrum when no peak was found.
        for (int32_t j = from; j < h; ++j)
            m[j] *= attenuation;
    }
    // Comes after the attenuation, which multiplies linear values; the floor keeps silent bins
    // finite.
    if (source.LogDomain)
        for (int32_t k = 0; k < h; ++k)
            m[k] = std::log(std::max(m[k], 1e-10f));

    // The read-out holds the source's lock while it copies: when it does, this spectrum is
    // dropped rather than waited for.
    if (!source.Lock.Lock(false))
        return;
    // Layers without a statistic for this band are skipped, as are statistics sized for another
    // FFT length.
    for (int32_t kind = 0; kind < kChannels; ++kind)
        if (RSpectrumBandAnalyzer* statistic = source.GetBandAnalyzer(kind, band))
            if (statistic->GetMagnitudeCount() == h)
                statistic->Push(m);
    source.Lock.Unlock();
}
