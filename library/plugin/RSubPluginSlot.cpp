#include "plugin/RSubPluginSlot.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/RStoreKey.h"

RSubPluginSlot::RSubPluginSlot(RAudioPluginWithFX* owner, const RString& typeName, const RString& fullName,
                               const RString& longName, RModuleFactory factory, bool addToList)
    : Owner(owner), TypeName(typeName), FullName(fullName), Name(longName)
{
    Enabled.Bind(&enabledOn);
    if (factory)
        Plugin.reset(factory(owner->GetCreationContext()));
    if (Plugin)
    {
        Plugin->passive = Plugin->passive || owner->passive;
        owner->AttachChild(Plugin.get(), (owner->HostFlags & RAudioPluginWithFX::kForwardLatency) != 0);
    }
    if (addToList)
        owner->SubPlugins.Append(this);
    if (!owner->passive)
    {
        // "~" as the store name keeps the meters out of every stored state.
        MeterIn.GetValue().SetRange(0.0, 1.0);
        MeterIn.GetValue().SetDefault(1.0);
        MeterIn.Setup(owner, "Meters - In", "~", "");
        MeterOut.GetValue().SetRange(0.0, 1.0);
        MeterOut.GetValue().SetDefault(1.0);
        MeterOut.Setup(owner, "Meters - Out", "~", "");
        MeterLevelDetector.GetValue().SetRange(0.0, 1.0);
        MeterLevelDetector.GetValue().SetDefault(1.0);
        MeterLevelDetector.Setup(owner, "Meters - Level detector", "~", "");
        for (RRealParameterDecibelRamped* meter : {&MeterInDB, &MeterOutDB})
        {
            meter->GetValue().SetRange(-80.0, 0.0);
            meter->GetValue().SetDefault(-80.0);
        }
        MeterInDB.Setup(owner, "Meters - In dB", "~", "");
        MeterOutDB.Setup(owner, "Meters - Out dB", "~", "");
        MeterGainReduction.GetValue().SetRange(-40.0, 0.0);
        MeterGainReduction.GetValue().SetDefault(0.0);
        MeterGainReduction.Setup(owner, "Meters - Gain reduction", "~", "");
        metersNamed = true;
    }
    if (Plugin)
        Plugin->ModuleChangeEvent.Connect(this, &RSubPluginSlot::OnPluginRenamed);
}

RSubPluginSlot::~RSubPluginSlot()
{
    if (Plugin)
        Plugin->UninitializePlugin();
    if (Owner)
    {
        for (RParameter* parameter :
             {static_cast<RParameter*>(&MeterIn), static_cast<RParameter*>(&MeterOut),
              static_cast<RParameter*>(&MeterLevelDetector), static_cast<RParameter*>(&MeterInDB),
              static_cast<RParameter*>(&MeterOutDB), static_cast<RParameter*>(&MeterGainReduction),
              static_cast<RParameter*>(&Enabled)})
            Owner->RemoveParameter(parameter);
        const int32_t index = Owner->SubPlugins.IndexOf(this);
        if (index >= 0)
            Owner->SubPlugins.RemoveAt(index);
    }
    Plugin.reset();
}

void RSubPluginSlot::SetupChild()
{
    if (Plugin)
        Owner->CopySetupToChild(Plugin.get(), true);
}

void RSubPluginSlot::AddParameterNames(RAudioPlugin* host, const RString& prefix)
{
    if (host->passive || !(Owner->HostFlags & RAudioPluginWithFX::kMeters) || !metersNamed)
        return;
    host->AddParameterName(&MeterIn, prefix);
    host->AddParameterName(&MeterInDB, prefix);
    host->AddParameterName(&MeterOut, prefix);
    host->AddParameterName(&MeterOutDB, prefix);
    if (Plugin && (Plugin->meterFlags & RAudioPlugin::kHasGainReductionMeter))
        host->AddParameterName(&MeterGainReduction, prefix);
    if (Plugin && (Plugin->meterFlags & RAudioPlugin::kHasLevelDetectorMeter))
        host->AddParameterName(&MeterLevelDetector, prefix);
}

bool RSubPluginSlot::IsActive() const
{
    return Plugin && !Plugin->passive;
}

void RSubPluginSlot::OnPluginRenamed(const RModuleChangePayload& change)
{
    Renamed = true;
    Owner->ForwardToEditor(change.a, change.b, change.c);
}

void RSubPluginSlot::StorePlugin(const RStorer& storer)
{
    StoreKey(storer, "Renamed", Renamed, false);
    RXmlElement* settings = storer.element->GetOrAddSubItem("PluginSettings");
    if (Plugin)
        Plugin->StoreLockHosted(storer.With(settings));
    if (settings->GetAttributeCount() == 0 && settings->GetSubItemCount() == 0)
        storer.element->UnlinkSubItem(settings, false);
}

void RSubPluginSlot::UpdateInputMeters(float* const* buffers, int32_t samples, int32_t channels)
{
    UpdateMeters(MeterIn, MeterInDB, buffers, samples, channels);
}

void RSubPluginSlot::UpdateOutputMeters(float* const* buffers, int32_t samples, int32_t channels)
{
    UpdateMeters(MeterOut, MeterOutDB, buffers, samples, channels);
}

void RSubPluginSlot::UpdateMeters(RRealParameter& linear, RRealParameter& decibels, float* const* buffers,
                                  int32_t samples, int32_t channels)
{
    if (!buffers || !buffers[0] || !(Owner->HostFlags & RAudioPluginWithFX::kMeters) || !metersNamed || !Plugin)
        return;
    const float peak = PeakOf(buffers, samples, channels);
    Plugin->SetMeterValue(linear, std::sqrt(static_cast<double>(peak)), samples);
    Plugin->SetMeterValue(decibels, 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-10)), samples);
}

float RSubPluginSlot::PeakOf(float* const* buffers, int32_t samples, int32_t channels)
{
    float peak = 0.0f;
    if (!buffers)
        return peak;
    for (int32_t c = 0; c < channels; ++c)
        if (const float* channel = buffers[c])
            peak = std::max(peak, VectorMaximumAbsolute(channel, samples));
    return peak;
}
