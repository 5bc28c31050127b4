#include "modules/dynamics/RSaturatorPlugin.h"

#include "plugin/multiband/RAudioPluginMB.h"

RSaturatorPlugin::RSaturatorPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RSaturator", "Distortion");
    longName = RString("RLimiter");
    secondDisplayName = RString("RLimiter");
    DrumMachineHost = GetCreationName().FindNoCase("RDrumMachine") >= 0;
    settingsOptions |= kStoresAudition;
    moduleOptions |= kHasOutputCeiling;  // none (-1) until the ceiling switch sets a level
    outputCeiling = -1.0;
    basicModule = true;
}

RSaturatorPlugin::~RSaturatorPlugin() = default;

RAudioPlugin* RSaturatorPlugin::Create(const RPluginCreationContext& context)
{
    return new RSaturatorPlugin(&context);
}

RAudioPlugin* RSaturatorPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    auto* wrapper = new RMultiBandPlugin(&context, "Saturator", "Distortion", &RSaturatorPlugin::Create);
    wrapper->SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    wrapper->modulatorCount = 4;
    wrapper->multiParameterCount = 64;
    wrapper->MixOptions = RAudioPluginMB::kDryWetParameter | RAudioPluginMB::kInputGainParameter |
                          RAudioPluginMB::kOutputGainParameter;
    return wrapper;
}
