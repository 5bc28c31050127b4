/*
 * Builds, stores and runs the granular module. Plain processing uses the module's own Engine,
 * while the state path uses an engine constructed in memory the caller provides; both meet in
 * RunEngine, which cuts the block to the engine's capacity, saves the dry signal, runs the engine
 * and mixes the two. Engines must be updated before they process, which Setup_Locked does for the
 * own one and UpdateProcessState for the others. On the state path, PrepareProcessState runs once
 * per block ahead of the contexts and handles a pending reset and the dry/wet parameter they
 * share.
 */
#include "modules/granular/RGranularPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/RValueFormatting.h"
#include "io/RXmlElement.h"
#include "plugin/RModuleAudioHelpers.h"
#include "plugin/multiband/RAudioPluginMB.h"

// ---- Value kinds

RString RWholePercentValue::FormatValue() const
{
    // The fraction is rounded to a whole percent, so 0.256 gives "26%". In the default rounding
    // mode exact halves go to the even neighbour: 0.125 gives 12.5 and then "12%".
    RString text = RString::FromInteger(static_cast<int64_t>(std::nearbyint(*value * 100.0)));
    text += "%";
    return text;
}

// Takes a position within the range rather than a value, so it has to be denormalized first: in a
// linear range of 0 to 2, position 0.5 is the value 1 and reads "100%".
RString RWholePercentValue::FormatNormalized(double normalized) const
{
    RString text = RString::FromInteger(static_cast<int64_t>(std::nearbyint(Denormalize(normalized) * 100.0)));
    text += "%";
    return text;
}

// ---- Default transformations and their store

void SetDefaultTransformations(REnvelope* curves)
{
    struct Point
    {
        double x, y, curvature;
    };
    // Rows with fewer than four points are filled up with zeros by the language, and those entries
    // look like real points at (0, 0). The table alone can't tell where a curve ends.
    static const Point kCurves[16][4] = {
        {{0, 1, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0}, {1, 0.5, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0.5, 0.5, 0}, {1, 1, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0}, {0.75, 1, 0}, {1, 1, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0}, {0.75, 1, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0}, {1, 0.75, 0}},
        {{0, 0, 0}, {0.25, 0.25, 0}, {0.5, 0.375, 0}, {1, 0.5, 0}},
        {{0, 0, 0}, {0.5, 0.5, 0}, {0.75, 0.625, 0}, {1, 0.125, 0}},
        {{0, 0, 0}, {0.5, 0.51, 0}, {1, 1, 0}},
        {{0, 1, 0}, {0.5, 0.505, 0}, {1, 0, 0}},
        {{0, 0, 0.1}, {1, 1, 0}},
        {{0, 0, -0.1}, {1, 1, 0}},
        {{0, 0, 0.9}, {1, 1, 0}},
        {{0, 0, -0.9}, {1, 1, 0}},
        {{0, 0, 0.2}, {0.5, 0.5, -0.2}, {1, 1, 0}},
    };
    // Number of valid points in each row above, to be kept in step with it. The second row has 3;
    // reading a fourth would add a stray point at the origin.
    static const int32_t kCounts[16] = {2, 3, 3, 3, 4, 4, 3, 4, 4, 3, 3, 2, 2, 2, 2, 3};
    for (int32_t k = 0; k < 16; ++k)
    {
        REnvelope& curve = curves[k];
        // Old points are removed first, so the defaults replace whatever the curve held instead of
        // being merged into it.
        curve.DeletePoints();
        curve.MinX = curve.MinY = 0.0;
        curve.MaxX = curve.MaxY = 1.0;
        for (int32_t i = 0; i < kCounts[k]; ++i)
        {
            const Point& p = kCurves[k][i];
            auto* point = new REnvelopePoint(p.x, p.y, p.curvature);
            point->SmoothX1 = point->SmoothX2 = 0.0;
            curve.AddPoint(point);
        }
        // The count is raised once per curve, after its last point, so that the new count stands
        // for the complete curve.
        curve.BumpChangeCount();
    }
}

void StoreTransformations(REnvelope* curves, const RStorer& storer)
{
    for (int32_t k = 0; k < 16; ++k)
    {
        // Names run from "Transform0" to "Transform15". They repeat for each voice, so the caller
        // must pass a storer that already points at that voice's own element.
        const std::string name = "Transform" + std::to_string(k);
        RXmlElement* sub = storer.element->GetOrAddSubItem(RTextRef(name.c_str()));
        curves[k].Store(storer.With(sub), true);
    }
}

// ---- RGranularPlugin

RGranularPlugin::RGranularPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    // Without a context the member keeps its default state. The name test below and
    // CreateParameters read this copy, not the pointer.
    if (context)
        CreationContext = *context;
    for (int32_t v = 0; v < kVoiceCount; ++v)
        SetDefaultTransformations(Transforms[v]);
    SetPluginName("RGranular", "Time");
    SetBusCounts(2, 1);  // the main input and the side-chain
    // Exactly this name: a drum machine hosting the module has no side-chain to offer.
    const RString drumMachine("RDrumMachine");
    const RString& name = CreationContext.pluginName;
    // The length test is what makes the match exact, since the comparison covers just the length
    // of the name. A longer name that begins the same way keeps its side-chain. CreateParameters
    // relies on this flag.
    SideChainEnabled = !(name.GetLength() == drumMachine.GetLength() &&
                         name.CompareRange(0, drumMachine, 0, name.GetLength()) == 0);
    multiParameterCount = 0;
}

RGranularPlugin::~RGranularPlugin() = default;

// Also serves as the factory that CreateMultiBand hands to the multiband wrapper.
RAudioPlugin* RGranularPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RGranularPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RGranularPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    auto* wrapper = new RMultiBandPlugin(&context, "Granular", "Time", &RGranularPlugin::Create);
    wrapper->SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    wrapper->modulatorCount = 4;
    wrapper->multiParameterCount = 64;
    // The multiband dry/wet scales the input and the output gain by default; a new wrapper starts
    // at those defaults, as a state without the keys loads.
    wrapper->EngineOptions |=
        RAudioPluginMB::kMBDryWetAffectsInputGainDefault | RAudioPluginMB::kMBDryWetAffectsOutputGainDefault;
    wrapper->MBDryWetAffectsInputGain = true;
    wrapper->MBDryWetAffectsOutputGain = true;
    return wrapper;
}

// The base setup comes first because the buffer sizes are derived from block size and
// oversampling. The engine is then updated before ProcessReset gives its sizer the grain settings.
void RGranularPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    UpdateAfterParameterChange();
    ProcessReset();
}

void RGranularPlugin::UpdateAfterParameterChange()
{
    UpdateArpeggiator();
    // Room for one dry/wet value per oversampled sample: a block of 512 at factor 4 needs 2048.
    // Raising both factors to at least 1 keeps the buffer from being empty when either is still 0.
    DryWetValues.assign(static_cast<size_t>(std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1)), 0.0f);
    Engine.Update(*this);
    for (int32_t v = 0; v < kVoiceCount; ++v)
        for (int32_t k = 0; k < kTransformCount; ++k)
            Transforms[v][k].Lock = k < kAssignableTransforms ? &GetParameterLock() : nullptr;
    ++RestartCount;
}

void RGranularPlugin::ProcessReset()
{
    // The note length is refreshed before the applied grain values are read and passed to the
    // sizer.
    TempoSync.UpdateNoteLength();
    Engine.Sizer.Set(GrainSize.GetAppliedValue(), GrainSizeRandom.GetAppliedValue(), CrossFade.GetAppliedValue(),
                     internalSampleRate);
}

int32_t RGranularPlugin::GetSilenceTailLength()
{
    // Ten seconds in samples, whatever the grain settings: a rate of 44100 gives 441000.
    return static_cast<int32_t>(std::nearbyint(internalSampleRate)) * 10;
}

int32_t RGranularPlugin::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    for (int32_t v = 0; v < kVoiceCount; ++v)
    {
        // Each voice has one element, such as "VoicePitch2", holding both its pitch sequencer and
        // its 16 curves. The value returned at the end is that of the base class.
        const std::string name = "VoicePitch" + std::to_string(v);
        RXmlElement* sub = storer.element->GetOrAddSubItem(RTextRef(name.c_str()));
        const RStorer child = storer.With(sub);
        PitchSequencers[v].Store(child);
        StoreTransformations(Transforms[v], child);
    }
    return result;
}

void RGranularPlugin::TakeDry(RGranularEngine& engine, float** inputs, float** outputs, int32_t samples, float** dry)
{
    const int32_t channels = std::min(effectiveChannelCount, kMaxChannels);
    std::vector<float>& copies = engine.DryBuffer();
    const int32_t capacity = engine.GetCapacity();
    for (int32_t c = 0; c < channels; ++c)
    {
        float* in = inputs ? inputs[c] : nullptr;
        // An input in a buffer of its own outlives the engine's writing, so its pointer is enough.
        // The same branch takes channels or lengths the copy buffer has no room for; RunEngine
        // keeps its pieces within the capacity.
        if ((in && in != outputs[c]) || c >= engine.GetChannels() || samples > capacity)
        {
            dry[c] = in;
            continue;
        }
        // Channels lie one after another, each a full capacity long: with 512, channel 1 starts at
        // element 512. A missing input becomes silence, so the mix has a dry signal to read.
        float* copy = copies.data() + static_cast<size_t>(c) * static_cast<size_t>(capacity);
        if (in)
            std::memcpy(copy, in, sizeof(float) * static_cast<size_t>(samples));
        else
            std::memset(copy, 0, sizeof(float) * static_cast<size_t>(samples));
        dry[c] = copy;
    }
}

void RGranularPlugin::RunEngine(RGranularEngine& engine, float** inputs, float** outputs, int32_t samples,
                                const RBandValue* contextDryWet)
{
    if (samples <= 0)
        return;
    // An engine that has no capacity yet can't run, and a step of 0 would keep the loop below from
    // advancing. The base class handles the block instead.
    if (engine.GetCapacity() <= 0)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    // The dry copy holds one set-up block; a longer call runs in pieces.
    for (int32_t offset = 0; offset < samples; offset += engine.GetCapacity())
    {
        // With a capacity of 512, a call of 1300 samples runs as 512, 512 and 276.
        const int32_t n = std::min(engine.GetCapacity(), samples - offset);
        RGranularBlockPointers block(*this, inputs, outputs, offset);
        float** in = block.hasInputs ? block.inputs : nullptr;
        float* dry[kMaxChannels] = {};
        // The dry signal has to be taken before Process, which overwrites the input when both
        // share a buffer.
        TakeDry(engine, in, block.outputs, n, dry);
        engine.Process(*this, in, block.outputs, n);
        if (contextDryWet)
        {
            // Works on a copy, so each piece advances from the start of the block and the offsets
            // don't add up. A null perSample is left as it is.
            RBandValue amount = *contextDryWet;
            if (amount.perSample)
                amount.perSample += offset;
            MixDryWetBand(*this, amount, dry, block.outputs, n, false);
        }
        else
            MixDryWet(DryWet, dry, block.outputs, n, false);
    }
}

void RGranularPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    RunEngine(Engine, inputs, outputs, samples, nullptr);
}

// Moves the engine on without producing audio, in the same pieces as RunEngine, and then settles
// the dry/wet ramp, which no mix has consumed.
void RGranularPlugin::ProcessSkippedBlock(int32_t samples)
{
    if (samples <= 0 || Engine.GetCapacity() <= 0)
        return;
    for (int32_t offset = 0; offset < samples; offset += Engine.GetCapacity())
        Engine.Skip(*this, std::min(Engine.GetCapacity(), samples - offset));
    RRealParameter::SettleRamps({&DryWet});
}

// ---- The state path

int32_t RGranularPlugin::CreateProcessState(void* memory)
{
    // A null pointer is a pure size query. Otherwise the caller must supply at least the returned
    // number of bytes, aligned as GetProcessStateAlignment reports.
    if (memory)
        new (memory) RGranularEngine();
    return static_cast<int32_t>(sizeof(RGranularEngine));
}

int32_t RGranularPlugin::GetProcessStateAlignment()
{
    return alignof(RGranularEngine);
}

bool RGranularPlugin::UpdateProcessState(void*, RProcessState* state)
{
    // A null state or one of another type is skipped, and the method still returns true.
    if (auto* engine = dynamic_cast<RGranularEngine*>(state))
        engine->Update(*this);
    return true;
}

void RGranularPlugin::PrepareProcessState()
{
    // The pending reset is consumed here, ahead of the contexts, so one request leads to one
    // ProcessReset however many contexts follow.
    if (ConsumeResetPending())
        ProcessReset();
    // Once per block; each context then takes its own voice's modulation of it.
    DryWet.PrepareBlock();
}

int32_t RGranularPlugin::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                                  bool)
{
    // The pointer must go back to RProcessState first, because dynamic_cast can't start from
    // void*. A state of another type yields null and the call ends with the outputs untouched.
    auto* engine = dynamic_cast<RGranularEngine*>(static_cast<RProcessState*>(a2));
    if (!engine || samples <= 0)
        return 0;
    // The amount carries this context's own modulation, with DryWetValues as the space for values
    // that change within the block. RunEngine then uses it in place of the plain DryWet parameter.
    const RBandValue dryWet = RBandValue::Of(DryWet, static_cast<RModulationVoice*>(a1), samples,
                                                   DryWetValues.data(), static_cast<int32_t>(DryWetValues.size()));
    RunEngine(*engine, static_cast<float**>(a3), outputs, samples, &dryWet);
    return 0;
}
