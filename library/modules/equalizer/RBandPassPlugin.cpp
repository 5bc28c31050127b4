/*
 * Presents the band-pass engine as a plugin with two switchable filter groups, an output gain and
 * a dry/wet mix. CreateParameters configures the parameters, and CurrentSettings gathers the
 * filter values into one plain struct that the engine receives on reset, processing and skipping.
 * Setup_Locked sizes the engine and the dry buffer and then resets, so enabled filters are
 * designed before a block arrives. In ProcessBasicPlugin audio passes through the filters, then
 * the gain, then the mix, while ProcessSkippedBlock settles the same state for a block that is not
 * filtered.
 */
#include "modules/equalizer/RBandPassPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RValueFormatting.h"

namespace {

// Filter frequencies are held as log10 Hz, the unit the engine expects; these two ends stand for
// 20 Hz and 20 kHz.
constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog20000 = 4.301029995663981;
constexpr double kButterworthQ = 0.7071067811865476;

constexpr const char* kFrequencyHelp = "<name>Frequency</name> defines filter cut-off frequency.";
constexpr const char* kQHelp = "<name>Q</name> defines resonance of the filter.";
constexpr const char* kSlopeHelp = "<name>Slope</name> defines slope of the filter.";

// Configures one filter group. The prefix keeps the identifiers of the two groups apart: "HP"
// yields HPEnable, HPF, HPQ and HPSlope, and "LP" the same endings.
void SetupFilter(RAudioPlugin* plugin, RGroupParameter& enable, RRealParameterLog10Frequency& frequency,
                 RRealParameterPlain& q, REnumParameter& slope, const char* groupName, const char* prefix,
                 const char* groupHelp, double defaultFrequency, const char* const* slopeNames)
{
    const RString id(prefix);
    enable.SetupWithSwitch(plugin, groupName, id + "Enable", groupHelp, false, false);
    frequency.GetValue().SetRange(kLog20, kLog20000);
    frequency.GetValue().SetDefault(defaultFrequency);
    frequency.Setup(plugin, "Frequency", id + "F", kFrequencyHelp);
    // The lower end must stay above zero because the engine divides by twice a section's Q.
    q.GetValue().SetRange(0.05, 100.0);
    q.GetValue().SetDefault(kButterworthQ);
    q.GetValue().format = RString::Literal("{0.2}");
    q.Setup(plugin, "Q", id + "Q", kQHelp);
    slope.GetValue().SetChoices(slopeNames, RBandPassEngine::kSlopeCodeCount);
    slope.Setup(plugin, "Slope", id + "Slope", kSlopeHelp, 2);
    slope.displayHint = 1;
    // The engine takes over a switch only in Reset, and its steady path does not notice a new
    // slope, so at least these two parameters depend on a reset to be heard.
    for (RParameter* parameter : {static_cast<RParameter*>(&enable), static_cast<RParameter*>(&frequency),
                                  static_cast<RParameter*>(&q), static_cast<RParameter*>(&slope)})
        parameter->ParameterFlagsA |= RParameterFlags::kResetsOwner;
}

}  // namespace

RString RRealParameterLog10Frequency::GetValueText() const
{
    // A stored 3.0 is shown as the text for 1000 Hz.
    return FormatFrequency(std::pow(10.0, GetParameterValue()));
}

RString RRealParameterLog10Frequency::GetValueTextOf(double normalized) const
{
    // The argument is a normalised position, so it is first turned back into log10 Hz and only
    // then raised to Hz.
    return FormatFrequency(std::pow(10.0, valueObject->Denormalize(normalized)));
}

// A name's index is the engine's slope code, so the order is binding: index 1 is one first-order
// section, index 3 (24) two second-order sections and index 11 (120) ten. The low-pass list has to
// keep the same order.
const char* const RBandPassPlugin::kHighPassSlopeNames[RBandPassEngine::kSlopeCodeCount] = {
    "Off", "HP 6", "HP 12", "HP 24", "HP 36", "HP 48", "HP 60", "HP 72", "HP 84", "HP 96", "HP 108", "HP 120"};
const char* const RBandPassPlugin::kLowPassSlopeNames[RBandPassEngine::kSlopeCodeCount] = {
    "Off", "LP 6", "LP 12", "LP 24", "LP 36", "LP 48", "LP 60", "LP 72", "LP 84", "LP 96", "LP 108", "LP 120"};

RBandPassPlugin::RBandPassPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RBandPass", "Filter");
    // Used only by an instance without the basic flag; the catalogue's is basic.
    multiParameterCount = 2;
    modulatorCount = 2;
    // The filters have no use for oversampling: the host never sees its three choices.
    hostListOptions &= static_cast<uint8_t>(~kOversamplingInHostList);
}

RBandPassPlugin::~RBandPassPlugin() = default;

RAudioPlugin* RBandPassPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RBandPassPlugin(&context);
    // Set here and not in the constructor, so an instance constructed directly does not get the
    // flag from this class.
    module->basicModule = true;
    return module;
}

void RBandPassPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    DryWet.GetValue().SetDefault(1.0);
    DryWet.Setup(this, "Dry/Wet", "depth",
                 "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% "
                 "means no processing at all. Please note that values in between may causes some phase shifting "
                 "effects.");
    // The mix carries no reset flag, unlike Gain and the filter parameters: MixDryWet receives the
    // parameter itself with each filtered block.
    DryWet.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
    DryWet.displayHint = 2;
    DryWet.versionStamp = 62;
    Gain.GetValue().SetRange(-24.0, 24.0);
    Gain.GetValue().SetDefault(0.0);
    Gain.GetValue().referenceFraction = 0.5;
    Gain.Setup(this, "Gain", "gain", "<name>Output gain</name> defines output gain.");
    Gain.SetShortName("Output");
    Gain.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    Gain.ParameterFlagsA &= static_cast<uint8_t>(~0x80u);
    Gain.ParameterFlagsB |= 0x20;
    Gain.versionStamp = 62;
    SetupFilter(this, HighPassEnable, HighPassFrequency, HighPassQ, HighPassSlope, "High-pass filter", "HP",
                "<name>High-pass filter panel</name> contains high-pass filter parameters.", kLog20,
                kHighPassSlopeNames);
    SetupFilter(this, LowPassEnable, LowPassFrequency, LowPassQ, LowPassSlope, "Low-pass filter", "LP",
                "<name>Low-pass filter panel</name> contains low-pass filter parameters.", kLog20000,
                kLowPassSlopeNames);
    // The low-pass default sits at the top of its range, hence 1.0, just as Gain's 0.5 matches a
    // default midway between -24 and 24.
    LowPassFrequency.GetValue().referenceFraction = 1.0;
}

RBandPassSettings RBandPassPlugin::CurrentSettings() const
{
    RBandPassSettings settings;
    // The braces fill the struct by position: switch, frequency, Q, slope. Frequency and Q are
    // both doubles, so swapping them would still compile.
    settings.HighPass = {HighPassEnable.GetState(), HighPassFrequency.GetAppliedValue(), HighPassQ.GetAppliedValue(),
                         HighPassSlope.GetIndex()};
    settings.LowPass = {LowPassEnable.GetState(), LowPassFrequency.GetAppliedValue(), LowPassQ.GetAppliedValue(),
                        LowPassSlope.GetIndex()};
    return settings;
}

void RBandPassPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    const int32_t channels = std::max(effectiveChannelCount, 1);
    Engine.Setup(channels, internalSampleRate);
    // One channel's share of Dry, in samples at the oversampled rate: a block limit of 512 with
    // factor 2 gives 1024, and two channels then take 2048 floats.
    DryLength = std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1);
    Dry.assign(static_cast<size_t>(channels) * static_cast<size_t>(DryLength), 0.0f);
    // Has to come after Engine.Setup, since the designs use the sample rate stored there.
    ProcessReset();
}

void RBandPassPlugin::ProcessReset()
{
    Engine.Reset(CurrentSettings());
}

void RBandPassPlugin::ProcessSkippedBlock(int32_t samples)
{
    if (samples <= 0)
        return;
    const RBandPassSettings settings = CurrentSettings();
    // Mirrors the both-off path of ProcessBasicPlugin, which uses Gain but neither the engine nor
    // the mix, so DryWet's ramp is left where it is.
    if (!settings.HighPass.Enabled && !settings.LowPass.Enabled) {
        RRealParameter::SettleRamps({&Gain});
        return;
    }
    Engine.Skip(settings);
    RRealParameter::SettleRamps({&Gain, &DryWet});
}

void RBandPassPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (!inputs)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    // One snapshot serves the whole block, so the test below and the engine see the same values.
    const RBandPassSettings settings = CurrentSettings();
    if (!settings.HighPass.Enabled && !settings.LowPass.Enabled)
    {
        ApplyGainRampCopy(Gain, inputs, outputs, samples, 1.0, false);
        return;
    }
    // The filters write the outputs before the mix reads the dry signal: an input that shares its
    // buffer with its output is copied first (sub-blocks never exceed the set-up's limit; a longer
    // block keeps the copy's length and mixes the rest against the filtered signal).
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    // Each entry points at the unfiltered signal of its channel: the input itself where the
    // buffers differ, otherwise a copy in Dry.
    float* dry[kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
    {
        dry[c] = inputs[c];
        if (inputs[c] == outputs[c] && DryLength > 0)
        {
            // Channel c starts at c * DryLength; with a length of 1024, channel 1 begins at float
            // 1024.
            float* copy = Dry.data() + static_cast<size_t>(c) * static_cast<size_t>(DryLength);
            std::memcpy(copy, inputs[c], sizeof(float) * static_cast<size_t>(std::min(samples, DryLength)));
            dry[c] = copy;
        }
    }
    Engine.Process(inputs, outputs, samples, settings);
    // Gain comes before the mix, so it scales the filtered signal only and the dry part keeps its
    // level.
    ApplyGainRamp(Gain, outputs, samples, 1.0);
    if (samples <= DryLength)
        MixDryWet(DryWet, dry, outputs, samples, false);
    else
        MixDryWet(DryWet, inputs, outputs, samples, false);
}
