// The multiband plug-in's meter curves: the bands' curves combined into the smallest gain per
// sample, weighted by the dry/wet mix and passed to the parent once per sub-block.

#include <algorithm>

#include "dsp/primitives/RPrimitives.h"
#include "plugin/multiband/RAudioPluginMB.h"

// Opens a sub-block's metering. The flag makes the next accepted feed overwrite the curves instead
// of being combined with them, and the unity fill leaves a valid curve of no gain change when no
// band reports at all.
void RAudioPluginMB::ResetMeterCurves(int32_t samples)
{
    metersFresh = true;
    if (meterMode == 0)
        return;
    const int32_t metered = std::min(GetMeteredChannelCount(), static_cast<int32_t>(meterCurves.size()));
    for (int32_t c = 0; c < metered; ++c)
        if (float* own = meterCurves[static_cast<size_t>(c)])
            std::fill(own, own + std::min(samples, meterCurveCapacity[static_cast<size_t>(c)]), 1.0f);
}

void RAudioPluginMB::FeedMeters(RAudioPlugin* source, float* const* curves, int32_t samples, int32_t)
{
    if (!source)
        return;
    const int32_t b = source->bandIndex;
    // The index must name an active band and the instance at that index must be the caller itself.
    // The master, whose index is -1, is turned away here.
    if (b < 0 || b >= GetActiveBandCount() || Bands[static_cast<size_t>(b)].get() != source)
        return;
    const int32_t metered = GetMeteredChannelCount();
    if (meterMode == 0 || static_cast<int32_t>(meterCurves.size()) < metered || metered < 1)
        return;
    // A muted or bypassed band is unity gain: it only ends the first feed of the sub-block.
    const bool unity = BandMuteParameters[static_cast<size_t>(b)]->GetState() || source->bypassOn || !curves;
    // Read and cleared once before the channel loop, so that all channels of this feed take the
    // same branch.
    const bool first = metersFresh;
    metersFresh = false;
    for (int32_t c = 0; c < metered; ++c)
    {
        float* own = meterCurves[static_cast<size_t>(c)];
        if (!own)
            continue;
        if (meterCurveCapacity[static_cast<size_t>(c)] < samples)
            return;
        const float* given = unity ? nullptr : curves[c];
        if (!given)
        {
            if (first)
                std::fill(own, own + samples, 1.0f);
        }
        else if (first)
        {
            std::copy(given, given + samples, own);
        }
        else
        {
            // Keeps the smaller gain per sample: 0.5 from one band and 0.8 from the next leave
            // 0.5.
            for (int32_t i = 0; i < samples; ++i)
                own[i] = std::min(own[i], given[i]);
        }
    }
}

void RAudioPluginMB::FinishMeters(int32_t channels, int32_t samples)
{
    channels = std::min(channels, static_cast<int32_t>(meterCurves.size()));
    if ((MixOptions & kDryWetParameter) && channels >= 1 && meterCurves[0])
    {
        const float w = DryWet100 ? 1.0f
                        : DryWet0 ? 0.0f
                                  : static_cast<float>(DryWetParameter.GetParameterValue());
        for (int32_t c = 0; c < channels; ++c)
        {
            float* own = meterCurves[static_cast<size_t>(c)];
            if (!own || w == 1.0f)
                continue;
            const int32_t count = std::min(samples, meterCurveCapacity[static_cast<size_t>(c)]);
            // Scales the curve as the mix scales its effect: a gain of 0.5 at w = 0.25 becomes 0.5
            // * 0.25 + 0.75 = 0.875, and w = 0 gives unity throughout.
            VectorMultiplyAdd(own, own, count, w, 1.0f - w);
        }
    }
    // Comes after the mix so that the parent receives the weighted curves; the channel count
    // handed on is already limited to the curves that exist.
    if (RAudioPlugin* parent = static_cast<RAudioPlugin*>(GetHostingPlugin()))
        parent->FeedMeters(this, meterCurves.data(), samples, channels);
}
