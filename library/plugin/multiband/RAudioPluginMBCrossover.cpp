// Building the multiband plug-in's crossover for its type, band count and split values.

#include <algorithm>
#include <array>
#include <cmath>

#include "plugin/multiband/RAudioPluginMB.h"

namespace {

// Position of a split value (log10 Hz) on the 20 Hz .. 20 kHz decade axis, 0 .. 1.
double AxisPosition(double logHertz)
{
    return logHertz / 3.0 - 0.4336766652213271;
}

// Grows or shrinks an array of owned objects to count, creating the missing ones.
template <typename T, typename Make>
void ResizeOwned(std::vector<std::unique_ptr<T>>& array, size_t count, Make make)
{
    if (array.size() > count)
        array.resize(count);
    while (array.size() < count)
        array.push_back(make());
}

}  // namespace

void RAudioPluginMB::PrepareCrossoverStorage(bool warm)
{
    const size_t channelSlots =
        static_cast<size_t>(std::max(GetInputBusCount(), 1)) * static_cast<size_t>(std::max(channelStride, 1));
    const size_t buses = static_cast<size_t>(std::max(GetInputBusCount(), 1));
    const auto bands = static_cast<size_t>(kBandInstanceCount);
    const int32_t block = std::max(maxBlockSize, 1);
    // A worker making the spectral splitters ready finishes before the set-up changes them.
    if (warm)
        GetThreadPool().CancelJob(SpectralPreparation, RThreadPool::kWaitForever);
    if (CrossoverStates.size() == channelSlots && LinearPhaseStates.size() == channelSlots &&
        SpectralSplitters.size() == buses && LinearPhaseCrossover && !warm)
        return;
    ResizeOwned(CrossoverStates, channelSlots, [] { return std::make_unique<RCrossoverState>(); });
    LinearPhaseStates.resize(channelSlots);
    for (RFFTFilterStateList& list : LinearPhaseStates)
        ResizeOwned(list, bands, [] { return std::make_unique<RFFTFilterState>(); });
    ResizeOwned(SpectralSplitters, buses, [] { return std::make_unique<RSpectralSplitter>(); });
    if (!LinearPhaseCrossover)
    {
        LinearPhaseCrossover = std::make_unique<RLinearPhaseCrossover>();
        LinearPhasePreparation.Target = LinearPhaseCrossover.get();
    }
    AnalogStatesLive = false;
    LinearPhaseStatesLive = 0;
    SpectralSplittersLive = false;
    if (!warm)
        return;

    // Every analog slope's design once at six bands, so that the designs a value change asks
    // for on the audio thread find their section lists in place. What a set-up at the same
    // rate, block size and layout made is still there: it is not made again.
    const double rate = internalSampleRate > 0 ? internalSampleRate : 48000.0;
    if (CrossoverStorageRate == rate && CrossoverStorageBlock == block && CrossoverStorageSlots == channelSlots)
        return;
    CrossoverStorageRate = rate;
    CrossoverStorageBlock = block;
    CrossoverStorageSlots = channelSlots;
    // The splitters' reservation belongs to the layout and rate it was made for: the first
    // spectral build makes it again.
    SpectralSplittersReady.store(false, std::memory_order_release);
    std::array<double, kBandInstanceCount> hertz{};
    for (size_t i = 0; i + 1 < bands; ++i)
        hertz[i] = 100.0 * std::pow(2.0, static_cast<double>(i));
    const int32_t bandCount = kBandInstanceCount;
    int32_t longestKernel = LinearPhaseKernelSize(rate);
    for (int32_t order = 0; order < kCrossoverSlopeCount; ++order)
    {
        RCrossover::Setup(Crossover, bandCount, hertz.data(), rate, order);
        if (order >= 2)
            longestKernel = std::max(longestKernel, AnalogLinearPhaseKernelSize(order, rate));
    }
    // A kernel of N taps filters with FFTs of 2N: its queues hold a block and up to two hops.
    const int32_t hop = longestKernel;
    for (auto& state : CrossoverStates)
    {
        state->Reserve(block);
        state->Prepare(bandCount);
        state->Clear();
    }
    for (RFFTFilterStateList& list : LinearPhaseStates)
        for (auto& state : list)
        {
            state->input.Reserve(block + hop);
            state->output.Reserve(block + 2 * hop);
            state->overlap.Resize(hop);
            state->Reset();
        }
}

void RAudioPluginMB::ReserveSpectralSplitters()
{
    const double rate = internalSampleRate > 0 ? internalSampleRate : 48000.0;
    for (auto& splitter : SpectralSplitters)
        splitter->Reserve(RSpectralSplitter::LimitsForResolutions(
            rate, std::max(processedChannelCount, channelStride), channelStride, GetBandInstanceCount(),
            CrossoverTransientResolutionParameter.GetValue().maximum));
    SpectralSplittersReady.store(true, std::memory_order_release);
}

bool RAudioPluginMB::BuildCrossover(int32_t type, bool reset, bool fromBlock)
{
    const int32_t bands = std::clamp(BandCount, 1, std::max(GetBandInstanceCount(), 1));
    const double rate = internalSampleRate;
    int32_t effective = type > kCrossoverTypeSerial ? kCrossoverTypeSerial : std::max(type, 0);

    // The kernel size of a linear-phase design, whose storage is made once per size: a real-time
    // block that meets a size for the first time leaves the crossover as it is and has a worker
    // make it (a later block builds), so that it neither allocates nor waits for the planner.
    int32_t kernelSize = 0;
    if (bands >= 2 && effective == kCrossoverTypeAnalogLP && CrossoverAnalogMode >= 2)
        kernelSize = AnalogLinearPhaseKernelSize(CrossoverAnalogMode, rate);
    else if (bands >= 2 && (effective == kCrossoverTypeLinearPhase || effective == kCrossoverTypeHybrid))
        kernelSize = LinearPhaseKernelSize(rate);
    PrepareCrossoverStorage(false);
    if (kernelSize > 0 && !LinearPhaseCrossover->IsPrepared(kernelSize))
    {
        if (fromBlock && !(processingFlags & kOffline))
        {
            LinearPhasePreparation.KernelSize.store(kernelSize, std::memory_order_release);
            // Only tried: when the pool's lock is busy, the next block queues it.
            GetThreadPool().TryQueueJob(LinearPhasePreparation, 2, true);
            return false;
        }
        LinearPhaseCrossover->Prepare(kernelSize);
    }
    // The spectral splitters likewise, the first time a spectral type is built.
    if ((effective == kCrossoverTypeSpectrum || effective == kCrossoverTypeTonalTransient) &&
        !SpectralSplittersReady.load(std::memory_order_acquire))
    {
        if (fromBlock && !(processingFlags & kOffline))
        {
            GetThreadPool().TryQueueJob(SpectralPreparation, 2, false);
            return false;
        }
        // A worker may be making them already (a host that went offline): its run first.
        GetThreadPool().CancelJob(SpectralPreparation, RThreadPool::kWaitForever);
        if (!SpectralSplittersReady.load(std::memory_order_acquire))
            ReserveSpectralSplitters();
    }

    std::array<double, kBandInstanceCount> splits{};
    std::array<double, kBandInstanceCount> hertz{};
    std::array<double, kBandInstanceCount> positions{};
    const int32_t splitCount = std::min<int32_t>(bands - 1, static_cast<int32_t>(SplitParameters.size()));
    for (int32_t i = 0; i < splitCount; ++i)
    {
        // Outside input (a loaded value) never designs beyond 20 Hz .. 20 kHz.
        splits[i] = std::clamp(SplitParameters[i]->GetParameterValue(), std::log10(20.0), std::log10(20000.0));
        hertz[i] = std::pow(10.0, splits[i]);
        positions[i] = AxisPosition(splits[i]);
    }

    if (bands < 2)
    {
        if (!Bands.empty())
            Bands[0]->bandMask = -1;
        AnalogStatesLive = false;
        LinearPhaseStatesLive = 0;
        SpectralSplittersLive = false;
        effective = type;
    }
    else
    {
        for (int32_t i = 0; i < bands; ++i)
            Bands[i]->bandMask = static_cast<int32_t>((~0u << GetBandInstanceCount()) | (1u << i));
    }

    // The engines' storage is made by PrepareCrossoverStorage at set-up and kept for every type
    // and band count; a build only redesigns. An engine the previous build did not use starts
    // from silence, as a newly made one would.
    if (bands >= 2 && effective <= kCrossoverTypeHybrid)
    {
        SpectralSplittersLive = false;
        if (effective == kCrossoverTypeAnalogLP && CrossoverAnalogMode < 2)
            effective = kCrossoverTypeAnalog;
        if (effective == kCrossoverTypeAnalog)
        {
            CrossoverLatency = 0;
            RCrossover::Setup(Crossover, bands, hertz.data(), rate, CrossoverAnalogMode);
            if (reset || !AnalogStatesLive)
                for (auto& state : CrossoverStates)
                    state->Clear();
            AnalogStatesLive = true;
            LinearPhaseStatesLive = 0;
        }
        else
        {
            if (effective == kCrossoverTypeAnalogLP)
            {
                RCrossover::Setup(Crossover, bands, hertz.data(), rate, CrossoverAnalogMode);
                LinearPhaseCrossover->SetupFromAnalog(bands, Crossover,
                                                      AnalogLinearPhaseKernelSize(CrossoverAnalogMode, rate));
            }
            else
            {
                LinearPhaseCrossover->Setup(bands, hertz.data(), rate, LinearPhaseKernelSize(rate),
                                            effective == kCrossoverTypeHybrid);
            }
            CrossoverLatency = LinearPhaseCrossover->GetLatency();
            AnalogStatesLive = false;
            // The histories of the bands already in use are kept (and only silenced on reset);
            // bands that join start from silence.
            for (RFFTFilterStateList& list : LinearPhaseStates)
                for (int32_t b = reset ? 0 : LinearPhaseStatesLive; b < bands; ++b)
                    list[static_cast<size_t>(b)]->Reset();
            LinearPhaseStatesLive = bands;
        }
    }
    else if (bands >= 2)
    {
        CrossoverLatency = 0;
        AnalogStatesLive = false;
        LinearPhaseStatesLive = 0;
        const bool spectralWasLive = SpectralSplittersLive;
        SpectralSplittersLive = false;
        const double slopeParameter = CrossoverLevelSlopeParameter.GetParameterValue();
        if (effective == kCrossoverTypeLevel)
        {
            LevelSplitter.SetFromSplits(bands, splits.data(), slopeParameter);
        }
        else if (effective == kCrossoverTypePanorama || effective == kCrossoverTypeMidSide)
        {
            if (reset)
                StereoSplitter.Reset();
            StereoSplitter.Setup(bands, positions.data(), effective == kCrossoverTypeMidSide);
        }
        else if (effective == kCrossoverTypeSpectrum || effective == kCrossoverTypeTonalTransient)
        {
            // The spectral splitter takes the level crossover's thresholds and slope.
            RLevelSplit levels;
            levels.SetFromSplits(bands, splits.data(), slopeParameter);
            std::array<double, kBandInstanceCount> thresholds{};
            for (int32_t i = 0; i + 1 < bands; ++i)
                thresholds[i] = 0.5 * (levels.upperEdges[i] + levels.lowerEdges[i]);
            const double resolution = CrossoverSpectralResolutionParameter.GetParameterValue();
            const double smoothing = CrossoverSmoothingParameter.GetParameterValue();
            RSpectralSplitterSettings settings;
            settings.mode = effective - kCrossoverTypeSpectrum;
            settings.channels = processedChannelCount;
            settings.channelStride = channelStride;
            settings.frameSize = RSpectralSplitter::FrameSizeForResolution(resolution, rate);
            settings.bandCount = bands;
            settings.sampleRate = rate;
            settings.overlap = RSpectralSplitter::OverlapForResolution(resolution);
            settings.splitLevels = thresholds.data();
            settings.splitCount = bands - 1;
            settings.slope = levels.slope;
            settings.tone = CrossoverToneParameter.GetParameterValue();
            settings.smoothingWidth =
                static_cast<int32_t>(std::nearbyint(smoothing * smoothing * 0.25 * settings.frameSize));
            settings.transientResolution = CrossoverTransientResolutionParameter.GetParameterValue();
            settings.transientRelease = CrossoverTransientReleaseParameter.GetParameterValue();
            for (auto& splitter : SpectralSplitters)
            {
                splitter->Configure(settings);
                if (reset || !spectralWasLive)
                    splitter->ResetState();
            }
            SpectralSplittersLive = true;
            CrossoverLatency = SpectralSplitters.front()->GetLatency();
        }
    }
    if (bands < 2)
        CrossoverLatency = 0;
    BuiltCrossoverType = effective;

    // The split points show what the built type reads them as.
    RDoubleValue* display = nullptr;
    switch (effective)
    {
    case kCrossoverTypeLevel:
    case kCrossoverTypeSpectrum:
        display = &SplitDisplayLevel;
        break;
    case kCrossoverTypePanorama:
        display = &SplitDisplayPan;
        break;
    case kCrossoverTypeMidSide:
    case kCrossoverTypeParallel:
    case kCrossoverTypeTonalTransient:
    case kCrossoverTypeSerial:
        display = &SplitDisplayPercent;
        break;
    default:
        break;
    }
    for (auto& split : SplitParameters)
        split->SetDisplayValue(display);
    return true;
}
