#include "dsp/analyzer/RSpectrumSource.h"

#include <algorithm>

void RSpectrumBandAnalyzer::WriteMagnitudes(float* out) const
{
    std::copy(Magnitudes.begin(), Magnitudes.end(), out);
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
    slot = magnitudeCount > 0 ? std::make_unique<RSpectrumBandAnalyzer>(magnitudeCount) : nullptr;
    return slot.get();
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
    for (RSpectrumListener* listener : listeners)
        listener->OnSpectrumFrame(*this);
}
