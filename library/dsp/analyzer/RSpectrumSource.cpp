/*
 * Keeps running statistics of successive spectra and links their sources to listeners. Each source
 * owns a grid of analysers by channel and band; the channel number selects the statistic. Push
 * folds a spectrum into the analyser's state and leaves the result in Magnitudes, which
 * WriteMagnitudes copies out. Sources and listeners point at each other, so registration, removal
 * and both destructors edit the two lists together to leave no dangling pointer.
 */
#include "dsp/analyzer/RSpectrumSource.h"

#include <algorithm>

RSpectrumBandAnalyzer::RSpectrumBandAnalyzer(int32_t magnitudeCount, int32_t kind)
    : Kind(std::clamp(kind, 0, 3)), Magnitudes(static_cast<size_t>(std::max(magnitudeCount, 0)), 0.0f)
{
    Setup(1, 2 * magnitudeCount, 1.0);
    // Setup finds Magnitudes already at the right length, so for kinds 2 and 3 it returns before
    // its own Reset; this call gives them the hold floor.
    Reset();
}

void RSpectrumBandAnalyzer::WriteMagnitudes(float* out) const
{
    std::copy(Magnitudes.begin(), Magnitudes.end(), out);
}

void RSpectrumBandAnalyzer::Setup(int32_t frameTotal, int32_t fftSize, double framesPerSecond)
{
    const auto bins = static_cast<size_t>(std::max(fftSize / 2, 0));
    frameTotal = std::max(frameTotal, 1);
    // The test on sum makes the constructor's Setup allocate the buffers of kinds 0 and 1,
    // although Magnitudes already has its final length.
    const bool resized = bins != Magnitudes.size() || (Kind == 0 && frameTotal != frameCount) ||
                         (Kind <= 1 && sum.size() != bins);
    frameCount = frameTotal;
    // Updated even when nothing is resized, so a new frame rate keeps the held peaks. At 50 frames
    // per second the fall is 0.02 per frame.
    fall = framesPerSecond > 0.0 ? static_cast<float>(1.0 / framesPerSecond) : 0.0f;
    if (!resized)
        return;
    Magnitudes.assign(bins, 0.0f);
    if (Kind == 0)
        frames.assign(bins * static_cast<size_t>(frameCount), 0.0f);
    if (Kind <= 1)
        sum.assign(bins, 0.0);
    Reset();
}

void RSpectrumBandAnalyzer::Reset()
{
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(frames.begin(), frames.end(), 0.0f);
    writeIndex = 0;
    filled = 0;
    if (Kind >= 2)
        std::fill(Magnitudes.begin(), Magnitudes.end(), kHoldFloor);
    else
        Publish();
}

void RSpectrumBandAnalyzer::Push(const float* spectrum)
{
    const size_t bins = Magnitudes.size();
    switch (Kind)
    {
    case 0:
    {
        // The slot about to be overwritten leaves the sum as the new frame enters, so the cost
        // does not grow with N. With N = 3, values 2, 4, 6 sum to 12 (mean 4); then 8 replaces 2,
        // giving 18 (mean 6). Slots not yet used are zero and subtract nothing.
        float* oldest = frames.data() + static_cast<size_t>(writeIndex) * bins;
        for (size_t k = 0; k < bins; ++k)
        {
            sum[k] += static_cast<double>(spectrum[k]) - oldest[k];
            oldest[k] = spectrum[k];
        }
        writeIndex = (writeIndex + 1) % frameCount;
        filled = std::min(filled + 1, frameCount);
        Publish();
        break;
    }
    case 1:
        // A silent frame changes neither sum nor count, so pauses do not pull the mean down. The
        // threshold is a logarithm and is compared directly with the values.
        if (bins == 0 || *std::max_element(spectrum, spectrum + bins) < kSilentFrame)
            return;
        for (size_t k = 0; k < bins; ++k)
            sum[k] += spectrum[k];
        ++filled;
        Publish();
        break;
    case 2:
        for (size_t k = 0; k < bins; ++k)
            Magnitudes[k] = std::max(Magnitudes[k] - fall, spectrum[k]);
        break;
    default:
        for (size_t k = 0; k < bins; ++k)
            Magnitudes[k] = std::max(Magnitudes[k], spectrum[k]);
        break;
    }
}

void RSpectrumBandAnalyzer::Publish()
{
    if (filled == 0)
    {
        std::fill(Magnitudes.begin(), Magnitudes.end(), 1.0f);
        return;
    }
    const double scale = 1.0 / filled;
    for (size_t k = 0; k < Magnitudes.size(); ++k)
        Magnitudes[k] = static_cast<float>(sum[k] * scale);
}

RSpectrumListener::~RSpectrumListener()
{
    // Copy first: RemoveListener edits this list.
    const std::vector<RSpectrumSource*> registered = sources;
    for (RSpectrumSource* source : registered)
        source->RemoveListener(this);
}

RSpectrumSource::~RSpectrumSource()
{
    for (RSpectrumListener* listener : listeners)
        std::erase(listener->sources, this);
}

RSpectrumBandAnalyzer* RSpectrumSource::GetBandAnalyzer(int32_t channel, int32_t band) const
{
    if (channel < 0 || channel >= kChannels || band < 0 || band >= kBands)
        return nullptr;
    return bands[channel][band].get();
}

RSpectrumBandAnalyzer* RSpectrumSource::SetBandAnalyzer(int32_t channel, int32_t band,
                                                        int32_t magnitudeCount)
{
    if (channel < 0 || channel >= kChannels || band < 0 || band >= kBands)
        return nullptr;
    auto& slot = bands[channel][band];
    // Replacing or emptying the slot destroys the previous analyser, so pointers obtained earlier
    // for this channel and band become invalid.
    slot = magnitudeCount > 0 ? std::make_unique<RSpectrumBandAnalyzer>(magnitudeCount, channel) : nullptr;
    return slot.get();
}

void RSpectrumSource::ClearBandAnalyzer(int32_t channel, int32_t band)
{
    if (channel >= 0 && channel < kChannels && band >= 0 && band < kBands)
        bands[channel][band].reset();
}

void RSpectrumSource::AddListener(RSpectrumListener* listener)
{
    if (!listener || std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
        return;
    listeners.push_back(listener);
    listener->sources.push_back(this);
}

void RSpectrumSource::RemoveListener(RSpectrumListener* listener)
{
    std::erase(listeners, listener);
    if (listener)
        std::erase(listener->sources, this);
}

void RSpectrumSource::NotifyFrame()
{
    // The list is walked directly, so OnSpectrumFrame must not add or remove listeners on this
    // source.
    for (RSpectrumListener* listener : listeners)
        listener->OnSpectrumFrame(*this);
}
