#include "modules/reverb/RReverbEqualizerStage.h"

#include <cmath>

#include "core/RHelpText.h"
#include "modules/equalizer/REqualizerNames.h"
#include "plugin/RAudioPlugin.h"

namespace {

constexpr uint32_t kGreen = 0xff007f1bu;
constexpr uint32_t kDarkRed = 0xff7f0000u;

constexpr const char* kSectionHelp =
    "<name>EQ tab</name> contains the integrated dynamic equalizer you can use to post-process the "
    "reverberation signal.";
constexpr const char* kGroupHelp =
    "<name>Equalizer panel</name> contains the integrated dynamic equalizer you can use to pre-process the "
    "input or post-process the output. There are 2 independent equalizers, one processing the standard input "
    "channels (depending on the channel configuration, typically left and right, etc.), the other one is "
    "processing the mid/side channels, which are transformed from the left and right channels.";
constexpr const char* kSoftSaturationHelp =
    "<name>Soft saturation</name> defines amount of saturation simulating analog equalizers.";
constexpr const char* kDryWetHelp = "<name>Dry/Wet</name> defines ratio between dry and wet signals.";
constexpr const char* kShiftHelp =
    "<name>Shift</name> lets you pitch shift all bands by specified number of semitones.";
constexpr const char* kHighPassHelp =
    "<name>High-pass</name> controls the high-pass filter frequency. Specify 20Hz to disable it.";
constexpr const char* kHighPassTypeHelp = "<name>High-pass type</name> controls the slope of the high-pass filter.";
constexpr const char* kLowPassHelp =
    "<name>Low-pass</name> controls the low-pass filter frequency. Specify 20kHz to disable it.";
constexpr const char* kLowPassTypeHelp = "<name>Low-pass type</name> controls the slope of the low-pass filter.";

void ClearResets(RParameter& parameter)
{
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

}  // namespace

const char* const RReverbEqualizerStage::kLocationNames[kLocationCount] = {
    "Input", "Input after dynamics", "Reverb", "Reverb after dynamics", "Output"};

void RReverbEqualizerStage::CreateParameters(RAudioPlugin* owner, int32_t index)
{
    const bool midSide = index != 0;
    Title = RString(midSide ? "Equalizer M/S" : "Equalizer");
    IdentifierText = RString(midSide ? "EQMS" : "EQ");
    Owner = owner;
    Lock = nullptr;
    ResetBands(kBandCount, false);

    Section.Setup(owner, RString(midSide ? "EQ M/S" : "EQ"), RString("~"), RString(kSectionHelp));
    Section.ParameterFlagsE &= static_cast<uint8_t>(~RParameterFlags::kVisible);

    Enable.SetupWithSwitch(owner, Title, RString(midSide ? "EqMS" : "Eq"), RString(kGroupHelp), false, false);
    Enable.colorHint = kGreen;
    Enable.displayHint = 4;

    // Dry/wet and shift keep the engine's identifier pattern: base + the stage's text.
    RPercentValue& dryWet = DryWetParameter.GetKindValue();
    dryWet.SetRange(0.0, 1.0);
    dryWet.SetDefault(1.0);
    DryWetParameter.Setup(owner, RString("Dry/Wet"), RString("Depth") + IdentifierText, RString(kDryWetHelp));
    DryWetParameter.ParameterFlagsA |= RParameterFlags::kFineSteps;
    DryWetParameter.displayWidth = 0;
    RDoubleValue& shift = ShiftParameter.GetKindValue();
    shift.SetRange(-24.0, 24.0);
    shift.SetDefault(0.0);
    shift.format = RString::Literal("{0;+.02}");
    ShiftParameter.Setup(owner, RString("Shift"), RString("Shift") + IdentifierText, RString(kShiftHelp));
    CreateSoftSaturationParameter();
    SoftSaturation.displayWidth = 0;

    LocationChoice.GetValue().SetChoices(kLocationNames, kLocationCount);
    LocationChoice.Setup(owner, RString("Location"), RString(midSide ? "EqLocationMS" : "EqLocation"),
                         GetHelpText(RString("Reverb_EQ_Location")), kReverb);

    HighPass.GetValue().SetRange(20.0, 20000.0);
    HighPass.GetValue().SetDefault(20.0);
    HighPass.Setup(owner, RString("High-pass"), RString("High-pass") + IdentifierText, RString(kHighPassHelp));
    ClearResets(HighPass);
    HighPassType.GetValue().SetChoices(HighPassSlopeNames, kSlopeChoiceCount);
    HighPassType.Setup(owner, RString("High-pass type"), RString("HPType") + IdentifierText,
                       RString(kHighPassTypeHelp), 2);
    ClearResets(HighPassType);
    HighPassType.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);  // the engine keeps it
    LowPass.GetValue().SetRange(20.0, 20000.0);
    LowPass.GetValue().SetDefault(20000.0);
    LowPass.GetValue().referenceFraction = 1.0;
    LowPass.Setup(owner, RString("Low-pass"), RString("Low-pass") + IdentifierText, RString(kLowPassHelp));
    ClearResets(LowPass);
    LowPassType.GetValue().SetChoices(LowPassSlopeNames, kSlopeChoiceCount);
    LowPassType.Setup(owner, RString("Low-pass type"), RString("LPType") + IdentifierText,
                      RString(kLowPassTypeHelp), 2);
    ClearResets(LowPassType);
    LowPassType.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);

    ApplyParameters();

    // The analyzer shows the stage's input and output; no side chain is offered.
    Analyzer.Flags = static_cast<uint8_t>((Analyzer.Flags | 0x04 | 0x20) & ~(0x02 | 0x10));
    Analyzer.Source = 2;
    Analyzer.Alpha = 0.4f;
    Analyzer.DefaultAlpha = 0.4f;
}

void RReverbEqualizerStage::CreateSoftSaturationParameter()
{
    RPercentValue& value = SoftSaturation.GetKindValue();
    value.SetRange(0.0, 1.0);
    value.SetDefault(0.0);
    SoftSaturation.Setup(Owner, RString("Soft saturation"), IdentifierText + RString("SoftSaturation"),
                         RString(kSoftSaturationHelp));
    SoftSaturation.SetShortName(RString("Saturation"));
    SoftSaturation.colorHint = kDarkRed;
}

void RReverbEqualizerStage::ApplyParameters()
{
    bool changed = false;
    const auto take = [&changed](auto& field, auto value) {
        if (field != value)
        {
            field = value;
            changed = true;
        }
    };
    take(HasDryWet, true);
    take(DryWet, DryWetParameter.GetAppliedValue());
    take(HasShift, true);
    take(ShiftSemitones, ShiftParameter.GetAppliedValue());
    take(HasHighPass, true);
    take(HighPassFrequency, std::log10(HighPass.GetAppliedValue()));
    take(HighPassSlope, HighPassType.GetIndex());
    take(HasLowPass, true);
    take(LowPassFrequency, std::log10(LowPass.GetAppliedValue()));
    take(LowPassSlope, LowPassType.GetIndex());
    if (changed)
        UpdatePending = true;
}
