// The equalizer engine's parameters: the band blocks, the five common parameters and the master
// pass filters' parameters.

#include <algorithm>

#include "modules/equalizer/REqualizerEngine.h"
#include "modules/equalizer/REqualizerNames.h"

namespace {

// Builds the equalizer engine's parameters and ties each one to an engine field where it has one,
// so that a parameter's value and the engine's own setting share storage. CreateParameters comes
// first, because it stores the owner that the common parameters register with; the pass filter
// parameters take their owner as an argument and can be created again later. A recreated pass pair
// first leaves its old plug-in, then is rebuilt, and only then is the host list refreshed.
// Dragging a pass marker goes the other way, writing the engine's field and then refreshing the
// parameter bound to it. The destructor undoes the registration of the band editor and detaches
// the room lists.
RString WithSuffix(const char* base, const RString& suffix)
{
    RString id(base);
    id.Append(suffix);
    return id;
}

constexpr uint8_t kOptionA80 = 0x80;

}  // namespace

REqualizerEngine::~REqualizerEngine()
{
    // The wait has no time limit, so the lists and the owner's sources below are changed only once
    // the cancel call has returned.
    GetThreadPool().CancelJob(RoomJob, RThreadPool::kWaitForever);
    // Attached lists that outlive the engine forget it.
    for (auto& list : RoomLists)
        if (list->Attached != nullptr)
            list->Attached->Engine = nullptr;
    // Without an owner the band editor was never appended to a source list, so there is nothing to
    // take back.
    if (!Owner)
        return;
    RPointerArray<RHostParameterSource>& sources = Owner->parameterSources;
    // Walking from the end keeps the indices still to be visited valid after a removal. The loop
    // doesn't stop at the first match, because CreateParameters appends without checking and the
    // editor can be listed more than once.
    for (int32_t i = sources.GetCount() - 1; i >= 0; --i)
        if (sources[i] == &BandEditor)
            sources.RemoveAt(i);
}

// The owner may be null: the bands are still built, but the band editor is not registered as a
// parameter source. The band count is clamped rather than rejected, so -3 gives 0 bands and
// anything above kMaxBands gives kMaxBands.
void REqualizerEngine::CreateParameters(RAudioPlugin* owner, int32_t bandCount)
{
    Owner = owner;
    BandCountSetting = std::clamp(bandCount, 0, kMaxBands);
    BandEditor.CreateParameters(this, RString());
    // Takes the clamped setting, not the raw argument, so the reset can't be asked for more than
    // kMaxBands bands.
    ResetBands(BandCountSetting, false);
    for (auto& gains : CurrentGains)
        std::fill(gains.begin(), gains.end(), 0.0);
    // The zeros just written are placeholders, not computed gains, and the flag tells them apart.
    CurrentGainsValid = false;
    if (owner)
        owner->parameterSources.Append(&BandEditor);
    Shaper.Setup(0, 0.0, true, false);
    Shaper.evenWeight = 0.5;
    SharedOption = 0;
}

// Shared set-up of the common parameters. The value gets its storage, range and default before
// Setup registers the parameter under its id. A null bound is accepted and means that no engine
// field is tied to the value. Callers adjust flags and names afterwards, so their changes are
// applied on top of whatever Setup leaves.
template <class Parameter>
void REqualizerEngine::SetupCommon(Parameter& parameter, double* bound, const RString& id, const char* name,
                                   double minimum, double maximum, double initial, const char* help)
{
    parameter.Engine = this;
    RDoubleValue& value = parameter.GetValue();
    value.Bind(bound);
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(Owner, RString(name), id, RString(help));
}

namespace {

// What the input and the output gain share after their set-up: the centred origin, the short
// name, no owner reset on a change and option bit 0x80 off.
void FinishGainParameter(RRealParameter& parameter, const char* shortName)
{
    // Both gains run from -24 to 24, so the fraction 0.5 lies at -24 + 0.5 * 48 = 0 dB, which is
    // also their default.
    parameter.GetValue().referenceFraction = 0.5;
    parameter.SetShortName(RString(shortName));
    // The complement is computed as an int, hence the cast back to eight bits; the other flag bits
    // stay as they were.
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~(RParameterFlags::kResetsOwner | kOptionA80));
}

}  // namespace

void REqualizerEngine::CreateInputGainParameter()
{
    SetupCommon(InputGainParameter, &InputGainDb, WithSuffix("Gain", IdSuffix), "Input gain", -24.0, 24.0, 0.0,
                "<name>Input gain</name> defines input gain applied before the equalization. Therefore it "
                "affects all dynamics-based processes.");
    FinishGainParameter(InputGainParameter, "Input");
}

void REqualizerEngine::CreateOutputGainParameter()
{
    SetupCommon(OutputGainParameter, &OutputGainDb, WithSuffix("GainOut", IdSuffix), "Output gain", -24.0, 24.0,
                0.0,
                "<name>Output gain</name> defines output gain applied after the equalization. Unlike the input "
                "gain, the real output gain is affected by the dry/wet parameter.");
    FinishGainParameter(OutputGainParameter, "Output");
    OutputGainParameter.ParameterFlagsB |= 0x20;
}

void REqualizerEngine::CreateDryWetParameter()
{
    // The default of 1.0 is the fully processed end, so adding this parameter doesn't by itself
    // thin out the effect.
    SetupCommon(DryWetParameter, &DryWet, WithSuffix("Depth", IdSuffix), "Dry/Wet", 0.0, 1.0, 1.0,
                "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% "
                "means no processing at all. In normal mode only peak and shelf filters follow the ratio "
                "correctly; the other filters stay at 100% unless the ratio is 0%, which bypasses the "
                "equalizer.");
    DryWetParameter.ParameterFlagsA |= RParameterFlags::kFineSteps;
    HasDryWet = true;
}

void REqualizerEngine::CreateShiftParameter()
{
    // The display kind is chosen before the common set-up, so it is already in place when the
    // range, the default and the registration are handled.
    ShiftParameter.GetKindValue().Shown = REqualizerBandDisplay::Semitones;
    SetupCommon(ShiftParameter, &ShiftSemitones, WithSuffix("Shift", IdSuffix), "Shift", -24.0, 24.0, 0.0,
                "<name>Shift</name> lets you pitch shift all bands by specified number of semitones. The band "
                "points stay where they are; only the resulting shape changes.");
    ShiftParameter.GetValue().referenceFraction = 0.5;
    ShiftParameter.ParameterFlagsA &= static_cast<uint8_t>(~kOptionA80);
    ShiftParameter.versionStamp = 150200;
    HasShift = true;
}

void REqualizerEngine::CreateAnalogParameter()
{
    // Bound to no engine field, so the amount has to be read from the parameter itself. The same
    // holds for soft saturation.
    SetupCommon(AnalogParameter, nullptr, WithSuffix("Analog", IdSuffix), "Analog", 0.0, 1.0, 0.0,
                "<name>Analog</name> controls the amount of internal nonlinearities in each filter, typical for "
                "analog equalizers. The filter shapes then no longer fully match the displayed graphs, and it "
                "can need much processing power.");
    AnalogParameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kPublic);
    AnalogParameter.colorHint = 0x7f0000ffu;
}

void REqualizerEngine::CreateSoftSaturationParameter()
{
    CreateSoftSaturationParameter(WithSuffix("SoftSaturation", IdSuffix));
}

// The id is used exactly as given; the engine's suffix is added only by the overload without
// arguments.
void REqualizerEngine::CreateSoftSaturationParameter(const RString& id)
{
    SetupCommon(SoftSaturationParameter, nullptr, id, "Soft saturation", 0.0, 1.0, 0.0,
                "<name>Soft saturation</name> defines amount of saturation simulating analog equalizers.");
    SoftSaturationParameter.SetShortName(RString("Saturation"));
}

void REqualizerEngine::CreateNonlinearGainParameter()
{
    SetupCommon(NonlinearGainParameter, &NonlinearGain, WithSuffix("NonlinearGain", IdSuffix), "Nonlinear gain",
                0.0, 1.0, 0.0,
                "<name>Nonlinear gain</name> changes the way the band gain is interpreted. Normally the gain is "
                "exactly as set; this feature focuses the range on very small gains, as mastering needs them.");
    // Over 0..1 the value's increments are the 0.00025 and 0.0025 the parameter asks for.
    NonlinearGainParameter.ParameterFlagsA |= RParameterFlags::kFineSteps;
    NonlinearGainParameter.ParameterFlagsA &= static_cast<uint8_t>(~kOptionA80);
    NonlinearGainParameter.GetValue().valueFlag |= 0x01;
    NonlinearGainParameter.versionStamp = 160700;
    HasNonlinearGain = true;
}

// Detaches an old pass pair and returns the plug-in whose host list was cleared, or null if none
// was. On a first call both pointers are null, so nothing happens and the caller has no list to
// rebuild.
RAudioPlugin* REqualizerEngine::ReleasePassParameters(RParameter* frequency, RParameter* type)
{
    // The host list may already hold the parameters a second call replaces: its entries go first
    // (they reach back into their parameters), the parameters leave the owner's array, and the
    // caller rebuilds the list once the new ones are registered.
    RAudioPlugin* listed = nullptr;
    for (RParameter* parameter : {frequency, type}) {
        RAudioPlugin* owner = parameter ? parameter->GetOwner() : nullptr;
        if (owner == nullptr)
            continue;
        // The list is cleared at most once per filled list: when the frequency has emptied it, the
        // type finds a count of zero, and the plug-in remembered from the first pass is still
        // returned.
        if (owner->GetHostParameterCount() > 0) {
            owner->ClearParameters();
            listed = owner;
        }
        // The parameter is still alive here; its object is destroyed only when
        // CreatePassParameters assigns the new one.
        owner->RemoveParameter(parameter);
    }
    return listed;
}

namespace {

// Builds the frequency and slope parameters of one pass filter. Assigning the new objects destroys
// the previous ones, so ReleasePassParameters must have run before. The values are bound to the
// engine's fields, which outlast any one pair of parameters.
template <class Frequency, class Type>
void CreatePassParameters(REqualizerEngine* engine, RAudioPlugin* owner, const RString& suffix,
                          std::unique_ptr<Frequency>& frequency, std::unique_ptr<Type>& type, double& boundFrequency,
                          int32_t& boundSlope, bool highPass)
{
    frequency = std::make_unique<Frequency>();
    type = std::make_unique<Type>();
    frequency->Engine = engine;
    RDoubleValue& value = frequency->GetValue();
    value.Bind(&boundFrequency);
    value.SetRange(REqualizerEngine::kLowestFrequency, REqualizerEngine::kHighestFrequency);
    value.increment = 7.5e-4;
    value.maximumIncrement = 0.0075;
    // The default is the end of the range where the filter does nothing: the lowest frequency for
    // the high-pass, the highest for the low-pass. The reference fraction, 0.0 or 1.0, marks that
    // same end.
    value.SetDefault(highPass ? REqualizerEngine::kLowestFrequency : REqualizerEngine::kHighestFrequency);
    value.referenceFraction = highPass ? 0.0 : 1.0;
    const char* name = highPass ? "High-pass" : "Low-pass";
    frequency->Setup(owner, RString(name), WithSuffix(name, suffix),
                     RString(highPass ? "<name>High-pass</name> controls the high-pass filter frequency. Specify "
                                        "20Hz to disable it."
                                      : "<name>Low-pass</name> controls the low-pass filter frequency. Specify "
                                        "20kHz to disable it."));
    frequency->ParameterFlagsA &= static_cast<uint8_t>(~(RParameterFlags::kResetsOwner | kOptionA80));
    frequency->ParameterFlagsA |= RParameterFlags::kFineSteps;
    frequency->ParameterFlagsC |= 0x01;

    type->Engine = engine;
    // Both name tables need at least kSlopeChoiceCount entries, since the one count serves either
    // filter.
    type->GetValue().SetChoices(highPass ? HighPassSlopeNames : LowPassSlopeNames, kSlopeChoiceCount);
    type->GetValue().Bind(&boundSlope);
    type->Setup(owner, RString(highPass ? "High-pass type" : "Low-pass type"),
                WithSuffix(highPass ? "HPType" : "LPType", suffix),
                RString(highPass ? "<name>High-pass type</name> controls the slope of the high-pass filter."
                                 : "<name>Low-pass type</name> controls the slope of the low-pass filter."),
                2);
    type->ParameterFlagsA &= static_cast<uint8_t>(~(RParameterFlags::kResetsOwner | kOptionA80));
    // Only the slope type loses the stored flag; the frequency keeps what its set-up gave it.
    type->ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
    type->ParameterFlagsC |= 0x01;
    type->versionStamp = 140200;
}

}  // namespace

void REqualizerEngine::CreateHighPassParameters(RAudioPlugin* owner, const RString& suffix)
{
    // The order matters: release the old pair while it exists, create the new one, and refresh the
    // list last so that it is built from the new parameters.
    RAudioPlugin* listed = ReleasePassParameters(HighPassFrequencyParameter.get(), HighPassTypeParameter.get());
    CreatePassParameters(this, owner, suffix, HighPassFrequencyParameter, HighPassTypeParameter, HighPassFrequency,
                         HighPassSlope, true);
    HasHighPass = true;
    // The marker points at the engine's field, not at the parameter, so it stays valid when the
    // parameters are recreated. Until this line has run, dragging the marker has no effect.
    HighPassMarker.Value = &HighPassFrequency;
    MarkUpdatePending();
    // The refresh goes to the plug-in whose list was cleared, which need not be the owner passed
    // in.
    if (listed)
        listed->RefreshHostParameterList(true);
}

// Mirrors the high-pass version, with the same order of release, creation and refresh.
void REqualizerEngine::CreateLowPassParameters(RAudioPlugin* owner, const RString& suffix)
{
    RAudioPlugin* listed = ReleasePassParameters(LowPassFrequencyParameter.get(), LowPassTypeParameter.get());
    CreatePassParameters(this, owner, suffix, LowPassFrequencyParameter, LowPassTypeParameter, LowPassFrequency,
                         LowPassSlope, false);
    HasLowPass = true;
    LowPassMarker.Value = &LowPassFrequency;
    MarkUpdatePending();
    if (listed)
        listed->RefreshHostParameterList(true);
}

// Does nothing until the high-pass parameters have been created, so callers need no check of their
// own.
void REqualizerEngine::RefreshHighPassFrequency()
{
    if (HighPassFrequencyParameter)
        HighPassFrequencyParameter->Refresh(true, false, true);
}

void REqualizerEngine::RefreshLowPassFrequency()
{
    if (LowPassFrequencyParameter)
        LowPassFrequencyParameter->Refresh(true, false, true);
}

// Writes the clamped frequency straight into the engine's field, so a drag past either end stops
// at the limit, where the filter is off. Because the field changes behind the parameter's back,
// the engine is then marked for an update and the matching parameter refreshed.
void REqualizerPassMarker::Drag(double frequency)
{
    if (Value == nullptr || Engine == nullptr)
        return;
    *Value = std::clamp(frequency, REqualizerEngine::kLowestFrequency, REqualizerEngine::kHighestFrequency);
    Engine->MarkUpdatePending();
    if (HighPass)
        Engine->RefreshHighPassFrequency();
    else
        Engine->RefreshLowPassFrequency();
}
