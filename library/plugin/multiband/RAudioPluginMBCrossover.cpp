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

void RAudioPluginMB::BuildCrossover(int32_t type, bool reset)
{
    const int32_t bands = std::clamp(BandCount, 1, std::max(GetBandInstanceCount(), 1));
    const double rate = internalSampleRate;
    const size_t channelSlots =
        static_cast<size_t>(std::max(GetInputBusCount(), 1)) * static_cast<size_t>(std::max(channelStride, 1));
    int32_t effective = type > kCrossoverTypeSerial ? kCrossoverTypeSerial : std::max(type, 0);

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
        CrossoverStates.clear();
        LinearPhaseStates.clear();
        SpectralSplitters.clear();
        effective = type;
    }
    else
    {
        for (int32_t i = 0; i < bands; ++i)
            Bands[i]->bandMask = static_cast<int32_t>((~0u << GetBandInstanceCount()) | (1u << i));
    }

    const auto makeCrossoverState = [this] {
        auto state = std::make_unique<RCrossoverState>();
        state->Reserve(std::max(maxBlockSize, 1));
        return state;
    };
    if (bands >= 2 && effective <= kCrossoverTypeHybrid)
    {
        SpectralSplitters.clear();
        if (effective == kCrossoverTypeAnalogLP && CrossoverAnalogMode < 2)
            effective = kCrossoverTypeAnalog;
        if (effective == kCrossoverTypeAnalog)
        {
            CrossoverLatency = 0;
            RCrossover::Setup(Crossover, bands, hertz.data(), rate, CrossoverAnalogMode);
            ResizeOwned(CrossoverStates, channelSlots, makeCrossoverState);
            if (reset)
                for (auto& state : CrossoverStates)
                    state->Clear();
            LinearPhaseStates.clear();
        }
        else
        {
            if (!LinearPhaseCrossover)
                LinearPhaseCrossover = std::make_unique<RLinearPhaseCrossover>();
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
            CrossoverStates.clear();
            LinearPhaseStates.resize(channelSlots);
            for (RFFTFilterStateList& list : LinearPhaseStates)
            {
                // The histories are kept (and only silenced on reset) so that processing never
                // has to create one.
                ResizeOwned(list, static_cast<size_t>(bands), [] { return std::make_unique<RFFTFilterState>(); });
                if (reset)
                    for (auto& state : list)
                        state->Reset();
            }
        }
    }
    else if (bands >= 2)
    {
        CrossoverLatency = 0;
        CrossoverStates.clear();
        LinearPhaseStates.clear();
        if (effective < kCrossoverTypeSpectrum || effective == kCrossoverTypeSerial)
            SpectralSplitters.clear();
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
            // Made ready for every resolution, band count and transient resolution, so that a
            // value changing them later allocates nothing.
            ResizeOwned(SpectralSplitters, static_cast<size_t>(std::max(GetInputBusCount(), 1)), [&] {
                auto splitter = std::make_unique<RSpectralSplitter>();
                splitter->Reserve(RSpectralSplitter::LimitsForResolutions(
                    rate, std::max(processedChannelCount, channelStride), channelStride, GetBandInstanceCount(),
                    CrossoverTransientResolutionParameter.GetValue().maximum));
                return splitter;
            });
            for (auto& splitter : SpectralSplitters)
            {
                splitter->Configure(settings);
                if (reset)
                    splitter->ResetState();
            }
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
}
