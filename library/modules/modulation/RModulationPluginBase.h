#pragma once

// RModulationPluginBase and RModulationPluginBaseT: the bases of the LFO-driven modules (tremolo,
// and the chorus, flanger, phaser and vibrato as they land). They give a module one
// low-frequency oscillator: a phase and a step per sample (the "Rate" parameter in Hz, or the
// host tempo while synchronised), a waveform rendered by an RSignalGenerator (the shape), a MIDI
// (re)trigger that restarts the phase, an "LFO override" that replaces the oscillator by a value
// the user controls, the store of the shape and the trigger, and the shape editor's marker.
//
// RModulationPluginBase holds the tempo sync, "Rate" and the trigger; RModulationPluginBaseT
// adds the shape generator, the override and the renderers. The module owns the running
// oscillator (an RModulationBuffer, or per-band states derived from it) and renders one block of
// modulation per voice with RenderModulationBuffer (block path) or RenderModulationBufferBand
// (per-band path).
//
// Block frame of the block path (ProcessBasicPlugin): PrepareModulationBlock, one render per
// voice, AdvancePhase, PostPositionEvent. Per-band path: PrepareProcessState runs
// PrepareOverrideAndShape once per block, each band's call runs UpdateModulationPhase on its
// state and renders with RenderModulationBufferBand (which advances the band's phase).
//
// Threads: built, set up and stored on the host's main thread; the block frame and the renderers
// on the audio thread inside the processing and parameter locks, allocating nothing and never
// waiting. The trigger fires from the MIDI path of the same thread; its phase reset takes the
// parameter lock (the plug-in's state lock), which the block path holds.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/RInlineArray.h"
#include "dsp/generator/RSignalGenerator.h"
#include "modules/modulation/RModulationBuffer.h"
#include "modules/modulation/RRealParameterBipolarOff.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/midi/RMIDITrigger.h"
#include "plugin/modulators/RGeneratorParameters.h"
#include "plugin/modulators/RTempoSync.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValueKinds.h"

class RModulationPluginBase;

// The MIDI trigger of a modulation module: a note that passes the trigger's tests restarts the
// owner's LFO at the trigger's "Phase".
class RModulationTrigger : public RMIDITrigger
{
public:
    void Trigger() override;

    RModulationPluginBase* Owner = nullptr;  // set by EnableMIDITrigger
};

class RMultiBandPlugin;
// The multiband variant of an LFO modulation module: a six-band wrapper of `bandFactory` in the
// "Modulation" category under the given class and long names, with the catalogue row's main and
// side-chain inputs, 4 modulators, the given multi-parameter count and "SynchronizePhase".
RMultiBandPlugin* NewModulationMultiBand(const RPluginCreationContext& context, const char* moduleName,
                                         RModuleFactory bandFactory, const char* className, const char* longName,
                                         int32_t multiParameterCount);

class RModulationPluginBase : public RAudioPlugin
{
public:
    // ModulationFlags bits.
    static constexpr uint8_t kTriggerAllowed = 0x01;
    static constexpr uint8_t kDrumMachine = 0x04;  // created for a plug-in named "...RDrumMachine..."

    explicit RModulationPluginBase(const RPluginCreationContext* context);
    ~RModulationPluginBase() override;

    // The trigger is stored, registered and followed only when allowed and not in a drum machine.
    bool IsTriggerUsable() const
    {
        return (ModulationFlags & (kTriggerAllowed | kDrumMachine)) == kTriggerAllowed;
    }
    // The LFO runs once from a trigger note to the trigger's end phase and holds there.
    bool IsSingleShot() const { return IsTriggerUsable() && Trigger.enabled && Trigger.singleShot; }

    // ---- Parameter creation (from the module's CreateParameters, in its parameter order)

    // "Rate" in Hz on a logarithmic curve between the two bounds (in either order).
    void CreateRateParameter(double minimumHz, double maximumHz, double defaultHz);
    // Makes the trigger one of the plug-in's MIDI receivers and asks the hosts for MIDI input;
    // nothing for an embedded instance.
    void EnableMIDITrigger();

    // ---- Block frame (audio thread)

    // The block's ramp of a parameter, through `map` (identity by default): from the value the
    // last block ended on to the current one when they differ by 1e-10 or more (the ramp start
    // then moves on to the current value), else the current value with step 0.
    template <typename Map = std::identity>
    static void BlockRamp(RRealParameter& parameter, int32_t samples, double& start, double& step, Map map = {})
    {
        const double now = parameter.GetAppliedValue();
        const double previous = parameter.GetRampStart();
        if (std::fabs(now - previous) >= 1e-10 && samples > 0)
        {
            start = map(previous);
            step = (map(now) - start) / samples;
            parameter.MoveRampStart(now);
        }
        else
        {
            start = map(now);
            step = 0.0;
        }
    }
    // The phase step of the block from "Rate", the phase group of the tree and the host tempo;
    // the song position sets the phase while synchronised (unless the trigger is enabled, which
    // then owns the phase). An embedded instance takes only the tempo's step: its voices keep
    // their own phases and rates.
    void UpdateModulationPhase(RModulationBuffer& buffer, int32_t samples);
    // The LFO offset of channel 0 when each further channel lies `step` cycles on from the one
    // before: a negative step starts eight steps up, so that no channel of eight reads a negative
    // phase.
    static double FirstChannelOffset(double step) { return step < 0.0 ? -8.0 * step : 0.0; }
    // A channel's LFO start: phases below 0 (the offsets of a negative step past the ninth
    // channel) wrap into one cycle before a table is read; others are left to the readers, so
    // that a single-shot run held at its end phase 1 stays there.
    static double ChannelPhase(double phase) { return phase < 0.0 ? phase - std::floor(phase) : phase; }
    // `samples` samples of a glide that moves `value` by `step` a sample until it reaches or
    // passes `target`, where it then holds with a step of 0 (the per-sample glides of the vibrato's
    // depth and the flanger's range), in one step. A step below 1e-10 does not move, as the block
    // paths then run their kernels without the glide.
    static void GlideOver(double& value, double& step, double target, int32_t samples)
    {
        if (std::fabs(step) < 1e-10 || samples <= 0)
            return;
        const double next = value + samples * step;
        if ((step > 0.0 && next >= target) || (step < 0.0 && next < target)) {
            value = target;
            step = 0.0;
        } else {
            value = next;
        }
    }
    // Starts a per-band state's LFO at phase 0 (after the module reset the state).
    static void ResetBandPhase(RModulationBuffer& state) { state.Phase = 0.0; }
    // Per-channel LFO phase offsets: channel 0 at 0, each further channel `step` on from the one
    // before, a negative sum taking one turn more. No upper wrap: the shape is read periodically.
    static void AccumulatePhaseOffsets(double* offsets, int32_t count, double step)
    {
        if (count < 1)
            return;
        offsets[0] = 0.0;
        for (int32_t c = 1; c < count; ++c)
        {
            const double offset = offsets[c - 1] + step;
            offsets[c] = offset < 0.0 ? offset + 1.0 : offset;
        }
    }
    // A trigger note: the phase of GetModulationObject restarts at the trigger's "Phase", under
    // the state lock (waiting; it is the block path's own when the note arrives inside a block).
    virtual void LinkModulationObject();
    // The running oscillator of the block path.
    virtual RModulationBuffer* GetModulationObject() = 0;
    // Advances the oscillator over samples the plug-in skips.
    virtual void SkipSamples(int32_t samples);

    // ---- Plug-in operations

    // Recomputes the sync note rate. Modules that override it call this first.
    void ProcessReset() override;
    // The core's store, then the trigger settings in "MIDIReset" (when the trigger is usable).
    int32_t Store(const RStorer& storer) override;
    // The core's set-up, then SamplePeriod.
    void Setup_Locked() override;
    // A pending reset runs here. Modules that override it call this first.
    void PrepareProcessState() override;

    RTempoSync TempoSync;
    uint8_t ModulationFlags = kTriggerAllowed;
    RRealParameterT<RFrequencyValue> Rate;
    double SamplePeriod = 0.0;  // 1 / internal sample rate; 0 before the first set-up
    RModulationTrigger Trigger;

private:
    bool triggerRegistered = false;
};

class RModulationPluginBaseT : public RModulationPluginBase
{
public:
    explicit RModulationPluginBaseT(const RPluginCreationContext* context);
    ~RModulationPluginBaseT() override;

    // "LFO override": -1.1 .. 1, default -1.1 (off). An embedded instance gets none: the plug-in
    // that embeds it drives its oscillator.
    void CreateLFOOverrideParameter();
    // "Voice phase" (0 .. 1; 1 asks for a random start phase per voice), for embedded instances
    // only, whose per-voice states start their LFO there (SetStatePhase).
    void CreateVoicePhaseParameter();
    // The start phase of a per-voice state: 0 without "Voice phase"; else its value, or at 1 a
    // phase drawn from randomState (the voice's 48-bit generator; the shared one when null).
    void SetStatePhase(RModulationBuffer& state, uint64_t* randomState = nullptr);
    // The shape as parameters ("Shape", "Custom morph", "Step sequencer", "Smoothness" and the
    // generator's slot parameters), last in the module's parameter creation. The host lists
    // them under "Shape - "; the core neither lists them with the module's own parameters nor
    // stores them: the "shape" sub-item keeps every generator setting.
    void CreateShapeParameters();
    bool IsEmbedded() const { return (listFlags & kEmbeddedInstance) != 0; }

    // ---- Block frame (audio thread)

    // PrepareOverrideAndShape, then UpdateModulationPhase on the module's buffer.
    void PrepareModulationBlock(int32_t samples);
    // The override ramp of the block and, while the override is off, the shape refresh (which
    // sets ShapeChanged). A busy generator lock leaves its refresh to a later block.
    void PrepareOverrideAndShape(int32_t samples);
    // The phase moves on by samples x PhaseStep: held at the trigger's end phase in a single-shot
    // run, else wrapped into [0, 1). The override hides the shape marker.
    void AdvancePhase(RModulationBuffer& buffer, int32_t samples);
    // Posts the generator's position event for the editor's marker, at most one at a time,
    // without waiting: when the global lock is busy nothing is posted this block.
    void PostPositionEvent();

    // Sample i of what RenderModulationBuffer renders from startPhase by step, before the
    // shape-change correction: the shape there, or the override ramp while the override is active.
    float ModulationValueAt(double startPhase, double step, int32_t i);
    // What RenderModulationBuffer leaves behind over a block it does not render (one that sleep
    // on silence skipped): the voice's shape-change correction moved on and the editor's marker,
    // from the shape read at the block's first and last two samples only.
    void SkipModulationBuffer(RModulationBuffer& object, int32_t voice, double startPhase, double step,
                              int32_t samples, RModulationStateArray* states = nullptr);
    // One block of modulation for a voice, in -1 .. 1: the shape read from startPhase on by step
    // per sample (held at the end phase in a single-shot run), or the override ramp while the
    // override is active. The object's phase is not changed. states, when given, replace the
    // object's declick states; growable, when given, receives the block instead of out (sized
    // to a power of two; never shrunk). float and double blocks.
    template <typename T>
    void RenderModulationBuffer(RModulationBuffer& object, int32_t voice, double startPhase, double step, T* out,
                                int32_t samples, RModulationStateArray* states = nullptr,
                                RSmallAlignedArray<T>* growable = nullptr);
    // The per-band form: the step from the rate (or the host tempo while synchronised), rendered
    // from *phase, which then holds the phase after the block. The override never applies here.
    // With rateCount >= samples the rate has a value per sample (a modulated "Rate"), and the
    // phase follows it sample by sample.
    template <typename T>
    void RenderModulationBufferBand(RModulationBuffer& object, int32_t voice, double* phase, const double* rate,
                                    T* out, int32_t samples, RModulationStateArray* states = nullptr,
                                    RSmallAlignedArray<T>* growable = nullptr, int32_t rateCount = 1);

    // ---- Plug-in operations

    RModulationBuffer* GetModulationObject() override { return GetModulationSource(); }
    // The module's own oscillator.
    virtual RModulationBuffer* GetModulationSource() = 0;
    void SkipSamples(int32_t samples) override;
    // A block that sleep on silence skipped runs the block frame without its channels:
    // PrepareModulationBlock, SkipModulation, then the phase advance (SkipSamples). The
    // oscillator, the ramps and the glides come out of it as out of a processed block of silence.
    void ProcessSkippedBlock(int32_t samples) override;
    // The module's part of a skipped block, between PrepareModulationBlock and the phase advance:
    // what its block path moves on besides the oscillator's phase (the ramps it takes, glides,
    // voice phases, and SkipModulationBuffer for every voice it renders). Nothing in the base.
    virtual void SkipModulation(int32_t /*samples*/) {}
    // The base's store, "ShapeCollapsed" and the shape in "shape" (older states: a numeric
    // "shape" attribute).
    int32_t Store(const RStorer& storer) override;
    // The base's set-up, the generator's lock at the state lock and a pending shape rendered.
    void Setup_Locked() override;
    // The module's own parameters, the shape parameters, then the core's further entries.
    void BuildHostParameterList() override;
    // The pending reset, then PrepareOverrideAndShape for the coming block.
    void PrepareProcessState() override;

    RSignalGenerator Generator;
    RGeneratorParameterSet GeneratorParameters;  // the shape parameters (CreateShapeParameters)
    RSignalGenerator* CurrentShape = &Generator;  // the generator the renderers read
    bool ShapeCollapsed = false;
    bool ShapeCollapseStored = false;
    bool ShapeChanged = false;
    RRealParameterBipolarOff LFOOverride;
    double LFOOverrideStart = 0.0;
    double LFOOverrideStep = 0.0;
    bool LFOOverrideActive = false;
    RRealParameterPlain VoicePhase;

private:
    // The shape (or the clamped single-shot ramp) from phase on; returns the phase after it.
    template <typename T>
    double RenderShape(T* out, double phase, double step, int32_t samples);
    // The shape read at a phase that moves by SamplePeriod x rate[i] at sample i; returns the
    // phase after the block.
    template <typename T>
    double RenderShapeAtRates(T* out, double phase, const double* rate, int32_t samples);
    template <typename T>
    static T* SelectOutput(T* out, int32_t samples, RSmallAlignedArray<T>* growable);
    // The voice's shape-change correction (in `states`, else the object's), restarted when the
    // shape changed this block.
    RModulationVoiceState& CorrectionOf(RModulationBuffer& object, int32_t voice,
                                        RModulationStateArray* states);
    void ShowPosition(double phase);

    // The set's parameters kept out of the core's host list and store.
    void DetachShapeParametersFromCore();

    bool overrideCreated = false;
    bool voicePhaseCreated = false;
    bool shapeParametersCreated = false;
};
