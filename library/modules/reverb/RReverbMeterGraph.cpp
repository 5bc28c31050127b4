#include "modules/reverb/RReverbMeterGraph.h"

#include <algorithm>
#include <cmath>

#include "core/RLock.h"
#include "io/RStoreKeys.h"

void RReverbMeterGraph::UpdateSamplesPerPixel()
{
    SamplesPerPixel = std::max(1, static_cast<int32_t>(std::lround(SecondsPerPixel * SampleRate)));
}

void RReverbMeterGraph::SetChannels(int32_t channels, double sampleRate)
{
    ChannelCount = std::min(std::max(channels, 0), MaxChannelCount);
    FirstChannel = std::clamp(FirstChannel, 0, std::max(0, channels - MaxChannelCount));
    SampleRate = sampleRate;
    UpdateSamplesPerPixel();
    if (SampleRate < 1.0)
        return;
    for (RReverbMeterFeed* feed : Feeds)
        if (feed)
            feed->SetChannels(ChannelCount, SampleRate);
}

void RReverbMeterGraph::Reset()
{
    RLockGuard guard(Lock);
    for (RReverbMeterFeed* feed : Feeds)
        if (feed)
            feed->Reset();
}

void RReverbMeterGraph::UpdateActivity()
{
    if (SampleRate < 1.0)
        return;
    Active = SetUp && !Paused && Enabled && Shown;
}

void RReverbMeterGraph::RefreshView()
{
    UpdateSamplesPerPixel();
}

bool RReverbMeterGraph::IsCurveMeterActive(int32_t curve) const
{
    if (!Active || curve < 0 || curve >= kCurveCount || !Feeds[curve])
        return false;
    return ProcessHiddenGraphs || CurveShown[curve];
}

void RReverbMeterGraph::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    if (!element)
        return;
    if (!SetUp)
    {
        // Without a view the settings are only kept, exactly as they came.
        if (storer.IsStoring())
        {
            element->RemoveAllSubItems();
            element->GetAttributes().Clear();
            element->CopyAttributesAndChildren(KeptSettings);
        }
        else
        {
            KeptSettings.CopyFrom(*element);
            SettingsPending = true;
        }
        return;
    }
    using namespace RStoreKeys;
    StoreDouble(storer, RAttributeKey::Literal("SecondsPerPixel"), SecondsPerPixel, 0.005);
    if (StoreOptions & 0x01)
        StoreBool(storer, RAttributeKey::Literal("DetectSecondsPerPixel"), DetectSecondsPerPixel, false);
    if (StoreOptions & 0x02)
        StoreInt(storer, RAttributeKey::Literal("TempoSyncValue"), TempoSyncValue, 0);
    // "Mode" is the view's page and is stored only while a view exists.
    StoreBool(storer, RAttributeKey::Literal("Enabled"), Enabled, true);
    StoreBool(storer, RAttributeKey::Literal("TimeGraphStatic"), TimeGraphStatic, true);
    StoreBool(storer, RAttributeKey::Literal("ProcessHiddenGraphs"), ProcessHiddenGraphs, false);
    for (int32_t i = 0; i < kGuideCount; ++i)
    {
        const RString key = RString("Guide") + RString::FromInteger(i);
        // A load takes a guide from a sub-element's "value" when there is one.
        const RXmlElement* guide = storer.IsLoading() ? element->FindSubItem(key) : nullptr;
        if (guide)
        {
            const RAttributeNode* value = guide->FindAttribute(RAttributeKey::Literal("value"));
            Guides[i] = value ? value->GetValue().GetDouble() : 1.0;
        }
        else
        {
            StoreDouble(storer, RAttributeKey(key), Guides[i], 1.0);
        }
    }
    if (storer.IsLoading())
        UpdateSamplesPerPixel();
}
