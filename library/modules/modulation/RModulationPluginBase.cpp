/*
 * Runs the LFO behind the modulation modules: it settles the phase, step, override ramp and shape
 * table for a block, renders the signal voice by voice and moves the phase on. A block goes
 * through PrepareModulationBlock, then one render or skip call per voice, and last SkipSamples,
 * because those calls take a start phase and leave the buffer's own phase alone. The band renderer
 * differs: it advances the phase its caller hands in. ShapeChanged and the override values are set
 * while preparing and shared by the voices, so preparing has to come first.
 */
#include "modules/modulation/RModulationPluginBase.h"

#include "plugin/multiband/RAudioPluginMB.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/RLock.h"
#include "core/RRandom48.h"
#include "core/RVariant.h"
#include "dsp/primitives/RPrimitives.h"

namespace {

constexpr const char* kRateHelp =
    "<name>Rate</name> defines the speed of the low frequency oscillator. This is available only when "
    "synchronization to host is disabled.";
constexpr const char* kOverrideHelp =
    "<name>LFO override</name> lets you override the LFO and control the modulation value directly. This "
    "feature may offer several creative possibilities. You can then either automate it or even better, use "
    "the modulators (if the plugin provides any) to follow the input level, pitch, randomize etc. Set this "
    "below -1 to disable this feature. Please note that since there is only one parameter, by using it you "
    "will lose the possibility of having different values for each channel, hence potential stereoizing "
    "capabilities will not be available.";

bool NameContainsDrumMachine(const RString& name)
{
    std::string text = name.ToUTF8String();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // UTF-8 bytes above 127 would be where plain char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("rdrummachine") != std::string::npos;
}

// The phase after a block: held at the end of a single-shot run, else wrapped into [0, 1).
double AdvancedPhase(double phase, double step, int32_t samples, const RMIDITrigger& trigger, bool singleShot)
{
    phase += samples * step;
    // A single-shot run stops at the trigger's phase instead of wrapping, so further blocks keep
    // returning that same end value.
    if (singleShot)
        return std::min(trigger.GetPhase(), phase);
    // Subtracting the floor wraps both ways and over several cycles: 0.9 + 200 x 0.001 = 1.1
    // becomes 0.1, and -0.25 becomes 0.75.
    return phase - std::floor(phase);
}

}  // namespace

// ---- RModulationTrigger

void RModulationTrigger::Trigger()
{
    // Owner is set by EnableMIDITrigger, just before the trigger is registered as a receiver.
    if (Owner)
        Owner->LinkModulationObject();
}

// ---- RModulationPluginBase

RModulationPluginBase::RModulationPluginBase(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    if (NameContainsDrumMachine(GetCreationName()))
        ModulationFlags |= kDrumMachine;
}

RModulationPluginBase::~RModulationPluginBase()
{
    // Trigger is a member of this object, so it has to leave the receiver list before it is
    // destroyed with it.
    if (triggerRegistered)
        RemoveMIDIReceiver(&Trigger);
}

void RModulationPluginBase::CreateRateParameter(double minimumHz, double maximumHz, double defaultHz)
{
    RFrequencyValue& value = Rate.GetKindValue();
    // The two bounds may come in either order; they are sorted here.
    value.SetRange(std::min(minimumHz, maximumHz), std::max(minimumHz, maximumHz));
    value.SetDefault(defaultHz);
    Rate.Setup(this, RString(u"Rate"), RString(u"rate"), RString(kRateHelp));
}

void RModulationPluginBase::EnableMIDITrigger()
{
    // Registers at most once, and not for an embedded instance; the destructor relies on
    // triggerRegistered to undo exactly what was done here.
    if (!IsTriggerUsable() || triggerRegistered || (listFlags & kEmbeddedInstance))
        return;
    Trigger.Owner = this;
    AddMIDIReceiver(&Trigger);
    triggerRegistered = true;
    settingsOptions |= kTakesMIDI;
}

void RModulationPluginBase::UpdateModulationPhase(RModulationBuffer& buffer, int32_t samples)
{
    if (listFlags & kEmbeddedInstance)
    {
        // An embedded instance keeps its running phase: the synced phase lands in this local copy
        // and is dropped, so only PhaseStep can change. Its "Rate" is not read here either.
        double phase = buffer.Phase;
        TempoSync.GetSyncedPhase(transport, phase, buffer.PhaseStep, internalSampleRate);
        return;
    }
    // Seconds per sample times Hz gives cycles per sample: 2 Hz at 48000 Hz is about 0.0000417.
    // The two sync calls follow, so that a step they set replaces this free-running one.
    buffer.PhaseStep = SamplePeriod * Rate.GetAppliedValue();
    SyncModulePhase(&buffer.Phase, &buffer.PhaseStep, samples, &Rate);
    // An enabled trigger owns the phase: the song position must not undo a restart.
    double songPhase = buffer.Phase;
    double* phase = IsTriggerUsable() && Trigger.enabled ? &songPhase : &buffer.Phase;
    // With the trigger enabled the song's phase goes into the throwaway copy, while PhaseStep
    // still follows the tempo.
    TempoSync.GetSyncedPhase(transport, *phase, buffer.PhaseStep, internalSampleRate);
}

void RModulationPluginBase::LinkModulationObject()
{
    if (!IsTriggerUsable())
        return;
    // The phase is written under the parameter lock; a module without a modulation object has
    // nothing to restart.
    RLockGuard guard(GetParameterLock());
    if (RModulationBuffer* object = GetModulationObject())
        object->Phase = Trigger.phase;
}

void RModulationPluginBase::SkipSamples(int32_t samples)
{
    if (RModulationBuffer* object = GetModulationObject())
    {
        // This base version wraps in every case; RModulationPluginBaseT replaces it with one that
        // can hold a single-shot run at its end.
        const double phase = object->Phase + samples * object->PhaseStep;
        object->Phase = phase - std::floor(phase);
    }
}

void RModulationPluginBase::ProcessReset()
{
    TempoSync.UpdateNoteLength();
}

int32_t RModulationPluginBase::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    // The sub-item is added when missing, on loading too, so the trigger's Store has an element to
    // work on in both directions.
    if (IsTriggerUsable() && storer.element)
        Trigger.Store(storer.With(storer.element->GetOrAddSubItem(RTextRef("MIDIReset"))));
    return result;
}

void RModulationPluginBase::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    // Without a valid sample rate the period is 0, which makes each step derived from it 0 and
    // avoids a division by zero.
    SamplePeriod = internalSampleRate > 0.0 ? 1.0 / internalSampleRate : 0.0;
}

void RModulationPluginBase::PrepareProcessState()
{
    // Testing the pending reset also consumes it, so ProcessReset runs once for the block and not
    // again for each band.
    if (ConsumeResetPending())
        ProcessReset();
}

// ---- RModulationPluginBaseT

RModulationPluginBaseT::RModulationPluginBaseT(const RPluginCreationContext* context)
    : RModulationPluginBase(context)
{
    Generator.Owner = this;
}

RModulationPluginBaseT::~RModulationPluginBaseT() = default;

void RModulationPluginBaseT::CreateLFOOverrideParameter()
{
    // The counterpart of CreateVoicePhaseParameter: an embedded instance gets the voice phase, any
    // other the override. The two "created" flags tell the later code which of them exists.
    if (IsEmbedded())
        return;
    RBipolarOffValue& value = LFOOverride.GetKindValue();
    // The range reaches below -1 to make room for the "off" stretch, and the default sits at its
    // very bottom, so a new module starts with its LFO running.
    value.SetRange(-1.1, 1.0);
    value.increment = 0.00025;
    value.maximumIncrement = 0.0025;
    value.SetDefault(-1.1);
    LFOOverride.Setup(this, RString(u"LFO override"), RString(u"LFOOverride"), RString(kOverrideHelp));
    overrideCreated = true;
}

void RModulationPluginBaseT::CreateVoicePhaseParameter()
{
    if (!IsEmbedded())
        return;
    RDoubleValue& value = VoicePhase.GetValue();
    value.SetRange(0.0, 1.0);
    value.SetDefault(0.0);
    VoicePhase.Setup(this, RString(u"Voice phase"), RString(u"VoicePhase"),
                     RString(u"<name>Voice phase</name> defines the phase at which the LFO of every voice starts. "
                             u"The maximum starts each voice at a random phase."));
    voicePhaseCreated = true;
}

void RModulationPluginBaseT::CreateShapeParameters()
{
    GeneratorParameters.Attach(this, &Generator, RString(u"Shape"), true);
    shapeParametersCreated = true;
    // Has to follow Attach, which sets the parameters up; BuildHostParameterList repeats it for
    // slot blocks made later.
    DetachShapeParametersFromCore();
}

void RModulationPluginBaseT::DetachShapeParametersFromCore()
{
    // Listed by the set under its own prefixes, and stored in the generator's "shape" sub-item:
    // stored again as "#" keys they would only add attributes (the slot names repeat, "Level 1"
    // among them) that a load applies and the sub-item then overwrites.
    auto detach = [](RParameter& p) {
        p.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kHostListed);
        p.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
    };
    for (RParameter* p : {static_cast<RParameter*>(&GeneratorParameters.Shape),
                          static_cast<RParameter*>(&GeneratorParameters.CustomMorph),
                          static_cast<RParameter*>(&GeneratorParameters.StepSequencer),
                          static_cast<RParameter*>(&GeneratorParameters.Smoothness)})
        detach(*p);
    // There may be no slot block yet, in which case only the four fixed parameters are changed.
    if (RGeneratorSlotParameters* slots = GeneratorParameters.GetSlotBlock())
        slots->ForEachParameter(detach);
}

void RModulationPluginBaseT::BuildHostParameterList()
{
    AddOwnHostParameters();
    if (shapeParametersCreated)
    {
        // A slot block made again since creation starts with the core's flags.
        DetachShapeParametersFromCore();
        GeneratorParameters.AddParameterNames(this);
    }
    AddControlHostParameters();
}

// Chooses where a new voice starts its LFO: at 0 without the "Voice phase" parameter, at the
// parameter's value below its maximum, and at a random phase at the maximum.
void RModulationPluginBaseT::SetStatePhase(RModulationBuffer& state, uint64_t* randomState)
{
    if (!voicePhaseCreated)
    {
        state.Phase = 0.0;
        return;
    }
    const double phase = VoicePhase.GetAppliedValue();
    // The threshold sits slightly under 1.0 so that a maximum that comes back with a small
    // rounding error still selects the random start.
    if (phase < 0.99999999)
    {
        state.Phase = phase;
        return;
    }
    uint32_t bits = 0;
    // A caller that passes its own generator state gets a sequence that depends on that state
    // alone, and the state is advanced in place; otherwise the shared generator is used.
    if (randomState)
    {
        *randomState = RRandom48::Step(*randomState);
        bits = static_cast<uint32_t>(*randomState >> 16);
    }
    else
    {
        bits = RRandom48::Next();
    }
    // Scales 32 random bits to [0, 1): 2147483648 gives 0.5. The single largest value is mapped to
    // 0.
    state.Phase = bits == 4294967295u ? 0.0 : bits * 0x1p-32;
}

void RModulationPluginBaseT::PrepareOverrideAndShape(int32_t samples)
{
    if (overrideCreated)
    {
        // Only the ramp's start decides whether the override is active, so a block is driven
        // either by the override or by the LFO, not by both, even if the ramp crosses the
        // threshold inside it.
        BlockRamp(LFOOverride, samples, LFOOverrideStart, LFOOverrideStep);
        LFOOverrideActive = LFOOverrideStart >= RBipolarOffValue::kOffBelow;
    }
    else
    {
        LFOOverrideActive = false;
    }
    // No table is rendered while the override drives the signal. A pending shape change stays
    // flagged and is picked up by the first block without the override.
    if (LFOOverrideActive)
        return;
    // The flag is cleared only once the table is rendered: a render skipped because an editor
    // holds the generator's lock is tried again next block.
    ShapeChanged = false;
    if (Generator.Changed.load(std::memory_order_acquire) && Generator.TryUpdate())
    {
        Generator.Changed.store(false, std::memory_order_release);
        // Seen by CorrectionOf for the rest of this block, where it makes each voice start a new
        // declick correction against the new table.
        ShapeChanged = true;
    }
}

void RModulationPluginBaseT::PrepareModulationBlock(int32_t samples)
{
    PrepareOverrideAndShape(samples);
    // Runs with an active override too, so the step stays current and the LFO can take over again
    // at any block.
    if (RModulationBuffer* source = GetModulationSource())
        UpdateModulationPhase(*source, samples);
}

void RModulationPluginBaseT::AdvancePhase(RModulationBuffer& buffer, int32_t samples)
{
    const bool singleShot = IsSingleShot();
    // The phase also advances under an override; when the override ends, the LFO continues from
    // where it would have been rather than from where it was left.
    buffer.Phase = AdvancedPhase(buffer.Phase, buffer.PhaseStep, samples, Trigger, singleShot);
    // Under an override there is no LFO position, so the displayed one is set to -1, outside the
    // phase range.
    if (LFOOverrideActive)
        Generator.HighlightPosition.store(-1.0, std::memory_order_relaxed);
}

void RModulationPluginBaseT::SkipSamples(int32_t samples)
{
    if (RModulationBuffer* source = GetModulationSource())
        AdvancePhase(*source, samples);
}

void RModulationPluginBaseT::ProcessSkippedBlock(int32_t samples)
{
    if (samples <= 0)
        return;
    // Same order as a rendered block: SkipModulation needs the phase at the start of the block, so
    // SkipSamples may move it on only afterwards.
    PrepareModulationBlock(samples);
    SkipModulation(samples);
    SkipSamples(samples);
}

void RModulationPluginBaseT::PostPositionEvent()
{
    if (LFOOverrideActive || !RSignalGenerator::ShowHighlightPosition.load(std::memory_order_relaxed))
        return;
    // The queue is inspected and filled under the global lock, taken only if it is free: the
    // audio thread never waits for the editor, and a busy lock just skips this block's marker.
    const bool active = globalLockActive.load(std::memory_order_acquire);
    if (active && !GetGlobalLock().Lock(false))
        return;
    // At most one event waits in the queue, so an editor that is slow to redraw does not pile them
    // up, and nothing is posted without a subscriber.
    if (Generator.PositionEvent.GetSubscriberCount() > 0 && Generator.PositionEvent.GetQueuedCount() == 0)
    {
        RGeneratorEvent payload;
        payload.Generator = &Generator;
        Generator.PositionEvent.PostPending(&GetGlobalEventSender(), payload, false);
    }
    // Tests the copy taken before locking, not the flag again: if the flag changed in between, the
    // lock would be released without being held, or never released.
    if (active)
        GetGlobalLock().Unlock();
}

int32_t RModulationPluginBaseT::Store(const RStorer& storer)
{
    const int32_t result = RModulationPluginBase::Store(storer);
    RXmlElement* element = storer.element;
    if (!element)
        return result;
    const RAttributeKey collapsedKey(RString(u"ShapeCollapsed"));
    if (ShapeCollapseStored)
    {
        if (storer.IsLoading())
        {
            const RAttributeNode* node = element->FindAttribute(collapsedKey);
            // A missing attribute means collapsed. That matches the storing branch, which writes
            // the attribute only for the expanded state.
            ShapeCollapsed = node ? node->GetValue().GetBool() : true;
        }
        else if (!ShapeCollapsed)
        {
            RVariant value;
            value.SetBool(false);
            element->SetAttribute(collapsedKey, value);
        }
    }
    // Storing always writes the sub-item, creating it if needed; loading comes in here only if the
    // state already has one, since creating it would hide an older state.
    if (storer.IsStoring() || element->FindSubItem(RTextRef("shape")))
    {
        Generator.Store(storer.With(element->GetOrAddSubItem(RTextRef("shape"))));
        return result;
    }
    // A state from before the shape had a sub-item of its own: defaults, with the old shape number.
    Generator.Reset(true);
    if (const RAttributeNode* node = element->FindAttribute(RAttributeKey(RString(u"shape"))))
        Generator.PendingSettings.ShapeValue = node->GetValue().GetDouble();
    // Has to come after the shape number was put into the pending settings; Update then renders
    // the table from the applied values.
    Generator.ApplyPendingSettings();
    Generator.Update();
    return result;
}

void RModulationPluginBaseT::Setup_Locked()
{
    RModulationPluginBase::Setup_Locked();
    // The generator shares the module's parameter lock, so this is set before the table is
    // rendered below.
    Generator.Lock = &GetParameterLock();
    Generator.PrepareSmoothingIfUsed();
    // The flag is cleared by the exchange before rendering, so a change that arrives during Update
    // sets it again and is rendered later instead of being lost.
    if (Generator.Changed.exchange(false, std::memory_order_acq_rel))
        Generator.Update();
}

void RModulationPluginBaseT::PrepareProcessState()
{
    RModulationPluginBase::PrepareProcessState();
    // The length of the coming block is not known here, so the override's ramp is laid out over
    // the previous block's length, raised to at least 1 to keep it positive.
    PrepareOverrideAndShape(std::max(lastBlockLength, 1));
}

// ---- Rendering

template <typename T>
T* RModulationPluginBaseT::SelectOutput(T* out, int32_t samples, RSmallAlignedArray<T>* growable)
{
    // With a growable array the caller's `out` is ignored and the result lands in the array, so
    // such a caller must read it from there.
    if (!growable)
        return out;
    if (growable->GetCount() < samples)
    {
        const int32_t wanted = InlineArrayCapacityFor(samples, 2);
        // Storage is resized only if the capacity is too small, so an array already grown to the
        // longest block is reused as it is. Its count grows here but does not shrink.
        if (growable->GetCapacity() < wanted)
            growable->Resize(wanted);
        growable->SetCount(samples);
    }
    return growable->Data();
}

// Writes the raw shape without declick and returns the phase after the last sample. It stores no
// phase itself; whether the result is used is up to the caller.
template <typename T>
double RModulationPluginBaseT::RenderShape(T* out, double phase, double step, int32_t samples)
{
    // `read` must stay in scope for as long as `table` is used, because the pointer is obtained
    // through it.
    const RSignalGenerator::RTableRead read(*CurrentShape);
    const float* table = read.GetTable();
    constexpr bool kFloat = sizeof(T) == sizeof(float);
    // The clamped readers hold the position at the trigger's phase, so a run that has finished
    // gives a constant value instead of starting over.
    if (IsSingleShot())
    {
        if constexpr (kFloat)
            return RenderTableRampClamped(&table, out, phase, step, samples, Trigger.GetPhase());
        else
            return RenderTableRampClampedDouble(&table, out, phase, step, samples, Trigger.GetPhase());
    }
    if constexpr (kFloat)
        return RenderOscillatorLinear(&table, out, phase, step, samples);
    else
        return RenderOscillatorLinearDouble(&table, out, phase, step, samples);
}

// The variant for a rate that changes from sample to sample: the phases are accumulated first,
// then looked up in the table in one call per piece.
template <typename T>
double RModulationPluginBaseT::RenderShapeAtRates(T* out, double phase, const double* rate, int32_t samples)
{
    const bool singleShot = IsSingleShot();
    const double end = Trigger.GetPhase();
    const RSignalGenerator::RTableRead read(*CurrentShape);
    const float* table = read.GetTable();
    // Fixed pieces keep the phase scratch on the stack for any block length: 600 samples run as
    // 256, 256 and 88.
    constexpr int32_t kPiece = 256;
    alignas(32) float phases[kPiece];
    for (int32_t offset = 0; offset < samples; offset += kPiece)
    {
        const int32_t length = std::min(kPiece, samples - offset);
        for (int32_t i = 0; i < length; ++i)
        {
            // The phase is saved before it moves, so rate[i] affects sample i + 1 onwards. The
            // running sum stays in double precision; only the lookup position is narrowed to
            // float.
            phases[i] = static_cast<float>(phase);
            phase += SamplePeriod * rate[offset + i];
            phase = singleShot ? std::min(phase, end) : phase - std::floor(phase);
        }
        if constexpr (sizeof(T) == sizeof(float))
            ReadWavetableLinear(&table, out + offset, phases, length);
        else
            ReadWavetableLinearToDouble(&table, out + offset, phases, length);
    }
    return phase;
}

RModulationVoiceState& RModulationPluginBaseT::CorrectionOf(RModulationBuffer& object, int32_t voice,
                                                            RModulationStateArray* states)
{
    // A caller with its own set of states, such as one per band, passes it in; otherwise the
    // buffer's states are used. `voice` must be below the count they were sized for.
    RModulationVoiceState& state = (states ? *states : object.States)[voice];
    if (ShapeChanged)
        state.Restart = 1;
    return state;
}

void RModulationPluginBaseT::ShowPosition(double phase)
{
    // The table is read through CurrentShape while PostPositionEvent reports Generator, so both
    // receive the position.
    CurrentShape->HighlightPosition.store(phase, std::memory_order_relaxed);
    Generator.HighlightPosition.store(phase, std::memory_order_relaxed);
}

template <typename T>
void RModulationPluginBaseT::RenderModulationBuffer(RModulationBuffer& object, int32_t voice, double startPhase,
                                                    double step, T* out, int32_t samples,
                                                    RModulationStateArray* states, RSmallAlignedArray<T>* growable)
{
    if (samples < 1)
        return;
    out = SelectOutput(out, samples, growable);
    if (LFOOverrideActive)
    {
        const float start = static_cast<float>(LFOOverrideStart);
        const float delta = static_cast<float>(LFOOverrideStep);
        // A slope this small counts as constant: over 1024 samples it would move the value by only
        // about 0.0000001.
        if (std::fabs(delta) >= 1e-10f)
        {
            if constexpr (sizeof(T) == sizeof(float))
                FillLinearRamp(out, samples, start, delta);
            else
                FillLinearRampDouble(out, samples, start, delta);
        }
        else
        {
            std::fill(out, out + samples, static_cast<T>(start));
        }
        // The override path ends here without declick, so the voice's remembered values remain
        // those of its last LFO block.
        Generator.HighlightPosition.store(-1.0, std::memory_order_relaxed);
        return;
    }
    const double after = RenderShape(out, startPhase, step, samples);
    // One voice is enough for the display; with voices at different phase offsets the marker would
    // otherwise jump between them.
    if (voice == 0)
        ShowPosition(after);
    // Works in place on the finished samples, so it has to be the last step.
    if (Generator.InterpolateShapeChanges)
        CorrectionOf(object, voice, states).Declick(out, samples);
}

float RModulationPluginBaseT::ModulationValueAt(double startPhase, double step, int32_t i)
{
    if (LFOOverrideActive)
        return static_cast<float>(LFOOverrideStart) +
               static_cast<float>(i) * static_cast<float>(LFOOverrideStep);
    // Where the renderer's phase stands at sample i; a single-shot run's positions are held at
    // its end by the clamped read.
    double phase = startPhase + i * step;
    // For example, start 0.75 with step 0.001 at sample 500 gives 1.25, which wraps to 0.25. A
    // single-shot phase must not wrap, or a finished run would read from its beginning again.
    if (!IsSingleShot())
        phase -= std::floor(phase);
    float value = 0.0f;
    // With one sample the step does not influence the value; the full reader is used so that the
    // value comes from the same table and clamping as a rendered block.
    RenderShape(&value, phase, step, 1);
    return value;
}

// Leaves the voice's declick state and the shown position as a render of the same block would, but
// without writing samples.
void RModulationPluginBaseT::SkipModulationBuffer(RModulationBuffer& object, int32_t voice, double startPhase,
                                                  double step, int32_t samples, RModulationStateArray* states)
{
    if (samples < 1)
        return;
    if (LFOOverrideActive) {
        Generator.HighlightPosition.store(-1.0, std::memory_order_relaxed);
        return;
    }
    if (voice == 0)
        ShowPosition(AdvancedPhase(startPhase, step, samples, Trigger, IsSingleShot()));
    // Three table reads replace the whole block: for 512 samples at indices 0, 510 and 511. With a
    // single sample all three indices are 0, as DeclickEnds expects.
    if (Generator.InterpolateShapeChanges)
        CorrectionOf(object, voice, states)
            .DeclickEnds(ModulationValueAt(startPhase, step, 0),
                         ModulationValueAt(startPhase, step, std::max(samples - 2, 0)),
                         ModulationValueAt(startPhase, step, samples - 1), samples);
}

// Renders for a band with its own phase and rates and writes the advanced phase back, so the
// caller must not advance it again. The LFO override is not consulted here.
template <typename T>
void RModulationPluginBaseT::RenderModulationBufferBand(RModulationBuffer& object, int32_t voice, double* phase,
                                                        const double* rate, T* out, int32_t samples,
                                                        RModulationStateArray* states,
                                                        RSmallAlignedArray<T>* growable, int32_t rateCount)
{
    if (samples < 1)
        return;
    out = SelectOutput(out, samples, growable);
    // Per-sample rates are used only if there is one for each sample and tempo sync is off. In all
    // other cases one step holds for the whole block, taken from rate[0] or from the tempo.
    if (rateCount >= samples && !TempoSync.IsEnabled())
    {
        *phase = RenderShapeAtRates(out, *phase, rate, samples);
        if (voice == 0)
            ShowPosition(*phase);
        if (Generator.InterpolateShapeChanges)
            CorrectionOf(object, voice, states).Declick(out, samples);
        return;
    }
    double step = SamplePeriod * rate[0];
    if (TempoSync.IsEnabled())
    {
        // Only the tempo's step counts here; the band keeps its own phase.
        double songPhase = 0.0;
        // Cleared so that nothing of the band's rate remains: if the sync supplies no step, the
        // phase stands still.
        step = 0.0;
        TempoSync.GetSyncedPhase(transport, songPhase, step, internalSampleRate);
    }
    RenderShape(out, *phase, step, samples);
    // The phase moves on in double precision: the oscillator's 32-bit accumulator would let the
    // band's phase drift behind by up to 2^-32 cycles a sample, block after block.
    const bool singleShot = IsSingleShot();
    *phase = AdvancedPhase(std::min(*phase, singleShot ? Trigger.GetPhase() : *phase), step, samples, Trigger,
                           singleShot);
    if (voice == 0)
        ShowPosition(*phase);
    if (Generator.InterpolateShapeChanges)
        CorrectionOf(object, voice, states).Declick(out, samples);
}

// The template bodies live in this source file, so other files can link only to the types
// instantiated here; another sample type would need its own lines.
template void RModulationPluginBaseT::RenderModulationBuffer<float>(RModulationBuffer&, int32_t, double, double,
                                                                    float*, int32_t, RModulationStateArray*,
                                                                    RSmallAlignedArray<float>*);
template void RModulationPluginBaseT::RenderModulationBuffer<double>(RModulationBuffer&, int32_t, double, double,
                                                                     double*, int32_t, RModulationStateArray*,
                                                                     RSmallAlignedArray<double>*);
template void RModulationPluginBaseT::RenderModulationBufferBand<float>(RModulationBuffer&, int32_t, double*,
                                                                        const double*, float*, int32_t,
                                                                        RModulationStateArray*,
                                                                        RSmallAlignedArray<float>*, int32_t);
template void RModulationPluginBaseT::RenderModulationBufferBand<double>(RModulationBuffer&, int32_t, double*,
                                                                         const double*, double*, int32_t,
                                                                         RModulationStateArray*,
                                                                         RSmallAlignedArray<double>*, int32_t);

// Builds the multi-band wrapper around a module and hands it to the caller as a raw pointer, so
// ownership passes on with it. bandFactory supplies the module for the bands.
RMultiBandPlugin* NewModulationMultiBand(const RPluginCreationContext& context, const char* moduleName,
                                         RModuleFactory bandFactory, const char* className, const char* longName,
                                         int32_t multiParameterCount)
{
    auto* wrapper = new RMultiBandPlugin(&context, moduleName, "Modulation", bandFactory);
    wrapper->SetNames(className, "Modulation", longName);
    wrapper->SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    wrapper->modulatorCount = 4;
    wrapper->multiParameterCount = multiParameterCount;
    wrapper->moduleOptions |= RAudioPlugin::kResetsPhaseSlotsPerBlock;  // offers "SynchronizePhase"
    return wrapper;
}
