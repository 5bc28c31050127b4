/*
 * Runs a seven-band dynamic equalizer as a module and ties it to a spectrum analysis that can fit
 * the bands. Set-up sizes the engine and the analyzer; after that a block feeds the analyzer,
 * adopts a handed-over fit, takes a pending engine update and then runs the engine. External
 * processing states share that one engine but bring their own channel memories, stamped with the
 * engine update they match. For them PrepareProcessState does the adopting and updating ahead of
 * the block. A settings load marks the engine's update pending, so the rebuild is left to the
 * processing side.
 */
#include "modules/equalizer/RDynamicEqPlugin.h"

#include <algorithm>
#include <new>

#include "core/RExceptionGuard.h"
#include "io/RStoreKeys.h"

namespace {

const RAttributeKey kCollapsedBandsPanel = RAttributeKey::Literal("CollapsedBandsPanel");
const RAttributeKey kBandsShapeGraphEnabled = RAttributeKey::Literal("BandsShapeGraphEnabled");
const RAttributeKey kCollapsedAutoEqPanel = RAttributeKey::Literal("CollapsedAutoEqPanel");

// A flag written only while it differs from what its absence loads.
void StorePanelFlag(const RStorer& storer, const RAttributeKey& key, bool& flag, bool absent)
{
    RStoreKeys::StoreBool(storer, key, flag, absent);
}

}  // namespace

RDynamicEqPlugin::RDynamicEqPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RVelorin", "EQ");
    SetBusCounts(2, 1);  // the main input and the side chain
    multiParameterCount = 64;
    modulatorCount = 4;
    longName = RString("RDynamicEq");
}

RDynamicEqPlugin::~RDynamicEqPlugin() = default;

RAudioPlugin* RDynamicEqPlugin::Create(const RPluginCreationContext& context)
{
    // Nothing here keeps the pointer, so the caller owns the module. The flag is set after
    // construction because the constructor is shared with CreateExtended, which leaves it alone.
    auto* module = new RDynamicEqPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RDynamicEqPlugin::CreateExtended(const RPluginCreationContext& context)
{
    return new RDynamicEqPlugin(&context);
}

void RDynamicEqPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    Engine.GetBandEditor().PublicOption = true;
    // The engine gets the module's own processing lock, the same one Setup_Locked gives the
    // analyzer, so both guard their data with one lock.
    Engine.Lock = &GetProcessingLock();
    Engine.CreateParameters(this, kBandCount);

    Analysis.PassNotchHidden = true;
    Analysis.Attach(this, true);
    // The range follows the band count, here 1 to 7. SetRange may leave the current value outside
    // it, hence the Clamp after it.
    Analysis.MaxAdaptionBars.SetRange(1, kBandCount);
    Analysis.MaxAdaptionBars.Clamp();
    Analysis.DisablePassNotch = true;
    Analysis.Engine = &Engine;

    // Keep this creation sequence: the smoothness parameter belongs to the analysis but sits
    // between two engine parameters, so grouping the calls by owner would change the creation
    // order.
    Engine.CreateDryWetParameter();
    Engine.CreateShiftParameter();
    Engine.CreateInputGainParameter();
    Engine.CreateOutputGainParameter();
    Engine.CreateSoftSaturationParameter();
    Engine.CreateAnalogParameter();
    Analysis.CreateSmoothnessParameter();
    Engine.CreateNonlinearGainParameter();
    Engine.CreateHighPassParameters(this, Engine.IdSuffix);
    Engine.CreateLowPassParameters(this, Engine.IdSuffix);

    // Each row ties a switch to its name and its member handler, so the four get identical set-up.
    // A new switch also needs its own slot in ActionStates.
    const struct {
        RSwitchParameter* control;
        const char* name;
        void (RDynamicEqPlugin::*handler)(const RParameterEvent&);
    } switches[4] = {
        {&AnalyseSource, "Perform analyse source", &RDynamicEqPlugin::OnAnalyseSource},
        {&AnalyseSourceSideChain, "Perform analyse source from sidechain", &RDynamicEqPlugin::OnAnalyseSourceSideChain},
        {&AnalyseTarget, "Perform analyse target", &RDynamicEqPlugin::OnAnalyseTarget},
        {&PerformEqualize, "Perform equalize", &RDynamicEqPlugin::OnPerformEqualize},
    };
    for (const auto& s : switches) {
        // "~": the name is the identifier and the switch is never stored.
        s.control->Setup(this, RString(s.name), RString("~"), RString(), false, 0, false);
        // The complement is computed as int, so it is cast back to the width of the flag byte; the
        // other flags stay as Setup left them.
        s.control->ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kPublic);
        s.control->ParameterFlagsB |= 0x01;
        // Connected after Setup, so a change raised while the switch is being set up does not
        // reach the handler.
        s.control->ValueChangedEvent.Connect(this, s.handler);
    }
    BandsPanelCollapsed = true;
    // Differs from the value that a missing attribute loads (false), so a new module that is saved
    // untouched writes this flag and comes back collapsed.
    AnalysisPanelCollapsed = true;
}

// Turns change events into edges: an event that repeats the last state does nothing. Off, on, on,
// off therefore starts one capture and ends it once. sideChain matters for source captures and is
// ignored for a target.
void RDynamicEqPlugin::HandleCapture(RSwitchParameter& control, bool& last, bool source, bool sideChain)
{
    const bool on = control.GetState();
    if (on == last)
        return;
    // Recorded before the toggle, so an event raised from inside the toggle with the same state
    // returns above instead of toggling twice.
    last = on;
    if (source)
        Analysis.ToggleSourceCapture(on, sideChain);
    else
        Analysis.ToggleTargetCapture(on);
}

void RDynamicEqPlugin::OnAnalyseSource(const RParameterEvent&)
{
    HandleCapture(AnalyseSource, ActionStates[0], true, false);
}

void RDynamicEqPlugin::OnAnalyseSourceSideChain(const RParameterEvent&)
{
    HandleCapture(AnalyseSourceSideChain, ActionStates[1], true, true);
}

void RDynamicEqPlugin::OnAnalyseTarget(const RParameterEvent&)
{
    HandleCapture(AnalyseTarget, ActionStates[2], false, false);
}

// Acts on the rising edge. Switching off merely records the state, which is what lets the next
// press count as a new one.
void RDynamicEqPlugin::OnPerformEqualize(const RParameterEvent&)
{
    const bool on = PerformEqualize.GetState();
    if (on == ActionStates[3])
        return;
    ActionStates[3] = on;
    if (on)
        Analysis.PerformEqualize();
}

// Saves and loads through the same calls. The base class and the engine use the module's own
// element, while the analyzer and the matching settings each get a child element that keeps their
// keys apart. The storer's element must not be null. The base class's result is the one returned.
int32_t RDynamicEqPlugin::Store(const RStorer& storer)
{
    // A handed-over fit reads the analyzer's smoothing envelope and the correction envelope.
    if (storer.IsLoading())
        Analysis.WaitForEqualize();
    const int32_t result = RAudioPlugin::Store(storer);
    RXmlElement& element = *storer.element;
    Engine.Store(storer);
    Analysis.Analyzer.Store(storer.With(element.GetOrAddSubItem(RTextRef("Analyzer13"))));
    Analysis.Store(storer.With(element.GetOrAddSubItem(RTextRef("AutoEqualizer"))));
    StorePanelFlag(storer, kCollapsedBandsPanel, BandsPanelCollapsed, true);
    // The flag lives in the engine but is stored here, among the module's panel flags.
    StorePanelFlag(storer, kBandsShapeGraphEnabled, Engine.ShapeGraphEnabled, true);
    StorePanelFlag(storer, kCollapsedAutoEqPanel, AnalysisPanelCollapsed, false);
    // The loaded bands take effect when a block, a skipped block or PrepareProcessState next picks
    // up the pending update.
    if (storer.IsLoading())
        Engine.MarkUpdatePending();
    return result;
}

void RDynamicEqPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    // Set-up uses at least one channel even if the count is 0, so the engine is never sized for
    // none. The block paths do not raise the count; they leave early at 0.
    const int32_t channels = std::clamp(effectiveChannelCount, 1, REqualizerEngine::kMaxChannels);
    Engine.Setup(channels, internalSampleRate);
    Analysis.Analyzer.Lock = &GetProcessingLock();
    Analysis.ApplyAnalyzerSettings(internalSampleRate, 1);
}

// The pointer array holds the main bus first and the side chain after it. With a stride of 2,
// inputs[0] and inputs[1] are the main channels and the side chain starts at inputs[2]. A stride
// of 0 counts as 1, so the side chain never aliases the first main channel. A null first channel
// means that no side chain is connected.
float* const* RDynamicEqPlugin::SideChainOf(float* const* inputs) const
{
    if (GetInputBusCount() < 2)
        return nullptr;
    float* const* side = inputs + std::max(channelStride, 1);
    return side[0] != nullptr ? side : nullptr;
}

bool RDynamicEqPlugin::IsDisplayFeedWanted() const
{
    return ProcessUpdateIfGUI() || Analysis.Analyzer.EnableWhenHidden;
}

void RDynamicEqPlugin::FeedBeforeProcessing(float* const* inputs, float* const* sideChain, int32_t samples,
                                            int32_t channels, bool display)
{
    RSpectrumAnalyzer& analyzer = Analysis.Analyzer;
    if (Analysis.IsAnalysing()) {
        // A capture from the side chain does not fall back to the main input: without a side chain
        // the block adds nothing to the capture. The display feed below does fall back.
        float* const* heard = Analysis.IsFromSideChain() ? sideChain : inputs;
        if (heard != nullptr)
            analyzer.FeedAnalysis(heard, samples, channels, true);
    }
    if (display)
        analyzer.FeedInput(inputs, sideChain != nullptr ? sideChain : inputs, samples, channels);
}

void RDynamicEqPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t channels = std::min(effectiveChannelCount, REqualizerEngine::kMaxChannels);
    // A block the engine cannot take goes to the base class, before the inputs are indexed.
    if (inputs == nullptr || samples <= 0 || channels <= 0) {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    float* const* side = SideChainOf(inputs);
    // The analyzer hears the inputs before the block is processed: inputs and outputs may share
    // their buffers.
    const bool display = IsDisplayFeedWanted();
    FeedBeforeProcessing(inputs, side, samples, channels, display);
    // Adopting comes before the pending update, so an update that a fit leaves pending is taken in
    // this same block and the engine runs with the new bands.
    Analysis.AdoptEqualize();
    Engine.UpdateIfPending();
    Engine.Process(inputs, outputs, channels, samples, side);
    // Reuses the decision made before processing, so a block feeds the display both its input and
    // its output or neither, even if an editor opens in between.
    if (display)
        Analysis.Analyzer.FeedOutput(outputs, samples, channels);
}

void RDynamicEqPlugin::ProcessSkippedBlock(int32_t samples)
{
    // Same limits as ProcessBasicPlugin, so a block that would not have reached the engine does
    // not move its ramps either.
    if (samples <= 0 || std::min(effectiveChannelCount, REqualizerEngine::kMaxChannels) <= 0)
        return;
    // The analyzer's frames move on where a block would have fed it.
    if (Analysis.IsAnalysing() || IsDisplayFeedWanted())
        SkipSamples(samples);
    Analysis.AdoptEqualize();
    Engine.Skip(samples);
}

void RDynamicEqPlugin::ProcessUpdate()
{
    // The steps share one guarded body, so an exception in one of them skips the steps after it in
    // this update.
    RunGuarded("RDynamicEqPlugin::ProcessUpdate", [&] {
        RAudioPlugin::ProcessUpdate();
        const RSpectrumAnalyzer& analyzer = Analysis.Analyzer;
        if (AnalyzerDisplay != nullptr &&
            (Engine.IsDynamic() || Analysis.IsAnalysing() || analyzer.Enabled || analyzer.SecondEnable))
            AnalyzerDisplay->Invalidate();
        Analysis.ApplyDeferredSmoothing();
        Analysis.ReleaseKeptPoints();
        Analysis.UpdateDisplayState();
        Engine.RefreshDisplay();
    });
}

// Called with null it just reports the size; with memory it also constructs the state there. The
// memory must hold that many bytes at the alignment given by GetProcessStateAlignment.
int32_t RDynamicEqPlugin::CreateProcessState(void* memory)
{
    if (memory != nullptr)
        new (memory) RDynamicEqProcessState();
    return static_cast<int32_t>(sizeof(RDynamicEqProcessState));
}

int32_t RDynamicEqPlugin::GetProcessStateAlignment()
{
    return alignof(RDynamicEqProcessState);
}

bool RDynamicEqPlugin::UpdateProcessState(void*, RProcessState* state)
{
    if (auto* own = dynamic_cast<RDynamicEqProcessState*>(state)) {
        // Makes the stamp differ from the engine's counter, so the next block binds the channel
        // states to the current filters before using them.
        own->Stamp = -1;
        Engine.AttachChannelStates(own->States, std::clamp(effectiveChannelCount, 1, REqualizerEngine::kMaxChannels));
    }
    return true;
}

// Does once what ProcessBasicPluginState leaves out: the pending reset, the fit and the engine
// update. The reset goes first, so the update works on the state it leaves.
void RDynamicEqPlugin::PrepareProcessState()
{
    if (ConsumeResetPending())
        ProcessReset();
    Analysis.AdoptEqualize();
    Engine.UpdateIfPending();
}

int32_t RDynamicEqPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // The cast from void* goes through RProcessState, so the caller must pass a pointer of that
    // type. A state of another class becomes null and the block is left unprocessed.
    auto* state = dynamic_cast<RDynamicEqProcessState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    const int32_t channels = std::min(effectiveChannelCount, REqualizerEngine::kMaxChannels);
    if (state == nullptr || inputs == nullptr || samples <= 0 || channels <= 0)
        return 0;
    const int32_t counter = Engine.GetUpdateCounter();
    // If the engine was rebuilt since this state's last block, say counter 5 against stamp 4, its
    // channel states are brought up to date first. Equal numbers skip that work.
    if (counter != state->Stamp) {
        state->Stamp = counter;
        Engine.UpdateChannelStates(state->States.States, channels);
    }
    float* const* side = SideChainOf(inputs);
    const bool display = ProcessUpdateIfGUI();
    FeedBeforeProcessing(inputs, side, samples, channels, display);
    Engine.Process(inputs, outputs, channels, samples, side, &state->States.States);
    if (display)
        Analysis.Analyzer.FeedOutput(outputs, samples, channels);
    return 0;
}
