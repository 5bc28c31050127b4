/*
 * Turns a stereo input into a widened one: an engine writes the wet signal, an optional waveshaper
 * saturates it, and gain, dry/wet mix and a mono audition follow. Setup_Locked sizes the engine
 * and buffers, and ProcessReset copies the parameter values the engine needs into it. Audio then
 * takes one of two routes, ProcessBasicPlugin with the built-in state, or PrepareProcessState once
 * per block followed by ProcessBasicPluginState for each state. Both routes cut long blocks into
 * pieces and share RunWet, which also supplies the dry signal for the mix. The engine's settings
 * are shared, while channel data, shaper memory and dry copies belong to a state.
 */
#include "modules/delay/RDoubleTrackerPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/RHelpText.h"

namespace {

// The position of a name is the index ProcessReset hands to the engine as its slope, so reordering
// the list changes what a stored choice selects. The count 8 is repeated where the choices are
// set.
constexpr const char* kSlopeNames[8] = {"6dB/oct A", "6dB/oct B", "12dB/oct", "24dB/oct",
                                        "48dB/oct",  "72dB/oct",  "96dB/oct", "120dB/oct"};
constexpr uint32_t kFocusColor = 0xff007f1bu;       // dark green
constexpr uint32_t kSaturationColor = 0xff7f0000u;  // dark red
constexpr int32_t kSoft3 = 2;
constexpr float kEvenWeight = 0.5f;

// A real parameter over [minimum, maximum] at `initial`; reset-on-change unless `ramped`.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, RDoubleValue& value, const char* name,
               const char* storeName, double minimum, double maximum, double initial, bool ramped,
               const char* help)
{
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, name, storeName, help);
    // Only this one bit is touched, so whatever other flags Setup left stay as they are. Unramped
    // parameters reach the engine only through ProcessReset, hence they must ask for a reset when
    // changed; ramped ones are read again for each block and need none.
    if (ramped)
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
    else
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
}

}  // namespace

// ---- RDoubleTrackerProcessState

RDoubleTrackerProcessState::RDoubleTrackerProcessState()
{
    // Mode 0 is just a starting point: RunWet selects kSoft3 before it uses the shaper.
    Shaper.Setup(0, 0.0, true, false);
}

// Sizes every buffer from the module's current set-up, so the module must have its channel count,
// dry capacity and engine ready first. Running it again also clears the shaper memory and the dry
// copies.
void RDoubleTrackerProcessState::Allocate(const RDoubleTrackerPlugin& module)
{
    const int32_t channels = std::max(module.effectiveChannelCount, 1);
    ShaperChannels.assign(static_cast<size_t>(channels), WaveshaperState{0.0, 0.0, 0.0});
    DryLength = module.GetDryCapacity();
    // One block of memory holds all channels, channel c starting at c * DryLength. With 2 channels
    // and a length of 512 that is 1024 floats, and channel 1 starts at 512.
    Dry.assign(static_cast<size_t>(channels) * static_cast<size_t>(DryLength), 0.0f);
    module.GetEngine().PrepareChannels(EngineChannels);
}

// ---- RDoubleTrackerPlugin

RDoubleTrackerPlugin::RDoubleTrackerPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RDoubleTracker", "Stereo");
    minimumChannelCount = 2;
}

RDoubleTrackerPlugin::~RDoubleTrackerPlugin() = default;

RAudioPlugin* RDoubleTrackerPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RDoubleTrackerPlugin(&context);
    module->basicModule = true;
    return module;
}

void RDoubleTrackerPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    SetupReal(this, DryWet, DryWet.GetKindValue(), "Dry/Wet", "DryWet", 0.0, 1.0, 1.0, true,
              "<name>Dry/Wet</name> defines how powerful the effect is, thus this is the ratio between dry and "
              "wet signals.In most cases you will want to keep this at 100%, since with lower values you a phase "
              "cancellation will occur, leading to a sort of phasey results, which can however sound "
              "interesting on guitars for example.");
    SetupReal(this, Focus, Focus.GetKindValue(), "Focus", "Focus", 20.0, 20000.0, 20.0, false,
              "<name>Focus</name> defines the minimal frequency used for the stereo expansion. You can use this "
              "to get rid of widening and phasiness in the low part of spectrum. <p>Human brains are adjusted "
              "to resolve phase below about 1kHz. Frequencies above are just too quick for the brain to catch "
              "the time differences accurately. This has the disadvantage, that big changes in phase in lower "
              "frequencies can cause dispersion, especially for transient signals. For example acoustic bass "
              "drums may sound almost synthetic when passed through the stereo expansion algorithm with a high "
              "number of bands. By setting Min frequency to say 100Hz you can usually get rid of these "
              "artifacts. This is only relevant if you are looking for the most natural results of course.");
    Focus.colorHint = kFocusColor;
    SetupReal(this, Space, Space.GetKindValue(), "Space", "Space", 0.0, 1.0, 0.5, false,
              "<name>Space</name> controls the delay sizes used by the algorithm ending with a feeling of "
              "smaller (lower values) or bigger (higher values) space. You can control the stereo field "
              "character with this parameter.");
    SetupReal(this, Saturation, Saturation.GetKindValue(), "Saturation", "Saturation", 0.0, 1.0, 0.0, true,
              "<name>Saturation</name> defines the amount of saturation applied to the stereo expanded signal. "
              "Saturation naturally generates higher harmonics, which makes the signal richer and exciting. As "
              "a secondary result, this may cause the stereo field to appear even wider. However be cautious "
              "with this, as saturation is technically a form of distortion.");
    Saturation.colorHint = kSaturationColor;
    // The middle of -24 to 24 is 0, which is also the default set on the next line.
    Gain.GetKindValue().referenceFraction = 0.5;
    SetupReal(this, Gain, Gain.GetKindValue(), "Gain", "Gain", -24.0, 24.0, 0.0, true,
              "<name>Output gain</name> defines the power modification applied to the output signal, which is "
              "useful to make the output signal similar in loudness to the input, so that using "
              "<reference>Dry/Wet</reference> works well and avoids differences in loudness.");
    Gain.SetShortName("Output");
    Algorithm.SetupWithSwitch(this, "Algorithm", "Algorithm",
                              "<name>Algorithm panel</name> contains more advanced parameters of the underlying "
                              "algorithm. For most audio materials you will be fine with defaults or presets, but "
                              "if you need more control, here you can access every aspect of the technology.",
                              false, false);
    SetupReal(this, Depth, Depth.GetKindValue(), "Depth", "Depth", 0.0, 1.0, 0.5, false,
              "<name>Depth</name> defines the length of the delays being used. Longer delays provide more "
              "natural results and spaceness, but also the tightness gets lost.");
    SetupReal(this, DepthWidth, DepthWidth.GetKindValue(), "Depth width", "DepthWidth", -1.0, 1.0, 0.0, false,
              "<name>Depth width</name> controls the difference of the depth between channels. This way you "
              "can make both channels more different hence appearing wider and bigger.");
    SetupReal(this, Delay, Delay.GetKindValue(), "Delay", "Delay", 0.0, 1.0, 0.25, false,
              "<name>Delay</name> lets you delay the stereo signals to the dry signal. This can be thought as a "
              "form of variating haas delay, which naturally creates a stereo width. It doesn't really have any "
              "useful effect (except for the delay itself) when the <reference>Dry/Wet</reference> is 100% and "
              "<reference>Delay width</reference> is 0%.");
    SetupReal(this, DelayWidth, DelayWidth.GetKindValue(), "Delay width", "DelayWidth", -1.0, 1.0, 0.0, false,
              "<name>Delay width</name> controls the difference of the delay between channels. This way you "
              "can make both channels more different hence appearing wider and bigger.");
    SetupReal(this, Detune, Detune.GetKindValue(), "Detune", "Detune", 0.0, 1.0, 0.25, false,
              "<name>Detune</name> defines the pitch shift applied on both channels. The higher the shift, the "
              "more different both channels are, but also more \"honky tonky\" the results sound, especially "
              "when mixed with the dry signal using <reference>Dry/Wet</reference>.The default settings are "
              "pretty low and provide nicely smooth and natural results in most cases.");
    SetupReal(this, DetuneWidth, DetuneWidth.GetKindValue(), "Detune width", "DetuneWidth", -1.0, 1.0, 0.0,
              false,
              "<name>Detune width</name> controls the difference of the detuning between channels. The "
              "algorithm naturally detunes both channels oppositely, but this way you can make both channels "
              "even more different hence appearing wider and bigger. And it gets especially useful for "
              "surround processing.");
    Slope.GetValue().SetChoices(kSlopeNames, 8);
    Slope.Setup(this, "Slope", "Slope", GetHelpText("Cross_Slope"), 0);
    Mono.Setup(this, "Mono", "Mono",
               "<name>Mono</name> switch lets you audition the output collapsed to mono. Since the algorithm is "
               "not mono compatible (similarly to true double tracking), this is a handy feature that lets you "
               "adjust the parameters for maximum mono compatibility, if that is a relevant property for your "
               "audio results.",
               false, 0, false);
    // These three do not go through SetupReal, so they get the reset flag here. The casts give the
    // list one common pointer type, which the loop needs because the members have different
    // classes.
    for (RParameter* parameter : {static_cast<RParameter*>(&Algorithm), static_cast<RParameter*>(&Slope),
                                  static_cast<RParameter*>(&Mono)})
        parameter->ParameterFlagsA |= RParameterFlags::kResetsOwner;
}

// The order matters: the engine is set up before ProcessReset, which updates it only once it has
// channels, and DryCapacity is known before the built-in state is allocated from it.
void RDoubleTrackerPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    Engine.SetHighQualityMode(hqOversamplingOn);
    Engine.Setup(internalSampleRate, std::max(effectiveChannelCount, 1));
    // Sub-blocks never exceed the announced block size at the internal rate.
    DryCapacity = std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1);
    // Scratch space for the per-sample dry/wet and gain values of ProcessBasicPluginState. A block
    // of 512 at an oversampling factor of 4 gives 2048 entries in each.
    DryWetValues.assign(static_cast<size_t>(DryCapacity), 0.0f);
    GainValues.assign(static_cast<size_t>(DryCapacity), 0.0f);
    ProcessReset();
    BuiltIn.Allocate(*this);
    // The saturation ramp starts over from where the value stands.
    Saturation.MoveRampStart(Saturation.GetAppliedValue());
    BandSaturation = SaturationRamp{};
}

// The one place where parameter values enter the engine; a new engine parameter must be added here
// as well as in CreateParameters. Saturation, gain and dry/wet are absent because they are ramped
// outside the engine.
void RDoubleTrackerPlugin::ProcessReset()
{
    Engine.focus = Focus.GetAppliedValue();
    Engine.space = Space.GetAppliedValue();
    Engine.depth = Depth.GetAppliedValue();
    Engine.depthWidth = DepthWidth.GetAppliedValue();
    Engine.delay = Delay.GetAppliedValue();
    Engine.delayWidth = DelayWidth.GetAppliedValue();
    Engine.detune = Detune.GetAppliedValue();
    Engine.detuneWidth = DetuneWidth.GetAppliedValue();
    Engine.slope = Slope.GetIndex();
    // Before the first set-up the engine has no channels to update. The values are still stored,
    // and Setup_Locked calls this again once the channels exist.
    if (Engine.channelCount > 0)
        Engine.UpdateParameters();
}

// Works out the saturation course of one block and moves the stored start to its end. Call it once
// per block: a second call would find no change left and report a steady value.
RDoubleTrackerPlugin::SaturationRamp RDoubleTrackerPlugin::TakeSaturationRamp(int32_t samples)
{
    SaturationRamp ramp;
    const double now = Saturation.GetAppliedValue();
    // The sample count is checked because it divides the distance below. In the steady case the
    // stored start is left alone, so tiny changes add up against it until they cross the
    // threshold.
    if (std::fabs(now - Saturation.GetRampStart()) >= 1e-10 && samples > 0)
    {
        ramp.start = Saturation.MoveRampStart(now);
        // MoveRampStart returned the previous start, so this covers the whole distance in one
        // block. Going from 0.2 to 0.6 over 400 samples gives a step of 0.001.
        ramp.step = (now - ramp.start) / samples;
        ramp.active = true;
    }
    else
    {
        ramp.start = now;
        // A steady value near zero skips the shaper altogether. A fall to zero still counts as
        // active above, so the fade is heard to its end before the shaper drops out.
        ramp.active = now > 1e-8;
    }
    return ramp;
}

// Writes the wet signal to the outputs and fills `dry` with pointers to the unprocessed signal for
// the caller's mix. The pointers lead either to the caller's inputs or into state.Dry, so the
// latter hold only until the next call with the same state. `samples` must not exceed
// state.DryLength, the room each channel has for its copy.
void RDoubleTrackerPlugin::RunWet(RDoubleTrackerProcessState& state, float** inputs, float** outputs,
                                  int32_t samples, const SaturationRamp& ramp, int32_t offset, float** dry)
{
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    // The engine writes the outputs before the mix reads the dry signal: keep a copy of every
    // input that shares its buffer with its output (or silence where there is no input).
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* in = inputs ? inputs[c] : nullptr;
        if (in && in != outputs[c])
        {
            dry[c] = inputs[c];
            continue;
        }
        float* copy = state.Dry.data() + static_cast<size_t>(c) * static_cast<size_t>(state.DryLength);
        if (in)
            std::memcpy(copy, in, sizeof(float) * static_cast<size_t>(samples));
        else
            std::memset(copy, 0, sizeof(float) * static_cast<size_t>(samples));
        dry[c] = copy;
    }
    // The engine reads from `dry` rather than `inputs`, so a missing input arrives as silence and
    // processing in place does not overwrite what is still to be read.
    Engine.Process(state.EngineChannels, dry, outputs, samples);
    // The engine leaves channels beyond its first two alone: they carry their input onwards.
    for (int32_t c = 2; c < channels; ++c)
        if (outputs[c] != dry[c])
            std::memcpy(outputs[c], dry[c], sizeof(float) * static_cast<size_t>(samples));
    if (!ramp.active)
        return;
    state.Shaper.evenWeight = kEvenWeight;
    state.Shaper.Setup(kSoft3, 0.0, true, false);
    // `offset` is the position of this piece within the block, so the ramp continues across pieces
    // instead of restarting. With a start of 0.2 and a step of 0.001, a piece at offset 256 begins
    // at 0.456.
    const double start = ramp.start + ramp.step * offset;
    // The second bound keeps the index within the shaper memory if the state was allocated for
    // fewer channels than the module now has.
    for (int32_t c = 0; c < channels && c < static_cast<int32_t>(state.ShaperChannels.size()); ++c)
        state.Shaper.ProcessRamped(state.ShaperChannels[static_cast<size_t>(c)], outputs[c], outputs[c], samples,
                                   start, ramp.step);
}

// Replaces the first two channels with their average and leaves further ones alone. Both callers
// run it last, so the audition covers the finished mix.
void RDoubleTrackerPlugin::ApplyMono(float** outputs, int32_t samples)
{
    if (!Mono.GetState() || effectiveChannelCount < 2)
        return;
    float* first = outputs[0];
    float* second = outputs[1];
    // Averaging keeps the level of identical channels: 0.8 and 0.2 become 0.5 in both, while 0.5
    // and 0.5 stay as they are.
    for (int32_t i = 0; i < samples; ++i)
        first[i] = (first[i] + second[i]) * 0.5f;
    std::memcpy(second, first, sizeof(float) * static_cast<size_t>(samples));
}

// Stands in for a block that is not processed, so that ramps and the engine's built-in channels do
// not resume from where they stood before the gap.
void RDoubleTrackerPlugin::ProcessSkippedBlock(int32_t samples)
{
    if (samples <= 0)
        return;
    // With fewer channels the block path passes the input through.
    if (effectiveChannelCount < 2)
        return;
    // The result is dropped on purpose; the call matters because it moves the ramp's start to the
    // current value.
    TakeSaturationRamp(samples);
    RRealParameter::SettleRamps({&Gain, &DryWet});
    Engine.Skip(BuiltIn.EngineChannels, samples);
}

void RDoubleTrackerPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    // A null `inputs` array goes to the base class too, whereas a single null channel is handled
    // further down as silence. Returning here leaves the saturation ramp untaken.
    if (effectiveChannelCount < 2 || !inputs)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    // Taken once for the whole call, because taking it moves the stored start; each piece finds
    // its place through its offset.
    const SaturationRamp ramp = TakeSaturationRamp(samples);
    // Sub-blocks never exceed the set-up's block limit; a longer call (not made by the block loop)
    // runs in pieces, its gain and dry/wet ramps then completing within the first piece.
    const int32_t piece = std::max(BuiltIn.DryLength, 1);
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    // With a limit of 512, a call of 1000 samples runs as 512 and then 488. The piece is at least
    // 1, so the loop always advances.
    for (int32_t start = 0; start < samples; start += piece)
    {
        const int32_t length = std::min(piece, samples - start);
        float* in[kMaxChannels] = {};
        float* out[kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
        {
            in[c] = inputs[c] ? inputs[c] + start : nullptr;
            out[c] = outputs[c] + start;
        }
        float* dry[kMaxChannels] = {};
        RunWet(BuiltIn, in, out, length, ramp, start, dry);
        // Gain is applied to the wet signal before the mix, so the dry part keeps its level here.
        ApplyGainRamp(Gain, out, length, 1.0);
        MixDryWet(DryWet, dry, out, length, false);
        ApplyMono(out, length);
    }
}

// Called with null it only reports the size needed; with memory it also constructs the state
// there. The new state has empty buffers until UpdateProcessState allocates them.
int32_t RDoubleTrackerPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RDoubleTrackerProcessState();
    return static_cast<int32_t>(sizeof(RDoubleTrackerProcessState));
}

// Memory passed to CreateProcessState must have this alignment, since the object is constructed
// directly in it.
int32_t RDoubleTrackerPlugin::GetProcessStateAlignment()
{
    return alignof(RDoubleTrackerProcessState);
}

// The dynamic cast yields null for a null state or one of another type, which is then left
// untouched, and the result is still true.
bool RDoubleTrackerPlugin::UpdateProcessState(void*, RProcessState* state)
{
    if (auto* own = dynamic_cast<RDoubleTrackerProcessState*>(state))
        own->Allocate(*this);
    return true;
}

// Runs once per block before the states are processed. Moving the ramp's start inside
// ProcessBasicPluginState instead would let the first state use up the ramp and leave the others
// with a steady value.
void RDoubleTrackerPlugin::PrepareProcessState()
{
    if (ConsumeResetPending())
        ProcessReset();
    // The state path's block length is not known here; the ramp's step is set per call from the
    // block length, its start taken once: every state of this block runs the same ramp.
    const double now = Saturation.GetAppliedValue();
    BandSaturation.start = Saturation.MoveRampStart(now);
    BandSaturation.step = now;  // the ramp's end; turned into a step per call
    // Active while the value moves or when it rests above zero, the same rule as in
    // TakeSaturationRamp. A fall from 0.3 to 0 is therefore still shaped for this block.
    BandSaturation.active = std::fabs(now - BandSaturation.start) >= 1e-10 || now > 1e-8;
    DryWet.PrepareBlock();
    Gain.PrepareBlock();
}

int32_t RDoubleTrackerPlugin::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs,
                                                      int32_t samples, bool)
{
    // The void pointer goes back to the base type first and only then down to the derived one, so
    // the address is adjusted correctly should the base not sit at the start of the object.
    auto* state = static_cast<RDoubleTrackerProcessState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    // Besides skipping empty work, the sample check protects the division by `samples` below.
    if (!state || samples <= 0)
        return 0;
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    SaturationRamp ramp = BandSaturation;
    // Works on a local copy, so the other states of this block still find the end value in
    // BandSaturation.step. With a start of 0.2, an end of 0.6 and 400 samples the step becomes
    // 0.001.
    if (ramp.active)
        ramp.step = (BandSaturation.step - BandSaturation.start) / samples;
    // Each state follows its own voice's modulation of dry/wet and gain.
    auto* voice = static_cast<RModulationVoice*>(a1);
    const RBandValue dryWet = RBandValue::Of(DryWet, voice, samples, DryWetValues.data(), DryCapacity);
    const RBandValue gain = RBandValue::Of(Gain, voice, samples, GainValues.data(), DryCapacity);
    const int32_t piece = std::max(state->DryLength, 1);
    for (int32_t start = 0; start < samples; start += piece)
    {
        const int32_t length = std::min(piece, samples - start);
        float* in[kMaxChannels] = {};
        float* out[kMaxChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
        {
            in[c] = inputs && inputs[c] ? inputs[c] + start : nullptr;
            out[c] = outputs[c] + start;
        }
        float* dry[kMaxChannels] = {};
        RunWet(*state, inputs ? in : nullptr, out, length, ramp, start, dry);
        // A block longer than the set-up's (then one value per parameter) runs in pieces.
        RBandValue pieceDryWet = dryWet;
        RBandValue pieceGain = gain;
        // The per-sample values cover the whole block, so each piece moves its own copy of the
        // pointer to its first sample. Without per-sample values there is nothing to move, and the
        // one value serves all pieces.
        if (pieceDryWet.perSample)
            pieceDryWet.perSample += start;
        if (pieceGain.perSample)
            pieceGain.perSample += start;
        MixDryWetBand(*this, pieceDryWet, dry, out, length, false);
        ApplyGainParameterBand(*this, pieceGain, out, out, length, 1.0f, kMaxChannels);
        ApplyMono(out, length);
    }
    return 0;
}
