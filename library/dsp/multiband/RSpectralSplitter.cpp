#include "dsp/multiband/RSpectralSplitter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/RScratchBuffer.h"
#include "dsp/multiband/RLinearPhaseCrossover.h"
#include "dsp/primitives/RPrimitives.h"

// ---- RTransientFollower

float RTransientFollower::Follow(float x)
{
    const double w = average.GetLength();
    const double before = average.GetRunningSum();
    average.ProcessBlock(&x, 1);
    const double after = average.GetRunningSum();
    const double ratio = std::max(after / w, 1e-8) / std::max(before / w, 1e-8);
    float v = 0;
    if (ratio > 1.0)
        v = static_cast<float>(std::min((ratio - 1.0) * riseScale, ceiling) / ceiling);
    envelope = std::max(envelope * decayFactor, static_cast<double>(v));
    // The level is clamped to 1e-15 before its logarithm anyway; cutting the decay there keeps
    // it out of subnormal numbers, which cost a hundred times more on the audio thread.
    if (envelope < 1e-15)
        envelope = 0;
    return static_cast<float>(std::min(envelope, 1.0));
}

// ---- RBandOutputTable

void RBandOutputTable::Prepare(int32_t newBands, int32_t newChannels, int32_t newStride, int32_t newBlockLength)
{
    newBands = std::max(newBands, 0);
    newChannels = std::max(newChannels, 0);
    newStride = std::max(newStride, newChannels);
    newBlockLength = std::max(newBlockLength, 0);
    if (newBands == bands && newChannels == channels && newStride == stride && newBlockLength == blockLength)
        return;
    const int64_t floats = static_cast<int64_t>(newBands) * newChannels * newBlockLength;
    // Allocates only beyond the capacity: at set-up, or for the first block longer than any before.
    buffer.Resize(static_cast<int32_t>(floats));
    const size_t entries = static_cast<size_t>(newBands) * newStride;
    if (pointers.size() != entries)
        pointers.resize(entries);
    std::fill(pointers.begin(), pointers.end(), nullptr);
    for (int32_t b = 0; b < newBands; ++b)
        for (int32_t j = 0; j < newChannels; ++j)
            pointers[j + static_cast<size_t>(newStride) * b] =
                buffer.Data() + (static_cast<size_t>(b) * newChannels + j) * newBlockLength;
    bands = newBands;
    channels = newChannels;
    stride = newStride;
    blockLength = newBlockLength;
}

void RBandOutputTable::Reserve(int32_t maxBands, int32_t maxChannels, int32_t maxStride, int32_t maxBlockLength)
{
    maxBands = std::max(maxBands, 0);
    maxChannels = std::max(maxChannels, 0);
    maxStride = std::max(maxStride, maxChannels);
    const int64_t floats = static_cast<int64_t>(maxBands) * maxChannels * std::max(maxBlockLength, 0);
    const int32_t used = buffer.Size();
    // Growing keeps the content: the pointers stay valid only after Prepare lays them out again,
    // which a changed buffer address needs.
    float* const before = buffer.Data();
    buffer.Resize(static_cast<int32_t>(std::min<int64_t>(floats, 2147483647)));
    buffer.Resize(used);
    pointers.reserve(static_cast<size_t>(maxBands) * maxStride);
    if (buffer.Data() != before)
        bands = channels = stride = blockLength = -1;  // the next Prepare relays every pointer
}

// ---- RSpectralSplitter

namespace
{
// A follower as it starts: no history, a one-value average.
void StartAfresh(RTransientFollower& follower)
{
    follower.resolution = 0.01;
    follower.framesPerSecond = 0;
    follower.riseScale = 0;
    follower.ceiling = 0;
    follower.release = 0;
    follower.decayFactor = 0;
    follower.envelope = 0;
    follower.average.SetLength(1);
    follower.average.Reset();
}

// The frame size Configure keeps for a requested one.
int32_t PowerOfTwoFrame(int32_t n)
{
    return n < 1 ? 0 : static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(n)));
}
}  // namespace

RSpectralSplitter::RSpectralSplitter()
{
    overlap = settings.overlap;
}

int32_t RSpectralSplitter::FrameSizeForResolution(double resolution, double sampleRate)
{
    const int32_t k = static_cast<int32_t>(std::nearbyint(4.0 * resolution));
    return NearestPowerOfTwo(static_cast<int32_t>(std::nearbyint(sampleRate / 48000.0 * std::ldexp(1.0, k + 9))));
}

double RSpectralSplitter::OverlapForResolution(double resolution)
{
    return 0.3 * resolution + 0.6;
}

RSpectralSplitterLimits RSpectralSplitter::LimitsForResolutions(double sampleRate, int32_t channels,
                                                                int32_t channelStride, int32_t bandCount,
                                                                double transientResolution)
{
    RSpectralSplitterLimits limits;
    limits.channels = channels;
    limits.channelStride = channelStride;
    limits.bandCount = bandCount;
    limits.sampleRate = sampleRate;
    limits.transientResolution = transientResolution;
    // Resolutions round to k = 0 .. 4 quarters; each k's frame size comes with overlaps up to
    // the one of its largest resolution, (k + 1/2) / 4 (the rounding of the half may go either
    // way: the bound holds for both).
    for (int32_t k = 0; k <= 4; ++k)
    {
        RSpectralSplitterFrame frame;
        frame.frameSize = FrameSizeForResolution(k / 4.0, sampleRate);
        frame.overlap = OverlapForResolution(std::min(1.0, (k + 0.5) / 4.0));
        limits.frames.push_back(frame);
    }
    return limits;
}

void RSpectralSplitter::Reserve(const RSpectralSplitterLimits& limits)
{
    const int32_t channelCount = std::max(limits.channels, 0);
    const int32_t stride = std::max(limits.channelStride, channelCount);
    const int32_t bands = std::max(limits.bandCount, 0);
    const double rate = limits.sampleRate > 0.0 && std::isfinite(limits.sampleRate) ? limits.sampleRate : 0.0;

    std::vector<int32_t> sizes;
    int32_t largest = 0;
    for (const RSpectralSplitterFrame& frame : limits.frames)
    {
        const int32_t n = PowerOfTwoFrame(frame.frameSize);
        if (n < 1)
            continue;
        sizes.push_back(n);
        largest = std::max(largest, n);
    }
    RMultiSpectralProcessor::Reserve(sizes.data(), static_cast<int32_t>(sizes.size()), channelCount, stride, 1,
                                     bands);
    bandTable.Reserve(bands, channelCount, stride, std::max(bandTable.blockLength, kPreparedBlockLength));

    // Follower i exists at every frame size with more than i bins; its average is as long as
    // the longest transient resolution over the shortest hop of those sizes (the largest
    // overlap), computed as ConfigureFollowers computes it.
    const int32_t bins = largest / 2;
    // Room for up to a second of frames: a longer resolution still works, its Configure allocates.
    const double reservedResolution = std::clamp(limits.transientResolution, 0.0, 1.0);
    std::vector<double> longest(static_cast<size_t>(bins), 1.0);
    for (const RSpectralSplitterFrame& frame : limits.frames)
    {
        const int32_t n = PowerOfTwoFrame(frame.frameSize);
        if (n < 2)
            continue;
        double frameOverlap = frame.overlap >= 0.0 ? frame.overlap : 0.0;
        frameOverlap = std::min(frameOverlap, 1.0 - 1.0 / n);
        const double position = std::max(std::min(std::trunc(frameOverlap * n), static_cast<double>(n - 1)), 0.0);
        const double framesPerSecond = rate / (n - static_cast<int32_t>(position));
        double w = std::max(1.0, std::trunc(reservedResolution * framesPerSecond));
        w = std::isfinite(w) ? std::min(w, 1e6) : 1.0;
        for (int32_t i = 0; i < n / 2; ++i)
            longest[i] = std::max(longest[i], w);
    }
    if (followers.size() < static_cast<size_t>(channelCount))
        followers.resize(static_cast<size_t>(channelCount));
    for (FollowerArray& array : followers)
    {
        if (array.capacity < bins)
        {
            array.items = std::make_unique<RTransientFollower[]>(static_cast<size_t>(bins));
            array.capacity = bins;
            array.count = 0;
        }
        for (int32_t i = 0; i < bins; ++i)
            array.items[i].average.Reserve(longest[i]);
    }

    // Each frame's analysis holds one block of 8N bytes.
    analysisScratch.Reserve(8 * static_cast<int64_t>(largest));
}

void RSpectralSplitter::Configure(const RSpectralSplitterSettings& newSettings)
{
    settings = newSettings;
    settings.channels = std::max(settings.channels, 0);
    settings.bandCount = std::max(settings.bandCount, 0);
    settings.channelStride = std::max(settings.channelStride, settings.channels);
    settings.splitLevels = nullptr;  // borrowed for this call only
    // The settings come from stored state: keep every derived value finite. The transforms
    // need a power of two (the latency the engine reports follows the frame size kept here).
    settings.frameSize = PowerOfTwoFrame(settings.frameSize);
    if (!(settings.overlap >= 0.0))
        settings.overlap = 0.0;
    if (settings.frameSize > 0)
        settings.overlap = std::min(settings.overlap, 1.0 - 1.0 / settings.frameSize);
    if (!(settings.sampleRate > 0.0) || !std::isfinite(settings.sampleRate))
        settings.sampleRate = 0.0;
    if (!std::isfinite(settings.tone))
        settings.tone = 0.0;

    inputCount = 1;
    outputCount = settings.bandCount;
    channels = settings.channels;
    channelStride = settings.channelStride;
    frameSize = settings.frameSize;
    overlap = settings.overlap;
    Setup();
    levelSplit.Set(settings.bandCount, newSettings.splitLevels, newSettings.slope);
    // The engine's blocks are sized at set-up; growing the table here keeps the audio path free
    // of allocation for every block up to this length.
    bandTable.Prepare(settings.bandCount, settings.channels, settings.channelStride,
                      std::max(bandTable.blockLength, kPreparedBlockLength));

    if (settings.mode == 1)
        ConfigureFollowers();
}

void RSpectralSplitter::ConfigureFollowers()
{
    const int32_t bins = std::max(frameSize, 0) / 2;
    const size_t used = static_cast<size_t>(settings.channels);
    if (followers.size() < used)
        followers.resize(used);  // allocates only beyond what Reserve made
    for (size_t c = 0; c < followers.size(); ++c)
    {
        FollowerArray& array = followers[c];
        if (c >= used)
        {
            // An idle channel's history is gone: used again, it starts afresh.
            array.count = 0;
            continue;
        }
        if (array.count != bins)
        {
            // Bins of another frame size are other frequencies: their history does not carry over.
            if (bins > array.capacity)
            {
                array.items = std::make_unique<RTransientFollower[]>(static_cast<size_t>(bins));
                array.capacity = bins;
            }
            else
            {
                for (int32_t i = 0; i < bins; ++i)
                    StartAfresh(array.items[i]);
            }
            array.count = bins;
        }
    }
    if (frameSize < 2)
        return;

    const double framesPerSecond = settings.sampleRate / GetHop();
    const double riseScale = framesPerSecond / 44100.0;
    const double r = settings.transientResolution;
    const double release = settings.transientRelease;
    const double windowLength = std::max(1.0, std::trunc(r * framesPerSecond));
    double ceiling = 0.01040297688 + r * (-0.354776623542 + r * (9.19609538838 + r * (-139.423931897 +
                     r * (1110.73858786 + r * (-4340.17949486 + r * 6571.60321045)))));
    // The ceiling stays above 0.0006 for every resolution of 0 s or more; keep the division
    // defined for a negative one too.
    if (!(ceiling > 1e-12))
        ceiling = 1e-12;
    const double framesOfRelease = framesPerSecond * release;
    // A negative or not-a-number release would make the envelope grow without end: no hold then.
    const double decay = framesOfRelease >= 1e-10 ? std::exp(-1.0 / framesOfRelease) : 0.0;

    for (FollowerArray& array : followers)
        for (int32_t i = 0; i < array.count; ++i)
        {
            RTransientFollower& f = array.items[i];
            f.resolution = r;
            f.release = release;
            f.framesPerSecond = framesPerSecond;
            f.riseScale = riseScale;
            f.ceiling = ceiling;
            f.decayFactor = decay;
            // SetLength keeps the history when the length is unchanged.
            f.average.SetLength(std::isfinite(windowLength) ? std::min(windowLength, 1e6) : 1.0);
        }
}

void RSpectralSplitter::ResetState()
{
    Reset();
    for (FollowerArray& array : followers)
        for (int32_t i = 0; i < array.count; ++i)
        {
            array.items[i].average.Reset();
            array.items[i].envelope = 0;
        }
}

void RSpectralSplitter::ProcessBand(int32_t band, const float* const* inputs, float* const* outputs, int32_t count)
{
    const int32_t bands = settings.bandCount;
    if (count <= 0 || band < 0 || band >= bands || settings.channels <= 0)
        return;
    if (band == 0)
    {
        bandTable.Prepare(bands, settings.channels, settings.channelStride, count);
        Process(inputs, bandTable.Pointers(), count);
    }
    const int32_t n = std::min(count, bandTable.blockLength);
    for (int32_t j = 0; j < settings.channels; ++j)
        std::memcpy(outputs[j], bandTable.Band(band, j), sizeof(float) * static_cast<size_t>(n));
}

void RSpectralSplitter::ProcessSpectrum(float* const* inputSpectra, float* const* outputSpectra, int32_t n)
{
    const int32_t bins = n / 2;
    const int32_t bands = outputCount;
    if (bins <= 0 || bands <= 0)
    {
        for (int32_t b = 0; b < bands; ++b)
            for (int32_t c = 0; c < channels; ++c)
                std::memcpy(outputSpectra[c + channelStride * b], inputSpectra[c], sizeof(float) * static_cast<size_t>(n));
        return;
    }
    RScratchScope scratch(analysisScratch, 8 * static_cast<int64_t>(n));
    float* magnitude = scratch.As<float>();
    float* level = magnitude + bins;
    float* work = level + bins;
    float* gain = work + bins;

    const bool transientMode = settings.mode == 1 && n >= 2;
    const double levelScale = std::sqrt(1.0 / n);
    const int32_t splits = std::min(bands, levelSplit.bandCount) - 1;

    for (int32_t c = 0; c < channels; ++c)
    {
        const float* in = inputSpectra[c];
        for (int32_t i = 0; i < bins; ++i)
        {
            magnitude[i] = std::hypot(in[2 * i], in[2 * i + 1]);
            level[i] = static_cast<float>(magnitude[i] * levelScale);
        }
        if (std::fabs(settings.tone) >= 1e-10)
            ApplySpectralSlope(level, level, bins, settings.tone, settings.sampleRate);
        if (settings.smoothingWidth > 0)
        {
            MovingAverageCentered(work, level, bins, settings.smoothingWidth, true);
            std::swap(level, work);
        }
        if (transientMode && static_cast<size_t>(c) < followers.size() && followers[c].count == bins)
        {
            RTransientFollower* follower = followers[c].items.get();
            for (int32_t i = 0; i < bins; ++i)
                level[i] = follower[i].Follow(level[i]);
        }
        for (int32_t i = 0; i < bins; ++i)
            level[i] = static_cast<float>(std::log(std::max(static_cast<double>(level[i]), 1e-15)) * 8.685889638065037);

        for (int32_t b = 0; b < bands; ++b)
        {
            float* out = outputSpectra[c + channelStride * b];
            if (splits < 1)
            {
                std::memcpy(out, in, sizeof(float) * static_cast<size_t>(n));
                continue;
            }
            for (int32_t i = 0; i < bins; ++i)
            {
                const double s = levelSplit.BandGainDb(b, level[i]);
                // Below -600 dB the single-precision gain would be subnormal (slow in the
                // transforms that follow); it is 0 for every purpose.
                // A bin inside the band (s exactly 0) passes whole without an exponential.
                if (s == 0.0)
                    gain[i] = 1.0f;
                else
                    gain[i] = s < -600.0 ? 0.0f : std::exp(static_cast<float>(s * 0.115129255));
            }
            // A real gain keeps the bin's phase: scaling the pair is the same as scaling its
            // magnitude and converting back.
            for (int32_t i = 0; i < bins; ++i)
            {
                out[2 * i] = in[2 * i] * gain[i];
                out[2 * i + 1] = in[2 * i + 1] * gain[i];
            }
        }
    }
}
