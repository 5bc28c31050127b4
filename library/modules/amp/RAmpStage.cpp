/*
 * Runs one distortion stage of the amp. Setup sizes the per-channel states and scratch buffers,
 * Update turns the parameters' applied values into coefficients and on/off flags, and Process
 * reads those to run a fixed chain over each block, writing into the output buffers. An impulse
 * response takes a slower route: it is prepared without locks, swapped in under the owner's
 * processing locks, and turned into kernels by the convolver's rebuild, while an atomic flag tells
 * Process whether to convolve. The FLAC bytes of the response are kept beside the samples, and
 * saving the state writes those bytes.
 */
#include "modules/amp/RAmpStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RHelpText.h"
#include "core/RLock.h"
#include "core/RVariant.h"
#include "dsp/primitives/RPrimitives.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "modules/dynamics/RDynamicsModuleParts.h"
#include "modules/equalizer/REqualizerBandFilter.h"
#include "modules/equalizer/REqualizerNames.h"
#include "plugin/RAudioPlugin.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kHalfSqrt2 = 0.7071067811865476;
// A hair below the top of the LP range, so that a knob resting at 20000 counts as off despite
// rounding in its curve.
constexpr double kLowPassOff = 19999.9999999999;
constexpr uint32_t kFilterColor = 0xFF007F1Bu;
constexpr uint32_t kPeakColor = 0xFF727F00u;
constexpr uint32_t kConvolutionColor = 0xFF7F5D00u;
constexpr uint32_t kCompanderColor = 0xFF7F0000u;
constexpr double kPeakFrequencies[RAmpStage::kPeakCount] = {100.0, 300.0, 1000.0, 4000.0};

// The position in this list is the mode index Update hands to Shaper.Setup, so reordering the
// names would put them on the wrong shapes.
constexpr const char* kModeNames[10] = {"Soft 1", "Soft 2", "Soft 3",   "Soft 4",   "Clip 1",
                                        "Clip 2", "Clip 3", "Folder 1", "Folder 2", "Disabled"};

constexpr const char* kDryWetHelp =
    "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
    "processing at all. Please note that since minimum phase filtering is involved, phase cancellations are "
    "expected.";
constexpr const char* kHarmonicHelpTail =
    " harmonic generator. This value can be set to negative values as well, which does not mean phase inversion "
    "however, more like a different way of generating the harmonic.";

// Appends the number in decimal: "HP" with 2 gives "HP2". Used for display names as well as keys,
// which is why some bases end in a space.
RString Keyed(const char* base, int32_t number)
{
    RString key(base);
    key += RString::FromInteger(number);
    return key;
}

// The complement is computed as an int, and the cast brings it back to the eight flag bits.
// CreateParameters calls this after a parameter's own Setup, for both gains, the dry/wet and
// Restore.
void ClearResets(RParameter& parameter)
{
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

void SetupReal(RAudioPlugin* owner, RRealParameter& parameter, const RString& name, const RString& key,
               const RString& help, double minimum, double maximum, double initial)
{
    // Range and default are in place before Setup registers the parameter, so registration meets
    // the final limits.
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(owner, name, key, help);
}

void SetupReal(RAudioPlugin* owner, RRealParameter& parameter, const char* name, const RString& key,
               const RString& help, double minimum, double maximum, double initial)
{
    SetupReal(owner, parameter, RString(name), key, help, minimum, maximum, initial);
}

// The slope index into sections: 0 none, 1 one first-order section, 2..11 the Butterworth row
// of s - 1 second-order sections whose first Q is scaled by q·√2. Returns the section count.
int32_t DesignSlope(RBiquad* sections, int32_t slope, int32_t onePoleType, int32_t secondOrderType,
                    double frequency, double sampleRate, double q)
{
    // Index 0 designs nothing and leaves the sections as they were; the returned count is what
    // tells the caller how many are valid.
    if (slope <= 0)
        return 0;
    if (slope == 1)
    {
        // A first-order section has no resonance to set, so the q argument is ignored here and a
        // fixed value fills the slot.
        RBiquad::Setup(sections[0], onePoleType, 0.0, frequency, sampleRate, kHalfSqrt2);
        return 1;
    }
    // Slope 2 is row 0 with one section, slope 5 is row 3 with four. Indexes past the table fall
    // back to its last row.
    const int32_t row = std::min(slope - 2, kButterworthRowCount - 1);
    const double* qs = ButterworthSectionRow(row);
    // The caller's section array must hold this many, and so must each channel's block of
    // kMaxSections states.
    const int32_t n = row + 1;
    for (int32_t k = 0; k < n; ++k)
    {
        // Only the first section follows the knob; the others keep the table's Q. A q of 0.7071
        // multiplies out to 1 and gives the plain Butterworth response, while the default 0.5
        // scales the first Q by 0.7071 and so softens the corner.
        const double sectionQ = k == 0 ? q * kSqrt2 * qs[0] : qs[k];
        RBiquad::Setup(sections[k], secondOrderType, 0.0, frequency, sampleRate, sectionQ);
    }
    return n;
}

// Runs `body` with the owner's processing locks held, in the order a whole-state load takes them.
template <class Body>
void WithProcessingLocks(RAudioPlugin* owner, Body&& body)
{
    // Without an owner there are no locks to take, and the body runs directly.
    if (!owner)
    {
        body();
        return;
    }
    // A plug-in that shares its locks uses those of its root, so the guards must be taken there to
    // keep out the same processing. They are released in reverse order when the body returns or
    // throws.
    RAudioPlugin* lockOwner = owner->sharedLocks ? owner->GetRootPlugin() : owner;
    RLockGuard processing(lockOwner->GetProcessingLock());
    RLockGuard inner(lockOwner->GetInnerProcessingLock());
    body();
}

// Records a whole-settings undo step on the top plug-in and keeps further steps out while the
// scope lasts, unless undo is already suspended.
class RUndoScope
{
public:
    // Construct this before changing anything: the stored step has to hold the settings as they
    // were.
    explicit RUndoScope(RAudioPlugin* owner)
    {
        RAudioPlugin* top = owner ? owner->GetRootPlugin() : nullptr;
        // When undo is busy or a step is being applied, nothing is stored and raised stays null,
        // so the destructor leaves the counter alone.
        if (!top || top->undoBusy.load() > 0 || RAudioPlugin::undoApplying.load() > 0)
            return;
        top->UndoStoreSettings(false);
        // Raised after the step has been stored. A scope nested inside this one finds the count
        // above zero and adds no second step.
        top->undoBusy.fetch_add(1);
        raised = top;
    }
    // Runs on exceptions too, so a failed change cannot leave undo suspended.
    ~RUndoScope()
    {
        if (raised)
            raised->undoBusy.fetch_sub(1);
    }
    // A copy would lower the counter a second time for a single raise.
    RUndoScope(const RUndoScope&) = delete;
    RUndoScope& operator=(const RUndoScope&) = delete;

private:
    RAudioPlugin* raised = nullptr;
};

}  // namespace

// Null until the program installs a chooser; until then the Load button does nothing.
RAmpStage::RFileChooser RAmpStage::FileChooser = nullptr;

// ---- RAmpPeakFilter

RAmpPeakFilter::RAmpPeakFilter()
{
    // Starting ranges only. CreateParameters replaces them with -40 to 40 for the gain and 0.05 to
    // 10 for the Q.
    Gain.GetValue().SetRange(-24.0, 24.0);
    Q.GetValue().SetRange(0.0, 1.0);
}

// ---- RAmpStageConvolver

RAmpStageConvolver::~RAmpStageConvolver()
{
    // A running build reads the stage's response.
    StopRebuild();
}

// Fills the engine's kernels from the stage's response, at the convolver's rate. It may run on a
// worker, which is why every change to the response first waits for a running build.
void RAmpStageConvolver::PrepareKernels(RConvolutionEngine& engine)
{
    if (!Stage)
        return;
    const RSampleBuffer& response = *Stage->impulseResponse;
    if (response.GetChannelCount() <= 0 || response.GetLength() <= 0)
    {
        // No response means no kernels: this is how the rebuild requested by a clear drops the old
        // ones.
        engine.SetChannelCount(0);
        return;
    }
    try
    {
        const double rate = GetSampleRate();
        const RSampleBuffer* source = &response;
        // Rates are compared with a tolerance because they are doubles. At an equal rate the
        // response is used directly and no copy is made.
        if (std::fabs(response.sampleRate - rate) >= 1e-10)
        {
            RSampleBuffer& copy = *Stage->resampledResponse;
            // The resampled copy is a cache. A second build at the same rate reuses it, and a
            // change of rate makes it again from the original response, so conversion losses do
            // not add up.
            if (copy.GetLength() <= 0 || std::fabs(copy.sampleRate - rate) >= 1e-10)
            {
                copy.Free();
                copy.CopyFrom(response);
                copy.ChangeSampleRate(rate, true, false);
                // Written last, because the test above takes a non-empty copy at this rate as
                // finished.
                copy.sampleRate = rate;
            }
            source = &copy;
        }
        const int32_t sourceChannels = source->GetChannelCount();
        // Neither the convolver's nor the engine's channel count may be exceeded; the engine holds
        // one kernel per channel.
        const int32_t channels = std::min(GetChannelCount(), engine.GetChannelCount());
        // Source channels repeat when the response has fewer than the plug-in: a mono response
        // feeds channel 0 to both sides, and a stereo one on four channels gives 0, 1, 0, 1.
        // Surplus source channels are not used.
        for (int32_t c = 0; c < channels; ++c)
            engine.kernels[c]->Initialize(source->GetChannel(c % sourceChannels), source->GetLength());
    }
    catch (const RException&)
    {
        // A failed resampling or kernel build ends with an engine without channels, and the
        // exception does not leave the build.
        engine.SetChannelCount(0);
    }
}

// ---- RAmpStage

RAmpStage::RAmpStage()
{
    // Provisional ranges until CreateParameters widens both gains to -40 to 40.
    GainIn.GetValue().SetRange(-24.0, 24.0);
    GainOut.GetValue().SetRange(-24.0, 24.0);
    // Gives the shaper a valid setup before the first Update chooses the real mode.
    Shaper.Setup(0, 0.0, true, false);
    // The convolver reaches the response through this pointer, so the stage must stay at its
    // address for as long as the convolver lives.
    convolver.Stage = this;
}

RAmpStage::~RAmpStage()
{
    // Stopped before any member is destroyed, since a build reads both response buffers, in
    // whatever order the members are declared.
    convolver.StopRebuild();
}

// Registers the controls of the stage with this number, counted from 1. The number ends the keys,
// so several stages can share one owner: stage 2 gets GainIn2, HP2 and so on. The order of the
// calls is the order of registration. Headings and buttons take no number, because they register
// under "~".
void RAmpStage::CreateParameters(RAudioPlugin* owner, int32_t number)
{
    Owner = owner;
    Number = number;
    const int32_t s = number;

    StageSwitch.SetupWithSwitch(owner, Keyed("Stage ", s), Keyed("Stage", s),
                                RString("<name>Stage</name> panel holds the settings of one distortion stage: an "
                                        "input gain serving as a drive, then a filtering section with optional "
                                        "high-pass, low-pass and several peak filters, then the distortion unit, "
                                        "and an output gain to keep the output level controlled."),
                                false, s <= 2);
    StageSwitch.groupBitsA |= RGroupParameter::kCollapsible;
    StageSwitch.groupBitsB |= RGroupParameter::kOption;
    // Stages 1 to 3 start with collapse state 0, later ones with 1.
    StageSwitch.collapseState = s >= 4 ? 1 : 0;
    // The first stage has no previous stage whose input it could share, so its Parallel parameter
    // is not registered.
    if (s >= 2)
    {
        Parallel.Setup(owner, RString("Parallel"), Keyed("Parallel", s),
                       RString("<name>Parallel</name> lets stages run in parallel. By default everything is "
                               "serial: the output of one stage feeds the input of the next. With the option on, "
                               "this stage processes the same input as the previous stage and their outputs are "
                               "summed, so that a crossover can be simulated with the band filters and Inv."),
                       false, 1, false);
    }
    SetupReal(owner, GainIn, "Gain In", Keyed("GainIn", s),
              RString("<name>Gain In</name> controls the input gain for the stage and serves as a drive control."),
              -40.0, 40.0, 0.0);
    GainIn.SetShortName(RString("Input"));
    ClearResets(GainIn);
    SetupReal(owner, GainOut, "Gain Out", Keyed("GainOut", s),
              RString("<name>Gain Out</name> defines the power modification applied to the output signal. Use it "
                      "to keep the output level controlled."),
              -40.0, 40.0, 0.0);
    GainOut.SetShortName(RString("Output"));
    ClearResets(GainOut);
    SetupReal(owner, DryWet, "Main Dry/Wet", Keyed("DryWet", s), RString(kDryWetHelp), 0.0, 1.0, 1.0);
    DryWet.SetShortName(RString("Dry/Wet"));
    ClearResets(DryWet);
    Invert.Setup(owner, RString("Inv"), Keyed("Invert", s),
                 RString("<name>Inv</name> inverts the polarity of the stage's output. The same frequency on a "
                         "low-pass in one stage and a high-pass in another, with one of them inverted, gives a "
                         "perfectly flat two-band crossover."),
                 false, 1, false);

    FilterHeader.Setup(owner, RString("Filter"), true, true);
    FilterHeader.subSectionOptions |= RSubSectionParameter::kOptionC;
    FilterHeader.displayStyle = 1;
    FilterHeader.colorHint = kFilterColor;
    // The initial cut-offs of HP, LP and AP sit at the end of the range that Update treats as off,
    // so a fresh stage runs none of the three filters.
    SetupReal(owner, HighPass, "HP", Keyed("HP", s),
              RString("<name>HP</name> defines the high-pass filter cut-off frequency."), 20.0, 20000.0, 20.0);
    LowPass.GetValue().referenceFraction = 1.0;
    SetupReal(owner, LowPass, "LP", Keyed("LP", s),
              RString("<name>LP</name> defines the low-pass filter cut-off frequency."), 20.0, 20000.0, 20000.0);
    SetupReal(owner, AllPass, "AP", Keyed("AP", s),
              RString("<name>AP</name> defines the all-pass filter center frequency."), 20.0, 20000.0, 20.0);
    SetupReal(owner, HighPassQ, "HPQ", Keyed("HPQ", s),
              RString("<name>HPQ</name> defines the resonance of a the high-pass filter."), 0.05, 10.0, 0.5);
    SetupReal(owner, LowPassQ, "LPQ", Keyed("LPQ", s),
              RString("<name>LPQ</name> defines the resonance of a the low-pass filter."), 0.05, 10.0, 0.5);
    SetupReal(owner, AllPassQ, "APQ", Keyed("APQ", s),
              RString("<name>APQ</name> defines the resonance of a the all-pass filter."), 0.05, 10.0, 0.5);
    // The choices are set before Setup. Index 2, given to both slopes, is a single second-order
    // section in DesignSlope.
    HighPassSlope.GetValue().SetChoices(HighPassSlopeNames, kSlopeChoiceCount);
    HighPassSlope.Setup(owner, RString("HP slope"), Keyed("HPSlope", s),
                        RString("<name>HP slope</name> defines slope of the high-pass filter."), 2);
    LowPassSlope.GetValue().SetChoices(LowPassSlopeNames, kSlopeChoiceCount);
    LowPassSlope.Setup(owner, RString("LP slope"), Keyed("LPSlope", s),
                       RString("<name>LP slope</name> defines slope of the low-pass filter."), 2);
    for (RParameter* p : {static_cast<RParameter*>(&HighPass), static_cast<RParameter*>(&LowPass),
                          static_cast<RParameter*>(&AllPass), static_cast<RParameter*>(&HighPassQ),
                          static_cast<RParameter*>(&LowPassQ), static_cast<RParameter*>(&AllPassQ),
                          static_cast<RParameter*>(&HighPassSlope), static_cast<RParameter*>(&LowPassSlope)})
        p->colorHint = kFilterColor;

    PeakHeader.Setup(owner, RString("Peak filters"), true, true);
    PeakHeader.subSectionOptions |= RSubSectionParameter::kOptionC;
    PeakHeader.displayStyle = 1;
    PeakHeader.colorHint = kPeakColor;
    for (int32_t p = 0; p < kPeakCount; ++p)
    {
        Peaks[p].Header.Setup(owner, RString::FromInteger(p + 1), true, true);
        Peaks[p].Header.colorHint = kPeakColor;
    }
    // Registration goes by kind: all gains, then all frequencies, then all Qs. Merging these loops
    // would change the order of the parameters.
    for (int32_t p = 0; p < kPeakCount; ++p)
    {
        // The key joins stage and peak number: the third peak of stage 2 is PeakG23. This stays
        // unambiguous only while a stage has fewer than ten peaks.
        SetupReal(owner, Peaks[p].Gain, Keyed("Peak gain ", p + 1), Keyed("PeakG", s * 10 + p + 1),
                  RString("<name>Peak gain</name> controls the peak filter gain."), -40.0, 40.0, 0.0);
        Peaks[p].Gain.GetValue().referenceFraction = 0.5;
    }
    for (int32_t p = 0; p < kPeakCount; ++p)
        SetupReal(owner, Peaks[p].Frequency, Keyed("Peak frequency ", p + 1),
                  Keyed("PeakF", s * 10 + p + 1),
                  RString("<name>Peak frequency</name> controls the peak filter center frequency."), 20.0, 20000.0,
                  kPeakFrequencies[p]);
    for (int32_t p = 0; p < kPeakCount; ++p)
        SetupReal(owner, Peaks[p].Q, Keyed("Peak Q ", p + 1), Keyed("PeakQ", s * 10 + p + 1),
                  RString("<name>Peak Q</name> controls the peak filter resonance. Higher values make it narrower."),
                  0.05, 10.0, kHalfSqrt2);
    for (RAmpPeakFilter& peak : Peaks)
        for (RParameter* p : {static_cast<RParameter*>(&peak.Gain), static_cast<RParameter*>(&peak.Frequency),
                              static_cast<RParameter*>(&peak.Q)})
            p->colorHint = kPeakColor;

    // Convolution.
    ConvolutionHeader.Setup(owner, RString("Convolution"), true, true);
    ConvolutionHeader.subSectionOptions |= RSubSectionParameter::kOptionC;
    ConvolutionHeader.displayStyle = 1;
    ConvolutionHeader.colorHint = kConvolutionColor;
    SetupReal(owner, Convolution, "Convolution", Keyed("Convolution", s),
              RString("<name>Convolution</name> controls the dry/wet between the dry and convolved signals."), 0.0,
              1.0, 1.0);
    Convolution.colorHint = kConvolutionColor;
    Convolution.optionBits |= RRealParameter::kOptionModuleMark;
    Load.Setup(owner, RString("Load"),
               RString("<name>Load</name> lets you load an impulse response file to be used in the stage's "
                       "convolution processor."));
    Load.colorHint = kConvolutionColor;
    Load.PushEvent.Connect(this, &RAmpStage::LoadImpulseResponse);
    Clear.Setup(owner, RString("Clear"),
                RString("<name>Clear</name> removes any impulse response file loaded to the stage's convolution "
                        "processor."));
    Clear.colorHint = kConvolutionColor;
    Clear.PushEvent.Connect(this, &RAmpStage::ClearImpulseResponseFromButton);
    // Enabled exactly while the stage holds a response (UpdateGUIState keeps this up to date).
    SetParameterEnabled(Convolution, false);
    SetParameterEnabled(Clear, false);

    // Compander.
    CompanderHeader.Setup(owner, RString("Compander"), true, true);
    CompanderHeader.subSectionOptions |= RSubSectionParameter::kOptionC;
    CompanderHeader.displayStyle = 1;
    CompanderHeader.colorHint = kCompanderColor;
    RString companderHelp = GetHelpText(RString("Comp_DryWet"));
    companderHelp += RString(" Settings this to 0% will disable the compander module entirely.");
    // Starts at 0, which Update reads as compander off, so the settings below have no effect until
    // this is raised.
    SetupReal(owner, CompDryWet, "Dry/Wet", Keyed("CompDryWet", s), companderHelp, 0.0, 1.0, 0.0);
    SetupReal(owner, CompRestore, "Restore", Keyed("CompRestore", s),
              RString("<name>Restore</name> defines how much of the output dynamics is restored after the "
                      "distortion. The compander is a compressor placed before the distortion that keeps the "
                      "dynamic profile, which it restores afterwards. Normally this is 100%, restoring the "
                      "dynamics of the input fully; 0% makes a regular compressor without any restoration; "
                      "values between give a partial restoration."),
              0.0, 1.0, 1.0);
    ClearResets(CompRestore);
    CompOutput.GetValue().referenceFraction = 0.5;
    SetupReal(owner, CompOutput, "Output", Keyed("CompOutput", s),
              RString("<name>Output gain</name> defines the power modification applied to the output of the "
                      "compressor. Since the compressor lowers the level, amplifying lets the distortion produce "
                      "the desired effect; since the compander undoes the gain afterwards, this mostly controls "
                      "the amount of distortion."),
              -40.0, 40.0, 0.0);
    // The minimum is the float value of 0.01 widened to double, about 0.00999999978, and so lies
    // slightly below the double 0.01.
    SetupReal(owner, CompThreshold, "Threshold", Keyed("CompThreshold", s), GetHelpText(RString("D_Threshold")),
              static_cast<double>(0.01f), 1.0, 0.1);
    CompRatio.GetValue().referenceFraction = 0.0;
    SetupReal(owner, CompRatio, "Ratio", Keyed("CompRatio", s), GetHelpText(RString("D_Ratio")), 1.0, 20.0, 20.0);
    SetupReal(owner, CompAttack, "Attack", Keyed("CompAttack", s), GetHelpText(RString("D_Attack")), 0.0, 1.0,
              0.01);
    // The attack needs a handler besides its normal use in Update, because the owner announces a
    // latency change for it.
    CompAttack.ValueChangedEvent.Connect(this, &RAmpStage::OnAttackChanged);
    SetupReal(owner, CompRelease, "Release", Keyed("CompRelease", s), GetHelpText(RString("D_Release")), 0.001,
              10.0, 0.1);

    // Distortion unit.
    DistortionHeader.Setup(owner, RString("Distortion"), true, true);
    DistortionHeader.subSectionOptions |= RSubSectionParameter::kOptionC;
    DistortionHeader.displayStyle = 1;
    DistortionHeader.colorHint = kCompanderColor;
    // Ten names to match the array. Index 5, given to Setup below, is "Clip 2".
    Mode.GetValue().SetChoices(kModeNames, 10);
    Mode.Setup(owner, RString("Mode"), Keyed("Mode", s),
               RString("<name>Mode</name> defines the distortion mode, mostly affecting the nonlinear shape. These "
                       "are sorted from the most subtle to the most agressive ones."),
               5);
    SetupReal(owner, Analog, "Analog", Keyed("Analog", s),
              RString("<name>Analog</name> controls the amount of even harmonics the distortion unit produces. "
                      "These are commonly associated with analog tube circuits."),
              0.0, 1.0, 0.0);
    const char* ordinals[4] = {"2nd", "3rd", "4th", "5th"};
    RRealParameterPercent* weights[4] = {&H2, &H3, &H4, &H5};
    for (int32_t h = 0; h < 4; ++h)
    {
        RString name("H");
        name += RString::FromInteger(h + 2);
        RString help("<name>");
        help += name;
        help += RString("</name> controls the amount of the ");
        help += RString(ordinals[h]);
        help += RString(kHarmonicHelpTail);
        // The key is the name followed by the stage number: the second harmonic of stage 3 is
        // shown as H2 and keyed H23.
        RString key(name);
        key += RString::FromInteger(s);
        SetupReal(owner, *weights[h], name, key, help, -1.0, 1.0, 0.0);
    }
    for (RParameter* p :
         {static_cast<RParameter*>(&CompDryWet), static_cast<RParameter*>(&CompRestore),
          static_cast<RParameter*>(&CompOutput), static_cast<RParameter*>(&CompThreshold),
          static_cast<RParameter*>(&CompRatio), static_cast<RParameter*>(&CompAttack),
          static_cast<RParameter*>(&CompRelease), static_cast<RParameter*>(&Mode), static_cast<RParameter*>(&Analog),
          static_cast<RParameter*>(&H2), static_cast<RParameter*>(&H3), static_cast<RParameter*>(&H4),
          static_cast<RParameter*>(&H5)})
        p->colorHint = kCompanderColor;
}

// Setup and Update both build their request here, so the curve installed at set-up and the one
// asked for later depend on the same two values, threshold and ratio. The other compander settings
// do not go through the request.
RDynamicsCurveRequest RAmpStage::CompanderCurveRequest() const
{
    return RDynamicsModuleParts::CompanderCurveRequest(CompThreshold.GetAppliedValue(), CompRatio.GetAppliedValue(),
                                                       true);
}

void RAmpStage::OnAttackChanged(const RParameterEvent& event)
{
    if (Owner)
        Owner->NotifyLatencyChanged(event);
}

// Replaces the arrays only when the channel count changes, but clears every filter, detector and
// shaper state on each call, so no tail of earlier audio survives a new set-up. It must not
// overlap Process, which uses these arrays without a lock of its own. The count must not be
// negative; Setup clamps it first.
void RAmpStage::SizeChannelStates(int32_t channels, int32_t maxBlock)
{
    const auto n = static_cast<size_t>(channels);
    if (channels != channelCount)
    {
        highPassStates.reset(channels > 0 ? new BiquadState[n * kMaxSections] : nullptr);
        lowPassStates.reset(channels > 0 ? new BiquadState[n * kMaxSections] : nullptr);
        allPassStates.reset(channels > 0 ? new BiquadState[n] : nullptr);
        for (RAmpPeakFilter& peak : Peaks)
            peak.States.reset(channels > 0 ? new BiquadState[n] : nullptr);
        detectors.reset(channels > 0 ? new RDynamicsChannelState[n] : nullptr);
        shaperStates.reset(channels > 0 ? new WaveshaperState[n] : nullptr);
        gains.reset(channels > 0 ? new RAlignedArray<float>[n] : nullptr);
        dryCopy.reset(channels > 0 ? new RAlignedArray<float>[n] : nullptr);
        channelCount = channels;
    }
    // At least 1, because Process steps through long blocks by this length and a step of 0 would
    // never end.
    scratchLength = std::max(maxBlock, 1);
    for (size_t i = 0; i < n; ++i)
    {
        for (int32_t k = 0; k < kMaxSections; ++k)
        {
            // One flat array holds all channels: section k of channel i is at i * kMaxSections +
            // k. Process finds a channel's block with the same stride.
            highPassStates[i * kMaxSections + k] = BiquadState{};
            lowPassStates[i * kMaxSections + k] = BiquadState{};
        }
        allPassStates[i] = BiquadState{};
        for (RAmpPeakFilter& peak : Peaks)
            peak.States[i] = BiquadState{};
        Compander.ResetChannelState(detectors[i]);
        Compander.InitChannelState(detectors[i]);
        shaperStates[i] = WaveshaperState{0.0, 0.0, 0.0};
        // Sized here so that Process can use both buffers without allocating.
        EnsureBufferLength(gains[i], scratchLength);
        EnsureBufferLength(dryCopy[i], scratchLength);
    }
}

// Call this before Process, and again when channels, rate or block size change. The states come
// first, because the later steps need the detectors and scratchLength.
void RAmpStage::Setup(int32_t channels, double sampleRate, int32_t maxBlock)
{
    channels = std::clamp(channels, 0, RAudioPlugin::kMaxChannels);
    SizeChannelStates(channels, maxBlock);
    // The compander's curve is built here at once; later changes go through the worker pool.
    RDynamicsModuleParts::SetupCompanderGains(companderSettings, CompDryWet.GetAppliedValue(),
                                              CompOutput.GetAppliedValue(), CompThreshold.GetAppliedValue(),
                                              CompAttack.GetAppliedValue(), CompRelease.GetAppliedValue(), sampleRate);
    companderCurve.Install(Compander, companderSettings, CompanderCurveRequest());
    // Repeated on purpose: the first initialisation, in SizeChannelStates, ran before the settings
    // and the curve were in place.
    for (int32_t c = 0; c < channelCount; ++c)
        Compander.InitChannelState(detectors[c]);
    // Builds the kernels on this thread and drops any pending rebuild. Process gives the
    // convolver at most scratchLength samples.
    convolver.SetMaxBlockSize(scratchLength);
    convolver.SetFormat(channels, sampleRate, true);
}

// Takes over the parameters for the following blocks. While the stage is switched off it returns
// at once and the remaining flags and coefficients keep their last values, so an Update with the
// switch on is needed before they count again.
void RAmpStage::Update(double fs)
{
    StageOn = StageSwitch.GetState();
    if (!StageOn)
        return;

    const double hp = HighPass.GetAppliedValue();
    // Exactly 20, the bottom of the range, means off. The small margin keeps rounding in the
    // knob's curve from switching the filter on there.
    HighPassOn = hp - 1e-10 > 20.0;
    // Only the coefficients are rewritten. The per-channel states carry on, so moving a knob does
    // not restart the filter from silence.
    if (HighPassOn)
        HighPassCount = DesignSlope(HighPassSections, HighPassSlope.GetIndex(), kBiquadHighPass6, kBiquadHighPass,
                                    hp, fs, HighPassQ.GetAppliedValue());
    const double lp = LowPass.GetAppliedValue();
    LowPassOn = lp < kLowPassOff;
    if (LowPassOn)
        LowPassCount = DesignSlope(LowPassSections, LowPassSlope.GetIndex(), kBiquadLowPass6, kBiquadLowPass, lp,
                                   fs, LowPassQ.GetAppliedValue());
    const double ap = AllPass.GetAppliedValue();
    AllPassOn = ap - 1e-10 > 20.0;
    if (AllPassOn)
        RBiquad::Setup(AllPassSection, kBiquadAllPass, 0.0, ap, fs, AllPassQ.GetAppliedValue());
    for (RAmpPeakFilter& peak : Peaks)
    {
        const double gain = peak.Gain.GetAppliedValue();
        // A peak with zero gain is flat, so it is skipped instead of being run for nothing.
        // Negative gains count as on, hence the absolute value.
        peak.On = std::fabs(gain) >= 1e-10;
        if (peak.On)
            RBiquad::Setup(peak.Section, kBiquadPeakAnalog, gain, peak.Frequency.GetAppliedValue(), fs,
                           peak.Q.GetAppliedValue());
    }

    const double amount = CompDryWet.GetAppliedValue();
    CompanderOn = amount > 1e-8;
    if (CompanderOn)
    {
        // The gains and times apply now; a changed threshold or ratio is built on the worker
        // pool and taken over before a later block (the curve's points are heap objects).
        const double threshold = CompThreshold.GetAppliedValue();
        RDynamicsModuleParts::SetupCompanderGains(companderSettings, amount, CompOutput.GetAppliedValue(), threshold,
                                                  CompAttack.GetAppliedValue(), CompRelease.GetAppliedValue(), fs);
        // Refreshed before the request is handed over. There may be no owner here, whereas Process
        // takes the flag from the plug-in it is given.
        companderCurve.Offline = Owner && (Owner->processingFlags & RAudioPlugin::kOffline) != 0;
        companderCurve.Update(Compander, companderSettings, CompanderCurveRequest());
        // The detectors follow the new settings, but are not put through ResetChannelState as at
        // set-up.
        for (int32_t c = 0; c < channelCount; ++c)
            Compander.InitChannelState(detectors[c]);
    }

    const int32_t mode = Mode.GetIndex();
    // Modes from kDisabledMode upwards bypass the shaper, which keeps its last setup meanwhile.
    ShaperOn = mode < kDisabledMode;
    if (ShaperOn)
        Shaper.Setup(mode, 0.0, true, false);

    // The input gain and the weight of the fundamental are fixed at 1; the four knobs only add to
    // it.
    Harmonics.inputGain = 1.0;
    Harmonics.w1 = 1.0;
    Harmonics.w2 = H2.GetAppliedValue();
    Harmonics.w3 = H3.GetAppliedValue();
    Harmonics.w4 = H4.GetAppliedValue();
    Harmonics.w5 = H5.GetAppliedValue();
    // Negative weights are valid settings, so their size decides. With all four at zero the step
    // is left out and the signal passes unchanged.
    HarmonicsOn = std::fabs(Harmonics.w2) >= 1e-10 || std::fabs(Harmonics.w3) >= 1e-10 ||
                  std::fabs(Harmonics.w4) >= 1e-10 || std::fabs(Harmonics.w5) >= 1e-10;
}

// Works in the output buffers from the first step on, while inputs has to stay intact until the
// last one, which mixes it back in as the dry signal. The two sets must therefore not be the same
// buffers.
void RAmpStage::Process(RAudioPlugin& plugin, float** inputs, float** outputs, int32_t samples)
{
    // The plug-in's channel count may differ from the one set up; the smaller keeps every index
    // inside the state arrays.
    const int32_t channels = std::min(plugin.effectiveChannelCount, channelCount);
    if (samples <= 0 || channels <= 0)
        return;
    if (samples > scratchLength)
    {
        // Longer than the set-up promised: run in pieces the scratch covers.
        float* in[RAudioPlugin::kMaxChannels];
        float* out[RAudioPlugin::kMaxChannels];
        // With a scratch of 512, a block of 1000 runs as 512 and 488 samples. No piece exceeds the
        // scratch, so the call below does not split again. The states carry over from one piece to
        // the next.
        for (int32_t offset = 0; offset < samples; offset += scratchLength)
        {
            for (int32_t c = 0; c < channels; ++c)
            {
                in[c] = inputs[c] + offset;
                out[c] = outputs[c] + offset;
            }
            Process(plugin, in, out, std::min(scratchLength, samples - offset));
        }
        return;
    }

    // 1. Drive.
    plugin.ApplyGainRampCopy(GainIn, inputs, outputs, samples, 1.0, false);
    // 2 to 6. Filters, inversion and peaks.
    for (int32_t c = 0; c < channels; ++c)
    {
        float* out = outputs[c];
        // Start of this channel's block of section states, laid out as in SizeChannelStates.
        const size_t base = static_cast<size_t>(c) * kMaxSections;
        if (HighPassOn)
            FilterCascadeProcess(HighPassSections, &highPassStates[base], HighPassCount, out, out, samples, true);
        if (LowPassOn)
            FilterCascadeProcess(LowPassSections, &lowPassStates[base], LowPassCount, out, out, samples, true);
        if (AllPassOn)
            BiquadProcess(AllPassSection, allPassStates[c], out, out, samples);
        // The place of the inversion matters: the shaper and the even harmonics treat positive and
        // negative halves differently, so moving it behind them would change the sound and not
        // just the sign.
        if (Invert.GetState())
            VectorNegateInPlace(out, samples);
        for (RAmpPeakFilter& peak : Peaks)
            if (peak.On)
                BiquadProcess(peak.Section, peak.States[c], out, out, samples);
    }
    // 7. Convolution, mixed with equal power.
    if (HasImpulseResponse())
    {
        float* dry[RAudioPlugin::kMaxChannels];
        for (int32_t c = 0; c < channels; ++c)
        {
            // The convolver overwrites outputs, so the dry side needs its own copy. It fits
            // because samples is at most scratchLength by now.
            dry[c] = dryCopy[c].Data();
            std::memcpy(dry[c], outputs[c], sizeof(float) * static_cast<size_t>(samples));
        }
        convolver.Offline = (plugin.processingFlags & RAudioPlugin::kOffline) != 0;
        convolver.Process(outputs, outputs, samples);
        plugin.MixDryWet(Convolution, dry, outputs, samples, true);
    }
    // 8. Compressor.
    if (CompanderOn)
    {
        companderCurve.Offline = (plugin.processingFlags & RAudioPlugin::kOffline) != 0;
        // Takes over a curve that a worker has finished since the last block. It has to come
        // before the first channel, so that all channels of the block use the same curve.
        companderCurve.Adopt(Compander, companderSettings);
        for (int32_t c = 0; c < channels; ++c)
        {
            float* g = gains[c].Data();
            float* out = outputs[c];
            for (int32_t i = 0; i < samples; ++i)
                g[i] = out[i] * out[i];
            Compander.ProcessChannel(detectors[c], g, samples);
            // The gains stay in the buffer after this loop, because the restore step needs the
            // same values. Nothing between the two steps may write to gains.
            for (int32_t i = 0; i < samples; ++i)
                out[i] *= g[i];
        }
    }
    // 9. Shaper.
    if (ShaperOn)
    {
        // Set for each block in which the shaper runs, so Analog does not depend on Shaper.Setup
        // in Update.
        Shaper.evenWeight = static_cast<float>(Analog.GetAppliedValue());
        for (int32_t c = 0; c < channels; ++c)
            Shaper.ProcessRamped(shaperStates[c], outputs[c], outputs[c], samples, 1.0, 0.0);
    }
    // 10. Harmonics.
    if (HarmonicsOn)
        for (int32_t c = 0; c < channels; ++c)
            RChebyshevHarmonics::Process(Harmonics, outputs[c], samples);
    // 11. Restore: the share w of the compressor's gain divided out again.
    if (CompanderOn)
    {
        // At 0 nothing is restored and the step is skipped, which leaves a plain compressor.
        const float w = static_cast<float>(CompRestore.GetAppliedValue());
        if (w > 1e-8f)
        {
            for (int32_t c = 0; c < channels; ++c)
            {
                float* g = gains[c].Data();
                float* out = outputs[c];
                // The factor is w / g + (1 - w). With a gain of 0.5, full restore multiplies by 2
                // and undoes the compression; w = 0.5 multiplies by 1.5. It divides by the gain,
                // so the compressor has to deliver non-zero values.
                for (int32_t i = 0; i < samples; ++i)
                    out[i] *= (1.0f / g[i]) * w + (1.0f - w);
            }
        }
    }
    // 12, 13. Output gain and the stage's dry/wet.
    plugin.ApplyGainRamp(GainOut, outputs, samples, 1.0);
    // The dry side is the stage's untouched input, without the drive from GainIn.
    plugin.MixDryWet(DryWet, inputs, outputs, samples, false);
}

// ---- Impulse response

void RAmpStage::SetImpulseResponse(const RSampleBuffer& loaded)
{
    // Prepared without the locks: the audio thread keeps running on the old response.
    auto prepared = std::make_unique<RSampleBuffer>();
    // Works on a private copy, so the caller's buffer is not changed by the normalisation.
    prepared->CopyFrom(loaded);
    prepared->sampleRate = loaded.sampleRate;
    // Only a response that exceeds full scale is brought down; a quieter one keeps its level. FLAC
    // holds integer samples, which have no room above full scale.
    if (prepared->ComputePeak() > 1.0f)
        prepared->Normalize(1.0f);
    // Encoded once here, so that saving the state later only hands out bytes. A failure up to this
    // point leaves the old response in use and records no undo step.
    auto bytes = std::make_unique<RMemoryStream>();
    prepared->SaveFLAC(*bytes);
    auto emptyCopy = std::make_unique<RSampleBuffer>();

    RUndoScope undo(Owner);
    // The kernel build reads the response on a worker: it must be done before the swap.
    convolver.WaitForRebuild();
    WithProcessingLocks(Owner, [&] {
        // A new build may have started between the first wait and the locks. The long wait is done
        // outside, so the audio thread is normally held up only briefly here.
        convolver.WaitForRebuild();
        // Swapping pointers keeps the locked part short: no samples are copied or freed in it.
        std::swap(impulseResponse, prepared);
        // The cached resampled copy belongs to the old response; an empty one makes PrepareKernels
        // convert again.
        std::swap(resampledResponse, emptyCopy);
        std::swap(storedBytes, bytes);
        hasImpulseResponse.store(true, std::memory_order_release);
        convolver.RequestRebuild();
    });
    // The previous response, copy and bytes are freed here, outside the locks.
}

// Mirrors SetImpulseResponse with empty buffers, allocated before the locks are taken. It records
// an undo step too, so a cleared response can be brought back.
void RAmpStage::ClearImpulseResponse()
{
    auto emptyResponse = std::make_unique<RSampleBuffer>();
    auto emptyCopy = std::make_unique<RSampleBuffer>();
    auto emptyBytes = std::make_unique<RMemoryStream>();
    RUndoScope undo(Owner);
    convolver.WaitForRebuild();
    WithProcessingLocks(Owner, [&] {
        convolver.WaitForRebuild();
        std::swap(impulseResponse, emptyResponse);
        std::swap(resampledResponse, emptyCopy);
        std::swap(storedBytes, emptyBytes);
        // With the response now empty, this build leaves the engine without channels.
        convolver.RequestRebuild();
        // Inside the locks: the audio thread never convolves with a response that is gone.
        hasImpulseResponse.store(false, std::memory_order_release);
    });
}

void RAmpStage::LoadImpulseResponse(const RParameterEvent&)
{
    RString path;
    // A missing chooser and a cancelled dialog end the same way: quietly, with the current
    // response kept.
    if (!FileChooser || !FileChooser(*this, RString("Load impulse response"), RString("LoadIR"), path))
        return;
    // Shared, because the question's answer may arrive after this function has returned; the
    // callback then keeps the samples alive.
    auto loaded = std::make_shared<RSampleBuffer>();
    try
    {
        loaded->LoadFile(path);
    }
    catch (const RException& e)
    {
        ErrorDialog(nullptr, e.GetMessage());
        return;
    }
    // Length over rate is the duration: 480000 samples at 48000 are 10 seconds. The test for a
    // positive rate avoids dividing by zero, and a file without a rate goes on without the
    // question.
    if (loaded->sampleRate > 0.0 && loaded->GetLength() / loaded->sampleRate > kLongResponseSeconds)
    {
        QuestionDialog(nullptr,
                       RString("The selected file is very long and will cause the plugin settings to be huge. "
                               "Are you sure you want to set that IR to the stage?"),
                       [this, loaded, stage = std::weak_ptr<bool>(alive)](int32_t yes) {
                           // The stage may have been destroyed while the dialog was open. The
                           // callback holds only a weak reference to the token alive, and touches
                           // the stage through this only when the token still exists.
                           if (yes && !stage.expired())
                               TakeImpulseResponse(*loaded);
                       });
        // From here the callback carries on; falling through would load the file before the
        // answer.
        return;
    }
    TakeImpulseResponse(*loaded);
}

// Common end of both loading routes, with and without the question. An error is shown to the user
// instead of leaving the event handler, and the GUI state is refreshed either way, which enables
// Convolution and Clear once a response is held.
void RAmpStage::TakeImpulseResponse(const RSampleBuffer& loaded)
{
    try
    {
        SetImpulseResponse(loaded);
    }
    catch (const RException& e)
    {
        ErrorDialog(nullptr, e.GetMessage());
    }
    if (Owner)
        Owner->UpdateGUIState();
}

// The button's wrapper around ClearImpulseResponse: it shows errors and refreshes the controls,
// which the bare function leaves to its caller.
void RAmpStage::ClearImpulseResponseFromButton(const RParameterEvent&)
{
    try
    {
        ClearImpulseResponse();
    }
    catch (const RException& e)
    {
        ErrorDialog(nullptr, e.GetMessage());
    }
    if (Owner)
        Owner->UpdateGUIState();
}

// Saves or loads the response as a binary sub-item named key. The loading half changes the buffers
// in place, takes no locks and requests no rebuild, so its caller must keep processing out and
// have the kernels built afterwards.
void RAmpStage::StoreImpulseResponse(RXmlElement& element, const RString& key, bool storing)
{
    if (storing)
    {
        // An empty stage writes no sub-item at all, and the loading half takes a missing one to
        // mean no response.
        if (impulseResponse->GetChannelCount() <= 0 || impulseResponse->GetLength() <= 0 ||
            storedBytes->GetSize() <= 0)
            return;
        RXmlElement* child = element.GetOrAddSubItem(key);
        RVariant value;
        value.SetBuffer(storedBytes->GetData(), storedBytes->GetSize(), false);
        child->SetValue(value);
        return;
    }
    // A worker may still be reading the buffers that are freed next.
    convolver.WaitForRebuild();
    impulseResponse->Free();
    resampledResponse->Free();
    storedBytes->Clear();
    // Everything is emptied before the sub-item is looked up, so a state without a response also
    // removes the one loaded earlier.
    hasImpulseResponse.store(false, std::memory_order_release);
    RXmlElement* child = element.FindSubItem(key);
    if (!child)
        return;
    const RBuffer* buffer = child->GetValue().GetBuffer();
    if (!buffer || buffer->IsEmpty())
        return;
    try
    {
        // The bytes are kept exactly as read, so the next save writes the same data without
        // encoding again.
        storedBytes->Write(buffer->GetData(), buffer->GetSize());
        // Writing leaves the position at the end; the decoder has to start at the beginning.
        storedBytes->Seek(0, 0);
        impulseResponse->LoadFLAC(*storedBytes, 2147483647);
        // Goes to the handler below, so a file that decodes to nothing is treated like a damaged
        // one.
        if (impulseResponse->GetChannelCount() <= 0 || impulseResponse->GetLength() <= 0)
            throw RException("Empty audio file.", kExceptionGeneral);
        // Read at the scale SetImpulseResponse wrote it with, so that a response saved and
        // loaded again keeps its level and its bytes.
        impulseResponse->ToWriterLevels();
        // Set only when decoding and scaling have both succeeded. On any RException it keeps the
        // false stored above.
        hasImpulseResponse.store(true, std::memory_order_release);
    }
    catch (const RException&)
    {
        // A damaged response is dropped; the rest of the state still loads.
        impulseResponse->Free();
        // The bytes go as well, so that a damaged response is not written back with the next save.
        storedBytes->Clear();
    }
}
