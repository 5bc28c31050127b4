/*
 * Runs a distortion amp: input gain and equalizer, a network of nine stages, output equalizer and
 * gain, then the mix with the untreated signal and the final volume. Setup_Locked sizes the
 * equalizers, stages and scratch buffers and must come before audio, since ProcessBasicPlugin
 * checks each block against those sizes and cuts long ones into pieces for ProcessPiece. Stage
 * settings reach the audio path through ProcessReset, after a load or a parameter change that asks
 * for a reset. Store keeps the equalizers and impulse responses beside the base class's state.
 */
#include "modules/amp/RBriskAmpPlugin.h"

#include <algorithm>
#include <cstring>

#include "core/REvent.h"
#include "dsp/primitives/RPrimitives.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"
#include "io/RXmlElement.h"
#include "modules/dynamics/RDynamicsModuleParts.h"

using RDynamicsModuleParts::SetupReal;

namespace {

constexpr const char* kDryWetHelp =
    "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
    "processing at all. Please note that since minimum phase filtering is involved, phase cancellations are "
    "expected.";
constexpr uint8_t kLayoutBit0 = 0x01;

// Clears only the reset bit and leaves the other flags alone. It suits the global gains and mixes,
// which ProcessPiece reads on each block, so moving one needs no recalculation of all the stages.
// Called after the parameter's set-up, so that this has the last word on the bit.
void ClearResets(RParameter& parameter)
{
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// A tab of the parameter layout: registered under its key, kept out of the host list.
void SetupTab(RAudioPlugin* owner, RSectionParameter& tab, const char* name, const char* key, const char* help)
{
    tab.Setup(owner, RString(name), RString(key), RString(help));
    tab.ParameterFlagsA |= RParameterFlags::kGroup;
}

// Keys count from zero while RAmpStage::Number counts from one: stage 1 is stored under "K0" and
// stage 9 under "K8". Changing the scheme would leave the responses in saved states unfound.
RString StageKey(int32_t index)
{
    RString key("K");
    key += RString::FromInteger(index);
    return key;
}

}  // namespace

RBriskAmpPlugin::RBriskAmpPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    GainIn.GetValue().SetRange(-24.0, 24.0);
    GainOut.GetValue().SetRange(-24.0, 24.0);
    SetPluginName("RBriskAmp", "Distortion");
    modulatorCount = 4;
    multiParameterCount = 64;
}

RBriskAmpPlugin::~RBriskAmpPlugin()
{
    // The stages' kernel builds read their responses; they end before anything is freed.
    for (int32_t i = kStageCount - 1; i >= 0; --i)
        Stages[i].GetConvolver().StopRebuild();
}

RAudioPlugin* RBriskAmpPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RBriskAmpPlugin(&context);
    module->basicModule = true;
    return module;
}

// The second input bus is what lets SideChainOf return a side chain; with fewer than two input
// buses the equalizers get a null one.
RAudioPlugin* RBriskAmpPlugin::CreateEx(const RPluginCreationContext& context)
{
    auto* module = new RBriskAmpPlugin(&context);
    module->SetBusCounts(2, 1);  // the main input and the side chain
    return module;
}

// Both equalizers register the same kinds of parameters with this one owner, so each call needs
// its own keyText. The suffix is set before the first Create call for that reason.
void RBriskAmpPlugin::CreateEqualizerParameters(REqualizerEngine& engine, const char* name, const char* keyText)
{
    (void)name;
    engine.Lock = nullptr;
    engine.IdSuffix = RString(keyText);
    engine.CreateParameters(this, kEqualizerBands);
    engine.CreateInputGainParameter();
    engine.CreateOutputGainParameter();
    engine.CreateDryWetParameter();
    engine.CreateShiftParameter();
    engine.CreateAnalogParameter();
    engine.CreateHighPassParameters(this, RString(keyText));
    engine.CreateLowPassParameters(this, RString(keyText));
    engine.DryWetParameter.ParameterFlagsE |= kLayoutBit0;
    engine.ShiftParameter.ParameterFlagsE |= kLayoutBit0;
    engine.AnalogParameter.ParameterFlagsE |= kLayoutBit0;
}

void RBriskAmpPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();

    SetupReal(this, GainIn, "Gain In", "GainIn",
              "<name>Gain In</name> defines the global input gain, mainly used to bring the input signal to proper "
              "levels for the distortion.",
              -40.0, 40.0, 0.0);
    GainIn.SetShortName(RString("Input"));
    ClearResets(GainIn);
    SetupReal(this, GainOut, "Gain Out", "GainOut",
              "<name>Gain Out</name> defines the power modification applied to the output signal, for example to "
              "match the output loudness to the input loudness, so that Dry/Wet can be judged without being fooled "
              "by the loudness difference.",
              -40.0, 40.0, 0.0);
    GainOut.SetShortName(RString("Output"));
    ClearResets(GainOut);
    SetupReal(this, DryWet, "Dry/Wet", "DryWet", kDryWetHelp, 0.0, 1.0, 1.0);
    DryWet.SetShortName(RString("Dry/Wet"));
    ClearResets(DryWet);
    // The single-precision square root of 10: +10 dB.
    SetupReal(this, Volume, "Volume", "Volume",
              "<name>Volume</name> defines the output volume adjustment, performed AFTER the "
              "<reference>Dry/Wet</reference>.",
              0.0, static_cast<double>(3.1622776601683795f), 1.0);
    ClearResets(Volume);

    SetupTab(this, InputSection, "Input EQ", "InputEQ",
             "<name>Input EQ</name> tab provides a dynamic equalizer applied on the input, an inherent part of the "
             "sound of every amp. Since the distortion comes after it, its purpose is not to change the tone but to "
             "control which frequencies are distorted and how much.");
    InputHeader.Setup(this, RString("Input EQ"), RString("~"), RString(), false);
    CreateEqualizerParameters(InputEqualizer, "Input EQ", "EQIn");

    SetupTab(this, DistortionSection, "Distortion", "Distortion",
             "<name>Distortion</name> tab contains the heart of the module and provides several stages of "
             "distortion. By default the stages run serially: each stage produces some distortion and the next one "
             "filters some of it out, so that the sound remains controlled.");
    // The loop index is zero-based, but the stage takes a number from 1, which ProcessPiece later
    // uses to keep stage 1 from being parallel.
    for (int32_t i = 0; i < kStageCount; ++i)
    {
        Stages[i].CreateParameters(this, i + 1);
        new RPresetManagerPluginGroupBase(&Stages[i].StageSwitch, RString("RBriskAmpStage"), RString("76"));
    }

    SetupTab(this, OutputSection, "Output EQ", "OutputEQ", "<name></name>");
    OutputHeader.Setup(this, RString("Output EQ"), RString("~"), RString(), false);
    CreateEqualizerParameters(OutputEqualizer, "Output EQ", "EQOut");
}

// Stages that are off are updated too, because StageOn itself is derived in Update: skipping them
// here would mean they could never be switched on.
void RBriskAmpPlugin::ProcessReset()
{
    for (RAmpStage& stage : Stages)
        stage.Update(internalSampleRate);
}

// Used for both saving and loading; the storer's direction decides. The returned result is the
// base class's alone, so a response that fails to decode does not change it.
int32_t RBriskAmpPlugin::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    RXmlElement* element = storer.element;
    if (!element)
        return result;
    InputEqualizer.Store(storer.With(element->GetOrAddSubItem(RString("EqIn"))));
    OutputEqualizer.Store(storer.With(element->GetOrAddSubItem(RString("EqOut"))));
    for (int32_t i = 0; i < kStageCount; ++i)
        Stages[i].StoreImpulseResponse(*element, StageKey(i), storer.IsStoring());
    // Loaded parameter values do not touch the stages' filters and shapers by themselves; the
    // pending reset makes ProcessReset carry them over.
    if (storer.IsLoading())
        SetResetPending();
    return result;
}

// Convolution and Clear make sense only with a response present, so both follow it. The event is
// posted once at the end, and only if some control really changed.
void RBriskAmpPlugin::UpdateGUIState()
{
    RAudioPlugin::UpdateGUIState();
    bool changed = false;
    for (RAmpStage& stage : Stages)
    {
        const RSampleBuffer& response = stage.GetImpulseResponse();
        const bool has = response.GetChannelCount() > 0 && response.GetLength() > 0;
        // The call stands left of the || on purpose: the other way round, the first change would
        // short-circuit the rest and leave later controls stale.
        changed = SetParameterEnabled(stage.Convolution, has) || changed;
        changed = stage.Clear.SetEnabled(has) || changed;
    }
    if (changed)
        GUIStateEvent.PostPending(&GetGlobalEventSender(), REventPayload(), false);
}

void RBriskAmpPlugin::ProcessUpdate()
{
    RAudioPlugin::ProcessUpdate();
    InputEqualizer.RefreshDisplay();
    OutputEqualizer.RefreshDisplay();
}

void RBriskAmpPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    // The clamp bounds scratchChannels too, which is what protects the fixed arrays of
    // kMaxChannels pointers used while processing.
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    const double rate = internalSampleRate;
    for (REqualizerEngine* equalizer : {&InputEqualizer, &OutputEqualizer}) {
        equalizer->SharedOption = sharedState->dynamicsAutomateEq;
        equalizer->Setup(std::max(channels, 1), rate);
    }
    // At least one sample, because scratchLength is the step of the piece loop in
    // ProcessBasicPlugin and a zero step would never end.
    const int32_t length = std::max(maxBlockSize, 1);
    for (RAmpStage& stage : Stages)
        stage.Setup(channels, rate, length);
    // Buffers are reallocated only when the layout differs; a change of sample rate alone keeps
    // them.
    if (channels != scratchChannels || length != scratchLength)
    {
        const int32_t total = std::max(channels, 1) * length;
        dryStorage.Resize(total);
        dryStorage.SetCount(total);
        accumulatorStorage.Resize(total);
        accumulatorStorage.SetCount(total);
        parallelStorage.Resize(total);
        parallelStorage.SetCount(total);
        scratchChannels = channels;
        scratchLength = length;
        for (int32_t c = 0; c < channels; ++c)
        {
            // Pointers are taken after the resize, which may move the storage. Channels lie one
            // after another: with 2 channels of 512 samples the total is 1024 and channel 1 starts
            // at 512.
            dry[c] = dryStorage.Data() + static_cast<size_t>(c) * length;
            accumulator[c] = accumulatorStorage.Data() + static_cast<size_t>(c) * length;
            parallel[c] = parallelStorage.Data() + static_cast<size_t>(c) * length;
        }
    }
    // The core's set-up ran the reset before the stages had their channel states.
    ProcessReset();
}

int32_t RBriskAmpPlugin::GetTailSize()
{
    // The added one keeps the tail above zero bands' worth: no processing bands give one
    // kTailUnit, three bands give four.
    return kTailUnit * (InputEqualizer.GetProcessingBandCount() + 1);
}

// Side-chain pointers follow the main ones at channelStride, so with a stride of 2 they start at
// inputs[2]. A first channel that is null or is the main input's own buffer counts as no side
// chain.
float* const* RBriskAmpPlugin::SideChainOf(float** inputs) const
{
    if (!inputs || inputBusCount < 2)
        return nullptr;
    float* const* side = inputs + std::max(channelStride, 1);
    return side[0] && side[0] != inputs[0] ? side : nullptr;
}

void RBriskAmpPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    // Blocks that do not fit the last set-up go to the base class. More channels than
    // scratchChannels would run past the scratch pointers.
    if (samples <= 0 || channels <= 0 || !inputs || channels > scratchChannels)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    // Found once from the full pointer array, since the per-piece array below holds main channels
    // only.
    float* const* side = SideChainOf(inputs);
    if (samples <= scratchLength)
    {
        ProcessPiece(inputs, side, outputs, samples);
        return;
    }
    // A block beyond the announced size: in pieces, the side chain advanced with the inputs.
    float* in[kMaxChannels];
    float* sideIn[kMaxChannels];
    float* out[kMaxChannels];
    // With a scratchLength of 512, a block of 1200 samples runs as 512, 512 and 176.
    for (int32_t offset = 0; offset < samples; offset += scratchLength)
    {
        const int32_t n = std::min(scratchLength, samples - offset);
        for (int32_t c = 0; c < channels; ++c)
        {
            // A missing input channel stays null rather than becoming a bare offset, so
            // ProcessPiece still recognises it and substitutes silence.
            in[c] = inputs[c] ? inputs[c] + offset : nullptr;
            out[c] = outputs[c] + offset;
            if (side)
                sideIn[c] = side[c] ? side[c] + offset : nullptr;
        }
        ProcessPiece(in, side ? sideIn : nullptr, out, n);
    }
}

// Expects at most scratchLength samples, at most scratchChannels channels and a valid output
// buffer for each channel. The outputs double as the working signal between the steps.
void RBriskAmpPlugin::ProcessPiece(float** inputs, float* const* sideChain, float** outputs, int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    const size_t bytes = sizeof(float) * static_cast<size_t>(samples);
    // The untreated input, kept apart: the host may hand the same buffers in and out.
    for (int32_t c = 0; c < channels; ++c)
    {
        if (inputs[c])
            std::memcpy(dry[c], inputs[c], bytes);
        else
            std::memset(dry[c], 0, bytes);
    }

    // 1, 2. Input gain and equalizer.
    ApplyGainRampCopy(GainIn, dry, outputs, samples, 1.0, false);
    InputEqualizer.UpdateIfPending();
    InputEqualizer.Process(outputs, outputs, channels, samples, sideChain);

    // 4. The stage network: a stage with Parallel on takes the input of the stage before it, and
    // the group's outputs are summed in the accumulator.
    int32_t run = 0;
    // `run` counts the stages in the current group; outputs holds the group's common input and
    // accumulator its sum. With stages 1, 2 (parallel) and 3 on, accumulator becomes S1(x) +
    // S2(x), which then moves to outputs as the input of stage 3. The sum is not scaled down by
    // the number of stages.
    for (RAmpStage& stage : Stages)
    {
        if (!stage.StageOn)
            continue;
        // Stages that are off were skipped without ending the group, so a parallel stage 3 after a
        // disabled stage 2 shares the input of stage 1.
        const bool parallelOn = stage.Number >= 2 && stage.Parallel.GetState();
        if (!parallelOn && run > 0)
        {
            // A serial stage closes the group: its sum becomes the new input. The copy is needed
            // because a stage must not read and write the same buffer.
            for (int32_t c = 0; c < channels; ++c)
                std::memcpy(outputs[c], accumulator[c], bytes);
            stage.Process(*this, outputs, accumulator, samples);
            run = 0;
        }
        else if (run == 0)
        {
            // The first active stage opens a group whether or not its Parallel is on, as there is
            // nothing yet to be added to.
            stage.Process(*this, outputs, accumulator, samples);
        }
        else
        {
            stage.Process(*this, outputs, parallel, samples);
            for (int32_t c = 0; c < channels; ++c)
                VectorAdd(accumulator[c], parallel[c], samples);
        }
        ++run;
    }
    // The last group has no following stage to move its sum out. With all stages off, outputs
    // already holds the equalized input and passes on unchanged.
    if (run > 0)
        for (int32_t c = 0; c < channels; ++c)
            std::memcpy(outputs[c], accumulator[c], bytes);

    // 5 to 8. Output equalizer, output gain, dry/wet with the untreated input, volume.
    OutputEqualizer.UpdateIfPending();
    OutputEqualizer.Process(outputs, outputs, channels, samples, sideChain);
    // Output gain comes before the mix and so affects the wet signal only, while Volume comes
    // after it and scales dry and wet together.
    ApplyGainRamp(GainOut, outputs, samples, 1.0);
    MixDryWet(DryWet, dry, outputs, samples, false);
    ApplyGainRamp(Volume, outputs, samples, 1.0);
}
