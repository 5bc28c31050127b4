/*
 * Builds one equalizer stage on top of the band equalizer engine, adding the tab section, on/off
 * group, location choice and analyzer settings. The stage index picks between two sets of titles
 * and identifiers, so both stages can live in one module. Title and suffix are assigned first
 * because the band editor's prefix and the saturation and pass filter creators further down read
 * them.
 */
#include "modules/reverb/RReverbEqualizerStage.h"

#include "core/RHelpText.h"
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

}  // namespace

// The order must follow the Location enum, because a choice is stored as an index into this table:
// the default kReverb is 2 and so shows "Reverb".
const char* const RReverbEqualizerStage::kLocationNames[kLocationCount] = {
    "Input", "Input after dynamics", "Reverb", "Reverb after dynamics", "Output"};

void RReverbEqualizerStage::CreateParameters(RAudioPlugin* owner, int32_t index)
{
    // Stage 0 gets the plain texts; a nonzero index gets the mid/side ones.
    const bool midSide = index != 0;
    Title = RString::Literal(midSide ? "Equalizer M/S" : "Equalizer");
    IdSuffix = RString::Literal(midSide ? "EQMS" : "EQ");
    Lock = nullptr;
    GetBandEditor().Prefix = Title;
    REqualizerEngine::CreateParameters(owner, kBandCount);

    Section.Setup(owner, RString::Literal(midSide ? "EQ M/S" : "EQ"), RString::Literal("~"),
                  RString::Literal(kSectionHelp));
    // Clears the visible bit alone and keeps the section's other flags.
    Section.ParameterFlagsE &= static_cast<uint8_t>(~RParameterFlags::kVisible);

    Enable.SetupWithSwitch(owner, Title, RString::Literal(midSide ? "EqMS" : "Eq"),
                           RString::Literal(kGroupHelp), false, false);
    Enable.colorHint = kGreen;
    Enable.displayHint = 4;

    CreateDryWetParameter();
    CreateShiftParameter();
    // The saturation's identifier puts the stage's text first: "EQSoftSaturation".
    CreateSoftSaturationParameter(IdSuffix + RString::Literal("SoftSaturation"));
    SoftSaturationParameter.colorHint = kDarkRed;
    DryWetParameter.displayWidth = 0;
    SoftSaturationParameter.displayWidth = 0;

    // The names go in before Setup, which receives an index into them as its default.
    LocationChoice.GetValue().SetChoices(kLocationNames, kLocationCount);
    LocationChoice.Setup(owner, RString::Literal("Location"),
                         RString::Literal(midSide ? "EqLocationMS" : "EqLocation"),
                         GetHelpText(RString::Literal("Reverb_EQ_Location")), kReverb);

    CreateHighPassParameters(owner, IdSuffix);
    CreateLowPassParameters(owner, IdSuffix);

    // The analyzer shows the stage's input and output; no side chain is offered.
    Analyzer.Flags = static_cast<uint8_t>((Analyzer.Flags | 0x04 | 0x20) & ~(0x02 | 0x10));
    Analyzer.Source = 2;
    // The current and default values are set as a pair, so they start out equal.
    Analyzer.Alpha = 0.4f;
    Analyzer.DefaultAlpha = 0.4f;
}
