/*
 * Saturates audio with a waveshaper, optionally between a compressor and the matching expander,
 * followed by a clipper and a harmonics generator. CreateParameters derives the available sections
 * from the parent's and the plug-in's names, and the processing code relies on those flags.
 * ProcessBlock holds the shared chain: ProcessBasicPlugin runs it on the own state with ramped
 * gain and mix, while ProcessBasicPluginState wraps it with band-modulated gains and its own
 * dry/wet mix. The compander's processor and curve are shared by the states, whereas detectors,
 * gains and shaper histories belong to each state. States must be sized before use, and blocks
 * longer than their buffers are not run through the chain.
 */
#include "modules/dynamics/RSaturatorPlugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/primitives/RPrimitives.h"
#include "dsp/shapers/RWaveshaperDriver.h"
#include "io/RSettingsKeys.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RDynamicsModuleParts.h"
#include "modules/engines/RChebyshevHarmonics.h"
#include "plugin/RModuleAudioHelpers.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

using namespace RDynamicsModuleParts;

constexpr const char* kSaturationModeNames[10] = {"Soft 1", "Soft 2", "Soft 3",   "Soft 4",   "Clip 1",
                                                  "Clip 2", "Clip 3", "Folder 1", "Folder 2", "Disabled"};
// Has to stay the index of "Disabled" in the list above, as ProcessReset treats lower indices as
// running shapes.
constexpr int32_t kDisabledMode = 9;
constexpr uint8_t kPropertyBit80 = 0x80;
constexpr uint32_t kCompanderColor = 0xFF7F5D00u;

// Start and per-sample step of a parameter's value over the block against the value the last
// block ended on; a move of 1e-10 or more moves that value on and reports the block as moving.
bool LinearRamp(RRealParameter& parameter, int32_t samples, double& start, double& step)
{
    const double value = parameter.GetAppliedValue();
    const double previous = parameter.GetRampStart();
    // Going from 0.2 to 0.6 over 400 samples gives start 0.2 and step 0.001. The division needs a
    // sample count above zero, which ProcessBlock checks before it calls this.
    if (std::fabs(value - previous) >= 1e-10) {
        start = previous;
        step = (value - previous) / samples;
        parameter.MoveRampStart(value);
        return true;
    }
    start = value;
    step = 0.0;
    return false;
}

// Hard limit to full scale, in place; ProcessBlock uses it either right after the saturation or at
// the very end.
void ClampChannels(float** buffers, int32_t channels, int32_t samples)
{
    for (int32_t c = 0; c < channels; ++c)
        VectorClamp(buffers[c], buffers[c], samples, -1.0f, 1.0f);
}

}  // namespace

// ---- RSaturatorProcessState

RSaturatorProcessState::RSaturatorProcessState()
{
    // A valid shape before the first block; ProcessBlock sets the shaper up again whenever the
    // saturation runs.
    Shaper.Setup(0, 0.0, true, false);
}

// ---- RSaturatorPlugin

RSaturatorPlugin::RSaturatorPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RSaturator", "Distortion");
    longName = RString("RLimiter");
    secondDisplayName = RString("RLimiter");
    // Matches the text anywhere in the creation name and in either case. The flag matters again in
    // Store, where it decides how a loaded input gain is read.
    DrumMachineHost = GetCreationName().FindNoCase("RDrumMachine") >= 0;
    settingsOptions |= kStoresAudition;
    moduleOptions |= kHasOutputCeiling;  // none (-1) until the ceiling layout sets a level
    outputCeiling = -1.0;
    basicModule = true;
}

RSaturatorPlugin::~RSaturatorPlugin() = default;

RAudioPlugin* RSaturatorPlugin::Create(const RPluginCreationContext& context)
{
    return new RSaturatorPlugin(&context);
}

// Wraps the single-band saturator: the engine gets Create as its factory for the bands and
// supplies an overall mix, input gain and output gain of its own.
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

// Works out the role first, since each parameter group depends on it. Members of a group that is
// left out are never set up, so the processing code has to test the same flags before it reads
// them.
void RSaturatorPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    const bool parentSat = IsParentNamed(RString("RSaturatorMB"));
    const bool parentLim = IsParentNamed(RString("RLimiterMB"));
    const bool parentMax = IsParentNamed(RString("RPeakMaximizer"));
    // True only for a saturator that stands on its own, not for one serving as a stage or band of
    // the three named parents.
    const bool own = IsNamed(RString("RSaturator")) && !parentSat && !parentLim && !parentMax;
    const bool multiBandProduct = !own && GetCreationName() == RString("RSaturatorMB");
    const bool hostExtras = HostExtras;
    GraphLayersOn = own || multiBandProduct;
    // Always the opposite of CeilingLayout. Under "RLimiterMB", for example, there is a ceiling,
    // but no input gain, harmonics or compander, and clipping switches appear only with the host's
    // extras.
    NotLimiterBand = !parentLim && !parentMax;
    CeilingLayout = parentLim || parentMax;
    ClipParametersOn = hostExtras || own || parentSat;
    CompanderAvailable = !parentLim && (own || parentSat);
    const double d = ExtendedRanges ? 48.0 : 24.0;
    // Decides who owns the id "Gain". With plain ids it is the input gain and the harmonics use
    // "HGain"; otherwise the input gain is "GainIn" and "Gain" belongs to the harmonics. Stored
    // settings depend on this split.
    const bool plainIds = hostExtras || own;
    const auto clearBit80 = [](RParameter& p) { p.ParameterFlagsA &= static_cast<uint8_t>(~kPropertyBit80); };
    const auto fine = [](RParameter& p) { p.ParameterFlagsA |= RParameterFlags::kFineSteps; };

    if (CeilingLayout) {
        OutputGain.GetValue().referenceFraction = 1.0;
        SetupReal(this, OutputGain, "Ceiling", "OutputGain",
                  "<name>Ceiling</name> defines the gain applied to the output after the saturation, hence this is "
                  "the maximal level that the output can reach.",
                  -d, 0.0, 0.0);
    } else {
        SetupReal(this, InputGain, "Gain", plainIds ? "Gain" : "GainIn",
                  "<name>Input gain</name> defines the input gain.", -d, d, 0.0);
        InputGain.SetShortName(RString("Input"));
        clearBit80(InputGain);
        if (parentSat)
            InputGain.versionStamp = 90000;
        SetupReal(this, OutputGain, "Output gain", "OutputGain",
                  "<name>Output gain</name> defines the gain applied to the output.", -d, d, 0.0);
        OutputGain.SetShortName(RString("Output"));
    }
    // The blocks read the output gain themselves, so an edit needs no reset; the same goes for the
    // mix below.
    OutputGain.ParameterFlagsA &= static_cast<uint8_t>(~(RParameterFlags::kResetsOwner | kPropertyBit80));
    // As the final stage of a limiter the effect starts at 20 percent wet, elsewhere fully wet.
    SetupReal(this, DryWet, "Dry/Wet", "depth",
              "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means "
              "no processing at all.",
              0.0, 1.0, CeilingLayout ? 0.2 : 1.0);
    DryWet.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
    // The default 1e-40 is squared to 1e-80 before use, so in practice shaping begins from
    // silence.
    SetupReal(this, Threshold, "Threshold", "threshold",
              "<name>Threshold</name> determines the minimal signal level above which the effect starts to apply. "
              "By lowering the threshold you increase loudness and also distortion.",
              1e-40, 1.0, 1e-40);
    fine(Threshold);
    SetupReal(this, EvenHarmonics, "Even harmonics", "evenharmonics",
              "<name>Analog</name> determines the amount of even harmonics added to the signal in addition to the "
              "main saturation, which is typical for analogue saturation.",
              0.0, 5.0, 0.5);
    EvenHarmonics.SetShortName(RString("Analog"));
    // A limiter's stage gets nine shapes and cannot choose "Disabled"; the others get all ten.
    if (NotLimiterBand) {
        Mode.GetValue().SetChoices(kSaturationModeNames, 10);
        Mode.Setup(this, RString("Mode"), RString("mode"),
                   RString("<name>Mode</name> defines the limiting shape. When disabled the whole saturation unit is "
                           "disabled leaving only the harmonics processor."),
                   0);
    } else {
        Mode.GetValue().SetChoices(kSaturationModeNames, 9);
        Mode.Setup(this, RString("Mode"), RString("mode"), RString("<name>Mode</name> defines the limiting shape."),
                   0);
    }
    // Where these switches do not exist, ProcessBlock acts as if clipping were on and placed after
    // the saturation.
    if (ClipParametersOn) {
        Clip.Setup(this, RString("Enable clipping"), RString("Clip"),
                   RString("<name>Enable clipping</name> activates the clipper performed after the saturation and "
                           "before the harmonics generator."),
                   true, 0, false);
        if (!DrumMachineHost && (own || parentSat))
            Clip.versionStamp = parentSat ? 712 : 110000;
        ClipAtEnd.Setup(this, RString("Clipping at the end"), RString("ClipAtEnd"),
                        RString("<name>Clipping at the end</name> makes the optional clipping performed at the end of "
                                "the signal chain as opposed to after saturation."),
                        false, 0, false);
        ClipAtEnd.versionStamp = 140400;
    }
    if (NotLimiterBand) {
        Antialiasing.Setup(this, RString("Antialiasing"), RString("Antialiasing"),
                           RString("<name>Antialiasing</name> activates the integrated antialiasing system which "
                                   "lowers the level of aliasing without the need for oversampling."),
                           true, 0, false);
        Harmonics.SetupWithSwitch(this, RString("Harmonics"), RString("Harmonics"),
                                  RString("<name>Harmonics panel</name> provides a generator of additional harmonics. "
                                          "This processing is applied after the saturation."),
                                  false, false);
        Harmonics.versionStamp = 6;
        SetupReal(this, HarmonicsGain, "Gain", plainIds ? "HGain" : "Gain",
                  "<name>Gain</name> defines the input gain when the harmonics control is enabled.", -d, d, 0.0);
        fine(HarmonicsGain);
        clearBit80(HarmonicsGain);
        HarmonicsGain.versionStamp = 6;
        const char* names[4] = {"2nd", "3rd", "4th", "5th"};
        const char* ids[4] = {"H2", "H3", "H4", "H5"};
        const char* helps[4] = {
            "<name>2nd</name> controls the amount of 2nd harmonic typical for tubes.",
            "<name>3rd</name> controls the amount of 3rd harmonic typical for transistors.",
            "<name>4th</name> controls the amount of 4th harmonic typical for tubes.",
            "<name>5th</name> controls the amount of 5th harmonic typical for transistors."};
        RRealParameterPercent* weights[4] = {&H2, &H3, &H4, &H5};
        // The four arrays run in parallel, so a new harmonic needs an entry in each. Weights range
        // from -1 to 1; a negative one adds its harmonic with inverted polarity.
        for (int32_t i = 0; i < 4; ++i) {
            SetupReal(this, *weights[i], names[i], ids[i], helps[i], -1.0, 1.0, 0.0);
            fine(*weights[i]);
            weights[i]->versionStamp = 6;
        }
    }
    if (CompanderAvailable) {
        Compander.SetupWithSwitch(this, RString("Compander"), RString("EnableCompander"),
                                  RString("<name>Compander panel</name> controls the integrated compander dynamics "
                                          "section, which works like this: a compressor processes the input so that "
                                          "the levels are more stable for the saturation section and afterwards the "
                                          "compressor effect is undone."),
                                  false, false);
        Compander.colorHint = kCompanderColor;
        SetupReal(this, CompanderDryWet, "Dry/Wet", "CompanderDryWet", "Comp_DryWet", 0.0, 1.0, 1.0);
        SetupReal(this, CompanderOutput, "Output", "CompanderOutput",
                  "<name>Output gain</name> defines the power modification applied to the output signal.", -20.0,
                  20.0, 0.0);
        clearBit80(CompanderOutput);
        CompanderOutput.GetValue().referenceFraction = 0.5;
        // The minimum is the float 0.01 widened to double, slightly below the double 0.01, so
        // replacing it with a plain literal would move the limit.
        SetupReal(this, CompanderThreshold, "Threshold", "CompanderThreshold", "D_Threshold",
                  static_cast<double>(0.01f), 1.0, 0.1);
        SetupReal(this, CompanderRatio, "Ratio", "CompanderRatio", "D_Ratio", 1.0, 20.0, 20.0);
        fine(CompanderThreshold);
        fine(CompanderRatio);
        SetupReal(this, CompanderAttack, "Attack", "CompanderAttack", "D_Attack", 0.0, 1.0, 0.01);
        SetupReal(this, CompanderRelease, "Release", "CompanderRelease", "D_Release", 0.001, 10.0, 0.1);
        CompanderAttack.ValueChangedEvent.Connect(static_cast<RAudioPlugin*>(this), &RAudioPlugin::NotifyLatencyChanged);
        for (RParameter* p : {static_cast<RParameter*>(&Compander), static_cast<RParameter*>(&CompanderDryWet),
                              static_cast<RParameter*>(&CompanderOutput), static_cast<RParameter*>(&CompanderThreshold),
                              static_cast<RParameter*>(&CompanderRatio), static_cast<RParameter*>(&CompanderAttack),
                              static_cast<RParameter*>(&CompanderRelease)})
            p->versionStamp = 140500;
    }
    // Changes the constructor's -1 (no ceiling) to full scale; from then on ProcessBasicPlugin
    // writes the real level in each block.
    if (CeilingLayout)
        outputCeiling = 1.0;
    if (GraphLayersOn) {
        // The layer keeps pointers to this object and its GraphShaper; it is a member itself, so
        // they stay valid as long as it does.
        CurveLayer.Plugin = this;
        CurveLayer.Setting = &GraphShaper;
        LevelMarker.MarkerCount = 1;
        LevelMarker.Flags |= RGraphLayer::kOwnChildInSoftware;  // layer flag 0x04
    }
    // Only ProcessReset can turn this off, and only outside the limiter stages, which have no
    // "Disabled" mode.
    SaturationEnabled = true;
}

void RSaturatorPlugin::ProcessUpdate()
{
    RAudioPlugin::ProcessUpdate();
    if (CurveLayer.GraphEditor)
        CurveLayer.GraphEditor->RefreshLayer(LevelMarker);
}

// Squares the threshold (0.5 becomes 0.25) and gives the same shape and amount to the shaper and
// to the curve display. The display side is atomic, so the audio thread never waits for a paint.
// The plain argument goes on as the shaper's anti-aliasing switch.
void RSaturatorPlugin::ApplyShaperSetup(RWaveshaper& shaper, bool plain)
{
    const double t = Threshold.GetAppliedValue();
    shaper.Setup(Mode.GetIndex(), t * t, true, plain);
    GraphShaper.Set(Mode.GetIndex(), float(t * t));
}

// Prepares what stays fixed between resets: whether the saturation and the compander run, and the
// compander's gains and curve. The shaper set-up made here is refreshed by each block that
// saturates.
void RSaturatorPlugin::ProcessReset()
{
    const bool evenOff = EvenHarmonics.GetAppliedValue() < 1e-5;
    if (NotLimiterBand) {
        // Read by ProcessBlock, so choosing "Disabled" takes hold with a reset and not in the
        // middle of a block.
        SaturationEnabled = Mode.GetIndex() < kDisabledMode;
        ApplyShaperSetup(OwnState.Shaper, evenOff && Antialiasing.GetState());
    } else {
        ApplyShaperSetup(OwnState.Shaper, evenOff);
    }
    // Latched here so that the compressor and the expander at the two ends of ProcessBlock agree
    // within a block.
    CompanderActive = CompanderAvailable && Compander.GetState();
    if (CompanderActive) {
        // The gains and times apply now; a new threshold or ratio is built on the worker pool and
        // taken over before a later block.
        SetupCompanderGains(compander, CompanderDryWet.GetAppliedValue(), CompanderOutput.GetAppliedValue(),
                            CompanderThreshold.GetAppliedValue(), CompanderAttack.GetAppliedValue(),
                            CompanderRelease.GetAppliedValue(), internalSampleRate);
        companderCurve.Offline = (processingFlags & kOffline) != 0;
        companderCurve.Update(CompanderProcessor, compander, CompanderCurve());
        for (int32_t i = 0; i < OwnState.ChannelCount; ++i)
            CompanderProcessor.InitChannelState(OwnState.Detectors[i]);
    }
    RequestEditorUpdate();
}

// Clears a state and fits it to the current channel count and block size. The arrays are replaced
// only when the count changes; histories are wiped on every call, so it must not run while a block
// uses the state.
void RSaturatorPlugin::SizeProcessState(RSaturatorProcessState& state)
{
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    if (channels != state.ChannelCount) {
        const auto n = static_cast<size_t>(channels);
        state.ShaperStates.reset(channels > 0 ? new WaveshaperState[n] : nullptr);
        state.Detectors.reset(channels > 0 ? new RDynamicsChannelState[n] : nullptr);
        state.Gains.reset(channels > 0 ? new RAlignedArray<float>[n] : nullptr);
        state.Scratch.reset(channels > 0 ? new RAlignedArray<float>[n] : nullptr);
        state.ChannelCount = channels;
    }
    // At least one sample, so that the buffers exist even before a block size is known.
    const int32_t length = std::max(maxBlockSize, 1);
    for (int32_t i = 0; i < state.ChannelCount; ++i) {
        state.ShaperStates[i] = WaveshaperState{0.0, 0.0, 0.0};
        CompanderProcessor.ResetChannelState(state.Detectors[i]);
        // The reset comes first, then the channel is initialised from the processor's present
        // settings.
        CompanderProcessor.InitChannelState(state.Detectors[i]);
        EnsureBufferLength(state.Gains[i], length);
        EnsureBufferLength(state.Scratch[i], length);
    }
}

void RSaturatorPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    // The averages and buffers belong to the plug-in and not to a state, and are made only if
    // meters are wanted.
    if (FeedOwnMeters) {
        if (channels != meterChannels) {
            const auto n = static_cast<size_t>(channels);
            inputAverages.reset(channels > 0 ? new RMovingAverage[n] : nullptr);
            outputAverages.reset(channels > 0 ? new RMovingAverage[n] : nullptr);
            meterBuffers.reset(channels > 0 ? new RAlignedArray<float>[n] : nullptr);
            meterChannels = channels;
        }
        for (int32_t i = 0; i < meterChannels; ++i) {
            // A window of 0.1 s, or 4800 samples at 48 kHz; the reset has to follow because the
            // length may have changed.
            inputAverages[i].SetLength(0.1 * internalSampleRate);
            outputAverages[i].SetLength(0.1 * internalSampleRate);
            inputAverages[i].Reset();
            outputAverages[i].Reset();
            EnsureBufferLength(meterBuffers[i], std::max(maxBlockSize, 1));
        }
    }
    SizeProcessState(OwnState);
    if (CompanderAvailable) {
        // The first curve (and one at a new rate) is built here; resets hand changes over.
        SetupCompanderGains(compander, CompanderDryWet.GetAppliedValue(), CompanderOutput.GetAppliedValue(),
                            CompanderThreshold.GetAppliedValue(), CompanderAttack.GetAppliedValue(),
                            CompanderRelease.GetAppliedValue(), internalSampleRate);
        companderCurve.Install(CompanderProcessor, compander, CompanderCurve());
    }
    SetResetPending();
}

// Only threshold and ratio define the curve. Attack, release, output and mix go through
// SetupCompanderGains, so editing them asks for no new curve.
RDynamicsCurveRequest RSaturatorPlugin::CompanderCurve() const
{
    return CompanderCurveRequest(CompanderThreshold.GetAppliedValue(), CompanderRatio.GetAppliedValue(), false);
}

// With null this only reports the size; with memory it also builds the state in place. The caller
// keeps the memory and has to align it as GetProcessStateAlignment says.
int32_t RSaturatorPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RSaturatorProcessState();
    return static_cast<int32_t>(sizeof(RSaturatorProcessState));
}

int32_t RSaturatorPlugin::GetProcessStateAlignment()
{
    return alignof(RSaturatorProcessState);
}

bool RSaturatorPlugin::UpdateProcessState(void*, RProcessState* state)
{
    // A null state or one of another type is skipped, and the answer is true all the same.
    if (auto* saturatorState = dynamic_cast<RSaturatorProcessState*>(state))
        SizeProcessState(*saturatorState);
    return true;
}

// For callers of ProcessBasicPluginState, which does not look at the reset request itself. Call it
// before the blocks so that parameter edits reach the shared compander settings.
void RSaturatorPlugin::PrepareProcessState()
{
    if (ConsumeResetPending())
        ProcessReset();
}

// Band path: input gain into scratch buffers, the shared chain, output gain, then the mix. A wrong
// state, missing inputs or an oversized block returns 0 with the outputs untouched.
int32_t RSaturatorPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    auto* state = dynamic_cast<RSaturatorProcessState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    if (!state || !inputs || samples <= 0)
        return 0;
    const int32_t channels = std::min(effectiveChannelCount, state->ChannelCount);
    // SizeProcessState gives all channels the same length, so checking the first is enough.
    if (channels <= 0 || state->Scratch[0].GetCount() < samples)
        return 0;
    // The gained signal gets its own buffers because the untouched inputs are still needed as the
    // dry side of the mix at the end.
    float* gained[kMaxChannels];
    for (int32_t c = 0; c < channels; ++c)
        gained[c] = state->Scratch[c].Data();
    if (CeilingLayout) {
        for (int32_t c = 0; c < channels; ++c)
            std::copy_n(inputs[c], samples, gained[c]);
    } else {
        ApplyGainParameterBand(*this, RBandValue::Of(InputGain), inputs, gained, samples, 1.0f, channels);
    }
    ProcessBlock(*state, gained, outputs, samples, true);
    // The output gain, or in the ceiling layout the ceiling (at most unity).
    ApplyGainParameterBand(*this, RBandValue::Of(OutputGain), outputs, outputs, samples, 1.0f, channels);
    // Comes after the output gain, so only the wet part carries it and the dry part stays at the
    // original level.
    MixDryWetBand(*this, RBandValue::Of(DryWet), inputs, outputs, samples, false);
    return 0;
}

void RSaturatorPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    ProcessBlock(OwnState, inputs, outputs, samples, false);
    // The ceiling is only reported as a linear level here, for example about 0.501 at -6 dB; the
    // samples are not scaled by it. Otherwise the output gain is ramped onto the finished signal.
    if (CeilingLayout) {
        outputCeiling = std::exp(OutputGain.GetAppliedValue() * kDecibel);
    } else {
        ApplyGainRamp(OutputGain, outputs, samples, 1.0);
    }
}

// Runs the numbered steps in place on the outputs after the first copy. With bandPath set, mix and
// input gain stay at full wet and unity, otherwise they would be applied twice.
void RSaturatorPlugin::ProcessBlock(RSaturatorProcessState& state, float** inputs, float** outputs, int32_t samples,
                                    bool bandPath)
{
    const int32_t channels = std::min(effectiveChannelCount, state.ChannelCount);
    // The gains buffer stands for the block length the state was sized for. A block that is
    // longer, empty or without channels goes to the base class instead.
    if (samples <= 0 || channels <= 0 || !inputs || state.Gains[0].GetCount() < samples) {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    // 1. Ramps of the mix and the input gain (unity and full wet in the band path: the caller
    // applies both with their band modulation).
    double wetStart = 1.0, wetStep = 0.0, gainStart = 1.0, gainStep = 0.0;
    bool moving = false;
    if (!bandPath)
        moving = LinearRamp(DryWet, samples, wetStart, wetStep);
    // In the ceiling layout the input gain was never set up, so it must not be read.
    if (!bandPath && NotLimiterBand && !CeilingLayout)
        InputGain.GetRamp(samples, gainStart, gainStep, 1.0);

    // 2. Compressor: per-sample gains from the squared input.
    if (CompanderActive) {
        companderCurve.Offline = (processingFlags & kOffline) != 0;
        // A curve finished by the worker pool is taken over here, between blocks, so that one
        // block never mixes two curves.
        companderCurve.Adopt(CompanderProcessor, compander);
        for (int32_t c = 0; c < channels; ++c) {
            float* b = state.Gains[c].Data();
            const float* in = inputs[c];
            // The buffer first carries the squared level (0.5 gives 0.25), which ProcessChannel
            // replaces with gains in place. The gains then stay untouched until step 6 needs them.
            for (int32_t i = 0; i < samples; ++i)
                b[i] = in[i] * in[i];
            CompanderProcessor.ProcessChannel(state.Detectors[c], b, samples);
            float* out = outputs[c];
            for (int32_t i = 0; i < samples; ++i)
                out[i] = in[i] * b[i];
        }
    } else {
        CopyInputsToOutputs(inputs, outputs, samples);
    }

    // 3. The input peak for the marker and the meters.
    double peak = 0.0;
    // At this point the outputs hold what the shaper is about to receive, after the compressor if
    // it runs but still without the input gain, which is multiplied in below.
    const bool markerShown = GraphLayersOn && ProcessUpdateIfGUI();
    if (markerShown || FeedOwnMeters) {
        float p = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < samples; ++i)
                p = std::max(p, std::fabs(outputs[c][i]));
        peak = static_cast<double>(p) * gainStart;
        if (markerShown)
            LevelMarker.SetValue(0.19999999999999996 * LevelMarker.GetValue() + 0.8 * peak);
    }

    // 4. Saturation.
    const bool clipOn = !ClipParametersOn || Clip.GetState();
    const bool clipAtEnd = ClipParametersOn && ClipAtEnd.GetState();
    // With "Disabled" the whole step is passed over, including the input gain and mix that
    // ProcessChannelsRamped applies, so the harmonics get the signal as it came from step 2.
    if (!NotLimiterBand || SaturationEnabled) {
        double evenStart, evenStep;
        const bool evenMoving = LinearRamp(EvenHarmonics, samples, evenStart, evenStep);
        moving = moving || evenMoving;
        // Anti-aliasing is used only while even harmonics are off and not moving; a limiter stage
        // has no switch for it and counts as on.
        const bool plain = !evenMoving && evenStart < 1e-5 && (!NotLimiterBand || Antialiasing.GetState());
        // ProcessReset sets up only the own state's shaper, so this call is what brings the
        // current shape to a state held by a host.
        ApplyShaperSetup(state.Shaper, plain);
        ProcessChannelsRamped(state.Shaper, state.ShaperStates.get(), outputs, outputs, samples, channels, moving,
                              wetStart, wetStep, gainStart, gainStep, evenStart, evenStep);
        // At full wet without even harmonics the shaper's output is already bounded.
        if (!clipAtEnd && clipOn && (std::fabs(wetStart - 1.0) >= 1e-10 || evenStart > 1e-5))
            ClampChannels(outputs, channels, samples);
    }

    // 5. Harmonics.
    if (NotLimiterBand && Harmonics.GetState()) {
        // The fundamental keeps weight 1 and only the added harmonics follow the mix: H2 = 0.5 at
        // 40 percent wet gives 0.2. The mix at the start of the block is used for all its samples.
        RChebyshevHarmonics record;
        record.inputGain = std::exp(HarmonicsGain.GetAppliedValue() * kDecibel);
        record.w1 = 1.0;
        record.w2 = H2.GetAppliedValue() * wetStart;
        record.w3 = H3.GetAppliedValue() * wetStart;
        record.w4 = H4.GetAppliedValue() * wetStart;
        record.w5 = H5.GetAppliedValue() * wetStart;
        for (int32_t c = 0; c < channels; ++c)
            RChebyshevHarmonics::Process(record, outputs[c], samples);
    }

    // 6. Expander: the compressor's gains divided back out.
    if (CompanderActive) {
        for (int32_t c = 0; c < channels; ++c) {
            const float* b = state.Gains[c].Data();
            float* out = outputs[c];
            for (int32_t i = 0; i < samples; ++i)
                out[i] /= b[i];
        }
    }

    // 7. Meters and the clamp at the end.
    if (FeedOwnMeters && &state == &OwnState)
        FeedLevelRatio(inputs, outputs, samples, channels, gainStart, peak);
    if (clipAtEnd && clipOn)
        ClampChannels(outputs, channels, samples);
}

// Sends the meters the ratio of averaged output level to averaged input level per sample, where 1
// means no reduction. An averaged input of 0.5 against an output of 0.25 reads 0.5.
void RSaturatorPlugin::FeedLevelRatio(float** inputs, float** outputs, int32_t samples, int32_t channels,
                                      double inputGain, double peak)
{
    const int32_t metered = std::min(channels, meterChannels);
    if (metered <= 0 || meterBuffers[0].GetCount() < samples)
        return;
    float* curves[kMaxChannels];
    // The output level is worked through in short pieces on the stack, which avoids a second
    // buffer per channel. The moving average carries its history from piece to piece, so the split
    // does not affect the result.
    alignas(32) float level[kBandChunk];
    const float gain = static_cast<float>(inputGain);
    for (int32_t c = 0; c < metered; ++c) {
        float* a = meterBuffers[c].Data();
        for (int32_t i = 0; i < samples; ++i)
            a[i] = std::fabs(inputs[c][i]) * gain;
        inputAverages[c].Process(a, a, samples);
        for (int32_t offset = 0; offset < samples; offset += kBandChunk) {
            const int32_t n = std::min(kBandChunk, samples - offset);
            for (int32_t i = 0; i < n; ++i)
                level[i] = std::fabs(outputs[c][offset + i]);
            outputAverages[c].Process(level, level, n);
            for (int32_t i = 0; i < n; ++i) {
                // Both levels are floored at 1e-8: this prevents a division by zero and makes
                // silence read 1, no reduction.
                const float in = std::max(a[offset + i], 1e-8f);
                float ratio = std::clamp(std::max(level[i], 1e-8f) / in, 0.0f, 1.0f);
                // A peak above full scale caps the reading, so a peak of 2 shows at most 0.5 even
                // where the averages suggest less reduction.
                if (peak >= 1.0)
                    ratio = std::min(ratio, static_cast<float>(1.0 / peak));
                a[offset + i] = ratio;
            }
        }
        curves[c] = a;
    }
    FeedMeters(this, curves, samples, metered);
}

// Loading needs follow-up work once the base class has read the parameters: two conversions of
// older settings and a request for a reset.
int32_t RSaturatorPlugin::Store(const RStorer& storer)
{
    static const RAttributeKey kClip = RAttributeKey::Literal("Clip");
    static const RAttributeKey kClipAtEnd = RAttributeKey::Literal("ClipAtEnd");
    static const RAttributeKey kHalfGain = RAttributeKey::Literal("halfgain");
    const int32_t result = RAudioPlugin::Store(storer);
    if (storer.IsLoading()) {
        // Older states kept both clipping switches under "Clip".
        if (ClipParametersOn && RSettingsKeys::FindLoaded(storer, kClipAtEnd) == nullptr) {
            // Runs only when "ClipAtEnd" is absent from the loaded data, so a stored choice is
            // never overwritten.
            if (const RVariant* clip = RSettingsKeys::FindLoaded(storer, kClip))
                ClipAtEnd.SetState(clip->GetInt32() != 0);
        }
        if (DrumMachineHost && !CeilingLayout) {
            const RVariant* half = RSettingsKeys::FindLoaded(storer, kHalfGain);
            const double g = InputGain.GetParameterValue();
            // A missing mark counts as halved, and only an explicit 0 means the gain is already
            // full. A loaded -6 dB becomes -12 dB, while 20 dB would be 40 and is held at the
            // range's 24 dB, or at 40 with the extended range.
            if ((half == nullptr || half->GetInt32() != 0) && std::fabs(g) >= 1e-10)
            {
                const RDoubleValue& range = InputGain.GetValue();
                const double doubled = std::clamp(2.0 * g, range.minimum, range.maximum);
                // Both the parameter value and the applied value are changed before listeners are
                // told, so they never see the two disagree.
                InputGain.GetValue().SetValue(doubled);
                InputGain.SetAppliedValue(doubled);
                InputGain.NotifyValueChanged();
            }
        }
        SetResetPending();
    } else if (DrumMachineHost) {
        // Marks the saved gain as full scale, without which the next load would double it again.
        RVariant zero;
        zero.SetInt8(0);
        storer.element->SetAttribute(kHalfGain, zero);
    }
    return result;
}
